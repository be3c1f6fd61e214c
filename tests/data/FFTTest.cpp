// Tests of FFT1D and FFT2D: numpy-computed results, a plain transcription of the radix-2
// recurrence as reference, round trips of every line length, size messages, rectangular calls and
// bit-identical results of the passes for every instruction set the processor has.
#include "data/FFT.h"
#include "data/FFTKernels.h"
#include "FFTTestSupport.h"

#include "platform/Dialogs.h"
#include "platform/LargeBlock.h"
#include "platform/PascalText.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

// The radix-2 scheme with bit reversal and the trigonometric recurrence, step by step on the
// 1-based interleaved array, as the program's transform was first written. Any faster scheme must
// agree with it.
void plainFFT1D(double *re, double *im, int n, bool inverse)
{
    // +1 for forward, so the forward transform uses a positive angle, as the small-line test
    // expects.
    const double isign = inverse ? -1 : 1;
    const int nn = 2 * n;
    // 1-based: data[0] is unused, and point j sits at 2j+1 (real) and 2j+2 (imaginary).
    std::vector<double> data(nn + 1);
    for (int j = 0; j < n; ++j) {
        data[2 * j + 1] = re[j];
        data[2 * j + 2] = im[j];
    }
    int j = 1;
    for (int i = 1; i < nn; i += 2) {
        // Bit-reversal permutation. Swapping only when j > i exchanges each pair once.
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = nn / 2;
        // Adds one to j in bit-reversed order: it clears top bits while they are set, then sets
        // the first clear one.
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    // Butterfly passes. mmax doubles from 2 until it reaches nn, so there are log2(n) passes.
    int mmax = 2;
    while (nn > mmax) {
        const int istep = 2 * mmax;
        // The constant approximates 2π, so θ = ±2π/(mmax/2 points).
        const double theta = 6.28318530717959 / (isign * mmax);
        double wtemp = std::sin(0.5 * theta);
        // wpr = −2 sin²(θ/2) = cos θ − 1. Adding w × (wpr + i wpi) to w turns it by θ with less
        // rounding than multiplying by cos θ directly.
        const double wpr = -2 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1, wi = 0;
        for (int m = 1; m < mmax; m += 2) {
            for (int i = m; i <= nn; i += istep) {
                const int k = i + mmax;
                const double tempr = wr * data[k] - wi * data[k + 1];
                const double tempi = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            // Keeps the old real part, which the imaginary update still needs.
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
    for (int k = 0; k < n; ++k) {
        // Only the inverse divides by n; the forward result is unscaled.
        re[k] = data[2 * k + 1] / (inverse ? n : 1);
        im[k] = data[2 * k + 2] / (inverse ? n : 1);
    }
}

// A complex picture in square storage of side max(cols, rows), addressed by row tables. A copy
// gets row tables of its own storage, laid out square.
struct ComplexPicture
{
    int cols, rows, side;
    std::vector<double> re, im;
    std::vector<double *> reRows, imRows;

    // `side` defaults to the larger dimension, and both planes are side × side. The row tables
    // cover all `side` rows so a transposition can reach every cell.
    ComplexPicture(int cols_, int rows_, int side_ = 0)
        : cols(cols_),
          rows(rows_),
          side(side_ ? side_ : std::max(cols_, rows_)),
          re(std::size_t(side) * side),
          im(std::size_t(side) * side)
    {
        pointRows(side, side);
    }
    // Points the copy's tables at its own vectors. Copied pointers would still address `other`'s
    // storage.
    ComplexPicture(const ComplexPicture &other)
        : cols(other.cols), rows(other.rows), side(other.side), re(other.re), im(other.im)
    {
        pointRows(side, side);
    }
    ComplexPicture &operator=(const ComplexPicture &) = delete;

    // Points the row tables at `count` rows of `stride` values each in the storage.
    void pointRows(int stride, int count)
    {
        // Call again after re or im is resized or assigned, since that may move the storage the
        // tables point into.
        reRows.resize(count);
        imRows.resize(count);
        for (int r = 0; r < count; ++r) {
            reRows[r] = re.data() + std::size_t(r) * stride;
            imRows[r] = im.data() + std::size_t(r) * stride;
        }
    }
    void fillRandom(unsigned seed)
    {
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> value(-1000, 1000);
        for (double &v : re)
            v = value(random);
        for (double &v : im)
            v = value(random);
    }
    EngineResult fft(bool inverse)
    {
        // Transforms cols × rows through the row tables and returns FFT2D's result.
        return FFT2D(reRows.data(), imRows.data(), cols, rows, inverse);
    }
};

// The 2-D steps: checkerboard, rows, transposition over the larger side, rows, transposition.
void plainFFT2D(ComplexPicture &p, bool inverse)
{
    // Negating where r + c is odd multiplies by (−1)^(r+c). That moves zero frequency to (rows/2,
    // cols/2), which is why the 8 × 8 picture of ones peaks at (4, 4).
    const auto checkerboard = [&] {
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.cols; ++c)
                if ((r + c) % 2) {
                    p.reRows[r][c] = -p.reRows[r][c];
                    p.imRows[r][c] = -p.imRows[r][c];
                }
    };
    const auto transpose = [&] {
        // Swaps over the whole max × max square, so it needs square storage even for a rectangle.
        // j ≤ i visits each pair once.
        const int side = std::max(p.cols, p.rows);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j <= i; ++j) {
                std::swap(p.reRows[i][j], p.reRows[j][i]);
                std::swap(p.imRows[i][j], p.imRows[j][i]);
            }
    };
    if (!inverse)
        checkerboard();
    for (int r = 0; r < p.rows; ++r)
        plainFFT1D(p.reRows[r], p.imRows[r], p.cols, inverse);
    transpose();
    // After transposing, table row r holds picture column r, so there are `cols` lines of `rows`
    // points.
    for (int r = 0; r < p.cols; ++r)
        plainFFT1D(p.reRows[r], p.imRows[r], p.rows, inverse);
    transpose();
    if (inverse)
        checkerboard();
}

// Limit on the relative difference from the reference values.
constexpr double tolerance = 1e-12;

struct ExpectedCase
{
    QString name;
    int cols, rows;
    std::vector<double> re, im;
};

// Splits on runs of spaces. A field that does not parse becomes NaN, so the vector keeps one entry
// per field.
std::vector<double> numbers(const QString &line)
{
    std::vector<double> values;
    for (const QString &field : line.split(u' ', Qt::SkipEmptyParts))
        values.push_back(parseDouble(field).value_or(std::nan("")));
    return values;
}

std::vector<ExpectedCase> readExpected()
{
    // Each case is a line "case name cols rows", then one line of real parts and one of imaginary
    // parts. Reading stops at the first line not of that shape, such as a blank end line.
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/fft/expected.txt"));
    std::vector<ExpectedCase> cases;
    // A missing file gives no cases, which the count assertion at the start of MatchesNumpy then
    // reports.
    if (!file.open(QIODevice::ReadOnly))
        return cases;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList head = in.readLine().split(u' ');
        if (head.size() != 4 || head[0] != "case")
            break;
        ExpectedCase c {head[1], head[2].toInt(), head[3].toInt(), {}, {}};
        c.re = numbers(in.readLine());
        c.im = numbers(in.readLine());
        cases.push_back(c);
    }
    return cases;
}

// The input make_expected.py describes.
void fillFormula(ComplexPicture &p)
{
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.cols; ++c) {
            // Points are numbered row by row. The formula must stay the one the fixture values
            // were computed from.
            const double point = double(r) * p.cols + c;
            p.reRows[r][c] = std::sin(0.37 * point + 0.1) + 0.05 * point;
            p.imRows[r][c] = 0.5 * std::cos(1.3 * point);
        }
}

