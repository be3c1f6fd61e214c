// Quelnor header reading: the scanning primitives, both header layouts, the cross-header checks
// and the preparation of a load.
#include "data/ChannelChooser.h"
#include "data/NumberText.h"
#include "data/QuelnorText.h"
#include "data/WholeFile.h"
#include "data/load.h"

#include "platform/PascalText.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Cap on the converted length of a header value; ReadValue keeps up to four times as many raw
// bytes so that this many converted bytes can still be whole.
constexpr qsizetype MaxValueBytes = 255;

// Folds only the ASCII letters a to z; every other byte, including those above 127, comes back
// unchanged, so key matching ignores case for ASCII letters only.
int upperAscii(int byte)
{
    return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
}

} // namespace

// --- HeaderText ------------------------------------------------------------------------------

void HeaderText::load(QByteArray bytes)
{
    // Loading new text always restarts reading at the first byte.
    bytes_ = std::move(bytes);
    pos_ = 0;
}

void HeaderText::clear()
{
    bytes_.clear();
    pos_ = 0;
}

void HeaderText::seek(qsizetype pos)
{
    // Clamped to 0..size, so a seek past the end lands at the end and atEnd then holds.
    pos_ = std::clamp<qsizetype>(pos, 0, bytes_.size());
}

int HeaderText::readByte()
{
    // Returns -1 only at the end; the cast through unsigned char gives 0..255 otherwise, so a 0xFF
    // byte is never taken for the end.
    if (pos_ >= bytes_.size())
        return -1;
    return static_cast<unsigned char>(bytes_[pos_++]);
}

// --- scanning primitives ---------------------------------------------------------------------

qsizetype TLoadState::keyEndFrom(qsizetype from, QByteArrayView key, qsizetype limit) const
{
    // Returns the position just past the first case-insensitive match that starts at or after
    // `from` and ends at or before `limit`, or -1. Example: text "abcSPEED", key "speed", from 0
    // gives 8.
    const QByteArray &text = HeaderStream.bytes();
    const qsizetype len = key.size();
    // A limit beyond the text is cut to its size, so callers may pass any bound.
    limit = std::min(limit, text.size());
    // An empty key matches at once, without moving.
    if (len == 0)
        return from;
    // The key is upper-cased once, so the inner loop folds only the text bytes.
    QByteArray upperKey(len, '\0');
    for (qsizetype i = 0; i < len; ++i)
        upperKey[i] = char(upperAscii(static_cast<unsigned char>(key[i])));
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.constData());
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(upperKey.constData());
    // A match that would cross `limit` is not found, which keeps block-bounded searches inside
    // their block.
    for (qsizetype pos = from; pos + len <= limit; ++pos) {
        if (upperAscii(bytes[pos]) != keyBytes[0])
            continue;
        qsizetype i = 1;
        while (i < len && upperAscii(bytes[pos + i]) == keyBytes[i])
            ++i;
        if (i == len)
            return pos + len;
    }
    return -1;
}

// On a miss the stream moves to the end, so any later forward search also fails; chained calls
// such as "Speed" then ": " therefore find ": " only after "Speed".
bool TLoadState::SeekKey(QByteArrayView key)
{
    const qsizetype end = keyEndFrom(HeaderStream.position(), key, HeaderStream.size());
    HeaderStream.seek(end >= 0 ? end : HeaderStream.size());
    return end >= 0;
}

// Unlike SeekKey, a miss leaves the position where it was, so the caller stays inside the block it
// is searching.
bool TLoadState::seekKeyBefore(QByteArrayView key, qsizetype limit)
{
    const qsizetype end = keyEndFrom(HeaderStream.position(), key, limit);
    if (end >= 0)
        HeaderStream.seek(end);
    return end >= 0;
}

// Searches forward first and then from the start, so a key before the current position is still
// found; on a miss the old position is restored.
bool TLoadState::FindKey(QByteArrayView key)
{
    const qsizetype start = HeaderStream.position();
    if (SeekKey(key))
        return true;
    HeaderStream.seek(0);
    if (SeekKey(key))
        return true;
    HeaderStream.seek(start);
    return false;
}

// Stops at any byte up to 13, tab included, and steps back over it, so the line end is left for
// ReadValue or skipLine to consume.
bool TLoadState::SkipToColon()
{
    for (;;) {
        const int byte = HeaderStream.readByte();
        if (byte < 0)
            return false;
        if (byte == ':')
            return true;
        if (byte <= 13) {
            HeaderStream.seek(HeaderStream.position() - 1);
            return false;
        }
    }
}

