// Compressed pair score matrix and the grid search for close point pairs.
#include "model/ss_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The header is the two int32 fields size and entryCount; the value array starts right after them.
constexpr size_t headerBytes = 2 * sizeof(int32_t);

bool pairLess(const SsPairScore& a, const SsPairScore& b) {
    return a.i != b.i ? a.i < b.i : a.j < b.j;
}

}  // namespace

// The arrays live in the same malloc block after the header, so each accessor derives its address
// from this; the struct must come from create, which sizes the block for them.
const double* SsMatrix::values() const {
    return reinterpret_cast<const double*>(reinterpret_cast<const char*>(this) + headerBytes);
}

// The columns follow entryCount doubles, and rowStart follows entryCount columns.
const int32_t* SsMatrix::columns() const {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(this) + headerBytes +
                                            sizeof(double) * static_cast<size_t>(entryCount));
}

const int32_t* SsMatrix::rowStart() const {
    return columns() + entryCount;
}

// Out-of-range indices read as unset instead of indexing past rowStart.
double SsMatrix::at(int i, int j) const {
    if (i < 0 || j < 0 || i >= size || j >= size) return ssMatrixInitial;
    const int32_t* start = rowStart();
    const int32_t* col = columns();
    const int32_t* first = col + start[i];
    const int32_t* last = col + start[i + 1];
    // A binary search runs over row i's ascending columns; the hit's position in columns also
    // indexes values.
    const int32_t* hit = std::lower_bound(first, last, j);
    if (hit == last || *hit != j) return ssMatrixInitial;
    return values()[hit - col];
}

SsMatrix* SsMatrix::create(int size, const SsPairScore* scores, int scoreCount) {
    // A negative size becomes an empty matrix whose rowStart holds a single 0.
    if (size < 0) size = 0;
    // Normalised (i < j), valid, sorted and without repeats.
    std::vector<SsPairScore> pairs;
    pairs.reserve(scoreCount > 0 ? static_cast<size_t>(scoreCount) : 0);
    for (int k = 0; k < scoreCount; ++k) {
        SsPairScore p = scores[k];
        // The pair's order is dropped so that (j, i) and (i, j) count as the same pair; diagonal
        // and out-of-range pairs are then skipped.
        if (p.i > p.j) std::swap(p.i, p.j);
        if (p.i < 0 || p.j >= size || p.i == p.j) continue;
        pairs.push_back(p);
    }
    // Stable sorting keeps the input order among repeats, so unique keeps the value listed first.
    std::stable_sort(pairs.begin(), pairs.end(), pairLess);
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const SsPairScore& a, const SsPairScore& b) {
                                return a.i == b.i && a.j == b.j;
                            }),
                pairs.end());

    // Each pair is stored twice, in row i and in row j, so at() needs a single row lookup for
    // either order.
    size_t entries = pairs.size() * 2;
    size_t bytes = headerBytes + entries * (sizeof(double) + sizeof(int32_t)) +
                   (static_cast<size_t>(size) + 1) * sizeof(int32_t);
    SsMatrix* m = static_cast<SsMatrix*>(std::malloc(bytes));
    if (!m) return nullptr;
    m->size = size;
    m->entryCount = static_cast<int32_t>(entries);
    double* val = const_cast<double*>(m->values());
    int32_t* col = const_cast<int32_t*>(m->columns());
    int32_t* start = const_cast<int32_t*>(m->rowStart());

    // This is a counting sort: start[r + 1] first counts row r's entries, then the prefix sum
    // turns the counts into starts. With size 3 and pairs (0, 2) and (1, 2), the counts 1, 1, 2
    // become the starts 0, 1, 2, 4.
    for (int r = 0; r <= size; ++r) start[r] = 0;
    for (const SsPairScore& p : pairs) {
        ++start[p.i + 1];
        ++start[p.j + 1];
    }
    for (int r = 0; r < size; ++r) start[r + 1] += start[r];
    // Each row holds its lower columns (from pairs ending there) before its upper ones, and
    // the sorted pair order keeps both runs ascending.
    std::vector<int32_t> cursor(start, start + size);
    // The lower half goes first: each column stored here is smaller than its row, so it precedes
    // all of that row's upper columns. In the example, row 2 gets column 0 and then column 1.
    for (const SsPairScore& p : pairs) {
        int32_t at = cursor[p.j]++;
        col[at] = p.i;
        val[at] = p.value;
    }
    for (const SsPairScore& p : pairs) {
        int32_t at = cursor[p.i]++;
        col[at] = p.j;
        val[at] = p.value;
    }
    return m;
}

