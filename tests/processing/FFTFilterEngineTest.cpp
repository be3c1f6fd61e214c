// The 2-D FFT filter engine: work picture, windows, masks on the spectrum, result and replay.
#include "processing/FFTFilterEngine.h"
#include "processing/FFTMaskScript.h"

#include "data/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

// A cols x rows picture of seeded random values around 5 with a 10 x 20 nm scan.
void fillPicture(TSXMPicture &picture, int32_t cols, int32_t rows, unsigned seed)
{
    // ASSERT inside a void helper only returns from the helper, so the caller goes on with a
    // picture that may not be filled.
    ASSERT_TRUE(picture.SetPictureSize(cols, rows));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j)
            picture.Rows[i][j] = 5 + value(random) + std::sin(0.7 * j) * 0.5;
    }
    picture.ScanPara.XScanRange = 10;
    picture.ScanPara.YScanRange = 20;
    picture.ScanPara.XPhysUnit = "nm";
    picture.ScanPara.YPhysUnit = "nm";
    // These scan values feed the geometry checks: for example, the padded aspect below scales this
    // 2.
    picture.ScanPara.Aspect = 2;
}

// The worst absolute difference over all pixels is compared with the tolerance; the sizes must
// match first, or the test stops.
void expectPictureNear(const TSXMPicture &actual, const TSXMPicture &expected, double tolerance,
                       const char *what)
{
    ASSERT_EQ(actual.XPixel, expected.XPixel) << what;
    ASSERT_EQ(actual.YPixel, expected.YPixel) << what;
    double worst = 0;
    for (int32_t i = 0; i < actual.YPixel; ++i) {
        for (int32_t j = 0; j < actual.XPixel; ++j)
            worst = std::max(worst, std::fabs(actual.Rows[i][j] - expected.Rows[i][j]));
    }
    EXPECT_LE(worst, tolerance) << what;
}

FFTMask circle(MaskKind kind, int32_t filter, int32_t order, int32_t radius, int32_t cx = 0,
               int32_t cy = 0)
{
    FFTMask mask;
    mask.Kind = kind;
    mask.Filter = filter;
    mask.Order = order;
    mask.MaskRadius = radius;
    mask.MaskCenterX = cx;
    mask.MaskCenterY = cy;
    return mask;
}

FFTMask rectangle(MaskKind kind, int32_t filter, TMaskRect rect, int32_t cx = 0, int32_t cy = 0)
{
    FFTMask mask;
    mask.Kind = kind;
    mask.Filter = filter;
    // Rectangles always get order 1; only the filter kind varies.
    mask.Order = 1;
    mask.MaskRect = rect;
    mask.MaskCenterX = cx;
    mask.MaskCenterY = cy;
    return mask;
}

TEST(FFTFilterEngineTest, WorkPictureIsPaddedToPowersOfTwoWithTheMean)
{
    TSXMPicture source;
    fillPicture(source, 300, 200, 1);
    FFTFilterEngine engine;
    // 300 x 200 is padded to the next powers of two, 512 x 256. The source pixels keep their
    // indices, and every added pixel is set to the source mean.
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    const TSXMPicture &work = engine.WorkPicture;
    ASSERT_EQ(work.XPixel, 512);
    ASSERT_EQ(work.YPixel, 256);
    EXPECT_TRUE(engine.Geometry.Padded);
    const double mean = PictureMean(source);
    EXPECT_EQ(work.Rows[199][299], source.Rows[199][299]);
    EXPECT_EQ(work.Rows[10][300], mean);
    EXPECT_EQ(work.Rows[200][0], mean);
    EXPECT_EQ(work.Rows[255][511], mean);
    // Aspect of the padded picture: (300/512) / 200 * 256 * 2; its width 10 / 300 * 512 nm.
    EXPECT_DOUBLE_EQ(engine.Geometry.Aspect, 300.0 / 512 / 200 * 256 * 2);
    // The padded width in nm is 10 / 300 * 512 ≈ 17.07, the source's nm per pixel times the padded
    // column count.
    EXPECT_DOUBLE_EQ(engine.Geometry.XRange, 10.0 / 300 * 512);

    TSXMPicture square;
    fillPicture(square, 64, 64, 2);
    // Preparing a second picture on the same engine replaces the geometry; 64 x 64 is already a
    // power of two in both directions, so nothing is padded.
    ASSERT_TRUE(engine.PrepareWorkPicture(square));
    EXPECT_FALSE(engine.Geometry.Padded);
    EXPECT_EQ(engine.WorkPicture.XPixel, 64);
    EXPECT_EQ(engine.WorkPicture.Rows[63][63], square.Rows[63][63]);
}

