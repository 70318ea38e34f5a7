#include "model/pdb_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "tests/support/assembly_copies.h"
#include "tests/support/test_support.h"

using testsupport::readFile;
using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

const float kNoShift[3] = {0.0f, 0.0f, 0.0f};
const float kNoTurn[3] = {0.0f, 0.0f, 0.0f};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool readInto(Molecule& m, const std::string& path) {
    StdoutCapture quiet;
    if (!m.readPdbFile(path.c_str())) return false;
    m.computeBoundingBox(0, m.atomCount - 1);
    return true;
}

// What writePdbAtoms writes for m unmoved; `ok` takes its result.
std::string written(const Molecule& m, bool* ok = nullptr, std::string* printed = nullptr) {
    TempDir dir;
    const std::string path = dir.file("out.pdb");
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return "";
    StdoutCapture capture;
    const bool result = writePdbAtoms(f, m, kNoShift, kNoTurn);
    std::fclose(f);
    if (printed) *printed = capture.finish();
    if (ok) *ok = result;
    return readFile(path);
}

// Writes text as a file, reads it, writes it back; the file written.
std::string roundTrip(const TempDir& dir, const std::string& text, Molecule& m) {
    if (!readInto(m, dir.write("in.pdb", text))) return "";
    return written(m);
}

}  // namespace

// ---- Columns --------------------------------------------------------------------------------

