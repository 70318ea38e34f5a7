// The level of detail of surface meshes for drawing: clusters grown within a tolerance,
// kept to one atom and side, and the choice of level by the projected scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "surface/parallel.h"
#include "surface/surface_detail.h"
#include "tests/surface/mesh_checks.h"
#include "tests/surface/surface_chain.h"

namespace {

using meshchecks::setMesh;

// Two square sheets of n x n vertices, one grid unit apart in x and y, facing each other:
// z = 0 looking up (+z, wound counter-clockwise from above) and z = gap looking down.
void facingSheets(MolecularSurface& s, int n, double gap) {
    std::vector<MeshVertex> v;
    std::vector<std::array<int, 3>> f;
    for (int sheet = 0; sheet < 2; ++sheet) {
        const int base = (int)v.size();
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                MeshVertex m{};
                m.x = x, m.y = y, m.z = sheet * gap;
                m.normal = {0, 0, sheet ? -1.0f : 1.0f};
                m.atom = sheet;
                m.outer = 1;
                v.push_back(m);
            }
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x) {
                const int a = base + y * n + x, b = a + 1, c = a + n, d = c + 1;
                if (sheet == 0) f.push_back({a, b, d}), f.push_back({a, d, c});
                else f.push_back({a, d, b}), f.push_back({a, c, d});
            }
    }
    setMesh(s, v, f);
}

// 1ubq's van der Waals surface over its first model.
void buildUbiquitinVdw(MolecularSurface& s) {
    const std::vector<AtomRecord> atoms = surfacechain::firstModel("1ubq.pdb");
    ASSERT_FALSE(atoms.empty());
    ASSERT_TRUE(surfacechain::build(s, atoms, Vms));
}

// Faces with three distinct corners in range, none repeated with the same winding.
void expectCleanFaces(const SurfaceDetail& d) {
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen;
    for (size_t t = 0; t < d.triangles.size(); t += 3) {
        uint32_t a = d.triangles[t], b = d.triangles[t + 1], c = d.triangles[t + 2];
        ASSERT_LT(std::max({a, b, c}), d.vertexCount());
        ASSERT_TRUE(a != b && b != c && a != c) << t / 3;
        while (a > b || a > c) std::tie(a, b, c) = std::make_tuple(b, c, a);
        EXPECT_TRUE(seen.insert({a, b, c}).second) << "repeated face " << t / 3;
    }
}

// Facing sheets closer than a cell never merge: every vertex stays on its sheet, with its
// sheet's normal and atom, and flat sheets shrink to a few large faces facing as before.
TEST(SurfaceDetail, FacingSheetsStayApartAndFlatPartsCollapse) {
    MolecularSurface s;
    facingSheets(s, 65, 0.4);
    for (int level : {1, 5, 10}) {
        SCOPED_TRACE(level);
        const SurfaceLevel l = surfaceDetailLevels()[level];
        const int cell = l.cell;
        SurfaceDetail d;
        ASSERT_TRUE(buildSurfaceDetail(s, cell, l.tolerance, d, level));
        EXPECT_EQ(d.cell, cell);
        EXPECT_EQ(d.level, level);
        EXPECT_LE(d.deviation, 1e-6);
        expectCleanFaces(d);
        EXPECT_LT(d.triangleCount() * cell * cell, (size_t)s.faceCount * 2);
        for (size_t i = 0; i < d.vertexCount(); ++i) {
            const float z = d.positions[3 * i + 2];
            const int sheet = z > 0.2f;
            EXPECT_NEAR(z, sheet * 0.4f, 1e-5) << i;
            EXPECT_EQ(d.atoms[i], sheet);
            EXPECT_FLOAT_EQ(d.normals[3 * i + 2], sheet ? -1.0f : 1.0f);
        }
        // Each face keeps its sheet's side: wound counter-clockwise seen along its normal.
        for (size_t t = 0; t < d.triangles.size(); t += 3) {
            const float* p[3];
            for (int k = 0; k < 3; ++k) p[k] = &d.positions[3 * d.triangles[t + k]];
            const float cross = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) -
                                (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
            EXPECT_GT(cross * d.normals[3 * d.triangles[t] + 2], 0) << t / 3;
        }
    }
}

