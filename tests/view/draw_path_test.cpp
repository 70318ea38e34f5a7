// The cached drawing path against the per-vertex one: the same pictures for every style, surface
// and map display; rebuilds when the data change; level of detail and view-volume tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "surface/parallel.h"
#include "tests/view/scene_gl_fixture.h"
#include "view/draw_team.h"
#include "view/scene_cache.h"
#include "view/surface_rules.h"

namespace {

using scenetest::SceneGlTest;

// Pixels whose colour differs by more than `tolerance` in some channel, and the largest
// difference of any channel.
struct ImageDifference {
    int pixels = 0;
    int largest = 0;
};

ImageDifference compareImages(const PixelImage& a, const PixelImage& b, int tolerance) {
    ImageDifference d;
    if (a.width != b.width || a.height != b.height) {
        d.pixels = -1;
        return d;
    }
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.rgba[i + c] - b.rgba[i + c]));
        d.largest = std::max(d.largest, worst);
        if (worst > tolerance) ++d.pixels;
    }
    return d;
}

class DrawPathTest : public SceneGlTest {
protected:
    wxSize viewSize() const override { return wxSize(400, 300); }

    void loadUbiquitin() {
        Molecule& m = canvas->model;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(0, -1, 3);
        m.detectBonds(-1, -1);
        m.applyColorScheme(ColorScheme::Group);
        ASSERT_TRUE(m.ensureSpline());
        canvas->dataMode = DataMode::Structure;
        canvas->surfaceMode = SurfaceMode::NoSurface;
        canvas->cameraZ = -28.0f;  // the molecule fills most of the view
    }

    // One paint by each path, the cached one with the full meshes.
    void paintBoth(PixelImage& immediate, PixelImage& cached) {
        canvas->immediateDrawing = true;
        ASSERT_TRUE(paintNow());
        immediate = readView();
        canvas->immediateDrawing = false;
        canvas->levelOfDetail = false;
        ASSERT_TRUE(paintNow());
        cached = readView();
        // A second paint from what the first one cached.
        ASSERT_TRUE(canvas->renderFrame(false));
        glFinish();
        PixelImage again = readView();
        EXPECT_EQ(again.rgba, cached.rgba);
    }
};

// Recorded items send the same GL calls as the per-vertex path and give the same image. The
// spheres and capsules are placed by the CPU (atom + radius x mesh vertex, rotated capsule
// vertices) where the per-vertex path has GL multiply the same numbers through a per-atom
// matrix: positions agree to float rounding (about 1e-6 of the coordinates), so at most a few
// pixels on silhouettes and where two surfaces meet may take the other primitive's colour.
TEST_F(DrawPathTest, EveryStyleSurfaceAndMapDisplayLooksAsDrawnVertexByVertex) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("D7.ccp4");
    loadUbiquitin();
    if (HasFatalFailure()) return;
    Molecule& m = canvas->model;
    int first, last;
    ASSERT_TRUE(firstModelAtomRange(m, first, last));
    // The van der Waals surface: the quickest to build, drawn by the same steps as the others.
    ASSERT_TRUE(buildVoxelSurface(canvas->surface, m, Vms, first, last));
    ASSERT_TRUE(markCavities(canvas->surface, m, Vms, first, last));
    for (int v = 0; v < canvas->surface.vertexCount; ++v)
        canvas->surface.vertices[v].potential = (float)std::sin(0.2 * canvas->surface.vertices[v].x);

    struct Case {
        const char* name;
        int style, scheme, surfaceMode;
        int mapDisplay;  // -1: no map
        bool placedOnCpu;
    } cases[] = {
        {"Backbone", RenderStyle::Backbone, ColorScheme::Group, 0, -1, true},
        {"Spacefill", RenderStyle::Spacefill, ColorScheme::Group, 0, -1, true},
        {"Wireframe", RenderStyle::Wireframe, ColorScheme::Group, 0, -1, false},
        {"Sticks", RenderStyle::Sticks, ColorScheme::Cpk, 0, -1, true},
        {"Ballstick", RenderStyle::Ballstick, ColorScheme::Group, 0, -1, true},
        {"Bspline", RenderStyle::Bspline, ColorScheme::Group, 0, -1, false},
        {"Ribbons", RenderStyle::Ribbons, ColorScheme::Group, 0, -1, false},
        {"Strands", RenderStyle::Strands, ColorScheme::Group, 0, -1, false},
        {"Cartoon", RenderStyle::Cartoon, ColorScheme::Group, 0, -1, false},
        {"Cartoon+VMS", RenderStyle::Cartoon, ColorScheme::Group, SurfaceMode::Vms, -1, false},
        {"Wireframe+Cavity", RenderStyle::Wireframe, ColorScheme::Group, SurfaceMode::Cavity, -1,
         false},
        {"Cartoon+Potential", RenderStyle::Cartoon, ColorScheme::Potential, SurfaceMode::Vms, -1,
         false},
        {"Cartoon+MapPoints", RenderStyle::Cartoon, ColorScheme::Group, 0, MapDisplay::Points,
         false},
        {"Cartoon+MapMesh", RenderStyle::Cartoon, ColorScheme::Group, 0, MapDisplay::Mesh, false},
        {"Cartoon+MapSurface", RenderStyle::Cartoon, ColorScheme::Group, 0, MapDisplay::Surface,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->renderStyle = c.style;
        canvas->colorScheme = c.scheme;
        if (c.scheme != ColorScheme::Potential) m.applyColorScheme(c.scheme);
        canvas->surfaceMode = c.surfaceMode;
        if (c.mapDisplay >= 0 && !canvas->densityMap.loaded()) {
            ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
            canvas->densityMap.computeStatistics();
        }
        canvas->mapDisplay = c.mapDisplay >= 0 ? c.mapDisplay : MapDisplay::Hidden;
        PixelImage immediate, cached;
        paintBoth(immediate, cached);
        if (HasFatalFailure()) return;
        int x0, y0, x1, y1;
        ASSERT_TRUE(immediate.litBounds(&x0, &y0, &x1, &y1));
        const ImageDifference d = compareImages(immediate, cached, 2);
        if (c.placedOnCpu) {
            const int lit = immediate.countLit(0, 0, immediate.width, immediate.height);
            EXPECT_LE(d.pixels, lit / 500 + 3) << "largest difference " << d.largest;
        } else {
            EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
            EXPECT_EQ(d.largest, 0);
        }
        EXPECT_TRUE(paintKeepsInvariants());
    }
}

// Spacefill leaves out the faces that lie inside a neighbouring sphere's mesh: fewer triangles,
// the same picture (all spheres near enough for the full mesh).
TEST_F(DrawPathTest, SpacefillFacesInsideNeighboursAreLeftOutUnseen) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    loadUbiquitin();
    if (HasFatalFailure()) return;
    canvas->renderStyle = RenderStyle::Spacefill;
    canvas->cameraZ = -12.0f;
    canvas->immediateDrawing = true;
    ASSERT_TRUE(paintNow());
    const PixelImage immediate = readView();
    const int allFaces = countTokens(capturePaint(1 << 25), GL_POLYGON_TOKEN);
    canvas->immediateDrawing = false;
    canvas->levelOfDetail = true;
    ASSERT_TRUE(paintNow());
    const PixelImage cached = readView();
    const int keptFaces = countTokens(capturePaint(1 << 25), GL_POLYGON_TOKEN);
    EXPECT_LT(keptFaces, allFaces * 9 / 10);
    EXPECT_GT(keptFaces, 0);
    const int lit = immediate.countLit(0, 0, immediate.width, immediate.height);
    EXPECT_GT(lit, immediate.width * immediate.height / 4);
    const ImageDifference d = compareImages(immediate, cached, 2);
    EXPECT_LE(d.pixels, lit / 500 + 3) << "largest difference " << d.largest;
}

