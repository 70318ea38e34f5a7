// The camera on opening: a structure that fits at the starting distance keeps it; a larger
// structure, a map and a turned scene start far enough back to be seen whole, as the real GL
// camera of the view projects them.
#include <gtest/gtest.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_support.h"
#include "view/camera_fit.h"
#include "view/scene_renderer.h"
#include "view/surface_rules.h"
#include "view/trackball.h"

namespace {

// The ATOM lines of a PDB text repeated `copies` times on a grid `spacing` A apart (three
// across, three deep, then upwards), each copy's chains under letters of their own.
std::string tiledAtoms(const std::string& pdb, int copies, double spacing) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::string> atoms;
    size_t pos = 0;
    while (pos < pdb.size()) {
        size_t end = pdb.find('\n', pos);
        if (end == std::string::npos) end = pdb.size();
        std::string line = pdb.substr(pos, end - pos);
        if (line.compare(0, 6, "ATOM  ") == 0 && line.size() >= 54) atoms.push_back(line);
        pos = end + 1;
    }
    std::string out;
    for (int k = 0; k < copies; ++k) {
        const double off[3] = {spacing * (k % 3), spacing * ((k / 3) % 3), spacing * (k / 9)};
        for (const std::string& a : atoms) {
            std::string line = a;
            const int chain = line[21] >= 'A' && line[21] <= 'Z' ? line[21] - 'A' : 0;
            line[21] = letters[(k * 4 + chain) % (sizeof letters - 1)];
            char xyz[32];
            std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", std::atof(a.substr(30, 8).c_str()) + off[0],
                          std::atof(a.substr(38, 8).c_str()) + off[1],
                          std::atof(a.substr(46, 8).c_str()) + off[2]);
            line.replace(30, 24, xyz);
            out += line + "\n";
        }
    }
    return out + "END\n";
}

// Where the view's GL camera puts scene points: all inside the window and in front of the
// near plane, and the share of the window's width and height that they span.
struct Projection {
    bool allInside = true;
    double spanX = 0.0, spanY = 0.0;
};

// A painted frame: the share of its pixels that are not black, and how many of those lie on
// the window's edge.
struct Picture {
    double drawnShare = 0.0;
    int edgePixels = 0;
};

class CameraFitTest : public MainWindowTest {
protected:
    Projection project(const std::vector<Vec3>& scenePoints) {
        EXPECT_TRUE(canvas->makeCurrent());
        float dir[3];
        canvas->loadCamera(dir);
        GLdouble modelview[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        Projection p;
        double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
        for (const Vec3& q : scenePoints) {
            GLdouble wx, wy, wz;
            gluProject(q.x, q.y, q.z, modelview, projection, viewport, &wx, &wy, &wz);
            const bool inside = wx >= viewport[0] && wx <= viewport[0] + viewport[2] &&
                                wy >= viewport[1] && wy <= viewport[1] + viewport[3] && wz >= 0.0 &&
                                wz <= 1.0;
            if (!inside) p.allInside = false;
            lo[0] = std::min(lo[0], wx), hi[0] = std::max(hi[0], wx);
            lo[1] = std::min(lo[1], wy), hi[1] = std::max(hi[1], wy);
        }
        p.spanX = (hi[0] - lo[0]) / viewport[2];
        p.spanY = (hi[1] - lo[1]) / viewport[3];
        return p;
    }

    Picture paint() {
        Picture picture;
        EXPECT_TRUE(canvas->renderFrame(false));
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        const int w = vp[2], h = vp[3];
        std::vector<unsigned char> rgb((size_t)w * h * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        int drawn = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* px = &rgb[((size_t)y * w + x) * 3];
                if (px[0] + px[1] + px[2] == 0) continue;
                ++drawn;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) ++picture.edgePixels;
            }
        picture.drawnShare = (double)drawn / ((double)w * h);
        return picture;
    }

    // Every atom of the main structure where the renderer draws it.
    std::vector<Vec3> atomScenePoints() {
        const Molecule& m = canvas->model;
        const SceneTransform t = mainTransformOf(*canvas);
        std::vector<Vec3> points;
        for (int a = 0; a < m.atomCount; ++a)
            points.push_back(scenePoint(t, Vec3{m.atoms[a].x, m.atoms[a].y, m.atoms[a].z}));
        return points;
    }

    testsupport::TempDir dir;
};

