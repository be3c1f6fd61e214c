// The File and Edit commands that act on whole image windows or write the active window's current
// picture out: Import ASCII, Close, Close all, Print, Save As, Export and Copy.
#include "shell/FileCommands.h"

#include "data/BinaryOutput.h"
#include "data/ExportMat.h"
#include "data/ExportStl.h"
#include "data/FileNames.h"
#include "data/ImportASCIIForm.h"
#include "data/Picture.h"
#include "data/QuelnorWriter.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/SaveFile.h"
#include "shell/Childwin.h"
#include "shell/FileOutput.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QSaveFile>

namespace {

enum SaveFilter { SaveBitmap = 0, SaveQuelnorSin = 1, SaveQuelnorInt = 2, SaveJpeg = 3 };
enum ExportFilter { ExportAscii = 0, ExportStl = 1, ExportMat = 2 };

// The save dialog keeps its filter during the run; it starts on the first Quelnor entry.
int saveFilterIndex = SaveQuelnorSin;

void reportWriteResult(const WriteResult &result)
{
    if (!result.ok)
        dialogs().showMessage(result.message);
}

// A name typed without extension gets the one of its format.
QString withDefaultExtension(const QString &fileName, const QString &extension)
{
    return withoutExtension(fileName) == fileName ? fileName + extension : fileName;
}

// The file a save really writes: the chosen name with the extension of the filter's format.
QString savedFileName(const QString &chosen, int filter)
{
    switch (filter) {
    case SaveQuelnorSin:
    case SaveQuelnorInt:
        return withExtension(chosen, QStringLiteral(".txt"));
    case SaveJpeg:
        return withExtension(chosen, QStringLiteral(".jpeg"));
    default:
        return withDefaultExtension(chosen, QStringLiteral(".bmp"));
    }
}

QString exportedFileName(const QString &chosen, int filter)
{
    switch (filter) {
    case ExportStl:
        return withExtension(chosen, QStringLiteral(".StL"));
    case ExportMat:
        return withExtension(chosen, QStringLiteral(".mat"));
    default:
        return withDefaultExtension(chosen, QStringLiteral(".dat"));
    }
}

// The file dialog asked about the name as typed; when the name written differs from it and
// exists, the user is asked about that file.
bool mayReplace(const QString &chosen, const QString &target)
{
    if (target == chosen || !QFileInfo::exists(target))
        return true;
    const QString text = QFileInfo(target).fileName()
        + QStringLiteral(" already exists.\nDo you want to replace it?");
    return dialogs().messageDlg(text, MsgKind::Confirmation, mbYes | mbNo) == mbYes;
}

WriteResult exportPicture(const TSXMPicture &picture, const QString &target, int filter)
{
    switch (filter) {
    case ExportStl: {
        WaitCursor wait;
        return ExportStlFile(picture, target);
    }
    case ExportMat: {
        WaitCursor wait;
        return ExportMatFile(picture, target);
    }
    default:
        return exportAsciiTable(picture, target);
    }
}

// The import's view of the image window it fills.
class ImportWindow : public AsciiImportWindow
{
public:
    explicit ImportWindow(TMDIChild &window) : window_(&window) { }

    ImageDocument *document() override { return window_ ? &window_->Document : nullptr; }
    QWidget *widget() override { return window_; }
    // The main window's bar follows the import's long operation.
    void setProgress(int) override { }

private:
    QPointer<TMDIChild> window_;
};

bool openImportWindow(const QString &windowName, const QString &channelName,
                      const AsciiImportFill &fill)
{
    return openImageWindow(windowName, {channelName},
                           [&](TMDIChild &window) {
                               window.ChannelIndex = 0;
                               window.FrameIndex = 0;
                               ImportWindow view(window);
                               return fill(view);
                           })
        != nullptr;
}

} // namespace

bool saveImageFile(const QImage &image, const QString &fileName, const char *format)
{
    QSaveFile file(fileName);
    QString reason;
    if (image.isNull()) {
        reason = QStringLiteral("there is no picture");
    } else if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else {
        QImageWriter writer(&file, format);
        if (!writer.write(image))
            reason = writer.errorString();
        else if (!commitWhole(file))
            reason = file.errorString();
    }
    if (reason.isEmpty())
        return true;
    dialogs().showMessage(writeFailureText(fileName, reason));
    return false;
}

void ImportItemClick()
{
    ImportASCIIForm = new TImportASCIIForm;
    ImportASCIIForm->show();
}

void FileCloseItemClick()
{
    if (!MainForm)
        return;
    if (TMDIChild *window = activeImageWindow())
        window->close();
    MainForm->UpdateMenuItems();
}

void CloseAllItemClick()
{
    if (!MainForm)
        return;
    // Over a snapshot of the open windows: a window that refused to close cannot loop this.
    TMDIChild::closeAllChildren();
    MainForm->UpdateMenuItems();
}

