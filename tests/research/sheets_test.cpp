// Sheets and ladders, helix and strand segments, the element list and the contact maps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "research/research_records.h"
#include "tests/research/research_fixtures.h"
#include "tests/support/test_support.h"

using researchfix::Row;
using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// DSSP rows 1 .. n (residue numbers = DSSP numbers), blank unless set by `set`.
std::vector<Row> blankRows(int n) {
    std::vector<Row> rows;
    // {k, k} gives DSSP number k and residue number k, and every other field keeps its blank
    // default.
    for (int k = 1; k <= n; ++k) rows.push_back({k, k});
    return rows;
}

void loadRows(Molecule& m, const std::vector<Row>& rows) {
    TempDir dir;
    // The DSSP text is written to a temporary file and read back. The row count checks that every
    // row was parsed.
    ASSERT_TRUE(m.readDsspFile(dir.write("x.dssp", researchfix::dsspFile(rows)).c_str()));
    ASSERT_EQ(m.dsspCount, static_cast<int>(rows.size()));
}

// Rows first .. last (0-based) become strand rows of sheet `label` with partners from `bp1`.
void strand(std::vector<Row>& rows, int first, const std::vector<int>& bp1, char label = 'A') {
    // bp1 values are 1-based DSSP numbers, while rows is 0-based. Row first+k therefore carries
    // DSSP number first+k+1, so strand(rows, 10, {40, ...}) pairs DSSP 11 with DSSP 40.
    for (size_t k = 0; k < bp1.size(); ++k) {
        Row& r = rows[first + k];
        r.ss = 'E';
        r.bp1 = bp1[k];
        r.label = label;
    }
}

// Sums the residueCount by residueCount contact matrix. A contact set in both directions adds 2.
int ones(const Molecule& m) {
    int n = 0;
    for (int k = 0; k < m.residueCount * m.residueCount; ++k) n += m.residueContacts[k];
    return n;
}

// A contact holds only when both the [a][b] and the [b][a] cells are 1.
bool contact(const Molecule& m, int a, int b) {
    return m.residueContacts[a * m.residueCount + b] == 1 &&
           m.residueContacts[b * m.residueCount + a] == 1;
}

}  // namespace

TEST(Sheets, AntiparallelLadderStoredOnceWithItsContacts) {
    std::vector<Row> rows = blankRows(45);
    // DSSP 11..15 pair with 40..36, and DSSP 36..40 pair back with 15..11: one antiparallel ladder
    // seen from both strands.
    strand(rows, 10, {40, 39, 38, 37, 36});
    strand(rows, 35, {15, 14, 13, 12, 11});
    Molecule m;
    researchfix::straightChain(m, 45);
    loadRows(m, rows);
    m.buildSheets();
    ASSERT_EQ(m.sheetCount, 1);
    EXPECT_EQ(m.sheets[0].label, 'A');
    ASSERT_EQ(m.sheets[0].ladderCount, 1);
    // The ladder is the 0-based row span 10..14 of the lower strand, followed by its partners'
    // DSSP numbers 40 and 36. The copy listed from the upper strand is not stored.
    const int want[4] = {10, 14, 40, 36};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.sheets[0].ladders[0][k], want[k]);

    // buildLadderContacts needs the DSSP-to-residue map built first.
    m.mapDsspToResidues(m.dsspCount);
    StdoutCapture cap;
    m.buildLadderContacts();
    EXPECT_EQ(cap.finish(), "");
    // Five residue pairs, each set in both directions, give 10. Row 10 pairs with DSSP 40, which
    // is residue index 39 in the straight chain numbered from 1.
    EXPECT_EQ(ones(m), 10);
    EXPECT_TRUE(contact(m, 10, 39));
    EXPECT_TRUE(contact(m, 12, 37));
    EXPECT_TRUE(contact(m, 14, 35));

    // The bridges are the same five pairs, so the count stays at 10.
    m.buildBridgeContacts();
    EXPECT_EQ(ones(m), 10);
    EXPECT_TRUE(contact(m, 10, 39));
}

