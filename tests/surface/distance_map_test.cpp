#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numerics/molecular_tables.h"
#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "tests/support/test_support.h"
#include "tests/surface/surface_atoms.h"

using surfacetest::makeAtom;
using surfacetest::snapshot;
using surfacetest::VoxelState;
using testsupport::StdoutCapture;

namespace {

namespace T = MolecularTables;

// Literal reading of the grid-ordered waves: byte grids for the current and the next wave,
// every wave a full scan of the grid in grid order. sources[i] is the source position of
// source index i; dist(w, source index) the stored distance.
template <class Dist>
void referenceOrderedWaves(MolecularSurface& s, std::vector<int>& nearest, int mode,
                           double limit, Dist dist) {
    int64_t n = s.voxelCount();
    std::vector<uint8_t> cur(n, 0), nxt(n, 0);
    for (int64_t i = 0; i < n; i++)
        if (s.grid[i].solid) cur[i] = 1;  // the seeds
    const int sweeps[4] = {0, 6, 18, 26};
    auto wave = [&]() {
        int64_t appended = 0;
        for (int sw = 0; sw < 3; sw++)
            for (int x = 0; x < s.dimX; x++)
                for (int y = 0; y < s.dimY; y++)
                    for (int z = 0; z < s.dimZ; z++) {
                        int64_t vi = s.voxelIndex(x, y, z);
                        if (!cur[vi]) continue;
                        int src = nearest[vi];
                        for (int k = sweeps[sw]; k < sweeps[sw + 1]; k++) {
                            int wx = x + T::neighborOffsets[k][0], wy = y + T::neighborOffsets[k][1],
                                wz = z + T::neighborOffsets[k][2];
                            if (!s.inGrid(wx, wy, wz)) continue;
                            int64_t wi = s.voxelIndex(wx, wy, wz);
                            Voxel& w = s.grid[wi];
                            if (!w.inside) continue;
                            double d = dist(wx, wy, wz, src);
                            if (!w.solid) {
                                nearest[wi] = src;
                                s.values[wi] = (float)d;
                                w.solid = w.mark = 1;
                                nxt[wi] = 1;
                                appended++;
                            } else if (s.values[wi] > d) {
                                nearest[wi] = src;
                                s.values[wi] = (float)d;
                                if (!w.mark) {
                                    w.mark = 1;
                                    nxt[wi] = 1;
                                    appended++;
                                }
                            }
                        }
                    }
        return appended;
    };
    if (mode == 0) {
        for (;;) {
            bool any = false;
            for (int64_t i = 0; i < n; i++) any = any || cur[i];
            if (!any) break;
            wave();
            for (int64_t i = 0; i < n; i++) {
                cur[i] = 0;
                if (nxt[i]) {
                    s.grid[i].mark = 0;
                    if (s.values[i] <= limit) cur[i] = 1;
                }
                nxt[i] = 0;
            }
        }
    } else if (mode == 1) {
        for (;;) {
            if (wave() == 0) break;
            cur.swap(nxt);
            for (int64_t i = 0; i < n; i++) {
                nxt[i] = 0;
                if (cur[i]) s.grid[i].mark = 0;
            }
        }
    }
}

void referenceDistanceMapGrid(MolecularSurface& s, int mode) {
    s.allocateValues();
    int64_t n = s.voxelCount();
    std::vector<int> nearest(n, -1);
    std::vector<MolecularSurface::VoxelPosition> boundary;
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++) {
                Voxel& v = s.voxel(x, y, z);
                v.solid = 0;
                if (v.inside && v.mark) {
                    nearest[s.voxelIndex(x, y, z)] = (int)boundary.size();
                    boundary.push_back({x, y, z});
                    s.values[s.voxelIndex(x, y, z)] = 0;
                    v.solid = 1;
                }
            }
    for (int64_t i = 0; i < n; i++) s.grid[i].mark = 0;
    referenceOrderedWaves(s, nearest, mode, s.cutRadius * s.cutRadius,
                          [&](int x, int y, int z, int b) {
                              double dx = x - boundary[b].x, dy = y - boundary[b].y,
                                     dz = z - boundary[b].z;
                              return dx * dx + dy * dy + dz * dz;
                          });
    double threshold = s.cutRadius * s.cutRadius;
    std::vector<int> boundaryAtoms;
    for (auto& p : boundary) boundaryAtoms.push_back(s.voxel(p.x, p.y, p.z).atom);
    for (int64_t i = 0; i < n; i++) {
        Voxel& v = s.grid[i];
        v.mark = 0;
        if (v.inside && (!v.solid || s.values[i] >= threshold)) {
            v.mark = 1;
            if (v.solid) v.atom = boundaryAtoms[nearest[i]];
        }
    }
}

