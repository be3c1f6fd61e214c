// Tests of series lists: one header, many data files as frames of one channel.
#include "LoadTestSupport.h"

#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"
#include "data/QuelnorWriter.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

namespace {

class RecordingProgress : public Progress
{
public:
    void step(int64_t done, int64_t total) override { steps.emplace_back(int(done), int(total)); }
    bool cancelled() const override { return int(steps.size()) >= cancelAfter; }

    std::vector<std::pair<int, int>> steps;
    int cancelAfter = 1 << 30;
};

struct Series
{
    QuelnorFolder folder;
    OpenerStandIn dialogs;
    ImageDocument doc;
    QStringList lines;
};

// A header describing "f1.int" and three frames whose values are 10 * frame + pixel.
void makeSeries(Series &s, const HeaderSpec &h)
{
    const QString header = s.folder.write("scan.txt", newLayoutHeader(h));
    s.lines = QStringList {header, "f1.int", "f2.int", "f3.int"};
    for (int frame = 0; frame < 3; ++frame)
        s.folder.write(
            QString("f%1.int").arg(frame + 1),
            int32Bytes({10 * frame + 1, 10 * frame + 2, 10 * frame + 3, 10 * frame + 4}));
}

HeaderSpec seriesHeader()
{
    HeaderSpec h;
    h.speed = " 10 lines/s";
    h.blocks = {{"f1.int", "Height", "2", "nm", "1"}};
    return h;
}

} // namespace

TEST(LoadSeries, FramesFollowTheListAndShareTheFirstDescription)
{
    Series s;
    makeSeries(s, seriesHeader());
    RecordingProgress progress;
    const bool aborted
        = s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs, &progress));
    ASSERT_FALSE(aborted) << s.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(s.doc.ChannelNames, QStringList {"Height"});
    ASSERT_EQ(s.doc.frameCount(0), 3);
    for (int frame = 0; frame < 3; ++frame) {
        const TSXMPicture &pic = *s.doc.Pictures[0][size_t(frame)];
        // Top row stored first: value * 2 + 1.
        EXPECT_DOUBLE_EQ(pic.Rows[1][0], (10 * frame + 1) * 2 + 1) << frame;
        EXPECT_DOUBLE_EQ(pic.Rows[0][1], (10 * frame + 4) * 2 + 1) << frame;
        EXPECT_EQ(pic.ScanPara.PhysUnit, "nm");
        EXPECT_DOUBLE_EQ(pic.ScanPara.Speed, 10); // 1.13 keeps the written figure
    }
    EXPECT_EQ(s.doc.DataFileNames, (QStringList {s.lines[0], "f3.int", "f2.int", "f1.int"}));
    EXPECT_EQ(progress.steps, (std::vector<std::pair<int, int>> {{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_FALSE(s.doc.ScanInfoLines.isEmpty());
}

TEST(LoadSeries, SpeedDependsOnTheVersion)
{
    struct Case
    {
        const char *name;
        QByteArray version;
        QByteArray speedLine; // replaces the Speed entry
        double speed; // < 0: aborted with the Speed message
    };
    const Case cases[] = {
        {"1.13 keeps", "1.13", "Speed      :  10 lines/s", 10},
        {"1.11 halves", "1.11", "Speed      :  10 lines/s", 5},
        {"1.11 one blank", "1.11", "Speed      : 10 lines/s", 5},
        {"1.12 one blank", "1.12", "Speed      : 10 lines/s", 5},
        {"1.12 two blanks", "1.12", "Speed      :  10 lines/s", 5},
        {"1.11 no unit", "1.11", "Speed      :  10", 5},
        {"ASCII import's line", "1.13", "Speed      : 1.000 ; lines/sec", 1},
        {"semicolon without blank", "1.10", "Speed      : 4;lines/sec", 2},
        {"decimal comma", "1.13", "Speed:2,5 lines/s", 2.5},
        {"no number", "1.13", "Speed      : fast lines/s", -1},
        {"nothing after the colon", "1.11", "Speed      :", -1},
        {"no colon", "1.11", "Speed 10 lines/s", -1},
    };
    for (const Case &c : cases) {
        Series s;
        HeaderSpec h = seriesHeader();
        h.version = c.version;
        QByteArray text = newLayoutHeader(h);
        text.replace("Speed      :  10 lines/s", c.speedLine);
        makeSeries(s, h);
        s.folder.write("scan.txt", text);
        const bool aborted
            = s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs));
        if (c.speed < 0) {
            EXPECT_TRUE(aborted) << c.name;
            EXPECT_EQ(s.dialogs.texts(),
                      QStringList {"An error occured while getting Speed\nLoad aborted"})
                << c.name;
        } else {
            ASSERT_FALSE(aborted) << c.name << s.dialogs.texts().join('|').toStdString();
            EXPECT_DOUBLE_EQ(s.doc.Pictures[0][0]->ScanPara.Speed, c.speed) << c.name;
        }
    }
}

TEST(LoadSeries, FailuresAbortWithTheirMessage)
{
    struct Case
    {
        const char *name;
        std::function<void(Series &)> spoil;
        QString message;
    };
    const Case cases[] = {
        {"missing data file", [](Series &s) { QFile::remove(s.folder.path("f2.int")); },
         "File f2.int does not exist\nin "},
        {"short data file",
         [](Series &s) {
             s.folder.write("f3.int", int32Bytes({1, 2}));
         },
         "File sizes do not match!\n"},
        {"data file outside the list's folder",
         [](Series &s) {
             QDir(s.folder.folder()).mkdir("sub");
             s.folder.write("sub/f2.int", int32Bytes({1, 2, 3, 4}));
             s.lines[2] = "sub/f2.int";
         },
         "File sub/f2.int does not exist\nin "},
        {"no data line", [](Series &s) { s.lines = s.lines.mid(0, 1); },
         "The list names no data file!"},
        {"missing header", [](Series &s) { s.lines[0] = s.folder.path("none.txt"); },
         "none.txt not found!"},
        {"empty list", [](Series &s) { s.lines.clear(); }, "The list names no data file!"},
        {"header larger than any header",
         [](Series &s) { QFile(s.lines[0]).resize(TLoadState::MaxHeaderBytes + 1); },
         "scan.txt can't be read!"},
        {"no pixels",
         [](Series &s) {
             HeaderSpec h = seriesHeader();
             h.yPixel = "";
             s.folder.write("scan.txt", newLayoutHeader(h));
         },
         "No Pixel in Y found!\nLoad aborted"},
    };
    for (const Case &c : cases) {
        Series s;
        makeSeries(s, seriesHeader());
        c.spoil(s);
        const bool aborted
            = s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs));
        EXPECT_TRUE(aborted) << c.name;
        const QStringList texts = s.dialogs.texts();
        const bool found = std::any_of(texts.begin(), texts.end(),
                                       [&](const QString &t) { return t.contains(c.message); });
        EXPECT_TRUE(found) << c.name << ": " << texts.join('|').toStdString();
    }
}

