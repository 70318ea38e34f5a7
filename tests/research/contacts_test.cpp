// Contact files (write, read back, bad input) and the contact predictions from fragment
// lists, against the counting and ranking written out step by step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "research/research_records.h"
#include "tests/research/research_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::StdoutCapture;
using testsupport::TempDir;

// n CA atoms on a helix-like spiral (rise 1.5 A, radius 2.3 A, 100 degrees a residue),
// numbered from 10.
void spiral(Molecule& m, int n) {
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int k = 0; k < n; ++k) {
        // Converts k times 100 degrees to radians, with pi taken as 4 atan(1).
        double a = k * 100.0 * std::atan(1.0) * 4 / 180;
        numbers.push_back(10 + k);
        points.push_back(Vec3{2.3 * std::cos(a), 2.3 * std::sin(a), 1.5 * k});
    }
    researchfix::caMolecule(m, numbers, points);
}

TEST(ContactFiles, WriteSkipsCloseSequenceNeighboursAndReadsBack) {
    TempDir dir;
    Molecule m;
    spiral(m, 30);
    std::string path = dir.file("spiral.cont");
    // Expects pairs at least 3 residues apart and closer than 8.0, listed by first residue, then
    // second.
    m.writeContacts(path.c_str(), 3, 8.0);
    std::string text = testsupport::readFile(path);
    ASSERT_FALSE(text.empty());

    // Expected pairs in the order i, then k.
    std::vector<ContactRecord> expected;
    for (int i = 0; i < 30; ++i)
        for (int k = i + 3; k < 30; ++k) {
            const AtomRecord &a = m.atoms[m.residues[i].atomCa], &b = m.atoms[m.residues[k].atomCa];
            // Differences are taken in double from the stored coordinates so the distances match
            // what the writer prints.
            double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                   dz = static_cast<double>(a.z) - b.z;
            double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d < 8.0) expected.push_back(ContactRecord{10 + i, 10 + k, d});
        }
    ASSERT_GT(expected.size(), 30u);
    char head[32];
    // The first line holds the pair count and the residue count.
    std::snprintf(head, sizeof head, "%6d %5d\n", static_cast<int>(expected.size()), 30);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), head);

    Molecule back;
    ASSERT_TRUE(back.readContactFile(path.c_str()));
    ASSERT_EQ(back.contactCount, static_cast<int>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(back.contacts[k].residueA, expected[k].residueA);
        EXPECT_EQ(back.contacts[k].residueB, expected[k].residueB);
        EXPECT_GE(back.contacts[k].residueB - back.contacts[k].residueA, 3);
        // The file keeps four decimals, so read-back values may differ by up to half of the last
        // place.
        EXPECT_NEAR(back.contacts[k].value, expected[k].value, 0.00005 + 1e-6);
    }
}

TEST(ContactFiles, ZeroCutoffWritesOnlyTheCountLine) {
    TempDir dir;
    Molecule m;
    spiral(m, 6);
    std::string path = dir.file("none.cont");
    // No distance is below 0, so only the count line is written.
    m.writeContacts(path.c_str(), 3, 0.0);
    EXPECT_EQ(testsupport::readFile(path), "     0     6\n");
}

// 700 random points in a 50 A cube with a fixed seed; the writer's output must equal a brute-force
// scan of all pairs byte for byte, order and formatting included.
TEST(ContactFiles, GridEqualsAllPairsOnScatteredResidues) {
    TempDir dir;
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(0, 50);
    std::vector<int> numbers;
    std::vector<Vec3> points;
    for (int k = 0; k < 700; ++k) {
        numbers.push_back(k + 1);
        points.push_back(Vec3{u(gen), u(gen), u(gen)});
    }
    Molecule m;
    researchfix::caMolecule(m, numbers, points);
    std::string text;
    char line[64];
    int count = 0;
    for (int i = 0; i < 700; ++i)
        for (int k = i + 4; k < 700; ++k) {
            const AtomRecord &a = m.atoms[i], &b = m.atoms[k];
            double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                   dz = static_cast<double>(a.z) - b.z;
            double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d >= 6.5) continue;
            std::snprintf(line, sizeof line, "%5d %5d %8.4f\n", i + 1, k + 1, d);
            text += line;
            ++count;
        }
    std::snprintf(line, sizeof line, "%6d %5d\n", count, 700);
    std::string path = dir.file("scatter.cont");
    m.writeContacts(path.c_str(), 4, 6.5);
    EXPECT_EQ(testsupport::readFile(path), line + text);
}

