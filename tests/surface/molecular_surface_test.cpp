/*
 * Checks MolecularSurface's record layouts, packed voxel bits, defaults, array ownership, grid
 * indexing and the mapping between angstrom and grid coordinates. The voxel tests shadow every
 * write with a plain bit-field struct, so the packed word must always equal that layout
 * exclusive-or the cleared voxel's bits, which makes a cleared voxel all zero bits. Grid tests set
 * dimX, dimY and dimZ before calling allocateGrid. A refused size prints a message and leaves grid
 * null. Coordinate tests fix translation and scale and expect grid = (angstrom + translation) *
 * scale, with gridToAngstrom as its inverse.
 */
#include "surface/molecular_surface.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>

#include "tests/support/test_support.h"

// Fields are compared by offset order only, so padding may change; the enumerator values are
// pinned exactly.
TEST(MolecularSurfaceTest, RecordLayouts) {
    EXPECT_EQ(sizeof(Voxel), 4u);
    EXPECT_EQ(sizeof(Voxel::Value), 4u);
    EXPECT_LT(offsetof(MeshVertex, x), offsetof(MeshVertex, normal));
    EXPECT_LT(offsetof(MeshVertex, atom), offsetof(MeshVertex, outer));
    EXPECT_LT(offsetof(MeshVertex, boundary), offsetof(MeshVertex, potential));
    EXPECT_LT(offsetof(MeshFace, vertexIndex), offsetof(MeshFace, outer));
    EXPECT_EQ(Vms, 1);
    EXPECT_EQ(BoundaryMerge, 2);
    EXPECT_EQ(Sas, 3);
    EXPECT_EQ(Ses, 4);
}

TEST(MolecularSurfaceTest, VoxelFieldsHoldTheirWholeRanges) {
    // Every field keeps what it is given, whatever the others hold.
    const int atoms[] = {-1, 0, 1, 123456, Voxel::maxAtom};
    // The atoms run from -1 to maxAtom, and the loops cover every 3-bit mark and both flag bits,
    // so each combination is written once.
    for (int atom : atoms)
        for (unsigned mark = 0; mark < 8; mark++)
            for (unsigned flags = 0; flags < 4; flags++) {
                // Bit 0 of flags feeds inside and bit 1 feeds solid: flags 2 gives inside 0 and
                // solid 1.
                Voxel v{atom, flags & 1, mark, flags >> 1};
                EXPECT_EQ(v.atom, atom);
                EXPECT_EQ(v.inside, flags & 1);
                EXPECT_EQ(v.mark, mark);
                EXPECT_EQ(v.solid, flags >> 1);
                // After mark and inside are rewritten, solid and atom must read back unchanged.
                v.mark = 7 - mark;
                v.inside = !(flags & 1);
                EXPECT_EQ(v.mark, 7 - mark);
                EXPECT_EQ(v.inside, !(flags & 1) ? 1u : 0u);
                EXPECT_EQ(v.solid, flags >> 1);
                EXPECT_EQ(v.atom, atom);
            }
}

