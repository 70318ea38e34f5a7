// Backbone features from CA traces and full backbones, feature files, and the nearest
// elements of helix and strand residues.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "research/research_records.h"
#include "tests/model/ideal_backbone.h"
#include "tests/research/research_fixtures.h"
#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Unset value of each of the nine geometry entries: -360 for entries 0-2 and 6-8, which hold
// angles, and -1 for entries 3-5, which hold lengths.
const double unset[9] = {-360, -360, -360, -1, -1, -1, -360, -360, -360};

// Entries of `set` hold values, the others their unset value.
void expectSetEntries(const FeatureRecord& f, const std::vector<int>& set, const char* what) {
    // Every one of the nine entries is checked, so a value written into an entry outside set fails
    // just as a missing one does.
    for (int e = 0; e < 9; ++e) {
        bool want = false;
        for (int s : set) want = want || s == e;
        if (want)
            EXPECT_NE(f.geometry[e], unset[e]) << what << " entry " << e;
        else
            EXPECT_EQ(f.geometry[e], unset[e]) << what << " entry " << e;
    }
}

// Converts radians to degrees with pi taken as 4 atan(1).
double degrees(double rad) { return rad * 180.0 / (4.0 * std::atan(1.0)); }

}  // namespace

// Two ideal residues joined by one peptide: residue 0 gets the entries that need residue 1 (1, 2,
// 3, 4, 6, 7) and residue 1 the ones that need residue 0 (0, 5, 8); nothing else is set.
TEST(Features, BackboneTwoResidues) {
    Molecule m;
    idealbackbone::load(m, idealbackbone::chainSpecs(2));
    ASSERT_EQ(m.residueCount, 2);
    m.computeFeatures(3);
    ASSERT_EQ(m.featureCount, 2);
    expectSetEntries(m.features[0], {1, 2, 3, 4, 6, 7}, "residue 0");
    expectSetEntries(m.features[1], {0, 5, 8}, "residue 1");
    const double* g0 = m.features[0].geometry;
    const double* g1 = m.features[1].geometry;
    EXPECT_NEAR(g0[3], 1.338, 1e-4);      // C(0)-N(1)
    EXPECT_NEAR(g0[4], 1.46, 1e-4);       // N(1)-CA(1)
    EXPECT_NEAR(g1[5], 1.525, 1e-4);      // CA(1)-C(1)
    EXPECT_NEAR(g0[2], 180.0, 0.05);      // trans peptide
    EXPECT_NEAR(g0[1], 130.0, 0.05);      // psi of the ideal chain
    // The ideal chain is built from bond lengths and the distances spanning them, so each bond
    // angle must match lawOfCosines on those three lengths, converted to degrees.
    EXPECT_NEAR(g0[6], degrees(idealbackbone::lawOfCosines(1.525, 1.338, 2.441)), 0.01);
    EXPECT_NEAR(g0[7], degrees(idealbackbone::lawOfCosines(1.338, 1.46, 2.446)), 0.01);
    EXPECT_NEAR(g1[8], degrees(idealbackbone::lawOfCosines(1.46, 1.525, 2.46)), 0.01);
    // Dihedrals are reported in [0, 360): phi -120 reads 240.
    EXPECT_NEAR(g1[0], 360.0 - 120.0, 0.05);   // phi -120 as a dihedral in [0, 360)
}

// Shifting residues numbered 3 and 4 by 6 A breaks the peptide between residues 1 and 2; both
// sides of that joint then look like chain ends, as the expected sets show.
TEST(Features, BackboneChainBreakLeavesTheJoiningGroupsUnset) {
    std::vector<handbuilt::AtomSpec> specs = idealbackbone::chainSpecs(4);
    for (handbuilt::AtomSpec& s : specs)
        if (s.number >= 3) s.x += 6.0f;
    Molecule m;
    idealbackbone::load(m, specs);
    m.computeFeatures(3);
    expectSetEntries(m.features[0], {1, 2, 3, 4, 6, 7}, "residue 0");
    expectSetEntries(m.features[1], {0, 5, 8}, "residue 1");
    expectSetEntries(m.features[2], {1, 2, 3, 4, 6, 7}, "residue 2");
    expectSetEntries(m.features[3], {0, 5, 8}, "residue 3");
}

