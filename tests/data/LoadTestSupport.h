// Builders of small Quelnor file sets for the reader tests: headers of both layouts and data files
// written from stated values, in a private temporary folder.
#pragma once

#include "../TestUtil.h"

#include "data/LoadResult.h"
#include "platform/Dialogs.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

// The program's dialogs while data are read: the data core shows nothing itself, so any call
// fails the test. Installed for the object's lifetime.
class ForbiddenDialogs : public Dialogs
{
public:
    ForbiddenDialogs() { previous_ = Dialogs::install(this); }
    ~ForbiddenDialogs() override { Dialogs::install(previous_); }
    ForbiddenDialogs(const ForbiddenDialogs &) = delete;
    ForbiddenDialogs &operator=(const ForbiddenDialogs &) = delete;

    void showMessage(const QString &text) override { called(text); }
    unsigned messageDlg(const QString &text, MsgKind, unsigned) override
    {
        called(text);
        return mbOK;
    }
    unsigned messageBox(const QString &text, const QString &, MsgKind, unsigned) override
    {
        called(text);
        return mbOK;
    }
    void beep() override { called("a beep"); }
    QStringList openFileNames(FileDialogRequest &request, bool) override
    {
        called(request.caption);
        return {};
    }
    QString saveFileName(FileDialogRequest &request) override
    {
        called(request.caption);
        return {};
    }
    QString existingFolder(const QString &caption, const QString &) override
    {
        called(caption);
        return {};
    }
    std::optional<QColor> chooseColor(const QColor &) override
    {
        called("the colour dialog");
        return std::nullopt;
    }
    std::optional<FontChoice> chooseFont(const QFont &, const QColor &) override
    {
        called("the font dialog");
        return std::nullopt;
    }
    bool choosePrinter(QPrinter &) override
    {
        called("the print dialog");
        return false;
    }

private:
    static void called(const QString &what)
    {
        ADD_FAILURE() << "a dialog was shown while data were read: " << what.toStdString();
    }

    Dialogs *previous_ = nullptr;
};

// Stands in for the opener while a reader runs: records in order what the reader tells and asks
// through its dialogue and the message of its result, as the opener shows them, and answers the
// questions from `answers` (mbYes or mbNo; No when empty).
class OpenerStandIn : public LoadDialogue
{
public:
    struct Shown
    {
        QString text;
        MsgKind kind;
    };

    std::vector<Shown> shown;
    int beeps = 0;
    std::deque<unsigned> answers;
    LoadResult last; // the result reported last

    void note(const QString &text, MsgKind kind) override { shown.push_back({text, kind}); }
    bool askYesNo(const QString &text) override
    {
        shown.push_back({text, MsgKind::Error});
        const unsigned answer = answers.empty() ? mbNo : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer == mbYes;
    }
    void beep() override { ++beeps; }

    // Records the result's message as the opener shows it; true when nothing is to open.
    bool report(const LoadResult &result)
    {
        last = result;
        if (!result.message().isEmpty())
            shown.push_back({result.message(), result.kind});
        return !result.ok();
    }

    QStringList texts() const
    {
        QStringList all;
        for (const Shown &entry : shown)
            all << entry.text;
        return all;
    }

private:
    ForbiddenDialogs forbidden_;
};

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
