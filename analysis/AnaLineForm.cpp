// The line-profile window: controls, layout, settings, placing the line, the chart with its
// cursors and grid, roughness, calibration and exports. The numbers come from the engines in
// Profile, ProfileChart, ProfileRoughness and ProfileExport; this file draws and dispatches.
#include "analysis/AnaLineForm.h"

#include "analysis/AnaLineLayout.h"
#include "analysis/ProfileExport.h"
#include "analysis/ProfileRoughness.h"
#include "data/NumberText.h"
#include "data/NumericEdit.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"
#include "shell/mymetafile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

const QString Section = QStringLiteral("AnaLine");
constexpr int SingleHelpContext = 29;
constexpr int DualHelpContext = 30;
constexpr int GridRowHeight = 20;

const QColor Blue(0, 0, 255);
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Grey(128, 128, 128);

// Nearest integer of a computed pixel position; far-off values are limited before rounding so
// that a pointer outside the window never becomes an out-of-range integer.
int px(double v)
{
    return static_cast<int>(roundHalfEven(std::clamp(std::isfinite(v) ? v : 0.0, -1e8, 1e8)));
}

QPen linePen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(color, width, style, Qt::FlatCap, Qt::MiterJoin);
}

// The bitmap a picture view shows: `source` stretched over `size`.
QImage stretched(const QImage &source, const QSize &size)
{
    if (source.isNull() || size.isEmpty())
        return QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// The white drop placeholder of dual mode, crossed corner to corner in lime.
QImage dropPlaceholder(const QSize &size)
{
    QImage image(size.expandedTo(QSize(2, 2)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(linePen(Lime, 2));
    painter.drawLine(0, 0, image.width(), image.height());
    painter.drawLine(image.width(), 0, 0, image.height());
    return image;
}

double numberIn(const QString &text)
{
    const CellText cell = splitCellText(text.trimmed());
    return cell.value.value_or(std::numeric_limits<double>::quiet_NaN());
}

} // namespace

namespace AnaLine {

// A picture of the window (Image1, Image3): shows its bitmap 1:1 and hands mouse, drops and the
// context menu to the form.
class PictureView : public QWidget
{
public:
    PictureView(TAnaLineForm *form, bool second) : QWidget(form), form_(form), second_(second)
    {
        setAcceptDrops(second);
        setContextMenuPolicy(Qt::DefaultContextMenu);
    }
    QImage *bitmap = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (bitmap && !bitmap->isNull())
            painter.drawImage(rect(), *bitmap);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            form_->Image1MouseDown(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            form_->Image1MouseMove(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            form_->Image1MouseUp(event->position().toPoint());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        form_->PopupMenuPicture->popup(event->globalPos());
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (second_ && event->mimeData()->hasFormat(ImageWindowMimeType))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        const int number = QString::fromLatin1(event->mimeData()->data(ImageWindowMimeType)).toInt();
        TMDIChild *window = number > 0 && number <= MaxChildren ? Children[number] : nullptr;
        event->acceptProposedAction();
        form_->DropSecondPicture(window);
    }

private:
    TAnaLineForm *form_;
    bool second_;
};

// The profile chart (Image2).
class ChartView : public QWidget
{
public:
    explicit ChartView(TAnaLineForm *form) : QWidget(form), form_(form) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(QPoint(0, 0), form_->chartImage_);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            form_->Image2MouseDown(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            form_->Image2MouseMove(event->position().toPoint());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        form_->PopupMenuCrosssection->popup(event->globalPos());
    }

private:
    TAnaLineForm *form_;
};

// A label that reports clicks (the chart labels open the calibration editor).
class ClickLabel : public QLabel
{
public:
    ClickLabel(int number, QWidget *parent) : QLabel(parent), number_(number) {}
    std::function<void(int)> clicked;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked(number_);
    }

private:
    int number_;
};

// Cell marks of the measurement grid and the editor hook that remembers a cell's old value.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(TAnaLineForm *form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != 1 || index.row() > 5)
            return;
        const int cursor = index.row() / 3;
        const QColor color = cursor == 0 ? Red : Lime;
        const int x = option.rect.right() - 10;
        const int y = option.rect.top() + 9;
        painter->save();
        if (form_->Cursors[cursor].Placed) {
            painter->setPen(linePen(color, 2));
            painter->drawLine(x, y - 4, x, y + 3);
            painter->drawLine(x - 4, y, x + 3, y);
        } else {
            painter->fillRect(QRect(x - 3, y - 3, 6, 6), color);
        }
        painter->restore();
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        form_->StringGrid1SelectEditor(index.row(), index.column());
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    TAnaLineForm *form_;
};

} // namespace AnaLine

using AnaLine::ChartView;
using AnaLine::ClickLabel;
using AnaLine::PictureView;

TAnaLineForm::TAnaLineForm(TMDIChild *owner, bool dualMode)
    : ToolWindow(owner, QString(), dualMode ? DualHelpContext : SingleHelpContext, Section),
      DualMode(dualMode)
{
    setObjectName(QStringLiteral("AnaLineForm"));
    setMinimumSize(600, 500);
    resize(982, 639);
    buildControls();
    buildMenus();
    FormCreate();
}

TAnaLineForm::~TAnaLineForm() = default;

QLabel *TAnaLineForm::label(int number) const
{
    switch (number) {
    case 2:
        return Label2;
    case 3:
        return Label3;
    case 4:
        return Label4;
    default:
        return number >= 1 && number <= 12 ? Labels[size_t(number)] : nullptr;
    }
}

void TAnaLineForm::buildControls()
{
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->addItems({"row", "col", "any", "radial"});
    ComboBox1->setGeometry(8, 8, 129, 24);
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });

    Label3 = new QLabel("width", this);
    Label3->setObjectName("Label3");
    Label3->setGeometry(8, 42, 40, 18);
    Edit1 = new NumericEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(52, 40, 44, 22);
    connect(Edit1, &NumericEdit::enterPressed, this, [this] { Edit1KeyPress(); });
    Label4 = new QLabel("Pixel", this);
    Label4->setObjectName("Label4");
    Label4->setGeometry(100, 42, 40, 18);

    Label2 = new QLabel("number", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 70, 50, 18);
    Edit2 = new NumericEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(60, 68, 44, 22);
    connect(Edit2, &NumericEdit::enterPressed, this, [this] { Edit2KeyPress(); });

    // Edit4 lies behind the grid: it only takes the focus for the cursor keys.
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName("Edit4");
    Edit4->setGeometry(6, 102, 30, 20);
    Edit4->installEventFilter(this);

    auto makeGrid = [this](const char *name, int rows) {
        auto *grid = new QTableWidget(rows, 2, this);
        grid->setObjectName(name);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(GridRowHeight);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 2; ++c) {
                auto *item = new QTableWidgetItem;
                if (c == 0)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                grid->setItem(r, c, item);
            }
        }
        return grid;
    };
    StringGrid1 = makeGrid("StringGrid1", 12);
    StringGrid1->setGeometry(2, 100, 141, 12 * GridRowHeight + 2);
    StringGrid1->setItemDelegate(new AnaLine::GridDelegate(this));
    connect(StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 1 && StringGrid1->isPersistentEditorOpen(item) == false
            && StringGrid1->property("filling").toBool() == false)
            StringGrid1ValidateEntry(item->row(), item->column());
    });
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenuCrossData->popup(StringGrid1->mapToGlobal(p)); });

    Roughness = new QPushButton("Roughness", this);
    Roughness->setObjectName("Roughness");
    Roughness->setGeometry(8, 352, 129, 25);
    connect(Roughness, &QPushButton::clicked, this, [this] { RoughnessClick(); });

    StringGrid2 = makeGrid("StringGrid2", 6);
    StringGrid2->setGeometry(2, 384, 141, 6 * GridRowHeight + 2);
    StringGrid2->hide();
    connect(StringGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenuRoughness->popup(StringGrid2->mapToGlobal(p)); });

    Button1 = new QPushButton("Cancel", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 514, 129, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { close(); });

    // Esc stops a running averaging pass, whichever control has the focus.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { CancelButtonClick(); });

    auto *first = new PictureView(this, false);
    first->bitmap = &image1Bitmap_;
    Image1 = first;
    Image1->setObjectName("Image1");
    auto *second = new PictureView(this, true);
    second->bitmap = &image3Bitmap_;
    Image3 = second;
    Image3->setObjectName("Image3");
    Image3->setToolTip("use drag and drop");
    Image3->hide();
    Image2 = new ChartView(this);
    Image2->setObjectName("Image2");

    // Label2..Label4 are the plain labels of the left column; the others belong to the chart.
    for (int n : {1, 5, 6, 7, 8, 9, 10, 11, 12}) {
        auto *l = new ClickLabel(n, this);
        l->setObjectName(QStringLiteral("Label%1").arg(n));
        Labels[size_t(n)] = l;
    }
    for (int n : {1, 5, 6, 7, 8, 9}) {
        Labels[size_t(n)]->setToolTip("Click to Change");
        Labels[size_t(n)]->clicked = [this](int number) { LabelClick(number); };
    }
    Labels[5]->setText("0");
    for (int n : {10, 11, 12})
        Labels[size_t(n)]->hide();

    CheckBox1 = new QCheckBox("same vertical scaling", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    CheckBox1->hide();
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

    auto makeMarker = [this](const char *name, const QColor &color) {
        auto *panel = new QFrame(this);
        panel->setObjectName(name);
        panel->setFixedSize(8, 8);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, color);
        panel->setPalette(palette);
        panel->installEventFilter(this);
        panel->hide();
        return panel;
    };
    Panel1 = makeMarker("Panel1", Red);
    Panel2 = makeMarker("Panel2", Lime);

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName("Edit3");
    Edit3->resize(57, 25);
    Edit3->hide();
    connect(Edit3, &QLineEdit::returnPressed, this, [this] { Edit3KeyPress(); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
}

void TAnaLineForm::buildMenus()
{
    auto add = [this](QMenu *menu, const char *name, const QString &caption, auto handler) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connectCommand(action, this, handler);
        return action;
    };
    PopupMenuPicture = new QMenu(this);
    PopupMenuPicture->setObjectName("PopupMenuPicture");
    add(PopupMenuPicture, "Copy1", "Copy Picture", [this] { CopyImageClick(false); });
    add(PopupMenuPicture, "SaveAs1", "SaveAs...", [this] { SaveAsClick(false); });

    PopupMenuCrosssection = new QMenu(this);
    PopupMenuCrosssection->setObjectName("PopupMenuCrosssection");
    add(PopupMenuCrosssection, "CopyData1", "Copy Data", [this] { CopyCrosssectionClick(); });
    add(PopupMenuCrosssection, "CopyPicture1", "Copy Picture", [this] { CopyImageClick(true); });
    PopupMenuCrosssection->addSeparator()->setObjectName("N1");
    add(PopupMenuCrosssection, "SaveDataAs1", "Save Data As ...", [this] { SaveDataClick(); });
    add(PopupMenuCrosssection, "SaveAs2", "Save Picture As *.bmp ...",
        [this] { SaveAsClick(true); });
    add(PopupMenuCrosssection, "SavePictureAswmf1", "Save Picture As *.wmf",
        [this] { SavePictureAswmfClick(); });

    PopupMenuRoughness = new QMenu(this);
    PopupMenuRoughness->setObjectName("PopupMenuRoughness");
    add(PopupMenuRoughness, "CopyData2", "Copy Data", [this] { CopyData2Click(); });
    PopupMenuCrossData = new QMenu(this);
    PopupMenuCrossData->setObjectName("PopupMenuCrossData");
    add(PopupMenuCrossData, "CopyData3", "Copy Data", [this] { CopyData3Click(); });
}

