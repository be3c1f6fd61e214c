// The filter windows when the picture they were opened on is changed in place in the image window
// (Invert from the tool bar): the thumbnail shows the changed picture, the work starts again from
// it, and Take Over writes what comes of the changed picture, not of the one that was there.
#include "WindowWait.h"
#include "shell/ToolTestFixture.h"

#include "data/Picture.h"
#include "processing/FFTFilterForm.h"
#include "processing/FilterForm.h"
#include "processing/PictureViewWidget.h"
#include "processing/RowFourier.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

class SourceChangesTest : public ToolTestFixture
{
public:
    using ToolTestFixture::mainForm;
    using ToolTestFixture::runCommand;

protected:
    void registerTools(ToolRegistry &registry) override
    {
        registerFilterTool(registry);
        registerFFTFilterTool(registry);
    }

    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

double largestDifference(const TSXMPicture &a, const TSXMPicture &b)
{
    double worst = 0;
    for (int32_t i = 0; i < a.YPixel; ++i)
        for (int32_t j = 0; j < a.XPixel; ++j)
            worst = std::max(worst, std::fabs(a.Rows[i][j] - b.Rows[i][j]));
    return worst;
}

// One filter window as the test drives it.
struct FilterWindow
{
    const char *command; // empty: the one-line filter, which the settings keep off the menu
    const char *instance; // under which the registry keeps the window
    const char *resultChannel;
    std::function<void(QWidget *)> work; // what the user does before the picture changes
    int workLines; // the script lines that work records
    std::function<QStringList(QWidget *)> script;
    std::function<QImage(QWidget *)> thumbnail;
    std::function<QString(QWidget *)> status;
    std::function<QAbstractButton *(QWidget *)> takeOver;
    // What Take Over writes when nothing was done since the change: the changed picture, or
    // the one-line filter's result from it.
    std::function<void(const TSXMPicture &changed, TSXMPicture &result)> expected;
};

void unchanged(const TSXMPicture &changed, TSXMPicture &result)
{
    ASSERT_TRUE(result.CopyPicture(changed));
}

QStringList noScript(QWidget *)
{
    return {};
}

QStringList linesOf(const QPlainTextEdit *memo)
{
    return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(SourceChangesTest, AFilterWindowStartsAgainFromThePictureChangedInPlace)
{
    const FilterWindow windows[] = {
        {"LowPassItem", "FilterForm", "Simple Filter of Topo",
         [](QWidget *w) {
             QTest::mouseClick(static_cast<TFilterForm *>(w)->Button4, Qt::LeftButton);
         },
         1, [](QWidget *w) { return linesOf(static_cast<TFilterForm *>(w)->ScriptMemo); },
         [](QWidget *w) { return static_cast<TFilterForm *>(w)->OldImage->image(); },
         [](QWidget *w) { return static_cast<TFilterForm *>(w)->StatusBar1->currentMessage(); },
         [](QWidget *w) -> QAbstractButton * { return static_cast<TFilterForm *>(w)->Button3; },
         unchanged},
        {"FFTItem", "FFTFilterForm", "FFT Filter of Topo",
         [](QWidget *w) {
             auto *form = static_cast<TFFTFilterForm *>(w);
             // The spectrum takes masks only while its window is the active one.
             ASSERT_TRUE(waitUntilFramed(*form) && activate(*form));
             form->CCircleLPButton->setChecked(true);
             QWidget *view = form->Image2;
             const QPoint centre(view->width() / 2, view->height() / 2);
             const QPoint edge = centre + QPoint(view->width() / 8, view->height() / 10);
             QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre);
             QTest::mouseMove(view, edge);
             QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, edge);
         },
         1, [](QWidget *w) { return linesOf(static_cast<TFFTFilterForm *>(w)->ScriptMemo); },
         [](QWidget *w) { return static_cast<TFFTFilterForm *>(w)->OldImage->image(); },
         [](QWidget *w) { return static_cast<TFFTFilterForm *>(w)->StatusBar->currentMessage(); },
         [](QWidget *w) -> QAbstractButton * {
             return static_cast<TFFTFilterForm *>(w)->TakeOverButton;
         },
         unchanged},
        {"", "FFTFilterForm", "One Line FFT Filter of Topo", [](QWidget *) {}, 0, noScript,
         [](QWidget *w) { return static_cast<TFFTFilterForm *>(w)->OldImage->image(); },
         [](QWidget *w) { return static_cast<TFFTFilterForm *>(w)->StatusBar->currentMessage(); },
         [](QWidget *w) -> QAbstractButton * {
             return static_cast<TFFTFilterForm *>(w)->TakeOverButton;
         },
         [](const TSXMPicture &changed, TSXMPicture &result) {
             ASSERT_TRUE(OneLineFFTFilter(changed, result));
         }},
    };
    // The tool bar's Invert, and a rotation that changes the picture's size as well.
    const struct
    {
        const char *name;
        std::function<void(SourceChangesTest &)> change;
    } changes[] = {
        {"Invert",
         [](SourceChangesTest &test) {
             QTest::mouseClick(test.mainForm().InvertButton, Qt::LeftButton);
         }},
        {"Rotate 90", [](SourceChangesTest &test) { test.runCommand("Rotate90Item"); }},
    };
    mainForm().ViewAdvancedSymbolsItem->trigger();
    mainForm().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainForm()));
    for (const FilterWindow &c : windows) {
        for (const auto &change : changes) {
            SCOPED_TRACE(std::string(*c.command ? c.command : "one-line FFT") + ", " + change.name);
            TestImage image;
            image.value = [](int, int, int col, int row) {
                return std::sin(0.9 * col) + 0.3 * row + 0.01 * col * col;
            };
            QPointer<TMDIChild> window = openImage(image);
            ASSERT_TRUE(window);
            QPointer<QWidget> form;
            if (*c.command) {
                runCommand(c.command);
                // By its instance: the window's popup menus are top-level widgets too.
                form = registry().lastInstance(c.instance);
            } else {
                form = TFFTFilterForm::create(window, TFFTFilterForm::FilterModeOneLine);
            }
            ASSERT_TRUE(form);
            c.work(form);
            ASSERT_EQ(c.script(form).size(), c.workLines);

            change.change(*this);
            settle();
            ASSERT_TRUE(form) << "the window stays open";
            const TSXMPicture &changed = *window->Pictures[0][0];
            EXPECT_TRUE(c.script(form).isEmpty()) << "the work starts again";
            EXPECT_TRUE(c.thumbnail(form) == changed.Bitmap) << "the thumbnail shows the change";
            EXPECT_TRUE(c.status(form).startsWith("The picture was changed in the image window"))
                << c.status(form).toStdString();

            QTest::mouseClick(c.takeOver(form), Qt::LeftButton);
            settle();
            EXPECT_FALSE(form) << "Take Over closes the window";
            ASSERT_EQ(window->ChannelNames, QStringList({"Topo", c.resultChannel}));
            TSXMPicture expected;
            c.expected(changed, expected);
            const TSXMPicture &result = *window->Pictures[1][0];
            ASSERT_EQ(result.XPixel, expected.XPixel);
            ASSERT_EQ(result.YPixel, expected.YPixel);
            EXPECT_LT(largestDifference(result, expected), 1e-9)
                << "Take Over writes what comes of the changed picture";
            window->close();
            settle();
        }
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}
