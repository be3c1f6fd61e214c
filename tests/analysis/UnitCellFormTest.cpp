// Tests of the unit-cell window on image windows: set-up and stored corners, corner dragging and
// typed values, and the run from cross-correlation to the found lattice.
#include "analysis/UnitCellForm.h"

#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "analysis/AnaLineForm.h"
#include "analysis/AnalysisTools.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/ToolTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>

#include <cmath>

namespace {

class UnitCellFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerAnalysisTools(registry); }

    // A 256 x 256 picture of 256 nm of bumps 20 pixels apart (a right, b up) and its window.
    // With `c`, the lattice is stretched along x as the filter's distortion correction with that
    // c would undo: the bump of lattice position X sits where 255 f(x / 255) = X.
    TUnitCellForm *openLattice(double c = 0)
    {
        TestImage image;
        image.cols = 256;
        image.rows = 256;
        image.xRange = 256;
        image.yRange = 256;
        image.value = [c](int, int, int x, int y) {
            const double u = x / 255.0;
            const double X = 255 * ((1 - c) * u + c * u * u);
            const double dx = std::remainder(X - 8.0, 20.0), dy = std::remainder(y - 8.0, 20.0);
            return std::exp(-(dx * dx + dy * dy) / 8);
        };
        if (!openImage(image))
            return nullptr;
        runCommand("Unitcell1");
        // The window's menus are top-level widgets too: look for the window itself.
        TUnitCellForm *form = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<TUnitCellForm *>(widget))
                form = candidate;
        EXPECT_TRUE(form);
        return form;
    }

    static void press(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &key);
    }
};

// A press at `from`, a move to `to` with the button held, a release there.
void drag(QWidget *view, Qt::MouseButton button, QPoint from, QPoint to)
{
    auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButton which, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), which, held, {});
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, from, button, button);
    send(QEvent::MouseMove, to, Qt::NoButton, button);
    send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// Control position of an overlay point (the view is 256 x 256 for a 256-pixel picture).
QPoint control(CellPoint p) { return {p.x, p.y}; }

} // namespace

TEST_F(UnitCellFormTest, NewWindowPlacesTheDefaultCellAndStoresCornersOnClose)
{
    TUnitCellForm *form = openLattice();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Find Unit Cell in scan");
    EXPECT_EQ(form->Corners, (CellCorners {CellPoint {109, 146}, {146, 146}, {146, 109}}));
    EXPECT_FALSE(form->FindMatchButton->isEnabled());
    EXPECT_FALSE(form->FindGridButton->isEnabled());
    EXPECT_EQ(form->Cell.PixelCount, 1519);
    EXPECT_EQ(form->Edit1->text(), "37");
    EXPECT_EQ(form->Edit2->text(), "37");
    EXPECT_EQ(form->Edit3->text(), "90");
    // The a line through P1 is green, the b line through P2 blue.
    const QImage overlay = form->Image1->bitmap();
    EXPECT_EQ(overlay.pixelColor(128, 146), QColor(0, 128, 0));
    EXPECT_EQ(overlay.pixelColor(146, 128), QColor(0, 0, 255));

    // Dragging P2 carries P3; the corners are stored when the window closes.
    drag(form->Image1, Qt::LeftButton, control(form->Corners[1]), QPoint(150, 140));
    EXPECT_EQ(form->Corners, (CellCorners {CellPoint {109, 146}, {150, 140}, {150, 103}}));
    form->close();
    QApplication::processEvents();
    EXPECT_EQ(settingsFile().ReadInteger("Filter", "Ecke2x", 0), 150);
    EXPECT_EQ(settingsFile().ReadInteger("Filter", "Ecke3y", 0), 103);
}

