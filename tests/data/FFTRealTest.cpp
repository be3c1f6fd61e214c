// Tests of the real-input transforms: against FFT2D of the same picture with zero imaginary parts
// on every shape that reaches a different path, the round trip, the picture written over its own
// spectrum, the completed spectrum, the size messages and the instruction sets.
#include "data/FFT.h"
#include "data/FFTKernels.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double tolerance = 1e-13;

// One plane of cols x rows values in exact storage, with its row table.
struct Plane
{
    int cols, rows;
    std::vector<double> values;
    std::vector<double *> rowTable;

    Plane(int cols_, int rows_, double fill = 0)
        : cols(cols_), rows(rows_), values(std::size_t(cols_) * rows_, fill)
    {
        pointRows();
    }
    Plane(const Plane &other) : cols(other.cols), rows(other.rows), values(other.values)
    {
        pointRows();
    }
    Plane &operator=(const Plane &) = delete;

    void pointRows()
    {
        rowTable.resize(rows);
        for (int r = 0; r < rows; ++r)
            rowTable[r] = values.data() + std::size_t(r) * cols;
    }
    double *const *table() { return rowTable.data(); }
    void fillRandom(unsigned seed)
    {
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> value(-1000, 1000);
        for (double &v : values)
            v = value(random);
    }
    // Columns 0..cols/2 of every row.
    std::vector<double> halfColumns() const
    {
        std::vector<double> half;
        for (int r = 0; r < rows; ++r)
            half.insert(half.end(), rowTable[r], rowTable[r] + cols / 2 + 1);
        return half;
    }
};

// What FFT2D gives for the picture with zero imaginary parts.
std::pair<Plane, Plane> complexSpectrum(const Plane &picture)
{
    Plane re = picture, im(picture.cols, picture.rows);
    EXPECT_TRUE(FFT2D(re.table(), im.table(), picture.cols, picture.rows, false));
    return {re, im};
}

// Shapes that reach each path: single pixels and lines, rows of one or two values (no packing),
// rows too short for a vector of points, row groups of eight and of one vector with single rows
// left over, column blocks of every width plus the last column, and rows long enough for the
// stages that run on chunks of the work array.
const std::pair<int, int> shapes[] = {
    {1, 1},    {2, 1},     {1, 2},     {2, 2},     {4, 1},    {1, 16},    {16, 1},  {4, 4},
    {8, 2},    {2, 8},     {16, 4},    {32, 8},    {64, 4},   {4, 64},    {32, 16}, {16, 2},
    {256, 64}, {128, 512}, {1024, 16}, {16, 1024}, {8192, 8}, {512, 512},
};

// The instruction set and shape a failure message names.
std::string caseName(const FFTKernelSet &set, int cols, int rows)
{
    return std::string(set.name) + " " + std::to_string(cols) + "x" + std::to_string(rows);
}

} // namespace

TEST(RealFFT, HalfSpectrumEqualsTheComplexTransform)
{
    for (const FFTKernelSet *set : supportedFFTKernels()) {
        ScopedKernels use(*set);
        for (const auto &[cols, rows] : shapes) {
            const std::string what = caseName(*set, cols, rows);
            Plane picture(cols, rows);
            picture.fillRandom(unsigned(cols * 31 + rows));
            const auto [expectedRe, expectedIm] = complexSpectrum(picture);

            // Columns past the half are left alone: they keep this marker.
            Plane re(cols, rows, 7.5), im(cols, rows, 7.5);
            ASSERT_TRUE(RealFFT2D(picture.table(), re.table(), im.table(), cols, rows)) << what;
            EXPECT_LT(relativeDifference(re.halfColumns(), expectedRe.halfColumns()), tolerance)
                << what;
            EXPECT_LT(relativeDifference(im.halfColumns(), expectedIm.halfColumns()), tolerance)
                << what;
            for (int r = 0; r < rows; ++r)
                for (int c = cols / 2 + 1; c < cols; ++c)
                    ASSERT_EQ(re.rowTable[r][c], 7.5) << what << " row " << r << " col " << c;

            CompleteHalfSpectrum(re.table(), im.table(), cols, rows);
            EXPECT_LT(relativeDifference(re.values, expectedRe.values), tolerance) << what;
            EXPECT_LT(relativeDifference(im.values, expectedIm.values), tolerance) << what;
        }
    }
}

TEST(RealFFT, InverseRoundTripsAndMatchesTheComplexInverse)
{
    for (const FFTKernelSet *set : supportedFFTKernels()) {
        ScopedKernels use(*set);
        for (const auto &[cols, rows] : shapes) {
            const std::string what = caseName(*set, cols, rows);
            Plane picture(cols, rows);
            picture.fillRandom(unsigned(cols * 17 + rows));
            Plane re(cols, rows), im(cols, rows);
            ASSERT_TRUE(RealFFT2D(picture.table(), re.table(), im.table(), cols, rows)) << what;

            // The complex inverse of the completed spectrum, whose real part the inverse gives.
            Plane fullRe = re, fullIm = im;
            CompleteHalfSpectrum(fullRe.table(), fullIm.table(), cols, rows);
            ASSERT_TRUE(FFT2D(fullRe.table(), fullIm.table(), cols, rows, true));

            Plane result(cols, rows, 7.5);
            ASSERT_TRUE(InverseRealFFT2D(re.table(), im.table(), result.table(), cols, rows))
                << what;
            EXPECT_LT(relativeDifference(result.values, picture.values), tolerance) << what;
            EXPECT_LT(relativeDifference(result.values, fullRe.values), tolerance) << what;
        }
    }
}

