// Tests of the image document: channel creation order, tab captions, channel bookkeeping, the
// signals of every change, and a channel followed through them.
#include "data/ImageDocument.h"
#include "RemadePictures.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <functional>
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

namespace {

// Every signal of a document as a line of text, in the order sent.
struct SignalLog
{
    QStringList lines;
    QObject receiver; // ends the connections with the log

    explicit SignalLog(ImageDocument &doc)
    {
        QObject::connect(&doc, &ImageDocument::channelAdded, &receiver,
                         [this](int c) { lines << QStringLiteral("added %1").arg(c); });
        QObject::connect(&doc, &ImageDocument::channelRemoved, &receiver,
                         [this](int c) { lines << QStringLiteral("removed %1").arg(c); });
        QObject::connect(&doc, &ImageDocument::framesReplaced, &receiver,
                         [this](int c) { lines << QStringLiteral("replaced %1").arg(c); });
        QObject::connect(&doc, &ImageDocument::picturesChanged, &receiver,
                         [this](int c) { lines << QStringLiteral("changed %1").arg(c); });
        QObject::connect(&doc, &ImageDocument::aboutToClose, &receiver, [this, &doc] {
            lines << QStringLiteral("closing with %1 channels").arg(doc.channelCount());
        });
    }
};

ImageDocument::Frames oneFrame(int cols, int rows)
{
    ImageDocument::Frames frames;
    frames.push_back(std::make_unique<TSXMPicture>());
    EXPECT_TRUE(frames.back()->SetPictureSize(cols, rows));
    return frames;
}

} // namespace

TEST(ImageDocument, EveryChangeOfTheChannelsIsSignalled)
{
    struct Case
    {
        const char *change;
        std::function<void(ImageDocument &)> make;
        QStringList expected;
    };
    const Case cases[] = {
        {"append", [](ImageDocument &d) { d.appendChannel("D"); }, {"added 3"}},
        {"remove", [](ImageDocument &d) { d.removeChannel(1); }, {"removed 1"}},
        {"remove outside", [](ImageDocument &d) { d.removeChannel(3); }, {}},
        {"create again",
         [](ImageDocument &d) {
             d.ChannelIndex = 1;
             d.CreateChannel(4, 3, 2);
         },
         {"replaced 1"}},
        {"set frames", [](ImageDocument &d) { d.setFrames(0, oneFrame(2, 2)); }, {"replaced 0"}},
        {"set frames outside", [](ImageDocument &d) { d.setFrames(3, oneFrame(2, 2)); }, {}},
        {"changed in place", [](ImageDocument &d) { d.announcePicturesChanged(2); }, {"changed 2"}},
        {"changed outside",
         [](ImageDocument &d) {
             d.announcePicturesChanged(3);
             d.announcePicturesChanged(-1);
         },
         {}},
        {"fewer channels",
         [](ImageDocument &d) { d.setChannelCount(1); },
         {"removed 2", "removed 1"}},
        {"more channels", [](ImageDocument &d) { d.setChannelCount(5); }, {"added 3", "added 4"}},
        // The end is told once, while every picture is still there.
        {"close",
         [](ImageDocument &d) {
             d.closeDocument();
             d.closeDocument();
         },
         {"closing with 3 channels"}},
    };
    for (const Case &c : cases) {
        ThreeChannels t;
        SignalLog log(t.doc);
        c.make(t.doc);
        EXPECT_EQ(log.lines, c.expected) << c.change;
    }

    // A document destroyed without closeDocument tells its end before its pictures go.
    ScopedScriptedDialogs dialogs;
    auto doc = std::make_unique<ImageDocument>();
    doc->setChannelCount(1);
    ASSERT_TRUE(doc->CreateChannel(3, 3, 1));
    bool pictureThere = false;
    QObject::connect(doc.get(), &ImageDocument::aboutToClose, [&pictureThere, going = doc.get()] {
        pictureThere = going->picture(0, 0) != nullptr;
    });
    doc.reset();
    EXPECT_TRUE(pictureThere);

    // closeDocument frees every frame, one by one.
    ThreeChannels series(2);
    int freed = 0;
    series.doc.closeDocument([&freed](int frame, int count) {
        EXPECT_LT(frame, count);
        ++freed;
    });
    EXPECT_EQ(freed, 6);
    EXPECT_EQ(series.doc.channelCount(), 0);
}