TEST(Sheets, LaddersSplitAtBulgesAndGaps) {
    struct Case {
        const char* name;
        std::vector<int> partners;
        std::vector<std::vector<int>> ladders;
    };
    // In "bulge", the partner jump from 39 to 37 splits the ladder in two. In "no partner in the
    // middle", the zero at row 11 splits it. In "partner before the strand", partners 5..3 lie
    // below DSSP 11..13, so no ladder is stored. In "leading rows without partner", the ladder
    // starts at row 12.
    const Case cases[] = {
        {"bulge", {40, 39, 37, 36}, {{10, 11, 40, 39}, {12, 13, 37, 36}}},
        {"parallel", {30, 31, 32}, {{10, 12, 30, 32}}},
        {"no partner in the middle", {30, 0, 32, 33}, {{10, 10, 30, 30}, {12, 13, 32, 33}}},
        {"partner before the strand", {5, 4, 3}, {}},
        {"leading rows without partner", {0, 0, 40, 39}, {{12, 13, 40, 39}}},
    };
    for (const Case& c : cases) {
        std::vector<Row> rows = blankRows(45);
        strand(rows, 10, c.partners);
        Molecule m;
        researchfix::straightChain(m, 45);
        loadRows(m, rows);
        m.buildSheets();
        // Any sheet count other than 1 is read as zero ladders.
        int got = m.sheetCount == 1 ? m.sheets[0].ladderCount : 0;
        ASSERT_EQ(got, static_cast<int>(c.ladders.size())) << c.name;
        for (int l = 0; l < got; ++l)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(m.sheets[0].ladders[l][k], c.ladders[l][k]) << c.name;
    }
}

TEST(Sheets, BlankLabelsGiveNoSheets) {
    std::vector<Row> rows = blankRows(45);
    strand(rows, 10, {40, 39, 38}, ' ');
    Molecule m;
    researchfix::straightChain(m, 45);
    loadRows(m, rows);
    m.buildSheets();
    EXPECT_EQ(m.sheetCount, 0);
    // With no labelled strand, no sheet array is made at all.
    EXPECT_EQ(m.sheets, nullptr);
}

TEST(Sheets, TableLimitsHold) {
    // 31 labelled two-row strands: the 31st sheet is passed over with a message.
    std::vector<Row> rows = blankRows(100);
    // There are 31 labels. Each strand is two rows starting at rows 0, 3, 6, and so on, with a
    // blank row between strands, so each label makes its own sheet. The 31st label is 'e'.
    const std::string labels = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    for (int s = 0; s < 31; ++s) strand(rows, 3 * s, {0, 0}, labels[s]);
    Molecule m;
    researchfix::straightChain(m, 100);
    loadRows(m, rows);
    StdoutCapture cap;
    m.buildSheets();
    EXPECT_EQ(cap.finish(), "more than 30 sheets, sheet e passed over\n");
    EXPECT_EQ(m.sheetCount, 30);
    EXPECT_EQ(m.sheets[29].label, 'd');

    // 70 one-row ladders in one sheet: 60 are kept.
    std::vector<Row> many = blankRows(300);
    std::vector<int> partners;
    // Partners step by 3, so no two rows continue one ladder and each of the 70 rows makes a
    // one-row ladder.
    for (int k = 0; k < 70; ++k) partners.push_back(100 + 3 * k);
    strand(many, 0, partners);
    Molecule m2;
    researchfix::straightChain(m2, 300);
    loadRows(m2, many);
    StdoutCapture cap2;
    m2.buildSheets();
    EXPECT_NE(cap2.finish().find("more than 60 ladders in sheet A"), std::string::npos);
    ASSERT_EQ(m2.sheetCount, 1);
    EXPECT_EQ(m2.sheets[0].ladderCount, 60);
    // Ladder 59 has partner 100 + 3*59 = 277, so the first 60 ladders are kept in row order.
    EXPECT_EQ(m2.sheets[0].ladders[59][2], 100 + 3 * 59);
}

