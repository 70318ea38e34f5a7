#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "tests/support/test_support.h"
#include "tests/surface/surface_atoms.h"

using surfacetest::makeAtom;
using testsupport::StdoutCapture;

namespace {

// A grid whose voxels are solid unless listed as empty.
void solidGrid(MolecularSurface& s, int n, const std::vector<std::vector<int>>& empty,
               double scale = 1.0) {
    surfacetest::clearedGrid(s, n, n, n);
    s.scale = scale;
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i].solid = 1;
    for (const std::vector<int>& e : empty) s.voxel(e[0], e[1], e[2]).solid = 0;
}

// Literal reference: the outside grows by full scans until nothing changes; cavities are
// labelled in scan order by a depth-first walk over face neighbours.
void referenceCavities(const MolecularSurface& s, std::vector<int>& outside,
                       std::vector<int>& label, int& count) {
    int64_t n = s.voxelCount();
    outside.assign(n, 0);
    label.assign(n, -1);
    const int corners[8][3] = {{0, 0, 0},
                               {s.dimX - 1, 0, 0},
                               {0, s.dimY - 1, 0},
                               {0, 0, s.dimZ - 1},
                               {s.dimX - 1, s.dimY - 1, 0},
                               {0, s.dimY - 1, s.dimZ - 1},
                               {s.dimX - 1, 0, s.dimZ - 1},
                               {s.dimX - 1, s.dimY - 1, s.dimZ - 1}};
    for (auto& c : corners)
        if (!s.voxel(c[0], c[1], c[2]).solid) {
            outside[s.voxelIndex(c[0], c[1], c[2])] = 1;
            break;
        }
    for (bool changed = true; changed;) {
        changed = false;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    int64_t i = s.voxelIndex(x, y, z);
                    if (outside[i] || s.grid[i].solid) continue;
                    for (int dx = -1; dx <= 1; dx++)
                        for (int dy = -1; dy <= 1; dy++)
                            for (int dz = -1; dz <= 1; dz++)
                                if (s.inGrid(x + dx, y + dy, z + dz) &&
                                    outside[s.voxelIndex(x + dx, y + dy, z + dz)] && !outside[i]) {
                                    outside[i] = 1;
                                    changed = true;
                                }
                }
    }
    count = 0;
    for (int64_t i = 0; i < n; i++) {
        if (s.grid[i].solid || outside[i] || label[i] >= 0) continue;
        std::vector<int64_t> stack = {i};
        label[i] = count;
        while (!stack.empty()) {
            int64_t v = stack.back();
            stack.pop_back();
            int x = (int)(v / ((int64_t)s.dimY * s.dimZ)), y = (int)(v / s.dimZ % s.dimY),
                z = (int)(v % s.dimZ);
            const int f[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            for (auto& o : f) {
                if (!s.inGrid(x + o[0], y + o[1], z + o[2])) continue;
                int64_t w = s.voxelIndex(x + o[0], y + o[1], z + o[2]);
                if (s.grid[w].solid || outside[w] || label[w] >= 0) continue;
                label[w] = count;
                stack.push_back(w);
            }
        }
        count++;
    }
}

void addVertex(MolecularSurface& s, double x, double y, double z, int atom, int boundary) {
    MeshVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.atom = atom;
    v.boundary = (uint8_t)boundary;
    v.outer = 1;
    MeshVertex* grown = new MeshVertex[s.vertexCount + 1];
    for (int i = 0; i < s.vertexCount; i++) grown[i] = s.vertices[i];
    grown[s.vertexCount++] = v;
    delete[] s.vertices;
    s.vertices = grown;
}

void addFace(MolecularSurface& s, int a, int b, int c) {
    MeshFace f{};
    f.vertexIndex[0] = a;
    f.vertexIndex[1] = b;
    f.vertexIndex[2] = c;
    f.outer = 1;
    MeshFace* grown = new MeshFace[s.faceCount + 1];
    for (int i = 0; i < s.faceCount; i++) grown[i] = s.faces[i];
    grown[s.faceCount++] = f;
    delete[] s.faces;
    s.faces = grown;
}

