// The notch filter's engine: line spectrum, peak and bandwidth, the Scilab runs (against a fake
// Scilab, and once each against Debian's scilab-cli), the result parsers and the curve file.
#include "FakeScilab.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"

#include "data/Picture.h"
#include "processing/NotchCurveFile.h"
#include "processing/NotchScilab.h"
#include "processing/NotchFrequencies.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// Every line the same sum of sines at the given frequency indexes (cycles per line) and
// amplitudes, plus a level that differs from line to line.
void fillLines(TSXMPicture &picture, int32_t cols, int32_t rows,
               std::vector<std::pair<double, double>> sines)
{
    ASSERT_TRUE(picture.SetPictureSize(cols, rows));
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            double value = 0.25 * i;
            for (const auto &[cycles, amplitude] : sines)
                value += amplitude * std::sin(2 * Pi * cycles * j / cols);
            picture.Rows[i][j] = value;
        }
    }
}

// --- line spectrum --------------------------------------------------------------------------

// 512 columns at 2 lines/s: bins 2 * 2 * 1.09 = 4.36 Hz apart, 256 of them; times step by
// 1 / (4.36 * 512) s; the peak lies at the sine's frequency index and the time signal is the
// average line of the mean-free picture.
TEST(NotchSpectrumTest, BinsTimesAndPeakOfASquarePicture)
{
    TSXMPicture source, work, signal;
    fillLines(source, 512, 512, {{37, 2.0}, {5, 0.5}});
    source.ScanPara.Speed = 2;
    LineSpectrum spectrum;
    ASSERT_TRUE(ComputeLineSpectrum(source, 2, work, signal, spectrum));
    ASSERT_EQ(spectrum.Frequencies.size(), 256u);
    ASSERT_EQ(spectrum.Amplitudes.size(), 256u);
    EXPECT_NEAR(spectrum.Frequencies[1], 4.36, 1e-12);
    EXPECT_NEAR(spectrum.Frequencies[255], 255 * 4.36, 1e-9);
    ASSERT_EQ(spectrum.Times.size(), 512u);
    EXPECT_NEAR(spectrum.Times[1], 1 / (4.36 * 512), 1e-15);
    EXPECT_EQ(spectrum.Amplitudes[0], spectrum.Amplitudes[1]);

    const int32_t peak = FindSpectrumPeak(spectrum.Amplitudes);
    EXPECT_EQ(peak, 37);
    EXPECT_NEAR(spectrum.Amplitudes[5] / spectrum.Amplitudes[37], 0.25, 1e-9);
    for (int32_t j = 0; j < 512; ++j)
        ASSERT_NEAR(spectrum.TimeSignal[std::size_t(j)],
                    2.0 * std::sin(2 * Pi * 37 * j / 512) + 0.5 * std::sin(2 * Pi * 5 * j / 512),
                    1e-9);
    // Pictures shown: the spectrum in the middle row, the time signal in every row.
    EXPECT_EQ(work.XPixel, 512);
    EXPECT_GT(work.Rows[256][256 + 37], 0.0);
    EXPECT_EQ(work.Rows[10][256 + 37], 0.0);
    EXPECT_NEAR(signal.Rows[3][100], spectrum.TimeSignal[100], 1e-12);
    EXPECT_EQ(signal.ScanPara.Speed, 2);
}

// Widths and heights that are not powers of two, or far apart, pad the transform: the kept row
// must still be the zero-vertical-frequency row, the bins must reach half the sampling rate and
// the peak must sit at the sine's frequency (ASan catches reads outside the pictures).
TEST(NotchSpectrumTest, NonSquareAndPaddedPicturesGiveTheRightFrequencies)
{
    struct Case
    {
        int32_t cols, rows;
    };
    for (const Case c : {Case {256, 512}, Case {512, 16}, Case {300, 70}, Case {4, 3}}) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        TSXMPicture source, work, signal;
        const double cycles = c.cols / 4.0; // a quarter of the sampling rate
        fillLines(source, c.cols, c.rows, {{cycles, 1.0}});
        LineSpectrum spectrum;
        ASSERT_TRUE(ComputeLineSpectrum(source, 1.5, work, signal, spectrum));
        const double sampleRate = 2 * 1.5 * 1.09 * c.cols;
        ASSERT_GE(spectrum.Frequencies.size(), std::size_t(c.cols / 2));
        EXPECT_NEAR(spectrum.Frequencies.back() + spectrum.Frequencies[1], sampleRate / 2, 1e-9);
        const int32_t peak = FindSpectrumPeak(spectrum.Amplitudes);
        EXPECT_NEAR(spectrum.Frequencies[std::size_t(peak)], sampleRate / 4,
                    spectrum.Frequencies[1]);
        EXPECT_NEAR(spectrum.TimeSignal[1], std::sin(2 * Pi * cycles / c.cols), 1e-9);
        EXPECT_EQ(work.YPixel, c.rows);
        EXPECT_EQ(signal.XPixel, c.cols);
    }
}

