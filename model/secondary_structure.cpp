// Secondary structure from the C-alpha trace: helix windows and strand pairs scored by
// Gaussian likelihoods, turns from short CA spans; and two older assigners.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "model/ss_matrix.h"

namespace {

// CA positions of the residue table, widened to double; has[k] is 0 for a residue whose
// CA is missing (its position is then never read).
struct CaTrace {
    int n = 0;
    std::vector<Vec3> p;
    std::vector<uint8_t> has;

    // Without a residue table n is 0, so every assigner loop does nothing. A CA index outside the
    // atom array leaves has at 0.
    explicit CaTrace(const Molecule& m) {
        n = m.residues ? m.residueCount : 0;
        if (n < 0) n = 0;
        p.assign(static_cast<size_t>(n), Vec3{0.0, 0.0, 0.0});
        has.assign(static_cast<size_t>(n), 0);
        for (int k = 0; k < n; ++k) {
            int a = m.residues[k].atomCa;
            if (!m.atoms || a < 0 || a >= m.atomCount) continue;
            p[k] = Vec3{m.atoms[a].x, m.atoms[a].y, m.atoms[a].z};
            has[k] = 1;
        }
    }

    // Residues first .. last all have a CA (caller keeps the range inside the table).
    bool all(int first, int last) const {
        for (int k = first; k <= last; ++k)
            if (!has[k]) return false;
        return true;
    }
};

// A dihedral shifted by half a turn, so that a right-handed helix reads near 230.
double shifted(double degrees) { return degrees > 180.0 ? degrees - 180.0 : degrees + 180.0; }

// Both ends are inclusive.
bool inRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Only helix and strand stop a turn. Residues already marked as turns do not, so turns of
// different lengths can overlap.
bool blocks(int8_t code) {
    return code == SecondaryStructureCode::Helix || code == SecondaryStructureCode::Strand;
}

// Turn spans of `length` CA steps: residue i and i + length within 7 A and no helix or
// strand residue between them.
void markTurns(ResidueRecord* res, const CaTrace& t, int length) {
    MathToolkit tk;
    // i + length must be a valid index, hence i < n - length.
    for (int i = 0; i < t.n - length; ++i) {
        if (!t.all(i, i + length)) continue;
        bool free = true;
        for (int k = i + 1; k < i + length; ++k)
            if (blocks(res[k].ssCode)) free = false;
        if (!free) continue;
        if (tk.norm(tk.diff(t.p[i], t.p[i + length])) > 7.0) continue;
        // Only the inner residues are marked, never the two ends: length 3 marks i + 1 and i + 2.
        for (int k = i + 1; k < i + length; ++k) res[k].ssCode = SecondaryStructureCode::Turn;
    }
}

// Mean and SD of the nine scored strand features of each pair class: s0 s1 s2 s3 s4 s7 s8
// s9 s13.
const double strandMean[4][9] = {
    {5.005258, 4.812388, 5.021389, 8.549857, 7.358543, 0.1, 1.56, 1.56, 0.12},
    {4.900784, 4.863861, 4.999239, 7.266375, 8.554238, 3.03, 1.59, 1.59, 3.06},
    {8.365075, 4.491176, 7.735837, 5.339629, 5.320091, 0.18, 1.68, 1.45, 2.97},
    {6.914873, 5.235785, 8.768489, 4.648967, 4.58217, 2.86, 1.7, 1.44, 0.27},
};
// Indexed [class][feature] in the same feature order as strandMean.
const double strandSd[4][9] = {
    {0.506992, 0.277813, 0.463843, 0.386039, 0.769766, 0.210566, 0.091175, 0.11038, 0.345},
    {0.495829, 0.281285, 0.489831, 0.769988, 0.366858, 0.241717, 0.109177, 0.088545, 0.3165},
    {0.391946, 0.316595, 1.051334, 0.412897, 0.388383, 0.238441, 0.108726, 0.110183, 0.391},
    {0.686441, 0.297945, 0.421034, 0.543513, 0.527419, 0.262468, 0.112229, 0.105024, 0.4407},
};
// The smallest product of the nine Gaussian factors that accepts a pair of each class.
const double strandThreshold[4] = {5e-6, 5e-7, 1e-5, 3e-5};

// Per-residue vectors of the strand scan: plane normal, backward direction, CA angle and
// the dihedral starting at the residue.
struct StrandFrame {
    // Unit normal of the plane through the previous, current and next CA.
    Vec3 normal;
    // Difference between the previous and next CA positions.
    Vec3 back;
    // Angle at this CA between the directions to its two neighbours, compared in radians in the
    // scan.
    double caAngle;
    // CA dihedral k-1 .. k+2, or 0 when k + 2 has no CA or lies beyond the table.
    double dihedral;
};

}  // namespace

