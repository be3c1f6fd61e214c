// Tests of the line-profile window driven as a user would: the Line and Dual Line commands on an
// image window, typed positions and widths, the mouse on picture and chart, the drop of a second
// picture, roughness, calibration, saves and the settings kept.
#include "analysis/AnaLineForm.h"
#include "analysis/ProfileExport.h"

#include "FileSizeLimit.h"
#include "RemadePictures.h"
#include "TestUtil.h"
#include "WindowWait.h"
#include "data/NumberText.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/QtDialogs.h"
#include "shell/AppSettings.h"
#include "tests/shell/ToolTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Mouse and keys as the window system delivers them.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &p, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void mousePress(QWidget *w, const QPoint &p)
{
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
}
void mouseMove(QWidget *w, const QPoint &p)
{
    sendMouse(w, QEvent::MouseMove, p, Qt::LeftButton);
}
void mouseRelease(QWidget *w, const QPoint &p)
{
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
}
void mouseClick(QWidget *w, const QPoint &p)
{
    mousePress(w, p);
    mouseRelease(w, p);
}
void keyClick(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Typing as the keyboard delivers it: one key press and release per character.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Selects the whole text of an edit and types `text` over it.
void typeOver(QWidget *edit, const QString &text)
{
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(edit, &selectAll);
    typeText(edit, text);
}

// Opens the editor of a grid cell by a double click, types `text` over the cell's text and
// leaves the editor with `leaveKey`.
void typeIntoCell(QTableWidget *grid, int row, int column, const QString &text, int leaveKey)
{
    QWidget *viewport = grid->viewport();
    const QPoint at = grid->visualItemRect(grid->item(row, column)).center();
    sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
    sendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->model()->index(row, column)));
    ASSERT_NE(editor, nullptr) << "no editor on the cell";
    typeOver(editor, text);
    keyClick(editor, leaveKey);
    // Enter commits through a queued call.
    QApplication::processEvents();
}

// Opens the editor of a grid cell with a click and a double click, as a user does, and types
// `text` over the cell's text; the editor stays open. Null when no editor opened.
QLineEdit *typeIntoOpenCell(QTableWidget *grid, int row, int column, const QString &text)
{
    QWidget *viewport = grid->viewport();
    const QPoint at = grid->visualItemRect(grid->item(row, column)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->model()->index(row, column)));
    if (editor) {
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
    }
    return editor;
}

// Runs `action` once, at the first progress step a long operation reports, so that it happens
// while the operation runs however fast the machine is.
class FirstProgressStep
{
public:
    explicit FirstProgressStep(std::function<void()> action) : action_(std::move(action))
    {
        LongOperation::installStatusBar({[this](const QString &, int64_t, int64_t) {
                                             if (steps_++ == 0)
                                                 action_();
                                         },
                                         [] {}});
    }
    ~FirstProgressStep() { LongOperation::installStatusBar({}); }
    FirstProgressStep(const FirstProgressStep &) = delete;
    FirstProgressStep &operator=(const FirstProgressStep &) = delete;
    int steps() const { return steps_; }

private:
    std::function<void()> action_;
    int steps_ = 0;
};

// The scripted double, except that file names come from the program's own save dialog, which
// the test fills in.
class RealSaveDialog : public ScriptedDialogs
{
public:
    RealSaveDialog() : previous_(Dialogs::install(this))
    {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    ~RealSaveDialog() override
    {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
        Dialogs::install(previous_);
    }
    QString saveFileName(FileDialogRequest &request) override
    {
        return qtDialogs_.saveFileName(request);
    }

private:
    QtDialogs qtDialogs_;
    Dialogs *previous_;
};

// Runs `action` on the first modal dialog that `wanted` accepts, looking after every turn of the
// event loop until `state->stop` is set.
struct ModalWatch
{
    bool stop = false;
};
void onModal(std::shared_ptr<ModalWatch> state, std::function<bool(QWidget *)> wanted,
             std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [state, wanted, action] {
        if (state->stop)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && wanted(modal))
            action(modal);
        else
            onModal(state, wanted, action);
    });
}

class AnaLineFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerLineProfileTool(registry); }

    TAnaLineForm *openLine(const QString &command = "Line1")
    {
        runCommand(command);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *form = qobject_cast<TAnaLineForm *>(registry().lastInstance("AnaLineForm"));
        EXPECT_NE(form, nullptr);
        return form;
    }

    static void enter(NumericEdit *edit, const QString &text)
    {
        edit->setText(text);
        keyClick(edit, Qt::Key_Return);
    }

    // A 101 x 101 picture over 100 x 100 nm: one nanometre per pixel step.
    TMDIChild *openNanometrePicture()
    {
        TestImage image;
        image.cols = 101;
        image.rows = 101;
        image.xRange = 100;
        image.yRange = 100;
        return openImage(image);
    }

    static void chooseMode(TAnaLineForm *form, int mode)
    {
        form->ComboBox1->setCurrentIndex(mode);
        form->ComboBox1Change();
    }

    // A line window in front on a picture of 1 nm per pixel, its free line 60 pixels along x with
    // a cursor placed by a click at each end of the chart.
    TAnaLineForm *openFreeLineWithCursors()
    {
        openNanometrePicture();
        settingsFile().WriteInteger("AnaLine", "Dir", TAnaLineForm::FreeLineMode);
        TAnaLineForm *form = openLine();
        if (!form || !waitUntilFramed(*form) || !activate(*form))
            return nullptr;
        form->AnyLine = {10, 50, 70, 50};
        chooseMode(form, TAnaLineForm::FreeLineMode);
        QTest::mouseClick(form->Image2, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        QTest::mouseClick(form->Image2, Qt::LeftButton, Qt::NoModifier,
                          QPoint(form->Image2->width() - 1, 10));
        return form;
    }
};

// The default test picture: value = column + 0.5 x data row over 100 x 75 nm.
double planeValue(int col, int dataRow)
{
    return col + 0.5 * dataRow;
}

} // namespace

TEST_F(AnaLineFormTest, RowAndColumnProfilesFollowTypedPositionsAndWidths)
{
    openImage(32, 24);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->mode(), TAnaLineForm::RowMode);
    // Row 1 from the settings default: display row 1 is data row 22.
    ASSERT_EQ(form->profile().ProfileCount, 32);
    EXPECT_EQ(form->profile().Profile[5], planeValue(5, 22));

    enter(form->Edit2, "10");
    EXPECT_EQ(form->RowPos, 10);
    EXPECT_EQ(form->profile().Profile[0], planeValue(0, 13));
    // The profile spans the scan width; the length label says so.
    EXPECT_EQ(form->label(6)->text(), "100");

    // A band of 3 on a plane averages rows 9..11: the same values.
    enter(form->Edit1, "3");
    EXPECT_EQ(form->BandWidth, 3);
    EXPECT_DOUBLE_EQ(form->profile().Profile[7], planeValue(7, 13));
    // 7 on row 1 is limited so that the band stays inside the picture.
    enter(form->Edit2, "1");
    enter(form->Edit1, "7");
    EXPECT_EQ(form->Edit1->text(), "2");
    enter(form->Edit1, "wide");
    EXPECT_EQ(form->Edit1->state(), NumericEdit::State::Invalid);
    EXPECT_EQ(form->BandWidth, 1);

    chooseMode(form, TAnaLineForm::ColumnMode);
    enter(form->Edit2, "500"); // beyond the picture: read from the last column, text kept
    ASSERT_EQ(form->profile().ProfileCount, 24);
    EXPECT_EQ(form->profile().ProfileX[0], 31);
    EXPECT_EQ(form->profile().Profile[0], planeValue(31, 23));
    EXPECT_EQ(form->Edit2->text(), "500");
    EXPECT_EQ(form->label(1)->text(), "nm");

    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    IniFile &ini = settingsFile();
    EXPECT_EQ(ini.ReadInteger("AnaLine", "Dir", -1), 1);
    EXPECT_EQ(ini.ReadString("AnaLine", "Number", ""), "500");
}

