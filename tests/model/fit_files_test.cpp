/*
 * Tests the readers for fit inputs: path splitting, the six-line translation and rotation blocks
 * of a para file, flexible residue ranges and model name lists. Each test writes its input into a
 * TempDir file, calls the reader, and checks the returned values and, through StdoutCapture, what
 * the reader prints. Flexible ranges take two steps: readFlexibleRanges fills a vector, then
 * markFlexibleResidues applies it to a Molecule, and the fixture runs them in that order. Reader
 * caps are passed as kMaxFitModels, which the tests expect to stop at 40.
 */
#include "model/fit_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "tests/support/test_support.h"

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Lines "v tranx", "v+1 trany", ... for block b, values 10 b + k.
std::string paraLines(int blocks, bool finalBreak = true) {
    // The key order fixes line k of a block: the first three lines fill the translation and the
    // last three the rotation.
    static const char* const keys[6] = {"tranx", "trany", "tranz", "rotx", "roty", "rotz"};
    std::string s;
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < 6; ++k) {
            s += std::to_string(10 * b + k) + ".500000 " + keys[k];
            // Only the tranx line carries the block number (1-based), so that line has a word
            // after its key.
            if (k == 0) s += " " + std::to_string(b + 1);
            s += "\n";
        }
    // Drops just the last newline, so the final line ends at the end of the file.
    if (!finalBreak && !s.empty()) s.pop_back();
    return s;
}

TEST(FitFilePaths, DirectoryAndFileName) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"/data/fit/map.mrc", "/data/fit/", "map.mrc"},
        {"map.mrc", "", "map.mrc"},
        {"C:\\maps\\d7.map", "C:\\maps\\", "d7.map"},
        {"a/b\\c.pdb", "a/b\\", "c.pdb"},
        {"folder/", "folder/", ""},
        {"", "", ""},
    };
    // Either '/' or '\\' separates, and the directory keeps its trailing separator; a path ending
    // in a separator gives an empty name, and a bare name gives an empty directory.
    for (const Case& c : cases) {
        EXPECT_EQ(pathDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(pathFileName(c.path), c.name) << c.path;
    }
}

