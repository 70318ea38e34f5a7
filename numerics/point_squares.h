// The pixel squares that GL fills for points that are not antialiased, so that points of many
// sizes can be drawn as quads in one call where the GL has no per-vertex point size. No GL here.
#pragma once

#include <cstddef>
#include <vector>

// What the draw finds current: model-view and projection (GL column order), the viewport,
// the window's subpixel precision (GL_SUBPIXEL_BITS) and the range of point sizes.
struct PointSquareFrame {
    float modelView[16];
    float projection[16];
    int viewport[4];
    int subpixelBits = 4;
    float sizeRange[2] = {1.0f, 1.0f};
};

// A point's square: pixels [x0, x1) x [y0, y1) of the window, at normalised device depth z.
struct PointSquare {
    int x0, y0, x1, y1;
    float z;
};

class PointSquares {
public:
    explicit PointSquares(const PointSquareFrame& frame);
    // The square of a point at model position p drawn at `size`; false when GL leaves the point
    // out (its centre outside the clip volume). The centre and the size are taken at the
    // subpixel precision; the side is the size clamped to the range and rounded to the nearest
    // integer (one half down, and at least 1); an odd side is centred on the pixel that holds
    // the centre, an even one on the pixel corner nearest to it.
    bool square(const float p[3], float size, PointSquare& out) const;

private:
    double matrix_[16];  // projection x model-view
    double viewport_[4];
    double subpixels_;
    float sizeRange_[2];
};

// The squares of points in runs of one size (the next runLengths[k] points of `positions`,
// three floats each, at runSizes[k]), in order, those GL leaves out skipped: per square its
// four corners counter-clockwise as x, y in window coordinates and the depth z, appended to
// `corners`.
void appendPointSquares(const PointSquares& squares, const float* positions, const float* runSizes,
                        const unsigned* runLengths, size_t runCount, std::vector<float>& corners);
