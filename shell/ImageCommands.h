// The commands that change or copy the active image window's data: Duplicate, Invert, Rotate,
// Mirror, and the 2-D roughness report.
#pragma once

class TMainForm;
class TMDIChild;

void Duplicate1Click();
void Invers1Click();
void Rotate90ItemClick();
void Rotate270ItemClick();
void MirrorHItemClick();
void MirrorVItemClick();
void Roughness1Click();

// A new image window holding copies of every channel and frame of `source` (values, scan
// parameters, names, file name, caption, scan information); null when it could not be made, in
// which case no half-built window is left open.
TMDIChild *duplicateWindow(TMDIChild &source);

// Connects the commands above to their menu items.
void installImageCommands(TMainForm &form);
