// Colour palettes of pictures: the three built-in palettes and the four palette file formats.
#include "data/Palette.h"

#include "data/Settings.h"
#include "data/WholeFile.h"
#include "platform/IniFile.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Palette files are a few kilobytes (a gradient with the most stops read below stays under a
// megabyte); no more than this is read of one, so that a huge file named by a hand-edited setting
// costs no more than a real palette, for every picture that loads it.
constexpr qint64 maxPaletteFileBytes = qint64(4) << 20;

// A raw palette: red, green and blue of entries 0..255.
constexpr qint64 RawPaletteBytes = 768;

// Opens a palette file for reading; only regular files, as a pipe or a device could block or never
// end.
bool openRegularFile(QFile &file)
{
    return regularFileSize(file.fileName()) && file.open(QIODevice::ReadOnly);
}

// Text lines ending at CR, LF or CR LF, from the first maxPaletteFileBytes of a file. A line longer
// than any palette line keeps only its start: it cannot hold a valid entry either way.
class LineReader
{
public:
    explicit LineReader(QFile &file) : text_(file.read(maxPaletteFileBytes)) { }

    bool atEnd() const { return pos_ >= text_.size(); }

    // The next line without its end; an empty line at the end of the text.
    QByteArray readLine()
    {
        const qsizetype size = text_.size();
        qsizetype end = pos_;
        while (end < size && text_[end] != '\n' && text_[end] != '\r')
            ++end;
        QByteArray line = text_.mid(pos_, std::min(end - pos_, maxLineLength));
        pos_ = end;
        if (pos_ < size && text_[pos_++] == '\r' && pos_ < size && text_[pos_] == '\n')
            ++pos_;
        return line;
    }

private:
    static constexpr qsizetype maxLineLength = 4096;
    QByteArray text_;
    qsizetype pos_ = 0;
};

// Splits a palette line the way the original did: each field is the text before the next blank,
// and the line is cut behind that blank; with no blank left the field is empty.
class FieldSplitter
{
public:
    explicit FieldSplitter(QByteArray line) : rest_(std::move(line)) { }

    QByteArray next()
    {
        const qsizetype blank = rest_.indexOf(' ');
        if (blank < 0)
            return {};
        QByteArray field = rest_.left(blank);
        rest_.remove(0, blank + 1);
        return field;
    }

    const QByteArray &rest() const { return rest_; }

private:
    QByteArray rest_;
};

struct NumberError
{
    QString message;
};

// The field as a message quotes it: a line of junk from a file that is no palette would make a
// box wider than the screen.
QString quotedField(const QByteArray &field)
{
    constexpr qsizetype shown = 40;
    const QString text = QString::fromLatin1(field.left(shown));
    return field.size() > shown ? text + QStringLiteral("...") : text;
}

// Integer field: leading blanks and tabs, an optional sign, digits and nothing after them; empty
// text is 0. Stored in a palette as its low eight bits.
uint8_t parseIntegerField(const QByteArray &field)
{
    qsizetype start = 0;
    while (start < field.size() && (field[start] == ' ' || field[start] == '\t'))
        ++start;
    if (start == field.size())
        return 0;
    qsizetype pos = start;
    if (field[pos] == '+' || field[pos] == '-')
        ++pos;
    const qsizetype digitsStart = pos;
    while (pos < field.size() && field[pos] >= '0' && field[pos] <= '9')
        ++pos;
    std::optional<int64_t> value;
    if (pos == field.size() && pos > digitsStart && pos - digitsStart <= 10)
        value = parseInteger(QString::fromLatin1(field.mid(start)));
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw NumberError {
            QStringLiteral("'%1' is not a valid integer value").arg(quotedField(field))};
    return static_cast<uint8_t>(static_cast<uint32_t>(*value) & 0xFFu);
}

// Decimal field with '.' or ',' as its separator whatever the locale (gradients written where ','
// is the decimal separator); empty text is 0.
double parseFloatField(const QByteArray &field)
{
    if (field.trimmed().isEmpty())
        return 0;
    QString text = QString::fromLatin1(field);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::optional<double> value = parseDouble(text);
    if (!value)
        throw NumberError {
            QStringLiteral("'%1' is not a valid floating point value").arg(quotedField(field))};
    return *value;
}