std::vector<double> region(const std::vector<double *> &rowTable, int cols, int rows)
{
    // Copies only the cols × rows region and leaves out the rest of the square storage.
    std::vector<double> values;
    for (int r = 0; r < rows; ++r)
        values.insert(values.end(), rowTable[r], rowTable[r] + cols);
    return values;
}

} // namespace

TEST(FFT, MatchesNumpy)
{
    const std::vector<ExpectedCase> cases = readExpected();
    ASSERT_EQ(cases.size(), 14u) << "tests/fixtures/fft/expected.txt";
    for (const ExpectedCase &c : cases) {
        ComplexPicture p(c.cols, c.rows);
        fillFormula(p);
        // The name decides both steps: a leading "inverse" selects the inverse, and a trailing
        // "1d" transforms row 0 alone with FFT1D.
        const bool inverse = c.name.startsWith("inverse");
        if (c.name.endsWith("1d"))
            FFT1D(p.reRows[0], p.imRows[0], c.cols, inverse);
        else
            p.fft(inverse);
        const QString what = QStringLiteral("%1 %2x%3").arg(c.name).arg(c.cols).arg(c.rows);
        EXPECT_LT(relativeDifference(region(p.reRows, c.cols, c.rows), c.re), tolerance)
            << what.toStdString();
        EXPECT_LT(relativeDifference(region(p.imRows, c.cols, c.rows), c.im), tolerance)
            << what.toStdString();
    }
}

