// Inputs found while fuzzing the readers (fuzz/), kept so that the faults stay mended. Each
// runs through the same opening steps as its fuzz target.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fuzz/open_steps.h"
#include "model/molecule.h"
#include "tests/support/test_support.h"

namespace {

std::string caLine(int serial) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ATOM  %5d  CA  ALA A%4d       1.000   2.000   3.000  1.00  0.00\n",
                  serial % 100000, serial % 10000);
    return buf;
}

// Many frame headers over few point lines: the frames are padded to the point count of the
// first header (".tra") or of the last one (trajectory2), so the arrays grew with the square
// of the file size (a 1.2 MB file asked for 4.8 GB). Such files are refused; the trajectory
// loaded before stays.
TEST(FuzzRegression, ManyHeadersOverFewPointLinesAreRefused) {
    const int points = 1000, emptyFrames = 1100;
    std::string tra = "MODEL 1 " + std::to_string(points) + " -1.0\n";
    for (int k = 0; k < points; ++k) tra += caLine(k + 1);
    for (int k = 0; k < emptyFrames; ++k) tra += "MODEL " + std::to_string(k + 2) + "\n";
    std::string traj2;
    for (int k = 1; k <= emptyFrames; ++k)
        traj2 += "1 -1.0 " + std::to_string(k) + " " + std::to_string(k) + "\n0 0 0\n";
    traj2 += std::to_string(points) + " -2.0 " + std::to_string(emptyFrames + 1) + " " +
             std::to_string(emptyFrames + 1) + "\n";
    for (int k = 0; k < points; ++k) traj2 += "1 2 3\n";

    struct Case {
        const char* name;
        bool second;
        const std::string& text;
    } cases[] = {{".tra", false, tra}, {"trajectory2", true, traj2}};
    testsupport::TempDir dir;
    const std::string good = dir.write("good.tra", "MODEL 1 2 -7.0\n" + caLine(1) + caLine(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Molecule m;
        ASSERT_TRUE(opensteps::openTrajectory(m, good.c_str(), false));
        const float* before = m.framePoints;
        testsupport::StdoutCapture out;
        EXPECT_FALSE(opensteps::openTrajectory(m, dir.write("sparse", c.text).c_str(), c.second));
        EXPECT_NE(out.finish(), "");
        EXPECT_EQ(m.framePoints, before);
        EXPECT_EQ(m.frameCount, 1);
        EXPECT_EQ(m.pointsPerFrame, 2);
        EXPECT_EQ(m.minEnergy, -7.0);
    }
}

// Atoms all at one place (placeholder coordinates) paired with every other atom, in the bonds
// and in the close C-alpha pairs of the secondary structure: 20,000 such atoms took 2e8 pairs
// of each and more than 2 GB, and past 2^29 bonds the bond array was written beyond its end.
// Bonds now stop at 16 per atom and close pairs at 64 per residue, each with a message, and
// opening goes on (5,000 atoms show it).
TEST(FuzzRegression, AtomsOnTopOfEachOtherKeepTheBondsLinear) {
    const int atoms = 5000;
    std::string pdb;
    for (int k = 0; k < atoms; ++k) {
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      "ATOM  %5d  CA  ALA A%4d       0.000   0.000   0.000  1.00  0.00\n", k % 100000,
                      k % 10000);
        pdb += buf;
    }
    testsupport::TempDir dir;
    Molecule m;
    testsupport::StdoutCapture out;
    ASSERT_TRUE(opensteps::openStructure(m, dir.write("same_point.pdb", pdb).c_str()));
    std::string text = out.finish();
    EXPECT_NE(text.find("bonds: more than"), std::string::npos) << text;
    EXPECT_NE(text.find("close pairs: more than"), std::string::npos) << text;
    EXPECT_EQ(m.atomCount, atoms);
    EXPECT_EQ(m.bondCount, 16 * atoms + 1024);
    for (int k = 0; k < m.bondCount; ++k) {
        ASSERT_LT(m.bonds[2 * k], m.bonds[2 * k + 1]);
        ASSERT_LT(m.bonds[2 * k + 1], atoms);
    }
}

}  // namespace