// CA trace, type 1: only residues 1-3 of six get values, and only entries 0, 3 and 6; residue 0
// and the last two get none.
TEST(Features, CaTraceEndsUnsetAndValues) {
    std::vector<handbuilt::AtomSpec> specs = idealbackbone::chainSpecs(6);
    Molecule m;
    handbuilt::fill(m, specs);
    m.buildResidueTable(0, -1, 1);
    ASSERT_EQ(m.residueCount, 6);
    m.computeFeatures(1);
    expectSetEntries(m.features[0], {}, "first");
    expectSetEntries(m.features[4], {}, "last but one");
    expectSetEntries(m.features[5], {}, "last");
    for (int i = 1; i <= 3; ++i) expectSetEntries(m.features[i], {0, 3, 6}, "middle");
    // Regular chain: every CA-CA distance and CA angle equal.
    EXPECT_NEAR(m.features[1].geometry[3], m.features[2].geometry[3], 1e-4);
    EXPECT_NEAR(m.features[1].geometry[3], 3.8, 0.05);
    EXPECT_GT(m.features[1].geometry[6], 90);
    EXPECT_LT(m.features[1].geometry[6], 180);
    EXPECT_NEAR(m.features[1].geometry[0], m.features[3].geometry[0], 0.01);

    // CA atoms 9 A apart are outside [1, 8]: nothing is computed.
    researchfix::straightChain(m, 6);
    // Scaling x by 9/3.8 puts neighbouring CAs 9 A apart, outside [1, 8], so every residue stays
    // unset.
    for (int a = 0; a < m.atomCount; ++a) m.atoms[a].x *= 9.0f / 3.8f;
    m.computeFeatures(1);
    for (int i = 0; i < 6; ++i) expectSetEntries(m.features[i], {}, "spread");
}

// A missing N and a C index past the atom table both count as missing atoms; the expected sets
// show which entries survive each loss.
TEST(Features, MissingAtomsAndOtherTypes) {
    std::vector<handbuilt::AtomSpec> specs = idealbackbone::chainSpecs(3);
    Molecule m;
    idealbackbone::load(m, specs);
    m.residues[1].atomN = -1;
    m.residues[2].atomC = m.atomCount + 5;      // out of the table: treated as missing
    m.computeFeatures(3);
    expectSetEntries(m.features[0], {}, "residue 0: N(1) missing");
    expectSetEntries(m.features[1], {2, 4, 7}, "residue 1: N(1) missing, omega kept");
    expectSetEntries(m.features[2], {}, "residue 2: C(2) missing");
    StdoutCapture cap;
    // Type 2 is refused: one message, featureCount still one per residue, every entry unset.
    m.computeFeatures(2);
    EXPECT_EQ(cap.finish(), "should be 1 or 3 other than 2\n");
    ASSERT_EQ(m.featureCount, 3);
    for (int i = 0; i < 3; ++i) expectSetEntries(m.features[i], {}, "type 2");
}

