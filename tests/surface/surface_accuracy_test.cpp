// Areas and volumes of the van der Waals, solvent-accessible and solvent-excluded surfaces
// against independent references: the exact sphere of an isolated atom, dot areas and sampled
// volumes of real structures; the surface chain gives the same mesh on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "tests/support/test_support.h"
#include "tests/surface/mesh_checks.h"
#include "tests/surface/surface_chain.h"
#include "tests/surface/surface_atoms.h"
#include "tests/surface/surface_reference.h"

using surfacereference::Sphere;
using testsupport::StdoutCapture;

namespace {

const double probe = 1.4;

struct Measured {
    double area = 0, volume = 0;  // A^2, A^3
};

// The surface of the chain with its area and volume.
Measured buildSurface(MolecularSurface& s, const std::vector<AtomRecord>& atoms, int kind) {
    Measured m;
    if (!surfacechain::build(s, atoms, kind)) return m;
    for (int f = 0; f < s.faceCount; f++) m.area += s.faceArea(f);
    m.area /= s.scale * s.scale;
    m.volume = meshchecks::signedVolume(s) / (s.scale * s.scale * s.scale);
    return m;
}

// The spheres of the surface atoms, grown by the probe when asked.
std::vector<Sphere> spheres(const std::vector<AtomRecord>& atoms, bool skipHydrogens,
                            bool withProbe) {
    std::vector<Sphere> out;
    for (const AtomRecord& a : atoms)
        if (MolecularSurface::isSurfaceAtom(a, skipHydrogens))
            out.push_back({a.x, a.y, a.z,
                           MolecularTables::surfaceRadii[a.atomKind] + (withProbe ? probe : 0)});
    return out;
}

using surfacechain::firstModel;

// The solvent-accessible and solvent-excluded surfaces of a structure against the sampled
// references, within 3 %.
void expectAccessibleAndExcluded(const std::vector<AtomRecord>& atoms, double h, bool accessible) {
    std::vector<Sphere> grown = spheres(atoms, true, true);
    surfacereference::Measures ref = surfacereference::sampledMeasures(grown, probe, h, 600, 0.2);
    MolecularSurface s;
    Measured ses = buildSurface(s, atoms, Ses);
    EXPECT_NEAR(ses.area / ref.excludedArea, 1.0, 0.03) << ses.area << " " << ref.excludedArea;
    EXPECT_NEAR(ses.volume / ref.excludedVolume, 1.0, 0.03)
        << ses.volume << " " << ref.excludedVolume;
    EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
    EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
    EXPECT_EQ(meshchecks::pinchVertices(s), 0);
    if (!accessible) return;
    std::vector<Sphere> all = spheres(atoms, false, true);
    double area = surfacereference::dotArea(all, 600);
    double volume = surfacereference::sampledMeasures(all, probe, h, 50, 0.2).accessibleVolume;
    Measured sas = buildSurface(s, atoms, Sas);
    EXPECT_NEAR(sas.area / area, 1.0, 0.03) << sas.area << " " << area;
    EXPECT_NEAR(sas.volume / volume, 1.0, 0.03) << sas.volume << " " << volume;
    EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
    EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
    EXPECT_EQ(meshchecks::pinchVertices(s), 0);
}

// Copies of the atoms side by side, cols to a row of the x y plane, the copies' boxes gap A
// apart.
std::vector<AtomRecord> tiled(const std::vector<AtomRecord>& atoms, int copies, int cols,
                              float gap) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const AtomRecord& a : atoms) {
        const float c[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    std::vector<AtomRecord> out;
    out.reserve(atoms.size() * (size_t)copies);
    for (int c = 0; c < copies; c++)
        for (AtomRecord a : atoms) {
            a.x += (float)(c % cols) * (hi[0] - lo[0] + gap);
            a.y += (float)(c / cols) * (hi[1] - lo[1] + gap);
            out.push_back(a);
        }
    return out;
}

}  // namespace

// An isolated atom of every kind, at two places off the voxel centres: its van der Waals and excluded
// surfaces are its own sphere within 5 % (the excluded surface leaves hydrogens out).
TEST(SurfaceAccuracy, IsolatedAtomIsItsSphere) {
    const float offsets[][3] = {{0.13f, 0.21f, 0.05f}, {5.0f, -3.0f, 0.17f}};
    for (int8_t k = 0; k < MolecularTables::atomKindCount; k++)
        for (const float* o : offsets) {
            std::vector<AtomRecord> atoms = {surfacetest::makeAtom(o[0], o[1], o[2], k)};
            double r = MolecularTables::surfaceRadii[k];
            double area = 4 * M_PI * r * r, volume = 4 * M_PI * r * r * r / 3;
            bool hydrogen = k == AtomKind::H || k == AtomKind::OtherH;
            for (int kind : {Vms, Ses}) {
                if (kind == Ses && hydrogen) continue;
                MolecularSurface s;
                Measured m = buildSurface(s, atoms, kind);
                EXPECT_NEAR(m.area / area, 1.0, 0.05)
                    << "kind " << kind << " atom kind " << (int)k << " r " << r << " at " << o[0];
                EXPECT_NEAR(m.volume / volume, 1.0, 0.05)
                    << "kind " << kind << " atom kind " << (int)k << " r " << r << " at " << o[0];
                EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
                EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
                EXPECT_EQ(meshchecks::pinchVertices(s), 0);
            }
        }
}

