#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"
#include "tests/surface/surface_atoms.h"

using surfacetest::makeAtom;
using testsupport::StdoutCapture;

namespace {

int64_t countInside(const MolecularSurface& s) {
    int64_t n = 0;
    for (int64_t i = 0; i < s.voxelCount(); i++) n += s.grid[i].inside;
    return n;
}

// Literal reading of the stamping rules over every voxel: a voxel is covered by an atom when
// its offsets fall inside the atom's template; it belongs to the covering atom with the
// smallest squared distance from its rounded centre, the lower index on a tie.
void bruteForceFill(const MolecularSurface& s, const std::vector<AtomRecord>& atoms,
                    bool skipHydrogens, std::vector<int>& inside, std::vector<int>& owner) {
    inside.assign((size_t)s.voxelCount(), 0);
    owner.assign((size_t)s.voxelCount(), -1);
    std::vector<int64_t> best((size_t)s.voxelCount(), 0);
    for (size_t i = 0; i < atoms.size(); i++) {
        const AtomRecord& a = atoms[i];
        if (!MolecularSurface::isSurfaceAtom(a, skipHydrogens)) continue;
        double r = MolecularTables::surfaceRadii[a.atomKind];
        if (s.probeAdded) r += s.probeRadius;
        r *= s.scale;
        double r2 = r * r;
        int cx = (int)((a.x + s.translation.x) * s.scale + 0.5);
        int cy = (int)((a.y + s.translation.y) * s.scale + 0.5);
        int cz = (int)((a.z + s.translation.z) * s.scale + 0.5);
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    int j = std::abs(x - cx), f = std::abs(y - cy), l = std::abs(z - cz);
                    double jl = (double)j * j + (double)l * l;
                    if (j > (int)r || l > (int)r || jl > r2) continue;
                    if (f > (int)std::sqrt(r2 - jl)) continue;
                    int64_t idx = s.voxelIndex(x, y, z);
                    int64_t d = (int64_t)j * j + (int64_t)f * f + (int64_t)l * l;
                    if (!inside[idx] || d < best[idx]) {
                        inside[idx] = 1;
                        owner[idx] = (int)i;
                        best[idx] = d;
                    }
                }
    }
}

}  // namespace

TEST(VoxelGridTest, SphereTemplates) {
    MolecularSurface s;
    s.scale = 3.0;
    s.buildSphereTemplates(false);
    EXPECT_EQ(s.probeAdded, 0);
    // CA: radius 1.9 A is 5.7 voxels; side 6.
    ASSERT_EQ(s.templateSize[AtomKind::Ca], 6);
    const int expected[6][6] = {{5, 5, 5, 4, 4, 2},  {5, 5, 5, 4, 3, 2},     {5, 5, 4, 4, 3, 1},
                                {4, 4, 4, 3, 2, -1}, {4, 3, 3, 2, 0, -1},    {2, 2, 1, -1, -1, -1}};
    for (int j = 0; j < 6; j++)
        for (int l = 0; l < 6; l++)
            EXPECT_EQ(s.templates[AtomKind::Ca][j * 6 + l], expected[j][l]) << j << "," << l;
    // With the probe: (1.8 + 1.4) * 3 = 9.6 voxels for kind Other.
    s.buildSphereTemplates(true);
    EXPECT_EQ(s.probeAdded, 1);
    EXPECT_EQ(s.templateSize[AtomKind::Other], 10);
    EXPECT_EQ(s.templates[AtomKind::Other][0], 9);
    // A radius below one voxel: side 1, centre only.
    s.scale = 0.4;
    s.buildSphereTemplates(false);
    EXPECT_EQ(s.templateSize[AtomKind::Fe], 1);
    EXPECT_EQ(s.templates[AtomKind::Fe][0], 0);
}