// Atoms on a sphere (golden-angle spiral) or filling a ball on a 1.5 A lattice.
std::vector<AtomRecord> hollowShell(double radius, int count) {
    std::vector<AtomRecord> atoms;
    double golden = 4 * std::atan(1.0) * (3 - std::sqrt(5.0));
    for (int i = 0; i < count; i++) {
        double z = 1 - 2 * (i + 0.5) / count, r = std::sqrt(1 - z * z), t = golden * i;
        atoms.push_back(makeAtom((float)(radius * r * std::cos(t)), (float)(radius * r * std::sin(t)),
                                 (float)(radius * z), AtomKind::OtherC));
    }
    return atoms;
}

std::vector<AtomRecord> solidBall(double radius) {
    std::vector<AtomRecord> atoms;
    for (double x = -radius; x <= radius; x += 1.5)
        for (double y = -radius; y <= radius; y += 1.5)
            for (double z = -radius; z <= radius; z += 1.5)
                if (x * x + y * y + z * z <= radius * radius)
                    atoms.push_back(makeAtom((float)x, (float)y, (float)z, AtomKind::OtherC));
    return atoms;
}

}  // namespace

TEST(CavitiesTest, SingleEnclosedVoxel) {
    // A 3 x 3 x 3 solid block with an empty centre in an empty 5 x 5 x 5 grid.
    MolecularSurface s;
    surfacetest::clearedGrid(s, 5, 5, 5);
    s.scale = 3.0;
    for (int x = 1; x <= 3; x++)
        for (int y = 1; y <= 3; y++)
            for (int z = 1; z <= 3; z++) s.voxel(x, y, z).solid = 1;
    s.voxel(2, 2, 2).solid = 0;
    ASSERT_TRUE(s.fillOutside());
    for (int64_t i = 0; i < s.voxelCount(); i++) {
        bool enclosed = s.grid[i].solid || i == s.voxelIndex(2, 2, 2);
        EXPECT_EQ(s.grid[i].inside, enclosed ? 1 : 0);
        EXPECT_EQ(s.grid[i].mark, 0);
    }
    ASSERT_TRUE(s.findCavities());
    EXPECT_EQ(s.cavityCount, 1);
    EXPECT_EQ(s.valueAt(s.voxelIndex(2, 2, 2)), 0.0f);
    EXPECT_EQ(s.voxel(2, 2, 2).mark, 1);
    EXPECT_DOUBLE_EQ(s.cavityVolumes[0], 1.0 / 27.0);
    for (int c = 1; c < MolecularSurface::maxCavities; c++) ASSERT_EQ(s.cavityVolumes[c], 0.0);

    // A shell (faces joined by edges) lines the cavity when more of its faces have a corner
    // within one voxel of a cavity voxel only than of an outside voxel only, or when none has
    // either alone and some face is next to the cavity. A vertex shared by faces of both
    // kinds keeps the flag of the last face that uses it.
    addVertex(s, 0, 0, 0, 0, 0);        // 0: next to the outside
    addVertex(s, 0, 0.4, 0, 0, 0);      // 1: next to the outside
    addVertex(s, 0.4, 0, 0, 0, 0);      // 2: next to the outside
    addVertex(s, 2.1, 2, 2, 0, 0);      // 3: rounds to the cavity voxel (2, 2, 2)
    addVertex(s, 2, 2.1, 2, 0, 0);      // 4: likewise
    addVertex(s, 2, 1.9, 2.1, 0, 0);    // 5: likewise
    addVertex(s, 4, 4, 4, 0, 0);        // 6: next to the outside
    addVertex(s, 1.9, 2, 2, 0, 0);      // 7: rounds to the cavity voxel
    addVertex(s, 2, 2, 1.9, 0, 0);      // 8: likewise
    addFace(s, 0, 1, 2);  // outer shell, outside only
    addFace(s, 1, 0, 3);  // the same shell through edge 0-1: next to both, stays outer
    addFace(s, 3, 4, 5);  // a shell of its own next to the cavity only: lines it
    addFace(s, 2, 1, 9);  // names a vertex the mesh lacks: skipped
    addFace(s, 6, 7, 8);  // alone and next to both: lines the cavity
    ASSERT_TRUE(s.markCavityFaces());
    const int faceOuter[] = {1, 1, 0, 1, 0};
    for (int f = 0; f < 5; f++) EXPECT_EQ(s.faces[f].outer, faceOuter[f]) << "face " << f;
    const int vertexOuter[] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int v = 0; v < 9; v++) EXPECT_EQ(s.vertices[v].outer, vertexOuter[v]) << "vertex " << v;
    // Faces 2 and 4 by their corners, over scale^2: (3, 4, 5) has the cross product
    // (0.01, 0.01, 0.02) and (6, 7, 8) (0.2, -0.41, 0.2).
    const double lining = 0.5 * std::sqrt(0.0006) + 0.5 * std::sqrt(0.2481);
    EXPECT_NEAR(s.cavityArea, lining / 9.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.cavityVolume, 1.0 / 27.0);
}