TEST(TrackedChannel, FollowsItsChannelUntilItsPicturesGo)
{
    struct Case
    {
        const char *change;
        std::function<void(ImageDocument &)> make;
        int channelAfter; // -1: lost
        bool sameAddress = false; // the new frame 0 sits where the old one was
        int changes = 0; // picturesStale at once, picturesChanged from the event loop
    };
    const Case cases[] = {
        {"an earlier channel removed", [](ImageDocument &d) { d.removeChannel(0); }, 0},
        {"a later channel removed", [](ImageDocument &d) { d.removeChannel(2); }, 1},
        {"a channel appended", [](ImageDocument &d) { d.appendChannel("D"); }, 1},
        {"another channel's frames replaced",
         [](ImageDocument &d) { d.setFrames(2, oneFrame(4, 3)); }, 1},
        {"its channel removed", [](ImageDocument &d) { d.removeChannel(1); }, -1},
        {"its frames replaced", [](ImageDocument &d) { d.setFrames(1, oneFrame(4, 3)); }, -1},
        {"its channel made again",
         [](ImageDocument &d) {
             d.ChannelIndex = 1;
             d.CreateChannel(4, 3, 1);
         },
         -1},
        {"the channels cut", [](ImageDocument &d) { d.setChannelCount(1); }, -1},
        {"the document closed", [](ImageDocument &d) { d.closeDocument(); }, -1},
        {"its pictures changed in place", [](ImageDocument &d) { d.announcePicturesChanged(1); }, 1,
         false, 1},
        {"another channel's pictures changed",
         [](ImageDocument &d) { d.announcePicturesChanged(2); }, 1},
        // It hears of its channel's changes under the channel's new index.
        {"an earlier channel removed, then its pictures changed",
         [](ImageDocument &d) {
             d.removeChannel(0);
             d.announcePicturesChanged(1);
             d.announcePicturesChanged(0);
         },
         0, false, 1},
        {"its channel removed, then the channel in its place changed",
         [](ImageDocument &d) {
             d.removeChannel(1);
             d.announcePicturesChanged(1);
         },
         -1},
        // New pictures at the very addresses of the old ones are still new pictures.
        {"its frames remade in place",
         [](ImageDocument &d) { remakeChannelInPlace(d, 1, 4, 3, 9); }, -1, true},
    };
    for (const Case &c : cases) {
        ThreeChannels t;
        TrackedChannel tracked;
        int lostSignals = 0;
        int stale = 0;
        int changes = 0;
        QObject::connect(&tracked, &TrackedChannel::lost, [&lostSignals] { ++lostSignals; });
        QObject::connect(&tracked, &TrackedChannel::picturesStale, [&stale] { ++stale; });
        QObject::connect(&tracked, &TrackedChannel::picturesChanged, [&changes] { ++changes; });
        tracked.follow(&t.doc, 1);
        const TSXMPicture *before = tracked.picture(0);
        c.make(t.doc);
        EXPECT_EQ(stale, c.changes) << c.change;
        EXPECT_EQ(changes, 0) << c.change;
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(changes, c.changes) << c.change;
        EXPECT_EQ(tracked.channel(), c.channelAfter) << c.change;
        EXPECT_EQ(tracked.isLost(), c.channelAfter < 0) << c.change;
        EXPECT_EQ(lostSignals, c.channelAfter < 0 ? 1 : 0) << c.change;
        if (c.channelAfter >= 0) {
            EXPECT_EQ(tracked.picture(0), before) << c.change;
            EXPECT_EQ(tracked.frames(), &t.doc.Pictures[size_t(c.channelAfter)]) << c.change;
        } else {
            EXPECT_EQ(tracked.picture(0), nullptr) << c.change;
            EXPECT_EQ(tracked.frames(), nullptr) << c.change;
            EXPECT_EQ(tracked.document(), nullptr) << c.change;
        }
        if (c.sameAddress) {
            EXPECT_EQ(t.doc.picture(1, 0), before) << c.change;
        }
    }

    // A channel that is not there is lost from the start; a destroyed document loses it too.
    TrackedChannel none;
    ThreeChannels t;
    none.follow(&t.doc, 3);
    EXPECT_TRUE(none.isLost());
    auto doc = std::make_unique<ImageDocument>();
    doc->setChannelCount(1);
    TrackedChannel empty;
    empty.follow(doc.get(), 0);
    EXPECT_FALSE(empty.isLost());
    EXPECT_EQ(empty.frameCount(), 0);
    doc.reset();
    EXPECT_TRUE(empty.isLost());
}