TEST(LoadSeries, FramesOfOtherKindsStayAsCreated)
{
    // Only .int and .sin frames hold pixels; a table in the list is no size error.
    Series s;
    makeSeries(s, seriesHeader());
    s.folder.write("notes.dat", "a\tb\r\n");
    s.lines[2] = "notes.dat";
    ASSERT_FALSE(s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs)))
        << s.dialogs.texts().join('|').toStdString();
    ASSERT_EQ(s.doc.frameCount(0), 3);
    const TSXMPicture &table = *s.doc.Pictures[0][1];
    EXPECT_EQ(table.XPixel, 2);
    EXPECT_EQ(table.Rows[0][0], 0);
    EXPECT_EQ(table.Rows[1][1], 0);
    EXPECT_DOUBLE_EQ(s.doc.Pictures[0][2]->Rows[1][0], 21 * 2 + 1); // the frame after it loads
}

TEST(LoadSeries, CancelStopsBetweenFrames)
{
    Series s;
    makeSeries(s, seriesHeader());
    RecordingProgress progress;
    progress.cancelAfter = 2;
    EXPECT_TRUE(
        s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs, &progress)));
    EXPECT_EQ(progress.steps.size(), 2u);
    EXPECT_TRUE(s.dialogs.shown.empty());
}

TEST(LoadSeries, ListFileLinesWithAnyLineEnd)
{
    QuelnorFolder folder;
    const QString path
        = folder.write("run.lst", "/data/scan.txt\r\nf1.int\nf2.int\rf3.int\r\n\r\n");
    EXPECT_EQ(readListFile(path), (QStringList {"/data/scan.txt", "f1.int", "f2.int", "f3.int"}));
    EXPECT_TRUE(readListFile(folder.path("none.lst")).isEmpty());
}

TEST(LoadSeries, HeadersThisProgramWritesLoadInAList)
{
    // A saved picture's fresh header, listed with two data files of its size.
    QuelnorFolder folder;
    OpenerStandIn dialogs;
    TSXMPicture pic;
    ASSERT_TRUE(pic.SetPictureSize(2, 2));
    pic.ScanPara.Speed = 3;
    pic.ScanPara.XScanRange = pic.ScanPara.YScanRange = 100;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            pic.Rows[r][c] = 10 * r + c;
    pic.FindMinMax();
    const QString header = folder.path("saved.txt");
    ASSERT_TRUE(SaveQuelnorFile(pic, "Height", {}, header, QuelnorSinKind).ok);
    folder.write("b.sin", float32Bytes({5, 6, 7, 8}));

    ImageDocument doc;
    const bool aborted = dialogs.report(
        LoadQuelnorSeries({header, "saved.sin", "b.sin"}, "run.lst", doc, dialogs));
    ASSERT_FALSE(aborted) << dialogs.texts().join('|').toStdString();
    ASSERT_EQ(doc.frameCount(0), 2);
    // The writer doubles Speed for the header reader, which halves it; a 1.13 list keeps it.
    EXPECT_DOUBLE_EQ(doc.Pictures[0][0]->ScanPara.Speed, 6);
    EXPECT_DOUBLE_EQ(doc.Pictures[0][0]->Rows[1][1], 11);
    EXPECT_DOUBLE_EQ(doc.Pictures[0][1]->Rows[0][1], 6);
}