TEST_F(UnitCellFormTest, CornerDragsTypedValuesAndBadStoredCorners)
{
    // Hand-edited corners far outside the picture are replaced by the defaults.
    settingsFile().WriteInteger("Filter", "Ecke1x", 2000000000);
    TUnitCellForm *form = openLattice();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Corners[0], (CellPoint {109, 146}));
    EXPECT_TRUE(dialogs.texts().isEmpty());

    struct Drag
    {
        int corner; // 0 based
        Qt::MouseButton button;
        QPoint to;
        CellCorners expected;
    };
    const CellCorners start {CellPoint {109, 146}, {146, 146}, {146, 109}};
    const Drag drags[] = {
        {0, Qt::LeftButton, {119, 150}, {CellPoint {119, 150}, {156, 150}, {156, 113}}},
        {2, Qt::LeftButton, {140, 100}, {CellPoint {109, 146}, {146, 146}, {140, 100}}},
        {1, Qt::RightButton, {150, 150}, start},
    };
    for (const Drag &d : drags) {
        form->Corners = start;
        drag(form->Image1, d.button, control(start[size_t(d.corner)]), d.to);
        EXPECT_EQ(form->Corners, d.expected) << d.corner;
    }

    // Typed values: |a| 40 keeps a's direction, 90 degrees puts b up on the screen.
    form->Corners = start;
    press(form->Edit1, "40");
    EXPECT_EQ(form->Corners[1], (CellPoint {149, 146}));
    form->Corners = {CellPoint {109, 146}, {146, 146}, {180, 146}};
    press(form->Edit3, "90");
    EXPECT_EQ(form->Corners[2], (CellPoint {146, 112}));
    press(form->Edit2, "abc");
    EXPECT_EQ(form->Edit2->palette().color(QPalette::Base), QColor(Qt::red));

    // A corner dragged off the picture is reported and leaves the mask empty.
    form->Corners = start;
    drag(form->Image1, Qt::LeftButton, control(start[2]), QPoint(146, -20));
    EXPECT_EQ(dialogs.texts(), QStringList {"Please check unitcell !"});
    EXPECT_EQ(form->Mask.count(), 0);
    form->Button5->click();
    EXPECT_EQ(form->Corners, start);
}

TEST_F(UnitCellFormTest, CorrelationMatchesAndLatticeGiveThePeriod)
{
    TUnitCellForm *form = openLattice();
    ASSERT_TRUE(form);
    // Cell a = (20, 0), b up 20 pixels, on the lattice.
    form->Corners = {CellPoint {118, 138}, {138, 138}, {138, 118}};
    form->ResetClick();
    form->CrossCorrButton->click();
    ASSERT_TRUE(form->FindGridButton->isEnabled());
    EXPECT_FALSE(form->ScrollBar1->isHidden());
    EXPECT_EQ(form->ScrollBar1->value(), 70);

    // The border at the minimum puts nearly every pixel above it.
    form->ScrollBar1->setValue(0);
    form->FindMatchButton->click();
    EXPECT_EQ(dialogs.texts(),
              QStringList {"Too many datapoints above border!\nPlease use Slider to raise border!"});
    EXPECT_TRUE(form->Matches.empty());

    form->ScrollBar1->setValue(70);
    form->FindGridButton->click();
    EXPECT_GT(form->Matches.size(), 120U);
    EXPECT_GE(form->StartMatch, 0);
    EXPECT_TRUE(form->AutoGrid->isChecked());
    EXPECT_FALSE(form->ManuellGrid->isChecked());
    // The number of matches, then the lines of the graph's fit.
    EXPECT_TRUE(form->Memo2->toPlainText().split('\n').contains(
        QStringLiteral("%1 matches ").arg(form->Matches.size())));
    EXPECT_NEAR(form->Edit1->text().toDouble(), 20, 0.01);
    EXPECT_NEAR(form->Edit2->text().toDouble(), 20, 0.01);
    EXPECT_NEAR(form->Edit3->text().toDouble(), 90, 0.01);
    // The found grid is drawn moved by half the cell's diagonal (-10, -10 in data coordinates):
    // the b link up from the start match is blue.
    const TCell &start = form->Matches[size_t(form->StartMatch)];
    const QPoint at(int(std::lround(start.X)) - 10, 255 - (int(std::lround(start.Y)) - 10) - 5);
    EXPECT_EQ(form->Image1->bitmap().pixelColor(at), QColor(0, 0, 255));

    // The averaged cell sits on the found lattice: a = (20, 0), b up 20 pixels.
    form->CalcAverageUnitCellBtn->click();
    EXPECT_EQ(form->Corners[1] - form->Corners[0], (CellPoint {20, 0}));
    EXPECT_EQ(form->Corners[2] - form->Corners[1], (CellPoint {0, -20}));
    EXPECT_TRUE(form->StatusBar1->currentMessage().startsWith("Average "));
    EXPECT_TRUE(form->StatusBar1->currentMessage().endsWith(" Cells"));
}