void storeEntryLine(const QByteArray &line, PaletteEntry &entry)
{
    FieldSplitter fields(line);
    const uint8_t red = parseIntegerField(fields.next());
    const uint8_t green = parseIntegerField(fields.next());
    const uint8_t blue = parseIntegerField(fields.rest());
    entry.red = red;
    entry.green = green;
    entry.blue = blue;
}

// Entry lines from entry 0 on; entries after the file's last line keep their colours. For
// pictures one line is always read, so a file that ends here still sets entry 0 from an empty
// line.
PaletteFiles::Result readEntryLines(LineReader &in, TLogPalette &palette,
                                    PaletteFiles::Reader reader)
{
    int entry = 0;
    try {
        if (reader == PaletteFiles::Reader::Editor && in.atEnd())
            return {};
        do {
            storeEntryLine(in.readLine(), palette[entry]);
            ++entry;
        } while (entry < 256 && !in.atEnd());
    } catch (const NumberError &error) {
        return {PaletteFiles::Status::BadNumber, error.message};
    }
    return {};
}

// A colour channel of a gradient stop: fraction times 255, halves to even, kept modulo 256.
uint8_t gradientChannel(double fraction)
{
    const double scaled = roundHalfEven(fraction * 255);
    if (!std::isfinite(scaled))
        throw NumberError {QStringLiteral("'%1' is not a valid floating point value")
                               .arg(formatGeneral(fraction))};
    const double wrapped = std::fmod(scaled, 256.0);
    return static_cast<uint8_t>(checkedInt(wrapped < 0 ? wrapped + 256 : wrapped));
}

// Entry index of a gradient stop. A stop on the previous stop's entry moves one up; positions
// outside 0..1, and the stops that would move past entry 255, are kept inside the table.
int gradientStopIndex(double position, int previousIndex)
{
    const double scaled = std::clamp(position * 255, -1.0, 256.0);
    int index = checkedInt(roundHalfEven(scaled));
    if (index == previousIndex)
        ++index;
    return std::clamp(index, 0, 255);
}

// Fills the entries strictly between two stops, each channel in integer steps toward the next.
void interpolateBetween(TLogPalette &palette, int a, int b)
{
    const auto lerp = [a, b](int from, int to, int i) {
        return static_cast<uint8_t>(from + (to - from) * (i - a) / (b - a));
    };
    for (int i = a + 1; i < b; ++i) {
        palette[i].red = lerp(palette[a].red, palette[b].red, i);
        palette[i].green = lerp(palette[a].green, palette[b].green, i);
        palette[i].blue = lerp(palette[a].blue, palette[b].blue, i);
    }
}

// Sets the entry of one stop line; returns its index.
int storeGradientStop(const QByteArray &line, int previousIndex, TLogPalette &palette)
{
    FieldSplitter fields(line);
    const double position = parseFloatField(fields.next());
    const double red = parseFloatField(fields.next());
    const double green = parseFloatField(fields.next());
    // Blue ends at the blank before alpha: a line without alpha reads blue as 0.
    const double blue = parseFloatField(fields.next());
    const int index = gradientStopIndex(position, previousIndex);
    const PaletteEntry colour {gradientChannel(red), gradientChannel(green), gradientChannel(blue),
                               palette[index].flags};
    palette[index] = colour;
    return index;
}

// Palette names with the messages already given for them, and the messages no window has shown
// yet.
struct ShownMessages
{
    QMutex mutex;
    QSet<QString> keys;
    QStringList waiting;
};

ShownMessages &shownMessages()
{
    static ShownMessages shown;
    return shown;
}

// Messages about one palette name are given once for the whole run.
void showPaletteMessageOnce(const QString &name, const QString &message)
{
    ShownMessages &shown = shownMessages();
    QMutexLocker lock(&shown.mutex);
    const QString key = name + QChar(0) + message;
    if (shown.keys.contains(key))
        return;
    shown.keys.insert(key);
    shown.waiting.append(message);
}

// The extension of the file name (not of a folder on its path), dot included, in upper case.
QString upperExtension(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot).toUpper();
}

// Shows the reader's message, if any; true when reading failed.
bool reportedFailure(const QString &name, const PaletteFiles::Result &result)
{
    if (!result.message.isEmpty())
        showPaletteMessageOnce(name, result.message);
    return !result.ok();
}

