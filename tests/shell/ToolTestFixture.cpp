// The fixture of tool tests.
#include "ToolTestFixture.h"

#include "data/Picture.h"
#include "shell/ImageWindows.h"

#include <QAction>
#include <QApplication>

void ToolTestFixture::SetUp()
{
    // The subclass's registerTools runs before installCommands so that its commands are wired into
    // this window's menus; finishCommandWiring comes after both.
    main_ = std::make_unique<TMainForm>();
    registerTools(toolRegistry());
    installCommands(*main_, toolRegistry());
    main_->finishCommandWiring();
}

void ToolTestFixture::TearDown()
{
    TMDIChild::closeAllChildren();
    // Children closed above may be deleted later; flushing here removes them while the main window
    // still exists, and the second flush handles what the main window's destruction queued.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TMDIChild *ToolTestFixture::openImage(const TestImage &image)
{
    // A null value falls back to frameValue, e.g. channel 1, frame 2, col 3, row 4 gives 100000 +
    // 2000 + 3 + 2 = 102005.
    const auto value = image.value ? image.value : TestImage::frameValue;
    const int channels = int(image.channels.size());
    TMDIChild *window = openImageWindow(image.name, image.channels, [&](TMDIChild &w) {
        // ChannelIndex is set before each CreateChannel call, walking channels from the last down
        // to 0.
        for (int ch = channels - 1; ch >= 0; --ch) {
            w.ChannelIndex = ch;
            if (!w.CreateChannel(image.cols, image.rows, image.frames))
                return false;
            for (int f = 0; f < image.frames; ++f) {
                TSXMPicture &picture = *w.Pictures[std::size_t(ch)][std::size_t(f)];
                for (int r = 0; r < image.rows; ++r)
                    for (int c = 0; c < image.cols; ++c)
                        picture.Rows[std::size_t(r)][c] = value(ch, f, c, r);
                TScanPara &scan = picture.ScanPara;
                scan.XPhysUnit = scan.YPhysUnit = scan.PhysUnit = image.unit;
                scan.XScanRange = image.xRange;
                scan.YScanRange = image.yRange;
            }
        }
        w.NormalizeUnits();
        // The window opens on its first channel and frame.
        w.ChannelIndex = 0;
        w.FrameIndex = 0;
        return true;
    });
    // The check is non-fatal, so a null window is still returned to the caller.
    EXPECT_NE(window, nullptr) << "no image window for " << image.name.toStdString();
    return window;
}

TMDIChild *ToolTestFixture::openImage(int cols, int rows, int frames)
{
    TestImage image;
    image.cols = cols;
    image.rows = rows;
    image.frames = frames;
    return openImage(image);
}

QWidget *ToolTestFixture::runCommand(const QString &name)
{
    QAction *action = main_->menuAction(name);
    EXPECT_NE(action, nullptr) << "no menu item " << name.toStdString();
    if (!action)
        return nullptr;
    EXPECT_TRUE(action->isEnabled()) << name.toStdString() << " is disabled";
    // Top-level windows are compared before and after the trigger; only the first new one found is
    // returned.
    const QWidgetList before = QApplication::topLevelWidgets();
    action->trigger();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (!before.contains(window))
            return window;
    return nullptr;
}
