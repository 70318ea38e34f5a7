// Residue table (atoms grouped into residues with their key atoms), the residue-number map
// and the bounding boxes of atoms and trajectory frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/molecule.h"
#include "numerics/message_throttle.h"
#include "numerics/molecular_tables.h"

namespace {

// Largest residue number the map covers: keeps the map size within int and memory.
constexpr int maxMappedResidueNumber = 10000000;

// Residue codes -8 through -1 count as nucleotides. Every other code, including more negative
// ones, takes the protein path in buildResidueTable.
bool isNucleotide(int code) { return code >= -8 && code <= -1; }

// -1 in an atom slot marks it as unfilled. The CA check, the completeness count and CaTrace all
// test for it.
void clearSlots(ResidueRecord& r) {
    r.atomN = r.atomCa = r.atomC = r.atomO = -1;
    r.atomCb = r.atomEnd = r.atomH = r.atomHa = -1;
    r.residueNumber = 0;
    r.letter = ' ';
    r.firstAtom = r.lastAtom = -1;
    r.movableFlag = 0;
    r.ssCode = 0;
}

// Gives one atom of a standard residue to the first key slot whose test it passes.
void assignSlot(ResidueRecord& r, const AtomRecord& a, int index, int code) {
    // Each call fills at most one slot, because the else-if chain stops at the first match. A
    // later atom of the same kind in the residue overwrites an earlier one, so the last matching
    // atom wins.
    const char* name = a.name;
    if (a.atomKind == AtomKind::N) {
        r.atomN = index;
    } else if (a.atomKind == AtomKind::Ca) {
        r.atomCa = index;
    } else if (a.atomKind == AtomKind::C) {
        r.atomC = index;
    } else if (a.atomKind == AtomKind::O) {
        r.atomO = index;
    } else if (a.atomKind == AtomKind::OtherC && name[0] == 'C' && name[1] == 'B') {
        r.atomCb = index;
    } else if (code >= 0 && code < MolecularTables::residueTableSize &&
               MolecularTables::sideChainEndAtoms[code][0] != ' ' &&
               std::memcmp(name, MolecularTables::sideChainEndAtoms[code], 3) == 0) {
        // A blank table entry means the residue has no end atom (it must not catch a
        // blank atom name).
        r.atomEnd = index;
    } else if (a.atomKind == AtomKind::H && name[0] == 'H' && name[1] == ' ') {
        // Only an H followed by a blank is taken, so HA, HB and similar names fall through to the
        // tests below.
        r.atomH = index;
    } else if (code == ResidueCode::Gly && name[0] == '1' && name[1] == 'H' && name[2] == 'A') {
        // For glycine the hydrogen named 1HA fills the HA slot. A name starting with a digit would
        // not match the general HA test below.
        r.atomHa = index;
    } else if (name[0] == 'H' && name[1] == 'A') {
        // Any other atom whose name starts with HA fills the slot, for any residue code.
        r.atomHa = index;
    }
}

// Every negative code and every code at or beyond the table size gives 'X'.
char residueLetter(int code) {
    if (code < 0 || code >= MolecularTables::residueTableSize) return 'X';
    return MolecularTables::residueLetters[code];
}

}  // namespace

