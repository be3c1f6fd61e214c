// Tests of memory tried with other blocks alive on the heap: a large block made after a freed
// series is a mapping of its own.
#include "ProcessMemory.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// Small blocks that stay on the heap around a series, as a window's names, widgets and settings
// do: memory freed below them cannot go back by the heap's end shrinking.
class OthersAlive
{
public:
    void add(int count)
    {
        for (int i = 0; i < count; ++i) {
            blocks_.push_back(std::make_unique<char[]>(3000));
            std::memset(blocks_.back().get(), 1, 3000);
        }
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
};

void writeValues(TSXMPicture &frame, double value)
{
    std::fill_n(frame.values(), frame.pixelCount(), value);
}

// Creates channel `channel` of `doc` as a reader does: its frames made at once, then every value
// written, with a block kept alive on the heap after each frame's.
void createSeries(ImageDocument &doc, int channel, int count, int cols, int rows, double value,
                  OthersAlive &others)
{
    doc.ChannelIndex = channel;
    ASSERT_TRUE(doc.CreateChannel(cols, rows, count));
    for (const auto &frame : doc.Pictures[std::size_t(channel)]) {
        writeValues(*frame, value);
        others.add(1);
    }
}

} // namespace

// A large block, which the heap's free memory could hold after a freed series, is a mapping of
// its own all the same, and leaves the process when it is freed.
TEST(LargeBlock, AfterAFreedSeriesIsAMappingOfItsOwnAndGoesBackWhenFreed)
{
    ScopedScriptedDialogs dialogs;
    ProcessMappings maps;
    const struct
    {
        const char *name;
        LargeBlock (*allocate)(std::size_t);
        std::size_t bytes;
    } cases[] = {
        {"allocateLargeBlock", allocateLargeBlock, 12 * MiB},
        {"allocateLargeBlock", allocateLargeBlock, 2 * MiB},
        {"allocateZeroedLargeBlock", allocateZeroedLargeBlock, 12 * MiB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.bytes / MiB << " MiB");
        OthersAlive others;
        others.add(50);
        {
            ImageDocument doc;
            doc.setChannelCount(1);
            createSeries(doc, 0, 100, 128, 128, 1, others);
        }
        const std::size_t residentBefore = residentBytes();
        LargeBlock block = c.allocate(c.bytes);
        std::memset(block.get(), 7, c.bytes);
        maps.read();
        const std::optional<ProcessMappings::Mapping> holder = maps.holderOf(block.get(), c.bytes);
        ASSERT_TRUE(holder);
        EXPECT_NE(holder->name, "[heap]");
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % (2 * MiB), 0u);
        const std::size_t residentWithBlock = residentBytes();
        EXPECT_GT(residentWithBlock, residentBefore + c.bytes * 3 / 4);

        const void *where = block.get();
        block.reset();
        maps.read();
        EXPECT_FALSE(maps.anyMapped(where, c.bytes));
        EXPECT_GT(residentWithBlock, residentBytes() + c.bytes * 3 / 4);
    }
}