// The dimension cap follows from each set-up's own box: repeating a set-up, or running it after
// one of another box, gives the same grid.
TEST(VoxelGridTest, BoxSizeDependsOnlyOnTheBox) {
    // Two atoms spanning 26 x 16 x 21 A: with the 2 A margins a box of 30 x 20 x 25 A.
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0), makeAtom(26, 16, 21)};
    std::vector<AtomRecord> wide = {makeAtom(0, 0, 0), makeAtom(196, 16, 21)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), false, false));
    EXPECT_EQ(s.boxSize, 90);
    EXPECT_EQ(s.dimX, 90);  // capped from 91
    EXPECT_EQ(s.dimY, 61);
    EXPECT_EQ(s.dimZ, 76);
    EXPECT_DOUBLE_EQ(s.baseScale, 3.0);
    EXPECT_DOUBLE_EQ(s.scale, 3.0);
    EXPECT_DOUBLE_EQ(s.translation.x, 2.0);
    EXPECT_DOUBLE_EQ(s.cutRadius, 4.2);
    EXPECT_EQ(s.grid, nullptr);
    for (const std::vector<AtomRecord>* before : {&atoms, &wide}) {
        ASSERT_TRUE(s.setupGrid(0, 1, before->data(), false, false));
        ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), false, false));
        EXPECT_EQ(s.boxSize, 90);
        EXPECT_EQ(s.dimX, 90);
        EXPECT_EQ(s.dimY, 61);
        EXPECT_EQ(s.dimZ, 76);
    }
    std::string out = cap.finish();
    const std::string line =
        "sf    3.000 box   90 length   90 width   61 height   76 volume       417240\n";
    size_t count = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) count++;
    EXPECT_EQ(count, 4u) << out;
}

TEST(VoxelGridTest, LargeBoxIsShrunkToTheVoxelCap) {
    // 396 x 296 x 246 A of atoms: 400 x 300 x 250 A with margins.
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0), makeAtom(396, 296, 246)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), false, false));
    EXPECT_NEAR(s.scale, 1.0994, 1e-4);
    EXPECT_EQ(s.boxSize, 443);
    EXPECT_EQ(s.dimX, 441);
    EXPECT_EQ(s.dimY, 331);
    EXPECT_EQ(s.dimZ, 276);
    EXPECT_EQ(s.voxelCount(), 40287996);
    ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), false, false));
    EXPECT_EQ(s.boxSize, 443);
    EXPECT_EQ(s.dimX, 441);
    EXPECT_EQ(s.dimY, 331);
    EXPECT_EQ(s.dimZ, 276);
    std::string out = cap.finish();
    EXPECT_NE(out.find("sf    1.099 box  443 length  441 width  331 height  276 volume     40287996\n"),
              std::string::npos)
        << out;
}

TEST(VoxelGridTest, SelectionRules) {
    struct Case {
        const char* what;
        AtomRecord extra;
        bool skipHydrogens;
        bool widens;
    };
    const Case cases[] = {
        {"ATOM", makeAtom(50, 0, 0), false, true},
        {"HETATM", makeAtom(50, 0, 0, AtomKind::Other, AtomRecordKind::Hetatm), false, false},
        // An inserted residue (34A after 34) is as much part of the chain as any other.
        {"insertion code", makeAtom(50, 0, 0, AtomKind::Other, AtomRecordKind::Atom, 'A'), false,
         true},
        {"H kept", makeAtom(50, 0, 0, AtomKind::H), false, true},
        {"H skipped", makeAtom(50, 0, 0, AtomKind::H), true, false},
        {"other H skipped", makeAtom(50, 0, 0, AtomKind::OtherH), true, false},
        {"bad kind", makeAtom(50, 0, 0, 13), false, false},
    };
    for (const Case& c : cases) {
        std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0), c.extra};
        MolecularSurface s;
        StdoutCapture cap;
        ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), c.skipHydrogens, false)) << c.what;
        EXPECT_DOUBLE_EQ(s.boxMax.x, c.widens ? 52.0 : 2.0) << c.what;
        ASSERT_TRUE(s.fillAtoms(0, 1, c.skipHydrogens, atoms.data())) << c.what;
        bool farVoxel = false;
        for (int64_t i = 0; i < s.voxelCount(); i++)
            if (s.grid[i].inside && s.grid[i].atom == 1) farVoxel = true;
        EXPECT_EQ(farVoxel, c.widens) << c.what;
    }
}