// model -1 takes the atoms of all models and chain -1 all spans of the model. Type 1 fills only
// the CA slot, while type 3 fills every key slot and recounts complete backbones. The method
// replaces residues, residueCount and the number map.
void Molecule::buildResidueTable(int model, int chain, int type) {
    // A Molecule without models (never read, or cleared) has no model to choose.
    if (model < -1 || model > lastModel || !models) {
        printf("no this model\n");
        return;
    }
    // The chain is checked only against a concrete model; with model -1 the chain argument is not
    // used below.
    if (chain < -1 || (model >= 0 && chain > models[model].lastSpan)) {
        printf("no this chain\n");
        return;
    }
    if (type != 1 && type != 3) {
        printf("type should be 1 or 3\n");
        return;
    }

    // The old table is released only after all three argument checks pass, so a rejected call
    // leaves it intact.
    std::free(residues);
    residues = nullptr;
    residueCount = 0;
    // The starting size assumes about four atoms per residue: 1000 atoms give 251 records. The
    // loop doubles it when full.
    int capacity = atomCount / 4 + 1;
    residues = static_cast<ResidueRecord*>(std::malloc(sizeof(ResidueRecord) * capacity));
    if (!residues) {
        printf("residue table: out of memory for %d residues\n", capacity);
        std::free(residueByNumber);
        residueByNumber = nullptr;
        maxResidueNumber = 0;
        return;
    }

    int first = -1;
    int last = -1;
    // The range runs from model 0's first atom to the last model's last atom and includes every
    // model in between.
    if (model == -1) {
        first = models[0].spans[0].firstAtom;
        last = models[lastModel].spans[models[lastModel].lastSpan].lastAtom;
        // Trailing models without atoms: the range ends at the last atom of any span.
        for (int m = lastModel; m >= 0 && last == -1; --m)
            for (int s = models[m].lastSpan; s >= 0 && last == -1; --s)
                last = models[m].spans[s].lastAtom;
    } else if (chain == -1) {
        first = models[model].spans[0].firstAtom;
        last = models[model].spans[models[model].lastSpan].lastAtom;
    } else {
        first = models[model].spans[chain].firstAtom;
        last = models[model].spans[chain].lastAtom;
    }
    // Indices outside the atom array never reach it.
    if (!atoms || first < 0) first = 0, last = -1;
    // With atomCount 0, last becomes -1 and the loop builds no residue.
    if (last > atomCount - 1) last = atomCount - 1;

    // Waters, ligands and 5' ends repeat these for every residue of a large structure.
    MessageThrottle noPhosphorus("no ca atom in nucleic acid");
    MessageThrottle noCa("no ca atom in res");
    MessageThrottle eliminated("eliminate the res");
    // e is the first atom of the current residue, and i ends one past its last atom.
    int e = first;
    while (e <= last) {
        int i = e + 1;
        // A residue is a run of consecutive atoms with the same number and insertion code. The
        // same number appearing again after other atoms starts a new record.
        while (i <= last && atoms[i].residueNumber == atoms[e].residueNumber &&
               atoms[i].insertionCode == atoms[e].insertionCode)
            ++i;

        // The record is written at residueCount. A dropped residue does not advance the count, so
        // the next residue overwrites it. The slot always exists because growth happens as soon as
        // the count reaches capacity.
        ResidueRecord& r = residues[residueCount];
        clearSlots(r);
        const AtomRecord& head = atoms[e];
        int code = head.residueCode;
        bool keep = true;
        // For nucleotides the phosphorus takes the CA slot, so the CA-based code downstream
        // follows the P trace. The record is kept even without a P.
        if (isNucleotide(code)) {
            for (int k = e; k < i; ++k)
                if (atoms[k].atomKind == AtomKind::P) {
                    r.atomCa = k;
                    break;
                }
            if (r.atomCa == -1)
                noPhosphorus.print("no ca atom in nucleic acid %d %d\n", head.serial,
                                   head.residueNumber);
            r.letter = '0';
        } else {
            // With type 1, only the first CA of the run is recorded and every other slot stays -1.
            if (type == 1) {
                for (int k = e; k < i; ++k)
                    if (atoms[k].atomKind == AtomKind::Ca) {
                        r.atomCa = k;
                        break;
                    }
            } else {
                for (int k = e; k < i; ++k) assignSlot(r, atoms[k], k, code);
            }
            // i - 1 - e is the last index minus the first, so runs of one or two atoms without a
            // CA are dropped. For example, e 10 and i 12 give 1.
            if (r.atomCa == -1) {
                noCa.print("no ca atom in res %d %d\n", head.serial, head.residueNumber);
                // Non-standard residues and fragments without CA are dropped; nucleotides
                // are always kept.
                if (code > 19 || i - 1 - e < 2) keep = false;
            }
            r.letter = residueLetter(code);
        }
        // The atom span is inclusive: e through i - 1.
        r.firstAtom = e;
        r.lastAtom = i - 1;
        r.residueNumber = head.residueNumber;

        if (!keep) {
            eliminated.print("eliminate the res %d %d\n", head.serial, head.residueNumber);
        } else {
            ++residueCount;
            // If realloc fails, the old block stays valid. The table then ends with the residues
            // gathered so far and the map is still built.
            if (residueCount == capacity) {
                ResidueRecord* grown = static_cast<ResidueRecord*>(
                    std::realloc(residues, sizeof(ResidueRecord) * capacity * 2));
                if (!grown) {
                    printf("residue table: out of memory after %d residues\n", residueCount);
                    break;
                }
                residues = grown;
                capacity *= 2;
            }
        }
        e = i;
    }
    noPhosphorus.finish();
    noCa.finish();
    eliminated.finish();

    // Trimmed to the count; an empty table keeps a block of one record.
    ResidueRecord* trimmed = static_cast<ResidueRecord*>(
        std::realloc(residues, sizeof(ResidueRecord) * (residueCount > 0 ? residueCount : 1)));
    // If shrinking fails, the larger block is kept and remains valid.
    if (trimmed) residues = trimmed;

    // completeResidueCount is recomputed only for type 3; with type 1 it keeps its previous value.
    if (type == 3) {
        completeResidueCount = 0;
        for (int k = 0; k < residueCount; ++k) {
            const ResidueRecord& r = residues[k];
            if (r.atomN != -1 && r.atomCa != -1 && r.atomC != -1 && r.atomO != -1)
                ++completeResidueCount;
        }
    }

    std::free(residueByNumber);
    residueByNumber = nullptr;
    maxResidueNumber = 0;
    bool tooLarge = false;
    // maxResidueNumber starts at 0, so a table of only negative numbers still gets a 1001-entry
    // map. Numbers above the cap set tooLarge and are left out of the maximum.
    for (int k = 0; k < residueCount; ++k) {
        int number = residues[k].residueNumber;
        if (number > maxMappedResidueNumber)
            tooLarge = true;
        else if (number > maxResidueNumber)
            maxResidueNumber = number;
    }
    if (tooLarge)
        printf("residue numbers above %d are not mapped\n", maxMappedResidueNumber);
    // The map is offset by 1000 so numbers from -1000 to maxResidueNumber fit. For example, a
    // maximum of 250 gives 1251 entries, and number -3 lands at index 997.
    int entries = maxResidueNumber + 1001;
    residueByNumber = static_cast<int*>(std::malloc(sizeof(int) * entries));
    if (!residueByNumber) {
        printf("residue map: out of memory for %d entries\n", entries);
        maxResidueNumber = 0;
        return;
    }
    for (int k = 0; k < entries; ++k) residueByNumber[k] = -1;
    for (int k = 0; k < residueCount; ++k) {
        int number = residues[k].residueNumber;
        // Numbers below -1000 or above the cap stay unmapped. When two residues share a number,
        // the later index wins.
        if (number >= -1000 && number <= maxResidueNumber) residueByNumber[number + 1000] = k;
    }
}

