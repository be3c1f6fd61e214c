// The palette editor: the 256-entry palette of an image window's current picture as channel
// curves and a 16 x 16 grid, with block operations, undo, built-in palettes and palette files.
#include "views/PaletteForm.h"

#include "data/FileNames.h"
#include "data/Picture.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/Childwin.h"
#include "shell/ToolRegistry.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Help context number shared by the window's constructor and the tool registration below, so both
// open the same help topic.
constexpr int HelpContextPalette = 23;
// Settings section holding this editor's keys: Path, Index and Palette.
const QString Section = QStringLiteral("PaletteWindow");
// 256 pixels for values or grid cells 0 to 255, plus one so the grid's closing line at pixel 256
// still fits inside the image.
constexpr int ImageSize = 257;

const QString changedQuestion = QStringLiteral("Palette was changed. Save?");

// Folder beside the executable; palettePath falls back to it when no Path is stored.
QString defaultPalettePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/share/Palettes/");
}

// [PaletteWindow] Path; the default folder is made on first use when the program came without it.
QString palettePath()
{
    // An empty or missing Path value falls through to the default folder, which is created if
    // needed and then returned.
    const QString path = settingsFile().ReadString(Section, QStringLiteral("Path"), {});
    if (!path.isEmpty())
        return path;
    const QString folder = defaultPalettePath();
    QDir().mkpath(folder);
    return folder;
}

int paletteFilterIndex()
{
    // The stored filter number is 1-based and clamped to 1..4, so a missing key gives 1 and a
    // stored 9 gives 4; callers subtract one for the dialog's 0-based index.
    return std::clamp(settingsFile().ReadInteger(Section, QStringLiteral("Index"), 1), 1, 4);
}

// Resolves the picture the window shows, using its channel and frame indices. A null window or an
// index outside the nested vectors gives null, so callers only need a null check. The returned
// pointer is borrowed, not owned.
TSXMPicture *currentPicture(TMDIChild *child)
{
    if (!child)
        return nullptr;
    const int channel = child->ChannelIndex;
    const int frame = child->FrameIndex;
    if (channel < 0 || std::size_t(channel) >= child->Pictures.size())
        return nullptr;
    const auto &frames = child->Pictures[std::size_t(channel)];
    if (frame < 0 || std::size_t(frame) >= frames.size())
        return nullptr;
    return frames[std::size_t(frame)].get();
}

// The colours of `from` into `to`; each entry of `to` keeps its flags.
void copyColours(const TLogPalette &from, TLogPalette &to)
{
    for (int i = 0; i < 256; ++i) {
        to[i].red = from[i].red;
        to[i].green = from[i].green;
        to[i].blue = from[i].blue;
    }
}

// The channel c of an entry (0 red, 1 green, 2 blue).
int channelValue(const PaletteEntry &entry, int c)
{
    // Any value other than 0 or 1 reads blue.
    return c == 0 ? entry.red : c == 1 ? entry.green : entry.blue;
}

} // namespace

// An image of the editor that reports mouse events in its own pixel coordinates.
class PalettePixmapView : public QWidget
{
public:
    // The image is borrowed and must outlive the view; the form owns both its images and the
    // views. Mouse tracking makes `moved` fire with no button held, which the form uses for hover
    // status.
    PalettePixmapView(const QImage *image, QWidget *parent) : QWidget(parent), image_(image)
    {
        setFixedSize(ImageSize, ImageSize);
        setMouseTracking(true);
    }

