// The File and Edit commands that act on whole image windows or write the active window's current
// picture out: Import ASCII, Close, Close all, Print, Save As, Export and Copy.
#pragma once

#include <QString>

class QImage;
class QPrinter;
class TMainForm;

void ImportItemClick();
void FileCloseItemClick();
void CloseAllItemClick();
void Print1Click();
void FileSaveAsItemClick();
void FileExportItemClick();
void CopyItemClick();

// Prints `image` as one page titled `title`; a printer error aborts the job and shows "Printing
// Error". Returns whether the page was printed.
bool printImage(QPrinter &printer, const QImage &image, const QString &title);

// Saves `image` in `format` ("BMP", "JPEG") to `fileName` atomically; reports a failure with a
// message and returns false.
bool saveImageFile(const QImage &image, const QString &fileName, const char *format);

void installFileCommands(TMainForm &form);
