// Tests of the Import ASCII dialog driven through its controls, with a stand-in image window.
#include "data/ImportASCIIForm.h"

#include "PostedInput.h"
#include "TestUtil.h"
#include "data/ImageDocument.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "data/Settings.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What the stand-in window saw; outlives the window object the dialog owns during an import.
struct WindowState
{
    ImageDocument doc;
    QString name;
    // Handed out by document() only while alive is true; the opener gives it one channel named
    // after the caption before the fill runs.
    bool alive = true;
    // Set by the opener to the negation of the fill's result, or by its scope guard alone when the
    // fill throws, so a failed or cancelled import leaves discarded true and finished false.
    bool discarded = false;
    bool finished = false;
    // Copied from the document's ScanInfoLines only after a successful fill, so it stays empty for
    // a failed import.
    QStringList header;
    // Every percent passed to setProgress, in call order; the successful import test expects the
    // last one to be 0.
    std::vector<int> progress;
    // Run after the percent is recorded, so a test can act in the middle of an import, such as
    // clicking Cancel or clearing alive.
    std::function<void(int)> onProgress;
};

// Window that keeps everything it sees in a WindowState shared with the fixture, so the record
// survives the FakeWindow object, which lives only on the opener's stack during one fill.
class FakeWindow : public AsciiImportWindow
{
public:
    explicit FakeWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) { }
    // Clearing alive turns the next document() call into nullptr, which the tests use as a window
    // closed while the import runs.
    ImageDocument *document() override { return state_->alive ? &state_->doc : nullptr; }
    QWidget *widget() override { return nullptr; }
    void setProgress(int percent) override
    {
        // Recorded before the hook runs, so the hook may stop the import and the percent that led
        // to it still appears in the list.
        state_->progress.push_back(percent);
        if (state_->onProgress)
            state_->onProgress(percent);
    }

private:
    std::shared_ptr<WindowState> state_;
};

class ImportASCIIFormTest : public ::testing::Test
{
protected:
    // Settings and the window opener are installed before the dialog is built, so its constructor
    // already reads the test's empty ini file and any import reaches the opener.
    void SetUp() override
    {
        // A fresh temporary folder per test keeps each test's settings apart and starts every test
        // with the defaults.
        ini = std::make_unique<IniFile>(dir.filePath("vovizid.ini"));
        setSettings(ini.get());
        // Opens a window as the program's opener does: kept when the fill succeeds, closed
        // ("discarded") when it fails or throws.
        TImportASCIIForm::WindowOpener
            = [this](const QString &name, const QString &channel, const AsciiImportFill &fill) {
                  // A new record per opened window, so after several imports state describes only
                  // the last one.
                  state = std::make_shared<WindowState>();
                  state->name = name;
                  state->doc.setChannelCount(1);
                  state->doc.ChannelNames[0] = channel;
                  // Runs before the fill so a test can install onProgress on the record the window
                  // will report to.
                  if (beforeImport)
                      beforeImport(*state);
                  FakeWindow window(state);
                  // If the fill throws, the guard still marks the window discarded; dismissing it
                  // after a normal return leaves the flags to the two lines below.
                  auto discardOnThrow = qScopeGuard([this] { state->discarded = true; });
                  const bool filled = fill(window);
                  discardOnThrow.dismiss();
                  state->finished = filled;
                  state->discarded = !filled;
                  if (filled)
                      state->header = state->doc.ScanInfoLines;
                  return filled;
              };
        // The QPointer member becomes null once the dialog is deleted, which is how the tests see
        // that a successful import closed and destroyed it.
        form = new TImportASCIIForm;
        form->show();
    }
    void TearDown() override
    {
        // The dialog may already be destroyed after a successful import, so it is closed only
        // while the pointer is live.
        if (form)
            form->close();
        // Flushing deferred deletions destroys a closed dialog before the opener and settings it
        // could still use are cleared.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The static opener captures this fixture, so it is cleared before the fixture goes away.
        TImportASCIIForm::WindowOpener = nullptr;
        setSettings(nullptr);
    }

    // Writes the bytes into the temporary folder; the default name shows up in headers as
    // "table.txt.sin" or "table.txt.int".
    QString file(const QByteArray &bytes, const QString &name = "table.txt")
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Sends only a key press, synchronously, with no release event.
    static void key(QWidget *w, int code, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }

    // The numeric edits take over their text only on Return, so setText alone would leave the
    // dialog's value unchanged.
    static void enter(NumericEdit *edit, const QString &text)
    {
        edit->setText(text);
        key(edit, Qt::Key_Return);
    }

