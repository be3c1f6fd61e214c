// Safe access to data files: regular files only, read rather than mapped.
#include "data/WholeFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens without blocking (a FIFO would wait for a writer) and accepts only regular files.
int openRegular(const QString &path, struct stat &info)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void WholeFile::close()
{
    bytes_.reset();
    size_ = 0;
}

bool WholeFile::open(const QString &path)
{
    close();
    RegularFileReader reader;
    if (!reader.open(path))
        return false;
    const int64_t expected = reader.size();
    // One spare byte so an empty file still has a valid data() pointer.
    bytes_.reset(new unsigned char[size_t(expected) + 1]);
    bytes_[0] = 0;
    size_ = reader.readUpTo(0, bytes_.get(), expected);
    if (size_ >= 0)
        return true;
    // A failed read leaves no buffer and no negative size behind.
    close();
    return false;
}

RegularFileReader::~RegularFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RegularFileReader::open(const QString &path)
{
    if (fd_ >= 0)
        ::close(fd_);
    struct stat info
    {
    };
    fd_ = openRegular(path, info);
    size_ = fd_ >= 0 ? int64_t(info.st_size) : 0;
    return fd_ >= 0;
}

bool RegularFileReader::readAt(int64_t offset, void *buffer, int64_t bytes)
{
    auto *out = static_cast<char *>(buffer);
    while (bytes > 0 && fd_ >= 0) {
        const ssize_t got = ::pread(fd_, out, size_t(bytes), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        bytes -= got;
    }
    return bytes == 0;
}

int64_t RegularFileReader::readUpTo(int64_t offset, void *buffer, int64_t bytes)
{
    auto *out = static_cast<char *>(buffer);
    int64_t total = 0;
    while (total < bytes && fd_ >= 0) {
        const ssize_t got = ::pread(fd_, out + total, size_t(bytes - total), off_t(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return fd_ >= 0 ? total : -1;
}

std::optional<int64_t> regularFileSize(const QString &path)
{
    struct stat info
    {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return int64_t(info.st_size);
}

std::optional<QByteArray> readWholeRegularFile(const QString &path, int64_t maxBytes)
{
    RegularFileReader file;
    if (!file.open(path) || file.size() > maxBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    // A read error is no shorter file: the caller gets nothing rather than a part.
    const int64_t got = file.readUpTo(0, bytes.data(), bytes.size());
    if (got < 0)
        return std::nullopt;
    bytes.truncate(qsizetype(got));
    return bytes;
}
