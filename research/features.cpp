// Per-residue backbone geometry (dihedrals, lengths and angles from a CA trace or a full
// backbone), feature files, and the nearest elements or loops of helix and strand residues.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/molecule.h"
#include "numerics/input_file.h"
#include "research/research_records.h"
#include "research/text_fields.h"

namespace {

constexpr double unsetAngle = -360.0;
constexpr double unsetLength = -1.0;
constexpr double farDistance = 1000000.0;     // unset nearest-element distance
constexpr double noCandidate = 100000000.0;   // a segment without a residue far enough
constexpr int minSeparation = 4;              // residue indices apart

void setUnset(FeatureRecord& f) {
    f.geometry[0] = f.geometry[1] = f.geometry[2] = unsetAngle;
    f.geometry[3] = f.geometry[4] = f.geometry[5] = unsetLength;
    f.geometry[6] = f.geometry[7] = f.geometry[8] = unsetAngle;
}

// Atom index if it lies in the atom table, else -1.
int validAtom(const Molecule& m, int atom) { return atom >= 0 && atom < m.atomCount ? atom : -1; }

Vec3 atomPos(const Molecule& m, int atom) {
    const AtomRecord& a = m.atoms[atom];
    return Vec3{a.x, a.y, a.z};
}

double toDegrees(double radians) { return radians * 180.0 / (4.0 * std::atan(1.0)); }

// Dihedral of atoms p0..p3, |C| and the angle between B and C, into the three entries when
// all atoms exist and |A|, |B|, |C| lie in [lo, hi]. A, B, C are given as atom pairs (u - v).
struct Group {
    int atoms[4];
    int a[2], b[2], c[2];     // vector = atom[x[0]] - atom[x[1]] (indices into atoms)
    int dihedralEntry, lengthEntry, angleEntry;
};

void applyGroup(const Molecule& m, const Group& g, double lo, double hi, FeatureRecord& f) {
    for (int k = 0; k < 4; ++k)
        if (g.atoms[k] < 0) return;
    MathToolkit mt;
    Vec3 p[4];
    for (int k = 0; k < 4; ++k) p[k] = atomPos(m, g.atoms[k]);
    Vec3 A = mt.diff(p[g.a[0]], p[g.a[1]]);
    Vec3 B = mt.diff(p[g.b[0]], p[g.b[1]]);
    Vec3 C = mt.diff(p[g.c[0]], p[g.c[1]]);
    double la = mt.norm(A);
    double lb = mt.norm(B);
    double lc = mt.norm(C);
    if (la < lo || la > hi || lb < lo || lb > hi || lc < lo || lc > hi) return;
    const AtomRecord* q[4];
    for (int k = 0; k < 4; ++k) q[k] = &m.atoms[g.atoms[k]];
    f.geometry[g.dihedralEntry] = mt.dihedralF(q[0]->x, q[0]->y, q[0]->z, q[1]->x, q[1]->y,
                                               q[1]->z, q[2]->x, q[2]->y, q[2]->z, q[3]->x,
                                               q[3]->y, q[3]->z);
    f.geometry[g.lengthEntry] = lc;
    f.geometry[g.angleEntry] = toDegrees(mt.angle(B, C));
}

// One line (the line break removed, at most maxFeatureLine characters kept); false at the
// end of the file.
constexpr size_t maxFeatureLine = 65536;

bool readWholeLine(FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < maxFeatureLine) line.push_back(static_cast<char>(c));
    }
    return any;
}

bool blankLine(const std::string& line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

}  // namespace

