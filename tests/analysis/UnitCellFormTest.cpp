// Tests of the unit-cell window on image windows: set-up and stored corners, corner dragging and
// typed values, and the run from cross-correlation to the found lattice.
#include "analysis/UnitCellForm.h"

#include "analysis/AnalysisTools.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/ToolTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace {

class UnitCellFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerAnalysisTools(registry); }

    // A 256 x 256 picture of 256 nm of bumps 20 pixels apart (a right, b up) and its window.
    TUnitCellForm *openLattice()
    {
        TestImage image;
        image.cols = 256;
        image.rows = 256;
        image.xRange = 256;
        image.yRange = 256;
        image.value = [](int, int, int x, int y) {
            const double dx = std::remainder(x - 8.0, 20.0), dy = std::remainder(y - 8.0, 20.0);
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
    EXPECT_EQ(form->Memo2->toPlainText().split('\n').last(),
              QStringLiteral("%1 matches ").arg(form->Matches.size()));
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
