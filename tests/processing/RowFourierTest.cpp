// One-line FFT filter and the row spectrum the notch filter uses.
#include "processing/RowFourier.h"

#include "data/FFT.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Each line the same profile plus noise of one value per line (the scanner's line offsets).
void fillLines(TSXMPicture &picture, int32_t cols, int32_t rows, unsigned seed)
{
    ASSERT_TRUE(picture.SetPictureSize(cols, rows));
    // The generator is seeded, so a given seed gives the same picture on every run and failures
    // can be reproduced.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j)
            picture.Rows[i][j] = 3 * std::sin(0.4 * j) + value(random);
    }
}

// The result differs from the source by one value per column, and every column of the result has
// the picture's mean as its mean: the part repeated in every line is gone, the level stays.
TEST(RowSpectrumTest, OneLineFilterSubtractsEachColumnsMean)
{
    // The sizes include single-row (7x1) and single-column (1x5) pictures as well as sizes that
    // are not powers of two.
    const std::pair<int32_t, int32_t> sizes[] = {{64, 64}, {300, 200}, {7, 1}, {1, 5}, {33, 70}};
    for (const auto &[cols, rows] : sizes) {
        TSXMPicture source;
        fillLines(source, cols, rows, 11);
        // A scan parameter is set on the source so the test can check below that the filter
        // carries it over to the result.
        source.ScanPara.XScanRange = 123;
        TSXMPicture result;
        ASSERT_TRUE(OneLineFFTFilter(source, result));
        ASSERT_EQ(result.XPixel, cols);
        ASSERT_EQ(result.YPixel, rows);
        EXPECT_EQ(result.ScanPara.XScanRange, 123);
        double total = 0;
        for (int32_t i = 0; i < rows; ++i) {
            for (int32_t j = 0; j < cols; ++j)
                total += source.Rows[i][j];
        }
        // Converting to double before multiplying keeps the pixel count out of integer arithmetic.
        const double mean = total / (double(cols) * rows);
        for (int32_t j = 0; j < cols; ++j) {
            double columnSum = 0;
            for (int32_t i = 0; i < rows; ++i) {
                columnSum += result.Rows[i][j];
                // Each row's change in column j must equal row 0's change, so the filter applies
                // one correction per column, not per pixel.
                ASSERT_NEAR(result.Rows[i][j] - source.Rows[i][j],
                            result.Rows[0][j] - source.Rows[0][j], 1e-12);
            }
            // Each column of the result must average to the picture's mean.
            ASSERT_NEAR(columnSum / rows, mean, 1e-12) << cols << "x" << rows << " column " << j;
        }
    }
}

// With identical lines, each column is constant, so subtracting the column mean and adding the
// picture mean leaves one value everywhere.
TEST(RowSpectrumTest, IdenticalLinesBecomeTheirMean)
{
    TSXMPicture source;
    ASSERT_TRUE(source.SetPictureSize(16, 8));
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t j = 0; j < 16; ++j)
            source.Rows[i][j] = j * j;
    }
    TSXMPicture result;
    ASSERT_TRUE(OneLineFFTFilter(source, result));
    // Worked example: the sum of j*j for j = 0..15 is 1240, so the picture mean is 1240 / 16 =
    // 77.5. Column j becomes j*j - j*j + 77.5 = 77.5.
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t j = 0; j < 16; ++j)
            ASSERT_NEAR(result.Rows[i][j], 1240.0 / 16, 1e-12);
    }
}

// A gap stays a gap and does not spoil its column or the spectrum.
TEST(RowSpectrumTest, NonFiniteValuesStayLocal)
{
    TSXMPicture source;
    fillLines(source, 16, 8, 13);
    // One NaN and one infinity go into different rows and columns.
    source.Rows[2][5] = std::numeric_limits<double>::quiet_NaN();
    source.Rows[6][9] = std::numeric_limits<double>::infinity();
    TSXMPicture result;
    ASSERT_TRUE(OneLineFFTFilter(source, result));
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t j = 0; j < 16; ++j) {
            // Only the two gap pixels may be non-finite in the result.
            const bool gap = (i == 2 && j == 5) || (i == 6 && j == 9);
            EXPECT_EQ(std::isfinite(result.Rows[i][j]), !gap) << i << "," << j;
        }
    }
    // ComputeRowSpectrum writes the magnitudes back into the rows it was given. Row 4 is checked
    // afterwards, so the gaps must not turn the spectrum non-finite.
    RowSpectrum kept;
    ASSERT_TRUE(ComputeRowSpectrum(kept, source.Rows.data(), 16, 8, 4));
    for (int32_t j = 0; j < 16; ++j)
        EXPECT_TRUE(std::isfinite(source.Rows[4][j]));
}

