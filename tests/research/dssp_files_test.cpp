// DSSP and HSSP readers, residue-number search and maps, three-state assignment.
#include <gtest/gtest.h>

#include <string>

#include "model/molecule.h"
#include "research/research_records.h"
#include "tests/research/research_fixtures.h"
#include "tests/support/test_support.h"

using researchfix::Row;
using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Joins the first structure character of every DSSP row in row order, so a file's whole
// secondary-structure string can be checked in one comparison; with no rows it returns an empty
// string.
std::string letters(const Molecule& m) {
    std::string s;
    for (int i = 0; i < m.dsspCount; ++i) s += m.dsspRecords[i].structure[0];
    return s;
}

}  // namespace

// Reads the shared ubiquitin DSSP file and checks the row count, the structure letter of every row
// and each column of one row, so a shift in any fixed column shows up as a wrong field.
TEST(DsspReader, UbiquitinRowsAndColumns) {
    REQUIRE_SHARED_DATA("1ubq.dssp");
    Molecule m;
    ASSERT_TRUE(m.readDsspFile(testsupport::sharedData("1ubq.dssp").c_str()));
    ASSERT_EQ(m.dsspCount, 76);
    EXPECT_EQ(letters(m),
              " EEEEEETTS EEEEE  TTSBHHHHHHHHHHHH   GGGEEEEETTEEPPTTSBTGGGTPPTT EEEEEE  S  ");
    // Row 4 of the file sits at array position 3: index is the zero-based running index, while
    // dsspNumber and residueNumber both read 4 because this file has no break rows before it.
    const DsspRecord& r4 = m.dsspRecords[3];
    EXPECT_EQ(r4.index, 3);
    EXPECT_EQ(r4.dsspNumber, 4);
    EXPECT_EQ(r4.residueNumber, 4);
    EXPECT_EQ(r4.chain, 'A');
    EXPECT_EQ(r4.aminoAcid, 'F');
    // Nine characters starting at the structure letter are compared, so the columns after the
    // letter must keep their blanks and letters exactly as they stand in the file.
    EXPECT_EQ(std::string(r4.structure, 9), "E     -Ab");
    EXPECT_EQ(r4.bridgePartner1, 14);
    EXPECT_EQ(r4.bridgePartner2, 66);
    EXPECT_EQ(r4.sheetLabel, 'A');
    EXPECT_EQ(r4.accessibility, 54);
    // The four hydrogen-bond slots pair an offset with an energy; slot 0 holds offset 61 with
    // energy -2.7, and slot 2 shows that negative offsets keep their sign.
    EXPECT_EQ(r4.hbondOffset[0], 61);
    EXPECT_FLOAT_EQ(r4.hbondEnergy[0], -2.7f);
    EXPECT_EQ(r4.hbondOffset[1], 63);
    EXPECT_EQ(r4.hbondOffset[2], -2);
    EXPECT_FLOAT_EQ(r4.hbondEnergy[3], -0.5f);
    EXPECT_FLOAT_EQ(r4.tco, -0.947f);
    EXPECT_FLOAT_EQ(r4.kappa, 9.1f);
    // KAPPA, ALPHA and PHI run together without blanks in this row.
    EXPECT_FLOAT_EQ(r4.alpha, -159.9f);
    EXPECT_FLOAT_EQ(r4.phi, -116.0f);
    EXPECT_FLOAT_EQ(r4.psi, 140.2f);
    EXPECT_FLOAT_EQ(r4.caX, 26.8f);
    EXPECT_FLOAT_EQ(r4.caY, 33.4f);
    EXPECT_FLOAT_EQ(r4.caZ, 9.2f);
    // The last row keeps index = dsspNumber - 1, 75 for row 76, since no break or insertion row
    // shifts the running index.
    EXPECT_EQ(m.dsspRecords[75].dsspNumber, 76);
    EXPECT_EQ(m.dsspRecords[75].index, 75);
}