TEST(NotchSpectrumTest, RefusesNarrowPicturesAndMissingLineRates)
{
    EXPECT_TRUE(lineSpectrumRefusal(4, 2).isEmpty());
    EXPECT_FALSE(lineSpectrumRefusal(3, 2).isEmpty());
    // Rates from damaged headers: none, or frequencies or sample times beyond the largest number.
    for (double rate :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(), 1e-320})
        EXPECT_FALSE(lineSpectrumRefusal(512, rate).isEmpty()) << rate;
    for (double rate : {1e300, 1e-300})
        EXPECT_TRUE(lineSpectrumRefusal(512, rate).isEmpty()) << rate;

    TSXMPicture source, work, signal;
    fillLines(source, 3, 8, {{1, 1}});
    LineSpectrum spectrum;
    EXPECT_FALSE(ComputeLineSpectrum(source, 2, work, signal, spectrum));
    EXPECT_TRUE(spectrum.Amplitudes.empty());
}

TEST(NotchSpectrumTest, NaNValuesCountAsTheMean)
{
    TSXMPicture source, work, signal;
    fillLines(source, 64, 64, {{9, 1}});
    source.Rows[5][7] = std::numeric_limits<double>::quiet_NaN();
    LineSpectrum spectrum;
    ASSERT_TRUE(ComputeLineSpectrum(source, 2, work, signal, spectrum));
    for (double a : spectrum.Amplitudes)
        ASSERT_TRUE(std::isfinite(a));
    EXPECT_EQ(FindSpectrumPeak(spectrum.Amplitudes), 9);
}

// --- peak and bandwidth -----------------------------------------------------------------------

TEST(NotchSpectrumTest, PeakIsTheFirstOfEqualMaxima)
{
    EXPECT_EQ(FindSpectrumPeak({5, 5, 1, 2}), 0);
    EXPECT_EQ(FindSpectrumPeak({1, 2, 7, 7}), 2);
    EXPECT_EQ(FindSpectrumPeak({}), 0);
}

TEST(NotchSpectrumTest, BandwidthRunsBetweenTheMidpointsOfTheFlanks)
{
    struct Case
    {
        const char *name;
        std::vector<double> amplitudes;
        double expected; // Hz, bins 1 Hz apart
    };
    const Case cases[] = {
        // Left flank 4..1 (rises at 0), midpoint 1 + 3 div 2 = 2; right flank 4..7 (rises at 8),
        // midpoint 7 - 3 div 2 = 6.
        {"two flanks", {1, 0, 1, 2, 9, 5, 3, 1, 4}, 6 - 2},
        // One-bin flanks use their end bins.
        {"one-bin flanks", {1, 0, 9, 1, 2}, 3 - 1},
        // A flat stretch continues the flank: left 6..1 (rises at 0), midpoint 1 + 5 div 2 = 3.
        {"flat stretch", {3, 2, 2, 2, 2, 5, 9, 1, 5}, 7 - 3},
        // Peak at the start: the left flank ends at once, the right walks to the last bin.
        {"peak at the start", {9, 8, 7, 6, 5}, 2 - 0},
        // Peak at the end.
        {"peak at the end", {1, 2, 3, 4, 9}, 4 - 2},
    };
    for (const Case &c : cases) {
        std::vector<double> frequencies(c.amplitudes.size());
        for (std::size_t k = 0; k < frequencies.size(); ++k)
            frequencies[k] = double(k);
        const int32_t peak = FindSpectrumPeak(c.amplitudes);
        EXPECT_DOUBLE_EQ(EstimatePeakBandwidth(frequencies, c.amplitudes, peak), c.expected)
            << c.name;
    }
}

// --- result parsers ---------------------------------------------------------------------------