TEST(PdbWriter, NumbersInHybrid36BeyondTheDecimalColumns) {
    struct Case {
        long long value;
        int width;
        const char* text;  // null: does not fit
    } cases[] = {
        {1, 5, "    1"},          {99999, 5, "99999"},     {100000, 5, "A0000"},
        {100001, 5, "A0001"},     {100035, 5, "A000Z"},    {1779615, 5, "AZZZZ"},
        {43770015, 5, "ZZZZZ"},   {43770016, 5, "a0000"},  {87440031, 5, "zzzzz"},
        {87440032, 5, nullptr},   {-9999, 5, "-9999"},     {-10000, 5, nullptr},
        {9999, 4, "9999"},        {10000, 4, "A000"},      {10035, 4, "A00Z"},
        {56656, 4, "B000"},       {1223055, 4, "ZZZZ"},    {1223056, 4, "a000"},
        {2436111, 4, "zzzz"},     {2436112, 4, nullptr},   {-999, 4, "-999"},
        {-1000, 4, nullptr},      {0, 4, "   0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char out[16];
        const bool fits = pdbHybrid36(c.value, c.width, out);
        ASSERT_EQ(fits, c.text != nullptr);
        if (fits) {
            EXPECT_STREQ(out, c.text);
        }
    }

    // The reader takes every written residue number back.
    std::string text;
    std::vector<int> numbers;
    for (const Case& c : cases) {
        char field[16];
        if (c.width != 4 || !pdbHybrid36(c.value, 4, field)) continue;
        char line[96];
        snprintf(line, sizeof line, "ATOM      1  CA  ALA A%s    %8.3f   0.000   0.000  1.00  0.00\n",
                 field, double(numbers.size()));
        text += line;
        numbers.push_back(int(c.value));
    }
    TempDir dir;
    Molecule m;
    ASSERT_TRUE(readInto(m, dir.write("numbers.pdb", text)));
    ASSERT_EQ(m.atomCount, int(numbers.size()));
    for (int i = 0; i < m.atomCount; ++i) EXPECT_EQ(m.atoms[i].residueNumber, numbers[i]);
}

TEST(PdbWriter, TextColumnsAndValuesThatDoNotFit) {
    EXPECT_EQ(pdbTextChar('A'), 'A');
    EXPECT_EQ(pdbTextChar('\0'), ' ');
    EXPECT_EQ(pdbTextChar('\t'), ' ');
    EXPECT_EQ(pdbTextChar(char(0xC3)), ' ');
    struct Six {
        float v;
        const char* text;
    } six[] = {{1.0f, "  1.00"}, {0.5f, "  0.50"}, {999.99f, "999.99"}, {-99.99f, "-99.99"},
               {1000.0f, "      "}, {-100.0f, "      "}, {NAN, "      "}, {INFINITY, "      "}};
    for (const Six& c : six) {
        char out[7];
        pdbSixColumns(c.v, out);
        EXPECT_STREQ(out, c.text) << c.v;
    }
    struct Coordinate {
        double v;
        bool fits;
    } coordinates[] = {{0.0, true}, {9999.999, true}, {9999.9996, false}, {-999.999, true},
                       {-999.9996, false}, {1e9, false}, {NAN, false}};
    for (const Coordinate& c : coordinates) EXPECT_EQ(pdbCoordinateFits(c.v), c.fits) << c.v;
    struct Code {
        int code;
        const char* name;
    } codes[] = {{0, "ALA"}, {23, "UNK"}, {25, "SEC"}, {-1, " DA"}, {-8, "  U"},
                 {-9, "UNK"}, {26, "UNK"}, {100, "UNK"}};
    for (const Code& c : codes) {
        char name[3];
        pdbResidueName(c.code, name);
        EXPECT_EQ(std::string(name, 3), c.name) << c.code;
    }
}

// The columns of the coordinates, occupancies and B-factors hold what printf writes for
// them, ties and values next to them included.
TEST(PdbWriter, FixedColumnsAsPrintfWritesThem) {
    std::mt19937 rng(5);
    std::vector<double> values = {0.0, -0.0, -0.0004, -0.0005, 0.0005, 0.0625, -0.0625, 1.0005,
                                  2.5, 0.125, 9999.999, -999.999, 9999.9994, -999.9994, 0.005,
                                  0.015, 0.025, -0.035, 999.99, -99.99, 12.345, 1e-9};
    for (int k = 0; k < 60000; ++k) {
        const double magnitude = std::pow(10.0, double(rng() % 5)) - 1e-3;
        double v = (double(rng()) / rng.max() * 2.0 - 1.0) * magnitude;
        if (k % 3 == 0) v = double(float(v));               // coordinates read as floats
        if (k % 7 == 0) v = std::round(v * 2000.0) / 2000.0;  // ties of the third decimal
        if (k % 11 == 0) v = std::round(v * 200.0) / 200.0;   // ties of the second
        values.push_back(v);
    }
    for (double v : values) {
        for (int decimals : {2, 3}) {
            const int width = decimals == 3 ? 8 : 6;
            char expected[64];
            snprintf(expected, sizeof expected, "%*.*f", width, decimals, v);
            if (std::strlen(expected) != size_t(width)) continue;  // does not fit the columns
            char got[16] = {};
            pdbFixedColumns(v, decimals, width, got);
            ASSERT_EQ(std::string(got, width), expected) << v;
        }
    }
}

// ---- What is written ------------------------------------------------------------------------

// The cell, element and charge columns come back where the input had them, a TER line ends
// each chain, and the lines of an input without element columns stay at 66 columns.
TEST(PdbWriter, CellElementChargeAndTerAfterEachChain) {
    const std::string input =
        "HEADER    TEST\n"
        "CRYST1   50.840   42.770   28.950  90.00  90.00  90.00 P 21 21 21    4          \n"
        "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67           N\n"
        "ATOM      2  CA  MET A   1      26.266  25.413   2.842  1.00 10.38           C\n"
        "ATOM      3  CA  GLY A   2      26.913  26.639   3.531  1.00  9.62\n"
        "TER\n"
        "ATOM      4  CA  GLY B   1       1.000   2.000   3.000  1.00  5.00           C\n"
        "HETATM    5 FE   HEM B 201       4.000   5.000   6.000  1.00  7.00          FE3+\n"
        "HETATM    6  O   HOH B 301       7.000   8.000   9.000  1.00  7.00      1HPV 186\n"
        "CRYST1   10.000   10.000   10.000  90.00  90.00  90.00 P 1           1\n"
        "HETATM    7 ZN    ZN C 401      -1.000  -2.000  -3.000  1.00  8.00          ZN2+\n";
    TempDir dir;
    Molecule m;
    const std::string out = roundTrip(dir, input, m);
    EXPECT_EQ(out,
              "CRYST1   50.840   42.770   28.950  90.00  90.00  90.00 P 21 21 21    4\n"
              "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67           N\n"
              "ATOM      2  CA  MET A   1      26.266  25.413   2.842  1.00 10.38           C\n"
              "ATOM      3  CA  GLY A   2      26.913  26.639   3.531  1.00  9.62\n"
              "TER\n"
              "ATOM      4  CA  GLY B   1       1.000   2.000   3.000  1.00  5.00           C\n"
              "HETATM    5 FE   HEM B 201       4.000   5.000   6.000  1.00  7.00          FE3+\n"
              "HETATM    6  O   HOH B 301       7.000   8.000   9.000  1.00  7.00\n"
              "TER\n"
              "HETATM    7 ZN    ZN C 401      -1.000  -2.000  -3.000  1.00  8.00          ZN2+\n"
              "TER\n");
}

// Serials from 100,000 and residue numbers from 10,000 go out in hybrid-36 and keep every
// column in its place: what the reader takes back is what was written.
TEST(PdbWriter, LargeNumbersKeepTheColumns) {
    std::string input;
    const int atoms = 100002;
    for (int i = 0; i < atoms; ++i) {
        char number[8], line[96];
        pdbHybrid36(9990 + i / 3, 4, number);
        snprintf(line, sizeof line,
                 "HETATM%5d  O   HOH W%s    %8.3f%8.3f%8.3f  1.00 %5.2f           O\n", i % 99999 + 1,
                 number, (i % 47) * 1.5, (i / 47 % 47) * 1.5, (i / 2209) * 1.5, (i % 100) * 0.5);
        input += line;
    }
    TempDir dir;
    Molecule m;
    const std::vector<std::string> out = lines(roundTrip(dir, input, m));
    ASSERT_EQ(m.atomCount, atoms);
    ASSERT_EQ(out.size(), size_t(atoms) + 1);
    EXPECT_EQ(out[99998].substr(0, 30), "HETATM99999  O   HOH WAPPM    ");  // residue 43,322
    EXPECT_EQ(out[99999].substr(0, 30), "HETATMA0000  O   HOH WAPPN    ");
    EXPECT_EQ(out[30].substr(6, 5), "   31");
    EXPECT_EQ(out[30].substr(22, 4), "A000");  // residue 10,000
    for (const std::string& l : out) ASSERT_TRUE(l == "TER" || l.size() == 78u) << l;

    Molecule back;
    ASSERT_TRUE(readInto(back, dir.write("out.pdb", written(m))));
    ASSERT_EQ(back.atomCount, atoms);
    for (int i = 0; i < atoms; ++i) {
        ASSERT_EQ(back.atoms[i].serial, i + 1);
        ASSERT_EQ(back.atoms[i].residueNumber, m.atoms[i].residueNumber);
        ASSERT_EQ(back.atoms[i].x, m.atoms[i].x);
        ASSERT_EQ(back.atoms[i].z, m.atoms[i].z);
        ASSERT_EQ(back.atoms[i].bFactor, m.atoms[i].bFactor);
    }
}

TEST(PdbWriter, NumbersBeyondEveryColumnRefuseTheFile) {
    TempDir dir;
    Molecule m;
    ASSERT_TRUE(readInto(m, dir.write("in.pdb",
        "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  5.00           C\n")));
    m.atoms[0].residueNumber = 2436112;
    bool ok = true;
    std::string printed;
    written(m, &ok, &printed);
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("residue number 2436112 does not fit"), std::string::npos) << printed;
}

