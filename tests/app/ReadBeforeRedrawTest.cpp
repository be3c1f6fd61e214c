// A command that changes pictures in place redraws its image window from the event loop, and
// input that came in the same burst (a key typed right after Invert) is handled before that
// redraw. Whatever such input reads of the picture as shown (its bitmap, display range, the
// window's composed view) is the changed picture, never the one from before the change.
#include "shell/ToolTestFixture.h"

#include "analysis/AnaLineForm.h"
#include "analysis/AnalysisTools.h"
#include "analysis/UnitCellForm.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "processing/ArithForm.h"
#include "processing/FFTFilterForm.h"
#include "processing/FilterForm.h"
#include "processing/PictureViewWidget.h"
#include "processing/ProcessingTools.h"
#include "shell/AxesForm.h"
#include "views/View3DForm.h"
#include "views/ViewsTools.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>

namespace {

// Saves as a Windows bitmap whatever name is asked for.
class SavingAsBitmap : public ScopedScriptedDialogs
{
public:
    QString saveFileName(FileDialogRequest &request) override
    {
        ScriptedDialogs::saveFileName(request);
        request.filterIndex = 0;
        return target;
    }
    QString target;
};

class ReadBeforeRedrawTest : public ToolTestFixture
{
public:
    using ToolTestFixture::registry;
    using ToolTestFixture::runCommand;

    // Runs what was queued and the deletions it caused, as the event loop would.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Opens the tool of `command`, hands it to `read` and closes it again.
    template<typename Form>
    QByteArray readTool(const QString &command, const QString &instance,
                        const std::function<QByteArray(Form &)> &read)
    {
        runCommand(command);
        auto *form = qobject_cast<Form *>(registry().lastInstance(instance));
        EXPECT_NE(form, nullptr) << command.toStdString();
        if (!form)
            return {};
        const QByteArray reading = read(*form);
        form->close();
        return reading;
    }

    SavingAsBitmap savingDialogs;
    QTemporaryDir saveFolder;
    int saves = 0;

protected:
    void registerTools(ToolRegistry &registry) override
    {
        registerProcessingTools(registry);
        registerAnalysisTools(registry);
        registerViewsTools(registry);
    }
};

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG");
    return bytes;
}

// A picture with detail everywhere, so that every change shows in every reading of it.
double textured(int, int frame, int col, int row)
{
    const uint32_t h = uint32_t(col + 977 * row + 7919 * frame) * 2654435761u;
    return double((h ^ (h >> 15)) % 1000) / 10.0 + 0.3 * col;
}

} // namespace

TEST_F(ReadBeforeRedrawTest, WhatIsReadRightAfterAnInPlaceChangeIsTheChangedPicture)
{
    ASSERT_TRUE(saveFolder.isValid());
    using Read = std::function<QByteArray(ReadBeforeRedrawTest &)>;
    struct Reader
    {
        const char *name;
        Read read;
        bool readsSeries = true;
    };
    const Reader readers[] = {
        {"Copy",
         [](ReadBeforeRedrawTest &test) {
             test.runCommand("CopyItem");
             return pngOf(QGuiApplication::clipboard()->image());
         }},
        {"Save as a bitmap",
         [](ReadBeforeRedrawTest &test) {
             test.savingDialogs.target
                 = test.saveFolder.filePath(QStringLiteral("shown%1.bmp").arg(++test.saves));
             test.runCommand("FileSaveAsItem");
             QFile saved(test.savingDialogs.target);
             return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
         }},
        {"Line window",
         [](ReadBeforeRedrawTest &test) {
             return test.readTool<TAnaLineForm>("Line1", "AnaLineForm", [](TAnaLineForm &form) {
                 return pngOf(form.pictureImage());
             });
         }},
        {"Unit cell window",
         [](ReadBeforeRedrawTest &test) {
             return test.readTool<TUnitCellForm>(
                 "Unitcell1", "UnitCellForm",
                 [](TUnitCellForm &form) { return pngOf(form.SourceBitmap); });
         }},
        {"Filter window",
         [](ReadBeforeRedrawTest &test) {
             return test.readTool<TFilterForm>("LowPassItem", "FilterForm", [](TFilterForm &form) {
                 return pngOf(form.OldImage->image());
             });
         }},
        {"FFT filter window",
         [](ReadBeforeRedrawTest &test) {
             return test.readTool<TFFTFilterForm>(
                 "FFTItem", "FFTFilterForm",
                 [](TFFTFilterForm &form) { return pngOf(form.OldImage->image()); });
         }},
        {"Arithmetic window's range of the picture",
         [](ReadBeforeRedrawTest &test) {
             return test.readTool<TArithForm>("ArithmeticItem", "ArithForm", [](TArithForm &form) {
                 return (form.Label4->text() + " .. " + form.Label5->text()).toUtf8();
             });
         },
         false},
    };
    using Change = std::function<void(ReadBeforeRedrawTest &)>;
    const auto command = [](const char *name) -> Change {
        return [name](ReadBeforeRedrawTest &test) { test.runCommand(name); };
    };
    struct Command
    {
        const char *name;
        int frames;
        Change change;
    };
    const Command commands[] = {
        {"Invert", 1, command("Invers1")},
        {"Rotate 90", 1, command("Rotate90Item")},
        {"Mirror", 1, command("MirrorHItem")},
        {"Rescale of z", 1,
         [](ReadBeforeRedrawTest &test) {
             test.runCommand("Scale1");
             ASSERT_TRUE(AxesForm);
             AxesForm->Edit3->setText("10");
             AxesForm->BitBtn2->click();
         }},
        {"filter taken over by a series", 3,
         [](ReadBeforeRedrawTest &test) {
             test.runCommand("LowPassItem");
             auto *filter = qobject_cast<TFilterForm *>(test.registry().lastInstance("FilterForm"));
             ASSERT_NE(filter, nullptr);
             filter->Button4->click();
             filter->Button3->click();
         }},
    };
    std::map<std::string, bool> changedBySome;
    for (const Command &c : commands) {
        for (const Reader &reader : readers) {
            if (c.frames > 1 && !reader.readsSeries)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", then " + reader.name);
            TestImage image;
            image.frames = c.frames;
            image.value = textured;
            QPointer<TMDIChild> window = openImage(image);
            ASSERT_TRUE(window);
            settle();
            const QByteArray before = reader.read(*this);
            settle();

            c.change(*this);
            const QByteArray atOnce = reader.read(*this);
            settle();
            const QByteArray afterwards = reader.read(*this);

            EXPECT_FALSE(afterwards.isEmpty());
            EXPECT_TRUE(atOnce == afterwards) << "read before the redraw: the picture from before";
            changedBySome[reader.name] |= afterwards != before;
            if (window)
                window->close();
            settle();
        }
    }
    for (const Reader &reader : readers)
        EXPECT_TRUE(changedBySome[reader.name]) << reader.name << " reads a change at all";
    EXPECT_TRUE(savingDialogs.texts().isEmpty()) << savingDialogs.texts().join(" | ").toStdString();
}