TEST(NotchResultTest, LinesEndWithCrLfOrBoth)
{
    EXPECT_EQ(resultLines("a\r\nb\rc\nd"), (QStringList {"a", "b", "c", "d"}));
    EXPECT_EQ(resultLines("a\n\nb\n"), (QStringList {"a", "", "b"}));
    EXPECT_TRUE(resultLines("").isEmpty());
}

TEST(NotchResultTest, FrequencyLinesStopAtTheFirstBadOne)
{
    struct Case
    {
        QString bad;
        QString message;
    };
    const Case cases[] = {
        {"3 4 5", "An error occured while reading file - 1"},
        {"x\t4\t5", "An error occured while casting xPoints to float."},
        {"3\t4", "An error occured while reading file - 2"},
        {"3\t4,5\t5", "An error occured while casting yPoints to float."},
        {"3\t4\t5\textra", "An error occured while casting y2Points to float."},
        {"3\t4\t", "An error occured while casting y2Points to float."},
    };
    for (const Case &c : cases) {
        const FrequencyResult result
            = parseFrequencyResult({" 1.5\t2\t3 ", c.bad, "7\t8\t9"});
        EXPECT_EQ(result.message, c.message) << c.bad.toStdString();
        ASSERT_EQ(result.points.size(), 1u);
        EXPECT_EQ(result.points[0].x, 1.5);
        EXPECT_EQ(result.points[0].y, 2);
        EXPECT_EQ(result.points[0].y2, 3);
    }
    const FrequencyResult good = parseFrequencyResult({"1e2\t-4\t0", "2\t5\t6"});
    EXPECT_TRUE(good.message.isEmpty());
    ASSERT_EQ(good.points.size(), 2u);
    EXPECT_EQ(good.points[0].x, 100);
    EXPECT_TRUE(parseFrequencyResult({}).points.empty());
}

TEST(NotchResultTest, TimeLinesAreOneNumberEach)
{
    const TimeResult good = parseTimeResult({"1", " -2.5e-3 "});
    EXPECT_TRUE(good.message.isEmpty());
    EXPECT_EQ(good.values, (std::vector<double> {1, -2.5e-3}));
    const TimeResult bad = parseTimeResult({"1", "2\t3", "4"});
    EXPECT_EQ(bad.message, "An error occured while casting yPoints to float.");
    EXPECT_EQ(bad.values, (std::vector<double> {1}));
}

// --- runs against a fake Scilab -----------------------------------------------------------------

class NotchRunTest : public ::testing::Test
{
protected:
    NotchRunSetup setupFor(const FakeScilab &fake, int timeoutMs = 30000)
    {
        return {fake.program(), QStringLiteral("/opt/scripts"), timeoutMs};
    }

    NotchRunOutcome runFrequency(const FakeScilab &fake, FrequencyResult &result,
                                 int timeoutMs = 30000)
    {
        NoProgress progress;
        return runFrequencyFilter(setupFor(fake, timeoutMs), {512, 2.5, 20, 300.25},
                                  frequencies, amplitudes, result, progress);
    }

    std::vector<double> frequencies {0, 4.36, 8.72};
    std::vector<double> amplitudes {7, 7, 0.125};
};

// The command line is an argument list: Scilab's options, the script, then -args with the
// numbers, the run folder and the data file inside it; the data file holds one CR LF line per
// bin; the result is read back and the private run folder is gone afterwards.
TEST_F(NotchRunTest, FrequencyRunPassesArgumentsAndReadsTheResult)
{
    FakeScilab fake("printf '0\\t7\\t7\\r\\n4.36\\t7\\t0.5\\r\\n8.72\\t0.125\\t0.1' > "
                    "\"$RUN/FunctPoints.txt\"");
    FrequencyResult result;
    const NotchRunOutcome outcome = runFrequency(fake, result);
    ASSERT_TRUE(outcome.ran) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.isEmpty());
    ASSERT_EQ(result.points.size(), 3u);
    EXPECT_EQ(result.points[1].y2, 0.5);

    const QStringList args = fake.arguments();
    ASSERT_EQ(args.size(), 13) << args.join(' ').toStdString();
    const QString run = args[11];
    EXPECT_EQ(args.mid(0, 3), (QStringList {"-nb", "-quit", "-scihome"}));
    EXPECT_EQ(args[3], run + "/scihome");
    EXPECT_EQ(args.mid(4, 7), (QStringList {"-f", "/opt/scripts/FilterFrequency.sce", "-args",
                                            "512", "2.5", "20", "300.25"}));
    EXPECT_EQ(args[12], run + "/DataPoints.txt");
    EXPECT_TRUE(run.startsWith(QDir::tempPath()));
    EXPECT_FALSE(QFileInfo::exists(run)) << "the run folder is removed";
    EXPECT_EQ(fake.data(), QByteArray("0\t7\r\n4.36\t7\r\n8.72\t0.125\r\n"));
}

