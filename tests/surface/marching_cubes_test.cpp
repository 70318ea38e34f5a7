/*
 * Turns density maps and hand-set voxel grids into triangle meshes by marching cubes and checks
 * the results. The triangle table is checked first against the corner and edge numbering spelled
 * out below, then map2grid's down-sampling step, its solid test and its reuse of the grid. Blocks,
 * single voxels, random solids and a Gaussian ball then go through marchingCubes and
 * marchingCubesCoarse, judged by vertex and face counts, closure (unpairedEdges), winding
 * (signedVolume) and the Euler count. Each test builds its own MolecularSurface, and map2grid or
 * makeGrid always comes before the mesh is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "model/density_map.h"
#include "surface/marching_cubes_tables.h"
#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"
#include "tests/surface/mesh_checks.h"

using meshchecks::makeGrid;
using meshchecks::signedVolume;
using meshchecks::unpairedEdges;

namespace {

// Corner d of a cell sits at these offsets; bit d of a table index is set when corner d is free,
// as the winding check below reads it.
const int cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Edge e joins these two corners: 0 to 3 round the bottom face, 4 to 7 round the top, 8 to 11
// upright.
const int edgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Edge indices of one table row, three to a triangle, read up to the first negative entry or all
// 16.
std::vector<int> row(int index) {
    std::vector<int> r;
    for (int t = 0; t < 16 && marchingCubesTriangles[index][t] >= 0; t++)
        r.push_back(marchingCubesTriangles[index][t]);
    return r;
}

// A density map of nz sections, ny rows, nx columns from a function of (x, y, z).
template <class F>
std::vector<float> makeMap(int nx, int ny, int nz, F f) {
    // x varies fastest, then y, then z: the layout map2grid is handed below.
    std::vector<float> d((size_t)nx * ny * nz);
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++) d[((size_t)z * ny + y) * nx + x] = (float)f(x, y, z);
    return d;
}

TEST(MarchingCubesTable, KnownRowsAndCrossingEdges) {
    EXPECT_TRUE(row(0).empty());
    EXPECT_TRUE(row(255).empty());
    // Only corner 0 free: the three edges meeting at it, 0, 8 and 3. Row 254, corner 0 alone
    // solid, lists the same edges in reverse order, so its triangle faces the other way.
    EXPECT_EQ(row(1), (std::vector<int>{0, 8, 3}));
    EXPECT_EQ(row(2), (std::vector<int>{0, 1, 9}));
    EXPECT_EQ(row(3), (std::vector<int>{1, 8, 3, 9, 8, 1}));
    EXPECT_EQ(row(7), (std::vector<int>{2, 8, 3, 2, 10, 8, 10, 9, 8}));
    EXPECT_EQ(row(127), (std::vector<int>{7, 11, 6}));
    EXPECT_EQ(row(128), (std::vector<int>{7, 6, 11}));
    EXPECT_EQ(row(254), (std::vector<int>{0, 3, 8}));
    // Every row uses exactly the edges whose corners lie on different sides, and its
    // triangles together face from the solid corners towards the free ones.
    for (int i = 0; i < 256; i++) {
        std::vector<int> r = row(i);
        ASSERT_EQ(r.size() % 3, 0u) << i;
        ASSERT_LE(r.size(), 15u) << i;
        std::set<int> used(r.begin(), r.end()), crossing;
        for (int e = 0; e < 12; e++)
            if (((i >> edgeCorners[e][0]) & 1) != ((i >> edgeCorners[e][1]) & 1)) crossing.insert(e);
        EXPECT_EQ(used, crossing) << i;
        if (r.empty()) continue;
        // Each triangle corner is taken at the midpoint of its edge, and n sums the cross
        // products, a normal weighted by twice each triangle's area.
        double n[3] = {0, 0, 0}, out[3] = {0, 0, 0}, in[3] = {0, 0, 0};
        for (size_t t = 0; t < r.size(); t += 3) {
            double p[3][3];
            for (int k = 0; k < 3; k++)
                for (int a = 0; a < 3; a++)
                    p[k][a] = 0.5 * (cornerOffset[edgeCorners[r[t + k]][0]][a] +
                                     cornerOffset[edgeCorners[r[t + k]][1]][a]);
            double u[3], v[3];
            for (int a = 0; a < 3; a++) {
                u[a] = p[1][a] - p[0][a];
                v[a] = p[2][a] - p[0][a];
            }
            n[0] += u[1] * v[2] - u[2] * v[1];
            n[1] += u[2] * v[0] - u[0] * v[2];
            n[2] += u[0] * v[1] - u[1] * v[0];
        }
        // out and in sum the free and the solid corner positions; rows 0 and 255 were skipped
        // above, so outside is 1 to 7 and neither division is by zero.
        int outside = 0;
        for (int d = 0; d < 8; d++) {
            bool free = (i >> d) & 1;
            outside += free;
            for (int a = 0; a < 3; a++) (free ? out : in)[a] += cornerOffset[d][a];
        }
        double dot = 0;
        // The summed normal must not point from the free centroid back towards the solid one.
        for (int a = 0; a < 3; a++) dot += n[a] * (out[a] / outside - in[a] / (8 - outside));
        EXPECT_GE(dot, 0) << i;
    }
}

// The cases fit the smallest step at which the longest side divided by the step is at most 100,
// with each dimension the side divided by the step, rounded down: 101 gives step 2 and 101 / 2 =
// 50, 250 gives step 3 and 83.
TEST(MarchingCubes, DownSamplingStep) {
    struct Case {
        int nx, ny, nz, step, dimX, dimY, dimZ;
    };
    const Case cases[] = {{100, 7, 3, 1, 100, 7, 3},   {101, 7, 3, 2, 50, 3, 1},
                          {5, 250, 9, 3, 1, 83, 3},    {12, 9, 300, 3, 4, 3, 100},
                          {1, 1, 1, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        std::vector<float> d((size_t)c.nx * c.ny * c.nz, 1.0f);
        MolecularSurface s;
        s.map2grid(d.data(), c.nx, c.ny, c.nz, 0.5f);
        EXPECT_EQ(s.emStep, c.step) << c.nx << " " << c.ny << " " << c.nz;
        EXPECT_EQ(s.dimX, c.dimX);
        EXPECT_EQ(s.dimY, c.dimY);
        EXPECT_EQ(s.dimZ, c.dimZ);
        EXPECT_FLOAT_EQ((float)s.emThreshold, 0.5f);
        ASSERT_NE(s.grid, nullptr);
        // Every map value 1.0 is above 0.5, so the far corner being solid shows the grid reaches
        // its full extent.
        EXPECT_EQ(s.voxel(c.dimX - 1, c.dimY - 1, c.dimZ - 1).solid, 1);
    }
}

TEST(MarchingCubes, MapPointsOfTheDownSampledGrid) {
    // 202 columns: step 3; voxel (x, y, z) reads map point (3x, 3y, 3z).
    int nx = 202, ny = 10, nz = 7;
    // Each map value spells out its own point, e.g. (150, 6, 3) gives 1500603, so any map point
    // read shows up by its value.
    auto f = [](int x, int y, int z) { return x * 10000.0 + y * 100.0 + z; };
    std::vector<float> d = makeMap(nx, ny, nz, f);
    MolecularSurface s;
    // A voxel is solid only when its value is strictly above the threshold: (150, 6, 6) gives
    // 1500606 and is solid, (147, 9, 6) gives 1470906 and is not.
    s.map2grid(d.data(), nx, ny, nz, (float)f(150, 6, 3));  // exactly equal: not solid
    ASSERT_EQ(s.emStep, 3);
    EXPECT_EQ(s.voxel(50, 2, 1).solid, 0);   // map point (150, 6, 3) equals the threshold
    EXPECT_EQ(s.voxel(50, 2, 2).solid, 1);   // (150, 6, 6)
    EXPECT_EQ(s.voxel(49, 3, 2).solid, 0);   // (147, 9, 6)
    // 202 / 3 rounds down to 67, so x = 66 is the last voxel, reading column 198.
    EXPECT_EQ(s.voxel(66, 0, 0).solid, 1);   // (198, 0, 0)
}

TEST(MarchingCubes, GridReusedForTheSameDimensions) {
    std::vector<float> a(20 * 20 * 20, 0.0f), b(21 * 20 * 20, 0.0f);
    MolecularSurface s;
    s.map2grid(a.data(), 20, 20, 20, 0.5f);
    Voxel* first = s.grid;
    ASSERT_TRUE(s.allocateValues());
    s.values[s.voxelIndex(3, 3, 3)] = 42.0f;
    s.voxel(3, 3, 3).inside = 1;
    // Same dimensions: the grid, values and inside flags are kept, and only solid is worked out
    // again; 0 above -0.5 makes the voxel solid.
    s.map2grid(a.data(), 20, 20, 20, -0.5f);  // a new threshold on the same map
    EXPECT_EQ(s.grid, first);
    EXPECT_EQ(s.valueAt(s.voxelIndex(3, 3, 3)), 42.0f);
    EXPECT_EQ(s.voxel(3, 3, 3).inside, 1);
    EXPECT_EQ(s.voxel(3, 3, 3).solid, 1);
    // A new dimX forces a new grid, so the earlier value and atom records are gone.
    s.map2grid(b.data(), 21, 20, 20, 0.5f);
    EXPECT_EQ(s.dimX, 21);
    EXPECT_EQ(s.valueAt(s.voxelIndex(3, 3, 3)), -1.0f);  // a new grid starts cleared
    for (int64_t i = 0; i < s.voxelCount(); i++) ASSERT_EQ(s.grid[i].atom, -1);
}

struct SmallCase {
    const char* name;
    int n;
    int lo, hi;  // solid cube of voxels lo..hi on every axis
    // Expected mesh counts; n is the grid side on each axis.
    int vertices, faces;
};

class MarchingBlocks : public ::testing::TestWithParam<SmallCase> {};

TEST_P(MarchingBlocks, CountsClosureAndWinding) {
    const SmallCase& c = GetParam();
    // The boolean becomes 1 or 0 in the map, on either side of the 0.5 threshold.
    auto f = [&](int x, int y, int z) {
        return x >= c.lo && x <= c.hi && y >= c.lo && y <= c.hi && z >= c.lo && z <= c.hi;
    };
    std::vector<float> d = makeMap(c.n, c.n, c.n, f);
    MolecularSurface s;
    s.map2grid(d.data(), c.n, c.n, c.n, 0.5f);
    s.marchingCubes(Vms);
    EXPECT_EQ(s.vertexCount, c.vertices);
    EXPECT_EQ(s.faceCount, c.faces);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_TRUE(meshchecks::wellFormed(s));
    EXPECT_TRUE(meshchecks::allOuter(s));
    if (c.faces > 0) {
        EXPECT_GT(signedVolume(s), 0);
    }
}

// Block2 has 24 vertices and 44 faces, so 66 edges and 24 - 66 + 44 = 2, a sphere. FullySolid has
// no free corner anywhere, and Empty's lo of 9 lies beyond a side of 5, so both give no faces.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarchingBlocks,
    ::testing::Values(SmallCase{"OneVoxel", 3, 1, 1, 6, 8}, SmallCase{"Block2", 4, 1, 2, 24, 44},
                      SmallCase{"FullySolid", 5, 0, 4, 0, 0}, SmallCase{"Empty", 5, 9, 9, 0, 0}),
    [](const ::testing::TestParamInfo<SmallCase>& i) { return std::string(i.param.name); });

// Each vertex is the midpoint towards one of the six neighbours, at L1 distance 0.5; the
// octahedron's volume is 4/3 times 0.5 cubed, which is 1/6.
TEST(MarchingCubes, OneVoxelIsAnOctahedron) {
    MolecularSurface s;
    makeGrid(s, 3, 3, 3);
    s.voxel(1, 1, 1).solid = 1;
    s.voxel(1, 1, 1).atom = 17;
    s.voxel(1, 1, 1).mark = 1;  // cleared by the kind-1 preparation
    s.marchingCubes(Vms);
    ASSERT_EQ(s.vertexCount, 6);
    ASSERT_EQ(s.faceCount, 8);
    for (int v = 0; v < 6; v++) {
        const MeshVertex& p = s.vertices[v];
        double d = std::fabs(p.x - 1) + std::fabs(p.y - 1) + std::fabs(p.z - 1);
        EXPECT_DOUBLE_EQ(d, 0.5);
        EXPECT_EQ(p.atom, 17);  // the solid end of the edge owns the vertex
        EXPECT_EQ(p.boundary, 0);
    }
    // The first cell (0, 0, 0) has only corner 6 solid: row 191, (7, 5, 2) then (7, 2, 4)...
    // its edges 5, 6, 10 give the first three vertices in triangle order.
    EXPECT_DOUBLE_EQ(s.vertices[0].x, 1.0);
    EXPECT_DOUBLE_EQ(s.vertices[0].y, 1.0);
    EXPECT_DOUBLE_EQ(s.vertices[0].z, 0.5);
    EXPECT_NEAR(signedVolume(s), 1.0 / 6, 1e-12);
    EXPECT_EQ(unpairedEdges(s), 0);
}

// Each voxel alone gives 6 vertices; the edge joining the two solids crosses nothing, so the two
// vertices it would give are missing: 6 + 6 - 2 = 10.
TEST(MarchingCubes, TwoAdjacentVoxelsShareTheirSide) {
    MolecularSurface s;
    makeGrid(s, 4, 3, 3);
    s.voxel(1, 1, 1).solid = 1;
    s.voxel(2, 1, 1).solid = 1;
    s.marchingCubes(Vms);
    EXPECT_EQ(s.vertexCount, 10);  // no vertex on the edge between the two voxels
    EXPECT_EQ(unpairedEdges(s), 0);
    // Euler count V - E + F, with E = 3F / 2 for a closed triangle mesh; 2 means one closed sheet
    // with no holes.
    EXPECT_EQ(s.vertexCount - (3 * s.faceCount / 2) + s.faceCount, 2);  // a sphere
    for (int v = 0; v < s.vertexCount; v++)
        EXPECT_FALSE(s.vertices[v].x == 1.5 && s.vertices[v].y == 1 && s.vertices[v].z == 1);
}

TEST(MarchingCubes, RandomSolidsAreClosedAndWoundOutwards) {
    // A fixed seed keeps every trial the same from run to run.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; trial++) {
        MolecularSurface s;
        makeGrid(s, 10, 9, 8);
        // Solid share grows from 20 to 77 percent across the trials, and the loops leave one free
        // layer on every side of the grid.
        int percent = 20 + trial * 3;
        for (int x = 1; x < 9; x++)
            for (int y = 1; y < 8; y++)
                for (int z = 1; z < 7; z++)
                    s.voxel(x, y, z).solid = (int)(rng() % 100) < percent ? 1 : 0;
        s.marchingCubes(Vms);
        EXPECT_EQ(unpairedEdges(s), 0) << trial;
        EXPECT_GT(signedVolume(s), 0) << trial;
        EXPECT_TRUE(meshchecks::wellFormed(s)) << trial;
    }
}

TEST(MarchingCubes, SphereDensityGivesAClosedSphere) {
    const int n = 40;
    // Gaussian of width 8 about a point that is not on the grid; the threshold is its value at
    // radius 12, so the iso-surface is that ball, well inside the 40-voxel grid.
    const double c = 19.3, r = 12.0;
    auto f = [&](int x, int y, int z) {
        double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
        return std::exp(-d2 / (2 * 8.0 * 8.0));
    };
    std::vector<float> d = makeMap(n, n, n, f);
    MolecularSurface s;
    s.map2grid(d.data(), n, n, n, (float)std::exp(-r * r / (2 * 8.0 * 8.0)));
    s.marchingCubes(Vms);
    ASSERT_GT(s.faceCount, 1000);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_EQ(s.vertexCount - (3 * s.faceCount / 2) + s.faceCount, 2);
    for (int v = 0; v < s.vertexCount; v++) {
        const MeshVertex& p = s.vertices[v];
        double dist = std::sqrt((p.x - c) * (p.x - c) + (p.y - c) * (p.y - c) +
                                (p.z - c) * (p.z - c));
        // Vertices lie on grid edges, so they sit near the true sphere rather than on it.
        ASSERT_NEAR(dist, r, 0.75) << v;
    }
    // 4 * atan(1) is pi, so ball is the true volume of radius 12.
    double volume = signedVolume(s), ball = 4.0 / 3 * 4 * std::atan(1.0) * r * r * r;
    EXPECT_NEAR(volume / ball, 1.0, 0.05);
}

TEST(MarchingCubes, NoMapOrThresholdOutsideTheDataGiveEmptyMeshes) {
    std::vector<float> d = makeMap(8, 8, 8, [](int x, int y, int z) { return x + y + z; });
    MolecularSurface s;
    s.map2grid(d.data(), 8, 8, 8, 10.0f);
    s.marchingCubes(Vms);
    ASSERT_GT(s.faceCount, 0);
    // x + y + z peaks at 7 + 7 + 7 = 21, and nothing is strictly above it.
    s.map2grid(d.data(), 8, 8, 8, 21.0f);  // the largest density is 21
    s.marchingCubes(Vms);
    EXPECT_EQ(s.faceCount, 0);
    EXPECT_EQ(s.vertexCount, 0);
    s.map2grid(d.data(), 8, 8, 8, -1.0f);  // all solid
    s.marchingCubes(Vms);
    EXPECT_EQ(s.faceCount, 0);
    s.map2grid(nullptr, 8, 8, 8, 0.0f);  // map not loaded
    EXPECT_EQ(s.grid, nullptr);
    EXPECT_EQ(s.dimX, 0);
    s.marchingCubes(Vms);
    s.marchingCubesCoarse(Vms);
    EXPECT_EQ(s.faceCount, 0);
    s.map2grid(d.data(), 0, -3, 8, 0.0f);
    EXPECT_EQ(s.grid, nullptr);
    // 250 gives step 3, and 1 / 3 rounds down to 0 voxels on x and y.
    s.map2grid(d.data(), 1, 1, 250, 0.0f);  // thinner than one down-sampled voxel
    EXPECT_EQ(s.grid, nullptr);
    s.marchingCubes(Vms);
    EXPECT_EQ(s.faceCount, 0);
}

// Coarse cells take every second voxel as corners, so vertices fall on the odd voxels between
// them, at L1 distance 1 from (2, 2, 2), with whole-number coordinates the casts below read
// exactly.
TEST(MarchingCubes, CoarseCellsOnEverySecondVoxel) {
    MolecularSurface s;
    makeGrid(s, 5, 5, 5);
    s.voxel(2, 2, 2).solid = 1;
    s.voxel(2, 2, 2).atom = 9;
    s.marchingCubesCoarse(Vms);
    ASSERT_EQ(s.vertexCount, 6);
    ASSERT_EQ(s.faceCount, 8);
    for (int v = 0; v < 6; v++) {
        const MeshVertex& p = s.vertices[v];
        EXPECT_DOUBLE_EQ(std::fabs(p.x - 2) + std::fabs(p.y - 2) + std::fabs(p.z - 2), 1.0);
        EXPECT_EQ(p.atom, 9);
        // The free voxel halfway along the edge took the solid corner's record.
        const Voxel& m = s.voxel((int)p.x, (int)p.y, (int)p.z);
        EXPECT_EQ(m.solid, 1);
    }
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_GT(signedVolume(s), 0);
}

// Edges used once, or not as often in both directions; their vertices.
std::vector<std::pair<int, int>> openEdges(const MolecularSurface& s) {
    std::map<std::pair<int, int>, int> used;
    for (int f = 0; f < s.faceCount; f++)
        for (int k = 0; k < 3; k++)
            used[{s.faces[f].vertexIndex[k], s.faces[f].vertexIndex[(k + 1) % 3]}]++;
    std::vector<std::pair<int, int>> open;
    for (const auto& e : used) {
        auto back = used.find({e.first.second, e.first.first});
        if (back == used.end() || back->second != e.second) open.push_back(e.first);
    }
    return open;
}

// True for a vertex on the outermost layer of the grid on any axis.
bool onGridSide(const MolecularSurface& s, const MeshVertex& p) {
    return p.x == 0 || p.y == 0 || p.z == 0 || p.x == s.dimX - 1 || p.y == s.dimY - 1 ||
           p.z == s.dimZ - 1;
}

TEST(MarchingCubes, D7AtMeanPlusOneSigma) {
    REQUIRE_SHARED_DATA("D7.ccp4");
    DensityMap map;
    ASSERT_TRUE(map.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
    map.computeStatistics();
    MolecularSurface s;
    s.map2grid(map.data, map.header.nx, map.header.ny, map.header.nz,
               (float)(map.mean + map.sigma));
    EXPECT_EQ(s.emStep, 1);
    // 45 is within 100, so step 1 keeps the map's own size.
    EXPECT_EQ(s.dimX, 45);
    s.marchingCubes(Vms);
    ASSERT_GT(s.faceCount, 100);
    EXPECT_TRUE(meshchecks::wellFormed(s));
    EXPECT_TRUE(meshchecks::allOuter(s));
    // No atoms are involved in a density map, so every vertex keeps atom -1.
    for (int v = 0; v < s.vertexCount; v++) ASSERT_EQ(s.vertices[v].atom, -1);
    // The density reaches the sides of the map, where the iso-surface stays open; everywhere
    // else it is closed.
    for (const auto& e : openEdges(s)) {
        ASSERT_TRUE(onGridSide(s, s.vertices[e.first]) && onGridSide(s, s.vertices[e.second]));
    }
    // Wound outwards: vertex normals point from the denser end of their edge to the thinner.
    s.computeNormals();
    int along = 0, against = 0;
    for (int v = 0; v < s.vertexCount; v++) {
        const MeshVertex& p = s.vertices[v];
        // A vertex lies on one grid edge, so floor and ceil differ on just one axis; down compares
        // the map at its two ends.
        int x0 = (int)std::floor(p.x), y0 = (int)std::floor(p.y), z0 = (int)std::floor(p.z);
        int x1 = (int)std::ceil(p.x), y1 = (int)std::ceil(p.y), z1 = (int)std::ceil(p.z);
        double down = map.at(z0, y0, x0) - map.at(z1, y1, x1);  // density drop along +axis
        // The normal component along that axis must have the sign of the density drop, since one
        // end is solid and the other free.
        double n = (x1 > x0 ? p.normal.x : y1 > y0 ? p.normal.y : p.normal.z);
        (n * down > 0 ? along : against)++;
    }
    EXPECT_GT(along, 0);
    EXPECT_EQ(against, 0);

    // The same map inside a margin of empty voxels gives a closed surface.
    int n = 47;
    // Filled with the map's smallest value, with the 45-voxel map set one voxel in from each side,
    // so 45 + 2 = 47 per axis.
    std::vector<float> padded((size_t)n * n * n, (float)map.minValue);
    for (int z = 0; z < 45; z++)
        for (int y = 0; y < 45; y++)
            for (int x = 0; x < 45; x++)
                padded[((size_t)(z + 1) * n + y + 1) * n + x + 1] = map.at(z, y, x);
    s.map2grid(padded.data(), n, n, n, (float)(map.mean + map.sigma));
    s.marchingCubes(Vms);
    ASSERT_GT(s.faceCount, 100);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_GT(signedVolume(s), 0);
}

}  // namespace
