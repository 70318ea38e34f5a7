// Gaussian weights, colour ramps, residue and atom name lookups, byte swaps and the partial sort.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "numerics/math_toolkit.h"
#include "numerics/molecular_tables.h"

namespace {

const int unknownResidue = 23;
const int xaaResidue = 24;
const int unknownAtom = 37;

// Swaps entries a and b of the values and of the parallel index array together, so idx keeps
// naming each value's original slot through every sort below.
void exchange(double* values, int* idx, int a, int b) {
    double v = values[a];
    values[a] = values[b];
    values[b] = v;
    int t = idx[a];
    idx[a] = idx[b];
    idx[b] = t;
}

}  // namespace

// --- Gaussian weights ---

double MathToolkit::gauss(double x, double sigma, double mu) {
    // Unnormalised: the peak is 1 at x == mu, and x = mu + sigma gives exp(-0.5), about 0.607.
    return std::exp(-(x - mu) * (x - mu) / (2.0 * sigma * sigma));
}

double MathToolkit::gaussScaled(double x, double a, double sigma, double mu) {
    return a * std::exp(-(x - mu) * (x - mu) / (2.0 * sigma * sigma));
}

double MathToolkit::gaussDensity(double x, double sigma, double mu) {
    // pi as 4 atan(1); the division by sqrt(2 pi) sigma makes the curve's integral over x equal to
    // 1.
    const double pi = 4.0 * std::atan(1.0);
    return std::exp(-(x - mu) * (x - mu) / (2.0 * sigma * sigma)) / std::sqrt(2.0 * pi) / sigma;
}

double MathToolkit::gaussTable(double x, double sigma, double mu) {
    // Reads exp(-q) from expTable at k = floor(100 q), truncating: x - mu = sigma gives q = 0.5, k
    // = 50 and exp(-0.5); every q of 9.99 or more takes the last entry.
    double q = (x - mu) * (x - mu) / (2.0 * sigma * sigma);
    double scaled = 100.0 * q;
    // Clamp before converting: an infinite or NaN quotient (sigma 0) takes the last entry.
    int k = 999;
    if (scaled < 999.0) k = static_cast<int>(scaled);
    if (k < 0) k = 0;
    return MolecularTables::expTable[k];
}

// --- Colour ramps. A NaN value takes the colour of v <= 0. ---

void MathToolkit::rampColor(float v, float& r, float& g, float& b) {
    // Blue, cyan, green, yellow, red over four equal quarters of 0..1, one channel changing in
    // each: v = 0.6 falls in the third quarter, r = 4 * 0.6 - 2 = 0.4, g = 1, b = 0.
    if (!(v > 0.0f)) {
        r = 0.0f; g = 0.0f; b = 1.0f;
    } else if (v >= 1.0f) {
        r = 1.0f; g = 0.0f; b = 0.0f;
    } else if (v <= 0.25f) {
        r = 0.0f; g = 4.0f * v; b = 1.0f;
    } else if (v <= 0.5f) {
        r = 0.0f; g = 1.0f; b = 2.0f - 4.0f * v;
    } else if (v <= 0.75f) {
        r = 4.0f * v - 2.0f; g = 1.0f; b = 0.0f;
    } else {
        r = 1.0f; g = 4.0f - 4.0f * v; b = 0.0f;
    }
}

void MathToolkit::rampColor3(float v, float& r, float& g, float& b) {
    // Three thirds: blue to cyan, then red rising while blue falls, so v = 0.5 gives (0.5, 1,
    // 0.5), then yellow to red.
    if (!(v > 0.0f)) {
        r = 0.0f; g = 0.0f; b = 1.0f;
    } else if (v >= 1.0f) {
        r = 1.0f; g = 0.0f; b = 0.0f;
    } else if (v <= 1.0f / 3.0f) {
        r = 0.0f; g = 3.0f * v; b = 1.0f;
    } else if (v <= 2.0f / 3.0f) {
        r = 3.0f * v - 1.0f; g = 1.0f; b = 2.0f - 3.0f * v;
    } else {
        r = 1.0f; g = 3.0f - 3.0f * v; b = 0.0f;
    }
}

