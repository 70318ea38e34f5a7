// Transcription checks of the constant tables.
#include "numerics/molecular_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace mt = MolecularTables;

namespace {

// Expected colours are held as int, so they are written as plain numbers and compared with the
// table's uint8_t bytes after integer promotion.
struct Rgb {
    int r, g, b;
};

// Compares only the first three bytes of a row; where a table has a fourth byte, the caller checks
// it separately, as the chain palette test does.
void expectRgb(const uint8_t* got, Rgb want, const std::string& what) {
    EXPECT_EQ(got[0], want.r) << what;
    EXPECT_EQ(got[1], want.g) << what;
    EXPECT_EQ(got[2], want.b) << what;
}

// One expected row across all the per-residue tables; code is the index used into each of them.
struct ResidueRow {
    int code;
    char letter;
    const char* name;
    const char* sideChainEnd;
    Rgb shapely;
    Rgb amino;
    int polarity, acidity, charge, volume;
    double hydropathy;
};

// One row per residue code, in the layout of the reference table.
const ResidueRow residueRows[] = {
    {0, 'A', "ALA", "   ", {140, 255, 140}, {200, 200, 200}, 0, 0, 1, 67, 1.8},
    {1, 'C', "CYS", "SG ", {255, 255, 112}, {230, 230, 0}, 0, 0, 1, 86, 2.5},
    {2, 'D', "ASP", "OD2", {160, 0, 66}, {230, 10, 10}, 1, 1, 2, 91, -3.5},
    {3, 'E', "GLU", "OE2", {102, 0, 0}, {230, 10, 10}, 1, 1, 2, 109, -3.5},
    {4, 'F', "PHE", "CZ ", {83, 76, 82}, {50, 50, 170}, 0, 0, 1, 135, 2.8},
    {5, 'G', "GLY", "   ", {255, 255, 255}, {235, 235, 235}, 0, 0, 1, 48, -0.4},
    {6, 'H', "HIS", "NE2", {112, 112, 255}, {130, 130, 210}, 1, 2, 0, 118, -3.2},
    {7, 'I', "ILE", "CD1", {0, 76, 0}, {15, 130, 15}, 0, 0, 1, 124, 4.5},
    {8, 'K', "LYS", "NZ ", {71, 71, 184}, {20, 90, 255}, 1, 3, 0, 135, -3.9},
    {9, 'L', "LEU", "CD2", {69, 94, 69}, {15, 130, 15}, 0, 0, 1, 124, 3.8},
    {10, 'M', "MET", "CE ", {184, 160, 66}, {230, 230, 0}, 0, 0, 1, 124, 1.9},
    {11, 'N', "ASN", "ND2", {255, 124, 112}, {0, 220, 220}, 1, 0, 1, 96, -3.5},
    {12, 'P', "PRO", "CD ", {82, 82, 82}, {220, 150, 130}, 0, 0, 1, 90, -1.6},
    {13, 'Q', "GLN", "NE2", {255, 76, 76}, {0, 220, 220}, 1, 0, 1, 114, -3.5},
    {14, 'R', "ARG", "NH2", {0, 0, 124}, {20, 90, 255}, 1, 4, 0, 148, -4.5},
    {15, 'S', "SER", "OG ", {255, 112, 66}, {250, 150, 0}, 1, 0, 1, 73, -0.8},
    {16, 'T', "THR", "CG2", {184, 76, 0}, {250, 150, 0}, 1, 0, 1, 93, -0.7},
    {17, 'V', "VAL", "CG2", {255, 140, 255}, {15, 130, 15}, 0, 0, 1, 105, 4.2},
    {18, 'W', "TRP", "CH2", {79, 70, 0}, {180, 90, 180}, 0, 0, 1, 163, -0.9},
    {19, 'Y', "TYR", "OH ", {140, 112, 76}, {50, 50, 170}, 1, 0, 1, 141, -1.3},
    {20, 'J', "XLE", "   ", {255, 0, 255}, {190, 160, 110}, 0, 0, 1, 120, 0.0},
    {21, 'B', "ASX", "   ", {255, 0, 255}, {255, 105, 180}, 0, 0, 1, 120, 0.0},
    {22, 'Z', "GLX", "   ", {255, 0, 255}, {255, 105, 180}, 0, 0, 1, 120, 0.0},
    {23, 'X', "UNK", "   ", {255, 0, 255}, {190, 160, 110}, 0, 0, 1, 120, 0.0},
    {24, 'X', "XAA", "   ", {255, 0, 255}, {190, 160, 110}, 0, 0, 1, 120, 0.0},
    {25, 'U', "SEC", "   ", {255, 0, 255}, {190, 160, 110}, 0, 0, 1, 120, 0.0},
};

}  // namespace

