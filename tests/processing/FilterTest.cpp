// Tests of the neighbourhood filters: kernels, median and mean against direct sums and against
// scipy.ndimage, spike removal on worked examples.
#include "processing/Filter.h"
#include "processing/KernelRows.h"

#include "FilterPictures.h"
#include "TestUtil.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Mirroring written out again from its definition: -1 is 1, n is n - 2.
int reflect(int i, int n)
{
    // On a one-pixel axis the formula below would give -1 for i = 1, and 1 for i = -1, so index 0
    // is returned first.
    if (n == 1)
        return 0;
    // Handles one step past an edge, which is all a 3x3 window needs: with n = 5, i = -1 gives 1
    // and i = 5 gives 2 * 4 - 5 = 3.
    return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;
}

// Gathers rows row - 1 to row + 1, each from col - 1 to col + 1, so entry 4 is the centre pixel
// and entry i lines up with kernel weight i.
std::vector<double> window3x3(const TSXMPicture &p, int col, int row)
{
    std::vector<double> w;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            w.push_back(valueAt(p, reflect(col + dx, p.XPixel), reflect(row + dy, p.YPixel)));
    return w;
}

// Columns and rows of one test picture.
struct Size
{
    int cols;
    int rows;
};

// Odd and even sizes, a single column and a single row (which reach the n == 1 case of reflect),
// and 2x2 and 3x3, where every pixel or all but the centre lie on an edge.
const Size sizes[] = {{7, 5}, {8, 6}, {1, 9}, {9, 1}, {2, 2}, {3, 3}};

TEST(KernelFilter, EveryKernelMatchesDirectSumsOnOddEvenAndThinPictures)
{
    // Each kernel and size takes its own seed, so no two cases share a source picture.
    unsigned seed = 1;
    for (const Size size : sizes) {
        for (int k = 0; k < KernelCount; ++k) {
            const auto source = randomPicture(size.cols, size.rows, seed++);
            // The destination starts out as seed-0 noise, so any value that CopyPicture leaves
            // behind shows up as a mismatch.
            const auto filtered = randomPicture(size.cols, size.rows, 0);
            ASSERT_TRUE(filtered->CopyPicture(*source));
            ASSERT_TRUE(SimpleFilter(*filtered, k));
            for (int r = 0; r < size.rows; ++r)
                for (int c = 0; c < size.cols; ++c) {
                    const auto w = window3x3(*source, c, r);
                    double expected = 0;
                    // The expected value is a plain correlation: weight i times window entry i,
                    // with the kernel not flipped.
                    for (int i = 0; i < 9; ++i)
                        expected += w[size_t(i)] * filterKernel(k)[size_t(i)];
                    // A few units in the last place are allowed here, because the filter may add
                    // the nine terms in another order.
                    ASSERT_DOUBLE_EQ(valueAt(*filtered, c, r), expected)
                        << kernelName(k).toStdString() << " at " << c << "," << r << " of "
                        << size.cols << "x" << size.rows;
                }
        }
    }
}

TEST(KernelFilter, FlatPicturesAndDirectionOfTheRows)
{
    auto flat = makePicture(6, 5, [](int, int) { return 1.0; });
    ASSERT_TRUE(SimpleFilter(*flat, 0)); // LowPass keeps 1 up to the edges
    auto laplace = makePicture(6, 5, [](int, int) { return 1.0; });
    ASSERT_TRUE(SimpleFilter(*laplace, 4)); // Laplace 1 sums to 0
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) {
            EXPECT_DOUBLE_EQ(valueAt(*flat, c, r), 1.0);
            EXPECT_DOUBLE_EQ(valueAt(*laplace, c, r), 0.0);
        }
    // "Solarization top" subtracts the data row below (row y - 1): rows hold 10 * row.
    auto rows = makePicture(3, 4, [](int, int r) { return 10.0 * r; });
    ASSERT_TRUE(SimpleFilter(*rows, 9));
    // Row 2 holds 20, and subtracting row 1's 10 gives 10; at row 0 the mirrored row -1 is row 1,
    // so 0 - 10 gives -10.
    EXPECT_DOUBLE_EQ(valueAt(*rows, 1, 2), 10.0);
    EXPECT_DOUBLE_EQ(valueAt(*rows, 1, 0), -10.0); // row -1 is row 1
}

