// One loaded structure of a protein or nucleic acid and everything derived from it: SEQRES
// sequences and header records, models with chain spans, atoms, residues, bonds, contact
// sets, trajectory frames, backbone spline, movable region and the research result lists.
//
// Memory: every array member is a C heap block (malloc / realloc / calloc) owned by the
// Molecule and released with free() by clear() and the destructor. Code that fills an array
// member must allocate it the same way and free the previous block first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "numerics/math_toolkit.h"

struct PdbReaderMessages;  // repeated messages of one PDB read (model/pdb_reader.cpp)
struct PdbAtomIndex;       // atoms of the current model by identity, during a PDB read

// Atom kind derived from the atom name; indexes the radius and colour tables.
namespace AtomKind {
enum : int8_t {
    Ca = 0,      // alpha carbon (also a calcium named CA)
    C = 1,       // carbonyl carbon
    N = 2,       // backbone nitrogen
    O = 3,       // carbonyl oxygen
    S = 4,
    H = 5,       // amide hydrogen named H
    P = 6,
    OtherC = 7,
    OtherN = 8,
    Fe = 9,
    Other = 10,
    OtherO = 11,
    OtherH = 12
};
}

// Residue code derived from the residue name: 0..19 the standard amino acids in the order
// A C D E F G H I K L M N P Q R S T V W Y, 20 XLE, 21 ASX, 22 GLX, 23 UNK (also XAA, blank
// and unknown names), 25 SEC; nucleotides DA DG DC DT A G C U are -1 .. -8.
namespace ResidueCode {
enum : int8_t {
    Ala = 0,
    Gly = 5,
    Pro = 12,
    Xle = 20,
    Asx = 21,
    Glx = 22,
    Unknown = 23,
    Sec = 25,
    Da = -1,
    Dg = -2,
    Dc = -3,
    Dt = -4,
    A = -5,
    G = -6,
    C = -7,
    U = -8
};
}

// Record kind of an atom line.
namespace AtomRecordKind {
enum : int8_t { Atom = 1, Hetatm = 2 };
}

// Secondary structure of a residue (ResidueRecord::ssCode).
namespace SecondaryStructureCode {
enum : int8_t { Coil = 0, Helix = 1, Strand = 2, Turn = 3 };
}

constexpr int maxChainSpans = 128;    // chain spans per model
constexpr int maxSeqresChains = 128;  // SEQRES chains per file
constexpr int pdbLineBuffer = 255;    // PDB and trajectory line buffer (254 characters + NUL)

// One atom. The PDB reader sets recordKind .. insertionCode; the rest starts at 0.
struct AtomRecord {
    int8_t recordKind;      // AtomRecordKind
    int32_t serial;
    char name[4];           // blanks removed, left-aligned, blank-padded, no terminator
    int8_t nameOffset;      // leading blanks of the name field (0..4)
    int8_t nameLength;      // non-blank characters of the name (0..4)
    int8_t atomKind;        // AtomKind
    char residueName[3];    // as in the file
    int8_t residueCode;     // ResidueCode
    char chainId;
    int32_t residueNumber;
    float x, y, z;          // Angstrom
    float occupancy;
    float bFactor;
    char altLoc;
    char insertionCode;
    char chainPrefix;       // column 21: first character of a two-character chain id, else blank
    uint8_t r, g, b;        // display colour written by the colour schemes
    uint8_t surfaceMark;    // written by the cavity search
    char element[2];        // element symbol of columns 77-78; blanks where they hold none
    char charge[2];         // charge of columns 79-80 such as "2+"; blanks where they hold none
    char fileChainId;       // column 22 as read; chainId may be relabelled (fit-set models)
    double bondLength;      // side-chain internal coordinates (distance to CA,
    double torsion;         //   dihedral N, C, CA, atom in degrees,
    double bondAngle;       //   angle atom-CA-C in radians)
};