TEST(CavitiesTest, ConnectivityRules) {
    struct Case {
        const char* what;
        int n;
        std::vector<std::vector<int>> empty;
        std::vector<double> volumes;  // voxels per cavity, in number order
        std::vector<std::vector<int>> firstVoxels;
    };
    const Case cases[] = {
        {"diagonal gap to the outside corner", 5, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {}, {}},
        {"pocket behind a diagonal gap and an isolated voxel",
         5,
         {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}},
         {1},
         {{3, 3, 3}}},
        {"edge neighbours are two cavities, face neighbours one",
         6,
         {{0, 0, 0}, {2, 2, 2}, {3, 3, 2}, {2, 2, 4}, {2, 3, 4}},
         {1, 2, 1},
         {{2, 2, 2}, {2, 2, 4}, {3, 3, 2}}},
        {"corner neighbours are two cavities", 6, {{0, 0, 0}, {2, 2, 2}, {3, 3, 3}}, {1, 1},
         {{2, 2, 2}, {3, 3, 3}}},
    };
    for (const Case& c : cases) {
        MolecularSurface s;
        solidGrid(s, c.n, c.empty, 2.0);
        ASSERT_TRUE(s.fillOutside()) << c.what;
        ASSERT_TRUE(s.findCavities()) << c.what;
        ASSERT_EQ(s.cavityCount, (int)c.volumes.size()) << c.what;
        for (size_t k = 0; k < c.volumes.size(); k++) {
            EXPECT_DOUBLE_EQ(s.cavityVolumes[k], c.volumes[k] / 8.0) << c.what;
            const std::vector<int>& v = c.firstVoxels[k];
            EXPECT_EQ(s.valueAt(s.voxelIndex(v[0], v[1], v[2])), (float)k) << c.what;
        }
        EXPECT_EQ(s.voxel(0, 0, 0).inside, 0) << c.what;
    }
}

TEST(CavitiesTest, StartCorner) {
    // (0, 0, 0) solid and the plane x = 1 solid: the fill starts at (3, 0, 0) and the rest
    // of the plane x = 0 (15 voxels) is one cavity.
    std::vector<std::vector<int>> empty;
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++)
            for (int z = 0; z < 4; z++)
                if (x != 1 && !(x == 0 && y == 0 && z == 0)) empty.push_back({x, y, z});
    MolecularSurface s;
    solidGrid(s, 4, empty);
    ASSERT_TRUE(s.fillOutside());
    EXPECT_EQ(s.voxel(3, 0, 0).inside, 0);
    EXPECT_EQ(s.voxel(2, 3, 3).inside, 0);
    EXPECT_EQ(s.voxel(0, 3, 3).inside, 1);
    ASSERT_TRUE(s.findCavities());
    EXPECT_EQ(s.cavityCount, 1);
    EXPECT_DOUBLE_EQ(s.cavityVolumes[0], 15.0);

    // Every corner solid: no fill, every empty voxel enclosed.
    MolecularSurface t;
    solidGrid(t, 4, {{1, 1, 1}, {2, 2, 2}, {1, 2, 3}});
    StdoutCapture cap;
    ASSERT_TRUE(t.fillOutside());
    EXPECT_EQ(cap.finish(), "No init point\n");
    for (int64_t i = 0; i < t.voxelCount(); i++) EXPECT_EQ(t.grid[i].inside, 1);
    ASSERT_TRUE(t.findCavities());
    EXPECT_EQ(t.cavityCount, 3);  // no two of them share a face
    EXPECT_DOUBLE_EQ(t.cavityVolumes[0] + t.cavityVolumes[1] + t.cavityVolumes[2], 3.0);

    // No grid at all: a message and a refusal.
    MolecularSurface none;
    StdoutCapture cap2;
    EXPECT_FALSE(none.fillOutside());
    EXPECT_FALSE(none.findCavities());
    EXPECT_FALSE(none.markCavityFaces());
    EXPECT_NE(cap2.finish().find("cavities: no grid"), std::string::npos);
}