// A mask that keeps the whole spectrum returns the source; one that removes all of it leaves the
// mean; both through the preview and through the inverse of the committed spectrum.
TEST(FFTFilterEngineTest, AllPassReturnsTheSourceAndAllStopTheMean)
{
    struct Case
    {
        const char *name;
        int32_t cols, rows;
        int window;
    };
    // 50 x 20 pads to 64 x 32, and 16 x 1 checks a picture of a single row.
    const Case cases[] = {
        {"square", 64, 64, RectangularWindow},
        {"padded", 50, 20, RectangularWindow},
        {"Hamming is divided out", 40, 33, HammingWindow},
        {"one row", 16, 1, RectangularWindow},
    };
    for (const Case &c : cases) {
        TSXMPicture source;
        fillPicture(source, c.cols, c.rows, 3);
        FFTFilterEngine engine;
        ASSERT_TRUE(engine.PrepareWorkPicture(source)) << c.name;
        ASSERT_TRUE(engine.ToggleSpectrum(c.window)) << c.name;

        FFTMask keepAll = circle(MaskKind::CCircleLP, IdealFilter, 0, 0);
        // With false the mask is only previewed into ResultPicture; with true it is committed to
        // Spectrum, which InverseCommitted then turns back into a picture.
        engine.ApplyMask(keepAll, false);
        expectPictureNear(engine.ResultPicture, source, 1e-9, c.name);

        FFTMask dropAll = circle(MaskKind::CCircleHP, IdealFilter, 0, 100000);
        engine.ApplyMask(dropAll, true);
        engine.InverseCommitted();
        // With every frequency removed, only the mean the engine adds back remains.
        const double mean = PictureMean(source);
        for (int32_t i = 0; i < c.rows; ++i) {
            for (int32_t j = 0; j < c.cols; ++j)
                ASSERT_NEAR(engine.ResultPicture.Rows[i][j], mean, 1e-9) << c.name;
        }
    }
}

// Masks symmetric through the zero frequency keep the spectrum of a real picture Hermitian, so
// the inverse has no imaginary part.
TEST(FFTFilterEngineTest, CentredMasksGiveARealResult)
{
    const FFTMask masks[] = {
        circle(MaskKind::CCircleLP, ChebyshevFilter, 1, 6),
        circle(MaskKind::CCircleHP, BesselFilter, 1, 4),
        rectangle(MaskKind::CRectLP, ChebyshevFilter, {5, 3, -5, -3}),
        rectangle(MaskKind::CRectHP, IdealFilter, {4, -6, -4, 6}),
        circle(MaskKind::NCCircleHP, IdealFilter, 0, 2, 7, 0),
    };
    TSXMPicture source;
    fillPicture(source, 64, 32, 4);
    for (FFTMask mask : masks) {
        FFTFilterEngine engine;
        ASSERT_TRUE(engine.PrepareWorkPicture(source));
        ASSERT_TRUE(engine.ToggleSpectrum(RectangularWindow));
        // The inverse is real when the masked spectrum is conjugate-symmetric through the zero
        // frequency: cell (i, j) against cell (-i, -j) modulo the sizes.
        engine.ApplyMask(mask, true);
        const FourierPlanes &masked = engine.Spectrum;
        double largest = 0;
        double asymmetry = 0;
        for (int32_t i = 0; i < 32; ++i) {
            for (int32_t j = 0; j < 64; ++j) {
                // (mi, mj) is the mirror cell through the zero frequency. Conjugate symmetry needs
                // equal real parts and opposite imaginary parts, hence the sum of the two Im
                // values.
                const int32_t mi = (32 - i) % 32, mj = (64 - j) % 64;
                largest = std::max(largest, std::hypot(masked.Re[i][j], masked.Im[i][j]));
                asymmetry = std::max(asymmetry,
                                     std::hypot(masked.Re[i][j] - masked.Re[mi][mj],
                                                masked.Im[i][j] + masked.Im[mi][mj]));
            }
        }
        // A nonzero largest value shows the mask kept some of the spectrum, which makes the
        // relative bound on asymmetry meaningful.
        EXPECT_GT(largest, 1e-3) << RecordMaskLine(mask).toStdString();
        EXPECT_LT(asymmetry, 1e-12 * largest) << RecordMaskLine(mask).toStdString();
    }
}