// Consumes through LF, CR or CR LF, leaving the stream at the start of the next line.
void TLoadState::skipLine()
{
    for (;;) {
        const int byte = HeaderStream.readByte();
        if (byte < 0 || byte == '\n')
            return;
        if (byte == '\r') {
            skipLineFeed();
            return;
        }
    }
}

// Called after a CR: one following LF is taken too, so CR LF counts as a single line end.
void TLoadState::skipLineFeed()
{
    const QByteArray &text = HeaderStream.bytes();
    const qsizetype pos = HeaderStream.position();
    if (pos < text.size() && text[pos] == '\n')
        HeaderStream.seek(pos + 1);
}

QString TLoadState::ReadValue()
{
    // Lines end at CR, CR LF or a lone LF (headers saved on Linux); other control bytes are
    // dropped. The raw line is kept long enough that its first 255 converted bytes are whole.
    constexpr qsizetype RawLimit = 4 * MaxValueBytes;
    QByteArray raw;
    bool cut = false;
    // Bytes beyond RawLimit are still read up to the line end, so the stream always ends at the
    // next line; only their storing stops.
    for (;;) {
        const int byte = HeaderStream.readByte();
        if (byte < 0 || byte == '\n')
            break;
        if (byte == '\r') {
            skipLineFeed();
            break;
        }
        // Other control bytes are dropped rather than stored.
        if (byte <= 13)
            continue;
        if (raw.size() < RawLimit)
            raw.append(char(byte));
        else
            cut = true;
    }
    // The cut flag tells the decoder that the raw line was longer than kept.
    return decodeHeaderValue(raw, MaxValueBytes, cut);
}

QString TLoadState::readColonValue()
{
    // Entries are written "key : value"; the blank after the colon is no part of the value, and
    // keeping it would add one more blank to a caption on every save and load.
    QString value = ReadValue();
    // Only one blank goes, and only when something follows it: " Topography" gives "Topography", "
    // x" gives " x", " " stays " ".
    if (value.size() > 1 && value.startsWith(' '))
        value.remove(0, 1);
    return value;
}

double TLoadState::ReadFloatValue()
{
    const QString text = readColonValue();
    // On a value that does not parse, 1 is returned; the message is left out while quietFloats_ is
    // set.
    if (const auto value = parseAnySeparator(text))
        return *value;
    if (!quietFloats_)
        note("\"" + text + "\" is no valid float!\n 1 is assumed!");
    return 1;
}

double TLoadState::ReadSpeed()
{
    // Both searches run forward from the current position; the value is cut at the first ';' and
    // halved. Example: "Speed: 5;x" gives 2.5. A missing or unreadable speed gives 0, which
    // ReadHeader reports.
    if (!SeekKey("Speed"))
        return 0;
    if (!SeekKey(": "))
        return 0;
    QString text = ReadValue();
    const qsizetype semicolon = text.indexOf(';');
    if (semicolon >= 0)
        text.truncate(semicolon);
    const auto value = parseAnySeparator(text);
    return value ? *value / 2 : 0;
}

// --- how a load ends --------------------------------------------------------------------------

bool TLoadState::fail(const QString &text, MsgKind kind)
{
    // Only the first reason is kept; returning false lets callers write `return fail(...)`.
    if (!failure_)
        failure_ = LoadResult::failure(text, kind);
    return false;
}

bool TLoadState::stop()
{
    // A recorded failure outranks a stop.
    if (!failure_)
        failure_ = LoadResult::stopped();
    return false;
}

LoadResult TLoadState::takeFailure()
{
    // A step that stops records why; a load that ends without a reason is reported as a failed
    // load rather than passed off as a good one.
    LoadResult result
        = failure_.value_or(LoadResult::failure("Error during loading!", MsgKind::Information));
    // Cleared so the next load starts without an old reason.
    failure_.reset();
    return result;
}

LoadResult TLoadState::choiceOutcome()
{
    // Used when the channel choice left no channel: a recorded failure is reported, otherwise the
    // load counts as stopped.
    return failure_ ? takeFailure() : LoadResult::stopped();
}

void TLoadState::note(const QString &text, MsgKind kind)
{
    dialogue_->note(text, kind);
}

// --- preparing a load ------------------------------------------------------------------------

