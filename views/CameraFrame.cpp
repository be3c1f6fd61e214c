// A camera frame checked against its size and copied flipped into picture rows.
#include "views/CameraFrame.h"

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
    const uint8_t *line = buffer.pixels;
    for (int32_t r = CamHeight - 1; r >= 0; --r, line += CamWidth) {
        double *out = rows[r];
        for (int32_t c = 0; c < CamWidth; ++c)
            out[c] = line[c];
    }
}