TEST(FFT, SmallLinesAndCentring)
{
    struct Case
    {
        std::vector<double> re, im, expectedRe, expectedIm;
    };
    // With the positive exponent, a unit at point 1 of 4 gives e^(+2πik/4) = 1, i, −1, −i. Two
    // points (1, 2 + i) give sum 3 + i and difference −1 − i. A single point is unchanged.
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
        // positive exponent: the second point turns counter-clockwise
        {{0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, -1, 0}, {0, 1, 0, -1}},
        {{3.5}, {-2}, {3.5}, {-2}},
        {{1, 2}, {0, 1}, {3, -1}, {1, -1}},
    };
    for (const Case &c : cases) {
        std::vector<double> re = c.re, im = c.im;
        FFT1D(re.data(), im.data(), int32_t(re.size()), false);
        for (std::size_t i = 0; i < re.size(); ++i) {
            EXPECT_NEAR(re[i], c.expectedRe[i], 1e-15) << re.size() << " point " << i;
            EXPECT_NEAR(im[i], c.expectedIm[i], 1e-15) << re.size() << " point " << i;
        }
    }

    ComplexPicture ones(8, 8);
    std::fill(ones.re.begin(), ones.re.end(), 1.0);
    ones.fft(false);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // All 64 ones sum into one value, which the centring places at (4, 4).
            EXPECT_NEAR(ones.reRows[r][c], r == 4 && c == 4 ? 64 : 0, 1e-13) << r << "," << c;
            EXPECT_NEAR(ones.imRows[r][c], 0, 1e-13) << r << "," << c;
        }
}

TEST(FFT, AgreesWithPlainSchemeForEveryLineLength)
{
    for (int k = 0; k <= 17; ++k) {
        const int n = 1 << k;
        for (bool inverse : {false, true}) {
            // The storage is 1 × 1 and then grown to n. Only re.data() and im.data() are used, so
            // the row tables are never pointed again.
            ComplexPicture line(n, 1, 1);
            line.re.resize(n);
            line.im.resize(n);
            line.fillRandom(100 + k);
            std::vector<double> re = line.re, im = line.im;
            FFT1D(re.data(), im.data(), n, inverse);
            std::vector<double> plainRe = line.re, plainIm = line.im;
            plainFFT1D(plainRe.data(), plainIm.data(), n, inverse);
            EXPECT_LT(relativeDifference(re, plainRe), tolerance) << n << " inverse " << inverse;
            EXPECT_LT(relativeDifference(im, plainIm), tolerance) << n << " inverse " << inverse;
            // The forward transform is also inverted again and compared with the input line.
            if (inverse)
                continue;
            // ... and the inverse brings the line back.
            FFT1D(re.data(), im.data(), n, true);
            EXPECT_LT(relativeDifference(re, line.re), tolerance) << "round trip " << n;
            EXPECT_LT(relativeDifference(im, line.im), tolerance) << "round trip " << n;
        }
    }
}