bool TLoadState::isOldLayout() const
{
    // Exact text comparison: a version written any other way is neither old nor new and is
    // refused.
    return FileVersion == "1" || FileVersion == "1.01";
}

bool TLoadState::isNewLayout() const
{
    return FileVersion == "1.10" || FileVersion == "1.11" || FileVersion == "1.12"
        || FileVersion == "1.13";
}

// Resets the load to the given header files; the first file gives the folder and entry 0 of
// SubfileNames, so channel k later sits at index k. An empty list leaves FirstFile empty.
void TLoadState::PrepareFileList(const QStringList &FileList)
{
    CurrentCaption.clear();
    HeaderFiles = FileList;
    FileCount = int(HeaderFiles.size());
    FirstFile = HeaderFiles.value(0);
    LoadFile = FirstFile;
    DataStream.clear();
    const QFileInfo first(FirstFile);
    SubfileNames = QStringList {first.fileName()};
    AllSubfiles.clear();
    SelectedCaptions.clear();
    FileFolder = first.path() + '/';
}

bool TLoadState::loadHeaderFile(const QString &path)
{
    // Cleared first, so a failed read leaves no text of an earlier header to be scanned.
    HeaderStream.clear();
    const auto bytes = readWholeRegularFile(path, MaxHeaderBytes);
    if (!bytes)
        return false;
    HeaderStream.load(*bytes);
    return true;
}

bool TLoadState::readVersion()
{
    // Cleared so that a header without a version fails the layout check instead of keeping an old
    // one.
    FileVersion.clear();
    if (!SeekKey("Version"))
        return false;
    if (!SeekKey(": "))
        return false;
    FileVersion = ReadValue();
    return true;
}

// Steps in order: the file exists, is read, has a supported version, its layout reader succeeds,
// all headers agree, then the channels are chosen. SubfileCount 0 marks failure at each step.
LoadResult TLoadState::AnalyseHeaderFile(ChannelChooser &chooser)
{
    SubfileCount = 0;
    if (!QFileInfo(FirstFile).isFile())
        return LoadResult::failure(FirstFile + " not found!");
    if (!loadHeaderFile(FirstFile)) {
        // It is there, but unreadable or far larger than any header.
        return LoadResult::failure(FirstFile + " can't be read!");
    }
    // The result is not needed: a missing version leaves FileVersion empty, which the next check
    // refuses.
    readVersion();
    if (!isOldLayout() && !isNewLayout())
        return LoadResult::failure("This File-Version is not supported!", MsgKind::Information);
    // A centre, angle or speed that is no number ends the reading with its message.
    try {
        // A reader that returns false has already recorded its reason through fail.
        const bool readable = isOldLayout() ? ReadOldHeader() : ReadHeader();
        if (!readable)
            SubfileCount = 0;
        else if (SubfileCount == 0)
            // Without this the open command would end without a window and without a word.
            fail("No subfile entry found!\nLoad aborted", MsgKind::Information);
    } catch (const ConversionError &e) {
        // ConversionError comes from readPlainNumber and readOldSpeed, also while other headers
        // are read in collectHeaderLists.
        fail(QString::fromStdString(e.what()));
        SubfileCount = 0;
    }
    // The cross-header check runs only when the first header offered channels.
    if (SubfileCount == 0 || !checkHeaderFiles()) {
        SubfileCount = 0;
        return takeFailure();
    }
    if (SubfileCount > 1) {
        // applyChannelChoice sets SubfileCount to 0 when nothing usable was chosen or a header's
        // list was too short.
        applyChannelChoice(chooser.chooseChannels(*this));
        if (SubfileCount == 0)
            return choiceOutcome();
    } else {
        SelectedCaptions.clear();
        // With one channel no choice is offered; its caption sits at index 1.
        SelectedCaptions.append(SubfileCaptions[1]);
    }
    return LoadResult::success();
}

bool TLoadState::checkHeaderFiles()
{
    // A header that could not be read in the all-files pass has no count at all.
    const bool countsDiffer = int(subfileCounts_.size()) != FileCount
        || std::ranges::any_of(subfileCounts_,
                               [&](int count) { return count != subfileCounts_.front(); });
    if (countsDiffer)
        return fail("Files have different count of subfiles!", MsgKind::Information);
    // Unreadable counts were stored as -1, -1 and so differ from any readable pair.
    for (const auto &size : pixelCounts_) {
        if (size != pixelCounts_.front())
            return fail("Files have different pixel counts!\nLoad aborted", MsgKind::Information);
    }
    return true;
}

