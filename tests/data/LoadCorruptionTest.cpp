// Seeded corruption of small valid Quelnor sets: every variant must load consistently or say why.
#include "LoadTestSupport.h"

#include "data/ChannelChooser.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>

namespace {

// A set of files as written to a folder. "@DIR@" in any file stands for the folder, so that a
// series list can name its header by full path.
struct FileSet
{
    // Label that starts every failure log, so a failing variant names its base set and seed.
    const char *name;
    // Keyed by file name. The ordered map makes runVariant's pick by index the same file for the
    // same seed.
    std::map<QString, QByteArray> files;
    // Non-empty only for header loads. Each header becomes one frame of every channel, as
    // expectedFrames counts.
    QStringList headers; // header loads: the header files, in the order selected
    // When set, loadSet takes the series path and ignores headers.
    QString list; // series loads: the list file
};

// 3 by 2 pixels, so each binary subfile of the new-layout bases holds exactly 6 values.
HeaderSpec twoByThree()
{
    HeaderSpec h;
    h.xPixel = "3";
    h.yPixel = "2";
    h.xCenter = "5";
    h.yCenter = "-5";
    h.angle = "30";
    return h;
}

// Writes count int32 values starting at base - 20 in steps of 7. For example, count 6 and base 1
// give -19, -12, -5, 2, 9, 16.
QByteArray intValues(int count, int base)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += int32Bytes({base + i * 7 - 20});
    return bytes;
}

// Writes count float32 values starting at base in steps of 0.25. For example, count 6 and base -1
// give -1 up to 0.25.
QByteArray sinValues(int count, float base)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += float32Bytes({base + float(i) * 0.25f});
    return bytes;
}

// TAB-separated CRLF table whose rows mix point and comma decimals; the last row ends with an
// extra TAB.
const QByteArray spectroscopyTable = "Bias\tZ\tTime\t10\t-3\t7\r\n"
                                     "V\tnm\ts\t2\t4,5\t0\r\n"
                                     "0.1\t1\t2\t3.5\t4\t5\r\n"
                                     "0.2\t1\t2\t6\t7,25\t8\r\n"
                                     "0.3\t1\t2\t9\t10\t11\t\r\n";

FileSet newLayoutOneHeader()
{
    HeaderSpec h = twoByThree();
    // The third block writes its file name in quotes, while the file itself is stored unquoted as
    // spec.dat.
    h.blocks = {{"topo.int", "Height", "0.5", "nm", "10"},
                {"curr.sin", "Current", "2", "nA", ""},
                {"\"spec.dat\"", "Spectra", "", "", ""}};
    // One header and no list, so loadSet takes the header path and each channel gets one frame.
    return {"new layout, .int .sin .dat",
            {{"scan.txt", newLayoutHeader(h)},
             {"topo.int", intValues(6, 1)},
             {"curr.sin", sinValues(6, -1)},
             {"spec.dat", spectroscopyTable}},
            {"scan.txt"},
            {}};
}

FileSet newLayoutTwoHeaders()
{
    HeaderSpec h = twoByThree();
    h.blocks = {{"a1.int", "Height", "1", "nm", "0"},
                {"b1.sin", "Current", "2", "nA", ""},
                {"c1.dat", "Spectra", "", "", ""}};
    HeaderSpec h2 = h;
    // The second header uses LF line ends and names its own data files. Its pixel counts equal the
    // first, so the two headers stack as two frames.
    h2.eol = "\n";
    h2.blocks = {{"a2.int", "Height", "1", "nm", "100"},
                 {"b2.sin", "Current", "2", "nA", ""},
                 {"c2.dat", "Spectra", "", "", ""}};
    return {"new layout, two headers",
            {{"one.txt", newLayoutHeader(h)},
             {"two.txt", newLayoutHeader(h2)},
             {"a1.int", intValues(6, 1)},
             {"b1.sin", sinValues(6, 0.5f)},
             {"c1.dat", spectroscopyTable},
             {"a2.int", intValues(6, 100)},
             {"b2.sin", sinValues(6, -3)},
             {"c2.dat", spectroscopyTable}},
            {"one.txt", "two.txt"},
            {}};
}

