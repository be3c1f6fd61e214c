// The Quelnor writer: a header text file and one data file (.int or .sin) for one picture.
#include "data/QuelnorWriter.h"

#include "data/FileNames.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The reader takes a header as new layout only for these exact version values.
const QStringList newLayoutVersions = {"1.10", "1.11", "1.12", "1.13"};

// Stored integers stay below this magnitude, with room for the rounding of value / scale * factor.
constexpr double intStepLimit = 2.0e9;

struct ValueRange
{
    double min = 0;
    double max = 0;
    bool finite = true;
};

ValueRange scanValues(const TSXMPicture &picture)
{
    ValueRange range;
    bool first = true;
    for (int r = 0; r < picture.YPixel; ++r) {
        const double *row = picture.Rows[r];
        for (int c = 0; c < picture.XPixel; ++c) {
            const double v = row[c];
            if (!std::isfinite(v)) {
                range.finite = false;
                return range;
            }
            if (first) {
                range.min = range.max = v;
                first = false;
            } else if (v < range.min) {
                range.min = v;
            } else if (v > range.max) {
                range.max = v;
            }
        }
    }
    return range;
}

bool fileIsThere(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString alreadyExistsText(const QString &path)
{
    return path + QStringLiteral(" already exists! Abort!");
}

// The value after the first "Version" (any letter case) and the ": " behind it, up to the line
// end, as the header reader finds it.
std::optional<QString> headerVersion(const QStringList &scanInfo)
{
    const QString text = scanInfo.join(QStringLiteral("\r\n"));
    const qsizetype key = text.indexOf(QStringLiteral("Version"), 0, Qt::CaseInsensitive);
    if (key < 0)
        return std::nullopt;
    const qsizetype colon = text.indexOf(QStringLiteral(": "), key + 7);
    if (colon < 0)
        return std::nullopt;
    const qsizetype valueStart = colon + 2;
    qsizetype valueEnd = text.indexOf(QLatin1Char('\r'), valueStart);
    if (valueEnd < 0)
        valueEnd = text.size();
    return text.mid(valueStart, valueEnd - valueStart);
}

// The reader parses these with '.' only and gives up on anything else (such as "1,5").
bool plainNumberEntriesParse(const QStringList &scanInfo)
{
    static const QStringList keys = {"xCenter", "yCenter", "Angle"};
    for (const QString &line : scanInfo) {
        if (line.contains(QStringLiteral("FileDescBegin")))
            break;
        for (const QString &key : keys) {
            const qsizetype at = line.indexOf(key, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            const qsizetype colon = line.indexOf(QLatin1Char(':'), at + key.size());
            if (colon >= 0 && !parseDouble(QStringView(line).mid(colon + 1)))
                return false;
        }
    }
    return true;
}

// Entries the reader does without (ranges 1 and y as x, units empty): a header lacking them
// gets them from the picture, in this order, after its version line.
const QStringList &optionalScanKeys()
{
    static const QStringList keys = {"XScanRange", "YScanRange", "XPhysUnit", "YPhysUnit"};
    return keys;
}

enum class KeyLine { Missing, Exact, OtherCase };

// How the first line before the description blocks that holds `key` in any letter case has it.
KeyLine keyLineOf(const QStringList &scanInfo, const QString &key)
{
    for (const QString &line : scanInfo) {
        if (line.contains(QStringLiteral("FileDescBegin")))
            break;
        if (line.contains(key, Qt::CaseInsensitive))
            return line.contains(key) ? KeyLine::Exact : KeyLine::OtherCase;
    }
    return KeyLine::Missing;
}

// The lines the writer brings up to date (exact letter case) must be the ones the reader finds
// (any letter case), or the saved header would keep a stale size, range or unit. The pixel
// counts must be there; the optional entries are added when missing.
bool updatedLinesReplaceable(const QStringList &scanInfo)
{
    for (const QString &key : {QStringLiteral("xPixel"), QStringLiteral("yPixel")}) {
        if (keyLineOf(scanInfo, key) != KeyLine::Exact)
            return false;
    }
    return std::none_of(optionalScanKeys().begin(), optionalScanKeys().end(),
                        [&](const QString &key) {
                            return keyLineOf(scanInfo, key) == KeyLine::OtherCase;
                        });
}

bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20; });
}

