// Tests of the Arithmetic window driven as a user drives it: operands from the open windows and
// from drops, the size message, Use, and the checked settings and edits.
#include "processing/ArithForm.h"

#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "processing/ProcessingTools.h"
#include "shell/AppSettings.h"
#include "shell/ImageWindows.h"
#include "shell/ToolTestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <climits>

namespace {

// Registers the processing tools so the Arithmetic command can run, and adds helpers that open
// test windows, pick an operation, type into edits and drop window numbers as the form's user
// would.
class ArithFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerProcessingTools(registry); }

    // A 4 x 3 window whose pixel (c, r) holds value(c, r) in `unit`.
    TMDIChild *open(const QString &name, std::function<double(int, int)> value,
                    const QString &unit = "nm", int cols = 4, int rows = 3)
    {
        TestImage image;
        image.name = name;
        image.cols = cols;
        image.rows = rows;
        image.unit = unit;
        image.channels = {name + " channel"};
        // The picture's callback passes two leading arguments that are ignored; only the column
        // and row reach value.
        image.value = [value](int, int, int c, int r) { return value(c, r); };
        return openImage(image);
    }

    TArithForm *runArithmetic()
    {
        runCommand("ArithmeticItem");
        // The command keeps its window as the last instance (the combo box's list may be the
        // first new top-level window).
        auto *form = qobject_cast<TArithForm *>(registry().lastInstance("ArithForm"));
        EXPECT_NE(form, nullptr);
        return form;
    }

    void choose(TArithForm &form, const QString &operation)
    {
        // Setting the index alone is not relied on. OpComboBoxChange is called so the result and
        // the stored choice are updated before the test reads them.
        form.OpComboBox->setCurrentIndex(form.OpComboBox->findText(operation));
        form.OpComboBoxChange();
    }

    static void typeAndEnter(NumericEdit *edit, const QString &text)
    {
        edit->setText(text);
        // Return is what commits the typed text; the tests read the edit's state only after it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
    }

    static void drop(QWidget *target, const QByteArray &windowNumber)
    {
        QMimeData mime;
        mime.setData(ImageWindowMimeType, windowNumber);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Without a drag in progress the application would not deliver it; hand it over directly.
        static_cast<QObject *>(target)->event(&event);
    }

    static double resultAt(const TArithForm &form, int c, int r)
    {
        // Rows are indexed by row first, then by column.
        return form.ResultPicture->Rows[std::size_t(r)][c];
    }
};

// Gives each pixel a distinct nonzero value, for example (3, 2) gives 24, so dividing by it never
// meets zero.
double plane(int c, int r)
{
    return c + 10 * r + 1;
}

} // namespace

TEST_F(ArithFormTest, UseAddsCalculusToTheLeftWindowEvenAfterAnotherBecameActive)
{
    TMDIChild *right = open("first", plane, "nm");
    TMDIChild *left = open(
        "second", [](int c, int r) { return 2.0 * (c + 1) * (r + 1); }, "V");
    // The active window is the left operand, the one opened before it the right.
    QPointer<TArithForm> form = runArithmetic();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Arithmetic");
    EXPECT_EQ(form->Label2->text(), "second channel");
    EXPECT_EQ(form->Label3->text(), "first channel");
    // "/" is index 3 in the combo box, and the form stores that index at once. At (3, 2) the
    // result is 2*4*3/24 = 1, and units combine left over right as V/nm.
    choose(*form, "/");
    EXPECT_EQ(settingsFile().ReadInteger("Arithmetic", "OpCombobox", -1), 3);
    EXPECT_DOUBLE_EQ(resultAt(*form, 3, 2), 2.0 * 4 * 3 / plane(3, 2));
    EXPECT_EQ(form->ResultPicture->ScanPara.PhysUnit, "V/nm");
    EXPECT_EQ(form->UnitLabel->text(), "V/nm");
    ASSERT_TRUE(form->UseButton->isEnabled());

    // Making the right window active before Use checks that the result goes to the window that was
    // the left operand when the form opened.
    setActiveImageWindow(right);
    form->UseButton->click();
    // The form deletes itself later, so deferred deletions are flushed before the QPointer is
    // checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form) << "the tool is deleted once used";

    // Use appends a channel named Calculus, selects it and shows its page. At (2, 1) it holds
    // 2*3*2/13.
    ASSERT_EQ(left->ChannelNames.size(), 2);
    EXPECT_EQ(left->ChannelNames[1], "Calculus");
    EXPECT_EQ(left->ChannelIndex, 1);
    EXPECT_EQ(left->PageControl->currentIndex(), 1);
    const TSXMPicture &calculus = *left->Pictures[1][0];
    EXPECT_DOUBLE_EQ(calculus.Rows[1][2], 2.0 * 3 * 2 / plane(2, 1));
    EXPECT_EQ(calculus.ScanPara.PhysUnit, "V/nm");
    EXPECT_EQ(right->ChannelNames.size(), 1);
}

TEST_F(ArithFormTest, DifferentSizesAreReportedAndGiveNoResult)
{
    open("small", plane, "nm", 4, 3);
    open("wide", plane, "nm", 5, 3);
    TArithForm *form = runArithmetic();
    ASSERT_TRUE(form);
    // Sizes are given as columns x rows, left first, and the left is the later-opened 5x3 window.
    // Lines are split by \r.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Pictures have different pixel number!\r"
              "Left picture:  5x3\rRight picture: 4x3");
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Information);
    EXPECT_FALSE(form->ResultPicture->hasData());
    EXPECT_FALSE(form->UseButton->isEnabled());
    form->close();
}

