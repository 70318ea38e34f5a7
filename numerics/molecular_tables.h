// Constant tables shared by the whole program: residue and atom vocabulary, per-residue
// properties, colour tables, radii by atom kind, voxel neighbour offsets, exp(-k/100) and the
// atom classes of the pair potential. Every table is read-only.
//
// Indexing:
//   ResidueCode 0..25 for the residue tables (residueTableSize entries); a nucleotide code c
//   (-1..-8) indexes nucleotideNames as -c - 1.
//   AtomKind 0..12 for the atom-kind tables (atomKindCount entries).
//   atom index 0..35 as returned by MathToolkit::atomIndex for atomNames / atomClassTable.
//
// Colours are byte arrays, so an entry can go straight to glColor3ubv / glColor4ubv.
#pragma once

#include <cstdint>

namespace MolecularTables {

constexpr int residueTableSize = 26;     // ResidueCode 0..25
constexpr int standardResidueCount = 20; // ResidueCode 0..19
constexpr int nucleotideCount = 8;       // ResidueCode -1..-8
constexpr int atomNameCount = 36;        // atom index 0..35
constexpr int atomKindCount = 13;        // AtomKind 0..12
constexpr int chainColorCount = 27;
constexpr int structureColorCount = 6;   // SecondaryStructureCode 0..3 are used
constexpr int chainPaletteSize = 19;
constexpr int neighborCount = 26;        // 6 faces, 12 edges, 8 corners
constexpr int faceNeighborCount = 6;
constexpr int faceEdgeNeighborCount = 18;
constexpr int expTableSize = 1000;
constexpr int noAtomClass = 999;         // atomClassTable cell of an atom a residue lacks

// "ACDEFGHIKLMNPQRSTVWYJBZXXU" plus the terminating NUL.
extern const char residueLetters[residueTableSize + 1];
// Three-letter names ("ALA" ... "SEC").
extern const char residueNames[residueTableSize][4];
// " DA", " DG", " DC", " DT", "  A", "  G", "  C", "  U": entry i is ResidueCode -(i + 1).
extern const char nucleotideNames[nucleotideCount][4];
// Protein heavy-atom names without blanks, NUL-padded.
extern const char atomNames[atomNameCount][8];
// Side-chain end atom per residue, three characters blank-padded ("   " when none).
extern const char sideChainEndAtoms[residueTableSize][4];

// RGB colours.
extern const uint8_t chainColors[chainColorCount][3];
extern const uint8_t shapelyColors[residueTableSize][3];
extern const uint8_t aminoColors[residueTableSize][3];
extern const uint8_t structureColors[structureColorCount][3];

// Kyte-Doolittle hydropathy index; 0 for codes 20..25.
extern const double hydropathy[residueTableSize];
extern const uint8_t polarity[residueTableSize];
extern const uint8_t acidity[residueTableSize];
extern const uint8_t charge[residueTableSize];
extern const int residueVolumes[residueTableSize];

// Radii in Angstrom by AtomKind: drawing, bond detection, surfaces.
extern const double atomKindRadii[atomKindCount];
extern const double bondRadii[atomKindCount];
extern const double surfaceRadii[atomKindCount];

// RGBA colours.
extern const uint8_t atomKindColors[atomKindCount][4];
extern const uint8_t mapColor[4];
extern const uint8_t chainPalette[chainPaletteSize][4];

// (dx, dy, dz) of the 26 voxel neighbours: faces 0..5, edges 6..17, corners 18..25.
extern const int8_t neighborOffsets[neighborCount][3];

// expTable[k] = exp(-k/100) rounded to 7 decimal places.
extern const double expTable[expTableSize];

// Atom class (1..158) of atom index a within standard residue r, noAtomClass when absent.
extern const int atomClassTable[standardResidueCount][atomNameCount];

// Distance bin width of the pair potential, Angstrom.
constexpr double pairBinWidth = 0.5;

}  // namespace MolecularTables
