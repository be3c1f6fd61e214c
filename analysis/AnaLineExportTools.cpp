// The line-profile window's calibration by typed lengths and its exports: clipboard texts and
// bitmaps, BMP and data files, and the chart picture as an enhanced metafile.
#include "analysis/AnaLineForm.h"

#include "analysis/AnaLineViews.h"
#include "analysis/ProfileExport.h"
#include "analysis/SaveAsTools.h"
#include "data/FileNames.h"
#include "data/Picture.h"
#include "data/SettingsColor.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/SaveFile.h"
#include "shell/AppSettings.h"
#include "shell/mymetafile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSaveFile>
#include <QTableWidget>
#include <limits>

using namespace AnaLine;

namespace {

// The number a length label holds; a text that is no number counts as `otherwise`.
double lengthIn(const QString &text, double otherwise)
{
    // splitCellText splits a text into a number and a unit; only the number part is used here.
    return splitCellText(text.trimmed()).value.value_or(otherwise);
}

} // namespace

// --- Calibration --------------------------------------------------------------------------------

void TAnaLineForm::LabelClick(int number)
{
    // Edit3 floats 30 pixels above the clicked label; its "tag" property records the label number
    // for Edit3KeyPress.
    QLabel *clicked = label(number);
    Edit3->setProperty("tag", number);
    Edit3->move(clicked->x() + 10, clicked->y() - 30);
    Edit3->setText(clicked->text());
    // Clears the red background left by a refused entry.
    Edit3->setStyleSheet(QString());
    Edit3->show();
    Edit3->raise();
    Edit3->setFocus();
}

void TAnaLineForm::rescaleScanRanges(double factorX, double factorY)
{
    // Example: XScanRange 10 scaled by 1.5 gives 15; pixel sizes are then recomputed, and the
    // change is announced on the source channel.
    SourcePicture->ScanPara.XScanRange *= factorX;
    SourcePicture->ScanPara.YScanRange *= factorY;
    computePixelSizes();
    sourceChannel_.announcePicturesChanged();
}

void TAnaLineForm::Edit3KeyPress()
{
    // The label that opened Edit3.
    const int number = Edit3->property("tag").toInt();
    if (number == 6 && !sourceUsable())
        return;
    // Labels other than 6 only take the typed text; they change no scale.
    if (number != 6) {
        if (number >= 1 && number <= 12)
            label(number)->setText(Edit3->text());
        Edit3->hide();
        return;
    }
    // A text that is no number stands for the x scan range, the old length's as well as the new
    // one's. A typed length must be positive, and scaling by new / old needs an old length.
    const double scanRange = SourcePicture->ScanPara.XScanRange;
    const double oldLength = lengthIn(label(6)->text(), scanRange);
    const double newLength = lengthIn(Edit3->text(), scanRange);
    // Free-line and radial lengths scale both ranges by new / old; row and column lengths set one
    // range directly, so no old length is needed.
    const bool byRatio = mode() == FreeLineMode || mode() == RadialMode;
    // The !(x > 0) form also refuses NaN; a refusal keeps Edit3 open and marks it red.
    if (!(newLength > 0) || !std::isfinite(newLength)
        || (byRatio && !(std::isfinite(oldLength) && oldLength > 0))) {
        Edit3->setStyleSheet(QStringLiteral("background-color: red"));
        return;
    }
    label(6)->setText(Edit3->text());
    label(6)->adjustSize();
    TScanPara &para = SourcePicture->ScanPara;
    // Row mode sets the x scan range to the typed length and column mode the y scan range.
    // Example: typing 5 in row mode makes XScanRange 5 whatever label 6 showed.
    if (mode() == RowMode || mode() == ColumnMode) {
        (mode() == RowMode ? para.XScanRange : para.YScanRange) = newLength;
        computePixelSizes();
        sourceChannel_.announcePicturesChanged();
    } else {
        // Example: an old length of 10 and a new one of 15 scale both scan ranges by 1.5.
        rescaleScanRanges(newLength / oldLength, newLength / oldLength);
    }
    Edit3->hide();
}

