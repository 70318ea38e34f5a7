// Covalent bonds from inter-atomic distances and the bond radii of each atom kind.
// Bonds join atoms of one model only.
//
// The result is the set and order of an all-pairs scan (i ascending, then j ascending) over
// the atom range; a cell list of side at least the largest possible cutoff restricts the
// candidates to neighbouring cells (hashed cells where far-flung atoms would make a box of
// cells too coarse), and a counting sort restores the scan order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"

namespace {

using MolecularTables::atomKindCount;
using MolecularTables::bondRadii;

int clampKind(int kind) { return kind >= 0 && kind < atomKindCount ? kind : AtomKind::Other; }

// Two sulphur atoms of a disulfide bridge lie about 2.05 A apart, beyond the mean S radius.
constexpr double disulfideCutoff = 2.3;

// Cutoff of a pair of atom kinds: mean bond radius, + 0.2 with an amide H; S-S pairs take
// the disulfide cutoff.
double pairCutoff(int ki, int kj) {
    if (ki == AtomKind::S && kj == AtomKind::S) return disulfideCutoff;
    double cutoff = (bondRadii[ki] + bondRadii[kj]) * 1.0 / 2.0;
    if (ki == AtomKind::H || kj == AtomKind::H) cutoff += 0.2;
    return cutoff;
}

// First and last atom of a span; false when the span holds no atom.
bool spanAtoms(const ChainSpan& s, int& first, int& last) {
    if (s.firstAtom < 0 || s.lastAtom < s.firstAtom) return false;
    first = s.firstAtom;
    last = s.lastAtom;
    return true;
}

// First atom of model m (chain -1: any span, else span c); -1 when it holds none.
int modelFirstAtom(const ModelRecord& r, int chain) {
    int f, l;
    if (chain >= 0)
        return chain <= r.lastSpan && chain < maxChainSpans && spanAtoms(r.spans[chain], f, l) ? f : -1;
    for (int s = 0; s <= r.lastSpan && s < maxChainSpans; ++s)
        if (spanAtoms(r.spans[s], f, l)) return f;
    return -1;
}

int modelLastAtom(const ModelRecord& r, int chain) {
    int f, l;
    if (chain >= 0)
        return chain <= r.lastSpan && chain < maxChainSpans && spanAtoms(r.spans[chain], f, l) ? l : -1;
    const int top = r.lastSpan < maxChainSpans ? r.lastSpan : maxChainSpans - 1;
    for (int s = top; s >= 0; --s)
        if (spanAtoms(r.spans[s], f, l)) return l;
    return -1;
}

struct BondArray {
    int* pairs = nullptr;
    int count = 0;
    int capacity = 0;

    bool reserve(int n) {
        if (n < 1) n = 1;
        int* p = static_cast<int*>(std::realloc(pairs, sizeof(int) * 2 * static_cast<size_t>(n)));
        if (!p) return false;
        pairs = p;
        capacity = n;
        return true;
    }
    // Appends (i, j); the capacity doubles when the array is full after the append.
    bool append(int i, int j) {
        pairs[2 * count] = i;
        pairs[2 * count + 1] = j;
        ++count;
        if (count == capacity) return capacity < (1 << 29) && reserve(capacity * 2);
        return true;
    }
};

// Open-addressing hash table from integer cell coordinates to cell ids 0, 1, ... in order of
// insertion; at most `expected` cells, at most half the slots filled.
struct CellTable {
    std::vector<int64_t> keys;   // x, y, z of each cell
    std::vector<int32_t> slots;  // cell id, -1 when empty
    size_t mask = 0;

    explicit CellTable(size_t expected) {
        size_t size = 16;
        while (size < 2 * expected) size *= 2;
        slots.assign(size, -1);
        mask = size - 1;
        keys.reserve(3 * expected);
    }
    static uint64_t mix(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }
    // Slot that holds cell (x, y, z), or the empty slot where it would go.
    size_t slotOf(int64_t x, int64_t y, int64_t z) const {
        size_t s = mix(static_cast<uint64_t>(x) +
                       mix(static_cast<uint64_t>(y) + mix(static_cast<uint64_t>(z)))) & mask;
        for (;; s = (s + 1) & mask) {
            const int32_t c = slots[s];
            if (c < 0) return s;
            const int64_t* k = &keys[3 * static_cast<size_t>(c)];
            if (k[0] == x && k[1] == y && k[2] == z) return s;
        }
    }
    int32_t find(int64_t x, int64_t y, int64_t z) const { return slots[slotOf(x, y, z)]; }
    int32_t insert(int64_t x, int64_t y, int64_t z) {
        const size_t s = slotOf(x, y, z);
        if (slots[s] < 0) {
            slots[s] = count();
            keys.insert(keys.end(), {x, y, z});
        }
        return slots[s];
    }
    int32_t count() const { return static_cast<int32_t>(keys.size() / 3); }
    const int64_t* key(int32_t c) const { return &keys[3 * static_cast<size_t>(c)]; }
};

}  // namespace