// Turned and near-clipped views (the camera inside the molecule) look as drawn vertex by
// vertex too: the back faces left out on the CPU are ones GL culls.
TEST_F(DrawPathTest, TurnedAndNearClippedViewsLookAsDrawnVertexByVertex) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    loadUbiquitin();
    if (HasFatalFailure()) return;
    struct View {
        const char* name;
        float cameraZ;
        float quat[4];
    } views[] = {{"turned", -28.0f, {0.35f, -0.5f, 0.2f, 0.765f}},
                 {"near-clipped", -4.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
                 {"turned, near-clipped", -2.5f, {-0.6f, 0.1f, 0.3f, 0.735f}}};
    for (const View& v : views)
        for (int style : {RenderStyle::Backbone, RenderStyle::Spacefill, RenderStyle::Sticks,
                          RenderStyle::Ballstick}) {
            SCOPED_TRACE(::testing::Message() << v.name << ", style " << style);
            canvas->cameraZ = v.cameraZ;
            const float n = std::sqrt(v.quat[0] * v.quat[0] + v.quat[1] * v.quat[1] +
                                      v.quat[2] * v.quat[2] + v.quat[3] * v.quat[3]);
            for (int k = 0; k < 4; ++k) canvas->trackballQuat[k] = v.quat[k] / n;
            canvas->renderStyle = style;
            PixelImage immediate, cached;
            paintBoth(immediate, cached);
            if (HasFatalFailure()) return;
            const int lit = immediate.countLit(0, 0, immediate.width, immediate.height);
            EXPECT_GT(lit, 0);
            const ImageDifference d = compareImages(immediate, cached, 2);
            EXPECT_LE(d.pixels, lit / 500 + 3) << "largest difference " << d.largest;
        }
}

// The faces of a sphere and of a capsule that a face mask leaves out are faces GL culls
// itself, for views turned, mirrored, with clockwise fronts, culling front faces, parallel,
// and with primitives cut by the near plane; about half the faces of primitives in view go.
TEST_F(DrawPathTest, FacesLeftOutOnTheCpuAreFacesGlCulls) {
    canvas->makeCurrent();
    PrimitiveMesh sphere, stick;
    sphere.buildSphere(8, 12, 1.0);
    stick.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
    LodMesh meshes[2];
    makeLodMesh(sphere, false, meshes[0]);
    makeLodMesh(stick, true, meshes[1]);
    struct View {
        const char* name;
        float angle, mirror;
        GLenum front, cull;
        bool parallel;
    } views[] = {{"plain", 0.0f, 1.0f, GL_CCW, GL_BACK, false},
                 {"turned", 70.0f, 1.0f, GL_CCW, GL_BACK, false},
                 {"mirrored", 30.0f, -1.0f, GL_CCW, GL_BACK, false},
                 {"mirrored, clockwise fronts", 30.0f, -1.0f, GL_CW, GL_BACK, false},
                 {"front faces culled", 30.0f, 1.0f, GL_CCW, GL_FRONT, false},
                 {"parallel", 40.0f, 1.0f, GL_CCW, GL_BACK, true},
                 {"parallel, mirrored", 40.0f, -1.0f, GL_CCW, GL_BACK, true}};
    // Before the turn about (0, 0, -8): from well inside the view to across the near plane
    // (z = -1) and behind the eye.
    const float centres[][3] = {{0, 0, -20}, {3, -2, -8}, {-1, 1, -3}, {0.5f, 0, -1.3f},
                                {0, 0.2f, -0.8f}, {0, 0, 2}};
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        if (v.parallel)
            glOrtho(-12, 12, -9, 9, -30, 30);
        else
            gluPerspective(35.0, 4.0 / 3.0, 1.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(0, 0, -8);
        glRotatef(v.angle, 1, 1, 0);
        glScalef(1.2f * v.mirror, 1.2f, 1.2f);
        glTranslatef(0, 0, 8);
        glDisable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        glFrontFace(v.front);
        glCullFace(v.cull);
        const ViewVolume volume = currentViewVolume();
        EXPECT_TRUE(volume.culling);
        int kept = 0, faces = 0;
        for (const float* c : centres)
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(::testing::Message() << "at z " << c[2] << ", kind " << kind);
                const LodMesh& mesh = meshes[kind];
                const int n = (int)(mesh.indices.size() / 3);
                uint64_t front[kMaxMaskedFaces / 64];
                // The capsule: radius 0.3 from c towards c + (1.5, 0.7, -0.4).
                float frame[13];
                CapsulePlacement place;
                ASSERT_TRUE(placeCapsule(Vec3{c[0], c[1], c[2]},
                                         Vec3{c[0] + 1.5, c[1] + 0.7, c[2] - 0.4}, place));
                for (int i = 0; i < 3; ++i) frame[i] = place.origin[i];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) frame[3 + 3 * i + j] = place.matrix[4 * j + i];
                frame[12] = place.length;
                const float r = 0.3f;
                const float ball[4] = {c[0], c[1], c[2], 0.9f};
                if (kind == 0)
                    sphereFrontFaces(volume, mesh, ball, front);
                else
                    capsuleFrontFaces(volume, mesh, frame, r, front);
                auto corner = [&](GLuint index) {
                    const LodMesh::Vertex& u = mesh.vertices[index];
                    if (kind == 0) {
                        glVertex3f(ball[0] + ball[3] * u.x, ball[1] + ball[3] * u.y,
                                   ball[2] + ball[3] * u.z);
                        return;
                    }
                    const float* o = frame;
                    const float* R = frame + 3;
                    const float L = frame[12];
                    const float lx = r * u.x, ly = r * u.y;
                    const float lz = u.part == 0 ? L * u.z : (u.part == 1 ? r * u.z : (L - r) + r * u.z);
                    glVertex3f(o[0] + R[0] * lx + R[1] * ly + R[2] * lz,
                               o[1] + R[3] * lx + R[4] * ly + R[5] * lz,
                               o[2] + R[6] * lx + R[7] * ly + R[8] * lz);
                };
                std::vector<FeedbackItem> items = captureFeedback([&] {
                    for (int f = 0; f < n; ++f) {
                        glPassThrough((GLfloat)f);
                        glBegin(GL_TRIANGLES);
                        for (int k = 0; k < 3; ++k) corner(mesh.indices[3 * f + k]);
                        glEnd();
                    }
                });
                int face = -1;
                for (const FeedbackItem& item : items) {
                    if (item.token == GL_PASS_THROUGH_TOKEN) face = (int)item.vertices[0].x;
                    if (item.token == GL_POLYGON_TOKEN && face >= 0) {
                        EXPECT_TRUE(front[face / 64] >> (face % 64) & 1) << "face " << face;
                    }
                }
                for (int f = 0; f < n; ++f) kept += (int)(front[f / 64] >> (f % 64) & 1);
                faces += n;
            }
        EXPECT_LT(kept, faces * 7 / 10);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        glEnable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