// The stored bits of a voxel are those of plain bit-fields (atom in 27 signed bits, inside, mark
// in 3 and solid) exclusive-or the cleared voxel's, whatever is written, values beyond a field's
// width included: a cleared voxel is all zero bits, and every write reads back as the plain
// field would. A value is stored exclusive-or the cleared value, -1.
TEST(MolecularSurfaceTest, VoxelBitsArePlainFieldsExclusiveOrTheClearedVoxel) {
    // The reference layout has 27 + 1 + 3 + 1 bits, one 32-bit word like Voxel.
    struct Plain {
        int32_t atom : 27;
        uint32_t inside : 1;
        uint32_t mark : 3;
        uint32_t solid : 1;
    };
    // Copies the first four bytes of any object into one word, so both types are compared bit for
    // bit without casting pointers.
    auto bits = [](const void* p) {
        uint32_t b;
        std::memcpy(&b, p, sizeof b);
        return b;
    };
    Plain cleared{-1, 0, 0, 0};
    // The plain pattern for atom -1 with the other fields zero; the voxel with the same values
    // must be all zero bits.
    const uint32_t clearedBits = bits(&cleared);
    Voxel v(-1, 0, 0, 0);
    EXPECT_EQ(bits(&v), 0u);
    EXPECT_TRUE(v.cleared());
    // A Value holds a float's bits exclusive-or those of -1.0f: -1.0f is stored as zero, and 0.0f
    // is stored as the bits of -1.0f.
    const float values[] = {-1.0f, 0.0f, 2.5f, -0.0f, 1e30f, 1023.0f};
    for (float f : values) {
        Voxel::Value value{0};
        value = f;
        EXPECT_EQ(value.bits, bits(&f) ^ bits(&values[0])) << f;
        EXPECT_EQ((float)value, f);
    }
    Plain p = cleared;
    std::mt19937 rng(7);
    // Some atoms do not fit 27 signed bits; the plain field cuts them, and the voxel must read
    // back the same value.
    const int32_t atoms[] = {-1, 0, 5, Voxel::maxAtom, -(1 << 26), (1 << 26), (1 << 27) + 3, -7};
    for (int step = 0; step < 2000; step++) {
        // n goes up to 10, wider than the one- and three-bit fields, so the plain side masks it:
        // mark = 9 must read back 1.
        const unsigned f = rng() % 4, n = rng() % 11;
        switch (f) {
            case 1: v.atom = atoms[n % 8]; p.atom = atoms[n % 8]; break;
            case 2: v.inside = n; p.inside = n & 1; break;
            case 3: v.mark = n; p.mark = n & 7; break;
            default: v.solid = n; p.solid = n & 1; break;
        }
        // On every seventh step the test also checks a compound |= on the packed mark.
        if (step % 7 == 0) {
            v.mark |= n;
            p.mark |= n & 7;
        }
        ASSERT_EQ(bits(&v), bits(&p) ^ clearedBits) << step;
        ASSERT_EQ(v.atom, p.atom);
        ASSERT_EQ(v.inside, (int)p.inside);
        ASSERT_EQ(v.mark, (int)p.mark);
        ASSERT_EQ(v.solid, (int)p.solid);
        const Voxel copy = v;
        // Copying one field into another voxel must leave the rest of that voxel alone, so its
        // mark stays 5.
        Voxel other(3, 1, 5, 1);
        other.atom = copy.atom;  // one field of another voxel, the rest kept
        ASSERT_EQ(other.atom, p.atom);
        ASSERT_EQ(other.mark, 5);
    }
}

TEST(MolecularSurfaceTest, ConstructionDefaults) {
    MolecularSurface s;
    EXPECT_EQ(s.boxSize, 128);
    EXPECT_EQ(s.probeAdded, 0);
    EXPECT_DOUBLE_EQ(s.probeRadius, 1.4);
    EXPECT_DOUBLE_EQ(s.baseScale, 6.0);
    EXPECT_DOUBLE_EQ(s.scale, 1.0);
    EXPECT_EQ(s.dimX, 0);
    EXPECT_EQ(s.dimY, 0);
    EXPECT_EQ(s.dimZ, 0);
    EXPECT_EQ(s.grid, nullptr);
    for (int k = 0; k < MolecularSurface::kindCount; k++) EXPECT_EQ(s.templates[k], nullptr);
    EXPECT_EQ(s.faces, nullptr);
    EXPECT_EQ(s.vertices, nullptr);
    EXPECT_EQ(s.faceCount, 0);
    EXPECT_EQ(s.vertexCount, 0);
    EXPECT_EQ(s.vertexColors, nullptr);
    EXPECT_EQ(s.faceColors, nullptr);
    EXPECT_EQ(s.cavityArea, 0);
    EXPECT_EQ(s.cavityVolume, 0);
    EXPECT_EQ(s.estimatedArea, 0);
    EXPECT_EQ(s.estimatedVolume, 0);
    EXPECT_EQ(s.cavityCount, 0);
    EXPECT_EQ(s.cavityVolumes, nullptr);
    EXPECT_EQ(s.atomDepth, nullptr);
    EXPECT_EQ(s.emThreshold, 0);
    EXPECT_EQ(s.emStep, 1);
    EXPECT_EQ(s.potentialGrid.nx, 0);
    EXPECT_EQ(s.potentialGrid.ny, 0);
    EXPECT_EQ(s.potentialGrid.nz, 0);
    EXPECT_EQ(s.potentialGrid.values, nullptr);
}

