// Movable-region moves of the fit mode: a 0.5 shift along an axis or a 3-degree turn about a
// backbone bond of a pivot residue, re-joined to the fixed chain and checked for crowding;
// a refused move puts every atom record back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/molecule.h"

namespace {

const double clashDistance = 2.0;
const int maxClashesAccepted = 3;

bool hasBackbone(const Molecule& m, int k) {
    if (k < 0 || k >= m.residueCount) return false;
    const ResidueRecord& r = m.residues[k];
    return r.atomN >= 0 && r.atomN < m.atomCount && r.atomCa >= 0 && r.atomCa < m.atomCount &&
           r.atomC >= 0 && r.atomC < m.atomCount;
}

// Residues lo .. hi (clamped to the table) all have N, CA and C.
bool backboneComplete(const Molecule& m, int lo, int hi) {
    if (lo < 0) lo = 0;
    if (hi > m.residueCount - 1) hi = m.residueCount - 1;
    for (int k = lo; k <= hi; ++k)
        if (!hasBackbone(m, k)) return false;
    return true;
}

// The region lies inside the current residue table and its atoms inside the atom array.
bool regionValid(const Molecule& m) {
    if (!m.atoms || !m.residues || m.residueCount <= 0) return false;
    if (m.regionFirst < 0 || m.regionLast < m.regionFirst || m.regionLast >= m.residueCount)
        return false;
    for (int k = m.regionFirst; k <= m.regionLast; ++k) {
        const ResidueRecord& r = m.residues[k];
        if (r.firstAtom < 0 || r.lastAtom >= m.atomCount || r.lastAtom < r.firstAtom - 1)
            return false;
    }
    return true;
}

// Residue closing the leading junction window: the first rigid residue of the region before
// its last, otherwise the region's middle.
int leadingEnd(const Molecule& m) {
    for (int k = m.regionFirst; k <= m.regionLast - 1; ++k)
        if (m.residues[k].movableFlag == 1) return k;
    return m.regionFirst + (m.regionLast - m.regionFirst) / 2;
}

// Residue opening the trailing junction window: the last rigid residue after the region's
// first, otherwise the region's middle.
int trailingStart(const Molecule& m) {
    for (int k = m.regionLast; k >= m.regionFirst + 1; --k)
        if (m.residues[k].movableFlag == 1) return k;
    return m.regionFirst + (m.regionLast - m.regionFirst) / 2;
}

// Windows read by checkBackboneMoves: (first, last) reads residues first-1 .. last.
bool leadingJunctionUsable(const Molecule& m) {
    return backboneComplete(m, m.regionFirst - 1, leadingEnd(m) + 1);
}

bool trailingJunctionUsable(const Molecule& m) {
    return backboneComplete(m, trailingStart(m) - 1, m.regionLast + 1);
}

// The backup holds exactly atomCount records before every move.
bool prepareBackup(Molecule& m) {
    size_t count = m.atomCount > 0 ? static_cast<size_t>(m.atomCount) : 1;
    AtomRecord* p = static_cast<AtomRecord*>(std::realloc(m.atomBackup, sizeof(AtomRecord) * count));
    if (!p) return false;
    m.atomBackup = p;
    std::memcpy(m.atomBackup, m.atoms, sizeof(AtomRecord) * static_cast<size_t>(m.atomCount));
    return true;
}

void restoreBackup(Molecule& m, bool splineWasValid) {
    std::memcpy(m.atoms, m.atomBackup, sizeof(AtomRecord) * static_cast<size_t>(m.atomCount));
    m.splineValid = splineWasValid;
}

// The junction windows at the requested ends, leading first; false at the first failure.
bool rejoin(Molecule& m, bool leading, bool trailing) {
    if (leading && !m.checkBackboneMoves(m.regionFirst, leadingEnd(m) + 1)) return false;
    if (trailing && !m.checkBackboneMoves(trailingStart(m), m.regionLast + 1)) return false;
    return true;
}

// The move stands with few close pairs, or fewer than before.
bool crowdingAccepted(int before, int after) {
    return after <= maxClashesAccepted || after < before;
}

// Cell of the 2.0 grid along one axis; clamped so that absurd coordinates stay in range.
int64_t cellIndex(float v) {
    double c = std::floor(static_cast<double>(v) / clashDistance);
    const double limit = 1099511627776.0;  // 2^40
    if (c > limit) c = limit;
    if (c < -limit) c = -limit;
    return static_cast<int64_t>(c);
}

uint64_t cellHash(int64_t x, int64_t y, int64_t z) {
    return static_cast<uint64_t>(x) * 73856093u ^ static_cast<uint64_t>(y) * 19349663u ^
           static_cast<uint64_t>(z) * 83492791u;
}

struct GridEntry {
    int64_t x, y, z;
    int atom;
};

bool finitePoint(const AtomRecord& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

}  // namespace

int Molecule::countClashes() {
    if (!atoms || !residues || residueCount <= 0) return 0;
    int first = regionFirst < 0 ? 0 : regionFirst;
    int last = regionLast > residueCount - 1 ? residueCount - 1 : regionLast;
    if (first > last) return 0;
    auto caOf = [&](int k) {
        int a = residues[k].atomCa;
        return a >= 0 && a < atomCount && finitePoint(atoms[a]) ? a : -1;
    };

    // The CA atoms outside the region, bucketed by a hash of their grid cell. Pairs closer
    // than the cell size lie in neighbouring cells, so the count equals the all-pairs count.
    std::vector<GridEntry> outside;
    outside.reserve(static_cast<size_t>(residueCount - (last - first + 1)));
    for (int k = 0; k < residueCount; ++k) {
        if (k >= first && k <= last) continue;
        int a = caOf(k);
        if (a < 0) continue;
        outside.push_back({cellIndex(atoms[a].x), cellIndex(atoms[a].y), cellIndex(atoms[a].z), a});
    }
    if (outside.empty()) return 0;
    size_t buckets = 1;
    while (buckets < outside.size() * 2) buckets <<= 1;
    const uint64_t mask = buckets - 1;
    std::vector<uint32_t> start(buckets + 1, 0);
    for (const GridEntry& e : outside) ++start[(cellHash(e.x, e.y, e.z) & mask) + 1];
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<GridEntry> sorted(outside.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const GridEntry& e : outside) sorted[fill[cellHash(e.x, e.y, e.z) & mask]++] = e;

    int count = 0;
    for (int r = first; r <= last; ++r) {
        int a = caOf(r);
        if (a < 0) continue;
        const AtomRecord& p = atoms[a];
        int64_t cx = cellIndex(p.x), cy = cellIndex(p.y), cz = cellIndex(p.z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    int64_t x = cx + dx, y = cy + dy, z = cz + dz;
                    uint64_t b = cellHash(x, y, z) & mask;
                    for (uint32_t i = start[b]; i < start[b + 1]; ++i) {
                        const GridEntry& e = sorted[i];
                        if (e.x != x || e.y != y || e.z != z) continue;
                        const AtomRecord& q = atoms[e.atom];
                        double ddx = p.x - q.x;
                        double ddy = p.y - q.y;
                        double ddz = p.z - q.z;
                        if (std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz) < clashDistance) ++count;
                    }
                }
    }
    return count;
}

