/*
 * Exercises MolecularSurface::triangulateVoxels on hand-made voxel grids and on a real protein
 * fragment. Each test follows the same steps: makeGrid sizes the grid, voxel flags are set
 * directly, and then the mesh's vertex and face arrays are read back. Vertices sit on voxel
 * centres, so their coordinates are exact integers. Closure is checked with unpairedEdges and
 * outward winding with a positive signedVolume. Other tests compare the vertex and face numbering
 * across thread limits, the atom and mark each vertex copies from its voxel, and how prepareSolid
 * rewrites the solid and mark flags for each surface kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "tests/support/test_support.h"
#include "tests/surface/mesh_checks.h"

using meshchecks::makeGrid;
using meshchecks::signedVolume;
using meshchecks::unpairedEdges;

namespace {

// Both bounds are inclusive. Only the solid flag is set, so every other voxel field keeps the
// value makeGrid gave it.
void fillBox(MolecularSurface& s, int x0, int y0, int z0, int x1, int y1, int z1) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++) s.voxel(x, y, z).solid = 1;
}

// Linear search with exact comparison of the coordinates. This works because vertices lie on
// integer voxel centres.
bool isVertex(const MolecularSurface& s, int x, int y, int z) {
    for (int v = 0; v < s.vertexCount; v++)
        if (s.vertices[v].x == x && s.vertices[v].y == y && s.vertices[v].z == z) return true;
    return false;
}

// One parametrised case: a single solid box in an otherwise empty grid, with the expected mesh.
struct BlockCase {
    const char* name;
    // Grid size along x, y and z, in voxels.
    int dim[3];
    int lo[3], hi[3];  // solid block, inclusive
    // Expected vertex and face counts after triangulateVoxels.
    int vertices, faces;
    double volume;     // of the polyhedron through the voxel centres
};

class VoxelBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(VoxelBlocks, CountsClosureAndWinding) {
    const BlockCase& c = GetParam();
    MolecularSurface s;
    makeGrid(s, c.dim[0], c.dim[1], c.dim[2]);
    fillBox(s, c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2]);
    s.triangulateVoxels(Vms);
    EXPECT_EQ(s.vertexCount, c.vertices);
    EXPECT_EQ(s.faceCount, c.faces);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_NEAR(signedVolume(s), c.volume, 1e-9);
    EXPECT_TRUE(meshchecks::wellFormed(s));
    EXPECT_TRUE(meshchecks::allOuter(s));
    // An empty mesh leaves both arrays null rather than allocating empty ones.
    if (c.faces == 0) {
        EXPECT_EQ(s.vertices, nullptr);
        EXPECT_EQ(s.faces, nullptr);
    }
}

// Worked counts for a 3 x 3 x 3 block: 27 centres minus the one interior centre gives 26 vertices,
// and 6 sides of 4 unit squares of 2 triangles gives 48 faces. The Slab's 4 x 3 x 2 voxels all lie
// on the boundary, giving 24 vertices and a 3 x 2 x 1 box of volume 6 with 2*6*2 + 2*3*2 + 2*2*2 =
// 44 faces. Single voxels and lines of voxels enclose no area, so they give no faces.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoxelBlocks,
    ::testing::Values(
        BlockCase{"OneVoxel", {3, 3, 3}, {1, 1, 1}, {1, 1, 1}, 0, 0, 0},
        BlockCase{"OneVoxelGrid", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 0, 0, 0},
        BlockCase{"TwoInLine", {4, 3, 3}, {1, 1, 1}, {2, 1, 1}, 0, 0, 0},
        BlockCase{"ThreeInLine", {3, 5, 3}, {1, 1, 1}, {1, 3, 1}, 0, 0, 0},
        // A 2 x 2 x 2 block: the unit cube on its 8 voxel centres.
        BlockCase{"Block2InGrid4", {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, 8, 12, 1},
        BlockCase{"Block2FillsGrid", {2, 2, 2}, {0, 0, 0}, {1, 1, 1}, 8, 12, 1},
        // Two such blocks side by side share their face: one box of 28 triangles, nothing
        // across the plane where they meet.
        BlockCase{"TwoBlocksAdjacent", {4, 4, 6}, {1, 1, 1}, {2, 2, 4}, 16, 28, 3},
        BlockCase{"Block3FillsGrid", {3, 3, 3}, {0, 0, 0}, {2, 2, 2}, 26, 48, 8},
        BlockCase{"Block3InGrid5", {5, 5, 5}, {1, 1, 1}, {3, 3, 3}, 26, 48, 8},
        BlockCase{"BlockTouchingUpperSides", {5, 4, 6}, {2, 1, 3}, {4, 3, 5}, 26, 48, 8},
        BlockCase{"Slab", {6, 5, 4}, {1, 1, 1}, {4, 3, 2}, 24, 44, 6}),
    [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

// In the 3 x 3 x 3 block, (2, 2, 2) has solid neighbours on every side, so it gets no vertex;
// corner and side-centre voxels do.
TEST(VoxelTriangulation, BlockInteriorVoxelIsNoVertex) {
    MolecularSurface s;
    makeGrid(s, 5, 5, 5);
    fillBox(s, 1, 1, 1, 3, 3, 3);
    s.triangulateVoxels(Vms);
    EXPECT_FALSE(isVertex(s, 2, 2, 2));
    EXPECT_TRUE(isVertex(s, 1, 1, 1));
    EXPECT_TRUE(isVertex(s, 3, 2, 2));
}

// A 2 x 2 square of voxels one voxel thick in x yields one unit square per side.
TEST(VoxelTriangulation, SquareOnLowerXSideGivesBothWindings) {
    MolecularSurface s;
    makeGrid(s, 3, 3, 3);
    fillBox(s, 0, 0, 0, 0, 1, 1);
    s.triangulateVoxels(Vms);
    // Side pass x = 0 looks up corners 0, 3, 7, 4; the main pass reuses them.
    ASSERT_EQ(s.vertexCount, 4);
    // Expected order of the four vertices as the side pass creates them.
    const int expected[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(s.vertices[v].x, expected[v][0]);
        EXPECT_EQ(s.vertices[v].y, expected[v][1]);
        EXPECT_EQ(s.vertices[v].z, expected[v][2]);
    }
    ASSERT_EQ(s.faceCount, 4);
    // The first two faces and the last two wind the same square in opposite directions. Each edge
    // is therefore used once in each direction, so no edge is left unpaired.
    const int faces[4][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 4; f++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(s.faces[f].vertexIndex[k], faces[f][k]) << f;
    EXPECT_EQ(unpairedEdges(s), 0);
}

TEST(VoxelTriangulation, SidePassVerticesComeFirst) {
    // A block touching only the side z = 0: the side pass creates the four z = 0 corners in
    // the lookup order of pattern 15, (0 1 2 3), and caps them facing -z; the main pass adds
    // the z = 1 layer.
    MolecularSurface s;
    // With z = 0 as the lower side of the grid, the 2 x 2 x 2 block gives 8 vertices and the unit
    // cube's volume of 1.
    makeGrid(s, 4, 4, 3);
    fillBox(s, 1, 1, 0, 2, 2, 1);
    s.triangulateVoxels(Vms);
    ASSERT_EQ(s.vertexCount, 8);
    const int expected[4][3] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(s.vertices[v].x, expected[v][0]) << v;
        EXPECT_EQ(s.vertices[v].y, expected[v][1]) << v;
        EXPECT_EQ(s.vertices[v].z, expected[v][2]) << v;
    }
    for (int v = 4; v < 8; v++) EXPECT_EQ(s.vertices[v].z, 1);
    // Face 0 runs 0, 2, 1, the reverse of the lookup order, which is what turns the cap to face
    // -z.
    EXPECT_EQ(s.faces[0].vertexIndex[0], 0);
    EXPECT_EQ(s.faces[0].vertexIndex[1], 2);
    EXPECT_EQ(s.faces[0].vertexIndex[2], 1);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_NEAR(signedVolume(s), 1, 1e-12);
}

// Balls and random blobs, inside the box or cut by its sides: always closed and wound outwards.
TEST(VoxelTriangulation, SolidsAreClosedAndWoundOutwards) {
    // A fixed seed makes the rough rims the same on every run.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 12; trial++) {
        MolecularSurface s;
        int n = 14;
        // Unequal dimensions catch any mix-up of the x, y and z strides.
        makeGrid(s, n, n + 1, n + 2);
        // Example: trial 4 gives centre x 3 + 4*2.5 = 13 and radius 2.5, so the ball crosses x =
        // 13, the last layer of the 14-wide grid, and is cut by that side. Trial 0 (x 3, radius
        // 2.5) stays inside.
        double cx = 3 + trial % 5 * 2.5, cy = 7, cz = 6 + trial % 3;
        double r = 2.5 + trial % 4;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
                    bool solid = d2 <= r * r;
                    // Later trials roughen the ball's rim.
                    if (trial >= 6 && d2 <= (r + 1.5) * (r + 1.5) && rng() % 3 == 0) solid = true;
                    s.voxel(x, y, z).solid = solid ? 1 : 0;
                }
        s.triangulateVoxels(Vms);
        ASSERT_GT(s.faceCount, 0) << trial;
        EXPECT_EQ(unpairedEdges(s), 0) << trial;
        // A positive signed volume means the faces are wound outwards.
        EXPECT_GT(signedVolume(s), 0) << trial;
        EXPECT_TRUE(meshchecks::wellFormed(s)) << trial;
    }
}

// The cell slabs of the threads are merged into the numbering of a single pass: random solids
// cut by every side of the box, on grids down to one cell column per thread.
TEST(VoxelTriangulation, ThreadsGiveTheSameMesh) {
    const int dims[][3] = {{2, 6, 5}, {3, 4, 9}, {7, 5, 6}, {12, 9, 11}, {1, 5, 4}};
    for (const auto& d : dims)
        for (int density : {35, 70}) {
            // The seed depends on the grid and the density, so each combination gets its own fixed
            // solid.
            std::mt19937 rng((unsigned)(d[0] * 100 + density));
            // The input is generated once and copied into a fresh grid for each thread count.
            // Triangulation with BoundaryMerge rewrites voxel flags, so reusing a triangulated
            // grid would change the input.
            std::vector<Voxel> voxels((size_t)d[0] * d[1] * d[2]);
            for (size_t i = 0; i < voxels.size(); i++)
                voxels[i] = Voxel{(int)i, 0, (uint8_t)(rng() % 2),
                                  (uint8_t)((int)(rng() % 100) < density)};
            std::vector<MeshVertex> vertices;
            std::vector<int> corners;
            for (int threads : {1, 2, 3, 5, 8}) {
                surfacethreads::setThreadLimit(threads);
                MolecularSurface s;
                makeGrid(s, d[0], d[1], d[2]);
                std::copy(voxels.begin(), voxels.end(), s.grid);
                s.triangulateVoxels(BoundaryMerge);
                // The limit is reset before any ASSERT can return, so a failure never leaves the
                // thread limit set for later tests.
                surfacethreads::setThreadLimit(0);
                ASSERT_GT(s.faceCount, 0);
                // One thread comes first in the list and its mesh is the reference the other
                // counts must match.
                if (threads == 1) {
                    vertices.assign(s.vertices, s.vertices + s.vertexCount);
                    for (int f = 0; f < s.faceCount; f++)
                        corners.insert(corners.end(), s.faces[f].vertexIndex,
                                       s.faces[f].vertexIndex + 3);
                    EXPECT_EQ(unpairedEdges(s), 0);
                    continue;
                }
                ASSERT_EQ(s.vertexCount, (int)vertices.size()) << threads;
                ASSERT_EQ(s.faceCount * 3, (int)corners.size()) << threads;
                // Mismatches are summed rather than asserted one by one, so a wrong numbering
                // gives a single failure and not thousands.
                int differ = 0;
                for (int v = 0; v < s.vertexCount; v++) {
                    const MeshVertex &a = s.vertices[v], &b = vertices[(size_t)v];
                    differ += a.x != b.x || a.y != b.y || a.z != b.z || a.atom != b.atom ||
                              a.boundary != b.boundary;
                }
                for (int f = 0; f < s.faceCount; f++)
                    for (int k = 0; k < 3; k++)
                        differ += s.faces[f].vertexIndex[k] != corners[(size_t)f * 3 + k];
                EXPECT_EQ(differ, 0) << d[0] << "x" << d[1] << "x" << d[2] << " " << threads;
            }
        }
}

TEST(VoxelTriangulation, VerticesCarryAtomAndMarkOfTheirVoxel) {
    MolecularSurface s;
    makeGrid(s, 4, 4, 4);
    fillBox(s, 1, 1, 1, 2, 2, 2);
    // 100 + 9x + 3y + z gives each voxel of the block a distinct atom value (for example, 113 at
    // (1, 1, 1)), so a vertex taking a neighbour's atom would be caught.
    for (int x = 1; x <= 2; x++)
        for (int y = 1; y <= 2; y++)
            for (int z = 1; z <= 2; z++) s.voxel(x, y, z).atom = 100 + x * 9 + y * 3 + z;
    // BoundaryMerge keeps the mark of a marked voxel that it makes solid.
    s.voxel(2, 2, 3).mark = 1;
    s.triangulateVoxels(BoundaryMerge);
    EXPECT_EQ(s.voxel(2, 2, 3).solid, 1);
    ASSERT_GT(s.vertexCount, 0);
    bool sawMarked = false;
    for (int v = 0; v < s.vertexCount; v++) {
        const MeshVertex& p = s.vertices[v];
        // Vertex coordinates are voxel indices, so casting them back finds the voxel the vertex
        // came from.
        const Voxel& owner = s.voxel((int)p.x, (int)p.y, (int)p.z);
        EXPECT_EQ(p.atom, owner.atom);
        // The vertex's boundary flag must equal the mark of its own voxel.
        EXPECT_EQ(p.boundary, owner.mark);
        EXPECT_EQ(owner.solid, 1);
        if (p.boundary) sawMarked = true;
    }
    // At least one vertex must come from the marked voxel that BoundaryMerge made solid.
    EXPECT_TRUE(sawMarked);
}

TEST(VoxelTriangulation, PrepareSolidByKind) {
    // Voxels with (solid, mark) = (0,0), (0,1), (1,0), (1,1).
    const uint8_t solid0[4] = {0, 0, 1, 1}, mark0[4] = {0, 1, 0, 1};
    struct Expect {
        int kind;
        uint8_t solid[4], mark[4];
    };
    // Row by row: Vms and Sas keep solid and clear mark. Ses makes mark the new solid and clears
    // mark. BoundaryMerge sets solid where either flag was set and keeps mark only on voxels that
    // were not already solid.
    const Expect cases[] = {
        {Vms, {0, 0, 1, 1}, {0, 0, 0, 0}},
        {Sas, {0, 0, 1, 1}, {0, 0, 0, 0}},
        {Ses, {0, 1, 0, 1}, {0, 0, 0, 0}},
        {BoundaryMerge, {0, 1, 1, 1}, {0, 1, 0, 0}},
        {0, {0, 0, 1, 1}, {0, 1, 0, 1}},
        {7, {0, 0, 1, 1}, {0, 1, 0, 1}},
    };
    for (const Expect& e : cases) {
        MolecularSurface s;
        makeGrid(s, 4, 1, 1);
        for (int i = 0; i < 4; i++) {
            s.voxel(i, 0, 0).solid = solid0[i];
            s.voxel(i, 0, 0).mark = mark0[i];
            s.voxel(i, 0, 0).inside = 1;
        }
        s.prepareSolid(e.kind);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(s.voxel(i, 0, 0).solid, e.solid[i]) << e.kind << " voxel " << i;
            EXPECT_EQ(s.voxel(i, 0, 0).mark, e.mark[i]) << e.kind << " voxel " << i;
            // inside is never changed by prepareSolid.
            EXPECT_EQ(s.voxel(i, 0, 0).inside, 1);
        }
    }
}

TEST(VoxelTriangulation, SesMeshesTheMarkedInterior) {
    MolecularSurface s;
    makeGrid(s, 6, 6, 6);
    fillBox(s, 0, 0, 0, 5, 5, 5);  // the solvent-accessible solid
    // The marked region is 3 x 2 x 2 voxels, all on its boundary, so it gives 12 vertices and a 2
    // x 1 x 1 box of volume 2.
    for (int x = 1; x <= 3; x++)
        for (int y = 2; y <= 3; y++)
            for (int z = 2; z <= 3; z++) s.voxel(x, y, z).mark = 1;
    s.triangulateVoxels(Ses);
    EXPECT_EQ(s.vertexCount, 12);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_NEAR(signedVolume(s), 2, 1e-12);
    // Meshing with Ses consumes the marks: none remains anywhere in the grid.
    for (int64_t i = 0; i < s.voxelCount(); i++) EXPECT_EQ(s.grid[i].mark, 0);
}

TEST(VoxelTriangulation, EmptyOrMissingGridGivesEmptyMesh) {
    MolecularSurface s;
    // A default-constructed surface has no grid; the call must still leave an empty mesh.
    s.triangulateVoxels(Vms);  // no grid at all
    EXPECT_EQ(s.faceCount, 0);
    EXPECT_EQ(s.vertexCount, 0);

    makeGrid(s, 4, 4, 4);
    fillBox(s, 1, 1, 1, 2, 2, 2);
    s.triangulateVoxels(Vms);
    ASSERT_EQ(s.faceCount, 12);
    // A PLY mesh's colours stay; the mesh itself is replaced.
    s.vertexColors = new uint8_t[3]{1, 2, 3};
    // Clearing every solid flag and triangulating again replaces the 12-face mesh with an empty
    // one whose face array is null.
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i].solid = 0;
    s.triangulateVoxels(Vms);
    EXPECT_EQ(s.faceCount, 0);
    EXPECT_EQ(s.vertexCount, 0);
    EXPECT_EQ(s.faces, nullptr);
    ASSERT_NE(s.vertexColors, nullptr);
    EXPECT_EQ(s.vertexColors[2], 3);
}

TEST(VoxelTriangulation, FlatGridsAreDoubleSidedSheets) {
    // One voxel thick: both sides of the sheet are closed by the two side passes.
    MolecularSurface s;
    // The 1 x 3 x 3 sheet gives 9 vertices and 2 sides x 4 squares x 2 triangles = 16 faces. The
    // two windings enclose opposite volumes, so the total is 0.
    makeGrid(s, 1, 3, 3);
    fillBox(s, 0, 0, 0, 0, 2, 2);
    s.triangulateVoxels(Vms);
    EXPECT_EQ(s.vertexCount, 9);
    EXPECT_EQ(s.faceCount, 16);
    EXPECT_EQ(unpairedEdges(s), 0);
    EXPECT_NEAR(signedVolume(s), 0, 1e-12);
}

// The surface chains on the first residues of ubiquitin: closed, outward meshes whose vertices
// sit on solid voxels and name the atom that owns the voxel.
TEST(VoxelTriangulation, UbiquitinFragmentSurfaces) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    // Captures what reading the PDB file prints, until finish is called at the end of the test.
    testsupport::StdoutCapture cap;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    int first = m.models[0].spans[0].firstAtom;
    // Atoms first to first + 119, 120 in all, inclusive.
    int last = first + 119;  // about 15 residues
    struct Chain {
        int kind;
        bool probe, skipH;
    };
    // Only Sas and Ses use the probe, and only Ses leaves out hydrogens.
    const Chain chains[] = {{Vms, false, false}, {Sas, true, false}, {Ses, true, true}};
    for (const Chain& c : chains) {
        MolecularSurface s;
        // The steps must run in this order: grid setup from the atom range, atom filling, boundary
        // marking, then the distance map (Ses only), then triangulation.
        ASSERT_TRUE(s.setupGrid(first, last, m.atoms, c.skipH, c.probe));
        ASSERT_TRUE(s.fillAtoms(first, last, c.skipH, m.atoms));
        s.markBoundary();
        if (c.kind == Ses) {
            ASSERT_TRUE(s.computeDistanceMap(0));
        }
        s.triangulateVoxels(c.kind);
        ASSERT_GT(s.faceCount, 500) << c.kind;
        EXPECT_EQ(unpairedEdges(s), 0) << c.kind;
        EXPECT_GT(signedVolume(s), 0) << c.kind;
        EXPECT_TRUE(meshchecks::allOuter(s));
        int owned = 0;
        for (int v = 0; v < s.vertexCount; v++) {
            const MeshVertex& p = s.vertices[v];
            const Voxel& owner = s.voxel((int)p.x, (int)p.y, (int)p.z);
            ASSERT_EQ(owner.solid, 1);
            ASSERT_EQ(p.atom, owner.atom);
            // Every vertex's boundary flag is 0 here: prepareSolid clears the marks for Vms, Sas
            // and Ses.
            ASSERT_EQ(p.boundary, 0);
            if (p.atom >= first && p.atom <= last) owned++;
        }
        // Every vertex must name an atom inside the meshed range.
        EXPECT_EQ(owned, s.vertexCount) << c.kind;
    }
    cap.finish();
}

}  // namespace