// One residue of the residue table; atom indices are -1 when missing.
struct ResidueRecord {
    int32_t atomN;
    int32_t atomCa;         // for a nucleotide its P atom
    int32_t atomC;
    int32_t atomO;
    int32_t atomCb;
    int32_t atomEnd;        // side-chain end atom
    int32_t atomH;
    int32_t atomHa;
    int32_t residueNumber;
    char letter;            // one-letter code, '0' for a nucleotide
    int32_t firstAtom;      // inclusive
    int32_t lastAtom;       // inclusive
    int32_t movableFlag;    // 0 not set, 1 rigid, 2 flexible
    int8_t ssCode;          // SecondaryStructureCode: 0 coil, 1 helix, 2 strand, 3 turn
};

// A run of consecutive atoms with one chain identifier (atoms inclusive, -1 while unset).
struct ChainSpan {
    int32_t firstAtom;
    int32_t lastAtom;
    char chainId;
    char chainPrefix;       // first character of a two-character chain id, else blank
};

// One model: chains = lastSpan + 1.
struct ModelRecord {
    ChainSpan spans[maxChainSpans];
    int32_t lastSpan;
};

// Header records; residue codes are ResidueCode of the names in the file, [0] init, [1] end.
struct HelixRecord {
    int8_t residueCode[2];
    char chainId[2];
    int32_t seqNum[2];
    int8_t helixClass;
    int32_t length;
};

struct SheetRecord {
    int8_t residueCode[4];  // init, end, current, previous strand's registration residue
    char chainId[4];
    int32_t seqNum[4];
    char currentAtom[4];
    char previousAtom[4];
    int8_t sense;
};

struct TurnRecord {
    int8_t residueCode[2];
    char chainId[2];
    int32_t seqNum[2];
};

struct LinkRecord {
    char residueName1[3];   // as in the file
    char residueName2[3];
    char chainId[2];
    int32_t seqNum[2];
    char atomName1[4];
    char atomName2[4];
};

struct SsbondRecord {
    char chainId[2];
    int32_t seqNum[2];
};

struct HbondRecord {
    int8_t residueCode[2];
    char chainId[2];
    int32_t seqNum[2];
    char atomName1[4];
    char atomName2[4];
};

typedef HbondRecord SaltBridgeRecord;

struct CisPeptideRecord {
    int8_t residueCode[2];
    char chainId[2];
    int32_t seqNum[2];
};

struct SiteRecord {
    char siteName[3];
    int8_t residueCount;
    int8_t residueCode[4];
    char chainId[4];
    int32_t seqNum[4];
};

// One backbone-spline sample; six samples per residue interval, 6n - 5 for n residues.
struct SplinePoint {
    Vec3 position;
    Vec3 normal;            // binormal x tangent, not normalised
    Vec3 tangent;           // unit
    Vec3 binormal;          // unit, kept on one side from residue to residue
};

// Records of the research analyses (defined with those analyses).
struct HsspRecord;
struct DsspRecord;
struct BackboneHbondRecord;
struct NeighborRecord;
struct DsspSheet;
struct HelixSegment;
struct StrandSegment;
struct SseRecord;
struct SseGeometry;
struct FeatureRecord;
struct ContactRecord;
struct ThreeStateRecord;

// Sparse pair score matrix of the secondary-structure assignment (model/ss_matrix.h).
struct SsMatrix;

class Molecule {
public:
    Molecule();
    virtual ~Molecule();
    Molecule(const Molecule&) = delete;
    Molecule& operator=(const Molecule&) = delete;

    // Frees every owned array and resets the counts and the state derived from them.
    void clear();

    // --- PDB reader ---
    // False, with a message and the Molecule unchanged, when the file cannot be opened or
    // read. Atoms whose coordinates are not finite numbers fitting their fields, and atom
    // lines that end before column 54, are skipped (one message counts each kind). Of the
    // alternate locations of an atom only the first in the model is kept. The rest of a line
    // longer than 254 characters is passed over.
    bool readPdbFile(const char* path);
    // The read of the open commands: as readPdbFile, and also false, with a message and the
    // Molecule unchanged, for a binary file or a file that holds no atom.
    bool openPdbFile(const char* path);
    // Interprets one line (text up to its NUL, line break or `length` characters).
    void parsePdbLine(const char* line, int length = -1);
    int letterIndex(char c);
    int residueIndex(const char* name);

