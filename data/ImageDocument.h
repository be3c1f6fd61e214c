// The data of one image window: pictures by channel and frame, channel names, the current
// picture, the data-file list and the scan-information text, kept apart from any widget.
#pragma once

#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TSXMPicture;

class ImageDocument
{
public:
    using Frames = std::vector<std::unique_ptr<TSXMPicture>>;

    ImageDocument();
    ~ImageDocument();
    ImageDocument(const ImageDocument &) = delete;
    ImageDocument &operator=(const ImageDocument &) = delete;

    // Pictures[channel][frame]; every frame of one channel has the same size. A channel whose
    // data file was missing may have no frames.
    std::vector<Frames> Pictures;
    // ChannelNames[j] names Pictures[j] (tab j).
    QStringList ChannelNames;
    int ChannelIndex = 0;
    int FrameIndex = 0;
    // Line 0: the first header file's path; then per loaded channel the data file names from the
    // last frame to the first (the movie maker pairs frame j with line n - j).
    QStringList DataFileNames;
    // Frames with differing scan ranges were loaded on the user's answer.
    bool MixedScanRanges = false;
    // The lines of the scan-information text (the header as read), one entry per line.
    QStringList ScanInfoLines;

    // Called by CreateChannel once the frames exist, so that a window can add the channel's tab
    // (caption as given) and size its 1:1 image; `count` is the frame count.
    std::function<void(const QString &tabCaption, int cols, int rows, int count)> onChannelCreated;

    // Gives Pictures and ChannelNames `count` entries (new ones empty); readers call it before
    // filling the names and creating channels from the last index down to 0.
    void setChannelCount(int count);

    // Creates the `Count` frames of channel ChannelIndex, each sized Cols x Rows with zeros, and
    // reports the tab caption ChannelNames[size - 1 - ChannelIndex] (+ " [Count/Count]" when
    // Count > 1). Fails when a picture cannot be sized, with the picture's message (shown as an
    // information message); the frames made before stay. ChannelIndex must lie within Pictures.
    EngineResult CreateChannel(int Cols, int Rows, int Count);

    // Appends a channel named `name` without frames, makes it current (FrameIndex 0) and
    // returns its index; tools that add a result channel then call CreateChannel or fill it.
    int appendChannel(const QString &name);

    // Removes channel `index` with its frames; out-of-range indexes do nothing. ChannelIndex is
    // kept on the same channel where possible, else clamped to the remaining channels.
    void removeChannel(int index);

    int channelCount() const { return int(Pictures.size()); }
    int frameCount(int channel) const;
    // Pictures[ChannelIndex][FrameIndex], or null when that does not exist.
    TSXMPicture *currentPicture() const;
    TSXMPicture *picture(int channel, int frame) const;

    // The scan-information text: ScanInfoLines joined by line breaks.
    QString scanInfoText() const;

    // The tab caption rule of CreateChannel, for windows that rebuild their tabs.
    static QString channelTabCaption(const QString &name, int frameNumber, int count);
};