// With the level of detail, a sphere wholly behind a nearer one is left out; one that shows
// beside it, or behind a sphere cut by the near plane, is drawn. The pictures stay those of
// the per-vertex path.
TEST_F(DrawPathTest, SpheresHiddenBehindNearerOnesAreLeftOutUnseen) {
    canvas->dataMode = DataMode::Structure;
    canvas->renderStyle = RenderStyle::Spacefill;
    struct Case {
        const char* name;
        float rearX, cameraZ;
        bool left;  // the rear sphere is left out
    } cases[] = {{"behind", 0.0f, -8.0f, true},
                 {"showing beside", 2.0f, -8.0f, false},
                 {"behind a sphere cut by the near plane", 0.0f, -2.1f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->cameraZ = c.cameraZ;
        // The rear sphere 8 A behind the front one along the viewing direction (and rearX
        // across it), apart so that neither hides faces of the other inside its mesh.
        canvas->makeCurrent();
        float dir[3];
        canvas->loadCamera(dir);
        const float across[3] = {dir[1], -dir[0], 0.0f};
        const float n = std::sqrt(across[0] * across[0] + across[1] * across[1]);
        float rear[3];
        for (int k = 0; k < 3; ++k) rear[k] = -8.0f * dir[k] + c.rearX * across[k] / n;
        scenetest::fill(canvas->model,
                        {{0, 0, 0, 0, 250, 0, 0}, {rear[0], rear[1], rear[2], 0, 0, 250, 0}},
                        {0, 1});
        canvas->immediateDrawing = true;
        ASSERT_TRUE(paintNow());
        const PixelImage immediate = readView();
        canvas->immediateDrawing = false;
        canvas->levelOfDetail = false;
        const int all = countTokens(capturePaint(1 << 22), GL_POLYGON_TOKEN);
        canvas->levelOfDetail = true;
        const int kept = countTokens(capturePaint(1 << 22), GL_POLYGON_TOKEN);
        ASSERT_TRUE(paintNow());
        const PixelImage cached = readView();
        // Both spheres near enough for the full mesh: only occlusion may leave faces out.
        if (c.left) {
            EXPECT_GT(kept, 0);
            EXPECT_LE(kept, all * 6 / 10);
        } else {
            EXPECT_EQ(kept, all);
        }
        const ImageDifference d = compareImages(immediate, cached, 2);
        const int lit = immediate.countLit(0, 0, immediate.width, immediate.height);
        EXPECT_LE(d.pixels, lit / 500 + 3) << "largest difference " << d.largest;
    }
}

// What a paint left cached is drawn again until the data change: in place changes after
// invalidateScene, new arrays, styles and options by the keys of the items.
TEST_F(DrawPathTest, CachedGeometryFollowsTheData) {
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 0, 0}, {1.5f, 0, 0, 0, 250, 0, 0}}, {0, 1},
                    {{0, 1}});
    canvas->dataMode = DataMode::Structure;
    canvas->cameraZ = -6.0f;
    for (int style : {RenderStyle::Wireframe, RenderStyle::Sticks, RenderStyle::Spacefill}) {
        SCOPED_TRACE(style);
        canvas->renderStyle = style;
        for (int k = 0; k < 2; ++k) canvas->model.atoms[k].r = 250, canvas->model.atoms[k].b = 0;
        canvas->invalidateScene();
        ASSERT_TRUE(canvas->renderFrame(false));
        glFinish();
        PixelImage red = readView();
        EXPECT_GT(red.countLit(0, 0, red.width, red.height), 0);
        // Recoloured in place: seen after invalidateScene.
        for (int k = 0; k < 2; ++k) canvas->model.atoms[k].r = 0, canvas->model.atoms[k].b = 250;
        canvas->invalidateScene();
        ASSERT_TRUE(canvas->renderFrame(false));
        glFinish();
        PixelImage blue = readView();
        int redPixels = 0, bluePixels = 0;
        for (size_t i = 0; i + 3 < blue.rgba.size(); i += 4) {
            redPixels += blue.rgba[i] > blue.rgba[i + 2] + 30;
            bluePixels += blue.rgba[i + 2] > blue.rgba[i] + 30;
        }
        EXPECT_EQ(redPixels, 0);
        EXPECT_GT(bluePixels, 0);
    }
    // A structure with another atom count is drawn without being told.
    canvas->renderStyle = RenderStyle::Spacefill;
    ASSERT_TRUE(canvas->renderFrame(false));
    glFinish();
    const int two = readView().countLit(0, 0, 400, 300);
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 0, 0, 250}}, {0});
    ASSERT_TRUE(canvas->renderFrame(false));
    glFinish();
    const int one = readView().countLit(0, 0, 400, 300);
    EXPECT_GT(one, 0);
    EXPECT_LT(one, two);
}

// Spheres small on screen get a coarser mesh, large ones the full 8 x 12 sphere; capsules
// likewise. Only the cached path with level of detail on does this.
TEST_F(DrawPathTest, LevelOfDetailFollowsTheProjectedSize) {
    // Apart, so that no face of one sphere lies inside the other.
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 0, 0}, {4.5f, 0, 0, 0, 0, 250, 0}}, {0, 1},
                    {{0, 1}});
    canvas->dataMode = DataMode::Structure;
    struct Case {
        int style;
        float cameraZ;
        bool full;
    } cases[] = {{RenderStyle::Spacefill, -5.0f, true},  {RenderStyle::Spacefill, -400.0f, false},
                 {RenderStyle::Ballstick, -5.0f, true},  {RenderStyle::Ballstick, -300.0f, false},
                 {RenderStyle::Sticks, -2.0f, true},     {RenderStyle::Sticks, -200.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.style << " at " << c.cameraZ);
        canvas->renderStyle = c.style;
        canvas->cameraZ = c.cameraZ;
        canvas->levelOfDetail = false;
        const int full = countTokens(capturePaintAllFaces(false), GL_POLYGON_TOKEN);
        canvas->levelOfDetail = true;
        const int lod = countTokens(capturePaintAllFaces(false), GL_POLYGON_TOKEN);
        EXPECT_EQ(full, c.style == RenderStyle::Sticks ? 144 : 2 * 192);
        if (c.full)
            EXPECT_EQ(lod, full);
        else
            EXPECT_LT(lod, full / 2);
        EXPECT_GT(lod, 0);
    }
}

// A block of 4480 overlapping atoms in three kinds, bonded along x, with a C-alpha chain
// through all of them.
static void fillOverlappingBlock(Molecule& model) {
    std::vector<scenetest::AtomSpec> atoms;
    std::vector<int> chain;
    std::vector<std::pair<int, int>> bonds;
    const int nx = 20, ny = 16, nz = 14;
    uint32_t seed = 12345;
    auto jitter = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return ((float)(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
    };
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const int k = (int)atoms.size();
                const int8_t kind = (int8_t)(k % 3);
                atoms.push_back({1.5f * (x - nx / 2) + jitter(), 1.5f * (y - ny / 2) + jitter(),
                                 1.5f * (z - nz / 2) + jitter(), kind, (uint8_t)(40 * kind + 60),
                                 (uint8_t)(k * 7), (uint8_t)(250 - 90 * kind)});
                chain.push_back(k);
                if (x > 0) bonds.push_back({k - 1, k});
            }
    scenetest::fill(model, atoms, chain, bonds);
}

