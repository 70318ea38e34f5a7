// Atom-pair potential: bins at the 15 A edge, pairs that never count, and the grid sum
// against a scan over all pairs on ubiquitin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "model/molecule.h"
#include "numerics/math_toolkit.h"
#include "numerics/molecular_tables.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/support/test_support.h"

namespace {

// C and B size the flat energy table that Table lays out as [class][class][bin], so the Table
// always has C*C*B cells.
constexpr int C = Molecule::pairClassCount;
constexpr int B = Molecule::pairBinCount;
// EnergyTable points at a run of C-by-B blocks, so get()[a][b][bin] reaches the same cell as at(a,
// b, bin).
typedef const double (*EnergyTable)[C][B];

struct Table {
    std::vector<double> cells = std::vector<double>(static_cast<size_t>(C) * C * B, 0.0);
    // Row-major index into the flat vector. For example, a=1, b=2, bin=3 gives (1*C + 2)*B + 3.
    double& at(int a, int b, int bin) { return cells[(static_cast<size_t>(a) * C + b) * B + bin]; }
    // The pointer aliases the vector's storage, so it is usable only while this Table lives and
    // cells keeps its size.
    EnergyTable get() const { return reinterpret_cast<EnergyTable>(cells.data()); }
};

int classOf(const char* residue, const char* atom) {
    MathToolkit tk;
    return MolecularTables::atomClassTable[tk.residueIndex(residue)][tk.atomIndex(atom)];
}

handbuilt::AtomSpec spec(const char* name, const char* residue, int8_t code, int number,
                         float x, char chain = 'A') {
    // Only x is set. Both atoms of a case come from this helper and share their y and z, so their
    // distance is the difference of the x values.
    handbuilt::AtomSpec s{name, residue, code, AtomKind::OtherC, number, chain};
    s.x = x;
    return s;
}

TEST(PairPotential, BinsAtTheRangeEdge) {
    int ca = classOf("ALA", "CA");
    int cb = classOf("ALA", "CB");
    ASSERT_GT(ca, 0);
    ASSERT_GT(cb, 0);
    Table t;
    // With 0.5 A bins and bins below 30 counted, bin 29 is the last bin before the 15 A edge.
    t.at(ca, cb, 29) = 2.5;
    // The table is not symmetric. A result of 100 would mean the pair was read as [CB][CA] instead
    // of [CA][CB].
    t.at(cb, ca, 29) = 100;     // read only in the other order
    t.at(ca, cb, 0) = 7;
    struct Case {
        float x;
        double expected;
    };
    // The cases trace as follows: 15.0/0.5 = 30 is out of range and gives 0; 14.99/0.5 = 29.98
    // truncates to bin 29 and gives 2.5; 0.2/0.5 = 0.4 falls in bin 0 and gives 7; 30/0.5 = 60 is
    // out of range and gives 0.
    const Case cases[] = {{15.0f, 0.0}, {14.99f, 2.5}, {0.2f, 7.0}, {30.0f, 0.0}};
    for (const Case& c : cases) {
        Molecule m;
        // Residue numbers 1 and 2 differ, so the pair is not dropped as a same-residue pair.
        handbuilt::fill(m, {spec("CA", "ALA", 0, 1, 0), spec("CB", "ALA", 0, 2, c.x)});
        EXPECT_EQ(m.scorePairPotential(t.get()), c.expected) << c.x;
    }
}

TEST(PairPotential, PairsThatNeverCount) {
    Table t;
    // Every cell is 1.0, so each counted pair adds exactly 1 and each expected value is a count of
    // pairs.
    for (double& v : t.cells) v = 1.0;
    struct Case {
        const char* what;
        std::vector<handbuilt::AtomSpec> atoms;
        double expected;
    };
    const Case cases[] = {
        {"same residue, far apart", {spec("CA", "ALA", 0, 1, 0), spec("CB", "ALA", 0, 1, 14)}, 0},
        {"hydrogen", {spec("CA", "ALA", 0, 1, 0), spec("HA", "ALA", 0, 2, 3)}, 0},
        {"terminal OXT", {spec("CA", "ALA", 0, 1, 0), spec("OXT", "ALA", 0, 2, 3)}, 0},
        {"water", {spec("CA", "ALA", 0, 1, 0), spec("O", "HOH", 23, 2, 3)}, 0},
        {"nucleotide", {spec("CA", "ALA", 0, 1, 0), spec("C1'", " DA", -1, 2, 3)}, 0},
        {"two chains, one residue number",
         {spec("CA", "ALA", 0, 5, 0, 'A'), spec("CB", "ALA", 0, 5, 3, 'B')}, 0},
        {"insertion code makes another residue",
         {spec("CA", "ALA", 0, 5, 0), [] {
              // Insertion code 'A' makes residue 5A a different residue from 5, so this is the
              // only case whose one pair counts.
              handbuilt::AtomSpec s = spec("CB", "ALA", 0, 5, 3);
              s.insertion = 'A';
              return s;
          }()},
         1},
        {"one residue", {spec("N", "GLY", 5, 1, 0), spec("CA", "GLY", 5, 1, 1.5f)}, 0},
    };
    for (const Case& c : cases) {
        Molecule m;
        handbuilt::fill(m, c.atoms);
        EXPECT_EQ(m.scorePairPotential(t.get()), c.expected) << c.what;
    }
    // A molecule with no atoms scores 0 and takes no table reads.
    Molecule empty;
    EXPECT_EQ(empty.scorePairPotential(t.get()), 0);
}

// The sum as written: every pair i < j in array order.
double referenceScore(const Molecule& m, const Table& t) {
    MathToolkit tk;
    // cls maps an atom to its class, or to 999 when the atom is left out. It copies the name up to
    // the first blank (at most 4 characters) and the 3-letter residue name, and rejects an atom
    // index above 35 or a residue code outside 0..19.
    auto cls = [&](const AtomRecord& a) {
        char name[5] = {0};
        for (int k = 0; k < 4 && a.name[k] != ' '; ++k) name[k] = a.name[k];
        char res[4] = {a.residueName[0], a.residueName[1], a.residueName[2], 0};
        int idx = tk.atomIndex(name), code = tk.residueIndex(res);
        if (idx > 35 || code < 0 || code > 19) return 999;
        return MolecularTables::atomClassTable[code][idx];
    };
    double sum = 0;
    for (int i = 0; i < m.atomCount; ++i) {
        int ci = cls(m.atoms[i]);
        if (ci == 999) continue;
        for (int j = i + 1; j < m.atomCount; ++j) {
            const AtomRecord &a = m.atoms[i], &b = m.atoms[j];
            // Same residue means the same number and the same insertion code. Chain is not
            // compared, which is what the two-chains case expects.
            if (a.residueNumber == b.residueNumber && a.insertionCode == b.insertionCode) continue;
            int cj = cls(b);
            if (cj == 999) continue;
            // The differences are taken in double from float coordinates. Because the test
            // compares with EXPECT_EQ, any other rounding path would show up as a mismatch.
            double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                   dz = static_cast<double>(a.z) - b.z;
            // The cast truncates toward zero: a distance of 14.99 gives 29.98, which becomes bin
            // 29.
            int bin = static_cast<int>(std::sqrt(dx * dx + dy * dy + dz * dz) / 0.5);
            // Pairs at 15 A or farther (bin 30 and up) add nothing.
            if (bin < 30) sum += t.get()[ci][cj][bin];
        }
    }
    return sum;
}

TEST(PairPotential, UbiquitinEqualsAllPairsScan) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    // The capture keeps the reader's printed output out of the test log until finish().
    testsupport::StdoutCapture quiet;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    quiet.finish();
    Table t;
    // Seed 5 makes the table values repeatable. Random values in [-1, 1) make an accidental match
    // of the two sums unlikely.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : t.cells) v = u(gen);
    double score = m.scorePairPotential(t.get());
    // This guards against both sides skipping every pair and agreeing trivially at 0.
    EXPECT_NE(score, 0);
    // Exact equality holds only if the scorer adds the same terms in the same i < j array order as
    // the scan.
    EXPECT_EQ(score, referenceScore(m, t));
}

}  // namespace
