// The image window: life and bookkeeping, channels and tabs, navigation, window fitting, the
// composed view and the spectroscopy chart.
#include "shell/Childwin.h"

#include "data/NumberText.h"
#include "data/Picture.h"
#include "data/SettingsColor.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/PascalText.h"
#include "platform/Rounding.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"
#include "shell/ScreenPlacement.h"
#include "shell/Touch.h"
#include "shell/WaitCursor.h"

#include <QActionGroup>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QLegend>
#include <QLineSeries>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTabBar>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

std::function<void(TMDIChild *)> TMDIChild::RescaleDialogFactory;

namespace {

// Qt reads '&' in tab and menu texts as a mnemonic and "[*]" in titles as the modified mark;
// names from files are shown literally.
QString escapeMnemonic(const QString &text)
{
    QString s = text;
    return s.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString escapeTitle(const QString &text)
{
    // Qt shows a doubled mark as one literal "[*]".
    QString s = text;
    return s.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

IniFile &ini()
{
    return settingsFile();
}

QFont mainFont()
{
    return MainForm ? MainForm->font() : QApplication::font();
}

// Refuses before anything of the window exists, so a refused window leaves no trace.
QWidget *refuseWhenFull(QWidget *owner)
{
    if (MainForm && MainForm->ChildCount >= MaxChildren) {
        dialogs().messageDlg("Too many Data!", MsgKind::Information, mbOK);
        throw ETooManyData();
    }
    return owner;
}

// The chart of a spectroscopy picture; the wheel steps its rows instead of the frames.
class ChartRowView : public QChartView
{
public:
    ChartRowView(QChart *chart, TMDIChild *owner) : QChartView(chart, owner), owner_(owner) { }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const int steps = wheel_.add(event->angleDelta().y());
        for (int i = 0; i < std::abs(steps); ++i) {
            if (steps > 0)
                owner_->ChartToolset1UserDefinedTool1AfterMouseWheelUp();
            else
                owner_->ChartToolset1UserDefinedTool1AfterMouseWheelDown();
        }
        event->accept();
    }

private:
    TMDIChild *owner_;
    ImageLayout::WheelAccumulator wheel_;
};

} // namespace

// ---- fonts ------------------------------------------------------------------------------------

bool chooseChildFont(TChildFont &font, const QString &section)
{
    const std::optional<FontChoice> chosen = dialogs().chooseFont(font.font(), font.Color);
    if (!chosen)
        return false;
    font.Name = chosen->font.family();
    if (chosen->font.pointSize() > 0)
        font.Size = chosen->font.pointSize();
    if (chosen->color.isValid())
        font.Color = chosen->color;
    // One choice of the dialog: stored whole, never one program's face in another's size.
    ini().writeTogether(section, {{QStringLiteral("Name"), font.Name},
                                  {QStringLiteral("Size"), IniFile::integerText(font.Size)},
                                  {QStringLiteral("Color"),
                                   IniFile::integerText(colorToInt(font.Color))}});
    return true;
}

// ---- the shown image ----------------------------------------------------------------------------

TImageView::TImageView(TMDIChild *owner) : QWidget(owner), owner_(owner)
{
    setObjectName("Image3");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageView::setImage(const QImage &image)
{
    image_ = image;
    update();
}

void TImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(QPoint(0, 0), image_);
}

void TImageView::mousePressEvent(QMouseEvent *event)
{
    pressPos_ = event->position().toPoint();
    if (event->buttons() == Qt::RightButton)
        owner_->popUpAt(mapTo(owner_, pressPos_));
}

void TImageView::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging the picture onto a tool hands it this window.
    if (!(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - pressPos_).manhattanLength()
            < QApplication::startDragDistance())
        return;
    auto *mime = new QMimeData;
    mime->setData(ImageWindowMimeType, QByteArray::number(owner_->WindowNumber));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

void TImageView::mouseDoubleClickEvent(QMouseEvent *)
{
    owner_->Image3DblClick();
}

void TImageView::wheelEvent(QWheelEvent *event)
{
    // Handled here only: the window must not see the same notch again.
    owner_->FormMouseWheel(event->angleDelta().y());
    event->accept();
}

// ---- creation -----------------------------------------------------------------------------------

TMDIChild::TMDIChild(QWidget *owner) : QWidget(refuseWhenFull(owner), Qt::Window)
{
    setObjectName("MDIChild");
    setWindowTitle("MDI Child");
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    MixedScanRanges = false;
    buildControls();
    FormCreate();
}

TMDIChild::~TMDIChild()
{
    // The document outlives this object's members a little; nothing may draw them then.
    Document.drawPendingRedraw = nullptr;
    if (!closing_)
        FormClose();
    FormDestroy();
}

void TMDIChild::buildControls()
{
    PageControl = new QTabBar(this);
    PageControl->setObjectName("PageControl");
    PageControl->setTabsClosable(true);
    PageControl->setExpanding(false);
    PageControl->setFocusPolicy(Qt::NoFocus);
    PageControl->installEventFilter(this);
    connect(PageControl, &QTabBar::currentChanged, this, &TMDIChild::PageControlPageChanged);

    Image3 = new TImageView(this);

    ScanInfoMemo = new QPlainTextEdit(this);
    ScanInfoMemo->setObjectName("ScanInfoMemo");
    ScanInfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ScanInfoMemo->setContextMenuPolicy(Qt::NoContextMenu);
    ScanInfoMemo->installEventFilter(this);
    ScanInfoMemo->viewport()->installEventFilter(this);
    ScanInfoMemo->hide();

    auto *chart = new QChart;
    Chart1LineSeries1 = new QLineSeries(chart);
    Chart1LineSeries1->setObjectName("Chart1LineSeries1");
    chart->addSeries(Chart1LineSeries1);
    chart->createDefaultAxes();
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    Chart1 = new ChartRowView(chart, this);
    Chart1->setObjectName("Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->installEventFilter(this);
    Chart1->hide();

    buildPopupMenus();
}

void TMDIChild::buildPopupMenus()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    auto item = [this](const char *name, const QString &text, bool checkable) {
        QAction *a = PopupMenu1->addAction(text);
        a->setObjectName(name);
        a->setCheckable(checkable);
        return a;
    };
    ImageItem = item("ImageItem", "&Image", true);
    ScanInfoItem = item("ScanInfoItem", "&Scan info", true);
    PopupMenu1->addSeparator();
    zscalingItem = item("zscalingItem", "Z Scaling", true);
    N0max1 = item("N0max1", "  0..max", true);
    minmax1 = item("minmax1", "  min..max", true);
    FontzBar1 = item("FontzBar1", "Font (z-Bar)", false);
    PopupMenu1->addSeparator();
    XYScalingnoItem = item("XYScalingnoItem", "XY Scaling no", true);
    XYScalingLabelItem = item("XYScalingLabelItem", "XY Scaling Label", true);
    XYScalingAxis1 = item("XYScalingAxis1", "XY Scaling Axis", true);
    Font1 = item("Font1", "Font (Label)", false);
    PopupMenu1->addSeparator();
    FontHead1 = item("FontHead1", "Font (Headline)", false);

    // Radio look for the groups; the handlers set the checked states themselves, so that a group
    // may also have none checked (no x/y scaling stored yet).
    for (const auto &group :
         {std::vector<QAction *> {ImageItem, ScanInfoItem},
          std::vector<QAction *> {N0max1, minmax1},
          std::vector<QAction *> {XYScalingnoItem, XYScalingLabelItem, XYScalingAxis1}}) {
        auto *radio = new QActionGroup(this);
        for (QAction *a : group)
            radio->addAction(a);
    }
    connect(ImageItem, &QAction::triggered, this, &TMDIChild::ImageItemClick);
    connect(ScanInfoItem, &QAction::triggered, this, &TMDIChild::ScanInfoItemClick);
    connect(zscalingItem, &QAction::triggered, this, &TMDIChild::zscalingItemClick);
    connect(N0max1, &QAction::triggered, this, [this] { minmax1Click(N0max1); });
    connect(minmax1, &QAction::triggered, this, [this] { minmax1Click(minmax1); });
    connect(FontzBar1, &QAction::triggered, this, &TMDIChild::FontzBar1Click);
    connect(XYScalingnoItem, &QAction::triggered, this, &TMDIChild::XYScalingnoItemClick);
    connect(XYScalingLabelItem, &QAction::triggered, this, &TMDIChild::XYScalingLabelItemClick);
    connect(XYScalingAxis1, &QAction::triggered, this, &TMDIChild::XYScalingAxis1Click);
    connect(Font1, &QAction::triggered, this, &TMDIChild::Font1Click);
    connect(FontHead1, &QAction::triggered, this, &TMDIChild::FontHead1Click);

    PopupMenuTabs = new QMenu(this);
    PopupMenuTabs->setObjectName("PopupMenuTabs");
    CloseTabItem = PopupMenuTabs->addAction("Close");
    CloseTabItem->setObjectName("CloseTabItem");
    connect(CloseTabItem, &QAction::triggered, this, &TMDIChild::CloseTabItemClick);
}

void TMDIChild::FormCreate()
{
    if (MainForm) {
        ++MainForm->ChildCount;
        WindowNumber = MainForm->ChildCount;
        Children[size_t(WindowNumber)] = this;
        if (MainForm->TouchEnabled)
            TouchWindow = new TTouchWindow(this);
    }
    ChannelIndex = 0;
    placeFromSettings();
    readFonts();
    ImageItem->setChecked(true);
    ScanInfoItem->setChecked(false);
    Image3->show();
    ScanInfoMemo->hide();
    readScaleOptions();
    addWindowMenuEntry();
    HeadlineHeight = 0;
    Document.onChannelCreated = [this](const QString &caption, int, int, int) {
        PageControl->blockSignals(true);
        PageControl->addTab(escapeMnemonic(caption));
        PageControl->blockSignals(false);
        // The first render hands over the picture's own bitmap; an image of the channel's size
        // made here would only add to the peak memory of opening a large scan.
        image1_ = QImage();
    };
    Document.drawPendingRedraw = [this] { drawPendingRedraw(); };
    resize(400, 300 + tabRowHeight());
}

void TMDIChild::placeFromSettings()
{
    const int n = MainForm ? MainForm->ChildCount : 1;
    const int top = ini().ReadInteger("ChildWindow", "TopPos" + QString::number(n), 200 + 2 * n);
    const int left = ini().ReadInteger("ChildWindow", "LeftPos" + QString::number(n), 200 + 2 * n);
    // The frame's corner, as storePosition writes it; a position stored on a larger or a removed
    // screen is pulled onto this one.
    placeFrameAt(*this, QPoint(left, top));
}

void TMDIChild::readFonts()
{
    const QFont base = mainFont();
    const int baseSize = base.pointSize() > 0 ? base.pointSize() : 9;
    auto read = [&](TChildFont &font, const char *section) {
        font.Name = ini().ReadString(section, "Name", base.family());
        if (font.Name.isEmpty())
            font.Name = base.family();
        font.Size = ini().ReadInteger(section, "Size", baseSize);
        if (font.Size <= 0 || font.Size > 500)
            font.Size = baseSize;
        font.Color = colorFromInt(ini().ReadInteger(section, "Color", 0));
    };
    read(LabelFont, "FontLabel");
    read(ZBarFont, "FontZBar");
    read(HeadlineFont, "FontHeadline");
}

void TMDIChild::readScaleOptions()
{
    zscalingItem->setChecked(ini().ReadBool("Scale", "zScaleOn", false));
    N0max1->setVisible(zBarOn());
    minmax1->setVisible(zBarOn());
    // Radio groups: of several stored flags the one set last wins; none set leaves none checked.
    N0max1->setChecked(ini().ReadBool("Scale", "zScale0max", false));
    if (ini().ReadBool("Scale", "zScaleminmax", false)) {
        N0max1->setChecked(false);
        minmax1->setChecked(true);
    }
    const bool none = ini().ReadBool("Scale", "XYNone", false);
    const bool label = ini().ReadBool("Scale", "XYLabelOn", false);
    const bool axis = ini().ReadBool("Scale", "XYAxis", false);
    XYScalingAxis1->setChecked(axis);
    XYScalingLabelItem->setChecked(label && !axis);
    XYScalingnoItem->setChecked(none && !label && !axis);
}

void TMDIChild::addWindowMenuEntry()
{
    if (!MainForm)
        return;
    windowEntry_ = new QAction(MainForm);
    windowEntry_->setCheckable(true);
    QPointer<TMDIChild> self(this);
    connect(windowEntry_, &QAction::triggered, this, [self] {
        if (!self)
            return;
        self->show();
        self->raise();
        self->activateWindow();
        self->FormActivate();
    });
    MainForm->WindowItems.append(windowEntry_);
    if (MainForm->WindowItem)
        MainForm->WindowItem->addAction(windowEntry_);
}

void TMDIChild::SetWindowName(int Number, const QString &Name)
{
    if (Number >= 1 && Number <= MaxChildren)
        WindowNumber = Number;
    FileName = Name;
    caption_ = Name;
    setWindowTitle(escapeTitle(Name));
    if (MainForm && WindowNumber >= 1 && WindowNumber <= MainForm->WindowItems.size()) {
        QAction *entry = MainForm->WindowItems[WindowNumber - 1];
        entry->setText(escapeMnemonic(Name));
        entry->setData(Name); // the unescaped caption, which the Window menu compares
    }
}

// ---- channels -----------------------------------------------------------------------------------

bool TMDIChild::CreateChannel(int Cols, int Rows, int Count)
{
    if (const EngineResult made = Document.CreateChannel(Cols, Rows, Count); !made) {
        if (!made.message.isEmpty())
            dialogs().messageDlg(made.message, MsgKind::Information, mbOK);
        return false;
    }
    if (TSXMPicture *pic = Document.picture(ChannelIndex, FrameIndex))
        CurrentRows = &pic->Rows;
    return true;
}

bool TMDIChild::refuseWhileBusy()
{
    if (!LongOperation::isBusy(this))
        return false;
    dialogs().showMessage(
        QStringLiteral("This window is in use by a running operation. Cancel it first."));
    return true;
}

void TMDIChild::CloseChannel(int Index)
{
    if (Index < 0 || Index >= ChannelNames.size() || Index >= PageControl->count())
        return;
    if (refuseWhileBusy())
        return;
    PageControl->blockSignals(true);
    PageControl->removeTab(Index);
    PageControl->blockSignals(false);
    CurrentRows = nullptr;
    Document.removeChannel(Index);
    ChannelIndex = std::max(PageControl->currentIndex(), 0);
    UpdatePicture();
}

int TMDIChild::AddChannel(const QString &name, ImageDocument::Frames frames)
{
    const int index = Document.appendChannel(name);
    Document.setFrames(index, std::move(frames));
    syncTabs();
    UpdatePictureTellingLater();
    return index;
}

// Channels added without a tab (by code that fills the document directly) get theirs here, so
// that tab j keeps showing channel j.
void TMDIChild::syncTabs()
{
    const int channels = Document.channelCount();
    if (PageControl->count() == channels)
        return;
    PageControl->blockSignals(true);
    while (PageControl->count() > channels)
        PageControl->removeTab(PageControl->count() - 1);
    while (PageControl->count() < channels) {
        const int j = PageControl->count();
        PageControl->addTab(escapeMnemonic(
            ImageDocument::channelTabCaption(ChannelNames.value(j), 1, Document.frameCount(j))));
    }
    PageControl->blockSignals(false);
}

void TMDIChild::NormalizeUnits()
{
    for (const ImageDocument::Frames &frames : Pictures) {
        for (const std::unique_ptr<TSXMPicture> &pic : frames) {
            if (!pic)
                return;
            TScanPara &sp = pic->ScanPara;
            sp.Aspect = 1;
            TrimUnitText(sp.XPhysUnit);
            TrimUnitText(sp.YPhysUnit);
            TrimUnitText(sp.PhysUnit);
            sp.Aspect = ImageLayout::aspectFromUnits(sp.XPhysUnit, sp.YPhysUnit, sp.XScanRange,
                                                     sp.YScanRange);
        }
    }
}

void TMDIChild::TrimUnitText(QString &S)
{
    ImageLayout::TrimUnitText(S);
}

// The flags of one choice (the x/y scaling, the tab new windows start on) are written together:
// another program's choice is replaced or kept whole, never left with two flags set.
void TMDIChild::SaveXYScaling()
{
    ini().writeTogether("Scale",
                        {{"XYNone", IniFile::boolText(XYScalingnoItem->isChecked())},
                         {"XYLabelOn", IniFile::boolText(XYScalingLabelItem->isChecked())},
                         {"XYAxis", IniFile::boolText(XYScalingAxis1->isChecked())}});
}

void TMDIChild::SaveTabIndex()
{
    IniFile::KeyValues marks;
    for (int i = 0; i < ChannelNames.size(); ++i)
        marks.append({QString::number(i), IniFile::boolText(i == ChannelIndex)});
    ini().writeTogether("TabIndex", marks);
}

// ---- activation and closing ---------------------------------------------------------------------

void TMDIChild::FormActivate()
{
    if (closing_ || !MainForm)
        return;
    // The menus follow the active window: commands that need several frames, a single frame or
    // a spectroscopy picture are enabled for this window's current picture.
    if (WindowNumber >= 1 && WindowNumber <= MaxChildren
        && Children[size_t(WindowNumber)] == this)
        setActiveImageWindow(this);
    if (Pictures.empty())
        return;
    MainForm->HelpContext = 1;
    for (QAction *entry : MainForm->WindowItems)
        entry->setChecked(false);
    if (WindowNumber >= 1 && WindowNumber <= MainForm->WindowItems.size())
        MainForm->WindowItems[WindowNumber - 1]->setChecked(true);
}

void TMDIChild::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

void TMDIChild::closeEvent(QCloseEvent *event)
{
    // Work that reads or writes this window's pictures is cancelled first; the window closes
    // once it has unwound, so the pictures are never freed under it.
    if (LongOperation::closeWhenDone(this)) {
        event->ignore();
        return;
    }
    if (!closing_)
        FormClose();
    event->accept();
}

void TMDIChild::FormClose()
{
    closing_ = true;
    {
        WaitCursor busy;
        // The registry is brought up to date before anything else runs, so that no handler sees
        // this window as active while it goes.
        const int rank = MainForm ? MainForm->ChildCount : 1;
        removeWindowMenuEntry();
        compactChildren();
        // The document tells its followers (tool windows among them) before any picture goes.
        freePicturesWithProgress();
        storePosition(rank);
        DataFileNames.clear();
        delete TouchWindow;
        TouchWindow = nullptr;
    }
    if (MainForm)
        MainForm->UpdateMenuItems();
}

void TMDIChild::removeWindowMenuEntry()
{
    if (!MainForm || !windowEntry_)
        return;
    MainForm->WindowItems.removeOne(windowEntry_);
    if (MainForm->WindowItem)
        MainForm->WindowItem->removeAction(windowEntry_);
    windowEntry_->deleteLater();
    windowEntry_ = nullptr;
}

void TMDIChild::compactChildren()
{
    if (!MainForm) {
        // The main window is going: only make sure no slot keeps pointing here.
        for (TMDIChild *&slot : Children)
            if (slot == this)
                slot = nullptr;
        return;
    }
    const int count = MainForm->ChildCount;
    int w = 0;
    for (int i = 1; i <= count && i <= MaxChildren; ++i)
        if (Children[size_t(i)] == this)
            w = i;
    if (w == 0)
        return;
    for (int i = w; i < count; ++i) {
        Children[size_t(i)] = Children[size_t(i + 1)];
        if (Children[size_t(i)])
            Children[size_t(i)]->WindowNumber = i;
    }
    Children[size_t(count)] = nullptr;
    MainForm->ChildCount = count - 1;

    TMDIChild *next = nullptr;
    if (w - 1 >= 1 && Children[size_t(w - 1)])
        next = Children[size_t(w - 1)];
    else if (w <= MainForm->ChildCount && Children[size_t(w)])
        next = Children[size_t(w)];
    setActiveImageWindow(next);
    if (next)
        next->FormActivate();
}

void TMDIChild::freePicturesWithProgress()
{
    QProgressBar *bar = MainForm ? MainForm->ProgressBar : nullptr;
    CurrentRows = nullptr;
    Document.closeDocument([bar](int frame, int count) {
        if (!bar)
            return;
        bar->setMaximum(std::max(count, 1));
        bar->setValue(frame + 1);
        if (frame + 1 == count)
            bar->setValue(0);
    });
}

void TMDIChild::storePosition(int rank)
{
    storeFramePosition(ini(), "ChildWindow", pos(), "TopPos" + QString::number(rank),
                       "LeftPos" + QString::number(rank));
}

void TMDIChild::FormDestroy() { }

void TMDIChild::closeAllChildren()
{
    std::vector<QPointer<TMDIChild>> snapshot;
    for (TMDIChild *child : Children)
        if (child)
            snapshot.emplace_back(child);
    for (QPointer<TMDIChild> &child : snapshot)
        if (child)
            child->close();
}

// ---- navigation ---------------------------------------------------------------------------------

void TMDIChild::stepFrame(bool forward)
{
    const int last = Document.frameCount(ChannelIndex) - 1;
    if (last <= 0)
        return;
    FrameIndex = ImageLayout::stepFrame(FrameIndex, last, forward);
    UpdatePicture();
}

void TMDIChild::FormMouseWheel(int delta)
{
    const int steps = wheel_.add(delta);
    for (int i = 0; i < std::abs(steps); ++i)
        stepFrame(steps > 0);
}

void TMDIChild::wheelEvent(QWheelEvent *event)
{
    FormMouseWheel(event->angleDelta().y());
    event->ignore();
}

void TMDIChild::FormKeyDown(int key)
{
    if (Document.frameCount(ChannelIndex) > 1) {
        if (key == Qt::Key_PageUp || key == Qt::Key_Up)
            FrameIndex
                = ImageLayout::stepFrame(FrameIndex, Document.frameCount(ChannelIndex) - 1, true);
        else if (key == Qt::Key_PageDown || key == Qt::Key_Down)
            FrameIndex
                = ImageLayout::stepFrame(FrameIndex, Document.frameCount(ChannelIndex) - 1, false);
        UpdatePicture();
    }
}

void TMDIChild::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event->key());
    QWidget::keyPressEvent(event);
}

