// Beta-sheet topology from DSSP bridge partners, helix and strand segments with centre and
// axis, the merged element list, and residue contact maps from bridges and ladders.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/molecule.h"
#include "research/research_records.h"

namespace {

// Residue of a DSSP row by its chain, residue number and insertion code; -1 for a row
// outside the table.
int residueOfRow(Molecule& m, long long row) {
    // Rows arrive as long long so values computed from DSSP numbers are range-checked here before
    // being narrowed to int; a missing DSSP table also gives -1.
    if (row < 0 || row >= m.dsspCount || !m.dsspRecords) return -1;
    return m.findResidueOfDsspRow(static_cast<int>(row));
}

// Residue of a DSSP row whose CA atom exists; -1 otherwise.
int caResidueOfRow(Molecule& m, int row) {
    int r = residueOfRow(m, row);
    if (r < 0) return -1;
    // The residue counts only when its CA index points into the atom array, the precondition caOf
    // relies on.
    int a = m.residues[r].atomCa;
    return a >= 0 && a < m.atomCount ? r : -1;
}

// Expects a residue whose CA index is valid, as returned by caResidueOfRow.
Vec3 caOf(const Molecule& m, int residue) {
    const AtomRecord& a = m.atoms[m.residues[residue].atomCa];
    return Vec3{a.x, a.y, a.z};
}

// Axis 0 selects x, 1 selects y, and any other value selects z.
double component(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Centre, axis and projections of rows first .. last; false when no row has a CA.
template <typename Segment>
bool fitSegment(Molecule& m, int first, int last, const char* noCaMessage,
                const char* wrongMessage, Segment& s) {
    MathToolkit mt;
    // The centre is the mean CA position of the rows that have one; each row without a CA prints
    // noCaMessage and is left out.
    Vec3 centre{0, 0, 0};
    int found = 0;
    for (int k = first; k <= last; ++k) {
        int r = caResidueOfRow(m, k);
        if (r < 0) {
            std::printf("%s", noCaMessage);
            continue;
        }
        centre = mt.sum(centre, caOf(m, r));
        ++found;
    }
    if (found == 0) return false;
    centre = mt.scale(centre, 1.0 / found);
    int rFirst = -1;
    int rLast = -1;
    // Since at least one row has a CA, both scans stop on a valid residue: rFirst is the first
    // such row from the start, rLast the first from the end.
    for (int k = first; k <= last && rFirst < 0; ++k) rFirst = caResidueOfRow(m, k);
    for (int k = last; k >= first && rLast < 0; --k) rLast = caResidueOfRow(m, k);
    Vec3 span = mt.diff(caOf(m, rLast), caOf(m, rFirst));
    Vec3 e{span.x < 0 ? -span.x : span.x, span.y < 0 ? -span.y : span.y,
           span.z < 0 ? -span.z : span.z};
    // The reference axis is the coordinate along which the first-to-last CA span is largest in
    // magnitude; on ties x wins over y, and the current pick wins over z.
    int axis = 0;
    if (e.y > e.x) axis = 1;
    if (e.z > component(e, axis)) axis = 2;
    double reference = component(span, axis);
    Vec3 sum{0, 0, 0};
    for (int k = first; k <= last; ++k) {
        int r = caResidueOfRow(m, k);
        if (r < 0) continue;
        Vec3 d = mt.diff(caOf(m, r), centre);
        // Offsets pointing against the span on the reference axis are flipped, so they add up
        // along the run instead of cancelling. Example: CAs at x = 0, 1.5 and 3 give centre 1.5
        // and offsets -1.5, 0, 1.5; the first flips to 1.5, the sum is 3 along x, the axis is
        // (1,0,0), and the projections are -1.5 and 1.5.
        if (component(d, axis) * reference < 0) d = mt.scale(d, -1.0);
        sum = mt.sum(sum, d);
    }
    s.firstRow = first;
    s.lastRow = last;
    s.centre = centre;
    s.axis = mt.unit(sum);
    s.startProjection = mt.dot(mt.diff(caOf(m, rFirst), centre), s.axis);
    s.endProjection = mt.dot(mt.diff(caOf(m, rLast), centre), s.axis);
    // A fitted segment should start behind the centre and end ahead of it along the axis;
    // otherwise both projections are printed, and the segment is still kept.
    if (!(s.startProjection < 0 && s.endProjection > 0))
        std::printf(wrongMessage, s.startProjection, s.endProjection);
    return true;
}

// Runs of at least two rows with the letter, fitted; returns the count stored in segments
// (room for one per row).
template <typename Segment, typename Extra>
int buildSegments(Molecule& m, char letter, const char* noCaMessage, const char* wrongMessage,
                  Segment* segments, Extra extra) {
    int count = 0;
    int n = m.dsspCount;
    int k = 0;
    while (k < n) {
        // Only the first structure column decides the letter of a row.
        if (m.dsspRecords[k].structure[0] != letter) {
            ++k;
            continue;
        }
        int l = k;
        while (l + 1 < n && m.dsspRecords[l + 1].structure[0] == letter) ++l;
        // A single row is not a segment; a run needs at least two consecutive rows.
        if (l > k) {
            Segment s;
            // Zeroing first leaves any field that fitSegment and extra do not set at zero instead
            // of indeterminate.
            std::memset(&s, 0, sizeof s);
            // extra runs only for fitted runs, before the copy is stored; a run with no CA in any
            // row takes no slot.
            if (fitSegment(m, k, l, noCaMessage, wrongMessage, s)) {
                extra(s);
                segments[count++] = s;
            }
        }
        // Resuming after the run puts each row in at most one segment, so count stays within one
        // slot per row.
        k = l + 1;
    }
    return count;
}

template <typename T>
T* trimArray(T* p, int count) {
    // An empty result is released, so a count of zero always pairs with a null pointer.
    if (count == 0) {
        std::free(p);
        return nullptr;
    }
    // If realloc fails, the original, larger block is returned, so the caller still holds at least
    // count elements.
    T* trimmed = static_cast<T*>(std::realloc(p, sizeof(T) * count));
    return trimmed ? trimmed : p;
}

int partnerOf(const DsspRecord& r, int column) {
    return column == 0 ? r.bridgePartner1 : r.bridgePartner2;
}

// A fresh zeroed residueCount x residueCount map in m.residueContacts; false without one.
bool resetContacts(Molecule& m) {
    // The old map is released first, so every failure below leaves residueContacts null rather
    // than stale.
    std::free(m.residueContacts);
    m.residueContacts = nullptr;
    if (!m.residues || m.residueCount <= 0) return false;
    size_t n = static_cast<size_t>(m.residueCount);
    m.residueContacts = static_cast<uint8_t*>(std::calloc(n * n, 1));
    if (!m.residueContacts) {
        std::printf("residue contacts: out of memory for %d residues\n", m.residueCount);
        return false;
    }
    return true;
}

void setContact(Molecule& m, int a, int b) {
    size_t n = static_cast<size_t>(m.residueCount);
    // Both halves are written so the map stays symmetric; a and b must be residue indices below
    // residueCount.
    m.residueContacts[a * n + b] = 1;
    m.residueContacts[b * n + a] = 1;
}

}  // namespace

void Molecule::buildSheets() {
    std::free(sheets);
    sheets = nullptr;
    sheetCount = 0;
    // Allocated at the limit of maxDsspSheets zeroed entries and trimmed to sheetCount at the end.
    sheets = static_cast<DsspSheet*>(std::calloc(maxDsspSheets, sizeof(DsspSheet)));
    if (!sheets) {
        std::printf("sheets: out of memory\n");
        return;
    }
    int n = dsspRecords ? dsspCount : 0;
    int i = 0;
    while (i < n) {
        const DsspRecord& head = dsspRecords[i];
        if (head.structure[0] != 'E') {
            ++i;
            continue;
        }
        char label = head.sheetLabel;
        int j = i;
        // A run is a stretch of consecutive E rows sharing the head's sheet label; a label change
        // starts a new run.
        while (j + 1 < n && dsspRecords[j + 1].structure[0] == 'E' &&
               dsspRecords[j + 1].sheetLabel == label)
            ++j;
        // Strand rows without a sheet label belong to no sheet, so the whole run is skipped.
        if (label == ' ') {
            i = j + 1;
            continue;
        }
        int s = 0;
        while (s < sheetCount && sheets[s].label != label) ++s;
        // Sheets are found by label, so separate runs with one label add their ladders to the same
        // sheet.
        if (s == sheetCount) {
            if (sheetCount == maxDsspSheets) {
                std::printf("more than %d sheets, sheet %c passed over\n", maxDsspSheets,
                            label);
                i = j + 1;
                continue;
            }
            sheets[s].label = label;
            sheets[s].ladderCount = 0;
            ++sheetCount;
        }
        DsspSheet& sheet = sheets[s];
        for (int column = 0; column < 2; ++column) {
            int k = i;
            while (k <= j && partnerOf(dsspRecords[k], column) == 0) ++k;
            while (k <= j) {
                int l = k;
                while (l + 1 <= j) {
                    int next = partnerOf(dsspRecords[l + 1], column);
                    long long step =
                        static_cast<long long>(next) - partnerOf(dsspRecords[l], column);
                    // The ladder grows while the next partner number differs from the current one
                    // by exactly one, in either direction; the subtraction uses long long so
                    // extreme values cannot overflow. Example: partners 40, 39, 38 on rows 10 to
                    // 12 form one ladder.
                    if (next == 0 || (step != 1 && step != -1)) break;
                    ++l;
                }
                int partnerStart = partnerOf(dsspRecords[k], column);
                // Only ladders whose first partner number exceeds the row index k are stored; as
                // this file reads partner number p as row p-1, that is a partner row at or after
                // k, so strands listing each other are recorded once.
                if (partnerStart > k) {
                    if (sheet.ladderCount < maxSheetLadders) {
                        int* ladder = sheet.ladders[sheet.ladderCount];
                        ladder[0] = k;
                        ladder[1] = l;
                        ladder[2] = partnerStart;
                        ladder[3] = partnerOf(dsspRecords[l], column);
                        ++sheet.ladderCount;
                    } else {
                        std::printf("more than %d ladders in sheet %c, rows %d-%d passed over\n",
                                    maxSheetLadders, label, k, l);
                    }
                }
                k = l + 1;
                while (k <= j && partnerOf(dsspRecords[k], column) == 0) ++k;
            }
        }
        i = j + 1;
    }
    // With no sheets the table is freed and sheets becomes null.
    sheets = trimArray(sheets, sheetCount);
}

void Molecule::buildHelixSegments() {
    std::free(helixSegments);
    helixSegments = nullptr;
    helixCount = 0;
    // The old segments are released before this check, so missing input leaves helixSegments null
    // and helixCount 0.
    if (!dsspRecords || dsspCount <= 0 || !residues || !atoms) return;
    // One slot per DSSP row bounds the number of runs; the block is trimmed to the stored count
    // afterwards.
    HelixSegment* segs =
        static_cast<HelixSegment*>(std::malloc(sizeof(HelixSegment) * dsspCount));
    if (!segs) {
        std::printf("helix segments: out of memory\n");
        return;
    }
    // Helices need only centre, axis and projections, so the extra step does nothing.
    int count = buildSegments(*this, 'H', "no corresponding ca in helix\n", "wrong dist1 %f %f\n",
                              segs, [](HelixSegment&) {});
    helixSegments = trimArray(segs, count);
    helixCount = count;
}

void Molecule::buildStrandSegments() {
    std::free(strandSegments);
    strandSegments = nullptr;
    strandCount = 0;
    if (!dsspRecords || dsspCount <= 0 || !residues || !atoms) return;
    StrandSegment* segs =
        static_cast<StrandSegment*>(std::malloc(sizeof(StrandSegment) * dsspCount));
    if (!segs) {
        std::printf("strand segments: out of memory\n");
        return;
    }
    MathToolkit mt;
    int count = buildSegments(
        *this, 'E', "no corresponding ca in strand\n", "wrong dist2 %f %f \n", segs,
        [this, &mt](StrandSegment& s) {
            Vec3 sum{0, 0, 0};
            // Each triple of consecutive rows with CAs contributes the cross product of the two CA
            // vectors leaving the middle CA; triples with a missing CA are skipped.
            for (int k = s.firstRow; k <= s.lastRow - 2; ++k) {
                int a = caResidueOfRow(*this, k);
                int b = caResidueOfRow(*this, k + 1);
                int c = caResidueOfRow(*this, k + 2);
                if (a < 0 || b < 0 || c < 0) continue;
                Vec3 cb = caOf(*this, b);
                Vec3 n = mt.cross(mt.diff(caOf(*this, a), cb), mt.diff(caOf(*this, c), cb));
                // Normals are turned to a non-negative x component so normals facing opposite ways
                // add instead of cancelling.
                if (n.x < 0) n = mt.scale(n, -1.0);
                sum = mt.sum(sum, n);
            }
            s.side = mt.unit(sum);
        });
    strandSegments = trimArray(segs, count);
    strandCount = count;
}

void Molecule::mapSegmentsToResidues() {
    std::free(sseList);
    sseList = nullptr;
    sseCount = 0;
    int helices = helixSegments ? helixCount : 0;
    int strands = strandSegments ? strandCount : 0;
    int total = helices + strands;
    // With no segments the list stays null and sseCount stays 0.
    if (total > 0) {
        sseList = static_cast<SseRecord*>(std::malloc(sizeof(SseRecord) * total));
        if (!sseList) {
            std::printf("element list: out of memory\n");
            return;
        }
    }
    int h = 0;
    int e = 0;
    while (h < helices || e < strands) {
        // Helices and strands are merged by first row, giving one list ordered by position in the
        // DSSP table; segment keeps the index in the source list.
        bool takeHelix = h < helices && (e >= strands ||
                                         helixSegments[h].firstRow < strandSegments[e].firstRow);
        SseRecord& r = sseList[sseCount];
        const char* firstMissing;
        const char* lastMissing;
        if (takeHelix) {
            bool others = e < strands;
            // The messages tell which list is being taken and whether the other still has entries.
            firstMissing = others ? "not found corresponding backbone1\n"
                                  : "not found corresponding backbone-1\n";
            lastMissing = others ? "not found corresponding backbone2\n"
                                 : "not found corresponding backbone0\n";
            r.type = 'H';
            r.firstRow = helixSegments[h].firstRow;
            r.lastRow = helixSegments[h].lastRow;
            r.segment = h++;
        } else {
            bool others = h < helices;
            firstMissing = others ? "not found corresponding backbone3\n"
                                  : "not found corresponding backbone-3\n";
            lastMissing = others ? "not found corresponding backbone4\n"
                                 : "not found corresponding backbone-2\n";
            r.type = 'E';
            r.firstRow = strandSegments[e].firstRow;
            r.lastRow = strandSegments[e].lastRow;
            r.segment = e++;
        }
        r.firstResidue = residueOfRow(*this, r.firstRow);
        if (r.firstResidue < 0) std::printf("%s", firstMissing);
        r.lastResidue = residueOfRow(*this, r.lastRow);
        if (r.lastResidue < 0) std::printf("%s", lastMissing);
        ++sseCount;
    }

    static const char* const missing[4] = {
        "not found corresponding backbone5\n", "not found corresponding backbone6\n",
        "not found corresponding backbone7\n", "not found corresponding backbone8\n"};
    // Relies on buildSheets and the merged list above; each ladder gets the elements containing
    // its rows.
    for (int s = 0; sheets && s < sheetCount; ++s) {
        DsspSheet& sheet = sheets[s];
        for (int l = 0; l < sheet.ladderCount && l < maxSheetLadders; ++l) {
            const int* ladder = sheet.ladders[l];
            int own = sseCount;
            int partner = sseCount;
            // own is the first element whose row range holds the ladder rows; sseCount means none
            // does.
            for (int k = 0; k < sseCount && own == sseCount; ++k)
                if (sseList[k].firstRow <= ladder[0] && ladder[1] <= sseList[k].lastRow) own = k;
            // Partner DSSP numbers become rows by subtracting one, in long long so the subtraction
            // cannot overflow.
            for (int k = 0; k < sseCount && partner == sseCount; ++k)
                if (sseList[k].firstRow <= ladder[2] - 1LL && ladder[3] - 1LL <= sseList[k].lastRow)
                    partner = k;
            sheet.ladderSse[l][0] = own;
            sheet.ladderSse[l][1] = partner;
            // Each ladder end and partner end maps to a residue, or to -1 with its own message.
            const long long rows[4] = {ladder[0], ladder[1], ladder[2] - 1LL, ladder[3] - 1LL};
            for (int k = 0; k < 4; ++k) {
                sheet.ladderResidues[l][k] = residueOfRow(*this, rows[k]);
                if (sheet.ladderResidues[l][k] < 0) std::printf("%s", missing[k]);
            }
        }
    }
}

void Molecule::buildBridgeContacts() {
    // Each call replaces residueContacts, so this map and the one from buildLadderContacts never
    // accumulate.
    if (!resetContacts(*this)) return;
    if (!dsspRecords || !dsspToResidue) {
        std::printf("bridge contacts: no DSSP rows mapped to residues\n");
        return;
    }
    for (int i = 0; i < dsspCount; ++i) {
        const DsspRecord& r = dsspRecords[i];
        if (r.structure[0] != 'E' && r.structure[0] != 'B') continue;
        int a = dsspToResidue[i];
        if (a < 0 || a >= residueCount) continue;
        const int partners[2] = {r.bridgePartner1, r.bridgePartner2};
        for (int p : partners) {
            if (p == 0) continue;
            if (p < 1 || p > dsspCount) {
                std::printf("bridge partner %d of row %d outside the DSSP rows\n", p, i);
                continue;
            }
            // Partner number p is read as row p-1; partners outside the residues are skipped
            // silently.
            int b = dsspToResidue[p - 1];
            if (b >= 0 && b < residueCount) setContact(*this, a, b);
        }
    }
}

void Molecule::buildLadderContacts() {
    if (!resetContacts(*this)) return;
    if (!sheets) return;
    if (!dsspToResidue) {
        std::printf("ladder contacts: no DSSP rows mapped to residues\n");
        return;
    }
    auto residueAt = [this](long long row) {
        if (row < 0 || row >= dsspCount) return -1;
        int r = dsspToResidue[static_cast<int>(row)];
        return r >= 0 && r < residueCount ? r : -1;
    };
    for (int s = 0; s < sheetCount; ++s) {
        const DsspSheet& sheet = sheets[s];
        for (int l = 0; l < sheet.ladderCount && l < maxSheetLadders; ++l) {
            const int* ladder = sheet.ladders[l];
            // step is +1 when partner numbers rise along the ladder and -1 when they fall.
            long long step = ladder[3] >= ladder[2] ? 1 : -1;
            for (int k = ladder[0]; k <= ladder[1]; ++k) {
                int a = residueAt(k);
                // Row k pairs with partner row ladder[2]-1 moved by step per row. Example: rows
                // 10..12 with partners 40..38 give step -1 and partner rows 39, 38, 37.
                int b = residueAt(static_cast<long long>(ladder[2]) - 1 + step * (k - ladder[0]));
                // A row without a residue is printed as -1 and sets no contact.
                if (a < 0 || b < 0)
                    std::printf("no bb index %d %d\n", a, b);
                else
                    setContact(*this, a, b);
            }
        }
    }
}
