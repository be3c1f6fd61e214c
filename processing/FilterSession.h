// The filter tool without its window: the source snapshot, the work picture, the operation
// script with Undo, the operations by mode, and the replay of the script over a series.
#pragma once

#include "platform/Progress.h"
#include "processing/OperationScript.h"

#include <functional>
#include <memory>
#include <vector>

class TSXMPicture;

class FilterSession
{
public:
    FilterSession();
    ~FilterSession();
    FilterSession(const FilterSession &) = delete;
    FilterSession &operator=(const FilterSession &) = delete;

    // Takes a copy of `source` (so that nothing here points into a picture another window may
    // reallocate) and starts the work picture from it with a full mask. Fails with the
    // picture's message when memory failed; the session then holds no pictures.
    EngineResult load(const TSXMPicture &source);
    bool loaded() const { return bool(work_); }

    const TSXMPicture &source() const { return *source_; }
    TSXMPicture &work() { return *work_; }
    const TSXMPicture &work() const { return *work_; }

    // Runs the step's operation on the work picture. A step that ran is recorded (while
    // recording is on) and clears the work picture's mask; a cancelled step leaves the work
    // picture as it was and records nothing. A mode without an operation fails without a text.
    EngineResult run(const FilterStep &step, Progress &progress);
    // Runs the step as run() does, and looks at Cancel once more when it is done
    // (progress.cancelledAtLastLook()): most steps never look while they run, and a Cancel made
    // meanwhile still keeps the work picture as it was. So the work picture is copied aside
    // first (into storage kept for the next step), and a Cancel puts it back (values, size,
    // range, palette and mask) and records nothing. Fails with the picture's message when the
    // copy cannot be had.
    EngineResult runCancellable(const FilterStep &step, Progress &progress);

    // The work picture becomes a fresh copy of the source; the script is cleared. Fails with
    // the picture's message when memory failed, or without one when nothing is loaded.
    EngineResult undo();

    const std::vector<FilterStep> &script() const { return script_; }
    QStringList scriptLines() const;
    void setRecording(bool on) { recording_ = on; }
    // True while the session replays a script over a series: steps then rebuild from their own
    // fields what the window's controls provided when they first ran (a level step its bins).
    bool replaying() const { return replaying_; }
    void setReplaying(bool on) { replaying_ = on; }

private:
    EngineResult resetWork();
    // Records a step that ran and clears the work picture's mask.
    void stepRan(const FilterStep &step, const EngineResult &result);

    std::unique_ptr<TSXMPicture> source_;
    std::unique_ptr<TSXMPicture> work_;
    // The work picture as it was before the running step of runCancellable, kept from step to
    // step for its storage.
    std::unique_ptr<TSXMPicture> before_;
    std::vector<FilterStep> script_;
    bool recording_ = true;
    bool replaying_ = false;
};

// The operation Do runs in a mode, on session.work() (reading session.source() where the
// operation filters the untouched picture). Each operation file adds its mode in
// FilterOperations.cpp.
using FilterOperation = EngineResult (*)(FilterSession &session, const FilterStep &step,
                                         Progress &progress);

// The operation of `mode`, or null while that mode has none (its Do is then disabled).
FilterOperation filterOperation(int mode);

// The shown height / width of a picture: its Aspect, 1 when that is not a positive number.
double shownAspect(const TSXMPicture &picture);

// Aspect of a picture from its scan ranges: YScanRange / XScanRange, 1 when that is no number.
double scanAspect(const TSXMPicture &picture);

// The frames of the channel a series take-over writes: looked up again after every step, since
// the image window may change meanwhile. `frame` returns null once a frame is gone.
struct SeriesFrames
{
    std::function<int()> count;
    std::function<TSXMPicture *(int index)> frame;
};

struct SeriesReplay
{
    EngineResult result;
    int framesDone = 0; // frames 0 .. framesDone - 1 hold their new values
};

// Replays `script` on every frame in turn: the frame is loaded as source, every step runs, and
// the result replaces the frame. Progress counts frames (steps that report progress report
// within their frame); Cancel, or a step that is cancelled, stops before the frame is written,
// so no frame is ever half filtered. A failing step aborts the series with its message.
SeriesReplay replayScript(const std::vector<FilterStep> &script, const SeriesFrames &frames,
                          Progress &progress);

// Why a series take-over in `mode` cannot run, or an empty text when it can.
QString seriesTakeOverRefusal(int mode);

// A new picture holding `work` (values, scan parameters, range, palette) for a result channel;
// null, with the picture's message in `refusal`, when memory failed.
std::unique_ptr<TSXMPicture> takeOverPicture(const TSXMPicture &work, QString &refusal);

// Gives `picture` the fixed display range zLow .. zHigh (histogram mode's Take Over).
void applyDisplayRange(TSXMPicture &picture, double zLow, double zHigh);