// A file of any other extension: a gradient, or else the raw colours of one palette.
bool loadGradientOrRaw(TLogPalette &palette, const QString &name)
{
    using PaletteFiles::Status;
    Status why = Status::Ok;
    if (!LoadGradientPalette(palette, name, &why))
        return false;
    if (why != Status::BadHeader)
        return true;
    // Only a file of one palette's 768 bytes is taken as raw colours; the bytes of any other
    // file would paint the pictures in noise after the message said it is no palette, so the
    // built-in palette takes its place.
    if (QFileInfo(name).size() != RawPaletteBytes)
        return true;
    return reportedFailure(name, PaletteFiles::readRawPalette(name, palette));
}

bool loadPaletteFile(TLogPalette &palette, const QString &name)
{
    const QString extension = upperExtension(name);
    if (extension == QLatin1String(".PAL"))
        return reportedFailure(name, PaletteFiles::readJascPalette(name, palette));
    if (extension == QLatin1String(".TXT"))
        return reportedFailure(name, PaletteFiles::readTextTriplets(name, palette));
    return loadGradientOrRaw(palette, name);
}

} // namespace

void MakeGrayPalette(TLogPalette &palette)
{
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 1};
}

void MakeDidizPalette(TLogPalette &palette)
{
    for (int n = 0; n < 256; ++n) {
        const double i = n;
        const int32_t blue = 4 * Trunc(0.0004457 * i * i + 6);
        const int32_t green = Trunc((-7.1e-6 * i * i * i + 0.0026 * i * i + 0.042 * i) * 4);
        int32_t red = 0;
        if (n < 56)
            red = Trunc((0.65954 * i + 3) * 4);
        else if (n < 165)
            red = Trunc((0.5027 * i + 16.6 - 0.001526 * (i * i)) * 4);
        else
            red = Trunc((0.0039216 * i + 58) * 4);
        palette[n] = {uint8_t(red), uint8_t(green), uint8_t(blue), 1};
    }
}

void MakeSkyPalette(TLogPalette &palette)
{
    MakeSkyPalette(palette, 3.3);
}

void MakeSkyPalette(TLogPalette &palette, double lastBlueStep)
{
    struct Run
    {
        int first;
        int last;
        double start[3]; // sums set at the first entry; NaN: continue
        double step[3];
    };
    constexpr double carry = std::numeric_limits<double>::quiet_NaN();
    const Run runs[] = {
        {1, 50, {carry, carry, carry}, {0.75, 0.8, 1.98}},
        {51, 101, {38, 41, 101}, {0.73, 1.16, 0.35}},
        {102, 152, {75, 100, 119}, {2.5, 0.43, -1.1}},
        {153, 203, {202, 122, 63}, {0.98, 1.75, 0.43}},
        {204, 255, {252, 211, 85}, {0.06, 0.86, lastBlueStep}},
    };
    double sum[3] = {0, 0, 0};
    palette[0] = {0, 0, 0, 1};
    const auto store = [&palette, &sum](int i) {
        palette[i] = {uint8_t(Round(sum[0])), uint8_t(Round(sum[1])), uint8_t(Round(sum[2])), 1};
    };
    for (const Run &run : runs) {
        int i = run.first;
        if (!std::isnan(run.start[0])) {
            std::copy(std::begin(run.start), std::end(run.start), sum);
            store(i++);
        }
        for (; i <= run.last; ++i) {
            for (int k = 0; k < 3; ++k)
                sum[k] += run.step[k];
            store(i);
        }
    }
}

QString paletteSetting()
{
    IniFile *file = settings();
    return file ? file->ReadString(QStringLiteral("PaletteWindow"), QStringLiteral("Palette"), {})
                : QString();
}

bool LoadPalette(TLogPalette &palette, QString &paletteName)
{
    const QString name = paletteSetting();
    if (!paletteName.isEmpty() && paletteName == name)
        return false;
    paletteName = name;
    if (name.isEmpty())
        return true;
    if (name == QLatin1String("Didiz")) {
        MakeDidizPalette(palette);
        return false;
    }
    if (name == QLatin1String("Gray")) {
        MakeGrayPalette(palette);
        return false;
    }
    if (name == QLatin1String("Sky")) {
        MakeSkyPalette(palette);
        return false;
    }
    // Pipes, devices and folders count as missing, so that no read can block or never end.
    if (!regularFileSize(name)) {
        showPaletteMessageOnce(name, QStringLiteral("The palette %1 does not exist!").arg(name));
        return true;
    }
    return loadPaletteFile(palette, name);
}