    // Copies every pixel of the first picture of the first channel; only valid after an import
    // created state and a picture.
    std::vector<double> values() const
    {
        const TSXMPicture &p = *state->doc.Pictures[0][0];
        return {p.values(), p.values() + p.pixelCount()};
    }

    // Records the texts of shown messages and the file requests, and answers open requests from
    // openAnswers, so no real dialog blocks a test.
    ScopedScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    QPointer<TImportASCIIForm> form;
    std::shared_ptr<WindowState> state;
    std::function<void(WindowState &)> beforeImport;
};

} // namespace

// With an empty settings file: integer data, tab between values, line end between rows, dot as
// decimal separator.
TEST_F(ImportASCIIFormTest, StartsWithTheDefaults)
{
    EXPECT_TRUE(form->IntRadioBtn->isChecked());
    EXPECT_TRUE(form->TabRadioBtn->isChecked());
    EXPECT_TRUE(form->EnterRadioBtn2->isChecked());
    EXPECT_EQ(form->DecSepDropDown->currentText(), ".");
    EXPECT_EQ(form->XRangeEdit->text(), "1.0");
    EXPECT_EQ(form->ZBiasEdit->text(), "0.0");
    EXPECT_EQ(form->XRange, 1);
    EXPECT_EQ(form->windowTitle(), "Import ASCII");
}

TEST_F(ImportASCIIFormTest, ImportsATableIntoANewWindowWithItsHeader)
{
    ASSERT_TRUE(form->openFile(file("1\t2\t3\r\n4\t5\t6\r\n", "scan.txt")));
    EXPECT_EQ(form->CaptionEdit->text(), "scan");
    // The memo shows the file's CR LF line ends as plain LF.
    EXPECT_EQ(form->FileMemo->toPlainText(), "1\t2\t3\n4\t5\t6\n");
    // With scale 2 and bias 1 the values become 2*v+1, so the file's 1 through 6 turn into 3
    // through 13.
    enter(form->ZScaleEdit, "2");
    enter(form->ZBiasEdit, "1");
    form->ZUnitEdit->setText("nm");
    form->OKBtn->click();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->finished);
    EXPECT_FALSE(state->discarded);
    // The window is named after the whole file name, while the caption and channel name drop the
    // suffix.
    EXPECT_EQ(state->name, "scan.txt");
    EXPECT_EQ(state->doc.ChannelNames[0], "scan");
    EXPECT_EQ(values(), (std::vector<double> {3, 5, 7, 9, 11, 13}));
    const TScanPara &para = state->doc.Pictures[0][0]->ScanPara;
    EXPECT_EQ(para.Scale, 2);
    EXPECT_EQ(para.Offset, 1);
    EXPECT_EQ(para.PhysUnit, "nm");
    EXPECT_EQ(para.Speed, 1);
    // The header has 36 lines; the file's 3 columns give xPixel 3 and its 2 rows give yPixel 2.
    ASSERT_EQ(state->header.size(), 36);
    EXPECT_EQ(state->header[22], "xPixel     :    3");
    EXPECT_EQ(state->header[23], "yPixel     :    2");
    // The ".int" suffix follows from integer data, the default mode.
    EXPECT_EQ(state->header[30], "FileName : scan.txt.int");
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(state->progress.back(), 0);
    // After a successful import the dialog removes itself once deferred deletions run.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(ImportASCIIFormTest, CommaSeparatorIsReadAndTheHeaderKeepsDots)
{
    form->openFile(file("1,5 -2,25\n3 4\n"));
    form->FloatRadioBtn->setChecked(true);
    form->SpaceRadioBtn->setChecked(true);
    form->DecSepDropDown->setCurrentIndex(1);
    // A value typed with a comma under the comma separator is accepted and shown with a dot, and
    // the header below writes 2.5 with a dot as well.
    enter(form->XRangeEdit, "2,5");
    EXPECT_EQ(form->XRangeEdit->text(), "2.5");
    EXPECT_EQ(form->XRangeEdit->state(), NumericEdit::State::Accepted);
    form->OKBtn->click();
    ASSERT_TRUE(state && state->finished) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(values(), (std::vector<double> {1.5, -2.25, 3, 4}));
    EXPECT_EQ(state->header[16], "XScanRange :    2.5");
    EXPECT_EQ(state->header[30], "FileName : table.txt.sin");
}

