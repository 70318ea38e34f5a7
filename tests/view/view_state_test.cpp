// The view state and data without a window: the keys of the cached items against each kind of
// change, a builder and the camera fit run from them, the fit parameters Save Para writes.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/test_support.h"
#include "tests/view/scene_test_molecule.h"
#include "view/camera_fit.h"
#include "view/scene_builders.h"

namespace {

struct Plain {
    ViewState state;
    std::unique_ptr<ViewData> data = std::make_unique<ViewData>();

    void loadStructure(Molecule& m) {
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(0, -1, 3);
        m.detectBonds(-1, -1);
        ASSERT_TRUE(m.ensureSpline());
        m.applyColorScheme(ColorScheme::Group);
    }
};

// Each kind of change rebuilds the items built from what it changed and no other: a region
// move (coordinates) keeps the surface and the fit-set cartoons, a recolouring keeps the map.
TEST(ViewState, KeysFollowOnlyTheChangesOfWhatTheItemReads) {
    Plain p;
    const Molecule& m = p.data->model;
    const Molecule& fit = p.data->fitModels[0];
    struct Keys {
        CacheKey atoms, spline, surface, map, meshFile;
    };
    auto keys = [&] {
        return Keys{atomStyleKey(p.state, m), splineKey(p.state, fit),
                    surfaceKey(p.state, *p.data, SurfaceItem::Translucent), mapKey(p.state, *p.data),
                    meshFileKey(p.state, *p.data)};
    };
    struct Case {
        unsigned change;
        bool atoms, spline, surface, map, meshFile;  // the key changes
    } cases[] = {
        {SceneChange::Coordinates, true, false, false, false, false},
        {SceneChange::Structure, true, true, true, false, false},
        {SceneChange::Colours, true, true, true, false, false},
        {SceneChange::Surface, false, false, true, true, true},
        {SceneChange::Map, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const Keys before = keys();
        p.state.sceneChanged(c.change);
        const Keys after = keys();
        EXPECT_EQ(after.atoms != before.atoms, c.atoms);
        EXPECT_EQ(after.spline != before.spline, c.spline);
        EXPECT_EQ(after.surface != before.surface, c.surface);
        EXPECT_EQ(after.map != before.map, c.map);
        EXPECT_EQ(after.meshFile != before.meshFile, c.meshFile);
    }
    // A style or an option that no geometry depends on keeps every key.
    const Keys before = keys();
    p.state.renderStyle = RenderStyle::Spacefill;
    p.state.showAxis = true;
    p.state.cameraZ = -50.0f;
    const Keys after = keys();
    EXPECT_TRUE(after.atoms == before.atoms && after.spline == before.spline &&
                after.surface == before.surface && after.map == before.map &&
                after.meshFile == before.meshFile);
}

// The Cartoon and Strands of a fit-set model built from the data alone: triangles and line
// pairs over shared vertices; nothing without a spline.
TEST(ViewState, ABuilderRunsFromTheDataWithoutAWindow) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Plain p;
    Molecule& m = p.data->fitModels[2];
    p.loadStructure(m);
    if (::testing::Test::HasFatalFailure()) return;
    MeshArrays cartoon;
    buildSplineArrays(RenderStyle::Cartoon, m, cartoon);
    // Four faces of two triangles per sub-sample, six sub-samples per interval, 75 intervals.
    EXPECT_GE(cartoon.indexCount(), 24u * 6 * 75);
    EXPECT_EQ(cartoon.indexCount() % 3, 0u);
    EXPECT_LT(cartoon.vertexCount(), cartoon.indexCount());  // corners are shared

    MeshArrays strands;
    buildSplineArrays(RenderStyle::Strands, m, strands);
    EXPECT_EQ(strands.indexCount() % 2, 0u);
    EXPECT_GT(strands.indexCount(), 0u);

    MeshArrays none;
    buildSplineArrays(RenderStyle::Cartoon, p.data->fitModels[3], none);
    EXPECT_EQ(none.indexCount(), 0u);
}

// The camera fit reads the mode, the fit transforms and the camera from the state: a fit-set
// model shifted far along x takes the camera back to show it; without loaded data the
// camera keeps its place.
TEST(ViewState, CameraFitRunsFromTheStateWithoutAWindow) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Plain p;
    p.loadStructure(p.data->fitModels[0]);
    if (::testing::Test::HasFatalFailure()) return;

    p.state.cameraZ = -7.0f;
    fitCameraToLoadedData(p.state, *p.data, 4.0 / 3.0);
    EXPECT_EQ(p.state.cameraZ, -7.0f) << "nothing is loaded in the state's mode";

    p.state.dataMode = DataMode::FitSet;
    p.state.fitModelCount = 1;
    fitCameraToLoadedData(p.state, *p.data, 4.0 / 3.0);
    const float near = p.state.cameraZ;
    EXPECT_LE(near, kDefaultCameraZ);

    p.state.fitShift[0][0] = 300.0f;
    fitCameraToLoadedData(p.state, *p.data, 4.0 / 3.0);
    EXPECT_LT(p.state.cameraZ, near - 50.0f);
    // Every atom lies in the fitted view, as the points of the data place it.
    Mat3 r;
    cameraRotation(p.state.spinAngle, p.state.trackballQuat, r);
    const FitPoints points = loadedDataScenePoints(p.state, *p.data);
    ASSERT_EQ(points.atoms.size(), (size_t)p.data->fitModels[0].atomCount);
    EXPECT_LE(cameraDistanceToShow(points.atoms, 0.0, r, 4.0 / 3.0, 0.0f, 0.0f), -p.state.cameraZ);
}

// Unsaved fit parameters are those of the slots Save Para writes: slot 0 of a main
// structure, the loaded slots of a fit set; a change elsewhere loses no work.
TEST(ViewState, FitParametersUnsavedOnlyInTheSlotsSaveParaWrites) {
    Plain p;
    EXPECT_EQ(fitParameterSlots(p.state, *p.data), 0);
    p.state.fitShift[0][0] = 1.0f;
    EXPECT_FALSE(fitParametersUnsaved(p.state, *p.data)) << "nothing loaded";

    scenetest::fill(p.data->fitModels[0], {{0, 0, 0, 1, 200, 200, 200}}, {0});
    p.state.fitModelCount = 3;
    EXPECT_EQ(fitParameterSlots(p.state, *p.data), 3);
    EXPECT_TRUE(fitParametersUnsaved(p.state, *p.data));
    p.state.markFitParametersSaved();
    EXPECT_FALSE(fitParametersUnsaved(p.state, *p.data));
    p.state.fitRotation[2][1] = 90.0f;
    EXPECT_TRUE(fitParametersUnsaved(p.state, *p.data));
    p.state.markFitParametersSaved();
    p.state.fitRotation[3][1] = 90.0f;  // beyond the set
    EXPECT_FALSE(fitParametersUnsaved(p.state, *p.data));

    // A main structure: slot 0 alone.
    scenetest::fill(p.data->model, {{0, 0, 0, 1, 200, 200, 200}}, {0});
    EXPECT_EQ(fitParameterSlots(p.state, *p.data), 1);
    p.state.fitShift[1][2] = 5.0f;
    EXPECT_FALSE(fitParametersUnsaved(p.state, *p.data));
    p.state.fitShift[0][2] = 5.0f;
    EXPECT_TRUE(fitParametersUnsaved(p.state, *p.data));
}

}  // namespace