// A feature file is a record count line, then one line of 24 numbers per record: 3 position, 9
// geometry and 12 values, as the 1.5 .. 24.5 checks below trace.
TEST(FeatureFile, RecordsAndBadFiles) {
    std::string line1, line2;
    for (int k = 1; k <= 24; ++k) line1 += std::to_string(k) + ".5 ";
    // Each number takes 12 characters with its blank, so this line is 288 characters long and must
    // still give 24 numbers.
    for (int k = 1; k <= 24; ++k) line2 += "-123.456789 ";    // 288 characters
    TempDir dir;
    Molecule m;
    ASSERT_TRUE(m.readFeatureFile(dir.write("ok.feat", "2\n" + line1 + "\n" + line2 + "\n").c_str()));
    ASSERT_EQ(m.featureCount, 2);
    EXPECT_FLOAT_EQ(m.features[0].position[0], 1.5f);
    EXPECT_FLOAT_EQ(m.features[0].position[2], 3.5f);
    EXPECT_DOUBLE_EQ(m.features[0].geometry[0], 4.5);
    EXPECT_DOUBLE_EQ(m.features[0].geometry[8], 12.5);
    EXPECT_FLOAT_EQ(m.features[0].values[0], 13.5f);
    EXPECT_FLOAT_EQ(m.features[0].values[11], 24.5f);
    // -123.456789 is stored as float, so the check compares floats.
    EXPECT_FLOAT_EQ(m.features[1].values[11], -123.456789f);

    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Each bad file returns false, prints a message naming the problem and leaves the two records
    // read before untouched.
    const Case cases[] = {
        {"empty", "", "no record count"},
        {"no count", "x\n", "no record count"},
        {"negative count", "-3\n", "no record count"},
        {"truncated", "3\n" + line1 + "\n" + line1 + "\n", "2 of 3 records"},
        {"absurd count", "2000000000\n" + line1 + "\n", "1 of 2000000000 records"},
        {"short line", "2\n" + line1 + "\n1 2 3\n", "3 of 24 numbers"},
    };
    for (const Case& c : cases) {
        StdoutCapture cap;
        EXPECT_FALSE(m.readFeatureFile(dir.write("bad.feat", c.text).c_str())) << c.name;
        EXPECT_NE(cap.finish().find(c.message), std::string::npos) << c.name;
        ASSERT_EQ(m.featureCount, 2) << c.name;
        EXPECT_FLOAT_EQ(m.features[0].position[0], 1.5f) << c.name;
    }
    StdoutCapture cap;
    std::string missing = dir.file("none.feat");
    EXPECT_FALSE(m.readFeatureFile(missing.c_str()));
    // A missing file prints "No featfile" with the path and keeps the records.
    EXPECT_EQ(cap.finish(), "No featfile " + missing + "\n");
    EXPECT_EQ(m.featureCount, 2);

    // A count of zero is valid: the read succeeds and leaves no records.
    ASSERT_TRUE(m.readFeatureFile(dir.write("zero.feat", "0\n").c_str()));
    EXPECT_EQ(m.featureCount, 0);
}

namespace {

// Replaces the molecule's element list: the old array is freed, list.size() + 1 records are
// allocated and the elements copied, and sseCount is set to the list size.
void setElements(Molecule& m, const std::vector<SseRecord>& list) {
    std::free(m.sseList);
    m.sseCount = static_cast<int>(list.size());
    m.sseList = static_cast<SseRecord*>(std::malloc(sizeof(SseRecord) * (list.size() + 1)));
    for (size_t k = 0; k < list.size(); ++k) m.sseList[k] = list[k];
}

// Builds an element of the given type whose fourth and fifth fields take the first and last
// residue; the other fields are zero.
SseRecord element(char type, int first, int last) {
    return SseRecord{type, 0, 0, first, last, 0};
}

}  // namespace

TEST(SseGeometry, NearestSegmentsWithTies) {
    // Residue 5 at the origin and 6 above it; residues 1 and 9 both 10 A from residue 5;
    // every other residue far away.
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int r = 0; r < 15; ++r) {
        numbers.push_back(r + 1);
        points.push_back({0, 1000.0 + 10 * r, 0});
    }
    points[5] = {0, 0, 0};
    points[6] = {0, 0, 3.8};
    points[1] = {10, 0, 0};
    points[0] = {11, 0, 0};
    points[9] = {-10, 0, 0};
    Molecule m;
    researchfix::caMolecule(m, numbers, points);
    setElements(m, {element('H', 5, 6)});
    m.buildSseGeometry();
    ASSERT_NE(m.sseGeometry, nullptr);
    // Segments: loop 0-4, the helix, loop 7-14. The later loop ties with the first and goes
    // before it.
    const SseGeometry& g5 = m.sseGeometry[5];
    // Residues 1 and 9 are both 10 A away and the later segment leads the tie; each segment offers
    // only its nearest residue, so residue 0 at 11 A is not added.
    EXPECT_EQ(g5.nearestResidue[0], 9);
    EXPECT_EQ(g5.nearestResidue[1], 1);
    EXPECT_DOUBLE_EQ(g5.nearestDistance[0], 10.0);
    EXPECT_DOUBLE_EQ(g5.nearestDistance[1], 10.0);
    // With only two other segments, entry 2 keeps -1 and distance 1e6.
    EXPECT_EQ(g5.nearestResidue[2], -1);
    EXPECT_EQ(g5.nearestDistance[2], 1e6);
    // Residue 6: residue 9 is only 3 apart, so the second loop offers residue 10.
    const SseGeometry& g6 = m.sseGeometry[6];
    // For residue 6 at (0, 0, 3.8), residue 1 lies about 10.7 A away; residues 7-9 are within
    // three of 6 and passed over, so the second loop's nearest allowed residue is 10, near y 1100.
    EXPECT_EQ(g6.nearestResidue[0], 1);
    EXPECT_EQ(g6.nearestResidue[1], 10);
    // Loop residues get no values.
    EXPECT_EQ(m.sseGeometry[0].nearestResidue[0], -1);
}