void referenceWeightedMap(MolecularSurface& s, const AtomRecord* atoms, int mode) {
    s.allocateValues();
    int64_t n = s.voxelCount();
    std::vector<int> nearest(n, -1);
    std::vector<MolecularSurface::WeightedSeed> seeds;
    std::vector<int> seedAtoms;
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++) {
                Voxel& v = s.voxel(x, y, z);
                v.solid = 0;
                if (v.inside && v.mark) {
                    nearest[s.voxelIndex(x, y, z)] = (int)seeds.size();
                    seeds.push_back({x, y, z, atoms[v.atom].atomKind});
                    seedAtoms.push_back(v.atom);
                    s.values[s.voxelIndex(x, y, z)] = 0;
                    v.solid = 1;
                }
                v.inside = 1;
                v.mark = 0;
            }
    double radii[13];
    for (int k = 0; k < 13; k++) radii[k] = (T::surfaceRadii[k] - s.minRadius) * s.scale;
    referenceOrderedWaves(s, nearest, mode, s.cutRadius, [&](int x, int y, int z, int b) {
        double dx = x - seeds[b].x, dy = y - seeds[b].y, dz = z - seeds[b].z;
        return (double)(float)(std::sqrt(dx * dx + dy * dy + dz * dz) - radii[seeds[b].kind]);
    });
    for (int64_t i = 0; i < n; i++) {
        Voxel& v = s.grid[i];
        v.mark = 0;
        if (!v.solid || s.values[i] >= s.cutRadius) {
            v.mark = 1;
            if (v.solid) v.atom = seedAtoms[nearest[i]];
        }
    }
}

std::vector<AtomRecord> randomCluster(int count, float extent, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0.0f, extent);
    std::uniform_int_distribution<int> kind(0, 12);
    std::vector<AtomRecord> atoms;
    for (int i = 0; i < count; i++)
        atoms.push_back(makeAtom(pos(rng), pos(rng), pos(rng), (int8_t)kind(rng)));
    return atoms;
}

// A grid set up and filled as the solvent-excluded chain does before the distance map.
void sasGrid(MolecularSurface& s, const std::vector<AtomRecord>& atoms) {
    StdoutCapture cap;
    int last = (int)atoms.size() - 1;
    ASSERT_TRUE(s.setupGrid(0, last, atoms.data(), true, true));
    ASSERT_TRUE(s.fillAtoms(0, last, true, atoms.data()));
    s.markBoundary();
}

// A 1 x 1 x 11 column: voxel z = 0 empty, the others inside, z = 1 the only boundary voxel;
// voxel z carries the stamping atom 100 + z.
void column(MolecularSurface& s, double cutRadius) {
    surfacetest::clearedGrid(s, 1, 1, 11);
    for (int z = 0; z < 11; z++) {
        s.voxel(0, 0, z).inside = z > 0;
        s.voxel(0, 0, z).atom = 100 + z;
    }
    s.voxel(0, 0, 1).mark = 1;
    s.cutRadius = cutRadius;
}

}  // namespace

