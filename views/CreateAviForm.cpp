// The movie maker window: frame capture under a long operation, the column lists and their
// editing, the rate and column-count edits, the layout with the square preview, Create AVI,
// Test AVI and Save List.
#include "views/CreateAviForm.h"

#include "data/FileNames.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "shell/AppSettings.h"
#include "shell/ScreenPlacement.h"
#include "shell/ToolRegistry.h"
#include "shell/WaitCursor.h"
#include "views/AviPlayerWidget.h"
#include "views/SeriesListWriter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <algorithm>

namespace {

// Help context shared by the window's base and the tool registration in registerCreateAviTool.
constexpr int HelpContextMovie = 3;
// Settings section holding every key this window reads and writes, except the list folder under
// "Save".
const QString Section = QStringLiteral("AviWindow");
constexpr int Gap = 13;       // between groups of controls
constexpr int LabelGap = 3;   // between an edit and its label
constexpr int ListWidth = 213;
// Left edge of the square picture: just right of the ListWidth-wide frame list.
constexpr int ImageLeft = 216;
constexpr int TabHeight = 24;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int EditHeight = 21;
constexpr int RateTop = 8;
constexpr int ColumnsTop = 36;
constexpr int TitleTop = 64;
constexpr int TitleStep = 28;
// 64 + 4 × 28 = 176, the row below the fourth title edit.
constexpr int ShowTimeTop = TitleTop + 4 * TitleStep;
// The controls' column needs this much client height: Show Time, then two button rows.
constexpr int MinClientHeight = ShowTimeTop + 20 + 3 * Gap + 2 * ButtonHeight;
constexpr int DeleteKey = Qt::Key_Delete;

// The list of frames: accepts every drag; its own entries move, a dropped image window's
// picture fills the shown column, anything else is ignored.
class FrameListBox : public QListWidget
{
public:
    // Single selection makes currentRow the entry being dragged, which dropEvent moves.
    explicit FrameListBox(TCreateAviForm *form) : QListWidget(form), form_(form)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

protected:
    // Every drag is accepted here, so that dropEvent alone decides what a drop does.
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }

