// Tests of the Qt implementation of the dialogs seam: which button comes back, cancelling, and
// the window messages open over.
#include "platform/QtDialogs.h"

#include "WindowWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the modal dialog as soon as it is shown.
void whenModalShown(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal)
            action(modal);
        else
            whenModalShown(action);
    });
}

void clickButton(QWidget *modal, QMessageBox::StandardButton which)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

// Where a message box opened, answered with `which`.
struct Opened
{
    QWidget *parent = nullptr;
    QPoint centre;
};
void noteAndAnswer(Opened &opened, QMessageBox::StandardButton which)
{
    whenModalShown([&opened, which](QWidget *modal) {
        opened.parent = modal->parentWidget();
        opened.centre = modal->geometry().center();
        clickButton(modal, which);
    });
}

// The program's main window: a bar at the top left of the screen, the dialogs' last resort.
void showMainBar(QWidget &bar)
{
    bar.setWindowTitle("main");
    bar.resize(300, 60);
    bar.move(0, 0);
    bar.show();
}

// A window the user works in, away from the main bar.
void showToolWindow(QWidget &tool, const QString &title)
{
    tool.setWindowTitle(title);
    tool.resize(400, 300);
    tool.move(350, 200);
    tool.show();
}

} // namespace

TEST(QtDialogs, MessageDialogsReturnThePressedButton)
{
    QtDialogs qtDialogs;
    struct Case
    {
        unsigned buttons;
        QMessageBox::StandardButton press;
        unsigned expected;
    };
    const Case cases[] = {
        {mbYes | mbNo, QMessageBox::No, mbNo},
        {mbYes | mbNo | mbCancel, QMessageBox::Yes, mbYes},
        {mbAbort | mbRetry | mbIgnore, QMessageBox::Retry, mbRetry},
        {mbOK | mbCancel, QMessageBox::Cancel, mbCancel},
    };
    for (const Case &c : cases) {
        whenModalShown([&](QWidget *modal) { clickButton(modal, c.press); });
        EXPECT_EQ(qtDialogs.messageDlg("Question?", MsgKind::Confirmation, c.buttons), c.expected);
    }

    QString caption, text;
    whenModalShown([&](QWidget *modal) {
        caption = modal->windowTitle();
        text = qobject_cast<QMessageBox *>(modal)->text();
        clickButton(modal, QMessageBox::Ok);
    });
    EXPECT_EQ(qtDialogs.messageBox("Can't open!", "Error", MsgKind::Error, mbOK), unsigned(mbOK));
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, "Can't open!");

    // Closing the box counts as its Cancel button, or as No where there is no Cancel.
    whenModalShown([](QWidget *modal) { modal->close(); });
    EXPECT_EQ(qtDialogs.messageDlg("Sure?", MsgKind::Warning, mbOK | mbCancel), unsigned(mbCancel));
    whenModalShown([](QWidget *modal) { modal->close(); });
    EXPECT_EQ(qtDialogs.messageDlg("Sure?", MsgKind::Warning, mbYes | mbNo), unsigned(mbNo));
}

TEST(QtDialogs, CancelledFileDialogGivesNothing)
{
    QtDialogs qtDialogs;
    FileDialogRequest request;
    request.caption = "Open";
    request.filter = "Quelnor (*.txt);;All files (*)";
    request.filterIndex = 1;
    QString selected;
    whenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        selected = dialog->selectedNameFilter();
        dialog->reject();
    });
    EXPECT_TRUE(qtDialogs.openFileNames(request, true).isEmpty());
    EXPECT_EQ(selected, "All files (*)");
}

TEST(QtDialogs, FontDialogGivesTheFontWithItsColour)
{
    QtDialogs qtDialogs;
    QFont initial("DejaVu Sans");
    initial.setPointSize(13);
    const auto press = [](QDialogButtonBox::StandardButton which) {
        whenModalShown([which](QWidget *modal) {
            auto *box = modal->findChild<QDialogButtonBox *>();
            ASSERT_NE(box, nullptr);
            // The colour choice sits beside OK and Cancel.
            EXPECT_NE(modal->findChild<QPushButton *>("FontChoiceColour"), nullptr);
            box->button(which)->click();
        });
    };
    press(QDialogButtonBox::Ok);
    const std::optional<FontChoice> chosen = qtDialogs.chooseFont(initial, QColor(1, 2, 3));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->font.pointSize(), 13);
    EXPECT_EQ(chosen->color, QColor(1, 2, 3));

    press(QDialogButtonBox::Cancel);
    EXPECT_FALSE(qtDialogs.chooseFont(initial, QColor(1, 2, 3)));
}

// A question asked by a window and the message or dialog that follows the answer: under a window
// manager no window is active for a moment after the question box closed, and the second box
// must not fall back to the main window at the top left.
TEST(QtDialogs, TheMessageAfterAQuestionOpensOverTheWindowThatAsked)
{
    QWidget main;
    showMainBar(main);
    QWidget palette;
    showToolWindow(palette, "palette");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette) && activate(palette));
    QtDialogs qtDialogs(&main);

    Opened question, message;
    noteAndAnswer(question, QMessageBox::Yes);
    ASSERT_EQ(qtDialogs.messageDlg("Save the palette?", MsgKind::Confirmation, mbYes | mbNo),
              unsigned(mbYes));
    noteAndAnswer(message, QMessageBox::Ok);
    qtDialogs.showMessage("No JASC-Palette.");
    for (const Opened *box : {&question, &message}) {
        EXPECT_EQ(box->parent, &palette);
        EXPECT_TRUE(palette.frameGeometry().contains(box->centre));
    }
}

// A window that has just been shown and is not active yet (the window manager has not answered)
// asks: the message opens over it, not over the window that was active before.
TEST(QtDialogs, AWindowJustShownGetsItsMessageOverIt)
{
    QWidget main;
    showMainBar(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main) && activate(main));
    QtDialogs qtDialogs(&main);
    QWidget view;
    showToolWindow(view, "3-D view");
    Opened message;
    noteAndAnswer(message, QMessageBox::Ok);
    qtDialogs.showMessage("OpenGL is not available: the 3-D view cannot be shown.");
    EXPECT_EQ(message.parent, &view);
    EXPECT_TRUE(view.frameGeometry().contains(message.centre));
}

// A command chosen in the main window's menu works on the window the user was in: its message
// opens over that window, not over the main window at the screen's edge.
TEST(QtDialogs, AMainWindowCommandGetsItsMessageOverTheWindowItWorksOn)
{
    QWidget main;
    QtDialogs qtDialogs(&main);
    showMainBar(main);
    QWidget image;
    showToolWindow(image, "scan");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image) && activate(image));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main) && activate(main));
    Opened message;
    noteAndAnswer(message, QMessageBox::Ok);
    qtDialogs.showMessage("OpenGL is not available: the 3-D view cannot be shown.");
    EXPECT_EQ(message.parent, &image);

    // With no other window, the main window is the one that asked.
    image.hide();
    noteAndAnswer(message, QMessageBox::Ok);
    qtDialogs.showMessage("Can't open!");
    EXPECT_EQ(message.parent, &main);
}
