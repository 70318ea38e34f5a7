// CA contact files (written from the residue table, read back into Molecule::contacts) and
// the prediction of residue contacts of a target sequence from the contacts of structural
// fragments, counted by sequence separation per target residue.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/molecule.h"
#include "numerics/atomic_file.h"
#include "numerics/input_file.h"
#include "research/point_grid.h"
#include "research/research_records.h"
#include "research/text_fields.h"

namespace {

constexpr int contactLineBuffer = 255;
constexpr int fragmentLineBuffer = 150;
constexpr int fragmentsPerWindow = 200;
// Bin sep + 1000 holds separation sep, so separations from -1000 to 999 fit into 2000 bins.
constexpr int histogramBins = 2000;         // separation + 1000
constexpr int maxSeparation = 999;
constexpr int contactsPerResidue = 8;
// Numerator of the rescaling applied to rows near both ends of the target.
constexpr double endWeight = 9.0;
constexpr int pathBuffer = 2048;

// An empty line also counts as blank.
bool blankLine(const char* line) {
    for (const char* p = line; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    return true;
}

// Appends a '/' to a non-empty path that lacks a separator; false when it does not fit.
bool copyFolder(char* setting, const char* path) {
    if (!path) path = "";
    size_t len = std::strlen(path);
    // "data" becomes "data/", "data/" stays as is, and an empty path stays empty.
    bool slash = len > 0 && path[len - 1] != '/' && path[len - 1] != '\\';
    // The check counts the terminator, so a path of exactly folderSettingSize - 1 characters fits
    // only when it needs no added slash.
    if (len + (slash ? 1 : 0) + 1 > static_cast<size_t>(Molecule::folderSettingSize)) {
        std::printf("folder path too long: %s\n", path);
        return false;
    }
    std::memcpy(setting, path, len);
    if (slash) setting[len++] = '/';
    setting[len] = '\0';
    return true;
}

// A candidate of the best-pair list: higher scores first, and among equal scores the pair
// met later first.
struct RankedPair {
    double score;
    // Position in the enumeration of pairs; larger means met later.
    int64_t order;
    int r, t;
};
bool ranksAbove(const RankedPair& a, const RankedPair& b) {
    return a.score > b.score || (a.score == b.score && a.order > b.order);
}

// H holds one row of 2000 bins per target residue. Window q reads up to 200 fragments from
// "<folder><target>seqfra<q>.topse". Each fragment's contacts, shifted by its start, are counted
// at residue q + offset. The best 8n pairs become m.contacts.
void runPrediction(Molecule& m, int n, const char* folder, const char* target, int L, int s,
                   bool smooth, int w) {
    if (!folder) folder = "";
    if (!target) target = "";
    if (n < 1 || L < 1) {
        std::printf("no contact prediction for %d residues and fragments of %d\n", n, L);
        return;
    }
    const size_t rowBins = histogramBins;
    // calloc zeroes every bin, which the counting relies on.
    double* H = static_cast<double*>(std::calloc(static_cast<size_t>(n) * rowBins, sizeof(double)));
    if (!H) {
        std::printf("out of memory for the histograms of %d residues\n", n);
        return;
    }
    auto row = [&](int r) { return H + static_cast<size_t>(r) * rowBins; };

    char path[pathBuffer];
    char contactPath[pathBuffer];
    char line[fragmentLineBuffer];
    char name[fragmentLineBuffer];
    for (int q = 0; q <= n - L; ++q) {
        // For folder "f/", target "T" and q = 3, the path is "f/Tseqfra3.topse".
        int written = std::snprintf(path, sizeof path, "%s%sseqfra%d.topse", folder, target, q);
        FILE* f = written > 0 && written < pathBuffer ? openInputFile(path) : nullptr;
        if (!f) {
            std::printf("not found topse %s%s\n", path, inputRefusalNote().c_str());
            std::free(H);
            // No result list from an unfinished prediction.
            std::free(m.contacts);
            m.contacts = nullptr;
            m.contactCount = 0;
            return;
        }
        int fragments = 0;
        bool empty = false, truncated = false;
        // At most 200 fragments per window. Blank lines between fragments are not counted.
        while (fragments < fragmentsPerWindow) {
            if (!researchtext::readLine(f, line, fragmentLineBuffer, 0, empty, truncated)) break;
            if (blankLine(line)) continue;
            ++fragments;
            int start = 0;
            bool ok = std::sscanf(line, "%149s", name) == 1;
            if (ok) {
                const char* p = line;
                while (*p == ' ' || *p == '\t') ++p;
                // The name was read after the leading blanks, so skipping the blanks and then its
                // length leaves p just past the name, where the start number follows.
                p += std::strlen(name);
                ok = researchtext::parseInt(p, start);
            }
            bool more = true;
            // The L lines after the header are skipped even when the header was bad, so the next
            // read lands on the next header.
            for (int k = 0; k < L && more; ++k)
                more = researchtext::readLine(f, line, fragmentLineBuffer, 0, empty, truncated);
            if (!ok) {
                std::printf("bad fragment line in %s\n", path);
                continue;
            }
            written = std::snprintf(contactPath, sizeof contactPath, "%s%s.cont",
                                    m.contactFolder, name);
            if (written > 0 && written < pathBuffer) {
                // readContactFile replaces m.contacts, which therefore holds this fragment's
                // contacts for the counting below.
                m.readContactFile(contactPath);
            } else {
                std::printf("cont file can not be opened %s\n", name);
            }
            // Offsets are relative to the fragment start. Example: start = 20 and contact (25, 31)
            // give a = 5, b = 11, sep = 6, so row q+5 bin 1006 and row q+11 bin 994 each gain 1.
            // An end outside the window adds nothing.
            for (int c = 0; c < m.contactCount; ++c) {
                int64_t a = static_cast<int64_t>(m.contacts[c].residueA) - start;
                int64_t b = static_cast<int64_t>(m.contacts[c].residueB) - start;
                int64_t sep = b - a;
                if (sep <= -1000 || sep >= 1000) continue;
                if (a >= 0 && a < L) row(q + static_cast<int>(a))[sep + 1000] += 1;
                if (b >= 0 && b < L) row(q + static_cast<int>(b))[1000 - sep] += 1;
            }
            // A file that ends inside a fragment ends the window after that fragment is counted.
            if (!more) break;
        }
        if (fragments < fragmentsPerWindow)
            std::printf("topse file %s ends after %d fragments\n", path, fragments);
        std::fclose(f);
    }

    // The end residues lie in fewer windows.
    for (int j = 0; j <= L - 2; ++j) {
        // Residue j is scaled by 9/(L - j), and residue n - 1 - j by 9/(j + 1). With L = 9, row 0
        // is scaled by 1 and row n - 1 by 9.
        if (j < n) {
            double factor = endWeight / (L - j);
            for (size_t k = 0; k < rowBins; ++k) row(j)[k] *= factor;
        }
        if (n - 1 - j >= 0) {
            double factor = endWeight / (j + 1);
            for (size_t k = 0; k < rowBins; ++k) row(n - 1 - j)[k] *= factor;
        }
    }

    // Moving average over 2w + 1 bins, computed from an unsmoothed copy of the row. Bins within w
    // of either end become 0. With w = 2, bin k averages k-2 to k+2, and bins 0, 1, 1998 and 1999
    // are cleared.
    if (smooth) {
        if (w < 0) w = 0;
        std::vector<double> old(rowBins);
        for (int r = 0; r < n; ++r) {
            double* h = row(r);
            std::copy(h, h + rowBins, old.begin());
            for (int k = 0; k < histogramBins; ++k) {
                if (k < w || k > histogramBins - 1 - w) {
                    h[k] = 0;
                    continue;
                }
                double sum = 0;
                for (int b = k - w; b <= k + w; ++b) sum += old[b];
                h[k] = sum / (2 * w + 1);
            }
        }
    }

    // Best pairs: a heap whose top is the weakest of the kept pairs.
    size_t keep = static_cast<size_t>(n) * contactsPerResidue;
    std::vector<RankedPair> best;
    // With ranksAbove as the ordering, the std heap keeps at its front the pair that ranks lowest.
    auto weaker = [](const RankedPair& a, const RankedPair& b) { return ranksAbove(a, b); };
    int64_t order = 0;
    for (int r = 0; r < n; ++r) {
        // Pairs start at t = r + s, clamped to 0. A negative s therefore also enumerates t <= r.
        // Every pair becomes a candidate, even with score 0.
        int64_t first = static_cast<int64_t>(r) + s;
        if (first < 0) first = 0;
        for (int64_t t64 = first; t64 < n; ++t64, ++order) {
            int t = static_cast<int>(t64);
            int gap = t > r ? t - r : r - t;
            double score = 0;
            // Pairs closer than s or farther than 999 keep score 0. The gap bound keeps both bin
            // indices within 1 to 1999.
            if (gap >= s && gap <= maxSeparation)
                score = row(r)[t - r + 1000] + row(t)[r - t + 1000];
            RankedPair p{score, order, r, t};
            if (best.size() < keep) {
                best.push_back(p);
                std::push_heap(best.begin(), best.end(), weaker);
            } else if (ranksAbove(p, best.front())) {
                std::pop_heap(best.begin(), best.end(), weaker);
                best.back() = p;
                std::push_heap(best.begin(), best.end(), weaker);
            }
        }
    }
    std::free(H);
    // Sorted best first. Each record holds 0-based target indices r and t and the score.
    std::sort(best.begin(), best.end(), ranksAbove);

    // The result replaces any earlier list. On allocation failure the molecule is left with no
    // contacts.
    std::free(m.contacts);
    m.contacts = nullptr;
    m.contactCount = 0;
    if (best.empty()) return;
    m.contacts = static_cast<ContactRecord*>(std::malloc(sizeof(ContactRecord) * best.size()));
    if (!m.contacts) {
        std::printf("out of memory for %zu predicted contacts\n", best.size());
        return;
    }
    for (const RankedPair& p : best) m.contacts[m.contactCount++] = ContactRecord{p.r, p.t, p.score};
}

}  // namespace

bool Molecule::setPdbFolder(const char* path) { return copyFolder(pdbFolder, path); }
bool Molecule::setDsspFolder(const char* path) { return copyFolder(dsspFolder, path); }
bool Molecule::setContactFolder(const char* path) { return copyFolder(contactFolder, path); }

// Expects a count on the first nonblank line, then count lines of "A B value". Every failure
// returns false before the existing list is touched.
bool Molecule::readContactFile(const char* path) {
    FILE* f = path ? openInputFile(path) : nullptr;
    if (!f) {
        std::printf("cont file can not be opened %s%s\n", path ? path : "", path ? inputRefusalNote().c_str() : "");
        return false;
    }
    char line[contactLineBuffer];
    bool empty = false, truncated = false;
    int count = -1;
    while (researchtext::readLine(f, line, contactLineBuffer, 0, empty, truncated)) {
        if (blankLine(line)) continue;
        const char* p = line;
        // Only the first integer is used, so trailing fields such as a residue count are ignored.
        // A parse failure or a negative count is refused.
        if (!researchtext::parseInt(p, count)) count = -1;
        break;
    }
    if (count < 0) {
        std::printf("no contact count in %s\n", path);
        std::fclose(f);
        return false;
    }
    // Grown as lines arrive, so an absurd count costs no memory.
    std::vector<ContactRecord> list;
    int lineNumber = 1;
    // Reading stops once count contacts have arrived; further lines are ignored.
    while (static_cast<int>(list.size()) < count &&
           researchtext::readLine(f, line, contactLineBuffer, 0, empty, truncated)) {
        ++lineNumber;
        if (blankLine(line)) continue;
        const char* p = line;
        ContactRecord c{0, 0, 0};
        float value = 0;
        if (!researchtext::parseInt(p, c.residueA) || !researchtext::parseInt(p, c.residueB) ||
            !researchtext::parseFloat(p, value)) {
            std::printf("bad contact line %d in %s\n", lineNumber, path);
            std::fclose(f);
            return false;
        }
        c.value = value;
        list.push_back(c);
    }
    std::fclose(f);
    if (static_cast<int>(list.size()) < count) {
        std::printf("cont file %s holds %d of %d contacts\n", path, static_cast<int>(list.size()),
                    count);
        return false;
    }
    ContactRecord* fresh = nullptr;
    // A count of 0 succeeds with a null list and contactCount 0.
    if (count > 0) {
        fresh = static_cast<ContactRecord*>(std::malloc(sizeof(ContactRecord) * count));
        if (!fresh) {
            std::printf("out of memory for %d contacts\n", count);
            return false;
        }
        std::copy(list.begin(), list.end(), fresh);
    }
    // The old list is freed only after the new one is complete.
    std::free(contacts);
    contacts = fresh;
    contactCount = count;
    return true;
}

void Molecule::writeContacts(const char* path, int s, double cutoff) {
    if (!path) return;
    int n = residues ? residueCount : 0;
    std::vector<Vec3> ca(n > 0 ? n : 0);
    std::vector<bool> hasCa(n > 0 ? n : 0, false);
    for (int r = 0; r < n; ++r) {
        int a = residues[r].atomCa;
        // A residue whose atomCa is outside the atom table has no CA and forms no contacts.
        if (a < 0 || a >= atomCount) continue;
        hasCa[r] = true;
        ca[r] = Vec3{atoms[a].x, atoms[a].y, atoms[a].z};
    }

    // The capacity starts at 6 per residue, or 6 when there are no residues, and doubles when
    // full.
    int capacity = 6 * n > 0 ? 6 * n : 6;
    int count = 0;
    ContactRecord* pairs = static_cast<ContactRecord*>(std::malloc(sizeof(ContactRecord) * capacity));
    if (!pairs) {
        std::printf("out of memory for the contacts of %d residues\n", n);
        return;
    }
    researchgrid::PointGrid grid;
    // Grid cells are half the cutoff for cutoffs between 8 and 1e6, and 4.0 otherwise.
    double cell = cutoff > 8.0 && cutoff < 1e6 ? cutoff / 2 : 4.0;
    grid.build(ca, hasCa, cell);
    std::vector<int> near;
    // Ensures k >= i + s stays inside the table. With n = 100 and s = 3, i runs up to 96 and k
    // starts at i + 3.
    int64_t lastI = static_cast<int64_t>(n) - s - 1;
    if (lastI > n - 1) lastI = n - 1;
    bool full = false;
    for (int i = 0; i <= lastI && !full; ++i) {
        if (!hasCa[i]) continue;
        int64_t firstK = static_cast<int64_t>(i) + s;
        if (firstK < 0) firstK = 0;
        near.clear();
        grid.within(ca[i], cutoff, [&](int k) {
            if (k >= firstK) near.push_back(k);
        });
        // Sorting gives each residue's contacts in increasing k. The strict distance test that
        // follows also rejects a NaN distance.
        std::sort(near.begin(), near.end());
        for (int k : near) {
            double d = researchgrid::distance(ca[i], ca[k]);
            if (!(d < cutoff)) continue;
            if (count == capacity) {
                // Capacities of 2^29 and more are not doubled and count as out of memory, so
                // capacity * 2 never overflows int.
                ContactRecord* grown = capacity < (1 << 29)
                    ? static_cast<ContactRecord*>(
                          std::realloc(pairs, sizeof(ContactRecord) * capacity * 2))
                    : nullptr;
                if (!grown) {
                    std::printf("out of memory after %d contacts\n", count);
                    full = true;
                    break;
                }
                pairs = grown;
                capacity *= 2;
            }
            // Records hold residue numbers rather than table indices, with the CA distance as the
            // value.
            pairs[count++] = ContactRecord{residues[i].residueNumber, residues[k].residueNumber, d};
        }
    }

    if (full) {     // no partial contact file
        std::free(pairs);
        return;
    }
    AtomicFile out;
    FILE* fp = out.open(path);
    if (!fp) {
        std::printf("cannot write %s\n", path);
        std::free(pairs);
        return;
    }
    // The header holds the contact count and then the residue count; readContactFile reads only
    // the first.
    std::fprintf(fp, "%6d %5d\n", count, residueCount);
    for (int k = 0; k < count; ++k)
        std::fprintf(fp, "%5d %5d %8.4f\n", pairs[k].residueA, pairs[k].residueB, pairs[k].value);
    std::free(pairs);
    if (!out.commit()) std::printf("cannot write %s\n", path);
}

void Molecule::predictContacts(int n, const char* folder, const char* target, int L, int s) {
    // Unsmoothed prediction.
    runPrediction(*this, n, folder, target, L, s, false, 0);
}

void Molecule::predictContacts2(int n, const char* folder, const char* target, int L, int s,
                                int w) {
    // Prediction with each histogram row smoothed over a window of half-width w; a negative w acts
    // as 0.
    runPrediction(*this, n, folder, target, L, s, true, w);
}