TEST_F(CameraFitTest, CameraRotationIsTheRotationThePaintLoads) {
    canvas->panX = 3.0f;
    canvas->panY = -2.0f;
    canvas->cameraZ = -57.0f;
    canvas->spinAngle = 40;
    dragRotation(canvas->trackballQuat, 0.1f, -0.3f, 0.5f, 0.2f);
    ASSERT_TRUE(canvas->makeCurrent());
    float dir[3];
    canvas->loadCamera(dir);
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    Mat3 r;
    cameraRotation(canvas->spinAngle, canvas->trackballQuat, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[3 * i + j], m[4 * j + i], 1e-5) << i << "," << j;
    EXPECT_NEAR(m[12], 3.0, 1e-6);
    EXPECT_NEAR(m[13], -2.0, 1e-6);
    EXPECT_NEAR(m[14], -57.0, 1e-6);
}

TEST_F(CameraFitTest, ASmallStructureKeepsTheStartingDistance) {
    frame->openFileByName(dir.write("small.pdb", testsupport::readFile(testsupport::testData("app_two_chains.pdb"))));
    ASSERT_GT(canvas->model.atomCount, 0);
    EXPECT_EQ(canvas->cameraZ, kDefaultCameraZ);
    EXPECT_TRUE(project(atomScenePoints()).allInside);

    // A zoom of the user's is not carried over to the next structure.
    sendCommand(frame, ID_CLOSE);
    canvas->cameraZ = -300.0f;
    frame->openFileByName(dir.file("small.pdb"));
    EXPECT_EQ(canvas->cameraZ, kDefaultCameraZ);
}

TEST_F(CameraFitTest, AMidSizeProteinStartsFarEnoughBackToBeSeenWhole) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    // Too close at the starting distance.
    frame->openFileByName(wxString(testsupport::sharedData("3o21.pdb")));
    ASSERT_GT(canvas->model.atomCount, 12000);
    EXPECT_LT(canvas->cameraZ, kDefaultCameraZ);
    const Projection p = project(atomScenePoints());
    EXPECT_TRUE(p.allInside);
    EXPECT_GT(std::max(p.spanX, p.spanY), 0.6) << "farther back than needed";

    // The picture: the structure drawn, and nothing of it on the window's edge.
    const Picture picture = paint();
    EXPECT_GT(picture.drawnShare, 0.05);
    EXPECT_EQ(picture.edgePixels, 0);
}

TEST_F(CameraFitTest, AStrayAtomFarOffIsLeftOutOfViewAndTheStructureFitted) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    const std::string pdb = testsupport::readFile(testsupport::sharedData("3o21.pdb"));
    frame->openFileByName(dir.write("plain.pdb", pdb));
    const float plainZ = canvas->cameraZ;
    const int plainAtoms = canvas->model.atomCount;
    sendCommand(frame, ID_CLOSE);

    // One water 9,000 A from the rest.
    const size_t last = pdb.rfind("\nHETATM") + 1;
    std::string stray = pdb.substr(last, pdb.find('\n', last) - last);
    stray.replace(22, 4, " 999");
    char xyz[32];
    std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", 9000.0, -30.0, -20.0);
    stray.replace(30, 24, xyz);
    frame->openFileByName(dir.write("stray.pdb", pdb.substr(0, pdb.find('\n', last) + 1) + stray + "\nEND\n"));
    ASSERT_EQ(canvas->model.atomCount, plainAtoms + 1);
    EXPECT_NEAR(canvas->cameraZ, plainZ, 0.01 * std::fabs(plainZ));
    std::vector<Vec3> atoms = atomScenePoints();
    const Vec3 strayPoint = atoms.back();
    atoms.pop_back();
    EXPECT_TRUE(project(atoms).allInside);
    EXPECT_FALSE(project({strayPoint}).allInside);

    // The picture shows the structure whole, also turned by the trackball: the camera turns
    // about the middle of the structure, not about the far-off box centre.
    const Picture picture = paint();
    EXPECT_GT(picture.drawnShare, 0.05);
    EXPECT_EQ(picture.edgePixels, 0);
    dragRotation(canvas->trackballQuat, 0.0f, 0.0f, 0.5f, 0.3f);
    EXPECT_GT(paint().drawnShare, 0.05);

    // The next structure is looked at from the scene origin again.
    sendCommand(frame, ID_CLOSE);
    frame->openFileByName(dir.file("plain.pdb"));
    EXPECT_EQ(canvas->cameraCentre.x, 0.0);
    EXPECT_EQ(canvas->cameraCentre.y, 0.0);
    EXPECT_EQ(canvas->cameraCentre.z, 0.0);
}