// Out-of-range and repeated indices are ignored, and the kept channels follow header order, not
// the order chosen. AllSubfiles is file after file: file f's channel k is at offered * f + k - 1.
// Example: offered 3, two files, chosen {1, 3} takes entries 0, 2, 3 and 5.
void TLoadState::applyChannelChoice(const std::vector<int> &chosen)
{
    const int offered = SubfileCount;
    std::vector<bool> keep(size_t(offered) + 1, false);
    for (const int k : chosen) {
        if (k >= 1 && k <= offered)
            keep[size_t(k)] = true;
    }
    QStringList names {SubfileNames.value(0)};
    QStringList captions;
    QStringList all;
    for (int k = 1; k <= offered; ++k) {
        if (!keep[size_t(k)])
            continue;
        names.append(SubfileNames.value(k));
        captions.append(SubfileCaptions[size_t(k)]);
    }
    for (int f = 0; f < FileCount; ++f) {
        for (int k = 1; k <= offered; ++k) {
            const qsizetype m = qsizetype(offered) * f + k - 1;
            if (!keep[size_t(k)])
                continue;
            // A later header with fewer list entries than the first runs out here.
            if (m >= AllSubfiles.size()) {
                fail("Files have different count of subfiles!");
                SubfileCount = 0;
                return;
            }
            all.append(AllSubfiles[m]);
        }
    }
    SubfileNames = names;
    SelectedCaptions = captions;
    AllSubfiles = all;
    // Minus one for entry 0, which is the header's own name, not a channel.
    SubfileCount = int(SubfileNames.size()) - 1;
}

// --- pixel counts and scan ranges shared by the readers and the checks -----------------------

bool TLoadState::readPixelCount(QByteArrayView key, bool wrap, int &count, int64_t *stated)
{
    // A missing key returns true with count 0, which readScanPixels then refuses as no pixels.
    count = 0;
    if (stated)
        *stated = 0;
    // wrap picks FindKey, which also searches from the start; otherwise the search runs forward
    // only and a miss moves the stream to the end.
    if (!(wrap ? FindKey(key) : SeekKey(key)))
        return true;
    // The result is not checked: without a colon the rest of the line is read as the value.
    SkipToColon();
    const QString text = ReadValue();
    const auto value = parseInteger(text);
    if (!value)
        return fail("\"" + text.trimmed() + "\" is an invalid integer\nLoad aborted");
    // Counts beyond int32 are as absurd as negative ones; the picture refuses both by size.
    count = int(std::clamp<int64_t>(*value, -1, int64_t(INT32_MAX)));
    if (stated)
        *stated = *value;
    return true;
}

bool TLoadState::readPixelCounts(const PixelKeys &keys, int &x, int &y)
{
    // y is searched forward only, from where the x count left the stream.
    return readPixelCount(keys.x, keys.wrapX, x) && readPixelCount(keys.y, false, y);
}

bool TLoadState::readScanPixels(const PixelKeys &keys)
{
    // x is read before y, so the y key must stand after the x key.
    if (!readPixelCount(keys.x, keys.wrapX, ScanPara.xPixel, &statedXPixels_))
        return false;
    if (ScanPara.xPixel == 0)
        return fail("No Pixel in X found!\nLoad aborted", MsgKind::Information);
    if (!readPixelCount(keys.y, false, ScanPara.yPixel, &statedYPixels_))
        return false;
    if (ScanPara.yPixel == 0)
        return fail("No Pixel in Y found!\nLoad aborted", MsgKind::Information);
    return true;
}

// Each header is loaded in turn into HeaderStream, so afterwards it holds the last readable
// header. Headers that cannot be loaded add nothing to either count list, which checkHeaderFiles
// detects. seekStart, when given, puts the stream where the first header's reading found its keys.
void TLoadState::collectHeaderLists(const PixelKeys &keys, ListReader readList,
                                    void (TLoadState::*seekStart)())
{
    AllSubfiles.clear();
    subfileCounts_.clear();
    pixelCounts_.clear();
    for (const QString &path : std::as_const(HeaderFiles)) {
        if (!loadHeaderFile(path))
            continue;
        if (seekStart)
            (this->*seekStart)();
        int x = 0;
        int y = 0;
        // -1 marks counts that could not be read.
        if (!readPixelCounts(keys, x, y))
            x = y = -1;
        pixelCounts_.push_back({x, y});
        const QStringList names = (this->*readList)();
        AllSubfiles.append(names);
        subfileCounts_.push_back(int(names.size()));
    }
}

