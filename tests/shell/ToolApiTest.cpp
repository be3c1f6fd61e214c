// Tests of what the shell offers tools: declared commands (needs, help pages, checked names,
// registration after wiring), the tool context, openImageWindow, the tool-window base and the
// tool-test fixture.
#include "ToolTestFixture.h"

#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/Help.h"
#include "shell/ImageWindows.h"
#include "shell/ToolWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTabBar>
#include <optional>
#include <stdexcept>

namespace {

// This creates a ToolWindow owned by the context's image window, with caption prefix "Tool of "
// and help context 0, then shows and returns it. With the fixture's image the title reads "Tool of
// scan".
QWidget *plainTool(const ToolContext &context)
{
    auto *tool = new ToolWindow(context.imageWindow(), "Tool of ", 0);
    tool->show();
    return tool;
}

class ToolApiTest : public ToolTestFixture
{
protected:
    // One command per need, on menu items no shell code answers.
    void registerTools(ToolRegistry &registry) override
    {
        // Each ToolNeeds value appears exactly once, so which items are enabled shows which needs
        // are met.
        const std::pair<const char *, ToolNeeds> commands[] = {
            {"OpenLiveItem", ToolNeeds::NoWindow},
            {"PaletteItem", ToolNeeds::ImageWindow},
            {"AviItem", ToolNeeds::SeveralFrames},
            {"ArithmeticItem", ToolNeeds::SingleFrame},
            {"SpectroscopyItem", ToolNeeds::SpectroscopyPicture},
            {"DualLine1", ToolNeeds::TwoWindows},
        };
        for (const auto &[name, needs] : commands)
            registry.add({.command = name, .needs = needs, .create = plainTool});
    }

    // The names are kept in the order given, so the joined result compares directly with a case's
    // expected list.
    QStringList enabledOf(const QStringList &names)
    {
        QStringList enabled;
        for (const QString &name : names)
            if (mainForm().menuAction(name)->isEnabled())
                enabled << name;
        return enabled;
    }
};

} // namespace

TEST_F(ToolApiTest, MenuItemsFollowTheNeedsTheirCommandsDeclare)
{
    const QStringList all = {"OpenLiveItem", "PaletteItem",      "AviItem",
                             "ArithmeticItem", "SpectroscopyItem", "DualLine1"};
    struct Case
    {
        const char *situation;
        std::function<void()> arrange;
        QStringList enabled;
    };
    // The cases run in order on shared state: each arrange step builds on the windows the earlier
    // ones left. first is set by the "one picture" case and used by the later ones.
    TMDIChild *first = nullptr;
    const Case cases[] = {
        {"no window", [] {}, {"OpenLiveItem"}},
        {"one picture",
         [&] { first = openImage(4, 3); },
         {"OpenLiveItem", "PaletteItem", "ArithmeticItem"}},
        {"spectroscopy picture",
         [&] {
             // Setting the flag alone does not refresh the menus; UpdateMenuItems must run before
             // the items are read.
             first->Document.currentPicture()->IsSpectroscopy = 1;
             mainForm().UpdateMenuItems();
         },
         {"OpenLiveItem", "PaletteItem", "ArithmeticItem", "SpectroscopyItem"}},
        {"a series beside it",
         [&] { openImage(4, 3, 5); },
         {"OpenLiveItem", "PaletteItem", "AviItem", "DualLine1"}},
        {"the first one activated again",
         [&] { first->FormActivate(); },
         {"OpenLiveItem", "PaletteItem", "ArithmeticItem", "SpectroscopyItem", "DualLine1"}},
        {"all closed", [] { TMDIChild::closeAllChildren(); }, {"OpenLiveItem"}},
    };
    for (const Case &c : cases) {
        c.arrange();
        // A series window with five frames turns on AviItem and DualLine1 but turns off
        // ArithmeticItem and SpectroscopyItem. Activating the single spectroscopy frame again
        // turns both back on while two windows remain.
        EXPECT_EQ(enabledOf(all).join(", "), c.enabled.join(", ")) << c.situation;
    }
}

