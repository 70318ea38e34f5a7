#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"

using testsupport::readFile;
using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

AtomRecord makeAtom(int serial, const char* name, const char* residue, int8_t code, char chain,
                    int residueNumber, float x, float y, float z, int8_t kind = 1) {
    AtomRecord a;
    memset(&a, 0, sizeof a);
    a.recordKind = kind;
    a.serial = serial;
    memset(a.name, ' ', 4);
    memcpy(a.name, name, strnlen(name, 4));
    memcpy(a.residueName, residue, 3);
    a.residueCode = code;
    a.chainId = chain;
    a.residueNumber = residueNumber;
    a.x = x;
    a.y = y;
    a.z = z;
    return a;
}

ResidueRecord makeResidue(int first, int last, int ca, char letter, int number) {
    ResidueRecord r;
    memset(&r, 0, sizeof r);
    r.atomN = r.atomC = r.atomO = r.atomCb = r.atomEnd = r.atomH = r.atomHa = -1;
    r.firstAtom = first;
    r.lastAtom = last;
    r.atomCa = ca;
    r.letter = letter;
    r.residueNumber = number;
    return r;
}

// A mesh of faces given as (vertex atoms, area, outer); three vertices per face, at (0, 0, 0),
// (area, 0, 0) and (0, 2, 0).
void setFaces(MolecularSurface& s, const std::vector<std::vector<int>>& vertexAtoms,
              const std::vector<double>& areas, const std::vector<int>& outer) {
    int faces = (int)vertexAtoms.size();
    s.faceCount = faces;
    s.vertexCount = faces * 3;
    s.faces = new MeshFace[faces]();
    s.vertices = new MeshVertex[faces * 3]();
    for (int f = 0; f < faces; f++) {
        for (int c = 0; c < 3; c++) {
            s.faces[f].vertexIndex[c] = f * 3 + c;
            s.vertices[f * 3 + c].atom = vertexAtoms[f][c];
        }
        s.vertices[f * 3 + 1].x = areas[f];
        s.vertices[f * 3 + 2].y = 2;
        s.faces[f].outer = (uint8_t)outer[f];
    }
}

// A dimX x dimY x dimZ grid of empty, outside voxels.
void setGrid(MolecularSurface& s, int dx, int dy, int dz) {
    s.dimX = dx;
    s.dimY = dy;
    s.dimZ = dz;
    ASSERT_TRUE(s.allocateGrid());
    for (int64_t n = 0; n < s.voxelCount(); n++) s.grid[n] = Voxel{-1, 0, 0, 0};
}

void setCavities(MolecularSurface& s, const std::vector<double>& volumes) {
    s.cavityVolumes = new double[MolecularSurface::maxCavities]();
    for (size_t c = 0; c < volumes.size(); c++) s.cavityVolumes[c] = volumes[c];
    s.cavityCount = (int)volumes.size();
}

}  // namespace

TEST(ReadDep, TableGrowsAndIsTrimmed) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 1200; i++) text += std::to_string(i + 1) + " " + std::to_string(i * 0.25) + "\n";
    std::string path = dir.write("d.dep", text);
    MolecularSurface s;
    StdoutCapture out;
    ASSERT_TRUE(s.readDep(path.c_str()));
    EXPECT_EQ(out.finish(), "");
    ASSERT_EQ(s.atomDepthCount, 1200);
    for (int i = 0; i < 1200; i++) ASSERT_EQ(s.atomDepth[i], (double)(float)(i * 0.25)) << i;

    // Replaced by a later read; the depth is stored as read in single precision.
    std::string second = dir.write("e.dep", "7 0.1\n8 2.5\n");
    ASSERT_TRUE(s.readDep(second.c_str()));
    ASSERT_EQ(s.atomDepthCount, 2);
    EXPECT_EQ(s.atomDepth[0], (double)0.1f);
    EXPECT_EQ(s.atomDepth[1], 2.5);
}