TEST(Sheets, PartnersOutsideTheRowsAreReportedNotFollowed) {
    std::vector<Row> rows = blankRows(20);
    // DSSP 6 and 7 get partners 900 and 899 beyond the 20 rows. Row 10 becomes an isolated bridge
    // 'B' with a negative partner.
    strand(rows, 5, {900, 899});
    rows[10].ss = 'B';
    rows[10].bp1 = -7;
    Molecule m;
    researchfix::straightChain(m, 20);
    loadRows(m, rows);
    m.buildSheets();
    ASSERT_EQ(m.sheetCount, 1);
    // The ladder is stored even though its partners lie outside the rows; only the contact
    // builders reject it.
    ASSERT_EQ(m.sheets[0].ladderCount, 1);
    m.mapDsspToResidues(m.dsspCount);
    {
        StdoutCapture cap;
        m.buildLadderContacts();
        // Rows 5 and 6 find no residue for their partner, shown as -1, and no contact is set.
        EXPECT_EQ(cap.finish(), "no bb index 5 -1\nno bb index 6 -1\n");
        EXPECT_EQ(ones(m), 0);
    }
    {
        StdoutCapture cap;
        m.buildBridgeContacts();
        // Each out-of-range partner is reported with its 0-based row, including the lone B row 10.
        EXPECT_EQ(cap.finish(),
                  "bridge partner 900 of row 5 outside the DSSP rows\n"
                  "bridge partner 899 of row 6 outside the DSSP rows\n"
                  "bridge partner -7 of row 10 outside the DSSP rows\n");
        EXPECT_EQ(ones(m), 0);
    }
    {
        StdoutCapture cap;
        m.buildSseGeometry();      // no element list yet: nothing to do
        m.buildStrandSegments();
        m.mapSegmentsToResidues();
        EXPECT_NE(cap.finish().find("not found corresponding backbone7\n"), std::string::npos);
        // The partner end has no residue (-1). The element slot holds sseCount, which here is the
        // value for no element found.
        EXPECT_EQ(m.sheets[0].ladderResidues[0][2], -1);
        EXPECT_EQ(m.sheets[0].ladderSse[0][1], m.sseCount);
    }
}

TEST(Segments, RunsOfTwoOrMoreRows) {
    std::vector<Row> rows = blankRows(20);
    rows[2].ss = 'H';                         // isolated: no segment
    rows[5].ss = rows[6].ss = 'H';            // two rows: a segment
    rows[8].ss = rows[9].ss = 'G';            // 3-10 helix: not a helix here
    for (int k = 12; k <= 15; ++k) rows[k].ss = 'H';
    Molecule m;
    researchfix::straightChain(m, 20);
    loadRows(m, rows);
    StdoutCapture cap;
    m.buildHelixSegments();
    cap.finish();
    // Run 5..6 counts; the isolated H and the G rows do not.
    ASSERT_EQ(m.helixCount, 2);
    EXPECT_EQ(m.helixSegments[0].firstRow, 5);
    EXPECT_EQ(m.helixSegments[0].lastRow, 6);
    EXPECT_EQ(m.helixSegments[1].firstRow, 12);
    EXPECT_EQ(m.helixSegments[1].lastRow, 15);
}

TEST(Segments, IdealHelixCentreAxisAndProjections) {
    const double pi = 4.0 * std::atan(1.0);
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int k = 0; k < 14; ++k) {
        numbers.push_back(k + 1);
        // 100 degrees per residue, radius 2.3 and a rise of 1.5 trace an ideal helix of CA atoms
        // around the line x=5, y=-3, running along z.
        double t = k * 100.0 * pi / 180.0;
        points.push_back({5 + 2.3 * std::cos(t), -3 + 2.3 * std::sin(t), 1.5 * k});
    }
    std::vector<Row> rows = blankRows(14);
    // Only rows 1..12 are helix, so the helix centre uses those 12 CA atoms.
    for (int k = 1; k <= 12; ++k) rows[k].ss = 'H';
    Molecule m;
    researchfix::caMolecule(m, numbers, points);
    loadRows(m, rows);
    StdoutCapture cap;
    m.buildHelixSegments();
    EXPECT_EQ(cap.finish(), "");
    ASSERT_EQ(m.helixCount, 1);
    const HelixSegment& h = m.helixSegments[0];
    EXPECT_EQ(h.firstRow, 1);
    EXPECT_EQ(h.lastRow, 12);
    // The mean z of residues 1..12 is 1.5 * (1 + 12) / 2 = 9.75. Twelve residues cover 1200
    // degrees, about 3.3 turns, which is not a whole number of turns, so x and y get a looser
    // tolerance.
    EXPECT_NEAR(h.centre.z, 1.5 * 6.5, 1e-4);
    EXPECT_NEAR(h.centre.x, 5, 0.5);
    EXPECT_NEAR(h.centre.y, -3, 0.5);
    EXPECT_NEAR(std::sqrt(h.axis.x * h.axis.x + h.axis.y * h.axis.y + h.axis.z * h.axis.z), 1,
                1e-9);
    EXPECT_GT(h.axis.z, 0.95);
    // The projections of the end atoms, taken from the centre along the axis, fall before the
    // centre for the first atom and after it for the last.
    EXPECT_LT(h.startProjection, 0);
    EXPECT_GT(h.endProjection, 0);
}

