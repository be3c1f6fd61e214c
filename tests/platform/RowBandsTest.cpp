// Tests of how many threads a pass may use and of the split of rows into bands.
#include "platform/RowBands.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// Narrows this thread's affinity to the first processor it may use and puts the old set back.
// The threads a pass starts inherit the narrowed set, as under taskset.
class OneProcessorAffinity
{
public:
    OneProcessorAffinity()
    {
        CPU_ZERO(&saved_);
        narrowed_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        if (!narrowed_)
            return;
        int first = 0;
        while (!CPU_ISSET(first, &saved_))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        narrowed_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessorAffinity()
    {
        if (narrowed_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool narrowed() const { return narrowed_; }

private:
    cpu_set_t saved_;
    bool narrowed_ = false;
};

// Runs a pass over `rows` rows in `bands` bands and counts how often each row was visited.
std::vector<int> visitsPerRow(int32_t rows, int32_t bands)
{
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(rows));
    forRowBands(rows, bands, [&](int32_t, int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row)
            ++visits[static_cast<std::size_t>(row)];
    });
    return std::vector<int>(visits.begin(), visits.end());
}

} // namespace

TEST(RowBands, UsableProcessorsFollowTheAffinitySet)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(SystemInfo::usableProcessorCount(), CPU_COUNT(&allowed));

    const int32_t rows = 1000;
    const int64_t manyPixels = int64_t(rows) * 100000;
    {
        OneProcessorAffinity one;
        ASSERT_TRUE(one.narrowed());
        EXPECT_EQ(SystemInfo::usableProcessorCount(), 1);
        // A large picture on one processor is still done in one band.
        const int32_t bands = rowBandCount(rows, manyPixels);
        EXPECT_EQ(bands, 1);
        EXPECT_EQ(visitsPerRow(rows, bands), std::vector<int>(rows, 1));
    }
    EXPECT_EQ(SystemInfo::usableProcessorCount(), CPU_COUNT(&allowed));
}

TEST(RowBands, EveryRowIsVisitedOnceWhateverTheSplit)
{
    struct Case
    {
        const char *name;
        int32_t rows;
        int32_t bands;
    };
    const Case cases[] = {
        {"one row, one band", 1, 1},   {"rows divide evenly", 64, 8},
        {"uneven remainder", 1001, 7}, {"as many bands as rows", 5, 5},
        {"prime row count", 257, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visitsPerRow(c.rows, c.bands), std::vector<int>(std::size_t(c.rows), 1));
    }
    // More bands than processors may use still split the rows correctly, only slower.
    OneProcessorAffinity one;
    ASSERT_TRUE(one.narrowed());
    EXPECT_EQ(visitsPerRow(1001, 7), std::vector<int>(1001, 1));
}
