// Tests of the profile chart mapping, the measurement grid, roughness, the exported texts and
// files, calibration factors and the chart picture.
#include "analysis/ProfileChart.h"
#include "analysis/ProfileExport.h"
#include "analysis/ProfileRoughness.h"

#include "TestUtil.h"
#include "data/NumberText.h"
#include "data/ScanPara.h"
#include "shell/mymetafile.h"

#include <QFontMetrics>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Builds a profile of values.size() samples whose second curve holds twice each value as a float,
// so tests can predict Profile2. xs and ys must be at least as long as values.
ProfileData makeProfile(const std::vector<double> &values, const std::vector<int> &xs,
                        const std::vector<int> &ys)
{
    ProfileData profile;
    profile.reserve(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        profile.Profile[i] = values[i];
        profile.Profile2[i] = float(values[i] * 2);
        profile.ProfileX[i] = xs[i];
        profile.ProfileY[i] = ys[i];
    }
    // The count is set only after the arrays are filled by index.
    profile.ProfileCount = int32_t(values.size());
    return profile;
}

// Only the two axis units and ranges are set. The value unit is always nm, which the measure grid
// prints for lengths and first-curve values.
TScanPara scanPara(const QString &xUnit, const QString &yUnit, double xRange, double yRange)
{
    TScanPara para;
    para.XPhysUnit = xUnit;
    para.YPhysUnit = yUnit;
    para.PhysUnit = "nm";
    para.XScanRange = xRange;
    para.YScanRange = yRange;
    return para;
}

} // namespace

TEST(ProfileChart, MeasureGridOfTheThreeFourFiveExample)
{
    // 101 x 101 pixels over 100 nm: one nm per pixel. Cursor 1 three columns right of and four
    // rows above cursor 0.
    const ProfileData profile = makeProfile({1, 2, 4}, {10, 12, 13}, {20, 18, 16});
    // 100 nm over 101 pixels gives 100 / (101 - 1) = 1 nm per pixel step.
    const TScanPara para = scanPara("nm", "nm", 100, 100);
    MeasureGridInput input {&profile, {}, false, &para, 101, 101, "V"};
    QStringList texts = measureGridTexts(input); // unplaced: the two ends of the profile
    // Twelve texts: x, y and value for each cursor, then dX, dY, dZ, the 2-D distance, the
    // distance including dZ, and the angle. Unplaced cursors take samples 0 (x 10, y 20, value 1)
    // and 2 (x 13, y 16, value 4).
    ASSERT_EQ(texts.size(), 12);
    EXPECT_EQ(texts[0], "10 nm");
    EXPECT_EQ(texts[4], "16 nm");
    EXPECT_EQ(texts[5], "4 nm");
    EXPECT_EQ(texts[6], "3 nm");
    EXPECT_EQ(texts[7], "-4 nm");
    EXPECT_EQ(texts[8], "3 nm");
    EXPECT_EQ(texts[9], "5 nm");
    // Here dX = 3, dY = -4 and dZ = 3, so the distance including dZ is sqrt(9 + 16 + 9) =
    // sqrt(34), formatted with FormatValue at precision 3.
    EXPECT_EQ(texts[10], FormatValue(3, std::sqrt(34.0)) + " nm");
    // atan(4 / 3) = 53.13 degrees, printed with two decimals.
    EXPECT_EQ(texts[11], "53.13°");

    // A placed cursor beyond a profile that became shorter is read at the last sample; a cursor on
    // the second curve takes its value and unit.
    input.hasSecond = true;
    // Cursor 0 sits at sample 1 on curve 1, the second curve, whose value there is 2 x 2 = 4 in
    // the second unit V. Cursor 1 asks for sample 99 of a three-sample profile.
    input.cursors[0] = {true, 0, 0, 1, 1};
    input.cursors[1] = {true, 0, 0, 99, 0};
    texts = measureGridTexts(input);
    EXPECT_EQ(texts[2], "4 V");
    EXPECT_EQ(texts[3], "13 nm");
    // Both cursors now read 4, one from each curve, so dZ is 0 even though their units differ.
    EXPECT_EQ(texts[8], "0 nm");

    // Different units for x and y: lengths in pixels.
    const TScanPara mixed = scanPara("nm", "µm", 100, 5);
    input.first = &mixed;
    input.hasSecond = false;
    texts = measureGridTexts(input);
    EXPECT_EQ(texts[6], "1 Pixel");
    // With the placed cursors at samples 1 (12, 18) and 2 (13, 16), dX is 1 and dY is -2 pixels.
    EXPECT_EQ(texts[7], "-2 Pixel");
}