bool sameBits(double a, double b)
{
    // Compares bit patterns, so two identical NaNs count as equal while +0 and -0 do not, which is
    // stricter than ==.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Every instruction set's row loop against the plain loop it stands for: 0 to 9 terms, runs
// ending on, between and before whole vectors, an odd start, with and without keeping a row.
TEST(KernelRows, EveryRowLoopGivesThePlainSumsBitForBit)
{
    // Each row gets two extra values, so a term shifted by up to 2 can still read x = 23 inside
    // its vector.
    constexpr int length = 24;
    // A marker for the slots that sumRow must leave alone, outside [from, to) or in kept when no
    // row is kept.
    constexpr double untouched = -12345.5;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-5, 5);
    std::vector<std::vector<double>> rows(9, std::vector<double>(length + 2));
    for (auto &row : rows)
        for (double &v : row)
            v = uniform(random);
    // The weights mix exact and inexact fractions, so any change in the order of the additions
    // would show in the bits.
    const double weights[9] = {0.125, -1, 2, 1.0 / 9, -0.25, 8.0 / 9, 0.5, -2, 3};
    std::vector<KernelTerm> terms;
    for (int k = 0; k < 9; ++k)
        terms.push_back({rows[size_t(k)].data() + k % 3, weights[k]});
    // Each row loop that this machine can run is checked.
    for (const KernelRowSet *set : supportedKernelRows()) {
        for (int count = 0; count <= 9; ++count)
            for (int from : {0, 1})
                for (int to = from; to < 20; ++to)
                    for (bool keep : {false, true}) {
                        SCOPED_TRACE(std::string(set->name) + " terms " + std::to_string(count)
                                     + " from " + std::to_string(from) + " to "
                                     + std::to_string(to) + (keep ? " keeping" : ""));
                        std::vector<double> out(length, untouched), kept(length, untouched);
                        KernelRowJob job;
                        job.terms = terms.data();
                        job.count = count;
                        job.out = out.data();
                        // Only when keep is set does the loop also copy rows[8] into kept over the
                        // same range; otherwise kept must stay untouched.
                        if (keep) {
                            job.keepFrom = rows[8].data();
                            job.keepTo = kept.data();
                        }
                        set->sumRow(job, from, to);
                        for (int x = 0; x < length; ++x) {
                            const bool inside = x >= from && x < to;
                            double sum = 0;
                            // The reference adds terms 0 to count - 1 in order, and a bit-for-bit
                            // match demands that each row loop adds them in that same order.
                            for (int k = 0; k < count; ++k)
                                sum += terms[size_t(k)].values[x] * terms[size_t(k)].weight;
                            ASSERT_TRUE(sameBits(out[size_t(x)], inside ? sum : untouched)) << x;
                            const double keptValue = inside && keep ? rows[8][size_t(x)] : untouched;
                            ASSERT_TRUE(sameBits(kept[size_t(x)], keptValue)) << x;
                        }
                    }
    }
}

// The rows next to a band are copied before any band writes: any split gives the one-band result.
TEST(KernelFilter, BandsGiveTheOneBandResult)
{
    unsigned seed = 40;
    for (const Size size : {Size{7, 5}, Size{9, 1}, Size{1, 9}, Size{33, 17}, Size{2, 2}}) {
        for (int k = 0; k < KernelCount; ++k) {
            const auto source = randomPicture(size.cols, size.rows, seed++);
            const auto oneBand = randomPicture(size.cols, size.rows, 0);
            ASSERT_TRUE(oneBand->CopyPicture(*source));
            // Filtering in one band is the reference that every split is checked against.
            ASSERT_TRUE(kernelFilterInBands(*oneBand, k, 1));
            // The band count goes up to the row count, so the last split gives each band a single
            // row.
            for (int bands = 2; bands <= size.rows; ++bands) {
                const auto banded = randomPicture(size.cols, size.rows, 0);
                ASSERT_TRUE(banded->CopyPicture(*source));
                ASSERT_TRUE(kernelFilterInBands(*banded, k, bands));
                // Compared with sameBits as the predicate, so even a difference in the last bit or
                // in a NaN pattern fails.
                ASSERT_TRUE(std::equal(oneBand->values(),
                                       oneBand->values() + oneBand->pixelCount(),
                                       banded->values(), sameBits))
                    << kernelName(k).toStdString() << " in " << bands << " bands of "
                    << size.cols << "x" << size.rows;
            }
        }
    }
}

