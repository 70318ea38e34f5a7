/*
 * Tests Molecule::extractChain and Molecule::writeChainFiles against real files in temporary
 * folders, comparing what they write byte for byte with lines built by atomLine. extractChain
 * copies the ATOM and HETATM records of one chain from an input path to an output path, shifts
 * residue numbers so the chain's first record becomes number one, and closes with a single TER
 * line. writeChainFiles works on a Molecule filled by readPdbFile and writes into the current
 * directory, which inDirectory points at a temporary folder. The failure tests capture stdout for
 * the message and check that an existing output keeps its old content and that no extra file is
 * left in the folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "model/molecule.h"
#include "tests/support/test_support.h"

using testsupport::readFile;
using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Builds one fixed-column PDB record. The record name is padded to six characters, the serial
// number is right-aligned in five, and the atom and residue names are cut to four and three. The
// chain letter sits at index 21 and the residue number fills indices 22 to 25, followed by three
// 8.3 coordinates, occupancy and B factor. The printf widths are minimums, so a residue number
// wider than four characters pushes every later column to the right.
std::string atomLine(int serial, const char* name, const char* residue, char chain, int number,
                     double x, double y, double z, const char* record = "ATOM  ") {
    // A normal line is 66 characters plus the newline, so 128 bytes leaves room; snprintf would
    // cut anything longer rather than overrun the buffer.
    char line[128];
    snprintf(line, sizeof line, "%-6s%5d %-4.4s %-3.3s %c%4d    %8.3f%8.3f%8.3f  1.00 20.00\n",
             record, serial, name, residue, chain, number, x, y, z);
    return line;
}

// Runs body with the working directory set to dir.
template <typename F>
void inDirectory(const std::string& dir, F body) {
    // The old directory is restored after body so that later tests resolve relative paths as
    // before. A failing ASSERT returns from this function early, so if chdir fails body never
    // runs.
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    body();
    ASSERT_EQ(chdir(old), 0);
}

// Tests existence by opening the file for reading, so a file that exists but cannot be read also
// counts as absent.
bool exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

// The first chain B number, 101, fixes an offset of 100 for every record of chain B, HETATM waters
// included: 106 becomes 6 and 2001 becomes 1901. The HEADER line, the chain A records and the
// input TER do not appear in the output, and one TER is appended at the end.
TEST(ExtractChain, RenumbersTheChainFromOne) {
    TempDir dir;
    std::string in = dir.write(
        "in.pdb", "HEADER    TEST\n" + atomLine(1, " CA ", "ALA", 'A', 5, 0, 0, 0) +
                      atomLine(2, " CA ", "GLY", 'B', 101, 1, 0, 0) +
                      atomLine(3, " CA ", "SER", 'B', 102, 2, 0, 0) +
                      atomLine(4, " CA ", "LYS", 'B', 106, 3, 0, 0) + "TER\n" +
                      atomLine(5, " O  ", "HOH", 'B', 2001, 4, 0, 0, "HETATM") +
                      atomLine(6, " O  ", "HOH", 'A', 2002, 4, 0, 0, "HETATM"));
    Molecule m;
    ASSERT_TRUE(m.extractChain(in.c_str(), 'B', dir.file("out.pdb").c_str()));
    std::string expected = atomLine(2, " CA ", "GLY", 'B', 1, 1, 0, 0) +
                           atomLine(3, " CA ", "SER", 'B', 2, 2, 0, 0) +
                           atomLine(4, " CA ", "LYS", 'B', 6, 3, 0, 0) +
                           atomLine(5, " O  ", "HOH", 'B', 1901, 4, 0, 0, "HETATM") + "TER\n";
    EXPECT_EQ(readFile(dir.file("out.pdb")), expected);
}

// An absent chain is not an error: the output still gets its closing TER.
TEST(ExtractChain, AbsentChainWritesOnlyTer) {
    TempDir dir;
    std::string in = dir.write("in.pdb", atomLine(1, " CA ", "ALA", 'A', 5, 0, 0, 0));
    Molecule m;
    ASSERT_TRUE(m.extractChain(in.c_str(), 'Z', dir.file("out.pdb").c_str()));
    EXPECT_EQ(readFile(dir.file("out.pdb")), "TER\n");
}

// The first number, 10, sets the offset to 9, so 8 becomes -1 and -999 becomes -1008, which four
// columns cannot hold. The short fourth line has no number columns; it comes out with "  -9" in
// them, zero less the offset, and keeps its own carriage return.
TEST(ExtractChain, NumbersBelowTheFirstAndShortLinesStayInTheirColumns) {
    TempDir dir;
    std::string in = dir.write("in.pdb", atomLine(1, " CA ", "ALA", 'A', 10, 0, 0, 0) +
                                             atomLine(2, " CA ", "ALA", 'A', 8, 0, 0, 0) +
                                             atomLine(3, " CA ", "ALA", 'A', -999, 0, 0, 0) +
                                             "ATOM      4  N   ALA A\r\n");
    Molecule m;
    ASSERT_TRUE(m.extractChain(in.c_str(), 'A', dir.file("out.pdb").c_str()));
    std::string expected = atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0) +
                           atomLine(2, " CA ", "ALA", 'A', -1, 0, 0, 0);
    // atomLine cannot build this line, because %4d would print -1008 in five columns and shift the
    // coordinates.
    std::string third = atomLine(3, " CA ", "ALA", 'A', 0, 0, 0, 0);
    third.replace(22, 4, "-100");  // -1008: its first four characters
    expected += third + "ATOM      4  N   ALA A  -9\r\nTER\n";
    EXPECT_EQ(readFile(dir.file("out.pdb")), expected);
}

TEST(ExtractChain, MissingInputOrUnwritableOutput) {
    TempDir dir;
    Molecule m;
    {
        StdoutCapture capture;
        std::string path = dir.file("none.pdb");
        // A missing input prints its path and leaves no output file behind.
        EXPECT_FALSE(m.extractChain(path.c_str(), 'A', dir.file("out.pdb").c_str()));
        EXPECT_EQ(capture.finish(), "no input pdbfile " + path + "\n");
        EXPECT_FALSE(exists(dir.file("out.pdb")));
    }
    std::string in = dir.write("in.pdb", atomLine(1, " CA ", "ALA", 'A', 5, 0, 0, 0));
    StdoutCapture capture;
    // The output's folder does not exist, so the output cannot be created even though the input
    // reads fine.
    EXPECT_FALSE(m.extractChain(in.c_str(), 'A', dir.file("no/such/out.pdb").c_str()));
    EXPECT_NE(capture.finish().find("can not create"), std::string::npos);
}

// Each output name is the input file's base name without its extension, followed by the chain
// letter and ".pdb".
TEST(WriteChainFiles, OneFilePerAtomSpanNamedAfterTheFile) {
    TempDir data;
    TempDir work;
    std::string text = atomLine(1, " CA ", "ALA", 'A', 1, 1.25, -2.5, 3.0) +
                       atomLine(2, "HG12", "ILE", 'A', 2, 4, 5, 6) +
                       atomLine(3, " CA ", "GLY", 'B', 7, 7, 8, 9) +
                       atomLine(4, "ZN  ", " ZN", 'B', 8, 0, 0, 0, "HETATM") +
                       atomLine(5, " O  ", "HOH", 'W', 1, 0, 0, 0, "HETATM");
    // The folder of the file plays no part in the names.
    std::string path = data.write("1abc.pdb", text);
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    inDirectory(work.path(), [&] { m.writeChainFiles(); });
    // Written lines stop after the three coordinates; the input's occupancy and B factor are not
    // copied.
    EXPECT_EQ(readFile(work.file("1abcA.pdb")),
              "ATOM      1  CA  ALA A   1       1.250  -2.500   3.000\n"
              "ATOM      2 HG12 ILE A   2       4.000   5.000   6.000\n");
    // HETATM atoms of an ATOM span are left out; a water span gives no file.
    EXPECT_EQ(readFile(work.file("1abcB.pdb")),
              "ATOM      3  CA  GLY B   7       7.000   8.000   9.000\n");
    EXPECT_FALSE(exists(work.file("1abcW.pdb")));
}

// Eleven MODEL blocks, each holding chains A and B.
TEST(WriteChainFiles, ModelNumbersAndBlankChains) {
    TempDir data;
    TempDir work;
    std::string block = atomLine(1, " CA ", "ALA", 'A', 1, 0, 0, 0) +
                        atomLine(2, " CA ", "ALA", 'B', 1, 0, 0, 0);
    std::string text;
    for (int k = 1; k <= 11; ++k) text += "MODEL " + std::to_string(k) + "\n" + block + "ENDMDL\n";
    std::string path = data.write("1abc.pdb", text);
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(path.c_str()));
    // Eleven models give lastModel 10, so models are counted from zero. The file names carry that
    // index in two digits, from "00" for the first model to "10" for the eleventh.
    ASSERT_EQ(m.lastModel, 10);
    inDirectory(work.path(), [&] { m.writeChainFiles(); });
    for (const char* name : {"1abcA00.pdb", "1abcB00.pdb", "1abcA01.pdb", "1abcB01.pdb",
                             "1abcA09.pdb", "1abcB10.pdb"})
        EXPECT_TRUE(exists(work.file(name))) << name;

    // A chain with a blank identifier is named with A in its file name.
    std::string blank = data.write("2xyz.pdb", atomLine(1, " CA ", "ALA", ' ', 1, 0, 0, 0));
    ASSERT_TRUE(m.readPdbFile(blank.c_str()));
    inDirectory(work.path(), [&] { m.writeChainFiles(); });
    EXPECT_TRUE(exists(work.file("2xyzA.pdb")));
}

// The output is named the same path, a path through "./", a symbolic link and a hard link. Each is
// refused, so the check has to recognise the same file and not only the same spelling of its path.
TEST(ExtractChain, OntoItsInputIsRefusedWithTheInputIntact) {
    TempDir dir;
    const std::string text = "HEADER    TEST\n" + atomLine(1, " CA ", "ALA", 'A', 5, 0, 0, 0);
    std::string in = dir.write("in.pdb", text);
    // The link target is relative, so it resolves inside dir.
    ASSERT_EQ(symlink("in.pdb", dir.file("link.pdb").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), dir.file("hard.pdb").c_str()), 0);
    Molecule m;
    for (const std::string& out :
         {in, dir.path() + "/./in.pdb", dir.file("link.pdb"), dir.file("hard.pdb")}) {
        SCOPED_TRACE(out);
        StdoutCapture capture;
        EXPECT_FALSE(m.extractChain(in.c_str(), 'A', out.c_str()));
        EXPECT_EQ(capture.finish(), "can not extract a chain onto its input file " + out + "\n");
        EXPECT_EQ(readFile(in), text);
    }
    // Read through the link, onto the file it names.
    StdoutCapture capture;
    // The reverse case: the input is read through the link, and the output is the file the link
    // names.
    EXPECT_FALSE(m.extractChain(dir.file("link.pdb").c_str(), 'A', in.c_str()));
    capture.finish();
    EXPECT_EQ(readFile(in), text);
}

// 200 lines of 67 bytes each come to 13400 bytes, more than the 4096 given to FileSizeLimit, so
// writing fails partway. A read-only output is refused before anything is written, and in both
// cases the old content survives.
TEST(ExtractChain, WritesWholeOrNothing) {
    TempDir dir;
    std::string text;
    for (int k = 1; k <= 200; ++k) text += atomLine(k, " CA ", "ALA", 'A', k, k, 0, 0);
    std::string in = dir.write("in.pdb", text);
    std::string out = dir.write("out.pdb", "previous extract\n");
    Molecule m;
    {
        testsupport::FileSizeLimit full(4096);
        StdoutCapture capture;
        EXPECT_FALSE(m.extractChain(in.c_str(), 'A', out.c_str()));
        EXPECT_NE(capture.finish().find("can not write " + out), std::string::npos);
    }
    EXPECT_EQ(readFile(out), "previous extract\n");
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    {
        StdoutCapture capture;
        EXPECT_FALSE(m.extractChain(in.c_str(), 'A', out.c_str()));
        EXPECT_EQ(capture.finish(), "can not create " + out + ": the file is read-only\n");
    }
    EXPECT_EQ(readFile(out), "previous extract\n");
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
    // The first residue number is 1, so the offset is zero and the output equals the input plus
    // TER.
    ASSERT_TRUE(m.extractChain(in.c_str(), 'A', out.c_str()));
    EXPECT_EQ(readFile(out), text + "TER\n");
    EXPECT_EQ(testsupport::folderEntries(dir.path()).size(), 2u);  // no temporary file stays behind
}

// After the first file fails, writeChainFiles still goes on to the second: both messages are
// printed, and each old file keeps its content.
TEST(WriteChainFiles, EachFileIsWrittenWholeOrNotAtAll) {
    TempDir data;
    TempDir work;
    std::string text;
    for (int k = 1; k <= 200; ++k) text += atomLine(k, " CA ", "ALA", 'A', k, k, 0, 0);
    text += atomLine(201, " CA ", "GLY", 'B', 1, 0, 0, 0);
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(data.write("1abc.pdb", text).c_str()));
    const std::string a = work.write("1abcA.pdb", "old A\n");
    const std::string b = work.write("1abcB.pdb", "old B\n");
    ASSERT_EQ(chmod(b.c_str(), 0444), 0);
    StdoutCapture capture;
    {
        testsupport::FileSizeLimit full(4096);
        inDirectory(work.path(), [&] { m.writeChainFiles(); });
    }
    std::string printed = capture.finish();
    EXPECT_NE(printed.find("can not write 1abcA.pdb"), std::string::npos) << printed;
    EXPECT_NE(printed.find("can not create 1abcB.pdb: the file is read-only"), std::string::npos)
        << printed;
    EXPECT_EQ(readFile(a), "old A\n");
    EXPECT_EQ(readFile(b), "old B\n");
    EXPECT_EQ(testsupport::folderEntries(work.path()).size(), 2u);  // no temporary file stays behind
}