TEST(DistanceMapTest, ColumnByMode) {
    // cutRadius 2.33: the waves stop beyond (1.02 * 2.33)^2 = 5.65 (the voxel at 9 is still
    // reached by the last wave); the interior starts 2.33 + interiorOffset = 2.58 voxels from
    // the empty voxel, at z = 3. Mode 0 leaves the values as they were.
    const double cut = 2.33;
    ASSERT_GT(cut + MolecularSurface::interiorOffset, 2.0);
    ASSERT_LT(cut + MolecularSurface::interiorOffset, 3.0);
    struct Case {
        int mode;
        float value[11];
        int mark[11];
        int solid[11];
        int atom[11];
    };
    const Case cases[] = {
        {0,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
         {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
         {100, 101, 102, 101, 101, 105, 106, 107, 108, 109, 110}},
        {1,
         {-1, 0, 1, 4, 9, 16, 25, 36, 49, 64, 81},
         {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
         {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {100, 101, 102, 101, 101, 101, 101, 101, 101, 101, 101}},
        {5,
         {-1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}},
    };
    for (const Case& c : cases) {
        MolecularSurface s;
        column(s, cut);
        ASSERT_TRUE(s.computeDistanceMap(c.mode));
        for (int z = 0; z < 11; z++) {
            const Voxel& v = s.voxel(0, 0, z);
            EXPECT_EQ(s.valueAt(s.voxelIndex(0, 0, z)), c.value[z]) << "mode " << c.mode << " z " << z;
            EXPECT_EQ(v.mark, c.mark[z]) << "mode " << c.mode << " z " << z;
            EXPECT_EQ(v.solid, c.solid[z]) << "mode " << c.mode << " z " << z;
            EXPECT_EQ(v.atom, c.atom[z]) << "mode " << c.mode << " z " << z;
            EXPECT_EQ(v.inside, z > 0 ? 1 : 0);
        }
    }
}

TEST(DistanceMapTest, NoGridOrNoBoundary) {
    MolecularSurface s;
    StdoutCapture cap;
    EXPECT_FALSE(s.computeDistanceMap(0));
    EXPECT_FALSE(s.computeDistanceMapGrid(1));
    EXPECT_NE(cap.finish().find("distance map: no grid"), std::string::npos);
    // No boundary voxel: no wave, every inside voxel is interior.
    s.cutRadius = 4.2;
    for (int mode = 0; mode < 2; mode++) {
        surfacetest::clearedGrid(s, 4, 4, 4);
        for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i].inside = i % 3 != 0;
        ASSERT_TRUE(s.computeDistanceMap(mode));
        for (int64_t i = 0; i < s.voxelCount(); i++) {
            EXPECT_EQ(s.grid[i].mark, s.grid[i].inside);
            EXPECT_EQ(s.grid[i].solid, 0);
            EXPECT_EQ(s.valueAt(i), -1.0f);
        }
    }
}

TEST(DistanceMapTest, OneBoundaryVoxelFloodsAThickSolid) {
    // One boundary voxel in a solid of 8000 voxels: the waves outgrow the first list size
    // (10 per boundary voxel) and every value is the exact squared distance to that voxel.
    MolecularSurface s;
    surfacetest::clearedGrid(s, 20, 20, 20);
    for (int64_t i = 0; i < s.voxelCount(); i++) s.grid[i].inside = 1;
    s.voxel(3, 0, 17).mark = 1;
    s.cutRadius = 100;
    ASSERT_TRUE(s.computeDistanceMap(1));
    for (int x = 0; x < 20; x++)
        for (int y = 0; y < 20; y++)
            for (int z = 0; z < 20; z++) {
                float d = (float)((x - 3) * (x - 3) + y * y + (z - 17) * (z - 17));
                ASSERT_EQ(s.valueAt(s.voxelIndex(x, y, z)), d) << x << " " << y << " " << z;
                ASSERT_EQ(s.voxel(x, y, z).solid, 1);
            }
}

TEST(DistanceMapTest, ValuesAreDistancesToBoundaryVoxels) {
    // Every value is the squared distance to some boundary voxel, so never below the exact
    // squared distance to the nearest one; on these shapes the waves find the nearest.
    std::vector<AtomRecord> one = {makeAtom(0, 0, 0, AtomKind::S)};
    std::vector<AtomRecord> many = randomCluster(6, 4.0f, 3);
    for (const std::vector<AtomRecord>* atoms : {&one, &many}) {
        MolecularSurface s;
        sasGrid(s, *atoms);
        std::vector<MolecularSurface::VoxelPosition> boundary;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++)
                    if (s.voxel(x, y, z).mark) boundary.push_back({x, y, z});
        ASSERT_TRUE(s.computeDistanceMap(1));
        int64_t inside = 0, exact = 0;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    const Voxel& v = s.voxel(x, y, z);
                    if (!v.inside) continue;
                    inside++;
                    int64_t best = std::numeric_limits<int64_t>::max();
                    for (auto& b : boundary) {
                        int64_t dx = x - b.x, dy = y - b.y, dz = z - b.z;
                        best = std::min(best, dx * dx + dy * dy + dz * dz);
                    }
                    ASSERT_EQ(v.solid, 1);
                    const float value = s.valueAt(s.voxelIndex(x, y, z));
                    ASSERT_GE(value, (float)best);
                    exact += value == (float)best;
                }
        EXPECT_GE(exact, inside * 99 / 100) << exact << " of " << inside;
    }
}

