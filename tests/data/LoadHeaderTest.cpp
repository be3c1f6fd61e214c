// Tests of the Quelnor header scanner and both header layouts.
#include "LoadTestSupport.h"

#include "data/ChannelChooser.h"
#include "data/load.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

namespace {

// A load state scanning `text` directly.
TLoadState stateOn(const QByteArray &text, LoadDialogue &dialogue = unattendedLoad())
{
    // The state scans text placed straight into HeaderStream, so no file is needed. By default,
    // load messages go to unattendedLoad().
    TLoadState state(dialogue);
    state.HeaderStream.load(text);
    return state;
}

// dialogs is declared first and so is constructed before state, which is built on it.
struct Analysed
{
    OpenerStandIn dialogs;
    TLoadState state {dialogs};
};

// Writes the headers and runs PrepareFileList and AnalyseHeaderFile with every channel chosen.
void analyse(Analysed &a, QuelnorFolder &folder, const std::vector<QByteArray> &headers)
{
    // Headers are named scan0.txt, scan1.txt and so on, which is why SubfileNames[0] is
    // "scan0.txt".
    QStringList paths;
    for (size_t i = 0; i < headers.size(); ++i)
        paths << folder.write(QString("scan%1.txt").arg(i), headers[i]);
    AllChannelsChooser chooser;
    a.state.PrepareFileList(paths);
    // The analysis result goes through report, so its messages land in a.dialogs.
    a.dialogs.report(a.state.AnalyseHeaderFile(chooser));
}

std::vector<BlockSpec> twoBlocks()
{
    return {{"a.int", "Topography", "0.5", "nm", "10"}, {"b.sin", "Current", "2", "nA", ""}};
}

} // namespace

TEST(LoadHeaderScan, SeekKeyIgnoresCaseAndLineStartsAndStopsAtTheEnd)
{
    // "abc " is 4 bytes and "YCENTER" is 7, so position 11 means the stream stops right after the
    // matched key, on the colon.
    TLoadState s = stateOn("abc YCENTER: 1\r\nxcenterZ\r\nlast");
    EXPECT_TRUE(s.SeekKey("yCenter"));
    EXPECT_EQ(s.HeaderStream.position(), 11);
    EXPECT_TRUE(s.SeekKey("xCenter")); // inside a longer word
    // Only "last" remains, which is shorter than the key, so the search fails and leaves the
    // stream at the end.
    EXPECT_FALSE(s.SeekKey("lastX")); // would run past the end
    EXPECT_TRUE(s.HeaderStream.atEnd());
}

TEST(LoadHeaderScan, FindKeyWrapsOnceAndRestoresThePositionWhenMissing)
{
    // Position 12 is inside "second". The search for "first" wraps to the start and ends at 5,
    // just past the key. A key found nowhere puts the stream back at 12.
    TLoadState s = stateOn("first: 1\r\nsecond: 2\r\n");
    s.HeaderStream.seek(12);
    EXPECT_TRUE(s.FindKey("FIRST"));
    EXPECT_EQ(s.HeaderStream.position(), 5);
    s.HeaderStream.seek(12);
    EXPECT_FALSE(s.FindKey("third"));
    EXPECT_EQ(s.HeaderStream.position(), 12);
}

TEST(LoadHeaderScan, SkipToColonStaysOnItsLine)
{
    // The scan fails at the line's end and stops before the CR at 3. From 5 it finds the colon,
    // and the value keeps its leading blank.
    TLoadState s = stateOn("key\r\nother: 1");
    EXPECT_FALSE(s.SkipToColon());
    EXPECT_EQ(s.HeaderStream.position(), 3); // before the CR
    s.HeaderStream.seek(5);
    EXPECT_TRUE(s.SkipToColon());
    EXPECT_EQ(s.ReadValue(), " 1");
}