    void dropEvent(QDropEvent *event) override
    {
        event->setDropAction(Qt::CopyAction); // the list moves nothing by itself
        event->accept();
        // Drop point in the list's viewport coordinates, used to find the target row.
        const QPoint at = event->position().toPoint();
        if (event->source() == this) {
            const QModelIndex under = indexAt(at);
            // Target row: the row under the cursor, or else 0 above the first row, or else the
            // last row. For example, a drop below the last of 5 entries gives row 4.
            const int to = under.isValid() ? under.row() : at.y() < 1 ? 0 : count() - 1;
            form_->moveFrame(currentRow(), to);
            return;
        }
        // A drop from elsewhere that is not an image window is accepted but changes nothing.
        if (!event->mimeData()->hasFormat(ImageWindowMimeType))
            return;
        // A drop is ignored when the mime data names no image window.
        if (TMDIChild *window = form_->context().draggedImageWindow(event->mimeData()))
            form_->dropImageWindow(window);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Delete goes to the form, which removes the entry from both the column and the list.
        // Every other key keeps the list's own handling.
        if (event->key() == DeleteKey) {
            form_->PictureListBoxKeyDown(event->key());
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    TCreateAviForm *form_;
};

// Whitespace is trimmed: " 12 " gives 12, while "1.5" or "abc" give nullopt.
std::optional<int> integerOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// The image window of the context becomes the base's window. FormCreate must follow to fill the
// first column.
TCreateAviForm::TCreateAviForm(const ToolContext &context)
    : ToolWindow(context.imageWindow(), QString(), HelpContextMovie, Section), context_(context)
{
    setObjectName(QStringLiteral("CreateAviForm"));
    setWindowTitle(QStringLiteral("Create AVI"));
    buildControls();
    readSettings();
}

// The preview player is deleted with the window.
TCreateAviForm::~TCreateAviForm() { closePreviewWindow(); }

void TCreateAviForm::buildControls()
{
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    PictureListBox = new FrameListBox(this);
    named(PictureListBox, "PictureListBox");
    // A row change shows that entry's picture, through PictureListBoxClick.
    connect(PictureListBox, &QListWidget::currentRowChanged, this,
            [this] { PictureListBoxClick(); });
    Image1 = new QLabel(this);
    named(Image1, "Image1");
    // The picture is stretched to the label, which LayoutControls makes a square of the client
    // height.
    Image1->setScaledContents(true);
    PageControl1 = new QTabBar(this);
    named(PageControl1, "PageControl1");
    // Hidden until SetColumnCount has more than one column. shownColumn then reads 0.
    PageControl1->hide();
    connect(PageControl1, &QTabBar::currentChanged, this,
            [this](int index) { PageControl1PageChanged(index); });

    // Labels[0] to [2] belong to the rate and column-count edits, and [3] to [6] to the title
    // edits. ShowTitleEdits and controlsRight rely on this order.
    const char *labelTexts[] = {"Rate:", "Hz", "number of pictures", "Titel for picture 1",
                                "Titel for picture 2", "Titel for picture 3",
                                "Titel for picture 4"};
    for (int i = 0; i < 7; ++i) {
        Labels[size_t(i)] = new QLabel(QString::fromLatin1(labelTexts[i]), this);
        Labels[size_t(i)]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    }
    RateEdit = new QLineEdit(this);
    named(RateEdit, "RateEdit");
    connect(RateEdit, &QLineEdit::textChanged, this, [this] { RateEditChange(); });
    VertPictEdit = new QLineEdit(this);
    named(VertPictEdit, "VertPictEdit");
    connect(VertPictEdit, &QLineEdit::textChanged, this, [this] { VertPictEditChange(); });
    for (int i = 0; i < MaxMovieColumns; ++i) {
        TitelEdits[size_t(i)] = new QLineEdit(this);
        TitelEdits[size_t(i)]->setObjectName(QStringLiteral("Titel%1Edit").arg(i + 1));
        // 255 matches the left(255) applied when the titles are read back from the settings and
        // stored.
        TitelEdits[size_t(i)]->setMaxLength(255);
    }
    ShowTimeCB = new QCheckBox(QStringLiteral("Show Time"), this);
    named(ShowTimeCB, "ShowTimeCB");
    connect(ShowTimeCB, &QCheckBox::clicked, this, [this] { ShowTimeCBClick(); });

    // Buttons are not auto-default, so Enter in an edit presses none of them. Each calls its
    // handler through a member pointer.
    const auto button = [this, &named](const char *name, const char *text,
                                       void (TCreateAviForm::*handler)()) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        named(b, name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    SaveButton = button("SaveButton", "Create AVI", &TCreateAviForm::SaveButtonClick);
    TestButton = button("TestButton", "Test AVI", &TCreateAviForm::TestButtonClick);
    SaveListButton = button("SaveListButton", "Save List", &TCreateAviForm::SaveListButtonClick);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    named(CancelButton, "CancelButton");
    CancelButton->setAutoDefault(false);
    // While a long operation runs it is that operation's Cancel; otherwise it closes the window.
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        if (!LongOperation::isBusy(this))
            close();
    });

    // The images panel plays the Test AVI animation. The AVI panel hosts the player of a created
    // movie and stays hidden until openPreview.
    PreviewImagesPanel = new AviPlayerWidget(this);
    named(PreviewImagesPanel, "PreviewImagesPanel");
    PreviewAviPanel = new QWidget(this);
    named(PreviewAviPanel, "PreviewAviPanel");
    PreviewAviPanel->hide();
}

// Opening steps 1 and 6: placement and the stored choices, each checked as its edit checks it.
void TCreateAviForm::readSettings()
{
    IniFile &ini = settingsFile();
    // A default place is set first, then placeFromSettings.
    placeFrameAt(*this, QPoint(200, 200));
    placeFromSettings();
    // Stored height raised to MinClientHeight. The default of 251 becomes 176 + 20 + 39 + 50 =
    // 285. Height is capped at 4000 and width kept at least 300.
    const int height = std::max(ini.ReadInteger(Section, QStringLiteral("Height"), 251),
                                MinClientHeight);
    resize(std::max(ini.ReadInteger(Section, QStringLiteral("Width"), 915), 300),
           std::min(height, 4000));
    Rate = ini.ReadInteger(Section, QStringLiteral("Rate"), 10);
    // Same floor as RateEditChange: a stored rate below 1 falls back to 10.
    if (Rate < 1)
        Rate = 10;
    ColumnCount = ini.ReadInteger(Section, QStringLiteral("verticalPictures"), 1);
    // The count must lie in 1..MaxMovieColumns and not exceed the open image windows. Since those
    // count as at least 1, a count of 1 always passes.
    if (ColumnCount < 1 || ColumnCount > MaxMovieColumns
        || ColumnCount > std::max(context_.imageWindowCount(), 1))
        ColumnCount = 1;
    {
        // Blocked so that setting the text does not run the change handlers, which would write the
        // settings again and close the preview.
        const QSignalBlocker rateBlock(RateEdit);
        const QSignalBlocker columnsBlock(VertPictEdit);
        RateEdit->setText(QString::number(Rate));
        VertPictEdit->setText(QString::number(ColumnCount));
    }
    for (int i = 0; i < MaxMovieColumns; ++i)
        TitelEdits[size_t(i)]->setText(
            ini.ReadString(Section, QStringLiteral("Title%1").arg(i + 1), QString()).left(255));
    ShowTimeCB->setChecked(ini.ReadBool(Section, QStringLiteral("ShowTime"), false));
}

bool TCreateAviForm::FormCreate(TMDIChild *source)
{
    if (!source)
        return false;
    // The capture handles events, and this window may be closed and deleted meanwhile. The
    // QPointer shows that.
    QPointer<TCreateAviForm> self(this);
    std::optional<std::vector<MovieFrameEntry>> frames
        = captureFrames(source, QStringLiteral("opening Zid-Oredoda: %1 / %2 Files"));
    if (!self || !frames)
        return false;
    // First data file of the column, used by Save List. It is empty when the window lists no
    // files.
    ColumnFirstFiles[0] = source->DataFileNames.value(0);
    ColumnLists[0] = std::move(*frames);
    mixedSource_ = source->MixedScanRanges;
    // Save List is disabled for a source with mixed scan ranges.
    SaveListButton->setEnabled(!mixedSource_);
    // Builds the tabs and title edits for the stored column count and lays the window out.
    SetColumnCount();
    fillList(0);
    LayoutControls();
    return true;
}

// Capturing: each frame made current and drawn by the window, its composed view kept as a
// picture. Nullopt when stopped: Cancel, this window closed, or the image window closed.
std::optional<std::vector<MovieFrameEntry>>
TCreateAviForm::captureFrames(TMDIChild *window, const QString &statusText)
{
    // Guards the image window across the events handled by the progress and the redraw.
    QPointer<TMDIChild> source(window);
    const WaitCursor cursor;
    LongOperation operation(this, CancelButton, statusText);
    operation.useWindow(window);
    const int channel = window->ChannelIndex;
    // Frame count: the pictures of the current channel, or 0 when the channel index is out of
    // range. Zero frames give an empty list unless cancelled.
    const int frames = channel >= 0 && channel < int(window->Pictures.size())
                           ? int(window->Pictures[size_t(channel)].size())
                           : 0;
    std::vector<MovieFrameEntry> entries;
    entries.reserve(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        // Progress is reported before the cancel check on each frame.
        operation.step(f, frames);
        if (!source || operation.cancelled())
            return std::nullopt;
        // The frame is made current and redrawn, then its composed view is taken at the size of
        // the window's Image3.
        source->FrameIndex = f;
        source->UpdatePicture();
        // A box of the redraw handles events: the image window may be gone after it.
        if (!source)
            return std::nullopt;
        entries.push_back({frameFileName(source->DataFileNames, frames, f),
                           captureComposedView(source->Metafile(), source->Image3->size())});
    }
    // Final step with f == frames. cancelledAtLastLook catches a Cancel pressed during the last
    // frame.
    operation.step(frames, frames);
    if (operation.cancelledAtLastLook() || !source)
        return std::nullopt;
    return entries;
}

const std::vector<MovieFrameEntry> &TCreateAviForm::column(int index) const
{
    // Out-of-range indices are clamped: -1 reads column 0, and 7 reads column 3.
    return ColumnLists[size_t(std::clamp(index, 0, MaxMovieColumns - 1))];
}

AviPlayerWidget *TCreateAviForm::previewWindow() const { return PreviewWindow.data(); }

int TCreateAviForm::shownColumn() const
{
    // The tab index counts only when several tabs exist. A tab index of -1 is clamped to 0.
    return std::clamp(PageControl1->count() > 1 ? PageControl1->currentIndex() : 0, 0,
                      MaxMovieColumns - 1);
}

// The list shows the entries of `column`; the first is selected and shown.
void TCreateAviForm::fillList(int column)
{
    {
        // Blocked so that clearing and adding do not run PictureListBoxClick for each item.
        // selectEntry then shows the picture once.
        const QSignalBlocker block(PictureListBox);
        PictureListBox->clear();
        for (const MovieFrameEntry &entry : ColumnLists[size_t(column)])
            PictureListBox->addItem(entry.text);
    }
    selectEntry(PictureListBox->count() > 0 ? 0 : -1);
}

void TCreateAviForm::selectEntry(int row)
{
    {
        const QSignalBlocker block(PictureListBox);
        PictureListBox->setCurrentRow(row);
    }
    // Called outright, so the picture is refreshed even when the row did not change and no signal
    // would fire.
    PictureListBoxClick();
}

void TCreateAviForm::PictureListBoxClick()
{
    const int row = PictureListBox->currentRow();
    const auto &entries = ColumnLists[size_t(shownColumn())];
    // With no row, or one outside the column, the picture is cleared.
    if (row < 0 || row >= int(entries.size())) {
        Image1->clear();
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(entries[size_t(row)].bitmap));
}

void TCreateAviForm::dropImageWindow(TMDIChild *window)
{
    if (!window)
        return;
    // The column is fixed before the capture, because the capture handles events during which the
    // shown tab could change.
    const int c = shownColumn();
    QPointer<TCreateAviForm> self(this);
    std::optional<std::vector<MovieFrameEntry>> frames
        = captureFrames(window, QStringLiteral("loading into Zid-Oredoda: %1 / %2 Files"));
    // A stopped capture leaves the column as it was.
    if (!self || !frames || !window)
        return;
    // Only a finished capture replaces the column and its first file.
    ColumnFirstFiles[size_t(c)] = window->DataFileNames.value(0);
    ColumnLists[size_t(c)] = std::move(*frames);
    fillList(c);
}

void TCreateAviForm::moveFrame(int from, int to)
{
    auto &entries = ColumnLists[size_t(shownColumn())];
    const int count = int(entries.size());
    // Invalid rows are ignored, for example from = -1 when nothing is selected.
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    MovieFrameEntry moved = std::move(entries[size_t(from)]);
    // Erase, then insert into the shortened vector. Moving 1 to 3 in A B C D E gives A C D E, then
    // A C D B E.
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, std::move(moved));
    {
        const QSignalBlocker block(PictureListBox);
        // The list item is moved the same way, so list rows keep matching the entries.
        QListWidgetItem *item = PictureListBox->takeItem(from);
        PictureListBox->insertItem(to, item);
    }
    selectEntry(to);
}