// Holds one fixture case: the block size, the kept row, and the expected magnitudes in row-major
// order, cols * rows values.
struct ExpectedRowSpectrum
{
    int32_t cols = 0;
    int32_t rows = 0;
    int32_t keepRow = 0;
    std::vector<double> magnitudes;
};

// Cases written by tests/fixtures/rowfourier/make_expected.py (numpy).
std::vector<ExpectedRowSpectrum> readExpected()
{
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/rowfourier/expected.txt"));
    // A missing fixture yields no cases, and the caller's check for four cases then fails.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    std::vector<ExpectedRowSpectrum> cases;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList head = in.readLine().split(' ', Qt::SkipEmptyParts);
        // Any line that is not a four-field "case cols rows keepRow" header is skipped.
        if (head.size() != 4 || head[0] != "case")
            continue;
        ExpectedRowSpectrum c {head[1].toInt(), head[2].toInt(), head[3].toInt(), {}};
        // The line after a header holds that case's magnitudes, separated by spaces.
        for (const QString &value : in.readLine().split(' ', Qt::SkipEmptyParts))
            c.magnitudes.push_back(value.toDouble());
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(RowSpectrumTest, RowSpectrumMatchesNumpy)
{
    const std::vector<ExpectedRowSpectrum> cases = readExpected();
    ASSERT_EQ(cases.size(), 4u);
    for (const ExpectedRowSpectrum &c : cases) {
        ASSERT_EQ(c.magnitudes.size(), std::size_t(c.cols) * c.rows);
        // The block lives in one contiguous buffer, and the row pointers use a stride of cols.
        // After the call, the magnitudes can be compared as a flat array.
        std::vector<double> values(c.magnitudes.size());
        std::vector<double *> rows(c.rows);
        for (int32_t i = 0; i < c.rows; ++i) {
            rows[i] = values.data() + std::size_t(i) * c.cols;
            for (int32_t j = 0; j < c.cols; ++j) {
                // p is the flat pixel index. The signal sin(0.37p + 0.1) + 0.05p must match the
                // one the fixture generator used.
                const double p = i * c.cols + j;
                rows[i][j] = std::sin(0.37 * p + 0.1) + 0.05 * p;
            }
        }
        RowSpectrum kept;
        ASSERT_TRUE(ComputeRowSpectrum(kept, rows.data(), c.cols, c.rows, c.keepRow));
        for (std::size_t k = 0; k < values.size(); ++k)
            ASSERT_NEAR(values[k], c.magnitudes[k], 1e-9 + 1e-9 * c.magnitudes[k])
                << c.cols << "x" << c.rows << " at " << k;
    }
}

// Keeping the row of zero vertical frequency and transforming back gives in every row the column
// sums of the mean-free block divided by the transform's rows.
TEST(RowSpectrumTest, InverseOfTheZeroFrequencyRowIsTheColumnMean)
{
    // transformRows is the padded height of the transform: 8 rows become 16, and 5 rows become 8.
    // The zero vertical frequency is kept at transformRows / 2.
    const struct
    {
        int32_t cols, rows, transformRows;
    } sizes[] = {{16, 16, 16}, {12, 8, 16}, {20, 5, 8}};
    for (const auto &size : sizes) {
        TSXMPicture block;
        fillLines(block, size.cols, size.rows, 12);
        std::vector<double> columnSums(size.cols, 0.0);
        double total = 0;
        for (int32_t i = 0; i < size.rows; ++i) {
            for (int32_t j = 0; j < size.cols; ++j) {
                columnSums[j] += block.Rows[i][j];
                total += block.Rows[i][j];
            }
        }
        const double mean = total / (size.cols * size.rows);
        RowSpectrum kept;
        ASSERT_TRUE(ComputeRowSpectrum(kept, block.Rows.data(), size.cols, size.rows,
                                       size.transformRows / 2));
        ASSERT_TRUE(InverseRowSpectrum(kept, block.Rows.data(), size.cols, size.rows));
        for (int32_t i = 0; i < size.rows; ++i) {
            for (int32_t j = 0; j < size.cols; ++j) {
                // The padding rows are zero, but the inverse spreads the column sum over every
                // transform row. For example, with 5 rows padded to 8, each pixel becomes the
                // column's mean-free sum divided by 8, not by 5.
                const double expected = (columnSums[j] - size.rows * mean) / size.transformRows;
                ASSERT_NEAR(block.Rows[i][j], expected, 1e-12) << size.cols << "x" << size.rows;
            }
        }
        // The kept spectrum remembers its size, so an inverse with a different column count must
        // return false.
        EXPECT_FALSE(InverseRowSpectrum(kept, block.Rows.data(), size.cols * 4, size.rows))
            << "another size is refused";
    }
}

// The row spectrum and its inverse by the complex transform of the whole padded block: keeping
// one row, magnitudes, inverse, real parts. The real-input transform must give the same for every
// kept row, also for rows that are not their own mirror, whose inverse is not real.
struct ComplexRowSpectrum
{
    std::vector<double> magnitudes, inverse;
};

ComplexRowSpectrum complexRowSpectrum(const TSXMPicture &block, int32_t keepRow)
{
    // n is the padded transform size. The zero-filled buffers below leave the padding at 0.
    const RowSpectrumSize n = rowSpectrumSize(block.XPixel, block.YPixel);
    double sum = 0;
    for (int64_t k = 0; k < block.pixelCount(); ++k)
        sum += block.values()[k];
    // The block mean is subtracted before transforming, the same way the row spectrum removes the
    // level.
    const double mean = sum / double(block.pixelCount());
    std::vector<double> re(std::size_t(n.cols) * n.rows, 0.0), im(re.size(), 0.0);
    std::vector<double *> reRows(n.rows), imRows(n.rows);
    for (int32_t i = 0; i < n.rows; ++i) {
        reRows[i] = re.data() + std::size_t(i) * n.cols;
        imRows[i] = im.data() + std::size_t(i) * n.cols;
    }
    for (int32_t i = 0; i < block.YPixel; ++i)
        for (int32_t j = 0; j < block.XPixel; ++j)
            reRows[i][j] = block.Rows[i][j] - mean;
    // This is the forward complex 2D transform of the whole padded block.
    EXPECT_TRUE(FFT2D(reRows.data(), imRows.data(), n.cols, n.rows, false));
    // Every transform row except keepRow is cleared, leaving a single vertical frequency.
    for (int32_t i = 0; i < n.rows; ++i) {
        if (i != keepRow) {
            std::fill_n(reRows[i], n.cols, 0.0);
            std::fill_n(imRows[i], n.cols, 0.0);
        }
    }
    ComplexRowSpectrum result;
    // Magnitudes are taken only over the original block's region of the padded array.
    for (int32_t i = 0; i < block.YPixel; ++i)
        for (int32_t j = 0; j < block.XPixel; ++j)
            result.magnitudes.push_back(std::hypot(reRows[i][j], imRows[i][j]));
    // The inverse of a row that is not its own mirror is complex. Only the real parts inside the
    // original region are kept.
    EXPECT_TRUE(FFT2D(reRows.data(), imRows.data(), n.cols, n.rows, true));
    for (int32_t i = 0; i < block.YPixel; ++i)
        result.inverse.insert(result.inverse.end(), reRows[i], reRows[i] + block.XPixel);
    return result;
}

// Largest difference relative to the largest magnitude of the expectation (at least 1e-300).
double relativeDifference(const std::vector<double> &actual, const std::vector<double> &expected)
{
    // The floor of 1e-300 keeps the division finite when the expectation is all zero.
    double difference = 0, magnitude = 1e-300;
    // The loop runs over the expectation's length, so actual must be at least that long.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference = std::max(difference, std::fabs(actual[i] - expected[i]));
        magnitude = std::max(magnitude, std::fabs(expected[i]));
    }
    return difference / magnitude;
}