TEST_F(NotchRunTest, TimeRunPassesColsFolderAndDataFile)
{
    FakeScilab fake("printf '1\\n2\\n' > \"$RUN/FunctPoints_3.txt\"");
    TimeResult result;
    NoProgress progress;
    const NotchRunOutcome outcome = runTimeFilter(setupFor(fake), 3, {0, 0.5, 1}, {3, -1, 2.5},
                                                  result, progress);
    ASSERT_TRUE(outcome.ran) << outcome.message.toStdString();
    EXPECT_EQ(result.values, (std::vector<double> {1, 2}));
    const QStringList args = fake.arguments();
    ASSERT_EQ(args.size(), 10);
    EXPECT_EQ(args.mid(4, 4), (QStringList {"-f", "/opt/scripts/CorrScanRes_2ndOrd.sce",
                                            "-args", "3"}));
    EXPECT_EQ(args[9], args[8] + "/DataPoints_Time.txt");
    EXPECT_EQ(fake.data(), QByteArray("0\t3\r\n0.5\t-1\r\n1\t2.5\r\n"));
}

// A run whose Scilab writes nothing says "File not found!" even when an earlier run left a
// result: every run has its own folder.
TEST_F(NotchRunTest, MissingOrStaleResultIsNotFound)
{
    FakeScilab writes("printf '1\\t2\\t3\\n' > \"$RUN/FunctPoints.txt\"");
    FrequencyResult result;
    ASSERT_TRUE(runFrequency(writes, result).ran);

    FakeScilab silent;
    const NotchRunOutcome outcome = runFrequency(silent, result);
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.message, "File not found!");
    EXPECT_EQ(outcome.kind, NotchMessageKind::ErrorDialog);
    EXPECT_TRUE(result.points.empty());

    FakeScilab folderInstead("mkdir \"$RUN/FunctPoints.txt\"");
    EXPECT_EQ(runFrequency(folderInstead, result).message, "File not found!");
}

// Scilab failing, hanging, or missing: "Could not execute Scilab." with the reason and Scilab's
// last output, and no result read even when one was written.
TEST_F(NotchRunTest, FailedScilabRunsSayWhy)
{
    struct Case
    {
        const char *name;
        QString body;
        int timeoutMs;
        QString mentions;
    };
    const Case cases[] = {
        {"exit status", "echo 'at line 12 of executed file'; echo 'Undefined variable: q' >&2; "
                        "printf '1\\t2\\t3\\n' > \"$RUN/FunctPoints.txt\"; exit 1",
         30000, "Undefined variable: q"},
        {"time limit", "echo started; sleep 20", 300, "did not end within 0.3 s"},
        {"crash", "kill -9 $$", 30000, "crashed"},
    };
    for (const Case &c : cases) {
        FakeScilab fake(c.body);
        FrequencyResult result;
        const NotchRunOutcome outcome = runFrequency(fake, result, c.timeoutMs);
        EXPECT_FALSE(outcome.ran) << c.name;
        EXPECT_TRUE(outcome.message.startsWith("Could not execute Scilab.\n")) << c.name;
        EXPECT_TRUE(outcome.message.contains(c.mentions)) << c.name << ": "
                                                          << outcome.message.toStdString();
        EXPECT_TRUE(result.points.empty()) << c.name;
    }
    NotchRunSetup missing {"/nonexistent/scilab-cli", "/opt/scripts"};
    FrequencyResult result;
    NoProgress progress;
    const NotchRunOutcome outcome
        = runFrequencyFilter(missing, {512, 2, 20, 300}, frequencies, amplitudes, result, progress);
    EXPECT_TRUE(outcome.message.startsWith("Could not execute Scilab.\n"));
}