void Molecule::detectBonds(int model, int chain) {
    if (atomCount <= 0 || !atoms || !models) return;
    if (model < -1 || model > lastModel) return;
    if (model >= 0 && (chain < -1 || chain > models[model].lastSpan)) return;
    if (model == -1 && chain != -1 &&
        (chain < 0 || chain > models[0].lastSpan || chain > models[lastModel].lastSpan))
        return;

    std::free(bonds);
    bonds = nullptr;
    bondCount = 0;

    // Atom range: models without atoms (or without the chosen span) contribute none, so an
    // empty first or trailing model never puts -1 into the range.
    int first = -1, last = -1;
    if (model == -1) {
        for (int m = 0; m <= lastModel && first < 0; ++m) first = modelFirstAtom(models[m], chain);
        for (int m = lastModel; m >= 0 && last < 0; --m) last = modelLastAtom(models[m], chain);
    } else {
        first = modelFirstAtom(models[model], chain);
        last = modelLastAtom(models[model], chain);
    }
    if (last > atomCount - 1) last = atomCount - 1;
    if (first < 0 || last < first) first = 0, last = -1;

    BondArray out;
    int capacity = static_cast<int>((last - first) * 1.5);
    if (!out.reserve(capacity)) {
        printf("bonds: out of memory for %d pairs\n", capacity);
        return;
    }

    const int n = last - first + 1;
    if (n >= 2) {
        // Largest cutoff of any kind pair: the cell side.
        double maxCutoff = 0.0;
        for (int a = 0; a < atomKindCount; ++a)
            for (int b = 0; b < atomKindCount; ++b)
                if (pairCutoff(a, b) > maxCutoff) maxCutoff = pairCutoff(a, b);

        // Atoms with a non-finite coordinate fail every distance test: they join no cell.
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        int placed = 0;
        for (int i = first; i <= last; ++i) {
            const AtomRecord& a = atoms[i];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) continue;
            const double p[3] = {a.x, a.y, a.z};
            for (int k = 0; k < 3; ++k) {
                if (p[k] < lo[k]) lo[k] = p[k];
                if (p[k] > hi[k]) hi[k] = p[k];
            }
            ++placed;
        }

        // The margin keeps two atoms within the cutoff on one axis in the same or neighbouring
        // cells despite rounding. A dense box of cells serves while it stays within a few cells
        // per atom, with cells grown up to about eleven times the cutoff for sparse atoms.
        // Past that (far-flung atoms) the cells keep the cutoff side and are keyed by their
        // integer coordinates in a hash table, so an outlier takes a cell of its own instead of
        // coarsening the cells of all the others; the clamp there is monotone, so absurd
        // coordinates stay in range without parting neighbours.
        const double baseSide = maxCutoff * 1.001 + 1e-6;
        double side = baseSide;
        const int64_t cellLimit = 16 * static_cast<int64_t>(placed) + 4096;
        int64_t dim[3] = {0, 0, 0};
        bool dense = false;
        for (int grow = 0; grow <= 6 && !dense && placed >= 2; ++grow) {
            if (grow > 0) side *= 1.5;
            for (int k = 0; k < 3; ++k) {
                double cells = std::floor((hi[k] - lo[k]) / side) + 1.0;
                dim[k] = cells < 1e6 ? static_cast<int64_t>(cells) : 1000000;
            }
            dense = dim[0] * dim[1] * dim[2] <= cellLimit;
        }
        if (!dense) side = baseSide;
        auto denseAxis = [&](double v, int k) {
            int64_t c = static_cast<int64_t>((v - lo[k]) / side);
            return c < 0 ? 0 : (c >= dim[k] ? dim[k] - 1 : c);
        };
        auto hashedAxis = [side](float v) {
            const double limit = 1152921504606846976.0;  // 2^60
            const double c = std::floor(v / side);
            return static_cast<int64_t>(c < -limit ? -limit : (c > limit ? limit : c));
        };

        // Counting sort of the atoms into cells: each cell lists its atoms in ascending index
        // order.
        CellTable cells(dense ? 0 : static_cast<size_t>(placed));
        std::vector<int32_t> cellOf(static_cast<size_t>(n), -1);
        std::vector<int32_t> start;
        if (placed >= 2) {
            start.assign(static_cast<size_t>(dense ? dim[0] * dim[1] * dim[2] : placed) + 1, 0);
            for (int i = first; i <= last; ++i) {
                const AtomRecord& a = atoms[i];
                if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) continue;
                const int64_t c =
                    dense ? (denseAxis(a.z, 2) * dim[1] + denseAxis(a.y, 1)) * dim[0] +
                                denseAxis(a.x, 0)
                          : cells.insert(hashedAxis(a.x), hashedAxis(a.y), hashedAxis(a.z));
                cellOf[i - first] = static_cast<int32_t>(c);
                ++start[c + 1];
            }
        }

        if (placed >= 2) {
            const int64_t cellCount = dense ? dim[0] * dim[1] * dim[2] : cells.count();
            for (int64_t c = 0; c < cellCount; ++c) start[c + 1] += start[c];
            // With all models selected, atoms of different models (superposed NMR models)
            // are never bonded: each atom carries the index of the model whose spans hold it.
            std::vector<int32_t> modelOf(static_cast<size_t>(n), 0);
            const bool splitModels = model == -1 && lastModel > 0;
            if (splitModels) {
                modelOf.assign(static_cast<size_t>(n), -1);
                for (int m = 0; m <= lastModel; ++m) {
                    const ModelRecord& r = models[m];
                    const int top = r.lastSpan < maxChainSpans ? r.lastSpan : maxChainSpans - 1;
                    for (int sp = 0; sp <= top; ++sp) {
                        int f, l;
                        if (!spanAtoms(r.spans[sp], f, l)) continue;
                        if (f < first) f = first;
                        if (l > last) l = last;
                        for (int k = f; k <= l; ++k) modelOf[k - first] = m;
                    }
                }
            }

            // Cell members packed in cell order, ascending atom index within a cell.
            struct Member {
                float x, y, z;
                int32_t index;
                int32_t kind;
                int32_t model;
            };
            std::vector<Member> members(static_cast<size_t>(placed));
            {
                std::vector<int32_t> fill(start.begin(), start.end() - 1);
                for (int i = first; i <= last; ++i) {
                    const int32_t c = cellOf[i - first];
                    if (c < 0) continue;
                    const AtomRecord& a = atoms[i];
                    members[fill[c]++] = {a.x, a.y, a.z, i, clampKind(a.atomKind),
                                          modelOf[i - first]};
                }
            }
            double cutoffs[atomKindCount][atomKindCount];
            for (int u = 0; u < atomKindCount; ++u)
                for (int v = 0; v < atomKindCount; ++v) cutoffs[u][v] = pairCutoff(u, v);

            std::vector<int32_t> pairFirst, pairSecond;
            pairFirst.reserve(static_cast<size_t>(n) + n / 2);
            pairSecond.reserve(static_cast<size_t>(n) + n / 2);
            // Atoms on top of each other (placeholder positions, repeated atoms) would bond in
            // every pair: the pairs stop at 16 per atom, far above any real structure, so that
            // memory stays linear in the atoms.
            const size_t maxPairs =
                std::min<size_t>(16 * static_cast<size_t>(n) + 1024, (size_t(1) << 29) - 1);
            bool capped = false;
            auto scan = [&](const Member& p, int32_t from, int32_t to) {
                if (capped) return;
                const double* row = cutoffs[p.kind];
                const double px = p.x, py = p.y, pz = p.z;
                for (int32_t e = from; e < to; ++e) {
                    const Member& q = members[e];
                    if (q.model != p.model) continue;
                    const double cutoff = row[q.kind];
                    const double dx = px - q.x;
                    if (std::fabs(dx) > cutoff) continue;
                    const double dy = py - q.y;
                    if (std::fabs(dy) > cutoff) continue;
                    const double dz = pz - q.z;
                    if (std::fabs(dz) > cutoff) continue;
                    if (dx * dx + dy * dy + dz * dz <= cutoff * cutoff) {
                        if (pairFirst.size() >= maxPairs) {
                            capped = true;
                            return;
                        }
                        pairFirst.push_back(p.index < q.index ? p.index : q.index);
                        pairSecond.push_back(p.index < q.index ? q.index : p.index);
                    }
                }
            };
            // Each cell against itself and its 13 forward neighbours, so every pair is met
            // once; the tests are symmetric in the two atoms. Forward neighbours of (x, y, z):
            // x + 1 in the same row, row y + 1 at x - 1 .. x + 1, rows y - 1 .. y + 1 of
            // plane z + 1 at x - 1 .. x + 1 (in the dense box, each run of cells of one row is
            // contiguous in `members`).
            static const int8_t forward[13][3] = {
                {1, 0, 0},  {-1, 1, 0}, {0, 1, 0},  {1, 1, 0},  {-1, -1, 1}, {0, -1, 1}, {1, -1, 1},
                {-1, 0, 1}, {0, 0, 1},  {1, 0, 1},  {-1, 1, 1}, {0, 1, 1},   {1, 1, 1}};
            // Cell c against itself and the runs of its forward neighbours.
            auto scanCell = [&](int64_t c, const int32_t* runFrom, const int32_t* runTo, int runs) {
                for (int32_t e = start[c]; e < start[c + 1]; ++e) {
                    const Member& p = members[e];
                    scan(p, e + 1, start[c + 1]);
                    for (int k = 0; k < runs; ++k) scan(p, runFrom[k], runTo[k]);
                }
            };
            if (dense) {
                for (int64_t cz = 0; cz < dim[2]; ++cz)
                    for (int64_t cy = 0; cy < dim[1]; ++cy)
                        for (int64_t cx = 0; cx < dim[0]; ++cx) {
                            const int64_t c = (cz * dim[1] + cy) * dim[0] + cx;
                            if (start[c] == start[c + 1]) continue;
                            const int64_t x0 = cx > 0 ? cx - 1 : 0;
                            const int64_t x1 = cx + 1 < dim[0] ? cx + 1 : dim[0] - 1;
                            int32_t runFrom[6], runTo[6];
                            int runs = 0;
                            if (cx + 1 < dim[0]) {
                                runFrom[runs] = start[c + 1];
                                runTo[runs++] = start[c + 2];
                            }
                            if (cy + 1 < dim[1]) {
                                const int64_t r = (cz * dim[1] + cy + 1) * dim[0];
                                runFrom[runs] = start[r + x0];
                                runTo[runs++] = start[r + x1 + 1];
                            }
                            if (cz + 1 < dim[2])
                                for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                                    if (y < 0 || y >= dim[1]) continue;
                                    const int64_t r = ((cz + 1) * dim[1] + y) * dim[0];
                                    runFrom[runs] = start[r + x0];
                                    runTo[runs++] = start[r + x1 + 1];
                                }
                            scanCell(c, runFrom, runTo, runs);
                        }
            } else {
                for (int32_t c = 0; c < static_cast<int32_t>(cellCount); ++c) {
                    const int64_t* key = cells.key(c);
                    int32_t runFrom[13], runTo[13];
                    int runs = 0;
                    for (const int8_t* d : forward) {
                        const int32_t o = cells.find(key[0] + d[0], key[1] + d[1], key[2] + d[2]);
                        if (o < 0) continue;
                        runFrom[runs] = start[o];
                        runTo[runs++] = start[o + 1];
                    }
                    scanCell(c, runFrom, runTo, runs);
                }
            }

            if (capped)
                printf("bonds: more than %zu pairs among %d atoms (atoms on top of each other), "
                       "the rest are dropped\n",
                       maxPairs, n);

            // Order of the all-pairs scan: by first atom (counting sort), then by second.
            const size_t pairCount = pairFirst.size();
            std::vector<int32_t> offset(static_cast<size_t>(n) + 1, 0);
            for (size_t k = 0; k < pairCount; ++k) ++offset[pairFirst[k] - first + 1];
            for (int k = 0; k < n; ++k) offset[k + 1] += offset[k];
            std::vector<int32_t> partner(pairCount);
            {
                std::vector<int32_t> put(offset.begin(), offset.end() - 1);
                for (size_t k = 0; k < pairCount; ++k)
                    partner[put[pairFirst[k] - first]++] = pairSecond[k];
            }
            for (int k = 0; k < n; ++k) {
                int32_t* list = partner.data() + offset[k];
                const int32_t len = offset[k + 1] - offset[k];
                for (int32_t p = 1; p < len; ++p) {
                    int32_t v = list[p];
                    int32_t q = p;
                    for (; q > 0 && list[q - 1] > v; --q) list[q] = list[q - 1];
                    list[q] = v;
                }
                for (int32_t p = 0; p < len; ++p) {
                    if (!out.append(first + k, list[p])) {
                        printf("bonds: out of memory for %d pairs\n", out.capacity * 2);
                        bonds = out.pairs;
                        bondCount = out.count;
                        return;
                    }
                }
            }
        }
    }

    // Trim to the count; an empty result keeps a one-pair block, so the array exists.
    out.reserve(out.count);
    bonds = out.pairs;
    bondCount = out.count;
}
