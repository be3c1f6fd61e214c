// The load state of one Quelnor open command and the readers of the Quelnor format: header
// scanning, header layouts, channel data files (.int, .sin, .dat) and series lists (.lst).
#pragma once

#include "data/LoadResult.h"
#include "data/ScanPara.h"
#include "platform/Progress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ChannelChooser;
class ImageDocument;
class TSXMPicture;

// The header text being scanned, with its read position. Reads never go past the end.
class HeaderText
{
public:
    void load(QByteArray bytes);
    void clear();
    const QByteArray &bytes() const { return bytes_; }
    qsizetype size() const { return bytes_.size(); }
    qsizetype position() const { return pos_; }
    void seek(qsizetype pos);
    bool atEnd() const { return pos_ >= bytes_.size(); }
    // The byte at the position, advancing; -1 at the end.
    int readByte();

private:
    QByteArray bytes_;
    qsizetype pos_ = 0;
};

// The state every Quelnor reader and the channel dialog share (the load-state half of
// TAskForm2). Created per open command; PrepareFileList first, then AnalyseHeaderFile (headers)
// or LoadFrameSeries (series lists). The readers show nothing: what they tell or ask the user
// while they read goes through `dialogue` (which must outlive the state), and why a load ended
// comes back in their LoadResult.
class TLoadState
{
public:
    static constexpr int MaxSubfiles = 256;

    explicit TLoadState(LoadDialogue &dialogue = unattendedLoad()) : dialogue_(&dialogue) { }

    HeaderText HeaderStream;
    std::vector<std::vector<double>> DatTable; // [line][field] of the last .dat table
    int DatFieldCount = 0;
    int DatLineCount = 0;
    QStringList DatLines; // only while a .dat table is read
    QStringList DatLabels; // only while a .dat table is read
    QByteArray DataStream; // scratch for previews of the channel dialog
    QString InfoText;
    QString LoadFile;
    QString FirstFile;
    QString FileFolder; // ends with '/'
    TScanPara ScanPara;
    int FileCount = 0;
    int SubfileCount = 0;
    std::array<QString, MaxSubfiles + 1> SubfileCaptions; // 1-based, of the first header
    QString CurrentCaption;
    QStringList HeaderFiles;
    QStringList SubfileNames;
    QStringList SelectedCaptions;
    QStringList AllSubfiles;
    QString FileVersion;

    // True for header versions "1" and "1.01".
    bool isOldLayout() const;
    // True for header versions "1.10" to "1.13".
    bool isNewLayout() const;

    // --- preparing and analysing a load -------------------------------------------------------
    void PrepareFileList(const QStringList &FileList);
    // Reads the first header and its version, runs its layout's reader, checks the other headers
    // and lets `chooser` pick the channels when two or more are offered. Not ok (SubfileCount 0)
    // when nothing is to be loaded: the message says why, or the user chose nothing (cancelled).
    LoadResult AnalyseHeaderFile(ChannelChooser &chooser);
    // The layouts' readers; false when the header cannot be loaded from (the reason recorded for
    // AnalyseHeaderFile's result).
    bool ReadHeader(); // new layout
    bool ReadOldHeader(); // old layout
    // Prunes SubfileNames, SelectedCaptions and AllSubfiles to the chosen subfile numbers.
    void applyChannelChoice(const std::vector<int> &chosen);
    // Why nothing is left to load after the channel choice or a check of it: the failure found
    // (the lists of the headers disagree), else stopped (nothing chosen, or every channel left
    // out with its note).
    LoadResult choiceOutcome();
    // Tells the user something after which the load goes on (through the load's dialogue).
    void note(const QString &text, MsgKind kind = MsgKind::Information);

    // --- scanning primitives on HeaderStream --------------------------------------------------
    bool SeekKey(QByteArrayView key);
    bool FindKey(QByteArrayView key);
    bool SkipToColon();
    QString ReadValue();
    double ReadFloatValue();
    double ReadSpeed();
    // The Scale of the subfile whose data file is `name`, from the header in HeaderStream.
    double ReadSubfileScale(const QString &name);

    // --- channel data -------------------------------------------------------------------------
    // Loads channel k (1-based) of every header file into doc.Pictures[doc.ChannelIndex]. Not ok
    // when the load is to stop (frames read before stay filled; the caller discards them).
    LoadResult LoadChannel(ImageDocument &doc, int k);
    LoadResult LoadOldFormatChannel(ImageDocument &doc, int k);
    // Reads a tab-separated spectroscopy table into DatTable; `names` (may be null) receives the
    // abscissa names. False when the file cannot be read as a table (the reason recorded for the
    // load's result when `report`).
    bool ReadDatTable(const QString &path, QStringList *names, bool report = true);
    void CountDatColumns(int &fieldCount, int &lineCount) const;
    void ParseDatTable(int fieldCount, int lineCount);

    // --- series lists -------------------------------------------------------------------------
    // Loads every data file of a series list as frames of channel doc.ChannelIndex. Not ok when
    // the load failed or was cancelled through `progress`.
    LoadResult LoadFrameSeries(ImageDocument &doc, Progress *progress = nullptr);

