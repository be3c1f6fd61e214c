// Take Over of the filter tool window: the result as a new channel, the display range of the
// histogram mode, and the replay of the script over every frame of a series.
#include "processing/FilterForm.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/LongOperation.h"

#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

namespace {

// Status text of a series take-over: the frame being processed, counted from 1.
class TakeOverProgress final : public Progress
{
public:
    TakeOverProgress(Progress &inner, QStatusBar *statusBar, int frames)
        : inner_(inner), statusBar_(statusBar), frames_(frames)
    {
    }
    void step(int64_t done, int64_t total) override
    {
        const int frame = total > 0 ? int(std::min<int64_t>(done * frames_ / total, frames_ - 1)) : 0;
        if (frame != shown_) {
            shown_ = frame;
            statusBar_->showMessage(QStringLiteral("taking over for: %1 of %2 pictures")
                                        .arg(frame + 1)
                                        .arg(frames_));
        }
        inner_.step(done, total);
    }
    bool cancelled() const override { return inner_.cancelled(); }

private:
    Progress &inner_;
    QStatusBar *statusBar_;
    int frames_;
    int shown_ = -1;
};

} // namespace

void TFilterForm::Button3Click()
{
    if (Busy || !session_.loaded())
        return;
    TMDIChild *child = owner();
    if (!child) {
        close();
        return;
    }
    if (MultiPicture)
        takeOverSeries(*child);
    else
        takeOverSingle(*child);
}

namespace {

void reportSourceGone()
{
    dialogs().messageDlg(QStringLiteral("The picture this tool works on is no longer in the image "
                                        "window; nothing was taken over."),
                         MsgKind::Information, mbOK);
}

} // namespace

// A result channel needs nothing of the source channel any more; the display range of mode 16
// goes to the source channel, wherever it now stands.
void TFilterForm::takeOverSingle(TMDIChild &child)
{
    if (Mode == HistogramMode) {
        TSXMPicture *first = source_.picture(0);
        if (!first) {
            reportSourceGone();
            return;
        }
        applyDisplayRange(*first, session_.work().ZLow, session_.work().ZHigh);
        source_.announcePicturesChanged();
        child.UpdatePictureLater();
    } else {
        QString refusal;
        std::unique_ptr<TSXMPicture> picture = takeOverPicture(session_.work(), refusal);
        if (!picture) {
            dialogs().messageDlg(refusal, MsgKind::Information, mbOK);
            return;
        }
        ImageDocument::Frames frames;
        frames.push_back(std::move(picture));
        child.AddChannel(takeOverChannelName(Mode, SourceName), std::move(frames));
    }
    close();
}

void TFilterForm::takeOverSeries(TMDIChild &child)
{
    const QString refusal = seriesTakeOverRefusal(Mode);
    if (!refusal.isEmpty()) {
        dialogs().messageDlg(refusal, MsgKind::Information, mbOK);
        return;
    }
    if (source_.isLost()) {
        reportSourceGone();
        return;
    }
    // Another window's work may be reading the frames this replay resizes and writes.
    if (Mode != HistogramMode && child.refuseWhileBusy())
        return;
    QPointer<TMDIChild> window(&child);
    if (Mode == HistogramMode) {
        for (const auto &frame : *source_.frames())
            applyDisplayRange(*frame, session_.work().ZLow, session_.work().ZHigh);
        source_.announcePicturesChanged();
    } else {
        // The replay asks for its frames afresh at every step: the channel may go meanwhile.
        const SeriesFrames frames {[this] { return source_.frameCount(); },
                                   [this](int i) { return source_.picture(i); }};
        const int count = frames.count();
        SeriesReplay replay;
        {
            Busy = true;
            LongOperation operation(this, Button2, QStringLiteral("Taking over"));
            operation.useWindow(&child);
            TakeOverProgress progress(operation, StatusBar1, count);
            replay = replayScript(session_.script(), frames, progress);
            // A Cancel made while the last frame was replayed stops the take-over there, as one
            // made earlier does, and does not wait to close the window once the run is over.
            if (operation.cancelledAtLastLook() && replay.result.ok)
                replay.result = EngineResult::stopped();
            Busy = false;
        }
        if (replay.framesDone > 0)
            source_.announcePicturesChanged();
        if (!replay.result.ok) {
            if (window)
                window->UpdatePictureLater();
            StatusBar1->showMessage(QStringLiteral("%1 of %2 pictures were taken over.")
                                        .arg(replay.framesDone)
                                        .arg(count));
            // Why the take-over stopped after it had written frames: once the handler returned.
            if (!replay.result.cancelled)
                informLater(replay.result.message);
            return;
        }
    }
    if (window) {
        window->FrameIndex = 0;
        window->UpdatePictureLater();
    }
    close();
}