void TCreateAviForm::PictureListBoxKeyDown(int key)
{
    const int row = PictureListBox->currentRow();
    auto &entries = ColumnLists[size_t(shownColumn())];
    if (key != DeleteKey || row < 0 || row >= int(entries.size()))
        return;
    // Entry and list item are removed at the same row, so the two stay aligned.
    entries.erase(entries.begin() + row);
    {
        const QSignalBlocker block(PictureListBox);
        delete PictureListBox->takeItem(row);
    }
    // The entry that followed is selected; none after the last was removed.
    selectEntry(row < PictureListBox->count() ? row : -1);
}

void TCreateAviForm::putBack(QLineEdit *edit, int value)
{
    // Blocked so that putting the old value back does not run the check again.
    const QSignalBlocker block(edit);
    edit->setText(QString::number(value));
}

void TCreateAviForm::RateEditChange()
{
    const QString text = RateEdit->text();
    // An empty edit is left alone, so the text can be cleared and retyped. Rate keeps its value.
    if (text.isEmpty())
        return;
    const std::optional<int> value = integerOf(text);
    if (!value) {
        dialogs().showMessage(QStringLiteral("Please write an integer number."));
        putBack(RateEdit, Rate);
        return;
    }
    if (*value < 1) {
        dialogs().showMessage(QStringLiteral("The rate must be at least 1 Hz."));
        putBack(RateEdit, Rate);
        return;
    }
    Rate = *value;
    // Closes any created movie's player. Each accepted rate is then stored at once.
    closePreviewWindow();
    settingsFile().WriteInteger(Section, QStringLiteral("Rate"), Rate);
}

