// A file the tests' process cannot read, as a user's own file of mode 200 is to that user.
#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