void TAnaLineForm::StringGrid1SelectEditor(int row, int column)
{
    // The cell's value and unit before editing are kept; a text with no number keeps NaN, for
    // calibrationFactor to compare against.
    const CellText cell = splitCellText(StringGrid1->item(row, column)->text());
    EditOldValue = cell.value.value_or(std::numeric_limits<double>::quiet_NaN());
    EditOldUnit = cell.unit;
}

void TAnaLineForm::StringGrid1ValidateEntry(int row, int column)
{
    // Only the value column of rows 6, 7 and 9 calibrates, and only with both cursors placed,
    // since those rows measure between them.
    if (column != 1 || (row != 6 && row != 7 && row != 9) || !Cursors[0].Placed
        || !Cursors[1].Placed || !sourceUsable())
        return;
    QTableWidgetItem *item = StringGrid1->item(row, column);
    // calibrationFactor compares the typed text with the value and unit kept when the edit began;
    // no value means the entry is refused.
    const std::optional<double> factor
        = calibrationFactor(splitCellText(item->text()), EditOldValue, EditOldUnit);
    if (!factor) {
        // Refused: the cell shows its length again, with its unit, marked.
        FillMeasureGrid();
        item->setBackground(Red);
        return;
    }
    // Row 6 rescales only x, row 7 only y, and row 9 both.
    rescaleScanRanges(row == 7 ? 1 : *factor, row == 6 ? 1 : *factor);
    // The free line is sampled again with the new pixel sizes, then the chart, cursors and grid
    // are redrawn.
    SetupAnyLine();
    DrawProfileCursors();
}

void TAnaLineForm::commitGridEdit()
{
    // The grid shows no widgets of its own: a widget on a cell is its open editor.
    QWidget *editor = StringGrid1->indexWidget(StringGrid1->currentIndex());
    // The editor is closed through the grid's own delegate, which commits its text.
    auto *delegate = dynamic_cast<GridDelegate *>(StringGrid1->itemDelegate());
    if (editor && delegate)
        delegate->finishEditing(editor);
}

// --- Exports ------------------------------------------------------------------------------------

void TAnaLineForm::CopyData3Click()
{
    // The 12 rows of the measurement grid, names and values, are copied as they stand.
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
    // The 6 rows of the roughness grid; they hold whatever the last roughness run wrote.
    for (int r = 0; r < 6; ++r) {
        names << StringGrid2->item(r, 0)->text();
        values << StringGrid2->item(r, 1)->text();
    }
    QGuiApplication::clipboard()->setText(gridClipboardText(names, values));
}

namespace {

// One distance per sample, through the form's ProfileDistance, so the current pixel sizes apply.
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
    // The bitmap is copied with the overlays and marks drawn onto it.
    QGuiApplication::clipboard()->setImage(chart ? chartImage_ : image1Bitmap_);
}

QString TAnaLineForm::askSaveName(const QString &filter, const QString &suffix, int &filterIndex)
{
    // The dialog's default name is derived from the window title.
    return askSaveAsName(saveDialogFileName(windowTitle()), filter, suffix, filterIndex);
}

bool TAnaLineForm::saveImage(const QImage &image, const QString &fileName)
{
    QSaveFile file(fileName);
    // Succeeds only if the file opens, the image is written as BMP and the whole file is
    // committed; the first failure skips the later steps and shows the message.
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "BMP") && commitWhole(file))
        return true;
    dialogs().messageDlg("Save not complete!", MsgKind::Information, mbOK);
    return false;
}

void TAnaLineForm::SaveAsClick(bool chart)
{
    // The chosen filter index is not used here: this save is always BMP.
    int filterIndex = 0;
    const QString name = askSaveName("Picture (*.bmp)", "bmp", filterIndex);
    if (!name.isEmpty())
        saveImage(chart ? chartImage_ : image1Bitmap_, name);
}

