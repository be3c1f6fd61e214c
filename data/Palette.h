// Colour palettes of pictures: the three built-in palettes and the four palette file formats.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

struct PaletteEntry
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;

    bool operator==(const PaletteEntry &) const = default;
};

// 256 colours; entry 0 belongs to the low end of the display range, entry 255 to the high end.
struct TLogPalette
{
    uint16_t version = 0x300;
    uint16_t entryCount = 256;
    std::array<PaletteEntry, 256> entries {};

    PaletteEntry &operator[](int i) { return entries[static_cast<std::size_t>(i)]; }
    const PaletteEntry &operator[](int i) const { return entries[static_cast<std::size_t>(i)]; }
};

// Built-in palettes; each sets the flags byte of every entry to 1.
void MakeDidizPalette(TLogPalette &palette);
void MakeGrayPalette(TLogPalette &palette);
void MakeSkyPalette(TLogPalette &palette);
// Sky whose last run (entries 205..255) adds `lastBlueStep` to blue at each entry: 3.3 for
// pictures, 3.33 for the palette editor's own Sky, which reaches white at entry 255.
void MakeSkyPalette(TLogPalette &palette, double lastBlueStep);

// The palette chosen in the settings: [PaletteWindow] Palette, empty when unset or when no
// settings file is installed. "Didiz", "Gray" and "Sky" (exact case) are built in; anything else
// is the path of a palette file.
QString paletteSetting();

// Loads the palette named in the settings into `palette` unless `paletteName` already names it.
// `paletteName` takes the setting whatever the outcome, so a broken file is not retried by the
// same picture. Returns true when loading failed (the caller then puts Didiz in place).
bool LoadPalette(TLogPalette &palette, QString &paletteName);

// Sets version and entry count, then LoadPalette; Didiz when that fails.
void InitPalette(TLogPalette &palette, QString &paletteName);

// The readers behind LoadPalette, one per format, for callers that choose the format themselves.
namespace PaletteFiles {

enum class Status {
    Ok,
    BadHeader, // message holds the reason ("No JASC-Palette.", "Wrong version.", ...)
    BadNumber, // message holds the conversion error; entries before the bad line are stored
    Unreadable, // missing or unreadable; no message, nothing stored
    Short, // a raw palette of fewer than 768 bytes; no message, nothing stored
};

struct Result
{
    Result() = default;
    Result(Status result, QString text) : status(result), message(std::move(text)) { }

    Status status = Status::Ok;
    QString message;
    // Messages of header lines that did not match while reading went on (JASC, Editor).
    QStringList headerMessages;
    bool ok() const { return status == Status::Ok; }
};

// Who reads a JASC or text file. Pictures stop at a JASC header line that does not match, with
// its message, and always read one entry line (a file that ends after its header sets entry 0
// from an empty line). The palette editor gives the header line's message and reads on, so a
// file without the header loses its first three lines to the check, and reads entry lines only
// while the file has any.
enum class Reader { Pictures, Editor };

Result readJascPalette(const QString &fileName, TLogPalette &palette,
                       Reader reader = Reader::Pictures);
Result readTextTriplets(const QString &fileName, TLogPalette &palette,
                        Reader reader = Reader::Pictures);
Result readGradient(const QString &fileName, TLogPalette &palette);
// The first 768 bytes as red, green, blue of entries 0..255.
Result readRawPalette(const QString &fileName, TLogPalette &palette);

} // namespace PaletteFiles

// Reads a Gwyddion gradient file into `palette`; entries outside the stops keep their colours.
// Returns true when that failed, after its message ("No valid palette." for a file that is no
// gradient); `why`, when given, tells how it failed.
bool LoadGradientPalette(TLogPalette &palette, const QString &fileName,
                         PaletteFiles::Status *why = nullptr);

// A picture loads its palette when it is made and when it renders, deep inside loads and tools,
// where nothing may be shown: a palette that cannot be loaded leaves its message ("The palette
// <name> does not exist!", "No valid palette.", ...) here until a window takes it and shows it as
// a plain message. Each message is given once per palette name for the whole run, so that a
// series of many frames does not repeat the same box.
QStringList takePaletteMessages();
// Forgets the names given so far and the waiting messages (tests).
void forgetShownPaletteMessages();
