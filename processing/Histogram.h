// The 175-bin histogram of the filter tool: counts, cursors and cut-off percentages, typed display
// limits, the bins selected for a level fit, and the clipboard text of the bins.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <utility>

class TSXMPicture;

inline constexpr int HistogramBins = 175;

struct Histogram
{
    double HistMin = 0;
    double HistMax = 0;
    double BinWidth = 1; // (HistMax - HistMin) / 175, 1 when that is 0 or no number
    std::array<int64_t, HistogramBins> BinCounts{};
    int64_t MaxBinCount = 0;
    int64_t PixelCount = 0; // XPixel × YPixel of the counted picture (cut-offs are shares of it)
};

// Bin of value v: Round((v - HistMin) / BinWidth), halves to even, limited to 0 .. 174. Bin b is
// centred on HistMin + b × BinWidth; the end bins collect everything beyond. -1 for a value that
// is no number (it is counted nowhere).
int histogramBin(const Histogram &histogram, double v);

// The range the histogram covers for `picture`: ZMin .. ZMax, widened by 1e-9 each way when the
// two are equal.
std::pair<double, double> histogramRange(const TSXMPicture &picture);

// The width of a bin for the range histMin .. histMax: a 175th of it, 1 when that is 0 or no
// number.
double histogramBinWidth(double histMin, double histMax);

// Counts every value of `picture` into the bins of HistMin .. HistMax.
void BuildHistogram(Histogram &histogram, const TSXMPicture &picture, double histMin,
                    double histMax);

struct HistogramCursors
{
    int LeftCursor = 0;
    int RightCursor = HistogramBins - 1;
};

// Cursors with at least `left` percent of the pixels in bin 0 .. LeftCursor and `right` percent
// in RightCursor .. 174: each the first bin, counted from its own end, where the bins so far
// reach the share.
HistogramCursors cutPercentCursors(const Histogram &histogram, double left, double right);

struct CutPercents
{
    double left = 0;
    double right = 0;
    double total = 0; // left + right, at most 100; 100 when the cursors crossed
};

// The shares cut off by the cursors (the cursor bins count as cut off; a cursor at 175 cuts off
// nothing). Cursors may come in any order.
CutPercents cutPercents(const Histogram &histogram, int leftCursor, int rightCursor);

// The value a cursor at bin b stands for.
double cursorValue(const Histogram &histogram, int bin);

// The texts of EditMin and EditMax for the display range lo .. hi: fixed notation with decimals
// chosen from the size of the range, at most 7 significant digits.
std::pair<QString, QString> scaleRangeTexts(double lo, double hi);

// A typed display limit: the histogram range widened to include it and the source's values (the
// other end stays); cursorsOfRange places the cursors on it.
struct TypedLimit
{
    double histMin = 0;
    double histMax = 0;
};
TypedLimit widenForTypedLimit(bool isMinimum, double typed, double histMin, double histMax,
                              double sourceZMin, double sourceZMax);

// The cursors that stand for the display range zLow .. zHigh on the bins of histMin .. histMax:
// each the rounded position of its value (halves to even). A value beyond the histogram gives a
// cursor beyond 0 .. 174, and a minimum above the maximum cursors in reverse order. Throws
// RangeError when a position is no number or beyond the int range: no cursor can stand there.
HistogramCursors cursorsOfRange(double histMin, double histMax, double zLow, double zHigh);

// Level selection: Mask 1 exactly for the pixels counted in a selected bin, 0 elsewhere.
void MaskFromHistogram(TSXMPicture &picture, const Histogram &histogram,
                       const std::array<uint8_t, HistogramBins> &selectedBins);

// 175 lines "b TAB value TAB count" joined by CR LF, the value in the general 15-digit form.
QString histogramClipboardText(const Histogram &histogram);

// The histogram picture: 175 columns, one per bin, `height` rows, white, with a bar for every
// non-empty bin from row height - 6 up to its share of the largest count, red for a bin in
// `redBins` and blue otherwise. With `cursors`, each cursor gets a red triangle at the bottom and
// a grey line above its bar.
QImage histogramImage(const Histogram &histogram, int height,
                      const std::array<uint8_t, HistogramBins> &redBins,
                      const HistogramCursors *cursors = nullptr);
