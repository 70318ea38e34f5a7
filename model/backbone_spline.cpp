// Backbone spline: interpolating cubic B-spline through the CA atoms (P atoms of nucleotides),
// six samples per residue interval, broken at missing CAs and at CA-CA gaps of 7.5 A or
// more, with a moving frame (tangent, binormal, normal) at every sample of the curve.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/molecule.h"
#include "numerics/curve_fitter.h"
#include "numerics/math_toolkit.h"

namespace {

// Residue k of a segment sits at sample 6k, and the five samples after it come from the cubic of
// interval k.
constexpr int samplesPerInterval = 6;

// Example: 10 residues give 6 x 9 + 1 = 55 samples, and 1 residue gives 1. Both builders return on
// an empty table before calling this.
int sampleCount(int residues) { return samplesPerInterval * (residues - 1) + 1; }

// Work data of one build: CA positions and the coefficient rows handed to bspline.
struct SplineWork {
    int n = 0;
    Vec3* ca = nullptr;          // n
    bool* hasCa = nullptr;       // n
    bool* carries = nullptr;     // n - 1 intervals
    double* store = nullptr;     // (n - 1) x 3 rows x 4 coefficients
    double** rows = nullptr;     // (n - 1) x 3
    double*** coeff = nullptr;   // n - 1
    Vec3* control = nullptr;     // n + 2

    ~SplineWork() {
        std::free(ca);
        std::free(hasCa);
        std::free(carries);
        std::free(store);
        std::free(rows);
        std::free(coeff);
        std::free(control);
    }

