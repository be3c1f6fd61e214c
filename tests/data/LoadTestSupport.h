// Builders of small Quelnor file sets for the reader tests: headers of both layouts and data files
// written from stated values, in a private temporary folder.
#pragma once

#include "../TestUtil.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Little-endian int32 values, as a .int file stores them.
inline QByteArray int32Bytes(std::initializer_list<int32_t> values)
{
    QByteArray bytes;
    for (const int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            bytes.append(char((u >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Little-endian IEEE single values, as a .sin file stores them.
inline QByteArray float32Bytes(std::initializer_list<float> values)
{
    QByteArray bytes;
    for (const float v : values) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i)
            bytes.append(char((u >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// One description block of a new-layout header; empty members are left out of the block.
struct BlockSpec
{
    QByteArray fileName;
    QByteArray caption;
    QByteArray scale;
    QByteArray unit;
    QByteArray offset;
};

// The scan part of a new-layout header; empty members are left out.
struct HeaderSpec
{
    QByteArray version = "1.13";
    QByteArray xRange = "100";
    QByteArray yRange = "50";
    QByteArray xUnit = "nm";
    QByteArray yUnit = "nm";
    QByteArray speed = "20 ; lines/s";
    QByteArray xPixel = "2";
    QByteArray yPixel = "2";
    QByteArray xCenter;
    QByteArray yCenter;
    QByteArray angle;
    std::vector<BlockSpec> blocks;
    QByteArray eol = "\r\n";
};

inline QByteArray entry(const char *key, const QByteArray &value, const QByteArray &eol)
{
    QByteArray line(key);
    line = line.leftJustified(11, ' ');
    return line + ": " + value + eol;
}

inline QByteArray newLayoutHeader(const HeaderSpec &h)
{
    const QByteArray &e = h.eol;
    QByteArray text = "[Quelnor scan]" + e;
    const auto add = [&](const char *key, const QByteArray &value) {
        if (!value.isEmpty())
            text += entry(key, value, e);
    };
    add("Version", h.version);
    add("XScanRange", h.xRange);
    add("YScanRange", h.yRange);
    add("XPhysUnit", h.xUnit);
    add("YPhysUnit", h.yUnit);
    add("Speed", h.speed);
    add("xPixel", h.xPixel);
    add("yPixel", h.yPixel);
    add("xCenter", h.xCenter);
    add("yCenter", h.yCenter);
    add("Angle", h.angle);
    for (const BlockSpec &b : h.blocks) {
        text += "FileDescBegin" + e;
        text += entry("FileName", b.fileName, e);
        if (!b.caption.isEmpty())
            text += entry("Caption", b.caption, e);
        if (!b.scale.isEmpty())
            text += entry("Scale", b.scale, e);
        if (!b.unit.isEmpty())
            text += entry("PhysUnit", b.unit, e);
        if (!b.offset.isEmpty())
            text += entry("Offset", b.offset, e);
        text += "FileDescEnd" + e;
    }
    return text;
}

// A private folder for one test's files.
class QuelnorFolder
{
public:
    QString path(const QString &name) const { return dir_.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        writeFile(path(name), bytes);
        return path(name);
    }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
