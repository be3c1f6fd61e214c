// Editing operations on the 256-entry work palette of the palette editor, without a window.
#pragma once

#include "data/Palette.h"

#include <vector>

namespace PaletteEdit {

// Channels an operation changes; an operation on all channels ignores the selection.
struct Channels
{
    bool red = true;
    bool green = false;
    bool blue = false;

    bool operator==(const Channels &) const = default;
};

constexpr Channels allChannels {true, true, true};

// An inclusive block of entries; start <= end after normalisation.
struct Block
{
    int start = 0;
    int end = 0;
};

// Running mean of 11 entries over entries 5..250 in place, so each step sees the smoothed values
// to its left; the five entries at each end stay.
void smooth(TLogPalette &palette, Channels channels);
// Every entry of the block, all channels, gets the colour.
void fillBlock(TLogPalette &palette, Block block, PaletteEntry colour);
// Straight integer ramp between the end entries of the block (all channels); blocks of fewer than
// three entries are unchanged.
void gradualDecay(TLogPalette &palette, Block block);
void invertBlock(TLogPalette &palette, Block block, Channels channels);
// Reverses the order of the block's entries.
void mirrorBlock(TLogPalette &palette, Block block);
// Number of entries whose colour comes again at a higher index.
int countRepeats(const TLogPalette &palette);
QString repeatsMessage(int repeats);

// A curve drag step from entry `lastX` to entry `x` at channel value `value`: the active channels
// follow a straight ramp from their value at lastX, rounded half to even.
void drawRamp(TLogPalette &palette, int lastX, int x, int value, Channels channels);

// Channel selection of the editor: which channels editing changes and whether they are connected.
struct ChannelSelection
{
    Channels active;
    bool connected = false;

    // Edit > Red/Green/Blue (0, 1, 2): alone when not connected; toggled when connected, but the
    // last active channel stays on.
    void choose(int channel);
    // Connect: all channels when connecting, the first active one when disconnecting.
    void toggleConnected();
};

// Snapshots of the work palette; the palette counts as changed while one is held.
class UndoHistory
{
public:
    void push(const TLogPalette &palette) { snapshots_.push_back(palette); }
    // Puts the most recent snapshot into `palette`; false when there is none.
    bool undo(TLogPalette &palette);
    void clear() { snapshots_.clear(); }
    bool changed() const { return !snapshots_.empty(); }

private:
    std::vector<TLogPalette> snapshots_;
};

// Grid cell of a pixel of the 16 x 16 grid (cells of 16 pixels); pixels past the grid's last row
// or column count as the last one.
int gridIndex(int x, int y);

// The editor's Sky: the pictures' Sky except for its last blue step, 3.33 instead of 3.3, so that
// entry 255 is white.
void MakeEditorSkyPalette(TLogPalette &palette);

} // namespace PaletteEdit