// An infinite or NaN value reaches only the sums that weigh it (0 x inf would be NaN): each
// kernel with each non-finite value in the middle of a flat picture against the sum of its
// non-zero terms, so that the zero-weighted corners of LowPass stay 0.
TEST(KernelFilter, NonFiniteValuesReachOnlyWhereTheKernelWeighsThem)
{
    const double specials[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (int k = 0; k < KernelCount; ++k)
        for (double special : specials) {
            const auto source
                = makePicture(5, 4, [&](int c, int r) { return c == 2 && r == 1 ? special : 1.0; });
            const auto filtered = randomPicture(5, 4, 0);
            ASSERT_TRUE(filtered->CopyPicture(*source));
            ASSERT_TRUE(SimpleFilter(*filtered, k));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 5; ++c) {
                    const auto w = window3x3(*source, c, r);
                    double expected = 0;
                    for (int i = 0; i < 9; ++i)
                        if (filterKernel(k)[size_t(i)] != 0)
                            expected += w[size_t(i)] * filterKernel(k)[size_t(i)];
                    const double got = valueAt(*filtered, c, r);
                    // NaN results are matched only as NaN, because their bit patterns may differ;
                    // every other result must be bit-exact.
                    ASSERT_TRUE(std::isnan(expected) ? std::isnan(got) : sameBits(got, expected))
                        << kernelName(k).toStdString() << " with " << special << " at " << c
                        << "," << r << ": " << got;
                }
        }
    const auto lowPass = makePicture(3, 3, [](int c, int r) {
        return c == 1 && r == 1 ? std::numeric_limits<double>::infinity() : 0.0;
    });
    ASSERT_TRUE(SimpleFilter(*lowPass, 0));
    // LowPass weighs the diagonal 0, the edges 1/8 and the centre 1/2, so the corner sees the
    // infinite centre only with weight 0 and stays 0, while the top-edge pixel weighs it by 1/8
    // and becomes infinity.
    EXPECT_EQ(valueAt(*lowPass, 0, 0), 0.0);
    EXPECT_EQ(valueAt(*lowPass, 1, 0), std::numeric_limits<double>::infinity());
}

TEST(KernelFilter, GridTextsAreRightAlignedInFourCharacters)
{
    struct Case { int kernel; int entry; const char *text; };
    // Entries 0 to 8 follow the window order; each text is four characters wide, padded on the
    // left, with whole weights as integers and other weights as fractions such as 1/8 or -1/9.
    const Case cases[] = {{0, 3, " 1/8"}, {0, 4, " 1/2"}, {0, 0, "   0"}, {1, 4, "   9"},
                          {2, 1, "-1/4"}, {3, 0, "-1/9"}, {3, 4, " 8/9"}, {6, 0, "  -2"},
                          {14, 1, "   2"}};
    for (const Case &c : cases)
        EXPECT_EQ(kernelText(c.kernel, c.entry).toStdString(), c.text)
            << c.kernel << "/" << c.entry;
    EXPECT_EQ(kernelName(0), "LowPass");
    EXPECT_EQ(kernelName(14), "Edges bottom");
}