void Molecule::computeFeatures(int type) {
    std::free(features);
    features = nullptr;
    featureCount = 0;
    int n = residues ? residueCount : 0;
    if (n <= 0) {
        if (type != 1 && type != 3) std::printf("should be 1 or 3 other than %d\n", type);
        return;
    }
    features = static_cast<FeatureRecord*>(std::calloc(n, sizeof(FeatureRecord)));
    if (!features) {
        std::printf("features: out of memory for %d residues\n", n);
        return;
    }
    featureCount = n;
    for (int i = 0; i < n; ++i) setUnset(features[i]);

    if (type == 1) {
        // Atoms 0..3: CA(i-1), CA(i), CA(i+1), CA(i+2).
        const Group ca{{0, 0, 0, 0}, {1, 0}, {1, 2}, {3, 2}, 0, 3, 6};
        for (int i = 1; i <= n - 3; ++i) {
            Group g = ca;
            for (int k = 0; k < 4; ++k) g.atoms[k] = validAtom(*this, residues[i - 1 + k].atomCa);
            applyGroup(*this, g, 1.0, 8.0, features[i]);
        }
    } else if (type == 3) {
        for (int i = 0; i < n; ++i) {
            const ResidueRecord& r = residues[i];
            int n0 = validAtom(*this, r.atomN);
            int ca0 = validAtom(*this, r.atomCa);
            int c0 = validAtom(*this, r.atomC);
            if (i > 0) {
                // C(i-1), N(i), CA(i), C(i): A = N - C(i-1), B = CA - N, C = CA - C.
                Group phi{{validAtom(*this, residues[i - 1].atomC), n0, ca0, c0},
                          {1, 0}, {2, 1}, {2, 3}, 0, 5, 8};
                applyGroup(*this, phi, 0.5, 4.0, features[i]);
            }
            if (i + 1 < n) {
                int n1 = validAtom(*this, residues[i + 1].atomN);
                int ca1 = validAtom(*this, residues[i + 1].atomCa);
                // N(i), CA(i), C(i), N(i+1): A = CA - N, B = CA - C, C = N(i+1) - C.
                Group psi{{n0, ca0, c0, n1}, {1, 0}, {1, 2}, {3, 2}, 1, 3, 6};
                applyGroup(*this, psi, 0.5, 4.0, features[i]);
                // CA(i), C(i), N(i+1), CA(i+1): A = CA - C, B = C - N(i+1), C = CA(i+1) - N(i+1).
                Group omega{{ca0, c0, n1, ca1}, {0, 1}, {1, 2}, {3, 2}, 2, 4, 7};
                applyGroup(*this, omega, 0.5, 4.0, features[i]);
            }
        }
    } else {
        std::printf("should be 1 or 3 other than %d\n", type);
    }
}

bool Molecule::readFeatureFile(const char* path) {
    FILE* f = path ? openInputFile(path) : nullptr;
    if (!f) {
        std::printf("No featfile %s%s\n", path ? path : "", path ? inputRefusalNote().c_str() : "");
        return false;
    }
    std::string line;
    int count = -1;
    if (readWholeLine(f, line)) {
        const char* p = line.c_str();
        if (!researchtext::parseInt(p, count)) count = -1;
    }
    if (count < 0) {
        std::printf("featfile %s: no record count\n", path);
        std::fclose(f);
        return false;
    }
    // The array grows with the lines actually read, so an absurd count costs no memory.
    int capacity = count < 1024 ? count : 1024;
    FeatureRecord* records = nullptr;
    if (capacity > 0) {
        records = static_cast<FeatureRecord*>(std::calloc(capacity, sizeof(FeatureRecord)));
        if (!records) {
            std::printf("featfile %s: out of memory\n", path);
            std::fclose(f);
            return false;
        }
    }
    int stored = 0;
    int lineNumber = 1;
    bool ok = true;
    while (stored < count && readWholeLine(f, line)) {
        ++lineNumber;
        if (blankLine(line)) continue;
        float v[24];
        int got = 0;
        const char* p = line.c_str();
        while (got < 24 && researchtext::parseFloat(p, v[got])) ++got;
        if (got < 24) {
            std::printf("featfile %s line %d: %d of 24 numbers\n", path, lineNumber, got);
            ok = false;
            break;
        }
        if (stored == capacity) {
            int next = capacity > count / 2 ? count : capacity * 2;
            FeatureRecord* grown =
                static_cast<FeatureRecord*>(std::realloc(records, sizeof(FeatureRecord) * next));
            if (!grown) {
                std::printf("featfile %s: out of memory\n", path);
                ok = false;
                break;
            }
            records = grown;
            capacity = next;
        }
        FeatureRecord& r = records[stored++];
        for (int k = 0; k < 3; ++k) r.position[k] = v[k];
        for (int k = 0; k < 9; ++k) r.geometry[k] = v[3 + k];
        for (int k = 0; k < 12; ++k) r.values[k] = v[12 + k];
    }
    std::fclose(f);
    if (ok && stored < count) {
        std::printf("featfile %s: %d of %d records\n", path, stored, count);
        ok = false;
    }
    if (!ok) {
        std::free(records);
        return false;
    }
    std::free(features);
    features = records;
    featureCount = count;
    return true;
}

