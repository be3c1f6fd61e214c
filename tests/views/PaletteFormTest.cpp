// Tests of the palette editor window on an image window: loading and giving back the palette,
// undo with the caption mark, the grid's block, the curve drag and the save question on close.
#include "views/PaletteForm.h"

#include "../shell/ToolTestFixture.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "views/ViewsTools.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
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

// Use redraws the image window with the edited palette, and the redraw may tell in a box of a
// palette that could not be loaded before. Events are handled while a box is up, and a close of
// the image window handled there (a termination signal closes every window) frees the window, the
// picture and this editor: Use has returned by then.
TEST_F(PaletteFormTest, UseOutlivesABoxOfTheRedrawThatClosesTheImageWindow)
{
    TPaletteForm *form = openEditor();
    ASSERT_NE(form, nullptr);
    QPointer<TMDIChild> shown = window;
    form->InversButtonClick();
    const TLogPalette edited = form->workPalette();
    // A picture made while the palette of the settings is missing leaves its message for the
    // next redraw to show.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString paletteBefore = settingsFile().ReadString("PaletteWindow", "Palette", "");
    settingsFile().WriteString("PaletteWindow", "Palette", folder.filePath("missing.pal"));
    {
        const TSXMPicture madeMeanwhile;
    }
    settingsFile().WriteString("PaletteWindow", "Palette", paletteBefore);
    struct ClosingAtABox : ScopedScriptedDialogs
    {
        QPointer<TMDIChild> window;
        void showMessage(const QString &text) override
        {
            ScriptedDialogs::showMessage(text);
            if (window)
                window->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    } boxes;
    boxes.window = shown;

    form->GiveBackPalette();
    // Drawn at once in the edited palette, kept for this render only.
    const uint32_t topLeft = picture().PixelColor(0, picture().YPixel - 1);
    EXPECT_EQ(shown->Image1().pixel(0, 0),
              qRgb(topLeft & 0xff, (topLeft >> 8) & 0xff, (topLeft >> 16) & 0xff));
    EXPECT_EQ(picture().LogPalette[0].red, edited[0].red);
    EXPECT_EQ(picture().KeepPalette, 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << "no box inside Use";
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_FALSE(shown);
    window = nullptr;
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

    // Cancel keeps the window with its edits; Yes with a file name saves as gradient without
    // extension.
    dialogs.answers = {mbCancel};
    EXPECT_FALSE(form->close());
    ASSERT_TRUE(alive);
    EXPECT_TRUE(form->changed());
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Palette was changed. Save?")));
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

TEST_F(PaletteFormTest, YesWithACancelledSaveStillClosesOrOpens)
{
    // Close: Yes, then Cancel in the save dialog; the window closes all the same.
    TPaletteForm *form = openEditor();
    ASSERT_NE(form, nullptr);
    QPointer<TPaletteForm> alive(form);
    form->SpiegelButtonClick();
    dialogs.answers = {mbYes};
    EXPECT_TRUE(form->close());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);

    // Open: Yes, then Cancel in the save dialog; the open dialog comes all the same. Cancel in
    // the question shows none.
    struct Case
    {
        const char *name;
        unsigned answer;
        std::size_t dialogs;
    };
    const Case cases[] = {{"yes", mbYes, 2}, {"no", mbNo, 1}, {"cancel", mbCancel, 0}};
    for (const Case &c : cases) {
        dialogs.clear();
        dialogs.fileRequests.clear();
        form = openEditor();
        ASSERT_NE(form, nullptr) << c.name;
        form->SpiegelButtonClick();
        dialogs.answers = {c.answer};
        form->findChild<QAction *>(QStringLiteral("OeffnenItem"))->trigger();
        EXPECT_EQ(dialogs.fileRequests.size(), c.dialogs) << c.name;
        if (c.dialogs > 0) {
            EXPECT_EQ(dialogs.fileRequests.back().caption, QStringLiteral("Open palette"))
                << c.name;
        }
        dialogs.answers = {mbNo};
        form->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PaletteFormTest, OpenedFilesReportAndNameThePaletteAsTheyShould)
{
    QTemporaryDir folder;
    const auto file = [&](const char *name, const QByteArray &bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    };
    struct Case
    {
        const char *name;
        QString path;
        int filterIndex;
        QStringList messages;
        bool named; // [PaletteWindow] Palette names the file afterwards
        int changedEntry;
    };
    const Case cases[] = {
        {"raw of 767 bytes", file("short.bin", QByteArray(767, '\x11')), 3, {}, true, -1},
        {"gradient with a wrong header",
         file("wrong", "GwyGradient\n0 0 0 0 1\n"),
         4,
         {QStringLiteral("No valid palette.")},
         true,
         -1},
        {"jasc with a wrong version",
         file("old.pal", "JASC-PAL\r\n0200\r\n256\r\n1 2 3\r\n"),
         1,
         {QStringLiteral("Wrong version.")},
         true,
         0},
        {"text with a bad number",
         file("bad.txt", "1 2 3\nx 2 3\n"),
         2,
         {QStringLiteral("'x' is not a valid integer value")},
         false,
         0},
        {"missing file",
         folder.filePath(QStringLiteral("missing.pal")),
         1,
         {QStringLiteral("Cannot read %1.").arg(folder.filePath(QStringLiteral("missing.pal")))},
         false,
         -1},
    };
    for (const Case &c : cases) {
        settingsFile().WriteString(QStringLiteral("PaletteWindow"), QStringLiteral("Palette"),
                                   QStringLiteral("Gray"));
        settingsFile().WriteInteger(QStringLiteral("PaletteWindow"), QStringLiteral("Index"),
                                    c.filterIndex);
        TPaletteForm *form = openEditor();
        ASSERT_NE(form, nullptr) << c.name;
        const TLogPalette before = form->workPalette();
        dialogs.clear();
        dialogs.openAnswers = {{c.path}};
        form->findChild<QAction *>(QStringLiteral("OeffnenItem"))->trigger();
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        EXPECT_EQ(paletteSetting(), c.named ? c.path : QStringLiteral("Gray")) << c.name;
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(form->workPalette()[i] == before[i], i != c.changedEntry)
                << c.name << " entry " << i;
        form->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PaletteFormTest, GridMenuSkyAndDefaultFolder)
{
    settingsFile().WriteString(QStringLiteral("PaletteWindow"), QStringLiteral("Path"), {});
    TPaletteForm *form = openEditor();
    ASSERT_NE(form, nullptr);
    QStringList items;
    for (const QAction *action : form->findChild<QWidget *>(QStringLiteral("Palette"))->actions())
        items << action->text();
    EXPECT_EQ(items,
              (QStringList {QStringLiteral("Farbe"), QStringLiteral("Verlauf"),
                            QStringLiteral("Invertieren"), QStringLiteral("Spiegeln")}));

    // The folder a new palette file goes to exists, also on a fresh install.
    EXPECT_TRUE(QFileInfo(QFileInfo(form->fileName()).absolutePath()).isDir());

    // The editor's own Sky ends in white; the pictures' Sky is not changed by it.
    form->findChild<QAction *>(QStringLiteral("SkyPalItem"))->trigger();
    EXPECT_EQ(form->workPalette()[255],
              (PaletteEntry {255, 255, 255, form->workPalette()[255].flags}));
    // Blue from entry 205 on: 85 + 5 x 3.33 = 101.65 at entry 209, where 3.3 gives 101.5.
    EXPECT_EQ(form->workPalette()[209].blue, 102);
    TLogPalette pictures;
    MakeSkyPalette(pictures);
    EXPECT_EQ(pictures[209].blue, 101);
    EXPECT_EQ(pictures[255].blue, 253);
    form->close();
}

} // namespace
