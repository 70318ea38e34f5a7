/*
 * Tests the secondary-structure assigners on CA traces: the main assigner, which writes ssCode per
 * residue and a sparse matrix of strand-pair scores, the older frame-based variant, the
 * CA-distance classifier, the grid close-pair search and the SsMatrix block. As these tests read
 * them, code 1 is helix, 2 strand, 3 turn and 0 none. Traces are built in code from ideal
 * geometry, a helix and a two-strand hairpin, loaded as CA-only ALA residues, and read back as a
 * digit string of codes. A final test compares the main assigner with a DSSP file for ubiquitin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "model/ss_matrix.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/support/test_support.h"

using handbuilt::Point;
using testsupport::StdoutCapture;

namespace {

std::vector<Point> helixTrace(int n) {
    // deg is pi / 180, taken from atan(1) * 4.
    const double deg = 4.0 * std::atan(1.0) / 180.0;
    std::vector<Point> p;
    // Each step turns 100 degrees at radius 2.3 and rises 1.5: 3.6 residues a turn, right-handed,
    // and neighbours sqrt(3.524^2 + 1.5^2) = 3.83 apart.
    for (int k = 0; k < n; ++k)
        p.push_back({static_cast<float>(2.3 * std::cos(100.0 * k * deg)),
                     static_cast<float>(2.3 * std::sin(100.0 * k * deg)),
                     static_cast<float>(1.5 * k)});
    return p;
}

std::vector<Point> hairpinTrace() {
    std::vector<Point> p;
    // First strand: residues 0 to 6 along x every 3.3 with z alternating 0.9 and -0.9, so
    // neighbours sit 3.76 apart.
    for (int k = 0; k <= 6; ++k) p.push_back({3.3f * k, 0.0f, k % 2 == 0 ? 0.9f : -0.9f});
    // Residues 7 and 8 form the turn at x 22.3.
    p.push_back({22.3f, 1.2f, 1.5f});
    p.push_back({22.3f, 3.6f, 1.5f});
    // Second strand: residues 9 to 15 back along x at y 4.8, so residue i faces residue 15 - i.
    for (int m = 0; m <= 6; ++m)
        p.push_back({19.8f - 3.3f * m, 4.8f, m % 2 == 0 ? 0.9f : -0.9f});
    return p;
}

// A table built from a CA trace (type 3; every residue is an ALA with its CA only).
void traceMolecule(Molecule& m, const std::vector<Point>& p) {
    // The capture below hides what buildResidueTable prints.
    handbuilt::fillTrace(m, p);
    StdoutCapture quiet;
    m.buildResidueTable(0, -1, 3);
}

std::string codes(const Molecule& m) {
    std::string s;
    // '0' + code gives one digit per residue.
    for (int k = 0; k < m.residueCount; ++k) s += static_cast<char>('0' + m.residues[k].ssCode);
    return s;
}

// Pairs with a set matrix entry, read through the whole logical matrix.
std::map<std::pair<int, int>, double> setEntries(const Molecule& m) {
    std::map<std::pair<int, int>, double> e;
    // Reads both triangles, so a pair stored in only one order would show as a mismatch.
    for (int i = 0; i < m.residueCount; ++i)
        for (int j = 0; j < m.residueCount; ++j) {
            double v = ssMatrixAt(m.ssMatrix, i, j);
            if (v != ssMatrixInitial) e[{i, j}] = v;
        }
    return e;
}

TEST(SecondaryStructure, RightHandedHelix) {
    Molecule m;
    traceMolecule(m, helixTrace(10));
    // Preset to 3 so the test shows the assigner resets residue 0.
    m.residues[0].ssCode = 3;
    m.assignSecondaryStructure();
    // The helix ends, residues 0 and 9, stay 0.
    EXPECT_EQ(codes(m), "0111111110");
    ASSERT_NE(m.ssMatrix, nullptr);
    EXPECT_EQ(m.ssMatrix->size, 10);
    EXPECT_EQ(m.ssMatrix->entryCount, 0) << "no strand pair in a helix";
    // The same trace read as a left-handed helix (mirror image) is no helix.
    std::vector<Point> mirror = helixTrace(10);
    // Negating z turns the right-handed helix left-handed.
    for (Point& p : mirror) p.z = -p.z;
    traceMolecule(m, mirror);
    m.assignSecondaryStructure();
    EXPECT_EQ(codes(m).find('1'), std::string::npos) << codes(m);
}

TEST(SecondaryStructure, HairpinPairsAndScores) {
    Molecule m;
    traceMolecule(m, hairpinTrace());
    m.assignSecondaryStructure();
    // Residues 1 to 5 and 10 to 14 pair as strands, 6 to 9 form the turn, and the chain ends stay
    // 0.
    EXPECT_EQ(codes(m), "0222223333222220");

    MathToolkit tk;
    const double halfPi = 2.0 * std::atan(1.0);
    // One score threshold for each pair class 0 to 3.
    const double threshold[4] = {5e-6, 5e-7, 1e-5, 3e-5};
    auto entries = setEntries(m);
    struct Expected {
        int i, j, cls;
    } expected[] = {{1, 14, 3}, {3, 12, 3}, {5, 10, 3}, {2, 13, 2}, {4, 11, 2}};
    // Five pairs stored in both orders give 10 entries.
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_EQ(m.ssMatrix->entryCount, 10);
    auto P = [&](int k) {
        const AtomRecord& a = m.atoms[m.residues[k].atomCa];
        return tk.makeVec(a.x, a.y, a.z);
    };
    for (const Expected& e : expected) {
        ASSERT_TRUE(entries.count(std::make_pair(e.i, e.j))) << e.i << " " << e.j;
        double v = entries[std::make_pair(e.i, e.j)];
        EXPECT_EQ(entries[std::make_pair(e.j, e.i)], v);
        EXPECT_LE(v, 0.0) << "ln of a product of factors in (0, 1]";
        // The fixture's pair class, from the chain directions and the plane normal at i.
        Vec3 di = tk.diff(P(e.i - 1), P(e.i + 1)), dj = tk.diff(P(e.j - 1), P(e.j + 1));
        Vec3 ni = tk.unit(tk.cross(tk.diff(P(e.i - 1), P(e.i)), tk.diff(P(e.i + 1), P(e.i))));
        double s6 = tk.angle(di, dj), s7 = tk.angle(ni, tk.diff(P(e.i), P(e.j)));
        // Angle between the chain directions of 90 degrees or more adds 2, angle between the plane
        // normal at i and the vector to j adds 1.
        int cls = (s6 >= halfPi ? 2 : 0) + (s7 >= halfPi ? 1 : 0);
        EXPECT_EQ(cls, e.cls) << e.i << " " << e.j;
        // Every stored score must be above the log of its class threshold.
        EXPECT_GT(v, std::log(threshold[e.cls]));
    }
    // Indices outside 0 to 15 read the initial value.
    EXPECT_EQ(ssMatrixAt(m.ssMatrix, -1, 3), ssMatrixInitial);
    EXPECT_EQ(ssMatrixAt(m.ssMatrix, 3, 16), ssMatrixInitial);

    // A second run replaces the matrix (and the old block is released: checked under ASan).
    m.assignSecondaryStructure();
    EXPECT_EQ(setEntries(m), entries);
}

TEST(SecondaryStructure, MissingCaSplitsAHelix) {
    Molecule m;
    traceMolecule(m, helixTrace(20));
    m.residues[10].atomCa = -1;
    m.assignSecondaryStructure();
    // Without the CA of residue 10, residues 9, 10 and 11 become 0 and the two halves are coded as
    // separate helices.
    EXPECT_EQ(codes(m), "01111111100011111110");
}

// Residues kept without a CA (a standard residue without CA, a nucleotide without P) are
// skipped by every assigner and never read through a missing atom.
TEST(SecondaryStructure, ResiduesWithoutCaInTheTable) {
    namespace K = AtomKind;
    std::vector<handbuilt::AtomSpec> specs;
    // Residue 4 is a GLY with N, C and O but no CA, and residue 9 a lone nucleotide atom without
    // P; both stay in the table with atomCa -1.
    std::vector<Point> helix = helixTrace(14);
    for (int k = 0; k < 14; ++k) {
        handbuilt::AtomSpec s{"CA", "ALA", ResidueCode::Ala, K::Ca, k + 1};
        s.x = helix[k].x, s.y = helix[k].y, s.z = helix[k].z;
        if (k == 4) {
            for (const char* n : {"N", "C", "O"})
                specs.push_back({n, "GLY", ResidueCode::Gly, n[0] == 'N' ? K::N : n[0] == 'C' ? K::C : K::O, k + 1});
            continue;
        }
        if (k == 9) {
            specs.push_back({"O5'", " DA", ResidueCode::Da, K::OtherO, k + 1});
            continue;
        }
        specs.push_back(s);
    }
    Molecule m;
    handbuilt::fill(m, specs);
    {
        StdoutCapture quiet;
        m.buildResidueTable(0, -1, 3);
    }
    ASSERT_EQ(m.residueCount, 14);
    ASSERT_EQ(m.residues[4].atomCa, -1);
    ASSERT_EQ(m.residues[9].atomCa, -1);

    m.assignSecondaryStructure();
    EXPECT_EQ(m.residues[4].ssCode, 0);
    EXPECT_EQ(m.residues[9].ssCode, 0);
    m.assignSecondaryStructureOld();
    EXPECT_EQ(m.residues[4].ssCode, 0);
    EXPECT_EQ(m.residues[9].ssCode, 0);
    m.assignSecondaryStructureByDistances();
    // The distance assigner leaves every residue from 2 to 11 at 0.
    for (int k = 2; k <= 11; ++k) EXPECT_EQ(m.residues[k].ssCode, 0) << k;
    // caDistance returns -1 when either CA is missing or an index is outside the table.
    EXPECT_EQ(m.caDistance(4, 5), -1.0);
    EXPECT_EQ(m.caDistance(9, 9), -1.0);
    EXPECT_EQ(m.caDistance(0, 99), -1.0);
    // Neighbour CAs of the ideal helix sit 3.83 apart.
    EXPECT_NEAR(m.caDistance(0, 1), 3.83, 0.01);
}

TEST(SecondaryStructure, SmallAndEmptyTables) {
    Molecule m;
    traceMolecule(m, {});
    ASSERT_EQ(m.residueCount, 0);
    m.assignSecondaryStructure();
    // An empty table still gets a matrix of size 0.
    ASSERT_NE(m.ssMatrix, nullptr);
    EXPECT_EQ(m.ssMatrix->size, 0);
    EXPECT_EQ(m.ssMatrix->entryCount, 0);

    // Three residues: a tight turn would need four, so only the reset happens.
    traceMolecule(m, {{0, 0, 0}, {3.8f, 0, 0}, {3.8f, 3.8f, 0}});
    // Preset to 2 so the reset to 0 shows.
    for (int k = 0; k < 3; ++k) m.residues[k].ssCode = 2;
    m.assignSecondaryStructure();
    EXPECT_EQ(codes(m), "000");

    // Four residues closing within 7 A make a turn of the two inner ones.
    traceMolecule(m, {{0, 0, 0}, {3.8f, 0, 0}, {3.8f, 3.8f, 0}, {0, 3.8f, 0}});
    m.assignSecondaryStructure();
    EXPECT_EQ(codes(m), "0330");
}

TEST(SecondaryStructure, NeighboursAcrossChains) {
    std::vector<Point> p = helixTrace(10);
    std::vector<handbuilt::AtomSpec> specs;
    for (int k = 0; k < 10; ++k) {
        // Residues 1 to 5 of chain A followed by 1 to 5 of chain B along one continuous helix.
        handbuilt::AtomSpec s{"CA", "ALA", ResidueCode::Ala, AtomKind::Ca, k < 5 ? k + 1 : k - 4};
        s.chain = k < 5 ? 'A' : 'B';
        s.x = p[k].x, s.y = p[k].y, s.z = p[k].z;
        specs.push_back(s);
    }
    Molecule m;
    handbuilt::fill(m, specs);
    m.buildResidueTable(0, -1, 3);
    ASSERT_EQ(m.residueCount, 10);
    m.assignSecondaryStructure();
    // The chain change does not break the helix: the codes match the single-chain helix.
    EXPECT_EQ(codes(m), "0111111110");
}

TEST(SecondaryStructure, OlderFrameBasedVariant) {
    Molecule m;
    // The frame test misses this ideal helix (w . w' = 0.43, not above 0.45); its residues
    // are covered by the turn spans instead.
    traceMolecule(m, helixTrace(10));
    m.assignSecondaryStructureOld();
    // All inner residues come out as turns, 3, instead of helix.
    EXPECT_EQ(codes(m), "0333333330");
    traceMolecule(m, hairpinTrace());
    m.assignSecondaryStructureOld();
    // Opposite-running pairs need j - i >= 5: (5, 10) is the closest one.
    EXPECT_EQ(m.residues[5].ssCode, 2);
    EXPECT_EQ(m.residues[10].ssCode, 2);
    // The chain ends stay 0.
    EXPECT_EQ(m.residues[0].ssCode, 0);
    EXPECT_EQ(m.residues[15].ssCode, 0);
}

TEST(SecondaryStructure, ClassifyByCaDistances) {
    Molecule m;
    struct Case {
        double a, b, c, d, e, f;
        int code;
    } cases[] = {
        {5.45, 5.18, 6.37, 5.45, 5.18, 5.45, 1},
        {7.5, 7.2, 8.4, 7.5, 7.2, 7.5, 1},         // every term just inside 2.1
        {6.1, 10.4, 13.0, 6.1, 10.4, 6.1, 2},
        {6.1, 10.4, 11.5, 6.1, 10.4, 6.1, 0},      // c 1.5 below 13 and >= 8
        {6.0, 9.0, 7.9, 6.0, 9.0, 6.0, 3},
        {6.0, 9.0, 8.0, 6.0, 9.0, 6.0, 0},         // strict c < 8
        {5.45, 5.18, 8.47, 5.45, 5.18, 5.45, 0},   // c 2.1 off the helix and not < 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.classifyByCaDistances(c.a, c.b, c.c, c.d, c.e, c.f), c.code)
            << c.a << " " << c.b << " " << c.c;

    traceMolecule(m, helixTrace(10));
    m.assignSecondaryStructureByDistances();
    // Two residues at each end stay 0, one more than the main assigner leaves.
    EXPECT_EQ(codes(m), "0011111100");
}

// The grid search returns exactly the pairs that testing every pair returns.
TEST(ClosePairs, MatchesTheFullSearch) {
    // Fixed seed, so the same points are tested on every run.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    MathToolkit tk;
    for (int round = 0; round < 4; ++round) {
        int n = 300;
        std::vector<Vec3> p(n);
        std::vector<uint8_t> use(n, 1);
        for (int k = 0; k < n; ++k) p[k] = tk.makeVec(u(gen), u(gen), u(gen));
        // Pairs exactly at the limit, points on cell edges, far outliers and unused points.
        p[1] = tk.makeVec(p[0].x + 7.8, p[0].y, p[0].z);
        p[5] = tk.makeVec(p[4].x, p[4].y - 7.8, p[4].z);
        // Far outliers, NaN and infinite coordinates, ten copies of one point and every seventh
        // point from 40 on unused.
        p[10] = tk.makeVec(1e7, 0, 0);
        p[11] = tk.makeVec(1e7 + 3, 0, 0);
        p[12] = tk.makeVec(NAN, 0, 0);
        p[13] = tk.makeVec(INFINITY, 0, 0);
        p[14] = tk.makeVec(INFINITY, 0, 0);
        for (int k = 20; k < 30; ++k) p[k] = p[19];
        for (int k = 40; k < n; k += 7) use[k] = 0;
        // Rounds alternate limits of 7.8 and 6.15 and raise the minimum index gap from 1 to 4.
        double maxDistance = round % 2 ? 6.15 : 7.8;
        int minSep = 1 + round;
        std::vector<ClosePair> grid, full;
        findClosePairs(p.data(), use.data(), n, maxDistance, minSep, grid);
        for (int i = 0; i < n; ++i)
            for (int j = i + minSep; j < n; ++j)
                if (use[i] && use[j] && tk.norm(tk.diff(p[i], p[j])) <= maxDistance)
                    full.push_back({i, j});
        ASSERT_EQ(grid.size(), full.size()) << round;
        for (size_t k = 0; k < full.size(); ++k) {
            ASSERT_EQ(grid[k].i, full[k].i) << round << " " << k;
            ASSERT_EQ(grid[k].j, full[k].j) << round << " " << k;
        }
    }
}

TEST(SsMatrixBlock, StoresOnlySetEntries) {
    SsPairScore scores[] = {{2, 5, -3.5}, {5, 2, -9.0}, {0, 4, -1.0}, {3, 3, -2.0},
                            {1, 9, -4.0}, {4, 1, -6.0}};
    SsMatrix* m = SsMatrix::create(6, scores, 6);
    ASSERT_NE(m, nullptr);
    // Six entries: the pairs (2, 5), (0, 4) and (1, 4), each stored in both orders; the repeat,
    // the diagonal and the index 9 outside size 6 are dropped.
    EXPECT_EQ(m->entryCount, 6) << "(2,5), (0,4), (1,4); repeats, diagonal, outside dropped";
    EXPECT_EQ(m->at(2, 5), -3.5);
    EXPECT_EQ(m->at(5, 2), -3.5) << "the first score of a repeated pair";
    EXPECT_EQ(m->at(4, 0), -1.0);
    // (4, 1) is stored under both orders, so (1, 4) reads -6.0 too.
    EXPECT_EQ(m->at(1, 4), -6.0);
    EXPECT_EQ(m->at(4, 1), -6.0);
    EXPECT_EQ(m->at(3, 3), ssMatrixInitial);
    EXPECT_EQ(m->at(1, 9), ssMatrixInitial);
    EXPECT_EQ(m->at(0, 0), ssMatrixInitial);
    // rowStart gives each row's first entry in columns; row 4 holds two entries, for columns 0 and
    // 1.
    const int32_t* row = m->rowStart();
    EXPECT_EQ(row[4 + 1] - row[4], 2);
    EXPECT_EQ(m->columns()[row[4]], 0);
    EXPECT_EQ(m->columns()[row[4] + 1], 1);
    // The whole matrix is one block, released with std::free.
    std::free(m);
    EXPECT_EQ(ssMatrixAt(nullptr, 0, 0), ssMatrixInitial);
}

// Real protein against an independent DSSP assignment (loose: the CA-trace method differs).
TEST(SecondaryStructure, UbiquitinAgainstDssp) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1ubq.dssp");
    Molecule m;
    {
        StdoutCapture quiet;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
        m.buildResidueTable(0, -1, 3);
    }
    ASSERT_EQ(m.residueCount, 76);
    m.assignSecondaryStructure();

    // DSSP letters by residue number: H/G/I helix, E/B strand.
    std::string dssp = testsupport::readFile(testsupport::sharedData("1ubq.dssp"));
    std::map<int, char> reference;
    // Per-residue lines start after the header line with "  #  RESIDUE".
    size_t pos = dssp.find("  #  RESIDUE");
    ASSERT_NE(pos, std::string::npos);
    pos = dssp.find('\n', pos) + 1;
    while (pos < dssp.size()) {
        size_t end = dssp.find('\n', pos);
        std::string line = dssp.substr(pos, end - pos);
        pos = end == std::string::npos ? dssp.size() : end + 1;
        // Short lines and lines with '!' at column 13 are skipped.
        if (line.size() < 17 || line[13] == '!') continue;
        // Residue number in columns 5 to 9, structure letter in column 16.
        reference[std::atoi(line.substr(5, 5).c_str())] = line[16];
    }
    int helixAgree = 0, helixTotal = 0, strandAgree = 0, strandTotal = 0, agree = 0;
    for (int k = 0; k < m.residueCount; ++k) {
        char d = reference[m.residues[k].residueNumber];
        int dsspClass = (d == 'H' || d == 'G' || d == 'I') ? 1 : (d == 'E' || d == 'B') ? 2 : 0;
        // Turns, 3, count as 0 in the comparison with DSSP.
        int ours = m.residues[k].ssCode == 3 ? 0 : m.residues[k].ssCode;
        if (dsspClass == 1) ++helixTotal, helixAgree += ours == 1;
        if (dsspClass == 2) ++strandTotal, strandAgree += ours == 2;
        agree += ours == dsspClass;
    }
    // Residues 23..34 form the main helix.
    for (int number = 24; number <= 33; ++number)
        EXPECT_EQ(m.residues[m.residueIndexOfNumber(number)].ssCode, 1) << number << " " << codes(m);
    // At least three quarters of the DSSP helix residues, half the strand residues and 60 percent
    // of all residues must agree.
    EXPECT_GE(helixAgree, helixTotal * 3 / 4) << codes(m);
    EXPECT_GE(strandAgree, strandTotal / 2) << codes(m);
    EXPECT_GE(agree, m.residueCount * 6 / 10) << codes(m);
    // Every residue with a stored pair score is a strand residue.
    for (int k = 0; k < m.residueCount; ++k) {
        const int32_t* row = m.ssMatrix->rowStart();
        // A row with entries has a stored pair score, and that residue must be coded as strand.
        if (row[k + 1] > row[k]) {
            EXPECT_EQ(m.residues[k].ssCode, 2) << k;
        }
    }
}

}  // namespace
