#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "surface/molecular_surface.h"
#include "tests/surface/mesh_checks.h"

namespace {

struct P {
    double x, y, z;
};

// Replaces the surface's mesh with the given vertices and triangles (all outer).
void setMesh(MolecularSurface& s, const std::vector<P>& points,
             const std::vector<std::vector<int>>& triangles) {
    delete[] s.vertices;
    delete[] s.faces;
    s.vertexCount = (int)points.size();
    s.faceCount = (int)triangles.size();
    s.vertices = new MeshVertex[points.size()]();
    s.faces = new MeshFace[triangles.size() > 0 ? triangles.size() : 1]();
    for (size_t i = 0; i < points.size(); i++) {
        s.vertices[i].x = points[i].x;
        s.vertices[i].y = points[i].y;
        s.vertices[i].z = points[i].z;
        s.vertices[i].atom = -1;
        s.vertices[i].outer = 1;
    }
    for (size_t f = 0; f < triangles.size(); f++) {
        for (int k = 0; k < 3; k++) s.faces[f].vertexIndex[k] = triangles[f][k];
        s.faces[f].outer = 1;
    }
}

// The closed surface of a 2 x 2 x 2 voxel block: the unit cube with corners at 0 and 1,
// every square split along the diagonal through (0, 0, 0) or (1, 1, 1), wound outwards.
// Vertex i has coordinates (i & 1, (i >> 1) & 1, (i >> 2) & 1).
std::vector<P> cubePoints() {
    std::vector<P> p;
    for (int i = 0; i < 8; i++) p.push_back(P{double(i & 1), double((i >> 1) & 1), double(i >> 2)});
    return p;
}
std::vector<std::vector<int>> cubeTriangles() {
    return {
        {0, 6, 2}, {0, 4, 6},  // x = 0, normal -x
        {0, 5, 4}, {0, 1, 5},  // y = 0, normal -y
        {0, 3, 1}, {0, 2, 3},  // z = 0, normal -z
        {7, 4, 5}, {7, 6, 4},  // z = 1, normal +z
        {7, 1, 3}, {7, 5, 1},  // x = 1, normal +x
        {7, 2, 6}, {7, 3, 2},  // y = 1, normal +y
    };
}

void expectPoint(const MeshVertex& v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-12);
    EXPECT_NEAR(v.y, y, 1e-12);
    EXPECT_NEAR(v.z, z, 1e-12);
}

void expectVec(Vec3 v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-12);
    EXPECT_NEAR(v.y, y, 1e-12);
    EXPECT_NEAR(v.z, z, 1e-12);
}

// Vertex normals are stored in float.
void expectVec(Float3 v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-7);
    EXPECT_NEAR(v.y, y, 1e-7);
    EXPECT_NEAR(v.z, z, 1e-7);
}

TEST(MeshNormals, CubeFaceAndVertexNormals) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    s.computeNormals();
    const double axes[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int f = 0; f < 12; f++) {
        EXPECT_NEAR(s.faceArea(f), 0.5, 1e-12) << f;
        expectVec(s.faceNormal(f), axes[f / 2][0], axes[f / 2][1], axes[f / 2][2]);
    }
    // Two triangles of each of three squares meet at (0, 0, 0).
    double r3 = 1 / std::sqrt(3.0);
    expectVec(s.vertices[0].normal, -r3, -r3, -r3);
    expectVec(s.vertices[7].normal, r3, r3, r3);
    // (1, 0, 0) lies on one triangle of y = 0 and z = 0 and on both of x = 1: every
    // triangle counts once, whatever the square it halves.
    double r6 = 1 / std::sqrt(6.0);
    expectVec(s.vertices[1].normal, 2 * r6, -r6, -r6);
}

TEST(MeshNormals, ReversedWindingReversesNormals) {
    MolecularSurface s;
    setMesh(s, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 1, 2}});
    s.computeNormals();
    EXPECT_DOUBLE_EQ(s.faceArea(0), 3.0);
    expectVec(s.faceNormal(0), 0, 0, 1);
    s.flipFaces();
    s.computeNormals();
    expectVec(s.faceNormal(0), 0, 0, -1);
    expectVec(s.vertices[2].normal, 0, 0, -1);
}

