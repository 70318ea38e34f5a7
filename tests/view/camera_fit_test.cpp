// The opening fit without a window: a stray atom far off is left out and the camera looks at
// the rest; without one the fit is the plain fit about the scene origin.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "view/camera_fit.h"
#include "view/scene_renderer.h"

namespace {

// Lattice points within `radius` of `centre`, `step` apart (scene units).
std::vector<Vec3> ballOfPoints(Vec3 centre, double radius, double step) {
    std::vector<Vec3> points;
    const int n = (int)(radius / step);
    for (int x = -n; x <= n; ++x)
        for (int y = -n; y <= n; ++y)
            for (int z = -n; z <= n; ++z)
                if (step * step * (x * x + y * y + z * z) <= radius * radius)
                    points.push_back(Vec3{centre.x + step * x, centre.y + step * y, centre.z + step * z});
    return points;
}

std::vector<Vec3> shifted(std::vector<Vec3> points, Vec3 by) {
    for (Vec3& p : points) p = Vec3{p.x - by.x, p.y - by.y, p.z - by.z};
    return points;
}

struct Camera {
    Mat3 r;
    Camera() {
        const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        cameraRotation(0, identity, r);
    }
    float plainZ(const std::vector<Vec3>& points) const {
        return fittedCameraZ(cameraDistanceToShow(points, 0.6, r, 4.0 / 3.0, 0.0f, 0.0f));
    }
    CameraFit fit(const FitPoints& points) const { return fitCamera(points, 0.6, r, 4.0 / 3.0, 0.0f, 0.0f); }
};

}  // namespace

TEST(CameraFit, WithoutStrayAtomsTheFitIsThePlainOne) {
    const Camera camera;
    // A structure off the scene origin that needs more than the default distance, with map
    // corners far off (corners are never left out).
    FitPoints points;
    points.atoms = ballOfPoints(Vec3{3, -2, 1}, 20.0, 1.0);
    const CameraFit alone = camera.fit(points);
    EXPECT_EQ(alone.leftOut, 0u);
    EXPECT_EQ(alone.centre.x, 0.0);
    EXPECT_EQ(alone.centre.y, 0.0);
    EXPECT_EQ(alone.centre.z, 0.0);
    EXPECT_EQ(alone.cameraZ, camera.plainZ(points.atoms));
    EXPECT_LT(alone.cameraZ, kDefaultCameraZ);

    for (int k = 0; k < 8; ++k)
        points.corners.push_back(Vec3{k & 1 ? 400.0 : -400.0, k & 2 ? 400.0 : -400.0, k & 4 ? 400.0 : -400.0});
    std::vector<Vec3> all = points.atoms;
    all.insert(all.end(), points.corners.begin(), points.corners.end());
    const CameraFit withMap = camera.fit(points);
    EXPECT_EQ(withMap.leftOut, 0u);
    EXPECT_EQ(withMap.centre.x, 0.0);
    EXPECT_EQ(withMap.cameraZ, camera.plainZ(all));

    // Nothing loaded: the default camera.
    const CameraFit none = camera.fit(FitPoints{});
    EXPECT_EQ(none.cameraZ, kDefaultCameraZ);
    EXPECT_EQ(none.leftOut, 0u);
}

TEST(CameraFit, AStrayAtomIsLeftOutAndTheCameraLooksAtTheRest) {
    const Camera camera;
    struct Case {
        const char* what;
        double radius;  // of the structure, scene units
        float bulkZ;    // the camera z of the structure alone about its own centre, 0: plain fit
    };
    // 9,000 A from the structure is 2,700 scene units.
    const Case cases[] = {{"large structure", 20.0, 0.0f}, {"small structure", 2.0, kDefaultCameraZ}};
    for (const Case& c : cases) {
        const Vec3 centre{5, 4, -3};
        FitPoints points;
        points.atoms = ballOfPoints(centre, c.radius, c.radius / 10.0);
        const std::vector<Vec3> bulk = points.atoms;
        points.atoms.insert(points.atoms.begin() + 7, Vec3{2700, 0, 0});
        const CameraFit fit = camera.fit(points);
        EXPECT_EQ(fit.leftOut, 1u) << c.what;
        EXPECT_NEAR(fit.centre.x, centre.x, 1e-9) << c.what;
        EXPECT_NEAR(fit.centre.y, centre.y, 1e-9) << c.what;
        EXPECT_NEAR(fit.centre.z, centre.z, 1e-9) << c.what;
        const float expected = c.bulkZ != 0.0f ? c.bulkZ : camera.plainZ(shifted(bulk, centre));
        EXPECT_FLOAT_EQ(fit.cameraZ, expected) << c.what;
        EXPECT_GT(fit.cameraZ, -100.0f) << c.what;
    }
}
