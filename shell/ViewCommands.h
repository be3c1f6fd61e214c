// The View menu commands: Refresh, the three fonts, the scale-bar pop-up and the tool-bar modes
// that also fix the main window's size.
#pragma once

#include <QSize>

class TMainForm;

void Refresh1Click();
void FontItemClick();
void FontLabel1Click();
void FontHeadClick();
void ScaleBars1Click();
void ViewNoSymbolsItemClick();
void ViewStandardSymbolsItemClick();
void ViewAdvancedSymbolsItemClick();

// Tool-bar modes as stored in [MainForm] Symbols.
enum class SymbolMode { None = 0, Standard = 1, Advanced = 2 };
// Shows the mode's bar, checks its item, fixes the main window's size and stores the mode.
void applySymbolMode(TMainForm &form, SymbolMode mode);
// The design size of the main window in a mode; grown where the menu bar needs more room.
QSize symbolModeSize(const TMainForm &form, SymbolMode mode);

void installViewCommands(TMainForm &form);