TEST(FFT, TwoDimensionalAgreesWithPlainSchemeInsideSquareStorage)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {16, 16}, {32, 8},   {8, 32},
                                         {1, 8}, {8, 1}, {4, 2},   {64, 128}, {256, 64}};
    for (const auto &[cols, rows] : sizes) {
        for (bool inverse : {false, true}) {
            ComplexPicture p(cols, rows);
            p.fillRandom(unsigned(cols * 1000 + rows));
            // The copy has its own storage, so the plain scheme runs on the same random values,
            // including the cells outside cols × rows.
            ComplexPicture reference = p;
            p.fft(inverse);
            plainFFT2D(reference, inverse);
            // Compared over the whole storage: the part outside cols x rows must stay as it was.
            EXPECT_LT(relativeDifference(p.re, reference.re), tolerance) << cols << "x" << rows;
            EXPECT_LT(relativeDifference(p.im, reference.im), tolerance) << cols << "x" << rows;
        }
    }
}

TEST(FFT, TwoDimensionalRoundTripsAndExactRectangularStorage)
{
    // A side of 0 means max(512, 128), so this is square storage.
    ComplexPicture p(512, 128, 0);
    p.fillRandom(7);
    const std::vector<double> originalRe = p.re, originalIm = p.im;
    p.fft(false);
    p.fft(true);
    EXPECT_LT(relativeDifference(p.re, originalRe), tolerance);
    EXPECT_LT(relativeDifference(p.im, originalIm), tolerance);

    // Storage of exactly cols x rows is enough for a rectangular call.
    std::vector<double> re(512 * 128), im(512 * 128);
    std::vector<double *> reRows, imRows;
    for (int r = 0; r < 128; ++r) {
        reRows.push_back(re.data() + r * 512);
        imRows.push_back(im.data() + r * 512);
        std::copy_n(originalRe.data() + r * 512, 512, reRows.back());
        std::copy_n(originalIm.data() + r * 512, 512, imRows.back());
    }
    FFT2D(reRows.data(), imRows.data(), 512, 128, false);
    ComplexPicture square(512, 128);
    // The square picture's own values are replaced by the original ones, so it is pointed again at
    // square stride.
    square.re = originalRe;
    square.im = originalIm;
    square.pointRows(square.side, square.side);
    square.fft(false);
    // The square-storage result is the reference, so the exact-storage call must agree to 1e-15.
    EXPECT_LT(relativeDifference(re, region(square.reRows, 512, 128)), 1e-15);
    EXPECT_LT(relativeDifference(im, region(square.imRows, 512, 128)), 1e-15);
}

namespace {

// The centred 2-D transform of a contiguous cols x rows array by the plain line transform:
// checkerboard, every row, every column, checkerboard.
void separableReference(std::vector<double> &re, std::vector<double> &im, int cols, int rows,
                        bool inverse)
{
    // Starting at column 1 on even rows and 0 on odd rows negates exactly the cells where r + c is
    // odd, as in plainFFT2D.
    const auto checkerboard = [&] {
        for (int r = 0; r < rows; ++r)
            for (int c = (r % 2 ? 0 : 1); c < cols; c += 2) {
                re[std::size_t(r) * cols + c] = -re[std::size_t(r) * cols + c];
                im[std::size_t(r) * cols + c] = -im[std::size_t(r) * cols + c];
            }
    };
    if (!inverse)
        checkerboard();
    for (int r = 0; r < rows; ++r)
        plainFFT1D(&re[std::size_t(r) * cols], &im[std::size_t(r) * cols], cols, inverse);
    // Each column is gathered into contiguous buffers, transformed and scattered back.
    std::vector<double> columnRe(rows), columnIm(rows);
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            columnRe[r] = re[std::size_t(r) * cols + c];
            columnIm[r] = im[std::size_t(r) * cols + c];
        }
        plainFFT1D(columnRe.data(), columnIm.data(), rows, inverse);
        for (int r = 0; r < rows; ++r) {
            re[std::size_t(r) * cols + c] = columnRe[r];
            im[std::size_t(r) * cols + c] = columnIm[r];
        }
    }
    if (inverse)
        checkerboard();
}

} // namespace

