// Batch summary by chain length over a temporary folder holding ubiquitin under the
// identifier naming, with missing and mismatched files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "research/research_records.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::StdoutCapture;
using testsupport::TempDir;

// Fixed-size identifier slot, so a vector of them yields the contiguous array that
// summarizeByLength takes through slots.data().
typedef char Identifier[Molecule::identifierSlot];

// Runs the summary with the working directory in `dir`; returns "summation.txt".
std::string summarize(Molecule& m, const TempDir& dir, const std::vector<std::string>& ids,
                      std::string* output = nullptr) {
    // Each slot is zeroed and filled up to one byte short of its size, so every identifier stays
    // null-terminated and an over-long one is cut.
    std::vector<Identifier> slots(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
        std::memset(slots[k], 0, sizeof slots[k]);
        std::strncpy(slots[k], ids[k].c_str(), sizeof slots[k] - 1);
    }
    // summarizeByLength writes summation.txt into the current directory, so the call runs inside
    // the temporary folder and the old directory is restored afterwards; EXPECT is used because
    // ASSERT cannot return from a function with a value.
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    // Captures the progress and per-structure messages printed during the run; it is finished
    // before the directory is changed back.
    StdoutCapture out;
    m.summarizeByLength(static_cast<int>(ids.size()), slots.data());
    std::string text = out.finish();
    EXPECT_EQ(chdir(cwd), 0);
    if (output) *output = text;
    return testsupport::readFile(dir.file("summation.txt"));
}

// Splits on newlines; a final newline adds no empty element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The row for a length with no structures: the length, then six column groups, each with count 0,
// mean 0 and minimum and maximum left at 10000000 and -100000000, since nothing lowered or raised
// them.
std::string emptyRow(int L) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%4d", L);
    std::string row = buf;
    for (int c = 0; c < 6; ++c) {
        std::snprintf(buf, sizeof buf, " %4d %8.3f %8.3f %8.3f", 0, 0.0, 10000000.0, -100000000.0);
        row += buf;
    }
    return row;
}

// Creates the pdb and dssp subfolders that configure points the Molecule at.
struct Folders {
    TempDir dir;
    Folders() {
        mkdir((dir.path() + "/pdb").c_str(), 0755);
        mkdir((dir.path() + "/dssp").c_str(), 0755);
    }
    void configure(Molecule& m) const {
        ASSERT_TRUE(m.setPdbFolder((dir.path() + "/pdb").c_str()));
        ASSERT_TRUE(m.setDsspFolder((dir.path() + "/dssp").c_str()));
    }
};