FileSet oldLayout(const QByteArray &version)
{
    // Only version "1.01" writes a caption line. Each file entry is then name, caption, scale and
    // unit; otherwise it is name, scale and unit.
    const bool captions = version == "1.01";
    QByteArray text = "Version : " + version
        + "\r\n"
          "ScanRange [nm]: 250\r\n"
          "Speed : 8 lines/s\r\n"
          "Pixel in X : 3\r\n"
          "Pixel in Y : 2\r\n"
          "Files\r\n";
    text += "topo.int\r\n" + QByteArray(captions ? "Height\r\n" : "") + "0.5\r\nnm\r\n";
    // The upper-case extension is still treated as binary by isBinary, which ignores case.
    text += "curr.SIN\r\n" + QByteArray(captions ? "Current\r\n" : "") + "2\r\nnA\r\n";
    text += "; end\r\n";
    return {captions ? "old layout 1.01" : "old layout 1",
            {{"old.txt", text}, {"topo.int", intValues(6, 3)}, {"curr.SIN", sinValues(6, 2)}},
            {"old.txt"},
            {}};
}

FileSet seriesList()
{
    HeaderSpec h = twoByThree();
    h.speed = " 10 lines/s";
    h.blocks = {{"f1.int", "Height", "2", "nm", "1"}};
    // The list's first line names the header by full path through @DIR@. The three lines after it
    // are data files, so expectedFrames gives 3 for the undamaged list.
    return {"series list",
            {{"scan.txt", newLayoutHeader(h)},
             {"run.lst", "@DIR@/scan.txt\r\nf1.int\r\nf2.int\r\nf3.sin\r\n"},
             {"f1.int", intValues(6, 0)},
             {"f2.int", intValues(6, 50)},
             {"f3.sin", sinValues(6, 7)}},
            {},
            "run.lst"};
}

// Values a hand or a broken writer may leave in a header.
const QByteArray absurdValues[] = {
    "0",
    "-1",
    "2147483648",
    "-2147483649",
    "99999999999999999999",
    "1e308",
    "-1e308",
    "1e-320",
    "nan",
    "inf",
    "",
    " ",
    "\"",
    "\"\"",
    "1,5,5",
    "..",
    QByteArray(300, 'x'),
    QByteArray(600, '\xE4'),
    "\xEF\xBB\xBF",
    "100000",
    "100001",
};

// Pieces of header structure, inserted anywhere to confuse the scanner.
const QByteArray structureTokens[] = {
    "FileDescBegin",
    "FileDescEnd",
    "\r\nFileName   : ",
    "Caption : ",
    "Scale : ",
    "\r",
    "\n",
    ":",
    "\"",
    "\t",
    QByteArray(1, '\0'),
    "Version : 1.13\r\n",
    "Files\r\n",
    "Pixel in X : 1\r\n",
    "xPixel : 100000\r\n",
    "\xEF\xBB\xBF",
    "\xC3",
};

// Draws every random choice from one generator seeded by the caller, so a seed reproduces the same
// damage and log. Each call to below consumes one draw, so the order of calls fixes the outcome.
class Mutator
{
public:
    explicit Mutator(uint32_t seed) : rng_(seed) { }

    // A number in 0..n-1 (n > 0).
    size_t below(size_t n) { return size_t(rng_() % n); }

    // Applies one to three changes to the bytes and describes them.
    void mutate(QByteArray &bytes, bool binary, std::ostringstream &log)
    {
        // One to three changes, applied in sequence, so later changes work on already damaged
        // bytes.
        const size_t changes = 1 + below(3);
        for (size_t i = 0; i < changes; ++i) {
            // Binary files only get truncation or bit flips. For text, 0 truncates, 1 flips, 2 and
            // 3 replace a value (twice as likely), 4 to 6 edit lines and 7 inserts a token.
            const size_t kind = binary ? below(2) : below(8);
            switch (kind) {
            case 0:
                truncate(bytes, log);
                break;
            case 1:
                flipBytes(bytes, log);
                break;
            case 2:
            case 3:
                replaceValue(bytes, log);
                break;
            case 7:
                insertToken(bytes, log);
                break;
            default:
                // Maps kinds 4, 5 and 6 to 0, 1 and 2: duplicate, drop and swap.
                editLines(bytes, kind - 4, log);
                break;
            }
        }
    }

private:
    void truncate(QByteArray &bytes, std::ostringstream &log)
    {
        // The bound is size + 1, so the cut can fall anywhere from empty to full length, and full
        // length leaves the bytes unchanged.
        const qsizetype at = qsizetype(below(size_t(bytes.size()) + 1));
        bytes.truncate(at);
        log << " truncate@" << at;
    }

