// Width, cap and interval rules of the spline styles.
#include "model/spline_layout.h"

#include <cmath>

// Helix and strand codes count as elements; every other code, coil and turn included, is drawn at
// coil width.
bool isSplineElement(int ssCode) {
    return ssCode == SecondaryStructureCode::Helix || ssCode == SecondaryStructureCode::Strand;
}

// The first half of an interval follows residue i and the second half follows residue i + 1. The
// exception is coil running into an element, which already widens over the first half. With a =
// 0.3 and b = 1.4 the step is 1.1 / 3, so coil to element at j = 1 gives {0.667, 1.033}, and
// element to coil at j = 5 gives {0.667, 0.3}.
SplineWidths ribbonWidths(bool elementI, bool elementNext, int j) {
    const float a = kRibbonNarrow, b = kRibbonWide, step = (b - a) / 3.0f;
    if (j < 3) {
        if (elementI) return {b, b};
        if (elementNext) return {a + j * step, a + (j + 1) * step};
        return {a, a};
    }
    if (elementNext) return {b, b};
    if (elementI) return {b - (j - 3) * step, b - (j - 2) * step};
    return {a, a};
}

// There is no ramp into an element: the first half takes residue i's width and the second half
// takes residue i + 1's, so the width steps at j = 3. Only an element followed by a non-element
// tapers, in steps of (2.0 - 0.35) / 3 = 0.55: j = 3 gives {2.0, 1.45} and j = 5 gives {0.9,
// 0.35}.
SplineWidths cartoonWidths(bool elementI, bool elementNext, int j) {
    const float a = kCartoonCoil, b = kCartoonElement, c = kCartoonArrow;
    const float step = (c - a) / 3.0f;
    if (j < 3) return elementI ? SplineWidths{b, b} : SplineWidths{a, a};
    if (elementNext) return {b, b};
    if (elementI) return {c - (j - 3) * step, c - (j - 2) * step};
    return {a, a};
}

CartoonCaps cartoonCaps(int interval, int j, int j1, int residueCount, bool elementI,
                        bool elementNext) {
    // k is the sample where the interval starts. With residueCount 3, interval 1 and j1 = 6, the
    // end test reads 6 + 6 == 6 * 2, which is true. A start cap at j == 3 appears only where the
    // two residues' element flags differ, because that is where the width jumps.
    const int k = kSplineSamplesPerInterval * interval;
    return {k + j == 0 || (j == 3 && elementI != elementNext),
            k + j1 == kSplineSamplesPerInterval * (residueCount - 1)};
}

int subSampleResidue(int interval, int j) { return j < 3 ? interval : interval + 1; }

bool splineDrawable(const Molecule& molecule) {
    // A spline built for another residue table would be read past its end.
    return molecule.atoms && molecule.residues && molecule.splinePoints &&
           molecule.residueCount >= 2 && molecule.splineResidueCount == molecule.residueCount;
}

bool splineInterval(const Molecule& molecule, MathToolkit& toolkit, int interval, int& caA,
                    int& caB) {
    // The bound and index checks run before any table is read, since both the residue table and
    // the atom table are indexed with these values; a negative atomCa fails here.
    if (interval < 0 || interval + 1 >= molecule.residueCount) return false;
    caA = molecule.residues[interval].atomCa;
    caB = molecule.residues[interval + 1].atomCa;
    if (caA < 0 || caB < 0 || caA >= molecule.atomCount || caB >= molecule.atomCount)
        return false;
    const AtomRecord& a = molecule.atoms[caA];
    const AtomRecord& b = molecule.atoms[caB];
    double d = toolkit.norm(toolkit.diff(toolkit.makeVec(b.x, b.y, b.z),
                                         toolkit.makeVec(a.x, a.y, a.z)));
    return d < kSplineBreakDistance;  // also false for NaN coordinates
}

// The interval is taken before clamping. For n = 4 residues the last sample, 18, gives interval 3
// and j = 0, and then interval 2 with j still 0.
void bsplineSample(int sample, int residueCount, int& interval, int& j) {
    interval = sample / kSplineSamplesPerInterval;
    j = sample - kSplineSamplesPerInterval * interval;
    if (interval >= residueCount - 1) interval = residueCount - 2;
}

int splineSampleCount(int residueCount) {
    // One residue still yields one sample, and zero or negative counts yield none.
    return residueCount > 0 ? kSplineSamplesPerInterval * (residueCount - 1) + 1 : 0;
}

namespace {

// The width w runs along the binormal and the thickness t along the normal.
Vec3 slabCorner(const SplinePoint& s, double w, double t) {
    return pointAcross(s.position, s.binormal, w, s.normal, t);
}

}  // namespace

