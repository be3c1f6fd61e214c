// The channel-selection dialog and its previews.
#include "data/AskForm.h"

#include "data/Picture.h"
#include "data/WholeFile.h"
#include "data/load.h"
#include "platform/IniFile.h"
#include "platform/Rounding.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

const QString DefaultChecked = QStringLiteral("DefaultChecked");
const QColor PreviewGrey(0x80, 0x80, 0x80);

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether character `i` of `caption` would change how its settings line reads back: '=' ends
// the key, a line break the line, blanks at either end are trimmed on reading, and a ';' or '#'
// in front makes the line a comment. A '%' that reads like an escape is escaped itself, so that
// no two captions share a key.
bool needsEscape(const QString &caption, qsizetype i, qsizetype first, qsizetype last)
{
    const QChar c = caption[i];
    if (c == u'=' || c == u'\r' || c == u'\n')
        return true;
    if (c == u'%' && i + 2 < caption.size() && isHexDigit(caption[i + 1])
        && isHexDigit(caption[i + 2]))
        return true;
    if (i < first || i > last)
        return true; // a blank at either end
    return i == 0 && (c == u';' || c == u'#');
}

QString escaped(QChar c)
{
    return QStringLiteral("%%1").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper();
}

// Draws `picture` into a grey square of the preview size, keeping the aspect ratio r = height
// over width, centred: the layout of the bitmap and data previews.
QImage fitCentred(const QImage &picture, double heightOverWidth)
{
    const int size = TAskForm2::PreviewSize;
    QImage preview(size, size, QImage::Format_RGB888);
    preview.fill(PreviewGrey);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = heightOverWidth;
    if (r <= 1) {
        painter.drawImage(QRect(0, Round((1 - r) * size / 2), size, Round(size * r)), picture);
    } else {
        const double inverse = 1 / r;
        painter.drawImage(QRect(Round((1 - inverse) * size / 2), 0, Round(size * inverse), size),
                          picture);
    }
    return preview;
}

// The two names under which a preview picture beside a data file is looked for. The second,
// with two blanks before the last seven characters, is the name an older instrument program
// wrote.
QStringList previewNames(const QString &fileName, const QString &extension)
{
    const qsizetype length = fileName.size();
    QString name = fileName.left(length - 3) + extension;
    QStringList names {name};
    if (length > 7)
        names << name.left(length - 7) + QStringLiteral("  ") + name.right(7);
    return names;
}

double finiteRatio(double numerator, double denominator, double fallback)
{
    const double r = numerator / denominator;
    return std::isfinite(r) && r > 0 ? r : fallback;
}

} // namespace

QString defaultCheckedKey(const QString &caption)
{
    // The key is the caption as shown; only what would not read back is escaped.
    qsizetype first = 0;
    while (first < caption.size() && caption[first].isSpace())
        ++first;
    qsizetype last = caption.size() - 1;
    while (last >= first && caption[last].isSpace())
        --last;
    QString key;
    key.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i)
        key += needsEscape(caption, i, first, last) ? escaped(caption[i]) : QString(caption[i]);
    return key;
}

