// Opening an image window and making one the active window.
#include "shell/ImageWindows.h"

#include "shell/Childwin.h"
#include "shell/Main.h"

#include <QPointer>
#include <QTabBar>
#include <algorithm>

namespace {

bool everyChannelHasFrames(const ImageDocument &doc)
{
    return !doc.Pictures.empty()
        && std::none_of(doc.Pictures.begin(), doc.Pictures.end(),
                        [](const ImageDocument::Frames &frames) { return frames.empty(); });
}

// A fill may leave the indices anywhere; the window shows an existing picture.
void clampCurrentPicture(TMDIChild &window)
{
    const int channels = window.Document.channelCount();
    window.ChannelIndex = std::clamp(window.ChannelIndex, 0, channels - 1);
    const int frames = window.Document.frameCount(window.ChannelIndex);
    window.FrameIndex = std::clamp(window.FrameIndex, 0, frames - 1);
}

void showFilledWindow(TMDIChild &window)
{
    clampCurrentPicture(window);
    const int frame = window.FrameIndex;
    // Choosing the tab runs the window's tab handler, which starts the channel at frame 0.
    window.PageControl->setCurrentIndex(window.ChannelIndex);
    window.FrameIndex = frame;
    window.UpdatePicture();
    window.show();
    window.raise();
    setActiveImageWindow(&window);
}

} // namespace

TMDIChild *openImageWindow(const QString &name, const QStringList &channelNames,
                           const std::function<bool(TMDIChild &)> &fill)
{
    QPointer<TMDIChild> window;
    try {
        window = new TMDIChild(MainForm);
    } catch (const ETooManyData &) {
        return nullptr;
    }
    window->SetWindowName(MainForm ? MainForm->ChildCount : window->WindowNumber, name);
    const int channels = int(channelNames.size());
    window->Document.setChannelCount(channels);
    for (int k = channels - 1; k >= 0; --k)
        window->ChannelNames[k] = channelNames[k];
    bool filled = false;
    try {
        filled = fill(*window);
    } catch (...) {
        if (window)
            window->close();
        throw;
    }
    // The window may have been closed while the fill processed events.
    if (!window)
        return nullptr;
    if (!filled || !everyChannelHasFrames(window->Document)) {
        window->close();
        return nullptr;
    }
    showFilledWindow(*window);
    return window;
}

void setActiveImageWindow(TMDIChild *window)
{
    if (!MainForm)
        return;
    MainForm->ActiveIndex = window ? window->WindowNumber : -1;
    MainForm->ActiveChild = window;
    MainForm->UpdateMenuItems();
}