bool TMDIChild::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PageControl && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint p = mouse->position().toPoint();
        if (mouse->buttons() == Qt::RightButton) {
            tabPopupPos_ = p;
            PopupMenuTabs->popup(PageControl->mapToGlobal(p));
            return true;
        }
        if (mouse->buttons() == Qt::MiddleButton) {
            CloseChannel(PageControl->tabAt(p));
            if (PageControl->count() == 0)
                close();
            return true;
        }
    }
    if (ScanInfoMemo && (watched == ScanInfoMemo || watched == ScanInfoMemo->viewport())
        && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() == Qt::RightButton) {
            popUpAt(static_cast<QWidget *>(watched)->mapTo(this, mouse->position().toPoint()));
            return true;
        }
    }
    // The tab row would switch channels on the wheel; here the wheel steps frames everywhere.
    if (watched == PageControl && event->type() == QEvent::Wheel) {
        FormMouseWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        return true;
    }
    // The window sees keys before the memo and the chart do, without taking them away.
    if ((watched == ScanInfoMemo || watched == Chart1) && event->type() == QEvent::KeyPress)
        FormKeyDown(static_cast<QKeyEvent *>(event)->key());
    return QWidget::eventFilter(watched, event);
}

void TMDIChild::popUpAt(const QPoint &windowPos)
{
    PopupMenu1->popup(mapToGlobal(windowPos));
}