// Needs a residue table. Every residue is reset to coil, then helices are marked, then strands
// (which may overwrite helix codes). The accepted pair scores go into ssMatrix, and turns are
// marked last only where no helix or strand lies between the span ends.
void Molecule::assignSecondaryStructure() {
    MathToolkit tk;
    const CaTrace t(*this);
    const int n = t.n;
    ResidueRecord* res = residues;
    auto d = [&](int k, int l) { return tk.norm(tk.diff(t.p[k], t.p[l])); };

    for (int k = 0; k < n; ++k) res[k].ssCode = SecondaryStructureCode::Coil;

    // Helix windows i - 1 .. i + 4.
    for (int i = 1; i < n - 4; ++i) {
        // The window needs CAs i-1 .. i+4, so i runs from 1 to n - 5.
        if (!t.all(i - 1, i + 4)) continue;
        // These cheap tests run before the seven-factor score. !(x <= 6.6) also rejects a NaN
        // distance.
        if (!(d(i, i + 3) <= 6.6)) continue;
        if (!inRange(d(i + 1, i + 2), 3.4, 4.2)) continue;
        // Features: three distances spanning three residues, one spanning five, and three
        // consecutive CA dihedrals shifted by 180.
        double h[7] = {
            d(i - 1, i + 2),
            d(i, i + 3),
            d(i + 1, i + 4),
            d(i - 1, i + 4),
            shifted(tk.dihedral(t.p[i - 1], t.p[i], t.p[i + 1], t.p[i + 2])),
            shifted(tk.dihedral(t.p[i], t.p[i + 1], t.p[i + 2], t.p[i + 3])),
            shifted(tk.dihedral(t.p[i + 1], t.p[i + 2], t.p[i + 3], t.p[i + 4])),
        };
        static const double mean[7] = {5.177662, 5.150089, 5.18184, 8.64634,
                                       230.44893, 229.593231, 229.379739};
        static const double sd[7] = {0.297962, 0.276835, 0.305942, 0.352136,
                                     8.135139, 7.403763, 8.548291};
        double w = 1.0;
        // w is the product of the seven factors from tk.gauss, each with its feature's SD and
        // mean. Only residues i .. i+3 are marked, not the window ends.
        for (int f = 0; f < 7; ++f) w *= tk.gauss(h[f], sd[f], mean[f]);
        if (w > 0.0002)
            for (int k = i; k <= i + 3; ++k) res[k].ssCode = SecondaryStructureCode::Helix;
    }

    // Strand pairs (i, j), j - i >= 3, i - 1 .. i + 2 and j - 1 .. j + 1 with a CA, CA
    // within 7.8 A. The grid search yields exactly the pairs that pass the distance test;
    // the per-residue parts of the features are computed once per residue.
    std::vector<StrandFrame> frame(static_cast<size_t>(n));
    std::vector<uint8_t> usable(static_cast<size_t>(n), 0);
    // Frames need CAs at k-1, k and k+1, so the chain ends and residues next to a missing CA stay
    // unusable.
    for (int k = 1; k < n - 1; ++k) {
        if (!t.all(k - 1, k + 1)) continue;
        Vec3 toPrev = tk.diff(t.p[k - 1], t.p[k]);
        Vec3 toNext = tk.diff(t.p[k + 1], t.p[k]);
        StrandFrame& f = frame[k];
        f.normal = tk.unit(tk.cross(toPrev, toNext));
        f.back = tk.diff(t.p[k - 1], t.p[k + 1]);
        f.caAngle = tk.angle(toPrev, toNext);
        f.dihedral = k + 2 < n && t.has[k + 2]
                         ? tk.dihedral(t.p[k - 1], t.p[k], t.p[k + 1], t.p[k + 2])
                         : 0.0;
        usable[k] = 1;
    }
    std::vector<ClosePair> close;
    findClosePairs(t.p.data(), usable.data(), n, 7.8, 3, close);

    // atan(1) is pi / 4, so this is pi / 2.
    const double halfPi = 4.0 * std::atan(1.0) / 2.0;
    std::vector<SsPairScore> accepted;
    for (const ClosePair& pr : close) {
        const int i = pr.i, j = pr.j;
        // The features read CAs up to i + 2 and j + 1, and the frames of i and j.
        if (i >= n - 4 || j >= n - 1 || !t.has[i + 2]) continue;
        const StrandFrame& fi = frame[i];
        const StrandFrame& fj = frame[j];
        // The range 1.57 to 2.7 rad is roughly 90 to 155 degrees.
        if (!inRange(fi.caAngle, 1.57, 2.7) || !inRange(fj.caAngle, 1.57, 2.7)) continue;
        Vec3 lij = tk.diff(t.p[i], t.p[j]);
        double s6 = tk.angle(fi.back, fj.back);
        double s7 = tk.angle(fi.normal, lij);
        // s6 under pi/2 means the two chains run the same way. s7 compares i's plane normal with
        // the i-j line. For example, s6 0.3 and s7 2.0 give class 1.
        int cls = s6 < halfPi ? (s7 < halfPi ? 0 : 1) : (s7 < halfPi ? 2 : 3);

        double s1 = d(i, j);
        static const double s1Lo[4] = {3.8, 3.8, 3.2, 3.4};
        static const double s1Hi[4] = {6.2, 6.2, 6.0, 6.4};
        // s1, the i-j CA distance, must fall in its class's window: class 2 accepts 3.2 to 6.0 A.
        if (!inRange(s1, s1Lo[cls], s1Hi[cls])) continue;
        double s0 = d(i - 1, j - 1), s2 = d(i + 1, j + 1);
        double s3 = d(i - 1, j + 1), s4 = d(i + 1, j - 1);
        // Each class checks one diagonal: class 0 tests s3 (i-1 to j+1), class 1 tests s4 (i+1 to
        // j-1), class 2 tests s0 and class 3 tests s2.
        bool crossOk = cls == 0 ? inRange(s3, 6.6, 10.0)
                     : cls == 1 ? inRange(s4, 6.6, 9.8)
                     : cls == 2 ? inRange(s0, 6.4, 9.7)
                                : inRange(s2, 6.4, 9.8);
        if (!crossOk) continue;
        double s10 = fi.dihedral;
        // The dihedral starting at i must avoid a class-specific band: class 0 rejects values
        // strictly between 30 and 100.
        bool turnOk = cls == 0 ? (s10 <= 30.0 || s10 >= 100.0)
                    : cls == 1 ? (s10 <= 50.0 || inRange(s10, 100.0, 310.0))
                    : cls == 2 ? (s10 <= 0.0 || s10 >= 80.0)
                               : (s10 <= 50.0 || s10 >= 100.0);
        if (!turnOk) continue;
        double s5 = tk.angle(fi.normal, fj.normal);
        // Classes 0 and 1 need nearly parallel CA planes; classes 2 and 3 need a larger angle
        // between the normals.
        bool planeOk = cls == 0 ? s5 <= 1.0 : cls == 1 ? s5 <= 1.2 : cls == 2 ? s5 >= 1.6 : s5 >= 1.0;
        if (!planeOk) continue;

        // The order matches the columns of strandMean and strandSd: s0 to s4, s7, the angles of
        // i's and j's back vectors to the i-j line, and j's normal to that line.
        double s[9] = {s0, s1, s2, s3, s4, s7, tk.angle(fi.back, lij), tk.angle(fj.back, lij),
                       tk.angle(fj.normal, lij)};
        double w = 1.0;
        for (int f = 0; f < 9; ++f) w *= tk.gauss(s[f], strandSd[cls][f], strandMean[cls][f]);
        // The negated test also drops a NaN product. The pair's stored score is log(w).
        if (!(w > strandThreshold[cls])) continue;
        res[i].ssCode = SecondaryStructureCode::Strand;
        res[j].ssCode = SecondaryStructureCode::Strand;
        accepted.push_back({i, j, std::log(w)});
    }

    // The previous matrix is released first. If creation fails, ssMatrix stays null after the
    // message.
    std::free(ssMatrix);
    ssMatrix = SsMatrix::create(n, accepted.data(), static_cast<int>(accepted.size()));
    if (!ssMatrix) printf("pair score matrix: out of memory\n");

    // Turns come last so they never overwrite a helix or strand, using spans of 3, 4 and 5 steps.
    markTurns(res, t, 3);
    markTurns(res, t, 4);
    markTurns(res, t, 5);
}