void Molecule::buildSseGeometry() {
    std::free(sseGeometry);
    sseGeometry = nullptr;
    int n = residues ? residueCount : 0;
    if (n <= 0) return;
    sseGeometry = static_cast<SseGeometry*>(std::malloc(sizeof(SseGeometry) * n));
    if (!sseGeometry) {
        std::printf("element geometry: out of memory for %d residues\n", n);
        return;
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            sseGeometry[i].nearestDistance[k] = farDistance;
            sseGeometry[i].nearestResidue[k] = -1;
        }
    int elements = sseList ? sseCount : 0;

    // Segments: the usable elements in order with the loops between them. An element must
    // lie inside the residue table and after the element before it.
    struct Segment {
        int first, last;
        char type;      // 'H', 'E', or 'L' for a loop
    };
    Segment* segments = static_cast<Segment*>(std::malloc(sizeof(Segment) * (2 * elements + 1)));
    if (!segments) {
        std::printf("element geometry: out of memory\n");
        return;
    }
    int segmentCount = 0;
    int next = 0;   // first residue not yet in a segment
    for (int e = 0; e < elements; ++e) {
        const SseRecord& s = sseList[e];
        if (s.firstResidue < next || s.lastResidue < s.firstResidue || s.lastResidue >= n) {
            std::printf("element %d (residues %d-%d) passed over\n", e, s.firstResidue,
                        s.lastResidue);
            continue;
        }
        if (s.firstResidue > next) segments[segmentCount++] = Segment{next, s.firstResidue - 1, 'L'};
        segments[segmentCount++] = Segment{s.firstResidue, s.lastResidue, s.type};
        next = s.lastResidue + 1;
    }
    if (segmentCount > 0 && next < n) segments[segmentCount++] = Segment{next, n - 1, 'L'};

    MathToolkit mt;
    auto ca = [this](int r) { return validAtom(*this, residues[r].atomCa); };
    for (int e = 0; e < segmentCount; ++e) {
        const Segment& el = segments[e];
        if (el.type != 'H' && el.type != 'E') continue;
        for (int k = el.first; k <= el.last; ++k) {
            SseGeometry& g = sseGeometry[k];
            int ak = ca(k);
            if (ak < 0) continue;
            Vec3 pk = atomPos(*this, ak);
            for (int s = 0; s < segmentCount; ++s) {
                const Segment& seg = segments[s];
                if (seg.first == el.first || seg.last == el.last) continue;
                double best = noCandidate;
                int bestResidue = -1;
                for (int r = seg.first; r <= seg.last; ++r) {
                    if (r - k < minSeparation && k - r < minSeparation) continue;
                    int ar = ca(r);
                    if (ar < 0) continue;
                    double d = mt.distance(atomPos(*this, ar), pk);
                    if (d < best) {
                        best = d;
                        bestResidue = r;
                    }
                }
                if (bestResidue < 0) continue;
                int m = 0;
                while (m < 4 && g.nearestDistance[m] < best) ++m;
                if (m >= 4) continue;
                for (int j = 3; j > m; --j) {
                    g.nearestDistance[j] = g.nearestDistance[j - 1];
                    g.nearestResidue[j] = g.nearestResidue[j - 1];
                }
                g.nearestDistance[m] = best;
                g.nearestResidue[m] = bestResidue;
            }
        }
    }
    std::free(segments);
}
