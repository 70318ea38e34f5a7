/*
 * Tests buildResidueTable, which splits consecutive atoms into residue records with atom slots,
 * drops residues by rule and fills a map from residue number to table index, and the two
 * bounding-box routines. Each test hand-builds atoms with handbuilt::fill, runs build, which
 * captures what the call prints, and checks table fields and messages. Type 1 fills only the CA
 * slot, type 3 fills every slot and completeResidueCount. Invalid model, chain or type arguments
 * print one message and leave the old table and map in place. A missing slot holds -1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/molecule.h"
#include "tests/model/hand_built_molecule.h"
#include "tests/support/test_support.h"

using handbuilt::AtomSpec;
using testsupport::StdoutCapture;

namespace {

namespace K = AtomKind;
namespace R = ResidueCode;

// Fills chain and insertion after construction, so callers may leave both at 'A' and blank.
AtomSpec atom(const char* name, const char* residue, int8_t code, int8_t kind, int number,
              char chain = 'A', char insertion = ' ') {
    AtomSpec s{name, residue, code, kind, number};
    s.chain = chain;
    s.insertion = insertion;
    return s;
}

AtomSpec ala(const char* name, int8_t kind, int number, char chain = 'A') {
    return atom(name, "ALA", R::Ala, kind, number, chain);
}

// Runs buildResidueTable and returns what it printed.
std::string build(Molecule& m, int model, int chain, int type) {
    // The capture lasts only for this call; finish returns the text printed while it was active.
    StdoutCapture capture;
    m.buildResidueTable(model, chain, type);
    return capture.finish();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Restarts the search one past each hit, so overlapping occurrences are counted too.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(ResidueTable, FullAndCaOnlySlots) {
    Molecule m;
    handbuilt::fill(m, {ala("N", K::N, 10), ala("CA", K::Ca, 10), ala("C", K::C, 10),
                        ala("O", K::O, 10), ala("CB", K::OtherC, 10)});
    build(m, 0, -1, 3);
    ASSERT_EQ(m.residueCount, 1);
    const ResidueRecord& r = m.residues[0];
    EXPECT_EQ(r.atomN, 0);
    EXPECT_EQ(r.atomCa, 1);
    EXPECT_EQ(r.atomC, 2);
    EXPECT_EQ(r.atomO, 3);
    EXPECT_EQ(r.atomCb, 4);
    // CB is the only side-chain atom of ALA and takes the CB slot, so atomEnd stays -1.
    EXPECT_EQ(r.atomEnd, -1);
    EXPECT_EQ(r.atomH, -1);
    EXPECT_EQ(r.atomHa, -1);
    EXPECT_EQ(r.residueNumber, 10);
    EXPECT_EQ(r.letter, 'A');
    EXPECT_EQ(r.firstAtom, 0);
    EXPECT_EQ(r.lastAtom, 4);
    EXPECT_EQ(r.ssCode, 0);
    // A fresh table starts with ssCode and movableFlag at 0.
    EXPECT_EQ(r.movableFlag, 0);
    EXPECT_EQ(m.completeResidueCount, 1);

    // Preset to 77 so a type 1 rebuild that leaves the count untouched shows up.
    m.completeResidueCount = 77;
    build(m, 0, -1, 1);
    ASSERT_EQ(m.residueCount, 1);
    const ResidueRecord& c = m.residues[0];
    EXPECT_EQ(c.atomCa, 1);
    // Type 1 clears every slot except CA, even though N, C, O and CB atoms are present.
    for (int slot : {c.atomN, c.atomC, c.atomO, c.atomCb, c.atomEnd, c.atomH, c.atomHa})
        EXPECT_EQ(slot, -1);
    EXPECT_EQ(m.completeResidueCount, 77) << "type 1 leaves the complete count alone";
}

// Side-chain end, amide H and HA slots, with the first-matching-test precedence.
TEST(ResidueTable, SideChainAndHydrogenSlots) {
    Molecule m;
    handbuilt::fill(m, {
        atom("N", "LYS", 8, K::N, 1), atom("CA", "LYS", 8, K::Ca, 1),
        atom("NZ", "LYS", 8, K::OtherN, 1), atom("H", "LYS", 8, K::H, 1),
        atom("HA", "LYS", 8, K::OtherH, 1), atom("HB2", "LYS", 8, K::OtherH, 1),
        atom("N", "GLY", R::Gly, K::N, 2), atom("CA", "GLY", R::Gly, K::Ca, 2),
        atom("1HA", "GLY", R::Gly, K::OtherH, 2), atom("HA3", "GLY", R::Gly, K::OtherH, 2),
        // An oxygen named OG is the end atom of SER; a blank name is nobody's end atom.
        atom("CA", "SER", 15, K::Ca, 3), atom("OG", "SER", 15, K::OtherO, 3),
        atom("", "ALA", R::Ala, K::Other, 4), atom("CA", "ALA", R::Ala, K::Ca, 4),
        atom("C", "ALA", R::Ala, K::C, 4),
    });
    build(m, 0, -1, 3);
    ASSERT_EQ(m.residueCount, 4);
    // LYS takes NZ at index 2 as its end atom, H fills atomH, HA fills atomHa, and HB2 fills none
    // of the three.
    EXPECT_EQ(m.residues[0].atomEnd, 2);
    EXPECT_EQ(m.residues[0].atomH, 3);
    EXPECT_EQ(m.residues[0].atomHa, 4);
    EXPECT_EQ(m.residues[0].letter, 'K');
    EXPECT_EQ(m.residues[1].atomHa, 9) << "a later HA atom overwrites 1HA";
    EXPECT_EQ(m.residues[1].letter, 'G');
    // OG at index 11 is the end atom of SER.
    EXPECT_EQ(m.residues[2].atomEnd, 11);
    EXPECT_EQ(m.residues[3].atomEnd, -1);
    // No residue here has N, CA, C and O together, so none counts as complete.
    EXPECT_EQ(m.completeResidueCount, 0);
}

// Two CA atoms in one residue: type 1 keeps the first at index 1, type 3 the last at index 2.
TEST(ResidueTable, DoubledCaFirstForCaOnlyLastForFull) {
    Molecule m;
    handbuilt::fill(m, {ala("N", K::N, 5), ala("CA", K::Ca, 5), ala("CA", K::Ca, 5),
                        ala("C", K::C, 5), ala("O", K::O, 5)});
    build(m, 0, -1, 1);
    ASSERT_EQ(m.residueCount, 1);
    EXPECT_EQ(m.residues[0].atomCa, 1);
    build(m, 0, -1, 3);
    ASSERT_EQ(m.residueCount, 1);
    EXPECT_EQ(m.residues[0].atomCa, 2);
}

TEST(ResidueTable, DropRules) {
    Molecule m;
    handbuilt::fill(m, {
        ala("CA", K::Ca, 1),
        atom("O", "HOH", R::Unknown, K::OtherO, 2),                     // water: dropped
        atom("N", "GLY", R::Gly, K::N, 3), atom("C", "GLY", R::Gly, K::C, 3),
        atom("O", "GLY", R::Gly, K::O, 3),                              // GLY without CA: kept
        atom("N", "GLY", R::Gly, K::N, 4), atom("C", "GLY", R::Gly, K::C, 4),  // 2 atoms: dropped
        atom("C1", "UNK", R::Unknown, K::OtherC, 5), atom("C2", "UNK", R::Unknown, K::OtherC, 5),
        atom("C3", "UNK", R::Unknown, K::OtherC, 5),                    // non-standard: dropped
        atom("CA", "UNK", R::Unknown, K::Ca, 6),                        // UNK with CA: kept
        ala("CA", K::Ca, 7),
    });
    std::string out = build(m, 0, -1, 3);
    // Of seven residue numbers, 1, 3, 6 and 7 remain: water 2, the two-atom GLY 4 and the CA-less
    // non-standard 5 are dropped.
    ASSERT_EQ(m.residueCount, 4);
    EXPECT_EQ(m.residues[0].residueNumber, 1);
    // GLY 3 stays with no CA slot but with its N at atom 2.
    EXPECT_EQ(m.residues[1].residueNumber, 3);
    EXPECT_EQ(m.residues[1].atomCa, -1);
    EXPECT_EQ(m.residues[1].atomN, 2);
    EXPECT_EQ(m.residues[1].letter, 'G');
    EXPECT_EQ(m.residues[2].residueNumber, 6);
    EXPECT_EQ(m.residues[2].letter, 'X');
    EXPECT_EQ(m.residues[3].residueNumber, 7);
    // Dropped atoms keep their indices, so residue 7's single atom is still index 11.
    EXPECT_EQ(m.residues[3].firstAtom, 11);
    // The first number in each message is the 1-based index of the residue's first atom, the
    // second its residue number: water is atom 1, so "2 2".
    EXPECT_NE(out.find("no ca atom in res 2 2\neliminate the res 2 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("no ca atom in res 3 3\n"), std::string::npos);
    EXPECT_EQ(count(out, "eliminate the res"), 3);
    // GLY 4 starts at atom 5, giving "6 4"; UNK 5 starts at atom 7, giving "8 5".
    EXPECT_NE(out.find("eliminate the res 6 4\n"), std::string::npos);
    EXPECT_NE(out.find("eliminate the res 8 5\n"), std::string::npos);
    // Dropped residue numbers map to -1 in the number map.
    EXPECT_EQ(m.residueIndexOfNumber(2), -1);
    EXPECT_EQ(m.residueIndexOfNumber(3), 1);
}

// Nucleotides take their P atom as CA and are kept even without P, including a fragment of
// fewer than three atoms.
TEST(ResidueTable, NucleotidesUsePhosphorus) {
    Molecule m;
    handbuilt::fill(m, {
        atom("O5'", " DA", R::Da, K::OtherO, 1), atom("C5'", " DA", R::Da, K::OtherC, 1),
        atom("N9", " DA", R::Da, K::OtherN, 1),                             // 5' end: no P
        atom("OP1", " DG", R::Dg, K::OtherO, 2), atom("P", " DG", R::Dg, K::P, 2),
        atom("C4'", " DG", R::Dg, K::OtherC, 2), atom("N", " DG", R::Dg, K::N, 2),
        atom("O3'", "  U", R::U, K::OtherO, 3),                              // lone fragment
    });
    // Both table types give the same result for nucleotides.
    for (int type : {1, 3}) {
        std::string out = build(m, 0, -1, type);
        ASSERT_EQ(m.residueCount, 3) << type;
        EXPECT_EQ(m.residues[0].atomCa, -1);
        EXPECT_EQ(m.residues[1].atomCa, 4);
        EXPECT_EQ(m.residues[1].atomN, -1) << "nucleotides get no protein slots";
        EXPECT_EQ(m.residues[2].atomCa, -1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.residues[k].letter, '0');
        // Residue 1 starts at atom 0 and residue 3 at atom 7, giving "1 1" and "8 3".
        EXPECT_EQ(out, "no ca atom in nucleic acid 1 1\nno ca atom in nucleic acid 8 3\n");
    }
}

TEST(ResidueTable, ResidueBoundariesAndNumberMap) {
    Molecule m;
    handbuilt::fill(m, {
        ala("CA", K::Ca, -5), ala("CA", K::Ca, 1), ala("CB", K::OtherC, 1),
        atom("CA", "ALA", R::Ala, K::Ca, 1, 'A', 'A'),          // insertion code: new residue
        ala("CA", K::Ca, -1200),                                // below the map
        ala("CA", K::Ca, 1, 'B'), ala("CA", K::Ca, 2, 'B'), ala("CA", K::Ca, 2, 'C'),
    });
    build(m, 0, -1, 3);
    // Six residues: -5, 1 (atoms 1 and 2), 1 with insertion A, -1200, 1 of chain B, and 2 of
    // chains B and C together.
    ASSERT_EQ(m.residueCount, 6);
    EXPECT_EQ(m.residues[1].lastAtom, 2);
    EXPECT_EQ(m.residues[2].firstAtom, 3);
    // A chain change alone does not split a run: residue 2 of B and of C are one residue.
    EXPECT_EQ(m.residues[5].firstAtom, 6);
    EXPECT_EQ(m.residues[5].lastAtom, 7);
    EXPECT_EQ(m.maxResidueNumber, 2);
    // The map index is the residue number plus 1000: -5 lands at 995 and 1 at 1001.
    EXPECT_EQ(m.residueByNumber[995], 0) << "residue -5";
    EXPECT_EQ(m.residueByNumber[1001], 4) << "the last residue numbered 1 wins";
    EXPECT_EQ(m.residueIndexOfNumber(1), 4);
    EXPECT_EQ(m.residueIndexOfNumber(2), 5);
    // -1200 would need index -200, below the map, so it is never mapped.
    EXPECT_EQ(m.residueIndexOfNumber(-1200), -1);
    // 3 is above maxResidueNumber and gives -1.
    EXPECT_EQ(m.residueIndexOfNumber(3), -1);
}

// With only negative numbers, maxResidueNumber stays 0: the map still covers number 0.
TEST(ResidueTable, NegativeNumbersKeepMapAtLeastZero) {
    Molecule m;
    handbuilt::fill(m, {ala("CA", K::Ca, -7), ala("CA", K::Ca, -3)});
    build(m, 0, -1, 1);
    EXPECT_EQ(m.maxResidueNumber, 0);
    // -7 maps to index 993 and -3 to 997; index 1000 is number 0, which no residue has.
    EXPECT_EQ(m.residueByNumber[993], 0);
    EXPECT_EQ(m.residueByNumber[997], 1);
    EXPECT_EQ(m.residueByNumber[1000], -1);
}

TEST(ResidueTable, ModelAndChainSelection) {
    Molecule m;
    handbuilt::fill(m,
                    {ala("CA", K::Ca, 1), ala("CA", K::Ca, 2), ala("CA", K::Ca, 1, 'B'),
                     ala("CA", K::Ca, 1), ala("CA", K::Ca, 2), ala("CA", K::Ca, 1, 'B')},
                    {0, 3});
    // The second argument of fill starts model 0 at atom 0 and model 1 at atom 3; model 0's last
    // chain span is 1, its chain B.
    ASSERT_EQ(m.models[0].lastSpan, 1);
    // Model 0, chain index 1: only chain B's residue at atom 2.
    build(m, 0, 1, 3);
    ASSERT_EQ(m.residueCount, 1);
    EXPECT_EQ(m.residues[0].firstAtom, 2);
    // Model 1 alone: three residues starting at atom 3.
    build(m, 1, -1, 3);
    ASSERT_EQ(m.residueCount, 3);
    EXPECT_EQ(m.residues[0].firstAtom, 3);
    // All models; the chain argument is ignored. Residue 1 of chain B in model 0 and
    // residue 1 of model 1 are consecutive atoms with one number: a single residue.
    build(m, -1, 7, 3);
    // Six atoms numbered 1, 2, 1, 1, 2, 1 give five residues, since atoms 2 and 3 share number 1.
    EXPECT_EQ(m.residueCount, 5);
    EXPECT_EQ(m.residues[2].firstAtom, 2);
    EXPECT_EQ(m.residues[2].lastAtom, 3);
    // The last residue numbered 1 wins the map entry.
    EXPECT_EQ(m.residueIndexOfNumber(1), 4);
}

TEST(ResidueTable, InvalidArgumentsKeepTheOldTable) {
    Molecule m;
    handbuilt::fill(m, {ala("CA", K::Ca, 1), ala("CA", K::Ca, 2, 'B')});
    build(m, 0, -1, 3);
    // Pointers to the current table and map, to show that a refused call leaves them in place.
    ResidueRecord* table = m.residues;
    int* map = m.residueByNumber;
    struct Case {
        int model, chain, type;
        const char* message;
    } cases[] = {
        {0, 5, 3, "no this chain\n"}, {0, -2, 3, "no this chain\n"},
        {-1, -2, 3, "no this chain\n"}, {1, 0, 3, "no this model\n"},
        {-2, 0, 3, "no this model\n"}, {0, 0, 2, "type should be 1 or 3\n"},
        {1, 9, 7, "no this model\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build(m, c.model, c.chain, c.type), c.message)
            << c.model << " " << c.chain << " " << c.type;
        EXPECT_EQ(m.residues, table);
        EXPECT_EQ(m.residueByNumber, map);
        EXPECT_EQ(m.residueCount, 2);
    }
}

TEST(ResidueTable, EmptyRangesAndUnloadedMolecule) {
    Molecule m;
    // Before any atoms are read there is no model 0, and no table is made.
    EXPECT_EQ(build(m, 0, -1, 3), "no this model\n") << "nothing read yet";
    EXPECT_EQ(m.residues, nullptr);

    handbuilt::fill(m, {ala("CA", K::Ca, 1)}, {0, 1});  // model 1 has no atoms
    build(m, 1, -1, 3);
    EXPECT_EQ(m.residueCount, 0);
    // An empty model still gets an allocated, empty table.
    EXPECT_NE(m.residues, nullptr);
    EXPECT_EQ(m.maxResidueNumber, 0);
    // With maxResidueNumber 0 the map has entries 0 to 1000, for numbers -1000 to 0, all -1.
    for (int k = 0; k < 1001; ++k) ASSERT_EQ(m.residueByNumber[k], -1) << k;
    // All models: an empty last model does not hide the atoms before it.
    build(m, -1, -1, 3);
    EXPECT_EQ(m.residueCount, 1);
}

TEST(ResidueTable, GrowsBeyondTheFirstCapacity) {
    // One CA per residue: 1000 residues against a first capacity of 251.
    std::vector<AtomSpec> specs;
    for (int k = 0; k < 1000; ++k) specs.push_back(ala("CA", K::Ca, k + 1));
    Molecule m;
    handbuilt::fill(m, specs);
    build(m, 0, -1, 3);
    ASSERT_EQ(m.residueCount, 1000);
    // Every residue keeps its own CA after the table grows past its first capacity.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(m.residues[k].atomCa, k);
    EXPECT_EQ(m.maxResidueNumber, 1000);
    // Numbers 1 to 1000 map to indices 0 to 999.
    EXPECT_EQ(m.residueIndexOfNumber(1000), 999);
}

TEST(ResidueTable, RealProteinAndDna) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1zff.ent");
    Molecule m;
    {
        StdoutCapture quiet;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    }
    std::string out = build(m, 0, -1, 3);
    // All 76 protein residues are complete and every water is dropped.
    EXPECT_EQ(m.residueCount, 76) << "waters are dropped";
    EXPECT_EQ(m.completeResidueCount, 76);
    // 58 waters: ten messages, the rest summed up.
    EXPECT_EQ(count(out, "eliminate the res "), 10);
    // Past ten elimination messages the rest are summed in one line: 58 - 10 = 48.
    EXPECT_EQ(count(out, "... 48 more \"eliminate the res\"\n"), 1);
    EXPECT_EQ(m.residues[0].letter, 'M');
    EXPECT_EQ(m.residueIndexOfNumber(76), 75);

    Molecule dna;
    {
        StdoutCapture quiet;
        ASSERT_TRUE(dna.readPdbFile(testsupport::sharedData("1zff.ent").c_str()));
    }
    out = build(dna, 0, -1, 3);
    int nucleotides = 0, withoutP = 0;
    for (int k = 0; k < dna.residueCount; ++k) {
        if (dna.residues[k].letter != '0') continue;
        ++nucleotides;
        if (dna.residues[k].atomCa == -1)
            ++withoutP;
        else
            EXPECT_EQ(dna.atoms[dna.residues[k].atomCa].atomKind, AtomKind::P);
    }
    // The one-letter names A, C, G and T are nucleotide codes: all ten residues stay.
    EXPECT_EQ(nucleotides, 10);
    EXPECT_EQ(dna.residueCount, 10);
    // Only the 5' residue has no P; every other nucleotide's CA slot points at a P atom.
    EXPECT_EQ(withoutP, 1) << "the 5' end";
    EXPECT_EQ(count(out, "no ca atom in nucleic acid"), 1);
    EXPECT_EQ(count(out, "eliminate the res"), 0);
}

TEST(BoundingBox, AtomRanges) {
    Molecule m;
    AtomSpec a = ala("CA", K::Ca, 1), b = ala("CA", K::Ca, 2), c = ala("CA", K::Ca, 3);
    a.x = 1, a.y = 2, a.z = 3;
    b.x = -4, b.y = 6, b.z = 3.5f;
    c.x = 10, c.y = -1, c.z = 0;
    handbuilt::fill(m, {a, b, c});

    // An inclusive range of one atom: the box collapses on atom 1 and the largest side is 0.
    m.computeBoundingBox(1, 1);
    EXPECT_FLOAT_EQ(m.boxMin[0], -4);
    EXPECT_FLOAT_EQ(m.boxMax[0], -4);
    EXPECT_FLOAT_EQ(m.boxMin[2], 3.5f);
    EXPECT_FLOAT_EQ(m.maxExtent, 0);

    m.computeBoundingBox(0, 1);
    EXPECT_FLOAT_EQ(m.boxMin[0], -4);
    EXPECT_FLOAT_EQ(m.boxMax[1], 6);
    // Atoms 0 and 1: x from -4 to 1, y from 2 to 6, z from 3 to 3.5, so the largest side is 5.
    EXPECT_FLOAT_EQ(m.maxExtent, 5) << "x side 5, y 4, z 0.5";

    // Indices past the atom array are clipped to it.
    m.computeBoundingBox(-3, 99);
    // Clipped to atoms 0 to 2: x from -4 to 10 gives 14.
    EXPECT_FLOAT_EQ(m.maxExtent, 14);

    // A reversed range reads no atom and leaves the box at 100000 and -100000.
    m.computeBoundingBox(2, 1);
    EXPECT_FLOAT_EQ(m.boxMin[0], 100000);
    EXPECT_FLOAT_EQ(m.boxMax[0], -100000);
    EXPECT_FLOAT_EQ(m.maxExtent, -100000);
}

TEST(BoundingBox, FirstTrajectoryFrameOnly) {
    Molecule m;
    m.boxMin[0] = 7;
    m.maxExtent = 3;
    // Without frame points the box and extent keep their earlier values.
    m.computeFrameBoundingBox();
    EXPECT_FLOAT_EQ(m.boxMin[0], 7) << "no frames: nothing changes";
    EXPECT_FLOAT_EQ(m.maxExtent, 3);

    // Two points per frame; frame 1 has far points that must not count.
    const float points[] = {0, 0, 0, 2, 1, -1, /* frame 1 */ 50, 50, 50, -50, 0, 0};
    m.framePoints = static_cast<float*>(std::malloc(sizeof points));
    std::memcpy(m.framePoints, points, sizeof points);
    m.pointsPerFrame = 2;
    m.frameCount = 0;
    m.computeFrameBoundingBox();
    EXPECT_FLOAT_EQ(m.maxExtent, 3) << "frame count 0";
    m.frameCount = 2;
    m.computeFrameBoundingBox();
    EXPECT_FLOAT_EQ(m.boxMin[2], -1);
    EXPECT_FLOAT_EQ(m.boxMax[0], 2);
    // Only frame 0 counts: x from 0 to 2, y from 0 to 1, z from -1 to 0, so the largest side is 2.
    EXPECT_FLOAT_EQ(m.maxExtent, 2);
}

}  // namespace

