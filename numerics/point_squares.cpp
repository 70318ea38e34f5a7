// Point squares: the point projected to the window as GL transforms it.
#include "numerics/point_squares.h"

#include <algorithm>
#include <cmath>

#include "numerics/mesh_detail.h"

PointSquares::PointSquares(const PointSquareFrame& f) {
    clipMatrix(f.projection, f.modelView, matrix_);
    for (int k = 0; k < 4; ++k) viewport_[k] = f.viewport[k];
    // The step of positions and sizes is 1 / 2^bits, with bits clamped to 0..16: the default 4
    // bits give sixteenths of a pixel.
    subpixels_ = std::ldexp(1.0, std::clamp(f.subpixelBits, 0, 16));
    // The least size is at least 1 and the greatest never below the least.
    sizeRange_[0] = std::max(f.sizeRange[0], 1.0f);
    sizeRange_[1] = std::max(f.sizeRange[1], sizeRange_[0]);
}

namespace {

// The first pixel of a side of `side` pixels about window coordinate c.
int firstPixel(double c, int side) {
    // An odd side starts (side - 1) / 2 pixels before the pixel holding c: c = 10.3 with side 3
    // covers pixels 9..11. An even side is centred on the nearest pixel corner: c = 10.3 with side
    // 2 covers pixels 9 and 10 about corner 10.
    return side % 2 ? (int)std::floor(c) - (side - 1) / 2 : (int)std::floor(c + 0.5) - side / 2;
}

}  // namespace

bool PointSquares::square(const float p[3], float size, PointSquare& out) const {
    const double* m = matrix_;
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    const double w = clip[3];
    // A w at or below zero, or NaN, leaves the point out, as does any coordinate outside [-w, w]
    // or NaN.
    if (!(w > 0.0)) return false;
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(clip[k]) <= w)) return false;
    const double snap = subpixels_;
    double x = ((clip[0] / w + 1.0) * 0.5 * viewport_[2] + viewport_[0]);
    double y = ((clip[1] / w + 1.0) * 0.5 * viewport_[3] + viewport_[1]);
    x = std::nearbyint(x * snap) / snap;
    y = std::nearbyint(y * snap) / snap;
    double s = std::isfinite(size) ? std::clamp(size, sizeRange_[0], sizeRange_[1]) : sizeRange_[0];
    s = std::nearbyint(s * snap) / snap;
    // Rounds half down: s = 2.5 gives ceil(2.0) = 2, s = 2.6 gives ceil(2.1) = 3.
    const int side = std::max(1, (int)std::ceil(s - 0.5));
    out.x0 = firstPixel(x, side);
    out.y0 = firstPixel(y, side);
    out.x1 = out.x0 + side;
    out.y1 = out.y0 + side;
    // Normalised device depth in -1..1, not the window depth that the depth range gives.
    out.z = (float)(clip[2] / w);
    return true;
}

void appendPointSquares(const PointSquares& squares, const float* positions, const float* runSizes,
                        const unsigned* runLengths, size_t runCount, std::vector<float>& corners) {
    const float* p = positions;
    PointSquare q;
    for (size_t k = 0; k < runCount; ++k)
        for (unsigned i = 0; i < runLengths[k]; ++i, p += 3) {
            if (!squares.square(p, runSizes[k], q)) continue;
            const float x0 = (float)q.x0, y0 = (float)q.y0, x1 = (float)q.x1, y1 = (float)q.y1;
            const float c[12] = {x0, y0, q.z, x1, y0, q.z, x1, y1, q.z, x0, y1, q.z};
            corners.insert(corners.end(), c, c + 12);
        }
}
