// The data of one image window: pictures by channel and frame, channel names, the current
// picture, the data-file list and the scan-information text, kept apart from any widget. It tells
// whoever follows it when channels come and go, when a channel's pictures are replaced or changed
// in place, and before it frees everything; TrackedChannel follows one channel through those
// signals.
#pragma once

#include "platform/Progress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TSXMPicture;

class ImageDocument : public QObject
{
    Q_OBJECT

public:
    using Frames = std::vector<std::unique_ptr<TSXMPicture>>;

    ImageDocument();
    // Frees the pictures; announces it first (aboutToClose) when closeDocument has not.
    ~ImageDocument() override;

    // Pictures[channel][frame]; every frame of one channel has the same size. A channel whose
    // data file was missing may have no frames. The pictures' values, sizes, scan parameters and
    // fixed display ranges may be changed through it, and whoever does so announces it
    // (announcePicturesChanged); channels and frames are added, replaced and removed only by the
    // functions below, so that the signals never miss a change.
    const std::vector<Frames> &Pictures = pictures_;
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
    // Set by the window that shows the document: runs at once, without boxes, a redraw of the
    // window that is still to come, so that what is read next of the current picture's rendering
    // (its bitmap, palette and display range) and of the composed view is as new as the data.
    std::function<void()> drawPendingRedraw;

    // Gives Pictures and ChannelNames `count` entries (new ones empty); readers call it before
    // filling the names and creating channels from the last index down to 0.
    void setChannelCount(int count);

    // Creates the `Count` frames of channel ChannelIndex, each sized Cols x Rows with zeros, and
    // reports the tab caption ChannelNames[size - 1 - ChannelIndex] (+ " [Count/Count]" when
    // Count > 1). Fails when a picture cannot be sized, with the picture's message (shown as an
    // information message); the frames made before stay. ChannelIndex must lie within Pictures.
    EngineResult CreateChannel(int Cols, int Rows, int Count);

    // Appends a channel named `name` without frames, makes it current (FrameIndex 0) and
    // returns its index; tools that add a result channel then call CreateChannel or setFrames.
    int appendChannel(const QString &name);

    // Puts `frames` in place of the frames of `channel` and hands the old ones back (dropping
    // them frees them); an out-of-range channel changes nothing and hands `frames` back.
    Frames setFrames(int channel, Frames frames);

    // Tells every follower that pictures of `channel` were changed in place: their values, their
    // size, their scan parameters or their fixed display range (the picture objects stay). Called
    // once per command, after the last write, also when a long write stopped part-way after
    // changing some frames; an out-of-range channel announces nothing. Returns at once: no
    // follower works, shows a box or handles events inside it (TrackedChannel), so the announcing
    // handler may go on using its window afterwards.
    void announcePicturesChanged(int channel);

    // Removes channel `index` with its frames; out-of-range indexes do nothing. ChannelIndex is
    // kept on the same channel where possible, else clamped to the remaining channels.
    void removeChannel(int index);

    // Announces the end (aboutToClose, once) and frees every picture, channel by channel and
    // frame by frame; `freed` hears of each frame (its index and the channel's frame count) so
    // that a window can show the progress. The document is empty afterwards.
    void closeDocument(const std::function<void(int frame, int count)> &freed = {});

    int channelCount() const { return int(pictures_.size()); }
    int frameCount(int channel) const;
    // Pictures[ChannelIndex][FrameIndex], or null when that does not exist.
    TSXMPicture *currentPicture() const;
    TSXMPicture *picture(int channel, int frame) const;

    // The scan-information text: ScanInfoLines joined by line breaks.
    QString scanInfoText() const;

