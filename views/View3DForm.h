// The 3-D view window: the OpenGL panel with a tool column (palette bar, z gain, background
// colour, scale bars, Default, Copy, Hide Toolbar); mouse, wheel and touch move the camera, a flick
// leaves the surface spinning on the spin thread.
#pragma once

#include "shell/Touch.h"
#include "shell/ToolWindow.h"
#include "views/Surface3D.h"

#include <QColor>
#include <functional>
#include <memory>

class Progress;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class TMDIChild;
class TSXMPicture;
class TShowThread;
class TTouchWindow;
class ToolRegistry;
class View3DWidget;

class TForm3DSetting : public ToolWindow, public TouchTarget
{
    Q_OBJECT

public:
    explicit TForm3DSetting(TMDIChild *owner);
    ~TForm3DSetting() override;

    // Opens the view on `picture` (may be null). False, after the message, when the view cannot
    // show it; the view then closes itself.
    bool SetPicture(const TSXMPicture *picture);

    // Handlers.
    void ScrollBar1Change();
    void Panel2Click();
    void CheckBoxSkalaClick();
    void DefaultBtnClick();
    void CopyButtonClick();
    void HideToolbarBtnClick();
    void CancelButtonClick();
    void Panel1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void Panel1MouseMove(int x, int y);
    void Panel1MouseUp();
    void Image1MouseWheel(int wheelDelta);

    // TouchTarget.
    QWidget *touchPanel() const override;
    void touchMouseDown(int x, int y) override;
    void touchMouseMove(int x, int y) override;
    void touchZoom(double delta) override;
    void touchEnded() override;

    // What the opening build is doing, in the order its steps come: copying the model (the view
    // hidden), waiting for the view's first frame, filling the panel's buffers, waiting for the
    // surface to be drawn. Idle outside that build.
    enum class BuildStage { Idle, Model, FirstFrame, Buffers, Drawing };
    BuildStage buildStage() const { return buildStage_; }

    View3DState &state() { return state_; }
    const Surface3D &surface() const { return surface_; }
    View3DWidget *panel() const { return Panel1; }
    TShowThread *showThread() const { return ShowThread.get(); }
    bool toolbarHidden() const { return ToolbarHidden; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void placeFromSettings();
    void restoreControls();
    void FormResize();
    int tallestClientHeight() const;
    void FormClose();
    void setBackground(const QColor &color);
    void closeLater(const QString &message);
    bool buildView(const TSXMPicture &picture);
    bool abandonBuild(const QString &message);
    void rebuildSurface();
    bool fillPanel(Progress &progress);
    void waitFor(const std::function<bool()> &done, Progress &progress, int64_t reached);

    View3DState state_;
    Surface3D surface_;
    View3DMouse mouse_ {state_};
    std::unique_ptr<TShowThread> ShowThread;
    TTouchWindow *TouchWindow = nullptr;
    bool ToolbarHidden = false;
    bool closing_ = false;
    // The surface or its buffers are being built (events are processed meanwhile).
    bool building_ = false;
    BuildStage buildStage_ = BuildStage::Idle;
    bool glMissing_ = false;
    // Where the frame stands: the stored place until the window is on screen, then each place it
    // is moved to there. While a window manager frames the window, it may report a passing
    // position, which a view closed at once (its build stopped) must not store.
    QPoint placedAt_;

    QGroupBox *GBVorschau = nullptr;
    QLabel *ImageFarbverlauf = nullptr;
    QLabel *Label1 = nullptr;
    QScrollBar *ScrollBar1 = nullptr;
    QGroupBox *GBHintergrundfarbe = nullptr;
    QPushButton *Panel2 = nullptr;
    QGroupBox *GroupBoxSkala = nullptr;
    QCheckBox *CheckBoxSkala = nullptr;
    QPushButton *DefaultBtn = nullptr;
    QPushButton *CopyButton = nullptr;
    QPushButton *HideToolbarBtn = nullptr;
    QPushButton *CancelButton = nullptr;
    View3DWidget *Panel1 = nullptr;
    QColor background_ = Qt::white;
};

void registerView3DTool(ToolRegistry &registry);