TEST(MolecularTables, ResidueRows) {
    // Asserted first, so the loop never indexes past the tables when the row list and
    // residueTableSize disagree.
    ASSERT_EQ(sizeof(residueRows) / sizeof(residueRows[0]), size_t(mt::residueTableSize));
    // Codes 23 and 24 share the letter X, so the string holds it twice; the strlen check confirms
    // the string has exactly as many letters as the table size.
    EXPECT_STREQ(mt::residueLetters, "ACDEFGHIKLMNPQRSTVWYJBZXXU");
    EXPECT_EQ(std::strlen(mt::residueLetters), size_t(mt::residueTableSize));
    for (const ResidueRow& row : residueRows) {
        const int c = row.code;
        const std::string what = std::string("residue ") + row.name;
        EXPECT_EQ(mt::residueLetters[c], row.letter) << what;
        EXPECT_STREQ(mt::residueNames[c], row.name) << what;
        // Names are padded with spaces to three characters and are blank for residues with no
        // entry, so the padding is part of what is compared.
        EXPECT_STREQ(mt::sideChainEndAtoms[c], row.sideChainEnd) << what;
        expectRgb(mt::shapelyColors[c], row.shapely, what + " shapely");
        expectRgb(mt::aminoColors[c], row.amino, what + " amino");
        EXPECT_EQ(mt::polarity[c], row.polarity) << what;
        EXPECT_EQ(mt::acidity[c], row.acidity) << what;
        EXPECT_EQ(mt::charge[c], row.charge) << what;
        EXPECT_EQ(mt::residueVolumes[c], row.volume) << what;
        // EXPECT_DOUBLE_EQ allows a few units in the last place, enough for these decimal literals
        // to match when written the same way.
        EXPECT_DOUBLE_EQ(mt::hydropathy[c], row.hydropathy) << what;
    }
}

TEST(MolecularTables, KyteDoolittleExtremesAndSign) {
    // The most hydrophobic residue is isoleucine, the most hydrophilic arginine.
    double maxValue = -100, minValue = 100;
    // Starting bounds of ±100 lie beyond every entry, so code 0 sets both, and strict comparisons
    // keep the first code on a tie. With these rows, the maximum is 4.5 at code 7 and the minimum
    // is -4.5 at code 14.
    int maxCode = -1, minCode = -1;
    for (int c = 0; c < mt::standardResidueCount; c++) {
        if (mt::hydropathy[c] > maxValue) maxValue = mt::hydropathy[c], maxCode = c;
        if (mt::hydropathy[c] < minValue) minValue = mt::hydropathy[c], minCode = c;
    }
    EXPECT_STREQ(mt::residueNames[maxCode], "ILE");
    EXPECT_STREQ(mt::residueNames[minCode], "ARG");
    // Exactly the eight classic hydrophobic residues are positive.
    std::string positive;
    for (int c = 0; c < mt::standardResidueCount; c++)
        if (mt::hydropathy[c] > 0) positive += mt::residueLetters[c];
    // Letters are gathered in code order, so the expected string lists them in that order.
    EXPECT_EQ(positive, "ACFILMV");
}

TEST(MolecularTables, NucleotideAndAtomNames) {
    // Nucleotide names are right-aligned in three characters, so the leading spaces are part of
    // each expected string.
    const char* nucleotides[] = {" DA", " DG", " DC", " DT", "  A", "  G", "  C", "  U"};
    for (int i = 0; i < mt::nucleotideCount; i++) EXPECT_STREQ(mt::nucleotideNames[i], nucleotides[i]) << i;

    // Names are separated by whitespace and given in table order, so reading them back one at a
    // time yields each index.
    const char* atoms =
        "C CA CB CD CD1 CD2 CE CE1 CE2 CE3 CG CG1 CG2 CH2 CZ CZ2 CZ3 N ND1 ND2 NE NE1 NE2 NH1 "
        "NH2 NZ O OD1 OD2 OE1 OE2 OG OG1 OH SG SD";
    std::istringstream in(atoms);
    std::string name;
    int i = 0;
    for (; in >> name; i++) {
        // Stops the test before atomNames is indexed past its count if the list names more atoms
        // than the table holds.
        ASSERT_LT(i, mt::atomNameCount);
        EXPECT_STREQ(mt::atomNames[i], name.c_str()) << i;
        // NUL padding to the full width.
        for (size_t k = name.size(); k < 8; k++) EXPECT_EQ(mt::atomNames[i][k], '\0') << i;
    }
    // Equal counts show that the list and the table cover each other. The ordering check that
    // follows stops one pair short, so the last pair, SG then SD, is never compared.
    EXPECT_EQ(i, mt::atomNameCount);
    // Alphabetical except SG before SD.
    for (int k = 1; k < mt::atomNameCount - 1; k++)
        EXPECT_LT(std::strcmp(mt::atomNames[k - 1], mt::atomNames[k]), 0) << k;
}