// X defaults to 1 and Y to X; both keys are found anywhere in the header.
void TLoadState::readNewScanRanges(double &x, double &y)
{
    x = 1;
    if (FindKey("XScanRange") && SkipToColon())
        x = ReadFloatValue();
    y = x;
    if (FindKey("YScanRange") && SkipToColon())
        y = ReadFloatValue();
}

// A missing key rewinds to the start, so the forward searches that follow still cover the whole
// header.
void TLoadState::readOldScanRange(double &range, QString &unit)
{
    range = 1;
    unit.clear();
    if (!SeekKey("ScanRange")) {
        HeaderStream.seek(0);
        return;
    }
    // The result is not checked.
    SeekKey(":");
    const qsizetype colonEnd = HeaderStream.position();
    if (colonEnd >= 4) {
        // The two bytes ending two places before the colon: in "X(nm):" they are "nm".
        const QByteArray raw = HeaderStream.bytes().mid(colonEnd - 4, 2);
        unit = decodeHeaderValue(raw, MaxValueBytes);
    }
    range = ReadFloatValue();
}

// --- new layout ------------------------------------------------------------------------------

bool TLoadState::ReadHeader()
{
    // The FindKey reads do not depend on order, but ReadSpeed and the pixel counts search forward
    // from wherever the previous read left the stream.
    readNewScanRanges(ScanPara.XScanRange, ScanPara.YScanRange);

    ScanPara.XPhysUnit.clear();
    if (FindKey("XPhysUnit") && SkipToColon())
        ScanPara.XPhysUnit = readColonValue();
    // The Y unit defaults to the X unit.
    ScanPara.YPhysUnit = ScanPara.XPhysUnit;
    if (FindKey("YPhysUnit") && SkipToColon())
        ScanPara.YPhysUnit = readColonValue();

    ScanPara.Speed = ReadSpeed();
    if (ScanPara.Speed == 0)
        note("No Speed-entry found!");

    if (!readScanPixels(NewLayoutPixelKeys))
        return false;

    // A missing key gives 0; a value that does not parse throws ConversionError, which ends the
    // load with its message.
    ScanPara.yCenter = readPlainNumber("yCenter");
    ScanPara.xCenter = readPlainNumber("xCenter");
    ScanPara.Angle = readPlainNumber("Angle");

    readNewLayoutBlocks();
    // Afterwards HeaderStream holds the last header loaded, not the first.
    collectHeaderLists(NewLayoutPixelKeys, &TLoadState::descBlockNames);
    return true;
}

double TLoadState::readPlainNumber(QByteArrayView key)
{
    if (!(FindKey(key) && SkipToColon()))
        return 0;
    const QString text = readColonValue();
    if (const auto value = parseDouble(text))
        return *value;
    throw ConversionError(("\"" + text + "\" is an invalid float").toStdString());
}

std::vector<TLoadState::DescBlock> TLoadState::scanDescBlocks()
{
    // Reads blocks from the current position, at most MaxSubfiles; each reaches from just past
    // "FileDescBegin" to its end, and blocks without a file name are dropped.
    constexpr QByteArrayView beginKey = "FileDescBegin";
    constexpr QByteArrayView endKey = "FileDescEnd";
    const qsizetype size = HeaderStream.size();
    std::vector<DescBlock> blocks;
    // The next FileDescEnd is remembered, so that a header with few of them is not scanned to
    // its end once per block: -2 unknown, -1 none follows.
    qsizetype nextEnd = -2;
    while (int(blocks.size()) < MaxSubfiles && SeekKey(beginKey)) {
        const qsizetype begin = HeaderStream.position();
        // Searched again only when unknown or already behind this block; once no end follows (-1)
        // it stays -1.
        if (nextEnd == -2 || (nextEnd >= 0 && nextEnd < begin)) {
            const qsizetype found = keyEndFrom(begin, endKey, size);
            // Stored as the start of the end key, found minus its length.
            nextEnd = found >= 0 ? found - endKey.size() : -1;
        }
        // A block ends at its FileDescEnd, or where the next block begins when that is missing.
        qsizetype end = nextEnd >= 0 ? nextEnd : size;
        // With "FileDescBegin A FileDescBegin B FileDescEnd", block A ends where the second begin
        // key starts, and block B reuses the remembered end.
        const qsizetype nextBegin = keyEndFrom(begin, beginKey, end);
        if (nextBegin >= 0)
            end = nextBegin - beginKey.size();

        // valuesStart defaults to the block end; when a name is found it becomes the position
        // after the name line, where captions and scales are searched.
        DescBlock block {begin, end, {}, end};
        if (seekKeyBefore("FileName", end) && SkipToColon()) {
            block.fileName = cleanFileName(ReadValue());
            // ReadValue reads to the line end, which may lie past the block end.
            block.valuesStart = std::min(HeaderStream.position(), end);
        }
        // The next search for a begin key starts at this block's end, which may be the start of
        // the next begin key.
        HeaderStream.seek(end);
        // Blank names are not counted, so channel numbers count named blocks only.
        if (!block.fileName.trimmed().isEmpty())
            blocks.push_back(block);
    }
    return blocks;
}