// Runs the whole path used on real data: PDB residues first, then the DSSP rows, then the
// three-state assignment and both maps, and expects no output because every residue and row has a
// partner.
TEST(DsspReader, UbiquitinThreeStateAgainstTheResidueTable) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1ubq.dssp");
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    // The residue table has to exist before the DSSP calls below, which look residues up in it;
    // 1ubq gives at least 76 residues.
    m.buildResidueTable(0, 0, 3);
    ASSERT_GE(m.residueCount, 76);
    ASSERT_TRUE(m.readDsspFile(testsupport::sharedData("1ubq.dssp").c_str()));
    // One ThreeStateRecord per residue; the count 76 passed below must not exceed this size.
    std::vector<ThreeStateRecord> states(76);
    StdoutCapture cap;
    EXPECT_TRUE(m.assignDsspThreeState(76, states.data()));
    m.mapDsspToResidues(m.dsspCount);
    m.mapResiduesToDssp(76);
    EXPECT_EQ(cap.finish(), "");
    std::string s;
    for (const ThreeStateRecord& t : states) s += t.state;
    // Each DSSP letter reduces to three states: H and G give H, E and B give E, and blank, T, S
    // and P give C; for example the run "TTSB" at rows 18-21 becomes "CCCE".
    EXPECT_EQ(s, "CEEEEEECCCCEEEEECCCCCEHHHHHHHHHHHHCCCHHHEEEEECCEECCCCCECHHHCCCCCCEEEEEECCCCC");
    // letter holds the residue's one-letter amino-acid code, M for the first residue of ubiquitin.
    EXPECT_EQ(states[0].letter, 'M');
    // Residue 2 is in a strand, so its E probability is 0.999 and C gets 0.
    EXPECT_FLOAT_EQ(states[1].pE, 0.999f);
    EXPECT_FLOAT_EQ(states[1].pC, 0.0f);
    // Without breaks or missing residues, row i pairs with residue i both ways, so each map is the
    // identity.
    for (int i = 0; i < 76; ++i) {
        EXPECT_EQ(m.dsspToResidue[i], i);
        EXPECT_EQ(m.residueToDssp[i], i);
    }
}

// Shows how a break row and an insertion code move the running index; the rows come from the
// fixture builders.
TEST(DsspReader, ChainBreakAndInsertionCodeRunningIndex) {
    std::string text = researchfix::dsspHeader() + researchfix::dsspRow({1, 10}) +
                       researchfix::dsspRow({2, 11}) + researchfix::dsspBreak(3) +
                       researchfix::dsspRow({4, 20}) +
                       researchfix::dsspRow({5, 20, ' ', 0, 0, ' ', 'A'}) +
                       researchfix::dsspRow({6, 21});
    TempDir dir;
    Molecule m;
    ASSERT_TRUE(m.readDsspFile(dir.write("a.dssp", text).c_str()));
    ASSERT_EQ(m.dsspCount, 6);
    // The '!' break row keeps a record of its own, with the sentinel dsspChainBreakNumber as
    // residue number and '!' as amino acid.
    EXPECT_EQ(m.dsspRecords[2].residueNumber, dsspChainBreakNumber);
    EXPECT_EQ(m.dsspRecords[2].aminoAcid, '!');
    // Traced: rows 1 and 2 get 0 and 1, the break row 2, residue 20 also 2, 20A 3 and 21 also 3;
    // so neither the break row nor the row with an insertion code advances the index of the row
    // after it.
    const int index[6] = {0, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.dsspRecords[i].index, index[i]) << i;
}