TEST_F(AnaLineFormTest, MouseMovesTheLineWidensTheBandAndSetsFreeLinesAndRays)
{
    openImage(256, 256);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    enter(form->Edit2, "100");
    enter(form->Edit1, "9");
    ASSERT_EQ(form->BandWidth, 9);
    const int h = form->Image1->height();
    auto yOfRow = [h](double row) { return int(std::lround(row * h / 256)); };

    // Within 10 rows of the line: the drag moves it.
    mousePress(form->Image1, QPoint(10, yOfRow(104)));
    EXPECT_TRUE(form->DragLine);
    mouseRelease(form->Image1, QPoint(10, yOfRow(104)));
    EXPECT_NEAR(form->RowPos, 104, 1);
    EXPECT_EQ(form->BandWidth, 9);

    // Farther off and nearer to a band edge: the release averages with the wider band.
    const int line = form->RowPos;
    mousePress(form->Image1, QPoint(10, yOfRow(line + 15)));
    EXPECT_FALSE(form->DragLine);
    mouseRelease(form->Image1, QPoint(10, yOfRow(line + 15)));
    EXPECT_EQ(form->RowPos, line);
    EXPECT_NEAR(form->BandWidth, 30, 2);
    EXPECT_EQ(form->Edit1->text(), QString::number(form->BandWidth));

    // Free line: press sets the start, the drag the end; on a plane the profile is straight.
    enter(form->Edit1, "1");
    chooseMode(form, TAnaLineForm::FreeLineMode);
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_FALSE(form->Edit2->isVisible());
    const QPoint start(5, 5), end(form->Image1->width() - 5, form->Image1->height() / 2);
    mousePress(form->Image1, start);
    mouseMove(form->Image1, end);
    mouseRelease(form->Image1, end);
    const ProfileData &p = form->profile();
    ASSERT_GT(p.ProfileCount, 200);
    EXPECT_NE(form->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(p.ProfileX[0], form->AnyLine.x1);
    EXPECT_EQ(p.ProfileX[p.ProfileCount - 1], form->AnyLine.x2);
    for (int i = 0; i < p.ProfileCount; ++i)
        ASSERT_EQ(p.Profile[i], planeValue(p.ProfileX[i], 255 - p.ProfileY[i])) << i;

    // Dragging the end marker moves the end point; the status bar tells where it is.
    const QPoint marker = form->Panel2->pos();
    mousePress(form->Panel2, QPoint(4, 4));
    mouseMove(form->Panel2, QPoint(-16, 4));
    mouseRelease(form->Panel2, QPoint(-16, 4));
    EXPECT_LT(form->Panel2->x(), marker.x() - 10);
    EXPECT_EQ(
        form->StatusBar1->currentMessage(),
        QStringLiteral("right: x/y [Pixel] : %1/%2").arg(form->AnyLine.x2).arg(form->AnyLine.y2));

    // Radial: the pointer straight above the centre gives 90 degrees; a typed 400 gives 40.
    chooseMode(form, TAnaLineForm::RadialMode);
    EXPECT_EQ(form->Label4->text(), "°");
    const QPoint centre(form->Image1->width() / 2, form->Image1->height() / 2);
    mouseClick(form->Image1, centre - QPoint(0, 40));
    EXPECT_DOUBLE_EQ(form->RadialAngle, 90);
    EXPECT_EQ(form->Edit2->text(), "90");
    enter(form->Edit2, "400");
    EXPECT_DOUBLE_EQ(form->RadialAngle, 40);
    EXPECT_EQ(form->profile().ProfileCount, 127);
}

TEST_F(AnaLineFormTest, DualModeTakesADroppedPictureWithItsWarnings)
{
    TestImage second;
    second.name = "other";
    second.cols = 16;
    second.rows = 48;
    second.value = [](int, int, int col, int row) { return 1000.0 + col + row; };
    TMDIChild *other = openImage(second);
    openImage(32, 24);
    TAnaLineForm *form = openLine("DualLine1");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->DualMode);
    EXPECT_FALSE(form->Roughness->isVisible());
    EXPECT_TRUE(form->Image3->isVisible());

    dialogs.clear();
    form->DropSecondPicture(other);
    ASSERT_TRUE(form->HasSecond);
    const QStringList shown = dialogs.texts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0],
              "Pictures have different pixel number!\nLeft picture:  32x24\n"
              "Right picture: 16x48");
    // Row 1 of 24 is row 2 of 48 in the second picture (display order), its columns limited.
    enter(form->Edit2, "1");
    const ProfileData &p = form->profile();
    EXPECT_EQ(p.Profile2[3], float(1000 + 3 + 45));
    EXPECT_EQ(p.Profile2[31], float(1000 + 15 + 45));

    // Separate scales show the second scale's labels.
    form->CheckBox1->click();
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->label(10)->isVisible());
    EXPECT_EQ(form->label(12)->text(), FormatValue(3, 1000 + 31 - 16 + 45));
}

