// The filter window's movement correction: measures the drift of every frame of the image
// window's channel, moves all frames onto one canvas, and closes the tool.
#include "processing/FilterForm.h"

#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/LongOperation.h"
#include "processing/MovementCorrection.h"
#include "shell/WaitCursor.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The panel's bar follows the frames as the main window's status bar does.
class PanelProgress final : public Progress
{
public:
    PanelProgress(Progress &inner, QProgressBar *bar) : inner_(inner), bar_(bar) {}
    void step(int64_t done, int64_t total) override
    {
        bar_->setValue(int(done));
        inner_.step(done, total);
    }
    bool cancelled() const override { return inner_.cancelled(); }

private:
    Progress &inner_;
    QProgressBar *bar_;
};

void showRefusal(const EngineResult &result)
{
    if (!result.cancelled && !result.message.isEmpty())
        dialogs().messageDlg(result.message, MsgKind::Information, mbOK);
}

} // namespace

void TFilterForm::SetupMovementPanel()
{
    AspectGroupBox->hide();
    if (!MovementLabel) {
        MovementLabel = new QLabel(
            QStringLiteral("Do measures how far every frame of this channel has moved against "
                           "the first one and moves all frames onto one common canvas. The "
                           "frames of the image window are changed; there is no Undo."),
            Panel7);
        MovementLabel->setObjectName("MovementLabel");
        MovementLabel->setWordWrap(true);
        MovementLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        MovementLabel->setGeometry(8, 8, 169, 120);
    }
    MovementLabel->show();
    // The one progress bar of the window moves onto this panel.
    ProgressBar1->setParent(Panel7);
    ProgressBar1->setGeometry(8, 134, 169, 16);
    ProgressBar1->show();
    ProgressBar1->setRange(0, source_.frameCount());
    ProgressBar1->setValue(0);
}

// Do in the movement mode. The moved frames are built aside and take the frames' places only
// when both phases are complete: a cancel or a failure changes no frame and leaves the tool open.
void TFilterForm::CorrectMovement()
{
    QPointer<TMDIChild> child = owner();
    if (!child || child->refuseWhileBusy())
        return;
    if (source_.isLost()) {
        dialogs().messageDlg(QStringLiteral("The series this tool works on is no longer in the "
                                            "image window; nothing was changed."),
                             MsgKind::Information, mbOK);
        return;
    }
    // The run commits only onto the frames it measured: the channel followed through the
    // document is lost as soon as they are removed or replaced.
    const int frameCount = source_.frameCount();
    const MovementFrames frames {
        frameCount, [this](int i) -> const TSXMPicture * { return source_.picture(i); }};
    const WaitCursor waitCursor;
    QElapsedTimer clock;
    clock.start();
    ProgressBar1->setRange(0, frames.count);
    // Each phase runs under a long operation of its own. A Cancel that comes after the phase's
    // engine last looked (in its last pause for events, or still waiting in the queue) must still
    // stop the run: the operation ends with the phase and would take the Cancel with it, and the
    // frames are written once the second phase has ended.
    const auto runPhase = [&](const QString &statusText, const auto &work) {
        Busy = true;
        LongOperation operation(this, Button2, statusText);
        operation.useWindow(child);
        PanelProgress progress(operation, ProgressBar1);
        const EngineResult phase = work(progress);
        const bool cancelled = operation.cancelledAtLastLook();
        Busy = false;
        return cancelled ? EngineResult::stopped() : phase;
    };
    MovementMeasurement measurement;
    std::vector<std::unique_ptr<TSXMPicture>> moved;
    EngineResult result
        = runPhase(QStringLiteral("getting movement: %1 of %2 pictures"), [&](Progress &progress) {
              measurement = MeasureMovement(frames, progress, MovementPairsAtOnce);
              return measurement.result;
          });
    const qint64 measuring = clock.elapsed();
    if (result.ok)
        result = runPhase(
            QStringLiteral("moving picture: %1 of %2 pictures"),
            [&](Progress &progress) { return PlaceFrames(frames, measurement, moved, progress); });
    ProgressBar1->setValue(0);
    if (!result.ok) {
        showRefusal(result);
        return;
    }
    const ImageDocument::Frames *now = source_.frames();
    if (!now || int(now->size()) != frameCount || int(moved.size()) != frameCount) {
        showRefusal(EngineResult::failure(QStringLiteral(
            "The series changed while its movement was corrected; no frame was changed.")));
        return;
    }
    // Exchanging contents keeps every frame object, to which other windows may point.
    for (size_t f = 0; f < moved.size(); ++f)
        (*now)[f]->swapContents(*moved[f]);
    moved.clear();
    source_.announcePicturesChanged();
    const qint64 total = clock.elapsed();
    context_.setStatusText(
        QStringLiteral("Movement corrected in %1 ms (measuring %2 ms, moving %3 ms)")
            .arg(total)
            .arg(measuring)
            .arg(total - measuring));
    Mode = NoFilterMode;
    close();
}