// A redraw drawn early, for a reader, tells what went wrong when its turn comes, and a redraw after
// it takes nothing of that away: each failed redraw is told once, in the order they were drawn; one
// that failed as the redraw before it did is not told again, as two redraws that both wait for
// their turn are drawn (and told) once.
TEST_F(ReadBeforeRedrawTest, EveryRedrawDrawnBeforeItsTurnTellsItsFailure)
{
    const QString notRendered = QStringLiteral("PixelFormat is not 24 bit");
    const auto commands = [](std::vector<const char *> names) {
        return [names](ReadBeforeRedrawTest &test) {
            for (const char *name : names)
                test.runCommand(name);
        };
    };
    struct Case
    {
        const char *name;
        std::function<void(ReadBeforeRedrawTest &)> then;
        QStringList texts;
    };
    // Turning the picture gives it a bitmap of its own again, which renders.
    const Case cases[] = {
        {"then one drawn whole for a reader",
         commands({"Rotate90Item", "CopyItem"}),
         {notRendered}},
        {"then one drawn whole in its turn", commands({"Rotate90Item"}), {notRendered}},
        {"then one that fails alike", commands({"Invers1", "CopyItem"}), {notRendered}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TMDIChild> window = openImage(TestImage {});
        ASSERT_TRUE(window);
        settle();
        savingDialogs.clear();
        // A bitmap put in place from outside the picture, which no render writes.
        TSXMPicture &picture = *window->Pictures[0][0];
        picture.Bitmap = QImage(picture.XPixel, picture.YPixel, QImage::Format_RGB32);

        runCommand("Invers1");
        runCommand("CopyItem");
        c.then(*this);
        settle();
        EXPECT_EQ(savingDialogs.texts(), c.texts);
        if (window)
            window->close();
        settle();
    }
}

// The 3-D view scales its heights by the picture's range, which the render finds: opened right
// after a rescale of z, it spans the rescaled values.
TEST_F(ReadBeforeRedrawTest, GLThe3DViewOpenedRightAfterARescaleSpansTheRescaledValues)
{
    TestImage image;
    image.value = textured;
    QPointer<TMDIChild> window = openImage(image);
    ASSERT_TRUE(window);
    settle();

    runCommand("Scale1");
    ASSERT_TRUE(AxesForm);
    AxesForm->Edit3->setText("10");
    AxesForm->BitBtn2->click();
    auto *view = qobject_cast<TForm3DSetting *>(runCommand("View3D"));
    ASSERT_NE(view, nullptr);
    const TSXMPicture &picture = *window->Pictures[0][0];
    const auto [lowest, highest]
        = std::minmax_element(picture.values(), picture.values() + picture.pixelCount());
    EXPECT_EQ(view->surface().sourceZMin(), *lowest);
    EXPECT_EQ(view->surface().sourceZMax(), *highest);
    view->close();
    settle();
}