// What the files are decides the message, and memory is asked for last, for all frames together:
// before the first frame is made, and with sizes no machine has, so that the message is the same
// on every machine.
TEST(LoadSeries, FilesAreCheckedBeforeAllFramesTogetherAreCheckedAgainstMemory)
{
    struct Case
    {
        const char *name;
        const char *side;
        const char *file;
        qint64 bytes; // of a file of zeros; 0: `table` is the file
        QByteArray table;
        int frames;
        QString message;
    };
    const Case cases[] = {
        // Frames of about 200 MB each: one fits, ten thousand do not. The data file is no .int or
        // .sin, so it stays zeros; it holds a byte per value, as such a file must.
        {"frames that fit alone", "4000", "x.raw", 4000 * 4000, {}, 10000, "Can't get memory!"},
        // 120 TB of frames in files too short for one of them.
        {"files too short", "100000", "t.dat", 0, "x\ty\tz\tp\r\n1\t2\t3\t4\r\n5\t6\t78", 1000,
         "File sizes do not match!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Series s;
        HeaderSpec h = seriesHeader();
        h.xPixel = h.yPixel = c.side;
        h.blocks = {{c.file, "Height", "", "", ""}};
        s.folder.write("scan.txt", newLayoutHeader(h));
        s.folder.write(c.file, c.table);
        if (c.bytes > 0) {
            ASSERT_TRUE(QFile(s.folder.path(c.file)).resize(c.bytes));
        }
        s.lines = QStringList {s.folder.path("scan.txt")};
        for (int i = 0; i < c.frames; ++i)
            s.lines.append(c.file);
        int created = 0;
        s.doc.onChannelCreated = [&](const QString &, int, int, int) { ++created; };
        EXPECT_TRUE(s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs)));
        EXPECT_EQ(s.dialogs.texts(), QStringList {c.message});
        EXPECT_EQ(created, 0);
        EXPECT_TRUE(s.doc.Pictures[0].empty());
    }
}

TEST(LoadSeries, FramesNoDataFileCanHoldAreRefusedBeforeTheChannel)
{
    // Frames that are no .int or .sin stay zeros of the header's size; a header may state any
    // size, so some data file of the list must be able to hold that many values. Three 24-byte
    // tables once opened as 20000 x 20000 frames at a 4.3 GB peak.
    const QByteArray table24 = "x\ty\tz\tp\r\n1\t2\t3\t4\r\n5\t6\t78";
    struct Case
    {
        const char *name;
        QByteArray side; // pixels in x and in y
        std::vector<std::pair<QString, QByteArray>> frames;
        bool loads;
    };
    const Case cases[] = {
        {"three 24-byte tables for 20000 x 20000",
         "20000",
         {{"a.dat", table24}, {"b.dat", table24}, {"c.dat", table24}},
         false},
        {"tables of as many cells as pixels", "2", {{"a.dat", "1\t2\r\n3\t4\r\n"}}, true},
        {"tables of fewer cells than pixels",
         "2",
         {{"a.dat", "1\t2\t3\r\n"}, {"b.dat", "1\t2\t3\r\n"}},
         false},
        {"other kinds, one byte per value", "3", {{"a.raw", QByteArray(8, 'v')}}, true},
        {"other kinds, a byte too few", "3", {{"a.raw", QByteArray(7, 'v')}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Series s;
        HeaderSpec h = seriesHeader();
        h.xPixel = h.yPixel = c.side;
        h.blocks = {{c.frames.front().first.toUtf8(), "Height", "", "", ""}};
        s.lines = QStringList {s.folder.write("scan.txt", newLayoutHeader(h))};
        for (const auto &[name, bytes] : c.frames) {
            s.folder.write(name, bytes);
            s.lines.append(name);
        }
        int created = 0;
        s.doc.onChannelCreated = [&](const QString &, int, int, int) { ++created; };
        const bool aborted
            = s.dialogs.report(LoadQuelnorSeries(s.lines, "run.lst", s.doc, s.dialogs));
        if (c.loads) {
            ASSERT_FALSE(aborted) << s.dialogs.texts().join('|').toStdString();
            EXPECT_EQ(s.doc.Pictures[0][0]->XPixel, c.side.toInt());
            EXPECT_EQ(s.doc.Pictures[0][0]->Rows[0][0], 0);
            continue;
        }
        EXPECT_TRUE(aborted);
        EXPECT_EQ(s.dialogs.texts(), QStringList {"File sizes do not match!\n"});
        EXPECT_EQ(created, 0);
        EXPECT_TRUE(s.doc.Pictures[0].empty());
    }
}