// A trailing partial group is dropped: 13 lines give 2 blocks and 11 give 1. Blank lines count as
// lines, and \r\n endings still give whole blocks.
TEST(ParaFile, BlockCountIsWholeSixLineGroups) {
    struct Case {
        const char* what;
        std::string text;
        int blocks;
    } cases[] = {
        {"13 lines", paraLines(2) + "99 tranx 3\n", 2},
        {"12 lines, last without a line break", paraLines(2, false), 2},
        {"11 lines", paraLines(2).substr(0, paraLines(2).rfind('\n', paraLines(2).size() - 2) + 1), 1},
        {"empty", "", 0},
        {"a blank line counts", paraLines(1) + "\n\n\n\n\n\n", 2},
        {"Windows line breaks", "1 tranx\r\n2 trany\r\n3 tranz\r\n4 rotx\r\n5 roty\r\n6 rotz\r\n", 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        float shift[41][3] = {};
        float rotation[41][3] = {};
        std::string path = dir.write("para.txt", c.text);
        // Holds the reader's printed messages for the length of one case.
        StdoutCapture out;
        EXPECT_EQ(readParaBlocks(path.c_str(), shift, rotation, kMaxFitModels), c.blocks) << c.what;
    }
}

TEST(ParaFile, BlocksFillTheirSlotsAndStopAtForty) {
    TempDir dir;
    // Writes 45 blocks, five more than the cap.
    std::string path = dir.write("para.txt", paraLines(45));
    float shift[45][3] = {};
    float rotation[45][3] = {};
    ASSERT_EQ(readParaBlocks(path.c_str(), shift, rotation, kMaxFitModels), 40);
    for (int b = 0; b < 40; ++b)
        for (int k = 0; k < 3; ++k) {
            // Rotation lines are k = 3..5 of a block, hence the 3.5 offset: block 2 gives rotation
            // 23.5, 24.5 and 25.5.
            EXPECT_FLOAT_EQ(shift[b][k], 10 * b + k + 0.5f);
            EXPECT_FLOAT_EQ(rotation[b][k], 10 * b + k + 3.5f);
        }
    // Rows 40 to 44 stay zero, so blocks past the cap are never stored.
    EXPECT_EQ(shift[40][0], 0.0f);
    EXPECT_EQ(rotation[44][2], 0.0f);
}

TEST(ParaFile, LinesWithoutAUsableNumberKeepTheirValue) {
    TempDir dir;
    // Line by line, the values are a usable number, no number, NaN, infinity, a value beyond float
    // range and a negative value.
    std::string path = dir.write("para.txt", "1.25 tranx\ntrany\nnan tranz\ninf rotx\n1e60 roty\n-7 rotz\n");
    float shift[3] = {9, 9, 9};
    float rotation[3] = {9, 9, 9};
    StdoutCapture out;
    ASSERT_TRUE(readParaBlock(path.c_str(), shift, rotation));
    std::string text = out.finish();
    EXPECT_FLOAT_EQ(shift[0], 1.25f);
    EXPECT_EQ(shift[1], 9.0f);
    EXPECT_EQ(shift[2], 9.0f);
    EXPECT_EQ(rotation[0], 9.0f);
    EXPECT_EQ(rotation[1], 9.0f);
    EXPECT_FLOAT_EQ(rotation[2], -7.0f);
    EXPECT_NE(text.find("line 2: no number for trany"), std::string::npos) << text;
    EXPECT_NE(text.find("line 5: no number for roty"), std::string::npos) << text;
}

TEST(ParaFile, SingleBlockReadsWhatIsThereAndMissingFileChangesNothing) {
    TempDir dir;
    float shift[3] = {9, 9, 9};
    float rotation[3] = {9, 9, 9};
    // A missing file returns false before anything is written.
    EXPECT_FALSE(readParaBlock(dir.file("para.txt").c_str(), shift, rotation));
    EXPECT_EQ(shift[0], 9.0f);

    // Three lines: the translation only. A line far longer than any fixed buffer is one line.
    std::string longLine = "4.5 " + std::string(5000, 'x') + "\n";
    // The long first line counts as one line, so 5 and 6 fill shift[1] and shift[2]; with no
    // rotation lines, the rotation keeps 9.
    std::string path = dir.write("para.txt", longLine + "5\n6\n");
    ASSERT_TRUE(readParaBlock(path.c_str(), shift, rotation));
    EXPECT_FLOAT_EQ(shift[0], 4.5f);
    EXPECT_FLOAT_EQ(shift[1], 5.0f);
    EXPECT_FLOAT_EQ(shift[2], 6.0f);
    EXPECT_EQ(rotation[0], 9.0f);
    // A missing file returns -1 before the null arrays are used.
    EXPECT_EQ(readParaBlocks(dir.file("none.txt").c_str(), nullptr, nullptr, 40), -1);
}

class FlexibleFile : public testing::Test {
protected:
    void SetUp() override {
        // Ten zeroed residues; markFlexibleResidues rewrites every flag, so reusing m across cases
        // carries nothing over.
        m.residueCount = 10;
        m.residues = static_cast<ResidueRecord*>(calloc(10, sizeof(ResidueRecord)));
    }
    // Reads the text as "flexible.txt" and applies it.
    void apply(const std::string& text) {
        std::vector<FlexibleRange> ranges;
        std::string path = dir.write("flexible.txt", text);
        ASSERT_TRUE(readFlexibleRanges(path.c_str(), ranges));
        markFlexibleResidues(m, ranges);
    }
    std::string flags() const {
        std::string s;
        // The flag digits are 1 for a fixed residue and 2 for one inside a range, as the cases
        // show.
        for (int i = 0; i < m.residueCount; ++i) s += char('0' + m.residues[i].movableFlag);
        return s;
    }
    TempDir dir;
    Molecule m;
};

// Ranges are 1-based residue numbers turned into 0-based indices and clipped: "3 7" marks indices
// 2..6 and "8 20" marks 7..9. With no range, the bounds stay at residueCount - 1 and 0, here 9 and
// 0. The first line gives the number of range lines, and a bad line still uses up one of them.
TEST_F(FlexibleFile, RangesSetTheFlagsAndTheRange) {
    struct Case {
        const char* text;
        const char* flags;
        int first, last;
    } cases[] = {
        {"1\n3 7\n", "1122222111", 2, 6},
        {"0\n", "1111111111", 9, 0},
        {"\n3 7\n", "1111111111", 9, 0},           // no count: no range line is read
        {"2\n2 3\n8 9\n", "1221111221", 1, 8},
        {"2\nnone\n3 4\n", "1122111111", 2, 3},     // the bad line is one of the two
        {"1\n3 4\n5 6\n", "1122111111", 2, 3},      // lines past the count are not read
        {"3\n  4   4  \n", "1112111111", 3, 3},     // blanks around the numbers, file ends early
        {"1\n8 20\n", "1111111222", 7, 9},          // clipped at the last residue
        {"1\n-5 2\n", "2211111111", 0, 1},          // clipped at the first residue
        {"1\n20 30\n", "1111111111", 9, 0},         // outside: skipped
        {"1\n6 3\n", "1111111111", 9, 0},           // reversed: nothing inside
        {"1\n99999999999 3\n", "1111111111", 9, 0}, // not an int
        {"-4\n1 10\n", "1111111111", 9, 0},
    };
    for (const Case& c : cases) {
        StdoutCapture out;
        apply(c.text);
        EXPECT_EQ(flags(), c.flags) << c.text;
        EXPECT_EQ(m.flexibleFirst, c.first) << c.text;
        EXPECT_EQ(m.flexibleLast, c.last) << c.text;
    }
}

TEST_F(FlexibleFile, MissingFileLeavesNoRanges) {
    // The vector starts filled, so the test shows it is emptied when the file is missing.
    std::vector<FlexibleRange> ranges = {{1, 2}};
    EXPECT_FALSE(readFlexibleRanges(dir.file("flexible.txt").c_str(), ranges));
    EXPECT_TRUE(ranges.empty());
    markFlexibleResidues(m, ranges);
    EXPECT_EQ(flags(), "1111111111");
    // With nothing marked, first stays at 9 and last at 0, as for an empty range file.
    EXPECT_EQ(m.flexibleFirst, 9);
    EXPECT_EQ(m.flexibleLast, 0);
}

TEST_F(FlexibleFile, ReportsSkippedLines) {
    StdoutCapture out;
    apply("2\nx\n40 50\n");
    std::string text = out.finish();
    EXPECT_NE(text.find("line 2: no residue range"), std::string::npos) << text;
    EXPECT_NE(text.find("flexible range 40 50 lies outside the 10 residues"), std::string::npos) << text;
}

TEST(FlexibleRangesWithoutResidues, LeaveTheRangeEmpty) {
    Molecule m;
    StdoutCapture out;
    markFlexibleResidues(m, {{1, 5}});
    // With no residues, first starts at residueCount - 1, which is -1 here, and last at 0.
    EXPECT_EQ(m.flexibleFirst, -1);
    EXPECT_EQ(m.flexibleLast, 0);
}

TEST(ModelNames, CountIsCappedAtForty) {
    TempDir dir;
    std::string text = "50\n";
    for (int i = 0; i < 50; ++i) text += "model" + std::to_string(i) + ".pdb\n";
    std::string path = dir.write("modelnames.txt", text);
    std::vector<std::string> names;
    // The file asks for 50 names, but only the first 40 are kept.
    ASSERT_TRUE(readModelNames(path.c_str(), names, kMaxFitModels));
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[0], "model0.pdb");
    EXPECT_EQ(names[39], "model39.pdb");
}