namespace {

// A click with the left button on the graph at `at`.
void clickGraph(TUnitCellForm *form, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), form->Image4->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(form->Image4, &press);
}

QPoint pixelOf(const TUnitCellForm *form, size_t point)
{
    return graphPixel(form->Frame, form->GraphData[point].X, form->GraphData[point].Y);
}

// Every link names a match that links back.
bool linksConsistent(const std::vector<TCell> &matches)
{
    for (size_t i = 0; i < matches.size(); ++i)
        for (size_t slot = 0; slot < 4; ++slot) {
            const int32_t n = matches[i].Neighbours[slot];
            if (n < 0)
                continue;
            if (size_t(n) >= matches.size() || matches[size_t(n)].Neighbours[(slot + 2) % 4] != int32_t(i))
                return false;
        }
    return true;
}

} // namespace

TEST_F(UnitCellFormTest, LatticeGraphFitsAndCopiesTheCoefficientsToTheFilter)
{
    settingsFile().WriteInteger("Filter", "UnitCellLinear", 0);
    settingsFile().WriteString("Filter", "DistortionCY", "7");
    settingsFile().WriteString("Filter", "DistortionDY", "8");
    TUnitCellForm *form = openLattice(0.1);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->LinearFitItem->isChecked());
    EXPECT_FALSE(form->QuadFitItem->isChecked());
    EXPECT_TRUE(form->Image4->isHidden());
    form->Corners = {CellPoint {118, 138}, {138, 138}, {138, 118}};
    form->ResetClick();
    form->CrossCorrButton->click();
    form->FindGridButton->click();
    ASSERT_GT(form->GraphData.size(), 100U);
    EXPECT_FALSE(form->Image4->isHidden());
    EXPECT_FALSE(form->Panel2->isHidden());
    EXPECT_TRUE(form->Panel3->isHidden());
    EXPECT_TRUE(form->CopyDataButton->isEnabled());
    EXPECT_TRUE(form->RadioButton6->isChecked()); // ax against x
    // The graph grows to the left; its right edge stays.
    EXPECT_EQ(form->Image4->geometry().right(), 232 + GraphBaseWidth - 1);

    // Straight line: formula, average and "calculated c" in the results.
    EXPECT_FALSE(form->FitIsParabola);
    EXPECT_TRUE(form->StaticText1->text().endsWith(QStringLiteral(" (x є [0; ScanRange])")));
    const QStringList memo = form->Memo2->toPlainText().split('\n');
    ASSERT_GE(memo.size(), 3);
    EXPECT_TRUE(memo[memo.size() - 2].startsWith("average = "));
    ASSERT_TRUE(memo.last().startsWith("calculated c = "));
    const double shown = memo.last().mid(15).toDouble();
    EXPECT_NEAR(shown, 0.1, 0.03);
    EXPECT_FALSE(form->CopyToDistBtn->isHidden());
    form->CopyToDistBtn->click();
    const double written = settingsFile().ReadString("Filter", "DistortionCX", "").toDouble();
    EXPECT_NEAR(written, shown, 1e-6 * std::abs(shown));
    EXPECT_EQ(settingsFile().ReadString("Filter", "DistortionDX", ""), "0");
    EXPECT_EQ(settingsFile().ReadString("Filter", "DistortionCY", ""), "7");

    // A second drawing appends its lines again; the parabola writes d too, for the y axis only.
    form->QuadFitItem->trigger();
    EXPECT_EQ(settingsFile().ReadInteger("Filter", "UnitCellLinear", -1), 2);
    EXPECT_TRUE(form->FitIsParabola);
    EXPECT_TRUE(form->StaticText1->text().contains(QStringLiteral(" * x² ")));
    EXPECT_EQ(form->Memo2->toPlainText().split('\n').size(), memo.size() + 2);
    form->RadioButton2->click();
    EXPECT_TRUE(form->RadioButton2->isChecked());
    EXPECT_EQ(form->RadioButton6->text(), "ax (y)");
    form->CopyToDistBtn->click();
    EXPECT_NE(settingsFile().ReadString("Filter", "DistortionCY", ""), "7");
    EXPECT_NE(settingsFile().ReadString("Filter", "DistortionDY", ""), "8");
    EXPECT_NEAR(settingsFile().ReadString("Filter", "DistortionCX", "").toDouble(), written, 1e-12);

    // Back to the line after the parabola: it is drawn straight (the parabola's c2 stays in the
    // coefficients but not in the curve).
    form->LinearFitItem->trigger();
    const GraphFit &line = form->FitCoefficients;
    int greenColumns = 0;
    for (int x = form->Frame.left + 10; x < form->Frame.width - 10; ++x)
        for (int y = 5; y < form->Frame.height - form->Frame.bottom; ++y)
            if (form->GraphBitmap.pixelColor(x, y) == QColor(0, 128, 0)) {
                const QPointF at = graphValueAt(form->Frame, QPoint(x, y));
                EXPECT_EQ(graphPixel(form->Frame, at.x(), line.c1 * at.x() + line.c0).y(), y) << x;
                ++greenColumns;
                break;
            }
    EXPECT_GT(greenColumns, 100);

    // Reset hides the graph and forgets its points.
    form->Button5->click();
    EXPECT_TRUE(form->Image4->isHidden());
    EXPECT_TRUE(form->GraphData.empty());
}