TEST(MeshNormals, DegenerateFacesAndUnusedVerticesGetZeroNormals) {
    MolecularSurface s;
    // Face 0 is a proper triangle; face 1 has three collinear corners; vertex 5 is unused;
    // face 2 names a vertex the mesh lacks.
    setMesh(s, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {9, 9, 9}},
            {{0, 1, 2}, {1, 3, 4}, {0, 2, 6}});
    s.computeNormals();
    for (int f : {1, 2, 3, -1}) {
        expectVec(s.faceNormal(f), 0, 0, 0);
        EXPECT_EQ(s.faceArea(f), 0.0) << f;
    }
    expectVec(s.vertices[1].normal, 0, 0, 1);  // the zero-area face adds nothing
    expectVec(s.vertices[3].normal, 0, 0, 0);
    expectVec(s.vertices[5].normal, 0, 0, 0);
    for (int v = 0; v < s.vertexCount; v++) EXPECT_FALSE(std::isnan(s.vertices[v].normal.x));
}

TEST(MeshNormals, EmptyMeshIsLeftAlone) {
    MolecularSurface s;
    s.computeNormals();
    s.smoothMesh(2);
    s.flipFaces();
    s.toAngstrom();
    EXPECT_EQ(s.vertexCount, 0);
    // Vertices without faces stay where they are.
    setMesh(s, {{1, 2, 3}}, {});
    s.smoothMesh(3);
    expectPoint(s.vertices[0], 1, 2, 3);
}

TEST(MeshSmoothing, BlockOnePass) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    s.smoothMesh(1);
    expectPoint(s.vertices[0], 3.0 / 7, 3.0 / 7, 3.0 / 7);  // 6 neighbours and itself
    expectPoint(s.vertices[7], 4.0 / 7, 4.0 / 7, 4.0 / 7);
    expectPoint(s.vertices[2], 0.5, 0.75, 0.5);              // 4 neighbours, without itself
    expectPoint(s.vertices[1], 0.75, 0.5, 0.5);
    expectPoint(s.vertices[3], 0.5, 0.5, 0.25);
}

TEST(MeshSmoothing, BlockTwoPassesUseOnlyThePreviousPass) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    s.smoothMesh(2);
    // From the first-pass positions alone (an in-place update would differ).
    expectPoint(s.vertices[0], 24.0 / 49, 24.0 / 49, 24.0 / 49);
    expectPoint(s.vertices[7], 25.0 / 49, 25.0 / 49, 25.0 / 49);
    expectPoint(s.vertices[2], 0.4375, 0.5, 0.4375);

    MolecularSurface t;
    setMesh(t, cubePoints(), cubeTriangles());
    t.smoothMesh(1);
    t.smoothMesh(1);
    for (int v = 0; v < 8; v++) expectPoint(t.vertices[v], s.vertices[v].x, s.vertices[v].y, s.vertices[v].z);
}

TEST(MeshSmoothing, ZeroPassesAndSmallNeighbourhoodsKeepPositions) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    s.smoothMesh(0);
    for (int v = 0; v < 8; v++) expectPoint(s.vertices[v], v & 1, (v >> 1) & 1, v >> 2);
    // A lone triangle: every corner has two neighbours and stays in every pass.
    setMesh(s, {{0, 0, 0}, {4, 0, 0}, {0, 4, 1}}, {{0, 1, 2}});
    s.smoothMesh(5);
    expectPoint(s.vertices[0], 0, 0, 0);
    expectPoint(s.vertices[1], 4, 0, 0);
    expectPoint(s.vertices[2], 0, 4, 1);
}

TEST(MeshSmoothing, DuplicateFacesAddNoNeighbours) {
    MolecularSurface once, twice;
    setMesh(once, cubePoints(), cubeTriangles());
    std::vector<std::vector<int>> doubled = cubeTriangles();
    for (const auto& t : cubeTriangles()) doubled.push_back(t);
    // The same triangles again with another starting corner.
    for (const auto& t : cubeTriangles()) doubled.push_back({t[1], t[2], t[0]});
    setMesh(twice, cubePoints(), doubled);
    once.smoothMesh(2);
    twice.smoothMesh(2);
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(once.vertices[v].x, twice.vertices[v].x);
        EXPECT_EQ(once.vertices[v].y, twice.vertices[v].y);
        EXPECT_EQ(once.vertices[v].z, twice.vertices[v].z);
    }
}

