// Every model reader refuses what is not a regular file (a FIFO, a device, a folder) without
// blocking, says so, and keeps what it had loaded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/density_map.h"
#include "model/fit_files.h"
#include "model/molecule.h"
#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Two CA atoms in fixed columns. The structure, CA-file and chain-extraction rows use this text as
// valid content, and the structure read before the loop leaves exactly these two atoms, which
// atomsKept checks.
const char* const kAtoms =
    "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  0.00           C\n"
    "ATOM      2  CA  ALA A   2       4.000   5.000   6.000  1.00  0.00           C\n";
// One model block of the same two points. After the read before the loop, framesKept expects one
// frame of two points; both trajectory rows and the CA-file row check that afterwards.
const char* const kTrajectory =
    "MODEL 1 2 -5.0\n"
    "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  0.00\n"
    "ATOM      2  CA  ALA A   2       4.000   5.000   6.000  1.00  0.00\n"
    "ENDMDL\n";
// The same two coordinates in the layout readTrajectory2 takes: a first line, then one x y z line
// per point.
const char* const kTrajectory2 = "2 -5.0 1 1\n1 2 3\n4 5 6\n";

// A 2 x 2 x 2 map of mode 2, little-endian.
std::string smallMap() {
    // The header is 1024 zero bytes with a few integer and float fields set at fixed offsets. The
    // eight voxel values 0 to 7 are appended after it, which is why mapKept can expect data[7] to
    // be 7.
    std::string b(1024, '\0');
    auto i32 = [&](size_t off, int32_t v) { std::memcpy(&b[off], &v, 4); };
    i32(0, 2);
    i32(4, 2);
    i32(8, 2);
    i32(12, 2);
    for (size_t off : {28, 32, 36}) i32(off, 2);
    const float cell = 4.0f, right = 90.0f;
    for (size_t off : {40, 44, 48}) std::memcpy(&b[off], &cell, 4);
    for (size_t off : {52, 56, 60}) std::memcpy(&b[off], &right, 4);
    i32(64, 1);
    i32(68, 2);
    i32(72, 3);
    const unsigned char stamp[4] = {0x44, 0x41, 0, 0};
    std::memcpy(&b[212], stamp, 4);
    for (int i = 0; i < 8; ++i) {
        const float v = (float)i;
        b.append(reinterpret_cast<const char*>(&v), 4);
    }
    return b;
}

// One row per reader: the text a regular file of that kind would hold, the call that reads a path,
// and the check that what was loaded before is still there after the call refuses a path that is
// no regular file.
struct Reader {
    const char* what;
    std::string content;                                  // a valid file of its kind
    std::function<bool(const std::string&)> read;         // true when read
    std::function<void()> expectUnchanged;                // what was loaded before stays
};

}  // namespace

TEST(InputKinds, EveryReaderRefusesWhatIsNotARegularFileAndKeepsItsData) {
    TempDir dir;
    const std::string atoms = dir.write("loaded.pdb", kAtoms);
    const std::string traPath = dir.write("loaded.tra", kTrajectory);
    const std::string mapPath = dir.write("loaded.mrc", smallMap());
    Molecule m;
    DensityMap map;
    {
        StdoutCapture quiet;
        ASSERT_TRUE(m.readPdbFile(atoms.c_str()));
        ASSERT_TRUE(m.readTrajectory(traPath.c_str()));
        ASSERT_TRUE(m.loadContactSet(dir.write("loaded.txt", "1 2\n3 4\n").c_str(), false));
        ASSERT_TRUE(map.readMrc(mapPath.c_str()));
    }
    ASSERT_EQ(m.atomCount, 2);
    ASSERT_EQ(m.frameCount, 1);
    ASSERT_EQ(m.contactSetCounts[0], 2);
    // Each check compares with what the four loads above left: 2 atoms, one frame of 2 points, 2
    // pairs in contact set 0, and a map 2 voxels wide whose last voxel is 7.
    auto atomsKept = [&] { EXPECT_EQ(m.atomCount, 2); };
    auto framesKept = [&] {
        EXPECT_EQ(m.frameCount, 1);
        EXPECT_EQ(m.pointsPerFrame, 2);
    };
    auto contactsKept = [&] { EXPECT_EQ(m.contactSetCounts[0], 2); };
    auto mapKept = [&] {
        ASSERT_TRUE(map.loaded());
        EXPECT_EQ(map.header.nx, 2);
        EXPECT_EQ(map.data[7], 7.0f);
    };
    // The para, flexible-range and model-name readers fill the local variables below, not the
    // molecule or the map, so there is nothing loaded earlier to compare and their check does
    // nothing.
    auto nothing = [] {};
    float shift[3] = {0, 0, 0}, rotation[3] = {0, 0, 0};
    std::vector<FlexibleRange> ranges;
    std::vector<std::string> names;
    const std::string chainOut = dir.file("chain_A.pdb");

    const Reader readers[] = {
        {"structure", kAtoms, [&](const std::string& p) { return m.readPdbFile(p.c_str()); }, atomsKept},
        {"trajectory", kTrajectory, [&](const std::string& p) { return m.readTrajectory(p.c_str()); }, framesKept},
        {"trajectory2", kTrajectory2, [&](const std::string& p) { return m.readTrajectory2(p.c_str()); }, framesKept},
        {"contact set", "5 6\n", [&](const std::string& p) { return m.loadContactSet(p.c_str(), false); }, contactsKept},
        {"CA file", kAtoms, [&](const std::string& p) { return m.readCaFile(p.c_str()); }, framesKept},
        {"map", smallMap(), [&](const std::string& p) { return map.readMrc(p.c_str()); }, mapKept},
        {"para.txt", "1\n2\n3\n4\n5\n6\n", [&](const std::string& p) { return readParaBlock(p.c_str(), shift, rotation); }, nothing},
        {"flexible.txt", "1\n1 2\n", [&](const std::string& p) { return readFlexibleRanges(p.c_str(), ranges); }, nothing},
        {"modelnames.txt", "1\na.pdb\n", [&](const std::string& p) { return readModelNames(p.c_str(), names, 10); }, nothing},
        {"chain extraction", kAtoms, [&](const std::string& p) { return m.extractChain(p.c_str(), 'A', chainOut.c_str()); }, atomsKept},
    };
    const std::string folder = dir.file("folder.pdb");
    // One folder, made once, is the directory input for every reader; mkdir must return 0 or no
    // row has a folder to refuse.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        // &r - readers is the row's index, so row 0 gets fifo_0, row 1 fifo_1 and so on: no two
        // readers share a FIFO path.
        testsupport::expectOnlyRegularFilesRead(
            r.read, dir.file(std::string("fifo_") + std::to_string(&r - readers)), folder,
            r.content, r.expectUnchanged);
    }
}