TEST_F(UnitCellFormTest, MarkedPointsAreDeletedWithTheirMatches)
{
    TUnitCellForm *form = openLattice();
    ASSERT_TRUE(form);
    form->Corners = {CellPoint {118, 138}, {138, 138}, {138, 118}};
    form->ResetClick();
    form->CrossCorrButton->click();
    form->FindGridButton->click();
    ASSERT_GT(form->GraphData.size(), 10U);
    const size_t points = form->GraphData.size(), matches = form->Matches.size();
    // ax against x: all points lie on y = 20, several on one pixel. Mark and unmark the first.
    clickGraph(form, pixelOf(form, 0));
    const int marked = int(std::find_if(form->GraphData.begin(), form->GraphData.end(),
                                        [](const TData &p) { return p.Excluded; })
                           - form->GraphData.begin());
    ASSERT_LT(size_t(marked), points);
    EXPECT_EQ(form->StatusBar1->currentMessage(), QStringLiteral("Data Index: %1").arg(marked));
    EXPECT_TRUE(form->DelPointItem->isEnabled());
    const TCell &cell = form->Matches[size_t(form->GraphData[size_t(marked)].CellIndex)];
    const QPoint dot(int(std::lround(cell.X)), 255 - int(std::lround(cell.Y)));
    EXPECT_EQ(form->Image2->bitmap().pixelColor(dot), QColor(255, 0, 0));
    EXPECT_EQ(form->GraphBitmap.pixelColor(pixelOf(form, size_t(marked)) + QPoint(0, 3)), QColor(255, 0, 0));
    clickGraph(form, pixelOf(form, 0));
    EXPECT_FALSE(form->GraphData[size_t(marked)].Excluded);
    EXPECT_EQ(form->Image2->bitmap().pixelColor(dot), QColor(0, 128, 0));
    EXPECT_FALSE(form->DelPointItem->isEnabled());

    // Two marked points, one of them the last: one "Delete Point" removes both and their matches.
    form->GraphData[3].Excluded = true;
    form->GraphData.back().Excluded = true;
    form->DelPointItem->setEnabled(true);
    form->DelPointItem->trigger();
    EXPECT_EQ(form->GraphData.size(), points - 2);
    EXPECT_EQ(form->Matches.size(), matches - 2);
    EXPECT_TRUE(linksConsistent(form->Matches));
    for (const TData &p : form->GraphData)
        ASSERT_LT(size_t(p.CellIndex), form->Matches.size());

    // Delete with the pointer outside the graph does nothing; over it, it deletes.
    form->GraphData[0].Excluded = true;
    QCursor::setPos(form->Image1->mapToGlobal(QPoint(5, 5)));
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form, &del);
    EXPECT_EQ(form->GraphData.size(), points - 2);
    QCursor::setPos(form->Image4->mapToGlobal(QPoint(50, 50)));
    if (QCursor::pos() == form->Image4->mapToGlobal(QPoint(50, 50))) {
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(form, &again);
        EXPECT_EQ(form->GraphData.size(), points - 3);
    }
}