TEST(ContactFiles, WriteFailureIsReported) {
    Molecule m;
    spiral(m, 6);
    StdoutCapture out;
    // A path in a missing folder makes the writer print exactly this one line.
    m.writeContacts("/nonexistent-folder/x.cont", 3, 8.0);
    EXPECT_EQ(out.finish(), "cannot write /nonexistent-folder/x.cont\n");
}

// A good two-contact file is loaded first; every bad file afterwards must fail with its message
// and leave those two contacts as they were.
TEST(ContactFiles, BadFilesKeepTheLoadedList) {
    TempDir dir;
    Molecule m;
    std::string good = dir.write("good.cont", "     2    10\n    1     5   6.2500\n    2     9   7.0000\n");
    ASSERT_TRUE(m.readContactFile(good.c_str()));
    ASSERT_EQ(m.contactCount, 2);
    EXPECT_EQ(m.contacts[1].residueB, 9);
    EXPECT_DOUBLE_EQ(m.contacts[0].value, 6.25);

    struct Case {
        const char* what;
        std::string content;   // empty: the file does not exist
        const char* message;
    };
    const Case cases[] = {
        {"missing", "", "cont file can not be opened"},
        {"empty", "\n", "no contact count"},
        {"count larger than the lines", "     3    10\n    1     5   6.2500\n", "holds 1 of 3"},
        {"absurd count", "2000000000 5\n 1 5 6.0\n", "holds 1 of 2000000000"},
        {"negative count", "-4 5\n", "no contact count"},
        {"line without a value", "  2 5\n 1 5 6.0\n 2 7\n", "bad contact line 3"},
    };
    for (const Case& c : cases) {
        // absent.cont is never written, so opening it fails.
        std::string path = c.content.empty() ? dir.file("absent.cont")
                                              : dir.write("bad.cont", c.content);
        StdoutCapture out;
        EXPECT_FALSE(m.readContactFile(path.c_str())) << c.what;
        EXPECT_NE(out.finish().find(c.message), std::string::npos) << c.what;
        ASSERT_EQ(m.contactCount, 2) << c.what;
        EXPECT_EQ(m.contacts[1].residueB, 9) << c.what;
    }

    // An over-long line is read to its end and its numbers kept; surplus lines are ignored.
    std::string longLine = "    4     8   3.5000" + std::string(400, ' ') + "junk\n";
    std::string path = dir.write("long.cont", "1 9\n" + longLine + "   1 2 3.0\n");
    ASSERT_TRUE(m.readContactFile(path.c_str()));
    ASSERT_EQ(m.contactCount, 1);
    EXPECT_EQ(m.contacts[0].residueA, 4);
    EXPECT_DOUBLE_EQ(m.contacts[0].value, 3.5);

    // A zero count with no lines is accepted and empties the list.
    std::string zero = dir.write("zero.cont", "     0     6\n");
    ASSERT_TRUE(m.readContactFile(zero.c_str()));
    EXPECT_EQ(m.contactCount, 0);
}

// --- Predictions ---

struct Fragment {
    // Base name of the contact file, read as name plus ".cont" from the contact folder.
    std::string name;
    // Residue number in that structure where the fragment starts; it is subtracted from each
    // contact's residues.
    int start;
};

