// Tests of the histogram: bins with halves to even, cursors and cut-offs, the level selection from
// bins, limits texts and the clipboard text.
#include "processing/Histogram.h"

#include "FilterPictures.h"
#include "platform/PascalText.h"

#include <QFile>

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

TEST(Histogram, BinsRoundHalvesToEvenAndCollectTheEnds)
{
    // Range 0 .. 175: one unit per bin.
    const std::vector<double> values = {0.5, 1.5, 2.5, 3.49, 174.6, 300, -3, std::nan(""), 175};
    auto picture = makePicture(int(values.size()), 1, [&](int x, int) { return values[size_t(x)]; });
    Histogram h;
    BuildHistogram(h, *picture, 0, 175);
    EXPECT_EQ(h.BinWidth, 1.0);
    EXPECT_EQ(h.BinCounts[0], 2); // 0.5 and -3
    EXPECT_EQ(h.BinCounts[2], 2); // 1.5 and 2.5
    EXPECT_EQ(h.BinCounts[3], 1);
    EXPECT_EQ(h.BinCounts[174], 3); // 174.6, 300 and 175 itself
    EXPECT_EQ(h.MaxBinCount, 3);

    // Random values against the division written out directly.
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> uniform(-3.7, 12.2);
    auto random = makePicture(97, 61, [&](int, int) { return uniform(generator); });
    BuildHistogram(h, *random, random->ZMin, random->ZMax);
    std::array<int64_t, HistogramBins> expected{};
    const double width = (random->ZMax - random->ZMin) / 175;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            const double b = std::nearbyint((valueAt(*random, x, y) - random->ZMin) / width);
            expected[size_t(std::clamp(int(b), 0, 174))] += 1;
        }
    EXPECT_EQ(h.BinCounts, expected);
}

// Counts computed by numpy (np.rint, halves to even) for the values stated in the fixture; see
// tests/fixtures/histogram/make_expected.py.
TEST(Histogram, BinsMatchNumpyIncludingHalvesBetweenBins)
{
    QFile file(QStringLiteral(VOVIZID_TEST_FIXTURES "/histogram/expected.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    for (int c = 0; c < lines.size(); c += 3) {
        const QStringList head = lines[c].split(' ');
        const double lo = *parseDouble(head[1]), hi = *parseDouble(head[2]);
        const QStringList values = lines[c + 1].split(' ');
        const QStringList counts = lines[c + 2].split(' ');
        ASSERT_EQ(counts.size(), HistogramBins);
        auto picture = makePicture(int(values.size()), 1,
                                   [&](int x, int) { return *parseDouble(values[x]); });
        Histogram h;
        BuildHistogram(h, *picture, lo, hi);
        for (int b = 0; b < HistogramBins; ++b)
            EXPECT_EQ(h.BinCounts[size_t(b)], counts[b].toLongLong())
                << lines[c].toStdString() << ", bin " << b;
    }
}

TEST(Histogram, LargePicturesCountedInBandsGiveTheSameCounts)
{
    // Over two million pixels are counted on several threads; every value once, wherever it is.
    std::mt19937 generator(17);
    std::normal_distribution<double> normal(3, 2);
    auto picture = makePicture(2048, 1100, [&](int, int) { return normal(generator); });
    picture->Rows[700][5] = std::nan("");
    Histogram h;
    BuildHistogram(h, *picture, picture->ZMin, picture->ZMax);
    std::array<int64_t, HistogramBins> expected{};
    for (int y = 0; y < picture->YPixel; ++y)
        for (int x = 0; x < picture->XPixel; ++x) {
            const int bin = histogramBin(h, valueAt(*picture, x, y));
            if (bin >= 0)
                expected[size_t(bin)] += 1;
        }
    EXPECT_EQ(h.BinCounts, expected);
    int64_t total = 0;
    for (int64_t c : h.BinCounts)
        total += c;
    EXPECT_EQ(total, picture->pixelCount() - 1);
}

TEST(Histogram, CursorsAndCutOffPercentages)
{
    // 1000 pixels: 3 in bin 0, 10 in bin 174, the rest in bin 80.
    auto picture = makePicture(1000, 1, [](int x, int) {
        return x < 3 ? 0.0 : x < 13 ? 174.0 : 80.0;
    });
    Histogram h;
    BuildHistogram(h, *picture, 0, 175);
    EXPECT_NEAR(cutPercents(h, 0, 174).left, 0.3, 1e-12);
    EXPECT_NEAR(cutPercents(h, 0, 174).right, 1.0, 1e-12);
    EXPECT_EQ(cutPercents(h, 0, 175).right, 0.0);
    EXPECT_EQ(cutPercents(h, 100, 50).total, 100.0);

    const HistogramCursors half = cutPercentCursors(h, 0.5, 0.5);
    EXPECT_EQ(half.LeftCursor, 80); // 0.3 % in bin 0 is not enough
    EXPECT_EQ(half.RightCursor, 174);
    const HistogramCursors none = cutPercentCursors(h, 0, 0);
    EXPECT_EQ(none.LeftCursor, 0);
    EXPECT_EQ(none.RightCursor, 174);
}

TEST(Histogram, SelectedBinsSelectExactlyTheirPixels)
{
    // Terraces at the minimum, at 10 and at the maximum; bins 0 and 174 selected: the minimum and
    // maximum terraces, which sit on the edges of the red runs, are selected too.
    auto picture = makePicture(6, 1, [](int x, int) { return x < 2 ? 0.0 : x < 4 ? 10.0 : 175.0; });
    Histogram h;
    BuildHistogram(h, *picture, 0, 175);
    std::array<uint8_t, HistogramBins> bins{};
    bins[0] = bins[174] = 1;
    MaskFromHistogram(*picture, h, bins);
    const uint8_t expected[] = {1, 1, 0, 0, 1, 1};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(picture->Mask[0][x], expected[x]) << x;
}

TEST(Histogram, LimitTextsFollowTheSizeOfTheRange)
{
    struct Case { double lo, hi; const char *low, *high; };
    const Case cases[] = {
        {0, 10, "0.000", "10.000"},          {-5, 5, "-5.00", "5.000"},
        {0, 12345, "0", "12345"},            {0, 0.001, "0.000000", "0.001000"},
        {1, 1 + 1e-9, "1", "1"},             {1234567.5, 1234999, "1234568", "1234999"},
    };
    for (const Case &c : cases) {
        const auto [low, high] = scaleRangeTexts(c.lo, c.hi);
        EXPECT_EQ(low.toStdString(), c.low) << c.lo << " .. " << c.hi;
        EXPECT_EQ(high.toStdString(), c.high) << c.lo << " .. " << c.hi;
    }
}

TEST(Histogram, ClipboardTextHasOneLinePerBin)
{
    auto picture = makePicture(4, 1, [](int x, int) { return double(x); });
    Histogram h;
    BuildHistogram(h, *picture, 0, 3.5);
    const QStringList lines = histogramClipboardText(h).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), HistogramBins);
    EXPECT_EQ(lines[0], "0\t0\t1");
    EXPECT_EQ(lines[100], "100\t2\t1");
    EXPECT_EQ(lines[174].section('\t', 0, 0), "174");
}

} // namespace