void TCreateAviForm::VertPictEditChange()
{
    const QString text = VertPictEdit->text();
    if (text.isEmpty())
        return;
    const std::optional<int> value = integerOf(text);
    QString refusal;
    // Checks run in order. For example, 5 is refused as outside 1 to 4, and 3 with two image
    // windows open is refused as more than the open tabs.
    if (!value)
        refusal = QStringLiteral("Please write an integer number.");
    else if (*value < 1 || *value > MaxMovieColumns)
        refusal = QStringLiteral("Please select a number between 1 and 4!");
    else if (*value > context_.imageWindowCount())
        refusal = QStringLiteral("There are less than %1 tabs open.").arg(*value);
    if (!refusal.isEmpty()) {
        // Every accepted count is stored at once, so the accepted count is the stored one.
        dialogs().showMessage(refusal);
        putBack(VertPictEdit, ColumnCount);
        return;
    }
    // An unchanged count rebuilds nothing and keeps the preview.
    if (*value == ColumnCount)
        return;
    ColumnCount = *value;
    closePreviewWindow();
    settingsFile().WriteInteger(Section, QStringLiteral("verticalPictures"), ColumnCount);
    SetColumnCount();
}

void TCreateAviForm::ShowTimeCBClick()
{
    settingsFile().WriteBool(Section, QStringLiteral("ShowTime"), ShowTimeCB->isChecked());
}