TAskForm2::TAskForm2(IniFile &settings, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      settings_(settings)
{
    setObjectName("AskForm2");
    setWindowTitle("AskForm2");
    setModal(true);

    BitBtn1 = new QPushButton("All", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setToolTip("Select All");
    BitBtn2 = new QPushButton("None", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setToolTip("Select None");
    LoadButton = new QPushButton("Load", this);
    LoadButton->setObjectName("LoadButton");
    LoadButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");

    CheckGroup = new QWidget;
    CheckGroup->setObjectName("CheckGroup");
    auto *boxes = new QVBoxLayout(CheckGroup);
    boxes->setContentsMargins(6, 6, 6, 6);
    boxes->setSpacing(6);
    checkScroll_ = new QScrollArea(this);
    checkScroll_->setWidget(CheckGroup);
    checkScroll_->setWidgetResizable(true);
    checkScroll_->setFrameShape(QFrame::StyledPanel);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setScaledContents(true);
    Image1->setFixedWidth(PreviewSize);
    Image1->setMinimumHeight(PreviewSize);

    Chart1LineSeries1 = new QLineSeries;
    Chart1LineSeries1->setObjectName("Chart1LineSeries1");
    auto *chart = new QChart;
    chart->addSeries(Chart1LineSeries1);
    for (auto [axis, side] :
         {std::pair {new QValueAxis, Qt::AlignBottom}, std::pair {new QValueAxis, Qt::AlignLeft}}) {
        chart->addAxis(axis, side);
        Chart1LineSeries1->attachAxis(axis);
    }
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 12, 2));
    Chart1 = new QChartView(chart, this);
    Chart1->setObjectName("Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->resize(PreviewSize, PreviewSize);
    Chart1->hide();

    auto *topButtons = new QHBoxLayout;
    topButtons->addWidget(BitBtn1);
    topButtons->addWidget(BitBtn2);
    topButtons->addStretch(1);
    auto *bottomButtons = new QHBoxLayout;
    bottomButtons->addWidget(LoadButton);
    bottomButtons->addWidget(CancelButton);
    bottomButtons->addStretch(1);
    auto *left = new QVBoxLayout;
    left->setContentsMargins(24, 20, 24, 14);
    left->addLayout(topButtons);
    left->addWidget(checkScroll_, 1);
    left->addLayout(bottomButtons);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(left, 1);
    outer->addWidget(Image1);

    connect(BitBtn1, &QPushButton::clicked, this, &TAskForm2::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TAskForm2::BitBtn2Click);
    connect(LoadButton, &QPushButton::clicked, this, &TAskForm2::LoadButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TAskForm2::CancelButtonClick);

    if (parent)
        move(parent->frameGeometry().topLeft() + QPoint(50, 121));
}

TAskForm2::~TAskForm2() = default;

std::vector<int> TAskForm2::chooseChannels(TLoadState &state)
{
    buildChannelList(state);
    exec();
    return takeChoice();
}

void TAskForm2::buildChannelList(TLoadState &state)
{
    setCaption(state);
    ImageList1.clear();
    for (QCheckBox *box : ChannelCheckBoxes)
        delete box;
    const int n = int(state.SubfileNames.size());
    ChannelCheckBoxes.assign(std::max(n, 1), nullptr);
    for (int k = 1; k < n; ++k) {
        const QString &name = state.SubfileNames[k];
        const QString found = state.dataFilePath(name);
        ChannelCheckBoxes[k] = addChannelBox(state, k, found);
        // A missing data file may still have a picture beside it; a name that leads out of the
        // header's folder has none, so that a header cannot show files from elsewhere.
        const bool besideHeader = !name.contains(QLatin1Char('/'));
        MakePreview(state, found.isEmpty() && besideHeader ? state.FileFolder + name : found);
    }
    static_cast<QVBoxLayout *>(CheckGroup->layout())->addStretch(1);
    fitToChannelCount(n);
    showPreview(0);
}

void TAskForm2::setCaption(const TLoadState &state)
{
    if (state.FileCount > 1)
        setWindowTitle(QStringLiteral("Load %1 files").arg(state.FileCount));
    else
        setWindowTitle(QStringLiteral("Load ") + QFileInfo(state.FirstFile).fileName());
}

namespace {

// A caption from the header is shown literally: Qt would take its '&' for a mnemonic. The
// caption itself, which keys the remembered choice, is kept beside the shown text.
void setBoxCaption(QCheckBox *box, const QString &caption)
{
    QString shown = caption;
    box->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    box->setProperty("Caption", caption);
}

QString boxCaption(const QCheckBox *box)
{
    return box->property("Caption").toString();
}

} // namespace

QCheckBox *TAskForm2::addChannelBox(const TLoadState &state, int k, const QString &dataPath)
{
    const QString plain = k <= TLoadState::MaxSubfiles ? state.SubfileCaptions[k] : QString();
    auto *box = new QCheckBox(CheckGroup);
    box->setObjectName(QStringLiteral("ChannelCheckBox%1").arg(k));
    box->setProperty("Tag", k);
    QString caption = plain;
    if (state.FileCount > 1) {
        caption = plain + QStringLiteral(" [%1]").arg(state.FileCount);
        box->setToolTip(caption);
    }
    setBoxCaption(box, caption);
    box->setChecked(settings_.ReadBool(DefaultChecked, defaultCheckedKey(caption), true));
    box->setMouseTracking(true);
    box->installEventFilter(this);
    if (!QFileInfo(dataPath).isFile()) {
        const QString missing = plain + QString::fromUtf8(" - File doesn\u00b4t exist!");
        box->setEnabled(false);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::red);
        palette.setColor(QPalette::Disabled, QPalette::Text, Qt::red);
        box->setPalette(palette);
        setBoxCaption(box, missing);
        box->setToolTip(missing);
        box->setChecked(false);
    }
    CheckGroup->layout()->addWidget(box);
    return box;
}

void TAskForm2::fitToChannelCount(int boxCount)
{
    // 25 pixels per line as designed, but never taller than the screen: long channel lists
    // scroll instead.
    int groupHeight = 25 * std::max(boxCount, 2);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        groupHeight = std::min(groupHeight, screen->availableGeometry().height() * 2 / 3);
    checkScroll_->setMinimumHeight(groupHeight);
    const int height = std::max(groupHeight + 114, PreviewSize);
    Image1->setFixedSize(height, height);
    setFixedSize(height + 270, height);
}

void TAskForm2::showPreview(int index)
{
    if (index < 0 || index >= int(ImageList1.size()))
        return;
    const QImage &preview = ImageList1[size_t(index)];
    Image1->setPixmap(preview.isNull() ? QPixmap() : QPixmap::fromImage(preview));
}

std::vector<int> TAskForm2::takeChoice()
{
    std::vector<int> chosen;
    for (size_t k = 1; k < ChannelCheckBoxes.size(); ++k) {
        QCheckBox *box = ChannelCheckBoxes[k];
        if (!box)
            continue;
        const bool checked = box->isEnabled() && box->isChecked();
        settings_.WriteBool(DefaultChecked, defaultCheckedKey(boxCaption(box)), checked);
        if (checked)
            chosen.push_back(int(k));
    }
    return chosen;
}

void TAskForm2::BitBtn1Click()
{
    for (QCheckBox *box : ChannelCheckBoxes)
        if (box && box->isEnabled())
            box->setChecked(true);
}

void TAskForm2::BitBtn2Click()
{
    for (QCheckBox *box : ChannelCheckBoxes)
        if (box)
            box->setChecked(false);
}

void TAskForm2::LoadButtonClick()
{
    emit loadPressed();
    accept();
}

void TAskForm2::CancelButtonClick()
{
    BitBtn2Click();
    reject();
}

void TAskForm2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        CancelButtonClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAskForm2::closeEvent(QCloseEvent *event)
{
    // The close box keeps the boxes as they are, like Load without the menu update.
    event->accept();
    done(QDialog::Accepted);
}

bool TAskForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        const int k = watched->property("Tag").toInt();
        if (k >= 1 && k - 1 < int(ImageList1.size()))
            showPreview(k - 1);
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Previews

void TAskForm2::MakePreview(TLoadState &state, const QString &fileName)
{
    pendingPreview_ = QImage();
    bool made = false;
    if (fileName.size() >= 3) {
        for (const QString &name : previewNames(fileName, "bmp"))
            if (!made && QFileInfo(name).isFile())
                made = previewFromPicture(name, true);
        for (const QString &name : previewNames(fileName, "jpg"))
            if (!made && QFileInfo(name).isFile())
                made = previewFromPicture(name, false);
        const QString extension = QFileInfo(fileName).suffix();
        if (!made && (extension == "int" || extension == "sin"))
            made = previewFromData(state, fileName, extension == "int");
        if (!made && extension == "dat")
            made = previewFromTable(state, fileName);
    }
    // Exactly one entry per subfile, so that box k always shows entry k - 1; a subfile without
    // any preview gets an empty one.
    ImageList1.push_back(made ? pendingPreview_ : QImage());
}

bool TAskForm2::previewFromPicture(const QString &path, bool keepAspect)
{
    QImage picture;
    if (!picture.load(path) || picture.isNull())
        return false;
    if (keepAspect) {
        pendingPreview_ = fitCentred(picture, double(picture.height()) / picture.width());
    } else {
        pendingPreview_
            = picture
                  .scaled(PreviewSize, PreviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB888);
    }
    return true;
}

// Reads only the rows the thumbnail shows: a 4096 x 4096 scan needs 211 rows, not 64 MiB. The
// rows are read rather than mapped, since a mapped file that shrinks meanwhile (an instrument
// still writing it) ends the program with SIGBUS; values past a short file's end are zero.
bool TAskForm2::previewFromData(TLoadState &state, const QString &fileName, bool isInt)
{
    const int cols = state.ScanPara.xPixel;
    const int rows = state.ScanPara.yPixel;
    QImage blank(PreviewSize, PreviewSize, QImage::Format_RGB888);
    blank.fill(Qt::white);
    // Only regular files: opening a pipe named like a data file would wait for a writer.
    RegularFileReader file;
    if (cols <= 0 || rows <= 0 || cols > MaxPictureSide || rows > MaxPictureSide
        || !file.open(fileName)) {
        pendingPreview_ = blank;
        return true;
    }
    const double scale = state.ReadSubfileScale(QFileInfo(fileName).fileName());

    const int thumbCols = std::min(cols, PreviewSize);
    const int thumbRows = std::min(rows, PreviewSize);
    TSXMPicture picture;
    if (!picture.SetPictureSize(thumbCols, thumbRows)) {
        pendingPreview_ = blank;
        return true;
    }
    std::vector<int64_t> sourceColumn(static_cast<size_t>(thumbCols));
    for (int c = 0; c < thumbCols; ++c)
        sourceColumn[size_t(c)] = int64_t(c) * cols / thumbCols;
    const int64_t rowBytes = int64_t(cols) * 4;
    std::vector<unsigned char> fileRow(static_cast<size_t>(rowBytes));
    for (int r = 0; r < thumbRows; ++r) {
        const int64_t pictureRow = int64_t(r) * rows / thumbRows;
        // Integer files hold the top row first, float files the bottom row first.
        const int64_t storedRow = isInt ? rows - 1 - pictureRow : pictureRow;
        const int64_t got = file.readUpTo(storedRow * rowBytes, fileRow.data(), rowBytes);
        double *out = picture.Rows[size_t(r)];
        for (int c = 0; c < thumbCols; ++c) {
            const int64_t offset = sourceColumn[size_t(c)] * 4;
            double value = 0;
            if (offset + 4 <= got) {
                if (isInt)
                    value = qFromLittleEndian<qint32>(fileRow.data() + offset);
                else
                    value = qFromLittleEndian<float>(fileRow.data() + offset);
            }
            out[c] = value * scale;
        }
    }
    QImage rendered;
    picture.RenderToBitmap(rendered);
    const double ratio
        = finiteRatio(state.ScanPara.YScanRange, state.ScanPara.XScanRange, double(rows) / cols);
    pendingPreview_ = fitCentred(rendered.copy(), ratio);
    return true;
}

bool TAskForm2::previewFromTable(TLoadState &state, const QString &fileName)
{
    Chart1LineSeries1->clear();
    if (state.ReadDatTable(fileName, nullptr, false) && state.DatFieldCount > 3) {
        QList<QPointF> points;
        const int lines = std::min<int>(state.DatLineCount, int(state.DatTable.size()));
        for (int k = 2; k < lines; ++k) {
            const std::vector<double> &fields = state.DatTable[size_t(k)];
            if (fields.size() > 3 && std::isfinite(fields[3]))
                points << QPointF(k - 1, fields[3]);
        }
        Chart1LineSeries1->replace(points);
    }
    QChart *chart = Chart1->chart();
    const auto horizontal = chart->axes(Qt::Horizontal);
    const auto vertical = chart->axes(Qt::Vertical);
    if (!Chart1LineSeries1->points().isEmpty() && !horizontal.isEmpty() && !vertical.isEmpty()) {
        double low = Chart1LineSeries1->at(0).y(), high = low;
        for (const QPointF &point : Chart1LineSeries1->points()) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
        // Beyond +-1e300 the chart's tick arithmetic overflows; a flat table gets a band.
        low = std::clamp(low, -1e300, 1e300);
        high = std::clamp(high, -1e300, 1e300);
        if (!(high > low))
            high = low + std::max(1.0, std::abs(low) * 1e-6);
        horizontal.first()->setRange(1, std::max(2.0, Chart1LineSeries1->points().last().x()));
        vertical.first()->setRange(low, high);
        // Round ticks keep the labels short enough for the small preview.
        for (QAbstractAxis *axis : {horizontal.first(), vertical.first()})
            if (auto *values = qobject_cast<QValueAxis *>(axis)) {
                values->setTickCount(axis == horizontal.first() ? 3 : 5);
                values->applyNiceNumbers();
                values->setLabelFormat("%g");
            }
    }
    Chart1->resize(PreviewSize, PreviewSize);
    pendingPreview_ = Chart1->grab().toImage().convertToFormat(QImage::Format_RGB888);
    return true;
}