// One leading blank goes; a quoted name keeps what lies between the first and last quote, and a
// lone opening quote is just dropped. Example: ' "a b.dat"' gives "a b.dat".
QString TLoadState::cleanFileName(QString value)
{
    if (value.size() > 1 && value.startsWith(' '))
        value.remove(0, 1);
    if (value.size() > 2 && value.startsWith('"')) {
        const qsizetype last = value.lastIndexOf('"');
        value = last > 0 ? value.mid(1, last - 1) : value.mid(1);
    }
    return value;
}

QString TLoadState::readBlockCaption(const DescBlock &block)
{
    // The caption search is bounded by the block, so a block without a caption never takes the
    // next block's.
    HeaderStream.seek(block.valuesStart);
    if (seekKeyBefore("Caption", block.end) && SkipToColon())
        return readColonValue();
    return {};
}

void TLoadState::readNewLayoutBlocks()
{
    // Names are appended after the entry PrepareFileList put at index 0.
    SubfileCount = 0;
    // From the start, as the all-files pass reads every header: a block standing before a scan
    // key would otherwise be left out here but not there, and channel k would load another
    // block's data under its caption.
    HeaderStream.seek(0);
    const std::vector<DescBlock> blocks = scanDescBlocks();
    for (const DescBlock &block : blocks) {
        ++SubfileCount;
        SubfileNames.append(block.fileName);
        QString caption = readBlockCaption(block);
        // Without a caption, the file name names the channel.
        SubfileCaptions[size_t(SubfileCount)] = caption.isEmpty() ? block.fileName : caption;
    }
    // Reaching MaxSubfiles means scanDescBlocks may have stopped at its cap.
    if (SubfileCount == MaxSubfiles)
        note("Too many files to open! - Skip a few.");
}

// Scans from the start, as readNewLayoutBlocks does, so every header's list is built the same way.
QStringList TLoadState::descBlockNames()
{
    HeaderStream.seek(0);
    QStringList names;
    for (const DescBlock &block : scanDescBlocks())
        names.append(block.fileName);
    return names;
}

// --- old layout ------------------------------------------------------------------------------

int TLoadState::oldLayoutLinesPerSubfile() const
{
    // A 1.01 entry is name, caption, scale and unit; a version 1 entry lacks the caption.
    return FileVersion == "1.01" ? 4 : 3;
}

std::vector<TLoadState::OldEntry> TLoadState::readOldFileList()
{
    std::vector<OldEntry> entries;
    // The line holding "Files" is skipped; entries begin on the next line.
    if (!SeekKey("Files"))
        return entries;
    skipLine();
    const bool withCaption = oldLayoutLinesPerSubfile() == 4;
    while (!HeaderStream.atEnd() && int(entries.size()) < MaxSubfiles) {
        OldEntry entry;
        entry.name = ReadValue();
        // The list ends at an empty line, one starting with ';', the end of the header or
        // MaxSubfiles entries.
        if (entry.name.isEmpty() || entry.name.startsWith(';'))
            break;
        if (withCaption)
            entry.caption = ReadValue();
        skipLine(); // scale
        skipLine(); // unit
        entries.push_back(entry);
    }
    return entries;
}

QStringList TLoadState::oldListNames()
{
    QStringList names;
    for (const OldEntry &entry : readOldFileList())
        names.append(entry.name);
    return names;
}