// Checks that residues named "  T" are read as Dt and keep a P atom in the CA slot, so the spline
// is continuous across them.
TEST(ResidueTable, OneLetterThymidineStaysInTheTrace) {
    // 1zff names its nucleotides C, G, A and T: the T residues are thymidines like DT, with
    // their P atoms on the trace, so the spline has no gap where they stand.
    REQUIRE_SHARED_DATA("1zff.ent");
    Molecule dna;
    StdoutCapture quiet;
    // StdoutCapture stays active for the whole test, so nothing this test runs prints to the
    // console.
    ASSERT_TRUE(dna.openPdbFile(testsupport::sharedData("1zff.ent").c_str()));
    dna.buildResidueTable(0, -1, 3);
    ASSERT_EQ(dna.residueCount, 10);
    int thymidines = 0;
    for (int k = 0; k < dna.residueCount; ++k) {
        const AtomRecord& head = dna.atoms[dna.residues[k].firstAtom];
        if (std::string(head.residueName, 3) != "  T") continue;
        ++thymidines;
        EXPECT_EQ(head.residueCode, ResidueCode::Dt);
        ASSERT_GE(dna.residues[k].atomCa, 0);
        EXPECT_EQ(dna.atoms[dna.residues[k].atomCa].atomKind, AtomKind::P);
    }
    EXPECT_EQ(thymidines, 2);
    ASSERT_TRUE(dna.ensureSpline());
    int curves = 0;
    // Ten residues give nine intervals; each one carrying a curve adds 1.
    for (int k = 0; k + 1 < dna.residueCount; ++k) curves += dna.splineIntervalCarriesCurve(k);
    // Only interval 0, from the P-less 5' residue, has no curve: 9 - 1 = 8.
    EXPECT_EQ(curves, dna.residueCount - 2) << "only the 5' end, without P, breaks the curve";
    EXPECT_FALSE(dna.splineIntervalCarriesCurve(0));
}
