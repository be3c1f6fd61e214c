// Quelnor channel loading: .int, .sin and .dat data files, series lists and the open entries.
#include "data/load.h"

#include "data/ChannelChooser.h"
#include "data/ImageDocument.h"
#include "data/NumberText.h"
#include "data/Picture.h"
#include "data/QuelnorText.h"
#include "data/WholeFile.h"

#include "platform/LargeBlock.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Spectroscopy tables are text of a few megabytes; anything far larger is refused unread.
constexpr int64_t MaxDatBytes = 256 * 1024 * 1024;

bool sameSize(const TSXMPicture &a, const TSXMPicture &b)
{
    return a.XPixel == b.XPixel && a.YPixel == b.YPixel;
}

// Bytes of a data file of cols x rows four-byte values; INT64_MAX when that overflows, since
// a header may state any count.
int64_t channelBytes(int64_t cols, int64_t rows)
{
    int64_t values = 0;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(cols, rows, &values) || __builtin_mul_overflow(values, 4, &bytes))
        return INT64_MAX;
    return bytes;
}

} // namespace

// --- data kinds and decoding -----------------------------------------------------------------

QuelnorDataKind dataKindOf(const QString &name)
{
    if (name.endsWith(".int", Qt::CaseInsensitive))
        return QuelnorDataKind::Int;
    if (name.endsWith(".sin", Qt::CaseInsensitive))
        return QuelnorDataKind::Sin;
    if (name.endsWith(".dat", Qt::CaseInsensitive))
        return QuelnorDataKind::Dat;
    return QuelnorDataKind::Other;
}

namespace {

void decodeIntRow(const unsigned char *src, double *dst, int64_t cols, double scale, double offset)
{
    for (int64_t c = 0; c < cols; ++c) {
        int32_t raw;
        std::memcpy(&raw, src + c * 4, 4);
        dst[c] = double(raw) * scale + offset;
    }
}

void decodeSinRow(const unsigned char *src, double *dst, int64_t cols, double scale)
{
    for (int64_t c = 0; c < cols; ++c) {
        float raw;
        std::memcpy(&raw, src + c * 4, 4);
        dst[c] = double(raw) * scale;
    }
}

// The picture row that stored row `stored` of a data file fills: .int files store the top row
// first (row 0 is the bottom one), .sin files the bottom row.
double *rowOfStored(TSXMPicture &pic, QuelnorDataKind kind, int64_t stored)
{
    const int64_t row = kind == QuelnorDataKind::Int ? pic.YPixel - 1 - stored : stored;
    return pic.Rows[size_t(row)];
}

void decodeStoredRow(const unsigned char *src, TSXMPicture &pic, QuelnorDataKind kind,
                     int64_t stored, double scale, double offset)
{
    double *dst = rowOfStored(pic, kind, stored);
    if (kind == QuelnorDataKind::Int)
        decodeIntRow(src, dst, pic.XPixel, scale, offset);
    else
        decodeSinRow(src, dst, pic.XPixel, scale);
}

} // namespace

bool decodeChannelFile(const QString &path, QuelnorDataKind kind, TSXMPicture &pic, double scale,
                       double offset)
{
    const int64_t rows = pic.Rows.empty() ? 0 : pic.YPixel;
    const int64_t rowBytes = int64_t(pic.XPixel) * 4;
    RegularFileReader file;
    if (!file.open(path) || file.size() < rowBytes * rows)
        return false;
    if (kind != QuelnorDataKind::Int && kind != QuelnorDataKind::Sin)
        return true;
    if (rowBytes == 0 || rows == 0)
        return true;
    // Whole rows pass through a buffer of 64 KiB, which stays in the cache between the read and
    // the decode. Being below the allocator's threshold for a mapping of its own, it comes from
    // memory the process already holds: a fresh megabyte cost 256 page faults on every load,
    // which on a busy machine took longer than the decode. The read fills it, so it is not
    // cleared first.
    constexpr int64_t bufferBytes = int64_t(1) << 16;
    const int64_t rowsPerRead = std::clamp<int64_t>(bufferBytes / rowBytes, 1, rows);
    const auto buffer
        = std::make_unique_for_overwrite<unsigned char[]>(size_t(rowsPerRead * rowBytes));
    for (int64_t first = 0; first < rows; first += rowsPerRead) {
        const int64_t count = std::min(rowsPerRead, rows - first);
        if (!file.readAt(first * rowBytes, buffer.get(), count * rowBytes))
            return false;
        for (int64_t i = 0; i < count; ++i)
            decodeStoredRow(buffer.get() + i * rowBytes, pic, kind, first + i, scale, offset);
    }
    return true;
}