TEST(BatchSummary, UbiquitinRowAndEmptyRows) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1ubq.dssp");
    Folders f;
    std::string pdb = testsupport::readFile(testsupport::sharedData("1ubq.pdb"));
    std::string dssp = testsupport::readFile(testsupport::sharedData("1ubq.dssp"));
    // Only the first four characters are turned to lower case.
    testsupport::writeFile(f.dir.file("pdb/1ubqA.pdb"), pdb);
    testsupport::writeFile(f.dir.file("dssp/1ubqA.dssp"), dssp);

    // The expected values from the same steps on a separate Molecule.
    Molecule ref;
    StdoutCapture quiet;
    ASSERT_TRUE(ref.readPdbFile(f.dir.file("pdb/1ubqA.pdb").c_str()));
    ref.buildResidueTable(0, 0, 3);
    ASSERT_TRUE(ref.readDsspFile(f.dir.file("dssp/1ubqA.dssp").c_str()));
    ref.buildSheets();
    double radius = ref.maxCaRadius();
    quiet.finish();
    int L = ref.residueCount;
    ASSERT_EQ(L, 76);
    // Helix counts DSSP codes H and G, strand counts E and B; divided by L they give the alpha and
    // beta fractions.
    int helix = 0, strand = 0, ladders = 0, parallel = 0, antiparallel = 0;
    for (int r = 0; r < ref.dsspCount; ++r) {
        char s = ref.dsspRecords[r].structure[0];
        helix += s == 'H' || s == 'G';
        strand += s == 'E' || s == 'B';
    }
    // Each ladder is parallel when its third index does not exceed its fourth, otherwise
    // antiparallel.
    for (int s = 0; s < ref.sheetCount; ++s)
        for (int l = 0; l < ref.sheets[s].ladderCount; ++l) {
            ++ladders;
            const int* d = ref.sheets[s].ladders[l];
            (d[2] <= d[3] ? parallel : antiparallel)++;
        }
    // Both kinds must occur, or the minimum-mean-maximum checks on columns four and five would
    // test nothing.
    ASSERT_GT(parallel, 0);
    ASSERT_GT(antiparallel, 0);

    Molecule m;
    f.configure(m);
    std::string out;
    // Ubiquitin is listed twice around a missing structure, so the length-76 row should count 2,
    // not 3.
    std::string text = summarize(m, f.dir, {"1UBQA", "9NONE", "1UBQA"}, &out);
    std::vector<std::string> rows = lines(text);
    // A header plus one row for each length from 0 to 1499.
    ASSERT_EQ(rows.size(), 1501u);
    EXPECT_EQ(rows[0], "Len     No     Gyration          Alpha          Beta          Parallel"
                       "          Antiparallel     Strands");
    EXPECT_EQ(rows[1], emptyRow(0));
    EXPECT_EQ(rows[1500], emptyRow(1499));
    // Row index is length plus one, so this checks that length 75 next to ubiquitin stays empty.
    EXPECT_EQ(rows[L], emptyRow(L - 1));

    // The missing structure is passed over, not counted with the data of the one before.
    EXPECT_EQ(out.substr(0, 2), "0\n");
    EXPECT_NE(out.find("9nonE: no structure, passed over"), std::string::npos);
    EXPECT_EQ(out.find("not equal length"), std::string::npos);

    char buf[128];
    std::string row;
    std::snprintf(buf, sizeof buf, "%4d", L);
    row = buf;
    // Both entries are the same structure, so mean, minimum and maximum all equal the one value.
    std::snprintf(buf, sizeof buf, " %4d %8.3f %8.3f %8.3f", 2, radius, radius, radius);
    row += buf;
    double a = static_cast<double>(helix) / L, b = static_cast<double>(strand) / L;
    std::snprintf(buf, sizeof buf, " %4d %8.3f %8.3f %8.3f", 2, a, a, a);
    row += buf;
    std::snprintf(buf, sizeof buf, " %4d %8.3f %8.3f %8.3f", 2, b, b, b);
    row += buf;
    std::string got = rows[L + 1];
    // The first three groups must match exactly; the last three are parsed and checked by
    // relation.
    EXPECT_EQ(got.substr(0, row.size()), row);
    int counts[6] = {0};
    double values[6][3];
    std::istringstream in(got);
    int len = 0;
    in >> len;
    for (int c = 0; c < 6; ++c) in >> counts[c] >> values[c][0] >> values[c][1] >> values[c][2];
    EXPECT_EQ(len, L);
    EXPECT_EQ(counts[3], 2 * parallel);
    EXPECT_EQ(counts[4], 2 * antiparallel);
    EXPECT_EQ(counts[5], 2);
    // The strands column's mean is expected to equal the ladder count of one copy.
    EXPECT_DOUBLE_EQ(values[5][0], ladders);
    for (int c = 3; c <= 4; ++c) {
        EXPECT_GT(values[c][1], 0);
        EXPECT_LE(values[c][1], values[c][0]);
        EXPECT_LE(values[c][0], values[c][2]);
    }
}

TEST(BatchSummary, ShortDsspIsReportedAndProgressEvery200) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("1ubq.dssp");
    Folders f;
    testsupport::writeFile(f.dir.file("pdb/2abcD.pdb"),
                           testsupport::readFile(testsupport::sharedData("1ubq.pdb")));
    // The DSSP file cut after the header and 60 rows.
    std::vector<std::string> all = lines(testsupport::readFile(testsupport::sharedData("1ubq.dssp")));
    std::string cut;
    size_t k = 0;
    while (k < all.size() && all[k].compare(0, 6, "  #  R") != 0) cut += all[k++] + "\n";
    for (size_t end = k + 61; k < end && k < all.size(); ++k) cut += all[k] + "\n";
    testsupport::writeFile(f.dir.file("dssp/2abcD.dssp"), cut);

    Molecule m;
    f.configure(m);
    // Only the first identifier has files; 250 entries make progress print at 0 and 200 but not
    // 400.
    std::vector<std::string> ids(250, "XXXXX");
    ids[0] = "2ABCD";
    std::string out;
    std::string text = summarize(m, f.dir, ids, &out);
    EXPECT_NE(out.find("2abcD not equal length 0 76 76 60\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 2), "0\n");
    EXPECT_NE(out.find("\n200\n"), std::string::npos);
    EXPECT_EQ(out.find("\n400\n"), std::string::npos);
    // Row 77 holds length 76; count 1 shows that the mismatched structure is still summed.
    EXPECT_EQ(lines(text)[77].substr(0, 9), "  76    1");
}

TEST(BatchSummary, UnwritableSummaryIsReported) {
    Folders f;
    Molecule m;
    f.configure(m);
    // A directory at the output path makes opening summation.txt for writing fail; no identifiers
    // are needed.
    mkdir(f.dir.file("summation.txt").c_str(), 0755);   // a folder in the file's place
    std::string out;
    summarize(m, f.dir, {}, &out);
    EXPECT_NE(out.find("cannot write summation.txt"), std::string::npos);
}

}  // namespace
