// Plain decisions of the spline styles (Bspline, Ribbons, Strands, Cartoon), kept apart from
// the GL calls: half-widths per sub-sample, Cartoon caps and levels of detail, the interval
// test and the sample walk of the Bspline line. No wx, no GL here.
//
// Indexing: interval i joins residue i to residue i + 1 (i = 0 .. n - 2); its sub-samples are
// j = 0 .. 5, sample k = 6 i + j and the next sample k1 = k + 1.
#pragma once

#include <cstdint>
#include <vector>

#include "model/molecule.h"
#include "numerics/math_toolkit.h"

constexpr int kSplineSamplesPerInterval = 6;
constexpr double kSplineBreakDistance = 7.5;  // C-alpha pairs this far apart or more: a break

constexpr float kBsplineLineWidth = 5.0f;
constexpr float kRibbonNarrow = 0.3f;    // half-width of coil in Ribbons and Strands
constexpr float kRibbonWide = 1.4f;      // half-width of helices and strands
constexpr int kStrandLinesPerSide = 2;   // Strands: 2 lines each side of the centre line
constexpr float kCartoonCoil = 0.35f;
constexpr float kCartoonElement = 1.4f;
constexpr float kCartoonArrow = 2.0f;    // half-width of an arrow head at its base
constexpr float kCartoonThickness = 0.28f;  // half-thickness of the slab

// Helix (1) and strand (2) residues are elements; coil and turn are not.
bool isSplineElement(int ssCode);

// Half-widths at sample k (w0) and k1 (w1).
struct SplineWidths {
    float w0;
    float w1;
};

// Ribbons and Strands: the band widens from coil to element over the first half of an
// interval and narrows over the second half when an element ends.
SplineWidths ribbonWidths(bool elementI, bool elementNext, int j);
// Cartoon: the slab jumps to element width at mid-interval and an element followed by a
// non-element ends in an arrow head from 2.0 down to 0.35.
SplineWidths cartoonWidths(bool elementI, bool elementNext, int j);

// P + w B + t N: a point across the band or slab from spline point p.
inline Vec3 pointAcross(const Vec3& p, const Vec3& b, double w, const Vec3& n, double t) {
    return {p.x + w * b.x + t * n.x, p.y + w * b.y + t * n.y, p.z + w * b.z + t * n.z};
}

// The caps of a Cartoon piece from sub-sample j to j1 (j + 1, or several sub-samples joined
// by a level of detail): start closes the slab at sample 6 i + j (the first sample of the
// spline, or mid-interval where the width jumps), end at 6 i + j1 (the spline's last sample);
// a joined piece may do both.
struct CartoonCaps {
    bool start, end;
};
CartoonCaps cartoonCaps(int interval, int j, int j1, int residueCount, bool elementI,
                        bool elementNext);

// Levels of detail of the Cartoon: the samples of an interval its pieces run between. Every
// level keeps the mid-interval sample, where the colour changes and the width may jump, so
// each piece has one colour and a width constant or linear along it: colours, widths and caps
// are those of the full slab, and only the curve between the kept samples is straightened.
constexpr int kCartoonLevels = 3;
struct CartoonSamples {
    int count;
    int at[kSplineSamplesPerInterval + 1];
};
constexpr CartoonSamples kCartoonSamples[kCartoonLevels] = {
    {7, {0, 1, 2, 3, 4, 5, 6}}, {5, {0, 2, 3, 4, 6}}, {3, {0, 3, 6}}};
// Per interval and level, the farthest a corner of the slab at a sample the level leaves out
// lies from the straight piece between the corners of its kept samples (at the same share of
// the piece), in the spline's units: an upper bound of how far the level moves the interval's
// outline. Level 0's is 0, as are those of an interval without a curve; a non-finite spline
// gives infinity.
struct CartoonErrors {
    float level[kCartoonLevels] = {0, 0, 0};
};
// One per interval (residueCount - 1); none without a drawable spline.
std::vector<CartoonErrors> cartoonErrorsOf(const Molecule& m, MathToolkit& toolkit);

// The outline tolerances a Cartoon is built for, in the spline's units: class c's is
// 2^(c / 2) / 32, c = 0 .. kCartoonClasses - 1.
constexpr int kCartoonClasses = 10;
double cartoonTolerance(int toleranceClass);
// The class of the largest tolerance that projects within `outlinePixels` at `pixelsPerUnit`
// pixels per unit; -1 (every sub-sample) when none does or for a scale that is not a finite
// positive number.
int cartoonClassFor(float pixelsPerUnit, float outlinePixels);
// Each interval's level within `tolerance`: the coarsest whose error is at most it.
std::vector<uint8_t> cartoonLevelsWithin(const std::vector<CartoonErrors>& errors,
                                         double tolerance);

// The positions (x, y, z) of the samples of every interval that carries a curve: those of
// breaks are left unset.
std::vector<float> drawnSplineSamples(const Molecule& m, MathToolkit& toolkit);

// The class to draw at `pixelsPerUnit`, recorded in `drawn` (the class drawn last, -1 for
// none): `drawn` while its tolerance is within the outline and it is at most two classes finer
// than cartoonClassFor's; else that class, or one finer still when the zoom made it finer. So
// a zoom either way rebuilds once per doubling of the scale.
int nextCartoonClass(int& drawn, float pixelsPerUnit, float outlinePixels);

// Residue whose C-alpha colour sub-sample j of interval i takes: i for j < 3, else i + 1.
int subSampleResidue(int interval, int j);

// The structure has what the spline styles read: atoms, at least two residues and a spline
// built for the current residue table.
bool splineDrawable(const Molecule& molecule);

// Interval i carries a curve: both residues have a C-alpha atom and they lie less than 7.5
// apart (the spline leaves the samples of breaks unset). On success caA and caB are the
// C-alpha atom indices.
bool splineInterval(const Molecule& molecule, MathToolkit& toolkit, int interval, int& caA,
                    int& caB);

// Bspline walk of sample s (0 .. 6 (n - 1)): the interval r whose test and colours it uses
// and its sub-sample j. The last sample belongs to interval n - 2 with j = 0, so it takes
// residue n - 2's colour.
void bsplineSample(int sample, int residueCount, int& interval, int& j);

// Number of spline samples of n residues: 6 (n - 1) + 1, 0 for none.
int splineSampleCount(int residueCount);