TEST(VoxelGridTest, BadInputFailsCleanly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<AtomRecord> good = {makeAtom(0, 0, 0)};
    struct Case {
        const char* what;
        std::vector<AtomRecord> atoms;
        int first, last;
        bool nullAtoms;
    };
    const Case cases[] = {
        {"no atoms", {}, -1, -1, true},
        {"empty range", good, 0, -1, false},
        {"negative first", good, -1, 0, false},
        {"only HETATM", {makeAtom(0, 0, 0, AtomKind::Other, AtomRecordKind::Hetatm)}, 0, 0, false},
        {"NaN", {makeAtom(0, 0, 0), makeAtom(nan, 0, 0)}, 0, 1, false},
        {"infinite", {makeAtom(0, 0, 0), makeAtom(0, inf, 0)}, 0, 1, false},
        {"huge", {makeAtom(0, 0, 0), makeAtom(0, 0, 1e30f)}, 0, 1, false},
    };
    for (const Case& c : cases) {
        MolecularSurface s;
        StdoutCapture cap;
        ASSERT_TRUE(s.setupGrid(0, 0, good.data(), false, false));
        ASSERT_TRUE(s.fillAtoms(0, 0, false, good.data()));
        const AtomRecord* atoms = c.nullAtoms ? nullptr : c.atoms.data();
        EXPECT_FALSE(s.setupGrid(c.first, c.last, atoms, false, true)) << c.what;
        EXPECT_EQ(s.grid, nullptr) << c.what;
        EXPECT_EQ(s.voxelCount(), 0) << c.what;
        EXPECT_FALSE(s.fillAtoms(c.first, c.last, false, atoms)) << c.what;
        EXPECT_EQ(s.grid, nullptr) << c.what;
        std::string out = cap.finish();
        EXPECT_NE(out.find("surface grid:"), std::string::npos) << c.what << out;
        EXPECT_EQ(out.find("sf    3.000 box   12"), out.rfind("sf ")) << c.what << out;
    }
}

TEST(VoxelGridTest, AtomIndicesBeyondTheVoxelFieldAreRefused) {
    EXPECT_TRUE(MolecularSurface::voxelAtomsFit(Voxel::maxAtom));
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGrid(0, 0, atoms.data(), false, false));
    ASSERT_TRUE(s.fillAtoms(0, 0, false, atoms.data()));
    const std::vector<surfacetest::VoxelState> before = surfacetest::snapshot(s);
    const Voxel* grid = s.grid;
    // The range is refused before any of its atoms is read.
    const int last = Voxel::maxAtom + 1;
    EXPECT_FALSE(MolecularSurface::voxelAtomsFit(last));
    EXPECT_FALSE(s.fillAtoms(0, last, false, atoms.data()));
    EXPECT_FALSE(s.fillAllAtoms(0, last, false, atoms.data()));
    EXPECT_FALSE(s.fillSolidAtoms(0, last, false, atoms.data()));
    EXPECT_EQ(s.grid, grid);
    EXPECT_TRUE(surfacetest::snapshot(s) == before);
    EXPECT_FALSE(s.setupWeightedSeeds(0, last, false, false, atoms.data()));
    EXPECT_NE(cap.finish().find("atoms a grid can hold"), std::string::npos);
}

TEST(VoxelGridTest, OneAtomStampsItsLatticeBall) {
    // One atom at the origin: its centre voxel is 2 A * 3 = voxel 6.
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGrid(0, 0, atoms.data(), false, false));
    ASSERT_EQ(s.dimX, 12);  // 13, capped at box 12
    ASSERT_TRUE(s.fillAtoms(0, 0, false, atoms.data()));
    // Radius 5.4 voxels: the lattice points with x^2 + y^2 + z^2 <= 29.
    EXPECT_EQ(countInside(s), 691);
    EXPECT_TRUE(s.voxel(6, 6, 6).inside);
    EXPECT_TRUE(s.voxel(11, 6, 6).inside);
    EXPECT_FALSE(s.voxel(0, 6, 6).inside);    // 36
    EXPECT_TRUE(s.voxel(9, 9, 9).inside);     // 27
    EXPECT_FALSE(s.voxel(10, 10, 6).inside);  // 32
    for (int64_t i = 0; i < s.voxelCount(); i++) {
        const Voxel& v = s.grid[i];
        EXPECT_EQ(v.solid, v.inside);
        EXPECT_EQ(v.mark, 0);
        EXPECT_EQ(s.valueAt(i), -1.0f);
        EXPECT_EQ(v.atom, v.inside ? 0 : -1);
    }
    // With the probe: 9.6 voxels, points with a squared norm <= 92.
    ASSERT_TRUE(s.setupGrid(0, 0, atoms.data(), false, true));
    ASSERT_TRUE(s.fillAtoms(0, 0, false, atoms.data()));
    EXPECT_EQ(countInside(s), 3743);
    EXPECT_TRUE(s.voxel(10, 10, 10).inside);
}