    bool allocate(int residues) {
        n = residues;
        // With 0 or 1 residue there is no interval, but one is still allocated, so no calloc gets
        // a zero count.
        const size_t intervals = n > 1 ? static_cast<size_t>(n - 1) : 1;
        ca = static_cast<Vec3*>(std::calloc(static_cast<size_t>(n), sizeof(Vec3)));
        hasCa = static_cast<bool*>(std::calloc(static_cast<size_t>(n), sizeof(bool)));
        carries = static_cast<bool*>(std::calloc(intervals, sizeof(bool)));
        store = static_cast<double*>(std::calloc(intervals * 12, sizeof(double)));
        rows = static_cast<double**>(std::calloc(intervals * 3, sizeof(double*)));
        coeff = static_cast<double***>(std::calloc(intervals, sizeof(double**)));
        control = static_cast<Vec3*>(std::calloc(static_cast<size_t>(n) + 2, sizeof(Vec3)));
        // On a failure, the blocks already obtained stay in the members, and the destructor frees
        // them all.
        if (!ca || !hasCa || !carries || !store || !rows || !coeff || !control) return false;
        // The rows are carved out of store, axis by axis, so coeff[k][a][c] is store[12k + 4a +
        // c]. Example: interval 2, axis y, cubic term is store[31].
        for (size_t k = 0; k < intervals; ++k) {
            for (int a = 0; a < 3; ++a) rows[3 * k + a] = store + 12 * k + 4 * a;
            coeff[k] = rows + 3 * k;
        }
        return true;
    }
};

// Reads the CA of every residue; false for a residue without one (or outside the atoms).
void readCaTrace(const Molecule& m, MathToolkit& tk, SplineWork& w) {
    for (int k = 0; k < w.n; ++k) {
        const int a = m.residues[k].atomCa;
        // A residue without a CA keeps the zeroed calloc position. Segments are built only from
        // intervals that splineIntervalCarriesCurve accepts, and the no-breaks build requires
        // every CA, so no fit reads such a position.
        w.hasCa[k] = a >= 0 && a < m.atomCount;
        if (w.hasCa[k]) w.ca[k] = tk.makeVec(m.atoms[a].x, m.atoms[a].y, m.atoms[a].z);
    }
}

// Samples 6k .. 6k + 5 of intervals first .. last - 1 from their coefficient rows.
void sampleIntervals(SplinePoint* out, double*** coeff, int first, int last) {
    // These are the powers of t = s/6 for s = 0 to 5. t = 1 is never evaluated, because that point
    // is sample 0 of the next interval or, at a segment's end, the CA the caller writes.
    double power[samplesPerInterval][4];
    for (int s = 0; s < samplesPerInterval; ++s) {
        const double t = static_cast<double>(s) / samplesPerInterval;
        power[s][0] = 1.0;
        power[s][1] = t;
        power[s][2] = t * t;
        power[s][3] = t * t * t;
    }
    for (int k = first; k < last; ++k) {
        for (int s = 0; s < samplesPerInterval; ++s) {
            double v[3];
            for (int a = 0; a < 3; ++a) {
                const double* c = coeff[k][a];
                v[a] = c[0] * power[s][0] + c[1] * power[s][1] + c[2] * power[s][2] +
                       c[3] * power[s][3];
            }
            // Example: interval 3 with s = 2 lands at sample 20, with t = 1/3. Only positions are
            // written here.
            Vec3& p = out[samplesPerInterval * k + s].position;
            p.x = v[0];
            p.y = v[1];
            p.z = v[2];
        }
    }
}

// Frames of samples a .. b (one unbroken segment, b - a >= 6).
void segmentFrames(SplinePoint* s, int a, int b, MathToolkit& tk) {
    // For interior samples, the tangent is the central difference and the binormal is the normal
    // of the plane through the sample and its two neighbours. b - a >= 6 keeps a + 1 <= b - 1, so
    // the two ends copy computed values.
    for (int i = a + 1; i <= b - 1; ++i) {
        const Vec3& prev = s[i - 1].position;
        const Vec3& here = s[i].position;
        const Vec3& next = s[i + 1].position;
        s[i].tangent = tk.unit(tk.diff(next, prev));
        s[i].binormal = tk.unit(tk.cross(tk.diff(next, here), tk.diff(prev, here)));
    }
    s[a].tangent = s[a + 1].tangent;
    s[a].binormal = s[a + 1].binormal;
    s[b].tangent = s[b - 1].tangent;
    s[b].binormal = s[b - 1].binormal;

    // Key binormals stay on the side of the previous one; the five samples between two keys
    // turn step by step from the first toward the second.
    for (int key = a + samplesPerInterval; key <= b; key += samplesPerInterval) {
        // Each key is compared with the previous key after that one may itself have been flipped,
        // so every key binormal in the segment stays on one side.
        const int before = key - samplesPerInterval;
        const Vec3 prev = s[before].binormal;
        Vec3 cur = s[key].binormal;
        if (tk.dot(cur, prev) < 0.0) {
            cur = tk.scale(cur, -1.0);
            s[key].binormal = cur;
        }
        Vec3 v = prev;
        for (int j = 1; j < samplesPerInterval; ++j) {
            // Each step blends the key with the last value, weighted j and 6 - j: j = 1 gives
            // unit(cur + 5 prev), and j = 5 gives unit(5 cur + v4). This overwrites the plane
            // binormals computed above.
            v = tk.unit(tk.sum(tk.scale(cur, j), tk.scale(v, samplesPerInterval - j)));
            s[before + j].binormal = v;
        }
    }
    for (int i = a; i <= b; ++i) s[i].normal = tk.cross(s[i].binormal, s[i].tangent);
}

}  // namespace

bool Molecule::splineIntervalCarriesCurve(int k) const {
    if (!atoms || !residues || k < 0 || k + 1 >= residueCount) return false;
    const int a = residues[k].atomCa;
    const int b = residues[k + 1].atomCa;
    if (a < 0 || b < 0 || a >= atomCount || b >= atomCount) return false;
    MathToolkit tk;
    const double d = tk.norm(tk.diff(tk.makeVec(atoms[b].x, atoms[b].y, atoms[b].z),
                                     tk.makeVec(atoms[a].x, atoms[a].y, atoms[a].z)));
    return d < splineBreakDistance;  // false for NaN too
}

