// Movie preview widget: one frame read or made per timer tick, painted in paintEvent.
#include "views/AviPlayerWidget.h"

#include <QPainter>
#include <algorithm>

AviPlayerWidget::AviPlayerWidget(QWidget *parent) : QWidget(parent)
{
    // Qt may skip erasing the background because paintEvent fills the whole rectangle itself
    // before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&timer_, &QTimer::timeout, this, &AviPlayerWidget::nextFrame);
}

AviPlayerWidget::~AviPlayerWidget() = default;

// Integer division: 25 fps gives 40 ms, and rates above 1000 give 0; a zero or negative rate also
// gives 0.
int AviPlayerWidget::delayForRate(int rate) { return rate > 0 ? std::max(1000 / rate, 0) : 0; }

bool AviPlayerWidget::openFile(const QString &fileName)
{
    stop();
    auto reader = std::make_unique<AviReader>();
    if (!reader->open(fileName)) {
        error_ = reader->error();
        return false;
    }
    fileName_ = fileName;
    reader_ = std::move(reader);
    frameAt_ = [this](int index) { return reader_->frame(index); };
    count_ = reader_->frameCount();
    stretch_ = true;
    // The scale is held at no less than 1 so that a zero scale cannot divide by zero; rate 30000
    // with scale 1001 gives 29 fps, so 34 ms.
    timer_.setInterval(delayForRate(reader_->rate() / std::max(reader_->scale(), 1)));
    shown_ = QImage();
    // showFrame ignores index 0 when the movie has no frames, so shown_ stays null.
    showFrame(0);
    return true;
}

bool AviPlayerWidget::seekStart()
{
    if (!reader_)
        return false;
    stop();
    // The file may have been replaced or removed since: read it again.
    if (!openFile(fileName_))
        return false;
    // openFile cleared shown_, so a null image here means frame 0 could not be read.
    return count_ == 0 || !shown_.isNull();
}

bool AviPlayerWidget::play()
{
    if (!frameAt_)
        return false;
    // At the last frame this still returns true, but the timer does not start and finished is not
    // emitted.
    if (current_ + 1 < count_)
        timer_.start();
    return true;
}

void AviPlayerWidget::animate(int count, int delayMs, std::function<QImage(int)> frameAt,
                              const QColor &background)
{
    stop();
    reader_.reset();
    fileName_.clear();
    frameAt_ = std::move(frameAt);
    count_ = std::max(count, 0);
    stretch_ = false;
    // The canvas is at least 1 x 1, so it stays non-null even while the widget has no size.
    shown_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    shown_.fill(background);
    // At -1, the first timer tick shows frame 0.
    current_ = -1;
    timer_.setInterval(std::max(delayMs, 0));
    update();
    if (count_ > 0)
        timer_.start();
}

void AviPlayerWidget::stop() { timer_.stop(); }

void AviPlayerWidget::showFrame(int index)
{
    if (index < 0 || index >= count_)
        return;
    current_ = index;
    const QImage frame = frameAt_(index);
    if (stretch_) {
        // A null frame here leaves only the window colour painted.
        shown_ = frame;
    } else if (!frame.isNull()) {
        // The animation draws over what the canvas shows, as a painted panel would keep it.
        QPainter painter(&shown_);
        painter.drawImage(0, 0, frame);
    }
    update();
}

void AviPlayerWidget::nextFrame()
{
    if (current_ + 1 >= count_) {
        stop();
        emit finished();
        return;
    }
    showFrame(current_ + 1);
    // Stopping right after the last frame emits finished without waiting one more interval.
    if (current_ + 1 >= count_) {
        stop();
        emit finished();
    }
}

void AviPlayerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (shown_.isNull())
        return;
    if (stretch_)
        painter.drawImage(rect(), shown_);
    else
        painter.drawImage(0, 0, shown_);
}