// Writes "<dir>/<target>seqfra<q>.topse" for q = 0 .. n - L, 200 entries each.
void writeFragmentLists(const TempDir& dir, const std::string& target, int n, int L,
                        const std::vector<std::vector<Fragment>>& perWindow) {
    // Windows run from 0 to n - L inclusive; entries cycle through the window's list, and each is
    // a "name start" line followed by L filler lines that the reader must step over.
    for (int q = 0; q <= n - L; ++q) {
        std::string text;
        for (int e = 0; e < 200; ++e) {
            const std::vector<Fragment>& list = perWindow[q % perWindow.size()];
            const Fragment& f = list[e % list.size()];
            text += f.name + " " + std::to_string(f.start) + "\n";
            for (int k = 0; k < L; ++k) text += "  fragment residue line\n";
        }
        dir.write(target + "seqfra" + std::to_string(q) + ".topse", text);
    }
}

// The prediction written out as the steps read: histograms, end weights, optional smoothing,
// score matrix and insertion into a list of 8n by descending score, ties before earlier.
std::vector<ContactRecord> referencePrediction(int n, int L, int s, int w, bool smooth,
                                               const std::vector<std::vector<ContactRecord>>& files,
                                               const std::vector<std::vector<int>>& fileOf,
                                               const std::vector<std::vector<int>>& startOf) {
    // H[i] is a histogram for target residue i with 2000 bins, indexed by separation plus 1000.
    std::vector<std::vector<double>> H(n, std::vector<double>(2000, 0.0));
    for (int q = 0; q <= n - L; ++q)
        for (int e = 0; e < 200; ++e) {
            const std::vector<ContactRecord>& list = files[fileOf[q][e]];
            int p = startOf[q][e];
            for (const ContactRecord& c : list) {
                // a and b are the contact's positions inside the window; each end inside the
                // window adds one to the mirrored separation bin of its target residue, and
                // separations of 1000 or more are dropped to stay within the bins.
                int a = c.residueA - p, b = c.residueB - p, sep = b - a;
                if (std::abs(sep) >= 1000) continue;
                if (a >= 0 && a < L) H[q + a][sep + 1000] += 1;
                if (b >= 0 && b < L) H[q + b][1000 - sep] += 1;
            }
        }
    // Scales the first and last L - 1 rows: with L = 7, row 0 is multiplied by 9/7 and row n - 1
    // by 9/1.
    for (int j = 0; j <= L - 2; ++j) {
        for (double& v : H[j]) v *= 9.0 / (L - j);
        for (double& v : H[n - 1 - j]) v *= 9.0 / (j + 1);
    }
    // Moving average over 2w + 1 bins, read from a copy so the averages do not feed each other;
    // bins within w of either end become 0.
    if (smooth) {
        for (auto& h : H) {
            std::vector<double> old = h;
            for (int k = 0; k < 2000; ++k) {
                if (k < w || k >= 2000 - w) {
                    h[k] = 0;
                    continue;
                }
                double sum = 0;
                for (int b = k - w; b <= k + w; ++b) sum += old[b];
                h[k] = sum / (2 * w + 1);
            }
        }
    }
    // Looping over ordered pairs, S[r][t] ends up holding H[r] at separation t - r plus H[t] at r
    // - t, for gaps from s to 999.
    std::vector<std::vector<double>> S(n, std::vector<double>(n, 0.0));
    for (int r = 0; r < n; ++r)
        for (int t = 0; t < n; ++t) {
            int g = std::abs(t - r);
            if (g < s || g > 999) continue;
            S[r][t] += H[r][t - r + 1000];
            S[t][r] += H[r][t - r + 1000];
        }
    std::vector<ContactRecord> list;
    size_t cap = 8 * static_cast<size_t>(n);
    for (int r = 0; r < n; ++r)
        for (int t = r + s; t < n; ++t) {
            size_t pos = 0;
            while (pos < list.size() && list[pos].value > S[r][t]) ++pos;
            if (pos >= cap) continue;
            list.insert(list.begin() + pos, ContactRecord{r, t, S[r][t]});
            if (list.size() > cap) list.pop_back();
        }
    return list;
}