TEST(RealFFT, SymmetricHalfOfAnySpectrumGivesTheRealPartOfItsInverse)
{
    // An asymmetric spectrum, as a mask leaves it: its inverse has imaginary parts, which the
    // real-input inverse must not fold into the real ones.
    for (const auto &[cols, rows] : {std::pair {32, 16}, std::pair {8, 64}, std::pair {1, 4},
                                     std::pair {4, 1}, std::pair {2, 2}, std::pair {1, 1}}) {
        Plane re(cols, rows), im(cols, rows);
        re.fillRandom(unsigned(cols * 5 + rows));
        im.fillRandom(unsigned(cols * 7 + rows));
        Plane expected = re, expectedIm = im;
        ASSERT_TRUE(FFT2D(expected.table(), expectedIm.table(), cols, rows, true));
        KeepSymmetricHalf(re.table(), im.table(), cols, rows);
        Plane result(cols, rows);
        ASSERT_TRUE(InverseRealFFT2D(re.table(), im.table(), result.table(), cols, rows));
        EXPECT_LT(relativeDifference(result.values, expected.values), tolerance)
            << cols << "x" << rows;
    }
}

TEST(RealFFT, PictureMayShareItsRowsWithTheRealPart)
{
    for (const auto &[cols, rows] : {std::pair {64, 32}, std::pair {2, 8}, std::pair {1, 4}}) {
        Plane picture(cols, rows);
        picture.fillRandom(5);
        const auto [expectedRe, expectedIm] = complexSpectrum(picture);
        Plane re = picture, im(cols, rows);
        ASSERT_TRUE(RealFFT2D(re.table(), re.table(), im.table(), cols, rows));
        EXPECT_LT(relativeDifference(re.halfColumns(), expectedRe.halfColumns()), tolerance)
            << cols << "x" << rows;
        EXPECT_LT(relativeDifference(im.halfColumns(), expectedIm.halfColumns()), tolerance)
            << cols << "x" << rows;
        ASSERT_TRUE(InverseRealFFT2D(re.table(), im.table(), re.table(), cols, rows));
        EXPECT_LT(relativeDifference(re.values, picture.values), tolerance) << cols << "x" << rows;
    }
}

TEST(RealFFT, EveryInstructionSetGivesBitIdenticalResults)
{
    const std::vector<const FFTKernelSet *> sets = supportedFFTKernels();
    for (const auto &[cols, rows] : shapes) {
        Plane picture(cols, rows);
        picture.fillRandom(unsigned(cols + 3 * rows));
        std::vector<std::vector<double>> results;
        for (const FFTKernelSet *set : sets) {
            ScopedKernels use(*set);
            Plane re(cols, rows), im(cols, rows), back(cols, rows);
            RealFFT2D(picture.table(), re.table(), im.table(), cols, rows);
            std::vector<double> result = re.values;
            result.insert(result.end(), im.values.begin(), im.values.end());
            InverseRealFFT2D(re.table(), im.table(), back.table(), cols, rows);
            result.insert(result.end(), back.values.begin(), back.values.end());
            results.push_back(result);
        }
        for (std::size_t i = 1; i < results.size(); ++i)
            EXPECT_EQ(results[i], results[0]) << sets[i]->name << " " << cols << "x" << rows;
    }
}

TEST(RealFFT, UnsupportedSizesAndMissingRowsGiveTheirMessageAndChangeNothing)
{
    struct Case
    {
        int cols, rows;
        bool pictureRows, spectrumRows;
        const char *message;
    };
    const Case cases[] = {
        {12, 8, true, true, "FFT of 12 pixel not supported!"},
        {8, 6, true, true, "FFT of 6 pixel not supported!"},
        {0, 8, true, true, "FFT of 0 pixel not supported!"},
        {8, -4, true, true, "FFT of -4 pixel not supported!"},
        {8, 8, false, true, "An error occured while creating FFT!"},
        {8, 8, true, false, "An error occured while creating FFT!"},
    };
    for (const Case &c : cases) {
        for (bool inverse : {false, true}) {
            Plane picture(16, 16), re(16, 16), im(16, 16);
            picture.fillRandom(1);
            re.fillRandom(2);
            const std::vector<double> pictureBefore = picture.values, reBefore = re.values;
            double *const *pictureRows = c.pictureRows ? picture.table() : nullptr;
            double *const *reRows = c.spectrumRows ? re.table() : nullptr;
            const EngineResult result = inverse
                ? InverseRealFFT2D(reRows, im.table(), pictureRows, c.cols, c.rows)
                : RealFFT2D(pictureRows, reRows, im.table(), c.cols, c.rows);
            EXPECT_FALSE(result);
            EXPECT_EQ(result.message, c.message) << c.cols << "x" << c.rows << " " << inverse;
            EXPECT_EQ(picture.values, pictureBefore);
            EXPECT_EQ(re.values, reBefore);
        }
    }
    // A hole in a row table is refused too.
    Plane picture(4, 4), re(4, 4), im(4, 4);
    im.rowTable[3] = nullptr;
    EXPECT_EQ(RealFFT2D(picture.table(), re.table(), im.table(), 4, 4).message,
              "An error occured while creating FFT!");
    picture.rowTable[1] = nullptr;
    EXPECT_EQ(InverseRealFFT2D(re.table(), re.table(), picture.table(), 4, 4).message,
              "An error occured while creating FFT!");
}
