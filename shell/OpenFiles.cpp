// Opening data files into image windows: the table of formats and the loads behind every road
// by which the main window opens files.
#include "shell/OpenFiles.h"

#include "data/AskForm.h"
#include "data/BitmapReader.h"
#include "data/Burleigh.h"
#include "data/ImageDocument.h"
#include "data/Palette.h"
#include "data/TopoMetrix.h"
#include "data/load.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"
#include "shell/WaitCursor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

// The status-bar text of a load: files read of the files to read.
const QString LoadingText = QStringLiteral("loading %1 / %2 Files");

// The load now running, for the main window's Cancel.
LongOperation *runningLoad = nullptr;

// Reads a single-file format into a document.
using SingleFileReader
    = LoadResult (*)(ImageDocument &doc, const QString &path, LoadDialogue &dialogue);

// One row of the table of formats: which extensions it takes (the first three characters after
// the last dot, as written) and its reader. Quelnor headers have none: they go through the
// channel choice, and several headers of one scan may be opened together.
struct FormatRule
{
    FileFormat format;
    bool (*matches)(QStringView ext3);
    SingleFileReader read;
};

const FormatRule Formats[] = {
    {FileFormat::Bitmap, [](QStringView e) { return e == u"bmp"; },
     [](ImageDocument &doc, const QString &path, LoadDialogue &) {
         return ConvertBitmapFile(doc, path);
     }},
    {FileFormat::Burleigh, [](QStringView e) { return e == u"img" || e == u"IMG"; },
     LoadBurleighFile},
    {FileFormat::Quelnor, [](QStringView e) { return e == u"txt"; }, nullptr},
    {FileFormat::TopoMetrix,
     [](QStringView e) { return e.size() == 3 && e[1] == u'f' && e[2] == u'p'; },
     [](ImageDocument &doc, const QString &path, LoadDialogue &) {
         return LoadTopoMetrixFile(doc, path);
     }},
};

const FormatRule *formatRuleOf(const QString &fileName)
{
    const QString ext3 = fileExtension(fileName).mid(1, 3);
    for (const FormatRule &rule : Formats)
        if (rule.matches(ext3))
            return &rule;
    return nullptr;
}

void informationMessage(const QString &text)
{
    dialogs().messageDlg(text, MsgKind::Information, mbOK);
}

void errorBox(const QString &text)
{
    dialogs().messageBox(text, "Error", MsgKind::Error, mbOK);
}

void showMessage(const QString &text, MsgKind kind)
{
    if (kind == MsgKind::Plain)
        dialogs().showMessage(text);
    else
        dialogs().messageDlg(text, kind, mbOK);
}

// What the readers tell and ask while they read, shown in the program's dialogs.
class DialogsLoadDialogue final : public LoadDialogue
{
public:
    void note(const QString &text, MsgKind kind) override { showMessage(text, kind); }
    bool askYesNo(const QString &text) override
    {
        return dialogs().messageDlg(text, MsgKind::Error, mbYes | mbNo) == mbYes;
    }
    void beep() override { dialogs().beep(); }
};

// Shows how a read ended, if it has something to say; true when its data are to be shown. The
// pictures made by the read may have found the palette unreadable: that comes first.
bool reportLoad(const LoadResult &result)
{
    for (const QString &message : takePaletteMessages())
        dialogs().showMessage(message);
    if (!result.message().isEmpty())
        showMessage(result.message(), result.kind);
    return result.ok();
}

// Every channel of a finished load holds frames; an empty one would leave tabs and pictures out
// of step, so such a load counts as failed ("Error during loading!").
void requireFrames(const ImageDocument &doc)
{
    const bool empty = doc.Pictures.empty()
        || std::any_of(doc.Pictures.begin(), doc.Pictures.end(),
                       [](const ImageDocument::Frames &frames) { return frames.empty(); });
    if (empty)
        throw std::runtime_error("a channel holds no pictures");
}

// The tab a new window starts on: the first channel marked in [TabIndex], else 0.
int storedTab(int channels)
{
    for (int i = 0; i < channels; ++i)
        if (settingsFile().ReadBool("TabIndex", QString::number(i), false))
            return i;
    return 0;
}

// Reads the data of a new window; true when it was read (the window then shows it).
using WindowReader = std::function<bool(TMDIChild &window, LongOperation &progress)>;