void TMDIChild::Image3DblClick()
{
    if (RescaleDialogFactory)
        RescaleDialogFactory(this);
}

void TMDIChild::PageControlPageChanged(int index)
{
    if (index < 0)
        return;
    ChannelIndex = index;
    FrameIndex = 0;
    SaveTabIndex();
    if (TSXMPicture *pic = Document.picture(ChannelIndex, 0))
        CurrentRows = &pic->Rows;
    UpdatePicture();
    if (MainForm)
        MainForm->UpdateMenuItems();
}

void TMDIChild::CloseTabItemClick()
{
    const int index = PageControl->tabAt(tabPopupPos_);
    if (index < 0)
        return;
    CloseChannel(index);
    if (PageControl->count() == 0)
        close();
}

void TMDIChild::stepChartLine(bool down)
{
    const TSXMPicture *pic = Document.currentPicture();
    if (!pic || pic->YPixel - 1 <= 0)
        return;
    ChartLine = ImageLayout::stepChartRow(ChartLine, pic->YPixel - 1, down);
    UpdatePicture();
}

void TMDIChild::ChartToolset1UserDefinedTool1AfterMouseWheelUp()
{
    stepChartLine(false);
}

void TMDIChild::ChartToolset1UserDefinedTool1AfterMouseWheelDown()
{
    stepChartLine(true);
}

