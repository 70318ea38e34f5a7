// Records of the research analyses: DSSP and HSSP rows, the three-state assignment, sheets
// and secondary-structure segments, per-residue features and element geometry.
//
// Every record is plain data: the Molecule owns the arrays as C heap blocks and releases them
// with free() (model/molecule.h).
#pragma once

#include <cstdint>

#include "numerics/math_toolkit.h"

// Residue number of a DSSP chain-break row ("!", columns 9 and 10 blank).
constexpr int dsspChainBreakNumber = -10000;
constexpr int maxDsspSheets = 30;         // sheets per structure
constexpr int maxSheetLadders = 60;       // ladders per sheet

// One row of the DSSP data section.
struct DsspRecord {
    int index;              // running index: earlier stored rows that are neither chain
                            //   breaks nor carry an insertion code
    int dsspNumber;         // columns 1-5
    int residueNumber;      // columns 6-10; dsspChainBreakNumber for a chain-break row
    char chain;             // column 12
    char aminoAcid;         // column 14; '!' a chain break
    char structure[9];      // columns 17-25, no terminator; [0] the structure letter
    int bridgePartner1;     // columns 26-29, DSSP number (0 none)
    int bridgePartner2;     // columns 30-33
    char sheetLabel;        // column 34
    int accessibility;
    int hbondOffset[4];     // N-H-->O 1, O-->H-N 1, N-H-->O 2, O-->H-N 2
    float hbondEnergy[4];
    float tco, kappa, alpha, phi, psi;
    float caX, caY, caZ;
    char insertionCode;     // column 11
};

// One row of the HSSP profile section.
struct HsspRecord {
    int seqNumber;          // columns 1-5
    int pdbNumber;          // columns 6-10
    char chain;             // column 12
    int profile[20];        // residue-type counts in the column order of the file
    float entropy;
    float weight;
    int nocc;
    int ndel;
    int nins;
    int relent;
};

// One residue of the three-state assignment from DSSP.
struct ThreeStateRecord {
    char letter;            // one-letter code, 'X' without a DSSP row
    char state;             // 'H', 'E' or 'C'
    float pC, pH, pE;
};

// A beta sheet with its ladders. Ladder rows are DSSP row indices, partners DSSP numbers.
struct DsspSheet {
    char label;
    int ladderCount;
    int ladderSse[maxSheetLadders][2];        // SSE of the own strand and of the partner
    int ladders[maxSheetLadders][4];          // startRow, endRow, partnerStart, partnerEnd
    int ladderResidues[maxSheetLadders][4];   // residue indices of those four (-1 none)
};

// A helix: a run of at least two DSSP rows with letter H.
struct HelixSegment {
    int firstRow, lastRow;
    double startProjection, endProjection;    // first and last CA along the axis, Angstrom
    Vec3 centre;
    Vec3 axis;              // unit
};

// A strand: a run of at least two DSSP rows with letter E.
struct StrandSegment {
    int firstRow, lastRow;
    double startProjection, endProjection;
    Vec3 centre;
    Vec3 axis;
    Vec3 side;              // unit sum of the normals of consecutive CA triples
};

// One secondary-structure element of the merged helix and strand list.
struct SseRecord {
    char type;              // 'H' or 'E'
    int firstRow, lastRow;
    int firstResidue, lastResidue;            // residue indices, -1 none
    int segment;            // index in helixSegments or strandSegments
};

// Per-residue backbone geometry and the numbers of a feature file.
struct FeatureRecord {
    float values[12];
    float position[3];
    double geometry[9];     // dihedrals (degrees), lengths (Angstrom), angles (degrees)
};

// The four elements or loops nearest to a residue of a helix or strand.
struct SseGeometry {
    double nearestDistance[4];   // ascending; 1e6 unset
    int nearestResidue[4];       // closest residue of each; -1 unset
};

// The seven nearest residues of a residue by CA distance, ascending; -1 / 1e8 when unset.
struct NeighborRecord {
    int neighborResidues[7];
    double neighborDistances[7];
};

// Backbone hydrogen-bond partners of a residue r by the DSSP energy model; every list holds
// up to seven entries in ascending order, residues -1 and values 1e6 when unset.
struct BackboneHbondRecord {
    int acceptorResidues[7];            // donors whose N-H bonds to the O of r
    int donorResidues[7];               // acceptors whose O takes the N-H of r
    double acceptorEnergies[7];         // kcal/mol, negative = bonded
    double donorEnergies[7];
    int acceptorDistanceResidues[7];    // residues whose N lies nearest to the O of r
    int donorDistanceResidues[7];       // residues whose O lies nearest to the N of r
    double acceptorDistances[7];        // N-O distances, Angstrom
    double donorDistances[7];
};

// A residue pair with a value: residue numbers and a distance or file value, or target
// residue indices and a score from the contact predictions.
struct ContactRecord {
    int residueA;
    int residueB;
    double value;
};