// The spheres and capsules are worked out and written by several threads when there are many:
// the same faces reach GL in the same order and in the same draw calls as with one thread, so
// the pictures are the same too. The overlapping block (faces inside neighbours), seen whole
// and from close by.
TEST_F(DrawPathTest, DrawThreadsSendTheFacesOfOneThread) {
    fillOverlappingBlock(canvas->model);
    canvas->dataMode = DataMode::Structure;
    canvas->levelOfDetail = true;
    canvas->immediateDrawing = false;
    for (int style : {RenderStyle::Backbone, RenderStyle::Spacefill, RenderStyle::Sticks,
                      RenderStyle::Ballstick}) {
        size_t mostDraws = 0;
        for (float cameraZ : {-70.0f, -25.0f}) {
            SCOPED_TRACE(::testing::Message() << "style " << style << " at " << cameraZ);
            canvas->renderStyle = style;
            canvas->cameraZ = cameraZ;
            std::vector<FeedbackItem> one;
            SceneCache::StreamCounts oneCounts, oneDrawn;
            PixelImage onePicture;
            for (int threads : {1, 5}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads");
                canvas->sceneCache().setThreads(threads);
                const std::vector<FeedbackItem> items = capturePaint(1 << 24);
                const SceneCache::StreamCounts counts = canvas->sceneCache().lastStream();
                ASSERT_TRUE(paintNow());
                const PixelImage picture = readView();
                const SceneCache::StreamCounts drawn = canvas->sceneCache().lastStream();
                if (threads == 1) {
                    one = items;
                    oneCounts = counts;
                    oneDrawn = drawn;
                    onePicture = picture;
                    mostDraws = std::max(mostDraws, counts.draws);
                    EXPECT_GT(countTokens(items, GL_POLYGON_TOKEN), 1000);
                    continue;
                }
                EXPECT_EQ(counts.draws, oneCounts.draws);
                EXPECT_EQ(counts.faces, oneCounts.faces);
                EXPECT_EQ(counts.vertices, oneCounts.vertices);
                // Drawn, faces with no pixel centre are left out alike.
                EXPECT_EQ(drawn.faces, oneDrawn.faces);
                EXPECT_EQ(drawn.uncovered, oneDrawn.uncovered);
                EXPECT_EQ(drawn.draws, oneDrawn.draws);
                ASSERT_EQ(items.size(), one.size());
                size_t differing = 0;
                for (size_t k = 0; k < items.size(); ++k) {
                    const FeedbackItem& a = items[k];
                    const FeedbackItem& b = one[k];
                    bool same = a.token == b.token && a.vertices.size() == b.vertices.size();
                    for (size_t v = 0; same && v < a.vertices.size(); ++v)
                        same = std::memcmp(&a.vertices[v], &b.vertices[v], sizeof(FeedbackVertex)) == 0;
                    differing += same ? 0 : 1;
                }
                EXPECT_EQ(differing, 0u);
                EXPECT_EQ(picture.rgba, onePicture.rgba);
            }
        }
        // Several blocks in at least one view, so that several threads take part.
        EXPECT_GE(mostDraws, 3u) << "style " << style;
    }
    canvas->sceneCache().setThreads(0);
}

// Streamed faces that contain no pixel centre are left out without changing a pixel: the
// overlapping block seen from near to far, where the sticks and spheres get thinner than a
// pixel, drawn with and without the leave-out, with one thread and with five.
TEST_F(DrawPathTest, StreamedFacesCoveringNoPixelCentreAreLeftOutUnseen) {
    fillOverlappingBlock(canvas->model);
    canvas->dataMode = DataMode::Structure;
    canvas->levelOfDetail = true;
    canvas->immediateDrawing = false;
    SceneCache& cache = canvas->sceneCache();
    for (int style : {RenderStyle::Backbone, RenderStyle::Spacefill, RenderStyle::Sticks,
                      RenderStyle::Ballstick}) {
        size_t mostLeftOut = 0;
        for (float cameraZ : {-40.0f, -150.0f, -400.0f}) {
            for (int threads : {1, 5}) {
                SCOPED_TRACE(::testing::Message() << "style " << style << " at " << cameraZ
                                                  << ", " << threads << " threads");
                canvas->renderStyle = style;
                canvas->cameraZ = cameraZ;
                cache.setThreads(threads);
                cache.setLeaveOutUncovered(false);
                ASSERT_TRUE(paintNow());
                const PixelImage all = readView();
                const SceneCache::StreamCounts allCounts = cache.lastStream();
                EXPECT_EQ(allCounts.uncovered, 0u);
                cache.setLeaveOutUncovered(true);
                ASSERT_TRUE(paintNow());
                const PixelImage fewer = readView();
                const SceneCache::StreamCounts counts = cache.lastStream();
                EXPECT_EQ(counts.faces + counts.uncovered, allCounts.faces);
                EXPECT_EQ(fewer.rgba, all.rgba);
                mostLeftOut = std::max(mostLeftOut, counts.uncovered);
                if (cameraZ == -400.0f) {
                    EXPECT_GT(counts.uncovered, counts.faces / 5);
                }
            }
        }
        EXPECT_GT(mostLeftOut, 1000u) << "style " << style;
    }
    cache.setThreads(0);
}