TEST(CavitiesTest, MatchesFullScanReference) {
    std::mt19937 rng(17);
    for (int round = 0; round < 6; round++) {
        MolecularSurface s;
        surfacetest::clearedGrid(s, 9, 8, 7);
        std::bernoulli_distribution solid(0.35 + 0.07 * round);
        for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i].solid = solid(rng);
        std::vector<int> outside, label;
        int count = 0;
        referenceCavities(s, outside, label, count);
        StdoutCapture cap;
        ASSERT_TRUE(s.fillOutside());
        ASSERT_TRUE(s.findCavities());
        cap.finish();
        ASSERT_EQ(s.cavityCount, count) << "round " << round;
        std::vector<int> sizes(count, 0);
        for (int64_t i = 0; i < s.voxelCount(); i++) {
            const Voxel& v = s.grid[i];
            bool enclosed = v.solid || !outside[i];
            ASSERT_EQ(v.inside, enclosed ? 1 : 0) << round << " " << i;
            ASSERT_EQ(v.mark, label[i] >= 0 ? 1 : 0);
            if (label[i] >= 0) {
                ASSERT_EQ(s.valueAt(i), (float)label[i]);
                sizes[label[i]]++;
            }
        }
        for (int c = 0; c < count; c++) EXPECT_DOUBLE_EQ(s.cavityVolumes[c], sizes[c]);
    }
}

// The outside is grown in slabs of x columns, one per thread: a tunnel that winds back and forth
// across every slab boundary, a pocket cut off from it, and random grids give the reference
// region and cavities for any number of threads.
TEST(CavitiesTest, ThreadsFindTheSameRegion) {
    std::vector<MolecularSurface*> grids;
    // The tunnel: from corner (0, 0, 0) along x in row y = 1, back in row 3, on in row 5...
    MolecularSurface* tunnel = new MolecularSurface;
    solidGrid(*tunnel, 12, {});
    for (int row = 0; row < 5; row++) {
        int y = 1 + 2 * row;
        for (int x = 1; x <= 10; x++) tunnel->voxel(x, y, 5).solid = 0;
        int x = row % 2 == 0 ? 10 : 1;  // the turn to the next row
        if (row < 4) tunnel->voxel(x, y + 1, 5).solid = 0;
    }
    tunnel->voxel(0, 0, 5).solid = 0;
    for (int z = 0; z < 5; z++) tunnel->voxel(0, 0, z).solid = 0;
    tunnel->voxel(1, 1, 4).solid = 0;   // diagonal step from the corner column into the tunnel
    tunnel->voxel(6, 6, 8).solid = 0;   // a pocket of two voxels
    tunnel->voxel(7, 6, 8).solid = 0;
    grids.push_back(tunnel);
    std::mt19937 rng(29);
    for (int round = 0; round < 4; round++) {
        MolecularSurface* r = new MolecularSurface;
        surfacetest::clearedGrid(*r, 13, 6, 9);
        r->scale = 1.0;
        std::bernoulli_distribution solid(0.4 + 0.08 * round);
        for (int64_t i = 0; i < r->voxelCount(); i++) r->grid[i].solid = solid(rng);
        grids.push_back(r);
    }
    for (size_t k = 0; k < grids.size(); k++) {
        MolecularSurface& s = *grids[k];
        std::vector<int> outside, label;
        int count = 0;
        referenceCavities(s, outside, label, count);
        if (k == 0) {
            EXPECT_EQ(outside[s.voxelIndex(10, 9, 5)], 1);  // the tunnel's far end
            EXPECT_EQ(count, 1);
        }
        for (int threads : {1, 2, 3, 5, 8}) {
            surfacethreads::setThreadLimit(threads);
            StdoutCapture cap;
            bool filled = s.fillOutside(), found = s.findCavities();
            cap.finish();
            surfacethreads::setThreadLimit(0);
            ASSERT_TRUE(filled && found);
            ASSERT_EQ(s.cavityCount, count) << k << " threads " << threads;
            int differ = 0;
            for (int64_t i = 0; i < s.voxelCount(); i++) {
                const Voxel& v = s.grid[i];
                differ += v.inside != ((v.solid || !outside[i]) ? 1 : 0);
                differ += v.mark != (label[i] >= 0 ? 1 : 0);
                if (label[i] >= 0) differ += s.valueAt(i) != (float)label[i];
            }
            EXPECT_EQ(differ, 0) << k << " threads " << threads;
        }
    }
    for (MolecularSurface* g : grids) delete g;
}