TEST(LoadHeaderScan, ReadValueEndsLinesAtCrCrLfOrLf)
{
    struct Case
    {
        const char *name;
        QByteArray text;
    };
    // The final read past the last line returns an empty value. The tab case shows TABs removed
    // from values: "o\tne" reads "one".
    const Case cases[] = {{"CR", "one\rtwo\rthree"},
                          {"CRLF", "one\r\ntwo\r\nthree\r\n"},
                          {"LF", "one\ntwo\nthree\n"},
                          {"tabs dropped", "o\tne\r\ntw\to\nthree"}};
    for (const Case &c : cases) {
        TLoadState s = stateOn(c.text);
        EXPECT_EQ(s.ReadValue(), "one") << c.name;
        EXPECT_EQ(s.ReadValue(), "two") << c.name;
        EXPECT_EQ(s.ReadValue(), "three") << c.name;
        EXPECT_EQ(s.ReadValue(), "") << c.name;
    }
}

TEST(LoadHeaderScan, ReadValueGuessesTheEncodingAndCutsAt255Utf8Bytes)
{
    struct Case
    {
        const char *name;
        QByteArray raw;
        QString expected;
    };
    const QByteArray microUtf8 = "\xC2\xB5m";
    // In the Latin-1 cut case, 200 single bytes each become two UTF-8 bytes, so the value is also
    // cut to 127 characters (254 bytes).
    const Case cases[] = {
        {"ASCII", "nm", "nm"},
        {"UTF-8", microUtf8, QString::fromUtf8("µm")},
        {"Latin-1", "\xB5m", QString::fromUtf8("µm")},
        {"BOM", "\xEF\xBB\xBF\xC2\xB5m", QString::fromUtf8("µm")},
        {"Windows-1252 euro", "5 \x80", QString::fromUtf8("5 €")},
        {"ASCII cut", QByteArray(300, 'a'), QString(255, 'a')},
        // 127 two-byte characters fit in 254 bytes; the 128th would split at byte 255.
        {"UTF-8 cut at a character", microUtf8.left(2).repeated(200), QString(127, QChar(0xB5))},
        {"Latin-1 grows when converted", QByteArray(200, '\xB5'), QString(127, QChar(0xB5))},
    };
    for (const Case &c : cases) {
        TLoadState s = stateOn(c.raw + "\r\n");
        const QString value = s.ReadValue();
        EXPECT_EQ(value, c.expected) << c.name;
        // Whatever the source encoding, the UTF-8 form of a value never exceeds 255 bytes.
        EXPECT_LE(value.toUtf8().size(), 255) << c.name;
    }
}

TEST(LoadHeaderScan, ReadFloatValueTakesEitherSeparatorAndReportsJunk)
{
    OpenerStandIn dialogs;
    // Comma and point both work as decimal separators, and blanks around the number are ignored.
    EXPECT_DOUBLE_EQ(stateOn(" 1,5\r\n", dialogs).ReadFloatValue(), 1.5);
    EXPECT_DOUBLE_EQ(stateOn(" -2.25E3 \r\n", dialogs).ReadFloatValue(), -2250);
    EXPECT_TRUE(dialogs.shown.empty());
    // Junk yields 1 plus an Information message quoting the text. The shared dialogs prove the
    // earlier reads showed nothing.
    EXPECT_DOUBLE_EQ(stateOn("abc\r\n", dialogs).ReadFloatValue(), 1);
    ASSERT_EQ(dialogs.texts(), QStringList {"\"abc\" is no valid float!\n 1 is assumed!"});
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Information);
}

TEST(LoadHeaderScan, ReadSpeedHalvesTheNumberBeforeTheSemicolon)
{
    // The number before the semicolon is halved: 20.5 gives 10.25 and "3,5" gives 1.75. Junk gives
    // 0, and so does a header without a Speed key.
    EXPECT_DOUBLE_EQ(stateOn("Speed      : 20.5 ; lines/s\r\n").ReadSpeed(), 10.25);
    EXPECT_DOUBLE_EQ(stateOn("Speed      : 3,5\r\n").ReadSpeed(), 1.75);
    EXPECT_DOUBLE_EQ(stateOn("Speed      : fast\r\n").ReadSpeed(), 0);
    EXPECT_DOUBLE_EQ(stateOn("xPixel     : 2\r\n").ReadSpeed(), 0);
}

