// The commands that change or copy the active image window's data: Duplicate, Invert, Rotate,
// Mirror, and the 2-D roughness report.
#include "shell/ImageCommands.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "shell/BasicOps.h"
#include "shell/Childwin.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"
#include "shell/RenameForm.h"
#include "shell/ToolRegistry.h"

#include <QAction>
#include <exception>
#include <new>

namespace {

constexpr int kRoughnessHelpContext = 31;

std::vector<TSXMPicture *> currentChannelFrames(TMDIChild &window)
{
    std::vector<TSXMPicture *> frames;
    const int channel = window.ChannelIndex;
    if (channel < 0 || channel >= window.Document.channelCount())
        return frames;
    for (const auto &frame : window.Pictures[std::size_t(channel)])
        frames.push_back(frame.get());
    return frames;
}

// A picture that could not be sized says why in an information message.
void showFailure(const EngineResult &result)
{
    if (!result && !result.message.isEmpty())
        dialogs().messageDlg(result.message, MsgKind::Information, mbOK);
}

// Runs an in-place operation on every frame of the active window's channel and tells the windows
// that follow the channel (a rotation stopped part-way has turned some frames). The redraw and a
// failure's message come from the event loop once the command has returned: a box handles
// events, and the followers take the change first.
template<typename Operation> void changeCurrentChannel(Operation operation)
{
    TMDIChild *window = activeImageWindow();
    if (!window || window->refuseWhileBusy())
        return;
    const int channel = window->ChannelIndex;
    const EngineResult result = operation(currentChannelFrames(*window));
    window->Document.announcePicturesChanged(channel);
    window->UpdatePictureLater();
    if (!result)
        informLater(result.message);
}

bool copyChannels(TMDIChild &source, TMDIChild &copy)
{
    const int channels = source.Document.channelCount();
    // Channels from the last down to 0, so that each tab gets its name as in every reader.
    for (int ch = channels - 1; ch >= 0; --ch) {
        const ImageDocument::Frames &frames = source.Pictures[std::size_t(ch)];
        if (frames.empty())
            continue;
        copy.ChannelIndex = ch;
        const TSXMPicture &first = *frames.front();
        if (!copy.CreateChannel(first.XPixel, first.YPixel, int(frames.size())))
            return false;
        for (int f = int(frames.size()) - 1; f >= 0; --f) {
            const EngineResult copied = copyFrameData(
                *frames[std::size_t(f)], *copy.Pictures[std::size_t(ch)][std::size_t(f)]);
            if (!copied) {
                showFailure(copied);
                return false;
            }
        }
    }
    return true;
}

} // namespace

TMDIChild *duplicateWindow(TMDIChild &source)
{
    QStringList names;
    for (int ch = 0; ch < source.Document.channelCount(); ++ch)
        names << source.ChannelNames.value(ch);
    try {
        return openImageWindow(source.FileName, names, [&source](TMDIChild &copy) {
            // The Window menu finds windows by caption, so its entry must carry the caption too.
            renameImageWindow(copy, source.Caption());
            if (!copyChannels(source, copy))
                return false;
            copy.Document.ScanInfoLines = source.Document.ScanInfoLines;
            copy.ChannelIndex = 0;
            copy.FrameIndex = std::max(0, copy.Document.frameCount(0) - 1);
            return true;
        });
    } catch (const std::bad_alloc &) {
        dialogs().showMessage(QStringLiteral("Can't get memory!"));
        return nullptr;
    }
}

void Duplicate1Click()
{
    if (TMDIChild *source = activeImageWindow())
        duplicateWindow(*source);
}

void Invers1Click()
{
    changeCurrentChannel([](const std::vector<TSXMPicture *> &frames) {
        invertFrames(frames);
        return EngineResult::success();
    });
}

void Rotate90ItemClick()
{
    changeCurrentChannel([](const std::vector<TSXMPicture *> &frames) {
        return rotateFrames(frames, QuarterTurn::Clockwise);
    });
}

void Rotate270ItemClick()
{
    changeCurrentChannel([](const std::vector<TSXMPicture *> &frames) {
        return rotateFrames(frames, QuarterTurn::CounterClockwise);
    });
}

void MirrorHItemClick()
{
    changeCurrentChannel([](const std::vector<TSXMPicture *> &frames) {
        mirrorFrames(frames, MirrorAxis::LeftRight);
        return EngineResult::success();
    });
}

void MirrorVItemClick()
{
    changeCurrentChannel([](const std::vector<TSXMPicture *> &frames) {
        mirrorFrames(frames, MirrorAxis::TopBottom);
        return EngineResult::success();
    });
}

void Roughness1Click()
{
    const TSXMPicture *picture = activeImagePicture();
    if (!picture)
        return;
    if (MainForm)
        MainForm->HelpContext = kRoughnessHelpContext;
    const Roughness2D roughness = roughness2D(*picture);
    dialogs().messageDlg(roughnessMessage(roughness, picture->ScanPara.PhysUnit),
                         MsgKind::Information, mbOK);
    if (MainForm)
        MainForm->HelpContext = 0;
}

void installImageCommands(TMainForm &form)
{
    const std::pair<QAction *, void (*)()> commands[] = {
        {form.Duplicate1, Duplicate1Click},     {form.Invers1, Invers1Click},
        {form.Rotate90Item, Rotate90ItemClick}, {form.Rotate270Item, Rotate270ItemClick},
        {form.MirrorHItem, MirrorHItemClick},   {form.MirrorVItem, MirrorVItemClick},
        {form.Roughness1, Roughness1Click},
    };
    for (const auto &[action, handler] : commands)
        connectCommand(action, &form, handler);
}
