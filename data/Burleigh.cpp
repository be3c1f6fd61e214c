// The Burleigh (version 2.1) image reader: 12-bit samples and a 40-byte trailer.
#include "data/Burleigh.h"

#include "data/ForeignReader.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/WholeFile.h"
#include "platform/PascalText.h"

#include <QtEndian>
#include <algorithm>

namespace {

constexpr int headerBytes = 8;
constexpr int trailerBytes = 40;
constexpr uint32_t largestSample = 4095;

// Walks the sample bytes; a high byte above 15 means the stream slipped by one byte.
class SampleReader
{
public:
    SampleReader(const unsigned char *begin, const unsigned char *end) : p_(begin), end_(end) { }

    // False when the bytes ran out.
    bool next(uint32_t &value)
    {
        if (end_ - p_ < 2)
            return false;
        value = uint32_t(p_[0]) | uint32_t(p_[1]) << 8;
        p_ += 2;
        if ((value >> 8) > 15) {
            if (p_ == end_)
                return false;
            value = (value >> 8) | uint32_t(*p_++) << 8;
        }
        if (value > largestSample) {
            value = largestSample;
            clamped = true;
        }
        return true;
    }

    bool clamped = false;

private:
    const unsigned char *p_;
    const unsigned char *end_;
};

// Fills rows from the top down; false when the samples ran out (those read stay).
bool readSamples(TSXMPicture &pic, SampleReader &reader)
{
    for (int r = pic.YPixel - 1; r >= 0; --r) {
        double *row = pic.Rows[r];
        for (int c = 0; c < pic.XPixel; ++c) {
            uint32_t value = 0;
            if (!reader.next(value))
                return false;
            row[c] = value;
        }
    }
    return true;
}

void setScanParameters(TScanPara &sp, const BurleighTrailer &t, int cols, int rows)
{
    const int divisor = burleighZoomDivisor(t.zoomCode);
    sp.Speed = t.delay;
    sp.Scale = t.rangeZ;
    sp.XPhysUnit = QStringLiteral("Å");
    sp.YPhysUnit = QStringLiteral("Å");
    sp.XScanRange = double(t.rangeX) / divisor;
    sp.YScanRange = double(t.rangeY) / divisor;
    sp.PhysUnit = t.dataType == 1 ? QStringLiteral("Å") : QStringLiteral("pA");
    sp.xPixel = cols;
    sp.yPixel = rows;
}

} // namespace

BurleighTrailer parseBurleighTrailer(const unsigned char *b)
{
    BurleighTrailer t;
    t.maxRangeX = qFromLittleEndian<uint32_t>(b + 0);
    t.maxRangeY = qFromLittleEndian<uint32_t>(b + 4);
    t.maxRangeZ = qFromLittleEndian<uint32_t>(b + 8);
    t.rangeX = qFromLittleEndian<uint32_t>(b + 12);
    t.rangeY = qFromLittleEndian<uint32_t>(b + 16);
    t.rangeZ = qFromLittleEndian<uint32_t>(b + 20);
    t.delay = qFromLittleEndian<uint16_t>(b + 24);
    t.zoomCode = qFromLittleEndian<int16_t>(b + 26);
    t.dataType = qFromLittleEndian<uint16_t>(b + 28);
    t.bias = qFromLittleEndian<double>(b + 32);
    return t;
}

QString burleighZoomText(int16_t code)
{
    static const char *const texts[] = {"1", "2", "10", "50", "250"};
    return code >= 1 && code <= 5 ? QString::fromLatin1(texts[code - 1])
                                  : QStringLiteral("unknown");
}

int burleighZoomDivisor(int16_t code)
{
    static const int divisors[] = {1, 2, 10, 50, 250};
    return code >= 1 && code <= 5 ? divisors[code - 1] : 1;
}

QStringList burleighScanInfo(const BurleighTrailer &t, int cols, int rows)
{
    return {
        "max scan range X : " + QString::number(t.maxRangeX) + " Angstoem",
        "max scan range Y : " + QString::number(t.maxRangeY) + " Angstoem",
        "max scan range Z : " + QString::number(t.maxRangeZ) + " Angstoem",
        "scan range X : " + QString::number(t.rangeX) + " Å",
        "scan range Y : " + QString::number(t.rangeY) + " Å",
        "scan range Z : " + QString::number(t.rangeZ) + " Å",
        formatGeneral(t.delay * 0.05) + " ms delay between samples",
        "zoom level : " + burleighZoomText(t.zoomCode),
        "data type : " + QString(t.dataType == 1 ? "Height" : "Current"),
        "bias voltage : " + formatGeneral(t.bias) + " mV",
        QStringLiteral("tnneling current : unknown"),
        QString::number(cols) + " * " + QString::number(rows) + " pixel",
    };
}

namespace {

// The rows of the picture: as many as the file states, but no more than the sample bytes between
// header and trailer could fill (each sample takes at least two bytes), so that a file cut short
// opens with the rows it holds and a few bytes stating a huge size cannot ask for gigabytes.
// 0 when a row is stated but no sample is there.
int16_t rowsHeld(int16_t cols, int16_t rows, int64_t sampleBytes)
{
    if (cols <= 0 || rows <= 0)
        return rows;
    const int64_t samples = sampleBytes / 2;
    return int16_t(std::min<int64_t>(rows, (samples + cols - 1) / cols));
}

} // namespace

LoadResult LoadBurleighFile(ImageDocument &doc, const QString &path, LoadDialogue &dialogue)
{
    WholeFile file;
    if (!file.open(path))
        return foreignReadError();
    const unsigned char *bytes = file.data();
    const int64_t size = file.size();
    if (size < headerBytes || qFromLittleEndian<uint32_t>(bytes) != BurleighVersionBits)
        return LoadResult::failure(QStringLiteral("File no valid Burleigh-format!"));
    if (size < headerBytes + trailerBytes)
        return foreignReadError();
    const int16_t cols = qFromLittleEndian<int16_t>(bytes + 4);
    const int16_t statedRows = qFromLittleEndian<int16_t>(bytes + 6);
    const int64_t sampleBytes = size - headerBytes - trailerBytes;
    const int16_t rows = rowsHeld(cols, statedRows, sampleBytes);
    if (rows == 0 && statedRows > 0)
        return foreignReadError();
    if (LoadResult made = createForeignFrame(doc, cols, rows); !made)
        return made;
    TSXMPicture &pic = *doc.Pictures[size_t(doc.ChannelIndex)][0];
    const BurleighTrailer trailer = parseBurleighTrailer(bytes + size - trailerBytes);
    // The information tells the size the file states; the picture holds the rows read.
    doc.ScanInfoLines = burleighScanInfo(trailer, cols, statedRows);
    setScanParameters(pic.ScanPara, trailer, cols, rows);
    // Each row kept keeps its height on the scan area.
    if (rows < statedRows)
        pic.ScanPara.YScanRange = pic.ScanPara.YScanRange * rows / statedRows;

    // The trailer holds no samples: data that run into it have run out.
    SampleReader reader(bytes + headerBytes, bytes + size - trailerBytes);
    const bool complete = readSamples(pic, reader) && rows == statedRows;
    if (reader.clamped)
        dialogue.beep();
    // The format keeps the samples read before the data ran out; the window shows them.
    if (!complete)
        return LoadResult::partial(ForeignReadErrorText);
    return LoadResult::success();
}
