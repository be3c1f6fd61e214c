// Tests of the Qt implementation of the dialogs seam: which button comes back, and cancelling.
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFileDialog>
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
