// Byte builders of the single-file formats (TopoMetrix, Burleigh, Windows bitmap) for the reader
// tests and the tests that open them as the program does.
#pragma once

#include "data/Burleigh.h"
#include "data/TopoMetrix.h"

#include <QByteArray>
#include <QtEndian>
#include <cstdint>

// Overwrites sizeof(T) bytes at `offset` in little-endian order without growing the array, so the
// field must already lie inside `bytes`; the reader tests use it to change one field of a finished
// file.
template<typename T> inline void putAt(QByteArray &bytes, int offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

inline void putText(QByteArray &bytes, int offset, const QByteArray &text)
{
    // Replaces exactly text.size() bytes, so the array keeps its length and the fixed offsets of
    // the later fields stay where they are.
    bytes.replace(offset, text.size(), text);
}

// Grows `bytes` by sizeof(T) in little-endian order, for formats that are built field by field
// from the front.
template<typename T> inline void append(QByteArray &bytes, T value)
{
    char raw[sizeof(T)];
    qToLittleEndian<T>(value, raw);
    bytes.append(raw, sizeof raw);
}

// --- TopoMetrix -------------------------------------------------------------------------------

struct TopoMetrixFields
{
    int32_t runs = 3, runLength = 3;
    double zFactor = 0.5, zOffset = 10;
    QByteArray speed = "2.5";
    int32_t dataOffset = TopoMetrixHeaderBytes;
};

// Sample j of run i is 100 * i + j.
inline QByteArray topoMetrixFile(const TopoMetrixFields &s)
{
    // The header starts as zeros of the full header size, so every field not written reads as
    // zero. The samples are appended right after the header, which is where the default dataOffset
    // points.
    QByteArray b(TopoMetrixHeaderBytes, '\0');
    putText(b, 0, "TopoMetrix image");
    putText(b, 128, "second line");
    putAt<int32_t>(b, 260, s.dataOffset);
    putText(b, 300, "a test scan");
    putAt<int32_t>(b, 470, s.runs);
    putAt<int32_t>(b, 474, s.runLength);
    putAt<double>(b, 482, -1.5);
    putAt<double>(b, 490, 1.5);
    putAt<double>(b, 498, 0);
    putAt<double>(b, 506, 2);
    putAt<double>(b, 514, s.zFactor);
    putAt<double>(b, 522, s.zOffset);
    putText(b, 538, "nm");
    putText(b, 548, "um");
    putText(b, 558, s.speed);
    // The samples are stored run by run: all of run 0 first, then run 1. With the defaults, run 2
    // sample 2 is 202, which the reader scales to 202 * 0.5 + 10 = 111.
    for (int32_t i = 0; i < s.runs; ++i)
        for (int32_t j = 0; j < s.runLength; ++j)
            append<uint16_t>(b, uint16_t(100 * i + j));
    return b;
}

// --- Burleigh ---------------------------------------------------------------------------------

struct BurleighFields
{
    int16_t cols = 4, rows = 2;
    int16_t zoom = 1;
    uint16_t dataType = 1;
    uint32_t rangeX = 50000, rangeY = 25000, rangeZ = 300;
    QByteArray samples; // raw sample bytes; empty: 12-bit ramp r * cols + c in file order
};

// The layout is a version word, the column and row counts (8 bytes together), then the samples,
// then a trailer of six 32-bit words and 16 further bytes, 40 bytes in all.
inline QByteArray burleighFile(const BurleighFields &s)
{
    QByteArray b;
    append<uint32_t>(b, BurleighVersionBits);
    append<int16_t>(b, s.cols);
    append<int16_t>(b, s.rows);
    if (s.samples.isEmpty()) {
        // Taking k % 4096 keeps each value of the default ramp within 12 bits, so no default
        // sample is clamped.
        for (int k = 0; k < s.cols * s.rows; ++k)
            append<uint16_t>(b, uint16_t(k % 4096));
    } else {
        b += s.samples;
    }
    for (uint32_t v : {100000u, 100000u, 2000u, s.rangeX, s.rangeY, s.rangeZ})
        append<uint32_t>(b, v);
    append<uint16_t>(b, 40); // delay
    append<int16_t>(b, s.zoom);
    append<uint16_t>(b, s.dataType);
    append<uint16_t>(b, 0);
    append<double>(b, -250.5);
    return b;
}

// --- bitmaps ----------------------------------------------------------------------------------

// An uncompressed bitmap; `rows` holds the stored rows (bottom row first unless height < 0),
// already padded.
inline QByteArray bitmapFile(int32_t width, int32_t height, uint16_t bits,
                             const QByteArray &palette, const QByteArray &rows,
                             const char *signature = "BM")
{
    QByteArray b;
    b += signature;
    // 54 is the 14 bytes before the information header (two signature bytes and three 32-bit
    // words) plus the header's own 40 bytes. A signature of other than two characters shifts every
    // later field.
    const uint32_t offset = 54 + uint32_t(palette.size());
    append<uint32_t>(b, offset + uint32_t(rows.size()));
    append<uint32_t>(b, 0);
    append<uint32_t>(b, offset);
    append<uint32_t>(b, 40);
    append<int32_t>(b, width);
    append<int32_t>(b, height);
    append<uint16_t>(b, 1);
    append<uint16_t>(b, bits);
    append<uint32_t>(b, 0);
    append<uint32_t>(b, uint32_t(rows.size()));
    append<int32_t>(b, 2835);
    append<int32_t>(b, 2835);
    // The stated colour count is the number of 4-byte palette entries, so an empty palette states
    // zero colours.
    append<uint32_t>(b, uint32_t(palette.size() / 4));
    append<uint32_t>(b, 0);
    return b + palette + rows;
}

inline QByteArray grayPalette()
{
    QByteArray p;
    for (int i = 0; i < 256; ++i)
        p += QByteArray(3, char(i)) + '\0';
    return p;
}
