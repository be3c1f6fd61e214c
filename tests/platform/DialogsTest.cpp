// Tests of the Dialogs seam: installation and the scripted double's records and answers.
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

// Each ScopedScriptedDialogs makes itself the one dialogs() returns and, when it goes, brings back
// the one that was there before it, so nested scopes unwind in order.
TEST(Dialogs, ScopedDoubleIsInstalledAndRestored)
{
    Dialogs *before = &dialogs();
    {
        ScopedScriptedDialogs scripted;
        EXPECT_EQ(&dialogs(), &scripted);
        {
            ScopedScriptedDialogs inner;
            EXPECT_EQ(&dialogs(), &inner);
        }
        EXPECT_EQ(&dialogs(), &scripted);
    }
    EXPECT_EQ(&dialogs(), before);
}

TEST(Dialogs, ScriptedDoubleRecordsAndAnswersInOrder)
{
    ScopedScriptedDialogs scripted;
    // The queued answers go, in order, to each messageDlg and messageBox call, whatever buttons it
    // offers; showMessage takes none of them, so "first" gets mbYes.
    scripted.answers = {mbYes, mbNo};
    dialogs().showMessage("plain");
    EXPECT_EQ(dialogs().messageDlg("first", MsgKind::Confirmation, mbYes | mbNo), mbYes);
    EXPECT_EQ(dialogs().messageBox("second", "Error", MsgKind::Error, mbOK), mbNo);
    EXPECT_EQ(dialogs().messageDlg("third", MsgKind::Warning, mbOK), mbOK); // queue empty
    // Beeps are only counted: the four entries of shown are the four messages.
    dialogs().beep();
    dialogs().beep();

    EXPECT_EQ(scripted.texts(), QStringList({"plain", "first", "second", "third"}));
    ASSERT_EQ(scripted.shown.size(), 4u);
    EXPECT_EQ(scripted.shown[0].kind, MsgKind::Plain);
    EXPECT_EQ(scripted.shown[1].buttons, unsigned(mbYes | mbNo));
    EXPECT_EQ(scripted.shown[2].caption, "Error");
    EXPECT_EQ(scripted.shown[2].kind, MsgKind::Error);
    EXPECT_EQ(scripted.beeps, 2);
}

TEST(Dialogs, FileAndChoiceDialogsCancelWhenNothingIsQueued)
{
    ScopedScriptedDialogs scripted;
    FileDialogRequest request;
    request.caption = "Open";
    request.filter = "Quelnor (*.txt)";
    // With nothing queued, file and folder dialogs give an empty result and colour and font
    // choices give no value; only the three file and folder requests are kept in fileRequests.
    EXPECT_TRUE(dialogs().openFileNames(request, true).isEmpty());
    EXPECT_TRUE(dialogs().saveFileName(request).isEmpty());
    EXPECT_TRUE(dialogs().existingFolder("Folder", "/tmp").isEmpty());
    EXPECT_FALSE(dialogs().chooseColor(Qt::red).has_value());
    EXPECT_FALSE(dialogs().chooseFont(QFont(), QColor()).has_value());
    ASSERT_EQ(scripted.fileRequests.size(), 3u);
    EXPECT_EQ(scripted.fileRequests[0].filter, "Quelnor (*.txt)");
    EXPECT_EQ(scripted.fileRequests[2].folder, "/tmp");

    scripted.openAnswers = {{"/a.txt", "/b.txt"}, {"/c.txt", "/d.txt"}};
    scripted.saveAnswers = {"/out.txt"};
    scripted.colorAnswers = {QColor(Qt::blue)};
    EXPECT_EQ(dialogs().openFileNames(request, true), QStringList({"/a.txt", "/b.txt"}));
    // Each queued answer is used once; with more than one name not allowed, only the first name of
    // the answer, "/c.txt", comes back.
    EXPECT_EQ(dialogs().openFileNames(request, false), QStringList({"/c.txt"}));
    EXPECT_EQ(dialogs().saveFileName(request), "/out.txt");
    EXPECT_EQ(dialogs().chooseColor(Qt::red), QColor(Qt::blue));

    scripted.clear();
    EXPECT_TRUE(scripted.shown.empty());
    EXPECT_TRUE(scripted.fileRequests.empty());
}