TEST(MolecularTables, AtomKindRows) {
    // Each atom kind has three radii and an RGBA colour. The array is sized by atomKindCount, so
    // one initializer too many fails to compile, and one too few leaves a row of zeros to compare
    // against.
    struct Row {
        double draw, bond, surface;
        int r, g, b, a;
    };
    const Row rows[mt::atomKindCount] = {
        {1.9, 2, 1.9, 226, 14, 226, 88},      // CA
        {1.9, 1.74, 1.88, 200, 200, 200, 88}, // C
        {1.5, 1.7, 1.63, 0, 0, 128, 88},      // N
        {1.4, 1.4, 1.48, 255, 0, 0, 88},      // O
        {1.85, 1.8, 1.78, 128, 128, 0, 88},   // S
        {1.1, 1.2, 1.2, 128, 128, 128, 88},   // H
        {1.85, 1.9, 1.87, 255, 255, 0, 88},   // P
        {1.9, 2, 1.96, 200, 200, 200, 88},    // other C
        {1.5, 1.7, 1.63, 0, 0, 128, 88},      // other N
        {1.1, 1.1, 0.74, 128, 0, 128, 88},    // Fe
        {1.5, 1.86, 1.8, 0, 255, 255, 88},    // other
        {1.4, 1.6, 1.48, 255, 0, 0, 88},      // other O
        {1.1, 1.2, 1.2, 128, 128, 128, 88},   // other H
    };
    for (int k = 0; k < mt::atomKindCount; k++) {
        EXPECT_DOUBLE_EQ(mt::atomKindRadii[k], rows[k].draw) << k;
        EXPECT_DOUBLE_EQ(mt::bondRadii[k], rows[k].bond) << k;
        EXPECT_DOUBLE_EQ(mt::surfaceRadii[k], rows[k].surface) << k;
        EXPECT_EQ(mt::atomKindColors[k][0], rows[k].r) << k;
        EXPECT_EQ(mt::atomKindColors[k][1], rows[k].g) << k;
        EXPECT_EQ(mt::atomKindColors[k][2], rows[k].b) << k;
        EXPECT_EQ(mt::atomKindColors[k][3], rows[k].a) << k;
    }
}

TEST(MolecularTables, ColourTables) {
    // Sized by the table counts, so an extra entry fails to compile.
    const Rgb chain[mt::chainColorCount] = {
        {128, 0, 0},     {0, 100, 0},     {0, 0, 139},     {128, 0, 128},   {128, 128, 0},
        {0, 128, 128},   {176, 255, 176}, {255, 192, 200}, {255, 255, 128}, {255, 192, 255},
        {176, 240, 240}, {255, 208, 112}, {240, 128, 128}, {245, 222, 179}, {0, 191, 255},
        {205, 92, 92},   {102, 205, 170}, {154, 205, 50},  {238, 130, 238}, {0, 206, 209},
        {0, 255, 127},   {60, 179, 113},  {189, 183, 107}, {192, 208, 255}, {184, 134, 11},
        {178, 34, 34},   {255, 255, 255}};
    for (int i = 0; i < mt::chainColorCount; i++) expectRgb(mt::chainColors[i], chain[i], "chain " + std::to_string(i));

    const Rgb structure[mt::structureColorCount] = {
        {255, 255, 255}, {255, 0, 128}, {255, 200, 0}, {96, 128, 255}, {174, 0, 254}, {253, 1, 98}};
    for (int i = 0; i < mt::structureColorCount; i++)
        expectRgb(mt::structureColors[i], structure[i], "structure " + std::to_string(i));

    const Rgb palette[mt::chainPaletteSize] = {
        {128, 128, 128}, {255, 0, 0},   {255, 128, 0},   {255, 255, 0},   {0, 255, 0},
        {0, 0, 255},     {0, 255, 255}, {255, 0, 255},   {0, 255, 128},   {128, 0, 255},
        {255, 128, 128}, {0, 128, 255}, {0, 128, 128},   {128, 255, 128}, {128, 128, 255},
        {255, 0, 128},   {128, 128, 0}, {128, 255, 0},   {128, 0, 128}};
    for (int i = 0; i < mt::chainPaletteSize; i++) {
        expectRgb(mt::chainPalette[i], palette[i], "palette " + std::to_string(i));
        // The fourth byte, which expectRgb skips, must be 220 in every palette entry.
        EXPECT_EQ(mt::chainPalette[i][3], 220) << i;
    }

    EXPECT_EQ(mt::mapColor[0], 88);
    EXPECT_EQ(mt::mapColor[1], 235);
    EXPECT_EQ(mt::mapColor[2], 108);
    EXPECT_EQ(mt::mapColor[3], 188);
    EXPECT_DOUBLE_EQ(mt::pairBinWidth, 0.5);
}