TEST_F(AnaLineFormTest, ChartCursorsGridRoughnessAndCalibration)
{
    openNanometrePicture();
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    enter(form->Edit2, "50");
    ASSERT_TRUE(form->ChartReady);
    // Unplaced cursors describe the ends of the row: dX is the scan width and equals the length.
    EXPECT_EQ(form->StringGrid1->item(6, 1)->text(), "100 nm");
    EXPECT_EQ(form->label(6)->text(), "100");

    // A click places cursor 0 and selects it; the keyboard steps it.
    const int w = form->Image2->width();
    mouseClick(form->Image2, QPoint(w / 2, 10));
    EXPECT_EQ(form->SelectedCursor, 0);
    ASSERT_TRUE(form->Cursors[0].Placed);
    const int index = form->Cursors[0].Index;
    EXPECT_NEAR(index, 50, 1);
    keyClick(form->Edit4, Qt::Key_Right);
    EXPECT_EQ(form->Cursors[0].Index, index + 1);
    EXPECT_EQ(form->StringGrid1->item(0, 1)->text(), QString::number(index + 1) + " nm");
    keyClick(form->Edit4, Qt::Key_Space);
    EXPECT_EQ(form->SelectedCursor, 1);

    // A row of a plane is a straight line: no roughness.
    form->Roughness->click();
    ASSERT_TRUE(form->StringGrid2->isVisible());
    EXPECT_EQ(form->StringGrid2->item(0, 0)->text(), "Ra");
    EXPECT_EQ(form->StringGrid2->item(0, 1)->text(), FormatWithSIPrefix("nm", 0));

    // Typing the length under the chart sets the x scan range in row mode.
    mouseClick(form->label(6), QPoint(2, 2));
    ASSERT_TRUE(form->Edit3->isVisible());
    form->Edit3->setText("250");
    keyClick(form->Edit3, Qt::Key_Return);
    EXPECT_FALSE(form->Edit3->isVisible());
    EXPECT_EQ(form->SourcePicture->ScanPara.XScanRange, 250);
    // Free line: a length that is no positive number changes nothing and turns the edit red.
    chooseMode(form, TAnaLineForm::FreeLineMode);
    mouseClick(form->label(6), QPoint(2, 2));
    form->Edit3->setText("-3");
    keyClick(form->Edit3, Qt::Key_Return);
    EXPECT_TRUE(form->Edit3->isVisible());
    EXPECT_EQ(form->SourcePicture->ScanPara.XScanRange, 250);

    // In free-line mode a typed dXY with another prefix rescales both ranges by new / old; a
    // text that is no number marks the cell and changes nothing.
    form->AnyLine = {0, 0, 30, 40};
    chooseMode(form, TAnaLineForm::FreeLineMode);
    mouseClick(form->Image2, QPoint(2, 10));
    mouseClick(form->Image2, QPoint(form->Image2->width() - 2, 10));
    ASSERT_TRUE(form->Cursors[0].Placed && form->Cursors[1].Placed);
    QTableWidgetItem *dXY = form->StringGrid1->item(9, 1);
    const double oldLength = splitCellText(dXY->text()).value.value_or(0);
    ASSERT_GT(oldLength, 0);
    typeIntoCell(form->StringGrid1, 9, 1, QString::number(2 * oldLength / 1000, 'g', 15) + " µm",
                 Qt::Key_Return);
    EXPECT_NEAR(form->SourcePicture->ScanPara.XScanRange, 500, 1e-9);
    EXPECT_NEAR(form->SourcePicture->ScanPara.YScanRange, 200, 1e-9);
    typeIntoCell(form->StringGrid1, 6, 1, "wide", Qt::Key_Return);
    EXPECT_EQ(form->StringGrid1->item(6, 1)->background().color(), QColor(255, 0, 0));
    EXPECT_NEAR(form->SourcePicture->ScanPara.XScanRange, 500, 1e-9);
}

TEST_F(AnaLineFormTest, SaveDataWritesTheProfileAndRefusesToOverwrite)
{
    openImage(32, 24);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    const DotFreeTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath("profile");
    dialogs.saveAnswers = {chosen, chosen};
    form->SaveDataClick();
    const QByteArray bytes = readFile(chosen + ".dat");
    EXPECT_EQ(bytes.count("\r\n"), 32);
    EXPECT_TRUE(bytes.startsWith(" 0.00000000000000E+000\t"));
    EXPECT_EQ(settingsFile().ReadString("Save", "Path", ""), dir.path() + "/");
    ASSERT_FALSE(dialogs.fileRequests.empty());
    EXPECT_EQ(dialogs.fileRequests.back().fileName, "scan");

    form->SaveDataClick();
    EXPECT_EQ(dialogs.texts(), QStringList {"File exist! Save Canceled!"});
    EXPECT_EQ(readFile(chosen + ".dat"), bytes);

    // An unwritable place says so.
    dialogs.saveAnswers = {dir.filePath("missing/folder/p.dat")};
    form->SaveDataClick();
    EXPECT_EQ(dialogs.texts(), QStringList({"File exist! Save Canceled!", "Save not complete!"}));

    form->CopyCrosssectionClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text().count("\r\n"), 31);
}