// A header entry stays one line whatever the value holds: a line break in a channel name or unit
// would otherwise start entries of its own.
QString entry(const char *keyWithBlanks, QString value)
{
    for (QChar &ch : value) {
        if (ch.unicode() < 0x20)
            ch = QLatin1Char(' ');
    }
    return QLatin1String(keyWithBlanks) + value;
}

// The entry of optional key `key` for the picture.
QString optionalEntry(const QString &key, const TScanPara &sp)
{
    if (key == QLatin1String("XScanRange"))
        return entry("XScanRange : ", formatGeneral(sp.XScanRange));
    if (key == QLatin1String("YScanRange"))
        return entry("YScanRange : ", formatGeneral(sp.YScanRange));
    if (key == QLatin1String("XPhysUnit"))
        return entry("XPhysUnit  : ", sp.XPhysUnit);
    return entry("YPhysUnit  : ", sp.YPhysUnit);
}

// Adds the optional entries `scanInfo` lacks after its version line: the reader seeks Speed
// forwards from the last of them, so they must stand before it.
void insertMissingEntries(QStringList &lines, const QStringList &scanInfo, const TScanPara &sp)
{
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].contains(QStringLiteral("Version"), Qt::CaseInsensitive))
        ++at;
    at = at < lines.size() ? at + 1 : 0;
    for (const QString &key : optionalScanKeys()) {
        if (keyLineOf(scanInfo, key) == KeyLine::Missing)
            lines.insert(at++, optionalEntry(key, sp));
    }
}

// The scan information up to the first description block, with sizes, ranges and units taken
// from the picture and missing ranges and units added; every other line passes unchanged.
QStringList updatedScanInfo(const QStringList &scanInfo, const TSXMPicture &picture)
{
    const TScanPara &sp = picture.ScanPara;
    QStringList lines;
    for (QString line : scanInfo) {
        if (line.contains(QStringLiteral("FileDescBegin")))
            break;
        if (line.contains(QStringLiteral("xPixel")))
            line = entry("xPixel     : ", QString::number(picture.XPixel));
        if (line.contains(QStringLiteral("yPixel")))
            line = entry("yPixel     : ", QString::number(picture.YPixel));
        for (const QString &key : optionalScanKeys()) {
            if (line.contains(key))
                line = optionalEntry(key, sp);
        }
        lines << line;
    }
    insertMissingEntries(lines, scanInfo, sp);
    return lines;
}

// A version 1.13 header from the scan parameters, in the order the reader seeks its keys
// (Speed after the units, yPixel after xPixel). The reader halves Speed, so it is doubled here.
QStringList freshScanInfo(const TSXMPicture &picture)
{
    const TScanPara &sp = picture.ScanPara;
    return {
        entry("Version    : ", QStringLiteral("1.13")),
        entry("XScanRange : ", formatGeneral(sp.XScanRange)),
        entry("YScanRange : ", formatGeneral(sp.YScanRange)),
        entry("XPhysUnit  : ", sp.XPhysUnit),
        entry("YPhysUnit  : ", sp.YPhysUnit),
        entry("Speed      : ", formatGeneral(sp.Speed * 2)),
        entry("xPixel     : ", QString::number(picture.XPixel)),
        entry("yPixel     : ", QString::number(picture.YPixel)),
        entry("yCenter    : ", formatGeneral(sp.yCenter)),
        entry("xCenter    : ", formatGeneral(sp.xCenter)),
        entry("Angle      : ", formatGeneral(sp.Angle)),
    };
}

QStringList descriptionBlock(const QString &dataFileName, const QString &channelName,
                             double headerScale, const QString &physUnit)
{
    return {
        QStringLiteral("FileDescBegin"),   entry("FileName : ", dataFileName),
        entry("Caption  : ", channelName), entry("Scale    : ", formatGeneral(headerScale)),
        entry("PhysUnit : ", physUnit),    QStringLiteral("FileDescEnd"),
    };
}

QByteArray headerBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