void TCreateAviForm::PageControl1PageChanged(int index)
{
    // Index -1, as when the bar loses its tabs, is ignored.
    if (index >= 0)
        fillList(shownColumn());
}

// Tabs and columns follow ColumnCount: new tabs are added, surplus ones removed with their frames.
void TCreateAviForm::SetColumnCount()
{
    const int present = PageControl1->count();
    if (present == ColumnCount)
        return;
    {
        const QSignalBlocker block(PageControl1);
        for (int c = present; c < ColumnCount; ++c)
            PageControl1->addTab(QStringLiteral("List %1").arg(c + 1));
        // Tabs are removed from the end, and each removed column loses its frames and first file.
        // Going from 3 to 1 clears columns 2 and 3.
        for (int c = present - 1; c >= ColumnCount; --c) {
            PageControl1->removeTab(c);
            ColumnLists[size_t(c)].clear();
            ColumnFirstFiles[size_t(c)].clear();
        }
        // The first tab is made current while the bar is blocked, so PageControl1PageChanged does
        // not run. fillList(0) below fills the list instead.
        PageControl1->setCurrentIndex(0);
    }
    // The bar is shown only for several columns. With one, shownColumn reads 0.
    PageControl1->setVisible(ColumnCount > 1);
    fillList(0);
    ShowTitleEdits();
    LayoutControls();
}