TEST(ProfileChart, ScalesAndPixelMapping)
{
    ProfileData profile = makeProfile({1, 3, 2, 5}, {0, 1, 2, 3}, {0, 0, 0, 0});
    ProfileChartScale scale;
    // Range 5 - 1 = 4 over the usable height 103 - 3 = 100 gives 25 per unit. chartYOfSample then
    // maps the minimum to row 100 and the maximum to row 0.
    ASSERT_TRUE(computeChartScale(profile, false, true, 103, scale));
    EXPECT_EQ(scale.ProfileMin, 1);
    EXPECT_EQ(scale.ProfileMax, 5);
    EXPECT_EQ(scale.ChartScale, 25); // (103 - 3) / 4
    EXPECT_EQ(chartYOfSample(scale, profile, 0, 0), 100);
    EXPECT_EQ(chartYOfSample(scale, profile, 0, 3), 0);

    // One scale for both curves widens the range over the second (values twice the first).
    ASSERT_TRUE(computeChartScale(profile, true, true, 103, scale));
    // The second curve is 2, 6, 4, 10, so a shared scale spans 1 to 10.
    EXPECT_EQ(scale.ProfileMax, 10);
    ASSERT_TRUE(computeChartScale(profile, true, false, 103, scale));
    EXPECT_EQ(scale.ProfileMax, 5);
    EXPECT_EQ(scale.Profile2Max, 10);
    // The separate second scale spans 2 to 10: 100 / 8 = 12.5.
    EXPECT_EQ(scale.ChartScale2, 12.5);
    EXPECT_EQ(chartYOfSample(scale, profile, 1, 0), 100); // 2 on the second scale

    // Sample 1 of 4 across 300 columns lands at 300 x 1 / (4 - 1) = 100. A single sample maps to
    // column 0.
    EXPECT_EQ(chartXOfSample(1, 4, 300), 100);
    EXPECT_EQ(chartXOfSample(0, 1, 300), 0);
    struct Case
    {
        int x, width, n, sample;
    } cases[] = {{0, 300, 4, 0},   {149, 300, 4, 1}, {150, 300, 4, 2}, {250, 300, 4, 2},
                 {-20, 300, 4, 0}, {900, 300, 4, 3}, {10, 300, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(sampleAtChartX(c.x, c.width, c.n), c.sample) << c.x;

    // A flat profile draws nothing; its range still reaches the labels.
    const ProfileData flat = makeProfile({7, 7}, {0, 1}, {0, 0});
    // Equal minimum and maximum give no usable scale, so computeChartScale reports false.
    EXPECT_FALSE(computeChartScale(flat, false, true, 103, scale));
    EXPECT_EQ(scale.ProfileMax, 7);

    QImage chart;
    ASSERT_TRUE(computeChartScale(profile, false, true, 103, scale));
    // The picture is sized to the requested 301 x 103. The first sample, the minimum, lies near
    // the bottom of column 0, so (0, 99) is the blue curve, while a point near the top in the
    // middle stays white background.
    drawProfileCurves(chart, 301, 103, profile, scale);
    EXPECT_EQ(chart.size(), QSize(301, 103));
    EXPECT_EQ(chart.pixelColor(0, 99), QColor(0, 0, 255));
    EXPECT_EQ(chart.pixelColor(150, 5), QColor(Qt::white));
}

TEST(ProfileRoughness, SegmentBounds)
{
    using Bounds = std::array<int32_t, 6>;
    // The five segments have bounds Round(k x (n - 1) / 5). For n = 102 that is 20.2, 40.4, 60.6
    // and 80.8, which become 20, 40, 61 and 81.
    EXPECT_EQ(roughnessSegmentBounds(102), (Bounds {0, 20, 40, 61, 81, 101}));
    // For n = 2 the inner bounds are 0.2, 0.4, 0.6 and 0.8, so segments collapse to single
    // samples.
    EXPECT_EQ(roughnessSegmentBounds(2), (Bounds {0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(roughnessSegmentBounds(6), (Bounds {0, 1, 2, 3, 4, 5}));
}

TEST(ProfileRoughness, LinesAreSmoothAndASineHasItsAnalyticValues)
{
    struct Case
    {
        const char *name;
        int n;
        std::function<double(int)> value;
    } straight[] = {
        {"sloped line", 1001, [](int i) { return 3.5 - 0.25 * i; }},
        {"six samples", 6, [](int i) { return i * i; }}, // five two-sample segments
        {"two samples", 2, [](int i) { return 4.0 * i; }}, // one-sample segments have no fit
    };
    for (const Case &c : straight) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(c.n);
        for (int i = 0; i < c.n; ++i)
            values[i] = c.value(i);
        // A line fit per segment takes out any straight part. Two-sample segments of i x i fit
        // exactly, so every parameter must come out zero.
        const ProfileRoughnessResult r = profileRoughness(values.data(), c.n);
        ASSERT_TRUE(r.ok);
        for (double v : {r.Ra, r.Rpm, r.Rvm, r.Rz, r.Rmax, r.Rq})
            EXPECT_NEAR(v, 0, 1e-9);
    }

    // 20 whole periods of amplitude 2 in every segment: Ra = 2A / pi, Rq = A / sqrt 2, Rt = 2A.
    const int n = 5001;
    const double amplitude = 2;
    std::vector<double> sine(n);
    for (int i = 0; i < n; ++i)
        sine[i] = 10 + 0.01 * i + amplitude * std::sin(2 * std::numbers::pi * i / 50 + 0.3);
    const ProfileRoughnessResult r = profileRoughness(sine.data(), n);
    EXPECT_NEAR(r.Ra, 2 * amplitude / std::numbers::pi, 2e-3);
    EXPECT_NEAR(r.Rq, amplitude / std::sqrt(2.0), 2e-3);
    // Peaks and valleys also see the small slope the fit takes from a sine over a finite range.
    EXPECT_NEAR(r.Rpm, amplitude, 0.1);
    EXPECT_NEAR(r.Rvm, -amplitude, 0.1);
    // Rvm is signed, negative below the fit, so Rz is the difference Rpm - Rvm.
    EXPECT_NEAR(r.Rz, r.Rpm - r.Rvm, 1e-12);
    EXPECT_GE(r.Rmax, r.Rz);
    EXPECT_TRUE(r.segments[2].fitted);

    // A single sample gives no result.
    EXPECT_FALSE(profileRoughness(sine.data(), 1).ok);
}

TEST(ProfileExport, ClipboardTexts)
{
    // Each line is name, tab, value. Lines are joined by CRLF with none after the last.
    EXPECT_EQ(gridClipboardText({"dX ", "Angle"}, {"3 nm", "53.13°"}),
              "dX \t3 nm\r\nAngle\t53.13°");
    ProfileData profile = makeProfile({0.1, -1.5e-9}, {0, 1}, {0, 0});
    profile.Profile2[0] = 0.1f;
    EXPECT_EQ(profileClipboardText(profile, {0, 2.5}, false), "0\t0.1\r\n2.5\t-1.5E-9");
    EXPECT_EQ(profileClipboardText(profile, {0, 2.5}, true).section("\r\n", 0, 0),
              "0\t0.1\t0.1000000015");
}

TEST(ProfileExport, DataFileBytes)
{
    ProfileData profile = makeProfile({0.1, -2}, {0, 1}, {0, 0});
    profile.Profile2[0] = 0.1f;
    profile.Profile2[1] = -250.0f;
    // Every line, the last included, ends with CRLF. Each number has a sign or a space, 14
    // decimals and a three-digit exponent.
    EXPECT_EQ(profileDataFile(profile, {0, 1.5}, false),
              " 0.00000000000000E+000\t 1.00000000000000E-001\r\n"
              " 1.50000000000000E+000\t-2.00000000000000E+000\r\n");
    const QByteArray dual = profileDataFile(profile, {0, 1.5}, true);
    // Splitting on LF leaves the CR at the end. The float column uses the shorter
    // formatSingleScientific format.
    EXPECT_EQ(dual.split('\n')[0],
              " 0.00000000000000E+000\t 1.00000000000000E-001\t 1.000000015E-01\r");
    EXPECT_EQ(formatSingleScientific(-250.0f), "-2.500000000E+02");
    // The single-precision format keeps a fixed width of 16 characters, zero included.
    EXPECT_EQ(formatSingleScientific(0.0f).size(), 16);
}

TEST(ProfileExportInterop, DataFileReadsBackWithNumpy)
{
    SKIP_WITHOUT_PYTHON_MODULE("numpy", "python3-numpy");
    ProfileData profile = makeProfile({0.1, -2, 3.25e-12}, {0, 1, 2}, {0, 0, 0});
    QTemporaryDir dir;
    const QString path = dir.filePath("profile.dat");
    writeFile(path, profileDataFile(profile, {0, 1.5, 3}, true));
    const CheckerRun python
        = runSystemPython("import numpy, sys\n"
                          "a = numpy.loadtxt(sys.argv[1], delimiter='\\t')\n"
                          "print(a.shape[0], a.shape[1], repr(a[2][1]), repr(a[1][2]))",
                          {path});
    ASSERT_TRUE(python.finished);
    EXPECT_EQ(python.exitCode, 0) << python.errors;
    // numpy reads back 3 rows of 3 tab-separated columns. a[2][1] is the exact value 3.25e-12, and
    // a[1][2] is Profile2 of sample 1, which is 2 x -2.
    EXPECT_EQ(python.output, "3 3 3.25e-12 -4.0");
}

TEST(ProfileExport, SaveNamesAndCalibrationFactors)
{
    struct Name
    {
        QString chosen;
        int filter;
        QString written;
    } names[] = {
        {"/data/profile", 0, "/data/profile.dat"},
        {"/data/profile", 1, "/data/profile.bmp"},
        {"/data/profile", 2, "/data/profile.wmf"},
        {"/data/profile.txt", 0, "/data/profile.txt"},
        {"/data/run.2/profile", 0, "/data/run.2/profile"}, // a dot in the folder counts too
    };
    // Filters 0, 1 and 2 add .dat, .bmp and .wmf, but only when the chosen path holds no dot
    // anywhere.
    for (const Name &c : names)
        EXPECT_EQ(dataFileNameWithExtension(c.chosen, c.filter), c.written);
    // Only the text before the colon is kept, and its extension is dropped.
    EXPECT_EQ(saveDialogFileName("scan.txt: Topography"), "scan");
    EXPECT_EQ(saveDialogFileName("Topography"), "Topography");

    struct Factor
    {
        QString typed;
        double oldValue;
        QString oldUnit;
        std::optional<double> factor;
    } factors[] = {
        {"0.02 µm", 10, "nm", 2}, // the dXY example
        {"5", 2.5, "nm", 2}, // no unit: the old one
        {"1 µm", 500, "nm", 2},
        {"-5 nm", 2.5, "nm", 2}, // made positive
        {"5,5 nm", 2.75, "nm", 2}, // either separator
        {"abc nm", 2.5, "nm", std::nullopt},
        {"5 nm", 0, "nm", std::nullopt}, // no old length: no factor
        {"0 nm", 2.5, "nm", std::nullopt},
    };
    // The factor is the typed length in the old unit over the old length. For example, 0.02 µm is
    // 20 nm, and 20 / 10 = 2. A text that is not a number, a zero typed length or a zero old
    // length gives no factor.
    for (const Factor &c : factors) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::optional<double> f
            = calibrationFactor(splitCellText(c.typed), c.oldValue, c.oldUnit);
        ASSERT_EQ(f.has_value(), c.factor.has_value());
        if (f) {
            EXPECT_NEAR(*f, *c.factor, 1e-12);
        }
    }
}

TEST(ProfileExportInterop, ChartPictureSizeAndEmfConversion)
{
    QImage chart(300, 200, QImage::Format_RGB32);
    chart.fill(Qt::white);
    ChartPictureLabels labels;
    labels.maximum = "12.5";
    labels.unit = "nm";
    labels.minimum = "-3";
    labels.zero = "0";
    labels.xUnit = "µm";
    labels.length = "1.25";
    const QFontMetrics metrics(labels.font);
    // cx is the width reserved for one column of value labels, and cy is one text line.
    const int cx = metrics.horizontalAdvance(QStringLiteral("1,234E-2"));
    const int cy = metrics.height();
    TMetafile single;
    composeChartPicture(single, chart, labels);
    EXPECT_EQ(single.GetWidth(), 300 + cx);
    // The picture grows by one label column in width and by one text line plus 4 in height.
    EXPECT_EQ(single.GetHeight(), 200 + cy + 4);
    labels.twoScales = true;
    labels.maximum2 = "7";
    TMetafile dual;
    composeChartPicture(dual, chart, labels);
    // Two scales reserve a second label column.
    EXPECT_EQ(dual.GetWidth(), 300 + 2 * cx);

    SKIP_WITHOUT_PROGRAM("emf2svg-conv");
    QTemporaryDir dir;
    ASSERT_TRUE(dual.saveEmf(dir.filePath("chart.emf")));
    const CheckerRun conversion = runChecker(
        "emf2svg-conv", {"-i", dir.filePath("chart.emf"), "-o", dir.filePath("c.svg")});
    ASSERT_TRUE(conversion.finished);
    EXPECT_EQ(conversion.exitCode, 0) << conversion.errors;
    const QByteArray svg = readFile(dir.filePath("c.svg"));
    // The converted picture must still carry the label text and the chart as an embedded image.
    EXPECT_TRUE(svg.contains("12.5"));
    EXPECT_TRUE(svg.contains("<image"));
}