// --- Life cycle ---------------------------------------------------------------------------------

void TAnaLineForm::FormCreate()
{
    HasSecond = false;
    NoRedraw = true;
    IniFile &ini = settingsFile();
    move(200, 200);
    placeFromSettings();
    ComboBox1->setCurrentIndex(std::clamp(ini.ReadInteger(Section, "Dir", 0), 0, 3));
    Direction = ComboBox1->currentIndex();
    Edit1->setText(ini.ReadString(Section, "Width", "1"));
    Edit1KeyPress();
    Edit2->setText(ini.ReadString(Section, "Number", "1"));
    const std::optional<int64_t> number = parseInteger(Edit2->text());
    ColumnPos = number && *number >= INT32_MIN && *number <= INT32_MAX ? int32_t(*number) : 0;
    RowPos = ColumnPos;
    DragMarker1 = DragMarker2 = false;
}

bool TAnaLineForm::SetupAnaLineForm(TSXMPicture *picture)
{
    if (!picture || picture->XPixel < 2 || picture->YPixel < 2 || picture->Rows.empty()) {
        dialogs().messageDlg("A line profile needs a picture of at least 2 x 2 pixels.",
                             MsgKind::Information, mbOK);
        return false;
    }
    SourcePicture = picture;
    SourceBitmap = picture->Bitmap.isNull() ? QImage() : picture->Bitmap.copy();
    if (DualMode) {
        Roughness->hide();
        Image2->setToolTip("Use cursor keys and space to navigate.");
        CheckBox1->show();
        Image3->show();
        SecondBitmap = dropPlaceholder(QSize(320, 320));
    }
    SmoothedPicture = std::make_unique<TSXMPicture>();
    SecondPicture = std::make_unique<TSXMPicture>();
    SmoothedSecondPicture = std::make_unique<TSXMPicture>();
    if (!SmoothedPicture->SetPictureSize(picture->XPixel, picture->YPixel))
        return false;
    profile_.reserve(profileCapacity(*picture));

    IniFile &ini = settingsFile();
    AnyLine = {ini.ReadInteger(Section, "AnyPoint1X", 1), ini.ReadInteger(Section, "AnyPoint1Y", 1),
               ini.ReadInteger(Section, "AnyPoint2X", 10),
               ini.ReadInteger(Section, "AnyPoint2Y", 10)};
    const QString widthKey = DualMode ? "FormWidth2" : "FormWidth";
    const QString heightKey = DualMode ? "FormHeight2" : "FormHeight";
    resize(std::clamp(ini.ReadInteger(Section, widthKey, width()), 600, 8000),
           std::clamp(ini.ReadInteger(Section, heightKey, height()), 500, 8000));
    FormResize();
    ApplyProfileMode();
    ChartReady = false;

    const QStringList names = measureGridNames();
    int widest = 0;
    for (int r = 0; r < names.size(); ++r) {
        StringGrid1->item(r, 0)->setText(names[r]);
        widest = std::max(widest, StringGrid1->fontMetrics().horizontalAdvance(names[r]));
    }
    StringGrid1->setColumnWidth(0, widest + 20);
    StringGrid1->setColumnWidth(1, StringGrid1->width() - (widest + 20) - 3);
    NoRedraw = false;
    FormResize();
    return true;
}

void TAnaLineForm::closeEvent(QCloseEvent *event)
{
    // A running pass ends first: the close counts as Esc, and the window stays until the user
    // closes it again.
    if (averaging()) {
        CancelButtonClick();
        event->ignore();
        return;
    }
    NoRedraw = true;
    if (SourcePicture)
        writeSettings();
    ToolWindow::closeEvent(event);
    if (TMDIChild *window = owner())
        window->UpdatePicture();
}

void TAnaLineForm::writeSettings()
{
    IniFile &ini = settingsFile();
    ini.WriteInteger(Section, "Dir", ComboBox1->currentIndex());
    ini.WriteString(Section, "Width", Edit1->text());
    ini.WriteString(Section, "Number", Edit2->text());
    ini.WriteInteger(Section, DualMode ? "FormWidth2" : "FormWidth", width());
    ini.WriteInteger(Section, DualMode ? "FormHeight2" : "FormHeight", height());
    if (SourcePicture)
        AnyLine = clampFreeLine(AnyLine, SourcePicture->XPixel, SourcePicture->YPixel);
    ini.WriteInteger(Section, "AnyPoint1X", AnyLine.x1);
    ini.WriteInteger(Section, "AnyPoint1Y", AnyLine.y1);
    ini.WriteInteger(Section, "AnyPoint2X", AnyLine.x2);
    ini.WriteInteger(Section, "AnyPoint2Y", AnyLine.y2);
}

void TAnaLineForm::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    if (SourcePicture)
        FormResize();
}