// Malformed inputs still give a successful read; each case fixes only how many rows survive.
TEST(DsspReader, SectionsGapsAndBadLines) {
    struct Case {
        const char* name;
        std::string text;
        int rows;
    };
    // The 600 digits go in before the newline, making the line longer than the reader's line
    // buffer; the expected 3 rows show that the overflow neither turns into extra rows nor
    // swallows row 3.
    std::string longLine = researchfix::dsspRow({2, 2});
    longLine.insert(longLine.size() - 1, std::string(600, '7'));
    // This row ends right after the structure letter; together with an unterminated last line it
    // still yields three rows.
    std::string shortRow = "    2    2 A G  E\n";
    const Case cases[] = {
        {"no header line", researchfix::dsspRow({1, 1}) + researchfix::dsspRow({2, 2}), 0},
        {"empty file", "", 0},
        {"blank line ends the section",
         researchfix::dsspHeader() + researchfix::dsspRow({1, 1}) + "\n" +
             researchfix::dsspRow({2, 2}),
         1},
        {"number out of sequence dropped",
         researchfix::dsspHeader() + researchfix::dsspRow({1, 1}) + researchfix::dsspRow({3, 3}) +
             researchfix::dsspRow({2, 2}),
         2},
        {"repeated last line dropped",
         researchfix::dsspHeader() + researchfix::dsspRow({1, 1}) + researchfix::dsspRow({1, 1}),
         1},
        {"line longer than the buffer",
         researchfix::dsspHeader() + researchfix::dsspRow({1, 1}) + longLine +
             researchfix::dsspRow({3, 3}),
         3},
        {"short row and truncated last line",
         researchfix::dsspHeader() + researchfix::dsspRow({1, 1}) + shortRow + "    3    3 A", 3},
        {"absurd numbers", researchfix::dsspHeader() + "99999999999999 -99999999999999 A\n", 0},
    };
    // A fresh directory, molecule and capture per case keeps rows and messages from leaking
    // between cases.
    for (const Case& c : cases) {
        TempDir dir;
        Molecule m;
        StdoutCapture cap;
        ASSERT_TRUE(m.readDsspFile(dir.write("f.dssp", c.text).c_str())) << c.name;
        // Printed text is discarded; only the row count is checked.
        cap.finish();
        EXPECT_EQ(m.dsspCount, c.rows) << c.name;
    }
}

// Columns past the end of a short line behave as blanks: character fields read ' ', integer and
// float fields 0.
TEST(DsspReader, ShortRowReadsBlanksBeyondItsEnd) {
    TempDir dir;
    Molecule m;
    std::string text = researchfix::dsspHeader() + "    1    7 A G  E\n";
    ASSERT_TRUE(m.readDsspFile(dir.write("s.dssp", text).c_str()));
    ASSERT_EQ(m.dsspCount, 1);
    const DsspRecord& r = m.dsspRecords[0];
    EXPECT_EQ(r.residueNumber, 7);
    EXPECT_EQ(r.structure[0], 'E');
    EXPECT_EQ(r.structure[8], ' ');
    EXPECT_EQ(r.bridgePartner1, 0);
    EXPECT_EQ(r.sheetLabel, ' ');
    EXPECT_FLOAT_EQ(r.caZ, 0.0f);
}

// A failed open prints a message and returns false but keeps the old rows and the map built from
// them; only a successful read replaces them.
TEST(DsspReader, MissingFileKeepsRowsAndMaps) {
    TempDir dir;
    Molecule m;
    // Three residues give mapDsspToResidues something to pair the three rows with, so
    // dsspToResidue is allocated before the failed read.
    researchfix::straightChain(m, 3);
    ASSERT_TRUE(m.readDsspFile(
        dir.write("a.dssp", researchfix::dsspFile({{1, 1}, {2, 2}, {3, 3}})).c_str()));
    m.mapDsspToResidues(3);
    StdoutCapture cap;
    std::string missing = dir.file("none.dssp");
    EXPECT_FALSE(m.readDsspFile(missing.c_str()));
    // The message is compared word for word, path included.
    EXPECT_EQ(cap.finish(), "DSSP file can not opened " + missing + "\n");
    EXPECT_EQ(m.dsspCount, 3);
    ASSERT_NE(m.dsspToResidue, nullptr);
    // A successful re-read drops the maps made from the old rows.
    ASSERT_TRUE(m.readDsspFile(dir.write("b.dssp", researchfix::dsspFile({{1, 1}})).c_str()));
    EXPECT_EQ(m.dsspCount, 1);
    EXPECT_EQ(m.dsspToResidue, nullptr);
}