// Returns -1 when there is no map, the number lies outside -1000 .. maxResidueNumber, or no
// residue has that number. The range test keeps number + 1000 inside the allocated entries.
int Molecule::residueIndexOfNumber(int number) const {
    if (!residueByNumber || number < -1000 || number > maxResidueNumber) return -1;
    return residueByNumber[number + 1000];
}

namespace {

// Bounds start inverted, so the first added point sets both lo and hi on every axis.
struct Box {
    float lo[3] = {100000.0f, 100000.0f, 100000.0f};
    float hi[3] = {-100000.0f, -100000.0f, -100000.0f};

    void add(float x, float y, float z) {
        const float v[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
        }
    }

    // maxExtent is the longest side: a 10 x 4 x 6 box gives 10. With no point added every side is
    // -200000, so maxExtent stays at its starting -100000.
    void store(float* boxMin, float* boxMax, float& maxExtent) const {
        maxExtent = -100000.0f;
        for (int a = 0; a < 3; ++a) {
            boxMin[a] = lo[a];
            boxMax[a] = hi[a];
        }
        for (int a = 0; a < 3; ++a)
            if (boxMax[a] - boxMin[a] > maxExtent) maxExtent = boxMax[a] - boxMin[a];
    }
};

}  // namespace

// The atom range is clamped to the array before the scan. Without atoms, the empty-box values are
// stored.
void Molecule::computeBoundingBox(int firstAtom, int lastAtom) {
    Box box;
    if (atoms) {
        if (firstAtom < 0) firstAtom = 0;
        if (lastAtom > atomCount - 1) lastAtom = atomCount - 1;
        for (int k = firstAtom; k <= lastAtom; ++k) box.add(atoms[k].x, atoms[k].y, atoms[k].z);
    }
    box.store(boxMin, boxMax, maxExtent);
}

// Only the first frame's pointsPerFrame points are read, as x, y, z triples. Without a frame, the
// previous box is left unchanged.
void Molecule::computeFrameBoundingBox() {
    if (!framePoints || frameCount < 1 || pointsPerFrame < 1) return;
    Box box;
    for (int p = 0; p < pointsPerFrame; ++p)
        box.add(framePoints[3 * p], framePoints[3 * p + 1], framePoints[3 * p + 2]);
    box.store(boxMin, boxMax, maxExtent);
}