static_assert(std::endian::native == std::endian::little,
              "the data files are little-endian and are decoded by plain copies");

void RotateSpecPoints(TSXMPicture &pic)
{
    const double a = -pic.ScanPara.Angle / 180 * std::numbers::pi;
    const double c = std::cos(a);
    const double s = std::sin(a);
    for (TRealPoint &p : pic.SpecPoints) {
        const double x = p.x;
        const double y = p.y;
        p.x = c * x - s * y;
        p.y = s * x + c * y;
    }
}

// --- choosers --------------------------------------------------------------------------------

std::vector<int> AllChannelsChooser::chooseChannels(TLoadState &state)
{
    std::vector<int> all;
    for (int k = 1; k <= state.SubfileCount; ++k)
        all.push_back(k);
    return all;
}

std::vector<int> ListChannelsChooser::chooseChannels(TLoadState &)
{
    ++calls;
    return chosen_;
}

// --- table shapes ----------------------------------------------------------------------------

namespace {

struct DatShape
{
    int64_t lines = 0;
    int64_t fields = 0; // largest count of any line

    int64_t cells() const { return lines * fields; }
};

// Lines and fields of a table counted as CountDatColumns counts them after decoding: lines split
// as forEachTextLine splits them, and a TAB as a line's last byte starts no field. TAB is the
// same byte in every encoding the tables come in.
DatShape measureDatTable(const QByteArray &bytes)
{
    DatShape shape;
    forEachTextLine(bytes, [&](qsizetype begin, qsizetype end) {
        const char *line = bytes.constData() + begin;
        const int64_t tabs = std::count(line, bytes.constData() + end, '\t');
        const bool trailingTab = end > begin && bytes[end - 1] == '\t';
        shape.fields = std::max(shape.fields, 1 + tabs - (trailingTab ? 1 : 0));
        ++shape.lines;
    });
    return shape;
}

// Every field of a table ends in a TAB or a line break, so a file holds at most one cell per
// byte and line; cells past that are fields its lines lack. The table and its picture take all
// lines x widest cells, so a table made mostly of lacking fields (a line of ten thousand TABs
// over ten thousand empty lines: 20 kB asking for 800 MB) is refused before anything is built.
bool datTableHeldByItsBytes(const DatShape &shape, int64_t bytes)
{
    return shape.cells() <= bytes + shape.lines;
}

// The table must make a picture: one column per sample after the three first fields, one row
// per line after the two lines of names and units.
bool datTableMakesAPicture(const DatShape &shape)
{
    return shape.fields - 3 <= MaxPictureSide && shape.lines - 2 <= MaxPictureSide;
}

// The memory must hold at once the table's decoded lines (two bytes a character), the table and
// the picture (values, mask and bitmap).
bool datTableFitsInMemory(const DatShape &shape, int64_t bytes)
{
    constexpr int64_t tableCellBytes = sizeof(double);
    constexpr int64_t pictureCellBytes = sizeof(double) + 1 + 3;
    return fitsInMemory(size_t(shape.cells() * (tableCellBytes + pictureCellBytes) + 2 * bytes));
}

// A field of a table as a number: ',' and '.' both mark the fraction; anything that is no number
// is 0. `ascii` is scratch space kept from field to field, so parsing allocates nothing per cell.
double datFieldValue(QStringView field, std::string &ascii)
{
    ascii.clear();
    for (const QChar ch : field) {
        const char16_t unit = ch.unicode();
        if (unit >= 128)
            return 0;
        ascii += unit == u',' ? '.' : char(unit);
    }
    return parseDouble(std::string_view(ascii)).value_or(0.0);
}

// Calls field(i, text) for the fields of a table line: split at TABs, a TAB at the very end of
// the line starting no field.
template<typename FieldFn> void forEachDatField(QStringView line, FieldFn &&field)
{
    if (line.endsWith(u'\t'))
        line.chop(1);
    int i = 0;
    qsizetype begin = 0;
    for (qsizetype tab; (tab = line.indexOf(u'\t', begin)) >= 0; begin = tab + 1)
        field(i++, line.sliced(begin, tab - begin));
    field(i, line.sliced(begin));
}

// Whether a data file that is no binary one can hold `values` values. Any file holds at most one
// more value than it has bytes, which settles most; a table (text) is read and its cells counted.
bool frameCanHold(QuelnorDataKind kind, const QString &path, int64_t size, int64_t values)
{
    if (size < values - 1)
        return false;
    if (kind != QuelnorDataKind::Dat || size > MaxDatBytes)
        return true;
    const auto bytes = readWholeRegularFile(path, MaxDatBytes);
    if (!bytes)
        return false;
    const DatShape shape = measureDatTable(*bytes);
    return shape.cells() >= values;
}

} // namespace