// Top row first, each row from column 0: the order the .int reader expects.
bool writeIntRows(LittleEndianOutput &out, const TSXMPicture &picture, double scale, double factor)
{
    try {
        for (int r = picture.YPixel - 1; r >= 0; --r) {
            const double *row = picture.Rows[r];
            for (int c = 0; c < picture.XPixel; ++c)
                out.putI32(Round(row[c] / scale * factor));
        }
    } catch (const RangeError &) {
        return false;
    }
    return true;
}

// Bottom row first: the order the .sin reader expects.
void writeSinRows(LittleEndianOutput &out, const TSXMPicture &picture)
{
    for (int r = 0; r < picture.YPixel; ++r) {
        const double *row = picture.Rows[r];
        for (int c = 0; c < picture.XPixel; ++c)
            out.putF32(toFloat32(row[c]));
    }
}

// What the two files will hold, settled before either is opened.
struct QuelnorPlan
{
    QString dataPath;
    QByteArray header;
    double scale = 1;
    double factor = 1;
    double headerScale = 1; // the Scale the header states: scale / factor, 1 for float data
};

// Neither file may exist yet, and the data file's name must fit on its header line.
WriteResult planFileNames(const QString &fileName, int kind, QuelnorPlan &plan)
{
    if (kind != QuelnorIntKind && kind != QuelnorSinKind)
        return WriteResult::failure(QStringLiteral("Unknown data kind!"));
    if (fileIsThere(fileName))
        return WriteResult::failure(alreadyExistsText(fileName));
    plan.dataPath = quelnorDataFileName(fileName, kind);
    // A header named like its own data file (x.int) would be written over the data it names.
    if (QFileInfo(plan.dataPath).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath())
        return WriteResult::failure(
            QStringLiteral("The header cannot have the name of its data file!"));
    if (hasControlCharacters(QFileInfo(plan.dataPath).fileName()))
        return WriteResult::failure(
            QStringLiteral("File names with control characters cannot be named in a header!"));
    if (fileIsThere(plan.dataPath))
        return WriteResult::failure(alreadyExistsText(plan.dataPath));
    return {};
}

// The scale and factor that bring integer data within 32 bits.
WriteResult planIntScaling(const TSXMPicture &picture, const ValueRange &range, QuelnorPlan &plan)
{
    plan.scale = usableQuelnorScale(picture.ScanPara.Scale);
    plan.factor = quelnorIntFactor(range.min, range.max, plan.scale);
    plan.headerScale = plan.scale / plan.factor;
    if (plan.factor == 0 || !std::isfinite(plan.headerScale))
        return WriteResult::failure(
            QStringLiteral("Values too large for integer data! Save as float data."));
    return {};
}

WriteResult planQuelnorFiles(const TSXMPicture &picture, const QString &channelName,
                             const QStringList &scanInfo, const QString &fileName, int kind,
                             QuelnorPlan &plan)
{
    if (const WriteResult names = planFileNames(fileName, kind, plan); !names.ok)
        return names;
    if (picture.Rows.empty() || int64_t(picture.Rows.size()) != picture.YPixel
        || picture.XPixel <= 0)
        return WriteResult::failure(NoPictureDataText);
    const ValueRange range = scanValues(picture);
    // Single precision holds NaN and Inf as they are; only integers have no code for them.
    if (!range.finite && kind == QuelnorIntKind)
        return WriteResult::failure(
            QStringLiteral("The picture holds values that are no numbers (NaN or Inf)! "
                           "Nothing saved."));
    if (kind == QuelnorIntKind) {
        if (const WriteResult scaling = planIntScaling(picture, range, plan); !scaling.ok)
            return scaling;
    }
    plan.header = headerBytes(quelnorHeaderLines(
        picture, channelName, scanInfo, QFileInfo(plan.dataPath).fileName(), plan.headerScale));
    return {};
}

bool writeQuelnorData(LittleEndianOutput &out, const TSXMPicture &picture, int kind,
                      const QuelnorPlan &plan)
{
    if (kind == QuelnorIntKind)
        return writeIntRows(out, picture, plan.scale, plan.factor);
    writeSinRows(out, picture);
    return true;
}

} // namespace