bool printImage(QPrinter &printer, const QImage &image, const QString &title)
{
    printer.setDocName(title);
    QPainter painter;
    bool printed = painter.begin(&printer);
    if (printed) {
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        painter.drawImage(printRectangle(image.size(), page.size()), image);
        printed = painter.end();
    }
    if (!printed) {
        printer.abort();
        dialogs().messageDlg(QStringLiteral("Printing Error"), MsgKind::Error, mbOK);
    }
    return printed;
}

void Print1Click()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!dialogs().choosePrinter(printer))
        return;
    TMDIChild *window = activeImageWindow();
    if (!window)
        return;
    printImage(printer, window->Image1(), window->Caption());
}

void FileSaveAsItemClick()
{
    TMDIChild *window = activeImageWindow();
    if (!window)
        return;
    FileDialogRequest request;
    request.caption = QStringLiteral("Save As");
    // The folder the data came from; the file name alone would leave the dialog wherever the
    // platform starts.
    request.folder = settingsFile().ReadString(QStringLiteral("Save"), QStringLiteral("Path"),
                                               QDir::currentPath());
    request.fileName = withoutExtension(window->FileName);
    request.filter = QStringLiteral("Windows bitmap (*.bmp);;"
                                    "Quelnor (*.txt & *.sin) (*.txt);;"
                                    "Quelnor (*.txt & *.int) (*.txt);;"
                                    "Jpeg Graphic (*.jpg)");
    request.filterIndex = saveFilterIndex;
    // No default suffix in the dialog: it would be the bitmap's whatever format is chosen, and
    // the dialog would ask about a file that is not the one written.
    const QString chosen = dialogs().saveFileName(request);
    if (chosen.isEmpty())
        return;
    saveFilterIndex = request.filterIndex;
    const QString target = savedFileName(chosen, request.filterIndex);
    // The Quelnor writer refuses existing files itself.
    const bool quelnor
        = request.filterIndex == SaveQuelnorSin || request.filterIndex == SaveQuelnorInt;
    if (!quelnor && !mayReplace(chosen, target))
        return;
    switch (request.filterIndex) {
    case SaveBitmap:
        saveImageFile(window->Image1(), target, "BMP");
        break;
    case SaveQuelnorSin:
        reportWriteResult(SaveQuelnorFile(window->Document, target, QuelnorSinKind));
        break;
    case SaveQuelnorInt:
        reportWriteResult(SaveQuelnorFile(window->Document, target, QuelnorIntKind));
        break;
    case SaveJpeg:
        saveImageFile(window->Image1(), target, "JPEG");
        break;
    default:
        break;
    }
}

void FileExportItemClick()
{
    const TSXMPicture *picture = activeImagePicture();
    if (!picture)
        return;
    IniFile &ini = settingsFile();
    FileDialogRequest request;
    request.caption = QStringLiteral("Export file as");
    request.folder
        = ini.ReadString(QStringLiteral("File"), QStringLiteral("ExportPath"), QDir::currentPath());
    request.filter = QStringLiteral("ASCII (*.dat);;StL Binary Format (*.StL);;Mat-File (*.mat)");
    const QString chosen = dialogs().saveFileName(request);
    if (chosen.isEmpty())
        return;
    ini.WriteString(QStringLiteral("File"), QStringLiteral("ExportPath"), folderOf(chosen));
    const QString target = exportedFileName(chosen, request.filterIndex);
    if (!mayReplace(chosen, target))
        return;
    reportWriteResult(exportPicture(*picture, target, request.filterIndex));
}

void CopyItemClick()
{
    TMDIChild *window = activeImageWindow();
    if (!window)
        return;
    if (window->Image3 && window->Image3->isVisibleTo(window)) {
        if (!window->Metafile().copyToClipboard())
            dialogs().showMessage(QStringLiteral("Could not copy!"));
        return;
    }
    if (window->ScanInfoMemo && window->ScanInfoMemo->isVisibleTo(window)) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            dialogs().showMessage(QStringLiteral("Could not copy!"));
            return;
        }
        clipboard->setText(window->ScanInfoMemo->toPlainText());
    }
}

void installFileCommands(TMainForm &form)
{
    const std::pair<QAction *, void (*)()> commands[] = {
        {form.FileCloseItem, FileCloseItemClick},
        {form.CloseAllItem, CloseAllItemClick},
        {form.Print1, Print1Click},
        {form.FileSaveAsItem, FileSaveAsItemClick},
        {form.FileExportItem, FileExportItemClick},
        {form.CopyItem, CopyItemClick},
    };
    for (const auto &[action, handler] : commands)
        connectCommand(action, &form, handler);
    connectCommand(form.ImportItem, &form, ImportItemClick);
    TImportASCIIForm::WindowOpener = openImportWindow;
}
