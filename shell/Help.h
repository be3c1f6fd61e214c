// The help window: a help context number opens a page of our own HTML manual in share/help/.
#pragma once

#include <QString>

// The manual page (file name inside the help folder) for a help context; unknown contexts give
// the contents page.
QString helpPageForContext(int context);

// Makes `context` open `page`. The shell's own windows are in the table from the start; each tool
// adds its contexts through its command registration (ToolCommand::helpPage).
void setHelpPage(int context, const QString &page);

// The folder of the manual: $VOVIZID_HELP_DIR when set, else share/help beside the program or in
// the source tree.
QString helpFolder();

// The contents page of the help window, made from the pages in `folder`: one link per page,
// named by its title. The window shows it under this name.
inline constexpr char ContentsPage[] = "contents.html";
QString helpContentsHtml(const QString &folder);

// Shows the page for `context` in the one help window (created on first use), a window with Back,
// Forward and Contents above the page. Reports nothing when the manual is missing: the window
// then says so itself.
void showHelp(int context);