    void flipBytes(QByteArray &bytes, std::ostringstream &log)
    {
        // below needs n > 0, so an empty array, which earlier truncation can produce, is left
        // alone.
        if (bytes.isEmpty())
            return;
        const size_t count = 1 + below(4);
        for (size_t i = 0; i < count; ++i) {
            const qsizetype at = qsizetype(below(size_t(bytes.size())));
            // The mask is 1 to 255, never 0, so every chosen byte really changes. The same
            // position may be hit twice.
            bytes[at] = char(bytes[at] ^ char(1 + below(255)));
            log << " flip@" << at;
        }
    }

    void insertToken(QByteArray &bytes, std::ostringstream &log)
    {
        // Positions include the end, so a token can also be appended.
        const qsizetype at = qsizetype(below(size_t(bytes.size()) + 1));
        const size_t token = below(std::size(structureTokens));
        bytes.insert(at, structureTokens[token]);
        log << " insert" << token << "@" << at;
    }

    static QList<QByteArray> linesOf(const QByteArray &bytes)
    {
        QByteArray text = bytes;
        // CRLF is folded before lone CR, so that CRLF counts as one break and not two.
        text.replace("\r\n", "\n");
        text.replace('\r', '\n');
        // split returns at least one element even for empty input, so callers can pick a line with
        // below.
        return text.split('\n');
    }

    // Replaces the value of one line ("key : value", a TAB field, or a whole line).
    void replaceValue(QByteArray &bytes, std::ostringstream &log)
    {
        QList<QByteArray> lines = linesOf(bytes);
        const qsizetype at = qsizetype(below(size_t(lines.size())));
        const QByteArray &value = absurdValues[below(std::size(absurdValues))];
        QByteArray &line = lines[at];
        // For "xPixel : 3" with value "-1", the key and colon are kept and the line becomes
        // "xPixel : -1".
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0) {
            line = line.left(colon + 1) + " " + value;
        } else if (line.contains('\t')) {
            QList<QByteArray> fields = line.split('\t');
            // Exactly one TAB field is replaced, so the table keeps its column count.
            fields[qsizetype(below(size_t(fields.size())))] = value;
            line = fields.join('\t');
        } else {
            line = value;
        }
        // Rejoining with CRLF also turns every LF or CR ending in the file into CRLF.
        bytes = lines.join("\r\n");
        log << " value@line" << at << "=" << value.left(20).toStdString();
    }

    void editLines(QByteArray &bytes, size_t kind, std::ostringstream &log)
    {
        QList<QByteArray> lines = linesOf(bytes);
        const qsizetype at = qsizetype(below(size_t(lines.size())));
        const qsizetype other = qsizetype(below(size_t(lines.size())));
        if (kind == 0) {
            // The copy goes before index other, so it may land before or after its source.
            lines.insert(other, lines[at]);
            log << " duplicate" << at << "to" << other;
        } else if (kind == 1) {
            lines.removeAt(at);
            log << " drop" << at;
        } else {
            lines.swapItemsAt(at, other);
            log << " swap" << at << "," << other;
        }
        // One ending is picked for the whole file, so a header may switch from CRLF to LF or lone
        // CR.
        const char *ends[] = {"\r\n", "\n", "\r"};
        bytes = lines.join(ends[below(3)]);
    }

    std::mt19937 rng_;
};

// Decides binary versus text mutation: headers, lists and .dat tables count as text.
bool isBinary(const QString &name)
{
    return name.endsWith(".int", Qt::CaseInsensitive) || name.endsWith(".sin", Qt::CaseInsensitive);
}

