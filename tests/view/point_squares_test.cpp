// Points drawn as the pixel squares GL's point rasterisation fills, against GL's own points:
// random sub-pixel positions and sizes under perspective, mirrored and turned transforms,
// blended over each other with the depth test on.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <wx/glcanvas.h>

#include "tests/view/gl_harness.h"
#include "view/mesh_arrays.h"

namespace {

class PointSquaresTest : public ViewCanvasTest {
protected:
    wxSize viewSize() const override { return wxSize(400, 300); }

    void SetUp() override {
        ViewCanvasTest::SetUp();
        if (!canvas) return;
        ASSERT_TRUE(canvas->makeCurrent());
    }

    // The view's state while the map points draw: no lighting, blending, depth test LEQUAL.
    // cameraZ 0: window coordinates (x, y in pixels, z from -1 to 1).
    void prepare(double cameraZ, double turn, bool mirrored) {
        const wxSize size = canvas->GetClientSize();
        glViewport(0, 0, size.x, size.y);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (cameraZ == 0.0)
            glOrtho(0.0, size.x, 0.0, size.y, 1.0, -1.0);
        else
            gluPerspective(kFieldOfViewDegrees, (double)size.x / size.y, kNearPlane, kFarPlane);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (cameraZ != 0.0) {
            glTranslated(0.3, -0.2, cameraZ);
            glRotated(turn, 0.3, 1.0, 0.2);
            glScaled(mirrored ? -1.3 : 1.3, 1.3, 1.3);
            glTranslated(-8.0, -8.0, -8.0);
        }
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4ub(88, 235, 108, 140);
    }
};

struct Point {
    float p[3];
    float size;
};

void drawGlPoints(const std::vector<Point>& points) {
    for (const Point& q : points) {
        glPointSize(q.size);
        glBegin(GL_POINTS);
        glVertex3fv(q.p);
        glEnd();
    }
    glFinish();
}

MeshArrays pointRuns(const std::vector<Point>& points) {
    MeshArrays a;
    a.reset(MeshArrays::NoColour, false);
    for (const Point& q : points) {
        a.addVertex(q.p, nullptr, nullptr);
        a.addRun(q.size, 1);
    }
    return a;
}

int differingPixels(const PixelImage& a, const PixelImage& b) {
    if (a.rgba.size() != b.rgba.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) n += std::memcmp(&a.rgba[i], &b.rgba[i], 3) != 0;
    return n;
}

// Grid points of a 16-unit cube and a margin; in window units (inWindow), positions on the
// 1/512 pixel grid, so that snapping and pixel edges meet ties.
std::vector<Point> randomPoints(unsigned seed, int count, bool inWindow) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coordinate(-2.0f, 18.0f);
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        Point q;
        for (float& c : q.p) c = std::floor(coordinate(rng) * 8.0f) / 8.0f;  // grid steps
        if (inWindow) {
            q.p[0] = (float)((int)(rng() % (440 * 512)) - 20 * 512) / 512.0f;
            q.p[1] = (float)((int)(rng() % (340 * 512)) - 20 * 512) / 512.0f;
            q.p[2] = (float)((int)(rng() % 2400) - 1200) / 1000.0f;
        }
        switch (rng() % 6) {
            case 0: q.size = (float)(rng() % 1000) / 1000.0f + 1e-3f; break;     // below 1
            case 1: q.size = (float)(rng() % 64) / 2.0f + ((int)(rng() % 5) - 2) / 512.0f; break;
            case 2: q.size = (float)(rng() % 40000) / 1000.0f; break;
            case 3: q.size = (float)(rng() % 260); break;                          // to the maximum
            case 4: q.size = 255.0f + (float)(rng() % 100); break;                 // above it
            default: q.size = (float)(rng() % 4096) / 256.0f + 1.0f / 512.0f; break;
        }
        if (!(q.size > 0.0f)) q.size = 0.5f;
        points.push_back(q);
    }
    return points;
}