void TAnaLineForm::FormResize()
{
    if (!sourceUsable())
        return;
    const int statusHeight = StatusBar1->sizeHint().height();
    StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    const AnaLineLayout layout = anaLineLayout({width(), height(), DualMode,
                                                SourcePicture->ScanPara.Aspect,
                                                HasSecond ? SecondPicture->ScanPara.Aspect : 1,
                                                statusHeight});
    Image1->setGeometry(layout.picture);
    if (DualMode)
        Image3->setGeometry(layout.secondPicture);
    Image2->setGeometry(layout.chart);
    const bool sameScale = CheckBox1->isChecked();
    if (DualMode) {
        for (int n : {10, 11, 12})
            label(n)->setVisible(!sameScale);
        for (int n : {7, 8, 9})
            label(n)->setStyleSheet(sameScale ? QString() : QStringLiteral("color: blue"));
    }
    CheckBox1->adjustSize();
    CheckBox1->move(layout.chart.left() + 40, layout.chart.top() - 21);
    if (!NoRedraw) {
        RefreshProfile();
        setPalette(QPalette());
    } else {
        repaintPictures();
    }
    // The profile's length and scale labels are placed after their texts are known.
    const QRect chart = Image2->geometry();
    const int side = layout.side;
    for (int n : {1, 5, 6, 7, 8, 9, 10, 11, 12})
        label(n)->adjustSize();
    const int underTop = side / 30 + chart.bottom() + 1;
    label(1)->move(chart.width() / 2 + chart.left() - label(1)->width() / 2, underTop);
    label(5)->move(chart.left(), underTop);
    label(6)->move(chart.left() + chart.width() - label(6)->width(), underTop);
    label(7)->move(chart.left() - label(7)->width() - 10, chart.top());
    label(8)->move(chart.left() - label(8)->width() - 10, chart.height() / 2 + chart.top());
    label(9)->move(label(7)->x(), chart.top() + chart.height() - label(9)->height());
    const int rightLeft = Image3->geometry().right() + 1 + 5;
    label(10)->move(rightLeft, label(9)->y());
    label(11)->move(rightLeft, label(8)->y());
    label(12)->move(rightLeft, chart.top());
}

// --- Modes and extraction -----------------------------------------------------------------------

bool TAnaLineForm::sourceUsable()
{
    if (!SourcePicture)
        return false;
    // The picture belongs to the image window: a closed channel or a picture resized in place
    // (a rotation) leaves nothing this window can read, so it closes.
    bool shown = false;
    if (TMDIChild *window = owner()) {
        for (const auto &frames : window->Pictures)
            for (const auto &picture : frames)
                shown = shown || picture.get() == SourcePicture;
    }
    if (shown && SmoothedPicture && SourcePicture->XPixel == SmoothedPicture->XPixel
        && SourcePicture->YPixel == SmoothedPicture->YPixel && SourcePicture->hasData())
        return true;
    SourcePicture = nullptr;
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return false;
}

int TAnaLineForm::mode() const
{
    return ComboBox1->currentIndex();
}

// The pictures stretched to their views, kept while the view size and the bitmap stay: every
// mouse move starts the overlay from them.
QImage TAnaLineForm::firstBase()
{
    if (firstBase_.size() != Image1->size() || firstBaseKey_ != SourceBitmap.cacheKey()) {
        firstBase_ = stretched(SourceBitmap, Image1->size());
        firstBaseKey_ = SourceBitmap.cacheKey();
    }
    return firstBase_;
}

QImage TAnaLineForm::secondBase()
{
    if (secondBase_.size() != Image3->size() || secondBaseKey_ != SecondBitmap.cacheKey()) {
        secondBase_ = stretched(SecondBitmap, Image3->size());
        secondBaseKey_ = SecondBitmap.cacheKey();
    }
    return secondBase_;
}

void TAnaLineForm::repaintPictures()
{
    image1Bitmap_ = firstBase();
    if (DualMode)
        image3Bitmap_ = secondBase();
    Image1->update();
    Image3->update();
}

void TAnaLineForm::clearCursors()
{
    SelectedCursor = -1;
    Cursors[0].Placed = false;
    Cursors[1].Placed = false;
}

void TAnaLineForm::computePixelSizes()
{
    const TScanPara &para = SourcePicture->ScanPara;
    // The record's own pixel counts, unless a damaged header left them unusable.
    const int xPixels = para.xPixel >= 2 ? para.xPixel : SourcePicture->XPixel;
    const int yPixels = para.yPixel >= 2 ? para.yPixel : SourcePicture->YPixel;
    PixelSizeX = para.XScanRange / (xPixels - 1);
    PixelSizeY = para.YScanRange / (yPixels - 1);
    if (!std::isfinite(PixelSizeX) || !std::isfinite(PixelSizeY)) {
        PixelSizeX = PixelSizeY = 1;
    }
    const bool unitsDiffer = para.XPhysUnit != para.YPhysUnit;
    switch (mode()) {
    case FreeLineMode:
        if (unitsDiffer)
            PixelSizeX = PixelSizeY = 1;
        label(1)->setText(unitsDiffer ? QStringLiteral("Pixel") : para.XPhysUnit);
        break;
    case RadialMode: {
        // A ray runs in every direction: lengths need one unit and one pixel size for x and y.
        const bool inPixels = unitsDiffer || para.XScanRange != para.YScanRange;
        if (inPixels)
            PixelSizeX = PixelSizeY = 1;
        label(1)->setText(inPixels ? QStringLiteral("Pixel") : para.XPhysUnit);
        break;
    }
    case ColumnMode:
        label(1)->setText(para.YPhysUnit);
        break;
    default:
        label(1)->setText(para.XPhysUnit);
        break;
    }
}

void TAnaLineForm::ApplyProfileMode()
{
    if (!sourceUsable())
        return;
    int item = mode();
    if (item == RadialMode && std::min(SourcePicture->XPixel, SourcePicture->YPixel) < 5) {
        dialogs().messageDlg("A radial profile needs a picture of at least 5 x 5 pixels.",
                             MsgKind::Information, mbOK);
        item = -1;
    }
    if (item < 0 || item > 3) {
        ComboBox1->setCurrentIndex(RowMode);
        item = RowMode;
    }
    const bool freeLine = item == FreeLineMode;
    // Lengths typed into the grid calibrate only along a free line.
    StringGrid1->setEditTriggers(freeLine ? QAbstractItemView::DoubleClicked
                                                | QAbstractItemView::EditKeyPressed
                                                | QAbstractItemView::AnyKeyPressed
                                          : QAbstractItemView::NoEditTriggers);
    Label2->setVisible(!freeLine);
    Edit2->setVisible(!freeLine);
    if (!freeLine) {
        Panel1->hide();
        Panel2->hide();
    }
    label(6)->setStyleSheet(QString());
    repaintPictures();
    clearCursors();
    switch (item) {
    case ColumnMode:
        Label2->setText("number");
        SmoothColumns();
        Label4->setText("Pixel");
        break;
    case FreeLineMode:
        computePixelSizes();
        SetupAnyLine();
        label(6)->setStyleSheet(QStringLiteral("background-color: lime"));
        Label4->setText("Pixel");
        break;
    case RadialMode:
        Label2->setText("angle");
        Label4->setText(QStringLiteral("°"));
        SmoothRadial();
        break;
    default:
        Label2->setText("number");
        SmoothRows();
        Label4->setText("Pixel");
        break;
    }
    clearCursors();
    Direction = mode();
}

void TAnaLineForm::RefreshProfile()
{
    if (!sourceUsable())
        return;
    repaintPictures();
    switch (mode()) {
    case RowMode:
        ExtractRowProfile();
        break;
    case ColumnMode:
        ExtractColumnProfile();
        break;
    case FreeLineMode:
        ExtractAnyProfile();
        break;
    case RadialMode:
        ExtractRadialProfile();
        break;
    default:
        break;
    }
    DrawCrossSection();
}

double TAnaLineForm::ProfileDistance(int32_t i) const
{
    return ::ProfileDistance(profile_, i, PixelSizeX, PixelSizeY);
}

