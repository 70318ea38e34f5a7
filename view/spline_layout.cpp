// Width, cap and interval rules of the spline styles.
#include "view/spline_layout.h"

bool isSplineElement(int ssCode) {
    return ssCode == SecondaryStructureCode::Helix || ssCode == SecondaryStructureCode::Strand;
}

// j is the sub-sample within an interval, and the first half (j < 3) is treated apart from the
// rest. Entering an element (elementNext only), j = 0 gives {a, a + step} and j = 2 gives {a + 2
// step, b}, widening to b. Leaving one (elementI only), j = 3 gives {b, b - step} and j = 5 ends
// at b - 3 step = a.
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

SplineWidths cartoonWidths(bool elementI, bool elementNext, int j) {
    const float a = kCartoonCoil, b = kCartoonElement, c = kCartoonArrow;
    const float step = (c - a) / 3.0f;
    if (j < 3) return elementI ? SplineWidths{b, b} : SplineWidths{a, a};
    if (elementNext) return {b, b};
    // Leaving an element, the width starts at the arrow width c at j = 3 and falls by step to
    // reach a, drawing an arrowhead.
    if (elementI) return {c - (j - 3) * step, c - (j - 2) * step};
    return {a, a};
}

CartoonCap cartoonCap(int interval, int j, int residueCount, bool elementI, bool elementNext) {
    // k is the global sample index. A Start cap comes at the very first sample, or at j = 3 where
    // element status changes. End is the last piece: with 3 residues, k + 1 = 2 ×
    // kSplineSamplesPerInterval.
    const int k = kSplineSamplesPerInterval * interval + j;
    if (k == 0 || (j == 3 && elementI != elementNext)) return CartoonCap::Start;
    if (k + 1 == kSplineSamplesPerInterval * (residueCount - 1)) return CartoonCap::End;
    return CartoonCap::None;
}

// The first half of an interval belongs to its own residue, the second half to the next one.
int subSampleResidue(int interval, int j) { return j < 3 ? interval : interval + 1; }

bool splineDrawable(const Molecule& molecule) {
    // A spline built for another residue table would be read past its end.
    return molecule.atoms && molecule.residues && molecule.splinePoints &&
           molecule.residueCount >= 2 && molecule.splineResidueCount == molecule.residueCount;
}

bool splineInterval(const Molecule& molecule, MathToolkit& toolkit, int interval, int& caA,
                    int& caB) {
    // Both residues must exist and have C-alpha indices inside the atom table before any
    // coordinate is read.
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

void bsplineSample(int sample, int residueCount, int& interval, int& j) {
    interval = sample / kSplineSamplesPerInterval;
    j = sample - kSplineSamplesPerInterval * interval;
    // The clamp keeps interval below residueCount - 1, so residues[interval + 1] always exists.
    if (interval >= residueCount - 1) interval = residueCount - 2;
}

int splineSampleCount(int residueCount) {
    // For example, 4 residues give 3 × kSplineSamplesPerInterval + 1 samples, 1 residue gives 1,
    // and none gives 0.
    return residueCount > 0 ? kSplineSamplesPerInterval * (residueCount - 1) + 1 : 0;
}