// The result is the real part of the complex inverse of the masked spectrum, for centred and
// placed masks, padded sizes and both kinds of window handling.
TEST(FFTFilterEngineTest, ResultIsTheRealPartOfTheComplexInverse)
{
    const FFTMask masks[] = {
        circle(MaskKind::NCCircleLP, IdealFilter, 0, 5, 9, -4),
        rectangle(MaskKind::NCRectHP, ChebyshevFilter, {2, 7, 11, -3}, 6, 2),
        circle(MaskKind::CCircleLP, ChebyshevFilter, 1, 6),
    };
    const std::pair<int32_t, int32_t> sizes[] = {{64, 32}, {50, 17}, {40, 24}};
    for (const auto &[cols, rows] : sizes) {
        TSXMPicture source;
        fillPicture(source, cols, rows, 9);
        for (int windowIndex : {RectangularWindow, HammingWindow}) {
            for (FFTMask mask : masks) {
                FFTFilterEngine engine;
                ASSERT_TRUE(engine.PrepareWorkPicture(source));
                // The mean is taken from the padded work picture, which is the mean the engine
                // adds back to its result.
                const double mean = PictureMean(engine.WorkPicture);
                ASSERT_TRUE(engine.ToggleSpectrum(windowIndex));
                FourierPlanes masked;
                ASSERT_TRUE(masked.resize(engine.Spectrum.cols(), engine.Spectrum.rows()));
                // ApplyMaskFactors gets a copy of the mask because it takes the mask as non-const
                // (the engine stores rectangles reordered), so the engine below still receives the
                // mask as drawn.
                FFTMask applied = mask;
                ApplyMaskFactors(applied, engine.Geometry.Aspect, engine.Spectrum, masked,
                                 engine.Tables);
                ASSERT_TRUE(
                    FFT2D(masked.Re.data(), masked.Im.data(), masked.cols(), masked.rows(), true));
                ASSERT_TRUE(engine.ApplyMask(mask, false));
                // The engine divides the Hamming window out and adds the mean back.
                double largest = 0, difference = 0;
                for (int32_t i = 0; i < rows; ++i) {
                    for (int32_t j = 0; j < cols; ++j) {
                        // The Hamming weights use the padded spectrum sizes, not the source's,
                        // since the window was applied to the padded work picture.
                        const double weight = windowIndex == HammingWindow
                            ? hammingWeight(i, masked.rows()) * hammingWeight(j, masked.cols())
                            : 1.0;
                        const double expected = masked.Re[i][j] / weight;
                        largest = std::max(largest, std::fabs(expected));
                        difference = std::max(
                            difference,
                            std::fabs(engine.ResultPicture.Rows[i][j] - mean - expected));
                    }
                }
                const std::string what = std::to_string(cols) + "x" + std::to_string(rows) + " "
                    + RecordMaskLine(mask).toStdString() + " window " + std::to_string(windowIndex);
                EXPECT_GT(largest, 1e-3) << what;
                EXPECT_LT(difference, 1e-13 * largest) << what;
            }
        }
    }
}

// On 16 x 16 the zero frequency sits at cell (8, 8). The x bound 2 keeps only columns with |j - 8|
// <= 1, and the y bound 3 keeps only rows with |i - 8| <= 2: cells on the border are dropped.
TEST(FFTFilterEngineTest, IdealCentredRectangleKeepsTheCellsStrictlyInside)
{
    TSXMPicture source;
    fillPicture(source, 16, 16, 5);
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(RectangularWindow));
    FFTMask mask = rectangle(MaskKind::CRectLP, IdealFilter, {2, 3, -2, -3});
    engine.ApplyMask(mask, true);
    // The corners are stored with the x values swapped so that the first x is the smaller.
    EXPECT_EQ(mask.MaskRect, (TMaskRect {-2, 3, 2, -3})) << "stored reordered";
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t j = 0; j < 16; ++j) {
            const bool kept = std::abs(j - 8) <= 1 && std::abs(i - 8) <= 2;
            // Kept cells must equal engine.Masked exactly, and every other cell must be exactly
            // zero.
            const double expected = kept ? engine.Masked.Re[i][j] : 0.0;
            EXPECT_EQ(engine.Spectrum.Re[i][j], expected) << i << "," << j;
        }
    }
}