TEST_F(ToolApiTest, ACommandNamingNoMenuItemFailsLoudly)
{
    // This registry is not wired yet, so adding a name that is no menu item succeeds, and the
    // check comes in wire.
    ToolRegistry misspelt;
    misspelt.add({.command = "SlopItem", .create = plainTool});
    // installCommands wires the registry first; the name is checked there.
    EXPECT_THROW(misspelt.wire(mainForm()), std::logic_error);
    // After wiring the name is checked when it is added.
    EXPECT_THROW(registry().add({.command = "Lin1", .create = plainTool}), std::logic_error);
}

// A command added after wiring gets its help page and its enabling at once. With no image open the
// item stays disabled.
TEST_F(ToolApiTest, ACommandAddedAfterWiringWorksAndDeclaresItsHelpPage)
{
    int created = 0;
    registry().add({.command = "Unitcell1",
                    .instanceName = "UnitCellForm",
                    .helpContext = 33,
                    .helpPage = "unit-cell.html",
                    .create = [&created](const ToolContext &context) {
                        ++created;
                        return plainTool(context);
                    }});
    // Help context 33 now maps to the page the command declared.
    EXPECT_EQ(helpPageForContext(33), "unit-cell.html");
    EXPECT_FALSE(mainForm().Unitcell1->isEnabled());
    openImage(5, 5);
    QWidget *tool = runCommand("Unitcell1");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(registry().lastInstance("UnitCellForm"), tool);
    EXPECT_EQ(tool->windowTitle(), "Tool of scan");
    // Added again (as a second registration replaces the first), it still runs once per click.
    registry().add({.command = "Unitcell1", .create = [&created](const ToolContext &context) {
                        ++created;
                        return plainTool(context);
                    }});
    runCommand("Unitcell1");
    EXPECT_EQ(created, 2);
}

// What the context answers comes from the open windows and the main window as they are at the
// call; a dragged window number is looked up, never trusted.
TEST_F(ToolApiTest, TheContextAnswersFromTheWindowsAsTheyAreNow)
{
    // The second window has two frames and, opened last, is the active one.
    TMDIChild *first = openImage(4, 3);
    TMDIChild *second = openImage(4, 3, 2);
    const ToolContext context(first);
    EXPECT_EQ(context.imageWindow(), first);
    EXPECT_EQ(context.document(), &first->Document);
    EXPECT_EQ(context.activeImageWindow(), second);
    EXPECT_EQ(context.imageWindowCount(), 2);
    EXPECT_EQ(context.mainWindow(), &mainForm());
    EXPECT_EQ(&context.settings(), &settingsFile());

    struct Drag
    {
        const char *format;
        QByteArray number;
        TMDIChild *expected;
    };
    // Window numbers count from 1. Zero, negative, out-of-range, too-large and non-numeric
    // numbers, and any format other than ImageWindowMimeType, all give no window.
    const Drag drags[] = {
        {ImageWindowMimeType, "1", first},
        {ImageWindowMimeType, "2", second},
        {ImageWindowMimeType, "3", nullptr},
        {ImageWindowMimeType, "0", nullptr},
        {ImageWindowMimeType, "-1", nullptr},
        {ImageWindowMimeType, "17", nullptr},
        {ImageWindowMimeType, "18446744073709551618", nullptr},
        {ImageWindowMimeType, "two", nullptr},
        {"text/plain", "2", nullptr},
    };
    for (const Drag &drag : drags) {
        QMimeData mime;
        mime.setData(drag.format, drag.number);
        EXPECT_EQ(context.draggedImageWindow(&mime), drag.expected)
            << drag.format << " " << drag.number.toStdString();
    }
    EXPECT_EQ(context.draggedImageWindow(nullptr), nullptr);

    context.setStatusText("working");
    EXPECT_EQ(mainForm().statusText(), "working");
    context.setHelpContext(19);
    EXPECT_EQ(mainForm().HelpContext, 19);
    EXPECT_EQ(context.helpContext(), 19);
    second->Document.currentPicture()->IsSpectroscopy = 1;
    EXPECT_FALSE(mainForm().SpectroscopyItem->isEnabled());
    context.updateMenus();
    EXPECT_TRUE(mainForm().SpectroscopyItem->isEnabled());

    // The QPointer turns null once the tool is deleted, which shows the delete-on-close took
    // effect. Emitting closing stands for the main window closing.
    QPointer<QWidget> tool = new QWidget;
    tool->setAttribute(Qt::WA_DeleteOnClose);
    tool->show();
    context.closeWithMainWindow(tool);
    emit mainForm().closing();
    EXPECT_FALSE(tool && tool->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());

    // Window 1 closed: the context's window is gone and window 2 is now number 1.
    first->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(context.imageWindow(), nullptr);
    EXPECT_EQ(context.document(), nullptr);
    EXPECT_EQ(context.imageWindowNumbered(1), second);
    EXPECT_EQ(context.imageWindowNumbered(2), nullptr);
    EXPECT_EQ(context.imageWindowCount(), 1);
}

