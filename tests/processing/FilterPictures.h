// Small pictures for the filter tests, filled from a rule or from a seeded generator.
#pragma once

#include "data/Picture.h"

#include <functional>
#include <memory>
#include <random>

// Sizes the picture, fills each pixel with value(column, row), sets both scan ranges and all three
// units to nm, then recomputes the extremes; the scan ranges default to 100.
inline std::unique_ptr<TSXMPicture> makePicture(int cols, int rows,
                                                const std::function<double(int, int)> &value,
                                                double xRange = 100, double yRange = 100)
{
    auto picture = std::make_unique<TSXMPicture>();
    // A size that SetPictureSize refuses gives nullptr instead of a half-filled picture.
    if (!picture->SetPictureSize(cols, rows))
        return nullptr;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            picture->Rows[size_t(r)][c] = value(c, r);
    picture->ScanPara.XScanRange = xRange;
    picture->ScanPara.YScanRange = yRange;
    picture->ScanPara.XPhysUnit = "nm";
    picture->ScanPara.YPhysUnit = "nm";
    picture->ScanPara.PhysUnit = "nm";
    // Runs after the fill so that the stored minimum and maximum describe the values just written.
    picture->FindMinMax();
    return picture;
}

inline std::unique_ptr<TSXMPicture> randomPicture(int cols, int rows, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-5, 5);
    // The lambda ignores the position and draws in row-major order, so the same size and seed
    // always give the same picture.
    return makePicture(cols, rows, [&](int, int) { return uniform(generator); });
}

inline double valueAt(const TSXMPicture &p, int col, int row)
{
    // Rows is indexed by row first, then by column.
    return p.Rows[size_t(row)][col];
}