void MathToolkit::jetColor(float v, float& r, float& g, float& b) {
    // Starts and ends at half intensity (128/255): blue rises from 128/255 at v = 0 to 1 at v =
    // 0.125, and red falls from 1 at 0.875 to 128/255 at 1, so both ends meet the clamped branches
    // without a jump.
    if (!(v > 0.0f)) {
        r = 0.0f; g = 0.0f; b = 128.0f / 255.0f;
    } else if (v >= 1.0f) {
        r = 128.0f / 255.0f; g = 0.0f; b = 0.0f;
    } else if (v <= 0.125f) {
        r = 0.0f; g = 0.0f; b = (1016.0f * v + 128.0f) / 255.0f;
    } else if (v <= 0.375f) {
        r = 0.0f; g = 4.0f * (v - 0.125f); b = 1.0f;
    } else if (v <= 0.625f) {
        r = 4.0f * (v - 0.375f); g = 1.0f; b = 1.0f - 4.0f * (v - 0.375f);
    } else if (v <= 0.875f) {
        r = 1.0f; g = 1.0f - 4.0f * (v - 0.625f); b = 0.0f;
    } else {
        r = (255.0f - 1016.0f * (v - 0.875f)) / 255.0f; g = 0.0f; b = 0.0f;
    }
}

// --- Name lookups ---

int MathToolkit::letterIndex(char c) {
    // A blank and any letter not in residueLetters both give unknownResidue; otherwise the first
    // matching entry wins.
    if (c == ' ') return unknownResidue;
    for (int i = 0; i < MolecularTables::residueTableSize; ++i)
        if (MolecularTables::residueLetters[i] == c) return i;
    return unknownResidue;
}

int MathToolkit::residueIndex(const char* name) {
    if (!name) return unknownResidue;
    // Exactly three characters, blanks included; a shorter string stops at its NUL and
    // matches nothing.
    auto same3 = [name](const char* entry) {
        for (int c = 0; c < 3; ++c) {
            if (name[c] != entry[c]) return false;
            if (name[c] == '\0') return false;
        }
        return true;
    };
    // Three blanks are caught before the tables are searched.
    if (name[0] == ' ' && name[1] == ' ' && name[2] == ' ') return unknownResidue;
    // Residue names are searched before nucleotide names; a match on the entry at xaaResidue is
    // reported as unknownResidue, never as its own code.
    for (int i = 0; i < MolecularTables::residueTableSize; ++i)
        if (same3(MolecularTables::residueNames[i])) return i == xaaResidue ? unknownResidue : i;
    // Nucleotide entry i gives -(i + 1), so nucleotideNames[3] gives -4, the same code as the "
    // T" fallback below.
    for (int i = 0; i < MolecularTables::nucleotideCount; ++i)
        if (same3(MolecularTables::nucleotideNames[i])) return -(i + 1);
    // Older DNA files name thymidine with the one letter T.
    if (same3("  T")) return -4;
    return unknownResidue;
}

// An exact strcmp, so the name must be NUL-terminated and written as atomNames holds it;
// unknownAtom lies beyond atomNameCount - 1.
int MathToolkit::atomIndex(const char* name) {
    if (!name) return unknownAtom;
    for (int i = 0; i < MolecularTables::atomNameCount; ++i)
        if (std::strcmp(MolecularTables::atomNames[i], name) == 0) return i;
    return unknownAtom;
}

// --- Byte order ---

uint32_t swap32(uint32_t v) {
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    return ((v & 0x000000ffu) << 24) | ((v & 0x0000ff00u) << 8) | ((v & 0x00ff0000u) >> 8) |
           ((v & 0xff000000u) >> 24);
}

uint16_t swap16(uint16_t v) {
    return static_cast<uint16_t>(((v & 0x00ffu) << 8) | ((v & 0xff00u) >> 8));
}