TEST(CavitiesTest, MoreCavitiesThanTheTableHolds) {
    // 1728 enclosed single voxels on a lattice of spacing 2 in a solid grid.
    std::vector<std::vector<int>> empty = {{0, 0, 0}};
    for (int x = 1; x < 25; x += 2)
        for (int y = 1; y < 25; y += 2)
            for (int z = 1; z < 25; z += 2) empty.push_back({x, y, z});
    MolecularSurface s;
    solidGrid(s, 26, empty);
    ASSERT_TRUE(s.fillOutside());
    ASSERT_TRUE(s.findCavities());
    ASSERT_EQ(s.cavityCount, 1727);  // (1, 1, 1) touches the outside corner
    for (int c = 0; c < s.cavityCount; c++) ASSERT_EQ(s.cavityVolumes[c], 1.0);
    EXPECT_EQ(s.valueAt(s.voxelIndex(23, 23, 23)), 1726.0f);
}

TEST(CavitiesTest, SurfaceMarksAndEstimates) {
    MolecularSurface s;
    surfacetest::clearedGrid(s, 3, 3, 3);
    s.scale = 2.0;
    for (int i = 0; i < 5; i++) s.grid[i].solid = 1;
    std::vector<AtomRecord> atoms(6, makeAtom(0, 0, 0));
    addVertex(s, 0, 0, 0, 1, 0);
    addVertex(s, 1, 0, 0, 2, 1);
    addVertex(s, 0, 1, 0, 3, 1);
    addVertex(s, 0, 0, 1, 4, 1);
    addVertex(s, 1, 1, 1, 42, 0);  // an atom outside the range is left alone
    addFace(s, 0, 1, 2);  // area 0.5
    addFace(s, 1, 3, 4);  // area sqrt(3) / 2
    s.faces[1].outer = 0;
    s.markSurfaceAtoms(1, 4, atoms.data());
    EXPECT_EQ(atoms[0].surfaceMark, 0);
    EXPECT_EQ(atoms[1].surfaceMark, 3);
    EXPECT_EQ(atoms[2].surfaceMark, 3);
    EXPECT_EQ(atoms[3].surfaceMark, 3);
    EXPECT_EQ(atoms[4].surfaceMark, 2);
    EXPECT_EQ(atoms[5].surfaceMark, 0);
    s.faces[0].outer = 0;
    s.markSurfaceAtoms(1, 4, atoms.data());
    EXPECT_EQ(atoms[1].surfaceMark, 1);
    EXPECT_EQ(atoms[2].surfaceMark, 2);
    s.estimateAreaVolume();
    EXPECT_DOUBLE_EQ(s.estimatedArea, 0.945 * (0.5 + std::sqrt(3.0) / 2) / 4.0);
    EXPECT_DOUBLE_EQ(s.estimatedVolume, (5 + 1.74 * 5) / 8.0);
}