// --- data files ------------------------------------------------------------------------------

QString TLoadState::dataFilePath(const QString &name) const
{
    // A data file lies in the header's folder: a name that leads elsewhere ("../", a sub-path) is
    // no name of one, so that a header cannot make the program read files outside its data set.
    if (name.isEmpty() || name.contains('/'))
        return {};
    const QString path = FileFolder + name;
    if (QFileInfo::exists(path))
        return path;
    // Headers written on Windows may name a file in another letter case than it has here.
    const QStringList entries
        = QDir(FileFolder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return FileFolder + entry;
    }
    return {};
}

bool TLoadState::reportMissing(const QString &name, const QString &where)
{
    return fail("File " + name + " does not exist\nin " + where);
}

bool TLoadState::reportShort(const QString &name)
{
    if (FileCount > 1)
        return fail("File sizes do not match!\n");
    return fail("File " + name + " is not sized \n" + QString::number(statedXPixels_) + "x"
                + QString::number(statedYPixels_) + "px");
}

// Checks every data file of channel k before any picture is allocated, so that a missing or
// short file aborts the load with its message instead of half-way or after a huge allocation.
bool TLoadState::precheckChannelFiles(int k, std::vector<QString> &paths, bool tablesSized)
{
    QStringList names;
    paths.assign(size_t(std::max(FileCount, 0)), QString());
    for (int f = FileCount - 1; f >= 0; --f) {
        const qsizetype i = qsizetype(SubfileCount) * f + k - 1;
        if (i < 0 || i >= AllSubfiles.size())
            return fail("Files have different count of subfiles!");
        if (!checkDataFile(AllSubfiles[i], HeaderFiles[f], paths[size_t(f)]))
            return false;
        names.prepend(AllSubfiles[i]);
    }
    return checkScanHeld(names, paths, tablesSized);
}

bool TLoadState::checkDataFile(const QString &name, const QString &where, QString &path)
{
    path = dataFilePath(name);
    const auto size = regularFileSize(path);
    if (path.isEmpty() || !size)
        return reportMissing(name, where);
    const QuelnorDataKind kind = dataKindOf(name);
    const bool binary = kind == QuelnorDataKind::Int || kind == QuelnorDataKind::Sin;
    if (binary && statedXPixels_ > 0 && statedYPixels_ > 0
        && *size < channelBytes(statedXPixels_, statedYPixels_))
        return reportShort(name);
    return true;
}

bool TLoadState::checkScanHeld(const QStringList &names, const std::vector<QString> &paths,
                               bool tablesSized)
{
    if (statedXPixels_ <= 0 || statedYPixels_ <= 0)
        return true;
    const int64_t values = channelBytes(statedXPixels_, statedYPixels_) / 4;
    bool headerSized = false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QuelnorDataKind kind = dataKindOf(names[i]);
        if (kind == QuelnorDataKind::Dat && tablesSized)
            continue;
        headerSized = true;
        // Binary files were checked against the scan's size one by one.
        if (kind == QuelnorDataKind::Int || kind == QuelnorDataKind::Sin)
            return true;
        const QString &path = paths[size_t(i)];
        if (frameCanHold(kind, path, regularFileSize(path).value_or(0), values))
            return true;
    }
    return !headerSized || reportShort(names.value(0));
}

bool TLoadState::readChannelData(TSXMPicture &pic, const QString &path, const QString &name,
                                 double scale, double offset)
{
    const QuelnorDataKind kind = dataKindOf(name);
    // Only .int and .sin hold pixels; any other file (a .dat table named in a series list among
    // them) leaves the frame as created.
    if (kind != QuelnorDataKind::Int && kind != QuelnorDataKind::Sin)
        return true;
    if (!regularFileSize(path))
        return reportMissing(name, FileFolder);
    if (!decodeChannelFile(path, kind, pic, scale, offset))
        return reportShort(name);
    return true;
}