    // The path of data file `name` in FileFolder; when no file of that exact name exists, the
    // one whose name differs only in letter case (headers written on Windows). Empty when none.
    QString dataFilePath(const QString &name) const;

    // Headers are small; a larger file is no header and is refused before it is read.
    static constexpr int64_t MaxHeaderBytes = 64 * 1024 * 1024;

private:
    // Records why the load ends (the first reason counts) and returns false, so that a step can
    // end with `return fail(...)`.
    bool fail(const QString &text, MsgKind kind = MsgKind::Error);
    // Records that the user stopped the load (answered No, cancelled) and returns false.
    bool stop();
    // How the load ended after a step returned false; the reason is used up.
    LoadResult takeFailure();

    // One description block of the new layout: [begin, end) of its text and its FileName.
    struct DescBlock
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        QString fileName;
        qsizetype valuesStart = 0; // just after the FileName line
    };
    // One entry of the old layout's file list.
    struct OldEntry
    {
        QString name;
        QString caption;
    };

    // End of the first match of `key` in [from, limit), -1 when there is none.
    qsizetype keyEndFrom(qsizetype from, QByteArrayView key, qsizetype limit) const;
    // SeekKey that only accepts a match ending at or before `limit`; stays put otherwise.
    bool seekKeyBefore(QByteArrayView key, qsizetype limit);
    void skipLine();
    QString readColonValue();
    void skipLineFeed();
    bool loadHeaderFile(const QString &path);
    bool readVersion();
    bool checkHeaderFiles();
    // `count` is clamped to int32; `stated` (when given) receives the number as the file states it.
    bool readPixelCount(QByteArrayView key, bool wrap, int &count, int64_t *stated = nullptr);
    // The keys of a header's two pixel counts; the x key is sought from the start when `wrapX`.
    struct PixelKeys
    {
        QByteArrayView x;
        QByteArrayView y;
        bool wrapX;
    };
    static constexpr PixelKeys NewLayoutPixelKeys {"xPixel", "yPixel", true};
    static constexpr PixelKeys OldLayoutPixelKeys {"Pixel in X ", "Pixel in Y ", false};
    static constexpr PixelKeys SeriesPixelKeys {"xPixel", "yPixel", false};
    // Both counts of the header in HeaderStream; false when either is no integer (message shown).
    bool readPixelCounts(const PixelKeys &keys, int &x, int &y);
    // Both counts into ScanPara; false when the load is aborted (no integer, or none found).
    bool readScanPixels(const PixelKeys &keys);
    // The data file names a header lists, in its layout.
    using ListReader = QStringList (TLoadState::*)();
    QStringList descBlockNames();
    QStringList oldListNames();
    // Reads every header of the load for its pixel counts and data file names (the all-files
    // pass): AllSubfiles, subfileCounts_ and pixelCounts_.
    // `seekStart` (may be null) moves to where a layout's reader looks for them.
    void collectHeaderLists(const PixelKeys &keys, ListReader readList,
                            void (TLoadState::*seekStart)() = nullptr);
    // The old layout's Speed: half the number before the value's first blank, 10 without one.
    double readOldSpeed();
    // Moves to where ReadOldHeader reads the pixel counts in the header in HeaderStream.
    void seekOldLayoutPixels();
    void readNewScanRanges(double &x, double &y);
    void readOldScanRange(double &range, QString &unit);
    double readPlainNumber(QByteArrayView key);
    // The blocks from the read position on, at most MaxSubfiles of them.
    std::vector<DescBlock> scanDescBlocks();
    static QString cleanFileName(QString value);
    QString readBlockCaption(const DescBlock &block);
    void readNewLayoutBlocks();
    int oldLayoutLinesPerSubfile() const;
    std::vector<OldEntry> readOldFileList();
    bool locateBlock(const QString &name, DescBlock &found);
    bool locateOldEntry(const QString &name);

    void fillScanInfo(ImageDocument &doc);
    void readBlockValues(const DescBlock &block, TSXMPicture &pic);
    bool acceptScanRanges(ImageDocument &doc, bool &answered, double x, double y,
                          bool markMixed);
    bool checkNewScanRanges(ImageDocument &doc, bool &answered);
    bool checkOldScanRanges(ImageDocument &doc, bool &answered);
    // `tablesSized`: .dat tables take the size of their own table (else they stay as created).
    bool precheckChannelFiles(int k, std::vector<QString> &paths, bool tablesSized);
    // Finds data file `name` (its `path`) and checks that a binary one holds the scan's pixels;
    // false when it is missing or short (`where` names the missing one's place).
    bool checkDataFile(const QString &name, const QString &where, QString &path);
    // The frames of a channel are made at the scan's size unless they are tables that take
    // their own (`tablesSized`). Frames of other kinds stay zeros, so that size must be held by
    // at least one of the data files (`names`, at `paths`): a few bytes of text must not make
    // gigabytes of zeros. False (with the size message) when none holds it.
    bool checkScanHeld(const QStringList &names, const std::vector<QString> &paths,
                       bool tablesSized);
    // One frame of a channel being loaded: its picture, header index and data file.
    struct ChannelFrame
    {
        TSXMPicture &pic;
        int index;
        const QString &name;
        const QString &path;
    };
    // Reads one frame from the header just loaded; false when the load stops. `answered` is set
    // once the user accepted inconsistent scan ranges.
    using FrameReader
        = bool (TLoadState::*)(ImageDocument &doc, const ChannelFrame &frame, bool &answered);
    // Loads channel k frame by frame, from the last header to the first, after checking its
    // files; each layout reads a frame its own way. False when the load stops.
    bool loadChannelFrames(ImageDocument &doc, int k, FrameReader readFrame);
    bool readNewLayoutFrame(ImageDocument &doc, const ChannelFrame &frame, bool &answered);
    bool readOldLayoutFrame(ImageDocument &doc, const ChannelFrame &frame, bool &answered);
    bool reportMissing(const QString &name, const QString &where);
    bool reportShort(const QString &name);
    bool readChannelData(TSXMPicture &pic, const QString &path, const QString &name, double scale,
                         double offset);
    bool loadSpectroscopy(TSXMPicture &pic, const QString &path, const QString &name);
    // True when every data file of channel k is a .dat table.
    bool channelIsTables(int k) const;
    // True when `frames` pictures of the scan's size fit in memory together.
    bool seriesFitsInMemory(int frames) const;
    bool readSeriesScanKeys();
    bool readSeriesSpeed();
    void readSeriesDescription(ImageDocument &doc);

    LoadDialogue *dialogue_;
    std::optional<LoadResult> failure_;
    // The pixel counts of ScanPara as the header states them, for size checks and messages.
    int64_t statedXPixels_ = 0;
    int64_t statedYPixels_ = 0;
    bool quietFloats_ = false; // re-reads of values already reported stay silent
    std::vector<int> subfileCounts_; // per header file, from the all-files pass
    std::vector<std::pair<int, int>> pixelCounts_; // per header file: xPixel, yPixel
};

