// Pictures for the analysis engine tests, filled from a rule.
#pragma once

#include "data/Picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A picture of cols x rows whose data row r, column c holds f(c, r).
inline std::unique_ptr<TSXMPicture> makePicture(int cols, int rows,
                                                const std::function<double(int, int)> &f)
{
    auto picture = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(picture->SetPictureSize(cols, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            picture->Rows[size_t(r)][c] = f(c, r);
    return picture;
}