void TCreateAviForm::ShowTitleEdits()
{
    for (int c = 0; c < MaxMovieColumns; ++c) {
        TitelEdits[size_t(c)]->setVisible(c < ColumnCount);
        Labels[size_t(3 + c)]->setVisible(c < ColumnCount);
    }
}

int TCreateAviForm::controlsRight() const
{
    // QRect::right() is x + width − 1, hence the +1 for the first pixel right of a control.
    int right = TestButton->geometry().right() + 1;
    for (QWidget *w : {static_cast<QWidget *>(Labels[1]), static_cast<QWidget *>(Labels[2]),
                       static_cast<QWidget *>(Labels[3]), static_cast<QWidget *>(ShowTimeCB)})
        right = std::max(right, w->geometry().right() + 1);
    return right;
}

void TCreateAviForm::LayoutControls()
{
    // Guards against re-entry. The resize at the end, and selectEntry, can lead back here through
    // resizeEvent.
    if (layingOut_)
        return;
    layingOut_ = true;
    // Layout height is the client height, but never below MinClientHeight.
    const int height = std::max(this->height(), MinClientHeight);
    const bool tabs = PageControl1->isVisibleTo(this);
    PageControl1->setGeometry(0, 0, ListWidth, TabHeight);
    PictureListBox->setGeometry(0, tabs ? TabHeight : 0, ListWidth,
                                tabs ? height - TabHeight : height);
    // Picture square: side equals height, placed right of the list.
    Image1->setGeometry(ImageLeft, 0, height, height);
    if (PictureListBox->count() > 0 && PictureListBox->currentRow() < 0)
        selectEntry(0);

    // Left edge of the controls column. With height 285 it is 216 + 285 + 13 = 514.
    const int left = ImageLeft + height + Gap;
    const auto fit = [](QWidget *w, int x, int y, int width = -1, int h = -1) {
        const QSize hint = w->sizeHint();
        w->setGeometry(x, y, width > 0 ? width : hint.width(), h > 0 ? h : hint.height());
    };
    // Buttons stack from the bottom: Save List at height − 13 − 25, Create AVI one row above, with
    // Test AVI and Cancel to their right.
    fit(SaveListButton, left, height - Gap - ButtonHeight, ButtonWidth, ButtonHeight);
    fit(SaveButton, left, SaveListButton->y() - Gap - ButtonHeight, ButtonWidth, ButtonHeight);
    fit(TestButton, left + ButtonWidth + Gap, SaveButton->y(), ButtonWidth, ButtonHeight);
    fit(CancelButton, TestButton->x(), SaveListButton->y(), ButtonWidth, ButtonHeight);
    fit(Labels[0], left, RateTop + 3);
    fit(RateEdit, Labels[0]->geometry().right() + 1 + Gap, RateTop, 41, EditHeight);
    fit(Labels[1], RateEdit->geometry().right() + 1 + LabelGap, RateTop + 3);
    fit(VertPictEdit, RateEdit->x(), ColumnsTop, 41, EditHeight);
    fit(Labels[2], VertPictEdit->geometry().right() + 1 + LabelGap, ColumnsTop + 3);
    for (int c = 0; c < MaxMovieColumns; ++c) {
        fit(TitelEdits[size_t(c)], left, TitleTop + c * TitleStep, 121, EditHeight);
        // Every title label aligns to the first title edit's right edge.
        fit(Labels[size_t(3 + c)], TitelEdits[0]->geometry().right() + 1 + LabelGap,
            TitleTop + c * TitleStep + 3);
    }
    fit(ShowTimeCB, left, ShowTimeTop);

    // The preview: square, the client height as side, right of the controls.
    const int previewLeft = controlsRight() + Gap;
    // Starts at previewLeft, right of the controls column.
    PreviewImagesPanel->setGeometry(previewLeft, 0, height, height);
    // The movie panel's height is divided by the column count. Height 300 with two columns gives
    // 150.
    PreviewAviPanel->setGeometry(previewLeft, 0, height, height / ColumnCount);
    if (PreviewWindow)
        PreviewWindow->setGeometry(0, 0, PreviewAviPanel->width(), PreviewAviPanel->height());
    // The window width follows the layout: the preview's left edge plus its side. The resize
    // happens only when the size differs.
    const QSize client(previewLeft + height, height);
    if (size() != client)
        resize(client);
    layingOut_ = false;
}

