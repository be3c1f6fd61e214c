// The 2-D FFT filter without its window: the padded work picture, the windows, the centred
// spectrum and its magnitude views, masks applied as preview or committed, the result in source
// size, and the replay of a mask script on another frame.
#pragma once

#include "data/Picture.h"
#include "platform/Progress.h"
#include "processing/FFTMask.h"
#include "processing/FourierPlanes.h"

#include <QStringList>

// Window functions by the index of the window list.
inline constexpr int RectangularWindow = 0;
inline constexpr int HammingWindow = 1;
inline constexpr int BlackmanWindow = 2;

QStringList windowItems();

// Weight of position k of N under the Hamming window, 0.54 + 0.46 cos(2 pi (k - c) / N), and the
// Blackman window, 0.42 + 0.5 cos(2t) + 0.08 cos(4t) with t = pi (k - c) / (N - 1); c = N div 2.
// A line of one point has weight 1.
double hammingWeight(int64_t k, int64_t N);
double blackmanWeight(int64_t k, int64_t N);

// The mean of the picture's finite values (0 without any).
double PictureMean(const TSXMPicture &picture);

// Sizes of the work picture for a source: each side the smallest power of two at or above it.
struct WorkGeometry
{
    bool Padded = false; // larger than the source in at least one direction
    double Aspect = 1; // shown height / width of the work picture (used by the masks)
    double XRange = 0; // physical width of the work picture
    double YRange = 0; // physical height
};

class FFTFilterEngine
{
public:
    // Copies `source` into the work picture: each side padded to a power of two with the source's
    // mean (which also stands in for values that are not finite), the scan record, range and
    // flags taken over, the geometry computed. Refuses sizes whose
    // spectrum would not fit in memory ("Can't get memory!") before allocating anything.
    EngineResult PrepareWorkPicture(const TSXMPicture &source);

    // Removes the work picture's mean, applies the window (RectangularWindow, HammingWindow or
    // BlackmanWindow) and transforms it: the committed spectrum and its working copy then hold
    // the centred spectrum (zero frequency at row R div 2, column C div 2) and the work picture is
    // flagged as a spectrum. The result picture becomes a copy of the source. A source that is
    // itself a spectrum is refused ("Doing inverse FFT impossible").
    EngineResult ToggleSpectrum(int windowIndex);

    // Fills the work picture with the magnitude of `planes` (log2, 0 where not positive, or
    // linear) and returns the picture of the zoom level (1: the work picture, 2 or 4: its centre
    // crop of half or quarter size).
    TSXMPicture &ShowSpectrum(const FourierPlanes &planes, bool logarithmic, int zoom);

    // Applies `mask` to a fresh copy of the committed spectrum. Final: the mask is committed (the
    // committed spectrum becomes the masked one). Preview: the masked spectrum is transformed
    // back into the result picture. Ideal rectangles are stored reordered in `mask`. Fails with
    // the transform's message when it cannot run (the result picture is then as it was).
    EngineResult ApplyMask(FFTMask &mask, bool Final);

    // The result picture := the inverse of the committed spectrum (what a Take Over writes).
    // Fails as ApplyMask does.
    EngineResult InverseCommitted();

    // Replays a script on the spectrum made by ToggleSpectrum: each line is applied as a committed
    // mask, then the result picture receives the inverse. An empty script leaves the source copy.
    // Returns the message of the first malformed line (the result then holds the lines before it).
    QString ReplayMaskScript(const QStringList &script);

    bool hasSpectrum() const { return !Spectrum.empty() && WorkPicture.IsFourierImage; }
    int windowIndex() const { return windowIndex_; }
    int32_t sourceCols() const { return sourceCols_; }
    int32_t sourceRows() const { return sourceRows_; }
    int32_t sourceKeepPalette() const { return sourceKeepPalette_; }

    TSXMPicture WorkPicture;
    TSXMPicture ResultPicture;
    TSXMPicture Zoom2Picture;
    TSXMPicture Zoom4Picture;
    FourierPlanes Spectrum; // committed
    FourierPlanes Masked; // working copy of the current mask
    MaskTables Tables;
    WorkGeometry Geometry;

private:
    bool sizeAll(int32_t workCols, int32_t workRows);
    void copySourceInto(const TSXMPicture &source);
    void copySourceIntoResult(const TSXMPicture &source);
    void applyWindow(int windowIndex);
    EngineResult inverseIntoResult(FourierPlanes &planes);

    int32_t sourceCols_ = 0;
    int32_t sourceRows_ = 0;
    int32_t sourceKeepPalette_ = 0;
    int windowIndex_ = RectangularWindow;
    double workMean_ = 0;
    std::vector<double> rowWeights_;
    std::vector<double> colWeights_;
};