// Every line ending reads the same header the same way.
class LoadNewHeader : public testing::TestWithParam<const char *>
{
};

TEST_P(LoadNewHeader, ReadsScanKeysAndBlocks)
{
    HeaderSpec h;
    h.eol = GetParam();
    // An empty yRange and yUnit take the x values. The Latin-1 micro sign must read as µ, and the
    // trailing blanks in xPixel must not break the integer.
    h.xRange = "1,5";
    h.yRange = "";
    h.xUnit = "\xB5m"; // Latin-1 micro sign
    h.yUnit = "";
    h.speed = "20.5 ; lines/s";
    h.xPixel = "3  ";
    h.yPixel = "4";
    h.xCenter = "-7.5";
    h.yCenter = "2";
    h.angle = "90";
    h.blocks = twoBlocks();
    // The quoted name must come back unquoted in SubfileNames and AllSubfiles.
    h.blocks[1].fileName = "\"b.sin\"";
    QuelnorFolder folder;
    Analysed a;
    analyse(a, folder, {newLayoutHeader(h)});

    const TScanPara &p = a.state.ScanPara;
    EXPECT_EQ(a.state.FileVersion, "1.13");
    EXPECT_DOUBLE_EQ(p.XScanRange, 1.5);
    EXPECT_DOUBLE_EQ(p.YScanRange, 1.5); // missing: same as x
    EXPECT_EQ(p.XPhysUnit, QString::fromUtf8("µm"));
    EXPECT_EQ(p.YPhysUnit, QString::fromUtf8("µm"));
    EXPECT_DOUBLE_EQ(p.Speed, 10.25);
    EXPECT_EQ(p.xPixel, 3);
    EXPECT_EQ(p.yPixel, 4);
    EXPECT_DOUBLE_EQ(p.xCenter, -7.5);
    EXPECT_DOUBLE_EQ(p.yCenter, 2);
    EXPECT_DOUBLE_EQ(p.Angle, 90);
    EXPECT_EQ(a.state.SubfileCount, 2);
    // Index 0 of SubfileNames and SubfileCaptions belongs to the header itself, so subfiles sit at
    // indices 1 to SubfileCount.
    EXPECT_EQ(a.state.SubfileNames, (QStringList {"scan0.txt", "a.int", "b.sin"}));
    EXPECT_EQ(a.state.SubfileCaptions[1], "Topography");
    EXPECT_EQ(a.state.SubfileCaptions[2], "Current");
    EXPECT_EQ(a.state.SelectedCaptions, (QStringList {"Topography", "Current"}));
    // AllSubfiles holds the data file names of every header without the header names, while
    // SelectedCaptions holds only the captions.
    EXPECT_EQ(a.state.AllSubfiles, (QStringList {"a.int", "b.sin"}));
    EXPECT_TRUE(a.dialogs.shown.empty()) << a.dialogs.texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(LineEnds, LoadNewHeader, testing::Values("\r\n", "\r", "\n"));

TEST(LoadHeaderVersions, RefusesWhatItDoesNotKnowWithItsMessage)
{
    struct Case
    {
        const char *name;
        QByteArray header;
        QString message;
    };
    HeaderSpec base;
    base.blocks = twoBlocks();
    HeaderSpec blankAfterVersion = base;
    // A single trailing blank is enough to refuse the version.
    blankAfterVersion.version = "1.13 ";
    HeaderSpec unknown = base;
    unknown.version = "2.0";
    HeaderSpec noVersion = base;
    noVersion.version = "";
    HeaderSpec noX = base;
    noX.xPixel = "";
    HeaderSpec zeroY = base;
    zeroY.yPixel = "0";
    HeaderSpec junkX = base;
    junkX.xPixel = "many";
    HeaderSpec junkAngle = base;
    junkAngle.angle = "steep";
    QByteArray yBeforeX = newLayoutHeader(base);
    // The swap relies on the base writing these two lines exactly so. It shows that yPixel is only
    // sought after xPixel.
    yBeforeX.replace("xPixel     : 2\r\nyPixel     : 2", "yPixel     : 2\r\nxPixel     : 2");
    const Case cases[] = {
        {"blank after version", newLayoutHeader(blankAfterVersion),
         "This File-Version is not supported!"},
        {"unknown version", newLayoutHeader(unknown), "This File-Version is not supported!"},
        {"no version", newLayoutHeader(noVersion), "This File-Version is not supported!"},
        {"no xPixel", newLayoutHeader(noX), "No Pixel in X found!\nLoad aborted"},
        {"zero yPixel", newLayoutHeader(zeroY), "No Pixel in Y found!\nLoad aborted"},
        {"yPixel before xPixel", yBeforeX, "No Pixel in Y found!\nLoad aborted"},
        {"non-numeric xPixel", newLayoutHeader(junkX),
         "\"many\" is an invalid integer\nLoad aborted"},
        {"non-numeric angle", newLayoutHeader(junkAngle), "\"steep\" is an invalid float"},
    };
    for (const Case &c : cases) {
        QuelnorFolder folder;
        Analysed a;
        analyse(a, folder, {c.header});
        // Every refusal, whatever its message, leaves no subfiles.
        EXPECT_EQ(a.state.SubfileCount, 0) << c.name;
        EXPECT_TRUE(a.dialogs.texts().contains(c.message))
            << c.name << ": " << a.dialogs.texts().join('|').toStdString();
    }
}

TEST(LoadHeaderVersions, MissingFirstFileIsReported)
{
    OpenerStandIn dialogs;
    TLoadState state(dialogs);
    AllChannelsChooser chooser;
    state.PrepareFileList({"/nonexistent/folder/scan.txt"});
    dialogs.report(state.AnalyseHeaderFile(chooser));
    EXPECT_EQ(state.SubfileCount, 0);
    EXPECT_EQ(dialogs.texts(), QStringList {"/nonexistent/folder/scan.txt not found!"});
    // FileFolder is set from the path, with its trailing slash, even though the file is missing.
    EXPECT_EQ(state.FileFolder, "/nonexistent/folder/");
}

TEST(LoadHeaderBlocks, MatchesFileNamesExactlyAndKeepsCaptionsInTheirBlock)
{
    HeaderSpec h;
    h.blocks = {{"stop.int", "", "3", "", ""}, // no caption: its own name, not the next one's
                {"top.int", "Top", "5", "", ""},
                {"", "Nameless", "", "", ""}}; // skipped by both passes
    const QByteArray header = newLayoutHeader(h);
    QuelnorFolder folder;
    Analysed a;
    analyse(a, folder, {header});
    // Only two subfiles count, because the nameless block is skipped.
    ASSERT_EQ(a.state.SubfileCount, 2);
    EXPECT_EQ(a.state.SubfileCaptions[1], "stop.int");
    EXPECT_EQ(a.state.SubfileCaptions[2], "Top");
    EXPECT_EQ(a.state.AllSubfiles, (QStringList {"stop.int", "top.int"}));

    // A fresh state on the same text, with the version set by hand, since no analysis ran to set
    // it.
    TLoadState s = stateOn(header);
    s.FileVersion = "1.13";
    EXPECT_DOUBLE_EQ(s.ReadSubfileScale("top.int"), 5);
    // A full path matches the entry by its file name.
    EXPECT_DOUBLE_EQ(s.ReadSubfileScale(folder.path("stop.int")), 3);
    // "op.int" is only a tail of the other names and matches no entry, so the default scale 1
    // comes back.
    EXPECT_DOUBLE_EQ(s.ReadSubfileScale("op.int"), 1);
}

TEST(LoadHeaderBlocks, StopsAt256BlocksAndStillListsThemForEveryFile)
{
    HeaderSpec h;
    // 257 blocks, one more than the limit.
    for (int i = 0; i < 257; ++i)
        h.blocks.push_back({"c" + QByteArray::number(i) + ".int", "", "", "", ""});
    QuelnorFolder folder;
    Analysed a;
    analyse(a, folder, {newLayoutHeader(h)});
    // The first 256 blocks, c0 to c255, are kept and the load goes on; only the message reports
    // the excess.
    EXPECT_EQ(a.state.SubfileCount, 256);
    EXPECT_EQ(a.state.AllSubfiles.size(), 256);
    EXPECT_EQ(a.state.AllSubfiles.back(), "c255.int");
    EXPECT_TRUE(a.dialogs.texts().contains("Too many files to open! - Skip a few."));
}

TEST(LoadHeaderBlocks, SeveralHeadersAreComparedFileByFile)
{
    HeaderSpec two;
    two.blocks = twoBlocks();
    HeaderSpec three = two;
    three.blocks.push_back({"c.int", "", "", "", ""});
    HeaderSpec one = two;
    one.blocks.pop_back();
    HeaderSpec bigger = two;
    bigger.xPixel = "4";
    struct Case
    {
        const char *name;
        std::vector<HeaderSpec> headers;
        QString message; // empty: accepted
    };
    const Case cases[] = {
        {"equal", {two, two}, ""},
        {"2 and 3", {two, three}, "Files have different count of subfiles!"},
        // 3 + 1 = 2 + 2 in total, which once passed
        {"3 and 1", {three, one}, "Files have different count of subfiles!"},
        {"pixel counts differ", {two, bigger}, "Files have different pixel counts!\nLoad aborted"},
    };
    for (const Case &c : cases) {
        std::vector<QByteArray> texts;
        for (const HeaderSpec &h : c.headers)
            texts.push_back(newLayoutHeader(h));
        QuelnorFolder folder;
        Analysed a;
        analyse(a, folder, texts);
        if (c.message.isEmpty()) {
            EXPECT_EQ(a.state.SubfileCount, 2) << c.name;
            // AllSubfiles repeats each header's names, once per header, in header order.
            EXPECT_EQ(a.state.AllSubfiles, (QStringList {"a.int", "b.sin", "a.int", "b.sin"}));
        } else {
            EXPECT_EQ(a.state.SubfileCount, 0) << c.name;
            EXPECT_TRUE(a.dialogs.texts().contains(c.message)) << c.name;
        }
    }
}

TEST(LoadHeaderBlocks, ChannelChoicePrunesEveryList)
{
    HeaderSpec h;
    h.blocks = twoBlocks();
    h.blocks.push_back({"c.dat", "Spectra", "", "", ""});
    QuelnorFolder folder;
    // Two identical headers, each with three blocks.
    QStringList paths {folder.write("s1.txt", newLayoutHeader(h)),
                       folder.write("s2.txt", newLayoutHeader(h))};
    OpenerStandIn dialogs;
    TLoadState state(dialogs);
    // The chooser names 3, 1 and 7. The result keeps the first and third blocks in header order,
    // and 7 matches no block.
    ListChannelsChooser chooser({3, 1, 7});
    state.PrepareFileList(paths);
    state.AnalyseHeaderFile(chooser);
    // The chooser is asked once for all headers, and its choice prunes both headers' lists.
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(state.SubfileCount, 2);
    EXPECT_EQ(state.SubfileNames, (QStringList {"s1.txt", "a.int", "c.dat"}));
    EXPECT_EQ(state.SelectedCaptions, (QStringList {"Topography", "Spectra"}));
    EXPECT_EQ(state.AllSubfiles, (QStringList {"a.int", "c.dat", "a.int", "c.dat"}));

    ListChannelsChooser none({});
    // A default-built state with an empty choice ends with no subfiles, so the load cannot go on.
    TLoadState cancelled;
    cancelled.PrepareFileList(paths);
    cancelled.AnalyseHeaderFile(none);
    EXPECT_EQ(cancelled.SubfileCount, 0);
}

TEST(LoadOldHeader, ReadsBothOldVersions)
{
    // Version 1 has no caption lines, so captions fall back to file names. The unit in "ScanRange
    // [nm]" serves both axes, and Speed 8 is halved to 4.
    const QByteArray v1 = "Version : 1\r\n"
                          "ScanRange [nm]: 250\r\n"
                          "Speed : 8 lines/s\r\n"
                          "Pixel in X : 3\r\n"
                          "Pixel in Y : 2\r\n"
                          "Files\r\n"
                          "topo.int\r\n0.1\r\nnm\r\n"
                          "curr.sin\r\n2\r\nnA\r\n"
                          "\r\n";
    // Version 1.01 adds a caption line per file. Its range unit is a Latin-1 micro sign, and its
    // range uses a comma decimal.
    const QByteArray v101 = "Version : 1.01\r\n"
                            "ScanRange [\xB5m]: 2,5\r\n"
                            "Speed : 8\r\n"
                            "Pixel in X : 3\r\n"
                            "Pixel in Y : 2\r\n"
                            "Files\r\n"
                            "topo.int\r\nHeight\r\n0.1\r\nnm\r\n"
                            "curr.sin\r\nCurrent\r\n2\r\nnA\r\n"
                            ";end\r\n";
    {
        QuelnorFolder folder;
        Analysed a;
        analyse(a, folder, {v1});
        const TScanPara &p = a.state.ScanPara;
        EXPECT_EQ(p.XPhysUnit, "nm");
        EXPECT_EQ(p.YPhysUnit, "nm");
        EXPECT_DOUBLE_EQ(p.XScanRange, 250);
        EXPECT_DOUBLE_EQ(p.YScanRange, 250);
        EXPECT_DOUBLE_EQ(p.Speed, 4);
        EXPECT_EQ(p.xPixel, 3);
        EXPECT_EQ(p.yPixel, 2);
        EXPECT_EQ(a.state.SubfileCount, 2);
        EXPECT_EQ(a.state.SubfileNames, (QStringList {"scan0.txt", "topo.int", "curr.sin"}));
        EXPECT_EQ(a.state.SelectedCaptions, (QStringList {"topo.int", "curr.sin"}));
        EXPECT_DOUBLE_EQ(a.state.ReadSubfileScale("curr.sin"), 2);
    }
    {
        QuelnorFolder folder;
        Analysed a;
        analyse(a, folder, {v101});
        EXPECT_EQ(a.state.ScanPara.XPhysUnit, QString::fromUtf8("µm"));
        EXPECT_DOUBLE_EQ(a.state.ScanPara.XScanRange, 2.5);
        EXPECT_DOUBLE_EQ(a.state.ScanPara.Speed, 5); // no blank: "10"
        EXPECT_EQ(a.state.SelectedCaptions, (QStringList {"Height", "Current"}));
        EXPECT_DOUBLE_EQ(a.state.ReadSubfileScale("curr.sin"), 2);
        // After ReadSubfileScale("curr.sin"), CurrentCaption holds that entry's caption.
        EXPECT_EQ(a.state.CurrentCaption, "Current");
    }
}

TEST(LoadHeaderEncoding, Utf8HeaderWithByteOrderMarkKeepsItsUnits)
{
    HeaderSpec h;
    h.xUnit = "\xC2\xB5m";
    h.yUnit = "\xC2\xB5m";
    h.blocks = {{"a.int", "H\xC3\xB6he", "", "\xC2\xB5V", ""}};
    QuelnorFolder folder;
    Analysed a;
    // The byte order mark in front makes the whole header read as UTF-8, so the non-ASCII units
    // and caption survive.
    analyse(a, folder, {"\xEF\xBB\xBF" + newLayoutHeader(h)});
    ASSERT_EQ(a.state.SubfileCount, 1);
    EXPECT_EQ(a.state.ScanPara.XPhysUnit, QString::fromUtf8("µm"));
    EXPECT_EQ(a.state.ScanPara.YPhysUnit, QString::fromUtf8("µm"));
    EXPECT_EQ(a.state.SelectedCaptions, QStringList {QString::fromUtf8("Höhe")});
}

TEST(LoadHeaderBlocks, BothPassesSeeTheSameListsWhereverTheScanKeysStand)
{
    // Channel k must be offered and loaded from the same entry: a block written before a scan
    // key, or a stray "Files" before the pixel counts, once gave the two passes different lists.
    HeaderSpec h;
    // A fixed angle gives the Angle line a known text, so the replace calls below can move it.
    h.angle = "0";
    h.blocks = twoBlocks();
    QByteArray early = newLayoutHeader(h);
    const QByteArray angle = "Angle      : 0\r\n";
    // The Angle line moves after the first block, putting a block ahead of a scan key.
    early.replace(angle, "");
    early.replace("FileDescBegin\r\nFileName   : b.sin",
                  angle + "FileDescBegin\r\nFileName   : b.sin");

    // The comment line contains "Files" before the pixel counts, ahead of the real list.
    const QByteArray strayFiles = "Version : 1.01\r\n"
                                  "; Files of one scan\r\n"
                                  "ScanRange [nm]: 250\r\n"
                                  "Speed : 8 lines/s\r\n"
                                  "Pixel in X : 3\r\n"
                                  "Pixel in Y : 2\r\n"
                                  "Files\r\n"
                                  "topo.int\r\nHeight\r\n0.1\r\nnm\r\n"
                                  "curr.sin\r\nCurrent\r\n2\r\nnA\r\n";
    // Pixel keys and a list before the version line as well as after it.
    const QByteArray twice = "Pixel in X : 3\r\n"
                             "Pixel in Y : 2\r\n"
                             "Files\r\n"
                             "other.int\r\nOther\r\n1\r\nnm\r\n"
                             "\r\n"
        + strayFiles;
    struct Case
    {
        const char *name;
        QByteArray header;
        QStringList names;
        QStringList captions;
    };
    const Case cases[] = {
        {"block before Angle", early, {"a.int", "b.sin"}, {"Topography", "Current"}},
        {"Files before the pixel counts",
         strayFiles,
         {"topo.int", "curr.sin"},
         {"Height", "Current"}},
        {"pixel keys and list twice", twice, {"topo.int", "curr.sin"}, {"Height", "Current"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuelnorFolder folder;
        Analysed a;
        // The same header goes in twice, so both passes run on more than one header. AllSubfiles
        // then holds the names twice.
        analyse(a, folder, {c.header, c.header});
        // mid(1) drops the header's own name at index 0.
        EXPECT_EQ(a.state.SubfileNames.mid(1), c.names);
        EXPECT_EQ(a.state.SelectedCaptions, c.captions);
        EXPECT_EQ(a.state.AllSubfiles, c.names + c.names);
    }
}

TEST(LoadHeaderBlocks, HeaderWithoutSubfilesSaysSo)
{
    HeaderSpec noBlocks;
    HeaderSpec nameless;
    nameless.blocks = {{"", "Nameless", "", "", ""}};
    const QByteArray oldWithoutList = "Version : 1\r\n"
                                      "Speed : 8 lines/s\r\n"
                                      "Pixel in X : 3\r\n"
                                      "Pixel in Y : 2\r\n"
                                      "Files\r\n"
                                      "\r\n";
    // No blocks, only a nameless block, and an old header with an empty list must all stop with
    // the same single message.
    for (const QByteArray &header :
         {newLayoutHeader(noBlocks), newLayoutHeader(nameless), oldWithoutList}) {
        QuelnorFolder folder;
        Analysed a;
        analyse(a, folder, {header});
        EXPECT_EQ(a.state.SubfileCount, 0);
        EXPECT_EQ(a.dialogs.texts(), QStringList {"No subfile entry found!\nLoad aborted"});
    }
}