bool Molecule::translateRegion() {
    if (!regionValid(*this) || moveDirection < 0 || moveDirection > 5) return false;
    const int n = residueCount;
    const bool whole = regionFirst == 0 && regionLast == n - 1;
    const bool leading = !whole && regionFirst > 0;
    const bool trailing = !whole && regionLast < n - 1;
    if ((leading && !leadingJunctionUsable(*this)) || (trailing && !trailingJunctionUsable(*this)))
        return false;

    const int axis = moveDirection / 2;
    const float step = moveDirection % 2 == 0 ? 0.5f : -0.5f;
    const bool splineWasValid = splineValid;
    if (!prepareBackup(*this)) return false;
    const int clashesBefore = countClashes();

    for (int k = regionFirst; k <= regionLast; ++k)
        for (int a = residues[k].firstAtom; a <= residues[k].lastAtom; ++a) {
            float& c = axis == 0 ? atoms[a].x : axis == 1 ? atoms[a].y : atoms[a].z;
            c = c + step;
        }
    if (!rejoin(*this, leading, trailing) ||
        !crowdingAccepted(clashesBefore, countClashes())) {
        restoreBackup(*this, splineWasValid);
        return false;
    }
    rebuildSideChains(regionFirst, regionLast);
    splineValid = false;
    return true;
}