// The van der Waals surface of 1ubq: each level keeps every vertex within its tolerance,
// has fewer faces the coarser it is, leaves no face facing the other way, keeps the outer
// surface and the marked inner part apart, and takes colours from the vertices it stands for
// (the atom they all lie on, the mean of the potentials they hold when drawn).
TEST(SurfaceDetail, MolecularSurfaceLevelsKeepTheirToleranceSidesAndColours) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    MolecularSurface s;
    buildUbiquitinVdw(s);
    if (HasFatalFailure()) return;
    ASSERT_GT(s.faceCount, kDetailMinFaces);
    // A potential rising along x, and the vertices left of the middle marked as off the outer
    // surface.
    const MeshBounds box = surfaceBounds(s);
    const double middle = (box.lo[0] + box.hi[0]) / 2;
    std::map<int, std::vector<const MeshVertex*>> byAtom;
    for (int i = 0; i < s.vertexCount; ++i) {
        MeshVertex& v = s.vertices[i];
        v.outer = v.x >= middle;
        byAtom[v.atom].push_back(&v);
    }
    size_t previous = (size_t)s.faceCount;
    for (int level : {1, 3, 5}) {
        SCOPED_TRACE(level);
        const SurfaceLevel l = surfaceDetailLevels()[level];
        const int cell = l.cell;
        for (int i = 0; i < s.vertexCount; ++i) s.vertices[i].potential = 0;
        SurfaceDetail d;
        ASSERT_TRUE(buildSurfaceDetail(s, cell, l.tolerance, d, level));
        EXPECT_LE(d.deviation, l.tolerance + 1e-9);
        EXPECT_LT(d.triangleCount(), previous);
        previous = d.triangleCount();
        expectCleanFaces(d);
        // Potentials are mapped onto the mesh after it was built (and clustered).
        for (int i = 0; i < s.vertexCount; ++i)
            s.vertices[i].potential = (float)(0.1 * s.vertices[i].x);
        int against = 0;
        for (size_t t = 0; t < d.triangles.size(); t += 3) {
            const float* p[3];
            double mean[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                p[k] = &d.positions[3 * d.triangles[t + k]];
                for (int j = 0; j < 3; ++j) mean[j] += d.normals[3 * d.triangles[t + k] + j];
            }
            double e1[3], e2[3];
            for (int j = 0; j < 3; ++j) e1[j] = p[1][j] - p[0][j], e2[j] = p[2][j] - p[0][j];
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            against += n[0] * mean[0] + n[1] * mean[1] + n[2] * mean[2] < 0;
        }
        EXPECT_LT(against, (int)d.triangleCount() / 200) << "faces turned against the normals";
        // A cluster lies on one atom and one side: colour borders stay where the mesh has them.
        int acrossAtoms = 0;
        for (int i = 0; i < s.vertexCount; ++i) {
            const uint32_t c = d.clusterOf[(size_t)i];
            acrossAtoms += d.atoms[c] != s.vertices[i].atom || d.outer[c] != s.vertices[i].outer;
        }
        EXPECT_EQ(acrossAtoms, 0);
        const double reach = cell * std::sqrt(3.0);
        const std::vector<float> potentials = d.meanPotentials(s);
        for (size_t i = 0; i < d.vertexCount(); ++i) {
            const float* p = &d.positions[3 * i];
            // Within a cell of its members' mean, which lies on their side of the middle.
            if (d.outer[i]) EXPECT_GT(p[0], middle - cell) << i;
            else EXPECT_LT(p[0], middle + cell) << i;
            EXPECT_NEAR(potentials[i], 0.1 * p[0], 0.1 * cell + 1e-4) << i;
            bool near = false;
            for (const MeshVertex* v : byAtom[d.atoms[i]]) {
                const double dx = v->x - p[0], dy = v->y - p[1], dz = v->z - p[2];
                near = near || dx * dx + dy * dy + dz * dz <= reach * reach;
            }
            EXPECT_TRUE(near) << "vertex " << i << " has the atom of no vertex near it";
        }
    }
}