TEST(Segments, MessagesForMissingResiduesAndWrongProjections) {
    // Rows 2 .. 4 are helix; the residue numbered 3 is missing. A strand that doubles back
    // has its last CA behind the first along its axis.
    std::vector<int> numbers = {1, 2, 4, 5, 6, 7, 8};
    // Residue number 3 is missing, so DSSP row index 2 finds no CA.
    std::vector<Vec3> points = {{0, 0, 0}, {3.8, 0, 0}, {7.6, 0, 0}, {11.4, 0, 0},
                                {15, 0, 0}, {19, 0, 0}, {14, 1, 0}};
    std::vector<Row> rows = blankRows(8);
    rows[1].ss = rows[2].ss = rows[3].ss = 'H';
    rows[5].ss = rows[6].ss = rows[7].ss = 'E';
    Molecule m;
    researchfix::caMolecule(m, numbers, points);
    loadRows(m, rows);
    StdoutCapture cap;
    m.buildHelixSegments();
    EXPECT_EQ(cap.finish(), "no corresponding ca in helix\n");
    ASSERT_EQ(m.helixCount, 1);
    // Only the two helix CA atoms that were found are averaged: residues 2 and 4 at x = 3.8 and
    // 7.6 give 5.7.
    EXPECT_NEAR(m.helixSegments[0].centre.x, 5.7, 1e-5);
    StdoutCapture cap2;
    // Strand rows 5..7 are residues 6, 7 and 8 at x = 15, 19 and 14. The last CA lies behind the
    // first along the axis, which produces the "wrong dist2" message while the segment is still
    // kept.
    m.buildStrandSegments();
    std::string out = cap2.finish();
    EXPECT_EQ(out.rfind("wrong dist2 ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 2), " \n");
    ASSERT_EQ(m.strandCount, 1);

    // A run none of whose rows has a residue gives no segment.
    std::vector<Row> lost = blankRows(8);
    // Residues 50 and 51 do not exist, so each row prints a message and the run makes no segment.
    lost[2].ss = lost[3].ss = 'H';
    lost[2].residue = 50;
    lost[3].residue = 51;
    Molecule m2;
    researchfix::caMolecule(m2, numbers, points);
    loadRows(m2, lost);
    StdoutCapture cap3;
    m2.buildHelixSegments();
    EXPECT_EQ(cap3.finish(), "no corresponding ca in helix\nno corresponding ca in helix\n");
    EXPECT_EQ(m2.helixCount, 0);
}

TEST(Segments, StrandSideFromCaTriples) {
    struct Case {
        Vec3 a, b, c;
        Vec3 side;
    };
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}},   // n.x = 0 is kept
        {{0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}},    // n.x < 0 is turned over
    };
    for (const Case& c : cases) {
        Molecule m;
        researchfix::caMolecule(m, {1, 2, 3}, {c.a, c.b, c.c});
        std::vector<Row> rows = blankRows(3);
        for (Row& r : rows) r.ss = 'E';
        loadRows(m, rows);
        StdoutCapture cap;
        m.buildStrandSegments();
        cap.finish();
        ASSERT_EQ(m.strandCount, 1);
        EXPECT_NEAR(m.strandSegments[0].side.x, c.side.x, 1e-12);
        EXPECT_NEAR(m.strandSegments[0].side.y, c.side.y, 1e-12);
        EXPECT_NEAR(m.strandSegments[0].side.z, c.side.z, 1e-12);
    }
}

TEST(ElementList, MergeOrderAndMissingResidueMessages) {
    struct Case {
        const char* letters;     // structure letters of rows 1 ..
        int missingRow;          // row whose residue number has no residue
        const char* message;
        const char* types;
    };
    // missingRow is a 0-based index whose residue number becomes 99. The chain is numbered 1..n,
    // so no residue matches it, and the message shows the value printed for each position.
    const Case cases[] = {
        {"HHHEE", 2, "not found corresponding backbone2\n", "HE"},
        {"HHHEE", 0, "not found corresponding backbone1\n", "HE"},
        {"EEEHH", 0, "not found corresponding backbone3\n", "EH"},
        {"EEEHH", 2, "not found corresponding backbone4\n", "EH"},
        {"HHH", 0, "not found corresponding backbone-1\n", "H"},
        {"HHH", 2, "not found corresponding backbone0\n", "H"},
        {"EEE", 0, "not found corresponding backbone-3\n", "E"},
        {"EEE", 2, "not found corresponding backbone-2\n", "E"},
        {" EE HH EE", -1, "", "EHE"},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(std::string(c.letters).size());
        std::vector<Row> rows = blankRows(n);
        for (int k = 0; k < n; ++k) rows[k].ss = c.letters[k];
        if (c.missingRow >= 0) rows[c.missingRow].residue = 99;
        Molecule m;
        researchfix::straightChain(m, n);
        loadRows(m, rows);
        StdoutCapture cap;
        m.buildHelixSegments();
        m.buildStrandSegments();
        cap.finish();
        StdoutCapture cap2;
        m.mapSegmentsToResidues();
        EXPECT_EQ(cap2.finish(), c.message) << c.letters << " " << c.missingRow;
        std::string types;
        // The types are read in list order, so the " EE HH EE" case checks that helices and
        // strands interleave by position.
        for (int k = 0; k < m.sseCount; ++k) types += m.sseList[k].type;
        EXPECT_EQ(types, c.types);
        if (c.missingRow == 0) {
            // An element whose first row has no residue keeps firstResidue at -1.
            EXPECT_EQ(m.sseList[0].firstResidue, -1);
        }
    }
}

