// Buffered little-endian file output and atomic saves.
#include "data/BinaryOutput.h"

#include <QFileDevice>
#include <QSaveFile>
#include <fcntl.h>

LittleEndianOutput::LittleEndianOutput(QIODevice &device, std::size_t bufferBytes)
    : device_(device), buffer_(new char[bufferBytes]), capacity_(bufferBytes)
{ }

LittleEndianOutput::~LittleEndianOutput() = default;

bool LittleEndianOutput::flush()
{
    if (used_ > 0) {
        writeToDevice(buffer_.get(), used_);
        used_ = 0;
    }
    return !failed_;
}

void LittleEndianOutput::writeToDevice(const char *bytes, std::size_t count)
{
    while (!failed_ && count > 0) {
        const qint64 written = device_.write(bytes, qint64(count));
        if (written <= 0) {
            failed_ = true;
            return;
        }
        bytes += written;
        count -= std::size_t(written);
        startWriteBack(written);
    }
}

// The save file syncs to disk when it is committed; asking the kernel to start writing each
// stretch as soon as it is complete lets the disk work while the next values are prepared,
// instead of all at the end.
void LittleEndianOutput::startWriteBack(qint64 written)
{
    constexpr qint64 stretch = 8 << 20;
    unsyncedBytes_ += written;
    if (unsyncedBytes_ < stretch)
        return;
    if (auto *file = qobject_cast<QFileDevice *>(&device_); file && file->handle() >= 0)
        ::sync_file_range(file->handle(), syncedUpTo_, unsyncedBytes_, SYNC_FILE_RANGE_WRITE);
    syncedUpTo_ += unsyncedBytes_;
    unsyncedBytes_ = 0;
}

QString writeFailureText(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Could not write %1: %2").arg(fileName, reason);
}

WriteResult saveFileAtomically(const QString &fileName,
                               const std::function<bool(LittleEndianOutput &)> &writeBody)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteResult::failure(writeFailureText(fileName, file.errorString()));
    bool written = false;
    {
        LittleEndianOutput out(file);
        written = writeBody(out) && out.flush();
    }
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(writeFailureText(fileName, reason));
    }
    if (!file.commit())
        return WriteResult::failure(writeFailureText(fileName, file.errorString()));
    return {};
}