// A save the disk cannot take whole (it fills up) says so and leaves the earlier file as it was,
// with nothing beside it: the profile's data and the line's picture.
TEST_F(AnaLineFormTest, SavesOnAFullDiskKeepTheEarlierFile)
{
    openImage(32, 24);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    const DotFreeTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *name;
        std::function<void()> save;
    } saves[] = {{"profile.dat", [form] { form->SaveDataClick(); }},
                 {"line.bmp", [form] { form->SaveAsClick(false); }}};
    for (const auto &save : saves) {
        const QString file = dir.filePath(save.name);
        writeFile(file, "earlier file");
        dialogs.clear();
        dialogs.saveAnswers = {file};
        {
            FileSizeLimit disk(100);
            save.save();
        }
        EXPECT_EQ(dialogs.texts(), QStringList {"Save not complete!"}) << save.name;
        EXPECT_EQ(readFile(file), "earlier file") << save.name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"line.bmp", "profile.dat"}));
}

// The save dialog adds no extension of its own: for a typed name whose .dat file exists it asks
// nothing, and the window refuses to overwrite. A name in a folder with a '.' is taken as typed.
TEST_F(AnaLineFormTest, SaveDataAsRefusesAnExistingFileItsDialogDoesNotAskToReplace)
{
    openImage(32, 24);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    const DotFreeTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    settingsFile().WriteString("Save", "Path", dir.path() + "/");
    const QString existing = dir.filePath("profile.dat");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    RealSaveDialog real;
    auto watch = std::make_shared<ModalWatch>();
    QStringList questions;
    onModal(
        watch, [](QWidget *modal) { return qobject_cast<QFileDialog *>(modal) != nullptr; },
        [watch, &questions](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText("profile");
            // A question of the dialog's own on top of it is answered Yes, as a hurried user
            // would.
            onModal(
                watch, [](QWidget *m) { return qobject_cast<QMessageBox *>(m) != nullptr; },
                [&questions](QWidget *m) {
                    auto *box = qobject_cast<QMessageBox *>(m);
                    questions << box->text();
                    box->button(QMessageBox::Yes)->click();
                });
            keyClick(name, Qt::Key_Return);
        });
    form->SaveDataClick();
    watch->stop = true;
    QApplication::processEvents();
    EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();
    EXPECT_EQ(real.texts(), QStringList({"File exist! Save Canceled!"}));
    EXPECT_EQ(readFile(existing), "old");

    // The scripted dialog from here: a folder whose name holds a '.' keeps the name as typed.
    ASSERT_TRUE(QDir(dir.path()).mkdir("run.2"));
    const QString inDottedFolder = dir.filePath("run.2/profile");
    dialogs.saveAnswers = {inDottedFolder};
    Dialogs::install(&dialogs);
    form->SaveDataClick();
    EXPECT_EQ(readFile(inDottedFolder).count("\r\n"), 32);
    EXPECT_FALSE(QFileInfo::exists(inDottedFolder + ".dat"));
}

TEST_F(AnaLineFormTest, PicturesTooSmallAreRefused)
{
    openImage(1, 40);
    runCommand("Line1");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry().lastInstance("AnaLineForm"), nullptr);
    EXPECT_EQ(dialogs.texts().back(), "A line profile needs a picture of at least 2 x 2 pixels.");

    openImage(4, 4);
    settingsFile().WriteInteger("AnaLine", "Dir", 3);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(dialogs.texts().back(), "A radial profile needs a picture of at least 5 x 5 pixels.");
    EXPECT_EQ(form->mode(), TAnaLineForm::RowMode);
}

