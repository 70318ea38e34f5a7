// DSSP files and the profile section of HSSP files, the mapping of DSSP rows and residues
// onto each other by residue number, and the three-state secondary structure from DSSP.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/molecule.h"
#include "numerics/input_file.h"
#include "numerics/message_throttle.h"
#include "research/research_records.h"
#include "research/text_fields.h"

using researchtext::expectChar;
using researchtext::intField;
using researchtext::parseFloat;
using researchtext::parseInt;

namespace {

constexpr int lineBuffer = 255;     // 254 characters and the terminator
// Starting capacity for both record tables; appendRecord doubles it when full, so the tables hold
// 100, then 200, then 400 rows.
constexpr int firstRowCapacity = 100;

// Appends to a doubling array; false (array unchanged) when memory runs out.
template <typename T>
bool appendRecord(T*& rows, int& count, int& capacity, const T& row) {
    if (count == capacity) {
        int next = capacity * 2;
        T* grown = static_cast<T*>(std::realloc(rows, sizeof(T) * next));
        // When realloc fails it leaves the old block in place, so rows and capacity still describe
        // a valid array that the caller must free.
        if (!grown) return false;
        rows = grown;
        capacity = next;
    }
    rows[count++] = row;
    return true;
}

// The table trimmed to its count; null for an empty table.
template <typename T>
T* trimRecords(T* rows, int count) {
    if (count == 0) {
        std::free(rows);
        return nullptr;
    }
    // If shrinking fails, the larger original block is returned; it still holds all count rows.
    T* trimmed = static_cast<T*>(std::realloc(rows, sizeof(T) * count));
    return trimmed ? trimmed : rows;
}

// Columns 35 onwards of a DSSP row: accessibility, four hydrogen bonds "offset,energy", then
// TCO, KAPPA, ALPHA, PHI, PSI and the CA position. Stops at the first field that does not
// parse, as a scanf of the same format would.
void parseDsspTail(const char* text, DsspRecord& r) {
    const char* p = text;
    // Fields are read in order from p; a failed field leaves it and every later one as the caller
    // set them, which readDsspFile zeroes first.
    if (!parseInt(p, r.accessibility)) return;
    for (int k = 0; k < 4; ++k) {
        if (!parseInt(p, r.hbondOffset[k])) return;
        if (!expectChar(p, ',')) return;
        if (!parseFloat(p, r.hbondEnergy[k])) return;
    }
    // Pointers let one loop fill the eight trailing floats in their column order.
    float* tail[8] = {&r.tco, &r.kappa, &r.alpha, &r.phi, &r.psi, &r.caX, &r.caY, &r.caZ};
    for (float* v : tail)
        if (!parseFloat(p, *v)) return;
}

// Index search by number: upward from max(number, 0), then downward from
// min(number - 1, last); the first match or -1.
template <typename Matches>
int searchByNumber(int count, int number, Matches matches) {
    // Example with count 10: number 4 checks indices 4..9, then 3 down to 0; number 20 skips the
    // upward pass and checks 9 down to 0; number -5 checks 0..9 and no downward pass runs. The
    // long long keeps number - 1 from overflowing.
    long long start = number < 0 ? 0 : number;
    for (long long i = start; i < count; ++i)
        if (matches(static_cast<int>(i))) return static_cast<int>(i);
    long long down = static_cast<long long>(number) - 1;
    if (down > count - 1) down = count - 1;
    for (long long i = down; i >= 0; --i)
        if (matches(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
}

}  // namespace

bool Molecule::readDsspFile(const char* path) {
    // A null path skips the open and prints the message with empty text.
    FILE* f = path ? openInputFile(path) : nullptr;
    if (!f) {
        std::printf("DSSP file can not opened %s%s\n", path ? path : "", path ? inputRefusalNote().c_str() : "");
        return false;
    }
    int capacity = firstRowCapacity;
    int count = 0;
    DsspRecord* rows = static_cast<DsspRecord*>(std::malloc(sizeof(DsspRecord) * capacity));
    if (!rows) {
        std::printf("DSSP file %s: out of memory\n", path);
        std::fclose(f);
        return false;
    }
    // The value is stored in each row before counting that row. Only rows that are not '!' and
    // have a blank insertion code advance it, so an inserted residue or a break shares its index
    // with the following row.
    int runningIndex = 0;
    bool inData = false;
    bool longLineReported = false;
    char line[lineBuffer];
    bool empty = false;
    bool truncated = false;
    while (researchtext::readLine(f, line, lineBuffer, lineBuffer - 1, empty, truncated)) {
        // The header starting "  #  R" opens the residue table and an empty line closes it; lines
        // outside the table are ignored.
        if (std::strncmp(line, "  #  R", 6) == 0) {
            inData = true;
            continue;
        }
        if (empty) {
            inData = false;
            continue;
        }
        if (!inData) continue;
        // Only the first cut line of a file is reported.
        if (truncated && !longLineReported) {
            std::printf("DSSP file %s: line longer than %d characters cut\n", path,
                        lineBuffer - 1);
            longLineReported = true;
        }

        DsspRecord r;
        // Zeroing means any field that fails to parse reads as 0.
        std::memset(&r, 0, sizeof r);
        const char* p = line;
        // The residue number is read only when the DSSP number parsed.
        if (parseInt(p, r.dsspNumber)) parseInt(p, r.residueNumber);
        // Blank characters at offsets 8 and 9 mark a row without a residue number; it gets
        // dsspChainBreakNumber, which mapDsspToResidues and dsspChains skip.
        if (line[8] == ' ' && line[9] == ' ') r.residueNumber = dsspChainBreakNumber;
        r.chain = line[11];
        r.insertionCode = line[10];
        r.aminoAcid = line[13];
        // The structure bytes are copied as they are, with no terminator added.
        std::memcpy(r.structure, line + 16, sizeof r.structure);
        intField(line + 25, 4, r.bridgePartner1);
        intField(line + 29, 4, r.bridgePartner2);
        r.sheetLabel = line[33];
        char tail[121];
        // The tail is copied from offset 34 into its own terminated buffer, so the numeric parse
        // sees at most 120 characters.
        std::memcpy(tail, line + 34, 120);
        tail[120] = '\0';
        parseDsspTail(tail, r);

        // DSSP numbers run 1, 2, 3 without gaps; anything else is not a row of this table.
        if (r.dsspNumber != count + 1) continue;
        r.index = runningIndex;
        if (!appendRecord(rows, count, capacity, r)) {
            std::printf("DSSP file %s: out of memory after %d rows\n", path, count);
            std::free(rows);
            std::fclose(f);
            return false;
        }
        // Offset 10 is the insertion code column, also stored as r.insertionCode.
        if (r.aminoAcid != '!' && line[10] == ' ') ++runningIndex;
    }
    std::fclose(f);

    // Old records are replaced only after a complete read; every failure returns earlier and
    // leaves the molecule's tables as they were.
    std::free(dsspRecords);
    dsspRecords = trimRecords(rows, count);
    dsspCount = count;
    // The maps index the rows they were made from.
    std::free(dsspToResidue);
    dsspToResidue = nullptr;
    std::free(residueToDssp);
    residueToDssp = nullptr;
    return true;
}

bool Molecule::readHsspFile(const char* path) {
    FILE* f = path ? openInputFile(path) : nullptr;
    if (!f) {
        std::printf("HSSP file can not opened %s%s\n", path ? path : "", path ? inputRefusalNote().c_str() : "");
        return false;
    }
    int capacity = firstRowCapacity;
    int count = 0;
    HsspRecord* rows = static_cast<HsspRecord*>(std::malloc(sizeof(HsspRecord) * capacity));
    if (!rows) {
        std::printf("HSSP file %s: out of memory\n", path);
        std::fclose(f);
        return false;
    }
    bool inProfile = false;
    bool skipHeader = false;
    char line[lineBuffer];
    bool empty = false;
    bool truncated = false;
    while (researchtext::readLine(f, line, lineBuffer, lineBuffer - 1, empty, truncated)) {
        // "## SEQ" starts the profile section, and skipHeader drops the column header line after
        // it; "## INS" ends the section.
        if (std::strncmp(line, "## SEQ", 6) == 0) {
            inProfile = true;
            skipHeader = true;
            continue;
        }
        if (std::strncmp(line, "## INS", 6) == 0) {
            inProfile = false;
            continue;
        }
        if (!inProfile) continue;
        if (skipHeader) {
            skipHeader = false;
            continue;
        }

        HsspRecord r;
        std::memset(&r, 0, sizeof r);
        // A line without a sequence number is not a profile row.
        if (!intField(line, 5, r.seqNumber)) continue;
        intField(line + 5, 5, r.pdbNumber);
        r.chain = line[11];
        // Twenty profile counts, each parse starting at 12 + 4k, so the last one starts at offset
        // 88; a count that fails to parse stays 0.
        for (int k = 0; k < 20; ++k) {
            const char* p = line + 12 + 4 * k;
            parseInt(p, r.profile[k]);
        }
        const char* p = line + 93;
        parseInt(p, r.nocc);
        p = line + 99;
        parseInt(p, r.ndel);
        p = line + 104;
        parseInt(p, r.nins);
        p = line + 109;
        parseFloat(p, r.entropy);
        p = line + 117;
        parseInt(p, r.relent);
        p = line + 124;
        parseFloat(p, r.weight);

        // A row that repeats the previous row's sequence number is dropped and the first one is
        // kept; only adjacent repeats are caught.
        if (count > 0 && rows[count - 1].seqNumber == r.seqNumber) continue;
        if (!appendRecord(rows, count, capacity, r)) {
            std::printf("HSSP file %s: out of memory after %d rows\n", path, count);
            std::free(rows);
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);

    // As with DSSP, the old table is freed only after a complete read.
    std::free(hsspRecords);
    hsspRecords = trimRecords(rows, count);
    hsspCount = count;
    return true;
}

int Molecule::findResidueByNumber(int number) {
    // Returns -1 when no residue table is loaded.
    if (!residues) return -1;
    return searchByNumber(residueCount, number,
                          [&](int i) { return residues[i].residueNumber == number; });
}

int Molecule::findDsspByNumber(int number) {
    if (!dsspRecords) return -1;
    return searchByNumber(dsspCount, number,
                          [&](int i) { return dsspRecords[i].residueNumber == number; });
}

namespace {

// Chain ids in use on one side of the mapping.
struct ChainSet {
    // The char is indexed as unsigned, so every one of the 256 values, including negative chars,
    // has its own slot.
    bool used[256] = {};
    void add(char c) { used[static_cast<unsigned char>(c)] = true; }
    bool has(char c) const { return used[static_cast<unsigned char>(c)]; }
};

// Each residue's chain comes from its first atom; a residue whose first atom is out of range adds
// nothing.
ChainSet residueChains(const Molecule& m) {
    ChainSet set;
    for (int i = 0; i < m.residueCount; ++i) {
        const int a = m.residues[i].firstAtom;
        if (m.atoms && a >= 0 && a < m.atomCount) set.add(m.atoms[a].chainId);
    }
    return set;
}

ChainSet dsspChains(const Molecule& m) {
    ChainSet set;
    for (int i = 0; i < m.dsspCount; ++i)
        if (m.dsspRecords[i].residueNumber != dsspChainBreakNumber) set.add(m.dsspRecords[i].chain);
    return set;
}

// Chain and insertion code of a residue (from its first atom); blanks without atoms.
void residueKey(const Molecule& m, int i, char& chain, char& insertion) {
    const int a = m.residues[i].firstAtom;
    const bool valid = m.atoms && a >= 0 && a < m.atomCount;
    chain = valid ? m.atoms[a].chainId : ' ';
    insertion = valid ? m.atoms[a].insertionCode : ' ';
}

}  // namespace

namespace {

int residueOfRow(const Molecule& m, int row, const ChainSet& chains) {
    const DsspRecord& d = m.dsspRecords[row];
    // The chain is compared only when the residue side uses this row's chain id. Otherwise number
    // and insertion code alone decide, so a DSSP chain id absent from the atoms does not block
    // every match.
    const bool byChain = chains.has(d.chain);
    return searchByNumber(m.residueCount, d.residueNumber, [&](int i) {
        if (m.residues[i].residueNumber != d.residueNumber) return false;
        char chain, insertion;
        residueKey(m, i, chain, insertion);
        return insertion == d.insertionCode && (!byChain || chain == d.chain);
    });
}

int rowOfResidue(const Molecule& m, int residue, const ChainSet& chains) {
    char chain, insertion;
    residueKey(m, residue, chain, insertion);
    // This mirrors residueOfRow, with the chain set taken from the DSSP rows.
    const bool byChain = chains.has(chain);
    const int number = m.residues[residue].residueNumber;
    return searchByNumber(m.dsspCount, number, [&](int i) {
        const DsspRecord& d = m.dsspRecords[i];
        return d.residueNumber == number && d.insertionCode == insertion &&
               (!byChain || d.chain == chain);
    });
}

}  // namespace

int Molecule::findResidueOfDsspRow(int row) {
    if (!residues || !dsspRecords || row < 0 || row >= dsspCount) return -1;
    // The chain set is rebuilt on every call, which is a pass over all residues.
    return residueOfRow(*this, row, residueChains(*this));
}

// Only the first count rows are mapped; later rows and chain-break rows stay -1.
void Molecule::mapDsspToResidues(int count) {
    std::free(dsspToResidue);
    dsspToResidue = nullptr;
    if (dsspCount <= 0) return;
    dsspToResidue = static_cast<int*>(std::malloc(sizeof(int) * dsspCount));
    if (!dsspToResidue) {
        std::printf("DSSP map: out of memory\n");
        return;
    }
    // Example: count 500 with 300 rows read prints the message and maps 300 rows.
    if (count > dsspCount) {
        std::printf("DSSP map: %d rows asked, %d read\n", count, dsspCount);
        count = dsspCount;
    }
    MessageThrottle wrongRow("wrong bbid");
    // The chain set is built once and shared by every row in the loop.
    const ChainSet chains = residueChains(*this);
    for (int i = 0; i < dsspCount; ++i) {
        dsspToResidue[i] = -1;
        if (i >= count) continue;
        int number = dsspRecords[i].residueNumber;
        if (number == dsspChainBreakNumber) continue;
        // Without a residue table, every mapped row is -1 and reported.
        dsspToResidue[i] = residues ? residueOfRow(*this, i, chains) : -1;
        if (dsspToResidue[i] == -1)
            wrongRow.print("wrong bbid %d %d, redundant in dssp file\n", number, i);
    }
    wrongRow.finish();
}

void Molecule::mapResiduesToDssp(int count) {
    std::free(residueToDssp);
    residueToDssp = nullptr;
    // With no residue table the map stays null, even when DSSP rows exist.
    if (!residues || residueCount <= 0) return;
    residueToDssp = static_cast<int*>(std::malloc(sizeof(int) * residueCount));
    if (!residueToDssp) {
        std::printf("DSSP map: out of memory\n");
        return;
    }
    if (count > residueCount) {
        std::printf("DSSP map: %d residues asked, %d in the table\n", count, residueCount);
        count = residueCount;
    }
    MessageThrottle wrongResidue("wrong dsspid");
    // Residue chains are matched against the chain ids that the DSSP rows use.
    const ChainSet chains = dsspChains(*this);
    for (int i = 0; i < residueCount; ++i) {
        residueToDssp[i] = -1;
        if (i >= count) continue;
        int number = residues[i].residueNumber;
        // Without DSSP records, every mapped residue is -1 and reported.
        residueToDssp[i] = dsspRecords ? rowOfResidue(*this, i, chains) : -1;
        if (residueToDssp[i] == -1)
            wrongResidue.print("wrong dsspid %d %d, may lack backbone atoms\n", number, i);
    }
    wrongResidue.finish();
}

bool Molecule::assignDsspThreeState(int count, ThreeStateRecord* states) {
    // Zero or negative count returns true even when states is null; a null states with a positive
    // count returns false.
    if (!states || count <= 0) return count <= 0;
    bool complete = true;
    MessageThrottle notFound("not found dsspid");
    const ChainSet chains = dsspChains(*this);
    MessageThrottle noResidue("no residue in the table");
    for (int i = 0; i < count; ++i) {
        ThreeStateRecord& s = states[i];
        // Exactly one of the three probabilities is set to 0.999 below; the other two stay 0.
        s.pC = s.pH = s.pE = 0.0f;
        int row = -1;
        // An index past the residue table, or any index when no table exists, is reported and
        // filled as unknown coil.
        if (i < residueCount && residues) {
            row = dsspRecords ? rowOfResidue(*this, i, chains) : -1;
            if (row == -1) notFound.print("not found dsspid %d\n", residues[i].residueNumber);
        } else {
            noResidue.print("no residue %d in the table\n", i);
        }
        // A residue without a DSSP row becomes 'X' coil and makes the result false.
        if (row == -1) {
            s.letter = 'X';
            s.state = 'C';
            s.pC = 0.999f;
            complete = false;
            continue;
        }
        s.letter = residues[i].letter;
        char ss = dsspRecords[row].structure[0];
        if (ss == 'E' || ss == 'B') {
            s.state = 'E';
            s.pE = 0.999f;
        } else if (ss == 'H' || ss == 'G' || ss == 'I') {
            s.state = 'H';
            s.pH = 0.999f;
        } else {
            s.state = 'C';
            s.pC = 0.999f;
        }
    }
    // True only when each of the count entries found a DSSP row.
    return complete;
}
