// Sphere and capsule records of the atom styles.
#include "view/impostors.h"

#include <cmath>

#include "view/scene_layout.h"

void ImpostorSet::clear() {
    ends.clear();
    colours.clear();
}

void ImpostorSet::add(const float a[3], const float b[3], float radius, float split,
                      const uint8_t colourA[4], const uint8_t colourB[4]) {
    // Each record takes eight floats, which is why size() divides by 8. A sphere passes the same
    // point as both a and b, and its split is unused.
    ends.insert(ends.end(), {a[0], a[1], a[2], radius, b[0], b[1], b[2], split});
    // Each record takes eight colour bytes, end a's four and then end b's, in the same order as
    // the ends.
    colours.insert(colours.end(), colourA, colourA + 4);
    colours.insert(colours.end(), colourB, colourB + 4);
}

void buildSphereImpostors(const Molecule& m, float radius, ImpostorSet& out) {
    out.clear();
    out.capsules = false;
    // A null or empty atom table still leaves the set cleared and marked as spheres.
    if (!m.atoms || m.atomCount <= 0) return;
    // The space is reserved for every atom. Atoms skipped below leave some of it unused.
    out.ends.reserve(8 * (size_t)m.atomCount);
    out.colours.reserve(8 * (size_t)m.atomCount);
    for (int i = 0; i < m.atomCount; ++i) {
        const AtomRecord& atom = m.atoms[i];
        const float c[3] = {atom.x, atom.y, atom.z};
        // An atom with any non-finite coordinate gives no sphere, so the record index need not
        // match the atom index.
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
        const uint8_t colour[4] = {atom.r, atom.g, atom.b, 255};
        // A positive radius is used for every atom. Otherwise each atom gets spacefillRadius of
        // its kind. Both ends get the same colour and split 0.
        out.add(c, c, radius > 0.0f ? radius : spacefillRadius(atom.atomKind), 0.0f, colour,
                colour);
    }
}

static void addCapsule(ImpostorSet& out, const AtomRecord& a, const AtomRecord& b, float r,
                       float split) {
    CapsulePlacement place;
    // A pair of centres that placeCapsule turns down adds no record.
    if (!placeCapsule(Vec3{a.x, a.y, a.z}, Vec3{b.x, b.y, b.z}, place)) return;
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    const uint8_t ca[4] = {a.r, a.g, a.b, 255}, cb[4] = {b.r, b.g, b.b, 255};
    out.add(pa, pb, r, split, ca, cb);
}

void buildCapsuleImpostors(const Molecule& m, bool tubes, ImpostorSet& out) {
    out.clear();
    out.capsules = true;
    // Without atoms the set is left empty but marked as capsules.
    if (!m.atoms) return;
    if (tubes) {
        if (!m.residues) return;
        // This stops at residueCount - 1, so residue i + 1 always exists. backbonePair chooses the
        // atom indices, and a pair it rejects is skipped.
        for (int i = 0; i + 1 < m.residueCount; ++i) {
            int ca, cb;
            if (backbonePair(m, i, ca, cb))
                addCapsule(out, m.atoms[ca], m.atoms[cb], kTubeRadius, kTubeColourSplit);
        }
        return;
    }
    if (!m.bonds) return;
    // A negative bond count reserves nothing, and the loop below then runs zero times.
    out.ends.reserve(8 * (size_t)(m.bondCount > 0 ? m.bondCount : 0));
    for (int k = 0; k < m.bondCount; ++k) {
        int ia, ib;
        // bondAtoms gives the two atom indices of bond k. A bond it rejects adds no capsule.
        if (bondAtoms(m, k, ia, ib))
            addCapsule(out, m.atoms[ia], m.atoms[ib], kStickRadius, kStickColourSplit);
    }
}