// A fit-set model has its atoms relabelled with the chain of its slot for the view; the file
// gets the chains the model's own file gave.
TEST(PdbWriter, RelabelledChainsGoOutAsTheFileGaveThem) {
    TempDir dir;
    Molecule m;
    ASSERT_TRUE(readInto(m, dir.write("in.pdb",
        "ATOM      1  CA  ALA B   1       1.000   2.000   3.000  1.00  5.00           C\n"
        "ATOM      2  CA  ALA B   2       4.000   2.000   3.000  1.00  5.00           C\n"
        "ATOM      3  CA  GLYLC   1       7.000   2.000   3.000  1.00  5.00           C\n")));
    for (int a = 0; a < m.atomCount; ++a) m.atoms[a].chainId = 'A';
    const std::vector<std::string> out = lines(written(m));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].substr(20, 2), " B");
    EXPECT_EQ(out[1].substr(20, 2), " B");
    EXPECT_EQ(out[2], "TER");
    EXPECT_EQ(out[3].substr(20, 2), "LC");

    // Atoms the program made itself carry no file chain: their chain identifier is written.
    std::memset(&m.atoms[0].fileChainId, 0, 1);
    m.atoms[0].chainId = 'Q';
    EXPECT_EQ(lines(written(m))[0].substr(20, 2), " Q");
}