TEST(RowSpectrumTest, EveryKeptRowAgreesWithTheComplexTransform)
{
    const struct
    {
        int32_t cols, rows;
    } sizes[] = {{16, 16}, {12, 8}, {20, 5}, {3, 9}, {64, 2}};
    for (const auto &size : sizes) {
        const RowSpectrumSize n = rowSpectrumSize(size.cols, size.rows);
        // The kept rows cover both ends of the transform, its centre row, and the row just after
        // the centre.
        for (int32_t keepRow : {0, 1, n.rows / 2, n.rows / 2 + 1, n.rows - 1}) {
            TSXMPicture block;
            // The seed depends on the size and the kept row, so each case uses a different
            // picture.
            fillLines(block, size.cols, size.rows, unsigned(size.cols + keepRow));
            const ComplexRowSpectrum expected = complexRowSpectrum(block, keepRow);
            RowSpectrum kept;
            ASSERT_TRUE(ComputeRowSpectrum(kept, block.Rows.data(), size.cols, size.rows, keepRow));
            // The magnitudes are copied out before the inverse, because InverseRowSpectrum
            // overwrites the same rows.
            const std::vector<double> magnitudes(block.values(),
                                                 block.values() + block.pixelCount());
            ASSERT_TRUE(InverseRowSpectrum(kept, block.Rows.data(), size.cols, size.rows));
            const std::vector<double> inverse(block.values(), block.values() + block.pixelCount());
            // Both comparisons require agreement within 1e-13 of the expectation's largest
            // magnitude.
            EXPECT_LT(relativeDifference(magnitudes, expected.magnitudes), 1e-13)
                << size.cols << "x" << size.rows << " row " << keepRow;
            EXPECT_LT(relativeDifference(inverse, expected.inverse), 1e-13)
                << size.cols << "x" << size.rows << " row " << keepRow;
        }
    }
}

} // namespace