// The file holds only the profile section; reading it must print nothing and give three records.
TEST(HsspReader, ProfileSectionOnly) {
    Molecule m;
    StdoutCapture cap;
    ASSERT_TRUE(m.readHsspFile(testsupport::testData("profile_small.hssp").c_str()));
    EXPECT_EQ(cap.finish(), "");
    ASSERT_EQ(m.hsspCount, 3);
    const HsspRecord& r = m.hsspRecords[1];
    EXPECT_EQ(r.seqNumber, 2);
    EXPECT_EQ(r.pdbNumber, 12);
    EXPECT_EQ(r.chain, 'A');
    // Twenty profile counts, in the column order of the file.
    const int profile[20] = {10, 0, 20, 0, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40};
    for (int k = 0; k < 20; ++k) EXPECT_EQ(r.profile[k], profile[k]) << k;
    EXPECT_EQ(r.nocc, 5);
    EXPECT_EQ(r.ndel, 1);
    EXPECT_EQ(r.nins, 2);
    EXPECT_FLOAT_EQ(r.entropy, 1.279f);
    EXPECT_EQ(r.relent, 46);
    EXPECT_FLOAT_EQ(r.weight, 0.87f);
    // Chain is read per record, so it may change from one record to the next.
    EXPECT_EQ(m.hsspRecords[2].seqNumber, 3);
    EXPECT_EQ(m.hsspRecords[2].chain, 'B');
}

// The failed read keeps the three earlier records; the crafted text then tries a short row, a
// blank line, an overlong row and a final line without newline.
TEST(HsspReader, MissingFileAndBadRows) {
    Molecule m;
    ASSERT_TRUE(m.readHsspFile(testsupport::testData("profile_small.hssp").c_str()));
    TempDir dir;
    std::string missing = dir.file("none.hssp");
    {
        StdoutCapture cap;
        EXPECT_FALSE(m.readHsspFile(missing.c_str()));
        EXPECT_EQ(cap.finish(), "HSSP file can not opened " + missing + "\n");
    }
    EXPECT_EQ(m.hsspCount, 3);
    std::string text = "## SEQUENCE PROFILE AND ENTROPY\n SeqNo PDBNo   V   L\n"
                       "    1    1 A   5\n"      // short row: the rest reads as blanks
                       "\n"                       // no sequence number: not a row
                       "    2    2 A" + std::string(700, '9') + "\n"
                       "    3";                    // truncated last line
    ASSERT_TRUE(m.readHsspFile(dir.write("bad.hssp", text).c_str()));
    // Rows 1, 2 and 3 are kept; the blank line has no sequence number and gives no record.
    ASSERT_EQ(m.hsspCount, 3);
    // The short row carries only the first profile column (5); later columns and the weight read
    // as zero.
    EXPECT_EQ(m.hsspRecords[0].profile[0], 5);
    EXPECT_EQ(m.hsspRecords[0].profile[1], 0);
    EXPECT_EQ(m.hsspRecords[0].weight, 0.0f);
    EXPECT_EQ(m.hsspRecords[2].seqNumber, 3);
}

// Two chains both numbered 1-100, so every number occurs twice.
TEST(ResidueSearch, NumberIsTheFirstIndexLookedAt) {
    // Two chains numbered 1-100: number 50 finds the second chain's residue at index 149.
    std::vector<handbuilt::AtomSpec> specs;
    for (int c = 0; c < 2; ++c)
        for (int k = 1; k <= 100; ++k) {
            handbuilt::AtomSpec s{"CA", "ALA", ResidueCode::Ala, AtomKind::Ca, k,
                                  c == 0 ? 'A' : 'B'};
            // x runs 3.8 A per residue with chain B shifted by 100 positions, so all 200 CA atoms
            // lie apart on one line.
            s.x = static_cast<float>(3.8 * (k + 100 * c));
            specs.push_back(s);
        }
    Molecule m;
    handbuilt::fill(m, specs);
    m.buildResidueTable(0, -1, 1);
    ASSERT_EQ(m.residueCount, 200);
    // Each number resolves to the second chain: number 1 looks first at index 1 (A2), and the
    // match returned is index 100 (B1), not index 0 (A1).
    EXPECT_EQ(m.findResidueByNumber(50), 149);
    EXPECT_EQ(m.findResidueByNumber(100), 199);
    EXPECT_EQ(m.findResidueByNumber(1), 100);
    EXPECT_EQ(m.findResidueByNumber(0), -1);
    // The extreme int values must give -1 rather than an index outside the table.
    EXPECT_EQ(m.findResidueByNumber(-2147483647 - 1), -1);
    EXPECT_EQ(m.findResidueByNumber(2147483647), -1);
    // With no residues and no DSSP rows both searches give -1.
    Molecule empty;
    EXPECT_EQ(empty.findResidueByNumber(1), -1);
    EXPECT_EQ(empty.findDsspByNumber(1), -1);
}