TEST_F(NotchRunTest, CancelStopsScilab)
{
    class CancelAtOnce final : public Progress
    {
    public:
        void step(int64_t, int64_t) override { cancelled_ = true; }
        bool cancelled() const override { return cancelled_; }
        bool cancelled_ = false;
    } progress;
    // The fake marks the end of its wait: a run that waited for Scilab instead of stopping it
    // leaves the mark behind.
    FakeScilab fake("sleep 20; touch \"$FAKE/waited\"");
    FrequencyResult result;
    const NotchRunOutcome outcome = runFrequencyFilter(setupFor(fake), {512, 2, 20, 300},
                                                       frequencies, amplitudes, result, progress);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(fake.folder() + QStringLiteral("/waited")));
}

// Waits in the first step until the fake's console runs, then cancels (or, for a time limit that
// has passed meanwhile, goes on).
class StopOnceTheChildRuns final : public Progress
{
public:
    StopOnceTheChildRuns(const FakeScilab &fake, bool cancel) : fake_(fake), cancel_(cancel) { }
    void step(int64_t, int64_t) override
    {
        const QDeadlineTimer deadline(30000);
        while (fake_.childPid() == 0 && !deadline.hasExpired())
            QThread::msleep(10);
        cancelled_ = cancel_;
    }
    bool cancelled() const override { return cancelled_; }

private:
    const FakeScilab &fake_;
    bool cancel_;
    bool cancelled_ = false;
};

// Scilab's launcher starts the console as its child: stopping a run must end that child too, not
// leave it running on a removed folder. Each run is stopped once the child runs, by Cancel or by a
// time limit that has passed meanwhile.
TEST_F(NotchRunTest, CancelAndTimeLimitEndEveryProcessOfTheRun)
{
    struct Case
    {
        const char *name;
        bool cancel;
        int timeoutMs;
    };
    const Case cases[] = {{"Cancel", true, 600000}, {"time limit", false, 1}};
    for (const Case &c : cases) {
        FakeScilab fake(FakeScilab::childWaits());
        StopOnceTheChildRuns progress(fake, c.cancel);
        FrequencyResult result;
        const NotchRunOutcome outcome
            = runFrequencyFilter(setupFor(fake, c.timeoutMs), {512, 2, 20, 300}, frequencies,
                                 amplitudes, result, progress);
        EXPECT_EQ(outcome.cancelled, c.cancel) << c.name;
        EXPECT_EQ(outcome.message.contains("did not end within"), !c.cancel) << c.name;
        const qint64 child = fake.childPid();
        ASSERT_GT(child, 0) << c.name;
        EXPECT_TRUE(processEnds(child)) << c.name << ": Scilab " << child << " still runs";
    }
}

// A stopped run first asks its processes to end (SIGTERM), so that Scilab can remove what it keeps
// in the temporary folder; a console that ignores the request is killed after a moment all the
// same, and with it the whole group.
TEST_F(NotchRunTest, StoppingAsksScilabToEndBeforeKillingIt)
{
    struct Case
    {
        const char *name;
        QString body;
        bool endsWhenAsked;
    };
    const Case cases[] = {
        {"ends when asked", FakeScilab::childMarksTermination(), true},
        {"ignores the request", FakeScilab::childIgnoresTermination(), false},
    };
    for (const Case &c : cases) {
        FakeScilab fake(c.body);
        StopOnceTheChildRuns progress(fake, true);
        FrequencyResult result;
        const NotchRunOutcome outcome = runFrequencyFilter(
            setupFor(fake), {512, 2, 20, 300}, frequencies, amplitudes, result, progress);
        EXPECT_TRUE(outcome.cancelled) << c.name;
        EXPECT_EQ(QFileInfo::exists(fake.terminatedMark()), c.endsWhenAsked) << c.name;
        ASSERT_GT(fake.launcherPid(), 0) << c.name;
        EXPECT_TRUE(processGroupEnds(fake.launcherPid())) << c.name << ": the run's group lives";
    }
}

TEST(NotchScilabTest, LocationMustBeAnExecutableFile)
{
    FakeScilab fake;
    EXPECT_TRUE(scilabLocationAccepted(fake.program()));
    EXPECT_FALSE(scilabLocationAccepted(fake.folder()));
    EXPECT_FALSE(scilabLocationAccepted(fake.argsFile() + "-none"));
    EXPECT_FALSE(scilabLocationAccepted({}));
    QFile plain(fake.dataCopy());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(scilabLocationAccepted(fake.dataCopy()));
}