TEST(SurfaceAccuracy, UbiquitinSurfacesMatchTheReferences) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    std::vector<AtomRecord> atoms = firstModel("1ubq.pdb");
    ASSERT_FALSE(atoms.empty());
    expectAccessibleAndExcluded(atoms, 0.4, true);
    // Van der Waals area against the dots of the atom spheres.
    MolecularSurface s;
    Measured vdw = buildSurface(s, atoms, Vms);
    double area = surfacereference::dotArea(spheres(atoms, false, false), 600);
    EXPECT_NEAR(vdw.area / area, 1.0, 0.03) << vdw.area << " " << area;
    EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
    EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
    EXPECT_EQ(meshchecks::pinchVertices(s), 0);
}

TEST(SurfaceAccuracy, ReceptorExcludedSurfaceMatchesTheReference) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    std::vector<AtomRecord> atoms = firstModel("3o21.pdb");
    ASSERT_FALSE(atoms.empty());
    expectAccessibleAndExcluded(atoms, 0.5, true);
}

// The receptor's van der Waals area is within 3 % of the dots. Its solid has many grooves that
// meet only along a voxel edge: the mesh still gives every edge two faces.
TEST(SurfaceAccuracy, ReceptorVanDerWaalsSurfaceMatchesTheDots) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    std::vector<AtomRecord> atoms = firstModel("3o21.pdb");
    ASSERT_FALSE(atoms.empty());
    MolecularSurface s;
    Measured m = buildSurface(s, atoms, Vms);
    EXPECT_GT(m.volume, 0);
    const double area = surfacereference::dotArea(spheres(atoms, false, false), 600);
    EXPECT_NEAR(m.area / area, 1.0, 0.03) << m.area << " " << area;
    EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
    EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
    EXPECT_EQ(meshchecks::pinchVertices(s), 0);
}

// Closing the contacts does not shut empty voxels in: the cavities of ubiquitin's van der Waals
// solid are those of the solid as stamped.
TEST(SurfaceAccuracy, ClosedContactsMakeNoCavities) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    std::vector<AtomRecord> atoms = firstModel("1ubq.pdb");
    ASSERT_FALSE(atoms.empty());
    int last = (int)atoms.size() - 1;
    MolecularSurface stamped, closed;
    buildSurface(closed, atoms, Vms);
    StdoutCapture cap;
    ASSERT_TRUE(stamped.setupGrid(0, last, atoms.data(), false, false));
    ASSERT_TRUE(stamped.fillAtoms(0, last, false, atoms.data()));
    stamped.markBoundary();
    stamped.triangulateVoxels(Vms);
    ASSERT_TRUE(stamped.fillOutside() && stamped.findCavities());
    ASSERT_TRUE(closed.fillOutside() && closed.findCavities());
    EXPECT_GT(closed.faceCount, 0);
    EXPECT_EQ(closed.cavityCount, stamped.cavityCount);
}

// Vertices, faces and voxels in which two surfaces differ; every one when the counts or the
// grid dimensions differ.
int differences(const MolecularSurface& one, const MolecularSurface& two) {
    if (one.vertexCount != two.vertexCount || one.faceCount != two.faceCount ||
        one.dimX != two.dimX || one.dimY != two.dimY || one.dimZ != two.dimZ)
        return std::max(one.faceCount, two.faceCount) + 1;
    int differ = meshchecks::meshDifferences(one, two);
    for (int64_t i = 0; i < one.voxelCount(); i++) {
        const Voxel &a = one.grid[i], &b = two.grid[i];
        differ += one.valueAt(i) != two.valueAt(i) || a.atom != b.atom || a.inside != b.inside ||
                  a.mark != b.mark || a.solid != b.solid;
    }
    return differ;
}

// A build depends only on its own atoms: building a surface again on the same object, or after
// a grid of another box, gives the grid and mesh of a fresh object.
TEST(SurfaceAccuracy, RepeatedBuildsGiveTheSameSurface) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    std::vector<AtomRecord> atoms = firstModel("1ubq.pdb");
    ASSERT_FALSE(atoms.empty());
    std::vector<AtomRecord> wide = {surfacetest::makeAtom(0, 0, 0),
                                    surfacetest::makeAtom(150, 10, 10)};
    MolecularSurface fresh, again;
    buildSurface(fresh, atoms, Ses);
    ASSERT_GT(fresh.faceCount, 0);
    buildSurface(again, atoms, Ses);
    buildSurface(again, atoms, Ses);
    EXPECT_EQ(differences(fresh, again), 0) << "built twice";
    {
        StdoutCapture cap;
        ASSERT_TRUE(again.setupGrid(0, 1, wide.data(), false, false));
    }
    buildSurface(again, atoms, Ses);
    EXPECT_EQ(differences(fresh, again), 0) << "built after a wider box";
}

