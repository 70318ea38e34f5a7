/*
 * Tests Molecule::applyColorScheme, which sets each atom's r, g and b from a numbered scheme. A
 * 100-atom sample from handbuilt::fill is first painted with a sentinel colour, so an atom still
 * holding the sentinel was not recoloured. Expected colours come from MolecularTables entries, or
 * for the property schemes from MathToolkit::rampColor. Schemes that work per residue are tested
 * with a two-residue table built by addResidues.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "tests/model/hand_built_molecule.h"

using handbuilt::AtomSpec;

namespace {

namespace K = AtomKind;
namespace R = ResidueCode;
namespace T = MolecularTables;

typedef std::array<int, 3> Rgb;

// Widens the first three bytes of a table entry so it compares with an atom's colour.
Rgb rgbOf(const uint8_t* c) { return {c[0], c[1], c[2]}; }
const Rgb white = {255, 255, 255};
// No table entry here is expected to hold this colour, so an atom that keeps it was left untouched
// by the scheme.
const Rgb sentinel = {7, 8, 9};

// 100 atoms; the first few are chosen for the cases below, the rest are ALA carbons.
//   0: ALA CA chain 'A'   1: GLY O chain 'b'   2: DA P chain 'q'   3: U N chain ' '
//   4: ASP OtherO chain 'Z'   5: LYS S chain 'p'
void fillSample(Molecule& m) {
    // Atoms 4 and 5 give their residue codes as the bare numbers 2 and 8.
    std::vector<AtomSpec> specs = {
        {"CA", "ALA", R::Ala, K::Ca, 1, 'A'},   {"O", "GLY", R::Gly, K::O, 2, 'b'},
        {"P", " DA", R::Da, K::P, 3, 'q'},      {"N1", "  U", R::U, K::OtherN, 4, ' '},
        {"OD1", "ASP", 2, K::OtherO, 5, 'Z'},   {"SX", "LYS", 8, K::S, 6, 'p'},
    };
    while (specs.size() < 100) specs.push_back({"CB", "ALA", R::Ala, K::OtherC, 7, 'A'});
    handbuilt::fill(m, specs);
}

void paint(Molecule& m, Rgb c) {
    for (int i = 0; i < m.atomCount; ++i) {
        m.atoms[i].r = (uint8_t)c[0];
        m.atoms[i].g = (uint8_t)c[1];
        m.atoms[i].b = (uint8_t)c[2];
    }
}

Rgb colourOf(const Molecule& m, int i) { return {m.atoms[i].r, m.atoms[i].g, m.atoms[i].b}; }

struct ColourCase {
    int scheme;
    int atom;
    Rgb expected;
    const char* what;
};

TEST(ApplyColorScheme, TableOfCasesAcrossSchemes) {
    // In scheme 1, lower-case b and p take the entries of their capitals, while q and a blank
    // chain both fall to entry 26. In scheme 6 the ramp value is the atom index over the 100
    // atoms: atom 50 gives 0.5, which is green, and atom 99 gives 0.99, which is nearly red.
    const ColourCase cases[] = {
        {0, 2, white, "pure"},
        {1, 0, rgbOf(T::chainColors[0]), "chain A"},
        {1, 1, rgbOf(T::chainColors[1]), "chain b as B"},
        {1, 5, rgbOf(T::chainColors[15]), "chain p as P"},
        {1, 4, rgbOf(T::chainColors[25]), "chain Z"},
        {1, 2, rgbOf(T::chainColors[26]), "chain q: entry 26"},
        {1, 3, rgbOf(T::chainColors[26]), "blank chain: entry 26"},
        {2, 1, rgbOf(T::atomKindColors[K::O]), "CPK oxygen"},
        {2, 5, rgbOf(T::atomKindColors[K::S]), "CPK sulphur"},
        {4, 2, rgbOf(T::aminoColors[0]), "amino DA uses the ALA entry"},
        {4, 1, rgbOf(T::aminoColors[R::Gly]), "amino GLY"},
        {5, 3, rgbOf(T::shapelyColors[7]), "shapely U uses entry 7"},
        {5, 4, rgbOf(T::shapelyColors[2]), "shapely ASP"},
        {6, 0, Rgb{0, 0, 255}, "group: atom 0 blue"},
        {6, 99, Rgb{255, 10, 0}, "group: atom 99 ramp of 0.99"},
        {6, 50, Rgb{0, 255, 0}, "group: atom 50 ramp of 0.5"},
        // ALA hydropathy 1.8: (1.8 + 4.5) / 9 = 0.7 -> red 4 * 0.7 - 2 = 0.8 in float, just
        // under 0.8, so truncation gives 203.
        {7, 0, Rgb{203, 255, 0}, "hydropathy ALA"},
        // ASP -3.5: 1 / 9 -> green 4/9.
        {7, 4, Rgb{0, 113, 255}, "hydropathy ASP"},
        {11, 0, sentinel, "depth: unchanged"},
        {12, 0, sentinel, "potential: unchanged"},
        {13, 0, sentinel, "movable: unchanged"},
        {-1, 0, sentinel, "negative scheme: unchanged"},
        {99, 0, sentinel, "unknown scheme: unchanged"},
    };
    // Each case starts from a fresh molecule, so no earlier scheme's colours carry over.
    for (const ColourCase& c : cases) {
        Molecule m;
        fillSample(m);
        paint(m, sentinel);
        m.applyColorScheme(c.scheme);
        EXPECT_EQ(colourOf(m, c.atom), c.expected) << c.what;
    }
}

// Polarity goes into the ramp as it is, while acidity is divided by 4 and charge by 2 first. The
// ramp's 0 to 1 components are scaled by 255 and truncated, the same way the scheme does it.
TEST(ApplyColorScheme, PropertyRampsFollowTheirTables) {
    Molecule m;
    fillSample(m);
    MathToolkit tk;
    auto ramp = [&](float v) {
        float r, g, b;
        tk.rampColor(v, r, g, b);
        return Rgb{(int)(r * 255.0f), (int)(g * 255.0f), (int)(b * 255.0f)};
    };
    // Atom 4 is ASP (code 2), atom 5 LYS (code 8), atom 2 DA (entry 0).
    for (int atom : {2, 4, 5}) {
        int c = m.atoms[atom].residueCode;
        // A negative residue code c reads table entry -c - 1, so a code of -1 reads entry 0.
        if (c < 0) c = -c - 1;
        m.applyColorScheme(8);
        EXPECT_EQ(colourOf(m, atom), ramp(T::polarity[c])) << atom;
        m.applyColorScheme(9);
        EXPECT_EQ(colourOf(m, atom), ramp(T::acidity[c] / 4.0f)) << atom;
        m.applyColorScheme(10);
        EXPECT_EQ(colourOf(m, atom), ramp(T::charge[c] / 2.0f)) << atom;
    }
}

// Residues over atoms 0-1 (helix) and 2-3 (strand); atoms 4 .. 99 lie outside every residue.
void addResidues(Molecule& m) {
    m.residueCount = 2;
    // calloc zeroes every other field, so movableFlag starts at 0 for both residues.
    m.residues = static_cast<ResidueRecord*>(std::calloc(2, sizeof(ResidueRecord)));
    m.residues[0].firstAtom = 0;
    m.residues[0].lastAtom = 1;
    m.residues[0].ssCode = SecondaryStructureCode::Helix;
    m.residues[1].firstAtom = 2;
    m.residues[1].lastAtom = 3;
    m.residues[1].ssCode = SecondaryStructureCode::Strand;
}

// With no residue table, scheme 3 paints every atom white. With one, it colours only the atoms
// inside a residue's atom range, and the rest keep their earlier colour.
TEST(ApplyColorScheme, StructureUsesResidueCodesOrWhiteWithoutTable) {
    Molecule m;
    fillSample(m);
    paint(m, sentinel);
    m.applyColorScheme(3);
    EXPECT_EQ(colourOf(m, 0), white);
    EXPECT_EQ(colourOf(m, 99), white);

    addResidues(m);
    paint(m, sentinel);
    m.applyColorScheme(3);
    EXPECT_EQ(colourOf(m, 1), rgbOf(T::structureColors[SecondaryStructureCode::Helix]));
    EXPECT_EQ(colourOf(m, 2), rgbOf(T::structureColors[SecondaryStructureCode::Strand]));
    EXPECT_EQ(colourOf(m, 4), sentinel);  // outside every residue
}

TEST(ApplyColorScheme, FlexibleWhitensEveryResidueThatIsNotRigid) {
    Molecule m;
    fillSample(m);
    addResidues(m);
    // This second molecule, coloured with scheme 6, gives the colours that scheme 20 is expected
    // to keep on atoms that are not whitened.
    Molecule group;
    fillSample(group);
    group.applyColorScheme(6);

    // Outside fit mode no residue is rigid.
    m.applyColorScheme(20);
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(colourOf(m, i), white) << i;
    EXPECT_EQ(colourOf(m, 4), colourOf(group, 4));

    // A flag of 1 counts as rigid and keeps the group colour, while 2 is whitened like 0.
    m.residues[0].movableFlag = 1;
    m.residues[1].movableFlag = 2;
    m.applyColorScheme(20);
    EXPECT_EQ(colourOf(m, 1), colourOf(group, 1));
    EXPECT_EQ(colourOf(m, 2), white);
}

}  // namespace