bool TAnaLineForm::runBandPass(bool rows, int32_t width)
{
    auto pass = [rows](const TSXMPicture &source, TSXMPicture &out, int32_t w, Progress &progress) {
        return rows ? ::SmoothRows(source, out, w, progress) : ::SmoothColumns(source, out, w, progress);
    };
    if (HasSecond && (SmoothedSecondPicture->XPixel != SecondPicture->XPixel
                      || SmoothedSecondPicture->YPixel != SecondPicture->YPixel))
        return false;
    EngineResult result;
    {
        LongOperation operation(this, nullptr, QStringLiteral("Averaging the band"));
        operation.useWindow(owner());
        operation_ = &operation;
        AbortRequested = false;
        result = pass(*SourcePicture, *SmoothedPicture, width, operation);
        if (result.ok && HasSecond)
            result = pass(*SecondPicture, *SmoothedSecondPicture, width, operation);
        operation_ = nullptr;
    }
    if (result.ok)
        return true;
    // A stopped pass leaves the averaged pictures half done: they are made whole again with the
    // band width that a stop falls back to, so every later profile reads one consistent picture.
    NoProgress none;
    pass(*SourcePicture, *SmoothedPicture, 1, none);
    if (HasSecond)
        pass(*SecondPicture, *SmoothedSecondPicture, 1, none);
    return false;
}

void TAnaLineForm::finishAveraging(bool stopped)
{
    if (stopped || AbortRequested)
        BandWidth = 1;
    AbortRequested = false;
    Edit1->setText(QString::number(BandWidth));
}

void TAnaLineForm::SmoothRows()
{
    BandWidth = std::min(BandWidth, SourcePicture->YPixel);
    const bool stopped = !runBandPass(true, BandWidth);
    computePixelSizes();
    if (stopped)
        BandWidth = 1;
    ExtractRowProfile();
    DrawCrossSection();
    finishAveraging(stopped);
}

void TAnaLineForm::SmoothColumns()
{
    BandWidth = std::min(BandWidth, SourcePicture->XPixel);
    const bool stopped = !runBandPass(false, BandWidth);
    computePixelSizes();
    if (stopped)
        BandWidth = 1;
    ExtractColumnProfile();
    DrawCrossSection();
    finishAveraging(stopped);
}

void TAnaLineForm::SmoothRadial()
{
    BandWidth = std::clamp(BandWidth, 1, 360);
    // Arc means are computed for the pixels a ray reads, when it reads them: no whole-picture pass.
    radial_.reset(SourcePicture, BandWidth);
    radial2_.reset(HasSecond ? SecondPicture.get() : nullptr, BandWidth);
    computePixelSizes();
    ExtractRadialProfile();
    DrawCrossSection();
    finishAveraging(false);
}

void TAnaLineForm::drawRowOverlay(QImage &image, int row, int rows, const QColor &color)
{
    QPainter painter(&image);
    const int h = BandWidth / 2;
    const int height = image.height();
    if (BandWidth > 1) {
        painter.setPen(linePen(color, 2, Qt::DotLine));
        for (int edge : {row - h, row + h}) {
            const int y = px(double(height) * edge / rows);
            painter.drawLine(0, y, image.width(), y);
        }
    }
    painter.setPen(linePen(color, 2));
    const int y = px(double(height) * row / rows);
    painter.drawLine(0, y, image.width(), y);
}

void TAnaLineForm::drawColumnOverlay(QImage &image, int column, int columns, const QColor &color)
{
    QPainter painter(&image);
    const int h = BandWidth / 2;
    const int width = image.width();
    if (BandWidth > 1) {
        painter.setPen(linePen(color, 2, Qt::DotLine));
        for (int edge : {column - h, column + h}) {
            const int x = px(double(width) * edge / columns);
            painter.drawLine(x, 0, x, image.height());
        }
    }
    painter.setPen(linePen(color, 2));
    const int x = px(double(width) * column / columns);
    painter.drawLine(x, 0, x, image.height());
}

