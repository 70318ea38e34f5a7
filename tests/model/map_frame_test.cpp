// Where the voxels of a density map lie in Angstrom: voxel size, axis order and start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/map_frame.h"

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

}  // namespace
