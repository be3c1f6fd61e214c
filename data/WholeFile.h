// Safe access to data files: regular files only (a FIFO or device could block or never end), the
// size known before anything is allocated, and read rather than mapped.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// The whole contents of a data file, read into memory: only regular files are accepted (a FIFO
// or device could block or never end). The bytes are copied rather than mapped, since a mapped
// file that shrinks while it is decoded ends the program with SIGBUS; a file that shrinks while
// it is read here simply gives fewer bytes, which the readers report as a short file.
class WholeFile
{
public:
    // False when the path is no regular file or cannot be read.
    bool open(const QString &path);
    void close();
    const unsigned char *data() const { return bytes_.get(); }
    int64_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    int64_t size_ = 0;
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
    // Reads at most `bytes` bytes from `offset` on; the count read (less at the end of the
    // file), or -1 on a read error.
    int64_t readUpTo(int64_t offset, void *buffer, int64_t bytes);

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Size of the regular file at `path`; nullopt when it is none (missing, folder, FIFO, device).
std::optional<int64_t> regularFileSize(const QString &path);

// The whole contents of a regular file of at most `maxBytes` bytes; nullopt otherwise.
std::optional<QByteArray> readWholeRegularFile(const QString &path, int64_t maxBytes);
