// The data of one image window: channel and frame bookkeeping and channel creation.
#include "data/ImageDocument.h"

#include "data/Picture.h"

#include <algorithm>

ImageDocument::ImageDocument() = default;
ImageDocument::~ImageDocument() = default;

void ImageDocument::setChannelCount(int count)
{
    count = std::max(count, 0);
    Pictures.resize(size_t(count));
    while (ChannelNames.size() < count)
        ChannelNames.append(QString());
    while (ChannelNames.size() > count)
        ChannelNames.removeLast();
}

QString ImageDocument::channelTabCaption(const QString &name, int frameNumber, int count)
{
    if (count > 1)
        return name + " [" + QString::number(frameNumber) + "/" + QString::number(count) + "]";
    return name;
}

EngineResult ImageDocument::CreateChannel(int Cols, int Rows, int Count)
{
    // A channel out of range or a negative count is a caller's mistake; it makes nothing.
    if (ChannelIndex < 0 || ChannelIndex >= channelCount() || Count < 0)
        return EngineResult::failure({});
    Frames &frames = Pictures[size_t(ChannelIndex)];
    frames.clear();
    frames.reserve(size_t(Count));
    for (int f = 0; f < Count; ++f) {
        FrameIndex = f;
        frames.push_back(std::make_unique<TSXMPicture>());
        if (EngineResult sized = frames.back()->SetPictureSize(Cols, Rows); !sized)
            return sized;
    }
    // Readers create channels from the last index down, so the k-th tab made carries name k.
    const int nameIndex = int(ChannelNames.size()) - 1 - ChannelIndex;
    const QString name
        = nameIndex >= 0 && nameIndex < ChannelNames.size() ? ChannelNames[nameIndex] : QString();
    if (onChannelCreated)
        onChannelCreated(channelTabCaption(name, FrameIndex + 1, Count), Cols, Rows, Count);
    return EngineResult::success();
}

int ImageDocument::appendChannel(const QString &name)
{
    Pictures.emplace_back();
    ChannelNames.append(name);
    ChannelIndex = channelCount() - 1;
    FrameIndex = 0;
    return ChannelIndex;
}

void ImageDocument::removeChannel(int index)
{
    if (index < 0 || index >= channelCount() || index >= ChannelNames.size())
        return;
    Pictures.erase(Pictures.begin() + index);
    ChannelNames.removeAt(index);
    if (ChannelIndex > index)
        --ChannelIndex;
    ChannelIndex = std::clamp(ChannelIndex, 0, std::max(channelCount() - 1, 0));
    FrameIndex = std::clamp(FrameIndex, 0, std::max(frameCount(ChannelIndex) - 1, 0));
}

int ImageDocument::frameCount(int channel) const
{
    if (channel < 0 || channel >= channelCount())
        return 0;
    return int(Pictures[size_t(channel)].size());
}

TSXMPicture *ImageDocument::picture(int channel, int frame) const
{
    if (frame < 0 || frame >= frameCount(channel))
        return nullptr;
    return Pictures[size_t(channel)][size_t(frame)].get();
}

TSXMPicture *ImageDocument::currentPicture() const
{
    return picture(ChannelIndex, FrameIndex);
}

QString ImageDocument::scanInfoText() const
{
    return ScanInfoLines.join('\n');
}
