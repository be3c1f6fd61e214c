// The TopoMetrix image reader: a 600-byte header and 16-bit samples, one channel of one frame.
#include "data/TopoMetrix.h"

#include "data/Burleigh.h"

#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/QuelnorText.h"
#include "platform/Dialogs.h"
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

// The samples need 2 bytes each from the data offset on; checked before anything is allocated.
bool samplesFitInFile(const TopoMetrixHeader &h, int64_t fileSize)
{
    if (h.dataOffset < 0 || h.runs < 0 || h.runLength < 0)
        return false;
    const int64_t sampleBytes = 2 * int64_t(h.runs) * int64_t(h.runLength);
    return int64_t(h.dataOffset) + sampleBytes <= fileSize;
}

// Run i of the file becomes column i. Runs are taken in blocks so that each picture row is
// written in contiguous stretches while the runs are read in step.
void fillColumnsFromRuns(TSXMPicture &pic, const unsigned char *samples, const TopoMetrixHeader &h)
{
    constexpr int32_t block = 64;
    for (int32_t i0 = 0; i0 < h.runs; i0 += block) {
        const int32_t i1 = std::min(h.runs, i0 + block);
        for (int32_t j = 0; j < h.runLength; ++j) {
            double *row = pic.Rows[j];
            for (int32_t i = i0; i < i1; ++i) {
                const uint16_t v
                    = qFromLittleEndian<uint16_t>(samples + 2 * (int64_t(i) * h.runLength + j));
                row[i] = v * h.zFactor + h.zOffset;
            }
        }
    }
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

bool LoadTopoMetrixFile(ImageDocument &doc, const QString &path)
{
    MappedFile file;
    if (!file.open(path) || file.size() < TopoMetrixHeaderBytes) {
        dialogs().messageDlg(ForeignReadErrorText, MsgKind::Error, mbOK);
        return true;
    }
    const QByteArray headerBytes = QByteArray::fromRawData(
        reinterpret_cast<const char *>(file.data()), TopoMetrixHeaderBytes);
    const TopoMetrixHeader h = parseTopoMetrixHeader(headerBytes);
    // Counts the picture refuses by itself reach its size check and its message.
    const bool countsWithinLimits = h.runs >= 0 && h.runLength >= 0 && h.runs <= MaxPictureSide
        && h.runLength <= MaxPictureSide;
    if (countsWithinLimits && !samplesFitInFile(h, file.size())) {
        dialogs().messageDlg(ForeignReadErrorText, MsgKind::Error, mbOK);
        return true;
    }
    ensureForeignChannelSlot(doc);
    if (!doc.CreateChannel(h.runs, h.runLength, 1))
        return true;
    doc.ScanInfoLines = topoMetrixScanInfo(h);
    TSXMPicture &pic = *doc.Pictures[size_t(doc.ChannelIndex)][0];
    const std::optional<double> speed = parseDouble(h.speedText);
    if (!speed)
        return false;
    pic.ScanPara.Speed = *speed;
    fillColumnsFromRuns(pic, file.data() + h.dataOffset, h);
    return false;
}