bool TLoadState::ReadDatTable(const QString &path, QStringList *names, bool report)
{
    const QString fileName = QFileInfo(path).fileName();
    auto bytes = readWholeRegularFile(path, MaxDatBytes);
    if (!bytes) {
        if (report)
            fail("File " + fileName + " can't be read!");
        return false;
    }
    // Measured on the bytes first: a file of millions of empty lines would otherwise become
    // millions of strings before its size is known.
    const DatShape shape = measureDatTable(*bytes);
    // What the file is decides its message, not how much memory is free just now: a table made
    // mostly of lacking fields is no table on any machine.
    const auto refuseForMemory = [&] {
        if (report)
            fail("Can't get memory!", MsgKind::Information);
        return false;
    };
    if (!datTableMakesAPicture(shape))
        return refuseForMemory();
    if (!datTableHeldByItsBytes(shape, bytes->size())) {
        if (report)
            fail("File " + fileName + " is no spectroscopy table!");
        return false;
    }
    if (!datTableFitsInMemory(shape, bytes->size()))
        return refuseForMemory();
    // Only lines 0 and 1 hold text (the abscissas' names and units); the rest are numbers.
    DatLines = decodeTextLines(*bytes, 2);
    bytes.reset();
    DatLabels.clear();
    int fieldCount = 0;
    int lineCount = 0;
    CountDatColumns(fieldCount, lineCount);
    ParseDatTable(fieldCount, lineCount);
    DatFieldCount = fieldCount;
    DatLineCount = lineCount;
    if (names)
        *names = DatLabels;
    DatLines.clear();
    DatLabels.clear();
    return true;
}

void TLoadState::CountDatColumns(int &fieldCount, int &lineCount) const
{
    lineCount = int(DatLines.size());
    fieldCount = 0;
    for (const QString &line : DatLines) {
        // A TAB as the very last byte ends the last field and starts none.
        const qsizetype counted = line.endsWith('\t') ? line.size() - 1 : line.size();
        const int fields = 1 + int(QStringView(line).left(counted).count('\t'));
        fieldCount = std::max(fieldCount, fields);
    }
}

void TLoadState::ParseDatTable(int fieldCount, int lineCount)
{
    DatTable.assign(size_t(lineCount), std::vector<double>(size_t(fieldCount), 0.0));
    std::string ascii;
    for (int L = 0; L < lineCount; ++L) {
        std::vector<double> &row = DatTable[size_t(L)];
        forEachDatField(DatLines[L], [&](int i, QStringView field) {
            if (i >= fieldCount)
                return;
            if (L > 1 || i > 2) {
                row[size_t(i)] = datFieldValue(field, ascii);
            } else if (L == 0) {
                DatLabels.append(field.toString().replace(',', '.'));
            } else if (i < DatLabels.size()) {
                DatLabels[i] = DatLabels[i] + " [" + field.toString().replace(',', '.') + "]";
            }
        });
    }
}

bool TLoadState::loadSpectroscopy(TSXMPicture &pic, const QString &path, const QString &name)
{
    QStringList names;
    if (!ReadDatTable(path, &names))
        return false;
    if (DatLineCount < 2 || DatFieldCount < 3)
        return fail("File " + name + " is no spectroscopy table!");
    const int samples = DatLineCount - 2;
    const int points = DatFieldCount - 3;
    if (const EngineResult sized = pic.SetPictureSize(samples, points); !sized)
        return fail(sized.message, MsgKind::Information);
    // Sample s of point p (table line s + 2, field p + 3) goes to row p, column s.
    fillByColumnBlocks(
        pic, [this](int32_t s, int32_t p) { return DatTable[size_t(s) + 2][size_t(p) + 3]; });
    pic.SpecPoints.assign(size_t(points), TRealPoint {});
    for (int p = 0; p < points; ++p) {
        pic.SpecPoints[size_t(p)].x = DatTable[0][size_t(p) + 3] - ScanPara.xCenter;
        pic.SpecPoints[size_t(p)].y = DatTable[1][size_t(p) + 3] - ScanPara.yCenter;
    }
    RotateSpecPoints(pic);
    for (TRealPoint &point : pic.SpecPoints) {
        point.x = point.x / ScanPara.XScanRange + 0.5;
        point.y = point.y / ScanPara.YScanRange + 0.5;
    }
    for (size_t a = 0; a < 3; ++a) {
        pic.SpecAbscissae[a].assign(size_t(samples), 0.0);
        for (int s = 0; s < samples; ++s)
            pic.SpecAbscissae[a][size_t(s)] = DatTable[size_t(s) + 2][a];
    }
    pic.SpecAbscissaNames = names;
    pic.IsSpectroscopy = 1;
    return true;
}