void findClosePairs(const Vec3* points, const uint8_t* use, int n, double maxDistance,
                    int minSeparation, std::vector<ClosePair>& pairs) {
    // A NaN maxDistance fails the comparison, so the function returns without appending anything.
    if (!points || !use || n < 2 || !(maxDistance >= 0.0)) return;
    // A separation of at least 1 excludes self-pairs and, with the j - i test below, makes each
    // pair count once.
    if (minSeparation < 1) minSeparation = 1;

    struct Cell {
        int32_t cx, cy, cz, idx;
    };
    auto finite = [](const Vec3& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    };
    // A point with an infinite or NaN coordinate is never within a finite distance.
    double ox = 0, oy = 0, oz = 0;
    bool any = false;
    for (int k = 0; k < n; ++k) {
        if (!use[k] || !finite(points[k])) continue;
        if (!any || points[k].x < ox) ox = points[k].x;
        if (!any || points[k].y < oy) oy = points[k].y;
        if (!any || points[k].z < oz) oz = points[k].z;
        any = true;
    }
    // With no usable point nothing is appended and the existing contents stay unsorted.
    if (!any) return;

    // Two points within maxDistance lie in the same or in adjacent cells; the margin covers
    // the rounding of the cell computation. Clamping keeps adjacent cells adjacent.
    const double cellSize = maxDistance + 1e-3;
    // Capping cells at 2^30 leaves room for the plus and minus one neighbour offsets without int32
    // overflow.
    const double limit = 1073741824.0;
    auto cellOf = [&](double v, double o) {
        double q = std::floor((v - o) / cellSize);
        if (q > limit) q = limit;
        return static_cast<int32_t>(q);
    };
    std::vector<Cell> cells;
    cells.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        if (!use[k] || !finite(points[k])) continue;
        cells.push_back({cellOf(points[k].x, ox), cellOf(points[k].y, oy),
                         cellOf(points[k].z, oz), k});
    }
    // Cells sort by cx, cy, cz and then point index, so each (cx, cy) column is one contiguous run
    // ordered by cz.
    auto less = [](const Cell& a, const Cell& b) {
        if (a.cx != b.cx) return a.cx < b.cx;
        if (a.cy != b.cy) return a.cy < b.cy;
        if (a.cz != b.cz) return a.cz < b.cz;
        return a.idx < b.idx;
    };
    std::sort(cells.begin(), cells.end(), less);

    MathToolkit tk;
    // Earlier contents of pairs are kept; they are neither counted toward the cap nor re-sorted.
    size_t firstNew = pairs.size();
    // Points on top of each other (placeholder coordinates) would pair with every other: the
    // pairs stop at 64 per point, far above any real chain, so memory stays linear.
    const size_t maxPairs = 64 * static_cast<size_t>(n) + 1024;
    bool full = false;
    for (const Cell& a : cells) {
        for (int dx = -1; dx <= 1 && !full; ++dx)
            for (int dy = -1; dy <= 1 && !full; ++dy) {
                // The key with cz - 1 and index -1 sorts before every point of that column at or
                // above cz - 1, so one run covers cz - 1 to cz + 1. Nine runs visit all 27
                // neighbour cells.
                Cell key = {a.cx + dx, a.cy + dy, a.cz - 1, -1};
                auto it = std::lower_bound(cells.begin(), cells.end(), key, less);
                for (; it != cells.end() && it->cx == key.cx && it->cy == key.cy &&
                       it->cz <= a.cz + 1;
                     ++it) {
                    // Only partners with a larger index count, so each unordered pair is found
                    // once, from its lower point.
                    if (it->idx - a.idx < minSeparation) continue;
                    if (tk.norm(tk.diff(points[a.idx], points[it->idx])) <= maxDistance) {
                        if (pairs.size() - firstNew >= maxPairs) {
                            full = true;
                            break;
                        }
                        pairs.push_back({a.idx, it->idx});
                    }
                }
            }
        // The full flag has already stopped the dy and dx loops; this break also stops the walk
        // over cells.
        if (full) {
            printf("close pairs: more than %zu among %d points (points on top of each other), "
                   "the rest are dropped\n",
                   maxPairs, n);
            break;
        }
    }
    // Grid order follows cells, not indices; sorting restores ascending i, then j, for the
    // appended part only.
    std::sort(pairs.begin() + firstNew, pairs.end(), [](const ClosePair& a, const ClosePair& b) {
        return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
}