// The window closes once its picture's channel is gone, also when the channel's pictures were
// freed and others made at the same addresses (the allocator hands the memory on): it reads none
// of them.
TEST_F(AnaLineFormTest, ClosingThePicturesChannelClosesTheWindow)
{
    const struct
    {
        const char *change;
        std::function<void(TMDIChild *, const TSXMPicture &)> apply;
    } cases[] = {
        {"channel closed", [](TMDIChild *window, const TSXMPicture &) { window->CloseChannel(0); }},
        {"pictures remade at the same addresses",
         [](TMDIChild *window, const TSXMPicture &bound) {
             remakeChannelInPlace(window->Document, 0, bound.XPixel, bound.YPixel, 5);
             ASSERT_EQ(window->Pictures[0][0].get(), &bound) << "the remake reuses the address";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        TestImage image;
        image.channels = {"Topo", "Current"};
        TMDIChild *window = openImage(image);
        TAnaLineForm *form = openLine();
        ASSERT_NE(form, nullptr);
        QPointer<TAnaLineForm> alive(form);
        ASSERT_EQ(form->SourcePicture, window->Pictures[0][0].get());
        c.apply(window, *form->SourcePicture);
        mouseClick(form->Image1, QPoint(5, 5));
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(AnaLineFormTest, ClosingDuringAveragingStopsThePassFirst)
{
    openImage(256, 256);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    enter(form->Edit2, "100");
    QPointer<TAnaLineForm> alive(form);

    // A close of the profile window during the pass stops it; the window stays, width back to 1.
    FirstProgressStep closeThen([form] { form->close(); });
    enter(form->Edit1, "31");
    ASSERT_EQ(closeThen.steps(), 1) << "the pass went on after the close";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(form->averaging());
    EXPECT_EQ(form->BandWidth, 1);
    EXPECT_EQ(form->Edit1->text(), "1");
    EXPECT_EQ(form->profile().Profile[7], planeValue(7, 255 - 100));
}

TEST_F(AnaLineFormTest, ClosingTheImageWindowDuringAveragingClosesBothAfterThePass)
{
    TMDIChild *window = openImage(256, 256);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    QPointer<TAnaLineForm> alive(form);
    QPointer<TMDIChild> image(window);
    bool picturesKept = false;
    FirstProgressStep closeThen([window, &picturesKept] {
        window->close();
        picturesKept = window->Pictures.size() == 1 && window->Pictures[0][0];
    });
    enter(form->Edit1, "31");
    EXPECT_TRUE(picturesKept) << "the pictures went under the running pass";
    EXPECT_EQ(closeThen.steps(), 1) << "the pass went on after the close";
    // The pass ended before the pictures went: both windows close only now.
    for (int i = 0; i < 5 && (image || alive); ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(image.isNull());
    EXPECT_TRUE(alive.isNull());
}

TEST_F(AnaLineFormTest, QuittingWithLineWindowsOpenStoresTheirSettingsWhileThePicturesLive)
{
    openImage(32, 24);
    TAnaLineForm *single = openLine();
    ASSERT_NE(single, nullptr);
    TAnaLineForm *dual = openLine("DualLine1");
    ASSERT_NE(dual, nullptr);
    for (TAnaLineForm *form : {single, dual}) {
        chooseMode(form, TAnaLineForm::ColumnMode);
        enter(form->Edit2, "7");
    }
    single->resize(850, 600);
    dual->resize(900, 620);

    // The road of a user quitting: the main window closes its image windows, then the program
    // closes every window still there, the line windows among them (under AddressSanitizer a
    // read of a freed picture stops the run here).
    mainForm().close();
    QApplication::closeAllWindows();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    IniFile &ini = settingsFile();
    EXPECT_EQ(ini.ReadInteger("AnaLine", "Dir", -1), 1);
    EXPECT_EQ(ini.ReadString("AnaLine", "Number", ""), "7");
    EXPECT_EQ(ini.ReadInteger("AnaLine", "FormWidth", 0), 850);
    EXPECT_EQ(ini.ReadInteger("AnaLine", "FormWidth2", 0), 900);
}

TEST_F(AnaLineFormTest, AGridLengthTypedIntoTheEditorCalibratesOnEveryKeyThatLeavesIt)
{
    const struct
    {
        const char *name;
        int leaveKey;
    } cases[] = {{"Enter", Qt::Key_Return}, {"Down", Qt::Key_Down}, {"Tab", Qt::Key_Tab}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 1 nm per pixel; a free line 60 pixels along x with a cursor at each end.
        openNanometrePicture();
        settingsFile().WriteInteger("AnaLine", "Dir", TAnaLineForm::FreeLineMode);
        TAnaLineForm *form = openLine();
        ASSERT_NE(form, nullptr);
        form->AnyLine = {10, 50, 70, 50};
        chooseMode(form, TAnaLineForm::FreeLineMode);
        mouseClick(form->Image2, QPoint(1, 10));
        mouseClick(form->Image2, QPoint(form->Image2->width() - 1, 10));
        ASSERT_TRUE(form->Cursors[0].Placed && form->Cursors[1].Placed);
        ASSERT_EQ(form->StringGrid1->item(6, 1)->text(), "60 nm");

        // dX typed as 102: the x range grows by 102 / 60, the y range stays, and the cell shows
        // the new length in the picture's unit.
        typeIntoCell(form->StringGrid1, 6, 1, "102", c.leaveKey);
        EXPECT_NEAR(form->SourcePicture->ScanPara.XScanRange, 170, 1e-9);
        EXPECT_EQ(form->SourcePicture->ScanPara.YScanRange, 100);
        EXPECT_EQ(form->StringGrid1->item(6, 1)->text(), "102 nm");
        EXPECT_EQ(form->label(6)->text(), "102");
    }
}

TEST_F(AnaLineFormTest, ALengthLabelTypedAsNoNumberCountsAsTheScanRange)
{
    openNanometrePicture();
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    auto typeLength = [form](const QString &text) {
        mouseClick(form->label(6), QPoint(2, 2));
        ASSERT_TRUE(form->Edit3->isVisible());
        typeOver(form->Edit3, text);
        keyClick(form->Edit3, Qt::Key_Return);
    };

    // Row mode: the text stands for the x scan range itself, which thus stays.
    typeLength("abc");
    EXPECT_FALSE(form->Edit3->isVisible());
    EXPECT_EQ(form->label(6)->text(), "abc");
    EXPECT_EQ(form->SourcePicture->ScanPara.XScanRange, 100);

    // Free line 60 nm long: both ranges scale by the x scan range over 60.
    form->AnyLine = {10, 50, 70, 50};
    chooseMode(form, TAnaLineForm::FreeLineMode);
    ASSERT_EQ(form->label(6)->text(), "60");
    typeLength("long");
    EXPECT_FALSE(form->Edit3->isVisible());
    EXPECT_NEAR(form->SourcePicture->ScanPara.XScanRange, 100 * 100 / 60.0, 1e-9);
    EXPECT_NEAR(form->SourcePicture->ScanPara.YScanRange, 100 * 100 / 60.0, 1e-9);
}

TEST_F(AnaLineFormTest, ASpectroscopyChannelIsShownAsAPicture)
{
    // Spectra of 30 points with 40 samples each, shown by the image window as a chart only.
    TMDIChild *window = openImage(8, 8);
    auto spectra = std::make_unique<TSXMPicture>();
    ASSERT_TRUE(spectra->SetPictureSize(40, 30));
    spectra->IsSpectroscopy = 1;
    for (int p = 0; p < 30; ++p)
        for (int s = 0; s < 40; ++s)
            spectra->Rows[p][s] = p + s;
    spectra->ScanPara.XScanRange = spectra->ScanPara.YScanRange = 100;
    ImageDocument::Frames frames;
    frames.push_back(std::move(spectra));
    window->Document.setFrames(0, std::move(frames));
    window->UpdatePicture();
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->profile().ProfileCount, 40);

    // The values run from corner to corner: the picture shows many colours, not a black field.
    const QImage shown = form->pictureImage();
    ASSERT_FALSE(shown.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); y += 4)
        for (int x = 0; x < shown.width(); x += 4)
            colours.insert(shown.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

TEST_F(AnaLineFormTest, TheChartPictureWritesTheSecondScaleInTheColourOfItsLabels)
{
    TestImage second;
    second.name = "other";
    second.value = [](int, int, int col, int row) { return 1000.0 + col + row; };
    TMDIChild *other = openImage(second);
    openImage(32, 24);
    TAnaLineForm *form = openLine("DualLine1");
    ASSERT_NE(form, nullptr);
    form->DropSecondPicture(other);
    ASSERT_TRUE(form->HasSecond);
    mouseClick(form->CheckBox1, QPoint(5, form->CheckBox1->height() / 2));
    ASSERT_FALSE(form->CheckBox1->isChecked());
    const QColor shown = form->label(10)->palette().color(form->label(10)->foregroundRole());

    QTemporaryDir dir;
    dialogs.saveAnswers = {dir.filePath("chart.wmf")};
    form->PopupMenuCrosssection->findChild<QAction *>("SavePictureAswmf1")->trigger();
    const QImage picture = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(picture.isNull());

    // Right of the chart stand the second scale's labels: their text has the labels' colour.
    const int chartRight = picture.width() - (picture.width() - form->chartImage().width()) / 2;
    int text = 0, otherColour = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = chartRight; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.lightness() > 200)
                continue; // background and the lightest edges of the glyphs
            ++text;
            if (std::abs(c.hue() - shown.hue()) > 20 && c.saturation() > 80)
                ++otherColour;
        }
    }
    EXPECT_GT(text, 20);
    EXPECT_EQ(otherColour, 0);
}

TEST_F(AnaLineFormTest, LongValuesFitTheMeasurementGrid)
{
    // A scan of a picometre in metres: every value of the grid is a long exponent form.
    TestImage image;
    image.unit = "m";
    image.xRange = 1e-12;
    image.yRange = 1e-12;
    image.value = [](int, int, int col, int row) { return -5.49e-14 + 1e-15 * (col - 3 * row); };
    openImage(image);
    TAnaLineForm *form = openLine();
    ASSERT_NE(form, nullptr);
    chooseMode(form, TAnaLineForm::FreeLineMode);
    QTableWidget *grid = form->StringGrid1;
    ASSERT_TRUE(grid->item(2, 1)->text().startsWith('-')
                && grid->item(2, 1)->text().contains("E-1"))
        << grid->item(2, 1)->text().toStdString();

    // Each value and its unit stand left of the cursor mark, which takes the cell's last 14
    // pixels; the grid stays clear of the chart's labels and of the pictures.
    const QFontMetrics metrics(grid->font());
    for (int row = 0; row < 12; ++row) {
        const QString text = grid->item(row, 1)->text();
        EXPECT_LE(metrics.horizontalAdvance(text) + 4,
                  grid->visualItemRect(grid->item(row, 1)).width() - 14)
            << row << ": " << text.toStdString();
    }
    EXPECT_LE(grid->columnWidth(0) + grid->columnWidth(1), grid->viewport()->width());
    const int gridRight = grid->geometry().right();
    EXPECT_LT(gridRight, form->Image1->x());
    EXPECT_LT(gridRight, form->label(7)->x());
    EXPECT_LT(gridRight, form->label(9)->x());
}

// A value being typed into the grid is handed over, and calibrates, before a click on the
// picture or on the chart redraws the grid, as a click anywhere else does.
TEST_F(AnaLineFormTest, AClickOnThePictureOrTheChartCommitsTheGridValueBeingTyped)
{
    for (const bool onChart : {false, true}) {
        SCOPED_TRACE(onChart ? "chart" : "picture");
        TAnaLineForm *form = openFreeLineWithCursors();
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->StringGrid1->item(6, 1)->text(), "60 nm");
        ASSERT_NE(typeIntoOpenCell(form->StringGrid1, 6, 1, "102"), nullptr);

        QWidget *target = onChart ? form->Image2 : form->Image1;
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          QPoint(target->width() / 2, target->height() / 2));
        EXPECT_EQ(form->StringGrid1->indexWidget(form->StringGrid1->model()->index(6, 1)), nullptr)
            << "the editor is closed";
        EXPECT_NEAR(form->SourcePicture->ScanPara.XScanRange, 170, 1e-9);
        EXPECT_EQ(form->SourcePicture->ScanPara.YScanRange, 100);
    }
}

