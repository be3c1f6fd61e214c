// The TopoMetrix image reader: a 600-byte header and 16-bit samples, one channel of one frame.
#include "data/TopoMetrix.h"

#include "data/ForeignReader.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/QuelnorText.h"
#include "data/WholeFile.h"
#include "platform/PascalText.h"

#include <QtEndian>
#include <algorithm>

namespace {

// Text of a fixed character field: up to its first NUL byte.
QString fieldText(const QByteArray &bytes, int offset, int length)
{
    QByteArray raw = bytes.mid(offset, length);
    const qsizetype nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    return decodeHeaderValue(raw, 4 * length);
}

template<typename T> T fieldValue(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// The runs of 2-byte samples follow one another from the data offset on.
bool samplesFitInFile(const TopoMetrixHeader &h, int64_t fileSize)
{
    return rowsFitInFile(h.dataOffset, 2 * int64_t(h.runLength), h.runs, fileSize);
}

// Run i of the file becomes column i.
void fillColumnsFromRuns(TSXMPicture &pic, const unsigned char *samples, const TopoMetrixHeader &h)
{
    fillByColumnBlocks(pic, [samples, &h](int32_t i, int32_t j) {
        const uint16_t v
            = qFromLittleEndian<uint16_t>(samples + 2 * (int64_t(i) * h.runLength + j));
        return v * h.zFactor + h.zOffset;
    });
}

} // namespace

TopoMetrixHeader parseTopoMetrixHeader(const QByteArray &bytes)
{
    TopoMetrixHeader h;
    h.firstLine = fieldText(bytes, 0, 128);
    h.secondLine = fieldText(bytes, 128, 128);
    h.dataOffset = fieldValue<int32_t>(bytes, 260);
    h.description = fieldText(bytes, 300, 40);
    h.runs = fieldValue<int32_t>(bytes, 470);
    h.runLength = fieldValue<int32_t>(bytes, 474);
    h.xMin = fieldValue<double>(bytes, 482);
    h.xMax = fieldValue<double>(bytes, 490);
    h.yMin = fieldValue<double>(bytes, 498);
    h.yMax = fieldValue<double>(bytes, 506);
    h.zFactor = fieldValue<double>(bytes, 514);
    h.zOffset = fieldValue<double>(bytes, 522);
    h.zUnit = fieldText(bytes, 538, 10);
    h.xyUnit = fieldText(bytes, 548, 10);
    h.speedText = fieldText(bytes, 558, 10);
    return h;
}

QStringList topoMetrixScanInfo(const TopoMetrixHeader &h)
{
    return {
        h.firstLine,
        h.secondLine,
        "description : " + h.description,
        "X min  : " + formatGeneral(h.xMin) + h.xyUnit,
        "X max  : " + formatGeneral(h.xMax) + h.xyUnit,
        "Y min  : " + formatGeneral(h.yMin) + h.xyUnit,
        "Y max  : " + formatGeneral(h.yMax) + h.xyUnit,
        "Z unit : " + h.zUnit,
    };
}

QString topoMetrixSpeedMessage(const QString &speedText)
{
    return "The scan speed \"" + speedText
        + "\" is no number! The samples were not read; the picture holds zeros.";
}

LoadResult LoadTopoMetrixFile(ImageDocument &doc, const QString &path)
{
    WholeFile file;
    if (!file.open(path) || file.size() < TopoMetrixHeaderBytes)
        return foreignReadError();
    const QByteArray headerBytes = QByteArray::fromRawData(
        reinterpret_cast<const char *>(file.data()), TopoMetrixHeaderBytes);
    const TopoMetrixHeader h = parseTopoMetrixHeader(headerBytes);
    if (sidesWithinPictureLimits(h.runs, h.runLength) && !samplesFitInFile(h, file.size()))
        return foreignReadError();
    if (LoadResult made = createForeignFrame(doc, h.runs, h.runLength); !made)
        return made;
    TSXMPicture &pic = *doc.Pictures[size_t(doc.ChannelIndex)][0];
    doc.ScanInfoLines = topoMetrixScanInfo(h);
    // The format's own software stops at a speed that is no number and keeps the channel as
    // made; the user is told why the picture holds nothing but zeros.
    const std::optional<double> speed = parseDouble(h.speedText);
    if (!speed)
        return LoadResult::partial(topoMetrixSpeedMessage(h.speedText), MsgKind::Warning);
    pic.ScanPara.Speed = *speed;
    fillColumnsFromRuns(pic, file.data() + h.dataOffset, h);
    return LoadResult::success();
}