// Sizes of a picture agree with its storage and with each other; every value is readable and
// renders.
void expectConsistentPicture(TSXMPicture &pic, const std::string &where)
{
    // A picture needs at least one row but may have zero columns; the value checks below are then
    // skipped.
    ASSERT_GT(pic.YPixel, 0) << where;
    ASSERT_GE(pic.XPixel, 0) << where;
    ASSERT_EQ(pic.Rows.size(), size_t(pic.YPixel)) << where;
    EXPECT_EQ(pic.ScanPara.xPixel, pic.XPixel) << where;
    EXPECT_EQ(pic.ScanPara.yPixel, pic.YPixel) << where;
    EXPECT_EQ(pic.Mask.rowCount(), pic.YPixel) << where;
    EXPECT_EQ(pic.Mask.columnCount(), pic.XPixel) << where;
    for (int r = 0; r < pic.YPixel; ++r)
        ASSERT_EQ(pic.Rows[size_t(r)], pic.Rows[0] + int64_t(r) * pic.XPixel) << where;
    if (pic.XPixel > 0) {
        EXPECT_EQ(pic.Bitmap.width(), pic.XPixel) << where;
        EXPECT_EQ(pic.Bitmap.height(), pic.YPixel) << where;
        // Touching the last value lets the sanitizer see a block shorter than its sizes.
        volatile double last = pic.Rows.back()[pic.XPixel - 1];
        (void)last;
        // Flipped float bytes bring NaN and infinities: the range skips them, the render copes.
        QImage image;
        pic.RenderToBitmap(image);
        EXPECT_EQ(image.size(), QSize(pic.XPixel, pic.YPixel)) << where;
        // ZMin and ZMax must stay finite even when flipped float bytes bring NaN or infinities
        // into the data.
        EXPECT_TRUE(std::isfinite(pic.ZMin) && std::isfinite(pic.ZMax)) << where;
        EXPECT_LE(pic.ZMin, pic.ZMax) << where;
    }
    // Spectroscopy pictures keep one point list per row and one abscissa per column.
    if (pic.IsSpectroscopy == 1) {
        EXPECT_EQ(pic.SpecPoints.size(), size_t(pic.YPixel)) << where;
        for (const TRealArray &abscissa : pic.SpecAbscissae)
            EXPECT_EQ(abscissa.size(), size_t(pic.XPixel)) << where;
    }
}

struct Outcome
{
    // Starts as aborted, and both load paths overwrite it with the result of report.
    bool aborted = true;
    int tabs = 0;
};

Outcome loadSet(const FileSet &set, const QuelnorFolder &folder, ImageDocument &doc,
                OpenerStandIn &dialogs)
{
    Outcome outcome;
    // Counts channel creations, so runVariant can check that each created channel ends up in the
    // document.
    doc.onChannelCreated = [&outcome](const QString &, int, int, int) { ++outcome.tabs; };
    if (!set.list.isEmpty()) {
        const QStringList lines = readListFile(folder.path(set.list));
        // A series load reads the list from disk, so damage to the list file takes effect here.
        outcome.aborted = dialogs.report(LoadQuelnorSeries(lines, set.list, doc, dialogs));
        return outcome;
    }
    QStringList headers;
    for (const QString &name : set.headers)
        headers << folder.path(name);
    // Choosing every channel makes the channel count follow the header alone, with no choice in
    // between.
    AllChannelsChooser chooser;
    outcome.aborted = dialogs.report(LoadQuelnorFiles(headers, doc, chooser, dialogs));
    return outcome;
}

// Frames each channel of a complete load has: one per header file, or per data line of a list.
int expectedFrames(const FileSet &set, const QuelnorFolder &folder)
{
    if (set.list.isEmpty())
        return int(set.headers.size());
    // Re-reads the written, possibly damaged, list. Its first line is the header, so four lines
    // give 3 frames.
    return int(readListFile(folder.path(set.list)).size()) - 1;
}