TEST(SceneCacheRules, LevelChoiceKeepsTheOutlineWithinHalfAPixel) {
    const int sectors[] = {12, 8, 6, 4};
    struct Case {
        float pixels;
        int level;
    } cases[] = {{0.0f, 3},  {1.5f, 3},  {1.8f, 2},  {3.7f, 2},  {3.8f, 1},
                 {6.5f, 1},  {6.7f, 0},  {50.0f, 0}, {1e30f, 0}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(chooseLevel(sectors, 4, c.pixels), c.level) << c.pixels;
}

// A cell counts as covered only when all its pixel centres lie in an occluder's disc; a disc
// is hidden only when every pixel centre in it lies in a cell covered nearer.
TEST(SceneCacheRules, OcclusionGridHidesOnlyWhatNearerDiscsCoverWhole) {
    ViewVolume v;
    v.viewport[0] = v.viewport[1] = 0;
    v.viewport[2] = 100;
    v.viewport[3] = 80;
    OcclusionGrid grid;
    grid.reset(v);
    EXPECT_GT(grid.cover(50.0f, 40.0f, 10.0f, 5.0f), 300);
    EXPECT_EQ(grid.cover(20.0f, 20.0f, 0.4f, 5.0f), 0);  // holds no pixel centre
    grid.finish();
    struct Case {
        float x, y, radius, depth;
        bool hidden;
    } cases[] = {{50, 40, 9.0f, 6.0f, true},      // inside, behind
                 {50, 40, 9.0f, 5.0f, false},     // inside, at the same depth
                 {50, 40, 9.0f, 4.0f, false},     // inside, in front
                 {50, 40, 10.6f, 6.0f, false},    // a ring of pixel centres beyond the disc
                 {58, 40, 3.0f, 6.0f, false},     // across the disc's edge
                 {20, 20, 0.3f, 6.0f, false},     // no occluder there
                 {-5, 40, 2.0f, 6.0f, false},     // outside the viewport: no pixel centres
                 {50, 40, NAN, 6.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(grid.hidden(c.x, c.y, c.radius, c.depth), c.hidden)
            << c.x << " " << c.y << " " << c.radius << " " << c.depth;
    // Emptied by the next reset.
    grid.reset(v);
    grid.finish();
    EXPECT_FALSE(grid.hidden(50, 40, 5.0f, 100.0f));
}

// The coarsest capsule, a pole for each cap, is closed and wound outwards, splits the end
// colours like the capsule, and is chosen only while the radius itself is within the allowed
// outline error.
TEST(SceneCacheRules, PoleCapsuleIsClosedOutwardAndOnlyForSubHalfPixelRadii) {
    for (int sections : {1, 2}) {
        SCOPED_TRACE(sections);
        LodMesh m;
        makePoleCapsule(3, sections, m);
        const size_t faces = m.indices.size() / 3;
        ASSERT_EQ(faces, (size_t)(2 * 3 * sections + 2 * 3));
        // Placed at length 2, radius 0.5: every directed edge once, its reverse once (by place).
        auto placed = [&](GLuint i, float p[3]) {
            const LodMesh::Vertex& v = m.vertices[i];
            p[0] = 0.5f * v.x;
            p[1] = 0.5f * v.y;
            p[2] = v.part == 0 ? 2.0f * v.z : (v.part == 1 ? 0.5f * v.z : 1.5f + 0.5f * v.z);
        };
        std::map<std::vector<long>, int> edges;
        auto key = [&](GLuint i) {
            float p[3];
            placed(i, p);
            return std::vector<long>{std::lround(p[0] * 1000), std::lround(p[1] * 1000),
                                     std::lround(p[2] * 1000)};
        };
        int ends[2] = {0, 0};
        for (size_t f = 0; f < faces; ++f) {
            const GLuint* t = &m.indices[3 * f];
            for (int k = 0; k < 3; ++k) {
                std::vector<long> e = key(t[k]), b = key(t[(k + 1) % 3]);
                e.insert(e.end(), b.begin(), b.end());
                ++edges[e];
            }
            // Outward: the winding normal points away from the axis or along it at the caps.
            float a[3], b[3], c[3];
            placed(t[0], a);
            placed(t[1], b);
            placed(t[2], c);
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                u[0] * w[1] - u[1] * w[0]};
            const float centroid[3] = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3,
                                       (a[2] + b[2] + c[2]) / 3};
            const float axisZ = std::min(2.0f, std::max(0.0f, centroid[2]));
            EXPECT_GT(n[0] * centroid[0] + n[1] * centroid[1] + n[2] * (centroid[2] - axisZ), 0.0f)
                << "face " << f;
            const int end = m.vertices[t[0]].end;
            for (int k = 1; k < 3; ++k) EXPECT_EQ(m.vertices[t[k]].end, end);
            ++ends[end];
        }
        for (const auto& e : edges) {
            EXPECT_EQ(e.second, 1);
            std::vector<long> reverse(e.first.begin() + 3, e.first.end());
            reverse.insert(reverse.end(), e.first.begin(), e.first.begin() + 3);
            EXPECT_EQ(edges.count(reverse), 1u);
        }
        EXPECT_EQ(ends[0] + ends[1], (int)faces);
        EXPECT_EQ(ends[0], sections == 1 ? 3 : 3 + 6);
    }
    const float factors[] = {outlineFactor(8), outlineFactor(3), 1.0f};
    EXPECT_EQ(chooseLevelByFactor(factors, 3, 0.5f), 2);
    EXPECT_EQ(chooseLevelByFactor(factors, 3, 0.51f), 1);
    EXPECT_EQ(chooseLevelByFactor(factors, 3, 2.0f), 0);
    EXPECT_EQ(chooseLevelByFactor(factors, 3, NAN), 0);
    EXPECT_EQ(outlineFactor(2), INFINITY);
}

TEST(SceneCacheRules, CapsuleLevelsKeepEndColoursApart) {
    PrimitiveMesh stick;
    stick.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
    LodMesh lod;
    makeLodMesh(stick, true, lod);
    ASSERT_EQ(lod.indices.size(), 3u * 144);
    int ends[2] = {0, 0};
    for (size_t f = 0; f < 144; ++f) {
        const int end = lod.vertices[lod.indices[3 * f]].end;
        for (int k = 1; k < 3; ++k) EXPECT_EQ(lod.vertices[lod.indices[3 * f + k]].end, end);
        ++ends[end];
    }
    EXPECT_EQ(ends[0], 72);
    EXPECT_EQ(ends[1], 72);
    // The middle ring is doubled: 74 mesh vertices, 8 of them in both halves.
    EXPECT_EQ(lod.vertices.size(), 74u + 8u);
}

// A bumpy closed ball of radius about 1: (rings + 1) x sectors vertices, faces wound outwards,
// translucent colours.
void bumpyBallMesh(MeshArrays& mesh, int rings, int sectors) {
    mesh.reset(MeshArrays::ByteRgba, true);
    const double pi = 4.0 * std::atan(1.0);
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            const double t = pi * i / rings, f = 2.0 * pi * j / sectors;
            const double r = 1.0 + 0.15 * std::sin(5 * t) * std::cos(3 * f);
            const float p[3] = {(float)(r * std::sin(t) * std::cos(f)),
                                (float)(r * std::sin(t) * std::sin(f)), (float)(r * std::cos(t))};
            const float normal[3] = {p[0], p[1], p[2]};
            const uint8_t colour[4] = {(uint8_t)(40 + 200 * i / rings),
                                       (uint8_t)(256 * j / sectors), 200, 120};
            mesh.addVertex(p, normal, colour);
        }
    auto at = [&](int i, int j) { return (GLuint)(i * sectors + (j % sectors)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            for (GLuint v : {at(i, j), at(i + 1, j), at(i + 1, j + 1)}) mesh.addIndex(v);
            for (GLuint v : {at(i, j), at(i + 1, j + 1), at(i, j + 1)}) mesh.addIndex(v);
        }
    mesh.finishTriangles();
}

class FaceCullTest : public DrawPathTest {
protected:
    // The camera at this distance, turned by the trackball quaternion (normalised here).
    void placeCamera(float cameraZ, const float quat[4]) {
        canvas->cameraZ = cameraZ;
        const float n = std::sqrt(quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] +
                                  quat[3] * quat[3]);
        for (int k = 0; k < 4; ++k) canvas->trackballQuat[k] = quat[k] / n;
    }

    // The mesh alone over a cleared view: perspective 40 degrees, model-view moved back by
    // `distance`, turned by `angle` about (0.3, 1, 0.2) and scaled; faces of the winding
    // `culled` culled, its faces tested on `team` when given. `drawn`: the indices sent.
    PixelImage drawMesh(const MeshArrays& mesh, const float scale[3], float distance, float angle,
                        CulledWinding culled, bool leaveOut, size_t& drawn,
                        DrawTeam* team = nullptr) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(40.0, 400.0 / 300.0, 0.1, 500.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(0.2f, -0.1f, -distance);
        glRotatef(angle, 0.3f, 1.0f, 0.2f);
        glScalef(scale[0], scale[1], scale[2]);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(culled == CulledWinding::Clockwise ? GL_BACK : GL_FRONT);
        mesh.drawTriangles(culled, leaveOut, team);
        drawn = mesh.lastDrawnIndices();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glCullFace(GL_BACK);
        glFinish();
        return readView();
    }

    // Ubiquitin's cartoon with its molecular surface, potentials made up along x.
    void showUbiquitinSes() {
        loadUbiquitin();
        if (HasFatalFailure()) return;
        Molecule& m = canvas->model;
        int first, last;
        ASSERT_TRUE(firstModelAtomRange(m, first, last));
        ASSERT_TRUE(buildVoxelSurface(canvas->surface, m, Ses, first, last));
        for (int v = 0; v < canvas->surface.vertexCount; ++v)
            canvas->surface.vertices[v].potential =
                (float)std::sin(0.2 * canvas->surface.vertices[v].x);
        canvas->renderStyle = RenderStyle::Cartoon;
        canvas->surfaceMode = SurfaceMode::Ses;
    }

    // A paint by the per-vertex path into `immediate`, then one from the cache with faces left
    // out: the pixels that differ.
    ImageDifference cachedAgainstImmediate(PixelImage& immediate) {
        canvas->immediateDrawing = true;
        EXPECT_TRUE(paintNow());
        immediate = readView();
        canvas->immediateDrawing = false;
        canvas->levelOfDetail = true;
        EXPECT_TRUE(paintNow());
        return compareImages(immediate, readView(), 0);
    }
};

