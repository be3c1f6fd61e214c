// Tests of the memory the frames of a series own, tried with other blocks alive on the heap: it
// goes back to the system whole when the series goes, by every road a series goes; a large block
// made after a freed series is a mapping of its own; and the C library's heap and settings are
// left to the rest of the process.
#include "ProcessMemory.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/LargeBlock.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// The sanitizer's allocator counts what its heap hands out (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// Where a frame's values lie.
struct ValueRange
{
    const void *first = nullptr;
    std::size_t bytes = 0;
};

std::vector<ValueRange> valueRanges(const ImageDocument &doc, int channel)
{
    std::vector<ValueRange> ranges;
    for (const auto &frame : doc.Pictures[std::size_t(channel)])
        ranges.push_back({frame->values(), std::size_t(frame->pixelCount()) * sizeof(double)});
    return ranges;
}

std::size_t totalBytes(const std::vector<ValueRange> &ranges)
{
    std::size_t total = 0;
    for (const ValueRange &range : ranges)
        total += range.bytes;
    return total;
}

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

// How a series leaves the memory it owns: `change` acts on its frames in place first (or does
// nothing), `free` lets the series go from channel 0 of the document. `otherChannelStays`: the
// document's other channel is still there afterwards.
struct SeriesRoad
{
    const char *name;
    std::function<void(ImageDocument &)> change;
    std::function<void(std::unique_ptr<ImageDocument> &)> free;
    bool otherChannelStays;
};

void noChange(ImageDocument &) { }

// Every frame of channel 0 resized in place as Rotate 90 (the same count of values) and a crop (a
// smaller count) do it, its values written each time.
void rotateAndCrop(ImageDocument &doc)
{
    for (const auto &frame : doc.Pictures[0]) {
        const int32_t cols = frame->XPixel;
        const int32_t rows = frame->YPixel;
        ASSERT_TRUE(frame->SetPictureSize(rows / 2, cols * 2));
        writeValues(*frame, 3);
        ASSERT_TRUE(frame->SetPictureSize(cols - 28, rows - 38));
        writeValues(*frame, 4);
    }
}

// The movement correction's road: frames built aside in a series' memory of their own, whose
// contents then take the place of the channel's, and the objects built aside dropped.
void exchangeWithFramesBuiltAside(std::unique_ptr<ImageDocument> &doc)
{
    const auto &frames = doc->Pictures[0];
    const std::shared_ptr<SeriesFrameMemory> memory
        = seriesMemoryFor(frames[0]->XPixel, frames[0]->YPixel, int64_t(frames.size()));
    std::vector<std::unique_ptr<TSXMPicture>> builtAside;
    for (const auto &frame : frames) {
        builtAside.push_back(std::make_unique<TSXMPicture>(memory));
        ASSERT_TRUE(builtAside.back()->SetPictureSize(frame->XPixel, frame->YPixel));
        frame->swapContents(*builtAside.back());
    }
}

const SeriesRoad seriesRoads[] = {
    {"window closed", noChange, [](auto &doc) { doc.reset(); }, false},
    {"channel removed", noChange, [](auto &doc) { doc->removeChannel(0); }, true},
    {"frames replaced", noChange,
     [](auto &doc) {
         ImageDocument::Frames fresh;
         fresh.push_back(std::make_unique<TSXMPicture>());
         ASSERT_TRUE(fresh.back()->SetPictureSize(8, 8));
         doc->setFrames(0, std::move(fresh));
     },
     true},
    {"contents exchanged with frames built aside", noChange, exchangeWithFramesBuiltAside, true},
    {"frames resized in place, then the window closed", rotateAndCrop,
     [](auto &doc) { doc->closeDocument(); }, false},
};

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer still sees a write past the end of a frame's values, though the frames
// lie next to each other in one mapping.
void expectEndsGuarded(const std::vector<ValueRange> &ranges)
{
    for (const ValueRange &range : ranges) {
        const auto *first = static_cast<const char *>(range.first);
        EXPECT_FALSE(__asan_address_is_poisoned(first + range.bytes - 1));
        EXPECT_TRUE(__asan_address_is_poisoned(first + range.bytes));
    }
}
#else
void expectEndsGuarded(const std::vector<ValueRange> &) { }
#endif

} // namespace

// Whatever else stays on the heap, a series that goes leaves nothing of its memory mapped in the
// process: it is given back at once, in a few steps, by every road on which a series goes,
// and the frames that stay are untouched.
TEST(SeriesMemory, GoesBackWholeWithOtherBlocksAlive)
{
    ScopedScriptedDialogs dialogs;
    ProcessMappings maps;
    constexpr int frameCount = 80;
    for (const SeriesRoad &road : seriesRoads) {
        SCOPED_TRACE(road.name);
        OthersAlive others;
        others.add(50);
        auto doc = std::make_unique<ImageDocument>();
        doc->setChannelCount(2);
        doc->ChannelNames = QStringList {QStringLiteral("A"), QStringLiteral("B")};
        createSeries(*doc, 1, 3, 64, 64, 2, others);
        maps.read();
        const int mappingsBefore = maps.count();
        createSeries(*doc, 0, frameCount, 128, 128, 1, others);
        maps.read();
        EXPECT_LT(maps.count() - mappingsBefore, frameCount / 8)
            << "the frames of a series are few mappings, each of which goes with one unmap";
        const std::vector<ValueRange> created = valueRanges(*doc, 0);
        road.change(*doc);
        const std::vector<ValueRange> held = valueRanges(*doc, 0);
        expectEndsGuarded(held);

        const std::size_t residentWithSeries = residentBytes();
        road.free(doc);
        const std::size_t residentAfter = residentBytes();
        maps.read();
        for (const std::vector<ValueRange> *ranges : {&created, &held}) {
            for (const ValueRange &range : *ranges)
                ASSERT_FALSE(maps.anyMapped(range.first, range.bytes)) << "a frame's values";
        }
        EXPECT_GT(residentWithSeries, residentAfter + totalBytes(held) * 3 / 4);

        if (road.otherChannelStays) {
            const int other = int(doc->ChannelNames.indexOf(QStringLiteral("B")));
            ASSERT_GE(other, 0);
            ASSERT_EQ(doc->frameCount(other), 3);
            for (const auto &frame : doc->Pictures[std::size_t(other)]) {
                EXPECT_EQ(std::count(frame->values(), frame->values() + frame->pixelCount(), 2.0),
                          frame->pixelCount());
            }
        }
    }
}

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