// ---- pop-up menu
// ----------------------------------------------------------------------------------

void TMDIChild::ImageItemClick()
{
    ImageItem->setChecked(true);
    ScanInfoItem->setChecked(false);
    Image3->show();
    ScanInfoMemo->hide();
}

void TMDIChild::ScanInfoItemClick()
{
    ScanInfoItem->setChecked(true);
    ImageItem->setChecked(false);
    ScanInfoMemo->setPlainText(Document.scanInfoText());
    Image3->hide();
    ScanInfoMemo->show();
    layoutControls();
}

void TMDIChild::zscalingItemClick()
{
    ini().WriteBool("Scale", "zScaleOn", zBarOn());
    N0max1->setVisible(zBarOn());
    minmax1->setVisible(zBarOn());
    UpdatePicture();
}

void TMDIChild::minmax1Click(QAction *clicked)
{
    N0max1->setChecked(clicked == N0max1);
    minmax1->setChecked(clicked == minmax1);
    ini().writeTogether("Scale", {{"zScale0max", IniFile::boolText(N0max1->isChecked())},
                                  {"zScaleminmax", IniFile::boolText(minmax1->isChecked())}});
    UpdatePicture();
}

void TMDIChild::chooseXYScaling(QAction *chosen)
{
    for (QAction *a : {XYScalingnoItem, XYScalingLabelItem, XYScalingAxis1})
        a->setChecked(a == chosen);
    SaveXYScaling();
    UpdatePicture();
}

