// Geometry of the FFT filter window.
#include "processing/FFTFilterLayout.h"

#include "platform/Rounding.h"
#include "processing/FFTMask.h"

#include <algorithm>

namespace {

// Integer sizes of a scaled extent, never below 1 pixel.
int scaled(double value)
{
    return std::max(1, Round(value));
}

} // namespace

FFTFilterLayout LayoutFFTFilterForm(const FFTFilterLayoutInput &in)
{
    const int L = LeftColumnWidth;
    FFTFilterLayout out;
    const int statusTop = in.clientHeight - in.statusBarHeight;
    // The button panel sits directly above the status bar at the bottom of the left column.
    out.Panel1 = QRect(0, statusTop - in.buttonPanelHeight, L, in.buttonPanelHeight);

    // The thumbnail fills the 185-pixel column along its longer side: at aspect 0.4 it is 185 × 74
    // at the top; at aspect 2 it is about 93 wide and centred horizontally.
    const double a = maskAspect(in.sourceAspect);
    if (a < 1) {
        out.OldImage = QRect(0, 0, L, scaled(L * a));
    } else {
        const int width = scaled(L / a);
        out.OldImage = QRect((L - width) / 2, 0, width, L);
    }
    const int panelTop = out.OldImage.height() + 2;
    out.ControlPanel
        = QRect(0, panelTop, L, std::max(0, out.Panel1.top() - out.OldImage.height() - 4));

    const double widthShare = in.previewVisible ? 0.9 * 0.5 : 0.9;
    // S is the side of the square the view is fitted into. For example, with a client area of 1185
    // × 800 and no preview, the limits are 720 and 900, so S is 720.
    const int S = std::max(
        1, std::min(Round(0.9 * in.clientHeight), Round(widthShare * (in.clientWidth - L))));
    // Height / width of what the view shows: a spectrum's steps are the reciprocal of the scan
    // ranges, a picture in space keeps its own aspect.
    double r = 1.0;
    if (in.spaceView)
        r = a;
    else if (in.sourceCols > 0 && in.sourceRows > 0)
        r = in.sourceRows / (in.sourceCols * a);
    // With 256 rows, 512 columns and aspect 1, r is 0.5, so the view is S wide and S/2 high.
    const QSize view = r > 1 ? QSize(scaled(S / r), S) : QSize(S, scaled(S * r));
    const int viewTop = (in.clientHeight - view.height() - in.statusBarHeight) / 2;
    // With the preview, the width left over after both squares is split into three equal gaps.
    const int viewLeft = in.previewVisible ? L + (in.clientWidth - L - S - view.width()) / 3
                                           : L + (in.clientWidth - L - view.width()) / 2;
    out.Image2 = QRect(QPoint(viewLeft, viewTop), view);

    if (in.previewVisible) {
        const int left = viewLeft + S + (in.clientWidth - L - 2 * S) / 3;
        const int top = (in.clientHeight - S - in.statusBarHeight) / 2;
        if (a < 1) {
            const int height = scaled(S * a);
            out.PreviewImage = QRect(left, top + (S - height) / 2, S, height);
        } else {
            const int width = scaled(S / a);
            out.PreviewImage = QRect(left + (S - width) / 2, top, width, S);
        }
    }
    return out;
}