// Scores are compared exactly, so the reference must do the same arithmetic in the same order.
void expectSameContacts(const Molecule& m, const std::vector<ContactRecord>& ref) {
    ASSERT_EQ(m.contactCount, static_cast<int>(ref.size()));
    for (size_t k = 0; k < ref.size(); ++k) {
        EXPECT_EQ(m.contacts[k].residueA, ref[k].residueA) << k;
        EXPECT_EQ(m.contacts[k].residueB, ref[k].residueB) << k;
        EXPECT_EQ(m.contacts[k].value, ref[k].value) << k;
    }
}

std::string contactFileText(const std::vector<ContactRecord>& list) {
    // The second header field is only carried along; the 5.0 values survive the four-decimal
    // format exactly.
    std::string text = std::to_string(list.size()) + " 50\n";
    char line[64];
    for (const ContactRecord& c : list) {
        std::snprintf(line, sizeof line, "%5d %5d %8.4f\n", c.residueA, c.residueB, c.value);
        text += line;
    }
    return text;
}

TEST(ContactPrediction, EndWeightsOfAWholeTargetWindow) {
    // n = L = 9: one window; every fragment holds the contact of its first and last residue.
    TempDir dir;
    Molecule m;
    ASSERT_TRUE(m.setContactFolder(dir.path().c_str()));
    dir.write("frag.cont", "1 20\n 5 13 6.0\n");
    // Contact 5-13 with start 5 falls at window positions 0 and 8, separation 8.
    writeFragmentLists(dir, "tgt", 9, 9, {{{"frag", 5}}});
    std::string folder = dir.path() + "/";
    m.predictContacts(9, folder.c_str(), "tgt", 9, 1);
    ASSERT_GE(m.contactCount, 1);
    // Residue 0 counts 200 x 1 (weight 9 / 9), residue 8 counts 200 x 9 (9 / 1).
    EXPECT_EQ(m.contacts[0].residueA, 0);
    EXPECT_EQ(m.contacts[0].residueB, 8);
    // The row-0 count 200 and the weighted row-8 count 1800 sum to 2000.
    EXPECT_DOUBLE_EQ(m.contacts[0].value, 2000.0);
    EXPECT_EQ(m.contacts[1].value, 0.0);
    // 36 pairs with separation >= 1, all kept (8n = 72); zero scores in reverse pair order.
    EXPECT_EQ(m.contactCount, 36);
    EXPECT_EQ(m.contacts[1].residueA, 7);
    EXPECT_EQ(m.contacts[1].residueB, 8);
}

TEST(ContactPrediction, MatchesTheStepsOnAFullList) {
    TempDir dir;
    const int n = 24, L = 7, s = 3;
    std::mt19937 gen(21);
    std::uniform_int_distribution<int> res(1, 40);
    std::vector<std::vector<ContactRecord>> files(4);
    for (auto& f : files)
        for (int k = 0; k < 30; ++k) {
            // Residues 1 to 40 are drawn independently, so a contact may point backwards or join a
            // residue to itself.
            int a = res(gen), b = res(gen);
            f.push_back(ContactRecord{a, b, 5.0});
        }
    for (size_t f = 0; f < files.size(); ++f)
        dir.write("p" + std::to_string(f) + ".cont", contactFileText(files[f]));
    // Window q lists fragments (q + e) % 4 starting at residue (e * 7) % 15 + 1.
    std::vector<std::vector<Fragment>> perWindow;
    std::vector<std::vector<int>> fileOf, startOf;
    for (int q = 0; q <= n - L; ++q) {
        std::vector<Fragment> list;
        fileOf.emplace_back();
        startOf.emplace_back();
        for (int e = 0; e < 200; ++e) {
            int f = (q + e) % 4, start = (e * 7) % 15 + 1;
            list.push_back(Fragment{"p" + std::to_string(f), start});
            fileOf.back().push_back(f);
            startOf.back().push_back(start);
        }
        perWindow.push_back(list);
    }
    writeFragmentLists(dir, "T", n, L, perWindow);
    Molecule m;
    ASSERT_TRUE(m.setContactFolder(dir.path().c_str()));
    std::string folder = dir.path() + "/";

    m.predictContacts(n, folder.c_str(), "T", L, s);
    std::vector<ContactRecord> ref = referencePrediction(n, L, s, 0, false, files, fileOf, startOf);
    // 231 pairs for 192 places: the weakest fall out.
    EXPECT_EQ(ref.size(), 8u * n);
    expectSameContacts(m, ref);

    // The smoothing variant with w = 2 must match the reference with smoothing on.
    m.predictContacts2(n, folder.c_str(), "T", L, s, 2);
    expectSameContacts(m, referencePrediction(n, L, s, 2, true, files, fileOf, startOf));
}

