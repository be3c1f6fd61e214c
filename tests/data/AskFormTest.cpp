// The channel-selection dialog: remembered defaults, Cancel, missing files and previews.
#include "../data/LoadTestSupport.h"

#include "data/AskForm.h"
#include "data/load.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A header set of three channels in a private folder, analysed up to the point where the dialog
// is asked: the state the dialog gets from a real load.
class AskFormTest : public ::testing::Test
{
protected:
    void SetUp() override { ini = std::make_unique<IniFile>(folder.path("vovizid.ini")); }

    // Channels "Topo", "Current", "Spec"; `missing` names data files not written.
    QString writeSet(const QStringList &missing = {}, QByteArray xPixel = "4",
                     QByteArray yPixel = "2")
    {
        HeaderSpec h;
        h.xPixel = xPixel;
        h.yPixel = yPixel;
        h.xRange = "100";
        h.yRange = "50";
        h.blocks = {{"scan_topo.int", "Topo", "2", "nm", "0"},
                    {"scan_cur.sin", "Current", "1", "nA", ""},
                    {"scan_spec.dat", "Spec", "1", "V", ""}};
        const int count = xPixel.toInt() * yPixel.toInt();
        QByteArray ints, floats;
        for (int i = 0; i < count; ++i) {
            ints += int32Bytes({i * 10});
            floats += float32Bytes({float(count - i)});
        }
        if (!missing.contains("scan_topo.int"))
            folder.write("scan_topo.int", ints);
        if (!missing.contains("scan_cur.sin"))
            folder.write("scan_cur.sin", floats);
        if (!missing.contains("scan_spec.dat"))
            folder.write("scan_spec.dat",
                         "x\ty\tz\tI\r\nV\tV\tV\tA\r\n1\t2\t3\t4\r\n"
                         "1\t2\t3\t6\r\n1\t2\t3\t5\r\n");
        return folder.write("scan.txt", newLayoutHeader(h));
    }

    // Reads the header as a load does and returns the state offered to the dialog.
    void analyse(TLoadState &state, const QStringList &headers)
    {
        // Capture the state as the dialog would get it, without choosing.
        struct Capture : ChannelChooser
        {
            std::vector<int> chooseChannels(TLoadState &) override { return {1, 2, 3}; }
        } capture;
        state.PrepareFileList(headers);
        ScopedScriptedDialogs quiet;
        state.AnalyseHeaderFile(capture);
        // AnalyseHeaderFile pruned to all three, which leaves the lists as offered.
        ASSERT_EQ(state.SubfileCount, 3);
    }

    static QString key(const TLoadState &state, int k)
    {
        return defaultCheckedKey(state.SubfileCaptions[size_t(k)]);
    }

    QuelnorFolder folder;
    std::unique_ptr<IniFile> ini;
};

// Presses a button of the dialog once it runs its own event loop.
void pressWhenShown(TAskForm2 &dialog, std::function<void()> action)
{
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        ASSERT_TRUE(dialog.isVisible());
        action();
    });
}

TEST_F(AskFormTest, RemembersTheChoicePerCaptionAndOffersItNextTime)
{
    TLoadState state;
    analyse(state, {writeSet()});
    {
        TAskForm2 dialog(*ini);
        pressWhenShown(dialog, [&] {
            dialog.ChannelCheckBoxes[2]->setChecked(false);
            dialog.LoadButton->click();
        });
        EXPECT_EQ(dialog.chooseChannels(state), (std::vector<int> {1, 3}));
        EXPECT_EQ(dialog.windowTitle(), "Load scan.txt");
    }
    EXPECT_TRUE(ini->ReadBool("DefaultChecked", key(state, 1), false));
    EXPECT_FALSE(ini->ReadBool("DefaultChecked", key(state, 2), true));

    TAskForm2 again(*ini);
    again.buildChannelList(state);
    ASSERT_EQ(again.ChannelCheckBoxes.size(), 4u);
    EXPECT_TRUE(again.ChannelCheckBoxes[1]->isChecked());
    EXPECT_FALSE(again.ChannelCheckBoxes[2]->isChecked());
    EXPECT_TRUE(again.ChannelCheckBoxes[3]->isChecked());
}