TEST(FFTFilterEngineTest, CommittedMasksAccumulate)
{
    TSXMPicture source;
    fillPicture(source, 32, 32, 6);
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(RectangularWindow));
    FFTMask lowPass = circle(MaskKind::CCircleLP, IdealFilter, 0, 10);
    FFTMask highPass = circle(MaskKind::CCircleHP, IdealFilter, 0, 3);
    engine.ApplyMask(lowPass, true);
    engine.ApplyMask(highPass, true);
    int kept = 0;
    for (int32_t i = 0; i < 32; ++i) {
        for (int32_t j = 0; j < 32; ++j) {
            // Rows count half because fillPicture sets aspect 2, and distances are rounded to
            // whole cells. For example, cell (22, 16) lies at 6 / 2 = 3, so the high-pass of
            // radius 3 removes it.
            const double distance = std::nearbyint(std::hypot((i - 16) / 2.0, j - 16));
            const bool inBand = distance > 3 && distance <= 10;
            if (!inBand) {
                EXPECT_EQ(engine.Spectrum.Re[i][j], 0.0) << i << "," << j;
                EXPECT_EQ(engine.Spectrum.Im[i][j], 0.0) << i << "," << j;
            }
            kept += inBand && engine.Spectrum.Re[i][j] != 0;
        }
    }
    // Over 100 nonzero cells in the band show the two masks did not together clear the spectrum.
    EXPECT_GT(kept, 100);
}

// Spectra of more than two million cells are masked in bands of rows on several threads; every
// cell still gets its own factor.
TEST(FFTFilterEngineTest, LargeSpectraAreMaskedInBands)
{
    TSXMPicture source;
    // 2048 * 1024 = 2,097,152 cells, and aspect 0.5 doubles each row's distance from the centre
    // row 512.
    fillPicture(source, 2048, 1024, 11);
    source.ScanPara.Aspect = 0.5;
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(RectangularWindow));
    FFTMask lowPass = circle(MaskKind::CCircleLP, IdealFilter, 0, 300);
    engine.ApplyMask(lowPass, true);
    int64_t wrong = 0;
    for (int32_t i = 0; i < 1024; ++i) {
        for (int32_t j = 0; j < 2048; ++j) {
            const double distance = std::nearbyint(std::hypot((i - 512) / 0.5, j - 1024));
            const bool kept = distance <= 300;
            const bool zero = engine.Spectrum.Re[i][j] == 0 && engine.Spectrum.Im[i][j] == 0;
            // A cell counts as wrong when its state disagrees with the circle (kept but zero, or
            // dropped but nonzero); cells where Masked is exactly zero are not counted, since
            // zeroing cannot be seen there.
            wrong += kept == zero && engine.Masked.Re[i][j] != 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The window functions against their formulas: without dividing out (Blackman), the inverse of the
// unmasked spectrum is the mean-free picture times the weights of its column and row.
TEST(FFTFilterEngineTest, BlackmanWindowStaysInTheResult)
{
    const auto blackman = [](int k, int n) {
        // The window is centred on n / 2, the same cell as the zero frequency of the spectrum.
        const double t = std::numbers::pi * (k - n / 2) / (n - 1);
        return 0.42 + 0.5 * std::cos(2 * t) + 0.08 * std::cos(4 * t);
    };
    TSXMPicture source;
    fillPicture(source, 32, 16, 7);
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(BlackmanWindow));
    // With no mask committed, the inverse gives back the windowed picture, because the Blackman
    // weights are not divided out.
    engine.InverseCommitted();
    const double mean = PictureMean(source);
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t j = 0; j < 32; ++j) {
            const double expected
                = (source.Rows[i][j] - mean) * blackman(j, 32) * blackman(i, 16) + mean;
            ASSERT_NEAR(engine.ResultPicture.Rows[i][j], expected, 1e-12) << i << "," << j;
        }
    }
    // Hamming is 0.08 at the edge and 1 at the centre cell n / 2.
    EXPECT_DOUBLE_EQ(hammingWeight(0, 8), 0.08);
    EXPECT_DOUBLE_EQ(hammingWeight(4, 8), 1.0);
    EXPECT_DOUBLE_EQ(blackmanWeight(0, 1), 1.0) << "a single point is not weighted";
}

