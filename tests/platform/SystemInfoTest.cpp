// Tests of the settings folder rules and of the large memory blocks.
#include "platform/SystemInfo.h"
#include "platform/LargeBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard
{
public:
    void set(const char *name, const QByteArray &value)
    {
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

} // namespace

TEST(SystemInfo, SettingsFolderFollowsOverrideThenXdgThenHome)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EnvironmentGuard env;

    env.set("VOVIZID_CONFIG_DIR", (root.path() + "/override/deep").toLocal8Bit());
    EXPECT_EQ(SystemInfo::settingsFolder(), root.path() + "/override/deep");
    EXPECT_EQ(SystemInfo::settingsFilePath(), root.path() + "/override/deep/vovizid.ini");
    const QFileInfo created(root.path() + "/override/deep");
    EXPECT_TRUE(created.isDir());
    EXPECT_EQ(created.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    env.set("VOVIZID_CONFIG_DIR", QByteArray());
    env.set("XDG_CONFIG_HOME", (root.path() + "/xdg").toLocal8Bit());
    EXPECT_EQ(SystemInfo::settingsFolder(), root.path() + "/xdg/Quelnor/Vovizid");
    EXPECT_TRUE(QFileInfo(root.path() + "/xdg/Quelnor/Vovizid").isDir());

    // A relative XDG_CONFIG_HOME is ignored.
    env.set("XDG_CONFIG_HOME", "relative/path");
    env.set("HOME", (root.path() + "/home").toLocal8Bit());
    EXPECT_EQ(SystemInfo::settingsFolder(), root.path() + "/home/.config/Quelnor/Vovizid");
}

TEST(LargeBlock, BlocksAreUsableAndLargeOnesAligned)
{
    for (std::size_t bytes : {std::size_t(0), std::size_t(100), std::size_t(3) << 20}) {
        LargeBlock block = allocateLargeBlock(bytes);
        ASSERT_NE(block.get(), nullptr);
        std::memset(block.get(), 0xAB, bytes);
        if (bytes >= (std::size_t(2) << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % (std::size_t(2) << 20), 0u);
        }
    }
    EXPECT_THROW(allocateLargeBlock(SIZE_MAX - 10), std::bad_alloc);
}

// A zeroed block is zero however the memory it reuses was written, and large ones are aligned.
TEST(LargeBlock, ZeroedBlocksAreZeroAfterReuse)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    for (std::size_t bytes : {std::size_t(0), std::size_t(100), hugePage - 1, hugePage,
                              hugePage + 1, std::size_t(5) << 20}) {
        for (int round = 0; round < 2; ++round) {
            LargeBlock block = allocateZeroedLargeBlock(bytes);
            ASSERT_NE(block.get(), nullptr);
            const auto *bytesRead = static_cast<const unsigned char *>(block.get());
            EXPECT_EQ(std::count(bytesRead, bytesRead + bytes, 0), std::ptrdiff_t(bytes))
                << bytes << " bytes, round " << round;
            if (bytes >= hugePage) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % hugePage, 0u);
            }
            std::memset(block.get(), 0xAB, bytes);
        }
    }
    EXPECT_THROW(allocateZeroedLargeBlock(SIZE_MAX - 10), std::bad_alloc);
}

TEST(LargeBlock, MemoryCheckRefusesAbsurdSizes)
{
    EXPECT_GT(SystemInfo::physicalMemoryBytes(), 0u);
    EXPECT_TRUE(fitsInMemory(std::size_t(1) << 20));
    EXPECT_FALSE(fitsInMemory(SIZE_MAX / 2));
    EXPECT_FALSE(fitsInMemory(static_cast<std::size_t>(SystemInfo::physicalMemoryBytes()) * 2));
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Resident memory of this process from /proc/self/statm, in bytes.
std::size_t residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toULongLong() * std::size_t(getpagesize()) : 0;
}

} // namespace
#endif

// Blocks below the huge-page size come from the heap, none a mapping of its own: freeing the frames
// of a long series then unmaps nothing per frame, which on a virtual machine flushed every
// processor's address cache each time. Their memory still goes back to the system once they are
// freed, also from between small things still in use, as a closed series leaves them.
TEST(LargeBlock, SmallBlocksComeFromTheHeapAndGoBackToTheSystem)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t mappingsBefore = mallinfo2().hblks;
    std::vector<LargeBlock> blocks;
    std::vector<std::unique_ptr<char[]>> keptBetween;
    std::size_t total = 0;
    for (std::size_t bytes : {std::size_t(128) << 10, hugePage / 2, hugePage - 1}) {
        for (int i = 0; i < 24; ++i) {
            for (bool zeroed : {false, true}) {
                blocks.push_back(zeroed ? allocateZeroedLargeBlock(bytes)
                                        : allocateLargeBlock(bytes));
                EXPECT_EQ(blocks.back().get_deleter().mappedBytes, 0u) << bytes;
                std::memset(blocks.back().get(), 1, bytes);
                total += bytes;
                keptBetween.push_back(std::make_unique<char[]>(3000));
            }
        }
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator takes the C library's place, and keeps what is freed a
    // while: what becomes of the heap is seen without it only.
    EXPECT_LT(mallinfo2().hblks, mappingsBefore + blocks.size() / 16);
    const std::size_t residentWithBlocks = residentBytes();
    blocks.clear();
    EXPECT_LT(residentBytes() + total / 2, residentWithBlocks);
#else
    (void)mappingsBefore;
#endif
}