// Residues are numbered 1, 2 and 4, while the rows name residues 1, 3, a break and 4, so each side
// has one entry the other lacks.
TEST(ResidueMaps, MessagesForRowsAndResiduesWithoutPartner) {
    TempDir dir;
    Molecule m;
    researchfix::caMolecule(m, {1, 2, 4}, {{0, 0, 0}, {3.8, 0, 0}, {7.6, 0, 0}});
    std::string text = researchfix::dsspHeader() + researchfix::dsspRow({1, 1}) +
                       researchfix::dsspRow({2, 3}) + researchfix::dsspBreak(3) +
                       researchfix::dsspRow({4, 4});
    ASSERT_TRUE(m.readDsspFile(dir.write("m.dssp", text).c_str()));
    StdoutCapture cap;
    m.mapDsspToResidues(4);
    m.mapResiduesToDssp(3);
    // Row 2 names residue 3, which does not exist, and residue 2 (index 1) has no row; each gets
    // one message, while the break row is passed over without one.
    EXPECT_EQ(cap.finish(),
              "wrong bbid 3 1, redundant in dssp file\n"
              "wrong dsspid 2 1, may lack backbone atoms\n");
    // The unmatched row and the break row map to -1; row index 3 reaches residue index 2 (number
    // 4), and that residue maps back to row index 3.
    const int toResidue[4] = {0, -1, -1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.dsspToResidue[i], toResidue[i]);
    const int toDssp[3] = {0, -1, 3};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.residueToDssp[i], toDssp[i]);
    // Counts beyond the tables are clamped; the arrays keep one entry per row / residue.
    StdoutCapture cap2;
    // Counts beyond the tables are clamped; the printed text mentions 1000 and the earlier pairing
    // stays.
    m.mapDsspToResidues(1000);
    m.mapResiduesToDssp(1000);
    EXPECT_NE(cap2.finish().find("1000"), std::string::npos);
    EXPECT_EQ(m.dsspToResidue[3], 2);
}

// Covers all nine DSSP structure letters plus one residue without a row.
TEST(ThreeState, LettersToStates) {
    const char ss[] = "HGIEBTS P";
    const char want[] = "HHHEECCCC";
    std::vector<Row> rows;
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int k = 0; k < 9; ++k) {
        rows.push_back({k + 1, k + 1, ss[k]});
        numbers.push_back(k + 1);
        points.push_back({3.8 * k, 0, 0});
    }
    // Residue number 50 has no row, so assignDsspThreeState returns false and prints its number.
    numbers.push_back(50);     // no DSSP row
    points.push_back({40, 0, 0});
    TempDir dir;
    Molecule m;
    researchfix::caMolecule(m, numbers, points);
    ASSERT_TRUE(m.readDsspFile(dir.write("t.dssp", researchfix::dsspFile(rows)).c_str()));
    std::vector<ThreeStateRecord> states(10);
    StdoutCapture cap;
    EXPECT_FALSE(m.assignDsspThreeState(10, states.data()));
    EXPECT_EQ(cap.finish(), "not found dsspid 50\n");
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(states[k].state, want[k]) << k;
        EXPECT_EQ(states[k].letter, 'A');
        // Picks the probability of the expected state: it must be 0.999, and the sum check below
        // shows the other two are zero.
        float p = want[k] == 'H' ? states[k].pH : want[k] == 'E' ? states[k].pE : states[k].pC;
        EXPECT_FLOAT_EQ(p, 0.999f);
        EXPECT_FLOAT_EQ(states[k].pC + states[k].pH + states[k].pE, 0.999f);
    }
    // The residue without a row gets letter X and state C with pC 0.999.
    EXPECT_EQ(states[9].letter, 'X');
    EXPECT_EQ(states[9].state, 'C');
    EXPECT_FLOAT_EQ(states[9].pC, 0.999f);
}

