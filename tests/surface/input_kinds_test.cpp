// The mesh, potential-grid and atom-depth readers refuse what is not a regular file (a FIFO, a device, a
// folder) without blocking, say so, and keep what they had loaded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

// The first three reads load a real mesh, potential grid and two atom depths, so that each refused
// read has loaded state it must leave untouched.
TEST(SurfaceInputKinds, MeshPotentialAndDepthReadersRefuseWhatIsNotARegularFile) {
    TempDir dir;
    const std::string ply = testsupport::readFile(testsupport::testData("mesh_cavity.ply"));
    const std::string pot = testsupport::readFile(testsupport::testData("pot_small.dx"));
    const std::string dep = "1 2.5\n2 3.0\n";
    MolecularSurface s;
    {
        // StdoutCapture keeps the readers' report lines out of the test output while the three
        // loads run.
        StdoutCapture quiet;
        ASSERT_TRUE(s.readPly(dir.write("loaded.ply", ply).c_str()));
        ASSERT_TRUE(s.readPotentialGrid(dir.write("loaded.dx", pot).c_str()));
        ASSERT_TRUE(s.readDep(dir.write("loaded.dep", dep).c_str()));
    }
    // The pointers are recorded here and compared, not the contents, so the checks catch any
    // buffer a refused read freed or replaced.
    const int vertices = s.vertexCount;
    const float* grid = s.potentialGrid.values;
    const double* depths = s.atomDepth;
    // Each entry pairs a reader with content it has already accepted, and gives both to the shared
    // helper along with the FIFO path and the folder.
    const struct {
        const char* what;
        std::string content;
        std::function<bool(const std::string&)> read;
    } readers[] = {
        {"mesh", ply, [&](const std::string& p) { return s.readPly(p.c_str()); }},
        {"potential grid", pot, [&](const std::string& p) { return s.readPotentialGrid(p.c_str()); }},
        {"atom depths", dep, [&](const std::string& p) { return s.readDep(p.c_str()); }},
    };
    const std::string folder = dir.file("folder.ply");
    // The directory must be made, or the folder case cannot run; ASSERT stops the test here.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        testsupport::expectOnlyRegularFilesRead(r.read, dir.file("fifo"), folder, r.content, [&] {
            EXPECT_EQ(s.vertexCount, vertices);
            EXPECT_EQ(s.potentialGrid.values, grid);
            EXPECT_EQ(s.atomDepth, depths);
            // Two, from the two lines of the depth text loaded above.
            EXPECT_EQ(s.atomDepthCount, 2);
        });
    }
}