// A fan of n triangles around a centre vertex lifted off the plane of its rim: the centre has
// n neighbours, each rim vertex three.
void setFan(MolecularSurface& s, int n) {
    std::vector<P> p{{0, 0, 1}};
    std::vector<std::vector<int>> t;
    double pi = 4 * std::atan(1.0);
    for (int i = 0; i < n; i++) p.push_back(P{std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), 0});
    for (int i = 0; i < n; i++) t.push_back({0, 1 + i, 1 + (i + 1) % n});
    setMesh(s, p, t);
}

TEST(MeshSmoothing, LargeNeighbourhoodsUseEveryNeighbour) {
    const int sizes[] = {5, 19, 20, 40};
    for (int n : sizes) {
        MolecularSurface s;
        setFan(s, n);
        double nextX = s.vertices[2].x, lastX = s.vertices[n].x;
        s.smoothMesh(1);
        // Centre: the rim sums to (0, 0, 0) and the centre itself adds (0, 0, 1).
        EXPECT_NEAR(s.vertices[0].x, 0, 1e-12) << n;
        EXPECT_NEAR(s.vertices[0].y, 0, 1e-12) << n;
        EXPECT_NEAR(s.vertices[0].z, 1.0 / (n + 1), 1e-12) << n;
        // Rim vertex 1: the mean of the centre and its two rim neighbours.
        EXPECT_NEAR(s.vertices[1].x, (0 + nextX + lastX) / 3, 1e-12) << n;
        EXPECT_NEAR(s.vertices[1].z, 1.0 / 3, 1e-12) << n;
    }
}

// Literal smoothing: every pass a step with lambda then one with mu, each from the positions
// of the step before, over the distinct neighbours of every vertex; fewer than three stay.
std::vector<P> referenceSmooth(const MolecularSurface& s, int passes) {
    std::vector<std::set<int>> near((size_t)s.vertexCount);
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++)
                if (j != k) near[s.faces[f].vertexIndex[k]].insert(s.faces[f].vertexIndex[j]);
    std::vector<P> p;
    for (int v = 0; v < s.vertexCount; v++) p.push_back({s.vertices[v].x, s.vertices[v].y, s.vertices[v].z});
    for (int pass = 0; pass < passes; pass++)
        for (double f : {MolecularSurface::smoothingLambda, MolecularSurface::smoothingMu}) {
            std::vector<P> q = p;
            for (int v = 0; v < s.vertexCount; v++) {
                if (near[v].size() < 3) continue;
                P m{0, 0, 0};
                for (int w : near[v]) {
                    m.x += p[w].x / near[v].size();
                    m.y += p[w].y / near[v].size();
                    m.z += p[w].z / near[v].size();
                }
                q[v] = P{p[v].x + f * (m.x - p[v].x), p[v].y + f * (m.y - p[v].y),
                         p[v].z + f * (m.z - p[v].z)};
            }
            p = q;
        }
    return p;
}

void expectSmoothed(const MolecularSurface& s, const std::vector<P>& expected) {
    for (int v = 0; v < s.vertexCount; v++) expectPoint(s.vertices[v], expected[v].x, expected[v].y, expected[v].z);
}

TEST(VolumeKeepingSmoothing, BlockOnePass) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    std::vector<P> expected = referenceSmooth(s, 1);
    s.smoothMeshKeepingVolume(1);
    expectSmoothed(s, expected);
    // The corner (0, 0, 0) has six neighbours whose mean is the centre: the lambda step takes
    // it to 0.2, and the mu step pushes it back out past where it was.
    EXPECT_LT(s.vertices[0].x, 0.2);
    EXPECT_NEAR(s.vertices[0].x, s.vertices[0].y, 1e-12);
    EXPECT_NEAR(s.vertices[7].x, 1 - s.vertices[0].x, 1e-12);  // the opposite corner alike
}

TEST(VolumeKeepingSmoothing, BlockTwoPassesUseOnlyThePreviousPass) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    std::vector<P> expected = referenceSmooth(s, 2);
    s.smoothMeshKeepingVolume(2);
    expectSmoothed(s, expected);

    MolecularSurface t;
    setMesh(t, cubePoints(), cubeTriangles());
    t.smoothMeshKeepingVolume(1);
    t.smoothMeshKeepingVolume(1);
    for (int v = 0; v < 8; v++) expectPoint(t.vertices[v], s.vertices[v].x, s.vertices[v].y, s.vertices[v].z);
}

