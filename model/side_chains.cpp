// Side-chain internal coordinates: captured once from the loaded structure and used to
// re-place every atom other than N, CA and C after the backbone has moved.
#include <cmath>

#include "model/molecule.h"

namespace {

// Residues failing these index checks are skipped by both the store and the rebuild.
bool backboneAtoms(const Molecule& m, const ResidueRecord& r) {
    return r.atomN >= 0 && r.atomN < m.atomCount && r.atomCa >= 0 && r.atomCa < m.atomCount &&
           r.atomC >= 0 && r.atomC < m.atomCount && r.firstAtom >= 0 &&
           r.lastAtom < m.atomCount;
}

bool isBackboneAtom(const ResidueRecord& r, int a) {
    return a == r.atomN || a == r.atomCa || a == r.atomC;
}

}  // namespace

// Must run on the loaded coordinates before rebuildSideChains, which reads the values stored here.
// Each non-backbone atom gets its distance from CA and the angle between its CA offset and the
// C-CA vector. It also gets the dihedral N, C, CA, atom.
void Molecule::storeSideChainGeometry() {
    if (!atoms || !residues) return;
    MathToolkit t;
    for (int k = 0; k < residueCount; ++k) {
        const ResidueRecord& r = residues[k];
        if (!backboneAtoms(*this, r)) continue;
        const AtomRecord& an = atoms[r.atomN];
        const AtomRecord& aca = atoms[r.atomCa];
        const AtomRecord& ac = atoms[r.atomC];
        Vec3 n = t.makeVec(an.x, an.y, an.z);
        Vec3 ca = t.makeVec(aca.x, aca.y, aca.z);
        Vec3 c = t.makeVec(ac.x, ac.y, ac.z);
        Vec3 w = t.diff(c, ca);
        for (int a = r.firstAtom; a <= r.lastAtom; ++a) {
            if (isBackboneAtom(r, a)) continue;
            AtomRecord& at = atoms[a];
            Vec3 p = t.makeVec(at.x, at.y, at.z);
            Vec3 u = t.diff(p, ca);
            at.bondLength = t.norm(u);
            at.bondAngle = t.angle(u, w);
            at.torsion = t.dihedral(n, c, ca, p);
        }
    }
}

// The residue range is clamped to the table. Each non-backbone atom is placed from the current N,
// C and CA. The stored torsion is converted from degrees to radians, while length and angle are
// passed unchanged.
void Molecule::rebuildSideChains(int first, int last) {
    if (!atoms || !residues) return;
    if (first < 0) first = 0;
    if (last > residueCount - 1) last = residueCount - 1;
    const double pi = 4.0 * std::atan(1.0);
    MathToolkit t;
    for (int k = first; k <= last; ++k) {
        const ResidueRecord& r = residues[k];
        if (!backboneAtoms(*this, r)) continue;
        const AtomRecord& n = atoms[r.atomN];
        const AtomRecord& ca = atoms[r.atomCa];
        const AtomRecord& c = atoms[r.atomC];
        for (int a = r.firstAtom; a <= r.lastAtom; ++a) {
            if (isBackboneAtom(r, a)) continue;
            AtomRecord& at = atoms[a];
            float x, y, z;
            t.tor2pos22(n.x, n.y, n.z, c.x, c.y, c.z, ca.x, ca.y, ca.z,
                        static_cast<float>(at.torsion * pi / 180.0),
                        static_cast<float>(at.bondLength), static_cast<float>(at.bondAngle), x,
                        y, z);
            at.x = x;
            at.y = y;
            at.z = z;
        }
        // Cleared for each rebuilt residue with valid backbone indices. A range with none leaves
        // splineValid unchanged.
        splineValid = false;
    }
}