// The thread limit set for a scope.
struct ThreadLimit {
    explicit ThreadLimit(int n) { surfacethreads::setThreadLimit(n); }
    ~ThreadLimit() { surfacethreads::setThreadLimit(0); }
};

// The clusters are grown in fixed blocks of vertices on the threads: the same mesh gives the
// same level on one thread as on several, and the blocks' clusters come together as one
// level (clean faces, each vertex in a cluster on its own sheet).
TEST(SurfaceDetail, LevelsDoNotDependOnTheThreads) {
    MolecularSurface s;
    facingSheets(s, 186, 0.4);
    ASSERT_GT(s.vertexCount, 65536);
    const SurfaceLevel l = surfaceDetailLevels()[3];
    SurfaceDetail one, several;
    bool builtOne, builtSeveral;
    {
        ThreadLimit limit(1);
        builtOne = buildSurfaceDetail(s, l.cell, l.tolerance, one, 3);
    }
    {
        ThreadLimit limit(4);
        builtSeveral = buildSurfaceDetail(s, l.cell, l.tolerance, several, 3);
    }
    ASSERT_TRUE(builtOne && builtSeveral);
    expectCleanFaces(several);
    ASSERT_EQ(several.clusterOf.size(), (size_t)s.vertexCount);
    for (int i = 0; i < s.vertexCount; ++i) {
        const uint32_t c = several.clusterOf[(size_t)i];
        ASSERT_LT(c, several.vertexCount());
        EXPECT_EQ(several.atoms[c], s.vertices[i].atom) << i;
        EXPECT_NEAR(several.positions[3 * c + 2], s.vertices[i].z, 1e-5) << i;
    }
    EXPECT_EQ(one.positions, several.positions);
    EXPECT_EQ(one.normals, several.normals);
    EXPECT_EQ(one.atoms, several.atoms);
    EXPECT_EQ(one.outer, several.outer);
    EXPECT_EQ(one.triangles, several.triangles);
    EXPECT_EQ(one.clusterOf, several.clusterOf);
}

TEST(SurfaceDetail, LevelFollowsTheProjectedScale) {
    const std::vector<SurfaceLevel>& levels = surfaceDetailLevels();
    ASSERT_EQ(levels.size(), 11u);
    for (size_t k = 2; k < levels.size(); ++k) {
        EXPECT_NEAR(levels[k].tolerance, levels[k - 1].tolerance * std::sqrt(2.0), 1e-12);
        EXPECT_GE(levels[k].cell, levels[k - 1].cell);
    }
    EXPECT_EQ(levels[1].cell, 2);
    EXPECT_EQ(levels[10].cell, 16);
    struct Case {
        float pixels;
        int level;
    } cases[] = {
        {0.0f, 0}, {-2.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0}, {8.0f, 0},
        {4.0f, 1},    // 1 / 8 x 4 = 0.5 px: at the bound
        {4.01f, 0}, {2.8f, 2}, {1.0f, 5}, {0.2f, 9}, {1e-6f, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(surfaceLevelFor(c.pixels, 0.5f), c.level) << c.pixels;
}

// The vertex cache's order holds the level's faces, each once with its corners in their
// winding, over a renumbering of all its vertices, in patches, and ends on the level's last
// face; it is made once per level built.
TEST(SurfaceDetail, CacheOrderIsTheSameMeshRenumbered) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    MolecularSurface s;
    buildUbiquitinVdw(s);
    if (HasFatalFailure()) return;
    SurfaceLevels levels;
    const SurfaceDetail* d = levels.levelFor(s, 1.0f, 0.5f);
    ASSERT_NE(d, nullptr);
    const CacheOrder* order = levels.cacheOrder(d);
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->vertexOf.size(), d->vertexCount());
    ASSERT_EQ(order->triangles.size(), d->triangles.size());
    std::vector<uint32_t> seen(d->vertexCount(), 0);
    for (uint32_t v : order->vertexOf) {
        ASSERT_LT(v, d->vertexCount());
        ++seen[v];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1u), (long)d->vertexCount());
    std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> level, ordered;
    for (size_t t = 0; t < d->triangles.size(); t += 3) {
        level.insert({d->triangles[t], d->triangles[t + 1], d->triangles[t + 2]});
        const uint32_t* c = &order->triangles[t];
        ASSERT_LT(std::max({c[0], c[1], c[2]}), d->vertexCount());
        ordered.insert({order->vertexOf[c[0]], order->vertexOf[c[1]], order->vertexOf[c[2]]});
    }
    EXPECT_TRUE(level == ordered);
    const size_t last = d->triangles.size() - 3;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(order->vertexOf[order->triangles[last + k]], d->triangles[last + k]);
    EXPECT_NE(order->triangles, d->triangles);
    // Patches of at most 256 faces cover the faces in order; the last face is one of its own.
    const std::vector<uint32_t>& p = order->patchStarts;
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front(), 0u);
    EXPECT_EQ(p.back(), d->triangleCount());
    EXPECT_EQ(p[p.size() - 2], d->triangleCount() - 1);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        EXPECT_LT(p[i], p[i + 1]);
        EXPECT_LE(p[i + 1] - p[i], 256u);
    }

    EXPECT_EQ(levels.cacheOrder(levels.levelFor(s, 1.0f, 0.5f)), order);
    EXPECT_EQ(levels.builds(), 1);
    SurfaceDetail other = *d;
    EXPECT_EQ(levels.cacheOrder(&other), nullptr);
    EXPECT_EQ(levels.cacheOrder(nullptr), nullptr);
}