TEST(VoxelGridTest, EqualDistancesKeepTheLowerIndex) {
    // Centres 4 voxels apart on x (at voxels 6 and 10): the plane x = 8 is equidistant.
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0), makeAtom(4.0f / 3.0f, 0, 0)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), false, false));
    ASSERT_TRUE(s.fillAtoms(0, 1, false, atoms.data()));
    EXPECT_EQ(s.voxel(8, 6, 6).atom, 0);
    EXPECT_EQ(s.voxel(8, 7, 5).atom, 0);
    EXPECT_EQ(s.voxel(7, 6, 6).atom, 0);
    EXPECT_EQ(s.voxel(9, 6, 6).atom, 1);
    // Stamped in the other order the tie goes to the other atom.
    std::vector<AtomRecord> swapped = {atoms[1], atoms[0]};
    ASSERT_TRUE(s.fillAtoms(0, 1, false, swapped.data()));
    EXPECT_EQ(s.voxel(8, 6, 6).atom, 0);
    EXPECT_EQ(s.voxel(7, 6, 6).atom, 1);
}

TEST(VoxelGridTest, FillMatchesBruteForce) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, 9.0f);
    std::uniform_int_distribution<int> kind(0, 12);
    std::vector<AtomRecord> atoms;
    for (int i = 0; i < 30; i++) {
        AtomRecord a = makeAtom(pos(rng), pos(rng), pos(rng), (int8_t)kind(rng));
        if (i % 9 == 4) a.recordKind = AtomRecordKind::Hetatm;
        atoms.push_back(a);
    }
    for (int variant = 0; variant < 4; variant++) {
        bool probe = variant & 1, skipH = variant & 2;
        MolecularSurface s;
        StdoutCapture cap;
        ASSERT_TRUE(s.setupGrid(0, (int)atoms.size() - 1, atoms.data(), skipH, probe));
        ASSERT_TRUE(s.fillAtoms(0, (int)atoms.size() - 1, skipH, atoms.data()));
        std::vector<int> inside, owner;
        bruteForceFill(s, atoms, skipH, inside, owner);
        int64_t mismatches = 0;
        for (int64_t i = 0; i < s.voxelCount(); i++) {
            if (s.grid[i].inside != inside[i] || s.grid[i].atom != owner[i] ||
                s.grid[i].solid != inside[i])
                mismatches++;
        }
        EXPECT_EQ(mismatches, 0) << "variant " << variant;
    }
}

TEST(VoxelGridTest, BoundaryVoxels) {
    MolecularSurface s;
    // A fully inside grid: the sides do not make boundary voxels.
    surfacetest::clearedGrid(s, 3, 3, 3);
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i].inside = 1;
    s.markBoundary();
    for (int64_t i = 0; i < s.voxelCount(); i++) EXPECT_EQ(s.grid[i].mark, 0);
    // One empty corner: its 7 in-grid neighbours become boundary voxels, diagonals included.
    s.voxel(0, 0, 0).inside = 0;
    s.markBoundary();
    int marked = 0;
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++)
            for (int z = 0; z < 3; z++) {
                bool expect = x <= 1 && y <= 1 && z <= 1 && x + y + z > 0;
                EXPECT_EQ(s.voxel(x, y, z).mark, expect ? 1 : 0) << x << y << z;
                marked += s.voxel(x, y, z).mark;
            }
    EXPECT_EQ(marked, 7);
    // An interior ball: exactly the inside voxels with an empty neighbour.
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0), makeAtom(1, 1, 0, AtomKind::S)};
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGrid(0, 1, atoms.data(), false, false));
    ASSERT_TRUE(s.fillAtoms(0, 1, false, atoms.data()));
    s.markBoundary();
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++) {
                bool expect = false;
                if (s.voxel(x, y, z).inside)
                    for (int k = 0; k < MolecularTables::neighborCount; k++) {
                        int wx = x + MolecularTables::neighborOffsets[k][0];
                        int wy = y + MolecularTables::neighborOffsets[k][1];
                        int wz = z + MolecularTables::neighborOffsets[k][2];
                        if (s.inGrid(wx, wy, wz) && !s.voxel(wx, wy, wz).inside) expect = true;
                    }
                ASSERT_EQ(s.voxel(x, y, z).mark, expect ? 1 : 0) << x << " " << y << " " << z;
            }
}

