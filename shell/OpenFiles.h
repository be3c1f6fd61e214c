// Opening data files into image windows: the table of formats (which reader a file name gets)
// and the two loads every road of the main window ends in (open dialog, recent files, command
// line, drop): a data set of one format, and a series list.
#pragma once

#include <QString>
#include <QStringList>

class TMainForm;

enum class FileFormat { Bitmap, Burleigh, TopoMetrix, Quelnor, Unknown };

// The extension of the file-name part, from its last dot (dot included); empty without one.
QString fileExtension(const QString &fileName);

// The format of a data file by the first three characters after the last dot, as they are
// written: "bmp" a bitmap, "img" or "IMG" Burleigh, "txt" a Quelnor header, "?fp" TopoMetrix.
FileFormat fileFormatOf(const QString &fileName);

// A series list: the extension is exactly ".lst".
bool isSeriesList(const QString &fileName);

// Opens `files` as one data set in a new image window, which becomes the active one: several
// names only for the Quelnor headers of one scan (the channel dialog chooses the channels).
// Every refusal and failure is shown as a message and leaves the open windows as they are. True
// when a window was opened.
bool openDataFiles(TMainForm &main, const QStringList &files);

// Opens the frames a series list names as one channel of a new image window. True when a window
// was opened.
bool openSeriesList(TMainForm &main, const QString &listFile);

// Cancels the load that is running, if any (the main window's Cancel button and Esc).
void cancelRunningLoad();