TEST_F(UnitCellFormTest, MatchStatisticsAndExports)
{
    TUnitCellForm *form = openLattice();
    ASSERT_TRUE(form);
    form->Corners = {CellPoint {118, 138}, {138, 138}, {138, 118}};
    form->ResetClick();
    form->CrossCorrButton->click();
    form->FindMatchButton->click();
    EXPECT_EQ(form->AnalysisMode, 2);
    EXPECT_EQ(form->RadioButton1->text(), "Area");
    EXPECT_EQ(form->RadioButton2->text(), "sqrt(Area)");
    EXPECT_TRUE(form->Panel2->isHidden());
    EXPECT_FALSE(form->Panel3->isHidden());
    EXPECT_TRUE(form->CopyToDistBtn->isHidden());
    EXPECT_TRUE(form->StaticText1->isHidden());
    // Counts per region size: they add up to the matches.
    double counted = 0;
    for (const TData &p : form->GraphData)
        counted += p.Y;
    EXPECT_EQ(counted, double(form->Matches.size()));
    // "Height" plots against the square root of the size.
    form->RadioButton16->click();
    EXPECT_TRUE(form->RadioButton2->isChecked());
    ASSERT_EQ(form->GraphData.size(), form->Matches.size());
    EXPECT_DOUBLE_EQ(form->GraphData[0].X, std::sqrt(double(form->Matches[0].Area)));
    EXPECT_EQ(form->GraphData[0].Y, form->Matches[0].Peak);

    form->CopyDataButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), graphClipboardText(form->GraphData));

    // Save Data As: a name without extension gets .dat and the folder is remembered; a folder
    // that does not exist gives the message.
    const DotFreeTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    dialogs.saveAnswers.push_back(folder.filePath("cell"));
    form->SaveDataAsItem->trigger();
    QFile saved(folder.filePath("cell.dat"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), graphDataFile(form->GraphData));
    EXPECT_EQ(QDir(settingsFile().ReadString("Save", "Path", "")).absolutePath(), QDir(folder.path()).absolutePath());
    ASSERT_FALSE(dialogs.fileRequests.empty());
    EXPECT_EQ(dialogs.fileRequests.back().defaultSuffix, "dat");
    EXPECT_EQ(dialogs.fileRequests.back().fileName, "Find Unit Cell in scan");
    dialogs.saveAnswers.push_back(folder.filePath("missing/cell.bmp"));
    form->SavePictAsItem->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList {"Save not complete!"});
    dialogs.saveAnswers.push_back(folder.filePath("graph.bmp"));
    form->SavePictAsItem->trigger();
    EXPECT_EQ(QImage(folder.filePath("graph.bmp")).size(), form->GraphBitmap.size());

    // A disk that fills up in the file: the message, and the earlier file as it was.
    for (QAction *item : {form->SaveDataAsItem, form->SavePictAsItem}) {
        const QString name = item == form->SaveDataAsItem ? "cell.dat" : "graph.bmp";
        const QByteArray earlier = readFile(folder.filePath(name));
        dialogs.clear();
        dialogs.saveAnswers.push_back(folder.filePath(name));
        {
            FileSizeLimit disk(rlim_t(earlier.size() / 2));
            item->trigger();
        }
        EXPECT_EQ(dialogs.texts(), QStringList {"Save not complete!"}) << name.toStdString();
        EXPECT_TRUE(readFile(folder.filePath(name)) == earlier) << name.toStdString();
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"cell.dat", "graph.bmp"}));
}

