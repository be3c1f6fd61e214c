// The filter tool's session and the replay of its script over a series.
#include "processing/FilterSession.h"

#include "data/Picture.h"

#include <algorithm>
#include <cmath>

namespace {

// Progress of one frame's steps reported as a share of the whole series; Cancel is the
// series' own, so a long step inside the replay can never clear it.
class FrameProgress final : public Progress
{
public:
    // Frame index and frame count are widened to 64 bits so that frame times total cannot
    // overflow.
    FrameProgress(Progress &series, int frame, int frames)
        : series_(series), frame_(frame), frames_(frames)
    {
    }
    void step(int64_t done, int64_t total) override
    {
        // A frame's own done/total is spread over the series: frame 2 of 5 at step 30 of 100
        // reports 230 of 500. A step that reports total 0 passes nothing on.
        if (total > 0)
            series_.step(frame_ * total + done, frames_ * total);
    }
    bool cancelled() const override { return series_.cancelled(); }

private:
    Progress &series_;
    int64_t frame_;
    int64_t frames_;
};

// The display settings CopyPicture leaves to the picture copied into.
void copyPaletteSettings(TSXMPicture &to, const TSXMPicture &from)
{
    to.LogPalette = from.LogPalette;
    to.PaletteName = from.PaletteName;
    to.ZLow = from.ZLow;
    to.ZHigh = from.ZHigh;
    to.FixedRange = from.FixedRange;
}

// A failed CopyPicture returns before any palette setting of `to` is touched.
EngineResult copyWithPalette(TSXMPicture &to, const TSXMPicture &from)
{
    if (EngineResult copied = to.CopyPicture(from); !copied)
        return copied;
    copyPaletteSettings(to, from);
    return EngineResult::success();
}

// `to` becomes a copy of everything a step may change of `from`: values, size, range, palette and
// the selection mask. A `to` of the size already keeps its storage: fresh pages of a large picture
// cost more than the copy.
EngineResult copyForUndo(TSXMPicture &to, const TSXMPicture &from)
{
    // The same-size path reuses `to`'s storage. Any other case makes a full copy. The mask is
    // copied only when both masks have the same length.
    if (to.hasData() && to.XPixel == from.XPixel && to.YPixel == from.YPixel) {
        to.copyOfSameSize(from);
        copyPaletteSettings(to, from);
    } else if (EngineResult copied = copyWithPalette(to, from); !copied) {
        return copied;
    }
    // Every picture with values has a mask of its size.
    if (to.Mask.size() == from.Mask.size())
        std::copy_n(from.Mask.data(), from.Mask.size(), to.Mask.data());
    return EngineResult::success();
}

EngineResult frameGone()
{
    return EngineResult::failure("The pictures of the image window changed during the take-over; "
                                 "the take-over stopped.");
}

} // namespace

FilterSession::FilterSession() = default;
FilterSession::~FilterSession() = default;

// The copy is built in a fresh object first. On any failure both pictures are dropped, so the
// session holds nothing and run refuses until a load succeeds. The script is cleared only on
// success.
EngineResult FilterSession::load(const TSXMPicture &source)
{
    auto copy = std::make_unique<TSXMPicture>();
    if (EngineResult copied = copyWithPalette(*copy, source); !copied) {
        source_.reset();
        work_.reset();
        return copied;
    }
    source_ = std::move(copy);
    work_ = std::make_unique<TSXMPicture>();
    if (EngineResult reset = resetWork(); !reset) {
        source_.reset();
        work_.reset();
        return reset;
    }
    script_.clear();
    return EngineResult::success();
}

// The work picture restarts as a copy of the source, shown over the source's full value range with
// an unfixed range. Its aspect is recomputed from the scan ranges.
EngineResult FilterSession::resetWork()
{
    if (EngineResult copied = copyWithPalette(*work_, *source_); !copied)
        return copied;
    work_->ZLow = source_->ZMin;
    work_->ZHigh = source_->ZMax;
    work_->FixedRange = false;
    work_->ScanPara.Aspect = scanAspect(*work_);
    return EngineResult::success();
}

// This runs without an undo copy, as the series replay uses it. A mode with no operation
// (movement, bad pixel, invalid) or an unloaded session fails with an empty message. A cancelled
// result skips stepRan, so nothing is recorded and the mask stays.
EngineResult FilterSession::run(const FilterStep &step, Progress &progress)
{
    const FilterOperation operation = filterOperation(step.mode);
    if (!operation || !work_)
        return EngineResult::failure({});
    EngineResult result = operation(*this, step, progress);
    if (!result.cancelled)
        stepRan(step, result);
    return result;
}

EngineResult FilterSession::runCancellable(const FilterStep &step, Progress &progress)
{
    const FilterOperation operation = filterOperation(step.mode);
    if (!operation || !work_)
        return EngineResult::failure({});
    // before_ is kept across calls so that copyForUndo can reuse its storage on the next Do.
    if (!before_)
        before_ = std::make_unique<TSXMPicture>();
    if (EngineResult kept = copyForUndo(*before_, *work_); !kept) {
        before_.reset();
        return kept;
    }
    EngineResult result = operation(*this, step, progress);
    // A Cancel the engine never saw still stops the step, and the picture rolls back as for an
    // engine-reported cancel.
    if (!result.cancelled && progress.cancelledAtLastLook())
        result = EngineResult::stopped();
    if (result.cancelled) {
        // The work picture object stays: the window keeps pointing at it.
        work_->swapContents(*before_);
        return result;
    }
    stepRan(step, result);
    return result;
}