void TAnaLineForm::ExtractRowProfile()
{
    const int rows = SourcePicture->YPixel;
    image1Bitmap_ = firstBase();
    drawRowOverlay(image1Bitmap_, std::clamp(RowPos, 0, rows - 1), rows, Blue);
    if (HasSecond) {
        image3Bitmap_ = secondBase();
        const int rows2 = SecondPicture->YPixel;
        drawRowOverlay(image3Bitmap_, secondLinePosition(RowPos, rows, rows2), rows2, Lime);
    }
    ExtractRowSamples(*SmoothedPicture, HasSecond ? SmoothedSecondPicture.get() : nullptr, RowPos,
                      profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::ExtractColumnProfile()
{
    const int columns = SourcePicture->XPixel;
    image1Bitmap_ = firstBase();
    drawColumnOverlay(image1Bitmap_, std::clamp(ColumnPos, 0, columns - 1), columns, Blue);
    if (HasSecond) {
        image3Bitmap_ = secondBase();
        const int columns2 = SecondPicture->XPixel;
        drawColumnOverlay(image3Bitmap_, secondLinePosition(ColumnPos, columns, columns2),
                          columns2, Lime);
    }
    ExtractColumnSamples(*SmoothedPicture, HasSecond ? SmoothedSecondPicture.get() : nullptr,
                         ColumnPos, profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::SetupAnyLine()
{
    Panel1->show();
    Panel2->show();
    Panel1->raise();
    Panel2->raise();
    computePixelSizes();
    ExtractAnyProfile();
    DrawCrossSection();
}

void TAnaLineForm::placeMarkers()
{
    const double sx = double(SourcePicture->XPixel) / std::max(image1Bitmap_.width() - 1, 1);
    const double sy = double(SourcePicture->YPixel) / std::max(image1Bitmap_.height() - 1, 1);
    const QPoint origin = Image1->pos();
    Panel1->move(origin + QPoint(px(AnyLine.x1 / sx) - 4, px(AnyLine.y1 / sy) - 4));
    Panel2->move(origin + QPoint(px(AnyLine.x2 / sx) - 4, px(AnyLine.y2 / sy) - 4));
}

void TAnaLineForm::drawFreeLineOverlay(QImage &image, const QColor &color)
{
    const QPoint origin = Image1->pos();
    const QPoint p1 = Panel1->pos() - origin + QPoint(4, 4);
    const QPoint p2 = Panel2->pos() - origin + QPoint(4, 4);
    QPainter painter(&image);
    if (BandWidth >= 2) {
        const double dx = p2.x() - p1.x();
        const double dy = p2.y() - p1.y();
        const double length = std::sqrt(std::max(dx * dx + dy * dy, 0.1));
        const int ox = px(image1Bitmap_.width()
                          * (dx / length * BandWidth / 2 / SourcePicture->XPixel));
        const int oy = px(image1Bitmap_.height()
                          * (dy / length * BandWidth / 2 / SourcePicture->YPixel));
        painter.setPen(linePen(color, 2, Qt::DotLine));
        painter.drawLine(p1 + QPoint(oy, -ox), p2 + QPoint(oy, -ox));
        painter.drawLine(p1 + QPoint(-oy, ox), p2 + QPoint(-oy, ox));
    }
    painter.setPen(linePen(color, 2));
    painter.drawLine(p1, p2);
}

void TAnaLineForm::ExtractAnyProfile()
{
    if (HasSecond)
        image3Bitmap_ = secondBase();
    AnyLine = clampFreeLine(AnyLine, SourcePicture->XPixel, SourcePicture->YPixel);
    placeMarkers();
    image1Bitmap_ = firstBase();
    drawFreeLineOverlay(image1Bitmap_, Blue);
    if (HasSecond && SecondPicture->XPixel == SourcePicture->XPixel
        && SecondPicture->YPixel == SourcePicture->YPixel)
        drawFreeLineOverlay(image3Bitmap_, Lime);
    SampleFreeLine(*SourcePicture, HasSecond ? SecondPicture.get() : nullptr, AnyLine, BandWidth,
                   profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::drawRadialOverlay(QImage &image, const QColor &color)
{
    QPainter painter(&image);
    const int bx = image.width() / 2;
    const int by = image.height() / 2;
    const int length = std::min(image.width(), image.height()) / 2;
    auto ray = [&](double degrees) {
        const double a = degrees / 180 * std::numbers::pi;
        painter.drawLine(bx, by, bx + int(std::trunc(std::cos(a) * length)),
                         by + int(std::trunc(-std::sin(a) * length)));
    };
    painter.setPen(linePen(color, 2, Qt::DotLine));
    ray(RadialAngle + BandWidth / 2);
    ray(RadialAngle - BandWidth / 2);
    painter.setPen(linePen(color, 2));
    ray(RadialAngle);
}

void TAnaLineForm::ExtractRadialProfile()
{
    if (!radial_.valid())
        radial_.reset(SourcePicture, BandWidth);
    RadialAngle = normalizeRadialAngle(RadialAngle);
    image1Bitmap_ = firstBase();
    drawRadialOverlay(image1Bitmap_, Blue);
    if (HasSecond) {
        image3Bitmap_ = secondBase();
        drawRadialOverlay(image3Bitmap_, Lime);
    }
    SampleRadial(radial_, HasSecond ? &radial2_ : nullptr, RadialAngle, profile_);
    Image1->update();
    Image3->update();
}

void TAnaLineForm::SetRowPos(int32_t v)
{
    RowPos = std::clamp(v, 0, SourcePicture->YPixel);
}

void TAnaLineForm::SetColumnPos(int32_t v)
{
    ColumnPos = std::clamp(v, 0, SourcePicture->XPixel);
}

void TAnaLineForm::SetRowBandWidth(int32_t w)
{
    BandWidth = limitBandWidth(w, RowPos, SourcePicture->YPixel);
}

void TAnaLineForm::SetColumnBandWidth(int32_t w)
{
    BandWidth = limitBandWidth(w, ColumnPos, SourcePicture->XPixel);
}

// --- Placing the line ---------------------------------------------------------------------------

void TAnaLineForm::ComboBox1Change()
{
    ApplyProfileMode();
    setPalette(QPalette());
}

void TAnaLineForm::Edit1KeyPress()
{
    const std::optional<int64_t> typed = parseInteger(Edit1->text());
    if (!typed) {
        Edit1->setState(NumericEdit::State::Invalid);
        BandWidth = 1;
        return;
    }
    BandWidth = int32_t(std::clamp<int64_t>(*typed, 1, INT32_MAX));
    Edit1->setText(QString::number(BandWidth));
    if (!SourcePicture) {
        Edit1->setState(NumericEdit::State::Accepted);
        return;
    }
    if (!sourceUsable())
        return;
    const int32_t longest = 2 * std::max(SourcePicture->XPixel, SourcePicture->YPixel);
    switch (mode()) {
    case RowMode:
        SetRowBandWidth(BandWidth);
        break;
    case ColumnMode:
        SetColumnBandWidth(BandWidth);
        break;
    case FreeLineMode:
        BandWidth = std::min(BandWidth, longest);
        break;
    case RadialMode:
        BandWidth = std::clamp(BandWidth, 1, 360);
        break;
    default:
        break;
    }
    Edit1->setText(QString::number(BandWidth));
    ComboBox1Change();
    Edit1->setState(NumericEdit::State::Accepted);
}

void TAnaLineForm::Edit2KeyPress()
{
    const std::optional<int64_t> typed = parseInteger(Edit2->text());
    if (!sourceUsable()) {
        return;
    }
    if (typed) {
        const int32_t n = int32_t(std::clamp<int64_t>(*typed, INT32_MIN, INT32_MAX));
        switch (mode()) {
        case RowMode:
            RowPos = n;
            ExtractRowProfile();
            break;
        case ColumnMode:
            ColumnPos = n;
            ExtractColumnProfile();
            break;
        case RadialMode:
            RadialAngle = n;
            ExtractRadialProfile();
            break;
        default:
            break;
        }
        Edit2->setState(NumericEdit::State::Accepted);
    } else {
        Edit2->setState(NumericEdit::State::Invalid);
    }
    DrawCrossSection();
}

void TAnaLineForm::CancelButtonClick()
{
    AbortRequested = true;
    if (operation_)
        operation_->cancel();
}

void TAnaLineForm::Image1MouseDown(const QPoint &pos)
{
    if (averaging() || !sourceUsable())
        return;
    DragMarker1 = DragMarker2 = false;
    const int item = mode();
    if (item == FreeLineMode) {
        const double sx = double(SourcePicture->XPixel) / std::max(Image1->width() - 1, 1);
        const double sy = double(SourcePicture->YPixel) / std::max(Image1->height() - 1, 1);
        AnyLine.x1 = px(pos.x() * sx);
        AnyLine.y1 = px(pos.y() * sy);
        ExtractAnyProfile();
        DrawCrossSection();
        return;
    }
    if (item == RowMode) {
        const int m = px(double(SourcePicture->YPixel) * pos.y() / std::max(Image1->height(), 1));
        DragLine = std::abs(m - RowPos) <= 10 || BandWidth == 1;
    } else if (item == ColumnMode) {
        const int m = px(double(SourcePicture->XPixel) * pos.x() / std::max(Image1->width(), 1));
        DragLine = std::abs(m - ColumnPos) <= 10 || BandWidth == 1;
    }
    Image1MouseMove(pos);
}

void TAnaLineForm::Image1MouseMove(const QPoint &pos)
{
    if (averaging() || !sourceUsable())
        return;
    const int columns = SourcePicture->XPixel;
    const int rows = SourcePicture->YPixel;
    // Moves the line or, when the pointer is nearer a band edge than the line, widens the band.
    auto moveLineOrEdge = [this](int m, int32_t &position, auto setPosition, auto setWidth,
                                 NumericEdit *positionEdit) {
        if (!DragLine) {
            const double a = std::abs(m - position);
            const double w = BandWidth / 2.0;
            if (a > std::abs(m - (position + w)) || a > std::abs(m - (position - w))) {
                (this->*setWidth)(int32_t(2 * a));
                Edit1->setText(QString::number(BandWidth));
                return;
            }
        }
        (this->*setPosition)(m);
        positionEdit->setText(QString::number(position));
    };
    switch (mode()) {
    case RowMode: {
        const int m = std::clamp(px(double(rows) * pos.y() / std::max(Image1->height(), 1)), 0,
                                 rows - 1);
        moveLineOrEdge(m, RowPos, &TAnaLineForm::SetRowPos, &TAnaLineForm::SetRowBandWidth, Edit2);
        ExtractRowProfile();
        break;
    }
    case ColumnMode: {
        const int m = std::clamp(px(double(columns) * pos.x() / std::max(Image1->width(), 1)), 0,
                                 columns - 1);
        moveLineOrEdge(m, ColumnPos, &TAnaLineForm::SetColumnPos,
                       &TAnaLineForm::SetColumnBandWidth, Edit2);
        ExtractColumnProfile();
        break;
    }
    case FreeLineMode:
        if (!DragMarker1 && !DragMarker2) {
            const double sx = double(columns) / std::max(Image1->width() - 1, 1);
            const double sy = double(rows) / std::max(Image1->height() - 1, 1);
            AnyLine.x2 = px(pos.x() * sx);
            AnyLine.y2 = px(pos.y() * sy);
            ExtractAnyProfile();
        }
        break;
    case RadialMode: {
        const double dx = pos.x() - image1Bitmap_.width() / 2;
        const double dy = image1Bitmap_.height() / 2 - pos.y();
        RadialAngle = radialAngleOf(dx, dy);
        Edit2->setText(QString::number(px(RadialAngle)));
        ExtractRadialProfile();
        break;
    }
    default:
        Image1->update();
        break;
    }
    DrawCrossSection();
    updateCursorHeights();
    DrawProfileCursors();
}

void TAnaLineForm::Image1MouseUp(const QPoint &pos)
{
    if (averaging() || !sourceUsable())
        return;
    const int item = mode();
    if (item == FreeLineMode) {
        // The end point stays where the last move put it: under the pointer.
        DrawCrossSection();
        return;
    }
    Image1MouseMove(pos);
    if (!DragLine && (item == RowMode || item == ColumnMode))
        ComboBox1Change();
}

void TAnaLineForm::PanelMouseMove(int panel, const QPoint &posInPanel)
{
    if (mode() != FreeLineMode || !sourceUsable())
        return;
    const double sx = double(SourcePicture->XPixel) / std::max(image1Bitmap_.width() - 1, 1);
    const double sy = double(SourcePicture->YPixel) / std::max(image1Bitmap_.height() - 1, 1);
    QFrame *moved = panel == 1 ? Panel1 : Panel2;
    const QPoint inPicture = moved->pos() + posInPanel - Image1->pos();
    const int x = px(inPicture.x() * sx);
    const int y = px(inPicture.y() * sy);
    if (panel == 1) {
        AnyLine.x1 = x;
        AnyLine.y1 = y;
    } else {
        AnyLine.x2 = x;
        AnyLine.y2 = y;
    }
    ExtractAnyProfile();
    clearCursors();
    StatusBar1->showMessage(panel == 1 ? QStringLiteral("left: x/y [Pixel] : %1/%2").arg(AnyLine.x1).arg(AnyLine.y1)
                                       : QStringLiteral("right: x/y [Pixel] : %1/%2").arg(AnyLine.x2).arg(AnyLine.y2));
    DrawCrossSection();
}

bool TAnaLineForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool mouseEvent = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                            || type == QEvent::MouseMove;
    if ((watched == Panel1 || watched == Panel2) && mouseEvent) {
        const int panel = watched == Panel1 ? 1 : 2;
        bool &dragging = panel == 1 ? DragMarker1 : DragMarker2;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            dragging = true;
        else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
            dragging = false;
        else if (type == QEvent::MouseMove && dragging && (mouse->buttons() & Qt::LeftButton))
            PanelMouseMove(panel, mouse->position().toPoint());
        return true;
    }
    if (watched == Edit4 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down
            || key == Qt::Key_Space) {
            Edit4KeyDown(key);
            return true;
        }
    }
    return ToolWindow::eventFilter(watched, event);
}

void TAnaLineForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        CancelButtonClick();
        return;
    }
    ToolWindow::keyPressEvent(event);
}

// --- Dual mode ----------------------------------------------------------------------------------

void TAnaLineForm::DropSecondPicture(TMDIChild *window)
{
    const TSXMPicture *p = nullptr;
    if (window && window->ChannelIndex >= 0 && size_t(window->ChannelIndex) < window->Pictures.size()) {
        const auto &frames = window->Pictures[size_t(window->ChannelIndex)];
        if (window->FrameIndex >= 0 && size_t(window->FrameIndex) < frames.size())
            p = frames[size_t(window->FrameIndex)].get();
    }
    if (DualMode && p && p->hasData() && !averaging() && sourceUsable()) {
        const TSXMPicture &source = *SourcePicture;
        if (source.XPixel != p->ScanPara.xPixel || source.YPixel != p->ScanPara.yPixel)
            dialogs().messageDlg(QStringLiteral("Pictures have different pixel number!\n"
                                                "Left picture:  %1x%2\nRight picture: %3x%4")
                                     .arg(source.XPixel)
                                     .arg(source.YPixel)
                                     .arg(p->ScanPara.xPixel)
                                     .arg(p->ScanPara.yPixel),
                                 MsgKind::Information, mbOK);
        const TScanPara &a = source.ScanPara;
        const TScanPara &b = p->ScanPara;
        if (a.XScanRange != b.XScanRange || a.YScanRange != b.YScanRange) {
            auto ranges = [](const TScanPara &s) {
                return formatGeneral(s.XScanRange) + s.XPhysUnit + "x" + formatGeneral(s.YScanRange)
                       + s.YPhysUnit;
            };
            dialogs().messageDlg("Pictures have different scan range!\nLeft picture:  " + ranges(a)
                                     + "\nRight picture: " + ranges(b),
                                 MsgKind::Information, mbOK);
        }
        auto second = std::make_unique<TSXMPicture>();
        auto smoothed = std::make_unique<TSXMPicture>();
        if (second->CopyPicture(*p) && smoothed->SetPictureSize(p->XPixel, p->YPixel)) {
            second->ScanPara = p->ScanPara;
            SecondBitmap = p->Bitmap.isNull() ? dropPlaceholder(QSize(2, 2)) : p->Bitmap.copy();
            SecondPicture = std::move(second);
            SmoothedSecondPicture = std::move(smoothed);
            radial2_.reset(nullptr, 1);
            HasSecond = true;
            FormResize();
            ApplyProfileMode();
            RefreshProfile();
            Image3->setToolTip(QString());
            CheckBox1->setEnabled(true);
        }
    }
    activateWindow();
    setPalette(QPalette());
    FormResize();
}

void TAnaLineForm::CheckBox1Click()
{
    FormResize();
}

// --- Chart, cursors and grid --------------------------------------------------------------------

void TAnaLineForm::DrawCrossSection()
{
    if (!sourceUsable())
        return;
    const int w = std::max(Image2->width(), 1);
    const int h = std::max(Image2->height(), 1);
    const bool sameScale = !HasSecond || CheckBox1->isChecked();
    const bool drawable = computeChartScale(profile_, HasSecond, sameScale, h, scale_);
    if (HasSecond && !sameScale) {
        label(10)->setText(FormatValue(3, scale_.Profile2Min));
        label(11)->setText(SecondPicture->ScanPara.PhysUnit);
        label(12)->setText(FormatValue(3, scale_.Profile2Max));
    }
    label(7)->setText(FormatValue(3, scale_.ProfileMax));
    label(8)->setText(SourcePicture->ScanPara.PhysUnit);
    label(9)->setText(FormatValue(3, scale_.ProfileMin));
    for (int n : {7, 8, 9, 10, 11, 12})
        label(n)->adjustSize();
    const QRect chart = Image2->geometry();
    label(7)->move(chart.left() - label(7)->width() - 10, chart.top());
    label(8)->move(chart.left() - label(8)->width() - 10, label(8)->y());
    label(9)->move(label(7)->x(), label(9)->y());
    // A flat profile, or one of fewer than 2 samples, has nothing to draw: the chart keeps its
    // previous state.
    if (!drawable || profile_.ProfileCount < 2)
        return;
    drawProfileCurves(chartImage_, w, h, profile_, scale_);
    label(6)->setText(formatGeneral(ProfileDistance(profile_.ProfileCount - 1), 4));
    label(6)->adjustSize();
    label(6)->move(chart.left() + chart.width() - label(6)->width(), label(6)->y());
    ChartReady = true;
    FillMeasureGrid();
    Image2->update();
}

int TAnaLineForm::curveValueY(int cursor) const
{
    const TProfileCursor &c = Cursors[size_t(cursor)];
    const int index = cursorSample(c, cursor, profile_.ProfileCount);
    return chartYOfSample(scale_, profile_, HasSecond ? c.Curve : 0, index);
}

void TAnaLineForm::updateCursorHeights()
{
    for (int c = 0; c < 2; ++c)
        if (Cursors[size_t(c)].Placed)
            Cursors[size_t(c)].Y = curveValueY(c);
}

void TAnaLineForm::Image2MouseDown(const QPoint &pos)
{
    if (!sourceUsable())
        return;
    if (!ChartReady) {
        DrawCrossSection();
        Cursors[0].Placed = Cursors[1].Placed = false;
    }
    SelectedCursor = -1;
    int taken = -1;
    if (!Cursors[0].Placed || std::abs(Cursors[0].X - pos.x()) < 4)
        taken = 0;
    else if (!Cursors[1].Placed || std::abs(Cursors[1].X - pos.x()) < 4)
        taken = 1;
    if (taken >= 0) {
        SelectedCursor = taken;
        TProfileCursor &cursor = Cursors[size_t(taken)];
        cursor.Curve = 0;
        if (HasSecond && profile_.ProfileCount > 0) {
            const int i = sampleAtChartX(pos.x(), Image2->width(), profile_.ProfileCount);
            const double y1 = chartYOfValue(scale_, 0, profile_.Profile[size_t(i)]);
            const double y2 = chartYOfValue(scale_, 1, profile_.Profile2[size_t(i)]);
            if (std::abs(y1 - pos.y()) > std::abs(y2 - pos.y()))
                cursor.Curve = 1;
        }
    }
    Image2MouseMove(pos);
    Edit4->setText(QString::number(SelectedCursor));
    Edit4->setFocus();
}

void TAnaLineForm::Image2MouseMove(const QPoint &pos)
{
    if (SelectedCursor < 0 || !SourcePicture || profile_.ProfileCount < 1)
        return;
    TProfileCursor &cursor = Cursors[size_t(SelectedCursor)];
    cursor.Placed = true;
    cursor.X = pos.x();
    cursor.Index = sampleAtChartX(pos.x(), Image2->width(), profile_.ProfileCount);
    cursor.Y = curveValueY(SelectedCursor);
    DrawProfileCursors();
}

void TAnaLineForm::Edit4KeyDown(int key)
{
    if (!sourceUsable())
        return;
    const int n = profile_.ProfileCount;
    if (key == Qt::Key_Space) {
        if (SelectedCursor >= 0)
            SelectedCursor = 1 - SelectedCursor;
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (!HasSecond) {
            Cursors[0].Curve = Cursors[1].Curve = 0;
            return;
        }
        if (SelectedCursor < 0)
            return;
        TProfileCursor &cursor = Cursors[size_t(SelectedCursor)];
        cursor.Curve = 1 - cursor.Curve;
        cursor.Y = curveValueY(SelectedCursor);
    } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
        if (SelectedCursor >= 0 && n >= 2) {
            TProfileCursor &cursor = Cursors[size_t(SelectedCursor)];
            cursor.Index = std::clamp(cursorSample(cursor, SelectedCursor, n)
                                          + (key == Qt::Key_Left ? -1 : 1),
                                      0, n - 1);
            cursor.X = chartXOfSample(cursor.Index, n, Image2->width());
            cursor.Y = curveValueY(SelectedCursor);
        }
    }
    Edit4->setText(QString::number(SelectedCursor));
    DrawProfileCursors();
}

void TAnaLineForm::drawCursorMarks()
{
    const int n = profile_.ProfileCount;
    if (!ChartReady || n < 1)
        return;
    QPainter chart(&chartImage_);
    for (int c = 0; c < 2; ++c) {
        const TProfileCursor &cursor = Cursors[size_t(c)];
        if (!cursor.Placed)
            continue;
        const QColor color = c == 0 ? Red : Lime;
        if (c == SelectedCursor) {
            chart.setPen(linePen(Grey, 2));
            chart.drawLine(0, cursor.Y, chartImage_.width(), cursor.Y);
            chart.drawLine(cursor.X, 0, cursor.X, chartImage_.height());
        }
        chart.setPen(linePen(color, 5));
        chart.drawLine(cursor.X - 5, cursor.Y, cursor.X, cursor.Y);
        chart.drawLine(cursor.X + 1, cursor.Y, cursor.X + 5, cursor.Y);
        chart.drawLine(cursor.X, cursor.Y - 5, cursor.X, cursor.Y);
        chart.drawLine(cursor.X, cursor.Y + 1, cursor.X, cursor.Y + 5);

        const int index = cursorSample(cursor, c, n);
        const bool onSecond = HasSecond && cursor.Curve == 1;
        QImage &picture = onSecond ? image3Bitmap_ : image1Bitmap_;
        const TSXMPicture &of = onSecond ? *SecondPicture : *SourcePicture;
        const int x = px(double(picture.width()) * profile_.ProfileX[size_t(index)] / of.XPixel);
        const int y = px(double(picture.height()) * profile_.ProfileY[size_t(index)] / of.YPixel);
        QPainter mark(&picture);
        mark.setPen(linePen(color, onSecond ? 3 : 2));
        mark.drawLine(x - 6, y, x + 5, y);
        mark.drawLine(x, y - 6, x, y + 5);
    }
}

void TAnaLineForm::DrawProfileCursors()
{
    RefreshProfile();
    drawCursorMarks();
    Image1->update();
    Image2->update();
    Image3->update();
    StringGrid1->viewport()->update();
}

void TAnaLineForm::FillMeasureGrid()
{
    StringGrid1->setProperty("filling", true);
    for (int r = 0; r < 12; ++r)
        StringGrid1->item(r, 1)->setText(QString());
    if (ChartReady && SourcePicture) {
        MeasureGridInput input;
        input.profile = &profile_;
        input.cursors = Cursors;
        input.hasSecond = HasSecond;
        input.first = &SourcePicture->ScanPara;
        input.firstColumns = SourcePicture->XPixel;
        input.firstRows = SourcePicture->YPixel;
        input.secondPhysUnit = HasSecond ? SecondPicture->ScanPara.PhysUnit : QString();
        const QStringList texts = measureGridTexts(input);
        for (int r = 0; r < 12 && r < texts.size(); ++r) {
            StringGrid1->item(r, 1)->setText(texts[r]);
            StringGrid1->item(r, 1)->setBackground(QBrush());
        }
    }
    StringGrid1->setProperty("filling", false);
    StringGrid1->viewport()->update();
}

// --- Roughness ----------------------------------------------------------------------------------

void TAnaLineForm::drawRoughnessLines(const ProfileRoughnessResult &result)
{
    const int n = profile_.ProfileCount;
    const int w = chartImage_.width();
    QPainter painter(&chartImage_);
    auto y = [this](double v) { return px((scale_.ProfileMax - v) * scale_.ChartScale) + 1; };
    for (const RoughnessSegment &s : result.segments) {
        if (!s.fitted)
            continue;
        const int x1 = chartXOfSample(s.start, n, w);
        const int x2 = chartXOfSample(s.end, n, w);
        const double y1 = s.a * s.start + s.b;
        const double y2 = s.a * s.end + s.b;
        painter.setPen(linePen(Red, 2));
        painter.drawLine(x1, y(y1), x2, y(y2));
        painter.setPen(linePen(Lime, 2));
        painter.drawLine(x1, y(y1 + s.Rp), x2, y(y2 + s.Rp));
        painter.drawLine(x1, y(y1 + s.Rv), x2, y(y2 + s.Rv));
    }
    Image2->update();
}

void TAnaLineForm::RoughnessClick()
{
    if (!sourceUsable())
        return;
    const ProfileRoughnessResult result = profileRoughness(profile_.Profile.data(),
                                                           profile_.ProfileCount);
    const QStringList names = {"Ra", "Rpm", "Rvm", "Rz", "Rmax", "Rq"};
    const double values[] = {result.Ra, result.Rpm, result.Rvm, result.Rz, result.Rmax, result.Rq};
    const QString unit = SourcePicture->ScanPara.PhysUnit;
    for (int r = 0; r < 6; ++r) {
        StringGrid2->item(r, 0)->setText(names[r]);
        // A profile too short to be cut into segments has no averages to show.
        StringGrid2->item(r, 1)->setText(result.ok ? FormatWithSIPrefix(unit, values[r])
                                                   : QStringLiteral("–"));
    }
    StringGrid2->setColumnWidth(0, StringGrid1->columnWidth(0));
    StringGrid2->setColumnWidth(1, StringGrid1->columnWidth(1));
    StringGrid2->show();
    if (result.ok && ChartReady)
        drawRoughnessLines(result);
}

// --- Calibration --------------------------------------------------------------------------------

void TAnaLineForm::LabelClick(int number)
{
    QLabel *clicked = label(number);
    Edit3->setProperty("tag", number);
    Edit3->move(clicked->x() + 10, clicked->y() - 30);
    Edit3->setText(clicked->text());
    Edit3->setStyleSheet(QString());
    Edit3->show();
    Edit3->raise();
    Edit3->setFocus();
}

void TAnaLineForm::rescaleScanRanges(double factorX, double factorY)
{
    SourcePicture->ScanPara.XScanRange *= factorX;
    SourcePicture->ScanPara.YScanRange *= factorY;
    computePixelSizes();
}

void TAnaLineForm::Edit3KeyPress()
{
    const int number = Edit3->property("tag").toInt();
    if (number == 6 && !sourceUsable())
        return;
    if (number != 6) {
        if (number >= 1 && number <= 12)
            label(number)->setText(Edit3->text());
        Edit3->hide();
        return;
    }
    // A typed length must be a positive number, and scaling by new / old needs an old length.
    const double oldLength = numberIn(label(6)->text());
    const double newLength = numberIn(Edit3->text());
    const bool byRatio = mode() == FreeLineMode || mode() == RadialMode;
    if (!(newLength > 0) || !std::isfinite(newLength)
        || (byRatio && !(std::isfinite(oldLength) && oldLength > 0))) {
        Edit3->setStyleSheet(QStringLiteral("background-color: red"));
        return;
    }
    label(6)->setText(Edit3->text());
    label(6)->adjustSize();
    TScanPara &para = SourcePicture->ScanPara;
    if (mode() == RowMode)
        para.XScanRange = newLength;
    else if (mode() == ColumnMode)
        para.YScanRange = newLength;
    else
        rescaleScanRanges(newLength / oldLength, newLength / oldLength);
    computePixelSizes();
    Edit3->hide();
}

void TAnaLineForm::StringGrid1SelectEditor(int row, int column)
{
    const CellText cell = splitCellText(StringGrid1->item(row, column)->text());
    EditOldValue = cell.value.value_or(std::numeric_limits<double>::quiet_NaN());
    EditOldUnit = cell.unit;
}

void TAnaLineForm::StringGrid1ValidateEntry(int row, int column)
{
    if (column != 1 || (row != 6 && row != 7 && row != 9) || !Cursors[0].Placed
        || !Cursors[1].Placed || !sourceUsable())
        return;
    QTableWidgetItem *item = StringGrid1->item(row, column);
    const std::optional<double> factor = calibrationFactor(splitCellText(item->text()),
                                                           EditOldValue, EditOldUnit);
    if (!factor) {
        StringGrid1->setProperty("filling", true);
        item->setBackground(Red);
        StringGrid1->setProperty("filling", false);
        return;
    }
    rescaleScanRanges(row == 7 ? 1 : *factor, row == 6 ? 1 : *factor);
    SetupAnyLine();
    DrawProfileCursors();
}

// --- Exports ------------------------------------------------------------------------------------

void TAnaLineForm::CopyData3Click()
{
    QStringList names, values;
    for (int r = 0; r < 12; ++r) {
        names << StringGrid1->item(r, 0)->text();
        values << StringGrid1->item(r, 1)->text();
    }
    QGuiApplication::clipboard()->setText(gridClipboardText(names, values));
}

void TAnaLineForm::CopyData2Click()
{
    QStringList names, values;
    for (int r = 0; r < 6; ++r) {
        names << StringGrid2->item(r, 0)->text();
        values << StringGrid2->item(r, 1)->text();
    }
    QGuiApplication::clipboard()->setText(gridClipboardText(names, values));
}

namespace {

std::vector<double> distancesOf(const TAnaLineForm &form)
{
    std::vector<double> distances(size_t(form.profile().ProfileCount));
    for (size_t i = 0; i < distances.size(); ++i)
        distances[i] = form.ProfileDistance(int32_t(i));
    return distances;
}

} // namespace

void TAnaLineForm::CopyCrosssectionClick()
{
    QGuiApplication::clipboard()->setText(
        profileClipboardText(profile_, distancesOf(*this), HasSecond));
}

void TAnaLineForm::CopyImageClick(bool chart)
{
    QGuiApplication::clipboard()->setImage(chart ? chartImage_ : image1Bitmap_);
}

QString TAnaLineForm::askSaveName(const QString &filter, const QString &suffix, int &filterIndex)
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Save As");
    request.folder = settingsFile().ReadString("Save", "Path", QCoreApplication::applicationDirPath()
                                                                   + QDir::separator());
    request.fileName = saveDialogFileName(windowTitle());
    request.filter = filter;
    request.filterIndex = filterIndex;
    request.defaultSuffix = suffix;
    const QString name = dialogs().saveFileName(request);
    filterIndex = request.filterIndex;
    return name;
}