TEST(DistanceMapTest, SolventExcludedSolidLiesInTheSolventAccessibleSolid) {
    std::vector<AtomRecord> atoms = randomCluster(40, 10.0f, 11);
    for (int mode = 0; mode < 2; mode++) {
        MolecularSurface s;
        sasGrid(s, atoms);
        std::vector<VoxelState> sas = snapshot(s);
        ASSERT_TRUE(s.computeDistanceMap(mode));
        // The van der Waals solid on the same grid.
        MolecularSurface vdw;
        sasGrid(vdw, atoms);
        vdw.buildSphereTemplates(false);
        ASSERT_TRUE(vdw.fillAtoms(0, (int)atoms.size() - 1, true, atoms.data()));
        int64_t ses = 0, vdwCount = 0, vdwInSes = 0;
        vdw.markBoundary();
        for (int64_t i = 0; i < s.voxelCount(); i++) {
            if (s.grid[i].mark) {
                ses++;
                EXPECT_TRUE(sas[i].inside);
                EXPECT_FALSE(sas[i].mark);  // never a boundary voxel of the accessible solid
            }
            EXPECT_EQ(s.grid[i].inside, sas[i].inside);
            EXPECT_TRUE(!vdw.grid[i].inside || sas[i].inside);
            if (vdw.grid[i].inside && !vdw.grid[i].mark) {
                vdwCount++;
                vdwInSes += s.grid[i].mark;
            }
        }
        EXPECT_GT(ses, 0);
        // The excluded solid covers the atoms' own spheres, but for their outermost voxels.
        EXPECT_EQ(vdwInSes, vdwCount) << vdwInSes << " of " << vdwCount;
    }
}

TEST(DistanceMapTest, ModesAgreeOnTheInterior) {
    std::vector<AtomRecord> atoms = randomCluster(40, 10.0f, 5);
    MolecularSurface a, b;
    sasGrid(a, atoms);
    sasGrid(b, atoms);
    ASSERT_TRUE(a.computeDistanceMap(0));
    ASSERT_TRUE(b.computeDistanceMap(1));
    int64_t differ = 0;
    for (int64_t i = 0; i < a.voxelCount(); i++) differ += a.grid[i].mark != b.grid[i].mark;
    EXPECT_EQ(differ, 0);
}

TEST(DistanceMapTest, GridOrderedTwinMatchesFullScans) {
    for (unsigned seed = 1; seed <= 3; seed++) {
        std::vector<AtomRecord> atoms = randomCluster(20, 7.0f, seed);
        for (int mode = 0; mode < 3; mode++) {
            MolecularSurface s, r;
            sasGrid(s, atoms);
            sasGrid(r, atoms);
            ASSERT_TRUE(s.computeDistanceMapGrid(mode));
            referenceDistanceMapGrid(r, mode);
            EXPECT_TRUE(snapshot(s) == snapshot(r)) << "seed " << seed << " mode " << mode;
        }
    }
}

TEST(DistanceMapTest, WeightedMapMatchesFullScansAndMarksTheOutside) {
    std::vector<AtomRecord> atoms = randomCluster(4, 2.5f, 9);
    atoms.push_back(makeAtom(1, 1, 1, AtomKind::H));
    int last = (int)atoms.size() - 1;
    for (int mode = 0; mode < 2; mode++) {
        MolecularSurface s, r;
        StdoutCapture cap;
        ASSERT_TRUE(s.computeWeightedDistanceMap(0, last, false, true, atoms.data(), mode));
        ASSERT_TRUE(r.setupWeightedSeeds(0, last, false, true, atoms.data()));
        referenceWeightedMap(r, atoms.data(), mode);
        EXPECT_TRUE(snapshot(s) == snapshot(r)) << "mode " << mode;
        EXPECT_NE(cap.finish().find("sf    6.000"), std::string::npos);
    }
    // One atom: exactly the voxels at or beyond its probe-grown sphere are marked.
    std::vector<AtomRecord> one = {makeAtom(0, 0, 0, AtomKind::N)};
    MolecularSurface s;
    StdoutCapture cap;
    ASSERT_TRUE(s.computeWeightedDistanceMap(0, 0, false, true, one.data(), 1));
    EXPECT_DOUBLE_EQ(s.minRadius, 1.63);
    int cx = (int)((0 + s.translation.x) * s.scale + 0.5);
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++) {
                double d = std::sqrt((double)(x - cx) * (x - cx) + (double)(y - cx) * (y - cx) +
                                     (double)(z - cx) * (z - cx));
                bool outside = (float)d >= s.cutRadius;
                ASSERT_EQ(s.voxel(x, y, z).mark, outside ? 1 : 0) << x << " " << y << " " << z;
                ASSERT_EQ(s.voxel(x, y, z).atom, outside ? 0 : (x == cx && y == cx && z == cx ? 0 : -1));
            }
}