bool TLoadState::ReadOldHeader()
{
    // All reads here search forward in this order, which seekOldLayoutPixels replays for the other
    // headers.
    readOldScanRange(ScanPara.XScanRange, ScanPara.XPhysUnit);
    ScanPara.YScanRange = ScanPara.XScanRange;
    ScanPara.YPhysUnit = ScanPara.XPhysUnit;

    ScanPara.Speed = readOldSpeed();

    if (!readScanPixels(OldLayoutPixelKeys))
        return false;

    SubfileCount = 0;
    for (const OldEntry &entry : readOldFileList()) {
        ++SubfileCount;
        SubfileNames.append(entry.name);
        // Version 1.01 names each channel in its list; version 1 only by its data file.
        SubfileCaptions[size_t(SubfileCount)]
            = entry.caption.isEmpty() ? entry.name : entry.caption;
    }

    // Every header's counts and list are read from where they were read above: pixel keys and
    // a "Files" list standing twice in a header must not offer one list and load the other.
    collectHeaderLists(OldLayoutPixelKeys, &TLoadState::oldListNames,
                       &TLoadState::seekOldLayoutPixels);
    return true;
}

// A missing key gives 10, not halved. Otherwise the text before the first blank is parsed and
// halved: "4 x" gives 2, and a value without a blank is read as "10", giving 5. A value that does
// not parse throws ConversionError.
double TLoadState::readOldSpeed()
{
    if (!SeekKey("Speed"))
        return 10;
    // The result is not checked.
    SeekKey(": ");
    QString text = ReadValue();
    const qsizetype blank = text.indexOf(' ');
    text = blank >= 0 ? text.left(blank) : QStringLiteral("10");
    const auto value = parseAnySeparator(text);
    if (!value)
        throw ConversionError(("\"" + text + "\" is an invalid float").toStdString());
    return *value / 2;
}

void TLoadState::seekOldLayoutPixels()
{
    // The steps of ReadOldHeader up to its pixel counts, with the values read and dropped.
    HeaderStream.seek(0);
    // Skipping the version line leaves the stream where readVersion's ReadValue left it.
    if (SeekKey("Version") && SeekKey(": "))
        skipLine();
    double range = 1;
    QString unit;
    // Keeps the replay for each header from showing the invalid-float message again for a bad scan
    // range.
    quietFloats_ = true;
    readOldScanRange(range, unit);
    quietFloats_ = false;
    // May throw ConversionError from within collectHeaderLists.
    readOldSpeed();
}

// --- previews --------------------------------------------------------------------------------

double TLoadState::ReadSubfileScale(const QString &name)
{
    // Searches whatever header HeaderStream holds, by file name alone; 1 is returned when no entry
    // matches.
    double result = 1;
    HeaderStream.seek(0);
    const QString fileName = QFileInfo(name).fileName();
    if (isOldLayout()) {
        if (!locateOldEntry(fileName))
            return result;
        // In version 1.01 the caption line follows the name line; the scale line comes next.
        if (FileVersion == "1.01")
            CurrentCaption = ReadValue();
        return ReadFloatValue();
    }
    DescBlock block;
    if (!locateBlock(fileName, block))
        return result;
    HeaderStream.seek(block.valuesStart);
    // The Scale key is searched only within the block.
    if (seekKeyBefore("Scale", block.end) && SeekKey(": "))
        result = ReadFloatValue();
    return result;
}

// Exact, case-sensitive comparison with the cleaned name; the first match wins.
bool TLoadState::locateBlock(const QString &name, DescBlock &found)
{
    HeaderStream.seek(0);
    for (const DescBlock &block : scanDescBlocks()) {
        if (block.fileName == name) {
            found = block;
            return true;
        }
    }
    return false;
}

// On success the stream stands just after the matching name line, ready for its caption or scale;
// the other lines of each entry are skipped.
bool TLoadState::locateOldEntry(const QString &name)
{
    HeaderStream.seek(0);
    if (!SeekKey("Files"))
        return false;
    skipLine();
    const int linesPerEntry = oldLayoutLinesPerSubfile();
    while (!HeaderStream.atEnd()) {
        const QString line = ReadValue();
        if (line.isEmpty() || line.startsWith(';'))
            return false;
        if (line == name)
            return true;
        for (int i = 1; i < linesPerEntry; ++i)
            skipLine();
    }
    return false;
}