TEST_F(ToolApiTest, OpenImageWindowShowsAFilledWindowOrLeavesNone)
{
    // The fill creates channel 1 before channel 0, each 6 x 4 with 2 frames. It then leaves
    // channel 1 and frame 1 selected, and the window must show exactly that.
    TMDIChild *window = openImageWindow("made", {"Topo", "Current"}, [](TMDIChild &w) {
        for (int ch = 1; ch >= 0; --ch) {
            w.ChannelIndex = ch;
            if (!w.CreateChannel(6, 4, 2))
                return false;
        }
        w.ChannelIndex = 1;
        w.FrameIndex = 1;
        return true;
    });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Caption(), "made");
    EXPECT_EQ(window->ChannelNames, QStringList({"Topo", "Current"}));
    EXPECT_EQ(window->PageControl->currentIndex(), 1);
    EXPECT_EQ(window->FrameIndex, 1);
    EXPECT_EQ(mainForm().ActiveChild, window);
    EXPECT_EQ(mainForm().ActiveIndex, window->WindowNumber);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Image1().isNull());

    // A refusing fill, a fill that leaves a channel empty and a throwing fill leave no window.
    const std::function<bool(TMDIChild &)> failing[] = {
        [](TMDIChild &) { return false; },
        [](TMDIChild &w) { return w.CreateChannel(2, 2, 1); },
        [](TMDIChild &) -> bool { throw std::runtime_error("broken file"); },
    };
    // A fill that throws may pass its exception on, so both a null result and the fill's own
    // exception are accepted. Either way no new window may remain.
    for (const auto &fill : failing) {
        try {
            EXPECT_EQ(openImageWindow("failed", {"A", "B"}, fill), nullptr);
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "broken file");
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(mainForm().ChildCount, 1);
        EXPECT_EQ(mainForm().ActiveChild, window);
    }

    // The screen is filled with 2 x 2 images up to MaxChildren. One more window is then refused
    // with the message "Too many Data!".
    while (mainForm().ChildCount < MaxChildren)
        openImage(2, 2);
    EXPECT_EQ(openImageWindow("seventeenth", {"A"}, [](TMDIChild &) { return true; }), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList {"Too many Data!"});
}