TEST(FFT, TallPicturesInExactStorage)
{
    // Tall pictures are transformed in narrower column blocks; every block width must agree.
    const std::pair<int, int> sizes[] = {{16, 4096}, {64, 1024}, {128, 512}, {2, 2048}};
    for (const auto &[cols, rows] : sizes) {
        for (bool inverse : {false, true}) {
            // A side of 1 allocates next to nothing. The planes are then sized to cols × rows and
            // pointed at stride `cols`, so there is no square spare storage.
            ComplexPicture p(cols, rows, 1);
            p.re.resize(std::size_t(cols) * rows);
            p.im.resize(std::size_t(cols) * rows);
            p.fillRandom(unsigned(cols + rows));
            p.pointRows(cols, rows);
            std::vector<double> re = p.re, im = p.im;
            p.fft(inverse);
            separableReference(re, im, cols, rows, inverse);
            EXPECT_LT(relativeDifference(p.re, re), tolerance) << cols << "x" << rows;
            EXPECT_LT(relativeDifference(p.im, im), tolerance) << cols << "x" << rows;
        }
    }
}

TEST(FFT, UnsupportedSizesAndMissingTablesGiveTheirMessageAndChangeNothing)
{
    struct Case
    {
        int cols, rows;
        bool tables;
        const char *message;
    };
    // The message names the first bad dimension, columns before rows: 96 × 100 reports 96. In the
    // cases without tables, the creation error wins even over the bad width of 100.
    const Case cases[] = {
        {100, 128, true, "FFT of 100 pixel not supported!"},
        {128, 96, true, "FFT of 96 pixel not supported!"},
        {3, 4, true, "FFT of 3 pixel not supported!"},
        {0, 4, true, "FFT of 0 pixel not supported!"},
        {4, 0, true, "FFT of 0 pixel not supported!"},
        {-8, 4, true, "FFT of -8 pixel not supported!"},
        {96, 100, true, "FFT of 96 pixel not supported!"},
        {4, 4, false, "An error occured while creating FFT!"},
        {100, 4, false, "An error occured while creating FFT!"},
    };
    for (const Case &c : cases) {
        // Records any dialog shown during the call, so the test can check that the transform
        // showed none.
        ScopedScriptedDialogs scripted;
        ComplexPicture p(128, 128);
        p.fillRandom(3);
        const std::vector<double> before = p.re;
        const EngineResult result = c.tables
            ? FFT2D(p.reRows.data(), p.imRows.data(), c.cols, c.rows, false)
            : FFT2D(nullptr, p.imRows.data(), c.cols, c.rows, false);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.message, c.message) << c.cols << "x" << c.rows;
        EXPECT_TRUE(scripted.shown.empty()) << c.cols << "x" << c.rows;
        EXPECT_EQ(p.re, before) << c.cols << "x" << c.rows;
    }

    // A hole in a row table is refused too.
    ScopedScriptedDialogs scripted;
    ComplexPicture p(4, 4);
    p.imRows[2] = nullptr;
    EXPECT_EQ(p.fft(false).message, "An error occured while creating FFT!");

    // A line too long for memory is refused before anything is allocated or read (on machines
    // where its tables and buffer would not fit, which is nearly all).
    const std::size_t hugeLine = std::size_t(1) << 30;
    // 2^30 points with two doubles and one int32 each need 20 GiB. The check runs only where
    // fitsInMemory says that does not fit.
    if (!fitsInMemory(hugeLine * (2 * sizeof(double) + sizeof(int32_t)))) {
        // One double serves as both arrays, which the expected message shows is refused before
        // anything is read.
        double point = 5;
        EXPECT_EQ(FFT1D(&point, &point, int32_t(hugeLine), false).message,
                  "An error occured while creating FFT!");
    }

    // A line length that is no power of two is reported too and leaves the line alone.
    std::vector<double> re = {1, 2, 3}, im = {0, 0, 0};
    // In order: a length of 3, a length of 0, and a null real array.
    const QStringList messages {FFT1D(re.data(), im.data(), 3, false).message,
                                FFT1D(re.data(), im.data(), 0, false).message,
                                FFT1D(nullptr, im.data(), 4, false).message};
    EXPECT_EQ(re, (std::vector<double> {1, 2, 3}));
    EXPECT_EQ(messages,
              QStringList({"FFT of 3 pixel not supported!", "FFT of 0 pixel not supported!",
                           "An error occured while creating FFT!"}));
    // The transform says why and shows nothing; its callers show the message.
    EXPECT_TRUE(scripted.shown.empty());
}