    // --- Chain extraction and per-chain PDB files ---
    bool extractChain(const char* inputPath, char chain, const char* outputPath);
    void writeChainFiles();

    // --- Operations of the other modules: each adds its declarations under its own
    // heading below (add only; keep the headings). ---

    // --- Residue table and bounding boxes ---
    // Groups the atoms of one model and chain (model -1: all models, chain -1: all chains of
    // the model) into residues and rebuilds residueByNumber; type 1 records only the CA of
    // each residue, type 3 every key atom. Invalid arguments: a message and no change.
    void buildResidueTable(int model, int chain, int type);
    // Residue index of a residue number through residueByNumber; -1 when none or unmapped.
    int residueIndexOfNumber(int number) const;
    // Axis-aligned box of atoms firstAtom .. lastAtom (inclusive) into boxMin, boxMax and
    // maxExtent; an empty range leaves the box inverted and maxExtent -100000.
    void computeBoundingBox(int firstAtom, int lastAtom);
    // The same over the points of the first trajectory frame; nothing without frames.
    void computeFrameBoundingBox();

    // --- Bond detection and colour schemes ---
    // Replaces bonds with the covalent bonds of one model and chain (-1: all models / all
    // chains; model -1 with chain c runs from span c of model 0 to span c of the last model).
    // Atoms i < j in the range are bonded when their distance is at most the mean of their
    // bondRadii (+ 0.2 when either is an amide H, kind 5), two S atoms (a disulfide) within
    // 2.3 A; pairs in order of i, then j.
    // Atoms of different models are never bonded. Invalid arguments leave the old bonds;
    // empty models and spans contribute no atoms.
    void detectBonds(int model, int chain);
    // Writes r, g, b of every atom for one ColorScheme value (0 .. 10, 20); other values
    // change nothing.
    void applyColorScheme(int scheme);

    // --- Trajectories and contact sets ---
    // ".tra" file (MODEL headers, CA lines) / trajectory2 file (numeric headers "n energy k k",
    // n coordinate lines) into framePoints and frameEnergies. Every frame holds the point count
    // of the first (".tra") or last (trajectory2) header; points a short frame lacks are zero.
    // False with a message, and the previous frames intact, when the file cannot be opened or
    // a header announces no points or more than the file holds.
    bool readTrajectory(const char* path);
    bool readTrajectory2(const char* path);
    // Superposes frame f onto frame f - 1 for f = 1 .. frameCount - 1, in place.
    void superposeTrajectoryFrames();
    // Residue-number pairs "%d %d" of a contact file into set 0 (false) or 1 (true). False
    // with a message, and the set unchanged, when the file cannot be opened.
    bool loadContactSet(const char* path, bool set);
    // CA positions of the ATOM/HETATM lines of a PDB file into points (room for `capacity`
    // float triples); a repeated last point is dropped. False when the file cannot be opened,
    // or (count = the points stored) when it holds more CA lines than the room.
    bool readCaCoordinates(const char* path, float* points, int capacity, int& count);
    // The same into framePoints, which then hold one frame of caPointCount points (energy 0).
    bool readCaFile(const char* path);

