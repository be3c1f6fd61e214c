// Buffered little-endian file output, atomic saves and the result and messages the writers share.
#pragma once

#include <QIODevice>
#include <QString>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

static_assert(std::endian::native == std::endian::little,
              "the writers copy values in host order and need a little-endian host");

// What a writer reports: success, or the message the caller shows (nothing has been shown yet).
struct WriteResult
{
    bool ok = true;
    QString message;

    static WriteResult failure(const QString &text) { return {false, text}; }
};

// Collects small writes in a buffer and hands them to the device in large blocks, so that a
// value costs a copy, not a device call. After a device error every further write is dropped and
// failed() stays true. The owner calls flush() at the end; destruction does not write.
class LittleEndianOutput
{
public:
    explicit LittleEndianOutput(QIODevice &device, std::size_t bufferBytes = 1 << 20);
    ~LittleEndianOutput();
    LittleEndianOutput(const LittleEndianOutput &) = delete;
    LittleEndianOutput &operator=(const LittleEndianOutput &) = delete;

    void putBytes(const void *bytes, std::size_t count)
    {
        if (count > capacity_ - used_) {
            flush();
            if (count > capacity_) {
                writeToDevice(static_cast<const char *>(bytes), count);
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, bytes, count);
        used_ += count;
    }
    // Bytes the buffer holds: the most one claim may ask for.
    std::size_t capacity() const { return capacity_; }
    // Room for `count` bytes (at most the buffer size) that the caller fills at once.
    char *claim(std::size_t count)
    {
        if (count > capacity_ - used_)
            flush();
        char *slot = buffer_.get() + used_;
        used_ += count;
        return slot;
    }
    template<typename T> void put(T value) { putBytes(&value, sizeof value); }
    void putU8(uint8_t v) { put(v); }
    void putU16(uint16_t v) { put(v); }
    void putU32(uint32_t v) { put(v); }
    void putI32(int32_t v) { put(v); }
    void putF32(float v) { put(v); }
    void putF64(double v) { put(v); }

    // Hands the buffered bytes to the device; false once any write failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    void writeToDevice(const char *bytes, std::size_t count);
    void startWriteBack(qint64 written);

    QIODevice &device_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool failed_ = false;
    qint64 syncedUpTo_ = 0;
    qint64 unsyncedBytes_ = 0;
};

// The double nearest-rounded to float; magnitudes beyond the float range become infinities
// (a plain conversion of those is undefined).
inline float toFloat32(double x)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (x > largest || x < -largest) {
        // Values within half a step above the largest float still round down to it.
        const double limit = largest + std::ldexp(1.0, 127 - 24);
        if (std::fabs(x) < limit)
            return x > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        return x > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(x);
}

// Writes a file through `writeBody` into a QSaveFile: the file appears, replacing any earlier
// one, only when every byte was written; otherwise the earlier file stays and the result holds
// the reason.
WriteResult saveFileAtomically(const QString &fileName,
                               const std::function<bool(LittleEndianOutput &)> &writeBody);

// "Could not write <file>: <reason>"
QString writeFailureText(const QString &fileName, const QString &reason);

// The writers' message for a picture without values to write.
inline constexpr char NoPictureDataText[] = "Picture holds no data!";
