// What the line-profile window hands on: clipboard texts of the grids and the profile, the profile
// data file, the file name rules of its save dialog, the chart picture with its scale labels, and
// the calibration factors typed lengths give.
#pragma once

#include "analysis/Profile.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

class TMetafile;

// Rows of a two-column grid as clipboard text: name, TAB, value; lines separated by CR LF.
QString gridClipboardText(const QStringList &names, const QStringList &values);

// The profile as clipboard text: distance, TAB, value (15 significant digits), and with the second
// curve a TAB and its single-precision value (10 digits); lines separated by CR LF.
// `distances` holds ProfileDistance of every sample.
QString profileClipboardText(const ProfileData &profile, const std::vector<double> &distances,
                             bool withSecond);

// The profile data file: one line per sample, fields separated by a TAB, CR LF at every line end;
// doubles in the 22-character default scientific text (" 1.00000000000000E-001"), the second
// curve's single-precision values in the 16-character one (" 1.000000015E-01").
QByteArray profileDataFile(const ProfileData &profile, const std::vector<double> &distances,
                           bool withSecond);

// The 16-character scientific text of a single-precision value: sign or blank, one digit, '.',
// 9 digits, 'E', sign, 2 exponent digits.
QString formatSingleScientific(float value);

// The name "Save Data As" writes to: when the chosen name, folders included, has no '.', the
// extension of the chosen filter (0 ".dat", 1 ".bmp", 2 ".wmf") is appended.
QString dataFileNameWithExtension(const QString &chosen, int filterIndex);

// The initial file name of the save dialogs: the caption up to its first '.'.
QString saveDialogFileName(const QString &caption);

// A measurement-grid cell split at its first blank into number and unit (at most 10 characters).
struct CellText
{
    std::optional<double> value; // empty when the text is no number
    QString unit;
};
CellText splitCellText(const QString &text);

// The factor by which a typed length rescales the scan ranges: new / old, converted between the
// SI prefixes of the units when they differ, made positive. Empty when either value is missing,
// not finite, or the old value or the factor is 0 (the ranges then stay).
std::optional<double> calibrationFactor(const CellText &typed, double oldValue,
                                        const QString &oldUnit);

// The chart picture with its scale labels: the chart bitmap at (cx, 0) and the label texts around
// it, cx x cy being the size of "1,234E-2" in the label font.
struct ChartPictureLabels
{
    QString maximum, unit, minimum; // left scale (Label7, Label8, Label9)
    QString zero, xUnit, length; // under the chart (Label5, Label1, Label6)
    QString maximum2, unit2,
        minimum2; // right scale of the second curve (Label12, Label11, Label10)
    bool twoScales = false;
    QFont font;
    QColor color = Qt::black;
    QColor color2 = Qt::black; // the second scale's labels: the colour Label10 has in the window
};
// Records the picture into `metafile` (W' x H' pixels: W + cx, or W + 2 cx with two scales, by
// H + cy + 4). Throws what the metafile canvas throws.
void composeChartPicture(TMetafile &metafile, const QImage &chart,
                         const ChartPictureLabels &labels);