// ---- Read back by an independent reader -----------------------------------------------------

namespace {

bool haveGemmi() { return std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") == 0; }

// What gemmi reads of a file, in the fixed columns of its own writer: the CRYST1 line (cell
// and space group), MODEL lines and per atom its record kind, name, alternate location,
// residue name, chain, residue number, insertion code, position to 3 decimals, occupancy,
// B-factor, element and charge. Serials are left out (the writer renumbers).
// One listing per path, read in one run of the interpreter.
std::vector<std::vector<std::string>> gemmiListings(const std::vector<std::string>& paths) {
    const std::string script =
        "import sys, gemmi\n"
        "out = []\n"
        "for p in sys.argv[1:]:\n"
        "    out.append('=== file')\n"
        "    st = gemmi.read_structure(p)\n"
        "    out += [l[:6] + l[11:] if l[0] in 'AH' else l for l in"
        " st.make_minimal_pdb().splitlines()\n"
        "            if l.startswith(('ATOM', 'HETATM', 'CRYST1', 'MODEL'))]\n"
        "sys.stdout.write('\\n'.join(out) + '\\n')\n";
    std::string arguments;
    for (const std::string& p : paths) arguments += " '" + p + "'";
    std::vector<std::vector<std::string>> listings;
    for (std::string& l : lines(testsupport::runPython3(script, arguments))) {
        if (l == "=== file") listings.emplace_back();
        else if (!listings.empty()) listings.back().push_back(std::move(l));
    }
    listings.resize(paths.size());
    return listings;
}

// The first line where two listings differ, or "" when they are equal.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return "line " + std::to_string(i) + ": " + a[i] + " / " + b[i];
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " / " + std::to_string(b.size());
    return "";
}

// Each input is read, written unmoved to a file of its own, and gemmi reads both: every
// pair of listings is equal. gemmiInputs: the file gemmi reads for each input.
void expectReadBackAlike(const std::vector<std::string>& inputs,
                         const std::vector<std::string>& gemmiInputs) {
    TempDir dir;
    std::vector<std::string> paths = gemmiInputs;
    std::vector<int> counts;
    for (size_t k = 0; k < inputs.size(); ++k) {
        Molecule m;
        ASSERT_TRUE(readInto(m, inputs[k])) << inputs[k];
        paths.push_back(dir.write("saved" + std::to_string(k) + ".pdb", written(m)));
        counts.push_back(m.atomCount);
    }
    const std::vector<std::vector<std::string>> listings = gemmiListings(paths);
    for (size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(inputs[k]);
        const std::vector<std::string>& before = listings[k];
        int atoms = 0;
        for (const std::string& l : before)
            atoms += l.compare(0, 4, "ATOM") == 0 || l.compare(0, 6, "HETATM") == 0;
        ASSERT_EQ(atoms, counts[k]) << "gemmi read another number of atoms";
        EXPECT_EQ(firstDifference(before, listings[inputs.size() + k]), "");
    }
}

// A copy of a file with columns 73-80 blank (segment and line numbers of old files, which
// gemmi takes for a malformed charge).
std::string withoutColumns73To80(const TempDir& dir, const std::string& path) {
    std::string out;
    for (std::string l : lines(readFile(path))) {
        if (l.size() > 72) l.resize(72);
        out += l + "\n";
    }
    return dir.write("cut.pdb", out);
}

}  // namespace

