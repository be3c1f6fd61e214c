// The neighbourhood filters of the filter tool: fifteen 3x3 kernels, spike removal, 3x3 median
// and 3x3 mean. Pictures are addressed value[row][column]; data row 0 is the bottom line.
#pragma once

#include <QString>
#include <array>

class TSXMPicture;

inline constexpr int KernelCount = 15;

// Entry 3r + c of a kernel weights the value at row y - 1 + r, column x - 1 + c.
using Kernel3x3 = std::array<double, 9>;

const Kernel3x3 &filterKernel(int index);
// The kernel names in the order of the kernel list ("LowPass" ... "Edges bottom").
QString kernelName(int index);
// Coefficient `entry` (3r + c) of kernel `index` as shown in the kernel grid, right-aligned in
// four characters (" 1/8", "  -1").
QString kernelText(int index, int entry);

// Mirrored edge index: -1 becomes 1, n becomes n - 2; the edge value itself is not repeated.
// Stays inside 0 .. n - 1 for every n >= 1 (a one-pixel axis maps everything to 0).
int mirroredIndex(int i, int n);

// Replaces the picture's values by the kernel sums of kernel `index` (no normalisation), read
// from the unchanged values with mirrored edges. False when the scratch rows cannot be had.
// Zero weights take no part, as in scipy.ndimage.correlate: the sums are bit for bit the same,
// and an infinite or NaN value reaches only the pixels whose windows weigh it. The rows are split
// into bands on threads (the result does not depend on the bands).
bool SimpleFilter(TSXMPicture &picture, int index);
// SimpleFilter with the rows split into `bands` bands (clamped to 1 .. YPixel), each on a thread.
bool kernelFilterInBands(TSXMPicture &picture, int index, int bands);

// Replaces single-value spikes in place, row by row, each step reading the values earlier steps
// replaced: a value differing by more than `threshold` from both horizontal neighbours (inside
// and along the top and bottom rows) or both vertical ones (left and right columns) becomes the
// mean of its neighbours. An axis shorter than two pixels is left alone.
void RemoveSpikes(TSXMPicture &picture, double threshold);

// picture := the 3x3 median (the middle of the nine values) or mean of `source` with mirrored
// edges. Both pictures have the same size.
void MedianFilter3x3(const TSXMPicture &source, TSXMPicture &picture);
void MeanFilter3x3(const TSXMPicture &source, TSXMPicture &picture);
