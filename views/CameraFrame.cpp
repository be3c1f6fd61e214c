// A camera frame checked against its size and copied flipped into picture rows.
#include "views/CameraFrame.h"

#include <cstddef>

namespace {

// One camera line to values. The bytes and the values never overlap; saying so lets the compiler
// convert many bytes a step (a byte pointer could otherwise alias every double written).
void convertLine(const uint8_t *__restrict in, double *__restrict out)
{
    for (int32_t c = 0; c < CamWidth; ++c)
        out[c] = in[c];
}

} // namespace

bool frameUsable(const CameraImageBuffer *buffer)
{
    if (!buffer || !buffer->pixels || !buffer->channelInfo)
        return false;
    if (buffer->width != CamWidth || buffer->height != CamHeight)
        return false;
    return buffer->sizeBytes >= int64_t(CamWidth) * CamHeight;
}

void copyFrameFlipped(const CameraImageBuffer &buffer, double *const *rows)
{
    // The values (eight times the bytes) are written in memory order; the lines are read from
    // the last up.
    for (int32_t r = 0; r < CamHeight; ++r)
        convertLine(buffer.pixels + std::size_t(CamHeight - 1 - r) * CamWidth, rows[r]);
}