TEST(ReadDep, EmptyMissingAndUnparsedLines) {
    TempDir dir;
    MolecularSurface s;
    ASSERT_TRUE(s.readDep(dir.write("empty.dep", "").c_str()));
    EXPECT_EQ(s.atomDepthCount, 0);
    EXPECT_NE(s.atomDepth, nullptr);  // an empty table, not none

    ASSERT_TRUE(s.readDep(dir.write("one.dep", "1 3.5\n").c_str()));
    const double* table = s.atomDepth;
    std::string missing = dir.file("none.dep");
    StdoutCapture out;
    EXPECT_FALSE(s.readDep(missing.c_str()));
    EXPECT_EQ(out.finish(), "Error when load dep file " + missing + "\n");
    EXPECT_EQ(s.atomDepth, table);
    EXPECT_EQ(s.atomDepthCount, 1);
    EXPECT_EQ(s.atomDepth[0], 3.5);

    // A line longer than the buffer still gives its depth and keeps the next line in place;
    // a line without a depth keeps its place with 0; the last line may lack its newline.
    std::string text = "1 1.5" + std::string(600, ' ') + "junk\n2 oops\n\n4 4.25\n5 5";
    std::string path = dir.write("odd.dep", text);
    StdoutCapture out2;
    ASSERT_TRUE(s.readDep(path.c_str()));
    EXPECT_EQ(out2.finish(), "dep file " + path + ": 2 lines without a depth, taken as 0\n");
    ASSERT_EQ(s.atomDepthCount, 5);
    const double expected[] = {1.5, 0, 0, 4.25, 5};
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.atomDepth[i], expected[i]) << i;
}

TEST(WriteResidueAreas, SumsCavityFacesPerResidue) {
    std::vector<AtomRecord> atoms = {
        makeAtom(1, "N", "ALA", 0, 'A', 5, 0, 0, 0),   makeAtom(2, "CA", "ALA", 0, 'A', 5, 0, 0, 0),
        makeAtom(3, "N", "GLY", 5, 'A', 6, 0, 0, 0),   makeAtom(4, "CA", "GLY", 5, 'A', 6, 0, 0, 0),
        makeAtom(5, "CA", "HOH", 23, 'W', 7, 0, 0, 0, 2),
        makeAtom(6, "O", "SER", 15, 'B', 8, 0, 0, 0),
        makeAtom(7, "CA", "LYS", 8, 'B', 9, 0, 0, 0),
    };
    std::vector<ResidueRecord> residues = {
        makeResidue(0, 1, 1, 'A', 5),  makeResidue(2, 3, 3, 'G', 6),
        makeResidue(4, 4, 4, 'X', 7),  // HETATM CA: summed, no line
        makeResidue(5, 5, -1, 'S', 8),  // no CA: summed, no line
        makeResidue(6, 6, 6, 'K', 9),
    };
    MolecularSurface s;
    s.scale = 2.0;
    // Areas in grid units squared; one third per vertex over scale^2 = 4.
    setFaces(s,
             {{0, 1, 2},      // cavity: 2/3 to residue 0, 1/3 to residue 1
              {3, 3, 3},      // outer: ignored
              {4, 5, 99},     // cavity: residues 2, 3 and an atom in no residue
              {-1, 6, 6}},    // cavity: an atom of no residue (-1) and residue 4 twice
             {12.0, 1000.0, 24.0, 6.0}, {0, 1, 0, 0});
    s.faces[2].vertexIndex[2] = 500;  // a vertex index outside the mesh adds nothing
    TempDir dir;
    std::string path = dir.file("areas.txt");
    StdoutCapture out;
    ASSERT_TRUE(s.writeResidueAreas((int)residues.size(), residues.data(), atoms.data(),
                                    path.c_str()));
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(readFile(path),
              "   0 A    2.000 A    5\n"
              "   1 G    1.000 A    6\n"
              "   4 K    1.000 B    9\n");

    // Without cavity faces every listed residue has 0.000.
    MolecularSurface flat;
    setFaces(flat, {{0, 1, 6}}, {5.0}, {1});
    ASSERT_TRUE(flat.writeResidueAreas((int)residues.size(), residues.data(), atoms.data(),
                                       path.c_str()));
    EXPECT_EQ(readFile(path),
              "   0 A    0.000 A    5\n"
              "   1 G    0.000 A    6\n"
              "   4 K    0.000 B    9\n");

    // Overlapping ranges: the first residue that holds the atom takes the area; a CA outside
    // its own residue's range is not followed into the atom array.
    std::vector<ResidueRecord> odd = {makeResidue(0, 3, 1, 'A', 5), makeResidue(1, 1, 1, 'G', 6),
                                      makeResidue(0, 0, 100000, 'Q', 1)};
    MolecularSurface both;
    setFaces(both, {{1, 1, 1}}, {3.0}, {0});
    ASSERT_TRUE(both.writeResidueAreas(3, odd.data(), atoms.data(), path.c_str()));
    EXPECT_EQ(readFile(path), "   0 A    3.000 A    5\n   1 G    0.000 A    5\n");

    // A file that cannot be created: nothing written, nothing printed.
    StdoutCapture out2;
    EXPECT_FALSE(s.writeResidueAreas((int)residues.size(), residues.data(), atoms.data(),
                                     dir.file("no/such/dir/areas.txt").c_str()));
    EXPECT_EQ(out2.finish(), "");
}

