// Work on the rows of a picture split into bands, each band on a thread of its own: for per-pixel
// passes whose every result depends on its own pixel (or whose combination, such as a maximum,
// does not depend on the order), so the outcome is the same as on one thread.
#pragma once

#include "platform/SystemInfo.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

// Bands worth starting for `rows` rows of `pixels` pixels: one per `pixelsPerBand` pixels (a
// million by default; passes that do more per pixel can take less), at most one per processor the
// process may use (SystemInfo::usableProcessorCount) and at most 8; at least 1.
inline int32_t rowBandCount(int32_t rows, int64_t pixels, int64_t pixelsPerBand = int64_t(1) << 20)
{
    const int64_t wanted = std::min<int64_t>(
        {pixels / pixelsPerBand, int64_t(SystemInfo::usableProcessorCount()), 8, rows});
    return static_cast<int32_t>(std::max<int64_t>(wanted, 1));
}

// Runs fn(band, firstRow, endRow) for each of `bands` bands of `rows` rows; band 0 runs on the
// calling thread. When no thread can be had, the remaining bands run on the calling thread too.
template<typename Fn> void forRowBands(int32_t rows, int32_t bands, Fn &&fn)
{
    const auto bandStart = [rows, bands](int32_t band) {
        return static_cast<int32_t>(int64_t(rows) * band / bands);
    };
    std::vector<std::jthread> workers;
    int32_t band = 1;
    try {
        for (; band < bands; ++band)
            workers.emplace_back(fn, band, bandStart(band), bandStart(band + 1));
    } catch (const std::system_error &) {
        for (; band < bands; ++band)
            fn(band, bandStart(band), bandStart(band + 1));
    }
    fn(0, 0, bandStart(1));
}