void TMDIChild::XYScalingnoItemClick()
{
    chooseXYScaling(XYScalingnoItem);
}

void TMDIChild::XYScalingLabelItemClick()
{
    chooseXYScaling(XYScalingLabelItem);
}

void TMDIChild::XYScalingAxis1Click()
{
    chooseXYScaling(XYScalingAxis1);
}

namespace {

// The main window's font command when it has one; else the font dialog here, stored where the
// main window's command stores it.
void editFont(QAction *mainCommand, TChildFont &font, const char *section, TMDIChild *child)
{
    if (mainCommand && mainCommand->isEnabled()) {
        mainCommand->trigger();
        return;
    }
    if (chooseChildFont(font, section))
        child->UpdatePicture();
}

} // namespace

void TMDIChild::FontzBar1Click()
{
    editFont(MainForm ? MainForm->FontItem : nullptr, ZBarFont, "FontzBar", this);
}

void TMDIChild::Font1Click()
{
    editFont(MainForm ? MainForm->FontLabel1 : nullptr, LabelFont, "FontLabel", this);
}

void TMDIChild::FontHead1Click()
{
    editFont(MainForm ? MainForm->FontHead : nullptr, HeadlineFont, "FontHeadline", this);
}

// ---- fitting
// --------------------------------------------------------------------------------------

