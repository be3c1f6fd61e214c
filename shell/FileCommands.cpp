// The File and Edit commands that act on whole image windows or write the active window's current
// picture out: Import ASCII, Close, Close all, Print, Save As, Export and Copy.
#include "shell/FileCommands.h"

#include "data/ExportMat.h"
#include "data/ExportStl.h"
#include "data/ImportASCIIForm.h"
#include "data/Picture.h"
#include "data/QuelnorWriter.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/Childwin.h"
#include "shell/FileOutput.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"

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

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

void reportWriteResult(const WriteResult &result)
{
    if (!result.ok)
        dialogs().showMessage(result.message);
}

void saveQuelnor(TMDIChild &window, const QString &chosen, int kind)
{
    const QString header = withExtension(chosen, QStringLiteral(".txt"));
    reportWriteResult(SaveQuelnorFile(window.Document, header, kind));
}

WriteResult exportPicture(const TSXMPicture &picture, QString fileName, int filter)
{
    switch (filter) {
    case ExportStl: {
        WaitCursor wait;
        return ExportStlFile(picture, withExtension(fileName, QStringLiteral(".StL")));
    }
    case ExportMat: {
        WaitCursor wait;
        return ExportMatFile(picture, withExtension(fileName, QStringLiteral(".mat")));
    }
    default:
        return exportAsciiTable(picture, fileName);
    }
}

// The import's view of a new image window.
class ImportWindow : public AsciiImportWindow
{
public:
    explicit ImportWindow(TMDIChild *window) : window_(window) { }

    ImageDocument *document() override { return window_ ? &window_->Document : nullptr; }
    void setProgress(int percent) override
    {
        if (MainForm && MainForm->ProgressBar)
            MainForm->ProgressBar->setValue(percent);
    }
    void finish(const QStringList &header) override
    {
        if (!window_)
            return;
        window_->Document.ScanInfoLines = header;
        window_->ChannelIndex = 0;
        window_->FrameIndex = 0;
        window_->UpdatePicture();
        if (MainForm) {
            MainForm->ActiveIndex = window_->WindowNumber;
            MainForm->ActiveChild = window_;
            MainForm->UpdateMenuItems();
        }
    }
    void discard() override
    {
        if (window_)
            window_->close();
    }

private:
    QPointer<TMDIChild> window_;
};

std::unique_ptr<AsciiImportWindow> makeImportWindow(const QString &windowName,
                                                    const QString &channelName)
{
    try {
        auto *window = new TMDIChild(MainForm);
        window->SetWindowName(MainForm ? MainForm->ChildCount : window->WindowNumber, windowName);
        window->Document.setChannelCount(1);
        window->ChannelNames[0] = channelName;
        window->ChannelIndex = 0;
        window->FrameIndex = 0;
        return std::make_unique<ImportWindow>(window);
    } catch (const ETooManyData &) {
        return nullptr;
    }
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
        else if (!file.commit())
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
    printImage(printer, window->Image1, window->Caption());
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
    request.defaultSuffix = QStringLiteral("bmp");
    const QString chosen = dialogs().saveFileName(request);
    if (chosen.isEmpty())
        return;
    saveFilterIndex = request.filterIndex;
    switch (request.filterIndex) {
    case SaveBitmap:
        saveImageFile(window->Image1, chosen, "BMP");
        break;
    case SaveQuelnorSin:
        saveQuelnor(*window, chosen, QuelnorSinKind);
        break;
    case SaveQuelnorInt:
        saveQuelnor(*window, chosen, QuelnorIntKind);
        break;
    case SaveJpeg:
        saveImageFile(window->Image1, withExtension(chosen, QStringLiteral(".jpeg")), "JPEG");
        break;
    default:
        break;
    }
}

void FileExportItemClick()
{
    TMDIChild *window = activeImageWindow();
    if (!window)
        return;
    const TSXMPicture *picture = window->Document.currentPicture();
    if (!picture)
        return;
    IniFile &ini = settingsFile();
    FileDialogRequest request;
    request.caption = QStringLiteral("Export file as");
    request.folder
        = ini.ReadString(QStringLiteral("File"), QStringLiteral("ExportPath"), QDir::currentPath());
    request.filter = QStringLiteral("ASCII (*.dat);;StL Binary Format (*.StL);;Mat-File (*.mat)");
    request.defaultSuffix = QStringLiteral("dat");
    const QString chosen = dialogs().saveFileName(request);
    if (chosen.isEmpty())
        return;
    ini.WriteString(QStringLiteral("File"), QStringLiteral("ExportPath"),
                    QFileInfo(chosen).absolutePath() + QLatin1Char('/'));
    reportWriteResult(exportPicture(*picture, chosen, request.filterIndex));
}

void CopyItemClick()
{
    TMDIChild *window = activeImageWindow();
    if (!window)
        return;
    if (window->Image3 && window->Image3->isVisibleTo(window)) {
        if (!window->Metafile.copyToClipboard())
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
    TImportASCIIForm::WindowFactory = makeImportWindow;
}