TEST(DistanceMapTest, AtomDepth) {
    // A 7 x 7 x 7 lattice of carbons 1.5 A apart, one HETATM far away and one NaN atom.
    std::vector<AtomRecord> atoms;
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 7; j++)
            for (int k = 0; k < 7; k++)
                atoms.push_back(makeAtom(1.5f * i, 1.5f * j, 1.5f * k, AtomKind::OtherC));
    int centre = 3 * 49 + 3 * 7 + 3, inner = centre - 2, face = centre - 3, corner = 0;
    atoms.push_back(makeAtom(200, 0, 0, AtomKind::Other, AtomRecordKind::Hetatm));
    atoms.push_back(makeAtom(std::numeric_limits<float>::quiet_NaN(), 0, 0, AtomKind::Other,
                             AtomRecordKind::Hetatm));
    atoms.push_back(makeAtom(-3.0f, -3.0f, -3.0f, AtomKind::Other, AtomRecordKind::Hetatm));
    // A hydrogen left out of the solid, 1.1 A below the accessible surface.
    atoms.push_back(makeAtom(4.5f, 4.5f, -2.0f, AtomKind::H));
    int last = (int)atoms.size() - 1;
    MolecularSurface s;
    StdoutCapture cap;
    EXPECT_FALSE(s.computeAtomDepth(0, last, atoms.data()));  // no grid
    ASSERT_TRUE(s.setupGrid(0, last, atoms.data(), true, true));
    EXPECT_DOUBLE_EQ(s.cutRadius, 4.2);
    ASSERT_TRUE(s.fillAtoms(0, last, true, atoms.data()));
    s.markBoundary();
    ASSERT_TRUE(s.computeDistanceMap(1));
    EXPECT_FALSE(s.computeAtomDepth(5, 4, atoms.data()));
    EXPECT_FALSE(s.computeAtomDepth(0, 1, nullptr));
    ASSERT_TRUE(s.computeAtomDepth(0, last, atoms.data()));
    ASSERT_EQ(s.atomDepthCount, last + 1);
    for (int i = 0; i <= last; i++) EXPECT_GE(s.atomDepth[i], 0.0) << i;
    // Accessible surface 4.5 + 3.1 A above the centre: depth about 6.2 A; a surface atom
    // lies its own radius (1.7 A) deep.
    EXPECT_NEAR(s.atomDepth[centre], 6.2, 0.4);
    EXPECT_GT(s.atomDepth[centre], s.atomDepth[inner]);
    EXPECT_GT(s.atomDepth[inner], s.atomDepth[face]);
    EXPECT_NEAR(s.atomDepth[face], 1.7, 0.4);
    EXPECT_NEAR(s.atomDepth[corner], 1.7, 0.4);
    EXPECT_EQ(s.atomDepth[last - 3], 0.0);  // outside the grid
    EXPECT_EQ(s.atomDepth[last - 2], 0.0);  // not a number
    EXPECT_EQ(s.atomDepth[last - 1], 0.0);  // in an empty voxel of the grid
    EXPECT_EQ(s.atomDepth[last], 0.0);      // closer to the surface than the probe radius
    double expected =
        std::sqrt((double)s.valueAt(s.voxelIndex((int)(4.5 * 3 + s.translation.x * 3 + 0.5),
                                                 (int)(4.5 * 3 + s.translation.y * 3 + 0.5),
                                                 (int)(4.5 * 3 + s.translation.z * 3 + 0.5)))) /
            3.0 -
        1.4;
    EXPECT_DOUBLE_EQ(s.atomDepth[centre], expected);
    // A later range replaces the table.
    ASSERT_TRUE(s.computeAtomDepth(centre, centre, atoms.data()));
    EXPECT_EQ(s.atomDepthCount, 1);
    EXPECT_DOUBLE_EQ(s.atomDepth[0], expected);
}