TEST_F(AskFormTest, AmpersandInACaptionIsShownAndRememberedLiterally)
{
    const QString header = writeSet();
    writeFile(header, readFile(header).replace("Current", "I&V"));
    TLoadState state;
    analyse(state, {header});
    ASSERT_EQ(state.SubfileCaptions[2], "I&V");
    TAskForm2 dialog(*ini);
    pressWhenShown(dialog, [&] {
        // Shown as "I&V", not as "IV" with an underlined V.
        EXPECT_EQ(dialog.ChannelCheckBoxes[2]->text(), "I&&V");
        dialog.ChannelCheckBoxes[2]->setChecked(false);
        dialog.LoadButton->click();
    });
    EXPECT_EQ(dialog.chooseChannels(state), (std::vector<int> {1, 3}));
    EXPECT_FALSE(ini->ReadBool("DefaultChecked", defaultCheckedKey("I&V"), true));
    EXPECT_TRUE(ini->ReadBool("DefaultChecked", defaultCheckedKey("I&&V"), true));
}

TEST_F(AskFormTest, CancelChoosesNothingAndRemembersEveryBoxAsUnchecked)
{
    TLoadState state;
    analyse(state, {writeSet()});
    TAskForm2 dialog(*ini);
    pressWhenShown(dialog, [&] { dialog.CancelButton->click(); });
    EXPECT_TRUE(dialog.chooseChannels(state).empty());
    for (int k = 1; k <= 3; ++k)
        EXPECT_FALSE(ini->ReadBool("DefaultChecked", key(state, k), true)) << k;
}

TEST_F(AskFormTest, EscapeCancelsWhileTheCloseBoxKeepsTheBoxes)
{
    TLoadState state;
    analyse(state, {writeSet()});
    {
        TAskForm2 dialog(*ini);
        pressWhenShown(dialog, [&] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &escape);
        });
        EXPECT_TRUE(dialog.chooseChannels(state).empty());
    }
    ini->EraseSection("DefaultChecked");
    TAskForm2 dialog(*ini);
    pressWhenShown(dialog, [&] {
        dialog.ChannelCheckBoxes[1]->setChecked(false);
        dialog.close();
    });
    EXPECT_EQ(dialog.chooseChannels(state), (std::vector<int> {2, 3}));
}

TEST_F(AskFormTest, MissingDataFileIsRedDisabledAndNeverChosen)
{
    TLoadState state;
    analyse(state, {writeSet({"scan_cur.sin"})});
    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    QCheckBox *missing = dialog.ChannelCheckBoxes[2];
    EXPECT_FALSE(missing->isEnabled());
    EXPECT_FALSE(missing->isChecked());
    const QString missingCaption
        = state.SubfileCaptions[2] + QString::fromUtf8(" - File doesn\u00b4t exist!");
    EXPECT_EQ(missing->text(), missingCaption);
    EXPECT_EQ(missing->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::red));

    dialog.BitBtn2Click();
    dialog.BitBtn1Click(); // "All" leaves the disabled box alone
    EXPECT_FALSE(missing->isChecked());
    EXPECT_TRUE(dialog.ChannelCheckBoxes[1]->isChecked());
    EXPECT_EQ(dialog.takeChoice(), (std::vector<int> {1, 3}));
    EXPECT_FALSE(ini->ReadBool("DefaultChecked", defaultCheckedKey(missingCaption), true));
}

TEST_F(AskFormTest, PreviewsNeverComeFromOutsideTheHeadersFolder)
{
    // A header in a sub-folder names a file of the folder above, beside which lies a picture.
    ASSERT_TRUE(QDir(folder.folder()).mkdir("set"));
    QImage outside(8, 8, QImage::Format_RGB888);
    outside.fill(Qt::yellow);
    ASSERT_TRUE(outside.save(folder.path("outside.bmp")));
    folder.write("outside.int", int32Bytes({1, 2, 3, 4}));
    folder.write("set/inside.int", int32Bytes({1, 2, 3, 4}));
    HeaderSpec h;
    h.blocks = {{"../outside.int", "Out", "1", "nm", ""}, {"inside.int", "In", "1", "nm", ""}};
    TLoadState state;
    state.PrepareFileList({folder.write("set/scan.txt", newLayoutHeader(h))});
    ScopedScriptedDialogs quiet;
    AllChannelsChooser all;
    state.AnalyseHeaderFile(all);
    ASSERT_EQ(state.SubfileCount, 2);

    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    ASSERT_EQ(dialog.ImageList1.size(), 2u);
    EXPECT_TRUE(dialog.ImageList1[0].isNull());
    EXPECT_FALSE(dialog.ChannelCheckBoxes[1]->isEnabled());
    EXPECT_FALSE(dialog.ImageList1[1].isNull());
}