bool TAnaLineForm::saveImage(const QImage &image, const QString &fileName)
{
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "BMP") && file.commit())
        return true;
    dialogs().messageDlg("Save not complete!", MsgKind::Information, mbOK);
    return false;
}

void TAnaLineForm::SaveAsClick(bool chart)
{
    int filterIndex = 0;
    const QString name = askSaveName("Picture (*.bmp)", "bmp", filterIndex);
    if (!name.isEmpty())
        saveImage(chart ? chartImage_ : image1Bitmap_, name);
}

void TAnaLineForm::copyChartPicture(const QString &fileName)
{
    if (chartImage_.isNull())
        return;
    // The grey frame stays on the shown chart until its next redraw.
    {
        QPainter painter(&chartImage_);
        painter.setPen(linePen(Grey, 2));
        const int w = chartImage_.width() - 1;
        const int h = chartImage_.height() - 1;
        painter.drawPolyline(QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(w, h), QPoint(0, h),
                                       QPoint(0, 0)}));
    }
    Image2->update();
    IniFile &ini = settingsFile();
    ChartPictureLabels labels;
    labels.font = ini.ValueExists("FontLabel", "Name")
                      ? QFont(ini.ReadString("FontLabel", "Name", font().family()),
                              std::clamp(ini.ReadInteger("FontLabel", "Size", 9), 4, 72))
                      : label(7)->font();
    labels.color = ini.ValueExists("FontLabel", "Color")
                       ? TChildFont::colorFromInt(ini.ReadInteger("FontLabel", "Color", 0))
                       : QColor(Qt::black);
    labels.maximum = label(7)->text();
    labels.unit = label(8)->text();
    labels.minimum = label(9)->text();
    labels.zero = label(5)->text();
    labels.xUnit = label(1)->text();
    labels.length = label(6)->text();
    labels.twoScales = HasSecond && !CheckBox1->isChecked();
    labels.maximum2 = label(12)->text();
    labels.unit2 = label(11)->text();
    labels.minimum2 = label(10)->text();
    TMetafile metafile;
    try {
        composeChartPicture(metafile, chartImage_, labels);
    } catch (const std::exception &) {
        dialogs().showMessage("Could not copy!");
        return;
    }
    if (!metafile.copyToClipboard())
        dialogs().showMessage("Could not copy!");
    if (!fileName.isEmpty() && !metafile.saveEmf(fileName))
        dialogs().messageDlg("Save not complete!", MsgKind::Information, mbOK);
}