// A writer announces through the channel it follows, wherever the channel has moved; a lost
// channel announces nothing, not even for the channel that now has its old index.
TEST(TrackedChannel, AnnouncesItsWriterChangesUnderTheChannelsIndexNow)
{
    ThreeChannels t;
    SignalLog log(t.doc);
    TrackedChannel writer;
    writer.follow(&t.doc, 2);
    t.doc.removeChannel(0);
    writer.announcePicturesChanged();
    t.doc.removeChannel(1);
    writer.announcePicturesChanged();
    EXPECT_EQ(log.lines, QStringList({"removed 0", "changed 1", "removed 1"}));
}

// The writer knows what it changed: only the other followers of the channel hear of it, and the
// writer hears the others' changes as any follower does.
TEST(TrackedChannel, PassesOnEveryChangeButItsOwn)
{
    ThreeChannels t;
    TrackedChannel writer, reader;
    writer.follow(&t.doc, 1);
    reader.follow(&t.doc, 1);
    int writerHeard = 0, readerHeard = 0;
    QObject::connect(&writer, &TrackedChannel::picturesChanged, [&] { ++writerHeard; });
    QObject::connect(&reader, &TrackedChannel::picturesChanged, [&] { ++readerHeard; });
    writer.announcePicturesChanged();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(writerHeard, 0);
    EXPECT_EQ(readerHeard, 1);
    reader.announcePicturesChanged();
    QCoreApplication::sendPostedEvents();
    t.doc.announcePicturesChanged(1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(writerHeard, 2);
    EXPECT_EQ(readerHeard, 2);
}

// A follower's work on a change (which handles events: a Cancel, a close) starts only once the
// announcing handler has returned to the event loop; inside the announcement the follower only
// hears that what it took from the pictures is stale. Announcements made before the event loop
// passes the change on come as one; a change of a channel lost meanwhile is not passed on.
TEST(TrackedChannel, PassesAChangeOnOnlyOnceTheAnnouncerHasReturned)
{
    struct Case
    {
        const char *announcer;
        std::function<void(ThreeChannels &, TrackedChannel &writer)> announce;
        int stale;
        int changes;
        bool pendingAfter;
    };
    const Case cases[] = {
        {"one announcement",
         [](ThreeChannels &, TrackedChannel &w) { w.announcePicturesChanged(); }, 1, 1, true},
        {"three announcements",
         [](ThreeChannels &t, TrackedChannel &w) {
             w.announcePicturesChanged();
             t.doc.announcePicturesChanged(1);
             w.announcePicturesChanged();
         },
         3, 1, true},
        {"the channel removed before the event loop",
         [](ThreeChannels &t, TrackedChannel &w) {
             w.announcePicturesChanged();
             t.doc.removeChannel(1);
         },
         1, 0, false},
        {"the document closed before the event loop",
         [](ThreeChannels &t, TrackedChannel &w) {
             w.announcePicturesChanged();
             t.doc.closeDocument();
         },
         1, 0, false},
    };
    for (const Case &c : cases) {
        ThreeChannels t;
        TrackedChannel writer, reader;
        writer.follow(&t.doc, 1);
        reader.follow(&t.doc, 1);
        int stale = 0, changes = 0;
        QObject::connect(&reader, &TrackedChannel::picturesStale, [&] { ++stale; });
        QObject::connect(&reader, &TrackedChannel::picturesChanged, [&] {
            EXPECT_FALSE(reader.changePending()) << c.announcer;
            ++changes;
        });
        c.announce(t, writer);
        EXPECT_EQ(stale, c.stale) << c.announcer;
        EXPECT_EQ(changes, 0) << c.announcer;
        EXPECT_EQ(reader.changePending(), c.pendingAfter) << c.announcer;
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(changes, c.changes) << c.announcer;
        EXPECT_FALSE(reader.changePending()) << c.announcer;
    }

    // A follower gone before the event loop gets nothing.
    ThreeChannels t;
    TrackedChannel writer;
    writer.follow(&t.doc, 0);
    {
        TrackedChannel reader;
        reader.follow(&t.doc, 0);
        QObject::connect(&reader, &TrackedChannel::picturesChanged, [] { ADD_FAILURE(); });
        writer.announcePicturesChanged();
    }
    QCoreApplication::sendPostedEvents();
}
