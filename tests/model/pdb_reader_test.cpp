/*
 * Exercises the Molecule PDB reader on text built in fixed columns by atomLine and seqresLine,
 * written to a temporary file and read by load, which keeps the return value and everything
 * printed. The tests check atom fields by column, atom and residue codes, chain spans per model,
 * SEQRES counting and its messages, header and matrix records, alternate locations, over-long and
 * cut lines, random input, hybrid-36 numbers and refused opens. expectSpansCoverAtoms is the
 * invariant most of them share: spans tile the atom table. The RealFiles tests read shared
 * structure files; one compares FNV-1a digests of readerFieldsText, another compares atom counts
 * with gemmi run through python3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "tests/model/molecule_digest.h"
#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// One ATOM/HETATM line in standard columns; name is the four-character field.
std::string atomLine(int serial, const char* name, const char* residue, char chain, int number,
                     double x, double y, double z, char altLoc = ' ',
                     const char* record = "ATOM  ") {
    // Record at columns 1-6, serial 7-11, name 13-16, altLoc 17, residue 18-20, chain 22, number
    // 23-26, a blank insertion code at 27, x, y and z at 31-54, then occupancy and B-factor: each
    // line is 66 characters plus the newline.
    char line[128];
    snprintf(line, sizeof line, "%-6s%5d %-4.4s%c%-3.3s %c%4d    %8.3f%8.3f%8.3f  1.00 20.00\n",
             record, serial, name, altLoc, residue, chain, number, x, y, z);
    return line;
}

std::string seqresLine(int serial, char chain, int count, const std::string& names) {
    char line[128];
    // Serial at columns 8-10, chain 12, declared count 14-17, names from column 20. Column 11
    // stays blank here; withColumns later puts a chain prefix there.
    snprintf(line, sizeof line, "SEQRES %3d %c %4d  %s\n", serial, chain, count, names.c_str());
    return line;
}

// n residue names joined by blanks.
std::string names(const char* name, int n) {
    // names("ALA", 3) gives "ALA ALA ALA"; 13 names fill 51 characters, which is what the SEQRES
    // tests write as a full line.
    std::string s;
    for (int k = 0; k < n; ++k) {
        if (k) s += ' ';
        s += name;
    }
    return s;
}

struct Loaded {
    Molecule mol;
    std::string output;
    bool ok = false;
};

// Reads text as a PDB file; the printed output is kept.
void load(Loaded& l, const std::string& text) {
    TempDir dir;
    std::string path = dir.write("t.pdb", text);
    StdoutCapture capture;
    // The capture starts after the file is written, so output holds only what readPdbFile printed.
    l.ok = l.mol.readPdbFile(path.c_str());
    l.output = capture.finish();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search restarts at p + 1, so overlapping matches count: "aaa" holds "aa" twice.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Every model's spans cover its atoms in order, without gaps, all indices in the table.
void expectSpansCoverAtoms(const Molecule& m) {
    // next is the index the next non-empty span must start at. It carries over from one model to
    // the next, so the spans of all models together must tile atoms 0 to atomCount - 1 with no gap
    // and no overlap.
    int next = 0;
    for (int mi = 0; mi <= m.lastModel; ++mi) {
        const ModelRecord& model = m.models[mi];
        ASSERT_GE(model.lastSpan, 0);
        ASSERT_LT(model.lastSpan, maxChainSpans);
        for (int s = 0; s <= model.lastSpan; ++s) {
            const ChainSpan& span = model.spans[s];
            // A span with firstAtom -1 holds no atoms (an empty file leaves one) and is passed
            // over.
            if (span.firstAtom == -1) continue;
            EXPECT_EQ(span.firstAtom, next) << "model " << mi << " span " << s;
            ASSERT_GE(span.lastAtom, span.firstAtom);
            next = span.lastAtom + 1;
        }
    }
    // Also fails when the spans stop short of the last atom, for example when atoms after ENDMDL
    // were left out of every span.
    EXPECT_EQ(next, m.atomCount);
}

}  // namespace

TEST(MoleculeLifecycle, NewMoleculeHasInitialState) {
    Molecule m;
    EXPECT_EQ(m.atoms, nullptr);
    // These are the initial capacities; HeaderListsGrowPastTheirFirstCapacity writes more helices
    // than these 30.
    EXPECT_EQ(m.helixRecordCapacity, 30);
    EXPECT_EQ(m.siteRecordCapacity, 30);
    EXPECT_EQ(m.modelCapacity, 1);
    EXPECT_EQ(m.atomCapacity, 800);
    EXPECT_EQ(m.seqresLastChain, -1);
    EXPECT_TRUE(m.noModelSeen);
    EXPECT_TRUE(m.spanPending);
}

TEST(MoleculeLifecycle, ClearReleasesEverythingAndResetsIndexingState) {
    Loaded l;
    load(l, atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0) + atomLine(2, " CA ", "GLY", 'A', 2, 1, 0, 0));
    ASSERT_TRUE(l.ok);
    Molecule& m = l.mol;
    // Each indexing field is made non-zero first, so finding it 0 after clear() shows that clear()
    // reset it.
    m.regionFirst = 5;
    m.regionLast = 9;
    m.moveType = 2;
    m.pointsPerFrame = 40;
    m.caPointCount = 40;
    m.contactSetCounts[1] = 3;
    // Allocated with malloc so that clear() has a real block to release in set 1; the checks below
    // find its pointer null and its count 0.
    m.contactSetPairs[1] = static_cast<int*>(std::malloc(6 * sizeof(int)));
    m.clear();
    EXPECT_EQ(m.atoms, nullptr);
    EXPECT_EQ(m.models, nullptr);
    EXPECT_EQ(m.residues, nullptr);
    EXPECT_EQ(m.bonds, nullptr);
    EXPECT_EQ(m.framePoints, nullptr);
    EXPECT_EQ(m.contactSetPairs[0], nullptr);
    EXPECT_EQ(m.contactSetPairs[1], nullptr);
    EXPECT_EQ(m.residueByNumber, nullptr);
    EXPECT_EQ(m.atomBackup, nullptr);
    EXPECT_EQ(m.residueCount, 0);
    EXPECT_EQ(m.bondCount, 0);
    EXPECT_EQ(m.frameCount, 0);
    EXPECT_EQ(m.contactSetCounts[0], 0);
    EXPECT_EQ(m.contactSetCounts[1], 0);
    EXPECT_EQ(m.maxResidueNumber, 0);
    // Nothing a later step could index with survives.
    EXPECT_EQ(m.atomCount, 0);
    EXPECT_EQ(m.regionFirst, 0);
    EXPECT_EQ(m.regionLast, 0);
    EXPECT_EQ(m.moveType, 0);
    EXPECT_EQ(m.pointsPerFrame, 0);
    EXPECT_EQ(m.caPointCount, 0);
    // Calls clear() again on a molecule whose pointers are all null already.
    m.clear();  // twice is harmless
}

TEST(PdbReader, SecondReadReplacesAtomsBackupAndDerivedState) {
    Loaded l;
    std::string three;
    for (int k = 0; k < 3; ++k) three += atomLine(k + 1, " CA ", "ALA", 'A', k + 1, k, 0, 0);
    load(l, three);
    ASSERT_TRUE(l.ok);
    Molecule& m = l.mol;
    // A residue table, a region and a valid spline are set by hand, as later steps would leave
    // them, so the second read has stale derived state to drop.
    m.residueCount = 3;
    m.residues = static_cast<ResidueRecord*>(std::calloc(3, sizeof(ResidueRecord)));
    m.regionFirst = 1;
    m.regionLast = 2;
    m.splineValid = true;

    TempDir dir;
    std::string path = dir.write("one.pdb", atomLine(1, " N  ", "GLY", 'B', 7, 1, 2, 3));
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    EXPECT_EQ(m.atomCount, 1);
    ASSERT_NE(m.atomBackup, nullptr);
    // The second read dropped the hand-made table and region and cleared splineValid; its one
    // atom, chain B, replaced the three.
    EXPECT_EQ(m.residues, nullptr);
    EXPECT_EQ(m.residueCount, 0);
    EXPECT_EQ(m.regionLast, 0);
    EXPECT_FALSE(m.splineValid);
    EXPECT_EQ(m.atoms[0].chainId, 'B');
}

TEST(PdbReader, UnreadablePathLeavesMoleculeUnchanged) {
    Loaded l;
    load(l, atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0));
    ASSERT_TRUE(l.ok);
    Molecule& m = l.mol;
    AtomRecord* atoms = m.atoms;
    char fileId[5];
    std::memcpy(fileId, m.fileId, 5);
    TempDir dir;
    // Both a missing file and a directory fail. Only the directory's message ends in ": is a
    // folder". After each failure, the atoms pointer, count, file id and models are still those of
    // the first load.
    for (std::string path : {dir.file("missing.pdb"), dir.path()}) {
        StdoutCapture capture;
        EXPECT_FALSE(m.readPdbFile(path.c_str()));
        const std::string why = path == dir.path() ? ": is a folder" : "";
        EXPECT_EQ(capture.finish(), "PDB file can not be opened " + path + why + "\n");
        EXPECT_EQ(m.atoms, atoms);
        EXPECT_EQ(m.atomCount, 1);
        EXPECT_EQ(std::memcmp(m.fileId, fileId, 5), 0);
        EXPECT_NE(m.models, nullptr);
    }
}

TEST(PdbReader, AtomFieldsFromTheirColumns) {
    Loaded l;
    // The first line fills every column: altLoc B at 17, insertion code A at 27, and an
    // eight-character x running straight into y. Fields therefore have to be taken by column, not
    // split at blanks.
    load(l, "ATOM     17 HG12BILE B 108A   -101.500-122.250   3.125  0.50 35.70           H\n"
            "HETATM 1234 CA    CA C 501      10.000  20.000  30.000  1.00  8.00          CA\n");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.mol.atomCount, 2);
    const AtomRecord& a = l.mol.atoms[0];
    EXPECT_EQ(a.recordKind, 1);
    EXPECT_EQ(a.serial, 17);
    EXPECT_EQ(std::string(a.name, 4), "HG12");
    EXPECT_EQ(a.nameOffset, 0);
    EXPECT_EQ(a.nameLength, 4);
    EXPECT_EQ(a.atomKind, AtomKind::OtherH);
    EXPECT_EQ(a.altLoc, 'B');
    EXPECT_EQ(std::string(a.residueName, 3), "ILE");
    EXPECT_EQ(a.residueCode, 7);
    EXPECT_EQ(a.chainId, 'B');
    EXPECT_EQ(a.residueNumber, 108);
    EXPECT_EQ(a.insertionCode, 'A');
    EXPECT_FLOAT_EQ(a.x, -101.5f);
    EXPECT_FLOAT_EQ(a.y, -122.25f);  // touching numbers split by the sign
    EXPECT_FLOAT_EQ(a.z, 3.125f);
    EXPECT_FLOAT_EQ(a.occupancy, 0.5f);
    EXPECT_FLOAT_EQ(a.bFactor, 35.7f);
    EXPECT_EQ(a.r + a.g + a.b + a.surfaceMark, 0);
    const AtomRecord& ca = l.mol.atoms[1];
    // A HETATM line gives recordKind 2. Its name field is "CA  " and its residue " CA", which is
    // no amino-acid name, so residueCode is Unknown.
    EXPECT_EQ(ca.recordKind, 2);
    EXPECT_EQ(ca.atomKind, AtomKind::Ca);  // a calcium named CA is kind 0
    EXPECT_EQ(ca.nameOffset, 0);
    EXPECT_EQ(ca.residueCode, ResidueCode::Unknown);
}

TEST(PdbReader, AtomKindFromName) {
    struct Case {
        const char* field;
        int kind;
    } cases[] = {
        {" CA ", AtomKind::Ca},  {" C  ", AtomKind::C},     {" CB ", AtomKind::OtherC},
        {"C A ", AtomKind::Ca},  {" N  ", AtomKind::N},     {" ND1", AtomKind::OtherN},
        {" O  ", AtomKind::O},   {" OXT", AtomKind::OtherO}, {" SG ", AtomKind::S},
        {" P  ", AtomKind::P},   {" H  ", AtomKind::H},     {" HA ", AtomKind::OtherH},
        {"1HB ", AtomKind::OtherH}, {"HG12", AtomKind::OtherH}, {" FE ", AtomKind::Fe},
        {"FE  ", AtomKind::Other}, {"ZN  ", AtomKind::Other}, {"    ", AtomKind::Other},
        {"MG  ", AtomKind::Other},
    };
    std::string text;
    int serial = 0;
    // Case i is written as atom i, with serial and residue number i + 1, so atoms[i] is compared
    // with cases[i] directly.
    for (const Case& c : cases) { ++serial; text += atomLine(serial, c.field, "ALA", 'A', serial, 0, 0, 0); }
    Loaded l;
    load(l, text);
    ASSERT_EQ(l.mol.atomCount, serial);
    for (int i = 0; i < serial; ++i)
        EXPECT_EQ(l.mol.atoms[i].atomKind, cases[i].kind) << "name '" << cases[i].field << "'";
}

TEST(PdbReader, ResidueCodeFromName) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"ALA", 0},  {"CYS", 1},  {"GLY", 5},  {"TYR", 19}, {"XLE", 20}, {"ASX", 21},
        {"GLX", 22}, {"UNK", 23}, {"XAA", 23}, {"   ", 23}, {"HOH", 23}, {"SEC", 25},
        {" DA", -1}, {" DG", -2}, {" DC", -3}, {" DT", -4}, {"  A", -5}, {"  G", -6},
        {"  C", -7}, {"  U", -8}, {"DA ", 23}, {"  T", -4}, {"ala", 23},
    };
    Molecule m;
    // Codes come from the exact three-character field: " DA" gives -1, but the left-aligned "DA "
    // and the lower-case "ala" fall to 23, like blanks and HOH.
    for (const Case& c : cases) EXPECT_EQ(m.residueIndex(c.name), c.code) << c.name;
    EXPECT_EQ(m.letterIndex(' '), 23);
    EXPECT_EQ(m.letterIndex('X'), 23);
    // One-letter codes use the same numbering: J, B, Z and U give 20, 21, 22 and 25, like XLE,
    // ASX, GLX and SEC, and blank, X and @ give 23.
    EXPECT_EQ(m.letterIndex('J'), 20);
    EXPECT_EQ(m.letterIndex('B'), 21);
    EXPECT_EQ(m.letterIndex('Z'), 22);
    EXPECT_EQ(m.letterIndex('U'), 25);
    EXPECT_EQ(m.letterIndex('W'), 18);
    EXPECT_EQ(m.letterIndex('@'), 23);

    // The reader stores the same codes for atoms, including after a change of name.
    std::string text;
    int serial = 0;
    // Every case is written as the residue of an atom named " X  ", so the stored residueCode must
    // match residueIndex for each one.
    for (const Case& c : cases) { ++serial; text += atomLine(serial, " X  ", c.name, 'A', serial, 0, 0, 0); }
    Loaded l;
    load(l, text);
    ASSERT_EQ(l.mol.atomCount, serial);
    for (int i = 0; i < serial; ++i) EXPECT_EQ(l.mol.atoms[i].residueCode, cases[i].code) << i;
}

TEST(PdbReader, IdenticalConsecutiveLinesAreReadOnce) {
    Loaded l;
    std::string a = atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0);
    // Lines a, a, C, a: only the second a, which repeats the line just before it, is dropped. The
    // last a follows a different line and is kept, which gives 3.
    load(l, a + a + atomLine(2, " C  ", "ALA", 'A', 1, 1, 0, 0) + a);
    EXPECT_EQ(l.mol.atomCount, 3);
}

TEST(PdbReader, TwoModelBlocks) {
    std::string block;
    block += atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0);
    block += atomLine(2, " CB ", "ALA", 'A', 1, 1, 0, 0);
    block += atomLine(3, " CA ", "GLY", 'B', 1, 2, 0, 0);
    Loaded l;
    // Two models of the same three atoms. The TER inside model 2 changes nothing, so each model
    // gets an A span and a B span.
    load(l, "MODEL        1\n" + block + "ENDMDL\nMODEL        2\n" + block + "TER\nENDMDL\nEND\n");
    Molecule& m = l.mol;
    ASSERT_EQ(m.atomCount, 6);
    ASSERT_EQ(m.lastModel, 1);
    for (int mi = 0; mi < 2; ++mi) {
        const ModelRecord& model = m.models[mi];
        EXPECT_EQ(model.lastSpan, 1);
        // Model mi's atoms start at 3 * mi: chain A spans its first two atoms and chain B its
        // third.
        EXPECT_EQ(model.spans[0].firstAtom, 3 * mi);
        EXPECT_EQ(model.spans[0].lastAtom, 3 * mi + 1);
        EXPECT_EQ(model.spans[0].chainId, 'A');
        EXPECT_EQ(model.spans[1].firstAtom, 3 * mi + 2);
        EXPECT_EQ(model.spans[1].lastAtom, 3 * mi + 2);
        EXPECT_EQ(model.spans[1].chainId, 'B');
    }
}

TEST(PdbReader, ChainThatComesBackOpensAnotherSpanAndTerDoesNotEndOne) {
    Loaded l;
    // Chains A, A, TER, B, then a water in A. This gives three spans: A for atoms 0-1, B for atom
    // 2, and a new A span for atom 3, because a chain that comes back after another opens a span
    // of its own.
    load(l, atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0) + atomLine(2, " CA ", "ALA", 'A', 2, 0, 0, 0) +
                "TER\n" + atomLine(3, " CA ", "ALA", 'B', 1, 0, 0, 0) +
                atomLine(4, " O  ", "HOH", 'A', 9, 0, 0, 0, ' ', "HETATM"));
    const ModelRecord& model = l.mol.models[0];
    ASSERT_EQ(l.mol.lastModel, 0);
    ASSERT_EQ(model.lastSpan, 2);
    EXPECT_EQ(model.spans[0].lastAtom, 1);
    EXPECT_EQ(model.spans[1].firstAtom, 2);
    EXPECT_EQ(model.spans[1].lastAtom, 2);
    EXPECT_EQ(model.spans[2].chainId, 'A');
    EXPECT_EQ(model.spans[2].firstAtom, 3);
    EXPECT_EQ(model.spans[2].lastAtom, 3);
}

TEST(PdbReader, AtomsAfterEndmdlStayCoveredBySpans) {
    Loaded l;
    // The water after ENDMDL gets a second span of model 0, so every atom stays covered.
    load(l, "MODEL 1\n" + atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0) + "ENDMDL\n" +
                atomLine(2, " O  ", "HOH", 'A', 9, 0, 0, 0, ' ', "HETATM"));
    ASSERT_EQ(l.mol.atomCount, 2);
    EXPECT_EQ(l.mol.models[0].lastSpan, 1);
    expectSpansCoverAtoms(l.mol);
}

// The first position of each atom (model, chain, residue number, insertion code, residue
// name, atom name) is kept, wherever in the model another one comes; x numbers the lines.
TEST(PdbReader, AlternateLocationsKeepTheFirstPositionOfEachAtom) {
    struct Line {
        const char* name;
        const char* residue;
        char chain;
        int number;
        char altLoc;
        bool kept;
    } lines[] = {
        {" N  ", "SER", 'A', 1, ' ', true},
        {" CA ", "SER", 'A', 1, 'A', true},
        {" CA ", "SER", 'A', 1, 'B', false},  // right after the first position
        {" CB ", "SER", 'A', 1, 'A', true},
        {" OG ", "SER", 'A', 1, 'A', true},
        {" CA ", "SER", 'A', 1, 'B', false},  // after other atoms of the residue
        {" CB ", "SER", 'A', 1, 'B', false},
        {" CA ", "SER", 'A', 1, 'C', false},
        {" N  ", "SER", 'A', 1, 'B', false},  // the atom's first line has no alternate location
        {" CA ", "GLY", 'A', 2, 'B', true},   // first position of its atom, though not A
        {" CA ", "GLY", 'A', 2, 'A', false},  // A after B: the first one stays
        {" CA ", "SER", 'B', 1, 'B', true},   // another chain
        {" CA ", "ALA", 'A', 1, 'B', true},   // another residue name at the same number
        {" O  ", "HOH", 'A', 3, ' ', true},
        {" O  ", "HOH", 'A', 4, 'B', true},   // the next water, named alike
        {" CA ", "SER", 'A', 1, 'B', false},  // far down the chain
    };
    std::string text;
    int x = 0;
    for (const Line& l : lines) {
        ++x;
        // Each atom's x coordinate is its line number, so the x values of the atoms read show
        // which lines were kept.
        text += atomLine(x, l.name, l.residue, l.chain, l.number, x, 0, 0, l.altLoc);
    }
    // A second model has positions of its own.
    text = "MODEL        1\n" + text + "ENDMDL\nMODEL        2\n" +
           atomLine(x + 1, " CA ", "SER", 'A', 1, x + 1, 0, 0, 'B') +
           atomLine(x + 2, " CA ", "SER", 'A', 1, x + 2, 0, 0, 'A') + "ENDMDL\n";
    Loaded l;
    load(l, text);
    std::vector<float> expected;
    for (size_t k = 0; k < std::size(lines); ++k)
        if (lines[k].kept) expected.push_back(float(k + 1));
    expected.push_back(float(std::size(lines) + 1));
    ASSERT_EQ(l.mol.atomCount, int(expected.size()));
    for (int i = 0; i < l.mol.atomCount; ++i) EXPECT_EQ(l.mol.atoms[i].x, expected[i]) << i;
    // Dropped positions print nothing.
    EXPECT_EQ(l.output, "");
    expectSpansCoverAtoms(l.mol);

    // The line-by-line interface follows the same rule.
    Molecule m;
    {
        StdoutCapture quiet;
        TempDir dir;
        ASSERT_TRUE(m.readPdbFile(dir.write("one.pdb", atomLine(1, " CA ", "SER", 'A', 1, 1, 0, 0, 'A')).c_str()));
    }
    const std::string other = atomLine(2, " CB ", "SER", 'A', 1, 2, 0, 0, 'A');
    const std::string second = atomLine(3, " CA ", "SER", 'A', 1, 3, 0, 0, 'B');
    // These lines are fed after a load that holds SER A 1 CA at 'A'. CB is a new atom and is kept;
    // CA at 'B' is a second position of that CA and is dropped, which leaves 2 atoms.
    m.parsePdbLine(other.c_str());
    m.parsePdbLine(second.c_str());
    EXPECT_EQ(m.atomCount, 2);
}

TEST(PdbReader, ShortAtomLineLeavesMissingFieldsBlank) {
    std::string full = atomLine(1, " CA ", "ALA", 'A', 1, 1, 2, 3);
    // substr(0, 54) keeps the line through the z column and drops occupancy and B-factor, which
    // then read 0.
    std::string shortLine = atomLine(2, " CB ", "ALA", 'A', 1, 4, 5, 6).substr(0, 54) + "\n";
    // Nothing but a name and coordinates ending at column 54.
    std::string stub = "ATOM      3  N                   0.000   0.000   0.000\n";
    Loaded l;
    load(l, full + shortLine + stub);
    ASSERT_EQ(l.mol.atomCount, 3);
    EXPECT_FLOAT_EQ(l.mol.atoms[1].z, 6.0f);
    EXPECT_EQ(l.mol.atoms[1].occupancy, 0.0f);
    EXPECT_EQ(l.mol.atoms[1].bFactor, 0.0f);
    const AtomRecord& s = l.mol.atoms[2];
    EXPECT_EQ(std::string(s.name, 4), "N   ");
    // The name field in columns 13-16 is " N  "; it is stored left-aligned as "N   " with
    // nameLength 1.
    EXPECT_EQ(s.nameLength, 1);
    EXPECT_EQ(std::string(s.residueName, 3), "   ");
    EXPECT_EQ(s.residueCode, 23);
    EXPECT_EQ(s.chainId, ' ');
    EXPECT_EQ(s.residueNumber, 0);
    EXPECT_EQ(s.x + s.y + s.z, 0.0f);
}

TEST(PdbReader, SeqresCounts) {
    // 20 declared: 13 + 7 names and 6 blanks: complete, silent.
    std::string chainA = seqresLine(1, 'A', 20, names("ALA", 13)) +
                         seqresLine(2, 'A', 20, names("GLY", 7) + std::string(24, ' '));
    // 22 declared with the same lines: six blanks reported, then the count at the next chain.
    std::string chainB = seqresLine(1, 'B', 22, names("ALA", 13)) +
                         seqresLine(2, 'B', 22, names("GLY", 7) + std::string(24, ' '));
    std::string chainC = seqresLine(1, 'C', 3, "LYS  DA SEC HOH");
    Loaded l;
    load(l, chainA + chainB + chainC);
    Molecule& m = l.mol;
    EXPECT_EQ(m.seqresLastChain, 2);
    EXPECT_EQ(m.seqresCounts[0], 20);
    EXPECT_EQ(m.seqresCounts[1], 22);
    EXPECT_EQ(m.seqresChainIds[1], 'B');
    EXPECT_EQ(m.seqresCodes[0][12], 0);
    EXPECT_EQ(m.seqresCodes[0][19], 5);
    // Chain B's second line holds 7 names and 6 blanks short of its declared 22, and each blank is
    // reported. Chain A's identical blanks are silent because its 20 names are complete.
    EXPECT_EQ(count(l.output, "Empty but not end2\n"), 6);
    EXPECT_EQ(count(l.output, "Empty but not end1\n"), 9);  // chain C: 9 blank names on its line
    // Printed once, when chain C begins, for chain index 1 (B): 20 names read against 22 declared.
    EXPECT_EQ(count(l.output, "Not equal as aclaimed ideal3,actual20,ideal22,chain1\n"), 1);
    EXPECT_EQ(count(l.output, "Not equal"), 1);
    // Chain C keeps LYS and the unknown HOH; the nucleotide and SEC are passed over.
    EXPECT_EQ(m.seqresFilled, 2);
    EXPECT_EQ(m.seqresCodes[2][0], 8);
    EXPECT_EQ(m.seqresCodes[2][1], 23);
}

TEST(PdbReader, SeqresTooManyResiduesAndChains) {
    // Three names against a declared count of 2 overfill the chain, which is reported once.
    std::string text = seqresLine(1, 'A', 2, "ALA ALA ALA");
    Loaded over;
    load(over, text);
    EXPECT_EQ(count(over.output, "Too many amino1\n"), 1);

    text.clear();
    // 129 chains with ids alternating B and A, so each pair of lines starts a new chain. Each
    // chain declares 13 names, but its two lines hold 26.
    for (int c = 0; c < 129; ++c) {
        char id = static_cast<char>(c % 2 ? 'A' : 'B');
        text += seqresLine(1, id, 13, names("ALA", 13));
        text += seqresLine(2, id, 13, names("ALA", 13));
    }
    Loaded l;
    load(l, text);
    EXPECT_EQ(l.mol.seqresLastChain, 127);
    // The 128th chain reads both its lines (the second overfills it); the 129th is refused
    // once per line.
    EXPECT_EQ(count(l.output, "Too many chains\n"), 2);
    // seqresFilled stops at the declared 13 even though the last chain read 26 names.
    EXPECT_EQ(l.mol.seqresFilled, 13);
    // The repeated message is printed ten times and the rest summed up.
    EXPECT_EQ(count(l.output, "Too many amino2\n"), 10);
    // 128 chains with 13 extra names each make 1664 messages: 10 are printed and 1654 are counted
    // in the summary line.
    EXPECT_EQ(count(l.output, "... " + std::to_string(128 * 13 - 10) + " more \"Too many amino2\"\n"), 1);
}

TEST(PdbReader, MatrixRecords) {
    Loaded l;
    // ORIGX4 names no row from 1 to 3, and ORIGX2 and ORIGX3 are absent, so rows 2 and 3 of origx
    // must stay zero.
    load(l,
         "ORIGX1      1.000000  0.000000  0.000000        0.00000\n"
         "ORIGX4      9.000000  9.000000  9.000000        9.00000\n"
         "SCALE2      0.000000  0.013040 -0.000001        0.25000\n"
         "MTRIX3   1 -0.500000  0.866025  0.000000      -12.34500    1\n");
    Molecule& m = l.mol;
    EXPECT_TRUE(m.hasOrigx);
    EXPECT_TRUE(m.hasScale);
    EXPECT_TRUE(m.hasMtrix);
    EXPECT_DOUBLE_EQ(m.origxMatrix[0][0], 1.0);
    for (int r = 1; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.origxMatrix[r][c], 0.0);
    // SCALE2 and MTRIX3 fill row indices 1 and 2; the fourth element of a row is its translation,
    // such as -12.345 for MTRIX3.
    EXPECT_DOUBLE_EQ(m.scaleMatrix[1][1], 0.01304);
    EXPECT_DOUBLE_EQ(m.scaleMatrix[1][2], -0.000001);
    EXPECT_DOUBLE_EQ(m.scaleMatrix[1][3], 0.25);
    EXPECT_DOUBLE_EQ(m.mtrixMatrix[2][0], -0.5);
    EXPECT_DOUBLE_EQ(m.mtrixMatrix[2][1], 0.866025);
    EXPECT_DOUBLE_EQ(m.mtrixMatrix[2][3], -12.345);
}

TEST(PdbReader, HeaderRecords) {
    Loaded l;
    load(l,
         "HELIX    1   1 ILE A   23  GLU A   34  1                                  12\n"
         "SHEET    2   A 5 THR A  12  VAL A  17 -1  N  VAL A  17   O  LYS A   6\n"
         "TURN     1 T1  SER A  57  SER A  60\n"
         "LINK         O   GLY A  10                NA    NA A1001     1555   1555  2.43\n"
         "SSBOND   1 CYS A    3    CYS A   40                          1555   1555  2.04\n"
         "HYDBND       O   ALA A   1                  N   GLY B   2\n"
         "SLTBRG       NZ  LYS A   1                 OE1 GLU B  12\n"
         "CISPEP   1 PRO A   91    PRO A   92          0         4.21\n"
         "SITE     1 AC1  3 HIS A  94  HIS A  96  GLU A 106\n"
         "SITE     2 AC1  1 HOH A 305\n");
    Molecule& m = l.mol;
    ASSERT_EQ(m.helixRecordCount, 1);
    // The HELIX residues ILE 23 and GLU 34 give codes 7 and 3; class 1 and length 12 come from
    // their own fields.
    EXPECT_EQ(m.helixRecords[0].residueCode[0], 7);
    EXPECT_EQ(m.helixRecords[0].seqNum[0], 23);
    EXPECT_EQ(m.helixRecords[0].residueCode[1], 3);
    EXPECT_EQ(m.helixRecords[0].seqNum[1], 34);
    EXPECT_EQ(m.helixRecords[0].helixClass, 1);
    EXPECT_EQ(m.helixRecords[0].length, 12);
    ASSERT_EQ(m.sheetRecordCount, 1);
    const SheetRecord& s = m.sheetRecords[0];
    // The SHEET line's four residues are start THR 12, end VAL 17, then the current atom N of VAL
    // 17 and the previous atom O of LYS 6.
    EXPECT_EQ(s.residueCode[0], 16);
    EXPECT_EQ(s.seqNum[0], 12);
    EXPECT_EQ(s.seqNum[1], 17);
    EXPECT_EQ(s.sense, -1);
    EXPECT_EQ(std::string(s.currentAtom, 4), " N  ");
    EXPECT_EQ(s.residueCode[2], 17);
    EXPECT_EQ(s.seqNum[2], 17);
    EXPECT_EQ(std::string(s.previousAtom, 4), " O  ");
    EXPECT_EQ(s.residueCode[3], 8);
    EXPECT_EQ(s.chainId[3], 'A');
    EXPECT_EQ(s.seqNum[3], 6);
    ASSERT_EQ(m.turnRecordCount, 1);
    EXPECT_EQ(m.turnRecords[0].residueCode[0], 15);
    EXPECT_EQ(m.turnRecords[0].seqNum[0], 57);
    EXPECT_EQ(m.turnRecords[0].seqNum[1], 60);
    ASSERT_EQ(m.linkRecordCount, 1);
    EXPECT_EQ(std::string(m.linkRecords[0].atomName1, 4), " O  ");
    EXPECT_EQ(std::string(m.linkRecords[0].residueName2, 3), " NA");
    EXPECT_EQ(m.linkRecords[0].seqNum[1], 1001);  // four digits kept
    ASSERT_EQ(m.ssbondRecordCount, 1);
    EXPECT_EQ(m.ssbondRecords[0].seqNum[0], 3);
    EXPECT_EQ(m.ssbondRecords[0].chainId[1], 'A');
    EXPECT_EQ(m.ssbondRecords[0].seqNum[1], 40);
    ASSERT_EQ(m.hbondRecordCount, 1);
    EXPECT_EQ(std::string(m.hbondRecords[0].atomName2, 4), " N  ");
    EXPECT_EQ(m.hbondRecords[0].residueCode[1], 5);
    EXPECT_EQ(m.hbondRecords[0].chainId[1], 'B');
    EXPECT_EQ(m.hbondRecords[0].seqNum[1], 2);
    ASSERT_EQ(m.saltBridgeRecordCount, 1);
    EXPECT_EQ(std::string(m.saltBridgeRecords[0].atomName2, 4), " OE1");
    EXPECT_EQ(m.saltBridgeRecords[0].residueCode[1], 3);
    EXPECT_EQ(m.saltBridgeRecords[0].seqNum[1], 12);
    ASSERT_EQ(m.cisPeptideRecordCount, 1);
    EXPECT_EQ(m.cisPeptideRecords[0].residueCode[0], 12);
    EXPECT_EQ(m.cisPeptideRecords[0].seqNum[1], 92);
    ASSERT_EQ(m.siteRecordCount, 2);
    EXPECT_EQ(std::string(m.siteRecords[0].siteName, 3), "AC1");
    EXPECT_EQ(m.siteRecords[0].residueCount, 3);
    // The first SITE line names three residues, so its fourth slot keeps the unknown code 23. The
    // second SITE line is a record of its own.
    EXPECT_EQ(m.siteRecords[0].residueCode[2], 3);
    EXPECT_EQ(m.siteRecords[0].seqNum[2], 106);
    EXPECT_EQ(m.siteRecords[0].residueCode[3], 23);
    EXPECT_EQ(m.siteRecords[1].seqNum[0], 305);
}

TEST(PdbReader, HeaderListsGrowPastTheirFirstCapacity) {
    std::string text;
    // 100 helices, more than the initial capacity of 30, so the record list must grow while the
    // file is read.
    for (int k = 0; k < 100; ++k) {
        char line[160];
        // Start residue k, end k + 5, class 1, and length 6 right-aligned in the last field.
        snprintf(line, sizeof line, "HELIX  %3d %3d ALA A %4d  ALA A %4d  1%36d\n", k, k, k,
                 k + 5, 6);
        text += line;
    }
    Loaded l;
    load(l, text);
    ASSERT_EQ(l.mol.helixRecordCount, 100);
    EXPECT_EQ(l.mol.helixRecords[99].seqNum[0], 99);
    EXPECT_EQ(l.mol.helixRecords[99].seqNum[1], 104);
}

TEST(PdbReader, CrLfFileReadsLikeLfFile) {
    std::string lf = seqresLine(1, 'A', 2, "ALA GLY") + "MODEL 1\n";
    std::string a = atomLine(1, " CA ", "ALA", 'A', 1, 1.5, 2, 3);
    // The repeated line a is read once in both files, so each file gives 2 atoms.
    lf += a + a + atomLine(2, " CA ", "GLY", 'B', 2, 4, 5, 6) + "ENDMDL\n";
    std::string crlf;
    // Every LF becomes CR LF. All fields must read the same, the B-factor at the line's end
    // included, which shows the CR is not read into the last field.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Loaded x, y;
    load(x, lf);
    load(y, crlf);
    ASSERT_EQ(x.mol.atomCount, 2);
    ASSERT_EQ(y.mol.atomCount, x.mol.atomCount);
    EXPECT_EQ(y.mol.models[0].lastSpan, x.mol.models[0].lastSpan);
    EXPECT_EQ(y.mol.seqresFilled, 2);
    for (int i = 0; i < 2; ++i) {
        const AtomRecord& p = x.mol.atoms[i];
        const AtomRecord& q = y.mol.atoms[i];
        EXPECT_EQ(std::string(p.name, 4), std::string(q.name, 4));
        EXPECT_EQ(p.chainId, q.chainId);
        EXPECT_EQ(p.insertionCode, q.insertionCode);
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.z, q.z);
        EXPECT_EQ(p.occupancy, q.occupancy);
        EXPECT_EQ(p.bFactor, q.bFactor);
    }
    EXPECT_FLOAT_EQ(y.mol.atoms[0].bFactor, 20.0f);
}

TEST(PdbReader, RestOfALongLineIsPassedOver) {
    std::string a = atomLine(1, " CA ", "ALA", 'A', 1, 1, 2, 3);
    // Dropping the newline lets the padding below continue on the same line.
    a.pop_back();
    // 254 characters of this line; what follows up to the line break, an ATOM record
    // included, belongs to the same line.
    std::string longLine = a + std::string(254 - a.size(), 'x') +
                           atomLine(2, " CB ", "ALA", 'A', 1, 7, 8, 9);
    // A 5000-character REMARK line is passed over whole, and the C atom after it is still read.
    std::string huge = "REMARK " + std::string(5000, 'y') + "\n";
    Loaded l;
    load(l, longLine + huge + atomLine(3, " C  ", "ALA", 'A', 1, 4, 4, 4));
    ASSERT_EQ(l.mol.atomCount, 2);
    EXPECT_FLOAT_EQ(l.mol.atoms[0].x, 1.0f);
    EXPECT_FLOAT_EQ(l.mol.atoms[1].x, 4.0f);

    // ATOM records run together on one line of 2 MB (beyond the reader's blocks), ended by
    // CR, LF or nothing: one atom, then the next line.
    std::string run;
    // 2u << 20 is 2,097,152 bytes; records without newlines are appended until the run reaches
    // that size.
    for (int k = 0; run.size() < (2u << 20); ++k) {
        std::string r = atomLine(k + 1, " CA ", "ALA", 'A', k + 1, 0, 0, 0);
        r.pop_back();
        run += r;
    }
    for (const char* end : {"\n", "\r", "\r\n", ""}) {
        SCOPED_TRACE(testing::PrintToString(end));
        Loaded r;
        load(r, run + end + (*end ? atomLine(9, " N  ", "GLY", 'B', 2, 5, 6, 7) : ""));
        // Only the run's first record is read. With a line end, the GLY N of serial 9 on the next
        // line is read as well; with "" the file ends inside the run and there is 1 atom.
        ASSERT_EQ(r.mol.atomCount, *end ? 2 : 1);
        EXPECT_EQ(r.mol.atoms[0].serial, 1);
        if (*end) {
            EXPECT_EQ(r.mol.atoms[1].serial, 9);
        }
    }

    // A line of exactly 254 characters is one line.
    Loaded exact;
    // 254 characters and then a newline: the next record starts a line of its own and is read.
    load(exact, a + std::string(254 - a.size(), ' ') + "\n" + atomLine(2, " CB ", "ALA", 'A', 1, 7, 8, 9));
    EXPECT_EQ(exact.mol.atomCount, 2);
}

TEST(PdbReader, BadInputGivesCleanResults) {
    // Empty file: loaded, no atoms, one empty model.
    Loaded empty;
    load(empty, "");
    ASSERT_TRUE(empty.ok);
    // Even an empty file leaves allocated atom and backup arrays, and model 0 with one empty span
    // (firstAtom -1).
    EXPECT_NE(empty.mol.atoms, nullptr);
    EXPECT_NE(empty.mol.atomBackup, nullptr);
    EXPECT_EQ(empty.mol.atomCount, 0);
    EXPECT_EQ(empty.mol.lastModel, 0);
    EXPECT_EQ(empty.mol.models[0].spans[0].firstAtom, -1);

    // Binary garbage with NULs, CRs and random bytes.
    std::mt19937 rng(7);
    std::string garbage;
    // The generator is seeded, so every run draws the same 200000 bytes.
    for (int k = 0; k < 200000; ++k) garbage += static_cast<char>(rng() & 0xff);
    garbage += "ATOM  \0\0\0 CA" + std::string(1, '\0') + "\n";
    Loaded g;
    load(g, garbage);
    EXPECT_TRUE(g.ok);
    expectSpansCoverAtoms(g.mol);

    // Random mixtures of record keywords and junk: every index stays in range.
    const char* heads[] = {"ATOM  ", "HETATM", "MODEL ", "ENDMDL", "SEQRES", "HELIX ", "SITE  ",
                           "SHEET ", "LINK  ", "TER   ", "SCALE9", "CISPEP"};
    std::string mix;
    for (int k = 0; k < 5000; ++k) {
        // 5000 lines, each a record keyword followed by 0 to 89 printable characters.
        mix += heads[rng() % 12];
        int n = rng() % 90;
        for (int c = 0; c < n; ++c) mix += static_cast<char>(32 + rng() % 95);
        mix += '\n';
    }
    Loaded x;
    load(x, mix);
    EXPECT_TRUE(x.ok);
    expectSpansCoverAtoms(x.mol);

    // Only waters; truncated last line without a line break.
    std::string waters;
    for (int k = 0; k < 5; ++k) waters += atomLine(k + 1, " O  ", "HOH", 'W', k + 1, k, 0, 0, ' ', "HETATM");
    // The last line has no line break and stops inside the x column, so no position can be read
    // from it.
    waters += "HETATM    6  O   HOH W   6       1.0";
    Loaded w;
    load(w, waters);
    ASSERT_EQ(w.mol.atomCount, 5);  // the cut line holds no position
    EXPECT_FLOAT_EQ(w.mol.atoms[4].x, 4.0f);
    EXPECT_EQ(w.mol.models[0].spans[0].lastAtom, 4);
    EXPECT_NE(w.output.find("1 atom lines skipped in "), std::string::npos) << w.output;
}

TEST(PdbReader, MoreChainSpansThanTheTableHolds) {
    std::string text = "MODEL 1\n";
    int serial = 0;
    // 1200 atoms alternating chains B and A change chain at every atom. The table holds 128 spans:
    // the first 127 get one atom each, and span 127 takes atoms 127 to 1199.
    for (int k = 0; k < 1200; ++k) text += atomLine(++serial, " CA ", "ALA", k % 2 ? 'A' : 'B', k, k, 0, 0);
    text += "ENDMDL\nMODEL 2\n";
    // In model 2 the pattern B, A, A still gives 200 chain runs in 300 atoms, more than 128, yet
    // the overflow message is printed only once for both models.
    for (int k = 0; k < 300; ++k) text += atomLine(++serial, " CA ", "ALA", k % 3 ? 'A' : 'B', k, k, 0, 0);
    text += "ENDMDL\n";
    Loaded l;
    load(l, text);
    Molecule& m = l.mol;
    ASSERT_EQ(m.atomCount, 1500);
    ASSERT_EQ(m.lastModel, 1);
    EXPECT_EQ(m.models[0].lastSpan, maxChainSpans - 1);
    EXPECT_EQ(m.models[0].spans[127].firstAtom, 127);
    EXPECT_EQ(m.models[0].spans[127].lastAtom, 1199);
    EXPECT_EQ(m.models[1].lastSpan, maxChainSpans - 1);
    EXPECT_EQ(m.models[1].spans[0].firstAtom, 1200);
    EXPECT_EQ(m.models[1].spans[127].lastAtom, 1499);
    EXPECT_EQ(count(l.output, "More than 128 chain spans"), 1);
    expectSpansCoverAtoms(m);
}

TEST(PdbReader, CoordinatesMatchStrtof) {
    // Numbers of every length the columns allow, compared with the C library's conversion.
    std::mt19937 rng(11);
    std::string text;
    std::vector<std::string> xs;
    for (int k = 0; k < 4000; ++k) {
        char number[32];
        // Numbers have one to six decimals and magnitudes up to 0.5 * 10^4. Every 50th is in
        // exponent form and every 77th has 12 decimals, wider than an 8-column field; at k = 0
        // both apply, and %.12f, written last, wins.
        int decimals = 1 + rng() % 6;
        double v = (static_cast<double>(rng()) / rng.max() - 0.5) * std::pow(10.0, rng() % 5);
        snprintf(number, sizeof number, "%.*f", decimals, v);
        if (k % 50 == 0) snprintf(number, sizeof number, "%.3e", v);
        if (k % 77 == 0) snprintf(number, sizeof number, "%.12f", v);
        xs.push_back(number);
        char line[160];
        // The number starts at column 31 whatever its width, followed by y and z in free format,
        // so x must be read as the whole number written there.
        snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %s 2.0 3.0", k % 99999, k % 9999,
                 number);
        // Occupancy and B-factor from column 55 on: the line runs past the coordinate columns.
        std::string padded = line;
        // Short lines are padded to column 54, so occupancy and B-factor start at column 55.
        if (padded.size() < 54) padded.resize(54, ' ');
        text += padded + "  1.00 20.00\n";
    }
    Loaded l;
    load(l, text);
    ASSERT_EQ(l.mol.atomCount, 4000);
    for (int k = 0; k < 4000; ++k) {
        float expected = std::strtof(xs[k].c_str(), nullptr);
        // The comparison is bit for bit, so the reader's x must round exactly as strtof does; -0.0
        // and 0.0 count as different.
        EXPECT_EQ(std::memcmp(&l.mol.atoms[k].x, &expected, sizeof(float)), 0) << xs[k];
    }
}

TEST(PdbReader, FileIdComesFromTheFileName) {
    TempDir dir;
    // fileId holds the first five characters of the file name, "1abc." here. The name "x" is
    // shorter and leaves a NUL after the x.
    std::string path = dir.write("1abc.pdb", atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0));
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    EXPECT_EQ(std::string(m.fileId, 5), "1abc.");
    path = dir.write("x", "");
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    EXPECT_EQ(m.fileId[0], 'x');
    EXPECT_EQ(m.fileId[1], '\0');
}

// ---- Real structures ----

TEST(PdbReaderRealFiles, Ubiquitin1ubq) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    StdoutCapture capture;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(m.atomCount, 660);
    int het = 0;
    // recordKind 2 marks HETATM lines.
    for (int i = 0; i < m.atomCount; ++i) het += m.atoms[i].recordKind == 2;
    EXPECT_EQ(het, 58);
    EXPECT_EQ(m.lastModel, 0);
    EXPECT_EQ(m.models[0].lastSpan, 0);
    // One model with one span holding all 660 atoms.
    EXPECT_EQ(m.models[0].spans[0].lastAtom, 659);
    EXPECT_EQ(m.seqresLastChain, 0);
    EXPECT_EQ(m.seqresCounts[0], 76);
    EXPECT_EQ(m.seqresFilled, 76);
    EXPECT_EQ(m.seqresCodes[0][0], 10);  // MET
    EXPECT_EQ(m.helixRecordCount, 2);
    EXPECT_EQ(m.sheetRecordCount, 5);
    EXPECT_TRUE(m.hasOrigx);
    EXPECT_TRUE(m.hasScale);
    const AtomRecord& first = m.atoms[0];
    EXPECT_EQ(std::string(first.name, 4), "N   ");
    EXPECT_EQ(first.residueCode, 10);
    EXPECT_EQ(first.residueNumber, 1);
    EXPECT_FLOAT_EQ(first.x, 27.34f);
    EXPECT_EQ(m.atoms[1].atomKind, AtomKind::Ca);
}

TEST(PdbReaderRealFiles, ProteaseDimer1hpv) {
    REQUIRE_SHARED_DATA("1hpv.pdb");
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1hpv.pdb").c_str()));
    EXPECT_EQ(m.atomCount, 1631);
    const ModelRecord& model = m.models[0];
    ASSERT_EQ(model.lastSpan, 2);
    EXPECT_EQ(model.spans[0].chainId, 'A');
    EXPECT_EQ(model.spans[0].lastAtom, 757);
    EXPECT_EQ(model.spans[1].chainId, 'B');
    EXPECT_EQ(model.spans[1].firstAtom, 758);
    EXPECT_EQ(model.spans[2].chainId, ' ');
    EXPECT_EQ(model.spans[2].firstAtom, 1516);
    EXPECT_EQ(model.spans[2].lastAtom, 1630);
    EXPECT_EQ(m.seqresLastChain, 1);
    EXPECT_EQ(m.seqresFilled, 99);
    EXPECT_EQ(m.sheetRecordCount, 19);
    expectSpansCoverAtoms(m);
}

TEST(PdbReaderRealFiles, NmrEnsemble1d3z) {
    REQUIRE_SHARED_DATA("1d3z.pdb");
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1d3z.pdb").c_str()));
    EXPECT_EQ(m.atomCount, 12310);
    ASSERT_EQ(m.lastModel, 9);
    for (int mi = 0; mi < 10; ++mi) {
        EXPECT_EQ(m.models[mi].lastSpan, 0);
        // Each of the ten models holds 1231 atoms in a single span.
        EXPECT_EQ(m.models[mi].spans[0].firstAtom, 1231 * mi);
        EXPECT_EQ(m.models[mi].spans[0].lastAtom, 1231 * mi + 1230);
    }
    int hydrogens = 0;
    // Hydrogens are counted in the first model only.
    for (int i = 0; i < 1231; ++i)
        hydrogens += m.atoms[i].atomKind == AtomKind::H || m.atoms[i].atomKind == AtomKind::OtherH;
    EXPECT_GT(hydrogens, 500);
}

TEST(PdbReaderRealFiles, DnaWithOneLetterNames1zff) {
    REQUIRE_SHARED_DATA("1zff.ent");
    Molecule m;
    StdoutCapture capture;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1zff.ent").c_str()));
    // SEQRES keeps amino-acid and unknown codes: C, G, A and T are nucleotides and passed
    // over, so the three blank names of the line find the chain incomplete.
    EXPECT_EQ(capture.finish(), "Empty but not end1\nEmpty but not end1\nEmpty but not end1\n");
    EXPECT_EQ(m.seqresFilled, 0);
    EXPECT_EQ(m.atomCount, 202);
    EXPECT_EQ(m.models[0].lastSpan, 0);
    int a = 0, c = 0, g = 0, t = 0;
    for (int i = 0; i < m.atomCount; ++i) {
        const AtomRecord& r = m.atoms[i];
        std::string name(r.residueName, 3);
        // A name counts only when it got the expected code. The total must reach all 202 atoms, so
        // every atom is an A, C, G or T with its code.
        if (name == "  A") a += r.residueCode == ResidueCode::A;
        if (name == "  C") c += r.residueCode == ResidueCode::C;
        if (name == "  G") g += r.residueCode == ResidueCode::G;
        if (name == "  T") t += r.residueCode == ResidueCode::Dt;  // one-letter thymidine
    }
    EXPECT_GT(a, 0);
    EXPECT_GT(c, 0);
    EXPECT_GT(g, 0);
    EXPECT_GT(t, 0);
    EXPECT_EQ(a + c + g + t, 202);
}

// ---- Two-character chain ids, hybrid-36 numbers, unusable values, failed opens ----

namespace {

// The same line with columns first .. first + text length - 1 (1-based) replaced.
std::string withColumns(std::string line, int first, const std::string& text) {
    // Overwrites as many characters as text holds, starting at column first counted from 1:
    // withColumns(line, 21, "L") sets column 21.
    line.replace(first - 1, text.size(), text);
    return line;
}

}  // namespace

TEST(PdbReader, TwoCharacterChainIdsOpenSpansOnEitherColumn) {
    // Chains "A", "LA", "A", "LB": column 22 alone would see A, A, A, B.
    struct Atom {
        char prefix, chain;
    } atoms[] = {{' ', 'A'}, {' ', 'A'}, {'L', 'A'}, {'L', 'A'}, {' ', 'A'}, {'L', 'B'}};
    // SEQRES for chain LA (prefix in column 11), then A, then LB: three chains, indices 0, 1 and
    // 2.
    std::string text = withColumns(seqresLine(1, 'A', 2, "ALA ALA"), 11, "L") +
                       seqresLine(1, 'A', 2, "ALA ALA") +
                       withColumns(seqresLine(1, 'B', 1, "GLY"), 11, "L");
    int serial = 0;
    for (const Atom& a : atoms) {
        ++serial;
        text += withColumns(atomLine(serial, " CA ", "ALA", a.chain, serial, serial, 0, 0), 21,
                            std::string(1, a.prefix));
    }
    Loaded l;
    load(l, text);
    ASSERT_TRUE(l.ok);
    const Molecule& m = l.mol;
    ASSERT_EQ(m.atomCount, 6);
    const int spanFirst[] = {0, 2, 4, 5};
    ASSERT_EQ(m.models[0].lastSpan, 3);
    for (int s = 0; s < 4; ++s) {
        const ChainSpan& span = m.models[0].spans[s];
        EXPECT_EQ(span.firstAtom, spanFirst[s]) << s;
        EXPECT_EQ(span.chainId, atoms[spanFirst[s]].chain) << s;
        EXPECT_EQ(span.chainPrefix, atoms[spanFirst[s]].prefix) << s;
    }
    expectSpansCoverAtoms(m);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.atoms[i].chainId, atoms[i].chain) << "the one-character id stays column 22";
        EXPECT_EQ(m.atoms[i].chainPrefix, atoms[i].prefix);
    }
    // SEQRES: "LA" and "A" are two chains, each with its two residues.
    ASSERT_EQ(m.seqresLastChain, 2);
    EXPECT_EQ(m.seqresChainIds[0], 'A');
    EXPECT_EQ(m.seqresChainPrefixes[0], 'L');
    EXPECT_EQ(m.seqresChainIds[1], 'A');
    EXPECT_EQ(m.seqresChainPrefixes[1], ' ');
    EXPECT_EQ(m.seqresCounts[1], 2);
    // LA and A are kept apart, so neither two-residue chain receives four names.
    EXPECT_EQ(count(l.output, "Too many amino"), 0) << l.output;
}

// A full-width hybrid-36 field is read in base 36 and shifted to follow the largest decimal. For
// width 5, "A0000" is 10 * 36^4 in base 36; minus 10 * 36^4 plus 100000 gives 100000. For width 4,
// "A00Z" gives 10000 + 35 = 10035.
TEST(PdbReader, Hybrid36SerialAndResidueNumbers) {
    struct Case {
        const char* serialField;  // columns 7-11
        const char* numberField;  // columns 23-26
        int serial, number;
    } cases[] = {
        {"99999", "9999", 99999, 9999},        // the largest decimals
        {"A0000", "A000", 100000, 10000},      // the first hybrid-36 values
        {"A0001", "A00Z", 100001, 10035},
        {"AZZZZ", "B000", 1779615, 56656},
        {"ZZZZZ", "ZZZZ", 43770015, 1223055},  // the last upper-case values
        {"a0000", "a000", 43770016, 1223056},  // lower case follows
        {"zzzzz", "zzzz", 87440031, 2436111},
        {"    7", "  -3", 7, -3},              // decimals as before
        {"  A00", " A00", 0, 0},               // not full width: decimals, as before
        {"1A000", "1A00", 1, 1},
        {"Aa000", "aA00", 0, 0},               // mixed case is no hybrid-36 number
        {"-1234", "-999", -1234, -999},
    };
    std::string text;
    int k = 0;
    for (const Case& c : cases) {
        std::string line = atomLine(1, " CA ", "ALA", 'A', 1, k++, 0, 0);
        // Columns 7-11 and 23-26 are overwritten in place. The x coordinate k makes each line
        // differ from the one before, so no line is dropped as a repeat.
        line = withColumns(withColumns(line, 7, c.serialField), 23, c.numberField);
        text += line;
    }
    // Residue numbers of the header records are read the same way.
    text += "HELIX    1   1 ALA A A001  ALA A 9999  1                                  10\n";
    Loaded l;
    load(l, text);
    ASSERT_EQ(l.mol.atomCount, k);
    for (int i = 0; i < k; ++i) {
        SCOPED_TRACE(cases[i].serialField);
        EXPECT_EQ(l.mol.atoms[i].serial, cases[i].serial);
        EXPECT_EQ(l.mol.atoms[i].residueNumber, cases[i].number);
    }
    ASSERT_EQ(l.mol.helixRecordCount, 1);
    EXPECT_EQ(l.mol.helixRecords[0].seqNum[0], 10001);
    EXPECT_EQ(l.mol.helixRecords[0].seqNum[1], 9999);
}

TEST(PdbReader, AtomsWithUnusableCoordinatesAreSkippedWithOneMessage) {
    // The head fills columns 1-30, so each case's text starts at column 31, the x column.
    const std::string head = "ATOM  %5d  CA  ALA A%4d    ";
    struct Case {
        const char* coordinates;  // from column 31 on
        bool kept;
        float x, y, z;
    } cases[] = {
        {"     inf   2.000   3.000", false, 0, 0, 0},
        {"  12.500  -2.250   3.000", true, 12.5f, -2.25f, 3.0f},
        {"     nan   2.000   3.000", false, 0, 0, 0},
        {"   1.000    -inf   3.000", false, 0, 0, 0},
        {"   1.000   2.000     NAN", false, 0, 0, 0},
        {"********   2.000   3.000", false, 0, 0, 0},   // overflow mark of a writer
        {"   1.000 *******   3.000", false, 0, 0, 0},
        {" 1.0e+30   2.000   3.000", false, 0, 0, 0},   // beyond any 8-column field
        {" 1.0e+40   2.000   3.000", false, 0, 0, 0},   // beyond float
        {"123456789.0   2.000   3.000", false, 0, 0, 0},
        {" 1.5e+02   2.000   3.000", true, 150.0f, 2.0f, 3.0f},  // read as before
        {"1234.567-1234.567 999.999", true, 1234.567f, -1234.567f, 999.999f},
        {"   4.000   5.000           1.00 20.00", true, 4.0f, 5.0f, 1.0f},  // free format
        {"   4.000   5.000", false, 0, 0, 0},           // cut before the z column
        {"   4.000   5.000   6.0", false, 0, 0, 0},     // cut in the z column
        {"   4.000   5.000   6.000", true, 4.0f, 5.0f, 6.0f},
        {"", false, 0, 0, 0},
    };
    std::string text;
    int serial = 0;
    for (const Case& c : cases) {
        char line[160];
        ++serial;
        snprintf(line, sizeof line, (head + "%s\n").c_str(), serial, serial, c.coordinates);
        text += line;
    }
    Loaded l;
    load(l, text);
    ASSERT_TRUE(l.ok);
    const Molecule& m = l.mol;
    int stored = 0;
    for (int k = 0; k < serial; ++k) {
        const Case& c = cases[k];
        if (!c.kept) continue;
        ASSERT_LT(stored, m.atomCount);
        const AtomRecord& a = m.atoms[stored++];
        SCOPED_TRACE(c.coordinates);
        EXPECT_EQ(a.serial, k + 1);
        EXPECT_FLOAT_EQ(a.x, c.x);
        EXPECT_FLOAT_EQ(a.y, c.y);
        EXPECT_FLOAT_EQ(a.z, c.z);
    }
    EXPECT_EQ(m.atomCount, stored);
    EXPECT_EQ(m.models[0].spans[0].firstAtom, 0) << "the skipped first atom opens no span";
    expectSpansCoverAtoms(m);
    // Nine lines hold no usable coordinates (infinities, NaNs, overflow marks, values too large),
    // and three end before column 54. Each group gets one message, two output lines in all.
    EXPECT_EQ(count(l.output, "9 atoms skipped in "), 1) << l.output;
    EXPECT_EQ(count(l.output, "3 atom lines skipped in "), 1) << l.output;
    EXPECT_NE(l.output.find("the line ends before its coordinates do (columns 31-54)\n"),
              std::string::npos);
    EXPECT_EQ(count(l.output, "\n"), 2) << l.output;
}

TEST(PdbReader, FailedOpenSaysWhyAndChangesNothing) {
    // A binary head containing NUL bytes, placed before a valid atom line. openPdbFile must refuse
    // the file as not text rather than read the atom.
    std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    binary += atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0);
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty.pdb", "", "PDB file holds no atoms "},
        {"header.pdb", "HEADER    NOTHING\n" + seqresLine(1, 'A', 1, "ALA"), "PDB file holds no atoms "},
        {"text.pdb", "not a structure\n", "PDB file holds no atoms "},
        {"nan.pdb", withColumns(atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0), 31, "     nan"),
         "PDB file holds no atoms "},
        {"image.pdb", binary, "PDB file is not a text file "},
    };
    Molecule m;
    TempDir dir;
    {
        StdoutCapture quiet;
        // A good file is opened and its residue table built, so every refused open below can be
        // checked against its atoms, residues, file id and SEQRES.
        ASSERT_TRUE(m.openPdbFile(dir.write("good.pdb", seqresLine(1, 'A', 2, "ALA GLY") +
                                                            atomLine(1, " CA ", "ALA", 'A', 1, 1, 2, 3))
                                      .c_str()));
    }
    m.buildResidueTable(0, -1, 3);
    const AtomRecord* atoms = m.atoms;
    const ResidueRecord* residues = m.residues;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.text);
        StdoutCapture capture;
        EXPECT_FALSE(m.openPdbFile(path.c_str()));
        const std::string out = capture.finish();
        EXPECT_NE(out.find(std::string(c.message) + path + "\n"), std::string::npos) << out;
        EXPECT_EQ(m.atoms, atoms);
        EXPECT_EQ(m.atomCount, 1);
        EXPECT_FLOAT_EQ(m.atoms[0].z, 3.0f);
        EXPECT_EQ(m.residues, residues);
        EXPECT_EQ(m.residueCount, 1);
        EXPECT_EQ(std::string(m.fileId, 5), "good.");
        EXPECT_EQ(m.seqresLastChain, 0);
        EXPECT_EQ(m.seqresCounts[0], 2);
    }
    // The tolerant reader still takes a header-only file (SEQRES and header records).
    StdoutCapture quiet;
    // Unlike openPdbFile, readPdbFile accepts the header-only file and replaces the molecule: no
    // atoms and one SEQRES chain of 1.
    EXPECT_TRUE(m.readPdbFile(dir.file("header.pdb").c_str()));
    EXPECT_EQ(m.atomCount, 0);
    EXPECT_EQ(m.seqresCounts[0], 1);
}

// A large assembly made of copies of a real structure, as files of more than 99,999 atoms
// and 9,999 residues are written: the copies after the first carry two-character chain ids
// (column 21 a letter), serial and residue numbers run on in hybrid-36, and each copy is
// moved 150 A along x.
TEST(PdbReaderRealFiles, LargeAssemblyWithTwoCharacterChainsAndHybrid36) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    const std::string source = testsupport::sharedData("3o21.pdb");
    Molecule single;
    {
        StdoutCapture quiet;
        ASSERT_TRUE(single.openPdbFile(source.c_str()));
    }
    std::vector<std::string> lines;
    {
        std::FILE* f = std::fopen(source.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, f)) lines.push_back(buffer);
        std::fclose(f);
    }
    // For v = 100000 and width 5: decimalEnd is 100000 and place is 36^4, so v becomes 10 * 36^4,
    // whose five base-36 digits are "A0000".
    auto hybrid36 = [](long long v, int width) {
        long long decimalEnd = 1;
        for (int k = 0; k < width; ++k) decimalEnd *= 10;
        if (v < decimalEnd) {
            char s[16];
            snprintf(s, sizeof s, "%*lld", width, v);
            return std::string(s);
        }
        long long place = 1;
        for (int k = 1; k < width; ++k) place *= 36;
        v = v - decimalEnd + 10 * place;
        std::string s;
        for (int k = 0; k < width; ++k, v /= 36) s.insert(s.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
        return s;
    };
    // Copy k raises serial numbers by k * maxSerial, residue numbers by k * 1250, and x by k * 150
    // A.
    const int copies = 9, residueShift = 1250;
    const float xShift = 150.0f;
    int maxSerial = 0;
    // Shifting serials by the largest serial of the single structure keeps the copies' serial
    // ranges from overlapping.
    for (int a = 0; a < single.atomCount; ++a) maxSerial = std::max(maxSerial, single.atoms[a].serial);
    std::string text;
    for (int k = 0; k < copies; ++k)
        for (const std::string& l : lines) {
            if (l.compare(0, 6, "ATOM  ") != 0 && l.compare(0, 6, "HETATM") != 0) continue;
            // The line end is removed and the line padded to 80 columns, so every column replaced
            // below exists.
            std::string line = l.substr(0, l.find_first_of("\r\n"));
            line.resize(80, ' ');
            const int serial = std::atoi(line.substr(6, 5).c_str()) + k * maxSerial;
            const int number = std::atoi(line.substr(22, 4).c_str()) + k * residueShift;
            char x[16];
            snprintf(x, sizeof x, "%8.3f", std::atof(line.substr(30, 8).c_str()) + k * xShift);
            line = withColumns(line, 7, hybrid36(serial, 5));
            // Copy 0 keeps a blank column 21; copies 1 to 8 get prefixes A to H.
            line = withColumns(line, 21, std::string(1, k == 0 ? ' ' : static_cast<char>('A' + k - 1)));
            line = withColumns(line, 23, hybrid36(number, 4));
            line = withColumns(line, 31, x);
            text += line + "\n";
        }
    TempDir dir;
    const std::string path = dir.write("assembly.pdb", text);
    Molecule m;
    StdoutCapture capture;
    ASSERT_TRUE(m.openPdbFile(path.c_str()));
    // The steps after reading run on the whole assembly, and their messages are captured for the
    // checks at the end.
    m.computeBoundingBox(0, m.atomCount - 1);
    m.buildResidueTable(0, -1, 3);
    m.detectBonds(-1, -1);
    m.ensureSpline();
    const std::string out = capture.finish();

    const int n = single.atomCount;
    ASSERT_EQ(m.atomCount, copies * n);
    // The last atom's serial and residue number both need hybrid-36 to fit their columns.
    EXPECT_GT(m.atoms[m.atomCount - 1].serial, 99999);
    EXPECT_GT(m.atoms[m.atomCount - 1].residueNumber, 9999);
    for (int k = 0; k < copies; ++k)
        for (int a = 0; a < n; ++a) {
            const AtomRecord& got = m.atoms[k * n + a];
            const AtomRecord& want = single.atoms[a];
            ASSERT_EQ(got.serial, want.serial + k * maxSerial) << k << " " << a;
            ASSERT_EQ(got.residueNumber, want.residueNumber + k * residueShift) << k << " " << a;
            ASSERT_EQ(got.chainId, want.chainId);
            ASSERT_EQ(got.chainPrefix, k == 0 ? ' ' : 'A' + k - 1);
        }
    // Every copy keeps the spans of the single structure: no span joins two copies.
    const ModelRecord& one = single.models[0];
    // There are nine times as many spans as in the single structure, and each copy's spans are
    // shifted by k * n atoms.
    ASSERT_EQ(m.models[0].lastSpan + 1, copies * (one.lastSpan + 1));
    for (int k = 0; k < copies; ++k)
        for (int s = 0; s <= one.lastSpan; ++s) {
            const ChainSpan& got = m.models[0].spans[k * (one.lastSpan + 1) + s];
            EXPECT_EQ(got.firstAtom, one.spans[s].firstAtom + k * n);
            EXPECT_EQ(got.lastAtom, one.spans[s].lastAtom + k * n);
            EXPECT_EQ(got.chainId, one.spans[s].chainId);
        }
    // The residues of the copies stay apart, and the disulfides of each copy are bonded.
    {
        StdoutCapture quiet;
        // Built here so that one copy's residue count can be compared with the assembly's.
        single.buildResidueTable(0, -1, 3);
    }
    EXPECT_EQ(m.residueCount, copies * single.residueCount);
    int disulfides = 0;
    for (int b = 0; b < m.bondCount; ++b)
        disulfides += m.atoms[m.bonds[2 * b]].atomKind == AtomKind::S &&
                      m.atoms[m.bonds[2 * b + 1]].atomKind == AtomKind::S;
    // Bonds between two sulfur atoms: four per copy.
    EXPECT_EQ(disulfides, copies * 4);
    // Thousands of waters without CA: each message ten times, then one line for the rest.
    EXPECT_LE(count(out, "\n"), 30) << out.substr(0, 2000);
    EXPECT_EQ(count(out, "no ca atom in res "), 10);
    EXPECT_EQ(count(out, "more \"eliminate the res\"\n"), 1);
}

// ---- Element, charge and cell; the shared files field by field -----------------------------

TEST(PdbReader, ElementChargeAndCellColumns) {
    const std::string base = atomLine(1, " CA ", "ALA", 'A', 1, 1, 2, 3);
    struct Case {
        const char* columns77To80;  // "" for a line that ends at column 66
        const char* element;
        const char* charge;
    } cases[] = {
        {" C  ", " C", "  "}, {"FE3+", "FE", "3+"}, {"Zn2+", "Zn", "2+"}, {"C   ", "C ", "  "},
        {" O1-", " O", "1-"}, {"", "  ", "  "},     {" 186", "  ", "  "},  // old line numbers
        {"  2+", "  ", "2+"}, {" C+2", " C", "  "}, {"1HPV", "  ", "  "},
    };
    // Two CRYST1 lines: only the first is kept, with its trailing blanks removed.
    std::string text = "CRYST1   50.840   42.770   28.950  90.00  90.00  90.00 P 21 21 21    4   \n"
                       "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1\n";
    for (const Case& c : cases) {
        std::string line = base.substr(0, 66);
        // The atom line is cut at column 66. Cases with text add 10 blanks (columns 67-76) and
        // then columns 77-80.
        if (*c.columns77To80) line += std::string(10, ' ') + c.columns77To80;
        text += line + "\n";
    }
    Loaded l;
    load(l, text);
    ASSERT_EQ(l.mol.atomCount, int(std::size(cases)));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].columns77To80);
        EXPECT_EQ(std::string(l.mol.atoms[k].element, 2), cases[k].element);
        EXPECT_EQ(std::string(l.mol.atoms[k].charge, 2), cases[k].charge);
        // fileChainId keeps the chain of column 22, which is A on every line.
        EXPECT_EQ(l.mol.atoms[k].fileChainId, 'A');
    }
    // The first CRYST1 line, without its trailing blanks.
    EXPECT_STREQ(l.mol.cryst1Record,
                 "CRYST1   50.840   42.770   28.950  90.00  90.00  90.00 P 21 21 21    4");
    Loaded none;
    load(none, base);
    // Without a CRYST1 line the stored record is the empty string.
    EXPECT_STREQ(none.mol.cryst1Record, "");
}

// Every field the reader filled before element, charge and cell were kept, compared with the
// values the reader gave before the alternate-location, cut-line and long-line rules (the
// digests were taken from that reader): the shared files read exactly as they did.
TEST(PdbReaderRealFiles, SharedFilesReadFieldByFieldAsBefore) {
    struct File {
        const char* name;
        uint64_t digest;
    } files[] = {
        {"1d3z.pdb", 0x6cb8cea4ba9bb001ULL},  {"1hpv.pdb", 0x77ab7111da3a872cULL},
        {"1ubq.pdb", 0xb2a6db1ed1537be1ULL},  {"3o21.pdb", 0x0e7a5c48f973755fULL},
        {"offset_model.pdb", 0xe1f8468cc0561fcbULL}, {"1zff.ent", 0xf0d9bd9784a766dfULL},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        // A missing shared file skips only its own digest; the other files are still checked.
        if (!testsupport::haveSharedData(f.name)) continue;
        Molecule m;
        StdoutCapture capture;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData(f.name).c_str()));
        // Earlier SEQRES chains are taken as full in the text: none may be short.
        EXPECT_EQ(count(capture.finish(), "Not equal as aclaimed"), 0);
        // The digest is FNV-1a of readerFieldsText, so a change to any listed field of any record
        // changes it.
        EXPECT_EQ(testsupport::fnv1a64(testsupport::readerFieldsText(m)), f.digest);
    }
}

// The atoms kept are gemmi's first conformers, for the shared files and for a residue whose
// second conformers come after its other atoms and at the end of the chain.
TEST(PdbReaderRealFiles, AtomCountsAreGemmisFirstConformers) {
    // The test is skipped unless /usr/bin/python3 can import gemmi.
    if (std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with gemmi is not installed";
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"1ubq.pdb", "1hpv.pdb", "1d3z.pdb", "1zff.ent", "3o21.pdb",
                             "offset_model.pdb"}) {
        if (!testsupport::haveSharedData(name)) continue;
        // Columns 73-80 are cut: 1hpv holds line numbers there, which gemmi refuses.
        std::string text;
        std::FILE* f = std::fopen(testsupport::sharedData(name).c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, f)) {
            std::string l(buffer);
            l = l.substr(0, l.find_first_of("\r\n"));
            // Only columns 1-72 are kept, and gemmi and load both read this cut text.
            text += l.substr(0, 72) + "\n";
        }
        std::fclose(f);
        paths.push_back(dir.write(name, text));
    }
    // Residue 2 has conformers A and B of CA, CB and OG in turn, then C of CA and B of OG
    // again after residue 3.
    struct Line {
        const char* name;
        int residue;
        char altLoc;
    } lines[] = {{" N  ", 1, ' '}, {" CA ", 1, ' '}, {" N  ", 2, ' '}, {" CA ", 2, 'A'},
                 {" CA ", 2, 'B'}, {" CB ", 2, 'A'}, {" CB ", 2, 'B'}, {" OG ", 2, 'A'},
                 {" OG ", 2, 'B'}, {" N  ", 3, ' '}, {" CA ", 3, ' '}, {" CA ", 2, 'C'},
                 {" OG ", 2, 'B'}};
    std::string conformers;
    int serial = 0;
    for (const Line& l : lines) {
        ++serial;
        conformers += atomLine(serial, l.name, "SER", 'A', l.residue, serial, 0, 0, l.altLoc);
    }
    paths.push_back(dir.write("conformers.pdb", conformers));

    std::string arguments;
    for (const std::string& p : paths) arguments += " '" + p + "'";
    // Python prints one count per file in argument order, and the counts are read back in the same
    // order as paths.
    const std::string counts = testsupport::runPython3(
        "import sys, gemmi\n"
        "for p in sys.argv[1:]:\n"
        "    st = gemmi.read_structure(p)\n"
        "    st.remove_alternative_conformations()\n"
        "    print(sum(len(r) for m in st for ch in m for r in ch))\n",
        arguments);
    std::istringstream in(counts);
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        int expected = -1;
        in >> expected;
        Loaded l;
        load(l, testsupport::readFile(p));
        // The atom count must equal gemmi's count after alternative conformations are removed.
        EXPECT_EQ(l.mol.atomCount, expected);
    }
}