TEST(NeighbourhoodFilters, MedianAndMeanMatchSortedAndSummedWindows)
{
    unsigned seed = 100;
    for (const Size size : sizes) {
        const auto source = randomPicture(size.cols, size.rows, seed++);
        const auto median = randomPicture(size.cols, size.rows, 0);
        const auto mean = randomPicture(size.cols, size.rows, 0);
        // Unlike SimpleFilter, both write into a separate destination and leave the source as it
        // is.
        MedianFilter3x3(*source, *median);
        MeanFilter3x3(*source, *mean);
        for (int r = 0; r < size.rows; ++r)
            for (int c = 0; c < size.cols; ++c) {
                auto w = window3x3(*source, c, r);
                double sum = 0;
                for (double v : w)
                    sum += v;
                // Once the nine values are sorted, entry 4 is the median and must match exactly;
                // the mean is checked to within a few units in the last place.
                std::sort(w.begin(), w.end());
                ASSERT_EQ(valueAt(*median, c, r), w[4]) << c << "," << r;
                ASSERT_DOUBLE_EQ(valueAt(*mean, c, r), sum / 9) << c << "," << r;
            }
    }
}

// scipy.ndimage computes the same filters independently: correlate with each kernel as a 3x3
// weight array (row r of the kernel is the row below, at and above), median_filter and
// uniform_filter, all with mode 'mirror' (which reflects about the edge value, as ours does).
TEST(NeighbourhoodFilters, InteropKernelsMedianAndMeanMatchScipy)
{
    // Skips the test when the system Python cannot import scipy.ndimage.
    SKIP_WITHOUT_PYTHON_MODULE("scipy.ndimage", "python3-scipy");
    // Reads the picture as little-endian doubles shaped rows by cols and the kernels as n 3x3
    // arrays, then writes each kernel result, then the median, then the mean, each flattened in
    // row-major order.
    const char *script = R"(
import sys
import numpy as np
from scipy import ndimage
rows, cols = int(sys.argv[2]), int(sys.argv[3])
a = np.fromfile(sys.argv[1], dtype='<f8').reshape(rows, cols)
kernels = np.fromfile(sys.argv[4], dtype='<f8').reshape(-1, 3, 3)
out = [ndimage.correlate(a, k, mode='mirror') for k in kernels]
out.append(ndimage.median_filter(a, size=3, mode='mirror'))
out.append(ndimage.uniform_filter(a, size=3, mode='mirror'))
np.concatenate([o.ravel() for o in out]).astype('<f8').tofile(sys.argv[5])
)";
    QTemporaryDir folder;
    QByteArray kernelBytes;
    // Each kernel is written as its 9 doubles in entry order, which the script reshapes into a 3x3
    // array one row at a time.
    for (int k = 0; k < KernelCount; ++k)
        kernelBytes.append(reinterpret_cast<const char *>(filterKernel(k).data()),
                           9 * sizeof(double));
    const QString kernelPath = folder.filePath("kernels.f64");
    writeFile(kernelPath, kernelBytes);
    unsigned seed = 300;
    for (const Size size : {Size{7, 5}, Size{8, 6}, Size{1, 9}, Size{9, 1}, Size{2, 2},
                            Size{64, 37}}) {
        const auto source = randomPicture(size.cols, size.rows, seed++);
        const qint64 count = source->pixelCount();
        const QString in = folder.filePath("in.f64"), out = folder.filePath("out.f64");
        // The values go out as raw bytes in row-major order, which matches reshape(rows, cols) in
        // the script.
        writeFile(in, QByteArray(reinterpret_cast<const char *>(source->values()),
                                 qsizetype(count * qint64(sizeof(double)))));
        const CheckerRun run = runSystemPython(
            script, {in, QString::number(size.rows), QString::number(size.cols), kernelPath, out});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const QByteArray bytes = readFile(out);
        // The output holds KernelCount + 2 blocks of count doubles each; a 7x5 picture, for
        // example, gives 35 doubles per block.
        ASSERT_EQ(bytes.size(), qsizetype((KernelCount + 2) * count * qint64(sizeof(double))));
        const auto *scipy = reinterpret_cast<const double *>(bytes.constData());
        // Block b of the scipy output starts at b * count; a tolerance of 0 means a bit-for-bit
        // match.
        const auto expectPicture = [&](const TSXMPicture &ours, int block, double tolerance) {
            for (int64_t i = 0; i < count; ++i)
                ASSERT_TRUE(tolerance == 0 ? sameBits(ours.values()[i], scipy[block * count + i])
                                           : std::abs(ours.values()[i] - scipy[block * count + i])
                                                 <= tolerance)
                    << "block " << block << " at " << i << " of " << size.cols << "x"
                    << size.rows;
        };
        for (int k = 0; k < KernelCount; ++k) {
            // The seeded values are overwritten at once by copy_n, which copies only the pixel
            // values and leaves the picture's other settings alone.
            const auto filtered = randomPicture(size.cols, size.rows, seed);
            std::copy_n(source->values(), count, filtered->values());
            ASSERT_TRUE(SimpleFilter(*filtered, k));
            expectPicture(*filtered, k, 0);
        }
        const auto median = randomPicture(size.cols, size.rows, 0);
        const auto mean = randomPicture(size.cols, size.rows, 0);
        MedianFilter3x3(*source, *median);
        MeanFilter3x3(*source, *mean);
        expectPicture(*median, KernelCount, 0);
        // Only the mean gets 1e-12 of slack, as the two sides may add the nine values in a
        // different order; the kernels and the median must match bit for bit.
        expectPicture(*mean, KernelCount + 1, 1e-12);
    }
}

