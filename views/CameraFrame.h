// A camera frame checked against the size the camera was set to and copied into picture rows.
#pragma once

#include "views/CameraAbi.h"

#include <cstdint>

// The frame size set on the camera and required of every buffer.
inline constexpr int32_t CamWidth = 1904;
inline constexpr int32_t CamHeight = 1904;

// True when `buffer` exists, holds both pointers, is CamWidth x CamHeight and its byte count
// covers every pixel (one byte a pixel).
bool frameUsable(const CameraImageBuffer *buffer);

// Copies a usable frame into `rows` (CamHeight rows of CamWidth values): the camera's first line
// goes to data row CamHeight - 1, its last to row 0, so the camera's top line is shown at the top.
// Each byte becomes its value 0..255.
void copyFrameFlipped(const CameraImageBuffer &buffer, double *const *rows);
