// Backbone regularisation: random single-distance corrections that close a torn backbone
// between two fixed residues, and the band check of such a window.
#include <cmath>
#include <cstdlib>

#include "model/molecule.h"

namespace {

// A controlled backbone distance with its tolerance band (single-precision values).
struct Band {
    float low;
    float ideal;
    float high;
};

enum BandId { PeptideBond, NToPrevCa, CaToPrevC, CaCa, NCa, CaC, NC };

const Band bands[7] = {
    {1.333f, 1.338f, 1.343f},  // N(k) - C(k-1)
    {2.405f, 2.441f, 2.477f},  // N(k) - CA(k-1)
    {2.41f, 2.446f, 2.482f},   // CA(k) - C(k-1)
    {3.794f, 3.813f, 3.832f},  // CA(k) - CA(k-1)
    {1.456f, 1.46f, 1.464f},   // N(k) - CA(k)
    {1.521f, 1.525f, 1.529f},  // CA(k) - C(k)
    {2.448f, 2.46f, 2.472f},   // N(k) - C(k)
};

enum Slot { SlotN, SlotCa, SlotC };

// An atom of a correction: slot of residue a + offset (offset 0 or -1).
struct AtomRef {
    int offset;
    Slot slot;
};

struct Correction {
    AtomRef moving;
    AtomRef fixed;
    BandId band;
};

// [kind][direction]
const Correction corrections[7][2] = {
    {{{0, SlotN}, {-1, SlotC}, PeptideBond}, {{-1, SlotC}, {0, SlotN}, PeptideBond}},
    {{{0, SlotN}, {-1, SlotCa}, NToPrevCa}, {{-1, SlotC}, {0, SlotCa}, CaToPrevC}},
    {{{0, SlotCa}, {0, SlotN}, NCa}, {{-1, SlotCa}, {-1, SlotC}, CaC}},
    {{{0, SlotCa}, {-1, SlotC}, CaToPrevC}, {{-1, SlotCa}, {0, SlotN}, NToPrevCa}},
    {{{0, SlotCa}, {-1, SlotCa}, CaCa}, {{-1, SlotCa}, {0, SlotCa}, CaCa}},
    {{{0, SlotC}, {0, SlotCa}, CaC}, {{-1, SlotN}, {-1, SlotCa}, NCa}},
    {{{0, SlotC}, {0, SlotN}, NC}, {{-1, SlotN}, {-1, SlotC}, NC}},
};

int slotAtom(const ResidueRecord& r, Slot s) {
    return s == SlotN ? r.atomN : s == SlotCa ? r.atomCa : r.atomC;
}

bool hasBackbone(const Molecule& m, int k) {
    if (k < 0 || k >= m.residueCount) return false;
    const ResidueRecord& r = m.residues[k];
    return r.atomN >= 0 && r.atomN < m.atomCount && r.atomCa >= 0 && r.atomCa < m.atomCount &&
           r.atomC >= 0 && r.atomC < m.atomCount;
}

// Distance in double from the float differences of two atoms.
double atomDistance(const AtomRecord& a, const AtomRecord& b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool inBand(const Molecule& m, int atomA, int atomB, BandId id) {
    double d = atomDistance(m.atoms[atomA], m.atoms[atomB]);
    return d >= bands[id].low && d <= bands[id].high;
}

// The four links of residue k to residue k-1, in the order of the check.
bool linksInBand(const Molecule& m, int k) {
    const ResidueRecord& r = m.residues[k];
    const ResidueRecord& p = m.residues[k - 1];
    return inBand(m, r.atomCa, p.atomCa, CaCa) && inBand(m, r.atomN, p.atomCa, NToPrevCa) &&
           inBand(m, r.atomN, p.atomC, PeptideBond) && inBand(m, r.atomCa, p.atomC, CaToPrevC);
}

bool residueInBand(const Molecule& m, int k) {
    const ResidueRecord& r = m.residues[k];
    return inBand(m, r.atomN, r.atomCa, NCa) && inBand(m, r.atomN, r.atomC, NC) &&
           inBand(m, r.atomCa, r.atomC, CaC);
}

}  // namespace

void Molecule::regularizeBackbone(int residue, int kind, int direction) {
    if (kind < 0 || kind > 6 || (direction != 0 && direction != 1)) return;
    if (!atoms || !residues) return;
    const int a = residue;
    const int n = residueCount;
    // Kinds 2, 5, 6 stay inside one residue (a for direction 0, a-1 for direction 1); the
    // others join residue a to a-1, so both must exist.
    bool intraResidue = kind == 2 || kind == 5 || kind == 6;
    if (intraResidue) {
        int r = direction == 0 ? a : a - 1;
        if (r < 0 || r >= n) return;
    } else if (a < 1 || a >= n) {
        return;
    }
    const Correction& c = corrections[kind][direction];
    int mi = slotAtom(residues[a + c.moving.offset], c.moving.slot);
    int fi = slotAtom(residues[a + c.fixed.offset], c.fixed.slot);
    if (mi < 0 || mi >= atomCount || fi < 0 || fi >= atomCount) return;
    AtomRecord& M = atoms[mi];
    const AtomRecord& F = atoms[fi];
    const Band& band = bands[c.band];

    double vx = M.x - F.x;
    double vy = M.y - F.y;
    double vz = M.z - F.z;
    double d = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (d < 1e-7) {
        // Coincident atoms: a small step gives the correction a direction.
        const float step = direction == 0 ? 0.0001f : -0.0001f;
        M.x += step;
        M.y += step;
        M.z += step;
        splineValid = false;
        vx = M.x - F.x;
        vy = M.y - F.y;
        vz = M.z - F.z;
        d = std::sqrt(vx * vx + vy * vy + vz * vz);
        // Far from the origin the step may vanish in float precision: no direction to use.
        if (d < 1e-7) return;
    }
    if (d >= band.low && d <= band.high) return;
    double f = band.ideal / d;
    M.x = static_cast<float>(F.x + vx * f);
    M.y = static_cast<float>(F.y + vy * f);
    M.z = static_cast<float>(F.z + vz * f);
    splineValid = false;
}

bool Molecule::checkBackboneMoves(int first, int last) {
    if (!atoms || !residues) return false;
    if (first < 0 || last < first || last > residueCount) return false;
    // Every residue the window reads: the anchors first-1 and last where they exist.
    int from = first > 0 ? first - 1 : 0;
    int to = last < residueCount ? last : residueCount - 1;
    for (int k = from; k <= to; ++k)
        if (!hasBackbone(*this, k)) return false;

    bool ok = false;
    for (int iteration = 0; iteration < 2000 && !ok; ++iteration) {
        for (int k = first; k <= last - 1; ++k)
            for (int t = 0; t < 7; ++t) regularizeBackbone(k, std::rand() % 7, 0);
        for (int k = last; k >= first + 1; --k)
            for (int t = 0; t < 7; ++t) regularizeBackbone(k, std::rand() % 7, 1);

        ok = true;
        for (int k = first; k <= last && ok; ++k) {
            if (k > 0 && k < residueCount && !linksInBand(*this, k)) ok = false;
            if (!ok || k == last) break;
            if (!residueInBand(*this, k)) ok = false;
        }
    }
    return ok;
}
