// Clipboard texts, the profile data file, save-dialog names, calibration factors, chart picture.
#include "analysis/ProfileExport.h"

#include "data/NumberText.h"
#include "platform/PascalText.h"
#include "shell/mymetafile.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

// The names decide the row count, and a missing value reads as an empty text through
// values.value(r). Because the lines are joined, the text ends without a trailing CR LF.
QString gridClipboardText(const QStringList &names, const QStringList &values)
{
    QStringList lines;
    for (qsizetype r = 0; r < names.size(); ++r)
        lines << names[r] + '\t' + values.value(r);
    return lines.join(QStringLiteral("\r\n"));
}

// distances must hold at least ProfileCount entries, as must Profile2 when withSecond is set; all
// of them are indexed without checks.
QString profileClipboardText(const ProfileData &profile, const std::vector<double> &distances,
                             bool withSecond)
{
    QStringList lines;
    for (int32_t i = 0; i < profile.ProfileCount; ++i) {
        QString line
            = formatGeneral(distances[i], 15) + '\t' + formatGeneral(profile.Profile[i], 15);
        if (withSecond)
            line += '\t' + formatGeneral(double(profile.Profile2[i]), 10);
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString formatSingleScientific(float value)
{
    // Non-finite values are returned exactly as formatExponent gives them, without the padding
    // blank.
    if (!std::isfinite(value))
        return formatExponent(double(value), 10, 2);
    const QString digits = formatExponent(double(value), 10, 2);
    // Non-negative values get a blank where a minus sign would stand, so every field has the same
    // width; -0 also gets the blank because it compares equal to 0.
    return std::signbit(value) && value != 0 ? digits : ' ' + digits;
}

QByteArray profileDataFile(const ProfileData &profile, const std::vector<double> &distances,
                           bool withSecond)
{
    QByteArray bytes;
    // Reserve estimate per line: 22 + TAB + 22 + CR LF = 47 bytes fits 48, and adding a TAB and
    // the 16-character second field fits 64.
    bytes.reserve(qsizetype(profile.ProfileCount) * (withSecond ? 64 : 48));
    for (int32_t i = 0; i < profile.ProfileCount; ++i) {
        bytes += formatDefaultScientific(distances[i]).toLatin1();
        bytes += '\t';
        bytes += formatDefaultScientific(profile.Profile[i]).toLatin1();
        if (withSecond) {
            bytes += '\t';
            bytes += formatSingleScientific(profile.Profile2[i]).toLatin1();
        }
        bytes += "\r\n";
    }
    return bytes;
}

QString dataFileNameWithExtension(const QString &chosen, int filterIndex)
{
    static const char *const extensions[] = {".dat", ".bmp", ".wmf"};
    // The whole name, folders included, is looked at: a name in a folder such as "run.2" is
    // taken as it stands.
    if (chosen.contains('.'))
        return chosen;
    // Example: "C:/runs/a" with filter 1 gives "C:/runs/a.bmp". An index outside 0..2 is clamped
    // to ".dat" or ".wmf".
    return chosen + extensions[std::clamp(filterIndex, 0, 2)];
}

QString saveDialogFileName(const QString &caption)
{
    // Example: "Profile.dat" gives "Profile"; a caption without a dot is kept whole.
    const qsizetype dot = caption.indexOf('.');
    return dot < 0 ? caption : caption.left(dot);
}

CellText splitCellText(const QString &text)
{
    CellText cell;
    // Example: "12.5 nm" gives 12.5 and "nm", and "12.5" gives 12.5 with an empty unit. Text after
    // the blank beyond 10 characters is dropped.
    const qsizetype blank = text.indexOf(' ');
    const QString number = blank < 0 ? text : text.left(blank);
    if (blank >= 0)
        cell.unit = text.mid(blank + 1, 10);
    // A text that StrToFloatAnySep cannot read leaves value empty, which calibrationFactor treats
    // as no usable input.
    try {
        cell.value = StrToFloatAnySep(number.trimmed());
    } catch (const ConversionError &) {
        cell.value.reset();
    }
    return cell;
}

std::optional<double> calibrationFactor(const CellText &typed, double oldValue,
                                        const QString &oldUnit)
{
    if (!typed.value || !std::isfinite(*typed.value) || !std::isfinite(oldValue) || oldValue == 0)
        return std::nullopt;
    // An empty typed unit means the old unit, so no prefix conversion takes place.
    const QString unit = typed.unit.isEmpty() ? oldUnit : typed.unit;
    double factor = *typed.value / oldValue;
    // Example: 200 typed in nm over an old 0.1 in µm gives 2000; with prefix factors 1e-9 and
    // 1e-6, this becomes 2000 x 1e-9 / 1e-6 = 2.
    if (unit != oldUnit)
        factor = factor * UnitPrefixFactor(unit) / UnitPrefixFactor(oldUnit);
    // abs makes a negative typed value give the same factor as its positive counterpart.
    factor = std::abs(factor);
    if (!std::isfinite(factor) || factor == 0)
        return std::nullopt;
    return factor;
}

void composeChartPicture(TMetafile &metafile, const QImage &chart, const ChartPictureLabels &labels)
{
    // cx and cy, the size of a wide number label, set the label column left of the chart (and
    // right of it with two scales) and the text row below it.
    const QFontMetrics metrics(labels.font);
    const QString sample = QStringLiteral("1,234E-2");
    const int cx = metrics.horizontalAdvance(sample);
    const int cy = metrics.height();
    const int w = chart.width();
    const int h = chart.height();
    const int width = labels.twoScales ? w + 2 * cx : w + cx;
    const int height = h + cy + 4;
    metafile.SetWidth(width);
    metafile.SetHeight(height);

    TMetafileCanvas canvas(metafile);
    canvas.setFont(labels.font, labels.color);
    canvas.draw(cx, 0, chart);
    auto textWidth = [&](const QString &text) { return metrics.horizontalAdvance(text); };
    // The bottom labels start cy + 3 above the picture's lower edge, in the strip under the chart.
    const int bottomY = height - cy - 3;
    canvas.textOut(2, 2, labels.maximum);
    // Left scale: the maximum at the top, the unit halfway down, and the minimum one text row
    // above the bottom strip.
    canvas.textOut(2, (height - cy) / 2, labels.unit);
    canvas.textOut(2, height - 2 * cy - 2, labels.minimum);
    canvas.textOut(cx, bottomY, labels.zero);
    if (labels.twoScales) {
        // The x-unit text ends at the picture's middle, and the length text is right-aligned
        // against the right label column.
        canvas.textOut(width / 2 - textWidth(labels.xUnit), bottomY, labels.xUnit);
        canvas.textOut(width - textWidth(labels.length) - cx - 2, bottomY, labels.length);
        // The colour changes only after all labels in the first colour are drawn, so only the
        // right scale uses color2.
        canvas.setFont(labels.font, labels.color2);
        canvas.textOut(width - cx + 2, 2, labels.maximum2);
        canvas.textOut(width - cx + 2, (height - cy) / 2, labels.unit2);
        canvas.textOut(width - cx + 2, height - 2 * cy - 2, labels.minimum2);
    } else {
        canvas.textOut(width / 2 + cx - textWidth(labels.xUnit), bottomY, labels.xUnit);
        canvas.textOut(width - textWidth(labels.length) - 2, bottomY, labels.length);
    }
}