// Opens the image window `windowName` with `channelNames` and lets `read` fill it under a long
// operation: the status bar counts `steps`, Cancel, Esc and closing the main window stop it, and
// the window cannot be freed under the reader. A failed or stopped read closes the window again.
// True when the window stays open.
bool loadIntoNewWindow(TMainForm &main, const QString &windowName, const QStringList &channelNames,
                       int steps, const WindowReader &read)
{
    WaitCursor busy;
    LongOperation progress(&main, main.CancelButton, LoadingText);
    const QScopedValueRollback<LongOperation *> running(runningLoad, &progress);
    progress.step(0, std::max(steps, 0));
    // The window shows the start of the load before the first file is read.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    bool filling = false;
    bool opened = false;
    try {
        opened = openImageWindow(windowName, channelNames,
                                 [&](TMDIChild &window) {
                                     filling = true;
                                     progress.useWindow(&window);
                                     const auto done
                                         = qScopeGuard([&] { progress.releaseWindow(&window); });
                                     if (!read(window, progress))
                                         return false;
                                     window.ChannelIndex
                                         = storedTab(window.Document.channelCount());
                                     window.FrameIndex = 0;
                                     return true;
                                 })
            != nullptr;
        // A refused window (the seventeenth) never reached the reader.
        if (!filling)
            informationMessage("Error during loading!");
    } catch (...) {
        informationMessage("Error during loading!");
    }
    return opened;
}

bool openQuelnorFiles(TMainForm &main, const QStringList &headerFiles)
{
    DialogsLoadDialogue dialogue;
    TLoadState state(dialogue);
    {
        TAskForm2 dialog(settingsFile(), &main);
        QObject::connect(&dialog, &TAskForm2::loadPressed, &main, &TMainForm::UpdateMenuItems);
        if (!reportLoad(chooseQuelnorChannels(state, headerFiles, dialog, dropMissingChannels)))
            return false;
    }
    return loadIntoNewWindow(
        main, state.SubfileNames.value(0), chosenChannelNames(state), state.SubfileCount,
        [&](TMDIChild &window, LongOperation &progress) {
            if (!reportLoad(loadChosenChannels(state, window.Document, &progress)))
                return false;
            window.NormalizeUnits();
            requireFrames(window.Document);
            return true;
        });
}

bool openSingleFile(TMainForm &main, SingleFileReader read, const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    if (!QFileInfo(fileName).isFile()) {
        informationMessage("File " + name + " not found!");
        return false;
    }
    DialogsLoadDialogue dialogue;
    return loadIntoNewWindow(main, name, {name}, 1, [&](TMDIChild &window, LongOperation &) {
        window.ChannelIndex = 0;
        if (!reportLoad(read(window.Document, fileName, dialogue)))
            return false;
        window.NormalizeUnits();
        requireFrames(window.Document);
        return true;
    });
}

} // namespace

QString fileExtension(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot);
}

FileFormat fileFormatOf(const QString &fileName)
{
    const FormatRule *rule = formatRuleOf(fileName);
    return rule ? rule->format : FileFormat::Unknown;
}

bool isSeriesList(const QString &fileName)
{
    return fileExtension(fileName) == QStringLiteral(".lst");
}

bool openDataFiles(TMainForm &main, const QStringList &files)
{
    if (files.isEmpty())
        return false;
    const FormatRule *rule = formatRuleOf(files.first());
    if (!rule) {
        errorBox("Unknown file type");
        return false;
    }
    if (files.size() > 1 && rule->read) {
        errorBox("Only one file can be opened from this file type!");
        return false;
    }
    try {
        return rule->read ? openSingleFile(main, rule->read, files.first())
                          : openQuelnorFiles(main, files);
    } catch (const std::bad_alloc &) {
        informationMessage("Can't get memory!");
    } catch (const std::exception &e) {
        // A header that cannot be read ends the attempt before any window exists.
        dialogs().messageDlg(QString::fromStdString(e.what()), MsgKind::Error, mbOK);
    } catch (...) {
        informationMessage("Error during loading!");
    }
    return false;
}

bool openSeriesList(TMainForm &main, const QString &listFile)
{
    const QStringList lines = readListFile(listFile);
    const QString listName = QFileInfo(listFile).fileName();
    // The list's own messages (no data file named, header not found) come with its reader's
    // result, after the window was granted.
    DialogsLoadDialogue dialogue;
    return loadIntoNewWindow(
        main, listName, {}, int(lines.size()) - 1, [&](TMDIChild &window, LongOperation &progress) {
            return reportLoad(
                LoadQuelnorSeries(lines, listName, window.Document, dialogue, &progress));
        });
}

void cancelRunningLoad()
{
    if (runningLoad)
        runningLoad->cancel();
}
