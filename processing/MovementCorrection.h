// Movement correction of a series: every frame's drift against frame 0 measured by FFT
// cross-correlation, then every frame placed on one larger square canvas so that the contents
// line up, the margins filled with the frame's own mean.
#pragma once

#include "platform/Progress.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSXMPicture;

// The largest transform side the correction takes; larger frames are refused.
inline constexpr int32_t MaxMovementTransform = 8192;

// Side P of the square transforms: the smallest power of two at or above the larger side (a
// square frame whose side is a power of two keeps its side); at least 2.
int32_t movementTransformSize(int32_t rows, int32_t cols);

// Why `frames` cannot be corrected (fewer than two, a frame without data or of another size than
// frame 0, spectroscopy frames, frames too large for the transform); empty when they can.
QString movementRefusal(const std::vector<const TSXMPicture *> &frames);

// The frames of a series as the run reads them: looked up again after every pause for events,
// since the image window may change meanwhile; `frame` returns null for a frame that is gone.
struct MovementFrames
{
    int count = 0;
    std::function<const TSXMPicture *(int index)> frame;
};

// Displacement of a frame against frame 0 in pixels: a feature at column c in frame 0 lies at
// column c + x in the frame (rows alike, y).
struct FrameShift
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const FrameShift &) const = default;
};

struct MovementMeasurement
{
    EngineResult result;
    std::vector<FrameShift> shifts; // one per frame, frame 0's is (0, 0)
    std::vector<double> means;      // mean of every frame's finite values (0 when there are none)
};

// Measures every frame against frame 0: each frame mean-free at rows 0..H-1, columns 0..W-1 of
// a zero-filled P x P square, the correlation with frame 0 through the centred FFT, the integer
// peak over the whole surface as a signed shift. Values that are no number stand in as the
// frame's mean; a frame without variation counts as unmoved. Progress goes by frames.
// `pairsAtOnce` pairs of frames are measured at the same time, each on a thread with work planes
// of its own (fewer where memory is short); 0 lets the processors and the transform size decide.
// It changes nothing but speed and memory.
MovementMeasurement MeasureMovement(const MovementFrames &frames, Progress &progress,
                                    int pairsAtOnce = 0);

// The common canvas: its side, and where frame 0 sits on it (column and row offset).
struct MovementCanvas
{
    int32_t side = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// Side = P plus the spread of the shifts in the wider direction; frame 0 sits at the largest
// shifts so that every frame lands inside.
MovementCanvas movementCanvas(int32_t transformSize, const std::vector<FrameShift> &shifts);

// Builds every frame moved onto the canvas (values outside the frame := its mean; scan ranges
// and aspect grown with the canvas so that the pixel size stays) into `moved`, leaving the
// frames themselves untouched: a cancel or failure leaves `moved` empty. Progress goes by frames.
EngineResult PlaceFrames(const MovementFrames &frames, const MovementMeasurement &measurement,
                         std::vector<std::unique_ptr<TSXMPicture>> &moved, Progress &progress);