// Both cursors on one sample: dX is 0 and no length scales from it. The typed value is refused,
// the scan ranges stay and the cell shows its length again, with its unit, marked red.
TEST_F(AnaLineFormTest, ARefusedGridCalibrationShowsTheLengthAgain)
{
    TAnaLineForm *form = openFreeLineWithCursors();
    ASSERT_NE(form, nullptr);
    // Cursor 1 dragged onto cursor 0.
    QWidget *chart = form->Image2;
    QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, QPoint(chart->width() - 1, 10));
    QTest::mouseMove(chart, QPoint(chart->width() / 2, 10));
    QTest::mouseMove(chart, QPoint(1, 10));
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
    ASSERT_EQ(form->Cursors[1].Index, form->Cursors[0].Index);
    QTableWidget *grid = form->StringGrid1;
    const QString zero = grid->item(6, 1)->text();
    ASSERT_EQ(zero, "0 nm");

    QLineEdit *editor = typeIntoOpenCell(grid, 6, 1, "5");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ_EVENTUALLY(grid->indexWidget(grid->model()->index(6, 1)), nullptr);
    EXPECT_EQ(grid->item(6, 1)->text(), zero);
    EXPECT_EQ(grid->item(6, 1)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(form->SourcePicture->ScanPara.XScanRange, 100);
    EXPECT_EQ(form->SourcePicture->ScanPara.YScanRange, 100);
}