void InitPalette(TLogPalette &palette, QString &paletteName)
{
    palette.version = 0x300;
    palette.entryCount = 256;
    if (LoadPalette(palette, paletteName))
        MakeDidizPalette(palette);
}

bool LoadGradientPalette(TLogPalette &palette, const QString &fileName, PaletteFiles::Status *why)
{
    const PaletteFiles::Result result = PaletteFiles::readGradient(fileName, palette);
    if (why)
        *why = result.status;
    return reportedFailure(fileName, result);
}

namespace PaletteFiles {

Result readJascPalette(const QString &fileName, TLogPalette &palette, Reader reader)
{
    QFile file(fileName);
    if (!openRegularFile(file))
        return {Status::Unreadable, {}};
    LineReader in(file);
    struct HeaderLine
    {
        const char *text;
        const char *message;
    };
    static constexpr HeaderLine headerLines[] = {{"JASC-PAL", "No JASC-Palette."},
                                                 {"0100", "Wrong version."},
                                                 {"256", "No 256-color-Palette."}};
    QStringList messages;
    for (const HeaderLine &line : headerLines) {
        if (in.readLine() == line.text)
            continue;
        if (reader == Reader::Pictures)
            return {Status::BadHeader, QString::fromLatin1(line.message)};
        messages << QString::fromLatin1(line.message);
    }
    Result result = readEntryLines(in, palette, reader);
    result.headerMessages = messages;
    return result;
}

Result readTextTriplets(const QString &fileName, TLogPalette &palette, Reader reader)
{
    QFile file(fileName);
    if (!openRegularFile(file))
        return {Status::Unreadable, {}};
    LineReader in(file);
    return readEntryLines(in, palette, reader);
}

Result readGradient(const QString &fileName, TLogPalette &palette)
{
    QFile file(fileName);
    if (!openRegularFile(file))
        return {Status::Unreadable, {}};
    LineReader in(file);
    if (in.readLine() != "Gwyddion resource GwyGradient")
        return {Status::BadHeader, QStringLiteral("No valid palette.")};
    // Real gradients have a few dozen stops; lines past this bound are ignored, so that a huge
    // file named by a hand-edited setting cannot grow the list without end.
    constexpr std::size_t maxStops = 65536;
    std::vector<int> stops;
    try {
        while (!in.atEnd() && stops.size() < maxStops)
            stops.push_back(
                storeGradientStop(in.readLine(), stops.empty() ? -1 : stops.back(), palette));
    } catch (const NumberError &error) {
        return {Status::BadNumber, error.message};
    }
    // Filled after all stops are set, so a later stop on an earlier entry counts at both ends.
    for (std::size_t k = 1; k < stops.size(); ++k)
        interpolateBetween(palette, stops[k - 1], stops[k]);
    return {};
}

Result readRawPalette(const QString &fileName, TLogPalette &palette)
{
    QFile file(fileName);
    if (!openRegularFile(file))
        return {Status::Unreadable, {}};
    const QByteArray bytes = file.read(768);
    if (bytes.size() != 768)
        return {Status::Short, {}};
    for (int i = 0; i < 256; ++i) {
        palette[i].red = static_cast<uint8_t>(bytes[3 * i]);
        palette[i].green = static_cast<uint8_t>(bytes[3 * i + 1]);
        palette[i].blue = static_cast<uint8_t>(bytes[3 * i + 2]);
    }
    return {};
}

} // namespace PaletteFiles

QStringList takePaletteMessages()
{
    ShownMessages &shown = shownMessages();
    QMutexLocker lock(&shown.mutex);
    return std::exchange(shown.waiting, {});
}

void forgetShownPaletteMessages()
{
    ShownMessages &shown = shownMessages();
    QMutexLocker lock(&shown.mutex);
    shown.keys.clear();
    shown.waiting.clear();
}