TEST_F(ImportASCIIFormTest, FailedImportsCloseTheirWindowAndKeepTheDialog)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // True when the failure comes from reading values inside the opened window, false when the
        // shape check refuses the file before any window is opened.
        bool createsWindow;
        QString message;
    } cases[] = {
        {"ragged", "1\t2\t3\r4\t5\r6", false, "Line 2 holds 2 values, the first line 3!"},
        {"integer mode reads a float", "1\t2\r\n3\t4.5\r\n", true, "\"4.5\" is no valid Integer!"},
        {"empty file", "", false, "The file holds no values!"},
        {"byte-order mark only", "\xEF\xBB\xBF", false, "The file holds no values!"},
        {"blank lines only", "\r\n\r\n", false, "The file holds no values!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so a case that opens no window is not judged by the window of the case before.
        state.reset();
        dialogs.clear();
        form->openFile(file(c.bytes));
        form->OKBtn->click();
        ASSERT_FALSE(dialogs.texts().isEmpty());
        EXPECT_EQ(dialogs.texts().last(), c.message);
        EXPECT_EQ(bool(state), c.createsWindow);
        if (state) {
            EXPECT_TRUE(state->discarded);
            EXPECT_FALSE(state->finished);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A failed import keeps the dialog alive and lets OK be clicked again.
        ASSERT_FALSE(form.isNull());
        EXPECT_TRUE(form->OKBtn->isEnabled());
    }
}

TEST_F(ImportASCIIFormTest, OkWithoutAFileLeavesThePictureToRefuseNoRows)
{
    // With no file chosen the opener is still called and the picture refuses zero rows, showing
    // these two messages in order.
    form->OKBtn->click();
    EXPECT_EQ(
        dialogs.texts(),
        (QStringList {"Can't get memory!", "An Error occured while installing the Picture!"}));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->discarded);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form.isNull());
}

TEST_F(ImportASCIIFormTest, ControlsAreDisabledWhileImportingAndCancelStops)
{
    QByteArray bytes;
    // Fifty rows give enough progress steps for a hook to act in the middle of the import.
    for (int r = 0; r < 50; ++r)
        bytes += "1\t2\r\n";
    form->openFile(file(bytes));
    bool checked = false;
    beforeImport = [this, &checked](WindowState &s) {
        s.onProgress = [this, &checked](int percent) {
            // Checks and clicks only once, at the first step of 40 percent or more; checked also
            // proves afterwards that the hook ran.
            if (percent < 40 || checked)
                return;
            checked = true;
            EXPECT_FALSE(form->OKBtn->isEnabled());
            EXPECT_FALSE(form->OpenBtn->isEnabled());
            EXPECT_TRUE(form->CancelBtn->isEnabled());
            EXPECT_TRUE(form->importing());
            // The click is sent synchronously from inside setProgress, that is, while the import
            // is still running.
            form->CancelBtn->click();
        };
    };
    form->OKBtn->click();
    EXPECT_TRUE(checked);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->discarded);
    EXPECT_FALSE(state->finished);
    // A cancelled import shows no message and gives the controls back.
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(form->OKBtn->isEnabled());
    EXPECT_FALSE(form->importing());
}

TEST_F(ImportASCIIFormTest, AWindowClosedDuringTheImportStopsIt)
{
    QByteArray bytes;
    for (int r = 0; r < 50; ++r)
        bytes += "1\t2\r\n";
    form->openFile(file(bytes));
    beforeImport = [](WindowState &s) {
        s.onProgress = [&s](int percent) {
            // From 20 percent on document() returns nullptr, which stops the import and discards
            // the window without setting finished.
            if (percent >= 20)
                s.alive = false;
        };
    };
    form->OKBtn->click();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->finished);
    EXPECT_TRUE(state->discarded);
}

TEST_F(ImportASCIIFormTest, NumberEditsNeedEnter)
{
    NumericEdit *x = form->XRangeEdit;
    x->setFocus();
    // A typed key alone only marks the edit as Typing and leaves XRange at 1.
    key(x, Qt::Key_5, "5");
    EXPECT_EQ(x->state(), NumericEdit::State::Typing);
    EXPECT_EQ(form->XRange, 1);
    enter(x, "abc");
    EXPECT_EQ(x->state(), NumericEdit::State::Invalid);
    EXPECT_EQ(form->XRange, 1);
    // "nan" parses as a number for some parsers but is refused here just like text.
    enter(x, "nan");
    EXPECT_EQ(x->state(), NumericEdit::State::Invalid);
    enter(form->YBiasEdit, "-0.5");
    EXPECT_EQ(form->YBias, -0.5);
    // The header shown in the memo is built from the current values, so the accepted YBias of -0.5
    // appears as yCenter.
    form->ShowHeaderItemClick();
    EXPECT_TRUE(form->FileMemo->toPlainText().contains("yCenter    :     -0.5"));
    EXPECT_TRUE(form->ShowHeaderItem->isChecked());
}