void Molecule::buildBackboneSpline() {
    // The old spline is released first, so every early return below leaves splinePoints null and
    // splineValid false, which ensureSpline reports as false.
    std::free(splinePoints);
    splinePoints = nullptr;
    splineValid = false;
    splineResidueCount = 0;
    const int n = residueCount;
    if (!atoms || !residues || n <= 0) return;

    SplineWork w;
    SplinePoint* out =
        static_cast<SplinePoint*>(std::calloc(static_cast<size_t>(sampleCount(n)), sizeof(SplinePoint)));
    if (!out || !w.allocate(n)) {
        std::free(out);
        printf("spline: out of memory for %d residues\n", n);
        return;
    }
    MathToolkit tk;
    readCaTrace(*this, tk, w);
    for (int k = 0; k + 1 < n; ++k) w.carries[k] = splineIntervalCarriesCurve(k);

    CurveFitter fitter;
    int start = 0;
    // Example: with n = 5 and carries {T, T, F, T}, the first segment fits residues 0 to 2 into
    // samples 0 to 12. The next fits residues 3 and 4 into samples 18 to 24. Samples 13 to 17 stay
    // zero.
    for (;;) {
        while (start < n - 1 && !w.carries[start]) ++start;
        if (start >= n - 1) break;
        int end = start;
        while (end < n - 1 && w.carries[end]) ++end;
        // The fit gets end - start + 1 CAs and fills the coefficient rows of intervals start to
        // end - 1. Every segment reuses the same control buffer.
        fitter.bspline(end - start + 1, w.ca + start, w.coeff + start, w.control);
        sampleIntervals(out, w.coeff, start, end);
        out[samplesPerInterval * end].position = w.ca[end];
        // Resuming at end is enough: carries[end] is false, or end is n - 1, so the next search
        // moves on from there.
        start = end;
    }

    splinePoints = out;
    splineResidueCount = n;
    splineValid = true;
}

void Molecule::buildBackboneSplineNoBreaks() {
    const int n = residueCount;
    if (!atoms || !residues || n <= 0) return;
    // One fit spans all residues, whatever their distances. A missing CA stops the build before
    // the old spline is freed, so that spline stays in place.
    for (int k = 0; k < n; ++k) {
        if (residues[k].atomCa < 0 || residues[k].atomCa >= atomCount) {
            printf("spline: residue %d has no CA atom\n", residues[k].residueNumber);
            return;
        }
    }
    SplineWork w;
    SplinePoint* out =
        static_cast<SplinePoint*>(std::calloc(static_cast<size_t>(sampleCount(n)), sizeof(SplinePoint)));
    if (!out || !w.allocate(n)) {
        std::free(out);
        printf("spline: out of memory for %d residues\n", n);
        return;
    }
    MathToolkit tk;
    readCaTrace(*this, tk, w);
    if (n >= 2) {
        CurveFitter fitter;
        fitter.bspline(n, w.ca, w.coeff, w.control);
        sampleIntervals(out, w.coeff, 0, n - 1);
    }
    out[samplesPerInterval * (n - 1)].position = w.ca[n - 1];

    std::free(splinePoints);
    splinePoints = out;
    splineResidueCount = n;
}

void Molecule::computeSplineFrames() {
    if (!splinePoints) return;
    const int n = residueCount;
    // A table rebuilt since the spline holds a different sample count: nothing to index.
    if (n < 2 || splineResidueCount != n || !residues || !atoms) return;

    const Vec3 zero = {0.0, 0.0, 0.0};
    const int total = sampleCount(n);
    // Frames are cleared first, so samples inside gaps, which no segment visits, keep zero frames.
    for (int i = 0; i < total; ++i) {
        splinePoints[i].normal = zero;
        splinePoints[i].tangent = zero;
        splinePoints[i].binormal = zero;
    }
    MathToolkit tk;
    int start = 0;
    // Segments are found again from the current atom positions, so atoms moved since the build
    // change where the frames break. Each segment has end > start, which gives segmentFrames b - a
    // = 6(end - start) >= 6.
    for (;;) {
        while (start < n - 1 && !splineIntervalCarriesCurve(start)) ++start;
        if (start >= n - 1) break;
        int end = start;
        while (end < n - 1 && splineIntervalCarriesCurve(end)) ++end;
        segmentFrames(splinePoints, samplesPerInterval * start, samplesPerInterval * end, tk);
        start = end;
    }
}

bool Molecule::ensureSpline(bool rebuild) {
    if (!atoms || !residues || residueCount <= 0) return false;
    // The spline counts as current when it is built, not invalidated (regularizeBackbone clears
    // splineValid when it moves an atom), and sized for the present residue table. rebuild forces
    // a new build anyway.
    const bool current = splinePoints && splineValid && splineResidueCount == residueCount;
    if (current && !rebuild) return true;
    buildBackboneSpline();
    if (!splinePoints) return false;
    computeSplineFrames();
    // assignSecondaryStructure runs only after a rebuild, once positions and frames exist. The
    // result is splineValid as these steps leave it.
    assignSecondaryStructure();
    return splineValid;
}