// A data file's kind by its extension, compared without regard to letter case.
enum class QuelnorDataKind { Int, Sin, Dat, Other };
QuelnorDataKind dataKindOf(const QString &name);

// Reads the .int or .sin file at `path` into the rows of `pic` (already sized) in one pass, a
// megabyte of rows at a time: little-endian int32 values, stored top row first, become
// value * scale + offset; float32 values, stored bottom row first, value * scale. False when it
// is no regular file or shorter than the picture needs, also when it shrinks while it is read.
bool decodeChannelFile(const QString &path, QuelnorDataKind kind, TSXMPicture &pic, double scale,
                       double offset);

// Rotates the picture's SpecPoints by -Angle degrees about the origin.
void RotateSpecPoints(TSXMPicture &pic);

// Opening a Quelnor header set goes in two steps, so that a caller can make its window between
// them: chooseQuelnorChannels, then loadChosenChannels into a document with one channel per name
// of chosenChannelNames. LoadQuelnorFiles is the two steps in one. The readers' exceptions (a
// header number that is no number, memory) end a step with their message in its result.

// A check of the chosen channels before any is read; it may leave some out (applyChannelChoice).
using ChosenChannelsCheck = std::function<void(TLoadState &state)>;

// Reads the headers of `headerFiles` into `state`, lets `chooser` pick the channels and runs
// `check` (may be empty) on the choice. Not ok when nothing is to be loaded.
LoadResult chooseQuelnorChannels(TLoadState &state, const QStringList &headerFiles,
                                 ChannelChooser &chooser, const ChosenChannelsCheck &check = {});

// The check the program runs: a chosen channel whose data file is missing (or no regular file)
// is left out with the note "File <name> not found!", so every channel made gets its pictures.
void dropMissingChannels(TLoadState &state);

// The names of the chosen channels, in order: the caption, or the data file's name when the
// channel has none.
QStringList chosenChannelNames(const TLoadState &state);

// Loads the chosen channels into `doc`, which has one channel per chosen channel, from the last
// to the first (doc.ChannelIndex set to each in turn). Not ok when the load failed or was
// cancelled through `progress`; doc then holds what was loaded so far (the caller discards it).
LoadResult loadChosenChannels(TLoadState &state, ImageDocument &doc, Progress *progress = nullptr);

// Opens a Quelnor header set (one or more .txt files of one scan) into `doc`: the two steps
// above, with the channels of `doc` created and named between them. Not ok when the load failed,
// was cancelled or nothing was chosen; doc then holds what was loaded so far (the caller discards
// it).
LoadResult LoadQuelnorFiles(const QStringList &headerFiles, ImageDocument &doc,
                            ChannelChooser &chooser, LoadDialogue &dialogue,
                            Progress *progress = nullptr, const ChosenChannelsCheck &check = {});

// The lines of a series list file (trailing empty lines dropped); empty when unreadable.
QStringList readListFile(const QString &path);

// Opens a series list: its lines (header path, then data file names) into one channel named
// `listName`. Not ok when the load failed or was cancelled.
LoadResult LoadQuelnorSeries(const QStringList &listLines, const QString &listName,
                             ImageDocument &doc, LoadDialogue &dialogue,
                             Progress *progress = nullptr);