// A level is built when the scale asks for a finer one or one coarser by two steps, and only
// then; small meshes are drawn whole; faces with a corner out of range are left out, and a
// mesh that cannot be clustered is drawn whole without being tried again.
TEST(SurfaceDetail, LevelsAreBuiltOncePerLevelAndBadMeshesAreDrawnWhole) {
    MolecularSurface s;
    facingSheets(s, 186, 0.4);
    ASSERT_GE(s.faceCount, kDetailMinFaces);
    SurfaceLevels levels;
    const SurfaceDetail* coarse = levels.levelFor(s, 1.0f, 0.5f);
    ASSERT_NE(coarse, nullptr);
    EXPECT_EQ(coarse->level, 5);
    EXPECT_EQ(coarse->cell, 4);
    EXPECT_EQ(levels.levelFor(s, 0.9f, 0.5f), coarse);
    // One level short of the coarsest the scale allows: kept.
    EXPECT_EQ(levels.levelFor(s, 0.7f, 0.5f), coarse);
    EXPECT_EQ(coarse->level, 5);
    EXPECT_EQ(levels.builds(), 1);
    const SurfaceDetail* fine = levels.levelFor(s, 4.0f, 0.5f);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->level, 1);
    EXPECT_EQ(levels.levelFor(s, 20.0f, 0.5f), nullptr);
    EXPECT_EQ(levels.builds(), 2);
    EXPECT_EQ(levels.bytes(), 0u);

    s.faces[7].vertexIndex[1] = s.vertexCount + 5;
    s.faces[9].vertexIndex[2] = -1;
    levels.forget();
    const SurfaceDetail* d = levels.levelFor(s, 1.0f, 0.5f);
    ASSERT_NE(d, nullptr);
    expectCleanFaces(*d);

    s.vertices[3].x = std::numeric_limits<double>::quiet_NaN();
    levels.forget();
    EXPECT_EQ(levels.levelFor(s, 1.0f, 0.5f), nullptr);
    const int builds = levels.builds();
    EXPECT_EQ(levels.levelFor(s, 1.0f, 0.5f), nullptr);
    EXPECT_EQ(levels.builds(), builds);

    MolecularSurface small;
    facingSheets(small, 40, 0.4);
    EXPECT_EQ(SurfaceLevels().levelFor(small, 1.0f, 0.5f), nullptr);
}

}  // namespace