void TAnaLineForm::CopyCrossSectionMetafile(const QString &fileName)
{
    // An empty chart has nothing to copy.
    if (chartImage_.isNull())
        return;
    // The grey frame stays on the shown chart until its next redraw.
    {
        // The painter is scoped, so it finishes on the bitmap before the view updates and the
        // picture is composed from it.
        QPainter painter(&chartImage_);
        painter.setPen(linePen(Grey, 2));
        const int w = chartImage_.width() - 1;
        const int h = chartImage_.height() - 1;
        painter.drawPolyline(
            QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(w, h), QPoint(0, h), QPoint(0, 0)}));
    }
    Image2->update();
    IniFile &ini = settingsFile();
    ChartPictureLabels labels;
    // The label font comes from the settings when a name is stored, with its size clamped to 4..72
    // and 9 as default; otherwise scale label 7's font is used.
    labels.font = ini.ValueExists("FontLabel", "Name")
        ? QFont(ini.ReadString("FontLabel", "Name", font().family()),
                std::clamp(ini.ReadInteger("FontLabel", "Size", 9), 4, 72))
        : label(7)->font();
    // The label colour is read from the settings, or black when none is stored.
    labels.color = ini.ValueExists("FontLabel", "Color")
        ? colorFromInt(ini.ReadInteger("FontLabel", "Color", 0))
        : QColor(Qt::black);
    labels.maximum = label(7)->text();
    labels.unit = label(8)->text();
    labels.minimum = label(9)->text();
    labels.zero = label(5)->text();
    labels.xUnit = label(1)->text();
    labels.length = label(6)->text();
    labels.twoScales = HasSecond && !CheckBox1->isChecked();
    // The second scale's colour is taken from label 10 as it is shown.
    labels.color2 = label(10)->palette().color(label(10)->foregroundRole());
    labels.maximum2 = label(12)->text();
    labels.unit2 = label(11)->text();
    labels.minimum2 = label(10)->text();
    TMetafile metafile;
    try {
        // If composing throws, nothing is copied or saved.
        composeChartPicture(metafile, chartImage_, labels);
    } catch (const std::exception &) {
        dialogs().showMessage("Could not copy!");
        return;
    }
    // The clipboard copy is always attempted; the file is written only for a given name, whether
    // or not the copy worked.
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
        CopyCrossSectionMetafile(name);
}

void TAnaLineForm::SaveDataClick()
{
    int filterIndex = 0;
    // No default extension: the dialog would add it to a typed name and ask before replacing
    // that file, where an existing file under the name with the extension added is refused.
    const QString chosen = askSaveName("Text-File (*.dat);;Picture (*.bmp);;Crosssection (*.wmf)",
                                       QString(), filterIndex);
    if (chosen.isEmpty())
        return;
    // dataFileNameWithExtension may add the filter's extension; when it did and that file already
    // exists, the save is cancelled rather than overwritten.
    const QString name = dataFileNameWithExtension(chosen, filterIndex);
    if (name != chosen && QFileInfo::exists(name)) {
        dialogs().messageDlg("File exist! Save Canceled!", MsgKind::Error, mbOK);
        return;
    }
    bool saved = false;
    // Filter index 1 saves the picture as BMP, 2 the chart as a metafile, and any other index the
    // profile data.
    switch (filterIndex) {
    case 1:
        saved = saveImage(image1Bitmap_, name);
        break;
    case 2: {
        CopyCrossSectionMetafile(name);
        // CopyCrossSectionMetafile returns nothing, so success is judged by the file's existence.
        saved = QFileInfo::exists(name);
        break;
    }
    default: {
        saved = saveWhole(name, profileDataFile(profile_, distancesOf(*this), HasSecond));
        if (!saved)
            dialogs().messageDlg("Save not complete!", MsgKind::Information, mbOK);
        break;
    }
    }
    // The folder of a successful save is remembered for the next dialog.
    if (saved)
        settingsFile().WriteString("Save", "Path", folderOf(name));
}
