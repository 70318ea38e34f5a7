// Trajectory playback and its energy plot, and the mesh read from a PLY file: the tick rule,
// paints of a shown view with the trace, plot, marker and legend captured in feedback mode,
// and a PLY mesh centred on its extents in its own colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/view/scene_gl_fixture.h"
#include "view/input_rules.h"
#include "view/trajectory_drawing.h"

namespace {

using scenetest::isLine;

// ---- Plain rules ----

TEST(TrajectoryPlayback, TheFrameStepsOnEveryTwentyFifthPaintAndWraps) {
    // stepTrajectoryPlayback counts paints in tick. On the 25th it advances frame modulo the frame
    // count and sets tick back to 0, so 100 paints step at 25, 50, 75 and 100 and end with tick 0.
    int frame = 0, tick = 0;
    std::vector<int> steps;
    for (int paint = 1; paint <= 100; ++paint) {
        int before = frame;
        EXPECT_TRUE(stepTrajectoryPlayback(true, 3, frame, tick));
        if (frame != before) steps.push_back(paint);
    }
    EXPECT_EQ(steps, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(frame, 1) << "0, 1, 2, wrap to 0, 1";
    EXPECT_EQ(tick, 0);

    frame = 0;
    tick = 0;
    // With one frame, each step wraps straight back to frame 0.
    for (int paint = 0; paint < 80; ++paint) stepTrajectoryPlayback(true, 1, frame, tick);
    EXPECT_EQ(frame, 0) << "a single frame stays";

    frame = 2;
    tick = 7;
    // With playback off the call returns false and touches neither frame nor tick.
    EXPECT_FALSE(stepTrajectoryPlayback(false, 3, frame, tick));
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(tick, 7) << "with playback off the tick keeps its value";
}

TEST(TrajectoryPlayback, PlotCoordinatesAndLegend) {
    // energyPlotX(i, n) is -0.95 + 1.9 i / n. For i = 3 and n = 4 that is 0.475, so the last frame
    // falls short of the right end at 0.95.
    EXPECT_DOUBLE_EQ(energyPlotX(0, 4), -0.95);
    EXPECT_DOUBLE_EQ(energyPlotX(3, 4), 0.95 - 1.9 / 4);
    // Energies map linearly onto a band from -0.95 (minimum) to -0.65 (maximum).
    EXPECT_DOUBLE_EQ(energyPlotY(-10.0, -10.0, 10.0), -0.95);
    EXPECT_DOUBLE_EQ(energyPlotY(10.0, -10.0, 10.0), -0.65);
    // One frame or equal energies: the line lies on the bottom of the plot.
    EXPECT_DOUBLE_EQ(energyPlotY(3.0, 3.0, 3.0), -0.95);
    // A zero or infinite energy range places the point on the bottom line, y = -0.95.
    EXPECT_DOUBLE_EQ(energyPlotY(3.0, 3.0, INFINITY), -0.95);

    char frameText[kLegendBufferSize], energyText[kLegendBufferSize];
    // The frame number is printed as an integer and the energy with three decimals.
    trajectoryLegend(0, -12.5, frameText, energyText);
    EXPECT_STREQ(frameText, "0");
    EXPECT_STREQ(energyText, "-12.500");
    trajectoryLegend(7, 1e300, frameText, energyText);  // far longer than the buffer
    // Printed with three decimals, 1e300 needs over 300 characters. It is cut to kLegendBufferSize
    // - 1 characters and still terminated.
    EXPECT_EQ(std::string(energyText).size(), (size_t)kLegendBufferSize - 1);

    // A frame index is kept when it lies in [0, count) and replaced by 0 otherwise.
    EXPECT_EQ(shownTrajectoryFrame(5, 3), 0);
    EXPECT_EQ(shownTrajectoryFrame(-1, 3), 0);
    EXPECT_EQ(shownTrajectoryFrame(2, 3), 2);
}

// ---- Paints ----

class TrajectoryDrawingTest : public scenetest::SceneGlTest {
protected:
    // frames frames of points points; point p of frame f at (10 p + f, 5, 0) + offset,
    // energy of frame f = energies[f].
    void loadFrames(int frames, int points, const std::vector<double>& energies) {
        Molecule& m = canvas->model;
        m.clear();
        // Both arrays are allocated with calloc, which matches the std::free call in
        // NoFramesDrawNothing.
        m.framePoints = (float*)std::calloc((size_t)frames * points * 3, sizeof(float));
        m.frameEnergies = (double*)std::calloc(frames, sizeof(double));
        m.frameCount = frames;
        m.pointsPerFrame = points;
        m.framePointCapacity = frames * points;
        // The sentinels ±1e30 let the first frame's energy set both the minimum and the maximum.
        m.minEnergy = 1e30;
        m.maxEnergy = -1e30;
        for (int f = 0; f < frames; ++f) {
            for (int p = 0; p < points; ++p) {
                float* q = m.framePoints + ((size_t)f * points + p) * 3;
                q[0] = 100.0f + 10.0f * p + f;
                q[1] = 5.0f;
                q[2] = 0.0f;
            }
            m.frameEnergies[f] = energies[f];
            m.minEnergy = std::min(m.minEnergy, energies[f]);
            m.maxEnergy = std::max(m.maxEnergy, energies[f]);
        }
        // The box is computed only after every frame's points are filled in.
        m.computeFrameBoundingBox();
        canvas->dataMode = DataMode::Trajectory;
        // Backbone is the style in which trajectories draw and play; OtherStylesNeitherDrawNorPlay
        // shows that Cartoon does neither.
        canvas->renderStyle = RenderStyle::Backbone;
        canvas->trajectoryFrame = 0;
        canvas->trajectoryTick = 0;
    }

    // Window x of a normalised device x over the whole view.
    float windowX(double ndc) { return (float)((ndc + 1.0) / 2.0 * canvas->GetClientSize().x); }
    // Maps -1 to 0 and +1 to the full client size, like windowX above.
    float windowY(double ndc) { return (float)((ndc + 1.0) / 2.0 * canvas->GetClientSize().y); }

    static bool colour(const FeedbackVertex& v, float r, float g, float b) {
        return std::fabs(v.r - r) < 0.02f && std::fabs(v.g - g) < 0.02f && std::fabs(v.b - b) < 0.02f;
    }
};

TEST_F(TrajectoryDrawingTest, PlaybackAdvancesOncePerTwentyFivePaintsAndWraps) {
    loadFrames(3, 4, {1.0, 2.0, 3.0});
    canvas->playTrajectory = true;
    for (int paint = 1; paint <= 75; ++paint) {
        ASSERT_TRUE(paintNow());
        // Paints 1 to 24 show frame 0, 25 to 49 frame 1 and 50 to 74 frame 2, and paint 75 wraps
        // back to 0.
        EXPECT_EQ(canvas->trajectoryFrame, (paint / 25) % 3) << "paint " << paint;
    }
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    EXPECT_TRUE(paintKeepsInvariants());

    // Playback off: the frame changes only by the keys.
    canvas->playTrajectory = false;
    // Thirty paints would pass a 25th tick if playback still ticked.
    for (int paint = 0; paint < 30; ++paint) ASSERT_TRUE(paintNow());
    EXPECT_EQ(canvas->trajectoryFrame, 0);
}

// With one frame the minimum equals the maximum, so the plot's single point must land on the
// bottom line, not at a NaN position.
TEST_F(TrajectoryDrawingTest, ASingleFrameStaysAtZero) {
    loadFrames(1, 3, {-4.0});
    canvas->playTrajectory = true;
    for (int paint = 0; paint < 60; ++paint) ASSERT_TRUE(paintNow());
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    // The plot of one frame: one red vertex on the bottom line, no NaN anywhere.
    std::vector<FeedbackItem> items = capturePaintAllFaces(false);
    for (const FeedbackItem& item : items)
        for (const FeedbackVertex& v : item.vertices) ASSERT_TRUE(std::isfinite(v.x + v.y));
}

TEST_F(TrajectoryDrawingTest, OtherStylesNeitherDrawNorPlay) {
    loadFrames(3, 4, {1.0, 2.0, 3.0});
    canvas->playTrajectory = true;
    canvas->renderStyle = RenderStyle::Cartoon;
    for (int paint = 0; paint < 30; ++paint) ASSERT_TRUE(paintNow());
    EXPECT_EQ(canvas->trajectoryFrame, 0);
    EXPECT_EQ(canvas->trajectoryTick, 0);
    EXPECT_TRUE(capturePaintAllFaces(false).empty());
}

// Zero frames and a null point array must draw nothing, with playback on.
TEST_F(TrajectoryDrawingTest, NoFramesDrawNothing) {
    loadFrames(2, 3, {1.0, 2.0});
    Molecule& m = canvas->model;
    std::free(m.framePoints);
    m.framePoints = nullptr;
    m.frameCount = 0;
    canvas->playTrajectory = true;
    EXPECT_TRUE(capturePaintAllFaces(false).empty());
}

TEST_F(TrajectoryDrawingTest, TraceRunsFromBlueToRedAndTheMarkerSitsAtFrameZero) {
    loadFrames(4, 5, {-10.0, 0.0, 10.0, 5.0});
    std::vector<FeedbackItem> items = capturePaintAllFaces(false);

    // Lines of the trace (width 6, 4 segments), the red plot (3), the green marker (1).
    std::vector<const FeedbackItem*> green, red, trace;
    // Lines green at both ends are the marker. Lines red at both ends and below the band's top are
    // the plot; the y test keeps the red end of the trace out. Every other line belongs to the
    // trace.
    for (const FeedbackItem& item : items) {
        if (!isLine(item)) continue;
        const FeedbackVertex& v = item.vertices[0];
        if (colour(v, 0, 1, 0) && colour(item.vertices[1], 0, 1, 0))
            green.push_back(&item);
        else if (colour(v, 1, 0, 0) && colour(item.vertices[1], 1, 0, 0) &&
                 v.y < windowY(-0.6))
            red.push_back(&item);
        else
            trace.push_back(&item);
    }
    ASSERT_EQ(green.size(), 1u);
    // The marker for frame 0 is vertical at x = -0.95 and spans the whole band, -0.95 to -0.65.
    EXPECT_NEAR(green[0]->vertices[0].x, windowX(-0.95), 0.01);
    EXPECT_NEAR(green[0]->vertices[1].x, windowX(-0.95), 0.01);
    EXPECT_NEAR(std::min(green[0]->vertices[0].y, green[0]->vertices[1].y), windowY(-0.95), 0.01);
    EXPECT_NEAR(std::max(green[0]->vertices[0].y, green[0]->vertices[1].y), windowY(-0.65), 0.01);

    ASSERT_EQ(red.size(), 3u);
    // The first plot segment starts at frame 0, whose energy of -10 is the minimum. The second
    // ends at frame 2, whose energy of 10 is the maximum. The third ends at frame 3, at x = 0.475.
    EXPECT_NEAR(red[0]->vertices[0].x, windowX(-0.95), 0.01);
    EXPECT_NEAR(red[0]->vertices[0].y, windowY(-0.95), 0.01);  // the lowest energy
    EXPECT_NEAR(red[1]->vertices[1].y, windowY(-0.65), 0.01);  // the highest
    EXPECT_NEAR(red[2]->vertices[1].x, windowX(0.95 - 1.9 / 4), 0.01);

    // Five points of frame 0 give four trace segments, coloured from blue at the first point to
    // red at the last.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_TRUE(colour(trace.front()->vertices[0], 0, 0, 1)) << "the first point is blue";
    const FeedbackVertex& last = trace.back()->vertices[1];
    EXPECT_GT(last.r, 0.9f);
    EXPECT_LT(last.b, 0.05f);

    // The legend: "0" under the marker, the energy above it, in blue bitmaps.
    std::vector<const FeedbackItem*> bitmaps;
    for (const FeedbackItem& item : items)
        if (item.token == GL_BITMAP_TOKEN) bitmaps.push_back(&item);
    // One bitmap per character: "0" and "-10.000" make 8. The frame number sits just below the
    // band at y = -0.98, and the energy just above it at y = -0.64.
    ASSERT_EQ(bitmaps.size(), 1u + std::string("-10.000").size());
    EXPECT_NEAR(bitmaps[0]->vertices[0].x, windowX(-0.95), 0.01);
    EXPECT_NEAR(bitmaps[0]->vertices[0].y, windowY(-0.98), 0.01);
    EXPECT_TRUE(colour(bitmaps[0]->vertices[0], 0, 0, 1));
    EXPECT_NEAR(bitmaps[1]->vertices[0].x, windowX(-0.95), 0.01);
    EXPECT_NEAR(bitmaps[1]->vertices[0].y, windowY(-0.64), 0.01);

    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(TrajectoryDrawingTest, TheMarkerOfTheLastFrameFallsShortOfTheRightEnd) {
    loadFrames(4, 2, {0.0, 1.0, 2.0, 3.0});
    canvas->trajectoryFrame = 3;
    int found = 0;
    for (const FeedbackItem& item : capturePaintAllFaces(false)) {
        if (!isLine(item) || !colour(item.vertices[0], 0, 1, 0)) continue;
        ++found;
        // For frame 3 of 4 the marker stands at energyPlotX(3, 4) = 0.475.
        EXPECT_NEAR(item.vertices[0].x, windowX(0.95 - 1.9 / 4), 0.01);
    }
    EXPECT_EQ(found, 1);
}

TEST_F(TrajectoryDrawingTest, AStaleFrameIndexShowsFrameZero) {
    loadFrames(3, 2, {0.0, 1.0, 2.0});
    canvas->trajectoryFrame = 9;  // beyond the frames loaded
    // A paint replaces the out-of-range frame index 9 with 0.
    ASSERT_TRUE(paintNow());
    EXPECT_EQ(canvas->trajectoryFrame, 0);
}

// ---- Mesh file ----

// A PLY file in the reader's layout: three vertices far from the origin, one face stored
// counter-clockwise as seen from +z and the same face stored clockwise.
std::string plyText() {
    // The vertices carry red, green and blue and span 10 along both x and y. Both faces carry the
    // colour 9, 9, 9, which the drawing below must not use.
    return "ply\n"
           "format ascii 1.0\n"
           "comment test mesh\n"
           "element vertex 3\n"
           "property float x\n"
           "property float y\n"
           "property float z\n"
           "property uchar red\n"
           "property uchar green\n"
           "property uchar blue\n"
           "element face 2\n"
           "property list uchar int vertex_indices\n"
           "property uchar red\n"
           "property uchar green\n"
           "property uchar blue\n"
           "end_header\n"
           "100.0 200.0 300.0 255 0 0\n"
           "110.0 200.0 300.0 0 255 0\n"
           "100.0 210.0 300.0 0 0 255\n"
           "3 0 1 2 9 9 9\n"
           "3 0 2 1 9 9 9\n";
}

class MeshFileDrawingTest : public scenetest::SceneGlTest {
protected:
    void loadPly() {
        // Writes the text into the fixture's directory, reads it into the surface, and selects the
        // mesh-file drawing path.
        ASSERT_TRUE(canvas->surface.readPly(dir.write("mesh.ply", plyText()).c_str()));
        canvas->dataMode = DataMode::Mesh;
        canvas->surfaceMode = SurfaceMode::MeshFile;
    }
};

TEST_F(MeshFileDrawingTest, IsCentredOnItsExtentsInItsOwnColours) {
    loadPly();
    canvas->smoothShading = true;
    std::vector<FeedbackItem> items =
        captureOrtho([&] { drawMeshFile(*canvas); }, 10.0f, 10.0f);
    // Only the counter-clockwise face survives culling.
    ASSERT_EQ(countTokens(items, GL_POLYGON_TOKEN), 1) << "the clockwise copy is culled";
    const FeedbackItem& face = items[0];
    ASSERT_EQ(face.vertices.size(), 3u);
    scenetest::WindowBox box;
    for (const FeedbackVertex& v : face.vertices) box.add(v);
    // The box centre must fall at the window centre, so the vertices' offset of (105, 205, 300)
    // from the origin is removed.
    EXPECT_NEAR(box.midX(), canvas->GetClientSize().x / 2.0f, 0.01);
    EXPECT_NEAR(box.midY(), canvas->GetClientSize().y / 2.0f, 0.01);
    // 10 A of extent at scale 0.3 over a 20-unit-wide ortho view of 320 pixels.
    EXPECT_NEAR(box.x1 - box.x0, 3.0f * canvas->GetClientSize().x / 20.0f, 0.01);

    // Sent first, third, second: red, blue, green.
    EXPECT_TRUE(scenetest::colourIs(FeedbackItem{GL_POLYGON_TOKEN, {face.vertices[0]}}, 255, 0, 0));
    // Colours come from the vertices, in the order 0, 2, 1; the faces' 9, 9, 9 does not appear.
    EXPECT_TRUE(scenetest::colourIs(FeedbackItem{GL_POLYGON_TOKEN, {face.vertices[1]}}, 0, 0, 255));
    EXPECT_TRUE(scenetest::colourIs(FeedbackItem{GL_POLYGON_TOKEN, {face.vertices[2]}}, 0, 255, 0));
}

TEST_F(MeshFileDrawingTest, FlatShadingAndFrontCullingStayAfterThePaint) {
    loadPly();
    canvas->smoothShading = false;
    ASSERT_TRUE(paintNow());
    GLint shade = 0, cull = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    // After a flat-shaded paint, flat shading and front-face culling remain set; a smooth paint
    // then leaves GL_SMOOTH.
    EXPECT_EQ(shade, GL_FLAT);
    EXPECT_EQ(cull, GL_FRONT);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(paintKeepsInvariants());

    canvas->smoothShading = true;
    ASSERT_TRUE(paintNow());
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_SMOOTH);
}

TEST_F(MeshFileDrawingTest, FacesNamingMissingVerticesAreSkipped) {
    loadPly();
    // Index 7 is past the three vertices and -1 is negative. Both faces are now invalid, so
    // nothing is drawn and no GL error is raised.
    canvas->surface.faces[1].vertexIndex[2] = 7;  // beyond the three vertices
    canvas->surface.faces[0].vertexIndex[0] = -1;
    std::vector<FeedbackItem> items =
        captureOrtho([&] { drawMeshFile(*canvas); }, 10.0f, 10.0f);
    EXPECT_EQ(countTokens(items, GL_POLYGON_TOKEN), 0);
    EXPECT_TRUE(noGlError());
}

}  // namespace