TEST(ModelNames, FirstWordOfEachLineAndBlankOrMissingLinesLeftEmpty) {
    TempDir dir;
    std::string longName = std::string(600, 'n') + ".pdb";
    std::string path = dir.write("modelnames.txt",
                                 "5 models\n  a.pdb  comment\n\n\tb.pdb\tx\r\n" + longName + "\n");
    std::vector<std::string> names;
    StdoutCapture out;
    ASSERT_TRUE(readModelNames(path.c_str(), names, kMaxFitModels));
    std::string text = out.finish();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "a.pdb");
    EXPECT_EQ(names[1], "");
    EXPECT_EQ(names[2], "b.pdb");
    EXPECT_EQ(names[3], longName);
    EXPECT_EQ(names[4], "");
    // Model numbers in messages are 1-based: the blank third line is model 2, stored in names[1].
    EXPECT_NE(text.find("line 3: no file name, model 2 skipped"), std::string::npos) << text;
    // A file short of the count still yields count entries, with the missing ones empty.
    EXPECT_NE(text.find("ends after 4 of 5 model names"), std::string::npos) << text;
}

TEST(ModelNames, CountWithoutANumberOrNegativeIsZero) {
    TempDir dir;
    // Empty, wordy, negative and blank first lines all give a count of zero and clear the stale
    // entry, and the call still returns true.
    for (const char* first : {"", "many", "-3", "\n"}) {
        std::string path = dir.write("modelnames.txt", std::string(first) + "\na.pdb\n");
        std::vector<std::string> names = {"stale"};
        ASSERT_TRUE(readModelNames(path.c_str(), names, kMaxFitModels));
        EXPECT_TRUE(names.empty()) << first;
    }
    std::vector<std::string> names;
    EXPECT_FALSE(readModelNames(dir.file("none.txt").c_str(), names, kMaxFitModels));
}

}  // namespace