// --- curve file -----------------------------------------------------------------------------------

TEST(NotchCurveFileTest, WritesTwentyTwoCharacterColumns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("curve.dat");
    const std::vector<double> x {1.5, -0.25}, y {2, 1e-7}, longer {3, 4, 5};
    ASSERT_TRUE(writeCurveFile(path, {&x, &y, &longer}));
    EXPECT_EQ(readFile(path),
              QByteArray(" 1.50000000000000E+000\t 2.00000000000000E+000\t 3.00000000000000E+000\r\n"
                         "-2.50000000000000E-001\t 1.00000000000000E-007\t 4.00000000000000E+000\r\n"));

    // A short column writes nothing and leaves an older file as it was.
    const std::vector<double> shorter {1};
    EXPECT_FALSE(writeCurveFile(path, {&x, &shorter}));
    EXPECT_TRUE(readFile(path).startsWith(" 1.5"));
    EXPECT_FALSE(writeCurveFile(dir.filePath("missing/curve.dat"), {&x, &y}));

    // So does a disk that fills up in the file, with nothing left beside it.
    const QByteArray earlier = readFile(path);
    {
        FileSizeLimit disk(30);
        EXPECT_FALSE(writeCurveFile(path, {&x, &y}));
    }
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"curve.dat"});
}

// The signal handed to Scilab is written whole or not at all: a disk that fills up in it fails the
// write instead of giving Scilab a shorter signal.
TEST(NotchExchangeFileTest, ADiskThatFillsUpFailsTheWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.txt");
    const std::vector<double> x {1, 2, 3, 4}, y {0.5, 0.25, 0.125, 0.0625};
    ASSERT_TRUE(writeExchangeFile(path, x, y));
    const QByteArray whole = readFile(path);
    EXPECT_EQ(whole.count("\r\n"), 4);
    {
        FileSizeLimit disk(whole.size() / 2);
        EXPECT_FALSE(writeExchangeFile(path, x, y));
    }
    EXPECT_EQ(readFile(path), whole);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"data.txt"});
}

TEST(NotchCurveFileTest, ProposalIsTheCaptionUpToItsFirstDot)
{
    EXPECT_EQ(curveFileProposal("Notch Filter of scan.001"), "Notch Filter of scan");
    EXPECT_EQ(curveFileProposal("Notch Filter of scan"), "Notch Filter of scan");
}

// --- real Scilab ------------------------------------------------------------------------------------

// A line signal with a 40 Hz line and a stronger 300 Hz disturbance, both on bins (5 Hz apart, 512
// samples at 2560 Hz).
class NotchScilabInteropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PROGRAM("scilab-cli");
        TSXMPicture source, work, signal;
        fillLines(source, 512, 64, {{8, 1.0}, {60, 2.0}});
        ASSERT_TRUE(ComputeLineSpectrum(source, LineRate, work, signal, spectrum));
        ASSERT_NEAR(spectrum.Frequencies[60], 300, 1e-9);
        ASSERT_NEAR(spectrum.Frequencies[8], 40, 1e-9);
        setup = {defaultScilabPath(), QStringLiteral(VOVIZID_SHARE_DIR "/scilab"), 120000};
    }

    // Amplitude of the signal at frequency index k (cycles per line).
    static double amplitudeAt(const std::vector<double> &signal, int k)
    {
        double re = 0, im = 0;
        for (std::size_t j = 0; j < signal.size(); ++j) {
            re += signal[j] * std::cos(2 * Pi * k * double(j) / double(signal.size()));
            im += signal[j] * std::sin(2 * Pi * k * double(j) / double(signal.size()));
        }
        return 2 * std::hypot(re, im) / double(signal.size());
    }

    static double decibels(double ratio) { return 20 * std::log10(ratio); }

    static constexpr double LineRate = 5.0 / (2 * 1.09);
    LineSpectrum spectrum;
    NotchRunSetup setup;
};

