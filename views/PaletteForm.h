// The palette editor: the 256-entry palette of an image window's current picture as channel
// curves and a 16 x 16 grid, with block operations, undo, built-in palettes and palette files.
#pragma once

#include "data/Palette.h"
#include "shell/Childwin.h"
#include "shell/ToolWindow.h"
#include "views/PaletteEdit.h"
#include "views/PaletteFiles.h"

#include <QImage>
#include <QPointer>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;
class ToolRegistry;

// An image of the editor that reports presses, moves, releases and double clicks in its own
// pixel coordinates.
class PalettePixmapView;

class TPaletteForm : public ToolWindow
{
    Q_OBJECT

public:
    explicit TPaletteForm(TMDIChild *owner);

    void LoadFromChild(TMDIChild *child);
    void GiveBackPalette();

    // The palette being edited.
    const TLogPalette &workPalette() const { return WorkPalette; }
    PaletteEdit::Block block() const { return {BlockStart, BlockEnd}; }
    bool changed() const { return UndoList.changed(); }
    QString fileName() const { return FileName; }
    PaletteFiles::Format fileType() const { return FileType; }
    const PaletteEdit::ChannelSelection &channels() const { return Selection; }
    const QImage &curvesImage() const { return CurvesBitmap; }
    const QImage &gridImage() const { return GridBitmap; }
    QString statusText(int panel) const;

    // Menu and button handlers.
    void OeffnenClick();
    void SpeichernClick();
    // False when the save dialog was cancelled or writing failed.
    bool SpeichernAlsClick();
    void UndoButtonClick();
    void GlaettenClick();
    void FuellButtonClick();
    void VerlaufButtonClick();
    void InversButtonClick();
    void SpiegelButtonClick();
    void PruefenClick();
    void DidizPalItemClick();
    void GrayPalItemClick();
    void SkyPalItemClick();
    void chooseChannel(int channel);
    void verbindenClick();

    // Mouse on the grid and on the curves, in image pixels.
    void PaletteMouseDown(Qt::MouseButton button, int x, int y);
    void PaletteMouseMove(int x, int y);
    void PaletteMouseUp(Qt::MouseButton button);
    void PaletteDblClick();
    void KanaeleMouseDown(Qt::MouseButton button, int x, int y);
    void KanaeleMouseMove(int x, int y);
    void KanaeleMouseUp(Qt::MouseButton button, int x);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    QAction *addAction(QMenu *menu, const QString &name, const QString &text,
                       void (TPaletteForm::*handler)());
    void PushUndo();
    void UpdateCaption(const QString &suffix);
    void UpdateStatus(int index, const QString &text);
    void SyncButtons();
    void RepaintAll();
    void KanaelePaint();
    void PalettePaint();
    void applyBuiltIn(const QString &name, void (*make)(TLogPalette &), QAction *item);
    void checkBuiltIn(QAction *item);
    // Save question before unsaved edits are lost: true to go on (after Yes, only when saved).
    bool askToSave();
    bool savePaletteFile();
    void loadPaletteFile();
    void reportFileResult(const PaletteFiles::Result &result);
    void fillEntryFromDialog(int index, bool withUndo);

    QPointer<TMDIChild> TargetChild;
    TLogPalette WorkPalette;
    PaletteEdit::UndoHistory UndoList;
    QString FileName;
    PaletteFiles::Format FileType = PaletteFiles::Format::None;
    int BlockStart = 0;
    int BlockEnd = 0;
    int CurrentIndex = 0;
    bool Selecting = false;
    int DownX = -1;
    int DownY = -1;
    bool Drawing = false;
    int LastX = 0;
    int LastY = 0;
    PaletteEdit::ChannelSelection Selection;
    bool shown_[3] = {true, true, true};
    QImage CurvesBitmap;
    QImage GridBitmap;

    QToolBar *Symbolleiste = nullptr;
    PalettePixmapView *Kanaele = nullptr;
    PalettePixmapView *Palette = nullptr;
    QStatusBar *Statusleiste = nullptr;
    QLabel *statusPanels_[3] = {};
    QAction *UndoItem = nullptr;
    QAction *SaveItem = nullptr;
    QAction *channelItems_[3] = {};
    QAction *showItems_[3] = {};
    QAction *ConnectItem = nullptr;
    QAction *DidizPalItem = nullptr;
    QAction *GrayPalItem = nullptr;
    QAction *SkyPalItem = nullptr;
};

void registerPaletteTool(ToolRegistry &registry);
