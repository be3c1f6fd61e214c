// The View menu commands: Refresh, the three fonts, the scale-bar pop-up and the tool-bar modes
// that also fix the main window's size.
#include "shell/ViewCommands.h"

#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>

namespace {

// Outer sizes of the design minus the frame the original's window system drew around them.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 31;

void fontCommand(TChildFont TMDIChild::*member, const QString &section)
{
    TMDIChild *window = activeImageWindow();
    TChildFont font = window ? window->*member : TChildFont {QStringLiteral("Tahoma")};
    if (!chooseChildFont(font, section))
        return;
    if (window) {
        window->*member = font;
        window->ComposeImage();
    }
}

} // namespace

void Refresh1Click()
{
    TMDIChild *window = activeImageWindow();
    if (!window)
        return;
    if (TSXMPicture *picture = window->Document.currentPicture())
        picture->KeepPalette = 0;
    window->UpdatePicture();
}

void FontItemClick()
{
    fontCommand(&TMDIChild::ZBarFont, QStringLiteral("FontzBar"));
}

void FontLabel1Click()
{
    fontCommand(&TMDIChild::LabelFont, QStringLiteral("FontLabel"));
}

void FontHeadClick()
{
    fontCommand(&TMDIChild::HeadlineFont, QStringLiteral("FontHeadline"));
}

void ScaleBars1Click()
{
    TMDIChild *window = activeImageWindow();
    if (!window || !MainForm || !window->PopupMenu1)
        return;
    const QPoint corner = MainForm->frameGeometry().topLeft();
    window->PopupMenu1->popup(corner + QPoint(150, 60));
}

QSize symbolModeSize(const TMainForm &form, SymbolMode mode)
{
    int width = 307;
    int height = 92;
    switch (mode) {
    case SymbolMode::None:
        height = 65;
        break;
    case SymbolMode::Standard:
        width = 317;
        break;
    case SymbolMode::Advanced:
        width = form.HelpButton2 ? form.HelpButton2->geometry().right() + 1 : 556;
        break;
    }
    // Linux fonts make the menu and status bars taller and wider than the design's; the window
    // grows to hold them instead of clipping a menu title.
    const int bar = mode == SymbolMode::None ? 0 : 27;
    const int menuHeight = form.menuBar() ? form.menuBar()->sizeHint().height() : 0;
    const int statusHeight = form.statusBar() ? form.statusBar()->sizeHint().height() : 0;
    const int menuWidth = form.menuBar() ? form.menuBar()->sizeHint().width() : 0;
    // The design's advanced width is the outer one, which left the last button under the
    // frame; the client holds the whole bar.
    const int barWidth = mode == SymbolMode::Advanced && form.HelpButton2
        ? form.HelpButton2->geometry().right() + 1
        : 0;
    return {std::max({width - kFrameWidth, menuWidth, barWidth}),
            std::max(height - kFrameHeight, menuHeight + bar + statusHeight)};
}

void applySymbolMode(TMainForm &form, SymbolMode mode)
{
    form.ViewNoSymbolsItem->setChecked(mode == SymbolMode::None);
    form.ViewStandardSymbolsItem->setChecked(mode == SymbolMode::Standard);
    form.ViewAdvancedSymbolsItem->setChecked(mode == SymbolMode::Advanced);
    form.SpeedPanel->setVisible(mode == SymbolMode::Standard);
    form.AdvSpeedPanel->setVisible(mode == SymbolMode::Advanced);
    form.setFixedSize(symbolModeSize(form, mode));
    settingsFile().WriteInteger(QStringLiteral("MainForm"), QStringLiteral("Symbols"), int(mode));
    if (mode != SymbolMode::None)
        form.UpdateMenuItems();
}

void ViewNoSymbolsItemClick()
{
    if (MainForm)
        applySymbolMode(*MainForm, SymbolMode::None);
}

void ViewStandardSymbolsItemClick()
{
    if (MainForm)
        applySymbolMode(*MainForm, SymbolMode::Standard);
}

void ViewAdvancedSymbolsItemClick()
{
    if (MainForm)
        applySymbolMode(*MainForm, SymbolMode::Advanced);
}

void installViewCommands(TMainForm &form)
{
    const std::pair<QAction *, void (*)()> commands[] = {
        {form.Refresh1, Refresh1Click},
        {form.FontItem, FontItemClick},
        {form.FontLabel1, FontLabel1Click},
        {form.FontHead, FontHeadClick},
        {form.ScaleBars1, ScaleBars1Click},
        {form.ViewNoSymbolsItem, ViewNoSymbolsItemClick},
        {form.ViewStandardSymbolsItem, ViewStandardSymbolsItemClick},
        {form.ViewAdvancedSymbolsItem, ViewAdvancedSymbolsItemClick},
    };
    for (const auto &[action, handler] : commands)
        connectCommand(action, &form, handler);
}