TEST_F(UnitCellFormTest, ClosingTheImageWindowFirstStoresTheToolWindowsSettings)
{
    TUnitCellForm *cell = openLattice();
    ASSERT_TRUE(cell);
    drag(cell->Image1, Qt::LeftButton, control(cell->Corners[2]), QPoint(150, 100));
    runCommand("Line1");
    auto *line = qobject_cast<TAnaLineForm *>(registry().lastInstance("AnaLineForm"));
    ASSERT_TRUE(line);
    line->ComboBox1->setCurrentIndex(TAnaLineForm::RadialMode);
    line->ComboBox1Change();
    line->Edit2->setText("33");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(line->Edit2, &enter);
    QPointer<TUnitCellForm> cellAlive(cell);
    QPointer<TAnaLineForm> lineAlive(line);

    // The tool windows go with their image window, without a close of their own.
    TMDIChild *image = qobject_cast<TMDIChild *>(cell->parentWidget());
    ASSERT_TRUE(image);
    image->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(cellAlive.isNull() && lineAlive.isNull());
    const IniFile &ini = settingsFile();
    EXPECT_EQ(ini.ReadInteger("Filter", "Ecke3x", 0), 150);
    EXPECT_EQ(ini.ReadInteger("Filter", "Ecke3y", 0), 100);
    EXPECT_EQ(ini.ReadInteger("AnaLine", "Dir", -1), 3);
    EXPECT_EQ(ini.ReadString("AnaLine", "Number", ""), "33");
}

TEST_F(UnitCellFormTest, TheWindowHasItsDesignedClientAreaAndColumnOfButtons)
{
    TUnitCellForm *form = openLattice();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->size(), QSize(704, 604));
    const QRect client = form->rect();

    // The buttons stand at x = 32, each as wide as its caption needs, clear of the scroll bar
    // and of the pictures.
    for (QPushButton *b :
         {form->Button5, form->CrossCorrButton, form->FindMatchButton, form->FindGridButton,
          form->CopyDataButton, form->CalcAverageUnitCellBtn}) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_EQ(b->x(), 32);
        EXPECT_GE(b->width(), b->sizeHint().width());
        EXPECT_FALSE(b->geometry().intersects(form->ScrollBar1->geometry()));
        EXPECT_LT(b->geometry().right(), form->Image1->x());
    }
    EXPECT_LT(form->ScrollBar1->geometry().right(), form->Image1->x());

    // Graph panels, results and status bar share the client area without overlapping.
    const QWidget *parts[] = {form->Panel1, form->Panel2,     form->GroupBox1,
                              form->Image4, form->StatusBar1, form->CalcAverageUnitCellBtn};
    for (const QWidget *a : parts) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_TRUE(client.contains(a->geometry()));
        for (const QWidget *b : parts) {
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << b->objectName().toStdString();
            }
        }
    }
    for (const QRadioButton *r : form->Panel2->findChildren<QRadioButton *>())
        EXPECT_LE(r->sizeHint().height(), r->height()) << r->text().toStdString();
}