bool TMDIChild::zBarOn() const
{
    return zscalingItem->isChecked();
}

int TMDIChild::tabRowHeight() const
{
    return PageControl->count() > 0 ? PageControl->sizeHint().height()
                                    : PageControl->minimumSizeHint().height();
}

// Narrowest window a tall picture is fitted into; beyond that the image is squeezed instead.
constexpr int MinFittedWidth = 100;

int TMDIChild::maxClientHeight() const
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const int available = s ? s->availableGeometry().height() : 1080;
    return std::max(available - 40, tabRowHeight() + 1);
}

void TMDIChild::layoutControls()
{
    const int tab = tabRowHeight();
    PageControl->setGeometry(0, 0, width(), tab);
    ScanInfoMemo->setGeometry(0, tab, std::max(width(), 1), std::max(height() - tab, 1));
    if (Document.currentPicture() == nullptr) {
        Image3->setGeometry(0, tab, width(), std::max(height() - tab, 0));
        Chart1->setGeometry(0, tab, width(), std::max(height() - tab, 0));
    }
}

bool TMDIChild::FitWindowToImage(int Width, int)
{
    const TSXMPicture *pic = Document.currentPicture();
    if (Pictures.empty() || !pic)
        return false;
    const double a = !Chart1->isHidden() ? 1.0 : pic->ScanPara.Aspect;
    const int tab = tabRowHeight();
    const int maxHeight = maxClientHeight();
    // A picture taller than the screen gets a narrower window rather than a squeezed image.
    const int W = ImageLayout::fittedClientWidth(Width, a, zBarOn(), HeadlineHeight + tab,
                                                 maxHeight, MinFittedWidth);
    const int h = ImageLayout::fittedClientHeight(W, a, zBarOn(), HeadlineHeight, tab, maxHeight);
    const QSize wanted(W, h);
    bool changed = false;
    // The window manager may refuse or adjust a size; asking again for the same size would only
    // start another round of resize events.
    if (wanted == size())
        lastRequestedSize_ = QSize();
    else if (wanted != lastRequestedSize_) {
        lastRequestedSize_ = wanted;
        fitting_ = true;
        resize(wanted);
        fitting_ = false;
        changed = true;
        // Grown downwards from where it stood, the window may now end below the screen.
        keepOnScreen(*this);
    }
    PageControl->setGeometry(0, 0, W, tab);
    Image3->setGeometry(0, tab, W, h - tab);
    Chart1->setGeometry(0, tab, W, h - tab);
    return changed;
}