namespace {

// The boundary waves of the distance map, run with propagateShell: the map every faster
// transform must reproduce. Leaves value, solid (reached) and mark (interior) as the distance
// map of mode 1 does and the nearest boundary voxel of every reached voxel in nearest.
void referenceWaves(MolecularSurface& s, int mode, std::vector<int32_t>& nearest) {
    using P = MolecularSurface::VoxelPosition;
    s.allocateValues();
    int64_t n = s.voxelCount();
    nearest.assign((size_t)n, -1);
    std::vector<P> current, next;
    for (int64_t i = 0; i < n; i++) {
        Voxel& v = s.grid[i];
        v.solid = 0;
        if (v.inside && v.mark) {
            nearest[i] = (int32_t)i;
            s.values[i] = 0;
            v.solid = 1;
        }
    }
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++)
                if (s.voxel(x, y, z).solid) {
                    current.push_back({x, y, z});
                    s.voxel(x, y, z).mark = 0;
                }
    double limit = mode == 0 ? std::pow(1.02 * s.cutRadius, 2) : 1e300;
    while (!current.empty()) {
        next.clear();
        int64_t nextCount = 0, reached = 0;
        s.propagateShell(current.data(), (int64_t)current.size(), next, nearest.data(),
                         nextCount, reached);
        current.clear();
        for (const P& p : next) {
            s.voxel(p.x, p.y, p.z).mark = 0;
            if (s.valueAt(s.voxelIndex(p.x, p.y, p.z)) <= limit) current.push_back(p);
        }
    }
    // The interior: unreached inside voxels, and those at least cutRadius + interiorOffset
    // from every empty voxel (searched in the cube of that reach).
    double reach = s.cutRadius + MolecularSurface::interiorOffset;
    int r = (int)std::ceil(reach);
    for (int x = 0; x < s.dimX; x++)
        for (int y = 0; y < s.dimY; y++)
            for (int z = 0; z < s.dimZ; z++) {
                Voxel& v = s.voxel(x, y, z);
                v.mark = 0;
                if (!v.inside) continue;
                bool far = true;
                for (int dx = -r; dx <= r && far; dx++)
                    for (int dy = -r; dy <= r && far; dy++)
                        for (int dz = -r; dz <= r && far; dz++) {
                            if (!s.inGrid(x + dx, y + dy, z + dz)) continue;
                            if (s.voxel(x + dx, y + dy, z + dz).inside) continue;
                            far = dx * dx + dy * dy + dz * dz >= reach * reach;
                        }
                v.mark = !v.solid || far;
            }
}

// The transform's value is the exact squared distance to the nearest boundary voxel (mode 1;
// mode 0 leaves the values, and only the flags are compared); the waves' is the distance to
// the boundary voxel they carried in. Both agree on every voxel the
// solvent-excluded solid depends on (up to the stop radius), on the interior flags and reached
// flags; deeper, the waves may lose the nearest voxel and stay a little above the exact value.
// The atom of an interior voxel is its nearest boundary voxel's (another at the same distance
// on a tie).
void expectSameAsWaves(const MolecularSurface& fast, const MolecularSurface& waves,
                       const std::vector<int32_t>& nearest, const std::vector<VoxelState>& before,
                       const char* what) {
    int64_t n = fast.voxelCount(), atomTies = 0, bad = 0, deeper = 0, inside = 0, marked = 0;
    double limit = std::pow(1.02 * fast.cutRadius, 2);
    for (int64_t i = 0; i < n && bad < 10; i++) {
        const Voxel& a = fast.grid[i];
        const Voxel& b = waves.grid[i];
        const float av = fast.values ? fast.valueAt(i) : waves.valueAt(i), bv = waves.valueAt(i);
        inside += b.inside;
        marked += b.mark;
        bool same = av == bv && a.solid == b.solid && a.mark == b.mark && a.inside == b.inside;
        if (!same && a.solid == b.solid && a.mark == b.mark && bv > limit && av < bv) {
            deeper++;
            continue;
        }
        if (!same) {
            ADD_FAILURE() << what << ": voxel " << i << " value " << av << " / " << bv
                          << " solid " << (int)a.solid << " / " << (int)b.solid << " mark "
                          << (int)a.mark << " / " << (int)b.mark;
            bad++;
            continue;
        }
        int expected = b.mark && b.solid ? before[(size_t)nearest[i]].atom : before[i].atom;
        if (a.atom != expected) atomTies++;
    }
    EXPECT_LE(deeper, inside / 100) << what;
    EXPECT_LE(atomTies, marked / 20) << what;
}

}  // namespace

TEST(DistanceMapTest, ExactTransformEqualsTheBoundaryWaves) {
    const std::vector<std::vector<AtomRecord>> fixtures = {
        randomCluster(40, 10.0f, 21), randomCluster(8, 3.0f, 22), randomCluster(160, 16.0f, 23),
        {makeAtom(0, 0, 0, AtomKind::S)}};
    for (size_t f = 0; f < fixtures.size(); f++)
        for (int mode = 0; mode < 2; mode++) {
            MolecularSurface fast, waves;
            sasGrid(fast, fixtures[f]);
            sasGrid(waves, fixtures[f]);
            std::vector<VoxelState> before = snapshot(waves);
            std::vector<int32_t> nearest;
            referenceWaves(waves, mode, nearest);
            ASSERT_TRUE(fast.computeDistanceMap(mode));
            EXPECT_EQ(fast.values != nullptr, mode != 0) << "mode 0 gives no voxel a value";
            std::string what = "fixture " + std::to_string(f) + " mode " + std::to_string(mode);
            expectSameAsWaves(fast, waves, nearest, before, what.c_str());
        }
}