bool Molecule::rotateRegion() {
    if (!regionValid(*this) || (moveType != 2 && moveType != 3) || rotationKind < 0 ||
        rotationKind > 3)
        return false;
    const int n = residueCount;
    const int pivot = moveType == 2 ? regionFirst : regionLast;
    if (!hasBackbone(*this, pivot)) return false;
    const bool trailing = moveType == 2 && regionLast < n - 1;
    const bool leading = moveType == 3 && regionFirst > 0;
    if ((leading && !leadingJunctionUsable(*this)) || (trailing && !trailingJunctionUsable(*this)))
        return false;

    const bool splineWasValid = splineValid;
    const int clashesBefore = countClashes();
    if (!prepareBackup(*this)) return false;

    const double pi = 4.0 * std::atan(1.0);
    const double angle = (rotationKind % 2 == 0 ? 1.0 : -1.0) * pi / 60.0;
    const int axisKind = rotationKind / 2;
    const ResidueRecord& pr = residues[pivot];
    const AtomRecord& a0 = atoms[axisKind == 0 ? pr.atomN : pr.atomCa];
    const AtomRecord& a1 = atoms[axisKind == 0 ? pr.atomCa : pr.atomC];
    MathToolkit t;
    const Vec3 origin = t.makeVec(a0.x, a0.y, a0.z);
    const Vec3 u = t.unit(t.diff(t.makeVec(a1.x, a1.y, a1.z), origin));
    const double c = std::cos(angle), s = std::sin(angle);
    const double R[9] = {
        u.x * u.x + (1 - u.x * u.x) * c, (1 - c) * u.x * u.y - u.z * s, (1 - c) * u.x * u.z + u.y * s,
        (1 - c) * u.x * u.y + u.z * s, u.y * u.y + (1 - u.y * u.y) * c, (1 - c) * u.y * u.z - u.x * s,
        (1 - c) * u.x * u.z - u.y * s, (1 - c) * u.y * u.z + u.x * s, u.z * u.z + (1 - u.z * u.z) * c};
    auto turn = [&](int a) {
        AtomRecord& p = atoms[a];
        double x = p.x - origin.x, y = p.y - origin.y, z = p.z - origin.z;
        p.x = static_cast<float>(origin.x + R[0] * x + R[1] * y + R[2] * z);
        p.y = static_cast<float>(origin.y + R[3] * x + R[4] * y + R[5] * z);
        p.z = static_cast<float>(origin.z + R[6] * x + R[7] * y + R[8] * z);
    };

    const int from = moveType == 2 ? regionFirst + 1 : regionFirst;
    const int to = moveType == 2 ? regionLast : regionLast - 1;
    for (int k = from; k <= to; ++k) {
        const ResidueRecord& r = residues[k];
        if (hasBackbone(*this, k)) {
            // The rest of the residue is rebuilt from its internal coordinates.
            turn(r.atomN);
            turn(r.atomCa);
            turn(r.atomC);
        } else {
            // Nothing to rebuild it from: the residue turns as a rigid body.
            for (int a = r.firstAtom; a <= r.lastAtom; ++a) turn(a);
        }
    }
    if (moveType == 2 && axisKind == 0) turn(pr.atomC);
    if (moveType == 3 && axisKind == 1) turn(pr.atomN);

    if (!rejoin(*this, leading, trailing) ||
        !crowdingAccepted(clashesBefore, countClashes())) {
        restoreBackup(*this, splineWasValid);
        return false;
    }
    rebuildSideChains(regionFirst, regionLast);
    splineValid = false;
    return true;
}
