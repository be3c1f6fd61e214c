// The camera record window "Camera Image": the picture the live camera frames are copied into,
// drawn over its full range, in a window that keeps itself square. Only the camera window that
// owns it closes it.
#pragma once

#include "data/Picture.h"

#include <QImage>
#include <QWidget>
#include <memory>

class TCamRecForm : public QWidget
{
    Q_OBJECT

public:
    // A top-level window owned by `owner` (the camera window), placed from [CamRecWin].
    explicit TCamRecForm(QWidget *owner);
    ~TCamRecForm() override;

    // Creates the picture and sizes it; false (and no rows) when the picture refuses the size,
    // after showing why.
    bool AllocatePicture(int32_t columns, int32_t rows);
    // The rows the live frames are written into; null until a successful allocation.
    double *const *pictureRows();
    TSXMPicture *picture() const { return Picture.get(); }

    // Renders the picture over its full data range and shows it scaled to the window.
    void DrawPicture();
    // What CamImage shows: the last render scaled to its size.
    const QImage &camImageBitmap() const { return CamBitmap; }

    // Writes the settings and closes; the window frees itself. A close by any other road is
    // refused.
    void closeByCamera();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    class ImageView;

    void FormCreate();
    void FormResize();
    void storePlacement();

    std::unique_ptr<TSXMPicture> Picture;
    QImage Rendered;
    QImage CamBitmap;
    ImageView *CamImage = nullptr;
    bool closingByCamera_ = false;
};
