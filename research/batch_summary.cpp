// Batch summary over a list of structures: per chain length, the CA radius, the helix and
// strand fractions from DSSP, the sequence spans of parallel and antiparallel ladders and the
// number of ladders, written as "summation.txt".
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/molecule.h"
#include "numerics/atomic_file.h"
#include "research/research_records.h"

namespace {

// Rows are indexed by residue count, so only structures of 1 to 1499 residues are tabulated; row 0
// stays empty.
constexpr int lengthRows = 1500;
constexpr int summaryColumns = 6;
constexpr int progressStep = 200;
constexpr int pathBuffer = 2048;

// One running statistic. The minimum and maximum start at sentinels, so rows that never receive a
// value print 10000000 and -100000000.
struct SummaryCell {
    int count;
    double sum;     // the mean after the division
    double minimum;
    double maximum;
};

void addValue(SummaryCell& c, double v) {
    ++c.count;
    c.sum += v;
    if (v < c.minimum) c.minimum = v;
    if (v > c.maximum) c.maximum = v;
}

}  // namespace

void Molecule::summarizeByLength(int count, const char (*identifiers)[identifierSlot]) {
    std::vector<SummaryCell> table(static_cast<size_t>(lengthRows) * summaryColumns,
                                   SummaryCell{0, 0.0, 10000000.0, -100000000.0});
    // Row-major cell: column 0 holds the radius, 1 and 2 the helix and strand fractions, 3 and 4
    // the parallel and antiparallel spans, and 5 the number of ladders.
    auto cell = [&](int row, int column) -> SummaryCell& {
        return table[static_cast<size_t>(row) * summaryColumns + column];
    };
    // A null list processes no structures but still writes a table of empty rows.
    if (!identifiers) count = 0;

    char pdbPath[pathBuffer];
    char dsspPath[pathBuffer];
    for (int k = 0; k < count; ++k) {
        if (k % progressStep == 0) std::printf("%d\n", k);

        char id[identifierSlot];
        // Copying the fixed slot and terminating it cuts an identifier that fills the whole slot.
        std::memcpy(id, identifiers[k], identifierSlot);
        id[identifierSlot - 1] = '\0';
        // Only the first four characters are lowercased: "1ABC_A" becomes "1abc_A".
        for (int c = 0; c < 4 && id[c] != '\0'; ++c)
            if (id[c] >= 'A' && id[c] <= 'Z') id[c] = static_cast<char>(id[c] - 'A' + 'a');
        // The first five characters for messages; blanks past the end of a short identifier.
        char head[5];
        // Once the terminator is met, every later position is a blank: "1ab" becomes "1ab  ".
        bool ended = false;
        for (int c = 0; c < 5; ++c) {
            if (id[c] == '\0') ended = true;
            head[c] = ended ? ' ' : id[c];
        }

        int a = std::snprintf(pdbPath, sizeof pdbPath, "%s%s.pdb", pdbFolder, id);
        int b = std::snprintf(dsspPath, sizeof dsspPath, "%s%s.dssp", dsspFolder, id);
        // snprintf returns a negative value on error and the full length on truncation, so both
        // cases skip the structure.
        if (a <= 0 || a >= pathBuffer || b <= 0 || b >= pathBuffer) {
            std::printf("%s: path too long, structure passed over\n", id);
            continue;
        }
        // A structure whose files cannot be read is passed over, not counted with the data
        // of the one before.
        if (!readPdbFile(pdbPath)) {
            std::printf("%s: no structure, passed over\n", id);
            continue;
        }
        // The order matters: the residue table is built before the DSSP rows are read, and sheets
        // and the CA radius come after.
        buildResidueTable(0, 0, 3);
        if (!readDsspFile(dsspPath)) {
            std::printf("%s: no DSSP rows, passed over\n", id);
            continue;
        }
        buildSheets();
        double radius = maxCaRadius();

        int L = residues ? residueCount : 0;
        // A structure outside the table adds to no column, so every counted structure contributes
        // to columns 0, 1, 2 and 5 together.
        if (L <= 0 || L >= lengthRows) {
            std::printf("%s: %d residues, outside the table of lengths 1 to %d\n", id, L,
                        lengthRows - 1);
            continue;
        }
        addValue(cell(L, 0), radius);
        int helix = 0, strand = 0;
        for (int r = 0; r < dsspCount; ++r) {
            char s = dsspRecords[r].structure[0];
            // Helix counts H and G, strand counts E and B. Both fractions are taken over the
            // residue count L, not over the DSSP rows.
            if (s == 'H' || s == 'G') ++helix;
            if (s == 'E' || s == 'B') ++strand;
        }
        addValue(cell(L, 1), static_cast<double>(helix) / L);
        addValue(cell(L, 2), static_cast<double>(strand) / L);

        int ladders = 0;
        // Maps a DSSP row to its residue index, refusing rows outside 0 to dsspCount - 1.
        auto rowIndex = [this](int row, int& index) {
            if (row < 0 || row >= dsspCount) return false;
            index = dsspRecords[row].index;
            return true;
        };
        for (int s = 0; sheets && s < sheetCount; ++s) {
            const DsspSheet& sheet = sheets[s];
            for (int l = 0; l < sheet.ladderCount && l < maxSheetLadders; ++l) {
                // A ladder is counted before its rows are checked, so a ladder with bad rows still
                // counts in column 5 but gives no span.
                ++ladders;
                const int* ladder = sheet.ladders[l];
                // The partner row is ladder[2] - 1 for parallel ladders and ladder[3] - 1
                // otherwise. Example: ladder[0] = 10 and ladder[2] = 40 <= ladder[3] = 50 compare
                // rows 10 and 39; with matching indices the parallel span is 29.
                bool parallel = ladder[2] <= ladder[3];
                int start = 0, partner = 0;
                if (!rowIndex(ladder[0], start) ||
                    !rowIndex((parallel ? ladder[2] : ladder[3]) - 1, partner)) {
                    std::printf("%s: ladder %d of sheet %c outside the DSSP rows\n", id, l,
                                sheet.label);
                    continue;
                }
                double span = partner > start ? partner - start : start - partner;
                addValue(cell(L, parallel ? 3 : 4), span);
            }
        }
        addValue(cell(L, 5), ladders);

        // The DSSP length is the last index + 1. A mismatch with completeResidueCount is only
        // printed; the structure's values have already been added.
        int dsspLength = dsspCount > 0 ? dsspRecords[dsspCount - 1].index + 1 : 0;
        if (dsspLength != completeResidueCount)
            std::printf("%c%c%c%c%c not equal length %d %d %d %d\n", head[0], head[1], head[2],
                        head[3], head[4], k, L, completeResidueCount, dsspLength);
    }

    // From here on, sum holds the mean; empty cells keep 0.
    for (SummaryCell& c : table)
        if (c.count != 0) c.sum /= c.count;

    AtomicFile out;
    FILE* fp = out.open("summation.txt");
    if (!fp) {
        std::printf("cannot write summation.txt\n");
        return;
    }
    std::fprintf(fp, "Len     No     Gyration          Alpha          Beta          Parallel"
                     "          Antiparallel     Strands\n");
    // All 1500 rows are written, empty ones included, each with count, mean, minimum and maximum
    // for the six columns.
    for (int L = 0; L < lengthRows; ++L) {
        std::fprintf(fp, "%4d", L);
        for (int c = 0; c < summaryColumns; ++c) {
            const SummaryCell& v = cell(L, c);
            std::fprintf(fp, " %4d %8.3f %8.3f %8.3f", v.count, v.sum, v.minimum, v.maximum);
        }
        std::fprintf(fp, "\n");
    }
    // Failure is reported only when commit returns false, after every row has been written.
    if (!out.commit()) std::printf("cannot write summation.txt\n");
}