TEST(VoxelGridTest, FixedScaleVariantAndSolidStamping) {
    std::vector<AtomRecord> atoms = {makeAtom(0, 0, 0, AtomKind::N), makeAtom(2, 0, 0),
                                     makeAtom(1, 1, 1, AtomKind::H),
                                     makeAtom(1, 0, 0, AtomKind::Fe, AtomRecordKind::Hetatm)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.setupGridFixed(0, 3, atoms.data(), false, true));
    EXPECT_DOUBLE_EQ(s.scale, 6.0);
    EXPECT_DOUBLE_EQ(s.baseScale, 6.0);  // untouched (value at construction)
    EXPECT_DOUBLE_EQ(s.minRadius, 1.2);  // the H; the HETATM Fe does not count
    EXPECT_DOUBLE_EQ(s.cutRadius, (1.2 + 1.4) * 6.0);
    EXPECT_EQ(s.probeAdded, 0);
    EXPECT_EQ(s.templateSize[AtomKind::H], 1);                       // radius 0
    EXPECT_EQ(s.templateSize[AtomKind::Other], (int)(0.6 * 6.0) + 1);  // 3.6 voxels
    EXPECT_NE(cap.finish().find("sf    6.000 box"), std::string::npos);

    // fillAllAtoms stamps every ATOM record, hydrogens included; fillSolidAtoms only solid.
    ASSERT_TRUE(s.fillAllAtoms(0, 3, true, atoms.data()));
    int64_t all = countInside(s);
    ASSERT_TRUE(s.fillAtoms(0, 3, true, atoms.data()));
    EXPECT_EQ(countInside(s), all - 1);  // the H stamps its centre voxel alone
    std::vector<surfacetest::VoxelState> before = surfacetest::snapshot(s);
    ASSERT_TRUE(s.fillSolidAtoms(0, 3, true, atoms.data()));
    std::vector<surfacetest::VoxelState> after = surfacetest::snapshot(s);
    EXPECT_TRUE(before == after);

    // invertSolid: empty voxels become solid, inside voxels off the boundary empty.
    s.markBoundary();
    before = surfacetest::snapshot(s);
    s.invertSolid();
    for (int64_t i = 0; i < s.voxelCount(); i++) {
        const Voxel& v = s.grid[i];
        if (!before[i].inside) {
            EXPECT_EQ(v.inside, 1);
            EXPECT_EQ(v.solid, 1);
        } else if (!before[i].mark) {
            EXPECT_EQ(v.inside, 0);
            EXPECT_EQ(v.solid, 0);
            EXPECT_EQ(v.atom, -1);
        } else {
            EXPECT_EQ(v.inside, 1);
            EXPECT_EQ(v.atom, before[i].atom);
        }
    }
}

namespace {

// Three chains far apart in a long box: a solid blob, a hollow shell with a cavity inside, and
// a short rod; most of the box is solvent far from any atom.
std::vector<AtomRecord> separateChains() {
    std::vector<AtomRecord> atoms;
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++)
            for (int z = 0; z < 4; z++)
                atoms.push_back(makeAtom(1.5f * x, 1.5f * y, 1.5f * z, AtomKind::C));
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 32; j++) {
            const double t = pi * (i + 0.5) / 16, p = 2 * pi * j / 32, r = 7.0;
            atoms.push_back(makeAtom((float)(40 + r * std::sin(t) * std::cos(p)),
                                     (float)(4 + r * std::sin(t) * std::sin(p)),
                                     (float)(25 + r * std::cos(t)), AtomKind::O));
        }
    for (int k = 0; k < 8; k++)
        atoms.push_back(makeAtom(75.0f + 1.4f * k, 30.0f, 2.0f, AtomKind::N));
    return atoms;
}

// Whether a voxel is stored as all zero bits.
bool zeroBits(const Voxel& v) {
    unsigned char b[sizeof(Voxel)];
    std::memcpy(b, static_cast<const void*>(&v), sizeof b);
    for (unsigned char c : b)
        if (c) return false;
    return true;
}

}  // namespace

