// A file the tests' process cannot read, as a user's own file of mode 200 is to that user.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <vector>

// Gives the file at `path` mode 200 while the guard lives. Root reads a file whatever its mode, so
// the calling thread also lays down root's power to pass over file modes for the guard's life:
// opening the file then fails on this thread as it does for any other user. Only this thread:
// the powers are each thread's own.
class UnreadableFile
{
public:
    explicit UnreadableFile(const QString &path) : path_(QFile::encodeName(path))
    {
        ::chmod(path_.constData(), S_IWUSR);
        if (syscall(SYS_capget, &header_, kept_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {kept_[0], kept_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~UnreadableFile()
    {
        if (lowered_)
            syscall(SYS_capset, &header_, kept_);
        ::chmod(path_.constData(), S_IRUSR | S_IWUSR);
    }
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;

private:
    QByteArray path_;
    __user_cap_header_struct header_ {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct kept_[2] {};
    bool lowered_ = false;
};

// Two ways a settings file is there and cannot be read: the user may not read it, or it is too
// large to be settings.
struct UnreadableCase
{
    const char *name;
    QByteArray contents;
    bool denied; // mode 200
    const char *why; // what the reader says of it
};

// The two cases for a file that would hold `readable`; the too-large one is a byte over the limit.
inline std::vector<UnreadableCase> unreadableCases(const QByteArray &readable)
{
    const qsizetype tooLarge = (qsizetype(16) << 20) + 1;
    return {
        {"no permission to read it", readable, true, "Permission denied"},
        {"too large to be settings", readable + QByteArray(tooLarge - readable.size(), ';'), false,
         "larger than 16 MB, too large for a settings file"},
    };
}

// A guard that keeps the file at `path` from being read while it lives, for a case that denies
// reading it; nothing for the other case.
inline std::optional<UnreadableFile> unreadableFor(const UnreadableCase &c, const QString &path)
{
    if (!c.denied)
        return std::nullopt;
    return std::optional<UnreadableFile>(std::in_place, path);
}