// Elements E 0-1, E 3-4, H 7-8, E 11-12, E 15-16 and E 19-20; loops fill the gaps.
TEST(SseGeometry, AtMostFourAscending) {
    // CA atoms 4 A apart on x: equal index separations give bit-equal distances.
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int r = 0; r < 24; ++r) {
        numbers.push_back(r + 1);
        points.push_back({4.0 * r, 0, 0});
    }
    Molecule m;
    researchfix::caMolecule(m, numbers, points);
    setElements(m, {element('E', 0, 1), element('E', 3, 4), element('H', 7, 8),
                    element('E', 11, 12), element('E', 15, 16), element('E', 19, 20)});
    m.buildSseGeometry();
    // Traced for residue 7: residues 4-10 are within three and left out; the nearest of each other
    // segment gives 11 and 3 at 16 A, 2 at 20 A, then 13 and 1 at 24 A; the later segment leads
    // each tie and only four are kept, so residue 1 drops out.
    const SseGeometry& g = m.sseGeometry[7];
    const int residues[4] = {11, 3, 2, 13};
    const double apart[4] = {4, 4, 5, 6};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.nearestResidue[k], residues[k]) << k;
        EXPECT_EQ(g.nearestDistance[k], 4.0 * apart[k]) << k;
    }
}

TEST(SseGeometry, NothingFarEnoughAndUnusableElements) {
    // A two-residue helix whose other segments all lie within three residues of it.
    Molecule m;
    researchfix::straightChain(m, 6);
    setElements(m, {element('E', 0, 1), element('H', 2, 3)});
    // For residue 2 the loop residues 4 and 5 are two and three away and element 0-1 is one and
    // two away; residue 3 is likewise within three of all of them, so all four slots stay at 1e6
    // and -1.
    m.buildSseGeometry();
    for (int k = 2; k <= 3; ++k)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(m.sseGeometry[k].nearestDistance[j], 1e6);
            EXPECT_EQ(m.sseGeometry[k].nearestResidue[j], -1);
        }

    // Elements with missing, reversed, overlapping or out-of-table residues are passed over.
    Molecule m2;
    researchfix::straightChain(m2, 20);
    // Element 0 starts below zero, element 1 ends before it starts, element 3 overlaps the kept
    // element 2 and element 4 runs past residue 19; each gets one message.
    setElements(m2, {element('H', -1, 4), element('E', 6, 5), element('E', 2, 7),
                     element('H', 5, 9), element('E', 15, 40)});
    // Residue 11 loses its CA, so no distance can be measured to it.
    m2.residues[11].atomCa = -1;
    StdoutCapture cap;
    m2.buildSseGeometry();
    EXPECT_EQ(cap.finish(),
              "element 0 (residues -1-4) passed over\n"
              "element 1 (residues 6-5) passed over\n"
              "element 3 (residues 5-9) passed over\n"
              "element 4 (residues 15-40) passed over\n");
    // The one kept element 2-7 sees the loops 0-1 and 8-19 (residue 11 has no CA).
    EXPECT_EQ(m2.sseGeometry[2].nearestResidue[0], 8);     // loop 0-1 is too close
    EXPECT_EQ(m2.sseGeometry[2].nearestResidue[1], -1);
    // Residue 7: residues 8-10 are within three and 11 has no CA, so loop 8-19 offers 12 at 5 x
    // 3.8 A, ahead of residue 1 at 6 x 3.8 A.
    EXPECT_EQ(m2.sseGeometry[7].nearestResidue[0], 12);
    EXPECT_EQ(m2.sseGeometry[7].nearestResidue[1], 1);

    // No element list: every residue unset.
    Molecule m3;
    researchfix::straightChain(m3, 5);
    m3.buildSseGeometry();
    // Without elements the geometry array is still made, one unset record per residue; only a
    // molecule with no residues leaves it null.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(m3.sseGeometry[k].nearestResidue[0], -1);
    Molecule empty;
    empty.buildSseGeometry();
    EXPECT_EQ(empty.sseGeometry, nullptr);
}
