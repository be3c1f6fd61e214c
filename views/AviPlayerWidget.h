// The movie preview: plays a movie file, or frames made on demand, once through at the movie's
// rate on a timer, so the program stays responsive while it plays. A movie file is shown
// stretched over the widget; made frames are drawn at their own size onto a canvas that keeps
// what was drawn last.
#pragma once

#include "views/AviWriter.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class AviPlayerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AviPlayerWidget(QWidget *parent = nullptr);
    ~AviPlayerWidget() override;

    // Opens `fileName` and shows its first frame; false with error() set when it cannot be read.
    bool openFile(const QString &fileName);
    // From the first frame again; false (nothing shown) when the movie can no longer be read.
    bool seekStart();
    // Plays from the current frame to the last.
    bool play();

    // Animates `count` frames that `frameAt` makes, one every `delayMs` milliseconds, drawn onto
    // the canvas at (0, 0); the canvas is first filled with `background`.
    void animate(int count, int delayMs, std::function<QImage(int)> frameAt,
                 const QColor &background);

    void stop();
    bool playing() const { return timer_.isActive(); }
    int currentFrame() const { return current_; }
    int frameCount() const { return count_; }
    // Milliseconds between two frames.
    int interval() const { return timer_.interval(); }
    QString fileName() const { return fileName_; }
    QString error() const { return error_; }
    // What the widget shows now (the canvas, or the current movie frame).
    const QImage &shownImage() const { return shown_; }

    // Delay between frames at `rate` frames per second: 1000 div rate, at least 0.
    static int delayForRate(int rate);

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFrame(int index);
    void nextFrame();

    std::unique_ptr<AviReader> reader_;
    std::function<QImage(int)> frameAt_;
    QTimer timer_;
    QImage shown_;
    QString fileName_;
    QString error_;
    int count_ = 0;
    int current_ = -1;
    bool stretch_ = true;
};