// Local unit frames from neighbouring CAs are compared by dot products. Helices come from frames
// three apart, strands from close pairs, and turns from spans of 2 to 5 steps.
void Molecule::assignSecondaryStructureOld() {
    MathToolkit tk;
    const CaTrace t(*this);
    const int n = t.n;
    ResidueRecord* res = residues;

    for (int k = 0; k < n; ++k) res[k].ssCode = SecondaryStructureCode::Coil;

    // Local frame of every residue whose two neighbours have a CA.
    struct Frame {
        Vec3 a, b, nrm, w;
    };
    std::vector<Frame> f(static_cast<size_t>(n));
    std::vector<uint8_t> framed(static_cast<size_t>(n), 0);
    for (int k = 1; k < n - 1; ++k) {
        if (!t.all(k - 1, k + 1)) continue;
        Frame& q = f[k];
        // a and b are the unit directions of the incoming and outgoing CA steps. nrm is the unit
        // difference between them, and w is the cross product of nrm and a.
        q.a = tk.unit(tk.diff(t.p[k], t.p[k - 1]));
        q.b = tk.unit(tk.diff(t.p[k + 1], t.p[k]));
        q.nrm = tk.unit(tk.diff(q.a, q.b));
        q.w = tk.cross(q.nrm, q.a);
        framed[k] = 1;
    }
    auto d = [&](int k, int l) { return tk.norm(tk.diff(t.p[k], t.p[l])); };

    for (int i = 1; i < n - 4; ++i) {
        int j = i + 3;
        if (!t.all(i - 1, i + 4)) continue;
        const Frame &fi = f[i], &fj = f[j];
        // Frames three apart must agree on w, nrm and both step directions, and CAs i and i+3 must
        // lie within 6.03 A.
        if (tk.dot(fi.w, fj.w) > 0.45 && tk.dot(fi.nrm, fj.nrm) > 0.1 && d(i, j) < 6.03 &&
            tk.dot(fi.a, fj.a) > 0.0 && tk.dot(fi.b, fj.b) > 0.0)
            for (int k = i; k <= i + 3; ++k) res[k].ssCode = SecondaryStructureCode::Helix;
    }

    // Strand pairs within 6.15 A: opposite-running from j - i = 5, same-running from 21.
    std::vector<ClosePair> close;
    // Pairs must be at least 5 residues apart and within 6.15 A.
    findClosePairs(t.p.data(), framed.data(), n, 6.15, 5, close);
    for (const ClosePair& pr : close) {
        const int i = pr.i, j = pr.j;
        if (!(d(i, j) < 6.15)) continue;
        const Frame &fi = f[i], &fj = f[j];
        double ww = tk.dot(fi.w, fj.w), nn = tk.dot(fi.nrm, fj.nrm);
        double aa = tk.dot(fi.a, fj.a), bb = tk.dot(fi.b, fj.b);
        // Opposite-running pairs need both step directions reversed. Same-running pairs also need
        // j - i of at least 21.
        bool opposite = ww < -0.25 && nn > 0.4 && aa < -0.35 && bb < -0.35;
        bool same = j - i >= 21 && ww > 0.25 && nn > 0.4 && aa > 0.35 && bb > 0.35;
        if (opposite || same) {
            res[i].ssCode = SecondaryStructureCode::Strand;
            res[j].ssCode = SecondaryStructureCode::Strand;
        }
    }

    markTurns(res, t, 2);
    markTurns(res, t, 3);
    markTurns(res, t, 4);
    markTurns(res, t, 5);
}