// The faces the cached path leaves out are faces GL culls or clips anyway: the picture stays
// the same to the last bit under turned, near, panned and mirrored views, while fewer faces
// are sent.
TEST_F(FaceCullTest, SurfaceFacesLeftOutOnlyWhereGlDiscardsThem) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    showUbiquitinSes();
    if (HasFatalFailure()) return;

    const float half = std::sqrt(0.5f);
    struct Case {
        const char* name;
        float cameraZ, panX;
        float quat[4];
        int scheme;
        bool fewer;  // faces must be left out
    } cases[] = {
        {"fitted", -28.0f, 0.0f, {0, 0, 0, 1}, ColorScheme::Group, true},
        {"turned", -28.0f, 0.0f, {0.3f, 0.5f, 0.1f, 0.806f}, ColorScheme::Group, true},
        {"turned over", -28.0f, 0.0f, {half, 0, 0, half}, ColorScheme::Potential, true},
        {"far", -120.0f, 0.0f, {0, 0, 0, 1}, ColorScheme::Group, true},
        {"panned half out", -28.0f, 4.0f, {0, 0, 0, 1}, ColorScheme::Potential, true},
        {"near plane cuts it", -3.0f, 0.0f, {0, 0, 0, 1}, ColorScheme::Group, false},
        {"eye inside", 0.0f, 0.0f, {0.2f, 0.1f, 0.0f, 0.975f}, ColorScheme::Potential, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeCamera(c.cameraZ, c.quat);
        canvas->panX = c.panX;
        canvas->colorScheme = c.scheme;
        PixelImage immediate;
        const ImageDifference d = cachedAgainstImmediate(immediate);
        EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
        const MeshArrays* a = canvas->sceneCache().builtArrays(SceneCache::AtomKindMesh);
        ASSERT_NE(a, nullptr);
        if (c.fewer) {
            EXPECT_LT(a->lastDrawnIndices(), a->indexCount() * 3 / 4);
        }
        EXPECT_GT(a->lastDrawnIndices(), 0u);
    }
    // The map's iso-surface, back faces culled.
    REQUIRE_SHARED_DATA("D7.ccp4");
    ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
    canvas->densityMap.computeStatistics();
    canvas->mapDisplay = MapDisplay::Surface;
    canvas->surfaceMode = SurfaceMode::NoSurface;
    canvas->panX = 0.0f;
    for (const float* quat : {cases[0].quat, cases[1].quat}) {
        placeCamera(-28.0f, quat);
        canvas->immediateDrawing = true;
        ASSERT_TRUE(paintNow());  // the paint after loading also extracts the iso-surface
        PixelImage immediate;
        const ImageDifference d = cachedAgainstImmediate(immediate);
        EXPECT_EQ(d.pixels, 0) << "map surface: largest difference " << d.largest;
        const MeshArrays* a = canvas->sceneCache().builtArrays(SceneCache::MapSurface);
        ASSERT_NE(a, nullptr);
        EXPECT_LT(a->lastDrawnIndices(), a->indexCount());
    }
}

// The spline styles from arrays over shared vertices, the band and slab with the faces GL
// culls or clips away left out: the same pixels as drawn vertex by vertex under turned, near,
// panned and flat-shaded views.
TEST_F(FaceCullTest, SplineStylesFromSharedVerticesLookAsDrawnVertexByVertex) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    loadUbiquitin();
    if (HasFatalFailure()) return;
    const float half = std::sqrt(0.5f);
    struct View {
        const char* name;
        float cameraZ, panX;
        float quat[4];
        bool smooth;
        bool fewer;  // band and slab faces must be left out
    } views[] = {
        {"fitted", -28.0f, 0.0f, {0, 0, 0, 1}, true, true},
        {"turned", -28.0f, 0.0f, {0.35f, -0.5f, 0.2f, 0.765f}, true, true},
        {"turned over, flat", -28.0f, 0.0f, {half, 0, 0, half}, false, true},
        {"panned half out", -28.0f, 4.0f, {0.3f, 0.5f, 0.1f, 0.806f}, true, true},
        {"near-clipped", -4.0f, 0.0f, {0, 0, 0, 1}, true, false},
        {"turned, near-clipped, flat", -2.5f, 0.0f, {-0.6f, 0.1f, 0.3f, 0.735f}, false, false},
        {"eye inside", 0.0f, 0.0f, {0.2f, 0.1f, 0.0f, 0.975f}, true, false},
    };
    struct Style {
        int style;
        SceneCache::Slot slot;
        bool faces;
    } styles[] = {{RenderStyle::Bspline, SceneCache::BsplineLine, false},
                  {RenderStyle::Ribbons, SceneCache::RibbonBand, true},
                  {RenderStyle::Strands, SceneCache::StrandLines, false},
                  {RenderStyle::Cartoon, SceneCache::CartoonSlab, true}};
    for (const View& v : views)
        for (const Style& st : styles) {
            SCOPED_TRACE(::testing::Message() << v.name << ", style " << st.style);
            placeCamera(v.cameraZ, v.quat);
            canvas->panX = v.panX;
            canvas->smoothShading = v.smooth;
            canvas->renderStyle = st.style;
            PixelImage immediate;
            const ImageDifference d = cachedAgainstImmediate(immediate);
            EXPECT_GT(immediate.countLit(0, 0, immediate.width, immediate.height), 0);
            EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
            const MeshArrays* a = canvas->sceneCache().builtArrays(st.slot);
            ASSERT_NE(a, nullptr);
            // Corners shared by neighbouring faces or segments are one vertex each.
            if (!st.faces) {
                EXPECT_LT(a->vertexCount(), a->indexCount());
                continue;
            }
            EXPECT_LT(a->vertexCount() * 2, a->indexCount());
            EXPECT_GT(a->lastDrawnIndices(), 0u);
            if (v.fewer) {
                EXPECT_LT(a->lastDrawnIndices(), a->indexCount() * 3 / 4);
            }
        }
}

// The same under a mirroring model-view and with either winding culled: a closed mesh drawn
// with faces left out against all of it, translucent so that any change of order would show.
TEST_F(FaceCullTest, LeavingOutFacesKeepsThePixelsUnderAnyTransform) {
    MeshArrays mesh;
    bumpyBallMesh(mesh, 40, 64);

    struct Case {
        const char* name;
        float scale[3];
        float distance;
        float angle;
        CulledWinding culled;
        bool fewer;
    } cases[] = {
        {"back faces", {1, 1, 1}, 5.0f, 30.0f, CulledWinding::Clockwise, true},
        {"front faces", {1, 1, 1}, 5.0f, 70.0f, CulledWinding::CounterClockwise, true},
        {"mirrored", {-1, 1, 1}, 5.0f, 20.0f, CulledWinding::Clockwise, true},
        {"mirrored, squeezed", {1, -0.5f, 2}, 6.0f, 50.0f, CulledWinding::CounterClockwise, true},
        {"near plane cuts it", {1, 1, 1}, 1.05f, 10.0f, CulledWinding::Clockwise, false},
        {"eye inside", {1, 1, 1}, 0.2f, 10.0f, CulledWinding::CounterClockwise, false},
        {"small and far", {1, 1, 1}, 200.0f, 10.0f, CulledWinding::Clockwise, false},
    };
    canvas->makeCurrent();
    glDisable(GL_LIGHTING);  // colours as given, inside and out
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage images[2];
        size_t drawn[2] = {0, 0};
        for (int leaveOut = 0; leaveOut < 2; ++leaveOut)
            images[leaveOut] =
                drawMesh(mesh, c.scale, c.distance, c.angle, c.culled, leaveOut == 1, drawn[leaveOut]);
        EXPECT_EQ(images[0].rgba, images[1].rgba);
        EXPECT_GT(images[0].countLit(0, 0, 400, 300), 0);
        EXPECT_EQ(drawn[0], mesh.indexCount());
        if (c.fewer) {
            EXPECT_LT(drawn[1], drawn[0] * 3 / 4);
        }
        EXPECT_GT(drawn[1], 0u);
    }
    glEnable(GL_LIGHTING);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Faces whose window triangle holds no pixel centre make no fragment: a fine ball far enough
