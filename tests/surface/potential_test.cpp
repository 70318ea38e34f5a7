/*
 * Tests readPotentialGrid, which loads an OpenDX grid into potentialGrid, along with trilinear
 * lookup through potentialAt, mapping onto mesh vertices and the red-white-blue colour ramp.
 * Expected numbers come from smallValue and an independent double-precision trilinear sum rather
 * than from the reader. A grid must be loaded before potentialAt or mapPotential give non-zero
 * values. Each failed read prints one message naming the file and keeps the previously loaded
 * grid, values pointer and sizes included. Values are stored with x slowest and z fastest, so node
 * (i, j, k) sits at (i * ny + j) * nz + k.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "surface/molecular_surface.h"
#include "tests/support/test_support.h"

using testsupport::readFile;
using testsupport::sharedData;
using testsupport::StdoutCapture;
using testsupport::TempDir;
using testsupport::testData;

namespace {

// pot_small.dx: 4 x 2 x 2 points, origin (1, -2, 0.5), spacing (0.5, 1, 2),
// v(i, j, k) = i*i + 10j + 100k + 7ijk.
float smallValue(int i, int j, int k) {
    // For example, node (1, 1, 1) holds 1 + 10 + 100 + 7 = 118.
    return (float)(i * i + 10 * j + 100 * k + 7 * i * j * k);
}
// These must match the header of pot_small.dx.
const double ox = 1.0, oy = -2.0, oz = 0.5, sx = 0.5, sy = 1.0, sz = 2.0;

// Independent trilinear weights in double precision.
double trilinear(double x, double y, double z) {
    // Grid coordinates of the point: (1.1, -1.7, 0.9) gives (0.2, 0.3, 0.2), so the cell is (0, 0,
    // 0) with those fractions as weights. Casting to int takes the lower node only for points at
    // or above the origin, and the tests pass only such points here.
    double ux = (x - ox) / sx, uy = (y - oy) / sy, uz = (z - oz) / sz;
    int i = (int)ux, j = (int)uy, k = (int)uz;
    double fx = ux - i, fy = uy - j, fz = uz - k, sum = 0;
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c < 2; c++)
                sum += (a ? fx : 1 - fx) * (b ? fy : 1 - fy) * (c ? fz : 1 - fz) *
                       smallValue(i + a, j + b, k + c);
    return sum;
}

// A successful load must print nothing; the result is returned so callers can ASSERT on it.
bool loadSmall(MolecularSurface& s) {
    StdoutCapture out;
    bool ok = s.readPotentialGrid(testData("pot_small.dx").c_str());
    EXPECT_EQ(out.finish(), "");
    return ok;
}

std::string header(const std::string& counts) {
    return "#\n#\n#\n#\nobject 1 class gridpositions counts " + counts +
           "\norigin 0 0 0\ndelta 1 0 0\ndelta 0 1 0\ndelta 0 0 1\nobject 2\nobject 3\n";
}

}  // namespace

// Sixteen values at three per line leave one value on the last line; the index loop checks the
// x-slowest, z-fastest order.
TEST(PotentialGrid, SmallFixturePlacesEveryValue) {
    MolecularSurface s;
    ASSERT_TRUE(loadSmall(s));
    const PotentialGrid& g = s.potentialGrid;
    EXPECT_EQ(g.nx, 4);
    EXPECT_EQ(g.ny, 2);
    EXPECT_EQ(g.nz, 2);
    EXPECT_DOUBLE_EQ(g.origin.x, ox);
    EXPECT_DOUBLE_EQ(g.origin.y, oy);
    EXPECT_DOUBLE_EQ(g.origin.z, oz);
    EXPECT_DOUBLE_EQ(g.spacing.x, sx);
    EXPECT_DOUBLE_EQ(g.spacing.y, sy);
    EXPECT_DOUBLE_EQ(g.spacing.z, sz);
    ASSERT_NE(g.values, nullptr);
    // 16 values: the last line holds one value.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++)
            for (int k = 0; k < 2; k++)
                EXPECT_EQ(g.values[(i * 2 + j) * 2 + k], smallValue(i, j, k)) << i << j << k;
}

TEST(PotentialGrid, TrilinearInterpolation) {
    MolecularSurface s;
    ASSERT_TRUE(loadSmall(s));
    // Nodes give their values.
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(s.potentialAt(ox + i * sx, oy, oz), smallValue(i, 0, 0));
    // Between nodes (2, 0, 0) = 4 and (2, 1, 0) = 14, a quarter step gives 4 + 0.25 * 10 = 6.5.
    EXPECT_FLOAT_EQ(s.potentialAt(ox + 2 * sx, oy + 0.25f * sy, oz), 4.0f + 2.5f);
    // The centre of a cell is the mean of its eight values.
    double mean = 0;
    for (int a = 1; a <= 2; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c < 2; c++) mean += smallValue(a, b, c) / 8.0;
    EXPECT_NEAR(s.potentialAt(ox + 1.5 * sx, oy + 0.5 * sy, oz + 0.5 * sz), mean, 1e-4);
    // General points against independent weights.
    const double points[][3] = {{1.1, -1.7, 0.9}, {2.4, -1.01, 2.3}, {1.77, -1.5, 1.5}};
    for (const auto& p : points)
        EXPECT_NEAR(s.potentialAt(p[0], p[1], p[2]), trilinear(p[0], p[1], p[2]), 1e-4);
    // Half a spacing below the origin along x extrapolates from the first two planes.
    EXPECT_NEAR(s.potentialAt(ox - 0.5 * sx, oy, oz),
                1.5 * smallValue(0, 0, 0) - 0.5 * smallValue(1, 0, 0), 1e-5);
    // Halfway in z, the x = 0 edge averages 0 and 100 to 50 and the x = 1 edge averages 1 and 101
    // to 51, then the same x extrapolation applies.
    EXPECT_NEAR(s.potentialAt(ox - 0.5 * sx, oy, oz + 0.5 * sz), 1.5 * 50 - 0.5 * 51, 1e-4);
}

TEST(PotentialGrid, OutsideAndLastPlaneGiveZero) {
    MolecularSurface s;
    EXPECT_EQ(s.potentialAt(0, 0, 0), 0.0f);  // no grid
    ASSERT_TRUE(loadSmall(s));
    struct Case {
        double x, y, z;
    };
    // The last node plane on each axis counts as outside, as do points a whole spacing below the
    // origin, NaN and infinities, while half a spacing below is still extrapolated.
    const Case zero[] = {
        {ox + 3 * sx, oy, oz},          // last x plane
        {ox, oy + sy, oz},              // last y plane
        {ox, oy, oz + sz},              // last z plane
        {ox - 1.0 * sx, oy, oz},        // one spacing below the origin
        {ox - 1.5 * sx, oy, oz},
        {ox + 10, oy, oz},
        {NAN, oy, oz},
        {ox, INFINITY, oz},
        {ox, oy, -1e30},
    };
    for (const Case& c : zero) EXPECT_EQ(s.potentialAt(c.x, c.y, c.z), 0.0f) << c.x << c.y << c.z;
    // Just inside the last cell along x.
    double x = ox + 2.99 * sx;
    EXPECT_NEAR(s.potentialAt(x, oy, oz), trilinear(x, oy, oz), 1e-3);
    EXPECT_GT(s.potentialAt(x, oy, oz), 8.0f);
}

TEST(PotentialGrid, RealApbsGrid) {
    REQUIRE_SHARED_DATA("1ubq_pot.dx");
    MolecularSurface s;
    StdoutCapture out;
    ASSERT_TRUE(s.readPotentialGrid(sharedData("1ubq_pot.dx").c_str()));
    EXPECT_EQ(out.finish(), "");
    const PotentialGrid& g = s.potentialGrid;
    EXPECT_EQ(g.nx, 33);
    EXPECT_EQ(g.ny, 33);
    EXPECT_EQ(g.nz, 33);
    EXPECT_DOUBLE_EQ(g.origin.x, 3.3223);
    EXPECT_DOUBLE_EQ(g.origin.y, 1.3623);
    EXPECT_DOUBLE_EQ(g.origin.z, -13.6992);
    EXPECT_DOUBLE_EQ(g.spacing.x, 1.693356);
    EXPECT_DOUBLE_EQ(g.spacing.y, 1.784013);
    EXPECT_DOUBLE_EQ(g.spacing.z, 1.916169);
    EXPECT_EQ(g.values[0], (float)-2.690073e-02);
    // Index 12 is node (0, 0, 12), which confirms that z runs fastest in the file as well.
    EXPECT_EQ(g.values[12], (float)5.507160e-03);  // (0, 0, 12)
    EXPECT_EQ(g.values[33 * 33 * 33 - 4], (float)-1.445875e-02);
    EXPECT_EQ(g.values[33 * 33 * 33 - 1], (float)-7.396628e-03);
    // At a node the interpolation returns the node's value.
    EXPECT_NEAR(s.potentialAt(g.origin.x + g.spacing.x * 0, g.origin.y, g.origin.z + 2 * g.spacing.z),
                -2.509331e-02, 1e-6);
}

TEST(PotentialGrid, BadFilesFailCleanlyAndKeepTheGrid) {
    TempDir dir;
    std::string manyValues;
    // Nine lines of three give 27 values, exactly enough for 3 x 3 x 3.
    for (int n = 0; n < 9; n++) manyValues += "1 2 3\n";
    std::string longLine(5000, 'x');
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // part of the expected output
    };
    const std::vector<Case> cases = {
        {"huge", header("100000 100000 100000") + manyValues, "grid counts too large"},
        {"hugeaxis", header("300000000 1 1") + manyValues, "unusable grid counts"},
        {"overflow", header("99999999999999999999 2 2") + manyValues, "no grid counts"},
        {"product", header("60000 60000 60000") + manyValues, "grid counts too large"},
        {"larger", header("100 100 100") + manyValues, "grid counts larger than the file"},
        {"zero", header("0 3 3") + manyValues, "unusable grid counts"},
        {"negative", header("-3 3 3") + manyValues, "unusable grid counts"},
        {"missing", header("3 3") + manyValues, "no grid counts"},
        {"nocounts", "#\n#\n#\n#\norigin 0 0 0\n", "no grid counts"},
        {"empty", "", "header ends early"},
        {"short", "#\n#\n", "header ends early"},
        {"truncated", header("3 3 3") + manyValues.substr(0, 6 * 8), "24 of 27 values"},
        {"noheaderend", header("3 3 3").substr(0, 60), "no origin"},
        {"noend", header("3 3 3").substr(0, 99), "header ends early"},
        {"word", header("3 3 3") + "1 2 3\n1 two 3\n" + manyValues, "not a number at line 13"},
        {"lastword", header("2 2 2") + "1 2 3\n1 2 3\n1 x\n", "not a number at line 14"},
        {"spacing", "#\n#\n#\n#\nobject 1 class gridpositions counts 3 3 3\norigin 0 0 0\n"
                    "delta 0 0 0\ndelta 0 1 0\ndelta 0 0 1\n#\n#\n" + manyValues,
         "grid spacing not positive"},
        {"nanorigin", "#\n#\n#\n#\nobject 1 class gridpositions counts 3 3 3\norigin nan 0 0\n"
                      "delta 1 0 0\ndelta 0 1 0\ndelta 0 0 1\n#\n#\n" + manyValues,
         "no origin"},
        {"nodelta", "#\n#\n#\n#\nobject 1 class gridpositions counts 3 3 3\norigin 0 0 0\n"
                    "delta 1 0\ndelta 0 1 0\ndelta 0 0 1\n#\n#\n" + manyValues,
         "no delta"},
        {"longcounts", "#\n#\n#\n#\n" + longLine + "\n" + manyValues, "no grid counts"},
    };
    MolecularSurface s;
    ASSERT_TRUE(loadSmall(s));
    const float* before = s.potentialGrid.values;
    for (const Case& c : cases) {
        std::string path = dir.write(c.name, c.text);
        StdoutCapture out;
        EXPECT_FALSE(s.readPotentialGrid(path.c_str())) << c.name;
        std::string text = out.finish();
        // The message format is "pot file <path>: <reason>"; the test matches it as a substring of
        // whatever was printed.
        EXPECT_NE(text.find("pot file " + path + ": " + c.message), std::string::npos)
            << c.name << ": " << text;
        EXPECT_EQ(s.potentialGrid.values, before) << c.name;
        EXPECT_EQ(s.potentialGrid.nx, 4);
        EXPECT_EQ(s.potentialGrid.nz, 2);
        EXPECT_DOUBLE_EQ(s.potentialGrid.spacing.z, sz);
    }
    // The original grid still answers: node (1, 0, 0) holds 1.
    EXPECT_FLOAT_EQ(s.potentialAt(ox + sx, oy, oz), 1.0f);

    StdoutCapture out;
    EXPECT_FALSE(s.readPotentialGrid(dir.file("absent.dx").c_str()));
    // An unopenable file has its own full-line message rather than the "pot file <path>:" form.
    EXPECT_EQ(out.finish(), "cannot open pot file " + dir.file("absent.dx") + "\n");
    EXPECT_EQ(s.potentialGrid.values, before);
}

TEST(PotentialGrid, LongLinesAndReplacement) {
    TempDir dir;
    // Comment lines far longer than the line buffer, a value line with a long tail, and a
    // line without its newline at the end of the file.
    std::string comment = "# " + std::string(1000, 'c') + "\n";
    // The header lines match header()'s eleven, and eight values are expected, 1 to 8. The 99
    // after 400 spaces must not be read as a value, and the final "7 8" has no newline.
    std::string text = comment + comment + comment + comment +
                       "object 1 class gridpositions counts 2 2 2\n"
                       "origin 10 20 30\ndelta 2 0 0\ndelta 0 3 0\ndelta 0 0 4\n" + comment +
                       comment + "1 2 3" + std::string(400, ' ') + "99\n4 5 6\n7 8";
    std::string path = dir.write("long.dx", text);
    MolecularSurface s;
    ASSERT_TRUE(loadSmall(s));
    StdoutCapture out;
    ASSERT_TRUE(s.readPotentialGrid(path.c_str()));
    EXPECT_EQ(out.finish(), "");
    const PotentialGrid& g = s.potentialGrid;
    EXPECT_EQ(g.nx, 2);
    EXPECT_EQ(g.ny, 2);
    EXPECT_EQ(g.nz, 2);
    for (int n = 0; n < 8; n++) EXPECT_EQ(g.values[n], (float)(n + 1));
    EXPECT_DOUBLE_EQ(g.origin.y, 20.0);
    EXPECT_DOUBLE_EQ(g.spacing.z, 4.0);
    // Mean of 1..8 at the centre of the one cell.
    EXPECT_FLOAT_EQ(s.potentialAt(11, 21.5, 32), 4.5f);
}

TEST(PotentialGrid, MapPotentialConvertsGridUnitsToAngstrom) {
    MolecularSurface s;
    ASSERT_TRUE(loadSmall(s));
    s.scale = 4.0;
    s.translation = Vec3{-0.5, 3.0, 1.0};
    // mapPotential converts vertex positions back to angstrom through meshScale and
    // meshTranslation, not through scale and translation.
    s.meshScale = s.scale;  // the grid the mesh was built on
    s.meshTranslation = s.translation;
    // Angstrom targets; grid = (A + translation) * scale.
    const double targets[][3] = {{1.1, -1.7, 0.9}, {1.5, -2.0, 0.5}, {50, 0, 0}};
    s.vertexCount = 3;
    s.vertices = new MeshVertex[3]();
    for (int v = 0; v < 3; v++) {
        s.vertices[v].x = (targets[v][0] + s.translation.x) * s.scale;
        s.vertices[v].y = (targets[v][1] + s.translation.y) * s.scale;
        s.vertices[v].z = (targets[v][2] + s.translation.z) * s.scale;
        // The -99 sentinel proves that every vertex is overwritten, including with zero for a
        // point outside the grid.
        s.vertices[v].potential = -99;
    }
    s.mapPotential();
    EXPECT_NEAR(s.vertices[0].potential, trilinear(1.1, -1.7, 0.9), 1e-3);
    // The point (1.5, -2.0, 0.5) is the origin plus one x spacing, which is node (1, 0, 0) with
    // value 1.
    EXPECT_FLOAT_EQ(s.vertices[1].potential, smallValue(1, 0, 0));
    EXPECT_EQ(s.vertices[2].potential, 0.0f);

    MolecularSurface empty;  // no mesh, no grid: nothing happens
    empty.mapPotential();
}

TEST(PotentialGrid, ColourRamp) {
    struct Case {
        float p, r, g, b;
    };
    // Negative values fade white toward red as (1, 1 + p, 1 + p) and positive values fade toward
    // blue as (1 - p, 1 - p, 1), clamped beyond plus or minus 1: -0.25 gives (1, 0.75, 0.75).
    const Case cases[] = {
        {-3.0f, 1, 0, 0},     {-1.0f, 1, 0, 0}, {-0.25f, 1, 0.75f, 0.75f}, {0.0f, 1, 1, 1},
        {-0.0f, 1, 1, 1},     {0.5f, 0.5f, 0.5f, 1}, {1.0f, 0, 0, 1},     {3.0f, 0, 0, 1},
        {INFINITY, 0, 0, 1},  {-INFINITY, 1, 0, 0},
    };
    for (const Case& c : cases) {
        float r, g, b;
        MolecularSurface::potentialColor(c.p, r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << c.p;
        EXPECT_FLOAT_EQ(g, c.g) << c.p;
        EXPECT_FLOAT_EQ(b, c.b) << c.p;
    }
    float r, g, b;
    // For NaN, the only requirement is that each component stays within 0 to 1.
    MolecularSurface::potentialColor(NAN, r, g, b);
    EXPECT_TRUE(r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1);
}