TEST(Ubiquitin, SheetsSegmentsElementsAndContacts) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1ubq.dssp");
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    {
        StdoutCapture quiet;
        m.buildResidueTable(0, 0, 3);
    }
    ASSERT_TRUE(m.readDsspFile(testsupport::sharedData("1ubq.dssp").c_str()));
    StdoutCapture cap;
    m.buildSheets();
    m.buildHelixSegments();
    m.buildStrandSegments();
    m.mapSegmentsToResidues();
    // The DSSP map is built after the element list and before the contact builders that read it.
    m.mapDsspToResidues(m.dsspCount);
    std::string out = cap.finish();
    // Only B bridges (rows 22 and 55, sheet B) carry the second sheet label: no sheet B.
    ASSERT_EQ(m.sheetCount, 1);
    EXPECT_EQ(m.sheets[0].label, 'A');
    const int ladders[4][4] = {{1, 5, 16, 12}, {3, 6, 66, 69}, {40, 43, 71, 68}, {43, 44, 49, 48}};
    const int ladderSse[4][2] = {{0, 1}, {0, 5}, {3, 5}, {3, 4}};
    ASSERT_EQ(m.sheets[0].ladderCount, 4);
    for (int l = 0; l < 4; ++l) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.sheets[0].ladders[l][k], ladders[l][k]);
        EXPECT_EQ(m.sheets[0].ladderSse[l][0], ladderSse[l][0]);
        EXPECT_EQ(m.sheets[0].ladderSse[l][1], ladderSse[l][1]);
        EXPECT_EQ(m.sheets[0].ladderResidues[l][0], ladders[l][0]);
        // In ubiquitin, residue indexes start at 0 while residue numbers start at 1. So the row
        // span maps straight across, and the partner DSSP number maps to that number minus 1.
        EXPECT_EQ(m.sheets[0].ladderResidues[l][2], ladders[l][2] - 1);
    }
    ASSERT_EQ(m.helixCount, 1);
    EXPECT_EQ(m.helixSegments[0].firstRow, 22);
    EXPECT_EQ(m.helixSegments[0].lastRow, 33);
    EXPECT_LT(m.helixSegments[0].startProjection, -6);
    EXPECT_GT(m.helixSegments[0].endProjection, 6);
    const int strands[5][2] = {{1, 6}, {11, 15}, {40, 44}, {47, 48}, {65, 70}};
    ASSERT_EQ(m.strandCount, 5);
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(m.strandSegments[s].firstRow, strands[s][0]);
        EXPECT_EQ(m.strandSegments[s].lastRow, strands[s][1]);
    }
    ASSERT_EQ(m.sseCount, 6);
    std::string types;
    for (int k = 0; k < 6; ++k) types += m.sseList[k].type;
    EXPECT_EQ(types, "EEHEEE");
    EXPECT_EQ(m.sseList[2].firstResidue, 22);
    EXPECT_EQ(m.sseList[2].lastResidue, 33);
    EXPECT_EQ(m.sseList[2].segment, 0);
    EXPECT_EQ(m.sseList[5].segment, 4);
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;

    m.buildLadderContacts();
    // The ladders span 5 + 4 + 4 + 2 = 15 row pairs, and both directions give 30.
    EXPECT_EQ(ones(m), 30);
    EXPECT_TRUE(contact(m, 1, 15));
    EXPECT_TRUE(contact(m, 6, 68));
    EXPECT_FALSE(contact(m, 21, 54));
    m.buildBridgeContacts();
    // The one extra pair, 21-54, is set both ways: 30 + 2 = 32.
    EXPECT_EQ(ones(m), 32);          // the ladders and the B bridge 22-55
    EXPECT_TRUE(contact(m, 21, 54));
}