    // --- Superposition and principal axes ---
    // Point sets a, b of n points, component-major (n x, n y, n z) for the double variants and
    // float triples for the float variants. R (row order) and t move b onto a: R*b + t; R is
    // always a proper rotation ("mirror happens" is printed when a reflection was corrected).
    // n < 1: identity, zero shift, RMSD 0.
    void superposePoints(const double* a, const double* b, int n, double* R, double* t);
    // Moves b onto a in place; the RMSD after the move.
    double superposeFloatSets(const float* a, float* b, int n, double* R, double* t);
    // The RMSD between R*b + t and a; a and b unchanged.
    double superposeDoubleSets(const double* a, const double* b, int n, double* R, double* t);
    double rmsdFloatSets(const float* a, const float* b, int n, double* R, double* t);
    // Set a is the first n points of framePoints; -1 (identity) when they do not exist.
    double rmsdToFramePoints(const float* b, int n, double* R, double* t);
    // CA atoms of residues 0 .. n-1 of this Molecule against those of otherResidues (indices
    // into otherAtoms). A pair lacking a CA on either side counts as the first complete pair;
    // -1 (identity) when no pair is complete or n exceeds residueCount.
    double rmsdResidueTables(const AtomRecord* otherAtoms, const ResidueRecord* otherResidues,
                             int n, double* R, double* t);
    // RMS periodic difference of angles (same unit as period); angleSetRmsd takes two angles
    // per item (entries 0..n-1 and n..2n-1) and divides the result by 180.
    double angleRmsd(const double* a, const double* b, int n, double period);
    double angleSetRmsd(const double* a, const double* b, int n, double period);
    // Turns every atom into the right-handed principal-axes frame of the residue-table CA
    // atoms (longest spread along x), centred on their centroid; sets centroid and
    // principalAxes (eigenvectors as columns). False, nothing moved, without a CA.
    bool orientToPrincipalAxes();
    // residueDepth from the CA inertia ellipsoid: 0 .. 0.85 in steps of 0.05 (-1 for a residue
    // without a CA); ax, ay, az the square roots of the sorted eigenvalues (0 without a CA).
    void computeEllipsoidDepth(double& ax, double& ay, double& az);
    // p turned by `degrees` about axis 1 (x), 2 (y) or 3 (z), right-handed; other axes: p.
    Vec3 rotateAboutAxis(int axis, double degrees, Vec3 p);

    // --- Secondary-structure assignment ---
    // Codes every residue from its C-alpha trace (helix windows, strand pairs, turns) and
    // replaces ssMatrix with the scores of the accepted strand pairs.
    void assignSecondaryStructure();
    // Older variants that no command calls: local CA frames, and six CA distances.
    void assignSecondaryStructureOld();
    void assignSecondaryStructureByDistances();
    int classifyByCaDistances(double a, double b, double c, double d, double e, double f);
    // CA-CA distance of residues r1 and r2; -1 when either has no CA.
    double caDistance(int r1, int r2);

    // --- Backbone spline ---
    // THE entry point for every caller that needs the spline (open, style, colour, fit-set,
    // principal axes, region moves): when the Molecule is loaded and has a residue table, and
    // `rebuild` is set or the spline is absent, stale (splineValid false) or built for another
    // residue count, runs buildBackboneSpline, computeSplineFrames and
    // assignSecondaryStructure in that order. True when a current spline exists afterwards.
    bool ensureSpline(bool rebuild = false);
    // Interpolating cubic B-spline through the CAs: 6n - 5 samples, sample 6k at CA(k).
    // Interval k is a break (no samples set) when either residue has no CA or the CA-CA
    // distance is 7.5 A or more; unset samples are all zero. n = 0: no spline.
    void buildBackboneSpline();
    // Tangent, binormal and normal of every sample of each unbroken segment; samples off the
    // curve keep zero frames. Needs splinePoints and at least two residues.
    void computeSplineFrames();
    // Older build with one segment over all residues (every residue must have a CA); no
    // command calls it and it leaves splineValid alone.
    void buildBackboneSplineNoBreaks();
    // True when interval k (residues k and k + 1) carries a curve: both CAs exist and lie
    // less than splineBreakDistance apart.
    bool splineIntervalCarriesCurve(int k) const;
    static constexpr double splineBreakDistance = 7.5;
    int splineResidueCount = 0;         // residueCount of the last buildBackboneSpline