#if !defined(__SANITIZE_ADDRESS__)
namespace {

constexpr char allocatorProbe[] = "VOVIZID_TEST_ALLOCATOR_PROBE";

// In a process of its own, whose heap is as the program's at its start: memory of the heap freed
// between blocks that stay, then a series made and closed, then a block of unrelated code.
void probeTheHeapAroundASeries()
{
    OthersAlive others;
    others.add(20);
    constexpr std::size_t heapBlockBytes = 64 << 10;
    std::vector<void *> freedOfTheHeap;
    for (int i = 0; i < 64; ++i) {
        freedOfTheHeap.push_back(std::malloc(heapBlockBytes));
        std::memset(freedOfTheHeap.back(), 1, heapBlockBytes);
    }
    others.add(1);
    for (void *block : freedOfTheHeap)
        std::free(block);

    const std::size_t heapFreeBefore = mallinfo2().fordblks;
    constexpr int frameCount = 400;
    {
        ImageDocument doc;
        doc.setChannelCount(1);
        createSeries(doc, 0, frameCount, 128, 128, 1, others);
    }
    // What the frames' values, masks and bitmaps took.
    const std::size_t seriesBytes = std::size_t(frameCount) * 128 * 128 * 12;
    EXPECT_LT(mallinfo2().fordblks, heapFreeBefore + seriesBytes / 8)
        << "the series' memory went to the heap's free lists";

    // Nothing gave the heap's free pages back (a trim, a pause on a large heap): the freed
    // blocks' pages are still there for the heap to hand out again.
    const std::size_t page = std::size_t(getpagesize());
    std::size_t pages = 0;
    std::size_t resident = 0;
    for (void *block : freedOfTheHeap) {
        const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + heapBlockBytes) / page * page;
        std::vector<unsigned char> inCore((end - begin) / page);
        ASSERT_EQ(mincore(reinterpret_cast<void *>(begin), end - begin, inCore.data()), 0);
        pages += inCore.size();
        resident += std::size_t(std::count_if(inCore.begin(), inCore.end(),
                                              [](unsigned char c) { return (c & 1) != 0; }));
    }
    EXPECT_EQ(resident, pages) << "pages of the heap's free memory were given back";

    // The C library's own rule for the rest of the process: once it has freed a block that was a
    // mapping of its own, it serves smaller blocks from its heap. A threshold fixed for the whole
    // process makes every block above it a mapping of its own, with an unmap when it is freed.
    const std::size_t probeBytes = std::max(3 * MiB, (mallinfo2().fordblks + 2 * MiB) / MiB * MiB);
    const std::size_t freedFirstBytes = probeBytes + 4 * MiB;
    ASSERT_LE(freedFirstBytes, 32 * MiB) << "the heap of a process at its start holds this much";
    // Through a volatile pointer, so that the compiler does not drop the pair.
    void *volatile freedFirst = std::malloc(freedFirstBytes);
    std::free(freedFirst);
    void *probe = std::malloc(probeBytes);
    ProcessMappings maps;
    maps.read();
    const std::optional<ProcessMappings::Mapping> holder = maps.holderOf(probe, probeBytes);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->name, "[heap]");
    std::free(probe);
}

} // namespace
#endif

// A series made and closed leaves the C library's heap and settings as the rest of the process
// knows them: its memory never passes through the heap, nothing trims the heap (which takes a
// pause as long as the heap is large), and no threshold is fixed for every block of the process.
// Tried in a process of its own, whose heap is as the program's at its start.
TEST(SeriesMemory, LeavesTheHeapAndItsSettingsToTheRestOfTheProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator takes the C library's place, and its heap and settings with it:
    // what is seen here is that the series' memory does not pass through the heap at all.
    ScopedScriptedDialogs dialogs;
    OthersAlive others;
    others.add(20);
    const std::size_t heapBefore = __sanitizer_get_current_allocated_bytes();
    constexpr int frameCount = 400;
    ImageDocument doc;
    doc.setChannelCount(1);
    createSeries(doc, 0, frameCount, 128, 128, 1, others);
    const std::size_t seriesBytes = std::size_t(frameCount) * 128 * 128 * 12;
    EXPECT_LT(__sanitizer_get_current_allocated_bytes(), heapBefore + seriesBytes / 8)
        << "the series' memory came from the heap";
#else
    ScopedScriptedDialogs dialogs;
    if (qEnvironmentVariableIsSet(allocatorProbe)) {
        probeTheHeapAroundASeries();
        return;
    }
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(allocatorProbe), QStringLiteral("1"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SeriesMemory."
                                "LeavesTheHeapAndItsSettingsToTheRestOfTheProcess")});
    ASSERT_TRUE(probe.waitForFinished(-1));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
#endif
}