// Masks drawn one after the other and recorded replay on a fresh transform of the same frame to
// the same result; a malformed line stops the replay with the lines before it applied.
TEST(FFTFilterEngineTest, RecordedScriptReplaysToTheSameResult)
{
    TSXMPicture source;
    fillPicture(source, 48, 40, 8);
    FFTMask drawn[] = {
        circle(MaskKind::CCircleLP, ChebyshevFilter, 2, 9),
        rectangle(MaskKind::NCRectHP, BesselFilter, {4, 5, 8, 9}, 6, 7),
        rectangle(MaskKind::NCRectLP, IdealFilter, {9, -1, 3, 5}, 6, 2),
        circle(MaskKind::NCCircleHP, ChebyshevFilter, 0, 3, -5, 4),
    };
    FFTFilterEngine interactive;
    ASSERT_TRUE(interactive.PrepareWorkPicture(source));
    ASSERT_TRUE(interactive.ToggleSpectrum(HammingWindow));
    QStringList script;
    for (FFTMask &mask : drawn) {
        // Each mask is previewed and then committed, as when drawn by hand; the line is recorded
        // after ApplyMask, so the mask is recorded as the engine stored it.
        interactive.ApplyMask(mask, false);
        interactive.ApplyMask(mask, true);
        script << RecordMaskLine(mask);
    }
    interactive.InverseCommitted();

    FFTFilterEngine replay;
    ASSERT_TRUE(replay.PrepareWorkPicture(source));
    ASSERT_TRUE(replay.ToggleSpectrum(HammingWindow));
    // An empty text means every line was applied.
    EXPECT_EQ(replay.ReplayMaskScript(script), "");
    expectPictureNear(replay.ResultPicture, interactive.ResultPicture, 1e-12, "replayed");

    FFTFilterEngine firstOnly;
    ASSERT_TRUE(firstOnly.PrepareWorkPicture(source));
    ASSERT_TRUE(firstOnly.ToggleSpectrum(HammingWindow));
    // Replaying only the first line gives the result a replay interrupted after that line must
    // match.
    ASSERT_EQ(firstOnly.ReplayMaskScript({script[0]}), "");

    // PrepareWorkPicture followed by ToggleSpectrum resets the engine before each replay.
    ASSERT_TRUE(replay.PrepareWorkPicture(source));
    ASSERT_TRUE(replay.ToggleSpectrum(HammingWindow));
    EXPECT_EQ(replay.ReplayMaskScript({script[0], "CCircle 0 1 1 0 0", script[1]}),
              "An error occured while reading file - 6");
    expectPictureNear(replay.ResultPicture, firstOnly.ResultPicture, 1e-12, "stopped");

    ASSERT_TRUE(replay.PrepareWorkPicture(source));
    ASSERT_TRUE(replay.ToggleSpectrum(HammingWindow));
    EXPECT_EQ(replay.ReplayMaskScript({}), "");
    // Tolerance 0: with no mask, the result equals the source exactly, even with the Hamming
    // window divided back out.
    expectPictureNear(replay.ResultPicture, source, 0, "an empty script leaves the source");
}