// The threaded grid steps and smoothing give the mesh of a single thread, bit for bit; also
// with more threads than the grid steps give slabs to (their buffers are kept within a share of
// the grid).
TEST(SurfaceAccuracy, ThreadsGiveTheSameMesh) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    std::vector<AtomRecord> atoms = firstModel("1ubq.pdb");
    ASSERT_FALSE(atoms.empty());
    for (int kind : {Vms, Ses}) {
        for (int threads : {6, 64}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            MolecularSurface one, many;
            surfacethreads::setThreadLimit(1);
            buildSurface(one, atoms, kind);
            surfacethreads::setThreadLimit(threads);
            buildSurface(many, atoms, kind);
            surfacethreads::setThreadLimit(0);
            ASSERT_GT(one.faceCount, 0);
            int differ = differences(one, many);
            EXPECT_EQ(differ, 0) << "kind " << kind;
            // The cavities of both, each with its own number of threads.
            for (int t : {1, threads}) {
                surfacethreads::setThreadLimit(t);
                MolecularSurface& s = t == 1 ? one : many;
                ASSERT_TRUE(s.fillOutside() && s.findCavities() && s.markCavityFaces());
            }
            surfacethreads::setThreadLimit(0);
            EXPECT_EQ(one.cavityCount, many.cavityCount);
            EXPECT_EQ(one.cavityArea, many.cavityArea);
            EXPECT_EQ(one.cavityVolume, many.cavityVolume);
            for (int64_t i = 0; i < one.voxelCount(); i++) {
                const Voxel &a = one.grid[i], &b = many.grid[i];
                differ += one.valueAt(i) != many.valueAt(i) || a.inside != b.inside ||
                          a.mark != b.mark;
            }
            for (int v = 0; v < one.vertexCount; v++)
                differ += one.vertices[v].outer != many.vertices[v].outer;
            for (int f = 0; f < one.faceCount; f++)
                differ += one.faces[f].outer != many.faces[f].outer;
            EXPECT_EQ(differ, 0) << "cavities of kind " << kind;
        }
    }
}

// A structure of 179k atoms, 14 copies of the receptor whose atoms lie more than two grown radii
// apart, so that each of its surfaces is 14 times the receptor's: its box is too large for the
// grid to keep three points per A (1.34 points per A here), and the coarser grid still gives the
// areas and volumes within 3 %.
TEST(SurfaceAccuracy, LargeAssemblySurfacesMatchTheReferences) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    std::vector<AtomRecord> one = firstModel("3o21.pdb");
    ASSERT_FALSE(one.empty());
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too slow under the sanitizers; the smaller structures run the same chain";
#endif
    const int copies = 14, dots = 600;
    const double h = 0.6;
    const float gap = 8.0f;  // more than twice the largest radius plus the probe
    ASSERT_GT(gap, 2 * (surfacereference::largestRadius(spheres(one, false, true))));
    std::vector<AtomRecord> atoms = tiled(one, copies, 2, gap);
    surfacereference::Measures ref =
        surfacereference::sampledMeasures(spheres(one, true, true), probe, h, dots, 0.2);
    std::vector<Sphere> all = spheres(one, false, true);
    const double sasArea = copies * surfacereference::dotArea(all, dots);
    const double sasVolume =
        copies * surfacereference::sampledMeasures(all, probe, h, 50, 0.2).accessibleVolume;

    MolecularSurface s;
    Measured ses = buildSurface(s, atoms, Ses);
    EXPECT_LT(s.scale, 3.0);
    EXPECT_NEAR(ses.area / (copies * ref.excludedArea), 1.0, 0.03)
        << ses.area << " " << copies * ref.excludedArea << " scale " << s.scale;
    EXPECT_NEAR(ses.volume / (copies * ref.excludedVolume), 1.0, 0.03)
        << ses.volume << " " << copies * ref.excludedVolume << " scale " << s.scale;
    EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
    EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
    Measured sas = buildSurface(s, atoms, Sas);
    EXPECT_NEAR(sas.area / sasArea, 1.0, 0.03)
        << sas.area << " " << sasArea << " scale " << s.scale;
    EXPECT_NEAR(sas.volume / sasVolume, 1.0, 0.03)
        << sas.volume << " " << sasVolume << " scale " << s.scale;
    EXPECT_EQ(meshchecks::unpairedEdges(s), 0);
    EXPECT_EQ(meshchecks::nonManifoldEdges(s), 0);
}
