// Line-profile engines: band averaging for row and column profiles, sampling of rows, columns,
// free lines and radial rays, and the distances along a profile.
//
// Coordinates: `Rows[r]` of a picture is data row r, shown at the bottom for r = 0. Positions the
// user sees and the profile's ProfileY count display rows from the top: display row d is data row
// YPixel - 1 - d. Columns are the same in both.
#pragma once

#include "platform/Progress.h"

#include <cstdint>
#include <vector>

class TSXMPicture;

// The samples of one profile. The arrays are sized once (`reserve`) for the longest profile of a
// picture, so sampling never allocates; only the first `ProfileCount` entries are meaningful.
struct ProfileData
{
    std::vector<double> Profile; // values of the first picture
    std::vector<float> Profile2; // values of the second picture (single precision)
    std::vector<int32_t> ProfileX; // picture column of each sample
    std::vector<int32_t> ProfileY; // display row of each sample
    int32_t ProfileCount = 0;

    // Room for `capacity` samples in every array; ProfileCount becomes 0.
    void reserve(int32_t capacity);
    int32_t capacity() const { return static_cast<int32_t>(Profile.size()); }
};

// Room a profile of `picture` needs in every mode: 2 x max(XPixel, YPixel) (a diagonal free line
// has fewer samples).
int32_t profileCapacity(const TSXMPicture &picture);

// --- Band averaging for row and column profiles -------------------------------------------------
//
// Both write `out` (sized like `source`) in display order: out row d is display row d. Each value
// is the mean of `width` source values across the band, rows y - width/2 .. y - width/2 + width - 1
// (an even band reaches one row further up). Edges:
// - rows: past the bottom the band reflects without the edge row (data row -1 -> 1), past the top
//   it reflects with it (data row Y -> Y - 1);
// - columns: left of column 0 it reflects without the edge column (-1 -> 1), right of the last it
//   repeats the last column.
// An index that a reflection still leaves outside the picture (a band wider than a second,
// smaller picture) is clamped to the edge. `width` >= 1; width 1 copies the picture in display
// order. Non-finite values spoil only the bands that contain them.
// Returns stopped() when `progress` asks to cancel; `out` is then partly written. SmoothColumns
// fails with "Can't get memory!" when the row buffers of the band cannot be had.
EngineResult SmoothRows(const TSXMPicture &source, TSXMPicture &out, int32_t width,
                        Progress &progress);
EngineResult SmoothColumns(const TSXMPicture &source, TSXMPicture &out, int32_t width,
                           Progress &progress);

// The band width a row (column) line at `position` of a picture with `count` rows (columns) can
// have: at least 1, and never reaching past the first or last row around the line.
int32_t limitBandWidth(int32_t width, int32_t position, int32_t count);

// --- Sampling of rows and columns ---------------------------------------------------------------

// The profile along display row `rowPos` (limited to the picture) of a smoothed picture in display
// order; with `smoothed2` the second curve comes from row Round(rowPos / Y x Y2), limited, and
// column i limited to the second picture's columns.
void ExtractRowSamples(const TSXMPicture &smoothed, const TSXMPicture *smoothed2, int32_t rowPos,
                       ProfileData &profile);
// The twin along column `columnPos`, running from the top display row down.
void ExtractColumnSamples(const TSXMPicture &smoothed, const TSXMPicture *smoothed2,
                          int32_t columnPos, ProfileData &profile);

// The row of the second picture that corresponds to `position` of the first (Round(position /
// count x count2), limited to 0..count2 - 1).
int32_t secondLinePosition(int32_t position, int32_t count, int32_t count2);

// --- Free line ----------------------------------------------------------------------------------

// Start and end of a free line: picture columns and display rows.
struct FreeLine
{
    int32_t x1 = 1, y1 = 1, x2 = 10, y2 = 10;
    bool operator==(const FreeLine &) const = default;
};

// The line with both points moved onto the picture (0..XPixel - 1, 0..YPixel - 1).
FreeLine clampFreeLine(FreeLine line, int32_t columns, int32_t rows);

// Value of `picture` at column x, data row y, each limited to the picture.
double ProfileValueAt(const TSXMPicture &picture, int32_t x, int32_t y);
// Value of `picture` at column Round(x), data row Round(y), limited to the picture; 0 for a
// picture without data.
double SecondProfileValueAt(const TSXMPicture *picture, double x, double y);

// Samples the (clamped) line at unit steps from start to end: N = Round(length + 1), at least 2,
// each sample at the nearest pixel. With `bandWidth` > 1 each sample is the mean of `bandWidth`
// pixels on a segment across the line, at offsets -w/2, -w/2 + 1, ... below w/2. The second
// picture is read at the first picture's pixel coordinates. `profile` needs room for N samples.
void SampleFreeLine(const TSXMPicture &source, const TSXMPicture *second, const FreeLine &line,
                    int32_t bandWidth, ProfileData &profile);

// --- Radial profile -----------------------------------------------------------------------------

// Azimuthal band means of one picture, computed for the pixels a ray asks for and kept until the
// width changes. A pixel inside the circle inscribed in the picture (radius R = (min(X, Y) - 1) div
// 2 around column X div 2, data row Y div 2) gets the mean over an arc of `widthDegrees` through
// it, sampled about one pixel apart; a pixel on or outside that circle keeps its value.
class RadialAverager
{
public:
    // `picture` must outlive the averager and keep its size; widthDegrees is limited to 1..360.
    void reset(const TSXMPicture *picture, int32_t widthDegrees);
    bool valid() const { return picture_ != nullptr; }
    const TSXMPicture *picture() const { return picture_; }

    // The averaged value at column x, data row y (both inside the picture).
    double valueAt(int32_t x, int32_t y);

private:
    double arcMean(int32_t x, int32_t y) const;

    const TSXMPicture *picture_ = nullptr;
    int32_t width_ = 1;
    std::vector<double> cache_;
    std::vector<uint8_t> known_;
};

// Number of samples of a radial profile of `picture`: R = (min(X, Y) - 1) div 2.
int32_t radialSampleCount(const TSXMPicture &picture);

// Brings an angle in degrees into 0..360 by whole turns (360 itself stays 360).
double normalizeRadialAngle(double degrees);

// Direction in degrees, counter-clockwise from +x, of the offset (dx, dy) from the picture centre
// (dy positive upwards): 0 right, 90 up and at the centre, 180 left, 270 down.
double radialAngleOf(double dx, double dy);

// Samples the ray at `angleDegrees` from the centre at unit radius steps. The second picture's
// ray covers the same fraction of its own inscribed circle.
void SampleRadial(RadialAverager &first, RadialAverager *second, double angleDegrees,
                  ProfileData &profile);

// --- Distances ----------------------------------------------------------------------------------

// Distance of sample i from sample 0 in scan units, from the samples' pixel positions:
// sqrt(((x_i - x_0) psx)^2 + ((y_i - y_0) psy)^2). An index outside the arrays yields i.
double ProfileDistance(const ProfileData &profile, int32_t i, double pixelSizeX, double pixelSizeY);