void TMDIChild::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
    if (!fitting_)
        FormResize();
}

void TMDIChild::FormResize()
{
    if (Pictures.empty())
        return;
    // Compose even when the fit changed the size: the window system may apply that size at once,
    // and then no further resize event comes to compose for it.
    FitWindowToImage(width(), height());
    ComposeImage();
}

// ---- redraw
// ---------------------------------------------------------------------------------------

void TMDIChild::applyTabCaption()
{
    const int count = Document.frameCount(ChannelIndex);
    if (ChannelIndex < 0 || ChannelIndex >= ChannelNames.size()
        || ChannelIndex >= PageControl->count())
        return;
    PageControl->setTabText(ChannelIndex,
                            escapeMnemonic(ImageDocument::channelTabCaption(
                                ChannelNames[ChannelIndex], FrameIndex + 1, count)));
}

void TMDIChild::UpdatePicture()
{
    if (closing_)
        return;
    // A new window is shown once it has its size: resized between mapping and being framed, it
    // would have its client area put where its frame belongs (a title bar lower on every start).
    const bool firstShow = !isVisible();
    // Redraws drawn early whose turn has not come yet are told first, in their order.
    std::vector<RedrawOutcome> drawn = std::exchange(heldFailures_, {});
    drawn.push_back(drawPicture());
    if (firstShow && !closing_) {
        show();
        raise();
        // The fit was pulled onto the screen with the client's size; the frame may be known now.
        keepOnScreen(*this);
    }
    // A box handles events, and a close handled there (a termination signal closes every window)
    // may free this window: nothing of it is touched after the boxes.
    showRedrawMessages(drawn);
}

TMDIChild::RedrawOutcome TMDIChild::drawPicture()
{
    redrawPending_ = false;
    syncTabs();
    if (ChannelIndex >= 0 && ChannelIndex < PageControl->count()) {
        PageControl->blockSignals(true);
        PageControl->setCurrentIndex(ChannelIndex);
        PageControl->blockSignals(false);
    }
    TSXMPicture *pic = Document.currentPicture();
    RedrawOutcome drawn;
    // A picture without columns or rows has nothing to render.
    if (!pic || !pic->hasData() || pic->XPixel <= 0 || pic->YPixel <= 0)
        return drawn;
    try {
        if (pic->IsSpectroscopy == 0) {
            Chart1->hide();
            drawn.rendered = pic->RenderToBitmap(image1_);
            scaled_.clear(); // rendered in place: the scaled copy is stale whatever its key
        } else {
            ShowLineChart(image1_);
        }
    } catch (const std::bad_alloc &) {
        drawn.outOfMemory = true;
        return drawn;
    }
    applyTabCaption();
    CurrentRows = &pic->Rows;
    if (ScanInfoMemo->isVisibleTo(this))
        ScanInfoMemo->setPlainText(Document.scanInfoText());
    const int bandBefore = HeadlineHeight;
    FitWindowToImage(width(), height());
    ComposeImage();
    // The band height is known only after composing; a new band would otherwise cut the image
    // until the next resize.
    if (HeadlineHeight != bandBefore) {
        FitWindowToImage(width(), height());
        ComposeImage();
    }
    return drawn;
}

bool TMDIChild::RedrawOutcome::tellsTheSameAs(const RedrawOutcome &other) const
{
    return outOfMemory == other.outOfMemory && rendered.ok == other.rendered.ok
        && rendered.message == other.rendered.message;
}

void TMDIChild::showRedrawMessages(const RedrawOutcome &drawn)
{
    if (drawn.outOfMemory) {
        dialogs().messageDlg("Can't get memory!", MsgKind::Information, mbOK);
        return;
    }
    // A palette that could not be loaded by this render or by a picture made before.
    for (const QString &message : takePaletteMessages())
        dialogs().showMessage(message);
    if (!drawn.rendered)
        dialogs().showMessage(drawn.rendered.message);
}