// for most faces to be smaller than a pixel looks the same without them. Filled polygons
// only: as lines, or antialiased, such faces draw and are all kept. The faces kept do not
// depend on the number of threads that test them.
TEST_F(FaceCullTest, FacesCoveringNoPixelCentreAreLeftOutUnseen) {
    MeshArrays mesh;
    bumpyBallMesh(mesh, 200, 320);
    const size_t faces = mesh.indexCount() / 3;
    struct Case {
        const char* name;
        float scale[3];
        float distance, angle;
        CulledWinding culled;
        GLenum polygonMode;
        bool smooth;
        int threads;  // 0: as many as the machine has
        float share;  // more than this share of the faces covers no centre; < 0: none left out
    } cases[] = {
        {"sub-pixel faces", {1, 1, 1}, 5.0f, 30.0f, CulledWinding::Clockwise, GL_FILL, false, 0,
         0.2f},
        {"inside seen, mirrored", {-1, 1, 1}, 5.0f, 60.0f, CulledWinding::CounterClockwise,
         GL_FILL, false, 0, 0.2f},
        {"small and far", {1, 1, 1}, 40.0f, 10.0f, CulledWinding::Clockwise, GL_FILL, false, 0,
         0.3f},
        {"one thread", {1, 1, 1}, 5.0f, 30.0f, CulledWinding::Clockwise, GL_FILL, false, 1, 0.2f},
        {"three threads", {1, 1, 1}, 5.0f, 30.0f, CulledWinding::Clockwise, GL_FILL, false, 3,
         0.2f},
        {"near plane cuts it", {1, 1, 1}, 1.05f, 10.0f, CulledWinding::Clockwise, GL_FILL, false,
         0, 0.0f},
        {"as lines", {1, 1, 1}, 5.0f, 30.0f, CulledWinding::Clockwise, GL_LINE, false, 0, -1.0f},
        {"antialiased", {1, 1, 1}, 5.0f, 30.0f, CulledWinding::Clockwise, GL_FILL, true, 0,
         -1.0f},
    };
    canvas->makeCurrent();
    GLint subpixelBits = 0;
    glGetIntegerv(GL_SUBPIXEL_BITS, &subpixelBits);
    EXPECT_EQ(currentPatchView().snapPixels, subpixelSnap(subpixelBits));
    glDisable(GL_LIGHTING);
    size_t firstDrawn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glPolygonMode(GL_FRONT_AND_BACK, c.polygonMode);
        if (c.smooth) glEnable(GL_POLYGON_SMOOTH);
        surfacethreads::setThreadLimit(c.threads);
        PixelImage images[2];
        size_t drawn[2] = {0, 0};
        for (int leaveOut = 0; leaveOut < 2; ++leaveOut)
            images[leaveOut] =
                drawMesh(mesh, c.scale, c.distance, c.angle, c.culled, leaveOut == 1, drawn[leaveOut]);
        surfacethreads::setThreadLimit(0);
        glDisable(GL_POLYGON_SMOOTH);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        EXPECT_EQ(images[0].rgba, images[1].rgba);
        EXPECT_GT(images[0].countLit(0, 0, 400, 300), 0);
        if (c.share >= 0.0f) {
            EXPECT_GT(mesh.lastUncoveredFaces(), (size_t)(c.share * faces));
        } else {
            EXPECT_EQ(mesh.lastUncoveredFaces(), 0u);
        }
        if (c.distance == 5.0f && c.angle == 30.0f && c.polygonMode == GL_FILL && !c.smooth) {
            if (firstDrawn == 0) firstDrawn = drawn[1];
            EXPECT_EQ(drawn[1], firstDrawn);
        }
    }

    // With a draw team, blocks of faces are tested on the helpers while the calling thread
    // draws the blocks done: the faces and pixels of the single draw, for any team size.
    const float unscaled[3] = {1, 1, 1};
    size_t whole = 0;
    const PixelImage all =
        drawMesh(mesh, unscaled, 5.0f, 30.0f, CulledWinding::Clockwise, false, whole);
    for (int helpers : {1, 2, 7}) {
        SCOPED_TRACE(::testing::Message() << helpers << " helpers");
        DrawTeam team(helpers);
        ASSERT_GT(team.size(), 1);
        size_t drawn = 0;
        const PixelImage piped =
            drawMesh(mesh, unscaled, 5.0f, 30.0f, CulledWinding::Clockwise, true, drawn, &team);
        EXPECT_EQ(all.rgba, piped.rgba);
        EXPECT_EQ(drawn, firstDrawn);
        EXPECT_GT(mesh.lastDrawCalls(), 4u);
        EXPECT_GT(mesh.lastUncoveredFaces(), (size_t)(0.2f * faces));
    }
    glEnable(GL_LIGHTING);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // The molecular surface far off, turned and not, in both colourings.
    REQUIRE_SHARED_DATA("1ubq.pdb");
    showUbiquitinSes();
    if (HasFatalFailure()) return;
    const float turned[4] = {0.3f, 0.5f, 0.1f, 0.806f}, straight[4] = {0, 0, 0, 1};
    const struct {
        float cameraZ;
        const float* quat;
        int scheme;
    } views[] = {{-60.0f, turned, ColorScheme::Group},
                 {-150.0f, straight, ColorScheme::Potential},
                 {-400.0f, turned, ColorScheme::Group}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.cameraZ);
        placeCamera(v.cameraZ, v.quat);
        canvas->colorScheme = v.scheme;
        PixelImage immediate;
        const ImageDifference d = cachedAgainstImmediate(immediate);
        EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
        const MeshArrays* a = canvas->sceneCache().builtArrays(SceneCache::AtomKindMesh);
        ASSERT_NE(a, nullptr);
        EXPECT_GT(a->lastUncoveredFaces(), a->indexCount() / 3 / 5);
    }
}

