// Tests of the settings folder rules and of the large memory blocks.
#include "platform/SystemInfo.h"
#include "platform/LargeBlock.h"

#include "ProcessMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard
{
public:
    // Records the name, its old value and whether it was set before changing anything, so a name
    // set twice is saved twice. A null value unsets the variable instead of setting it to empty.
    void set(const char *name, const QByteArray &value)
    {
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Restores newest first, so a name set twice ends with the value it had before the first set,
    // not the one in between.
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
    // wasSet is kept apart from value so that a variable that was set, even to an empty string,
    // comes back set and one that was unset comes back unset.
    struct Saved
    {
        // Only the pointer is stored, so the name must outlive the guard; the tests pass string
        // literals.
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

} // namespace

// The three rules are checked in order in one environment: the override, then XDG_CONFIG_HOME with
// the override unset, then HOME with XDG_CONFIG_HOME made relative.
TEST(SystemInfo, SettingsFolderFollowsOverrideThenXdgThenHome)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EnvironmentGuard env;

    env.set("VOVIZID_CONFIG_DIR", (root.path() + "/override/deep").toLocal8Bit());
    EXPECT_EQ(SystemInfo::settingsFolder(), root.path() + "/override/deep");
    EXPECT_EQ(SystemInfo::settingsFilePath(), root.path() + "/override/deep/vovizid.ini");
    // settingsFolder creates the folder while resolving it, nested levels included. The mask
    // checks that neither group nor others can read it and that others cannot write it.
    const QFileInfo created(root.path() + "/override/deep");
    EXPECT_TRUE(created.isDir());
    EXPECT_EQ(created.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    // A default QByteArray is null, so set unsets the override and the lookup falls through to
    // XDG_CONFIG_HOME.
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
    // Sizes of 0, 100 and 3 MiB. Even a zero-byte request must give a non-null pointer, and only
    // blocks of at least 2 MiB (2 << 20) must start on a 2 MiB boundary.
    for (std::size_t bytes : {std::size_t(0), std::size_t(100), std::size_t(3) << 20}) {
        LargeBlock block = allocateLargeBlock(bytes);
        ASSERT_NE(block.get(), nullptr);
        std::memset(block.get(), 0xAB, bytes);
        if (bytes >= (std::size_t(2) << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % (std::size_t(2) << 20), 0u);
        }
    }
    // A size near SIZE_MAX must throw std::bad_alloc instead of returning null.
    EXPECT_THROW(allocateLargeBlock(SIZE_MAX - 10), std::bad_alloc);
}

// A zeroed block is zero however the memory it reuses was written, and large ones are aligned.
TEST(LargeBlock, ZeroedBlocksAreZeroAfterReuse)
{
    // hugePage is 2 MiB. The sizes straddle it by one byte on either side, so the alignment check
    // starts exactly at hugePage.
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    for (std::size_t bytes : {std::size_t(0), std::size_t(100), hugePage - 1, hugePage,
                              hugePage + 1, std::size_t(5) << 20}) {
        // The second round's block may reuse memory the first round filled with 0xAB. A nonzero
        // byte there would show that zeroing was skipped on reuse.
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

// fitsInMemory must accept 1 MiB and refuse both half the address space and twice the physical
// memory.
TEST(LargeBlock, MemoryCheckRefusesAbsurdSizes)
{
    EXPECT_GT(SystemInfo::physicalMemoryBytes(), 0u);
    EXPECT_TRUE(fitsInMemory(std::size_t(1) << 20));
    EXPECT_FALSE(fitsInMemory(SIZE_MAX / 2));
    EXPECT_FALSE(fitsInMemory(static_cast<std::size_t>(SystemInfo::physicalMemoryBytes()) * 2));
}

namespace {

// Checks every byte. With zero bytes, all_of is true, so empty blocks pass.
bool allBytesAre(const void *block, std::size_t bytes, unsigned char value)
{
    const auto *first = static_cast<const unsigned char *>(block);
    return std::all_of(first, first + bytes, [value](unsigned char b) { return b == value; });
}

} // namespace

// Blocks of a series' memory are zero, start on a cache line and never overlap, also where the
// series carves more than it said it would; its mappings stay while any block carved from them or
// the series itself lives, whichever goes last, and leave the process with the last of them.
TEST(SeriesMemory, BlocksAreZeroApartAndTheirMappingGoesWithItsLastUser)
{
    // Blocks of 100 KiB plus one of 3 MiB. The series is sized for 8 small footprints but 30
    // blocks are carved from it, so it must reach past its estimate.
    constexpr std::size_t small = 100 << 10;
    constexpr std::size_t large = std::size_t(3) << 20;
    ProcessMappings maps;
    for (const bool seriesGoesFirst : {true, false}) {
        SCOPED_TRACE(seriesGoesFirst ? "series goes first" : "blocks go first");
        auto memory = std::make_unique<SeriesMemory>(8 * SeriesMemory::footprint(small));
        std::vector<LargeBlock> blocks;
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 30; ++i) {
            // Block 5 asks for zero bytes and block 9 for the large size. The rest ask for small +
            // i, so no two sizes match.
            const std::size_t bytes = i == 5 ? 0 : i == 9 ? large : small + std::size_t(i);
            blocks.push_back(memory->allocateZeroed(bytes));
            sizes.push_back(bytes);
            ASSERT_NE(blocks.back().get(), nullptr);
            EXPECT_TRUE(allBytesAre(blocks.back().get(), bytes, 0)) << i;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back().get()) % 64, 0u) << i;
            // Each block is filled with i + 1 so the later pass can tell whether a neighbour wrote
            // over it.
            std::memset(blocks.back().get(), i + 1, bytes);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(allBytesAre(blocks[i].get(), sizes[i], static_cast<unsigned char>(i + 1)))
                << "block " << i << " was written by another";
        }
        // The large block must be 2 MiB aligned even though the series carved it.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[9].get()) % (std::size_t(2) << 20), 0u);

        std::vector<const void *> addresses;
        for (const LargeBlock &block : blocks)
            addresses.push_back(block.get());
        // The addresses are kept before the resets so the blocks can still be checked after they
        // are freed.
        const void *last = addresses.back();
        // In the first round the series goes before the blocks. In the second it lives on until
        // all blocks but the last are gone.
        if (seriesGoesFirst)
            memory.reset();
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
            blocks[i].reset();
        maps.read();
        // Only the last block lives, so its mapping must stay. It still holds 30, written as i + 1
        // for i = 29.
        EXPECT_TRUE(maps.anyMapped(last, small));
        EXPECT_TRUE(allBytesAre(last, sizes.back(), static_cast<unsigned char>(blocks.size())));
        blocks.back().reset();
        memory.reset();
        maps.read();
        // With the last block and the series both gone, no block's range may be mapped. A
        // zero-byte block is checked as one byte.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            EXPECT_FALSE(maps.anyMapped(addresses[i], std::max<std::size_t>(sizes[i], 1))) << i;
    }
}
