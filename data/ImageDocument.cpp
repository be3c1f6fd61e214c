// The data of one image window: channel and frame bookkeeping, channel creation, and the signals
// that tell followers of every change to the channels and their pictures.
#include "data/ImageDocument.h"

#include "data/Picture.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

ImageDocument::ImageDocument() = default;

ImageDocument::~ImageDocument()
{
    // Followers still hold the document here; they hear of the end before the pictures go.
    announceClose();
}

void ImageDocument::announceClose()
{
    if (closeAnnounced_)
        return;
    closeAnnounced_ = true;
    emit aboutToClose();
}

void ImageDocument::setChannelCount(int count)
{
    count = std::max(count, 0);
    while (channelCount() > count) {
        pictures_.pop_back();
        emit channelRemoved(channelCount());
    }
    while (channelCount() < count) {
        pictures_.emplace_back();
        emit channelAdded(channelCount() - 1);
    }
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
    const int channel = ChannelIndex;
    Frames &frames = pictures_[size_t(channel)];
    frames.clear();
    emit framesReplaced(channel);
    frames.reserve(size_t(Count));
    // The channel's frames share their memory, which goes back in a few steps when they go.
    const std::shared_ptr<SeriesFrameMemory> memory = seriesMemoryFor(Cols, Rows, Count);
    for (int f = 0; f < Count; ++f) {
        FrameIndex = f;
        frames.push_back(std::make_unique<TSXMPicture>(memory));
        if (EngineResult sized = frames.back()->SetPictureSize(Cols, Rows); !sized)
            return sized;
    }
    // Readers create channels from the last index down, so the k-th tab made carries name k.
    const int nameIndex = int(ChannelNames.size()) - 1 - channel;
    const QString name
        = nameIndex >= 0 && nameIndex < ChannelNames.size() ? ChannelNames[nameIndex] : QString();
    if (onChannelCreated)
        onChannelCreated(channelTabCaption(name, FrameIndex + 1, Count), Cols, Rows, Count);
    return EngineResult::success();
}

int ImageDocument::appendChannel(const QString &name)
{
    pictures_.emplace_back();
    ChannelNames.append(name);
    ChannelIndex = channelCount() - 1;
    FrameIndex = 0;
    emit channelAdded(ChannelIndex);
    return ChannelIndex;
}

ImageDocument::Frames ImageDocument::setFrames(int channel, Frames frames)
{
    if (channel < 0 || channel >= channelCount())
        return frames;
    Frames old = std::exchange(pictures_[size_t(channel)], std::move(frames));
    emit framesReplaced(channel);
    return old;
}

void ImageDocument::announcePicturesChanged(int channel)
{
    if (channel >= 0 && channel < channelCount())
        emit picturesChanged(channel);
}

void ImageDocument::removeChannel(int index)
{
    if (index < 0 || index >= channelCount() || index >= ChannelNames.size())
        return;
    pictures_.erase(pictures_.begin() + index);
    ChannelNames.removeAt(index);
    if (ChannelIndex > index)
        --ChannelIndex;
    ChannelIndex = std::clamp(ChannelIndex, 0, std::max(channelCount() - 1, 0));
    FrameIndex = std::clamp(FrameIndex, 0, std::max(frameCount(ChannelIndex) - 1, 0));
    emit channelRemoved(index);
}

void ImageDocument::closeDocument(const std::function<void(int frame, int count)> &freed)
{
    announceClose();
    for (Frames &frames : pictures_) {
        const int count = int(frames.size());
        for (int f = 0; f < count; ++f) {
            frames[size_t(f)].reset();
            if (freed)
                freed(f, count);
        }
    }
    pictures_.clear();
}

int ImageDocument::frameCount(int channel) const
{
    if (channel < 0 || channel >= channelCount())
        return 0;
    return int(pictures_[size_t(channel)].size());
}

TSXMPicture *ImageDocument::picture(int channel, int frame) const
{
    if (frame < 0 || frame >= frameCount(channel))
        return nullptr;
    return pictures_[size_t(channel)][size_t(frame)].get();
}

TSXMPicture *ImageDocument::currentPicture() const
{
    return picture(ChannelIndex, FrameIndex);
}

QString ImageDocument::scanInfoText() const
{
    return ScanInfoLines.join('\n');
}

// ---- TrackedChannel -----------------------------------------------------------------------------

void TrackedChannel::follow(ImageDocument *document, int channel)
{
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    document_ = document;
    changePending_ = false;
    channel_ = document && channel >= 0 && channel < document->channelCount() ? channel : -1;
    if (channel_ < 0)
        return;
    connect(document, &ImageDocument::channelAdded, this, &TrackedChannel::channelAdded);
    connect(document, &ImageDocument::channelRemoved, this, &TrackedChannel::channelRemoved);
    connect(document, &ImageDocument::framesReplaced, this, &TrackedChannel::framesReplaced);
    connect(document, &ImageDocument::picturesChanged, this,
            &TrackedChannel::channelPicturesChanged);
    connect(document, &ImageDocument::aboutToClose, this, &TrackedChannel::lose);
}

const ImageDocument::Frames *TrackedChannel::frames() const
{
    return isLost() ? nullptr : &document_->Pictures[size_t(channel_)];
}

int TrackedChannel::frameCount() const
{
    return isLost() ? 0 : document_->frameCount(channel_);
}

TSXMPicture *TrackedChannel::picture(int frame) const
{
    return isLost() ? nullptr : document_->picture(channel_, frame);
}

void TrackedChannel::announcePicturesChanged()
{
    if (isLost())
        return;
    const QScopedValueRollback<bool> own(announcing_, true);
    document_->announcePicturesChanged(channel_);
}

void TrackedChannel::channelAdded(int channel)
{
    if (channel_ >= 0 && channel <= channel_)
        ++channel_;
}

void TrackedChannel::channelRemoved(int channel)
{
    if (channel == channel_)
        lose();
    else if (channel_ >= 0 && channel < channel_)
        --channel_;
}

void TrackedChannel::framesReplaced(int channel)
{
    if (channel == channel_)
        lose();
}

void TrackedChannel::channelPicturesChanged(int channel)
{
    if (channel != channel_ || announcing_)
        return;
    emit picturesStale();
    if (changePending_)
        return;
    changePending_ = true;
    // Queued, so that a follower's work (which handles events, Cancel and closes among them)
    // starts only after the announcing handler has returned and no longer needs its window.
    QMetaObject::invokeMethod(this, &TrackedChannel::passChangeOn, Qt::QueuedConnection);
}

void TrackedChannel::passChangeOn()
{
    // A change dropped meanwhile (the channel lost, another one followed) is not passed on.
    if (!std::exchange(changePending_, false) || isLost())
        return;
    // The follower reads the changed pictures as shown: their window's redraw comes first.
    if (document_->drawPendingRedraw)
        document_->drawPendingRedraw();
    if (!isLost())
        emit picturesChanged();
}

void TrackedChannel::lose()
{
    if (channel_ < 0)
        return;
    channel_ = -1;
    changePending_ = false;
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    emit lost();
}
