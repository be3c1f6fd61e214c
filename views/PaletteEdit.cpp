// Editing operations on the 256-entry work palette of the palette editor, without a window.
#include "views/PaletteEdit.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <array>

namespace PaletteEdit {

namespace {

// The channels of an entry in the order red, green, blue.
std::array<uint8_t *, 3> channelsOf(PaletteEntry &entry)
{
    // Pointers into the entry let the callers below pick a channel by index 0..2 and write through
    // it.
    return {&entry.red, &entry.green, &entry.blue};
}

std::array<bool, 3> asArray(Channels channels)
{
    return {channels.red, channels.green, channels.blue};
}

Block clamped(Block block)
{
    // Swaps reversed ends before clamping, so a block dragged right to left works: {300, 10}
    // becomes {10, 255}.
    const int start = std::clamp(std::min(block.start, block.end), 0, 255);
    const int end = std::clamp(std::max(block.start, block.end), 0, 255);
    return {start, end};
}

} // namespace

void smooth(TLogPalette &palette, Channels channels)
{
    const std::array<bool, 3> active = asArray(channels);
    for (int c = 0; c < 3; ++c) {
        if (!active[static_cast<std::size_t>(c)])
            continue;
        for (int b = 5; b <= 250; ++b) {
            // Starting the sum at 5 rounds the mean of 11 to the nearest integer: a sum of 60
            // gives 65 / 11 = 5, and 61 gives 66 / 11 = 6.
            int sum = 5;
            // Indices stay inside 0..255 because b runs only over 5..250; entries left of b were
            // already overwritten in this pass.
            for (int k = b - 5; k <= b + 5; ++k)
                sum += *channelsOf(palette[k])[static_cast<std::size_t>(c)];
            *channelsOf(palette[b])[static_cast<std::size_t>(c)] = static_cast<uint8_t>(sum / 11);
        }
    }
}

void fillBlock(TLogPalette &palette, Block block, PaletteEntry colour)
{
    const Block b = clamped(block);
    for (int i = b.start; i <= b.end; ++i) {
        palette[i].red = colour.red;
        palette[i].green = colour.green;
        palette[i].blue = colour.blue;
    }
}

void gradualDecay(TLogPalette &palette, Block block)
{
    const Block b = clamped(block);
    // Blocks of one or two entries have no inner entry to ramp.
    if (b.end - b.start < 2)
        return;
    const auto ramp = [&b](int from, int to, int i) {
        // Integer division truncates toward zero: for block 0..4 going from red 0 to 100, entries
        // 1, 2 and 3 get 25, 50 and 75.
        return static_cast<uint8_t>(from + (to - from) * (i - b.start) / (b.end - b.start));
    };
    const PaletteEntry first = palette[b.start];
    const PaletteEntry last = palette[b.end];
    // Only the inner entries change; both end entries keep their colours.
    for (int i = b.start + 1; i < b.end; ++i) {
        palette[i].red = ramp(first.red, last.red, i);
        palette[i].green = ramp(first.green, last.green, i);
        palette[i].blue = ramp(first.blue, last.blue, i);
    }
}

void invertBlock(TLogPalette &palette, Block block, Channels channels)
{
    const Block b = clamped(block);
    const std::array<bool, 3> active = asArray(channels);
    for (int i = b.start; i <= b.end; ++i) {
        const std::array<uint8_t *, 3> values = channelsOf(palette[i]);
        for (std::size_t c = 0; c < 3; ++c)
            if (active[c])
                *values[c] = static_cast<uint8_t>(255 - *values[c]);
    }
}

void mirrorBlock(TLogPalette &palette, Block block)
{
    const Block b = clamped(block);
    // Only half the block is walked; in an odd block such as 10..14, entries 10 and 14 and entries
    // 11 and 13 swap, and 12 stays.
    for (int k = 0; k < (b.end - b.start + 1) / 2; ++k) {
        PaletteEntry &low = palette[b.start + k];
        PaletteEntry &high = palette[b.end - k];
        std::swap(low.red, high.red);
        std::swap(low.green, high.green);
        std::swap(low.blue, high.blue);
    }
}

int countRepeats(const TLogPalette &palette)
{
    const auto sameColour = [](const PaletteEntry &a, const PaletteEntry &b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    int repeats = 0;
    // The break counts each entry at most once, so three equal entries give 2 repeats and 256
    // minus the count is the number of distinct colours.
    for (int a = 0; a < 255; ++a) {
        for (int b = a + 1; b < 256; ++b) {
            if (sameColour(palette[a], palette[b])) {
                ++repeats;
                break;
            }
        }
    }
    return repeats;
}

QString repeatsMessage(int repeats)
{
    return QStringLiteral("%1 repeats, meaning %2 different colors.").arg(repeats).arg(256 - repeats);
}

void drawRamp(TLogPalette &palette, int lastX, int x, int value, Channels channels)
{
    lastX = std::clamp(lastX, 0, 255);
    x = std::clamp(x, 0, 255);
    value = std::clamp(value, 0, 255);
    const std::array<bool, 3> active = asArray(channels);
    for (std::size_t c = 0; c < 3; ++c) {
        if (!active[c])
            continue;
        // A step that stays on one entry just sets it.
        if (x == lastX) {
            *channelsOf(palette[x])[c] = static_cast<uint8_t>(value);
            continue;
        }
        // Read per channel before the loop overwrites entry lastX; the walk goes left when x <
        // lastX.
        const int from = *channelsOf(palette[lastX])[c];
        const int step = x > lastX ? 1 : -1;
        for (int k = lastX;; k += step) {
            // The fraction runs from 0 at lastX to 1 at x: with lastX 10, x 14, from 0 and value
            // 100, entries 11 to 14 get 25, 50, 75 and 100.
            const double fraction = double(k - lastX) / double(x - lastX);
            *channelsOf(palette[k])[c] = static_cast<uint8_t>(from + Round(fraction * (value - from)));
            if (k == x)
                break;
        }
    }
}

void ChannelSelection::choose(int channel)
{
    std::array<bool, 3> flags = asArray(active);
    const std::size_t chosen = static_cast<std::size_t>(std::clamp(channel, 0, 2));
    if (!connected) {
        flags = {false, false, false};
        flags[chosen] = true;
    } else {
        bool othersActive = false;
        for (std::size_t c = 0; c < 3; ++c)
            othersActive = othersActive || (c != chosen && flags[c]);
        // When the chosen channel is the only active one, it is set rather than toggled, so at
        // least one channel stays active.
        flags[chosen] = othersActive ? !flags[chosen] : true;
    }
    active = {flags[0], flags[1], flags[2]};
}

void ChannelSelection::toggleConnected()
{
    connected = !connected;
    if (connected) {
        active = allChannels;
        return;
    }
    // Keeps the first active channel in the order red, green, blue; with none active, blue is
    // chosen.
    if (active.red)
        active = {true, false, false};
    else if (active.green)
        active = {false, true, false};
    else
        active = {false, false, true};
}

bool UndoHistory::undo(TLogPalette &palette)
{
    if (snapshots_.empty())
        return false;
    // Last in, first out: the most recent push is restored first.
    palette = snapshots_.back();
    snapshots_.pop_back();
    return true;
}

int gridIndex(int x, int y)
{
    // Coordinates are clamped to 0..255 first: (40, 20) gives row 1 and column 2, cell 18, and x
    // 300 counts as column 15.
    return std::clamp(y, 0, 255) / 16 * 16 + std::clamp(x, 0, 255) / 16;
}

void MakeEditorSkyPalette(TLogPalette &palette)
{
    MakeSkyPalette(palette, 3.33);
}

} // namespace PaletteEdit