TEST(FFT, ThreadsKeepTheirOwnWorkingStorage)
{
    ComplexPicture reference(256, 256);
    reference.fillRandom(11);
    // Four copies, each pointed at its own storage by the copy constructor.
    std::vector<ComplexPicture> pictures(4, reference);
    reference.fft(false);
    std::vector<std::thread> threads;
    for (ComplexPicture &p : pictures)
        threads.emplace_back([&p] { p.fft(false); });
    for (std::thread &t : threads)
        t.join();
    for (const ComplexPicture &p : pictures) {
        // Exact equality: a thread working in another's storage would change the bits.
        EXPECT_EQ(p.re, reference.re);
        EXPECT_EQ(p.im, reference.im);
    }
}

TEST(FFT, EveryInstructionSetGivesBitIdenticalResults)
{
    const std::vector<const FFTKernelSet *> sets = supportedFFTKernels();
    ASSERT_FALSE(sets.empty());
    // The baseline set comes first and is the one every other set is compared with.
    EXPECT_EQ(sets.front(), &baselineFFTKernels());
    // Shapes that reach each path: row groups of eight and of one vector, single rows (fewer rows
    // or columns than a vector holds), column blocks of every width, and lines long enough for
    // the stages that run on chunks of the work array.
    const std::pair<int, int> sizes[] = {{512, 512}, {1024, 16}, {16, 1024}, {64, 4}, {4, 64},
                                         {2, 8},     {8, 2},     {1, 16},    {16, 1}, {1, 1}};
    for (const auto &[cols, rows] : sizes) {
        for (bool inverse : {false, true}) {
            ComplexPicture input(cols, rows, 1);
            input.re.resize(std::size_t(cols) * rows);
            input.im.resize(std::size_t(cols) * rows);
            input.fillRandom(unsigned(cols * 7 + rows));
            input.pointRows(cols, rows);
            std::vector<ComplexPicture> results;
            for (const FFTKernelSet *set : sets) {
                ScopedKernels use(*set);
                // The copy constructor points the copy at square stride, and `side` here is 1. It
                // is pointed again at cols × rows before the transform.
                results.push_back(input);
                results.back().pointRows(cols, rows);
                results.back().fft(inverse);
            }
            for (std::size_t i = 1; i < results.size(); ++i) {
                EXPECT_EQ(results[i].re, results[0].re)
                    << sets[i]->name << " " << cols << "x" << rows << " inverse " << inverse;
                EXPECT_EQ(results[i].im, results[0].im)
                    << sets[i]->name << " " << cols << "x" << rows << " inverse " << inverse;
            }
        }
    }
    // Lines of 8 points and of 2^16 points, transformed forward with FFT1D under each set.
    for (int n : {8, 1 << 16}) {
        std::vector<std::vector<double>> lines;
        for (const FFTKernelSet *set : sets) {
            ScopedKernels use(*set);
            ComplexPicture line(n, 1, 1);
            line.re.resize(n);
            line.im.resize(n);
            line.fillRandom(5);
            FFT1D(line.re.data(), line.im.data(), n, false);
            lines.push_back(line.re);
            lines.back().insert(lines.back().end(), line.im.begin(), line.im.end());
        }
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], lines[0]) << sets[i]->name << " line of " << n;
    }
}
