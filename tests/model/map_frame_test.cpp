// Where the voxels of a density map lie in Angstrom: voxel size, axis order and start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "model/map_frame.h"
#include "tests/support/test_support.h"

namespace {

MrcHeader header(int nx, int ny, int nz, int mapC, int mapR, int mapS) {
    MrcHeader h;
    std::memset(&h, 0, sizeof h);
    h.nx = nx;
    h.ny = ny;
    h.nz = nz;
    h.mode = 2;
    h.mx = 20;
    h.my = 40;
    h.mz = 80;
    h.cellA = 10.0f;  // 0.5 A along x
    h.cellB = 10.0f;  // 0.25 A along y
    h.cellC = 40.0f;  // 0.5 A along z
    h.mapC = mapC;
    h.mapR = mapR;
    h.mapS = mapS;
    return h;
}

void expectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

TEST(MapFrame, ColumnsRowsAndSectionsRunAlongTheAxesTheHeaderNames) {
    struct Case {
        const char* what;
        int mapC, mapR, mapS;
        int axis[3];
        bool mirrored;
    } cases[] = {
        {"x y z", 1, 2, 3, {0, 1, 2}, false},
        {"z y x", 3, 2, 1, {2, 1, 0}, true},
        {"y z x", 2, 3, 1, {1, 2, 0}, false},
        {"x z y", 1, 3, 2, {0, 2, 1}, true},
        {"fields 0", 0, 0, 0, {0, 1, 2}, false},
        {"a repeated axis", 1, 1, 3, {0, 1, 2}, false},
        {"out of range", 4, 2, 1, {0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        const MapFrame f = mapFrameOf(header(4, 6, 8, c.mapC, c.mapR, c.mapS));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f.axisOf[k], c.axis[k]) << c.what;
        EXPECT_EQ(mapFrameMirrored(f), c.mirrored) << c.what;
        // One step along columns, rows, sections moves along their axis by its voxel size.
        const double size[3] = {0.5, 0.25, 0.5};
        const Vec3 o = mapFramePosition(f, 0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            const Vec3 p = mapFramePosition(f, k == 0, k == 1, k == 2);
            const double d[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(d[a], a == c.axis[k] ? size[a] : 0.0, 1e-12) << c.what << " index " << k;
        }
    }
}

TEST(MapFrame, StartFromTheOriginFieldsElseFromTheStartIndices) {
    MrcHeader h = header(4, 6, 8, 3, 2, 1);
    h.nxStart = 10;  // columns: along z, 0.5 A
    h.nyStart = -4;  // rows: along y, 0.25 A
    h.nzStart = 2;   // sections: along x, 0.5 A
    expectNear(mapFrameOf(h).start, Vec3{1.0, -1.0, 5.0}, "start indices");
    expectNear(mapFramePosition(mapFrameOf(h), 1, 2, 3), Vec3{2.5, -0.5, 5.5}, "voxel (1, 2, 3)");
    // Centre: half the counts along each index (columns 4 along z, rows 6 along y, sections 8
    // along x).
    expectNear(mapFrameCentre(mapFrameOf(h)), Vec3{1.0 + 2.0, -1.0 + 0.75, 5.0 + 1.0}, "centre");

    h.origin[1] = 7.5f;  // one non-zero origin field: the origin holds
    expectNear(mapFrameOf(h).start, Vec3{0.0, 7.5, 0.0}, "origin");
    h.origin[0] = NAN;  // an unusable origin: the start indices again
    expectNear(mapFrameOf(h).start, Vec3{1.0, -1.0, 5.0}, "unusable origin");
}

TEST(MapFrame, VoxelSizeFallsBackOnTheCountAlongTheAxisThenOneAngstrom) {
    MrcHeader h = header(4, 6, 8, 3, 2, 1);
    h.mx = 0;  // x: the cell over the voxels along x, which are the 8 sections
    h.cellB = NAN;
    h.my = 40;
    const MapFrame f = mapFrameOf(h);
    EXPECT_DOUBLE_EQ(f.voxelSize[0], 10.0 / 8);
    EXPECT_DOUBLE_EQ(f.voxelSize[1], 1.0);
    EXPECT_DOUBLE_EQ(f.voxelSize[2], 0.5);
}


// Maps of an oblique cell written by gemmi: a whole monoclinic cell (beta 101.5 degrees) and a
// part of it that starts at grid point (2, 2, 3). For every voxel gemmi's position of the grid
// point holding it, and its value: "column row section value x y z" lines.
std::string gemmiObliqueMap(const std::string& path, bool part) {
    const char* script =
        "import sys\n"
        "try:\n"
        "    import gemmi\n"
        "except ImportError:\n"
        "    sys.exit(0)\n"
        "m = gemmi.Ccp4Map()\n"
        "m.grid = gemmi.FloatGrid(8, 10, 12)\n"
        "m.grid.set_unit_cell(gemmi.UnitCell(20, 25, 30, 90, 101.5, 90))\n"
        "for u in range(8):\n"
        "    for v in range(10):\n"
        "        for w in range(12):\n"
        "            m.grid.set_value(u, v, w, u + 10 * v + 100 * w)\n"
        "m.update_ccp4_header(2)\n"
        "if sys.argv[2] == '1':\n"
        "    box = gemmi.FractionalBox()\n"
        "    box.extend(gemmi.Fractional(0.25, 0.2, 0.25))\n"
        "    box.extend(gemmi.Fractional(0.6, 0.7, 0.6))\n"
        "    m.set_extent(box)\n"
        "m.write_ccp4_map(sys.argv[1])\n"
        "r = gemmi.read_ccp4_map(sys.argv[1])\n"
        "n = [r.header_i32(k) for k in (1, 2, 3)]\n"
        "s = [r.header_i32(k) for k in (5, 6, 7)]\n"
        "r.setup(float('nan'))\n"
        "for c in range(n[0]):\n"
        "    for w in range(n[1]):\n"
        "        for q in range(n[2]):\n"
        "            g = (s[0] + c, s[1] + w, s[2] + q)\n"
        "            p = r.grid.get_position(*g)\n"
        "            print(c, w, q, r.grid.get_value(*g), repr(p.x), repr(p.y), repr(p.z))\n";
    return testsupport::runPython3(script, "'" + path + "' " + (part ? "1" : "0"));
}

TEST(MapFrame, VoxelsOfAnObliqueCellLieWhereGemmiPutsThem) {
    testsupport::TempDir dir;
    for (bool part : {false, true}) {
        SCOPED_TRACE(part ? "part of the cell" : "whole cell");
        const std::string path = dir.file(part ? "part.ccp4" : "whole.ccp4");
        const std::string out = gemmiObliqueMap(path, part);
        if (out.empty()) GTEST_SKIP() << "python3 with gemmi not available";
        DensityMap map;
        {
            testsupport::StdoutCapture quiet;
            ASSERT_TRUE(map.readMrc(path.c_str()));
        }
        const MapFrame f = mapFrameOf(map.header);
        EXPECT_TRUE(f.oblique);
        const double voxel = 20.0 / 8;
        std::istringstream in(out);
        int c, r, s, lines = 0;
        double value, x, y, z, worst = 0;
        while (in >> c >> r >> s >> value >> x >> y >> z) {
            ++lines;
            ASSERT_EQ(map.at(s, r, c), (float)value) << c << " " << r << " " << s;
            const Vec3 p = mapFramePosition(f, c, r, s);
            const double d = std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (p.z - z) * (p.z - z));
            if (d > worst) worst = d;
        }
        EXPECT_EQ(lines, map.header.nx * map.header.ny * map.header.nz);
        EXPECT_LT(worst, 0.1 * voxel);
    }
}

// An oblique cell turns the steps of the axes the axis order names; a right-angled one, or
// angles that describe no cell, keep each index on its own axis.
TEST(MapFrame, TheCellAnglesTurnTheStepsOnlyWhenTheyAreNotAllRight) {
    struct Case {
        const char* what;
        float alpha, beta, gamma;
        bool oblique;
    } cases[] = {
        {"right angles", 90.0f, 90.0f, 90.0f, false},
        {"angles 0 (unset)", 0.0f, 0.0f, 0.0f, false},
        {"no volume", 120.0f, 120.0f, 120.0f, false},
        {"monoclinic", 90.0f, 101.5f, 90.0f, true},
        {"triclinic", 80.0f, 95.0f, 110.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int orders[2][3] = {{1, 2, 3}, {3, 1, 2}};
        for (const auto& order : orders) {
            MrcHeader h = header(4, 6, 8, order[0], order[1], order[2]);
            h.alpha = c.alpha;
            h.beta = c.beta;
            h.gamma = c.gamma;
            const MapFrame f = mapFrameOf(h);
            EXPECT_EQ(f.oblique, c.oblique);
            const double kPi = 4.0 * std::atan(1.0);
            const double ca = std::cos(c.alpha * kPi / 180), cb = std::cos(c.beta * kPi / 180);
            const double cg = std::cos(c.gamma * kPi / 180);
            // Steps along x, y, z: lengths the voxel sizes, angles between them the cell's.
            Vec3 along[3];
            for (int k = 0; k < 3; ++k) {
                const Vec3 o = mapFramePosition(f, 0, 0, 0);
                const Vec3 p = mapFramePosition(f, k == 0, k == 1, k == 2);
                along[order[k] - 1] = Vec3{p.x - o.x, p.y - o.y, p.z - o.z};
            }
            auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
            const double size[3] = {0.5, 0.25, 0.5};
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(std::sqrt(dot(along[a], along[a])), size[a], 1e-12);
            const double cosines[3] = {c.oblique ? ca : 0.0, c.oblique ? cb : 0.0, c.oblique ? cg : 0.0};
            EXPECT_NEAR(dot(along[1], along[2]) / (size[1] * size[2]), cosines[0], 1e-9) << "alpha";
            EXPECT_NEAR(dot(along[0], along[2]) / (size[0] * size[2]), cosines[1], 1e-9) << "beta";
            EXPECT_NEAR(dot(along[0], along[1]) / (size[0] * size[1]), cosines[2], 1e-9) << "gamma";
            if (!c.oblique) {
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ((&along[a].x)[a], size[a]);  // each index on its own axis, exactly
            }
        }
    }
}

}  // namespace