float bitsToFloat(uint32_t bits) {
    // Reuses the bits of a 32-bit integer (for example one just byte-swapped) as a float through
    // memcpy rather than through a pointer cast.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// --- Partial sort: every branch keeps the k smallest values in ascending order ---

void MathToolkit::partialSort(double* values, int n, int* idx, int k) {
    if (k <= 0) return;
    // The tail calls of the selection are run as a loop.
    while (n > 0) {
        // Below max(200, 2k) entries the insertion selection is used; k = 150 gives a threshold of
        // 300.
        int threshold = 2 * k < 200 ? 200 : 2 * k;
        if (n <= k) {
            cocktailSort(values, n, idx);
            return;
        }
        if (n < threshold) {
            insertionSelect(values, n, idx, k);
            return;
        }
        int p = 0;
        partition(values, n, p, idx);
        // The pivot lands at p with everything before it no greater; when p + 1 >= k the k
        // smallest all lie in 0..p, and the pivot at p stays in place as their largest, so only
        // the p entries before it are worked on further. Otherwise the left part is sorted in full
        // and the search goes on to the right of the pivot for the k - p - 1 values still missing.
        if (p + 1 >= k) {
            n = p;
        } else {
            quickSort(values, p, idx);
            values += p + 1;
            idx += p + 1;
            n -= p + 1;
            k -= p + 1;
        }
    }
}

void MathToolkit::quickSort(double* values, int n, int* idx) {
    // The smaller side is sorted by recursion and the larger one by the loop, so the stack stays
    // logarithmic in n.
    while (n > 10) {
        int p = 0;
        partition(values, n, p, idx);
        int left = p;
        int right = n - p - 1;
        if (left < right) {
            quickSort(values, left, idx);
            values += p + 1;
            idx += p + 1;
            n = right;
        } else {
            quickSort(values + p + 1, right, idx + p + 1);
            n = left;
        }
    }
    // Runs of 10 or fewer entries are left to the cocktail sort.
    cocktailSort(values, n, idx);
}

// Alternates a forward and a backward bubbling pass; each pass moves hi or lo to its last swap, as
// everything beyond that swap is already in final order, so a sorted range ends after one pass.
void MathToolkit::cocktailSort(double* values, int n, int* idx) {
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        int last = lo;
        for (int i = lo; i < hi; ++i) {
            if (values[i] > values[i + 1]) {
                exchange(values, idx, i, i + 1);
                last = i;
            }
        }
        hi = last;
        last = hi;
        for (int i = hi; i > lo; --i) {
            if (values[i - 1] > values[i]) {
                exchange(values, idx, i - 1, i);
                last = i;
            }
        }
        lo = last;
    }
}

void MathToolkit::partition(double* values, int n, int& position, int* idx) {
    position = 0;
    if (n <= 1) return;
    // Index n - 1 or m is chosen only when values[0] is at least both and that entry lies between
    // values[0] and the other; otherwise the pivot is values[0] itself.
    int m = (n - 1) / 2;
    int pivot = 0;
    if (values[0] >= values[n - 1] && values[n - 1] >= values[m])
        pivot = n - 1;
    else if (values[0] >= values[m] && values[m] >= values[n - 1])
        pivot = m;
    // The pivot is held aside and the first entry takes its slot, which leaves a hole at 0.
    double pv = values[pivot];
    int pi = idx[pivot];
    values[pivot] = values[0];
    idx[pivot] = idx[0];
    // The hole starts at entry 0 and is filled alternately from the right and from the left.
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        while (lo < hi && values[hi] >= pv) --hi;
        values[lo] = values[hi];
        idx[lo] = idx[hi];
        while (lo < hi && values[lo] <= pv) ++lo;
        values[hi] = values[lo];
        idx[hi] = idx[lo];
    }
    // lo == hi is the last hole: entries before it are no greater than the pivot and those after
    // it no less, so the pivot is put there and its position is returned.
    values[lo] = pv;
    idx[lo] = pi;
    position = lo;
}

// The first k entries are put in ascending order, then each later value below the current k-th is
// inserted among them, dropping the k-th; at the end the first k entries are the k smallest in
// order, with their indices.
void MathToolkit::insertionSelect(double* values, int n, int* idx, int k) {
    if (k <= 0 || n <= 0) return;
    if (k > n) k = n;
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j)
            if (values[j] < values[i]) exchange(values, idx, i, j);
    for (int i = k; i < n; ++i) {
        // Values equal to the k-th, and NaN values, are skipped.
        if (!(values[i] < values[k - 1])) continue;
        int pos = insertPosition(values, 0, k - 1, values[i]);
        for (int j = k - 1; j > pos; --j) {
            values[j] = values[j - 1];
            idx[j] = idx[j - 1];
        }
        values[pos] = values[i];
        idx[pos] = idx[i];
    }
}

// Binary search of values[lo..hi] for the slot of a: with {1, 3, 5} and a = 4, m = 1 gives lo = 2,
// and 2 is returned, so 5 moves up and 4 takes its place.
int MathToolkit::insertPosition(const double* values, int lo, int hi, double a) {
    while (true) {
        if (lo >= hi) {
            if (!(a < values[hi]) && !(a == values[hi])) printf("some wrong order\n");
            return lo;
        }
        if (hi == lo + 1) return values[lo] < a ? hi : lo;
        int m = (lo + hi) / 2;
        if (a == values[m]) return m;
        if (a < values[m])
            hi = m;
        else
            lo = m + 1;
    }
}