TEST_F(NotchScilabInteropTest, FrequencyScriptRemovesTheDisturbance)
{
    FrequencyResult result;
    NoProgress progress;
    const NotchRunOutcome outcome = runFrequencyFilter(
        setup, {512, LineRate, 20, 300}, spectrum.Frequencies, spectrum.Amplitudes, result,
        progress);
    ASSERT_TRUE(outcome.ran) << outcome.message.toStdString();
    ASSERT_TRUE(outcome.message.isEmpty()) << outcome.message.toStdString();
    ASSERT_EQ(result.points.size(), spectrum.Amplitudes.size());
    const FrequencyPoint disturbance = result.points[60], line = result.points[8];
    EXPECT_NEAR(disturbance.x, 300, 1e-9);
    EXPECT_NEAR(disturbance.y, spectrum.Amplitudes[60], 1e-9 * disturbance.y);
    EXPECT_LE(disturbance.y2, disturbance.y * 0.01); // at least 40 dB down
    EXPECT_LT(std::abs(decibels(line.y2 / line.y)), 1.0);
}

TEST_F(NotchScilabInteropTest, TimeScriptRemovesTheDisturbance)
{
    TimeResult result;
    NoProgress progress;
    const NotchRunOutcome outcome = runTimeFilter(setup, 512, spectrum.Times, spectrum.TimeSignal,
                                                  result, progress);
    ASSERT_TRUE(outcome.ran) << outcome.message.toStdString();
    ASSERT_TRUE(outcome.message.isEmpty()) << outcome.message.toStdString();
    ASSERT_EQ(result.values.size(), 512u);
    EXPECT_LE(decibels(amplitudeAt(result.values, 60) / amplitudeAt(spectrum.TimeSignal, 60)),
              -40.0);
    EXPECT_LT(std::abs(decibels(amplitudeAt(result.values, 8) / amplitudeAt(spectrum.TimeSignal, 8))),
              1.0);
}

// Scilab stopped in the middle of a run (by Cancel, the time limit or the program's end) leaves
// nothing in the temporary folder: neither the run folder nor Scilab's own SCI_TMP_* folder,
// which Scilab removes only when it ends normally.
TEST_F(NotchScilabInteropTest, StoppedRunLeavesNothingInTheTemporaryFolder)
{
    PrivateTemporaryFolder temporary;
    // Cancels once Scilab has made its temporary folder somewhere below ours.
    class CancelOnceScilabRuns final : public Progress
    {
    public:
        explicit CancelOnceScilabRuns(const QString &folder) : folder_(folder) { }
        void step(int64_t, int64_t) override
        {
            QDirIterator it(folder_, {QStringLiteral("SCI_TMP_*")}, QDir::Dirs,
                            QDirIterator::Subdirectories);
            cancelled_ = cancelled_ || it.hasNext();
        }
        bool cancelled() const override { return cancelled_; }

    private:
        QString folder_;
        bool cancelled_ = false;
    } progress(temporary.path());
    TimeResult result;
    const NotchRunOutcome outcome = runTimeFilter(setup, 512, spectrum.Times, spectrum.TimeSignal,
                                                  result, progress);
    ASSERT_TRUE(outcome.cancelled) << outcome.message.toStdString();
    EXPECT_TRUE(temporary.entries().isEmpty()) << temporary.entries().join(' ').toStdString();
}

// A scan line whose topography (a broad bump) is stronger at low frequencies than the disturbance
// is: the script must still take the narrow 300 Hz line, not the bump.
TEST_F(NotchScilabInteropTest, TimeScriptLeavesBroadTopographyAlone)
{
    std::vector<double> line(512);
    for (std::size_t j = 0; j < line.size(); ++j) {
        const double u = (double(j) - 200) / 80;
        line[j] = 10 * std::exp(-u * u) + 0.5 * std::sin(2 * Pi * 60 * double(j) / 512);
    }
    ASSERT_GT(amplitudeAt(line, 1), amplitudeAt(line, 60));
    TimeResult result;
    NoProgress progress;
    const NotchRunOutcome outcome = runTimeFilter(setup, 512, spectrum.Times, line, result,
                                                  progress);
    ASSERT_TRUE(outcome.ran) << outcome.message.toStdString();
    ASSERT_EQ(result.values.size(), 512u);
    EXPECT_LE(decibels(amplitudeAt(result.values, 60) / amplitudeAt(line, 60)), -40.0);
    for (int k = 1; k <= 3; ++k)
        EXPECT_LT(std::abs(decibels(amplitudeAt(result.values, k) / amplitudeAt(line, k))), 1.0)
            << "bin " << k;
}

} // namespace