TEST_F(ImportASCIIFormTest, ChoicesAreStoredOnCloseAndRestored)
{
    form->FloatRadioBtn->setChecked(true);
    form->SpaceRadioBtn->setChecked(true);
    form->TabRadioBtn2->setChecked(true);
    form->DecSepDropDown->setCurrentIndex(1);
    form->close();
    // The delimiters are stored as character codes: 32 for space, 9 for tab.
    EXPECT_EQ(ini->ReadString("ImportAscii", "Delimiter1", ""), "32");
    EXPECT_EQ(ini->ReadString("ImportAscii", "Delimiter2", ""), "9");
    EXPECT_EQ(ini->ReadString("ImportAscii", "DecimalSeparator", ""), ",");
    EXPECT_FALSE(ini->ReadBool("ImportAscii", "DataTypeInt", true));

    // A new dialog reads the stored choices back from the same ini file.
    form = new TImportASCIIForm;
    EXPECT_TRUE(form->FloatRadioBtn->isChecked());
    EXPECT_TRUE(form->SpaceRadioBtn->isChecked());
    EXPECT_TRUE(form->TabRadioBtn2->isChecked());
    EXPECT_EQ(form->DecSepDropDown->currentIndex(), 1);
    EXPECT_EQ(form->format().decimalSeparator, ',');

    // Hand-edited nonsense (or a blank the file trimmed away) gives the defaults.
    form->close();
    // Values the dialog cannot map fall back to tab, line end and a dot.
    ini->WriteString("ImportAscii", "Delimiter1", "xyz");
    ini->WriteString("ImportAscii", "Delimiter2", ";");
    ini->WriteString("ImportAscii", "DecimalSeparator", "");
    form = new TImportASCIIForm;
    EXPECT_TRUE(form->TabRadioBtn->isChecked());
    EXPECT_TRUE(form->EnterRadioBtn2->isChecked());
    EXPECT_EQ(form->format().decimalSeparator, '.');

    // The dialog offers three value delimiters; a comma or semicolon stored by an earlier
    // version falls back to the default.
    form->close();
    for (const char *stored : {",", ";"}) {
        ini->WriteString("ImportAscii", "Delimiter1", stored);
        form = new TImportASCIIForm;
        // The value group holds exactly three radio buttons, so a stored comma or semicolon has no
        // button to check.
        EXPECT_EQ(form->Delimiter1Group->findChildren<QRadioButton *>().size(), 3) << stored;
        EXPECT_TRUE(form->TabRadioBtn->isChecked()) << stored;
        EXPECT_EQ(form->format().valueDelimiter, AsciiDelimiter::Tab) << stored;
        form->close();
    }
    // Leaves a live dialog for TearDown to close.
    form = new TImportASCIIForm;
}

TEST_F(ImportASCIIFormTest, OpenDialogStartsInTheStoredFolderAndStoresTheNewOne)
{
    const QString path = file("1\r\n");
    ini->WriteString("ImportAscii", "Path", "/some/folder/");
    // The scripted answer picks the file just written, whose folder is the temporary folder.
    dialogs.openAnswers = {{path}};
    form->OpenBtn->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].folder, "/some/folder/");
    EXPECT_EQ(dialogs.fileRequests[0].filter, "ASCII file (*.txt)");
    // After the choice, the chosen file's folder, with a trailing slash, replaces the stored one.
    EXPECT_EQ(ini->ReadString("ImportAscii", "Path", ""), dir.path() + "/");
    // Only the file name, without its folder, is kept as ImportFileName.
    EXPECT_EQ(form->ImportFileName, "table.txt");
}

// A Cancel clicked while the last row is read, and handled only once every row is in (it waited in
// the queue past the import's last look at the rows): the import stops, its window goes, and the
// click, which belonged to the import, does not close the dialog once the import is over. The
// click is posted as the window system delivers it.
TEST_F(ImportASCIIFormTest, ACancelWhileTheLastRowIsReadStopsTheImportAndKeepsTheDialog)
{
    QByteArray bytes;
    for (int r = 0; r < 50; ++r)
        bytes += "1\t2\r\n";
    form->openFile(file(bytes));
    bool posted = false;
    beforeImport = [this, &posted](WindowState &s) {
        s.onProgress = [this, &posted](int percent) {
            // The step before the last of 50 rows.
            if (percent == 98 && !posted) {
                // Posted, not sent, so the click waits in the event queue instead of running
                // inside setProgress.
                postClick(form->CancelBtn);
                posted = true;
            }
        };
    };
    form->OKBtn->click();
    // Delivers the queued click once OK's click handler has returned.
    QApplication::processEvents();
    // Had the late click closed the dialog, its deferred deletion would run here and form would
    // turn null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(posted);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->discarded);
    EXPECT_FALSE(state->finished);
    ASSERT_TRUE(form) << "the dialog closed";
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->importing());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}