std::vector<CartoonErrors> cartoonErrorsOf(const Molecule& m, MathToolkit& toolkit) {
    std::vector<CartoonErrors> errors;
    // Without a drawable spline the vector stays empty instead of holding one entry per interval.
    if (!splineDrawable(m)) return errors;
    errors.resize((size_t)m.residueCount - 1);
    const SplinePoint* s = m.splinePoints;
    const double t = kCartoonThickness;
    for (int i = 0; i + 1 < m.residueCount; ++i) {
        int caA, caB;
        // Intervals without a curve keep all-zero errors.
        if (!splineInterval(m, toolkit, i, caA, caB)) continue;
        const bool elementI = isSplineElement(m.residues[i].ssCode);
        const bool elementNext = isSplineElement(m.residues[i + 1].ssCode);
        // Sample 6 i + 6 is the first sample of the next interval; splineDrawable's table check
        // keeps it within the 6 (n - 1) + 1 samples.
        const SplinePoint* interval = s + kSplineSamplesPerInterval * i;
        for (int level = 1; level < kCartoonLevels; ++level) {
            float& error = errors[(size_t)i].level[level];
            const CartoonSamples& kept = kCartoonSamples[level];
            for (int p = 0; p + 1 < kept.count; ++p) {
                const int j0 = kept.at[p], j1 = kept.at[p + 1];
                // The piece's end widths are those of the full slab: w0 of the first kept
                // sub-sample and w1 of the sub-sample that ends at j1. A skipped sample uses the
                // w0 of the sub-sample it starts.
                const double w0 = cartoonWidths(elementI, elementNext, j0).w0;
                const double w1 = cartoonWidths(elementI, elementNext, j1 - 1).w1;
                for (int q = j0 + 1; q < j1; ++q) {
                    // f is the skipped sample's share of the piece; level 2's piece from 0 to 3
                    // puts q = 1 and q = 2 at 1/3 and 2/3.
                    const double f = (double)(q - j0) / (j1 - j0);
                    const double wq = cartoonWidths(elementI, elementNext, q).w0;
                    for (int side = 0; side < 4; ++side) {
                        // The two low bits of side pick the sign of the width and the thickness,
                        // giving the four slab corners.
                        const double sw = side & 1 ? 1 : -1, st = side & 2 ? 1 : -1;
                        const Vec3 a = slabCorner(interval[j0], sw * w0, st * t);
                        const Vec3 b = slabCorner(interval[j1], sw * w1, st * t);
                        const Vec3 c = slabCorner(interval[q], sw * wq, st * t);
                        const double dx = c.x - (a.x + f * (b.x - a.x)),
                                     dy = c.y - (a.y + f * (b.y - a.y)),
                                     dz = c.z - (a.z + f * (b.z - a.z));
                        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                        // The negated test also catches NaN, which then becomes HUGE_VALF; any
                        // distance too large for a float is capped at the same value.
                        if (!(d <= error)) error = d < HUGE_VALF ? (float)d : HUGE_VALF;
                    }
                }
            }
        }
    }
    return errors;
}

double cartoonTolerance(int toleranceClass) {
    return std::pow(2.0, toleranceClass / 2.0) / 32.0;
}

int cartoonClassFor(float pixelsPerUnit, float outlinePixels) {
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) return -1;
    for (int c = kCartoonClasses - 1; c >= 0; --c)
        if (cartoonTolerance(c) * pixelsPerUnit <= outlinePixels) return c;
    return -1;
}

std::vector<uint8_t> cartoonLevelsWithin(const std::vector<CartoonErrors>& errors,
                                         double tolerance) {
    std::vector<uint8_t> levels(errors.size(), 0);
    for (size_t i = 0; i < errors.size(); ++i)
        for (int level = kCartoonLevels - 1; level > 0; --level)
            if (errors[i].level[level] <= tolerance) {
                levels[i] = (uint8_t)level;
                break;
            }
    return levels;
}

std::vector<float> drawnSplineSamples(const Molecule& m, MathToolkit& toolkit) {
    std::vector<float> xyz;
    if (!splineDrawable(m)) return xyz;
    for (int i = 0; i + 1 < m.residueCount; ++i) {
        int caA, caB;
        if (!splineInterval(m, toolkit, i, caA, caB)) continue;
        for (int j = 0; j <= kSplineSamplesPerInterval; ++j) {
            const Vec3& p = m.splinePoints[kSplineSamplesPerInterval * i + j].position;
            xyz.insert(xyz.end(), {(float)p.x, (float)p.y, (float)p.z});
        }
    }
    return xyz;
}

int nextCartoonClass(int& drawn, float pixelsPerUnit, float outlinePixels) {
    const int wanted = cartoonClassFor(pixelsPerUnit, outlinePixels);
    if (drawn >= 0 && drawn <= wanted && wanted <= drawn + 2) return drawn;
    drawn = wanted < drawn && wanted > 0 ? wanted - 1 : wanted;
    return drawn;
}