// Residue i is classified from the six CA distances among i-2 .. i+2. Residues within two of
// either end, or with a CA missing in the window, stay coil.
void Molecule::assignSecondaryStructureByDistances() {
    const CaTrace t(*this);
    const int n = t.n;
    for (int k = 0; k < n; ++k) residues[k].ssCode = SecondaryStructureCode::Coil;
    for (int i = 2; i < n - 2; ++i) {
        if (!t.all(i - 2, i + 2)) continue;
        residues[i].ssCode = static_cast<int8_t>(classifyByCaDistances(
            caDistance(i - 2, i), caDistance(i - 2, i + 1), caDistance(i - 2, i + 2),
            caDistance(i - 1, i + 1), caDistance(i - 1, i + 2), caDistance(i, i + 2)));
    }
}

// The arguments are the distances (i-2,i), (i-2,i+1), (i-2,i+2), (i-1,i+1), (i-1,i+2) and (i,i+2).
// Helix needs all six within 2.1 A of the helix profile and strand all within 1.42 A of the
// extended one. Otherwise c under 8 A gives a turn: c 7.5 with the rest off both profiles gives
// turn.
int Molecule::classifyByCaDistances(double a, double b, double c, double d, double e, double f) {
    if (std::fabs(c - 6.37) < 2.1 && std::fabs(b - 5.18) < 2.1 && std::fabs(e - 5.18) < 2.1 &&
        std::fabs(a - 5.45) < 2.1 && std::fabs(d - 5.45) < 2.1 && std::fabs(f - 5.45) < 2.1)
        return SecondaryStructureCode::Helix;
    if (std::fabs(c - 13.0) < 1.42 && std::fabs(b - 10.4) < 1.42 && std::fabs(e - 10.4) < 1.42 &&
        std::fabs(a - 6.1) < 1.42 && std::fabs(d - 6.1) < 1.42 && std::fabs(f - 6.1) < 1.42)
        return SecondaryStructureCode::Strand;
    if (c < 8.0) return SecondaryStructureCode::Turn;
    return SecondaryStructureCode::Coil;
}

// Returns -1 for an out-of-range residue or a missing CA. Differences are taken in float and
// summed in double.
double Molecule::caDistance(int r1, int r2) {
    if (!residues || !atoms || r1 < 0 || r2 < 0 || r1 >= residueCount || r2 >= residueCount)
        return -1.0;
    int a = residues[r1].atomCa, b = residues[r2].atomCa;
    if (a < 0 || b < 0 || a >= atomCount || b >= atomCount) return -1.0;
    float dx = atoms[a].x - atoms[b].x;
    float dy = atoms[a].y - atoms[b].y;
    float dz = atoms[a].z - atoms[b].z;
    return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                     static_cast<double>(dz) * dz);
}