TEST(CavitiesTest, HollowShellHasACavityAndASolidBallNone) {
    struct Case {
        const char* what;
        std::vector<AtomRecord> atoms;
        int cavities;
    };
    Case cases[] = {{"hollow shell", hollowShell(7.0, 420), 1},
                          {"solid ball", solidBall(6.0), 0}};
    for (Case& c : cases) {
        MolecularSurface s;
        StdoutCapture cap;
        int last = (int)c.atoms.size() - 1;
        ASSERT_TRUE(s.setupGrid(0, last, c.atoms.data(), false, false));
        ASSERT_TRUE(s.fillAtoms(0, last, false, c.atoms.data()));
        s.markBoundary();
        s.triangulateVoxels(Vms);
        s.computeNormals();
        ASSERT_GT(s.faceCount, 0);
        ASSERT_TRUE(s.fillOutside());
        ASSERT_TRUE(s.findCavities());
        ASSERT_TRUE(s.markCavityFaces());
        s.markSurfaceAtoms(0, last, c.atoms.data());
        EXPECT_EQ(s.cavityCount, c.cavities) << c.what;
        int inner = 0;
        for (int f = 0; f < s.faceCount; f++) inner += s.faces[f].outer == 0;
        if (c.cavities) {
            // The empty core: a ball of about 7 - 1.96 = 5 A radius.
            double core = 4.0 / 3.0 * 4 * std::atan(1.0) * std::pow(7.0 - 1.96, 3);
            EXPECT_NEAR(s.cavityVolumes[0], core, 0.3 * core) << c.what;
            EXPECT_DOUBLE_EQ(s.cavityVolume, s.cavityVolumes[0]);
            EXPECT_GT(inner, 0);
            EXPECT_LT(inner, s.faceCount);
            EXPECT_GT(s.cavityArea, 0);
        } else {
            EXPECT_EQ(inner, 0) << c.what;
            EXPECT_EQ(s.cavityArea, 0);
            EXPECT_EQ(s.cavityVolume, 0);
        }
        for (const AtomRecord& a : c.atoms) EXPECT_GE(a.surfaceMark, 1);
    }
}

// The command chains on a real structure: van der Waals and excluded surfaces with their
// cavities, and the depth chain.
TEST(CavitiesTest, UbiquitinChainsRunEndToEnd) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    StdoutCapture cap;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    ASSERT_NE(m.models, nullptr);
    int first = m.models[0].spans[0].firstAtom;
    int last = m.models[0].spans[m.models[0].lastSpan].lastAtom;
    MolecularSurface s;
    struct Chain {
        int kind;
        bool probe, skipH;
    };
    const Chain chains[] = {{Vms, false, false}, {Ses, true, true}};
    for (const Chain& c : chains) {
        ASSERT_TRUE(s.setupGrid(first, last, m.atoms, c.skipH, c.probe));
        ASSERT_TRUE(s.fillAtoms(first, last, c.skipH, m.atoms));
        s.markBoundary();
        if (c.kind == Ses) {
            ASSERT_TRUE(s.computeDistanceMap(0));
        }
        s.triangulateVoxels(c.kind);
        ASSERT_GT(s.faceCount, 1000);
        s.computeNormals();
        ASSERT_TRUE(s.fillOutside());
        ASSERT_TRUE(s.findCavities());
        ASSERT_TRUE(s.markCavityFaces());
        s.markSurfaceAtoms(first, last, m.atoms);
        EXPECT_GE(s.cavityCount, 0);
        EXPECT_GE(s.cavityVolume, 0);
    }
    // Depth chain.
    ASSERT_TRUE(s.setupGrid(first, last, m.atoms, true, true));
    ASSERT_TRUE(s.fillAtoms(first, last, true, m.atoms));
    s.markBoundary();
    ASSERT_TRUE(s.computeDistanceMap(1));
    ASSERT_TRUE(s.computeAtomDepth(first, last, m.atoms));
    double deepest = 0;
    int atZero = 0;
    for (int i = 0; i < s.atomDepthCount; i++) {
        ASSERT_GE(s.atomDepth[i], 0.0);
        deepest = std::max(deepest, s.atomDepth[i]);
        atZero += s.atomDepth[i] == 0;
    }
    EXPECT_GT(deepest, 5.0);
    EXPECT_LT(deepest, 20.0);
    std::string out = cap.finish();
    EXPECT_EQ(out.find("No init point"), std::string::npos);
    EXPECT_NE(out.find("sf    3.000 box"), std::string::npos) << out;
}