void TCreateAviForm::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    LayoutControls();
}

void TCreateAviForm::closePreviewWindow()
{
    // Deleting through data() and then clearing the pointer leaves no player for TestButtonClick
    // to restart.
    delete PreviewWindow.data();
    PreviewWindow = nullptr;
}

// The four titles, stored whatever the column count (Create AVI and Test AVI both do it).
QStringList TCreateAviForm::readTitles()
{
    QStringList titles;
    IniFile::KeyValues stored; // the titles of one movie, stored as one
    // All four titles are read and stored, hidden ones included, in one writeTogether call.
    for (int c = 0; c < MaxMovieColumns; ++c) {
        titles << TitelEdits[size_t(c)]->text().left(255);
        stored.append({QStringLiteral("Title%1").arg(c + 1), titles.back()});
    }
    settingsFile().writeTogether(Section, stored);
    return titles;
}

MovieRequest TCreateAviForm::movieRequest(const QStringList &titles) const
{
    MovieRequest request;
    // One frame column per active column. The cell size is taken from the first frame of the shown
    // column, and left default when that column is empty.
    for (int c = 0; c < ColumnCount; ++c) {
        std::vector<QImage> frames;
        for (const MovieFrameEntry &entry : ColumnLists[size_t(c)])
            frames.push_back(entry.bitmap);
        request.columns.push_back(std::move(frames));
    }
    const auto &shown = ColumnLists[size_t(shownColumn())];
    if (!shown.empty())
        request.cell = shown.front().bitmap.size();
    request.rate = Rate;
    request.titles = titles;
    request.showTime = ShowTimeCB->isChecked();
    return request;
}

void TCreateAviForm::SaveButtonClick()
{
    // Only the shown column's list is checked for frames.
    if (PictureListBox->count() == 0) {
        dialogs().showMessage(QStringLiteral("The list holds no frame to make a movie of."));
        return;
    }
    IniFile &ini = settingsFile();
    FileDialogRequest dialog;
    dialog.caption = QStringLiteral("Save AVI as");
    // Starts in the folder of the last saved movie, or else the current directory.
    dialog.folder = ini.ReadString(Section, QStringLiteral("Path"), QDir::currentPath());
    dialog.filter = QStringLiteral("AVI (*.avi)");
    dialog.defaultSuffix = QStringLiteral("avi");
    const QString fileName = dialogs().saveFileName(dialog);
    if (fileName.isEmpty())
        return;
    // Request and titles are taken before the player closes. readTitles also stores the titles.
    const MovieRequest request = movieRequest(readTitles());
    // The player may hold the file about to be replaced.
    closePreviewWindow();
    QPointer<TCreateAviForm> self(this);
    EngineResult result;
    {
        LongOperation operation(this, CancelButton,
                                QStringLiteral("writing movie: %1 / %2 frames"));
        // The operation ends with its scope, before any message or preview.
        result = writeMovie(fileName, request, operation);
    }
    // The window may close while the movie is written. A stopped or cancelled write ends silently.
    if (!self || result.cancelled)
        return;
    if (!result.ok) {
        dialogs().messageDlg(result.message, MsgKind::Error, mbOK);
        return;
    }
    // The folder is stored only after a successful write.
    ini.WriteString(Section, QStringLiteral("Path"), folderOf(fileName));
    AviFileName = fileName;
    openPreview();
}

// Create AVI's last steps: the movie panel shown, the player made on it and started.
void TCreateAviForm::openPreview()
{
    PreviewAviPanel->show();
    PreviewImagesPanel->hide();
    auto *player = new AviPlayerWidget(PreviewAviPanel);
    player->setObjectName(QStringLiteral("PreviewWindow"));
    // When the file does not open, the error is shown and the player deleted, leaving
    // PreviewWindow empty.
    if (!player->openFile(AviFileName)) {
        dialogs().messageDlg(player->error(), MsgKind::Error, mbOK);
        delete player;
        return;
    }
    PreviewWindow = player;
    player->show();
    player->play();
    // Sizes the new player to the movie panel.
    LayoutControls();
}