// The excluded surface chain with its cavities writes no voxel of the outside away from the
// grown atoms: that solvent stays as allocated (zero bits, which read as cleared voxels), so
// that its memory is never used; the figures of the build are those of a grid written whole.
TEST(VoxelGridTest, SolventFarFromTheAtomsIsNeverWritten) {
    const std::vector<AtomRecord> atoms = separateChains();
    const int last = (int)atoms.size() - 1;
    MolecularSurface s;
    {
        StdoutCapture cap;
        ASSERT_TRUE(s.setupGrid(0, last, atoms.data(), true, true));
        ASSERT_TRUE(s.fillAtoms(0, last, true, atoms.data()));
        s.markBoundary();
        ASSERT_TRUE(s.computeDistanceMap(0));
        s.closeSolidContacts(Ses);
        s.triangulateVoxels(Ses);
        s.computeNormals();
        ASSERT_TRUE(s.fillOutside() && s.findCavities() && s.markCavityFaces());
    }
    // Grown radius of the largest atom plus the probe, and a voxel diagonal, in voxels.
    double reach = 0;
    for (const AtomRecord& a : atoms)
        reach = std::max(reach, (double)MolecularTables::surfaceRadii[a.atomKind]);
    reach = (reach + s.probeRadius) * s.scale + 1.75;
    // The voxels within reach of an atom centre.
    std::vector<uint8_t> near((size_t)s.voxelCount(), 0);
    const int r = (int)std::ceil(reach);
    for (const AtomRecord& a : atoms) {
        const Vec3 c = s.angstromToGrid(Vec3{a.x, a.y, a.z});
        const int x0 = std::max(0, (int)c.x - r), x1 = std::min(s.dimX - 1, (int)c.x + r + 1);
        const int y0 = std::max(0, (int)c.y - r), y1 = std::min(s.dimY - 1, (int)c.y + r + 1);
        const int z0 = std::max(0, (int)c.z - r), z1 = std::min(s.dimZ - 1, (int)c.z + r + 1);
        for (int x = x0; x <= x1; x++)
            for (int y = y0; y <= y1; y++)
                for (int z = z0; z <= z1; z++) {
                    const double dx = x - c.x, dy = y - c.y, dz = z - c.z;
                    if (dx * dx + dy * dy + dz * dz <= reach * reach)
                        near[(size_t)s.voxelIndex(x, y, z)] = 1;
                }
    }
    int64_t far = 0, written = 0;
    uint64_t fields = 1469598103934665603ull;  // FNV-1a over every field of every voxel
    auto mix = [&](uint64_t x) { fields = (fields ^ x) * 1099511628211ull; };
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++) {
                const Voxel& v = s.voxel(x, y, z);
                float value = s.valueAt(s.voxelIndex(x, y, z));
                uint32_t valueBits;
                std::memcpy(&valueBits, &value, sizeof valueBits);
                mix(valueBits);
                mix((uint32_t)(int32_t)v.atom);
                mix((uint64_t)(v.inside | v.mark << 1 | v.solid << 4));
                // The cavity's voxels are enclosed (inside) and hold its number.
                if (near[(size_t)s.voxelIndex(x, y, z)] || v.inside) continue;
                far++;
                written += !zeroBits(v);
            }
    EXPECT_GT(far, s.voxelCount() * 3 / 4);
    EXPECT_EQ(written, 0);
    // The build's figures, pinned from the grid written voxel by voxel.
    uint64_t mesh = 1469598103934665603ull;
    for (int k = 0; k < s.vertexCount; k++) {
        const MeshVertex& p = s.vertices[k];
        const int64_t at = (int64_t)(p.x * 8 + p.y * 8192 + p.z * 8388608);
        mesh = (mesh ^ (uint64_t)at) * 1099511628211ull;
        mesh = (mesh ^ (uint64_t)(p.atom * 2 + p.outer)) * 1099511628211ull;
    }
    for (int f = 0; f < s.faceCount; f++)
        for (int c = 0; c < 3; c++)
            mesh = (mesh ^ (uint64_t)s.faces[f].vertexIndex[c]) * 1099511628211ull;
    EXPECT_EQ(s.voxelCount(), 3940728);
    EXPECT_EQ(fields, 10251465228388116838u);
    EXPECT_EQ(mesh, 14221592226662797121u);
    EXPECT_EQ(s.faceCount, 26258);
    EXPECT_EQ(s.vertexCount, 13137);
    EXPECT_EQ(s.cavityCount, 1);
    EXPECT_DOUBLE_EQ(s.cavityVolume, 713.37037037037032);
    EXPECT_DOUBLE_EQ(s.cavityArea, 447.24140646188295);
}