TEST_F(ArithFormTest, DroppedPicturesReplaceTheOperandsByWindowNumber)
{
    // The last window opened, c, is the left operand and b is the right, so "-" gives 100 - 10.
    TMDIChild *a = open("a", [](int, int) { return 1.0; });
    TMDIChild *b = open("b", [](int, int) { return 10.0; });
    TMDIChild *c = open("c", [](int, int) { return 100.0; });
    QPointer<TArithForm> form = runArithmetic();
    ASSERT_TRUE(form);
    choose(*form, "-");
    EXPECT_EQ(resultAt(*form, 0, 0), 100 - 10); // c - b

    // Image2 stands for the right operand and Image1 for the left. Dropping a window number on
    // either replaces that operand, and the result is worked out again.
    drop(form->Image2, QByteArray::number(a->WindowNumber));
    EXPECT_EQ(form->Label3->text(), "a channel");
    EXPECT_EQ(resultAt(*form, 0, 0), 100 - 1);
    drop(form->Image1, QByteArray::number(b->WindowNumber));
    EXPECT_EQ(resultAt(*form, 0, 0), 10 - 1);

    // Drops that name no open window change nothing.
    for (const QByteArray &bad : {QByteArray("0"), QByteArray("17"), QByteArray("4"),
                                  QByteArray("-1"), QByteArray("two"), QByteArray()}) {
        // None of these texts names an open window, so both operands stay b and a, and the result
        // stays 9.
        drop(form->Image1, bad);
        drop(form->Image2, bad);
        EXPECT_EQ(resultAt(*form, 0, 0), 10 - 1) << bad.toStdString();
    }

    // The result goes to b, which became the left operand by the drop, not to c, and no message is
    // shown.
    form->UseButton->click();
    EXPECT_EQ(b->ChannelNames.value(1), "Calculus");
    EXPECT_EQ(c->ChannelNames.size(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ArithFormTest, UseRefusesWhenTheLeftWindowIsGone)
{
    TMDIChild *other = open("other", plane);
    TMDIChild *left = open("left", plane);
    TArithForm *form = runArithmetic();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->UseButton->isEnabled());
    // Closing the window and flushing deferred deletions removes the left window. Use must then
    // report it and must not write into the other window.
    left->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form->UseButton->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "The image window of the left picture has been closed.");
    EXPECT_EQ(other->ChannelNames.size(), 1);
    form->close();
}

TEST_F(ArithFormTest, StoredChoicesAndTypedNumbersAreChecked)
{
    // 17 is past the combo box's entries and "nan" is no usable offset, so the form must fall back
    // to "+" and an offset of 0.
    settingsFile().WriteInteger("Arithmetic", "OpCombobox", 17);
    settingsFile().WriteString("Arithmetic", "PhiOffset", "nan");
    open("right", [](int, int) { return -1.0; });
    open("left", [](int, int) { return 0.0; });
    TArithForm *form = runArithmetic();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->OpComboBox->currentText(), "+");
    EXPECT_FALSE(form->MultEdit->isHidden());
    EXPECT_TRUE(form->POffsetEdit->isHidden());

    // The factor: a typed number, then the scroll bar's whole numbers around it.
    typeAndEnter(form->MultEdit, "1e12");
    EXPECT_EQ(form->MultEdit->state(), NumericEdit::State::Accepted);
    EXPECT_EQ(form->Multiplier, 1e12);
    // A factor of 1e12 is beyond int, so the scroll bar's maximum stops at INT_MAX. With left 0
    // and right -1, the result is minus the factor.
    EXPECT_EQ(form->ScrollBar1->maximum(), INT_MAX);
    EXPECT_EQ(resultAt(*form, 0, 0), -1e12);
    typeAndEnter(form->MultEdit, "inf");
    // "inf" is refused, and the last accepted factor stays.
    EXPECT_EQ(form->MultEdit->state(), NumericEdit::State::Invalid);
    EXPECT_EQ(form->Multiplier, 1e12);
    typeAndEnter(form->MultEdit, "2");
    EXPECT_EQ(form->ScrollBar1->value(), 2);
    form->ScrollBar1->setValue(5);
    EXPECT_EQ(form->MultEdit->text(), "5");
    EXPECT_EQ(form->Multiplier, 5);
    // After a whole-number factor, the scroll bar spans 1000 on either side of it: 5 gives -995 to
    // 1005.
    EXPECT_EQ(form->ScrollBar1->minimum(), 5 - 1000);
    EXPECT_EQ(form->ScrollBar1->maximum(), 5 + 1000);
    EXPECT_EQ(resultAt(*form, 0, 0), -5);

    // The phase offset: the stored "nan" reads as 0; junk turns the edit red; a number is kept.
    choose(*form, "Phi");
    EXPECT_TRUE(form->MultEdit->isHidden());
    EXPECT_FALSE(form->POffsetEdit->isHidden());
    EXPECT_EQ(form->POffsetEdit->text(), "0");
    EXPECT_EQ(resultAt(*form, 0, 0), 180); // atan2(0, -1)
    typeAndEnter(form->POffsetEdit, "1,5x");
    EXPECT_EQ(form->POffsetEdit->state(), NumericEdit::State::Invalid);
    EXPECT_EQ(form->PhiOffset, 0);
    typeAndEnter(form->POffsetEdit, "100");
    EXPECT_EQ(form->POffsetEdit->state(), NumericEdit::State::Accepted);
    EXPECT_EQ(settingsFile().ReadFloat("Arithmetic", "PhiOffset", 0), 100);
    // 180 plus the offset of 100 is 280, which comes back as -80, one full turn lower.
    EXPECT_EQ(resultAt(*form, 0, 0), -80);
    EXPECT_EQ(form->ResultPicture->ScanPara.PhysUnit, QString::fromUtf8("\xC2\xB0"));
    form->close();
}