    // The tab caption rule of CreateChannel, for windows that rebuild their tabs.
    static QString channelTabCaption(const QString &name, int frameNumber, int count);

signals:
    // A channel was added at `channel` (channels from there on moved up by one).
    void channelAdded(int channel);
    // Channel `channel` and its frames were removed (later channels moved down by one).
    void channelRemoved(int channel);
    // The frames of `channel` were replaced by new picture objects (or made for the first time);
    // the old ones are freed.
    void framesReplaced(int channel);
    // Pictures of `channel` were changed in place (values, size, scan parameters or fixed display
    // range); the picture objects are the same. Sent inside the announcement, after the change is
    // complete: a receiver handles no events and starts no work here (TrackedChannel passes the
    // change on once the announcing handler has returned).
    void picturesChanged(int channel);
    // The pictures are about to be freed: the window is closing. Sent once, before any goes.
    void aboutToClose();

private:
    void announceClose();

    std::vector<Frames> pictures_;
    bool closeAnnounced_ = false;
};

// One channel of a document, followed through the document's signals instead of by the address
// of its pictures (a freed picture's address may be given to the next picture made): its index
// moves when channels before it are removed, it passes on the changes of its pictures in place,
// and it is lost for good when the channel is removed, its frames are replaced or the document
// closes.
//
// A change in place reaches a follower in two steps. picturesStale comes inside the announcement:
// the follower lets go of what it took from the pictures (row pointers, sizes, caches sized to
// them), or refreshes a small display of them, and handles no events. picturesChanged comes once
// the announcing handler has returned to the event loop: only then may the follower work again
// on the pictures, however long, with events handled meanwhile. A close of the announcing window
// handled during that work can then no longer free the window under its own handler.
//
//     TrackedChannel source;
//     source.follow(&window->Document, window->ChannelIndex);
//     connect(&source, &TrackedChannel::lost, this, &QWidget::close);   // or ask lost() later
//     connect(&source, &TrackedChannel::picturesStale, this, &Xxx::letGoOfRows);
//     connect(&source, &TrackedChannel::picturesChanged, this, &Xxx::showPictureAgain);
//     if (TSXMPicture *picture = source.picture(frame)) ...
class TrackedChannel : public QObject
{
    Q_OBJECT

public:
    TrackedChannel() = default;
    // Starts following `channel` of `document`; an absent document or channel is lost at once.
    void follow(ImageDocument *document, int channel);

    bool isLost() const { return channel_ < 0 || !document_; }
    // The document, null once the channel is lost.
    ImageDocument *document() const { return isLost() ? nullptr : document_.data(); }
    // The channel's index now, -1 once lost.
    int channel() const { return isLost() ? -1 : channel_; }
    // The channel's frames, null once lost.
    const ImageDocument::Frames *frames() const;
    int frameCount() const;
    // Frame `frame` of the channel, null once lost or out of range.
    TSXMPicture *picture(int frame) const;
    // For a writer that changed the channel's pictures in place: the document announces it to
    // every other follower; this one does not pass its own announcement on, since its writer
    // knows. Nothing once lost. Returns at once, before any follower has worked on the change.
    void announcePicturesChanged();
    // True from a change's picturesStale until its picturesChanged.
    bool changePending() const { return changePending_; }

signals:
    // The channel is gone (removed, frames replaced, document closing); sent once.
    void lost();
    // The channel's pictures were changed in place and the announcing handler is still running:
    // let go of rows, sizes and caches taken from them; handle no events, open no box, start no
    // work that does. Sent at once for every announcement.
    void picturesStale();
    // The channel's pictures were changed in place (values, size, scan parameters or fixed
    // display range). Sent from the event loop after the announcing handler has returned, once
    // for all the announcements made before it; not sent once the channel is lost.
    void picturesChanged();

private:
    void channelAdded(int channel);
    void channelRemoved(int channel);
    void framesReplaced(int channel);
    void channelPicturesChanged(int channel);
    void passChangeOn();
    void lose();

    QPointer<ImageDocument> document_;
    int channel_ = -1;
    bool announcing_ = false;
    bool changePending_ = false;
};