// A face is left out only when every pixel centre lies more than the margin from it: corners
// moved by up to the margin (GL's snapping and rounding) still cover none.
TEST(MeshArraysRules, PixelCentreCoverageKeepsFacesWithinTheMarginOfACentre) {
    const float m = 1.0f / 64.0f;
    struct Case {
        const char* name;
        float a[2], b[2], c[2];
        bool covers;
    } cases[] = {
        {"inside one pixel, no centre", {10.1f, 10.1f}, {10.3f, 10.1f}, {10.1f, 10.3f}, false},
        {"around a centre", {10.4f, 10.4f}, {10.6f, 10.4f}, {10.5f, 10.6f}, true},
        {"edge just beyond the margin", {10.5f - 1.5f * m, 10.3f}, {10.2f, 10.5f},
         {10.5f - 1.5f * m, 10.7f}, false},
        {"edge just within the margin", {10.5f - 0.5f * m, 10.3f}, {10.2f, 10.5f},
         {10.5f - 0.5f * m, 10.7f}, true},
        {"a centre on the edge", {10.5f, 10.3f}, {10.2f, 10.5f}, {10.5f, 10.7f}, true},
        {"box beyond the margin in y", {5.0f, 10.5f + 1.5f * m}, {15.0f, 10.5f + 1.5f * m},
         {10.0f, 11.5f - 1.5f * m}, false},
        {"box within the margin in y", {5.0f, 10.5f + 0.5f * m}, {15.0f, 10.5f + 0.5f * m},
         {10.0f, 11.4f}, true},
        {"corner just beyond the margin", {10.5f + 1.5f * m, 10.5f + 1.5f * m}, {11.2f, 10.6f},
         {10.6f, 11.2f}, false},
        {"corner just within the margin", {10.5f + 0.5f * m, 10.5f + 0.5f * m}, {11.2f, 10.6f},
         {10.6f, 11.2f}, true},
        {"sliver between centres", {0.5f, 0.0f}, {2.5f, 2.0f}, {2.55f, 2.0f}, false},
        {"sliver through centres", {0.5f, 0.5f}, {2.5f, 2.0f}, {2.55f, 2.0f}, true},
        {"corners in a line across a centre", {10.0f, 10.0f}, {11.0f, 11.0f}, {10.5f, 10.5f},
         true},
        {"corners in a line clear of centres", {10.1f, 10.1f}, {10.3f, 10.3f}, {10.2f, 10.2f},
         false},
        {"large", {-50.0f, -50.0f}, {500.0f, 0.0f}, {0.0f, 500.0f}, true},
        {"near the end of the range", {0.0f, 0.0f}, {9e7f, 0.0f}, {0.0f, 9e7f}, true},
        {"not a number", {NAN, 10.1f}, {10.3f, 10.1f}, {10.1f, 10.3f}, true},
        {"far beyond int", {1e12f, 1e12f}, {1e12f + 1e6f, 1e12f}, {1e12f, 1e12f + 1e6f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Either winding.
        EXPECT_EQ(mayCoverPixelCentre(c.a, c.b, c.c, m), c.covers);
        EXPECT_EQ(mayCoverPixelCentre(c.a, c.c, c.b, m), c.covers);
        // A wider margin only keeps more.
        EXPECT_TRUE(mayCoverPixelCentre(c.a, c.b, c.c, 0.5f));
    }
    const float a[2] = {10.1f, 10.1f}, b[2] = {10.3f, 10.1f}, c[2] = {10.1f, 10.3f};
    EXPECT_TRUE(mayCoverPixelCentre(a, b, c, NAN));
}

// The margins follow the grid the rasteriser reports: a coarser grid moves corners further, and
// a grid coarser than GL allows leaves nothing out.
TEST(MeshArraysRules, SnapFollowsTheRasterisersSubpixelBits) {
    const struct {
        int bits;
        double snap;
    } cases[] = {{0, 0.0}, {3, 0.0}, {4, 1.0 / 32}, {6, 1.0 / 128}, {8, 1.0 / 512}, {12, 1.0 / 512}};
    for (const auto& c : cases) EXPECT_EQ(subpixelSnap(c.bits), c.snap) << c.bits << " bits";
}

// A bumpy closed ball as a PLY file with vertex colours, faces wound outwards.
std::string bumpyBallPly(int rings, int sectors) {
    std::string vertices, faces;
    const double pi = 4.0 * std::atan(1.0);
    char line[160];
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            const double t = pi * i / rings, f = 2.0 * pi * j / sectors;
            const double r = 20.0 * (1.0 + 0.15 * std::sin(5 * t) * std::cos(3 * f));
            snprintf(line, sizeof line, "%.4f %.4f %.4f %d %d %d\n", r * std::sin(t) * std::cos(f),
                     r * std::sin(t) * std::sin(f), r * std::cos(t), 40 + 5 * i, 4 * j, 200);
            vertices += line;
        }
    int count = 0;
    auto at = [&](int i, int j) { return i * sectors + (j % sectors); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            snprintf(line, sizeof line, "3 %d %d %d 9 9 9\n3 %d %d %d 9 9 9\n", at(i, j), at(i + 1, j),
                     at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1));
            faces += line;
            count += 2;
        }
    return "ply\nformat ascii 1.0\ncomment bumpy ball\nelement vertex " +
           std::to_string((rings + 1) * sectors) +
           "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
           "property uchar green\nproperty uchar blue\nelement face " + std::to_string(count) +
           "\nproperty list uchar int vertex_indices\nproperty uchar red\nproperty uchar green\n"
           "property uchar blue\nend_header\n" + vertices + faces;
}

// A PLY mesh drawn from the cache with faces left out looks as drawn vertex by vertex.
TEST_F(FaceCullTest, MeshFileFacesLeftOutOnlyWhereGlDiscardsThem) {
    ASSERT_TRUE(canvas->surface.readPly(dir.write("ball.ply", bumpyBallPly(30, 48)).c_str()));
    canvas->dataMode = DataMode::Mesh;
    canvas->surfaceMode = SurfaceMode::MeshFile;
    struct Case {
        const char* name;
        float cameraZ;
        float quat[4];
        bool smooth;
        bool fewer;
    } cases[] = {
        {"fitted", -20.0f, {0, 0, 0, 1}, true, true},
        {"turned, flat", -20.0f, {0.3f, 0.5f, 0.1f, 0.806f}, false, true},
        {"near plane cuts its bumps", -7.5f, {0, 0, 0, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeCamera(c.cameraZ, c.quat);
        canvas->smoothShading = c.smooth;
        PixelImage immediate;
        const ImageDifference d = cachedAgainstImmediate(immediate);
        EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
        EXPECT_GT(immediate.countLit(0, 0, immediate.width, immediate.height), 0);
        const MeshArrays* a = canvas->sceneCache().builtArrays(SceneCache::MeshFile);
        ASSERT_NE(a, nullptr);
        if (c.fewer) {
            EXPECT_LT(a->lastDrawnIndices(), a->indexCount() * 3 / 4);
        }
        EXPECT_GT(a->lastDrawnIndices(), 0u);
    }
}

}  // namespace

// The map points drawn as pixel squares fill the pixels GL's points fill, blended in the same
// order over the cartoon, in turned, panned, near-clipped and far views.
TEST_F(FaceCullTest, MapPointsLookAsDrawnPointByPoint) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("D7.ccp4");
    loadUbiquitin();
    if (HasFatalFailure()) return;
    canvas->renderStyle = RenderStyle::Cartoon;
    ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
    canvas->densityMap.computeStatistics();
    canvas->mapDisplay = MapDisplay::Points;
    const float half = std::sqrt(0.5f);
    struct Case {
        const char* name;
        float cameraZ, panX;
        float quat[4];
    } cases[] = {
        {"fitted", -28.0f, 0.0f, {0, 0, 0, 1}},
        {"turned", -28.0f, 0.0f, {0.3f, 0.5f, 0.1f, 0.806f}},
        {"turned over", -28.0f, 0.0f, {half, 0, 0, half}},
        {"panned half out", -28.0f, 4.0f, {0.1f, 0.2f, 0, 0.97f}},
        {"near plane cuts it", -3.0f, 0.0f, {0, 0, 0, 1}},
        {"eye inside", 0.0f, 0.0f, {0.2f, 0.1f, 0.0f, 0.975f}},
        {"far", -150.0f, 0.0f, {0.3f, 0.5f, 0.1f, 0.806f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeCamera(c.cameraZ, c.quat);
        canvas->panX = c.panX;
        PixelImage immediate;
        const ImageDifference d = cachedAgainstImmediate(immediate);
        EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
        if (c.cameraZ != 0.0f) {
            EXPECT_GT(immediate.countColor(88, 235, 108, 60), 0);
        }
        EXPECT_TRUE(paintKeepsInvariants());
        // The point size is left as the last point set it.
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        const MeshArrays* a = canvas->sceneCache().builtArrays(SceneCache::MapPoints);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(size, a->finalPointSize());
    }
}