// The excluded interior: a reached inside voxel belongs to it exactly when no voxel outside
// the solid lies within cutRadius + interiorOffset, by a direct search (the nearest outside
// voxel always has an inside neighbour); on a ball of atoms with the probe radius of the chain
// and with one large enough for the general transform.
TEST(DistanceMapTest, InteriorIsFarFromEveryOutsideVoxel) {
    std::vector<AtomRecord> atoms;
    for (float x = -4; x <= 4; x += 1.5f)
        for (float y = -4; y <= 4; y += 1.5f)
            for (float z = -4; z <= 4; z += 1.5f)
                if (x * x + y * y + z * z <= 16) atoms.push_back(makeAtom(x, y, z, 1));
    for (double cut : {0.0, 16.0}) {
        MolecularSurface s;
        sasGrid(s, atoms);
        if (cut > 0) s.cutRadius = cut;
        ASSERT_TRUE(s.computeDistanceMap(0));
        std::vector<int> shell;  // outside voxels next to an inside one, x y z
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    if (s.voxel(x, y, z).inside) continue;
                    bool next = false;
                    for (int k = 0; k < MolecularTables::neighborCount && !next; k++) {
                        const int8_t* o = MolecularTables::neighborOffsets[k];
                        next = s.inGrid(x + o[0], y + o[1], z + o[2]) &&
                               s.voxel(x + o[0], y + o[1], z + o[2]).inside;
                    }
                    if (next) shell.insert(shell.end(), {x, y, z});
                }
        const double reach = s.cutRadius + MolecularSurface::interiorOffset;
        int64_t checked = 0, interior = 0, differ = 0;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    const Voxel& v = s.voxel(x, y, z);
                    if (!v.inside || !v.solid) continue;
                    bool near = false;
                    for (size_t k = 0; k < shell.size() && !near; k += 3) {
                        double a = shell[k] - x, b = shell[k + 1] - y, c = shell[k + 2] - z;
                        near = a * a + b * b + c * c < reach * reach;
                    }
                    checked++;
                    interior += !near;
                    differ += (v.mark == 1) != !near;
                }
        EXPECT_GT(checked, 1000) << cut;
        EXPECT_GT(interior, 20) << cut;
        EXPECT_EQ(differ, 0) << cut;
    }
}

TEST(DistanceMapTest, ThreadsGiveTheSameMap) {
    std::vector<AtomRecord> atoms = randomCluster(60, 12.0f, 31);
    for (int mode = 0; mode < 2; mode++) {
        std::vector<VoxelState> one, many;
        for (int threads : {1, 5}) {
            surfacethreads::setThreadLimit(threads);
            MolecularSurface s;
            sasGrid(s, atoms);
            ASSERT_TRUE(s.computeDistanceMap(mode));
            (threads == 1 ? one : many) = snapshot(s);
        }
        surfacethreads::setThreadLimit(0);
        EXPECT_TRUE(one == many) << "mode " << mode;
    }
}

// The voxels the map does not reach keep whatever value they held, not only a filled grid's -1;
// mode 0 leaves every voxel's.
TEST(DistanceMapTest, UnreachedVoxelsKeepTheirValues) {
    std::vector<AtomRecord> atoms = randomCluster(40, 10.0f, 7);
    for (int mode = 0; mode < 3; mode++) {
        MolecularSurface plain, marked;
        sasGrid(plain, atoms);
        sasGrid(marked, atoms);
        ASSERT_TRUE(marked.allocateValues());
        for (int64_t i = 0; i < marked.voxelCount(); i++) marked.values[i] = 0.5f + (float)i;
        ASSERT_TRUE(plain.computeDistanceMap(mode));
        ASSERT_TRUE(marked.computeDistanceMap(mode));
        int64_t kept = 0;
        for (int64_t i = 0; i < plain.voxelCount(); i++) {
            const Voxel &p = plain.grid[i], &m = marked.grid[i];
            ASSERT_EQ(m.atom, p.atom) << i;
            ASSERT_EQ(m.inside, p.inside) << i;
            ASSERT_EQ(m.mark, p.mark) << i;
            ASSERT_EQ(m.solid, p.solid) << i;
            if (p.solid && mode != 0) {
                ASSERT_EQ(marked.valueAt(i), plain.valueAt(i)) << i;
            } else {
                ASSERT_EQ(plain.valueAt(i), -1.0f) << i;
                ASSERT_EQ(marked.valueAt(i), 0.5f + (float)i) << i;
                kept++;
            }
        }
        EXPECT_GT(kept, 1000) << mode;
    }
}