TEST(WriteCavityAtoms, AtomLinesPerCavity) {
    std::vector<AtomRecord> atoms = {
        makeAtom(11, "CB", "ALA", 0, 'A', 12, 1.5f, -2.25f, 10.125f),
        makeAtom(12, "HG21", "THR", 16, 'A', 13, 100.0f, 0, -0.5f),
        makeAtom(1234, "N1", " DG", -2, 'B', 3, 0, 0, 0),
        makeAtom(99999, "P", "  U", -8, 'C', 9999, -999.999f, 0, 0),
    };
    MolecularSurface s;
    setGrid(s, 5, 4, 4);
    // Cavity 0 at voxel (1, 1, 1), cavity 1 at (3, 1, 1).
    ASSERT_TRUE(s.allocateValues());
    auto cavity = [&](int x, int y, int z, int c) {
        s.voxel(x, y, z) = Voxel{-1, 1, 0, 0};
        s.values[s.voxelIndex(x, y, z)] = (float)c;
    };
    auto solid = [&](int x, int y, int z, int atom) { s.voxel(x, y, z) = Voxel{atom, 1, 0, 1}; };
    cavity(1, 1, 1, 0);
    cavity(3, 1, 1, 1);
    solid(0, 1, 1, 0);   // x - 1 of cavity 0
    solid(1, 2, 2, 1);   // y + 1, z + 1
    solid(2, 1, 2, 0);   // x + 1 of cavity 0 and x - 1 of cavity 1: atom 0 listed again
    solid(2, 2, 1, 3);   // both cavities
    solid(1, 0, 1, 2);   // y - 1: not among the twelve
    solid(4, 1, 1, 77);  // atom index outside the atom array: skipped
    solid(4, 2, 2, 2);   // cavity 1, x + 1, y + 1, z + 1
    s.voxel(4, 1, 2) = Voxel{1, 0, 0, 1};  // solid with inside 0 still counts
    setCavities(s, {0.125, 12.5});
    TempDir dir;
    std::string path = dir.file("cavity.pdb");
    StdoutCapture out;
    ASSERT_TRUE(s.writeCavityAtoms((int)atoms.size(), atoms.data(), path.c_str()));
    EXPECT_EQ(out.finish(), "");
    // Voxel order: x - 1 .. x + 1, then y, then z within each.
    EXPECT_EQ(readFile(path),
              "ATOM     11  CB  ALA A  12       1.500  -2.250  10.125 A  0    0.125\n"
              "ATOM     12 1HG2 THR A  13     100.000   0.000  -0.500 T  0    0.125\n"
              "ATOM  99999  P     U C9999    -999.999   0.000   0.000 U  0    0.125\n"
              "ATOM     11  CB  ALA A  12       1.500  -2.250  10.125 A  1   12.500\n"
              "ATOM  99999  P     U C9999    -999.999   0.000   0.000 U  1   12.500\n"
              "ATOM     12 1HG2 THR A  13     100.000   0.000  -0.500 T  1   12.500\n"
              "ATOM   1234  N1   DG B   3       0.000   0.000   0.000 G  1   12.500\n");
}

TEST(WriteCavityAtoms, NoCavitiesAndUnwritable) {
    std::vector<AtomRecord> atoms = {makeAtom(1, "CA", "ALA", 0, 'A', 1, 0, 0, 0)};
    MolecularSurface s;
    TempDir dir;
    std::string path = dir.write("cavity.pdb", "old contents\n");
    ASSERT_TRUE(s.writeCavityAtoms(1, atoms.data(), path.c_str()));  // no grid, no cavities
    EXPECT_EQ(readFile(path), "");
    setGrid(s, 3, 3, 3);
    s.voxel(1, 1, 1) = Voxel{-1, 1, 0, 0};
    ASSERT_TRUE(s.allocateValues());
    s.values[s.voxelIndex(1, 1, 1)] = 0.0f;
    s.voxel(2, 1, 1) = Voxel{0, 1, 0, 1};
    s.cavityCount = 0;
    ASSERT_TRUE(s.writeCavityAtoms(1, atoms.data(), path.c_str()));
    EXPECT_EQ(readFile(path), "");

    std::string bad = dir.file("missing/cavity.pdb");
    StdoutCapture out;
    EXPECT_FALSE(s.writeCavityAtoms(1, atoms.data(), bad.c_str()));
    EXPECT_EQ(out.finish(), "Wrong to write to file " + bad + "\n");
}