void TCreateAviForm::TestButtonClick()
{
    if (PreviewWindow) {
        PreviewAviPanel->show();
        PreviewImagesPanel->hide();
        // An existing player is restarted from the start. If seeking or playing fails, it is
        // closed and the animation is built below.
        if (PreviewWindow->seekStart() && PreviewWindow->play())
            return;
        closePreviewWindow();
    }
    PreviewAviPanel->hide();
    PreviewImagesPanel->show();
    const int delay = AviPlayerWidget::delayForRate(Rate);
    const QStringList titles = readTitles();
    const MovieRequest request = movieRequest(titles);
    // Composer and frame copies are shared with the frame callback, so they stay alive as long as
    // the animation holds it.
    auto composer = std::make_shared<MovieFrameComposer>(
        animationLayout(PreviewImagesPanel->size(), ColumnCount, titles), titles,
        request.showTime);
    // The animation keeps its own copies of the frames, so editing the lists meanwhile is safe.
    auto columns = std::make_shared<std::vector<std::vector<QImage>>>(request.columns);
    PreviewImagesPanel->animate(
        movieFrameCount(request), delay,
        [composer, columns](int index) {
            // Cells of unused columns stay null.
            std::array<const QImage *, MaxMovieColumns> cells {};
            for (size_t c = 0; c < columns->size(); ++c)
                cells[c] = &(*columns)[c][size_t(index)];
            // A deep copy is returned, so each shown frame holds its own pixels.
            return composer->compose(index, cells).copy();
        },
        palette().color(QPalette::Button));
}

void TCreateAviForm::SaveListButtonClick()
{
    IniFile &ini = settingsFile();
    FileDialogRequest dialog;
    dialog.caption = QStringLiteral("Save file list as");
    // The list folder is kept in the "Save" section, apart from this window's keys.
    dialog.folder = ini.ReadString(QStringLiteral("Save"), QStringLiteral("ListPath"),
                                   QDir::currentPath());
    dialog.filter = QStringLiteral("List (*.lst)");
    dialog.defaultSuffix = QStringLiteral("lst");
    const QString fileName = dialogs().saveFileName(dialog);
    if (fileName.isEmpty())
        return;
    const int c = shownColumn();
    QStringList names;
    for (const MovieFrameEntry &entry : ColumnLists[size_t(c)])
        names << entry.text;
    // Writes the shown column: its first data file and the texts of its entries in their current
    // order.
    const WriteResult result = writeSeriesList(fileName, ColumnFirstFiles[size_t(c)], names);
    if (!result.ok) {
        dialogs().messageDlg(result.message, MsgKind::Error, mbOK);
        return;
    }
    ini.WriteString(QStringLiteral("Save"), QStringLiteral("ListPath"), folderOf(fileName));
}

void TCreateAviForm::closeEvent(QCloseEvent *event)
{
    // The size is stored only when no long operation runs.
    if (!LongOperation::isBusy(this)) {
        storeWindowSize(settingsFile(), Section, size());
    }
    ToolWindow::closeEvent(event);
}

void registerCreateAviTool(ToolRegistry &registry)
{
    registry.add({.command = "AviItem",
                  .needs = ToolNeeds::SeveralFrames,
                  .helpContext = HelpContextMovie,
                  .helpPage = "movie-maker.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      TMDIChild *window = context.imageWindow();
                      // Shown before FormCreate so the capture's progress is visible. The QPointer
                      // goes null if the form is deleted during the capture.
                      QPointer<TCreateAviForm> form = new TCreateAviForm(context);
                      form->show();
                      if (!form->FormCreate(window)) {
                          // A stopped capture closes a form that still exists, and no window is
                          // returned.
                          if (form)
                              form->close();
                          return nullptr;
                      }
                      return form.data();
                  }});
}
