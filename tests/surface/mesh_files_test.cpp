/*
 * Tests the PLY and OFF mesh writers and the PLY reader of MolecularSurface: layouts against
 * fixture files, round trips, colouring modes, refusal of bad arguments and malformed input, and
 * PLY files from other programs in ASCII and both binary byte orders. Meshes are put straight into
 * a surface with setMesh, often in grid units that the writers convert to Å through scale and
 * translation. The reader then fills a surface whose vertices, faces and colour arrays the tests
 * compare against expected values. Writers take a colour mode (0 fixed, 1 atom kind, 2 chain) and
 * an atom array indexed by each vertex's atom field. Python's meshio serves as an independent
 * reader, and those tests skip when python3 or meshio is absent.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"
#include "tests/surface/mesh_checks.h"
#include "tests/surface/surface_chain.h"

using testsupport::readFile;
using testsupport::StdoutCapture;
using testsupport::TempDir;
using testsupport::testData;

namespace {

// A plain coordinate triple used to build meshes in the tests; setMesh copies it into MeshVertex
// and meshOf copies it back out.
struct P {
    double x, y, z;
};

// Replaces whatever mesh the surface holds, so its vertices and faces must be null or arrays from
// new[]. Every vertex is marked outer. A vertex past the atoms list gets atom -1 (no atom), and a
// face past the outer list is outer, so an outer list {1, 0} over four faces marks only face 1 as
// lining a cavity.
void setMesh(MolecularSurface& s, const std::vector<P>& points, const std::vector<int>& atoms,
             const std::vector<std::vector<int>>& triangles, const std::vector<int>& outer = {}) {
    delete[] s.vertices;
    delete[] s.faces;
    s.vertexCount = (int)points.size();
    s.faceCount = (int)triangles.size();
    s.vertices = new MeshVertex[points.size()]();
    // With no triangles, faces stays null while vertices is still allocated, even for zero points,
    // which new[] allows.
    s.faces = triangles.empty() ? nullptr : new MeshFace[triangles.size()]();
    for (size_t i = 0; i < points.size(); i++) {
        s.vertices[i].x = points[i].x;
        s.vertices[i].y = points[i].y;
        s.vertices[i].z = points[i].z;
        s.vertices[i].atom = i < atoms.size() ? atoms[i] : -1;
        s.vertices[i].outer = 1;
    }
    for (size_t f = 0; f < triangles.size(); f++) {
        for (int k = 0; k < 3; k++) s.faces[f].vertexIndex[k] = triangles[f][k];
        s.faces[f].outer = f < outer.size() ? (uint8_t)outer[f] : 1;
    }
}

// Zero-fills the record before setting kind and chain, so every other field holds zero rather than
// indeterminate bytes.
AtomRecord atom(int8_t kind, char chain) {
    AtomRecord a;
    memset(&a, 0, sizeof a);
    a.atomKind = kind;
    a.chainId = chain;
    return a;
}

// A tetrahedron in grid units (scale 2, translation (1, -2, 0.5)) whose third face lines a
// cavity; its corners belong to a C, an N and two O atoms.
struct CavityMesh {
    // The mesh vertices are in grid units; the writers map them to Å as grid / scale −
    // translation, so corner (2, 4, 1) becomes (0, 4, 0) and the corners span the unit box from
    // (0, 4, 0) to (1, 5, 1).
    MolecularSurface surface;
    // Atom i belongs to vertex i; the two O atoms sit on corners 2 and 3, so in kind mode a face
    // holding both takes the O colour by majority.
    std::vector<AtomRecord> atoms{atom(AtomKind::C, 'A'), atom(AtomKind::N, 'A'),
                                  atom(AtomKind::O, 'B'), atom(AtomKind::O, 'B')};
    CavityMesh() {
        surface.scale = 2;
        surface.translation = Vec3{1, -2, 0.5};
        surface.meshScale = surface.scale;  // the grid the mesh was built on
        surface.meshTranslation = surface.translation;
        // The writers reverse only the lining face, so {0, 3, 2} is written as {0, 2, 3}, while
        // the three outer faces keep their stored order.
        setMesh(surface, {{2, 4, 1}, {4, 4, 1}, {2, 6, 1}, {2, 4, 3}}, {0, 1, 2, 3},
                {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, {1, 1, 0, 1});
    }
};

// Splits on newlines without keeping them. A trailing newline adds no empty last entry, but a
// blank line in the middle does: "a\n\nb\n" gives {"a", "", "b"}. Empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Names in the folder other than . and ..; a path that cannot be opened gives an empty list.
std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Compares the three RGB bytes one at a time so a failure names both the channel and the case
// text.
void expectColor(const uint8_t* got, const uint8_t* want, const std::string& what) {
    EXPECT_EQ(got[0], want[0]) << what;
    EXPECT_EQ(got[1], want[1]) << what;
    EXPECT_EQ(got[2], want[2]) << what;
}

TEST(PlyFiles, WriterProducesTheFixedLayout) {
    CavityMesh m;
    TempDir dir;
    std::string path = dir.file("cavity.ply");
    // Colour mode 1 colours by atom kind.
    ASSERT_TRUE(m.surface.writePly(path.c_str(), m.atoms.data(), (int)m.atoms.size(), 1));
    // Positions in A, colours by atom kind, the cavity face written first, third, second.
    EXPECT_EQ(readFile(path), readFile(testData("mesh_cavity.ply")));
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);  // no temporary file left behind
}

TEST(PlyFiles, RoundTripKeepsPositionsColoursAndWrittenFaceOrder) {
    CavityMesh m;
    TempDir dir;
    std::string path = dir.file("cavity.ply");
    ASSERT_TRUE(m.surface.writePly(path.c_str(), m.atoms.data(), (int)m.atoms.size(), 1));
    MolecularSurface r;
    ASSERT_TRUE(r.readPly(path.c_str()));
    ASSERT_EQ(r.vertexCount, 4);
    ASSERT_EQ(r.faceCount, 4);
    for (int v = 0; v < 4; v++) {
        const MeshVertex& g = m.surface.vertices[v];
        // The reader keeps the Å positions the writer produced, grid / 2 − translation: x 2
        // becomes 0, y 4 becomes 4 and z 1 becomes 0.
        EXPECT_NEAR(r.vertices[v].x, g.x / 2 - 1, 1e-6);
        EXPECT_NEAR(r.vertices[v].y, g.y / 2 + 2, 1e-6);
        EXPECT_NEAR(r.vertices[v].z, g.z / 2 - 0.5, 1e-6);
        expectColor(r.vertexColors + 3 * v,
                    MolecularTables::atomKindColors[m.atoms[v].atomKind], "vertex");
    }
    // Face 2 comes back reversed because it lines the cavity; the other faces keep their stored
    // corner order.
    const int written[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (int f = 0; f < 4; f++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(r.faces[f].vertexIndex[k], written[f][k]) << f;
    // Face 2, written as {0, 2, 3}, has a C corner and two O corners, so kind mode gives it the O
    // colour by majority.
    expectColor(r.faceColors + 3 * 2, MolecularTables::atomKindColors[AtomKind::O], "cavity face");
    // The reader's mesh is complete enough for the normal computation.
    r.computeNormals();
    // Face 0, {0, 2, 1}, has corners (0, 4, 0), (0, 5, 0) and (1, 4, 0). Its legs of length 1 give
    // area 0.5, and (0, 1, 0) × (1, 0, 0) = (0, 0, −1), so the normal follows the written corner
    // order.
    EXPECT_NEAR(r.faceArea(0), 0.5, 1e-6);
    EXPECT_NEAR(r.faceNormal(0).z, -1, 1e-6);
    // Bounds and extent come from the Å vertices: y spans 4 to 5 and every side of the box is 1
    // long, so the extent is 1.
    EXPECT_FLOAT_EQ(r.plyMin.y, 4);
    EXPECT_FLOAT_EQ(r.plyMax.y, 5);
    EXPECT_FLOAT_EQ(r.plyExtent, 1);
}

TEST(PlyFiles, AMeshReadIntoASurfaceWithAGridMeshIsWrittenBackInAngstrom) {
    // The object that wrote the file still holds its grid mesh (scale 2, translation (1, -2,
    // 0.5)); the mesh read in holds A and takes no transform of that grid.
    CavityMesh m;
    TempDir dir;
    const std::string ply = dir.file("first.ply"), first = dir.file("first.off"),
                      again = dir.file("again.off");
    // The OFF file written from the grid mesh, before any read, is the reference.
    ASSERT_TRUE(m.surface.writePly(ply.c_str(), m.atoms.data(), (int)m.atoms.size(), 1));
    ASSERT_TRUE(m.surface.writeOff(first.c_str()));
    // Reading into the same object replaces its grid mesh with Å positions, while scale and
    // translation stay as they were. The second OFF must still match the first, so the writer must
    // not apply the grid transform to a mesh whose source is PlyFile.
    ASSERT_TRUE(m.surface.readPly(ply.c_str()));
    EXPECT_EQ(m.surface.meshSource, MeshSource::PlyFile);
    ASSERT_TRUE(m.surface.writeOff(again.c_str()));
    // "off", the counts and the four vertex lines.
    const std::vector<std::string> a = lines(readFile(first)), b = lines(readFile(again));
    ASSERT_GE(a.size(), 6u);
    ASSERT_EQ(a.size(), b.size());
    // The comparison stops after these six lines; the face lines that follow are not checked.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(b[k], a[k]) << k;
}

TEST(PlyFiles, ColourModes) {
    // Mode 0 and any colour that cannot be looked up use chainPalette entry 13, while chain
    // colours start at entry 1 for chain A.
    const uint8_t* fixed = MolecularTables::chainPalette[13];
    const uint8_t* kindC = MolecularTables::atomKindColors[AtomKind::C];
    const uint8_t* kindN = MolecularTables::atomKindColors[AtomKind::N];
    const uint8_t* kindO = MolecularTables::atomKindColors[AtomKind::O];
    const uint8_t* chain1 = MolecularTables::chainPalette[1];
    const uint8_t* chain2 = MolecularTables::chainPalette[2];
    // Atoms: 0 C/A, 1 N/B, 2 O/B, 3 O/C, 4 an atom of an unknown kind (chain A).
    std::vector<AtomRecord> atoms{atom(AtomKind::C, 'A'), atom(AtomKind::N, 'B'),
                                  atom(AtomKind::O, 'B'), atom(AtomKind::O, 'C'),
                                  atom(40, 'A')};
    struct Case {
        const char* what;
        int mode;
        int corner[3];       // atom index of each corner (-1 none, 99 past the array)
        const uint8_t* first;  // colour of the first vertex
        // Colour the single face must take.
        const uint8_t* face;
    } cases[] = {
        {"fixed colour", 0, {0, 1, 2}, fixed, fixed},
        {"kinds C N O take the first", 1, {0, 1, 2}, kindC, kindC},
        {"kinds C O O take O", 1, {0, 2, 3}, kindC, kindO},
        {"kinds N O C take the first", 1, {1, 2, 0}, kindN, kindN},
        {"no atom on two corners", 1, {0, -1, -1}, kindC, fixed},
        {"atom past the array", 1, {99, 2, 0}, fixed, fixed},
        {"kind outside the table", 1, {4, 2, 3}, fixed, kindO},
        {"chains A B B take B", 2, {0, 1, 2}, chain1, chain2},
        {"chains A B C take the first", 2, {0, 2, 3}, chain1, chain1},
        {"no chain on the first corner", 2, {-1, 0, 1}, fixed, fixed},
    };
    // The cases pin down the face rule: a colour shared by at least two corners wins, otherwise
    // the first corner's colour wins. A corner with no atom, an atom past the array or a kind
    // outside the table counts as the fixed colour. So corners 99, O and C give fixed, O and C,
    // all different, and the face takes the first, fixed.
    for (const Case& c : cases) {
        MolecularSurface s;
        // Each case gets a fresh surface holding one triangle whose corners carry the case's atom
        // indices.
        setMesh(s, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {c.corner[0], c.corner[1], c.corner[2]},
                {{0, 1, 2}});
        TempDir dir;
        std::string path = dir.file("c.ply");
        ASSERT_TRUE(s.writePly(path.c_str(), atoms.data(), (int)atoms.size(), c.mode)) << c.what;
        MolecularSurface r;
        ASSERT_TRUE(r.readPly(path.c_str())) << c.what;
        expectColor(r.vertexColors, c.first, c.what);
        expectColor(r.faceColors, c.face, c.what);
    }
}

TEST(PlyFiles, NineteenthChainTakesTheFirstChainsColour) {
    std::vector<AtomRecord> atoms;
    std::vector<P> points;
    std::vector<int> vertexAtoms;
    // Nineteen chains, A to S, one per vertex and all of the same kind, so only the chain decides
    // the colour.
    for (int i = 0; i < 19; i++) {
        atoms.push_back(atom(AtomKind::Ca, (char)('A' + i)));
        points.push_back(P{double(i), 0, 0});
        vertexAtoms.push_back(i);
    }
    MolecularSurface s;
    // The single face joins chains A, B and S; A and S share palette entry 1, so two of its three
    // corners agree on that colour.
    setMesh(s, points, vertexAtoms, {{0, 1, 18}});
    TempDir dir;
    std::string path = dir.file("chains.ply");
    ASSERT_TRUE(s.writePly(path.c_str(), atoms.data(), (int)atoms.size(), 2));
    MolecularSurface r;
    ASSERT_TRUE(r.readPly(path.c_str()));
    // Chains A through R take palette entries 1 through 18; the nineteenth chain, S, wraps back to
    // entry 1.
    for (int i = 0; i < 18; i++)
        expectColor(r.vertexColors + 3 * i, MolecularTables::chainPalette[i + 1], "chain");
    expectColor(r.vertexColors + 3 * 18, MolecularTables::chainPalette[1], "19th chain");
    // Face: chain B against the 19th chain (a different id with number 1): the first's colour.
    expectColor(r.faceColors, MolecularTables::chainPalette[1], "face");
}

TEST(PlyFiles, MeshWithoutFaces) {
    MolecularSurface s;
    // One vertex, no atoms and no triangles: faces stays null, and the file must still carry a
    // face element with count 0.
    setMesh(s, {{1, 2, 3}}, {}, {});
    TempDir dir;
    std::string path = dir.file("points.ply");
    ASSERT_TRUE(s.writePly(path.c_str(), nullptr, 0, 1));
    std::vector<std::string> l = lines(readFile(path));
    // Sixteen header lines (0 to 15) plus one vertex line. The vertex has atom -1, so even in kind
    // mode it takes the fixed colour, written as 128 255 128.
    ASSERT_EQ(l.size(), 17u);
    EXPECT_EQ(l[3], "element vertex 1");
    EXPECT_EQ(l[10], "element face 0");
    EXPECT_EQ(l[15], "end_header");
    EXPECT_EQ(l[16], "1.000000 2.000000 3.000000 128 255 128");
    MolecularSurface r;
    ASSERT_TRUE(r.readPly(path.c_str()));
    EXPECT_EQ(r.vertexCount, 1);
    EXPECT_EQ(r.faceCount, 0);
    // A single point spans nothing, so the extent is 0.
    EXPECT_FLOAT_EQ(r.plyExtent, 0);
}

TEST(PlyFiles, ExtentIsTheLongestSide) {
    MolecularSurface s;
    // The x side is 4 (−1 to 3), y is 2.5 (−2 to 0.5) and z is 5 (2 to 7), so the extent is the
    // largest, 5. A default surface writes these positions unchanged.
    setMesh(s, {{-1, 0, 2}, {3, 0.5, 2}, {0, -2, 7}}, {}, {{0, 1, 2}});
    TempDir dir;
    std::string path = dir.file("box.ply");
    ASSERT_TRUE(s.writePly(path.c_str(), nullptr, 0, 0));
    MolecularSurface r;
    ASSERT_TRUE(r.readPly(path.c_str()));
    EXPECT_FLOAT_EQ(r.plyMin.x, -1);
    EXPECT_FLOAT_EQ(r.plyMax.z, 7);
    EXPECT_FLOAT_EQ(r.plyExtent, 5);
}

TEST(PlyFiles, RefusedWritesLeaveTheTargetAlone) {
    CavityMesh m;
    TempDir dir;
    std::string path = dir.write("keep.ply", "old contents\n");
    // -1 and 3 lie just outside the modes 0 to 2 used elsewhere; each is refused with a message on
    // stdout.
    for (int mode : {-1, 3}) {
        StdoutCapture out;
        EXPECT_FALSE(m.surface.writePly(path.c_str(), m.atoms.data(), 4, mode));
        EXPECT_NE(out.finish().find("wrong colour mode"), std::string::npos);
    }
    m.surface.faces[3].vertexIndex[2] = 4;  // names a vertex past the array
    // Both writers refuse the bad face index, and the target keeps its old contents with no second
    // file left in the folder.
    EXPECT_FALSE(m.surface.writePly(path.c_str(), m.atoms.data(), 4, 1));
    EXPECT_FALSE(m.surface.writeOff(path.c_str()));
    EXPECT_EQ(readFile(path), "old contents\n");
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);

    StdoutCapture out;
    // Restores the valid index so the next failures come only from the missing folder.
    m.surface.faces[3].vertexIndex[2] = 3;
    std::string missing = dir.file("no/such/folder.ply");
    EXPECT_FALSE(m.surface.writePly(missing.c_str(), m.atoms.data(), 4, 1));
    EXPECT_FALSE(m.surface.writeOff(missing.c_str()));
    std::string text = out.finish();
    // Each failure names its format and the full path on a line of its own.
    EXPECT_NE(text.find("wrong to output ply file " + missing + "\n"), std::string::npos);
    EXPECT_NE(text.find("wrong to output off file " + missing + "\n"), std::string::npos);

    // A successful write replaces the old file whole.
    EXPECT_TRUE(m.surface.writePly(path.c_str(), m.atoms.data(), 4, 1));
    EXPECT_EQ(readFile(path), readFile(testData("mesh_cavity.ply")));
}

TEST(OffFiles, Layout) {
    CavityMesh m;
    // Two faces over the same corners. The second, with outer 0, lines a cavity and is written
    // reversed as 3 0 2 3. No atoms are given, so every vertex atom is -1.
    setMesh(m.surface, {{2, 4, 1}, {4, 4, 1}, {2, 6, 1}, {2, 4, 3}}, {}, {{0, 2, 1}, {0, 3, 2}},
            {1, 0});
    TempDir dir;
    std::string path = dir.file("m.off");
    ASSERT_TRUE(m.surface.writeOff(path.c_str()));
    // The OFF file holds the Å positions from the CavityMesh transform, a counts line of vertices,
    // faces and 0, then one line per face that begins with its corner count 3.
    EXPECT_EQ(readFile(path),
              "OFF\n"
              "4 2 0\n"
              "0.000000 4.000000 0.000000\n"
              "1.000000 4.000000 0.000000\n"
              "0.000000 5.000000 0.000000\n"
              "0.000000 4.000000 1.000000\n"
              "3 0 2 1\n"
              "3 0 2 3\n");
}

// Replaces the first occurrence of `from` in the fixture text.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced; when from does not occur, the text comes back
    // unchanged.
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(PlyFiles, MalformedFilesLeaveTheLoadedMeshAlone) {
    const std::string good = readFile(testData("mesh_cavity.ply"));
    // Everything before the first vertex line, ending with "end_header\n". Dropping its last 11
    // characters, as the header-cut-short case does, removes exactly that line.
    const std::string header = good.substr(0, good.find("0.000000 4.000000"));
    // Each case breaks one thing in the header, the counts or the data lines. For example,
    // 99999999999 exceeds a 32-bit int, and 2000000000 vertices cannot fit in a file this small.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"wrong first line", edited(good, "ply\n", "plx\n")},
        {"unknown format", edited(good, "format ascii 1.0", "format binary_middle_endian 1.0")},
        {"unknown format version", edited(good, "format ascii 1.0", "format ascii 2.0")},
        {"no format line", edited(good, "format ascii 1.0\n", "")},
        {"unknown property type", edited(good, "property float x", "property float128 x")},
        {"no x coordinate", edited(good, "property float x", "property float q")},
        {"a property before any element", edited(good, "element vertex 4\n", "")},
        {"faces without vertex indices", edited(good, "vertex_indices", "corner_list")},
        {"real vertex indices", edited(good, "list uchar int vertex_indices", "list uchar float vertex_indices")},
        {"no end of header", edited(good, "end_header", "end_head")},
        {"header cut short", header.substr(0, header.size() - 11)},
        {"count not a number", edited(good, "element vertex 4", "element vertex four")},
        {"negative vertex count", edited(good, "element vertex 4", "element vertex -4")},
        {"negative face count", edited(good, "element face 4", "element face -1")},
        {"count past int", edited(good, "element vertex 4", "element vertex 99999999999")},
        {"counts larger than the file", edited(good, "element vertex 4", "element vertex 2000000000")},
        {"short vertex list", edited(good, "element vertex 4", "element vertex 5")},
        {"truncated vertex list", header + "0.000000 4.000000 0.000000 200 200 200\n"},
        {"short face list", edited(good, "element face 4", "element face 5")},
        {"face index out of range", edited(good, "3 1 2 3 255", "3 1 2 4 255")},
        {"negative face index", edited(good, "3 0 1 3 200", "3 0 -1 3 200")},
        {"face line shorter than its corner count", edited(good, "3 0 1 3 200", "4 0 1 3 200")},
        {"face of two corners", edited(good, "3 0 1 3 200 200 200", "2 0 1 200 200 200")},
        {"extra value on a face line", edited(good, "3 0 1 3 200 200 200", "3 0 1 3 200 200 200 7")},
        {"vertex line missing a colour", edited(good, "0.000000 5.000000 0.000000 255   0   0",
                                                "0.000000 5.000000 0.000000 255   0")},
        {"coordinate not a number", edited(good, "1.000000 4.000000", "nan 4.000000")},
        {"line longer than the buffer",
         edited(good, "0.000000 5.000000 0.000000 255   0   0",
                "0.000000 5.000000 0.000000 255   0   0" + std::string(5000, ' '))},
    };
    CavityMesh m;
    TempDir dir;
    std::string loaded = dir.file("loaded.ply");
    // A good mesh is loaded first, so each failure can be checked against it.
    ASSERT_TRUE(m.surface.writePly(loaded.c_str(), m.atoms.data(), 4, 1));
    MolecularSurface s;
    ASSERT_TRUE(s.readPly(loaded.c_str()));
    // The pointers themselves are kept, so a reader that swapped in new arrays after a failed
    // read, even with equal data, would fail the checks below.
    const MeshVertex* vertices = s.vertices;
    const MeshFace* faces = s.faces;
    const uint8_t* colors = s.vertexColors;
    float extent = s.plyExtent;
    // Every case is read into the same surface s. A failed read must leave the mesh from
    // loaded.ply in place: the same arrays, counts and extent, and vertex 1 still at x 1.0 (grid 4
    // / 2 − 1).
    for (const Case& c : cases) {
        std::string path = dir.write("bad.ply", c.text);
        StdoutCapture out;
        EXPECT_FALSE(s.readPly(path.c_str())) << c.what;
        std::string text = out.finish();
        // rfind from position 0 tests for a prefix, so the error message must begin the output.
        EXPECT_EQ(text.rfind("Error when load ply file " + path, 0), 0u) << c.what << ": " << text;
        EXPECT_EQ(s.vertices, vertices) << c.what;
        EXPECT_EQ(s.faces, faces) << c.what;
        EXPECT_EQ(s.vertexColors, colors) << c.what;
        EXPECT_EQ(s.vertexCount, 4) << c.what;
        EXPECT_EQ(s.faceCount, 4) << c.what;
        EXPECT_EQ(s.plyExtent, extent) << c.what;
        EXPECT_DOUBLE_EQ(s.vertices[1].x, 1.0) << c.what;
    }
    // The untouched fixture still reads.
    EXPECT_TRUE(s.readPly(dir.write("good.ply", good).c_str()));
}

TEST(PlyFiles, MissingFile) {
    MolecularSurface s;
    StdoutCapture out;
    // A missing file prints exactly one line naming it and leaves a fresh surface's vertices null.
    EXPECT_FALSE(s.readPly("/nonexistent/mesh.ply"));
    EXPECT_EQ(out.finish(), "Error when load ply file /nonexistent/mesh.ply\n");
    EXPECT_EQ(s.vertices, nullptr);
}

// Points and triangles that Python's meshio reads from a mesh file ("" when it cannot).
std::string meshioCounts(const std::string& path) {
    // stderr is merged into the result, so a Python traceback shows in the failed expectation. A
    // nonzero exit prefixes "meshio failed: ", and a failed popen leaves the result empty. Only
    // cells of type triangle are counted.
    std::string command =
        "/usr/bin/python3 -c \"import sys, meshio; m = meshio.read(sys.argv[1]); "
        "print(len(m.points), sum(len(c.data) for c in m.cells if c.type == 'triangle'))\" '" +
        path + "' 2>&1";
    std::string result;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) result += buf;
        if (pclose(p) != 0) result = "meshio failed: " + result;
    }
    return result;
}

// An independent reader: Python's meshio must see the same vertex and triangle counts.
TEST(PlyFiles, ReadableByMeshio) {
    // Skips rather than fails where python3 or its meshio module is missing.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 missing";
    if (system("/usr/bin/python3 -c 'import meshio' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 meshio missing";
    CavityMesh m;
    TempDir dir;
    std::string path = dir.file("cavity.ply");
    ASSERT_TRUE(m.surface.writePly(path.c_str(), m.atoms.data(), 4, 1));
    // Four points and four triangles, as written from the cavity mesh.
    EXPECT_EQ(meshioCounts(path), "4 4\n");
}

TEST(OffFiles, ReadableByMeshio) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 missing";
    if (system("/usr/bin/python3 -c 'import meshio' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 meshio missing";
    CavityMesh m;
    TempDir dir;
    std::string path = dir.file("cavity.off");
    ASSERT_TRUE(m.surface.writeOff(path.c_str()));
    EXPECT_EQ(meshioCounts(path), "4 4\n");
}


// ---- PLY files of other programs ----

struct ReadMesh {
    // The mesh copied into value vectors so whole meshes, or parts of them, compare with ==.
    std::vector<P> points;
    std::vector<std::vector<uint8_t>> vertexColors;
    std::vector<std::vector<int>> triangles;
    std::vector<std::vector<uint8_t>> faceColors;
};

ReadMesh meshOf(const MolecularSurface& s) {
    ReadMesh m;
    // Reads vertexColors and faceColors for every vertex and face, so s must hold both colour
    // arrays, as a surface does after readPly here.
    for (int v = 0; v < s.vertexCount; v++) {
        m.points.push_back({s.vertices[v].x, s.vertices[v].y, s.vertices[v].z});
        m.vertexColors.push_back({s.vertexColors[3 * v], s.vertexColors[3 * v + 1], s.vertexColors[3 * v + 2]});
    }
    for (int f = 0; f < s.faceCount; f++) {
        m.triangles.push_back({s.faces[f].vertexIndex[0], s.faces[f].vertexIndex[1], s.faces[f].vertexIndex[2]});
        m.faceColors.push_back({s.faceColors[3 * f], s.faceColors[3 * f + 1], s.faceColors[3 * f + 2]});
    }
    return m;
}

// A pyramid written by meshio in ASCII and in binary: a square base (a quad) and four
// triangles, with normals, uint8 colours and texture coordinates per vertex. False when
// meshio is not available.
bool writeMeshioPyramids(const std::string& asciiPath, const std::string& binaryPath) {
    // The script exits 0 without printing when numpy or meshio cannot be imported, so the output
    // is not "written" and the function returns false. Vertex v gets the colour (10(v + 1), v + 1,
    // 200 + v).
    const char* script =
        "import sys\n"
        "try:\n"
        "    import numpy as np, meshio\n"
        "except ImportError:\n"
        "    sys.exit(0)\n"
        "pts = np.array([[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0.5,0.5,1.25]], dtype=float)\n"
        "cells = [('quad', np.array([[0,1,2,3]])),\n"
        "         ('triangle', np.array([[0,1,4],[1,2,4],[2,3,4],[3,0,4]]))]\n"
        "u8 = lambda v: np.array(v, dtype=np.uint8)\n"
        "pd = {'nx': np.zeros(5), 'ny': np.zeros(5), 'nz': np.ones(5),\n"
        "      'red': u8([10,20,30,40,50]), 'green': u8([1,2,3,4,5]), 'blue': u8([200,201,202,203,204]),\n"
        "      's': np.array([0.1,0.2,0.3,0.4,0.5]), 't': np.zeros(5)}\n"
        "m = meshio.Mesh(pts, cells, point_data=pd)\n"
        "meshio.write(sys.argv[1], m, binary=False)\n"
        "meshio.write(sys.argv[2], m, binary=True)\n"
        "print('written')\n";
    return testsupport::runPython3(script, "'" + asciiPath + "' '" + binaryPath + "'") == "written\n";
}

TEST(PlyFiles, FilesWrittenByMeshioInAsciiAndBinary) {
    TempDir dir;
    if (!writeMeshioPyramids(dir.file("ascii.ply"), dir.file("binary.ply")))
        GTEST_SKIP() << "python3 with meshio not available";
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string path = dir.file(binary ? "binary.ply" : "ascii.ply");
        MolecularSurface s;
        StdoutCapture out;
        // A failed read prints the reader's captured message.
        ASSERT_TRUE(s.readPly(path.c_str())) << out.finish();
        const ReadMesh m = meshOf(s);
        const std::vector<P> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1.25}};
        ASSERT_EQ(m.points.size(), points.size());
        for (size_t v = 0; v < points.size(); v++) {
            // 0, 0.5, 1 and 1.25 are exact in binary floating point, so exact equality holds after
            // both ASCII and binary reads.
            EXPECT_EQ(m.points[v].x, points[v].x) << v;
            EXPECT_EQ(m.points[v].y, points[v].y) << v;
            EXPECT_EQ(m.points[v].z, points[v].z) << v;
            EXPECT_EQ(m.vertexColors[v], (std::vector<uint8_t>{(uint8_t)(10 * (v + 1)), (uint8_t)(v + 1),
                                                               (uint8_t)(200 + v)}));
        }
        // The quad is fanned into two triangles from its first corner.
        const std::vector<std::vector<int>> triangles = {{0, 1, 2}, {0, 2, 3}, {0, 1, 4},
                                                         {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
        // The quad block comes first in the cells given to meshio, and its two fan triangles come
        // first here, ahead of the four side triangles.
        EXPECT_EQ(m.triangles, triangles);
        // The box is 1 by 1 by 1.25, so the extent is the height.
        EXPECT_EQ(s.plyExtent, 1.25f);
    }
}

// One mesh (a quad and a triangle, vertex colours as bytes or reals, face colours, an edge
// element and properties without a use) in each format and type spelling.
std::string otherProgramsPly(const std::string& format, bool longNames, bool realColors) {
    // Type names come in both PLY spellings, such as float or float32 and uchar or uint8.
    const char* f32 = longNames ? "float32" : "float";
    const char* u8 = longNames ? "uint8" : "uchar";
    const char* i32 = longNames ? "int32" : "int";
    const char* u32 = longNames ? "uint32" : "uint";
    // The first two header lines end in CR LF and the rest in LF, so the reader must accept both
    // and must skip the comment and obj_info lines.
    std::string h = "ply\r\nformat " + format + " 1.0\r\n";
    h += "comment written by another program\nobj_info a pyramid side\n";
    h += "element vertex 4\n";
    h += std::string("property ") + f32 + " x\nproperty " + f32 + " y\nproperty " + f32 + " z\n";
    h += std::string("property ") + f32 + " nx\n";
    if (realColors)
        h += std::string("property ") + f32 + " red\nproperty " + f32 + " green\nproperty " + f32 + " blue\n";
    else
        h += std::string("property ") + u8 + " red\nproperty " + u8 + " green\nproperty " + u8 + " blue\n";
    // alpha and the double u are extra vertex properties the reader must step over; in binary the
    // double takes 8 bytes.
    h += std::string("property ") + u8 + " alpha\nproperty double u\n";
    // An edge element sits between the vertices and the faces, and its records must be skipped to
    // reach the faces.
    h += std::string("element edge 1\nproperty ") + i32 + " vertex1\nproperty " + i32 + " vertex2\n";
    h += std::string("element face 2\nproperty list ") + u8 + " " + u32 + " vertex_indices\n";
    h += std::string("property ") + u8 + " red\nproperty " + u8 + " green\nproperty " + u8 + " blue\n";
    // Each face ends with a texcoord list of variable length: 2 values on the quad and 0 on the
    // triangle.
    h += std::string("property list ") + u8 + " " + f32 + " texcoord\n";
    h += "end_header\n";
    const float xyz[4][3] = {{0, 0, 0}, {2.5f, 0, 0}, {2.5f, 1.5f, 0}, {0, 1.5f, -0.75f}};
    const uint8_t rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {51, 102, 153}};
    if (format == "ascii") {
        char line[256];
        for (int v = 0; v < 4; v++) {
            if (realColors)
                snprintf(line, sizeof line, "%g %g %g 0 %g %g %g 255 0.5\n", xyz[v][0], xyz[v][1], xyz[v][2],
                         rgb[v][0] / 255.0, rgb[v][1] / 255.0, rgb[v][2] / 255.0);
            else
                snprintf(line, sizeof line, "%g %g %g 0 %d %d %d 255 0.5\n", xyz[v][0], xyz[v][1], xyz[v][2],
                         rgb[v][0], rgb[v][1], rgb[v][2]);
            h += line;
        }
        h += "0 1\n";
        // Face line: corner count, corners, colour bytes, then texcoord count and values. The quad
        // 0 1 2 3 has colour 9 8 7, and the triangle 3 2 1 has colour 6 5 4.
        h += "4 0 1 2 3 9 8 7 2 0.5 0.5\n";
        h += "3 3 2 1 6 5 4 0\n";
        return h;
    }
    const bool big = format == "binary_big_endian";
    // Copies a value's bytes in host order, reversed for big endian, so the output follows the
    // named byte order when the host is little endian.
    auto put = [&](const void* p, size_t n) {
        const char* c = static_cast<const char*>(p);
        for (size_t i = 0; i < n; i++) h += c[big ? n - 1 - i : i];
    };
    auto f = [&](float v) { put(&v, 4); };
    auto b = [&](uint8_t v) { put(&v, 1); };
    auto i = [&](int32_t v) { put(&v, 4); };
    for (int v = 0; v < 4; v++) {
        for (float c : xyz[v]) f(c);
        f(0);
        // Real colours are written as byte / 255, for example 51 as 0.2, and must read back as the
        // same bytes.
        for (uint8_t c : rgb[v]) realColors ? f(c / 255.0f) : b(c);
        b(255);
        double u = 0.5;
        put(&u, 8);
    }
    // The edge record: vertex1 0, vertex2 1.
    i(0);
    i(1);
    // The quad: count 4, four corners, its colour, then a texcoord list of two floats.
    b(4);
    for (int32_t c : {0, 1, 2, 3}) i(c);
    for (uint8_t c : {9, 8, 7}) b(c);
    b(2);
    f(0.5f);
    f(0.5f);
    b(3);
    for (int32_t c : {3, 2, 1}) i(c);
    for (uint8_t c : {6, 5, 4}) b(c);
    b(0);
    return h;
}

TEST(PlyFiles, AsciiAndBinaryOfBothByteOrdersAndBothTypeSpellingsReadAlike) {
    // The quad 0 1 2 3 is fanned into {0, 1, 2} and {0, 2, 3}, and both triangles take the quad's
    // colour 9 8 7.
    const ReadMesh want{{{0, 0, 0}, {2.5, 0, 0}, {2.5, 1.5, 0}, {0, 1.5, -0.75}},
                        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {51, 102, 153}},
                        {{0, 1, 2}, {0, 2, 3}, {3, 2, 1}},
                        {{9, 8, 7}, {9, 8, 7}, {6, 5, 4}}};
    TempDir dir;
    for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        for (bool longNames : {false, true}) {
            for (bool realColors : {false, true}) {
                SCOPED_TRACE(std::string(format) + (longNames ? " uint8/int32" : " uchar/int") +
                             (realColors ? " real colours" : " byte colours"));
                // The same file name is rewritten for each of the twelve combinations.
                const std::string path = dir.write("other.ply", otherProgramsPly(format, longNames, realColors));
                MolecularSurface s;
                StdoutCapture out;
                ASSERT_TRUE(s.readPly(path.c_str())) << out.finish();
                const ReadMesh m = meshOf(s);
                ASSERT_EQ(m.points.size(), want.points.size());
                for (size_t v = 0; v < want.points.size(); v++) {
                    EXPECT_EQ(m.points[v].x, want.points[v].x);
                    EXPECT_EQ(m.points[v].y, want.points[v].y);
                    EXPECT_EQ(m.points[v].z, want.points[v].z);
                }
                EXPECT_EQ(m.vertexColors, want.vertexColors);
                EXPECT_EQ(m.triangles, want.triangles);
                EXPECT_EQ(m.faceColors, want.faceColors);
            }
        }
    }
}

TEST(PlyFiles, BadBinaryFilesFailClearly) {
    const std::string good = otherProgramsPly("binary_little_endian", false, false);
    // Offset of the first byte after the header. Each binary vertex record here is 28 bytes (four
    // floats, three colour bytes, alpha and a double), so data + 30 ends inside the second vertex.
    const size_t data = good.find("end_header\n") + 11;
    std::string outOfRange = good;
    outOfRange[good.size() - 1 - 3 - 1 - 4] = 9;  // the last corner of the second face
    // Each case expects its reason right after the common prefix. Cutting 2 bytes from the end
    // drops the second face's texcoord count and its last colour byte, and both absurd counts get
    // the same reason as a file cut in the vertices.
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"cut in the vertices", good.substr(0, data + 30), "the counts are larger than the file"},
        {"cut in the last face", good.substr(0, good.size() - 2), "the face list is short"},
        {"corner out of range", outOfRange, "a face names a vertex out of range"},
        {"absurd vertex count", edited(good, "element vertex 4", "element vertex 2000000000"),
         "the counts are larger than the file"},
        {"absurd face count", edited(good, "element face 2", "element face 999999999"),
         "the counts are larger than the file"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("bad.ply", c.text);
        MolecularSurface s;
        StdoutCapture out;
        EXPECT_FALSE(s.readPly(path.c_str()));
        const std::string text = out.finish();
        EXPECT_EQ(text.rfind("Error when load ply file " + path + ": " + c.reason, 0), 0u) << text;
        // A failed read into a fresh surface leaves vertices null.
        EXPECT_EQ(s.vertices, nullptr);
    }
}

// Closed shells of cavity faces are turned only when they enclose positive volume (face away
// from the cavity inside them); outer faces are written as stored.
TEST(PlyFiles, ClosedCavityShellsAreTurnedOnlyWhenWoundOutwards) {
    // Three tetrahedra, the first wound outwards and outer, the second wound inwards and the
    // third outwards, both lining a cavity.
    const std::vector<std::vector<int>> out = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    // Tetrahedron t has corners (x, 0, 0), (x + 2, 0, 0), (x, 2, 0) and (x, 0, 2) with x = 10t, so
    // the three shells are separate and their vertex indices start at 4t.
    std::vector<P> points;
    std::vector<std::vector<int>> triangles;
    std::vector<int> outer;
    for (int t = 0; t < 3; t++) {
        const double x = 10.0 * t;
        for (const P& p : {P{x, 0, 0}, P{x + 2, 0, 0}, P{x, 2, 0}, P{x, 0, 2}}) points.push_back(p);
        for (const std::vector<int>& f : out) {
            std::vector<int> g = {4 * t + f[0], 4 * t + f[1], 4 * t + f[2]};
            // Swapping two corners of every face of the second tetrahedron winds it inwards.
            if (t == 1) std::swap(g[1], g[2]);
            triangles.push_back(g);
            // Only the first tetrahedron is outer; the other two line cavities.
            outer.push_back(t == 0 ? 1 : 0);
        }
    }
    MolecularSurface s;
    // Scale 1 and no translation keep grid and Å positions equal.
    s.scale = 1;
    s.translation = Vec3{0, 0, 0};
    s.meshScale = s.scale;
    s.meshTranslation = s.translation;
    setMesh(s, points, {}, triangles, outer);
    TempDir dir;
    const std::string path = dir.file("shells.ply");
    ASSERT_TRUE(s.writePly(path.c_str(), nullptr, 0, 0));
    MolecularSurface r;
    ASSERT_TRUE(r.readPly(path.c_str()));
    ASSERT_EQ(r.faceCount, 12);
    for (int f = 0; f < 12; f++) {
        // Every tetrahedron but the first ends up wound inwards.
        std::vector<int> want = {triangles[f][0], triangles[f][1], triangles[f][2]};
        // Tetrahedron 2 lines a cavity but is wound outwards, so the writer reverses each of its
        // faces. Tetrahedron 1, already wound inwards, and the outer tetrahedron 0 stay as stored.
        if (f / 4 == 2) std::swap(want[1], want[2]);
        for (int k = 0; k < 3; k++) EXPECT_EQ(r.faces[f].vertexIndex[k], want[k]) << "face " << f;
    }
}

// Save Model after Cavities on real structures: read back, the file closes every shell (each
// edge once in each direction), the outer surface encloses positive volume and each shell
// that lines a cavity faces into it (negative volume); the other shells keep their winding.
// The OFF file holds the same faces.
TEST(PlyFiles, SavedCavityShellsFaceIntoTheirCavities) {
    // Each case names a structure file and the surface kind to build from it.
    struct Case {
        const char* file;
        int kind;
    };
    const Case cases[] = {{"1d3z.pdb", Vms}, {"1hpv.pdb", Ses}};
    for (const Case& c : cases) {
        REQUIRE_SHARED_DATA(c.file);
        std::vector<AtomRecord> atoms = surfacechain::firstModel(c.file);
        ASSERT_FALSE(atoms.empty()) << c.file;
        MolecularSurface s;
        ASSERT_TRUE(surfacechain::build(s, atoms, c.kind)) << c.file;
        {
            StdoutCapture cap;
            // The && chain runs the three steps in this order and stops at the first that fails;
            // their output goes to the capture.
            ASSERT_TRUE(s.fillOutside() && s.findCavities() && s.markCavityFaces()) << c.file;
        }
        ASSERT_GT(s.cavityCount, 0) << c.file;
        // Shells of the built mesh are the reference. Saved shells are matched to them by index,
        // so both must come out in the same order.
        const std::vector<meshchecks::Shell> built = meshchecks::shells(s);
        TempDir dir;
        const std::string ply = dir.file("model.ply"), off = dir.file("model.off");
        ASSERT_TRUE(s.writePly(ply.c_str(), atoms.data(), (int)atoms.size(), 1)) << c.file;
        ASSERT_TRUE(s.writeOff(off.c_str())) << c.file;
        MolecularSurface r;
        ASSERT_TRUE(r.readPly(ply.c_str())) << c.file;
        ASSERT_EQ(r.faceCount, s.faceCount) << c.file;
        EXPECT_EQ(meshchecks::unpairedEdges(r), 0) << c.file;
        EXPECT_EQ(meshchecks::nonManifoldEdges(r), 0) << c.file;
        EXPECT_EQ(meshchecks::pinchVertices(r), 0) << c.file;
        const std::vector<meshchecks::Shell> saved = meshchecks::shells(r);
        ASSERT_EQ(saved.size(), built.size()) << c.file;
        size_t outer = 0;
        // The shell with the most faces is taken as the outer surface; it must line no cavity and
        // enclose positive volume once saved.
        for (size_t k = 0; k < built.size(); k++)
            if (built[k].faces > built[outer].faces) outer = k;
        EXPECT_EQ(built[outer].lining, 0) << c.file;
        EXPECT_GT(saved[outer].volume, 0) << c.file;
        int cavityShells = 0;
        for (size_t k = 0; k < built.size(); k++) {
            ASSERT_EQ(saved[k].faces, built[k].faces) << c.file;
            // A shell either lines a cavity with all of its faces or with none; a mixed shell
            // fails here.
            EXPECT_TRUE(built[k].lining == 0 || built[k].lining == built[k].faces)
                << c.file << " shell " << k << " of " << built[k].faces << " faces, "
                << built[k].lining << " lining";
            if (built[k].lining == built[k].faces) {
                cavityShells++;
                EXPECT_LT(saved[k].volume, 0) << c.file << " cavity shell " << k;
            } else {
                // Shells that do not line a cavity keep the sign of their built volume.
                EXPECT_EQ(saved[k].volume > 0, built[k].volume > 0) << c.file << " shell " << k;
            }
        }
        EXPECT_GT(cavityShells, 0) << c.file;
        // The OFF faces, after the two count lines and the vertex lines.
        std::vector<std::string> text = lines(readFile(off));
        ASSERT_GE(text.size(), (size_t)(2 + r.vertexCount + r.faceCount)) << c.file;
        int differ = 0;
        for (int f = 0; f < r.faceCount; f++) {
            int n = 0, a = -1, b = -1, d = -1;
            // Face line f follows the "OFF" line, the counts line and the vertex lines. The
            // leading corner count n is read but not compared.
            sscanf(text[(size_t)(2 + r.vertexCount + f)].c_str(), "%d %d %d %d", &n, &a, &b, &d);
            differ += a != r.faces[f].vertexIndex[0] || b != r.faces[f].vertexIndex[1] ||
                      d != r.faces[f].vertexIndex[2];
        }
        EXPECT_EQ(differ, 0) << c.file;
    }
}

}  // namespace