// --- channel loading -------------------------------------------------------------------------

void TLoadState::fillScanInfo(ImageDocument &doc)
{
    // A header has a few hundred lines; one padded with millions shows only its start, so that
    // the text cannot exhaust memory or stall the window that shows it.
    constexpr qsizetype MaxScanInfoLines = 65536;
    doc.ScanInfoLines.clear();
    HeaderStream.seek(0);
    while (!HeaderStream.atEnd() && doc.ScanInfoLines.size() < MaxScanInfoLines)
        doc.ScanInfoLines.append(ReadValue());
}

void TLoadState::readBlockValues(const DescBlock &block, TSXMPicture &pic)
{
    double scale = 1;
    double offset = 0;
    // Each key is sought from where the previous one was read, within the block only.
    const auto findInBlock = [&](QByteArrayView key) {
        if (seekKeyBefore(key, block.end) && SeekKey(": "))
            return true;
        HeaderStream.seek(block.valuesStart);
        return false;
    };
    HeaderStream.seek(block.valuesStart);
    if (findInBlock("Caption"))
        CurrentCaption = ReadValue();
    if (findInBlock("Scale"))
        scale = ReadFloatValue();
    if (findInBlock("PhysUnit"))
        pic.ScanPara.PhysUnit = ReadValue();
    if (findInBlock("Offset"))
        offset = ReadFloatValue();
    pic.ScanPara.Scale = scale;
    pic.ScanPara.Offset = offset;
}

// Ranges that differ from the first header's are taken only when the user agrees; the later
// frames are then compared with, and read under, the ones taken. Only the new layout marks the
// window as holding mixed ranges (`markMixed`).
bool TLoadState::acceptScanRanges(ImageDocument &doc, bool &answered, double x, double y,
                                  bool markMixed)
{
    if (x == ScanPara.XScanRange && y == ScanPara.YScanRange)
        return true;
    if (!dialogue_->askYesNo("Inconsistent scan ranges!\nLoad anyway?"))
        return stop();
    answered = true;
    ScanPara.XScanRange = x;
    ScanPara.YScanRange = y;
    if (markMixed)
        doc.MixedScanRanges = true;
    return true;
}

bool TLoadState::checkNewScanRanges(ImageDocument &doc, bool &answered)
{
    // Read exactly as the header reader read the first file, so one header never disagrees
    // with itself.
    HeaderStream.seek(0);
    readVersion();
    double x = 1;
    double y = 1;
    quietFloats_ = true;
    readNewScanRanges(x, y);
    quietFloats_ = false;
    return acceptScanRanges(doc, answered, x, y, true);
}

bool TLoadState::checkOldScanRanges(ImageDocument &doc, bool &answered)
{
    HeaderStream.seek(0);
    double range = 1;
    QString unit;
    quietFloats_ = true;
    readOldScanRange(range, unit);
    quietFloats_ = false;
    ScanPara.XPhysUnit = unit;
    ScanPara.YPhysUnit = unit;
    // Old-layout channels never mark the window: its movie maker may still list the frames.
    return acceptScanRanges(doc, answered, range, range, false);
}

bool TLoadState::loadChannelFrames(ImageDocument &doc, int k, FrameReader readFrame)
{
    // Spectroscopy tables (read by the new layout only) take the size of their own tables; in a
    // channel of nothing else its frames start as one pixel, since the header's counts describe
    // the scan and may be far larger than any table.
    const bool tablesSized = readFrame == &TLoadState::readNewLayoutFrame;
    std::vector<QString> paths;
    if (!precheckChannelFiles(k, paths, tablesSized))
        return false;
    const bool tables = tablesSized && channelIsTables(k);
    if (const EngineResult made
        = doc.CreateChannel(tables ? 1 : ScanPara.xPixel, tables ? 1 : ScanPara.yPixel, FileCount);
        !made)
        return fail(made.message, MsgKind::Information);
    doc.DataFileNames.append(FirstFile);
    bool answered = false;
    for (int f = FileCount - 1; f >= 0; --f) {
        const QString name = AllSubfiles[qsizetype(SubfileCount) * f + k - 1];
        doc.DataFileNames.append(name);
        if (!loadHeaderFile(HeaderFiles[f]))
            return fail(HeaderFiles[f] + " not found!");
        const ChannelFrame frame {*doc.Pictures[size_t(doc.ChannelIndex)][size_t(f)], f, name,
                                  paths[size_t(f)]};
        if (!(this->*readFrame)(doc, frame, answered))
            return false;
    }
    fillScanInfo(doc);
    return true;
}