    // Callbacks the form installs; an empty one means that event is ignored.
    std::function<void(Qt::MouseButton, int, int)> pressed;
    std::function<void(int, int)> moved;
    std::function<void(Qt::MouseButton, int, int)> released;
    std::function<void()> doubleClicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, *image_);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (pressed)
            pressed(event->button(), event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (moved)
            moved(event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (released)
            released(event->button(), event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The second press of a double click counts as a press too.
        mousePressEvent(event);
        if (doubleClicked)
            doubleClicked();
    }

private:
    const QImage *image_;
};

// Starts on a gray palette with a placeholder file name; LoadFromChild later replaces the colours
// with the picture's. buildWindow must run before checkBuiltIn and SyncButtons because it creates
// the actions they touch.
TPaletteForm::TPaletteForm(TMDIChild *owner)
    : ToolWindow(owner, QStringLiteral("Choose Palette for "), HelpContextPalette),
      CurvesBitmap(ImageSize, ImageSize, QImage::Format_RGB32),
      GridBitmap(ImageSize, ImageSize, QImage::Format_RGB32)
{
    setObjectName(QStringLiteral("PaletteForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    FileName = palettePath() + QStringLiteral("NewPalette");
    MakeGrayPalette(WorkPalette);
    buildWindow();
    // The Palette setting also holds file paths, so only the three built-in names check a menu
    // item.
    const QString chosen = paletteSetting();
    if (chosen == QLatin1String("Didiz"))
        checkBuiltIn(DidizPalItem);
    else if (chosen == QLatin1String("Gray"))
        checkBuiltIn(GrayPalItem);
    else if (chosen == QLatin1String("Sky"))
        checkBuiltIn(SkyPalItem);
    SyncButtons();
    RepaintAll();
}

// The form as connection context drops the connection when the form is destroyed.
QAction *TPaletteForm::addAction(QMenu *menu, const QString &name, const QString &text,
                                 void (TPaletteForm::*handler)())
{
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TPaletteForm::buildMenus()
{
    auto *menuBar = new QMenuBar(this);
    // Requires the layout that buildWindow creates before it calls this method.
    layout()->setMenuBar(menuBar);

    QMenu *file = menuBar->addMenu(QStringLiteral("&File"));
    addAction(file, QStringLiteral("OeffnenItem"), QStringLiteral("&Open..."), &TPaletteForm::OeffnenClick);
    SaveItem = addAction(file, QStringLiteral("SpeichernItem"), QStringLiteral("S&ave"),
                         &TPaletteForm::SpeichernClick);
    QAction *saveAs = file->addAction(QStringLiteral("&Save as..."));
    saveAs->setObjectName(QStringLiteral("SpeichernAlsItem"));
    // A lambda, because SpeichernAlsClick returns bool and so cannot be passed as the void member
    // handler addAction expects.
    connect(saveAs, &QAction::triggered, this, [this] { SpeichernAlsClick(); });
    file->addSeparator();
    DidizPalItem = addAction(file, QStringLiteral("DidizPalItem"), QStringLiteral("&Didiz Palette"),
                             &TPaletteForm::DidizPalItemClick);
    GrayPalItem = addAction(file, QStringLiteral("GrayPalItem"), QStringLiteral("&Gray Palette"),
                            &TPaletteForm::GrayPalItemClick);
    SkyPalItem = addAction(file, QStringLiteral("SkyPalItem"), QStringLiteral("Sky &Palette"),
                           &TPaletteForm::SkyPalItemClick);
    for (QAction *item : {DidizPalItem, GrayPalItem, SkyPalItem})
        item->setCheckable(true);
    file->addSeparator();
    addAction(file, QStringLiteral("UseItem"), QStringLiteral("&Use"), &TPaletteForm::GiveBackPalette);
    file->addSeparator();
    QAction *exit = file->addAction(QStringLiteral("&Exit"));
    exit->setObjectName(QStringLiteral("BeendenItem"));
    // Closing goes through closeEvent, so unsaved edits still raise the save question.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar->addMenu(QStringLiteral("&Edit"));
    UndoItem = addAction(edit, QStringLiteral("UndoItem"), QStringLiteral("&Undo"),
                         &TPaletteForm::UndoButtonClick);
    UndoItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    QMenu *blockMenu = edit->addMenu(QStringLiteral("&Block"));
    addAction(blockMenu, QStringLiteral("GlaettenItem"), QStringLiteral("&Smooth"), &TPaletteForm::GlaettenClick);
    addAction(blockMenu, QStringLiteral("FuellItem"), QStringLiteral("&Fill with..."), &TPaletteForm::FuellButtonClick);
    addAction(blockMenu, QStringLiteral("VerlaufItem"), QStringLiteral("&Gradual decay"), &TPaletteForm::VerlaufButtonClick);
    addAction(blockMenu, QStringLiteral("InversItem"), QStringLiteral("&Invert"), &TPaletteForm::InversButtonClick);
    addAction(blockMenu, QStringLiteral("SpiegelItem"), QStringLiteral("&Mirror"), &TPaletteForm::SpiegelButtonClick);
    addAction(edit, QStringLiteral("PruefenItem"), QStringLiteral("&Check"), &TPaletteForm::PruefenClick);

    QMenu *channelsMenu = menuBar->addMenu(QStringLiteral("&Color Channels"));
    QMenu *editChannels = channelsMenu->addMenu(QStringLiteral("&Edit"));
    QMenu *showChannels = channelsMenu->addMenu(QStringLiteral("&Show"));
    const QString names[3] = {QStringLiteral("&Red"), QStringLiteral("&Green"), QStringLiteral("&Blue")};
    const QString keys[3] = {QStringLiteral("Rot"), QStringLiteral("Gruen"), QStringLiteral("Blau")};
    for (int c = 0; c < 3; ++c) {
        channelItems_[c] = editChannels->addAction(names[c]);
        channelItems_[c]->setObjectName(QStringLiteral("Aktiv") + keys[c]);
        channelItems_[c]->setCheckable(true);
        // Clicking only asks Selection to choose; SyncButtons then sets every checkmark from
        // Selection, overriding whatever the action toggled to.
        connect(channelItems_[c], &QAction::triggered, this, [this, c] { chooseChannel(c); });
        showItems_[c] = showChannels->addAction(names[c]);
        showItems_[c]->setObjectName(QStringLiteral("Sichtbar") + keys[c]);
        showItems_[c]->setCheckable(true);
        showItems_[c]->setChecked(true);
        // Hiding a channel only affects the curves image; the grid always shows full colours.
        connect(showItems_[c], &QAction::toggled, this, [this, c](bool on) {
            shown_[c] = on;
            RepaintAll();
        });
    }
    ConnectItem = addAction(channelsMenu, QStringLiteral("verbinden"), QStringLiteral("&Connect"),
                            &TPaletteForm::verbindenClick);
    ConnectItem->setCheckable(true);

    QMenu *view = menuBar->addMenu(QStringLiteral("&View"));
    QAction *symbols = view->addAction(QStringLiteral("&Symbols"));
    symbols->setObjectName(QStringLiteral("Symbole"));
    symbols->setCheckable(true);
    symbols->setChecked(true);
    // The layout uses a fixed size constraint, so adjustSize shrinks or grows the window when a
    // bar is hidden or shown.
    connect(symbols, &QAction::toggled, this, [this](bool on) {
        Symbolleiste->setVisible(on);
        adjustSize();
    });
    QAction *status = view->addAction(QStringLiteral("Status &Bar"));
    status->setObjectName(QStringLiteral("Status"));
    status->setCheckable(true);
    status->setChecked(true);
    connect(status, &QAction::toggled, this, [this](bool on) {
        Statusleiste->setVisible(on);
        adjustSize();
    });

    QMenu *help = menuBar->addMenu(QStringLiteral("&Help"));
    QAction *about = help->addAction(QStringLiteral("&About..."));
    about->setObjectName(QStringLiteral("Ueber"));
    connect(about, &QAction::triggered, this, [] {
        dialogs().showMessage(QStringLiteral("Palette-Editor\nEdits the 256 colours of a picture's palette."));
    });
}

void TPaletteForm::buildWindow()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildMenus();

    Symbolleiste = new QToolBar(this);
    Symbolleiste->setObjectName(QStringLiteral("Symbolleiste"));
    // Checkable toolbar buttons get their checked state from SyncButtons, not from their own
    // toggling.
    const auto button = [this](const QString &name, const QString &text, const QString &hint,
                               const std::function<void()> &handler, bool checkable = false) {
        QAction *action = Symbolleiste->addAction(text);
        action->setObjectName(name);
        action->setToolTip(hint);
        action->setCheckable(checkable);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    button(QStringLiteral("UndoButton"), QStringLiteral("Undo"), QStringLiteral("Undo"),
           [this] { UndoButtonClick(); });
    Symbolleiste->addSeparator();
    button(QStringLiteral("RotButton"), QStringLiteral("R"), QStringLiteral("Red channel"),
           [this] { chooseChannel(0); }, true);
    button(QStringLiteral("GruenButton"), QStringLiteral("G"), QStringLiteral("Green channel"),
           [this] { chooseChannel(1); }, true);
    button(QStringLiteral("BlauButton"), QStringLiteral("B"), QStringLiteral("Blue channel"),
           [this] { chooseChannel(2); }, true);
    button(QStringLiteral("verbindenButton"), QStringLiteral("RGB"), QStringLiteral("Connect channels"),
           [this] { verbindenClick(); }, true);
    Symbolleiste->addSeparator();
    button(QStringLiteral("GlaettButton"), QStringLiteral("Smooth"), QStringLiteral("Smooth"),
           [this] { GlaettenClick(); });
    button(QStringLiteral("PruefButton"), QStringLiteral("Check"), QStringLiteral("Check for repeats"),
           [this] { PruefenClick(); });
    button(QStringLiteral("FillButton"), QStringLiteral("Fill"), QStringLiteral("Fill block with color"),
           [this] { FuellButtonClick(); });
    button(QStringLiteral("VerlaufButton"), QStringLiteral("Decay"),
           QStringLiteral("Fill block with gradual decay"), [this] { VerlaufButtonClick(); });
    button(QStringLiteral("SpiegelButton"), QStringLiteral("Mirror"), QStringLiteral("Mirror block"),
           [this] { SpiegelButtonClick(); });
    button(QStringLiteral("InversButton"), QStringLiteral("Invert"), QStringLiteral("Invert block"),
           [this] { InversButtonClick(); });
    outer->addWidget(Symbolleiste);

    auto *views = new QHBoxLayout;
    views->setContentsMargins(8, 4, 8, 4);
    auto *channelsBox = new QGroupBox(QStringLiteral("RGB channels"), this);
    channelsBox->setObjectName(QStringLiteral("KanalFenster"));
    Kanaele = new PalettePixmapView(&CurvesBitmap, channelsBox);
    Kanaele->setObjectName(QStringLiteral("Kanaele"));
    (new QVBoxLayout(channelsBox))->addWidget(Kanaele);
    auto *gridBox = new QGroupBox(QStringLiteral("Palette entries"), this);
    gridBox->setObjectName(QStringLiteral("PalettenFenster"));
    Palette = new PalettePixmapView(&GridBitmap, gridBox);
    Palette->setObjectName(QStringLiteral("Palette"));
    (new QVBoxLayout(gridBox))->addWidget(Palette);
    views->addWidget(channelsBox);
    views->addWidget(gridBox);
    outer->addLayout(views);

    // Right-clicking the grid shows these actions. The right press first passes through
    // PaletteMouseDown, which moves CurrentIndex under the cursor, so Fill on a one-entry block
    // fills the clicked cell.
    Palette->setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto contextItem = [this](const QString &text, void (TPaletteForm::*handler)()) {
        auto *action = new QAction(text, Palette);
        connect(action, &QAction::triggered, this, handler);
        Palette->addAction(action);
    };
    contextItem(QStringLiteral("Farbe"), &TPaletteForm::FuellButtonClick);
    contextItem(QStringLiteral("Verlauf"), &TPaletteForm::VerlaufButtonClick);
    contextItem(QStringLiteral("Invertieren"), &TPaletteForm::InversButtonClick);
    contextItem(QStringLiteral("Spiegeln"), &TPaletteForm::SpiegelButtonClick);

    Palette->pressed = [this](Qt::MouseButton b, int x, int y) { PaletteMouseDown(b, x, y); };
    Palette->moved = [this](int x, int y) { PaletteMouseMove(x, y); };
    // The grid's release ignores coordinates, while the curves' release keeps x, because a right
    // release there edits entry x.
    Palette->released = [this](Qt::MouseButton b, int, int) { PaletteMouseUp(b); };
    Palette->doubleClicked = [this] { PaletteDblClick(); };
    Kanaele->pressed = [this](Qt::MouseButton b, int x, int y) { KanaeleMouseDown(b, x, y); };
    Kanaele->moved = [this](int x, int y) { KanaeleMouseMove(x, y); };
    Kanaele->released = [this](Qt::MouseButton b, int x, int) { KanaeleMouseUp(b, x); };

    Statusleiste = new QStatusBar(this);
    Statusleiste->setObjectName(QStringLiteral("Statusleiste"));
    Statusleiste->setSizeGripEnabled(false);
    // The samples are the widest texts the first two panels show; the third panel stretches to
    // take any remaining width.
    const int widths[3] = {142, 142, 200};
    const QString texts[3] = {QStringLiteral("Index 255"), QStringLiteral("RGB 255,255,255"), {}};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel(texts[i], Statusleiste);
        statusPanels_[i]->setMinimumWidth(widths[i]);
        Statusleiste->addWidget(statusPanels_[i], i == 2 ? 1 : 0);
    }
    outer->addWidget(Statusleiste);
    // The editor starts with only the red channel active for curve drawing, invert and smoothing.
    Selection.active = {true, false, false};
    UndoItem->setEnabled(false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString TPaletteForm::statusText(int panel) const
{
    // An out-of-range panel number gives an empty string instead of indexing past the array.
    return panel >= 0 && panel < 3 ? statusPanels_[panel]->text() : QString();
}

void TPaletteForm::LoadFromChild(TMDIChild *child)
{
    // The window is remembered even if it has no valid picture; the colours then stay as they
    // were. TargetChild is a guarded pointer, so after the window is destroyed it reads null and
    // GiveBackPalette does nothing.
    TargetChild = child;
    if (const TSXMPicture *picture = currentPicture(child))
        copyColours(picture->LogPalette, WorkPalette);
    RepaintAll();
}

void TPaletteForm::GiveBackPalette()
{
    TSXMPicture *picture = currentPicture(TargetChild);
    if (!picture)
        return;
    // Only colours are written back, so the picture's per-entry flags survive.
    copyColours(WorkPalette, picture->LogPalette);
    // This one rendering keeps the edited palette instead of loading the one of the settings. It
    // is drawn at once; what the redraw has to tell comes once this handler has returned, since a
    // box handles events, and a close handled there could free the window and the picture.
    picture->KeepPalette = 1;
    TargetChild->UpdatePictureTellingLater();
    // Reset right away so later renders of the picture load their palette normally again.
    picture->KeepPalette = 0;
}

// Must run before WorkPalette is changed, since it stores the state that Undo restores. The '*'
// goes into the caption only on the first change after a clean state.
void TPaletteForm::PushUndo()
{
    if (!UndoList.changed())
        UpdateCaption(QStringLiteral("*"));
    UndoList.push(WorkPalette);
    UndoItem->setEnabled(true);
    SaveItem->setEnabled(true);
    SyncButtons();
}

void TPaletteForm::UpdateCaption(const QString &suffix)
{
    const QString name = QFileInfo(FileName).fileName();
    // With an empty FileName the suffix is dropped as well.
    setWindowTitle(FileName.isEmpty() ? QStringLiteral("Palette-Editor")
                                      : QStringLiteral("Palette-Editor <") + name + QStringLiteral(">") + suffix);
}

void TPaletteForm::UpdateStatus(int index, const QString &text)
{
    // The index is clamped only to look up the entry; the panel shows it unclamped.
    const PaletteEntry &entry = WorkPalette[std::clamp(index, 0, 255)];
    statusPanels_[0]->setText(QStringLiteral("Index %1").arg(index));
    statusPanels_[1]->setText(QStringLiteral("RGB %1, %2, %3").arg(entry.red).arg(entry.green).arg(entry.blue));
    statusPanels_[2]->setText(text);
}

void TPaletteForm::SyncButtons()
{
    const bool active[3] = {Selection.active.red, Selection.active.green, Selection.active.blue};
    const QString buttons[3] = {QStringLiteral("RotButton"), QStringLiteral("GruenButton"),
                                QStringLiteral("BlauButton")};
    for (int c = 0; c < 3; ++c) {
        channelItems_[c]->setChecked(active[c]);
        // Toolbar actions are found by object name; if one is missing its button is left as it
        // was.
        if (auto *action = Symbolleiste->findChild<QAction *>(buttons[c]))
            action->setChecked(active[c]);
    }
    ConnectItem->setChecked(Selection.connected);
    if (auto *action = Symbolleiste->findChild<QAction *>(QStringLiteral("verbindenButton")))
        action->setChecked(Selection.connected);
    // The Undo button mirrors the Undo menu item's enabled state, so callers update UndoItem
    // first.
    if (auto *action = Symbolleiste->findChild<QAction *>(QStringLiteral("UndoButton")))
        action->setEnabled(UndoItem->isEnabled());
}

void TPaletteForm::RepaintAll()
{
    KanaelePaint();
    PalettePaint();
}

// Channel curves: overlapping curves mix their colours (merge pen); a step between two entries is
// a vertical line without its end pixel, a flat step the single pixel of the entry.
void TPaletteForm::KanaelePaint()
{
    CurvesBitmap.fill(Qt::black);
    const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
    // OR-ing colours mixes overlapping curves: red over blue becomes magenta, red over green
    // (0,128,0) becomes (255,128,0). Points outside the image are dropped.
    const auto merge = [this](int x, int y, QRgb colour) {
        if (x < 0 || y < 0 || x >= ImageSize || y >= ImageSize)
            return;
        auto *line = reinterpret_cast<QRgb *>(CurvesBitmap.scanLine(y));
        line[x] = line[x] | colour;
    };
    for (int c = 0; c < 3; ++c) {
        if (!shown_[c])
            continue;
        // Column k joins entry k-1 to entry k, so column 0 is never drawn. Rows are inverted so
        // 255 is the top row.
        for (int k = 1; k < 256; ++k) {
            const int before = 255 - channelValue(WorkPalette[k - 1], c);
            const int now = 255 - channelValue(WorkPalette[k], c);
            if (before == now) {
                merge(k, now, colours[c]);
                continue;
            }
            // Example: red goes from 10 to 13, so before = 245 and now = 242; the step is -1 and
            // rows 245, 244 and 243 are marked at column k, while row 242 is left for the next
            // column's segment.
            const int step = now > before ? 1 : -1;
            for (int y = before; y != now; y += step)
                merge(k, y, colours[c]);
        }
    }
    if (Kanaele)
        Kanaele->update();
}

// The grid: 16 x 16 cells with 1-pixel black lines on which a white dotted outline marks the block.
void TPaletteForm::PalettePaint()
{
    GridBitmap.fill(Qt::black);
    QPainter painter(&GridBitmap);
    QPen outline(Qt::white, 1, Qt::DotLine);
    painter.setPen(outline);
    // Cell n lies at column n % 16 and row n / 16, 16 pixels apart. For a block 20..40: x1 = 64,
    // y1 = 16, x2 = 144, y2 = 48.
    const int x1 = BlockStart % 16 * 16;
    const int y1 = BlockStart / 16 * 16;
    const int x2 = BlockEnd % 16 * 16 + 16;
    const int y2 = BlockEnd / 16 * 16 + 16;
    // A block over more than one row is outlined as the staircase from its start cell to the right
    // edge, down, back to its end cell and round the left edge. With 20..40 the path is (64,16) →
    // (256,16) → (256,32) → (144,32) → (144,48) → (0,48) → (0,32) → (64,32) → (64,16).
    if (y1 + 16 < y2) {
        const QPoint points[] = {{x1, y1}, {256, y1}, {256, y2 - 16}, {x2, y2 - 16}, {x2, y2},
                                 {0, y2}, {0, y1 + 16}, {x1, y1 + 16}, {x1, y1}};
        painter.drawPolyline(points, 9);
    } else {
        const QPoint points[] = {{x1, y1 + 16}, {x2, y1 + 16}, {x2, y1}, {x1, y1}, {x1, y1 + 16}};
        painter.drawPolyline(points, 5);
    }
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const PaletteEntry &entry = WorkPalette[r * 16 + c];
            // 15 x 15 at offset 1 leaves each cell's top and left pixel line black, giving the
            // grid lines; pixel 256 closes the right and bottom edges.
            painter.fillRect(c * 16 + 1, r * 16 + 1, 15, 15, QColor(entry.red, entry.green, entry.blue));
        }
    painter.end();
    if (Palette)
        Palette->update();
}

void TPaletteForm::UndoButtonClick()
{
    // Repaints only when an undo step was taken. Once the history reports no change, Undo is
    // disabled and the '*' is removed.
    if (UndoList.undo(WorkPalette))
        RepaintAll();
    if (!UndoList.changed()) {
        UndoItem->setEnabled(false);
        UpdateCaption({});
    }
    SyncButtons();
}

void TPaletteForm::GlaettenClick()
{
    PushUndo();
    PaletteEdit::smooth(WorkPalette, Selection.active);
    RepaintAll();
}

void TPaletteForm::FuellButtonClick()
{
    PushUndo();
    // A one-entry block is moved to the last pressed cell. The dialog's preset is the middle
    // entry: for block 10..15 it is entry 12.
    if (BlockStart == BlockEnd)
        BlockStart = BlockEnd = CurrentIndex;
    const PaletteEntry &preset = WorkPalette[(BlockStart + BlockEnd) / 2];
    const std::optional<QColor> colour =
        dialogs().chooseColor(QColor(preset.red, preset.green, preset.blue));
    if (!colour)
        return;
    PaletteEdit::fillBlock(WorkPalette, block(),
                           {uint8_t(colour->red()), uint8_t(colour->green()), uint8_t(colour->blue()), 0});
    RepaintAll();
}

void TPaletteForm::VerlaufButtonClick()
{
    PushUndo();
    // Only the block is passed, not the channel selection; smoothing and invert take it.
    PaletteEdit::gradualDecay(WorkPalette, block());
    RepaintAll();
}

void TPaletteForm::InversButtonClick()
{
    PushUndo();
    PaletteEdit::invertBlock(WorkPalette, block(), Selection.active);
    RepaintAll();
}

void TPaletteForm::SpiegelButtonClick()
{
    PushUndo();
    PaletteEdit::mirrorBlock(WorkPalette, block());
    RepaintAll();
}

void TPaletteForm::PruefenClick()
{
    // Reports on the whole palette, not just the block, and changes nothing, so no undo step is
    // pushed.
    dialogs().showMessage(PaletteEdit::repeatsMessage(PaletteEdit::countRepeats(WorkPalette)));
}

void TPaletteForm::checkBuiltIn(QAction *item)
{
    // Passing null unchecks all three items.
    for (QAction *each : {DidizPalItem, GrayPalItem, SkyPalItem})
        each->setChecked(each == item);
}

void TPaletteForm::applyBuiltIn(const QString &name, void (*make)(TLogPalette &), QAction *item)
{
    checkBuiltIn(item);
    // The name stored here makes the constructor check this item the next time the editor opens.
    settingsFile().WriteString(Section, QStringLiteral("Palette"), name);
    TLogPalette built;
    make(built);
    // Replaces the colours without an undo step and without touching the undo history, then writes
    // them straight back to the picture.
    copyColours(built, WorkPalette);
    RepaintAll();
    GiveBackPalette();
}

void TPaletteForm::DidizPalItemClick()
{
    applyBuiltIn(QStringLiteral("Didiz"), MakeDidizPalette, DidizPalItem);
}

void TPaletteForm::GrayPalItemClick()
{
    applyBuiltIn(QStringLiteral("Gray"), MakeGrayPalette, GrayPalItem);
}

void TPaletteForm::SkyPalItemClick()
{
    applyBuiltIn(QStringLiteral("Sky"), PaletteEdit::MakeEditorSkyPalette, SkyPalItem);
}

void TPaletteForm::chooseChannel(int channel)
{
    Selection.choose(channel);
    SyncButtons();
}

void TPaletteForm::verbindenClick()
{
    Selection.toggleConnected();
    SyncButtons();
}

// The question before unsaved edits are lost. Yes runs Save as and goes on whether or not the
// palette was saved; false only for Cancel (or a dismissed question).
bool TPaletteForm::askToSave()
{
    if (!UndoList.changed())
        return true;
    const unsigned answer
        = dialogs().messageDlg(changedQuestion, MsgKind::Information, mbYes | mbNo | mbCancel);
    if (answer == mbYes)
        SpeichernAlsClick();
    return answer == mbYes || answer == mbNo;
}

void TPaletteForm::reportFileResult(const PaletteFiles::Result &result)
{
    for (const QString &message : result.headerMessages)
        dialogs().showMessage(message);
    if (!result.message.isEmpty())
        dialogs().showMessage(result.message);
    else if (result.status == PaletteFiles::Status::Unreadable)
        dialogs().showMessage(QStringLiteral("Cannot read %1.").arg(FileName));
}

// A file that cannot be read, or whose numbers cannot be, stops the load before the setting is
// written; a wrong gradient header or a short raw file leave the palette as it was and still
// name the file in the setting, as a good file does.
void TPaletteForm::loadPaletteFile()
{
    using PaletteFiles::Status;
    // The history is cleared before reading, so a load cannot be undone and the caption loses its
    // '*' even if reading fails.
    UndoList.clear();
    UndoItem->setEnabled(false);
    UpdateCaption({});
    const PaletteFiles::Result result = PaletteFiles::readPalette(FileName, FileType, WorkPalette);
    // Messages are shown before the setting is written.
    reportFileResult(result);
    if (result.status != Status::Unreadable && result.status != Status::BadNumber)
        settingsFile().WriteString(Section, QStringLiteral("Palette"), FileName);
    SyncButtons();
}

void TPaletteForm::OeffnenClick()
{
    // Cancelling the save question keeps the current palette and file.
    if (!askToSave())
        return;
    FileDialogRequest request;
    request.caption = QStringLiteral("Open palette");
    request.folder = palettePath();
    request.filter = PaletteFiles::openFilter();
    // request.filterIndex is read again after the dialog as the chosen filter, so the saved Index
    // and the file format follow the user's choice.
    request.filterIndex = paletteFilterIndex() - 1;
    const QStringList chosen = dialogs().openFileNames(request, false);
    if (chosen.isEmpty())
        return;
    // A file palette is no built-in, so all three items are unchecked before loading.
    checkBuiltIn(nullptr);
    FileName = chosen.first();
    settingsFile().WriteString(Section, QStringLiteral("Path"), folderOf(FileName));
    settingsFile().WriteInteger(Section, QStringLiteral("Index"), request.filterIndex + 1);
    FileType = PaletteFiles::formatFromFilterIndex(request.filterIndex + 1);
    loadPaletteFile();
    RepaintAll();
}

bool TPaletteForm::savePaletteFile()
{
    // On failure the history and caption stay as they were, so the edits are still marked unsaved
    // and can be undone.
    const PaletteFiles::Result result = PaletteFiles::writePalette(FileName, FileType, WorkPalette);
    if (!result.ok()) {
        reportFileResult(result);
        return false;
    }
    // The edits are kept for undo until the file holds them.
    UndoList.clear();
    UndoItem->setEnabled(false);
    UpdateCaption({});
    settingsFile().WriteString(Section, QStringLiteral("Palette"), FileName);
    settingsFile().WriteString(Section, QStringLiteral("Path"), folderOf(FileName));
    SyncButtons();
    return true;
}

void TPaletteForm::SpeichernClick()
{
    // None means no format is known yet, as for the placeholder name or a built-in palette, so
    // Save falls back to Save as.
    if (FileType != PaletteFiles::Format::None)
        savePaletteFile();
    else
        SpeichernAlsClick();
}

bool TPaletteForm::SpeichernAlsClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Save palette as");
    request.folder = palettePath();
    request.fileName = QFileInfo(FileName).fileName();
    request.filter = PaletteFiles::saveFilter();
    request.filterIndex = paletteFilterIndex() - 1;
    request.defaultSuffix = QStringLiteral("pal");
    const QString chosen = dialogs().saveFileName(request);
    if (chosen.isEmpty())
        return false;
    settingsFile().WriteString(Section, QStringLiteral("Path"), folderOf(chosen));
    settingsFile().WriteInteger(Section, QStringLiteral("Index"), request.filterIndex + 1);
    FileType = PaletteFiles::formatFromFilterIndex(request.filterIndex + 1);
    // The file name may be adjusted to the chosen format before writing.
    FileName = PaletteFiles::savedFileName(chosen, FileType);
    const bool saved = savePaletteFile();
    // Runs whether or not writing succeeded.
    checkBuiltIn(nullptr);
    return saved;
}

void TPaletteForm::closeEvent(QCloseEvent *event)
{
    if (!askToSave()) {
        // An ignored event keeps the window open with its edits.
        event->ignore();
        return;
    }
    ToolWindow::closeEvent(event);
}

void TPaletteForm::fillEntryFromDialog(int index, bool withUndo)
{
    const PaletteEntry &preset = WorkPalette[index];
    const std::optional<QColor> colour =
        dialogs().chooseColor(QColor(preset.red, preset.green, preset.blue));
    if (!colour)
        return;
    if (withUndo)
        PushUndo();
    PaletteEdit::fillBlock(WorkPalette, {index, index},
                           {uint8_t(colour->red()), uint8_t(colour->green()), uint8_t(colour->blue()), 0});
    RepaintAll();
}

void TPaletteForm::PaletteMouseDown(Qt::MouseButton button, int x, int y)
{
    // The cell under the cursor becomes the anchor of a new block and the panel reports its index.
    CurrentIndex = PaletteEdit::gridIndex(x, y);
    UpdateStatus(CurrentIndex, {});
    // The second press of a double click lands at the same point as the first, so it takes the
    // else branch and stops selecting instead of restarting the block before PaletteDblClick runs.
    if (button == Qt::LeftButton && x != DownX && y != DownY) {
        DownX = x;
        DownY = y;
        BlockStart = BlockEnd = CurrentIndex;
        Selecting = true;
        PalettePaint();
    } else {
        Selecting = false;
    }
}

void TPaletteForm::PaletteMouseMove(int x, int y)
{
    // Points on the outer border lines are ignored, as they belong to no cell.
    if (x <= 0 || x >= 255 || y <= 0 || y >= 255)
        return;
    const int index = PaletteEdit::gridIndex(x, y);
    if (!Selecting) {
        UpdateStatus(index, {});
        return;
    }
    // The anchor may be either end of the block: anchor 40 dragged to 20 gives block 20..40,
    // reported as 21 entries.
    BlockStart = std::min(index, CurrentIndex);
    BlockEnd = std::max(index, CurrentIndex);
    UpdateStatus(index, QStringLiteral("Index %1 till %2 chosen (%3 entries)")
                            .arg(BlockStart)
                            .arg(BlockEnd)
                            .arg(BlockEnd - BlockStart + 1));
    // Only the block outline moved; the colours and curves are as they were.
    PalettePaint();
}

void TPaletteForm::PaletteMouseUp(Qt::MouseButton button)
{
    // Only the left button ends a drag; a right release leaves Selecting unchanged.
    if (button == Qt::LeftButton)
        Selecting = false;
}

void TPaletteForm::PaletteDblClick()
{
    Selecting = false;
    // Fills the cell the preceding press set as current, with an undo step.
    fillEntryFromDialog(CurrentIndex, true);
}

void TPaletteForm::KanaeleMouseDown(Qt::MouseButton button, int x, int y)
{
    // Accepts 0..255 inclusive, so a press on the extra pixel 256 is ignored.
    if (button != Qt::LeftButton || x < 0 || x > 255 || y < 0 || y > 255)
        return;
    // One undo step is pushed for the whole stroke, so a single Undo removes everything drawn
    // until the release.
    PushUndo();
    Drawing = true;
    LastX = x;
    LastY = y;
}

void TPaletteForm::KanaeleMouseMove(int x, int y)
{
    if (x < 0 || x > 255 || y < 0 || y > 255)
        return;
    if (!Drawing) {
        // While hovering, column x is reported as the palette entry under the cursor.
        UpdateStatus(x, {});
        return;
    }
    // Row 0 is value 255 and row 255 is value 0, matching the curve drawing.
    const int value = 255 - y;
    // Sets the active channels of entries between the last and current column, so a fast drag
    // leaves no gaps.
    PaletteEdit::drawRamp(WorkPalette, LastX, x, value, Selection.active);
    LastX = x;
    LastY = y;
    // Only the curves are redrawn during the drag; the grid catches up when the button is
    // released.
    KanaelePaint();
    UpdateStatus(value, QStringLiteral("channel index %1").arg(value));
}

void TPaletteForm::KanaeleMouseUp(Qt::MouseButton button, int x)
{
    if (button == Qt::LeftButton) {
        Drawing = false;
        // Ends the stroke and redraws the grid with the new colours.
        RepaintAll();
        return;
    }
    if (x >= 0 && x <= 255)
        fillEntryFromDialog(x, false);
}

void registerPaletteTool(ToolRegistry &registry)
{
    registry.add({.command = "PaletteItem",
                  .helpContext = HelpContextPalette,
                  .helpPage = "palette-editor.html",
                  .create = [](const ToolContext &context) -> QWidget * {
                      // The form is created for the active image window, filled from its current
                      // picture and then shown; the created widget is returned to the registry.
                      TMDIChild *window = context.imageWindow();
                      auto *form = new TPaletteForm(window);
                      form->LoadFromChild(window);
                      form->show();
                      return form;
                  }});
}