TEST(MolecularTables, NeighborOffsetsDistinctAndOrderedFacesEdgesCorners) {
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < mt::neighborCount; i++) {
        const int dx = mt::neighborOffsets[i][0], dy = mt::neighborOffsets[i][1], dz = mt::neighborOffsets[i][2];
        // Each component lies in -1..1, so every offset joins the centre of a 3 by 3 by 3 block to
        // one of its cells.
        EXPECT_TRUE(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 && dz >= -1 && dz <= 1) << i;
        // The second member of insert's result is false when the tuple is already in the set,
        // which marks a repeated offset.
        EXPECT_TRUE(seen.insert(std::make_tuple(dx, dy, dz)).second) << "duplicate offset " << i;
        const int nonZero = (dx != 0) + (dy != 0) + (dz != 0);
        // Offsets come faces first (one non-zero component), then edges (two), then corners
        // (three); in the order table below, those runs are 6, 12 and 8 long.
        const int expected = i < mt::faceNeighborCount ? 1 : i < mt::faceEdgeNeighborCount ? 2 : 3;
        EXPECT_EQ(nonZero, expected) << "offset " << i;
    }
    // 26 distinct in-range offsets are all 27 cells except the centre, which the non-zero count
    // rules out, so each neighbour appears exactly once.
    EXPECT_EQ(seen.size(), 26u);

    // The exact order that the surface sweeps rely on.
    const int order[mt::neighborCount][3] = {
        {1, 0, 0},  {-1, 0, 0}, {0, 1, 0},  {0, -1, 0},  {0, 0, 1},   {0, 0, -1},  {1, 1, 0},
        {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 0, 1},  {1, 0, -1},  {-1, 0, 1},  {-1, 0, -1},
        {0, 1, 1},  {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 1, 1},   {1, 1, -1},  {1, -1, 1},
        {-1, 1, 1}, {1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, -1, -1}};
    for (int i = 0; i < mt::neighborCount; i++)
        for (int a = 0; a < 3; a++) EXPECT_EQ(mt::neighborOffsets[i][a], order[i][a]) << i << "," << a;
}

TEST(MolecularTables, ExpTableIsExpRoundedToSevenDecimals) {
    EXPECT_EQ(mt::expTable[0], 1.0);
    // Entry k holds exp(-k/100): k = 100 gives exp(-1) = 0.36787944..., which rounds to 0.3678794
    // at seven decimals.
    EXPECT_DOUBLE_EQ(mt::expTable[100], 0.3678794);
    EXPECT_DOUBLE_EQ(mt::expTable[999], 0.0000459);
    for (int k = 0; k < mt::expTableSize; k++) {
        // Scaled by 1e7, an entry with at most seven decimals lands within floating error of a
        // whole number.
        const double scaled = mt::expTable[k] * 1e7;
        EXPECT_NEAR(scaled, std::round(scaled), 1e-6) << "more than 7 decimals at " << k;
        // Rounding both sides to whole units of 1e-7 compares the table with exp(-k/100) at the
        // seventh decimal without demanding exact doubles.
        EXPECT_EQ(std::llround(scaled), std::llround(std::exp(-k / 100.0) * 1e7)) << "k = " << k;
        if (k > 0) {
            // Strictly decreasing, so no two neighbouring entries round to the same value anywhere
            // in the table.
            EXPECT_LT(mt::expTable[k], mt::expTable[k - 1]) << k;
        }
    }
}