void FilterSession::stepRan(const FilterStep &step, const EngineResult &result)
{
    // Only successful steps enter the script, and only while recording. The selection mask is
    // cleared after every non-cancelled step, failed ones too.
    if (result.ok && recording_)
        script_.push_back(step);
    if (!work_->Mask.empty())
        std::fill_n(work_->Mask.data(), work_->Mask.size(), uint8_t(0));
}

// Undo drops every recorded step, not only the last, by rebuilding the work picture from the
// source.
EngineResult FilterSession::undo()
{
    if (!source_)
        return EngineResult::failure({});
    script_.clear();
    return resetWork();
}

QStringList FilterSession::scriptLines() const
{
    QStringList lines;
    for (const FilterStep &step : script_)
        lines << step.line();
    return lines;
}

double shownAspect(const TSXMPicture &picture)
{
    const double a = picture.ScanPara.Aspect;
    // NaN, infinite, zero or negative aspects are shown as 1.0.
    return std::isfinite(a) && a > 0 ? a : 1.0;
}

double scanAspect(const TSXMPicture &picture)
{
    // For example, YScanRange 50 and XScanRange 100 give 0.5. An XScanRange of 0 yields infinity
    // or NaN and falls back to 1.0.
    const double aspect = picture.ScanPara.YScanRange / picture.ScanPara.XScanRange;
    return std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

SeriesReplay replayScript(const std::vector<FilterStep> &script, const SeriesFrames &frames,
                          Progress &progress)
{
    SeriesReplay replay;
    FilterSession session;
    // Recording is off so the replayed steps do not grow a script. Replaying is on so the level
    // step rebuilds each frame's selection from the stored bins.
    session.setRecording(false);
    session.setReplaying(true);
    const int count = frames.count();
    for (int i = 0; i < count; ++i) {
        // Progress is reported before each frame so that a Cancel is seen before the frame is
        // loaded.
        progress.step(i, count);
        if (progress.cancelled()) {
            replay.result = EngineResult::stopped();
            return replay;
        }
        // If the series no longer has the length it started with, no frame is looked up and the
        // replay stops.
        const TSXMPicture *frame = frames.count() == count ? frames.frame(i) : nullptr;
        if (!frame) {
            replay.result = frameGone();
            return replay;
        }
        if (EngineResult loaded = session.load(*frame); !loaded) {
            replay.result = loaded;
            return replay;
        }
        FrameProgress frameProgress(progress, i, count);
        for (const FilterStep &step : script) {
            EngineResult result = session.run(step, frameProgress);
            // A cancel or a failure that carries a message is passed on unchanged. A failure with
            // an empty message becomes a plain failure.
            if (result.cancelled || (!result.ok && !result.message.isEmpty())) {
                replay.result = result;
                return replay;
            }
            if (!result.ok) {
                replay.result = EngineResult::failure({});
                return replay;
            }
        }
        if (progress.cancelled()) {
            replay.result = EngineResult::stopped();
            return replay;
        }
        // Steps may have processed events: look the frame up again before writing it.
        TSXMPicture *target = frames.count() == count ? frames.frame(i) : nullptr;
        if (!target) {
            replay.result = frameGone();
            return replay;
        }
        // Frames already written keep their new values if a later frame stops the replay.
        // framesDone counts them.
        if (EngineResult written = target->CopyPicture(session.work()); !written) {
            replay.result = written;
            return replay;
        }
        replay.framesDone = i + 1;
    }
    // The series is reported complete only when every frame was written.
    progress.step(count, count);
    return replay;
}

QString seriesTakeOverRefusal(int mode)
{
    // An empty string means the mode may be taken over for a series. Movement, bad-pixel and
    // invalid modes such as -1 get a refusal text.
    if (mode == BadPixelMode)
        return QStringLiteral("Pixels edited by hand cannot be taken over for a series of "
                              "pictures: the edits belong to the one picture shown.");
    if (mode == MovementMode || !isValidFilterMode(mode))
        return QStringLiteral("This operation cannot be taken over for a series of pictures.");
    return {};
}

// On a failed copy this returns null and hands the copy's message back through `refusal`.
std::unique_ptr<TSXMPicture> takeOverPicture(const TSXMPicture &work, QString &refusal)
{
    auto picture = std::make_unique<TSXMPicture>();
    if (EngineResult copied = copyWithPalette(*picture, work); !copied) {
        refusal = copied.message;
        return nullptr;
    }
    picture->FixedRange = false;
    return picture;
}

void applyDisplayRange(TSXMPicture &picture, double zLow, double zHigh)
{
    // The range is fixed so that the given limits stay in place instead of following the values.
    picture.FixedRange = true;
    picture.ZLow = zLow;
    picture.ZHigh = zHigh;
}