TEST(ContactPrediction, MissingFragmentListEndsWithoutResult) {
    TempDir dir;
    dir.write("frag.cont", "1 20\n 5 13 6.0\n");
    writeFragmentLists(dir, "tgt", 9, 9, {{{"frag", 5}}});   // only window 0
    Molecule m;
    ASSERT_TRUE(m.setContactFolder(dir.path().c_str()));
    std::string folder = dir.path() + "/";
    StdoutCapture out;
    // With n = 10 a second window is needed and its list is missing, so the run ends with an
    // empty, unallocated contact list.
    m.predictContacts(10, folder.c_str(), "tgt", 9, 1);
    EXPECT_NE(out.finish().find("not found topse " + folder + "tgtseqfra1.topse\n"),
              std::string::npos);
    EXPECT_EQ(m.contactCount, 0);
    EXPECT_EQ(m.contacts, nullptr);
}

TEST(ContactPrediction, ShortListsAndAbsentContactFilesAreSurvived) {
    TempDir dir;
    dir.write("frag.cont", "1 20\n 5 13 6.0\n");
    // Two fragments, then the file ends; the second names a structure without a file and
    // counts the contacts left from the first.
    dir.write("tgtseqfra0.topse", "frag 5\n" + std::string(9, '\n') + "ghost 5\nx\n");
    Molecule m;
    ASSERT_TRUE(m.setContactFolder(dir.path().c_str()));
    std::string folder = dir.path() + "/";
    StdoutCapture out;
    m.predictContacts(9, folder.c_str(), "tgt", 9, 1);
    std::string text = out.finish();
    EXPECT_NE(text.find("ghost.cont"), std::string::npos);
    EXPECT_NE(text.find("ends after 2 fragments"), std::string::npos);
    ASSERT_GE(m.contactCount, 1);
    // Both fragments count contact 0-8: row 0 adds 2 and row 8 adds 2 times 9, making 20.
    EXPECT_DOUBLE_EQ(m.contacts[0].value, 20.0);

    StdoutCapture quiet;
    m.predictContacts(0, folder.c_str(), "tgt", 9, 1);
    m.predictContacts(5, folder.c_str(), "tgt", 9, 1);   // no window, ends weighted in range
    // With n = 5 and s = 1 all 10 pairs are kept with zero scores, under the cap of 40.
    EXPECT_EQ(m.contactCount, 10);
}

TEST(ResearchFolders, SettersAddTheSeparatorAndRefuseLongPaths) {
    Molecule m;
    EXPECT_TRUE(m.setPdbFolder("/data/pdb"));
    EXPECT_STREQ(m.pdbFolder, "/data/pdb/");
    EXPECT_TRUE(m.setDsspFolder("dssp/"));
    EXPECT_STREQ(m.dsspFolder, "dssp/");
    // An empty path stays empty; no separator is added.
    EXPECT_TRUE(m.setContactFolder(""));
    EXPECT_STREQ(m.contactFolder, "");
    StdoutCapture quiet;
    // A path of folderSettingSize characters is refused, and the previous folder is kept.
    EXPECT_FALSE(m.setPdbFolder(std::string(Molecule::folderSettingSize, 'a').c_str()));
    EXPECT_STREQ(m.pdbFolder, "/data/pdb/");
}

}  // namespace