void TMDIChild::showRedrawMessages(const std::vector<RedrawOutcome> &drawn)
{
    // Nothing failed: the palettes may still have something to tell.
    if (drawn.empty()) {
        showRedrawMessages(RedrawOutcome {});
        return;
    }
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (i == 0 || !drawn[i].tellsTheSameAs(drawn[i - 1]))
            showRedrawMessages(drawn[i]);
    }
}

void TMDIChild::UpdatePictureLater()
{
    redrawPending_ = true;
    QMetaObject::invokeMethod(this, &TMDIChild::redrawInTurn, Qt::QueuedConnection);
}

void TMDIChild::redrawInTurn()
{
    // Never shown yet: the redraw shows it.
    if (redrawPending_ || !isVisible()) {
        UpdatePicture();
        return;
    }
    // A reader ran the redraw before its turn came; what it has to tell is told now.
    showRedrawMessages(std::exchange(heldFailures_, {}));
}

void TMDIChild::drawPendingRedraw()
{
    if (!redrawPending_ || closing_)
        return;
    if (const RedrawOutcome drawn = drawPicture(); drawn.failed())
        heldFailures_.push_back(drawn);
}

void TMDIChild::UpdatePictureTellingLater()
{
    UpdatePictureLater();
    drawPendingRedraw();
}

const QImage &TMDIChild::Image1()
{
    drawPendingRedraw();
    return image1_;
}

const TMetafile &TMDIChild::Metafile()
{
    drawPendingRedraw();
    return metafile_;
}

void TMDIChild::ShowLineChart(QImage &Bitmap)
{
    TSXMPicture *pic = Document.currentPicture();
    if (!pic)
        return;
    QPen pen(QColor(0, 0, 255));
    pen.setWidth(3);
    Chart1LineSeries1->setPen(pen);
    ChartLine = std::clamp(ChartLine, 0, std::max(pic->YPixel - 1, 0));
    Chart1LineSeries1->setName(QString::number(ChartLine + 1) + "/" + QString::number(pic->YPixel));
    QList<QPointF> points;
    points.reserve(pic->XPixel);
    const double *row = pic->Rows[size_t(ChartLine)];
    double lo = 0, hi = 0;
    bool any = false;
    for (int j = 0; j < pic->XPixel; ++j) {
        const double y = row[j];
        if (!std::isfinite(y))
            continue; // the chart cannot draw NaN or infinities
        points.append(QPointF(j, y));
        lo = any ? std::min(lo, y) : y;
        hi = any ? std::max(hi, y) : y;
        any = true;
    }
    Chart1LineSeries1->replace(points);
    QChart *chart = Chart1->chart();
    const auto horizontal = chart->axes(Qt::Horizontal);
    const auto vertical = chart->axes(Qt::Vertical);
    if (!horizontal.isEmpty())
        horizontal.first()->setRange(0, std::max(pic->XPixel - 1, 1));

    if (!vertical.isEmpty()) {
        const auto [bottom, top] = ImageLayout::chartValueRange(lo, hi);
        vertical.first()->setRange(bottom, top);
        vertical.first()->setTitleText(pic->ScanPara.PhysUnit);
    }
    // Round tick values instead of the data's own extremes.
    for (QAbstractAxis *axis : chart->axes())
        if (auto *values = qobject_cast<QValueAxis *>(axis)) {
            values->setLabelFormat("%.4g");
            values->applyNiceNumbers();
        }
    // The chart is drawn by its own widget; saving or printing the window gives a blank page of
    // the picture's size.
    if (Bitmap.isNull())
        Bitmap = QImage(std::max(pic->XPixel, 1), std::max(pic->YPixel, 1), QImage::Format_RGB888);
    Bitmap.fill(Qt::white);
    Chart1->show();
    Chart1->raise();
}

CompositionOptions TMDIChild::compositionOptions() const
{
    CompositionOptions options;
    options.headline = Headline;
    options.zBar = zBarOn();
    options.zBarFromZero = N0max1->isChecked();
    options.xyScaling = XYScalingAxis1->isChecked() ? XYScaling::Axes
        : XYScalingLabelItem->isChecked()           ? XYScaling::Label
                                                    : XYScaling::None;
    options.chartShown = !Chart1->isHidden();
    return options;
}

CompositionFonts TMDIChild::compositionFonts() const
{
    return {mainFont(), HeadlineFont, ZBarFont, LabelFont};
}

void TMDIChild::ComposeImage()
{
    const std::optional<Composition> composed
        = composeImage(Document.currentPicture(), image1_, Image3->size(), compositionOptions(),
                       compositionFonts(), scaled_);
    // Nothing to show in an empty view; a size the metafile cannot hold keeps the last one.
    if (!composed)
        return;
    HeadlineHeight = composed->headlineHeight;
    if (composed->zBarLowText)
        ZBarLowText = *composed->zBarLowText;
    if (composed->zBarHighText)
        ZBarHighText = *composed->zBarHighText;
    metafile_ = composed->metafile;
    Image3->setImage(composedImage(metafile_));
}