bool TLoadState::channelIsTables(int k) const
{
    for (int f = 0; f < FileCount; ++f) {
        const qsizetype i = qsizetype(SubfileCount) * f + k - 1;
        if (i < 0 || i >= AllSubfiles.size() || dataKindOf(AllSubfiles[i]) != QuelnorDataKind::Dat)
            return false;
    }
    return true;
}

bool TLoadState::readNewLayoutFrame(ImageDocument &doc, const ChannelFrame &frame, bool &answered)
{
    TSXMPicture &pic = frame.pic;
    if (!answered && !checkNewScanRanges(doc, answered))
        return false;
    pic.ScanPara = ScanPara;
    DescBlock block;
    if (locateBlock(frame.name, block)) {
        readBlockValues(block, pic);
    } else {
        pic.ScanPara.Scale = 1;
        pic.ScanPara.Offset = 0;
    }
    pic.IsSpectroscopy = 0;
    const bool ok = dataKindOf(frame.name) == QuelnorDataKind::Dat
        ? loadSpectroscopy(pic, frame.path, frame.name)
        : readChannelData(pic, frame.path, frame.name, pic.ScanPara.Scale, pic.ScanPara.Offset);
    if (!ok)
        return false;
    // Spectroscopy frames take the size of their own table; the frames of one channel must
    // still agree, since every tool walks them with one size.
    const int f = frame.index;
    if (f + 1 < FileCount && !sameSize(pic, *doc.Pictures[size_t(doc.ChannelIndex)][size_t(f) + 1]))
        return reportShort(frame.name);
    return true;
}

bool TLoadState::readOldLayoutFrame(ImageDocument &doc, const ChannelFrame &frame, bool &answered)
{
    TSXMPicture &pic = frame.pic;
    // The frame whose header first disagrees keeps the ranges it was read with.
    pic.ScanPara = ScanPara;
    if (!answered && !checkOldScanRanges(doc, answered))
        return false;
    double scale = 1;
    if (locateOldEntry(frame.name)) {
        if (FileVersion == "1.01")
            CurrentCaption = ReadValue();
        scale = ReadFloatValue();
        pic.ScanPara.PhysUnit = ReadValue();
    }
    pic.ScanPara.Scale = scale;
    pic.ScanPara.Offset = 0;
    pic.IsSpectroscopy = 0;
    return dataKindOf(frame.name) == QuelnorDataKind::Dat
        || readChannelData(pic, frame.path, frame.name, scale, 0);
}

LoadResult TLoadState::LoadChannel(ImageDocument &doc, int k)
{
    if (!loadChannelFrames(doc, k, &TLoadState::readNewLayoutFrame))
        return takeFailure();
    return LoadResult::success();
}

LoadResult TLoadState::LoadOldFormatChannel(ImageDocument &doc, int k)
{
    if (!loadChannelFrames(doc, k, &TLoadState::readOldLayoutFrame))
        return takeFailure();
    return LoadResult::success();
}

// --- series lists ----------------------------------------------------------------------------

namespace {

// The number of a Speed entry: after the colon and any blanks, up to a blank, a ';' or the end
// of the line. Headers come with one or two blanks after the colon and with or without a unit
// ("Speed      : 1.000 ; lines/sec" from the ASCII import, "Speed      : 2" from the writer).
QString speedNumberText(const QString &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return {};
    qsizetype begin = colon + 1;
    while (begin < line.size() && line[begin] == ' ')
        ++begin;
    qsizetype end = begin;
    while (end < line.size() && line[end] != ' ' && line[end] != ';')
        ++end;
    return line.mid(begin, end - begin);
}

} // namespace

bool TLoadState::readSeriesSpeed()
{
    ScanPara.Speed = 0;
    const qsizetype start = HeaderStream.position();
    if (!SeekKey("Speed")) {
        HeaderStream.seek(start);
        return true;
    }
    const auto value = parseAnySeparator(speedNumberText(ReadValue()));
    if (!value)
        return fail("An error occured while getting Speed\nLoad aborted", MsgKind::Plain);
    ScanPara.Speed = FileVersion == "1.13" ? *value : *value / 2;
    return true;
}

