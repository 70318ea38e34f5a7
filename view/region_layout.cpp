// Markers, axes and label texts of the movable region, the fit-set models and the residues.
#include "view/region_layout.h"

#include <cstdio>

#include "numerics/molecular_tables.h"

namespace {

bool atomIndexValid(const Molecule& m, int atom) {
    return m.atoms && atom >= 0 && atom < m.atomCount;
}

bool residueIndexValid(const Molecule& m, int residue) {
    return m.residues && residue >= 0 && residue < m.residueCount;
}

Vec3 atomPosition(MathToolkit& toolkit, const AtomRecord& a) {
    return toolkit.makeVec(a.x, a.y, a.z);
}

// Non-negative codes index residueNames, and negative codes -1, -2, … pick nucleotideNames[0],
// [1], …. Any other code falls back to the Unknown entry.
const char* residueName(int code) {
    using namespace MolecularTables;
    if (code >= 0 && code < residueTableSize) return residueNames[code];
    if (code < 0 && -code - 1 < nucleotideCount) return nucleotideNames[-code - 1];
    return residueNames[ResidueCode::Unknown];
}

}  // namespace

int residueCaAtom(const Molecule& m, int residue) {
    // Returns -1 when either the residue index or its stored CA index is out of range. Callers can
    // therefore index m.atoms with any non-negative result.
    if (!residueIndexValid(m, residue)) return -1;
    int ca = m.residues[residue].atomCa;
    return atomIndexValid(m, ca) ? ca : -1;
}

bool rotationAxisAtoms(const Molecule& m, int residue, int rotationKind, int& a, int& b) {
    a = b = -1;
    if (!residueIndexValid(m, residue)) return false;
    const ResidueRecord& r = m.residues[residue];
    // Kinds 0 and 1 rotate about N→CA, and every other kind rotates about CA→C. Both atoms must be
    // valid; otherwise both outputs become -1.
    if (rotationKind == 0 || rotationKind == 1) {
        a = r.atomN;
        b = r.atomCa;
    } else {
        a = r.atomCa;
        b = r.atomC;
    }
    if (atomIndexValid(m, a) && atomIndexValid(m, b)) return true;
    a = b = -1;
    return false;
}

RegionMarkers regionMarkers(const Molecule& m, MathToolkit& toolkit) {
    // The result is zero-initialised: every flag is false and labelCount is 0 unless set below.
    RegionMarkers out = {};
    const int type = m.moveType;
    if (type <= 0) return out;

    const int caFirst = residueCaAtom(m, m.regionFirst);
    const int caLast = residueCaAtom(m, m.regionLast);
    // Types 1 to 3 mark the region ends. The first sphere sits kRegionMarkerOffset toward -x of
    // its CA, the last toward +x, and only type 1 adds axis lines.
    if (type >= 1 && type <= 3) {
        out.axisLines = type == 1;
        if (caFirst >= 0) {
            const AtomRecord& a = m.atoms[caFirst];
            out.firstSphere = true;
            out.firstCentre = toolkit.makeVec(a.x - kRegionMarkerOffset, a.y, a.z);
        }
        if (caLast >= 0) {
            const AtomRecord& b = m.atoms[caLast];
            out.lastSphere = true;
            out.lastCentre = toolkit.makeVec(b.x + kRegionMarkerOffset, b.y, b.z);
        }
    }

    // Type 2 puts the axis through the first residue and type 3 through the last. The axis runs
    // kRotationAxisReach on each side of atom a, along the unit direction from a to b.
    if (type == 2 || type == 3) {
        const int residue = type == 2 ? m.regionFirst : m.regionLast;
        int ia, ib;
        if (rotationAxisAtoms(m, residue, m.rotationKind, ia, ib)) {
            Vec3 a = atomPosition(toolkit, m.atoms[ia]);
            Vec3 b = atomPosition(toolkit, m.atoms[ib]);
            Vec3 w = toolkit.unit(toolkit.diff(b, a));
            out.rotationAxis = true;
            out.axisOfLast = type == 3;
            out.axisFrom = toolkit.diff(a, toolkit.scale(w, kRotationAxisReach));
            out.axisTo = toolkit.sum(a, toolkit.scale(w, kRotationAxisReach));
        }
    }

    // Labels in residue-table order, one when both ends are the same residue.
    int lo = m.regionFirst < m.regionLast ? m.regionFirst : m.regionLast;
    int hi = m.regionFirst < m.regionLast ? m.regionLast : m.regionFirst;
    // There are at most two labels, lo and hi, and each is added only when its CA exists.
    if (residueCaAtom(m, lo) >= 0) out.labelResidues[out.labelCount++] = lo;
    if (hi != lo && residueCaAtom(m, hi) >= 0) out.labelResidues[out.labelCount++] = hi;
    return out;
}

bool residueLabelText(const Molecule& m, int residue, char* buf, size_t size) {
    if (!buf || size == 0) return false;
    buf[0] = '\0';
    const int ca = residueCaAtom(m, residue);
    if (ca < 0) return false;
    const AtomRecord& a = m.atoms[ca];
    const char* name = residueName(a.residueCode);
    // The label is the first three characters of the residue name followed by the residue number:
    // "ALA" and 42 give "ALA42". snprintf truncates the result to size.
    snprintf(buf, size, "%c%c%c%d", name[0], name[1], name[2], (int)a.residueNumber);
    return true;
}

void modelLabelText(int slot, char* buf, size_t size) {
    if (!buf || size == 0) return;
    // Slots count from 0 and labels from 1, so slot 0 gives "Model 1".
    snprintf(buf, size, "Model %d", slot + 1);
}

bool modelLabelAnchor(const Molecule& m, int& caAtom, uint8_t rgb[3]) {
    // Requires both a valid CA in residue 0 and a valid atom 0. On failure caAtom is -1 and rgb is
    // left untouched.
    caAtom = residueCaAtom(m, 0);
    if (caAtom < 0 || !atomIndexValid(m, 0)) {
        caAtom = -1;
        return false;
    }
    rgb[0] = m.atoms[0].r;
    rgb[1] = m.atoms[0].g;
    rgb[2] = m.atoms[0].b;
    return true;
}

bool labelRasterPoint(double wx, double wy, int width, int height, double dx, double dy,
                      double& rx, double& ry) {
    rx = ry = 0.0;
    if (width <= 0 || height <= 0) return false;
    // u and v run from -0.5 at the left or bottom edge to 0.5 at the right or top. Example: width
    // 800, height 600, wx 600 and wy 300 give u 0.25 and v 0, so rx = 4/3 × 0.6 × 0.25 + dx = 0.2
    // + dx and ry = dy.
    const double u = wx / width - 0.5;
    const double v = wy / height - 0.5;
    rx = ((double)width / height) * 0.6 * u + dx;
    ry = 0.6 * v + dy;
    return true;
}