// Checks that rows pair with residues by chain, number and insertion code together, and later by
// number and insertion code when the file's chains are blank.
TEST(ResidueMaps, RowsAndResiduesMatchByChainNumberAndInsertionCode) {
    // Chains A (1, 2, 3, 3A, 4) and B (1 .. 5): numbers alone would give chain A the rows of
    // chain B and residue 3 the row of 3A.
    struct Res {
        char chain;
        int number;
        char insertion;
        char ss;  // its DSSP structure letter
    } res[] = {{'A', 1, ' ', 'H'}, {'A', 2, ' ', 'H'}, {'A', 3, ' ', 'H'}, {'A', 3, 'A', 'E'},
               {'A', 4, ' ', 'H'}, {'B', 1, ' ', ' '}, {'B', 2, ' ', ' '}, {'B', 3, ' ', 'E'},
               {'B', 4, ' ', ' '}, {'B', 5, ' ', ' '}};
    const int n = 10;
    std::vector<handbuilt::AtomSpec> specs;
    std::vector<Row> rows;
    for (int k = 0; k < n; ++k) {
        handbuilt::AtomSpec s{"CA", "ALA", ResidueCode::Ala, AtomKind::Ca, res[k].number,
                              res[k].chain, res[k].insertion};
        s.x = static_cast<float>(3.8 * k);
        specs.push_back(s);
        Row r{k + 1, res[k].number, res[k].ss};
        r.chain = res[k].chain;
        r.insertion = res[k].insertion;
        rows.push_back(r);
    }
    Molecule m;
    handbuilt::fill(m, specs);
    m.buildResidueTable(0, -1, 1);
    ASSERT_EQ(m.residueCount, n);
    TempDir dir;
    // DSSP lists chain B first, so no row sits at its residue's index.
    std::vector<Row> file(rows.begin() + 5, rows.end());
    file.insert(file.end(), rows.begin(), rows.begin() + 5);
    // After the reorder the DSSP numbers are rewritten to run 1..10 in file order, since the
    // reader drops rows whose number is out of sequence.
    for (int k = 0; k < n; ++k) file[k].number = k + 1;
    ASSERT_TRUE(m.readDsspFile(dir.write("two.dssp", researchfix::dsspFile(file)).c_str()));
    StdoutCapture cap;
    m.mapResiduesToDssp(n);
    m.mapDsspToResidues(n);
    std::vector<ThreeStateRecord> states(n);
    EXPECT_TRUE(m.assignDsspThreeState(n, states.data()));
    EXPECT_EQ(cap.finish(), "");
    for (int k = 0; k < n; ++k) {
        // File position of residue k: chain A residue 0 (A1) is row 5, chain B residue 7 (B3) is
        // row 2.
        const int row = k < 5 ? k + 5 : k - 5;
        EXPECT_EQ(m.residueToDssp[k], row) << k;
        EXPECT_EQ(m.dsspToResidue[row], k) << k;
        // Same three-state reduction as above: H stays H, E stays E, a blank gives C.
        const char want = res[k].ss == 'H' ? 'H' : res[k].ss == 'E' ? 'E' : 'C';
        EXPECT_EQ(states[k].state, want) << k;
    }
    // A DSSP file whose chain ids the structure does not use (a blank chain here) is matched
    // by number and insertion code.
    for (Row& r : file) r.chain = ' ';
    ASSERT_TRUE(m.readDsspFile(dir.write("blank.dssp", researchfix::dsspFile(file)).c_str()));
    m.mapResiduesToDssp(n);
    EXPECT_EQ(m.residueToDssp[3], 8) << "3A finds the row of 3A";
    // Residue A3 pairs with row 7, its chain A row, and not with row 2, the chain B row with the
    // same number that comes first in the file.
    EXPECT_EQ(m.residueToDssp[2], 7);
}