// Each string lists atom name and class pairs for one residue code. Parsing a string fills an
// expected row, which must match the table cell for cell, empty cells included.
TEST(MolecularTables, AtomClassTable) {
    // Residue code order, each atom with its class; every other cell is empty.
    const char* rows[mt::standardResidueCount] = {
        "N 1 CA 2 C 3 O 4 CB 5",
        "N 6 CA 7 C 8 O 9 CB 10 SG 11",
        "N 12 CA 13 C 14 O 15 CB 16 CG 17 OD1 18 OD2 18",
        "N 19 CA 20 C 21 O 22 CB 23 CG 24 CD 25 OE1 26 OE2 26",
        "N 27 CA 28 C 29 O 30 CB 31 CG 32 CD1 33 CD2 33 CE1 34 CE2 34 CZ 35",
        "N 36 CA 37 C 38 O 39",
        "N 40 CA 41 C 42 O 43 CB 44 CG 45 ND1 46 CD2 47 CE1 48 NE2 49",
        "N 50 CA 51 C 52 O 53 CB 54 CG1 55 CG2 56 CD1 57",
        "N 58 CA 59 C 60 O 61 CB 62 CG 63 CD 64 CE 65 NZ 66",
        "N 67 CA 68 C 69 O 70 CB 71 CG 72 CD1 73 CD2 73",
        "N 74 CA 75 C 76 O 77 CB 78 CG 79 SD 80 CE 81",
        "N 82 CA 83 C 84 O 85 CB 86 CG 87 OD1 88 ND2 89",
        "N 90 CA 91 C 92 O 93 CB 94 CG 95 CD 96",
        "N 97 CA 98 C 99 O 100 CB 101 CG 102 CD 103 OE1 104 NE2 105",
        "N 106 CA 107 C 108 O 109 CB 110 CG 111 CD 112 NE 113 CZ 114 NH1 115 NH2 115",
        "N 116 CA 117 C 118 O 119 CB 120 OG 121",
        "N 122 CA 123 C 124 O 125 CB 126 OG1 127 CG2 128",
        "N 129 CA 130 C 131 O 132 CB 133 CG1 134 CG2 134",
        "N 135 CA 136 C 137 O 138 CB 139 CG 140 CD1 141 CD2 142 NE1 143 CE2 144 CE3 145 CZ2 146 "
        "CZ3 147 CH2 148",
        "N 149 CA 150 C 151 O 152 CB 153 CG 154 CD1 155 CD2 155 CE1 156 CE2 156 CZ 157 OH 158",
    };
    std::set<int> classes;
    for (int r = 0; r < mt::standardResidueCount; r++) {
        // Every cell starts as noAtomClass, and only the atoms named in the row are overwritten.
        int expected[mt::atomNameCount];
        for (int a = 0; a < mt::atomNameCount; a++) expected[a] = mt::noAtomClass;
        std::istringstream in(rows[r]);
        std::string name;
        int cls = 0;
        // Reads name and class pairs until the string runs out; pairs such as CD1 and CD2 sharing
        // class 73 simply give both cells the same number.
        while (in >> name >> cls) {
            int a = 0;
            while (a < mt::atomNameCount && name != mt::atomNames[a]) a++;
            // A name missing from atomNames ends the test before expected is indexed out of range.
            ASSERT_LT(a, mt::atomNameCount) << name;
            expected[a] = cls;
            classes.insert(cls);
        }
        // Every cell is compared, so a class placed on an atom the row does not name also fails.
        for (int a = 0; a < mt::atomNameCount; a++)
            EXPECT_EQ(mt::atomClassTable[r][a], expected[a])
                << mt::residueNames[r] << " " << mt::atomNames[a];
    }
    // Every class 1..158 is used.
    EXPECT_EQ(classes.size(), 158u);
    // With 158 distinct values running from 1 to 158, the set holds every class in that range
    // exactly once.
    EXPECT_EQ(*classes.begin(), 1);
    EXPECT_EQ(*classes.rbegin(), 158);
    // Each residue's classes follow the previous residue's.
    int lastMax = 0;
    // Classes must be numbered without gaps in residue code order: ALA ends at 5, so CYS must
    // start at 6.
    for (int r = 0; r < mt::standardResidueCount; r++) {
        int lo = 1000, hi = 0;
        for (int a = 0; a < mt::atomNameCount; a++) {
            const int v = mt::atomClassTable[r][a];
            if (v == mt::noAtomClass) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Each residue's lowest class is one past the previous residue's highest; lastMax starts
        // at 0, so code 0 must begin at class 1.
        EXPECT_EQ(lo, lastMax + 1) << mt::residueNames[r];
        lastMax = hi;
    }
}