// The voxel mesh of a ball keeps its volume through smoothing (within 1 %) while its steps
// flatten: the area drops. The plain passes of smoothMesh lose 12 % of the volume here.
TEST(VolumeKeepingSmoothing, VoxelBallKeepsItsVolume) {
    MolecularSurface s;
    const int n = 20;
    s.dimX = s.dimY = s.dimZ = n;
    ASSERT_TRUE(s.allocateGrid());
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < n; z++) {
                double d2 = (x - 9.6) * (x - 9.6) + (y - 9.3) * (y - 9.3) + (z - 9.8) * (z - 9.8);
                s.voxel(x, y, z) = Voxel{-1, 0, 0, (uint8_t)(d2 <= 36 ? 1 : 0)};
            }
    s.triangulateVoxels(Vms);
    auto volume = [&] { return meshchecks::signedVolume(s); };
    auto area = [&] {
        s.computeNormals();
        double a = 0;
        for (int f = 0; f < s.faceCount; f++) a += s.faceArea(f);
        return a;
    };
    double v0 = volume(), a0 = area();
    s.smoothMeshKeepingVolume(2);
    EXPECT_NEAR(volume() / v0, 1.0, 0.01);
    EXPECT_LT(area(), 0.97 * a0);
}

TEST(VolumeKeepingSmoothing, LargeNeighbourhoodsUseEveryNeighbour) {
    const int sizes[] = {5, 19, 20, 40};
    for (int n : sizes) {
        MolecularSurface s;
        setFan(s, n);
        std::vector<P> expected = referenceSmooth(s, 1);
        s.smoothMeshKeepingVolume(1);
        expectSmoothed(s, expected);
        // Centre: the rim's mean is (0, 0, 0), so the lambda step lowers it to 1 - lambda.
        EXPECT_NEAR(s.vertices[0].x, 0, 1e-12) << n;
        EXPECT_LT(s.vertices[0].z, 1.0) << n;
        EXPECT_GT(s.vertices[0].z, 1.0 - MolecularSurface::smoothingLambda) << n;
    }
}

TEST(MeshTransforms, FlipTwiceRestoresAndToAngstromInverts) {
    MolecularSurface s;
    setMesh(s, cubePoints(), cubeTriangles());
    s.flipFaces();
    EXPECT_EQ(s.faces[0].vertexIndex[1], 2);
    EXPECT_EQ(s.faces[0].vertexIndex[2], 6);
    s.flipFaces();
    auto tri = cubeTriangles();
    for (int f = 0; f < 12; f++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(s.faces[f].vertexIndex[k], tri[f][k]);

    s.scale = 2.5;
    s.translation = Vec3{10, -4, 0.5};
    setMesh(s, {{5, 2.5, 0}}, {});
    s.adoptGridFrame();  // the mesh was built on that grid
    s.toAngstrom();
    expectPoint(s.vertices[0], 2 - 10, 1 + 4, 0 - 0.5);
    Vec3 back = s.angstromToGrid(Vec3{s.vertices[0].x, s.vertices[0].y, s.vertices[0].z});
    expectVec(back, 5, 2.5, 0);
}

}  // namespace

// The passes are those of a grid of three points per A: a molecular surface on a grid the voxel
// cap made coarser takes fewer (two passes at 1.5 points per A are one), one of a density map or
// a finer grid all of them.
TEST(VolumeKeepingSmoothing, CoarseGridTakesFewerPasses) {
    struct Case {
        MeshSource source;
        double scale;
        int passes, expectedPasses;
    } cases[] = {
        {MeshSource::Atoms, 1.5, 2, 1},      {MeshSource::Atoms, 0.5, 2, 1},
        {MeshSource::Atoms, 2.4, 2, 2},      {MeshSource::Atoms, 3.0, 2, 2},
        {MeshSource::Atoms, 6.0, 2, 2},      {MeshSource::Atoms, 1.5, 4, 2},
        {MeshSource::DensityMap, 1.5, 2, 2}, {MeshSource::PlyFile, 1.5, 2, 2},
    };
    for (const Case& c : cases) {
        MolecularSurface s, t;
        setMesh(s, cubePoints(), cubeTriangles());
        setMesh(t, cubePoints(), cubeTriangles());
        s.meshSource = c.source;
        s.meshScale = c.scale;
        s.smoothMeshKeepingVolume(c.passes);
        std::vector<P> expected = referenceSmooth(t, c.expectedPasses);
        expectSmoothed(s, expected);
    }
}