double usableQuelnorScale(double scale)
{
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

double quelnorIntFactor(double zMin, double zMax, double scale)
{
    double factor = 1;
    // Any spread counts, not only one above 1e-9: a range of 1e-12 would otherwise be stored as
    // zeros.
    if ((zMax - zMin) / scale > 0)
        factor = 1e6 * scale / (zMax - zMin);
    if (!std::isfinite(factor) || factor <= 0)
        factor = 1; // the range itself overflowed; the divisions below find the factor
    while (std::fabs(factor * zMax / scale) > 1e9 && factor > 1e-9)
        factor /= 10;
    while (std::fabs(factor * zMin / scale) > 1e9 && factor > 1e-9)
        factor /= 10;
    // Beyond the usual floor: very large values would otherwise wrap in 32 bits.
    const double extreme = std::max(std::fabs(zMax / scale), std::fabs(zMin / scale));
    if (!std::isfinite(extreme))
        return 0;
    while (factor > 0 && factor * extreme > intStepLimit)
        factor /= 10;
    return factor;
}

bool isReusableNewLayoutHeader(const QStringList &scanInfo)
{
    const std::optional<QString> version = headerVersion(scanInfo);
    return version && newLayoutVersions.contains(*version) && updatedLinesReplaceable(scanInfo)
        && plainNumberEntriesParse(scanInfo);
}

QStringList quelnorHeaderLines(const TSXMPicture &picture, const QString &channelName,
                               const QStringList &scanInfo, const QString &dataFileName,
                               double headerScale)
{
    QStringList lines = isReusableNewLayoutHeader(scanInfo) ? updatedScanInfo(scanInfo, picture)
                                                            : freshScanInfo(picture);
    lines += descriptionBlock(dataFileName, channelName, headerScale, picture.ScanPara.PhysUnit);
    return lines;
}

QString quelnorDataFileName(const QString &fileName, int kind)
{
    return withoutExtension(fileName)
        + (kind == QuelnorIntKind ? QStringLiteral(".int") : QStringLiteral(".sin"));
}

WriteResult SaveQuelnorFile(const TSXMPicture &picture, const QString &channelName,
                            const QStringList &scanInfo, const QString &fileName, int kind)
{
    QuelnorPlan plan;
    const WriteResult planned
        = planQuelnorFiles(picture, channelName, scanInfo, fileName, kind, plan);
    if (!planned.ok)
        return planned;

    QSaveFile dataFile(plan.dataPath);
    QSaveFile headerFile(fileName);
    if (!dataFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteResult::failure(writeFailureText(plan.dataPath, dataFile.errorString()));
    if (!headerFile.open(QIODevice::WriteOnly))
        return WriteResult::failure(writeFailureText(fileName, headerFile.errorString()));

    bool converted = true;
    bool dataWritten = false;
    {
        LittleEndianOutput out(dataFile);
        converted = writeQuelnorData(out, picture, kind, plan);
        dataWritten = converted && out.flush();
    }
    if (!converted)
        return WriteResult::failure(QStringLiteral("Error during saving data-file!"));
    if (!dataWritten)
        return WriteResult::failure(writeFailureText(plan.dataPath, dataFile.errorString()));
    if (headerFile.write(plan.header) != plan.header.size())
        return WriteResult::failure(writeFailureText(fileName, headerFile.errorString()));

    // The data file first: a header never names a data file that is not there.
    if (!commitWhole(dataFile))
        return WriteResult::failure(writeFailureText(plan.dataPath, dataFile.errorString()));
    if (!commitWhole(headerFile)) {
        const QString reason = headerFile.errorString();
        QFile::remove(plan.dataPath);
        return WriteResult::failure(writeFailureText(fileName, reason));
    }
    return {};
}

WriteResult SaveQuelnorFile(const ImageDocument &doc, const QString &fileName, int kind)
{
    const TSXMPicture *picture = doc.currentPicture();
    if (!picture)
        return WriteResult::failure(NoPictureDataText);
    const QString channelName = doc.ChannelIndex >= 0 && doc.ChannelIndex < doc.ChannelNames.size()
        ? doc.ChannelNames[doc.ChannelIndex]
        : QString();
    return SaveQuelnorFile(*picture, channelName, doc.ScanInfoLines, fileName, kind);
}
