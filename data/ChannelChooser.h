// The seam through which a Quelnor load asks which channels (subfiles) to read: the channel
// dialog implements it in the window library, tests and scripts use the simple choosers here.
#pragma once

#include <utility>
#include <vector>

class TLoadState;

class ChannelChooser
{
public:
    virtual ~ChannelChooser() = default;

    // Called after the headers were read when the first header names two or more subfiles.
    // `state` holds SubfileNames, SubfileCaptions (the offered captions), AllSubfiles,
    // FileCount, FileFolder and ScanPara; a dialog may read data files for previews
    // (DataStream, ReadSubfileScale, ReadDatTable) but must not change the lists. Returns the
    // chosen subfile numbers k (1..SubfileCount), in any order; empty means nothing (Cancel).
    // The load state prunes its lists to the choice afterwards.
    virtual std::vector<int> chooseChannels(TLoadState &state) = 0;
};

// Chooses every offered subfile.
class AllChannelsChooser : public ChannelChooser
{
public:
    std::vector<int> chooseChannels(TLoadState &state) override;
};

// Chooses the given subfile numbers (numbers outside the offered range are ignored).
class ListChannelsChooser : public ChannelChooser
{
public:
    explicit ListChannelsChooser(std::vector<int> chosen) : chosen_(std::move(chosen)) { }
    std::vector<int> chooseChannels(TLoadState &state) override;
    int calls = 0; // how often it was asked

private:
    std::vector<int> chosen_;
};
