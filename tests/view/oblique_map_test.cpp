// The map drawing places the voxels of a map with an oblique cell where the map's frame puts
// them: with a structure in A (at the scene scale, centred), without one along the cell axes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/density_map.h"
#include "model/map_frame.h"
#include "view/surface_rules.h"

namespace {

// A monoclinic map header (beta 101.5 degrees) of 8 x 10 x 12 voxels starting at (2, 2, 3).
void monoclinic(DensityMap& m, int mapC, int mapR, int mapS) {
    std::memset(&m.header, 0, sizeof m.header);
    MrcHeader& h = m.header;
    h.nx = 8;
    h.ny = 10;
    h.nz = 12;
    h.mode = 2;
    h.nxStart = 2;
    h.nyStart = 2;
    h.nzStart = 3;
    h.mx = 16;
    h.my = 20;
    h.mz = 24;
    h.cellA = 40.0f;
    h.cellB = 50.0f;
    h.cellC = 60.0f;
    h.alpha = 90.0f;
    h.beta = 101.5f;
    h.gamma = 90.0f;
    h.mapC = mapC;
    h.mapR = mapR;
    h.mapS = mapS;
    m.maxDimension = 12;
}

double distance(Vec3 a, Vec3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

Vec3 minus(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(ObliqueMapDrawing, VoxelsAreDrawnWhereTheFramePutsThem) {
    const int orders[][3] = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0] * 100 + order[1] * 10 + order[2]);
        DensityMap map;
        monoclinic(map, order[0], order[1], order[2]);
        const MapFrame f = mapFrameOf(map.header);
        ASSERT_TRUE(f.oblique);
        for (int step : {1, 2}) {
            const MapTransform t = mapTransformOf(map, step, true);
            const Vec3 centre = mapFrameCentre(f);
            double worst = 0;
            for (int c = 0; c < 8; c += step)
                for (int r = 0; r < 10; r += step)
                    for (int s = 0; s < 12; s += step) {
                        const Vec3 q = mapScenePoint(t, Vec3{(double)(c / step), (double)(r / step), (double)(s / step)});
                        const Vec3 drawn{q.x / 0.3 + centre.x, q.y / 0.3 + centre.y, q.z / 0.3 + centre.z};
                        const double d = distance(drawn, mapFramePosition(f, c, r, s));
                        if (d > worst) worst = d;
                    }
            EXPECT_LT(worst, 1e-3) << "step " << step;
        }
        // Without a structure the index grid is scaled uniformly along the cell axes: the
        // steps along x and z keep the cell's angle beta.
        const MapTransform t = mapTransformOf(map, 1, false);
        Vec3 along[3];
        const Vec3 o = mapScenePoint(t, Vec3{0, 0, 0});
        for (int k = 0; k < 3; ++k)
            along[order[k] - 1] = minus(mapScenePoint(t, Vec3{(double)(k == 0), (double)(k == 1), (double)(k == 2)}), o);
        const double lx = std::sqrt(dot(along[0], along[0])), lz = std::sqrt(dot(along[2], along[2]));
        EXPECT_NEAR(lx, lz, 1e-6);
        EXPECT_NEAR(dot(along[0], along[2]) / (lx * lz), std::cos(101.5 * 4.0 * std::atan(1.0) / 180.0), 1e-6);
        EXPECT_NEAR(dot(along[0], along[1]), 0.0, 1e-6);
        // The grid's centre stays at the scene origin.
        const Vec3 mid = mapScenePoint(t, Vec3{4, 5, 6});
        EXPECT_NEAR(distance(mid, Vec3{0, 0, 0}), 0.0, 1e-5);
        EXPECT_EQ(t.mirrored, mapFrameMirrored(f));
    }
}

}  // namespace