void runVariant(const FileSet &base, uint32_t seed)
{
    Mutator mutator(seed);
    FileSet set = base;
    std::ostringstream log;
    log << base.name << " seed " << seed << ":";
    // Most variants damage one file; some damage two.
    const size_t damaged = 1 + mutator.below(4) / 3;
    for (size_t d = 0; d < damaged; ++d) {
        auto it = set.files.begin();
        std::advance(it, qsizetype(mutator.below(set.files.size())));
        log << " [" << it->first.toStdString() << "]";
        mutator.mutate(it->second, isBinary(it->first), log);
    }
    QuelnorFolder folder;
    for (const auto &[name, bytes] : set.files) {
        QByteArray text = bytes;
        // @DIR@ is replaced only after mutation, so a damaged placeholder stays as literal text.
        text.replace("@DIR@", QFile::encodeName(folder.folder()));
        folder.write(name, text);
    }
    const std::string where = log.str();

    OpenerStandIn dialogs;
    // Questions (differing scan ranges) get Yes or No by the seed.
    for (int i = 0; i < 8; ++i)
        dialogs.answers.push_back(mutator.below(2) == 0 ? mbYes : mbNo);
    ImageDocument doc;
    const Outcome outcome = loadSet(set, folder, doc, dialogs);
    // An abort is acceptable only if it showed at least one message.
    if (outcome.aborted) {
        EXPECT_FALSE(dialogs.shown.empty()) << where << ": aborted without a message";
        return;
    }
    // Every failure below also shows the first 300 characters of the load's messages.
    SCOPED_TRACE(where + " messages: " + dialogs.texts().join('|').left(300).toStdString());
    ASSERT_GT(doc.channelCount(), 0) << where;
    EXPECT_EQ(doc.ChannelNames.size(), doc.channelCount()) << where;
    // Each channel created through the callback must end up in the document, and no channel may
    // appear without one.
    EXPECT_EQ(outcome.tabs, doc.channelCount()) << where;
    const int frames = expectedFrames(set, folder);
    for (int c = 0; c < doc.channelCount(); ++c) {
        // Every channel must have exactly the expected number of frames.
        ASSERT_EQ(doc.frameCount(c), frames) << where << " channel " << c;
        const TSXMPicture &first = *doc.Pictures[size_t(c)][0];
        for (int f = 0; f < frames; ++f) {
            TSXMPicture &pic = *doc.Pictures[size_t(c)][size_t(f)];
            const std::string frame
                = where + " channel " + std::to_string(c) + " frame " + std::to_string(f);
            expectConsistentPicture(pic, frame);
            // Tools walk every frame of a channel with one size.
            EXPECT_EQ(pic.XPixel, first.XPixel) << frame;
            EXPECT_EQ(pic.YPixel, first.YPixel) << frame;
        }
    }
    // A successful load must leave a current picture.
    ASSERT_NE(doc.currentPicture(), nullptr) << where;
}

} // namespace

TEST(LoadCorruption, SeededVariantsLoadConsistentlyOrSayWhy)
{
    const FileSet bases[] = {newLayoutOneHeader(), newLayoutTwoHeaders(), oldLayout("1.01"),
                             oldLayout("1"), seriesList()};
    // 150 is below 1000, so the seeds 1000 * index + v never collide between bases.
    constexpr uint32_t variantsPerSet = 150;
    for (const FileSet &base : bases) {
        for (uint32_t v = 0; v < variantsPerSet; ++v)
            runVariant(base, 1000 * uint32_t(&base - bases) + v);
    }
}

TEST(LoadCorruption, UndamagedSetsLoad)
{
    // The bases themselves must load, or the variants above would only test refusals.
    for (const FileSet &base : {newLayoutOneHeader(), newLayoutTwoHeaders(), oldLayout("1.01"),
                                oldLayout("1"), seriesList()}) {
        QuelnorFolder folder;
        for (const auto &[name, bytes] : base.files) {
            QByteArray text = bytes;
            text.replace("@DIR@", QFile::encodeName(folder.folder()));
            folder.write(name, text);
        }
        OpenerStandIn dialogs;
        ImageDocument doc;
        const Outcome outcome = loadSet(base, folder, doc, dialogs);
        // The bases must load with no message at all, not even a question, since no answers are
        // queued here.
        EXPECT_FALSE(outcome.aborted)
            << base.name << ": " << dialogs.texts().join('|').toStdString();
        EXPECT_TRUE(dialogs.shown.empty())
            << base.name << ": " << dialogs.texts().join('|').toStdString();
    }
}