bool TLoadState::readSeriesScanKeys()
{
    // Keys are sought forwards; a missing one leaves the position where it was, so that it
    // does not hide the keys after it.
    const auto seek = [this](QByteArrayView key, QByteArrayView colon) {
        const qsizetype start = HeaderStream.position();
        if (SeekKey(key) && SeekKey(colon))
            return true;
        HeaderStream.seek(start);
        return false;
    };
    ScanPara = TScanPara {};
    ScanPara.XScanRange = 1;
    ScanPara.YScanRange = 1;
    if (seek("XScanRange", ":"))
        ScanPara.XScanRange = ReadFloatValue();
    if (seek("YScanRange", ":"))
        ScanPara.YScanRange = ReadFloatValue();
    if (seek("XPhysUnit", ": "))
        ScanPara.XPhysUnit = ReadValue();
    if (seek("YPhysUnit", ": "))
        ScanPara.YPhysUnit = ReadValue();
    if (!readSeriesSpeed())
        return false;
    return readScanPixels(SeriesPixelKeys);
}

void TLoadState::readSeriesDescription(ImageDocument &doc)
{
    ScanPara.Scale = 1;
    ScanPara.Offset = 0;
    DescBlock block;
    if (!locateBlock(HeaderFiles[1], block))
        return;
    TSXMPicture scratch;
    scratch.ScanPara = ScanPara;
    CurrentCaption.clear();
    readBlockValues(block, scratch);
    if (!CurrentCaption.isEmpty() && !doc.ChannelNames.isEmpty())
        doc.ChannelNames[0] = CurrentCaption;
    ScanPara.Scale = scratch.ScanPara.Scale;
    ScanPara.PhysUnit = scratch.ScanPara.PhysUnit;
    ScanPara.Offset = scratch.ScanPara.Offset;
}

bool TLoadState::seriesFitsInMemory(int frames) const
{
    // About what a picture of the scan's size holds: its values, mask and 24-bit bitmap.
    constexpr int64_t bytesPerPixel = int64_t(sizeof(double)) + 1 + 3;
    const int64_t perFrame = channelBytes(ScanPara.xPixel, ScanPara.yPixel) / 4;
    int64_t total = 0;
    if (__builtin_mul_overflow(perFrame, bytesPerPixel * frames, &total))
        return false;
    return fitsInMemory(size_t(total));
}

LoadResult TLoadState::LoadFrameSeries(ImageDocument &doc, Progress *progress)
{
    if (!loadHeaderFile(FirstFile)) {
        // The caller found the file: it is unreadable or far larger than any header.
        return LoadResult::failure(FirstFile + " can't be read!");
    }
    readVersion();
    try {
        if (!readSeriesScanKeys())
            return takeFailure();
    } catch (const ConversionError &e) {
        return LoadResult::failure(QString::fromStdString(e.what()));
    }
    if (FileCount < 2)
        return LoadResult::failure("The list names no data file!");
    readSeriesDescription(doc);

    const int frames = FileCount - 1;
    std::vector<QString> paths(static_cast<size_t>(frames));
    for (int k = frames - 1; k >= 0; --k) {
        if (!checkDataFile(HeaderFiles[k + 1], FileFolder, paths[size_t(k)]))
            return takeFailure();
    }
    // Files too short for the scan are so on any machine, while the memory depends on what is
    // free just now: the files are told first.
    if (!checkScanHeld(HeaderFiles.mid(1), paths, false))
        return takeFailure();
    // Each frame alone may fit where all of them do not (a small file listed many times).
    if (!seriesFitsInMemory(frames))
        return LoadResult::failure("Can't get memory!", MsgKind::Information);

    if (const EngineResult made = doc.CreateChannel(ScanPara.xPixel, ScanPara.yPixel, frames);
        !made)
        return LoadResult::failure(made.message, MsgKind::Information);
    doc.DataFileNames.append(FirstFile);
    for (int k = frames - 1; k >= 0; --k) {
        if (progress) {
            progress->step(frames - k, frames);
            if (progress->cancelled())
                return LoadResult::stopped();
        }
        const QString name = HeaderFiles[k + 1];
        doc.DataFileNames.append(name);
        TSXMPicture &pic = *doc.Pictures[size_t(doc.ChannelIndex)][size_t(k)];
        pic.ScanPara = ScanPara;
        if (!readChannelData(pic, paths[size_t(k)], name, ScanPara.Scale, ScanPara.Offset))
            return takeFailure();
    }
    fillScanInfo(doc);
    return LoadResult::success();
}

// --- open entries ----------------------------------------------------------------------------

