// Tests of the palette editor window on an image window: loading and giving back the palette,
// undo with the caption mark, the grid's block, the curve drag and the save question on close.
#include "views/PaletteForm.h"

#include "../shell/ToolTestFixture.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "views/ViewsTools.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class PaletteFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerViewsTools(registry); }

    TPaletteForm *openEditor()
    {
        window = openImage(16, 16);
        runCommand(QStringLiteral("PaletteItem"));
        // Its menus are top-level popups too, so the editor is looked for by type.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TPaletteForm *>(top))
                return form;
        ADD_FAILURE() << "no palette editor opened";
        return nullptr;
    }

    TSXMPicture &picture() { return *window->Pictures[0][0]; }

    TMDIChild *window = nullptr;
};

TEST_F(PaletteFormTest, EditsReachThePictureOnlyThroughUse)
{
    TPaletteForm *form = openEditor();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Choose Palette for ")));
    const TLogPalette original = picture().LogPalette;
    EXPECT_EQ(form->workPalette()[100].green, original[100].green);

    form->PaletteMouseDown(Qt::LeftButton, 5, 5);    // entry 0
    form->PaletteMouseMove(40, 5);                   // entry 2
    form->PaletteMouseUp(Qt::LeftButton);
    EXPECT_EQ(form->block().start, 0);
    EXPECT_EQ(form->block().end, 2);
    EXPECT_EQ(form->statusText(2), QStringLiteral("Index 0 till 2 chosen (3 entries)"));
    form->verbindenClick();
    form->InversButtonClick();
    EXPECT_TRUE(form->changed());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(">*")));
    EXPECT_EQ(form->workPalette()[1].blue, 255 - original[1].blue);
    EXPECT_EQ(picture().LogPalette[1].blue, original[1].blue);

    form->GiveBackPalette();
    EXPECT_EQ(picture().LogPalette[1].blue, 255 - original[1].blue);
    EXPECT_EQ(picture().LogPalette[1].flags, original[1].flags);
    EXPECT_EQ(picture().KeepPalette, 0);

    form->UndoButtonClick();
    EXPECT_FALSE(form->changed());
    EXPECT_FALSE(form->windowTitle().endsWith(QStringLiteral("*")));
    EXPECT_EQ(form->workPalette()[1].blue, original[1].blue);
    form->close();
}

TEST_F(PaletteFormTest, GridEdgeAndCurveDrag)
{
    TPaletteForm *form = openEditor();
    ASSERT_NE(form, nullptr);
    form->PaletteMouseDown(Qt::LeftButton, 256, 256);
    EXPECT_EQ(form->block().start, 255);
    // A press in the same pixel column does not start a new block.
    form->PaletteMouseDown(Qt::LeftButton, 256, 3);
    EXPECT_EQ(form->block().start, 255);

    form->KanaeleMouseDown(Qt::LeftButton, 10, 255);
    form->KanaeleMouseMove(10, 255);                 // red of entry 10 := 0
    form->KanaeleMouseMove(20, 155);                 // ramp to 100 at entry 20
    form->KanaeleMouseUp(Qt::LeftButton, 20);
    for (int i = 10; i <= 20; ++i)
        EXPECT_EQ(form->workPalette()[i].red, (i - 10) * 10) << i;
    // A step is a vertical line from the previous value without its end pixel: column 15 runs
    // from row 255 - 40 to just before 255 - 50, where column 16 starts.
    EXPECT_EQ(qRed(form->curvesImage().pixel(15, 206)), 255);
    EXPECT_EQ(qRed(form->curvesImage().pixel(15, 205)), 0);
    EXPECT_EQ(qRed(form->curvesImage().pixel(16, 205)), 255);
    // Cells of the grid show their entry; the lines between them stay black.
    const PaletteEntry &cell = form->workPalette()[17];
    EXPECT_EQ(form->gridImage().pixel(16 + 8, 16 + 8), qRgb(cell.red, cell.green, cell.blue));
    form->UndoButtonClick();
    form->close();
}

TEST_F(PaletteFormTest, SaveQuestionOnClose)
{
    QTemporaryDir folder;
    settingsFile().WriteInteger(QStringLiteral("PaletteWindow"), QStringLiteral("Index"), 4);
    TPaletteForm *form = openEditor();
    ASSERT_NE(form, nullptr);
    QPointer<TPaletteForm> alive(form);
    form->SpiegelButtonClick();

    // Yes, then a cancelled save dialog: the window stays with its edits.
    dialogs.answers = {mbYes};
    EXPECT_FALSE(form->close());
    ASSERT_TRUE(alive);
    EXPECT_TRUE(form->changed());
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Palette was changed. Save?")));

    // Cancel keeps it too; Yes with a file name saves as gradient without extension.
    dialogs.answers = {mbCancel};
    EXPECT_FALSE(form->close());
    const QString chosen = folder.filePath(QStringLiteral("mine.pal"));
    dialogs.answers = {mbYes};
    dialogs.saveAnswers = {chosen};
    const TLogPalette edited = form->workPalette();
    EXPECT_TRUE(form->close());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);

    const QString saved = folder.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(paletteSetting(), saved);
    TLogPalette read;
    ASSERT_TRUE(PaletteFiles::readGradient(saved, read).ok());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(read[i].red, edited[i].red) << i;
}

} // namespace