    // --- Side-chain geometry and movable-region moves ---
    // Internal coordinates (distance to CA, angle atom-CA-C, dihedral N-C-CA-atom) of every
    // atom other than N, CA and C, from the current positions. Residues lacking N, CA or C
    // are skipped.
    void storeSideChainGeometry();
    // Re-places the non-backbone atoms of residues first .. last (inclusive, clamped to the
    // table) from the stored internal coordinates; residues lacking N, CA or C are skipped.
    void rebuildSideChains(int first, int last);
    // Region CA atoms closer than 2.0 to a CA outside the region (pairs, each once).
    int countClashes();
    // One 0.5 step of the region along moveDirection / one 3-degree turn (moveType 2 or 3)
    // about a backbone bond of the pivot; the backbone is re-joined at the junctions and side
    // chains rebuilt. False, with every atom record restored, when the move is refused.
    bool translateRegion();
    bool rotateRegion();

    // --- Backbone regularisation and move checks ---
    // One correction (kind 0 .. 6, direction 0 forward / 1 backward) at residue index
    // `residue`: an out-of-band backbone distance is put back to its ideal value by moving one
    // atom along the line to its partner. Out-of-range arguments or missing atoms: no change.
    void regularizeBackbone(int residue, int kind, int direction);
    // Relaxes the N, CA, C of residues first .. last-1 between the fixed residues first-1 and
    // last (random corrections, at most 2000 cycles); true when every tested distance lies in
    // its band. False without any change when 0 <= first <= last <= residueCount fails or a
    // residue of the window (first-1 .. last) lacks N, CA or C.
    bool checkBackboneMoves(int first, int last);

    // --- Research analyses ---
    // (bodies in research/; records in research/research_records.h)
    // DSSP files: rows of the data section into dsspRecords. Re-reading also drops the
    // DSSP maps. False, with the previous rows intact, when the file cannot be opened.
    bool readDsspFile(const char* path);
    // HSSP files: the profile rows between "## SEQ" and "## INS" into hsspRecords.
    bool readHsspFile(const char* path);
    // dsspToResidue (dsspCount entries) for rows below count; other rows -1.
    void mapDsspToResidues(int count);
    // residueToDssp (residueCount entries) for residues below count; others -1.
    void mapResiduesToDssp(int count);
    // First match by residue number, searched upward from index `number`, then downward.
    int findResidueByNumber(int number);
    int findDsspByNumber(int number);
    // The same search, matching chain, number and insertion code: the residue of DSSP row
    // `row`, -1 when none. The chain is compared when the residues use that chain id at all
    // (else number and insertion code decide).
    int findResidueOfDsspRow(int row);
    // H (H, G, I), E (E, B) or C per residue into states (count entries); false when a
    // residue has no DSSP row.
    bool assignDsspThreeState(int count, ThreeStateRecord* states);
    // Sheets with their ladders, helix and strand segments, the merged element list, and the
    // residue contact maps from bridge partners and from ladders.
    void buildSheets();
    void buildHelixSegments();
    void buildStrandSegments();
    void mapSegmentsToResidues();
    void buildBridgeContacts();
    void buildLadderContacts();
    // Backbone geometry per residue: type 1 from CA atoms, type 3 from N, CA, C.
    void computeFeatures(int type);
    // Feature file: a record count, then 24 numbers per record. False, with the previous
    // records intact, when the file cannot be opened or is incomplete.
    bool readFeatureFile(const char* path);
    // The four nearest other elements or loops of every helix and strand residue.
    void buildSseGeometry();

    // Neighbours, backbone hydrogen bonds, radius and volume (research/neighbors.cpp).
    // The seven nearest residues of every residue by CA distance into neighbors.
    void findNearestResidues();
    // Backbone N-H...O=C partners of every residue by the DSSP electrostatic energy and by
    // N-O distance into hbondPartners (residues i, j with |i - j| > 2).
    void findBackboneHbonds();
    // Largest distance of a residue's CA from the centroid of the CA atoms; -1 without any.
    double maxCaRadius();
    // Sum of residueVolumes over the residues' one-letter codes, divided by 1000.
    double sumResidueVolumes();