// The destructor must free each owned array once, whether it is null or set.
TEST(MolecularSurfaceTest, DestructorFreesWhatever) {
    // Nothing allocated: nothing to free.
    { MolecularSurface s; }
    // Every owned array present (the sanitizer build checks that each is freed once).
    MolecularSurface* s = new MolecularSurface;
    for (int k = 0; k < MolecularSurface::kindCount; k++) s->templates[k] = new int[4];
    s->dimX = s->dimY = s->dimZ = 2;
    ASSERT_TRUE(s->allocateGrid());
    s->faces = new MeshFace[3];
    s->vertices = new MeshVertex[5];
    s->cavityVolumes = new double[MolecularSurface::maxCavities];
    s->atomDepth = new double[7];
    s->vertexColors = new uint8_t[15];
    s->faceColors = new uint8_t[9];
    s->potentialGrid.values = new float[8];
    delete s;
}

TEST(MolecularSurfaceTest, GridIndexingAndSingleVoxel) {
    MolecularSurface s;
    s.dimX = 1;
    s.dimY = 1;
    s.dimZ = 1;
    ASSERT_TRUE(s.allocateGrid());
    EXPECT_EQ(s.voxelCount(), 1);
    s.voxel(0, 0, 0) = Voxel{-1, 1, 0, 1};
    EXPECT_EQ(s.grid[0].inside, 1);
    EXPECT_TRUE(s.inGrid(0, 0, 0));
    EXPECT_FALSE(s.inGrid(1, 0, 0));
    EXPECT_FALSE(s.inGrid(0, -1, 0));

    // [x][y][z]: z runs fastest, x slowest.
    s.dimX = 3;
    s.dimY = 4;
    s.dimZ = 5;
    ASSERT_TRUE(s.allocateGrid());
    EXPECT_EQ(s.voxelIndex(0, 0, 1), 1);
    EXPECT_EQ(s.voxelIndex(0, 1, 0), 5);
    EXPECT_EQ(s.voxelIndex(1, 0, 0), 20);
    EXPECT_EQ(s.voxelIndex(2, 3, 4), 59);
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 4; y++)
            for (int z = 0; z < 5; z++) s.voxel(x, y, z).atom = x * 100 + y * 10 + z;
    EXPECT_EQ(s.grid[59].atom, 234);
    EXPECT_EQ(s.voxel(1, 2, 3).atom, 123);
    // releaseGrid nulls grid, so a second call finds nothing to free.
    s.releaseGrid();
    EXPECT_EQ(s.grid, nullptr);
    s.releaseGrid();  // a second release is harmless
}

// Zero or negative sides and totals too large, such as 10^15 voxels, are refused. Each case starts
// from a live 2 x 2 x 2 grid, so the test also requires that grid to be gone afterwards rather
// than kept.
TEST(MolecularSurfaceTest, UnusableGridDimensionsAreRefused) {
    struct Case {
        int x, y, z;
    };
    const Case cases[] = {{0, 5, 5}, {5, -1, 5}, {5, 5, 0}, {100000, 100000, 100000},
                         {2147483647, 2147483647, 2147483647}};
    for (const Case& c : cases) {
        MolecularSurface s;
        s.dimX = 2;
        s.dimY = 2;
        s.dimZ = 2;
        ASSERT_TRUE(s.allocateGrid());
        s.dimX = c.x;
        s.dimY = c.y;
        s.dimZ = c.z;
        testsupport::StdoutCapture cap;
        EXPECT_FALSE(s.allocateGrid());
        EXPECT_FALSE(cap.finish().empty());
        EXPECT_EQ(s.grid, nullptr);
    }
}

TEST(MolecularSurfaceTest, AngstromGridRoundTrip) {
    MolecularSurface s;
    s.translation = Vec3{12.5, -3.25, 40.0};
    s.scale = 2.7183;
    Vec3 a{-1.75, 8.5, -33.125};
    // The translation is added first and the sum is then multiplied by scale.
    Vec3 g = s.angstromToGrid(a);
    EXPECT_DOUBLE_EQ(g.x, (a.x + 12.5) * 2.7183);
    EXPECT_DOUBLE_EQ(g.y, (a.y - 3.25) * 2.7183);
    EXPECT_DOUBLE_EQ(g.z, (a.z + 40.0) * 2.7183);
    Vec3 back = s.gridToAngstrom(g);
    EXPECT_NEAR(back.x, a.x, 1e-12);
    EXPECT_NEAR(back.y, a.y, 1e-12);
    EXPECT_NEAR(back.z, a.z, 1e-12);
    // The box origin maps to grid point 0.
    Vec3 origin = s.angstromToGrid(Vec3{-12.5, 3.25, -40.0});
    EXPECT_DOUBLE_EQ(origin.x, 0);
    EXPECT_DOUBLE_EQ(origin.y, 0);
    EXPECT_DOUBLE_EQ(origin.z, 0);
}