void TAnaLineForm::SavePictureAswmfClick()
{
    int filterIndex = 0;
    const QString name = askSaveName("Picture (*.wmf)", "wmf", filterIndex);
    if (!name.isEmpty())
        copyChartPicture(name);
}

void TAnaLineForm::SaveDataClick()
{
    int filterIndex = 0;
    const QString chosen = askSaveName(
        "Text-File (*.dat);;Picture (*.bmp);;Crosssection (*.wmf)", "dat", filterIndex);
    if (chosen.isEmpty())
        return;
    const QString name = dataFileNameWithExtension(chosen, filterIndex);
    if (name != chosen && QFileInfo::exists(name)) {
        dialogs().messageDlg("File exist! Save Canceled!", MsgKind::Error, mbOK);
        return;
    }
    bool saved = false;
    switch (filterIndex) {
    case 1:
        saved = saveImage(image1Bitmap_, name);
        break;
    case 2: {
        copyChartPicture(name);
        saved = QFileInfo::exists(name);
        break;
    }
    default: {
        QSaveFile file(name);
        saved = file.open(QIODevice::WriteOnly)
                && file.write(profileDataFile(profile_, distancesOf(*this), HasSecond)) >= 0
                && file.commit();
        if (!saved)
            dialogs().messageDlg("Save not complete!", MsgKind::Information, mbOK);
        break;
    }
    }
    if (saved)
        settingsFile().WriteString("Save", "Path", QFileInfo(name).absolutePath() + QDir::separator());
}

