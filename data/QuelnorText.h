// Byte-level helpers of the Quelnor readers: header value decoding, separator-tolerant numbers
// and safe access to data files (regular files only, size known before anything is allocated).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Converts the raw bytes of one header value to text: a UTF-8 byte-order mark or valid UTF-8
// is read as UTF-8, anything else as Windows-1252 (the code page of the instrument PCs). The
// result is cut to at most `maxUtf8Bytes` UTF-8 bytes, never inside a character. `rawWasCut`
// tells that the bytes were cut while collected, so a broken last sequence is no evidence.
QString decodeHeaderValue(const QByteArray &raw, qsizetype maxUtf8Bytes, bool rawWasCut = false);

// Decodes a whole text file (such as a .dat table) by the same guess, without a length limit.
QString decodeHeaderText(const QByteArray &raw);

// Parses a number whose decimal separator may be '.' or ',' (the first of each is taken as the
// separator), blanks around it allowed; nullopt when it is no number.
std::optional<double> parseAnySeparator(const QString &text);

// A data file opened for reading: only regular files are accepted (a FIFO or device could block
// or never end), and the contents are mapped read-only, so no copy is made.
class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // False when the path is no regular file or cannot be read.
    bool open(const QString &path);
    void close();
    const unsigned char *data() const { return data_; }
    int64_t size() const { return size_; }

private:
    const unsigned char *data_ = nullptr;
    int64_t size_ = 0;
    bool mapped_ = false;
};

// A regular file read piece by piece at given offsets. A file that shrinks while it is read (an
// instrument still writing it, a shared folder replacing it) gives a short read here, where a
// mapping would end the program with SIGBUS.
class RegularFileReader
{
public:
    RegularFileReader() = default;
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader &) = delete;
    RegularFileReader &operator=(const RegularFileReader &) = delete;

    // False when the path is no regular file or cannot be opened.
    bool open(const QString &path);
    // The size when opened.
    int64_t size() const { return size_; }
    // Reads exactly `bytes` bytes from `offset` on; false when the file ends before.
    bool readAt(int64_t offset, void *buffer, int64_t bytes);

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Size of the regular file at `path`; nullopt when it is none (missing, folder, FIFO, device).
std::optional<int64_t> regularFileSize(const QString &path);

// The whole contents of a regular file of at most `maxBytes` bytes; nullopt otherwise.
std::optional<QByteArray> readWholeRegularFile(const QString &path, int64_t maxBytes);