TEST_F(AskFormTest, SeriesCaptionsCarryTheFileCount)
{
    const QString first = writeSet();
    const QString second = folder.write("scan2.txt", readFile(first));
    const QString third = folder.write("scan3.txt", readFile(first));
    TLoadState state;
    analyse(state, {first, second, third});
    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    EXPECT_EQ(dialog.windowTitle(), "Load 3 files");
    // Of fixed size, without a maximise button.
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.ChannelCheckBoxes[1]->text(), state.SubfileCaptions[1] + " [3]");
    EXPECT_EQ(dialog.ChannelCheckBoxes[1]->toolTip(), state.SubfileCaptions[1] + " [3]");
    EXPECT_TRUE(state.SubfileCaptions[1].contains("Topo"));
}

// The key is the caption as shown; only what would change how its line reads back is escaped.
TEST(AskFormKey, KeyIsTheCaptionAsShown)
{
    const struct
    {
        QString caption;
        QString key;
    } cases[] = {
        {"Topography [3]", "Topography [3]"},
        {"plain text", "plain text"},
        {"100%", "100%"},
        {"[Open]", "[Open]"},
        {"a;b#c", "a;b#c"},
        {"a=b", "a%3Db"},
        {";comment", "%3Bcomment"},
        {"#note", "%23note"},
        {" padded ", "%20padded%20"},
        {"two\nlines\r", "two%0Alines%0D"},
        {"a%3Db", "a%253Db"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultCheckedKey(c.caption), c.key) << c.caption.toStdString();

    QuelnorFolder folder;
    const QString path = folder.path("vovizid.ini");
    {
        IniFile ini(path);
        ini.WriteBool("DefaultChecked", defaultCheckedKey("Topography [3]"), false);
    }
    EXPECT_TRUE(readFile(path).contains("\nTopography [3]=0\n")) << readFile(path).toStdString();
}

// Captions are free text from a header: one that holds '=', '[', ';' or blanks at its ends must
// come back as its own key and must not plant a section or comment line in the settings file.
TEST(AskFormKey, CaptionsWithSpecialCharactersRoundTripWithoutCorruptingTheFile)
{
    QuelnorFolder folder;
    const QString path = folder.path("vovizid.ini");
    const QStringList captions = {"a=b", "[Open]", ";comment", " padded ", "100%",
                                  "plain text", "padded", "a%3Db"};
    {
        IniFile ini(path);
        for (const QString &caption : captions)
            ini.WriteBool("DefaultChecked", defaultCheckedKey(caption), false);
        ini.WriteString("Open", "Path", "/data");
    }
    IniFile reread(path);
    for (const QString &caption : captions)
        EXPECT_FALSE(reread.ReadBool("DefaultChecked", defaultCheckedKey(caption), true))
            << caption.toStdString();
    EXPECT_EQ(reread.ReadSection("DefaultChecked").size(), captions.size());
    EXPECT_EQ(reread.ReadString("Open", "Path", ""), "/data");
}

TEST_F(AskFormTest, PreviewsComeFromPicturesBesideTheDataElseFromTheDataElseFromTheTable)
{
    TLoadState state;
    analyse(state, {writeSet({}, "64", "32")});
    // A bitmap beside the Topo file, twice as wide as high.
    QImage wide(40, 20, QImage::Format_RGB888);
    wide.fill(Qt::yellow);
    ASSERT_TRUE(wide.save(folder.path("scan_topo.bmp")));
    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    ASSERT_EQ(dialog.ImageList1.size(), 3u);
    for (const QImage &preview : dialog.ImageList1) {
        ASSERT_FALSE(preview.isNull());
        EXPECT_EQ(preview.size(), QSize(TAskForm2::PreviewSize, TAskForm2::PreviewSize));
    }
    const QImage &picture = dialog.ImageList1[0];
    // Aspect kept: grey bands above and below, the picture in the middle.
    EXPECT_EQ(picture.pixelColor(105, 5), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(picture.pixelColor(105, 105), QColor(Qt::yellow));

    // The Current data rendered: x range 100, y range 50 leaves grey bands as well, and the
    // values decrease along the rows, so the rendered part is not one colour.
    const QImage &data = dialog.ImageList1[1];
    EXPECT_EQ(data.pixelColor(105, 5), QColor(0x80, 0x80, 0x80));
    EXPECT_NE(data.pixelColor(2, 105), data.pixelColor(208, 105));

    // The table's chart is drawn; it is no plain image of one colour.
    const QImage &chart = dialog.ImageList1[2];
    EXPECT_NE(chart.pixelColor(1, 1), chart.pixelColor(105, 105));
}

TEST_F(AskFormTest, TablePreviewOfExtremeValuesHasADrawableRange)
{
    TLoadState state;
    analyse(state, {writeSet()});
    // Values at both ends of the double range, and a table whose points are all equal.
    for (const QByteArray &values :
         {QByteArray("1e308\r\n1\t2\t3\t-1e308\r\n"), QByteArray("7\r\n1\t2\t3\t7\r\n")}) {
        folder.write("scan_spec.dat", "x\ty\tz\tI\r\nV\tV\tV\tA\r\n1\t2\t3\t" + values);
        TAskForm2 dialog(*ini);
        dialog.buildChannelList(state);
        const auto axes = dialog.Chart1->chart()->axes(Qt::Vertical);
        ASSERT_FALSE(axes.isEmpty());
        const auto *axis = qobject_cast<QValueAxis *>(axes.first());
        ASSERT_TRUE(axis);
        EXPECT_LT(axis->min(), axis->max());
        EXPECT_TRUE(std::isfinite(axis->max() - axis->min())) << axis->min() << " " << axis->max();
    }
}

TEST_F(AskFormTest, JpegPreviewFillsTheSquareAndBadPicturesFallBackToTheData)
{
    TLoadState state;
    analyse(state, {writeSet()});
    QImage wide(40, 20, QImage::Format_RGB888);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(folder.path("scan_topo.jpg"), "JPG"));
    folder.write("scan_cur.bmp", "BM not really a bitmap");
    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    ASSERT_EQ(dialog.ImageList1.size(), 3u);
    const QColor corner = dialog.ImageList1[0].pixelColor(2, 2);
    EXPECT_LT(corner.red(), 40);
    EXPECT_GT(corner.blue(), 200);
    // The unreadable bitmap gives way to the rendered data, still one entry for the channel.
    EXPECT_FALSE(dialog.ImageList1[1].isNull());
}

TEST_F(AskFormTest, AbsurdSizesAndShortFilesGiveBlankPreviewsWithoutReadingPastTheEnd)
{
    for (const int columns : {200000, 0, -3, 64}) {
        TLoadState state;
        analyse(state, {writeSet({}, "64", "64")});
        // A damaged header's size, and data files holding fewer values than it claims.
        state.ScanPara.xPixel = columns;
        folder.write("scan_topo.int", int32Bytes({1, 2, 3}));
        folder.write("scan_cur.sin", float32Bytes({1.5f}));
        TAskForm2 dialog(*ini);
        dialog.buildChannelList(state);
        EXPECT_EQ(dialog.ImageList1.size(), 3u) << columns;
    }
    // A pipe in place of a data file must not make the dialog wait for a writer.
    TLoadState state;
    analyse(state, {writeSet()});
    QFile::remove(folder.path("scan_topo.int"));
    ASSERT_EQ(mkfifo(folder.path("scan_topo.int").toLocal8Bit().constData(), 0600), 0);
    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    EXPECT_EQ(dialog.ImageList1.size(), 3u);
}

TEST_F(AskFormTest, MovingOverABoxShowsItsPreview)
{
    TLoadState state;
    analyse(state, {writeSet()});
    TAskForm2 dialog(*ini);
    dialog.buildChannelList(state);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dialog.ChannelCheckBoxes[3], &enter);
    EXPECT_EQ(dialog.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
              dialog.ImageList1[2]);
}

} // namespace
