// Tests of the palette editor's operations on the work palette.
#include "views/PaletteEdit.h"

#include <gtest/gtest.h>

namespace {

using namespace PaletteEdit;

// The block cases and the green checks below rely on each channel of this palette equalling the
// entry's index.
TLogPalette grayPalette()
{
    TLogPalette palette;
    MakeGrayPalette(palette);
    return palette;
}

// Every entry gets the same grey value and flags 1, so a smoothing step over it has nothing to
// change.
TLogPalette constantPalette(uint8_t value)
{
    TLogPalette palette;
    for (int i = 0; i < 256; ++i)
        palette[i] = {value, value, value, 1};
    return palette;
}

// Both ends are inclusive, so reds(p, 9, 12) gives four values.
std::vector<int> reds(const TLogPalette &palette, int from, int to)
{
    std::vector<int> values;
    for (int i = from; i <= to; ++i)
        values.push_back(palette[i].red);
    return values;
}

TEST(PaletteEdit, SmoothRunsLeftToRightOnActiveChannelsOnly)
{
    TLogPalette constant = constantPalette(77);
    smooth(constant, allChannels);
    EXPECT_EQ(constant.entries, constantPalette(77).entries);

    // A single bright red entry: each step already sees the smoothed values to its left, so the
    // spike spreads to the right further than to the left.
    TLogPalette spike = constantPalette(0);
    spike[100].red = 220;
    spike[2].red = 200; // among the first five, never changed
    smooth(spike, Channels {true, false, false});
    EXPECT_EQ(spike[2].red, 200);
    // The expectations put the spike's leftward reach at five entries: 94 stays 0 while 95 already
    // takes 20.
    EXPECT_EQ(spike[94].red, 0);
    // (5 + 220) / 11 = 20, then (5 + 20 + 220) / 11 = 22, ...
    EXPECT_EQ(spike[95].red, 20);
    EXPECT_EQ(spike[96].red, 22);
    EXPECT_GT(spike[106].red, 0);
    EXPECT_EQ(spike[100].green, 0);

    TLogPalette gray = grayPalette();
    smooth(gray, Channels {false, true, false});
    // Only entries within five of either end are checked, where green must still equal the index.
    for (int i : {0, 4, 251, 255})
        EXPECT_EQ(gray[i].green, i) << i;
    EXPECT_EQ(reds(gray, 0, 255), reds(grayPalette(), 0, 255));
}

TEST(PaletteEdit, BlockOperations)
{
    struct Case
    {
        const char *name;
        void (*apply)(TLogPalette &);
        int from, to;
        std::vector<int> expectedRed;
    };
    // Each case runs one operation on a gray palette and compares red over an inclusive range that
    // may take in neighbours outside the block, to show they are untouched.
    const Case cases[] = {
        {"mirror of two swaps them", [](TLogPalette &p) { mirrorBlock(p, {10, 11}); }, 9, 12,
         {9, 11, 10, 12}},
        {"mirror of four swaps outer and inner pairs",
         [](TLogPalette &p) { mirrorBlock(p, {10, 13}); }, 10, 13, {13, 12, 11, 10}},
        {"mirror of one changes nothing", [](TLogPalette &p) { mirrorBlock(p, {10, 10}); }, 9, 11,
         {9, 10, 11}},
        {"invert the block only", [](TLogPalette &p) { invertBlock(p, {10, 11}, {}); }, 9, 12,
         {9, 245, 244, 12}},
        {"fill", [](TLogPalette &p) { fillBlock(p, {10, 12}, {1, 2, 3, 0}); }, 9, 13,
         {9, 1, 1, 1, 13}},
        {"decay of two changes nothing",
         [](TLogPalette &p) {
             p[11].red = 200;
             gradualDecay(p, {10, 11});
         },
         10, 11, {10, 200}},
        {"decay truncates toward zero",
         [](TLogPalette &p) {
             // With the ends at 100 and 0, entry 11 gets 100 + (0 - 100) * 1 / 3 = 100 - 33 = 67,
             // and entry 12 gets 100 - 66 = 34.
             p[10].red = 100;
             p[13].red = 0;
             gradualDecay(p, {10, 13});
         },
         10, 13, {100, 67, 34, 0}},
        {"reversed block is normalised", [](TLogPalette &p) { mirrorBlock(p, {13, 10}); }, 10, 13,
         {13, 12, 11, 10}},
    };
    for (const Case &c : cases) {
        TLogPalette palette = grayPalette();
        c.apply(palette);
        EXPECT_EQ(reds(palette, c.from, c.to), c.expectedRed) << c.name;
    }

    TLogPalette twice = grayPalette();
    invertBlock(twice, {0, 255}, allChannels);
    EXPECT_EQ(twice[0].blue, 255);
    invertBlock(twice, {0, 255}, allChannels);
    // Inverting twice restores every entry, flags included.
    EXPECT_EQ(twice.entries, grayPalette().entries);

    TLogPalette decay = grayPalette();
    fillBlock(decay, {0, 0}, {0, 50, 255, 0});
    fillBlock(decay, {4, 4}, {100, 50, 0, 0});
    // Each channel runs from entry 0 to entry 4 on its own: red 0 to 100 gives 50 at entry 2, and
    // green stays 50 because both ends hold 50.
    gradualDecay(decay, {0, 4});
    EXPECT_EQ(decay[2].red, 50);
    EXPECT_EQ(decay[2].green, 50);
    EXPECT_EQ(decay[1].blue, 192); // 255 + (0 - 255) * 1 / 4 = 255 - 63
}

TEST(PaletteEdit, RepeatCheck)
{
    EXPECT_EQ(countRepeats(grayPalette()), 0);
    EXPECT_EQ(countRepeats(constantPalette(0)), 255);
    EXPECT_EQ(repeatsMessage(255), "255 repeats, meaning 1 different colors.");
    TLogPalette palette = grayPalette();
    // Entry 200 now repeats entry 3 exactly, so it is the one repeat counted.
    palette[200] = palette[3]; // entry 3 now comes again
    palette[201].flags = 7;    // flags are no colour
    EXPECT_EQ(countRepeats(palette), 1);
}

TEST(PaletteEdit, CurveDragFollowsRamp)
{
    TLogPalette palette = grayPalette();
    // The ramp starts from the value already at the start entry, so zeroing it gives 0 to 100 in
    // steps of 10 over eleven entries.
    palette[10].red = 0;
    drawRamp(palette, 10, 20, 100, Channels {true, false, false});
    EXPECT_EQ(reds(palette, 10, 20), (std::vector<int> {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(palette[15].green, 15);

    // Backwards, halves to even: from 0 at entry 4 down to entry 0 at value 2 -> 0, 0.5, 1, 1.5, 2.
    TLogPalette back = constantPalette(0);
    drawRamp(back, 4, 0, 2, Channels {false, false, true});
    std::vector<int> blues;
    for (int i = 0; i <= 4; ++i)
        blues.push_back(back[i].blue);
    EXPECT_EQ(blues, (std::vector<int> {2, 2, 1, 0, 0}));

    TLogPalette same = constantPalette(0);
    // A ramp of one entry sets that entry to the target on all channels and keeps its flags.
    drawRamp(same, 7, 7, 255, allChannels);
    EXPECT_EQ(same[7], (PaletteEntry {255, 255, 255, 1}));
}

TEST(PaletteEdit, ChannelSelection)
{
    struct Case
    {
        const char *name;
        ChannelSelection start;
        int choose; // -1: toggle connect
        ChannelSelection expected;
    };
    // Unconnected, a choice makes its channel the only active one; connected, it toggles the
    // channel but never turns off the last active one.
    const Case cases[] = {
        {"alone when not connected", {{true, false, false}, false}, 2, {{false, false, true}, false}},
        {"connected: red off, green stays", {{true, true, false}, true}, 0, {{false, true, false}, true}},
        {"connected: the last channel stays on", {{true, false, false}, true}, 0, {{true, false, false}, true}},
        {"connected: toggles on", {{true, false, false}, true}, 2, {{true, false, true}, true}},
        {"connecting activates all", {{false, true, false}, false}, -1, {allChannels, true}},
        {"disconnecting keeps the first active", {{false, true, true}, true}, -1, {{false, true, false}, false}},
    };
    for (const Case &c : cases) {
        ChannelSelection selection = c.start;
        if (c.choose < 0)
            selection.toggleConnected();
        else
            selection.choose(c.choose);
        EXPECT_EQ(selection.active, c.expected.active) << c.name;
        EXPECT_EQ(selection.connected, c.expected.connected) << c.name;
    }
}

TEST(PaletteEdit, UndoColoursAndGrid)
{
    UndoHistory history;
    TLogPalette palette = grayPalette();
    // An empty history refuses the undo and leaves the palette as it is.
    EXPECT_FALSE(history.undo(palette));
    history.push(palette);
    fillBlock(palette, {0, 255}, {9, 9, 9, 0});
    history.push(palette);
    invertBlock(palette, {0, 255}, allChannels);
    // Each undo restores the most recent snapshot: first the filled palette, then the gray one.
    ASSERT_TRUE(history.undo(palette));
    EXPECT_EQ(palette[0].red, 9);
    EXPECT_TRUE(history.changed());
    ASSERT_TRUE(history.undo(palette));
    EXPECT_EQ(palette.entries, grayPalette().entries);
    // Once the first pushed snapshot is back, changed() reports false.
    EXPECT_FALSE(history.changed());

    // The expectations fit a 16 by 16 grid of 16-pixel cells with clamped coordinates: (17, 33) is
    // column 1, row 2, so 2 * 16 + 1 = 33; (-3, 300) clamps to column 0, row 15, giving 240.
    EXPECT_EQ(gridIndex(0, 0), 0);
    EXPECT_EQ(gridIndex(17, 33), 33);
    EXPECT_EQ(gridIndex(256, 256), 255);
    EXPECT_EQ(gridIndex(-3, 300), 240);
}

} // namespace