    // Atom-pair statistical potential (research/pair_potential.cpp): the sum of
    // energy[class i][class j][bin] over atom pairs i < j of different residues closer than
    // 15 A; classes 1 .. 158 of atomClassTable, bins of pairBinWidth.
    static constexpr int pairClassCount = 159;      // class 0 unused
    static constexpr int pairBinCount = 30;
    double scorePairPotential(const double (*energy)[pairClassCount][pairBinCount]);

    // Contact files and contact predictions (research/contacts.cpp) into contacts.
    // False, with the previous list intact, when the file cannot be opened or is malformed.
    bool readContactFile(const char* path);
    // CA pairs i, k >= i + s closer than cutoff: residue numbers and distance.
    void writeContacts(const char* path, int s, double cutoff);
    // Best 8n residue pairs of a target of n residues from the contacts of the fragments
    // listed in "<folder><target>seqfra<q>.topse" (fragment length L, separation >= s);
    // the contact files are "<contactFolder><name>.cont".
    void predictContacts(int n, const char* folder, const char* target, int L, int s);
    // The same with the separation histograms smoothed over 2w + 1 bins.
    void predictContacts2(int n, const char* folder, const char* target, int L, int s, int w);

    // Batch summary by chain length (research/batch_summary.cpp): reads
    // "<pdbFolder><id>.pdb" and "<dsspFolder><id>.dssp" for each identifier and writes
    // "summation.txt" in the working directory.
    static constexpr int identifierSlot = 28;
    void summarizeByLength(int count, const char (*identifiers)[identifierSlot]);

    // Folder settings of the batch routines: paths ending in a separator ("" the working
    // directory). The setters add a missing '/' and refuse (false, setting unchanged) a
    // path that does not fit.
    static constexpr int folderSettingSize = 512;
    char pdbFolder[folderSettingSize] = "pdb/";
    char dsspFolder[folderSettingSize] = "dssp/";
    char contactFolder[folderSettingSize] = "cont/";
    bool setPdbFolder(const char* path);
    bool setDsspFolder(const char* path);
    bool setContactFolder(const char* path);


    // ===== SEQRES and header records =====
    char fileId[5];                     // first five characters of the file's name, no NUL
    int seqresLastChain;                // -1 when none
    char seqresChainIds[maxSeqresChains];
    char seqresChainPrefixes[maxSeqresChains];  // column 11: first of two chain-id characters
    int seqresFilled;                   // codes stored for the current chain
    int seqresCounts[maxSeqresChains];  // declared residue count per chain
    int8_t* seqresCodes[maxSeqresChains];
    bool hasOrigx;
    bool hasScale;
    bool hasMtrix;
    double origxMatrix[3][4];
    double scaleMatrix[3][4];
    double mtrixMatrix[3][4];
    char cryst1Record[81];              // the file's first CRYST1 line (columns 1-80, trailing
                                        // blanks cut), "" when it has none
    int helixRecordCount;
    int sheetRecordCount;
    int turnRecordCount;
    int linkRecordCount;
    int helixRecordCapacity;
    int sheetRecordCapacity;
    int turnRecordCapacity;
    int linkRecordCapacity;
    HelixRecord* helixRecords;
    SheetRecord* sheetRecords;
    TurnRecord* turnRecords;
    LinkRecord* linkRecords;
    int ssbondRecordCount;
    int saltBridgeRecordCount;
    int cisPeptideRecordCount;
    int hbondRecordCount;
    int siteRecordCount;
    int ssbondRecordCapacity;
    int saltBridgeRecordCapacity;
    int cisPeptideRecordCapacity;
    int hbondRecordCapacity;
    int siteRecordCapacity;
    SsbondRecord* ssbondRecords;
    SaltBridgeRecord* saltBridgeRecords;
    CisPeptideRecord* cisPeptideRecords;
    HbondRecord* hbondRecords;
    SiteRecord* siteRecords;

