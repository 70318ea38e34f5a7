/*
 * Tests Molecule's readers for two trajectory formats, for CA coordinate files and for
 * contact-pair sets, and tests frame superposition. Helpers write text in each format. traFrame
 * builds a MODEL block of fixed-column CA lines ending in ENDMDL, and traj2Frame builds a header
 * line followed by one line of three numbers per point. expectFrame reads frame f back from the
 * flat framePoints buffer, which holds 3 floats per point and pointsPerFrame points per frame.
 * Each test writes files into a testsupport::TempDir, reads them with a Molecule and checks
 * counts, energies and coordinates. Several tests load a good file first, so a later failing or
 * shorter read must visibly keep or overwrite that state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "tests/support/test_support.h"

namespace {

struct P {
    double x, y, z;
};

// Builds one PDB-style CA line with serial used as both atom serial and residue number; record
// must be six characters wide so the columns line up.
std::string caLine(int serial, P p, const char* record = "ATOM  ") {
    char buf[128];
    // Fields fall in the PDB columns: record 1-6, serial 7-11, residue number 23-26, and x, y, z
    // at 31-38, 39-46 and 47-54 with three decimals.
    std::snprintf(buf, sizeof buf, "%s%5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", record,
                  serial, serial, p.x, p.y, p.z);
    return buf;
}

// The header count is passed separately from pts, so tests can claim more or fewer points than the
// block holds; a null energy leaves the energy field out of the header.
std::string traFrame(int number, int count, const char* energy, const std::vector<P>& pts) {
    std::string s = "MODEL " + std::to_string(number) + " " + std::to_string(count);
    if (energy) s += std::string(" ") + energy;
    s += "\n";
    for (size_t k = 0; k < pts.size(); ++k) s += caLine((int)k + 1, pts[k]);
    return s + "ENDMDL\n";
}

// Any count a test passes, negatives such as -2 included, differs from this sentinel, so only the
// default takes pts.size().
const int kOwnCount = -1000000;  // header count = the points given

// Block header is "count energy number number", then one "%.4f" line per point; for example
// traj2Frame(1, "-5.0", kA) starts "3 -5.0 1 1" then "1.0000 2.0000 3.0000".
std::string traj2Frame(int number, const char* energy, const std::vector<P>& pts,
                       int n = kOwnCount) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d %s %d %d\n", n == kOwnCount ? (int)pts.size() : n, energy, number,
                  number);
    std::string s = buf;
    for (const P& p : pts) {
        std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f\n", p.x, p.y, p.z);
        s += buf;
    }
    return s;
}

// Two distinct three-point frames; kB mixes negatives, fractions and zeros so a swapped or stale
// frame shows.
const std::vector<P> kA = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
const std::vector<P> kB = {{-1, 0.5, 2}, {3.25, -4, 0}, {0, 0, 10}};

void expectFrame(const Molecule& m, int f, const std::vector<P>& pts) {
    for (size_t k = 0; k < pts.size(); ++k) {
        // Point k of frame f starts at float 3 * (f * pointsPerFrame + k); with pointsPerFrame 3,
        // frame 1 point 2 is at offset 15.
        const float* q = m.framePoints + 3 * (f * m.pointsPerFrame + k);
        EXPECT_NEAR(q[0], pts[k].x, 1e-4) << "frame " << f << " point " << k;
        EXPECT_NEAR(q[1], pts[k].y, 1e-4) << "frame " << f << " point " << k;
        EXPECT_NEAR(q[2], pts[k].z, 1e-4) << "frame " << f << " point " << k;
    }
}

// Points outside any MODEL block and REMARK lines are skipped, and the point count per frame comes
// from the first header.
TEST(TraReader, EnergiesPointsAndAnOverLongFrame) {
    testsupport::TempDir dir;
    std::vector<P> four = kB;
    four.push_back({99, 99, 99});  // beyond the first header's 3 points
    std::string text = caLine(1, {50, 50, 50}) +  // before any header: ignored
                       "REMARK trajectory\n" + traFrame(1, 3, "-10.5", kA) +
                       traFrame(2, 7, "-12.0", four);
    std::string path = dir.write("two.tra", text);
    Molecule m;
    ASSERT_TRUE(m.readTrajectory(path.c_str()));
    EXPECT_EQ(m.frameCount, 2);
    // The first header's count 3 fixes the frame size; the second header's 7 does not change it.
    EXPECT_EQ(m.pointsPerFrame, 3);
    EXPECT_DOUBLE_EQ(m.frameEnergies[0], -10.5);
    EXPECT_DOUBLE_EQ(m.frameEnergies[1], -12.0);
    // minEnergy and maxEnergy span the energies of all frames: -12.0 and -10.5 here.
    EXPECT_DOUBLE_EQ(m.minEnergy, -12.0);
    EXPECT_DOUBLE_EQ(m.maxEnergy, -10.5);
    expectFrame(m, 0, kA);
    // Frame 1 keeps only its first three points, and the fourth point (99, 99, 99) is dropped.
    expectFrame(m, 1, kB);
}

TEST(TraReader, ShortFrameIsZeroAndAMissingEnergyIsZero) {
    testsupport::TempDir dir;
    Molecule m;
    // A first read leaves other values in memory; the short frame must not show them.
    ASSERT_TRUE(m.readTrajectory(dir.write("a.tra", traFrame(1, 3, "4", kA) + traFrame(2, 3, "5", kB)).c_str()));
    // Frame 2 has no energy and one point. Frame 3's header ends in CRLF and has no ENDMDL, so it
    // ends at the end of the file.
    std::string text = traFrame(1, 3, "2.5", kB) + traFrame(2, 3, nullptr, {kA[0]}) +
                       "MODEL 3 3 1.0\r\n" + caLine(1, kA[2]) + caLine(2, kA[1]) + caLine(3, kA[0]);
    ASSERT_TRUE(m.readTrajectory(dir.write("b.tra", text).c_str()));
    ASSERT_EQ(m.frameCount, 3);
    expectFrame(m, 0, kB);
    // Points 1 and 2 of the short frame must be zero, not the kB values the earlier read left
    // behind.
    expectFrame(m, 1, {kA[0], {0, 0, 0}, {0, 0, 0}});
    expectFrame(m, 2, {kA[2], kA[1], kA[0]});
    EXPECT_EQ(m.frameEnergies[1], 0.0);
    // Energies are 2.5, 0 (the missing one) and 1.0, so the minimum is 0 and the maximum is 2.5.
    EXPECT_EQ(m.minEnergy, 0.0);
    EXPECT_EQ(m.maxEnergy, 2.5);
}

TEST(TraReader, LinesLongerThanTheBufferAreCutNotSplit) {
    testsupport::TempDir dir;
    // The tail of a long remark, past the 254 kept characters, would read as a MODEL header.
    std::string longLine = "REMARK " + std::string(247, 'x') + "MODEL 9 1 -99.0\n";
    std::string text = traFrame(1, 3, "-1", kA) + longLine + traFrame(2, 3, "-2", kB);
    Molecule m;
    ASSERT_TRUE(m.readTrajectory(dir.write("long.tra", text).c_str()));
    // A third frame, or a minimum energy of -99, would mean the tail was read as its own line.
    EXPECT_EQ(m.frameCount, 2);
    EXPECT_EQ(m.minEnergy, -2.0);
    expectFrame(m, 1, kB);
}

// Each refused header must fail the read, print a message and leave the previous load whole, down
// to the buffer pointer.
TEST(TraReader, BadHeadersAndMissingFilesKeepTheLoadedTrajectory) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"zero", traFrame(1, 0, "-1", kA)},
        {"negative", traFrame(1, -3, "-1", kA)},
        {"no count", "MODEL        1\n" + caLine(1, kA[0])},
        {"absurd", traFrame(1, 2000000000, "-1", kA)},
        {"more than the file", traFrame(1, 7, "-1", kA) + traFrame(2, 7, "-1", kB)},
    };
    Molecule m;
    ASSERT_TRUE(m.readTrajectory(dir.write("good.tra", traFrame(1, 3, "-7", kA)).c_str()));
    // Saved to check that a refused read neither frees nor replaces the frame buffer.
    const float* before = m.framePoints;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::StdoutCapture out;
        EXPECT_FALSE(m.readTrajectory(dir.write("bad.tra", c.text).c_str()));
        // The text of each message is not fixed, only that something is printed.
        EXPECT_NE(out.finish(), "");
        EXPECT_EQ(m.framePoints, before);
        EXPECT_EQ(m.frameCount, 1);
        EXPECT_EQ(m.pointsPerFrame, 3);
        EXPECT_EQ(m.minEnergy, -7.0);
        expectFrame(m, 0, kA);
    }
    std::string missing = dir.file("missing.tra");
    testsupport::StdoutCapture out;
    EXPECT_FALSE(m.readTrajectory(missing.c_str()));
    // A missing file prints exactly this line and returns false.
    EXPECT_EQ(out.finish(), "no trajectory file " + missing + "\n");
    EXPECT_EQ(m.frameCount, 1);
    expectFrame(m, 0, kA);
}

TEST(TraReader, FileWithoutModelLinesHasNoFrames) {
    testsupport::TempDir dir;
    Molecule m;
    ASSERT_TRUE(m.readTrajectory(dir.write("a.tra", traFrame(1, 3, "-7", kA)).c_str()));
    // CA lines with no MODEL header still count as a good read, but one that yields no frames at
    // all.
    ASSERT_TRUE(m.readTrajectory(dir.write("b.tra", caLine(1, kA[0]) + "END\n").c_str()));
    EXPECT_EQ(m.frameCount, 0);
    EXPECT_EQ(m.pointsPerFrame, 0);  // the count of the previous file is gone
    // The buffer of the earlier load is released rather than kept.
    EXPECT_EQ(m.framePoints, nullptr);
}

TEST(Trajectory2Reader, BlocksEnergiesAndPointCount) {
    testsupport::TempDir dir;
    // The first line starts with a word, not a count, and is not taken as a frame header.
    std::string text = "header text 1 1\n" + traj2Frame(1, "-5.0", kA) + traj2Frame(2, "-6.0", kB);
    Molecule m;
    // A one-point .tra load comes first, so the pointsPerFrame of 3 must come from the new blocks.
    ASSERT_TRUE(m.readTrajectory(dir.write("a.tra", traFrame(1, 1, "3", {kA[0]})).c_str()));
    ASSERT_TRUE(m.readTrajectory2(dir.write("t2.txt", text).c_str()));
    EXPECT_EQ(m.frameCount, 2);
    EXPECT_EQ(m.pointsPerFrame, 3);
    EXPECT_DOUBLE_EQ(m.frameEnergies[0], -5.0);
    EXPECT_DOUBLE_EQ(m.frameEnergies[1], -6.0);
    EXPECT_DOUBLE_EQ(m.minEnergy, -6.0);
    EXPECT_DOUBLE_EQ(m.maxEnergy, -5.0);
    expectFrame(m, 0, kA);
    expectFrame(m, 1, kB);
}

TEST(Trajectory2Reader, CoordinateLinesThatLookLikeHeadersAndATruncatedLastBlock) {
    testsupport::TempDir dir;
    // Frame 1's second point "2 7 2 2" parses as a header of frame 2 but lies inside the block.
    std::vector<P> tricky = {{1, 1, 1}, {2, 7, 2}, {3, 3, 3}};
    // The first block is written by hand so its second coordinate line can carry four numbers; the
    // final block claims 3 points but holds 1.
    std::string text = "3 -1.0 1 1\n1 1 1\n2 7 2 2\n3 3 3\n" + traj2Frame(2, "-2.0", kB) +
                       "3 -3.0 3 3\n9 8 7\n";  // cut off after one point
    Molecule m;
    ASSERT_TRUE(m.readTrajectory2(dir.write("t2.txt", text).c_str()));
    ASSERT_EQ(m.frameCount, 3);
    expectFrame(m, 0, tricky);
    expectFrame(m, 1, kB);
    // The truncated last block is still a frame, with its missing points set to zero.
    expectFrame(m, 2, {{9, 8, 7}, {0, 0, 0}, {0, 0, 0}});
    // The truncated block's energy -3.0 still counts toward the minimum.
    EXPECT_DOUBLE_EQ(m.minEnergy, -3.0);
}

TEST(Trajectory2Reader, BadHeadersAndMissingFilesKeepTheLoadedTrajectory) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"zero", traj2Frame(1, "-1", {}, 0)},
        {"negative in frame 2", traj2Frame(1, "-1", kA) + traj2Frame(2, "-1", kB, -2)},
        {"more than the file", traj2Frame(1, "-1", kA, 500000000)},
    };
    Molecule m;
    ASSERT_TRUE(m.readTrajectory2(dir.write("good.txt", traj2Frame(1, "-7", kB)).c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::StdoutCapture out;
        EXPECT_FALSE(m.readTrajectory2(dir.write("bad.txt", c.text).c_str()));
        EXPECT_NE(out.finish(), "");
        EXPECT_EQ(m.frameCount, 1);
        EXPECT_EQ(m.pointsPerFrame, 3);
        // The earlier kB frame survives every refused file.
        expectFrame(m, 0, kB);
    }
    std::string missing = dir.file("missing.txt");
    testsupport::StdoutCapture out;
    EXPECT_FALSE(m.readTrajectory2(missing.c_str()));
    EXPECT_EQ(out.finish(), "no trajectory2 file " + missing + "\n");
    EXPECT_EQ(m.frameCount, 1);
}

// Turns p about the unit axis u by angle, then shifts by t.
P turn(P p, P u, double angle, P t) {
    // Rodrigues rotation: p cos + (u x p) sin + u (u.p)(1 - cos), which needs u to have length 1;
    // x holds u x p and d holds u.p.
    double c = std::cos(angle), s = std::sin(angle), d = u.x * p.x + u.y * p.y + u.z * p.z;
    P x = {u.y * p.z - u.z * p.y, u.z * p.x - u.x * p.z, u.x * p.y - u.y * p.x};
    return {p.x * c + x.x * s + u.x * d * (1 - c) + t.x, p.y * c + x.y * s + u.y * d * (1 - c) + t.y,
            p.z * c + x.z * s + u.z * d * (1 - c) + t.z};
}

// Rigid copies of one point set, each turned and shifted differently, must all land on frame 0
// after superposeTrajectoryFrames, in both file formats.
TEST(TrajectoryFrames, SuperposedFramesCoincideWithFrameZero) {
    std::vector<P> base;
    for (int k = 0; k < 20; ++k)
        base.push_back({2.3 * std::cos(1.745 * k), 2.3 * std::sin(1.745 * k), 1.5 * k - 10});
    // Each axis has length 1: 0.36 + 0.64 = 1, and 0.2304 + 0.36 + 0.4096 = 1.
    const P axes[] = {{0, 0, 1}, {0.6, 0.8, 0}, {0.48, -0.6, 0.64}, {1, 0, 0}};
    std::string tra, t2;
    for (int f = 0; f < 4; ++f) {
        std::vector<P> frame;
        // Frame f turns by 0.9 f radians about axes[f], then shifts by (3f, -f, 0.5), so frame 0
        // is only shifted.
        for (const P& p : base) frame.push_back(turn(p, axes[f], 0.9 * f, {3.0 * f, -f * 1.0, 0.5}));
        tra += traFrame(f + 1, 20, "-1", frame);
        t2 += traj2Frame(f + 1, "-1", frame);
    }
    testsupport::TempDir dir;
    for (int format = 0; format < 2; ++format) {
        SCOPED_TRACE(format);
        Molecule m;
        ASSERT_TRUE(format == 0 ? m.readTrajectory(dir.write("r.tra", tra).c_str())
                                : m.readTrajectory2(dir.write("r.txt", t2).c_str()));
        ASSERT_EQ(m.frameCount, 4);
        // 20 points times 3 floats is 60; frame 0 is copied before superposition because every
        // frame is compared with it afterward.
        std::vector<float> frame0(m.framePoints, m.framePoints + 60);
        testsupport::StdoutCapture out;
        m.superposeTrajectoryFrames();
        // Superposing well-formed frames prints nothing.
        EXPECT_EQ(out.finish(), "");
        for (int f = 0; f < 4; ++f)
            for (int k = 0; k < 60; ++k)
                EXPECT_NEAR(m.framePoints[60 * f + k], frame0[k], 2e-3) << f << " " << k;
    }
}

TEST(ContactSets, LinesBlanksFinalLineAndMissingFile) {
    testsupport::TempDir dir;
    Molecule m;
    // The second argument picks the set (false is set 0, true is set 1). The last line has no
    // newline and is still read. Pairs are stored flat, so pair j sits at [2j] and [2j+1].
    ASSERT_TRUE(m.loadContactSet(dir.write("c0.txt", "1 5\n2 6\n3 7").c_str(), false));
    ASSERT_EQ(m.contactSetCounts[0], 3);
    EXPECT_EQ(m.contactSetPairs[0][4], 3);
    EXPECT_EQ(m.contactSetPairs[0][5], 7);
    // A set that fits starts with room for 1000 pairs.
    EXPECT_EQ(m.contactSetCapacities[0], 1000);
    // Blank line, a lone number, text and a long line whose tail holds a pair.
    std::string longLine = "8 9 " + std::string(250, ' ') + "77 78\n";
    ASSERT_TRUE(m.loadContactSet(
        dir.write("c1.txt", "10 20\n\n5\nnote\n  11   21  0.5\n" + longLine).c_str(), true));
    ASSERT_EQ(m.contactSetCounts[1], 3);
    const int expected[] = {10, 20, 11, 21, 8, 9};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m.contactSetPairs[1][k], expected[k]);
    EXPECT_EQ(m.contactSetCounts[0], 3);  // the other set is untouched

    std::string missing = dir.file("none.txt");
    testsupport::StdoutCapture out;
    EXPECT_FALSE(m.loadContactSet(missing.c_str(), false));
    EXPECT_EQ(out.finish(), "cannot open contact file " + missing + "\n");
    // A file that cannot be opened leaves the chosen set as it was.
    ASSERT_EQ(m.contactSetCounts[0], 3);
    EXPECT_EQ(m.contactSetPairs[0][0], 1);
}

TEST(ContactSets, RoomDoublesWhenFull) {
    testsupport::TempDir dir;
    std::string text;
    for (int k = 0; k < 2500; ++k) text += std::to_string(k) + " " + std::to_string(k + 3) + "\n";
    Molecule m;
    ASSERT_TRUE(m.loadContactSet(dir.write("c.txt", text).c_str(), true));
    EXPECT_EQ(m.contactSetCounts[1], 2500);
    // Room goes from 1000 to 2000 to 4000 as the 2500 pairs arrive.
    EXPECT_EQ(m.contactSetCapacities[1], 4000);
    // The last pair is k = 2499, whose second value is 2499 + 3 = 2502.
    EXPECT_EQ(m.contactSetPairs[1][2 * 2499 + 1], 2502);
}

TEST(CaReaders, AtomLinesOnlyRoomRespectedAndRepeatedLastDropped) {
    testsupport::TempDir dir;
    // The REMARK line holds "CA" and numbers but is not an atom record. The HETATM point is read,
    // the ANISOU line is not, and the repeated last point is dropped.
    std::string text = "REMARK  CA  not an atom line with enough columns to parse 1 2 3\n" +
                       caLine(1, kA[0]) + caLine(2, kA[1], "HETATM") +
                       "ANISOU    2  CA  ALA A   2       1.000   2.000   3.000\n" + caLine(3, kA[2]) +
                       caLine(4, kA[2]);  // a repeated last point
    std::string path = dir.write("ca.pdb", text);
    Molecule m;
    // Filled with -1 so any write shows.
    std::vector<float> room(3 * 10, -1.0f);
    int count = -1;
    ASSERT_TRUE(m.readCaCoordinates(path.c_str(), room.data(), 10, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(m.caPointCount, 3);
    // room[3] is the x of the second point, which is kA[1] from the HETATM line.
    EXPECT_FLOAT_EQ(room[3], 4.0f);
    EXPECT_FLOAT_EQ(room[8], 9.0f);

    // Room for 2 points plus one guard point, whose floats must stay -1.
    std::vector<float> small(3 * 3, -1.0f);  // room for 2, one guard point
    testsupport::StdoutCapture out;
    // More points than the given room makes the read fail with a message, after filling the room
    // it has.
    EXPECT_FALSE(m.readCaCoordinates(path.c_str(), small.data(), 2, count));
    EXPECT_NE(out.finish(), "");
    EXPECT_EQ(count, 2);
    for (int k = 6; k < 9; ++k) EXPECT_EQ(small[k], -1.0f);

    std::string missing = dir.file("none.pdb");
    testsupport::StdoutCapture out2;
    EXPECT_FALSE(m.readCaCoordinates(missing.c_str(), room.data(), 10, count));
    EXPECT_EQ(out2.finish(), "no pdb file " + missing + "\n");
}

TEST(CaReaders, CaFileGrowsTheFrameBufferAndStaysConsistent) {
    testsupport::TempDir dir;
    std::string text;
    // Serials wrap at 9999 so the four-column residue field never overflows.
    for (int k = 0; k < 2500; ++k) text += caLine(k % 9999 + 1, {k * 0.1, 1, -k * 0.2});
    Molecule m;
    ASSERT_TRUE(m.readTrajectory(dir.write("a.tra", traFrame(1, 3, "-7", kA) + traFrame(2, 3, "-8", kB)).c_str()));
    // Reading a CA file resets the frame state to a single frame of its points.
    ASSERT_TRUE(m.readCaFile(dir.write("many.pdb", text).c_str()));
    EXPECT_EQ(m.caPointCount, 2500);
    // The 2500 points grow the frame buffer's capacity to 4000.
    EXPECT_EQ(m.framePointCapacity, 4000);
    // The buffer now holds one frame of those points, so frame readers stay inside it.
    EXPECT_EQ(m.frameCount, 1);
    EXPECT_EQ(m.pointsPerFrame, 2500);
    // Point 2499 has x = 249.9 and z = -499.8.
    EXPECT_NEAR(m.framePoints[3 * 2499], 249.9f, 1e-3);
    EXPECT_NEAR(m.framePoints[3 * 2499 + 2], -499.8f, 1e-3);

    testsupport::StdoutCapture out;
    EXPECT_FALSE(m.readCaFile(dir.file("none.pdb").c_str()));
    EXPECT_NE(out.finish(), "");
    // A failed CA read leaves the previous point count.
    EXPECT_EQ(m.caPointCount, 2500);
}

}  // namespace