TEST_F(PointSquaresTest, SquaresFillThePixelsOfGlPoints) {
    if (!canvas) GTEST_SKIP();
    struct View {
        double cameraZ, turn;
        bool mirrored;
        int count;
    };
    const View views[] = {
        {-40.0, 20.0, false, 3000},  // the points fill the view
        {-40.0, 200.0, true, 3000},  // mirrored, turned over
        {-14.0, 60.0, false, 3000},  // near plane cuts through, many centres outside
        {-200.0, 5.0, false, 6000},  // far: small and crowded, most points overlap
        {0.0, 0.0, false, 4000},     // window coordinates on the subpixel grid, ties everywhere
    };
    for (size_t v = 0; v < sizeof(views) / sizeof(views[0]); ++v) {
        SCOPED_TRACE(v);
        const View& view = views[v];
        const std::vector<Point> points =
            randomPoints(11u + (unsigned)v, view.count, view.cameraZ == 0.0);
        const MeshArrays a = pointRuns(points);
        prepare(view.cameraZ, view.turn, view.mirrored);
        drawGlPoints(points);
        const PixelImage expected = readView();
        prepare(view.cameraZ, view.turn, view.mirrored);
        const GlStateSnapshot before = snapshotGlState();
        a.drawPointSquares();
        glFinish();
        EXPECT_EQ(differingPixels(expected, readView()), 0);
        // The point size is untouched; the matrices and capabilities are back.
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_EQ(size, points.back().size);
        const GlStateSnapshot after = snapshotGlState();
        EXPECT_TRUE(matricesNear(before.projection, after.projection, 0.0f));
        EXPECT_TRUE(matricesNear(before.modelview, after.modelview, 0.0f));
        EXPECT_EQ(before.matrixMode, after.matrixMode);
        EXPECT_EQ(before.modelviewDepth, after.modelviewDepth);
        EXPECT_EQ(before.projectionDepth, after.projectionDepth);
        EXPECT_EQ(before.cullFace, after.cullFace);
        EXPECT_TRUE(noGlError());
    }
}

// Under state that treats polygons unlike points, or that depends on the eye position, GL's
// points are drawn: the same pixels with smooth points, a clip plane, fog or lighting.
TEST_F(PointSquaresTest, StateThatSquaresCannotCopyGetsThePoints) {
    if (!canvas) GTEST_SKIP();
    const std::vector<Point> points = randomPoints(5u, 1500, false);
    const MeshArrays a = pointRuns(points);
    const GLdouble plane[4] = {1.0, 0.3, 0.0, -8.0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    for (GLenum cap : {GL_POINT_SMOOTH, GL_CLIP_PLANE0, GL_FOG, GL_LIGHTING}) {
        SCOPED_TRACE(cap);
        prepare(-40.0, 30.0, false);
        glEnable(cap);
        drawGlPoints(points);
        const PixelImage expected = readView();
        prepare(-40.0, 30.0, false);
        glEnable(cap);
        a.drawPointSquares();
        glFinish();
        const PixelImage got = readView();
        glDisable(cap);
        EXPECT_EQ(differingPixels(expected, got), 0);
        // The state matters: without it the pictures differ.
        prepare(-40.0, 30.0, false);
        a.drawPointSquares();
        glFinish();
        EXPECT_GT(differingPixels(expected, readView()), 0);
    }
    glEnable(GL_LIGHTING);
    EXPECT_TRUE(noGlError());
}

// With multisampling GL covers the samples inside each point, not whole pixels: the points
// themselves are drawn.
class MultisampledPointSquaresTest : public PointSquaresTest {
protected:
    const int* glAttributes() const override {
        static const int attributes[] = {WX_GL_RGBA, WX_GL_DEPTH_SIZE, 1, WX_GL_DOUBLEBUFFER,
                                         WX_GL_SAMPLE_BUFFERS, 1, WX_GL_SAMPLES, 4, 0};
        return attributes;
    }
};

TEST_F(MultisampledPointSquaresTest, PointsGetTheirSamples) {
    if (!canvas) GTEST_SKIP();
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (sampleBuffers == 0) GTEST_SKIP() << "no multisampled buffer on this display";
    for (double cameraZ : {-40.0, 0.0}) {
        SCOPED_TRACE(cameraZ);
        const std::vector<Point> points = randomPoints(7u, 3000, cameraZ == 0.0);
        const MeshArrays a = pointRuns(points);
        prepare(cameraZ, 20.0, false);
        drawGlPoints(points);
        const PixelImage expected = readView();
        prepare(cameraZ, 20.0, false);
        a.drawPointSquares();
        glFinish();
        EXPECT_EQ(differingPixels(expected, readView()), 0);
    }
    EXPECT_TRUE(noGlError());
}

}  // namespace