    // ===== Models, atoms and residues =====
    int lastModel;                      // models = lastModel + 1
    int modelCapacity;
    ModelRecord* models;
    bool noModelSeen;
    bool spanPending;                   // the next atom opens span 0 of the current model
    int atomCount;
    int atomCapacity;
    AtomRecord* atoms;                  // non-null: the Molecule is loaded
    int residueCount;
    int completeResidueCount;           // residues with N, CA, C and O
    ResidueRecord* residues;

    // ===== Research results =====
    int hsspCount;
    HsspRecord* hsspRecords;
    int dsspCount;
    DsspRecord* dsspRecords;
    BackboneHbondRecord* hbondPartners; // one per residue
    NeighborRecord* neighbors;          // one per residue
    DsspSheet* sheets;
    int sheetCount;
    HelixSegment* helixSegments;
    int helixCount;
    StrandSegment* strandSegments;
    int strandCount;
    int sseCount;
    SseRecord* sseList;
    SseGeometry* sseGeometry;           // one per residue
    int* dsspToResidue;
    int* residueToDssp;
    FeatureRecord* features;
    int featureCount;
    double* residueDepth;               // one per residue
    ContactRecord* contacts;
    int contactCount;

    // ===== Geometry summaries =====
    double centroid[3];
    double principalAxes[9];
    float maxExtent;
    float boxMin[3];
    float boxMax[3];

    // ===== Bonds, trajectories, spline, contacts, residue map =====
    int* bonds;                         // bondCount pairs (2 ints each), first < second
    int bondCount;
    int caPointCount;                   // points read by the CA-only readers
    int framePointCapacity;             // points allocated in framePoints by those readers
    float* framePoints;                 // float triples; frame f point p at f*pointsPerFrame+p
    int frameCount;
    int pointsPerFrame;
    double* frameEnergies;              // one per frame
    double minEnergy;
    double maxEnergy;
    SplinePoint* splinePoints;
    bool splineValid;
    SsMatrix* ssMatrix;                 // strand-pair scores of the last run (model/ss_matrix.h)
    uint8_t* residueContacts;           // residueCount x residueCount
    int contactSetCounts[2];
    int contactSetCapacities[2];
    int* contactSetPairs[2];            // residue-number pairs (2 ints each)
    int maxResidueNumber;
    int* residueByNumber;               // maxResidueNumber + 1001 entries, index number + 1000

    // ===== Movable region =====
    int moveType;                       // 0 none, 1 translate, 2 turn after first, 3 before last
    int rotationKind;
    int regionFirst;                    // residue indices, inclusive
    int regionLast;
    int moveDirection;
    int flexibleFirst;
    int flexibleLast;
    AtomRecord* atomBackup;             // atomCount records

private:
    void resetDerived();
    void closeCurrentSpan();
    void openModel();
    void parseSeqres(const char* line);
    void parseMatrix(const char* line, bool& flag, double (*matrix)[4]);
    void parseHeaderRecord(const char* line, int kind);
    int8_t residueCodeAt(const char* line, int column);
    void parseAtom(const char* line);
    void parsePaddedLine(const char* line);
    void openSpan(int atomIndex, char chainId, char chainPrefix);
    bool readPdb(const char* path, bool strict);
    bool parsePdbStream(std::FILE* f, char* data, size_t have, bool eof, const char* path);
    void takeReaderState(Molecule& from);
    // Messages of the read in progress that repeat from line to line (null outside a read).
    PdbReaderMessages* readerMessages = nullptr;
    // Stored atoms of the current model by identity, for the alternate-location rule (null
    // outside a read: the atoms are then searched one by one).
    PdbAtomIndex* atomIndex = nullptr;
    bool storedWithOtherAltLoc(const char* line, const char name[4], int nameOffset);

    bool spanLimitReported;             // the chain-span limit message was printed this read
    char lastResidueName[3];            // lookup cache of the reader
    int8_t lastResidueCode;
    bool lastResidueValid;
};