TEST(PdbWriterReadBack, SharedFilesReadBackAlikeInGemmi) {
    if (!haveGemmi()) GTEST_SKIP() << "python3 with gemmi is not installed";
    TempDir dir;
    std::vector<std::string> inputs, gemmiInputs;
    for (const char* name :
         {"1ubq.pdb", "1hpv.pdb", "1d3z.pdb", "1zff.ent", "3o21.pdb", "offset_model.pdb"}) {
        if (!testsupport::haveSharedData(name)) continue;
        inputs.push_back(testsupport::sharedData(name));
        // 1hpv holds "1HPV" and line numbers in columns 73-80.
        const bool oldColumns = std::string(name) == "1hpv.pdb";
        gemmiInputs.push_back(oldColumns ? withoutColumns73To80(dir, inputs.back()) : inputs.back());
    }
    if (inputs.empty()) GTEST_SKIP() << "no shared data files";
    expectReadBackAlike(inputs, gemmiInputs);
}

// Hybrid-36 serials and residue numbers in the input, insertion codes, alternate locations
// and two-character chains: a water box of 100,002 atoms.
TEST(PdbWriterReadBack, GeneratedHybrid36FileReadsBackAlikeInGemmi) {
    if (!haveGemmi()) GTEST_SKIP() << "python3 with gemmi is not installed";
    std::string input = "CRYST1  100.000  100.000  100.000  90.00  90.00  90.00 P 1           1\n";
    const char* names[3] = {" O  ", " H1 ", " H2 "};
    const char* elements[3] = {" O", " H", " H"};
    for (int i = 0; i < 100002; ++i) {
        char serial[8], number[8], line[96];
        pdbHybrid36(i + 1, 5, serial);
        pdbHybrid36(9000 + i / 3, 4, number);
        const int w = i / 3;
        snprintf(line, sizeof line,
                 "HETATM%s %sXHOH%s%s%c   %8.3f%8.3f%8.3f  1.00%6.2f          %s\n", serial,
                 names[i % 3], w % 7 ? " W" : "LW", number, w % 11 ? ' ' : 'A',
                 (w % 32) * 3.1 + (i % 3) * 0.6, (w / 32 % 32) * 3.1 + (i % 3) * 0.3,
                 (w / 1024) * 3.1 - 50.0, (i % 200) * 0.5, elements[i % 3]);
        line[16] = w % 13 ? ' ' : 'A';
        input += line;
    }
    TempDir dir;
    const std::string path = dir.write("box.pdb", input);
    expectReadBackAlike({path}, {path});
}

// The assembly of the paint benchmark: 13 copies of 3o21 (166,309 atoms) on a 3 x 3 x 2
// lattice, each with chain identifiers of its own.
TEST(PdbWriterReadBack, BenchmarkAssemblyReadsBackAlikeInGemmi) {
    if (!haveGemmi()) GTEST_SKIP() << "python3 with gemmi is not installed";
    REQUIRE_SHARED_DATA("3o21.pdb");
    const std::string source = readFile(testsupport::sharedData("3o21.pdb"));
    int atoms = 0;
    for (const std::string& l : lines(source))
        atoms += (!l.compare(0, 6, "ATOM  ") || !l.compare(0, 6, "HETATM")) && l.size() >= 54;
    const std::string input = testsupport::assemblyCopies(source, 13);
    TempDir dir;
    const std::string path = dir.write("assembly.pdb", input);
    Molecule m;
    ASSERT_TRUE(readInto(m, path));
    ASSERT_EQ(m.atomCount, 13 * atoms);
    EXPECT_GT(m.atomCount, 166000);
    expectReadBackAlike({path}, {path});
}