// Mode 0 read directly: a voxel within reach of the boundary takes the nearest boundary voxel,
// the first in grid order of equally near ones; it is reached within
// the stop radius, or beyond it (up to a voxel diagonal more) next to a reached voxel; a reached
// voxel with no outside voxel nearer than the interior radius is interior and takes the atom of
// its boundary voxel. Searched voxel by voxel, on two clusters with their own probe radii.
TEST(DistanceMapTest, ExcludedSolidByDirectSearch) {
    const std::pair<unsigned, double> cases[] = {{3u, 1.4}, {11u, 2.2}};
    for (const auto& [seed, probe] : cases) {
        std::vector<AtomRecord> atoms = randomCluster(24, 8.0f, seed);
        MolecularSurface s;
        s.probeRadius = probe;
        sasGrid(s, atoms);
        const std::vector<VoxelState> before = snapshot(s);
        ASSERT_TRUE(s.computeDistanceMap(0));
        const double limit = (1.02 * s.cutRadius) * (1.02 * s.cutRadius);
        const double neighbourLimit = (std::sqrt(limit) + 1.75) * (std::sqrt(limit) + 1.75);
        const double interior = s.cutRadius + s.interiorMargin();
        const int window = (int)std::sqrt(neighbourLimit) + 1;
        const int outWindow = (int)interior + 1;
        const int64_t n = s.voxelCount();
        std::vector<int64_t> dist((size_t)n, -1), site((size_t)n, -1);
        // Each boundary voxel j offers itself to the inside voxels around it.
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    const int64_t j = s.voxelIndex(x, y, z);
                    if (!(before[j].inside && before[j].mark)) continue;
                    for (int a = x - window; a <= x + window; a++)
                        for (int b = y - window; b <= y + window; b++)
                            for (int c = z - window; c <= z + window; c++) {
                                if (!s.inGrid(a, b, c)) continue;
                                const int64_t i = s.voxelIndex(a, b, c);
                                if (!before[i].inside) continue;
                                const int64_t d = (int64_t)(a - x) * (a - x) +
                                                  (int64_t)(b - y) * (b - y) +
                                                  (int64_t)(c - z) * (c - z);
                                if (d > neighbourLimit) continue;
                                if (dist[i] < 0 || d < dist[i] ||
                                    (d == dist[i] && j < site[i])) {
                                    dist[i] = d;
                                    site[i] = j;
                                }
                            }
                }
        auto reached = [&](int64_t i) { return dist[i] >= 0 && dist[i] <= limit; };
        int64_t interiorReached = 0, tagged = 0;
        for (int x = 0; x < s.dimX; x++)
            for (int y = 0; y < s.dimY; y++)
                for (int z = 0; z < s.dimZ; z++) {
                    const int64_t i = s.voxelIndex(x, y, z);
                    const Voxel& v = s.grid[i];
                    if (!before[i].inside) {
                        ASSERT_EQ(v.solid, 0u) << i;
                        ASSERT_EQ(v.mark, 0u) << i;
                        ASSERT_EQ(v.atom, before[i].atom) << i;
                        continue;
                    }
                    bool solid = reached(i);
                    if (!solid && dist[i] >= 0)
                        for (int k = 0; k < T::neighborCount && !solid; k++) {
                            const int8_t* o = T::neighborOffsets[k];
                            if (s.inGrid(x + o[0], y + o[1], z + o[2]))
                                solid = reached(s.voxelIndex(x + o[0], y + o[1], z + o[2]));
                        }
                    tagged += solid && !reached(i);
                    bool far = solid;  // only a solid voxel's mark depends on it
                    for (int a = x - outWindow; a <= x + outWindow && far; a++)
                        for (int b = y - outWindow; b <= y + outWindow && far; b++)
                            for (int c = z - outWindow; c <= z + outWindow && far; c++)
                                if (s.inGrid(a, b, c) && !before[s.voxelIndex(a, b, c)].inside)
                                    far = (double)((a - x) * (a - x) + (b - y) * (b - y) +
                                                   (c - z) * (c - z)) >= interior * interior;
                    ASSERT_EQ(v.solid, solid ? 1u : 0u) << i;
                    ASSERT_EQ(v.mark, !solid || far ? 1u : 0u) << i;
                    if (solid) {
                        ASSERT_EQ(v.atom, far ? before[site[i]].atom : before[i].atom) << i;
                        interiorReached += far && dist[i] > 0;
                    } else {
                        ASSERT_EQ(v.atom, before[i].atom) << i;
                    }
                }
        EXPECT_EQ(s.values, nullptr) << "no voxel takes a value";
        EXPECT_GT(interiorReached, 100) << seed << " " << probe;
        EXPECT_GT(tagged, 10) << seed << " " << probe;
    }
}