namespace {

// The exceptions a reader lets through (a header number that is no number, a value that cannot
// become an integer, memory) end the attempt with their message, never past the caller.
template<typename Load> LoadResult guardedLoad(Load &&load)
{
    try {
        return load();
    } catch (const ConversionError &e) {
        return LoadResult::failure(QString::fromStdString(e.what()));
    } catch (const RangeError &e) {
        return LoadResult::failure(QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        return LoadResult::failure("Can't get memory!", MsgKind::Information);
    }
}

} // namespace

LoadResult chooseQuelnorChannels(TLoadState &state, const QStringList &headerFiles,
                                 ChannelChooser &chooser, const ChosenChannelsCheck &check)
{
    if (headerFiles.isEmpty())
        return LoadResult::stopped();
    return guardedLoad([&] {
        state.PrepareFileList(headerFiles);
        const LoadResult analysed = state.AnalyseHeaderFile(chooser);
        if (!analysed)
            return analysed;
        if (check)
            check(state);
        return state.SubfileCount > 0 ? analysed : state.choiceOutcome();
    });
}

void dropMissingChannels(TLoadState &state)
{
    std::vector<int> present;
    bool missing = false;
    for (int k = 1; k <= state.SubfileCount; ++k) {
        const QString name = state.SubfileNames.value(k);
        // Only regular files: reading a pipe named like a data file would wait for a writer.
        if (!QFileInfo(state.dataFilePath(name)).isFile()) {
            state.note("File " + name + " not found!");
            missing = true;
        } else {
            present.push_back(k);
        }
    }
    if (missing)
        state.applyChannelChoice(present);
}

QStringList chosenChannelNames(const TLoadState &state)
{
    QStringList names;
    for (int k = 1; k <= state.SubfileCount; ++k) {
        const QString caption = state.SelectedCaptions.value(k - 1);
        names << (caption.isEmpty() ? state.SubfileNames.value(k) : caption);
    }
    return names;
}

LoadResult loadChosenChannels(TLoadState &state, ImageDocument &doc, Progress *progress)
{
    return guardedLoad([&] {
        const int n = state.SubfileCount;
        const bool newLayout = state.isNewLayout();
        for (int k = n; k >= 1; --k) {
            if (progress) {
                progress->step(n - k, n);
                if (progress->cancelled())
                    return LoadResult::stopped();
            }
            doc.ChannelIndex = k - 1;
            const LoadResult loaded
                = newLayout ? state.LoadChannel(doc, k) : state.LoadOldFormatChannel(doc, k);
            if (!loaded)
                return loaded;
        }
        if (progress)
            progress->step(n, n);
        return LoadResult::success();
    });
}

LoadResult LoadQuelnorFiles(const QStringList &headerFiles, ImageDocument &doc,
                            ChannelChooser &chooser, LoadDialogue &dialogue, Progress *progress,
                            const ChosenChannelsCheck &check)
{
    TLoadState state(dialogue);
    const LoadResult chosen = chooseQuelnorChannels(state, headerFiles, chooser, check);
    if (!chosen)
        return chosen;
    const QStringList names = chosenChannelNames(state);
    doc.setChannelCount(int(names.size()));
    for (int k = int(names.size()) - 1; k >= 0; --k)
        doc.ChannelNames[k] = names[k];
    const LoadResult loaded = loadChosenChannels(state, doc, progress);
    if (!loaded)
        return loaded;
    doc.ChannelIndex = 0;
    doc.FrameIndex = 0;
    return loaded;
}

QStringList readListFile(const QString &path)
{
    const auto bytes = readWholeRegularFile(path, TLoadState::MaxHeaderBytes);
    if (!bytes)
        return {};
    QStringList lines = decodeTextLines(*bytes);
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

LoadResult LoadQuelnorSeries(const QStringList &listLines, const QString &listName,
                             ImageDocument &doc, LoadDialogue &dialogue, Progress *progress)
{
    return guardedLoad([&] {
        TLoadState state(dialogue);
        state.PrepareFileList(listLines);
        doc.setChannelCount(1);
        doc.ChannelNames[0] = listName;
        doc.ChannelIndex = 0;
        if (listLines.isEmpty())
            return LoadResult::failure("The list names no data file!");
        if (!QFileInfo(state.FirstFile).isFile())
            return LoadResult::failure("File " + state.FirstFile + " not found!",
                                       MsgKind::Information);
        const LoadResult loaded = state.LoadFrameSeries(doc, progress);
        doc.FrameIndex = 0;
        return loaded;
    });
}
