// In-place picture operations of the Basic Operations menu (rotate, mirror, invert), the data copy
// behind Duplicate, and the 2-D roughness of a picture.
#pragma once

#include "platform/LargeBlock.h"
#include "platform/Progress.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

class TSXMPicture;

// Turns of the shown image (data row 0 is its bottom line).
enum class QuarterTurn { Clockwise, CounterClockwise };
enum class MirrorAxis { LeftRight, TopBottom };

// Values of one frame copied aside; reused for every frame of a channel so that a series costs
// one allocation (a large block: fresh pages are expensive to touch).
class FrameScratch
{
public:
    // Room for `count` values (contents undefined); throws std::bad_alloc.
    double *reserve(std::size_t count);
    double *data() const { return static_cast<double *>(block_.get()); }
    std::size_t size() const { return size_; }

private:
    LargeBlock block_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// Rotates one frame by a quarter turn: clockwise puts T[r][c] at row X1-c, column r; counter-
// clockwise at row c, column Y1-r. Units and scan ranges of x and y are exchanged and Aspect
// inverted (0 or a non-finite result gives 1). A non-square frame is resized, which resets its
// display flags; when that fails the frame keeps its size, values and scan parameters and the
// picture's message is returned.
EngineResult rotateFrame(TSXMPicture &frame, QuarterTurn turn, FrameScratch &scratch);

// Mirrors one frame in place; scan parameters stay.
void mirrorFrame(TSXMPicture &frame, MirrorAxis axis);

// Negates every value; the display range and the data range turn over with them
// (ZLow := -ZHigh, ZHigh := -ZLow, and likewise ZMin/ZMax).
void invertFrame(TSXMPicture &frame);

// Each frame of a channel in turn; rotation stops at the first frame that cannot be resized and
// fails with its message (the frames before it are turned, the rest untouched).
EngineResult rotateFrames(const std::vector<TSXMPicture *> &frames, QuarterTurn turn);
void mirrorFrames(const std::vector<TSXMPicture *> &frames, MirrorAxis axis);
void invertFrames(const std::vector<TSXMPicture *> &frames);

// Copies values and scan parameters of `source` into `target`, resizing `target` when their
// sizes differ; display range, palette, mask and spectroscopy block of `target` stay those of a
// freshly sized picture. Fails with the picture's message when `target` cannot be sized.
EngineResult copyFrameData(const TSXMPicture &source, TSXMPicture &target);

// Mean and standard deviation of the finite values of a picture: two passes of sums taken from
// the first value and compensated between short blocks, so that a flat picture gives exactly 0
// and large offsets do not swallow the spread.
struct Roughness2D
{
    int64_t count = 0; // finite values used
    double Mean = 0;
    double SD = 0;
};
Roughness2D roughness2D(const TSXMPicture &picture);

// "Mean = ... unit" CR "SD = ... unit", numbers with 10 significant digits; "NaN" when the
// picture has no finite value.
QString roughnessMessage(const Roughness2D &roughness, const QString &unit);

// General format with `digits` significant digits whose exponent, when there is one, has a sign
// and at least three digits: 1.5E-007, 2E+020.
QString formatGeneralThreeDigitExponent(double x, int digits);
