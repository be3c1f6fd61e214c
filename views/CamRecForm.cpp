// The camera record window: the live picture drawn over its full range in a square window.
#include "views/CamRecForm.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/ScreenPlacement.h"

#include <QCloseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace {

// Settings section from which FormCreate reads the window's size and place, and into which
// storePlacement writes them.
const QString Section = QStringLiteral("CamRecWin");
constexpr int DefaultPlace = 200;
constexpr int DefaultSide = 400;
// Bounds for sizes read from a settings file that may have been edited by hand.
constexpr int MinSide = 64;
constexpr int MaxSide = 8192;

// Reads `key` with a default of 400 and clamps it to [64, max(64, most)], e.g. a stored 20 with
// most = 1920 gives 64, and 9000 gives 1920; a `most` under 64 still allows 64.
int storedSide(const QString &key, int most)
{
    return std::clamp(settingsFile().ReadInteger(Section, key, DefaultSide), MinSide,
                      std::max(MinSide, most));
}

} // namespace

// The image control: shows the scaled render over the whole client area.
class TCamRecForm::ImageView : public QWidget
{
public:
    // Keeps a reference to the form's CamBitmap, so each new assignment in DrawPicture shows on
    // the next paint without handing over an image.
    ImageView(const QImage &image, QWidget *parent) : QWidget(parent), image_(image)
    {
        setObjectName(QStringLiteral("CamImage"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Fills every pixel itself, as WA_OpaquePaintEvent requires: black before the first render,
    // else the bitmap stretched to the whole widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (image_.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), image_);
    }

private:
    const QImage &image_;
};

TCamRecForm::TCamRecForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("CamRecForm"));
    setWindowTitle(QStringLiteral("Camera Image"));
    // Minimise and maximise only: the camera window closes this one.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowMinMaxButtonsHint);
    // A close that closeEvent accepts also deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    // Made before FormCreate, which sets its geometry.
    CamImage = new ImageView(CamBitmap, this);
    FormCreate();
}

TCamRecForm::~TCamRecForm() = default;

void TCamRecForm::FormCreate()
{
    IniFile &ini = settingsFile();
    const QSize largest = largestOnScreen(QSize(MaxSide, MaxSide));
    resize(storedSide(QStringLiteral("Width"), largest.width()),
           storedSide(QStringLiteral("Height"), largest.height()));
    placeFrameAt(*this,
                 QPoint(ini.ReadInteger(Section, QStringLiteral("Left"), DefaultPlace),
                        ini.ReadInteger(Section, QStringLiteral("Top"), DefaultPlace)));
    CamImage->setGeometry(rect());
}

bool TCamRecForm::AllocatePicture(int32_t columns, int32_t rows)
{
    // Any earlier picture is dropped before the new size is tried, even when the size is refused.
    Picture = std::make_unique<TSXMPicture>();
    if (const EngineResult sized = Picture->SetPictureSize(columns, rows); !sized) {
        dialogs().messageDlg(sized.message, MsgKind::Information, mbOK);
        return false;
    }
    // Squares the window, then renders the new picture.
    FormResize();
    return true;
}

double *const *TCamRecForm::pictureRows()
{
    if (!Picture || Picture->Rows.empty())
        return nullptr;
    return Picture->Rows.data();
}

void TCamRecForm::DrawPicture()
{
    if (!Picture || !Picture->hasData())
        return;
    // Renders at the picture's own size, then stretches to the view; while the view has no area,
    // CamBitmap keeps the last scaled image.
    Picture->RenderFullRange(Rendered);
    if (CamImage->width() > 0 && CamImage->height() > 0)
        CamBitmap = Rendered.scaled(CamImage->size(), Qt::IgnoreAspectRatio,
                                    Qt::FastTransformation);
    CamImage->update();
}

void TCamRecForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TCamRecForm::FormResize()
{
    CamImage->setGeometry(rect());
    if (!Picture)
        return;
    // For example, 500x400 becomes 400x400; that resize re-enters here and draws, so a frame is
    // not drawn twice.
    const int side = std::min(width(), height());
    if (width() != side || height() != side) {
        // The resize event of the square size draws the picture.
        resize(side, side);
        return;
    }
    DrawPicture();
}

void TCamRecForm::storePlacement()
{
    IniFile &ini = settingsFile();
    storeFramePosition(ini, Section, pos(), QStringLiteral("Top"), QStringLiteral("Left"));
    storeWindowSize(ini, Section, size());
}

void TCamRecForm::closeByCamera()
{
    // Lets closeEvent accept this close; every other close is ignored.
    closingByCamera_ = true;
    close();
}

void TCamRecForm::closeEvent(QCloseEvent *event)
{
    if (!closingByCamera_) {
        event->ignore();
        return;
    }
    storePlacement();
    // Frees the picture before the window deletes itself.
    Picture.reset();
    event->accept();
}