TEST_F(CameraFitTest, TheStartUpFileIsFittedToTheWindowItOpensIn) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    frame->Destroy();
    processIdle();
    start({"quorin", wxString(testsupport::sharedData("3o21.pdb"))});
    ASSERT_GT(canvas->model.atomCount, 12000);
    processIdle();
    const float atStart = canvas->cameraZ;
    EXPECT_LT(atStart, kDefaultCameraZ);
    fitCameraToLoadedData(*canvas);  // the same fit in the window as it is now
    EXPECT_NEAR(atStart, canvas->cameraZ, 0.01 * std::fabs(canvas->cameraZ));
    EXPECT_TRUE(project(atomScenePoints()).allInside);
}

TEST_F(CameraFitTest, ARibosomeSizedStructureInATurnedSceneIsSeenWholeFromOutside) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    dragRotation(canvas->trackballQuat, 0.0f, 0.0f, 0.6f, 0.4f);
    const std::string atoms = tiledAtoms(testsupport::readFile(testsupport::sharedData("3o21.pdb")), 14, 95.0);
    frame->openFileByName(dir.write("tiled.pdb", atoms));
    ASSERT_GT(canvas->model.atomCount, 165000);
    const Projection p = project(atomScenePoints());
    EXPECT_TRUE(p.allInside) << "cameraZ " << canvas->cameraZ;
    EXPECT_GT(std::max(p.spanX, p.spanY), 0.5);
}

TEST_F(CameraFitTest, AMapAloneIsSeenWhole) {
    frame->openFileByName(dir.write("map.mrc", mrcBytes(24)));
    ASSERT_TRUE(canvas->densityMap.loaded());
    const MapTransform t = mapTransformOf(canvas->densityMap, canvas->surface.emStep, false);
    const double n = 24.0 / mapPointStep(canvas->surface.emStep);
    std::vector<Vec3> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back(mapScenePoint(t, Vec3{k & 1 ? n : 0.0, k & 2 ? n : 0.0, k & 4 ? n : 0.0}));
    const Projection p = project(corners);
    EXPECT_TRUE(p.allInside) << "cameraZ " << canvas->cameraZ;
    EXPECT_GT(std::max(p.spanX, p.spanY), 0.6);
}

TEST(CameraDistance, ThePointsLieOnTheFrustumAtTheDistanceFound) {
    Mat3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double t = kFitWindowShare * std::tan(17.5 * 4.0 * std::atan(1.0) / 180.0);
    // A point 10 up at depth 0 needs 10 / tan(17.5 degrees) (with the margin); 10 across with
    // aspect 2 half that.
    EXPECT_NEAR(cameraDistanceToShow({Vec3{0, 10, 0}}, 0.0, identity, 1.0, 0, 0), 10.0 / t, 1e-4);
    EXPECT_NEAR(cameraDistanceToShow({Vec3{10, 0, 0}}, 0.0, identity, 2.0, 0, 0), 5.0 / t, 1e-4);
    // A point nearer the eye needs that much more; the pan counts as an offset.
    EXPECT_NEAR(cameraDistanceToShow({Vec3{0, 10, 4}}, 0.0, identity, 1.0, 0, 0), 4.0 + 10.0 / t, 1e-4);
    EXPECT_NEAR(cameraDistanceToShow({Vec3{0, 10, 0}}, 0.0, identity, 1.0, 0, 5), 15.0 / t, 1e-4);
    EXPECT_NEAR(cameraDistanceToShow({Vec3{0, 10, 0}}, 0.0, identity, 1.0, 0, -5), 5.0 / t, 1e-4);
    // At least the near plane in front of a point on the axis; nothing for no points; an
    // unusable aspect is taken as square.
    EXPECT_NEAR(cameraDistanceToShow({Vec3{0, 0, 3}}, 0.0, identity, 1.0, 0, 0), 4.0, 1e-9);
    EXPECT_EQ(cameraDistanceToShow({}, 0.0, identity, 1.0, 0, 0), 0.0);
    EXPECT_NEAR(cameraDistanceToShow({Vec3{10, 0, 0}}, 0.0, identity, 0.0, 0, 0), 10.0 / t, 1e-4);
    // A sphere about the origin touches the side planes: its radius over the sine of the
    // half-angle.
    EXPECT_NEAR(cameraDistanceToShow({Vec3{0, 0, 0}}, 2.0, identity, 1.0, 0, 0),
                2.0 / std::sin(std::atan(t)), 1e-4);

    EXPECT_EQ(fittedCameraZ(5.0), kDefaultCameraZ);
    EXPECT_EQ(fittedCameraZ(20.0), kDefaultCameraZ);
    EXPECT_EQ(fittedCameraZ(123.5), -123.5f);
    EXPECT_EQ(fittedCameraZ(NAN), kDefaultCameraZ);
    EXPECT_EQ(fittedCameraZ(3e7), -(float)kMaxFitDistance);
}

}  // namespace
