// Pair score matrix of the secondary-structure assignment and the close-pair search behind
// its strand scan.
//
// The matrix is logically size x size doubles, every entry -1e7 except the symmetric pairs
// that the strand scan accepted. Only those entries are stored, in compressed rows, so the
// memory grows with the accepted pairs rather than with size squared. The whole matrix is
// one malloc block: free() releases it, as for every other array of a Molecule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/math_toolkit.h"

constexpr double ssMatrixInitial = -1e7;   // value of every entry that was never set

// Two point indices, i < j.
struct ClosePair {
    int32_t i;
    int32_t j;
};

// One set entry of the matrix: [i][j] = [j][i] = value.
struct SsPairScore {
    int32_t i;
    int32_t j;
    double value;
};

// Layout after the header: values[entryCount], columns[entryCount], rowStart[size + 1].
// Row r holds the entries rowStart[r] .. rowStart[r + 1] - 1, columns ascending.
struct SsMatrix {
    int32_t size;           // rows and columns (the residue count of the run)
    int32_t entryCount;     // stored entries, both halves

    // Entry [i][j]; ssMatrixInitial when unset or outside the matrix.
    double at(int i, int j) const;

    const double* values() const;
    const int32_t* columns() const;
    const int32_t* rowStart() const;

    // A matrix of the given size holding the scores (pairs with i == j, out of range or
    // repeated are ignored). Null when the block cannot be allocated.
    static SsMatrix* create(int size, const SsPairScore* scores, int scoreCount);
};

// Entry [i][j] of a matrix that may not exist (null reads as all initial values).
inline double ssMatrixAt(const SsMatrix* m, int i, int j) {
    return m ? m->at(i, j) : ssMatrixInitial;
}

// Appends to `pairs` every pair (i, j) with j - i >= minSeparation, use[i] and use[j] set,
// whose distance MathToolkit::norm(diff(points[i], points[j])) is at most maxDistance, in
// ascending order of i, then j. A uniform grid of cells a little wider than maxDistance
// keeps the search near linear; the result equals that of testing every pair. At most
// 64 n + 1024 pairs are appended (more only where points lie on top of each other): past that
// a message is printed and the rest are dropped.
void findClosePairs(const Vec3* points, const uint8_t* use, int n, double maxDistance,
                    int minSeparation, std::vector<ClosePair>& pairs);
