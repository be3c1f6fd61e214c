// Tests of the image document: channel creation order, tab captions and channel bookkeeping.
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

namespace {

// A document whose channels A, B, C were created the way readers do: last index first.
struct ThreeChannels
{
    ScopedScriptedDialogs dialogs;
    ImageDocument doc;
    std::vector<QString> tabs;

    explicit ThreeChannels(int frames = 1)
    {
        doc.onChannelCreated
            = [this](const QString &caption, int, int, int) { tabs.push_back(caption); };
        doc.setChannelCount(3);
        doc.ChannelNames = QStringList {"A", "B", "C"};
        for (int c = 2; c >= 0; --c) {
            doc.ChannelIndex = c;
            EXPECT_TRUE(doc.CreateChannel(4, 3, frames));
        }
    }
};

} // namespace

TEST(ImageDocument, ChannelsCreatedFromTheLastGetTabsInNameOrder)
{
    ThreeChannels t;
    EXPECT_EQ(t.tabs, (std::vector<QString> {"A", "B", "C"}));
    ASSERT_EQ(t.doc.channelCount(), 3);
    const TSXMPicture *pic = t.doc.picture(2, 0);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->XPixel, 4);
    EXPECT_EQ(pic->YPixel, 3);
    EXPECT_EQ(t.doc.currentPicture(), t.doc.picture(0, 0));

    ThreeChannels series(5);
    EXPECT_EQ(series.tabs, (std::vector<QString> {"A [5/5]", "B [5/5]", "C [5/5]"}));
    EXPECT_EQ(series.doc.frameCount(1), 5);
    EXPECT_EQ(series.doc.FrameIndex, 4); // left on the last frame made
}

TEST(ImageDocument, CreateChannelFailsWhenAPictureCannotBeSized)
{
    ScopedScriptedDialogs dialogs;
    ImageDocument doc;
    doc.setChannelCount(1);
    const EngineResult made = doc.CreateChannel(100001, 1, 2);
    EXPECT_FALSE(made);
    EXPECT_EQ(made.message, "Picture too big! (Limit is 100000px.)");
    EXPECT_TRUE(dialogs.shown.empty());
    ImageDocument outside;
    outside.ChannelIndex = 3;
    EXPECT_FALSE(outside.CreateChannel(2, 2, 1));
}

TEST(ImageDocument, RemovingAndAppendingChannelsKeepsNamesAndPicturesTogether)
{
    ThreeChannels t;
    const TSXMPicture *c = t.doc.picture(2, 0);
    t.doc.ChannelIndex = 2;
    t.doc.removeChannel(1);
    EXPECT_EQ(t.doc.ChannelNames, (QStringList {"A", "C"}));
    EXPECT_EQ(t.doc.picture(1, 0), c);
    EXPECT_EQ(t.doc.ChannelIndex, 1); // still on C
    t.doc.removeChannel(7);
    EXPECT_EQ(t.doc.channelCount(), 2);

    EXPECT_EQ(t.doc.appendChannel("Slope of A"), 2);
    EXPECT_EQ(t.doc.ChannelNames.back(), "Slope of A");
    EXPECT_EQ(t.doc.frameCount(2), 0);
    EXPECT_EQ(t.doc.currentPicture(), nullptr);

    t.doc.removeChannel(0);
    t.doc.removeChannel(0);
    t.doc.removeChannel(0);
    EXPECT_EQ(t.doc.channelCount(), 0);
    EXPECT_EQ(t.doc.ChannelIndex, 0);
    EXPECT_EQ(t.doc.currentPicture(), nullptr);
}