TEST_F(ToolApiTest, ToolWindowCaptionHelpContextAndPosition)
{
    TMDIChild *image = openImage(8, 8);
    // The arguments are the owner, the caption prefix, help context 18, and the settings section
    // where the position is stored.
    QPointer<ToolWindow> tool = new ToolWindow(image, "Slope of ", 18, "FilterWindow");
    tool->show();
    EXPECT_EQ(tool->windowTitle(), "Slope of scan");
    EXPECT_EQ(tool->owner(), image);
    // Activating the tool sets the main form's help context to the tool's, and setHelpContext
    // changes it while the tool is active.
    QApplication::setActiveWindow(tool);
    EXPECT_EQ(mainForm().HelpContext, 18);
    tool->setHelpContext(12);
    EXPECT_EQ(mainForm().HelpContext, 12);

    tool->move(40, 60);
    const QPoint where = tool->pos();
    tool->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());
    // Closing writes the position to the section. The -1 defaults show whether a key was written
    // at all.
    EXPECT_EQ(settingsFile().ReadInteger("FilterWindow", "LeftPos", -1), where.x());
    EXPECT_EQ(settingsFile().ReadInteger("FilterWindow", "TopPos", -1), where.y());

    // A position far off every screen (a hand-edited file) is pulled back onto one.
    settingsFile().WriteInteger("FilterWindow", "LeftPos", 90000);
    settingsFile().WriteInteger("FilterWindow", "TopPos", -70000);
    // This tool is never shown. placeFromSettings alone puts it onto the primary screen.
    tool = new ToolWindow(image, "Slope of ", 18, "FilterWindow");
    tool->placeFromSettings();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(tool->pos())) << tool->x() << "," << tool->y();

    // The tool goes with the image window that owns it.
    image->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());
}

// A window that always has a place (the filter and notch windows) takes a coordinate that is not
// stored from its default: a half-written section keeps the half it has.
TEST_F(ToolApiTest, ToolWindowPositionFallsBackPerCoordinate)
{
    TMDIChild *image = openImage(8, 8);
    struct Case
    {
        const char *name;
        std::optional<int> left, top;
        QPoint expected;
    };
    const Case cases[] = {{"nothing stored", {}, {}, {200, 200}},
                          {"left only", 300, {}, {300, 200}},
                          {"top only", {}, 90, {200, 90}},
                          {"both", 120, 90, {120, 90}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The section is erased before each case, because closing the previous case's tool wrote
        // its position there.
        settingsFile().EraseSection("FilterWindow");
        if (c.left)
            settingsFile().WriteInteger("FilterWindow", "LeftPos", *c.left);
        if (c.top)
            settingsFile().WriteInteger("FilterWindow", "TopPos", *c.top);
        QPointer<ToolWindow> tool = new ToolWindow(image, "Slope of ", 18, "FilterWindow");
        tool->resize(100, 80);
        // (200, 200) is the default, and each coordinate that is not stored falls back to it
        // separately.
        tool->placeFromSettings(QPoint(200, 200));
        tool->show();
        EXPECT_EQ(tool->pos(), c.expected);
        tool->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(tool.isNull());
    }
}

TEST_F(ToolApiTest, FixtureImagesHoldTheAskedSizeSeriesAndValues)
{
    TestImage asked;
    asked.cols = 7;
    asked.rows = 5;
    asked.frames = 3;
    asked.channels = {"Topo", "Current"};
    TMDIChild *window = openImage(asked);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Document.channelCount(), 2);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(window->Document.frameCount(ch), 3);
        // Pictures is indexed by channel, then frame. Rows[4][6] is the last pixel of the last
        // frame, and frameValue takes x=6 before y=4.
        const TSXMPicture &last = *window->Pictures[std::size_t(ch)][2];
        EXPECT_EQ(last.XPixel, 7);
        EXPECT_EQ(last.YPixel, 5);
        EXPECT_EQ(last.Rows[4][6], TestImage::frameValue(ch, 2, 6, 4));
    }
    // The image just opened is the active window, and the active picture is its channel 0, frame
    // 0.
    EXPECT_EQ(activeImageWindow(), window);
    EXPECT_EQ(activeImagePicture(), window->Pictures[0][0].get());
}
