// Opening an image window and making one the active window: the one road by which readers,
// Duplicate, the import and tools put a new data set on the screen.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TMDIChild;

// Opens a new image window named `name` with one channel per entry of `channelNames` (no frames
// yet), lets `fill` put the pictures in (channels are filled from the last to the first by
// convention, each via CreateChannel with ChannelIndex set first; `fill` may leave ChannelIndex
// and FrameIndex at the picture to show), then renders it, shows it and makes it the active
// window.
// Returns null when the window was refused (seventeenth window; the message was shown) or `fill`
// returned false; the window is then closed again. A channel left without frames counts as a
// failed fill. An exception from `fill` closes the window and is passed on.
TMDIChild *openImageWindow(const QString &name, const QStringList &channelNames,
                           const std::function<bool(TMDIChild &)> &fill);

// Makes `window` the active image window (ActiveIndex and ActiveChild together; null for none)
// and updates the menus.
void setActiveImageWindow(TMDIChild *window);