TEST(SpikeRemoval, WorkedExamples)
{
    // A single inner spike goes; so does a spike in the corner at row 0, column X - 1.
    auto spike = makePicture(5, 5, [](int c, int r) { return c == 2 && r == 2 ? 10.0 : 0.0; });
    RemoveSpikes(*spike, 1);
    EXPECT_DOUBLE_EQ(valueAt(*spike, 2, 2), 0.0);
    auto corner = makePicture(5, 5, [](int c, int r) { return c == 4 && r == 0 ? 10.0 : 0.0; });
    RemoveSpikes(*corner, 1);
    EXPECT_DOUBLE_EQ(valueAt(*corner, 4, 0), 0.0);

    // A ridge one pixel wide: the replacement works in place, row by row.
    auto ridge = makePicture(5, 5, [](int c, int) { return c == 2 ? 10.0 : 0.0; });
    RemoveSpikes(*ridge, 1);
    // Row 2 comes out smaller than row 1 because row 1's replacement is already in place when row
    // 2 is worked out.
    EXPECT_DOUBLE_EQ(valueAt(*ridge, 2, 1), 2.5);
    EXPECT_DOUBLE_EQ(valueAt(*ridge, 2, 2), 1.5625);

    // A corner value equal to one compared neighbour stays.
    auto kept = makePicture(4, 4, [](int c, int r) { return (c == 0 && r <= 1) ? 10.0 : 0.0; });
    RemoveSpikes(*kept, 1);
    EXPECT_DOUBLE_EQ(valueAt(*kept, 0, 0), 10.0);

    // Thin pictures are filtered along the axis that has neighbours and do not read outside.
    auto row = makePicture(5, 1, [](int c, int) { return c == 2 ? 10.0 : 0.0; });
    RemoveSpikes(*row, 1);
    auto column = makePicture(1, 5, [](int, int r) { return r == 2 ? 10.0 : 0.0; });
    RemoveSpikes(*column, 1);
    EXPECT_DOUBLE_EQ(valueAt(*column, 0, 2), 10.0);
}

TEST(MirroredIndex, StaysInsideForEveryLength)
{
    // Lengths 1 to 4, with i running from one below the range to one past it, which includes the
    // single-pixel case.
    for (int n = 1; n <= 4; ++n)
        for (int i = -1; i <= n; ++i) {
            const int m = mirroredIndex(i, n);
            EXPECT_GE(m, 0);
            EXPECT_LT(m, n);
        }
    // The same mirroring as reflect: -1 becomes 1 and n becomes n - 2.
    EXPECT_EQ(mirroredIndex(-1, 5), 1);
    EXPECT_EQ(mirroredIndex(5, 5), 3);
}

} // namespace