TEST(FFTFilterEngineTest, SpectrumViewsAndRefusals)
{
    TSXMPicture source;
    fillPicture(source, 64, 32, 9);
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(RectangularWindow));
    const double re = engine.Spectrum.Re[20][40];
    const double im = engine.Spectrum.Im[20][40];
    // ShowSpectrum writes into WorkPicture and returns a reference to it; with false it shows the
    // linear magnitude at each cell.
    TSXMPicture &linear = engine.ShowSpectrum(engine.Spectrum, false, 1);
    EXPECT_EQ(&linear, &engine.WorkPicture);
    EXPECT_DOUBLE_EQ(linear.Rows[20][40], std::hypot(re, im));
    TSXMPicture &zoomed = engine.ShowSpectrum(engine.Spectrum, true, 2);
    ASSERT_EQ(zoomed.XPixel, 32);
    ASSERT_EQ(zoomed.YPixel, 16);
    EXPECT_TRUE(zoomed.IsFourierImage);
    // Zoom 2 shows the central half, 32 x 16, so cell (20, 40) moves up by 8 rows and left by 16
    // columns; with true, it shows log2 of the magnitude.
    EXPECT_DOUBLE_EQ(zoomed.Rows[20 - 8][40 - 16], std::log2(std::hypot(re, im)));
    EXPECT_EQ(engine.WorkPicture.Rows[16][32], 0.0) << "no mean left: the log view shows 0";

    // Toggling right after viewing the spectrum is refused with this message, as is toggling on a
    // source already marked as a Fourier image.
    EXPECT_EQ(engine.ToggleSpectrum(RectangularWindow).message, "Doing inverse FFT impossible");
    source.IsFourierImage = true;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    EXPECT_EQ(engine.ToggleSpectrum(RectangularWindow).message, "Doing inverse FFT impossible");
}

// Gaps in the data (NaN, infinity) stand in as the mean: the spectrum and the filtered picture
// stay finite, and a mask that keeps everything returns every other value unchanged.
TEST(FFTFilterEngineTest, NonFiniteValuesDoNotSpoilTheSpectrum)
{
    TSXMPicture source;
    fillPicture(source, 30, 20, 12);
    // NaN and both infinities are put in different rows and at edge columns.
    source.Rows[3][4] = std::numeric_limits<double>::quiet_NaN();
    source.Rows[7][29] = std::numeric_limits<double>::infinity();
    source.Rows[19][0] = -std::numeric_limits<double>::infinity();
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(HammingWindow));
    FFTMask keepAll = circle(MaskKind::CCircleLP, IdealFilter, 0, 0);
    engine.ApplyMask(keepAll, false);
    const double mean = PictureMean(source);
    EXPECT_TRUE(std::isfinite(mean));
    for (int32_t i = 0; i < 20; ++i) {
        for (int32_t j = 0; j < 30; ++j) {
            // PictureMean stays finite, and each non-finite pixel must come back as that mean,
            // while the others come back within 1e-9.
            const double expected = std::isfinite(source.Rows[i][j]) ? source.Rows[i][j] : mean;
            ASSERT_NEAR(engine.ResultPicture.Rows[i][j], expected, 1e-9) << i << "," << j;
        }
    }
}

// Absurd geometry from a hand-edited script or a tiny aspect stays inside the tables.
TEST(FFTFilterEngineTest, AbsurdMasksStayInBounds)
{
    TSXMPicture source;
    fillPicture(source, 32, 16, 10);
    // A tiny aspect, centres and radii near the int limits, filter 9 and order -3 are all given;
    // only finiteness of the result is checked.
    source.ScanPara.Aspect = 1e-300;
    FFTFilterEngine engine;
    ASSERT_TRUE(engine.PrepareWorkPicture(source));
    ASSERT_TRUE(engine.ToggleSpectrum(RectangularWindow));
    FFTMask masks[] = {
        circle(MaskKind::NCCircleLP, BesselFilter, 7, 2000000000, -2000000000, 2000000000),
        rectangle(MaskKind::NCRectHP, ChebyshevFilter,
                  {-2000000000, 2000000000, 2000000000, -2000000000}, 2000000000, -2000000000),
        rectangle(MaskKind::NCRectLP, IdealFilter, {-2147483647, 2147483647, 5, 5}),
        circle(MaskKind::CCircleHP, 9, -3, 5),
    };
    for (FFTMask &mask : masks) {
        engine.ApplyMask(mask, false);
        for (int32_t i = 0; i < 16; ++i) {
            for (int32_t j = 0; j < 32; ++j)
                ASSERT_TRUE(std::isfinite(engine.ResultPicture.Rows[i][j]));
        }
    }
}

} // namespace