// --- Registration -------------------------------------------------------------------------------

namespace {

TAnaLineForm *openLineProfile(TMDIChild *window, bool dual)
{
    if (!window || window->ChannelIndex < 0 || size_t(window->ChannelIndex) >= window->Pictures.size())
        return nullptr;
    auto &frames = window->Pictures[size_t(window->ChannelIndex)];
    if (window->FrameIndex < 0 || size_t(window->FrameIndex) >= frames.size())
        return nullptr;
    auto *form = new TAnaLineForm(window, dual);
    if (dual && MainForm)
        MainForm->HelpContext = DualHelpContext;
    if (!form->SetupAnaLineForm(frames[size_t(window->FrameIndex)].get())) {
        form->close();
        return nullptr;
    }
    form->show();
    return form;
}

} // namespace

void registerLineProfileTool(ToolRegistry &registry)
{
    registry.add({.command = "Line1",
                  .instanceName = "AnaLineForm",
                  .helpContext = SingleHelpContext,
                  .helpPage = "line-profile.html",
                  .create = [](TMDIChild *window) { return openLineProfile(window, false); }});
    registry.add({.command = "DualLine1",
                  .instanceName = "AnaLineForm",
                  .helpContext = DualHelpContext,
                  .helpPage = "line-profile.html",
                  .create = [](TMDIChild *window) { return openLineProfile(window, true); }});
}
