// The drawing paths against the per-vertex reference: every style, surface kind, map display
// and the mesh file on the shader path and the GL 1.1 path, compared with the per-vertex
// (immediate-mode) picture drawn with finely tessellated spheres and capsules; rebuilds when
// the data change, and only then.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "tests/view/scene_gl_fixture.h"
#include "view/camera_fit.h"
#include "view/gl_layer.h"
#include "view/scene_builders.h"
#include "view/scene_cache.h"
#include "view/surface_rules.h"

namespace {

using scenetest::SceneGlTest;

// A pixel is lit when a channel exceeds this (the background is black).
constexpr int kLit = 12;

bool lit(const PixelImage& im, int x, int y) {
    const unsigned char* p = im.pixel(x, y);
    return p[0] > kLit || p[1] > kLit || p[2] > kLit;
}

// How two pictures of one scene differ.
struct PictureDifference {
    int lit = 0;             // lit pixels of the reference
    int silhouetteMisses = 0;  // lit in one picture with no lit pixel within 1 px in the other
    int interior = 0;        // pixels whose 3 x 3 neighbourhood is lit in both
    int overShading = 0;     // interior pixels differing by more than the shading tolerance
    double meanInterior = 0; // mean largest channel difference over the interior
    double signedMean = 0;   // the same with its sign (picture minus reference): a bias
    int largest = 0;
};

bool litNear(const PixelImage& im, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < im.width && v < im.height && lit(im, u, v)) return true;
        }
    return false;
}

bool litAround(const PixelImage& im, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u < 0 || v < 0 || u >= im.width || v >= im.height || !lit(im, u, v)) return false;
        }
    return true;
}

PictureDifference comparePictures(const PixelImage& ref, const PixelImage& im, int shading) {
    PictureDifference d;
    if (ref.width != im.width || ref.height != im.height) {
        d.silhouetteMisses = -1;
        return d;
    }
    double sum = 0, signedSum = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const bool a = lit(ref, x, y), b = lit(im, x, y);
            d.lit += a;
            if ((a && !litNear(im, x, y)) || (b && !litNear(ref, x, y))) ++d.silhouetteMisses;
            if (!litAround(ref, x, y) || !litAround(im, x, y)) continue;
            int worst = 0, signedWorst = 0;
            for (int c = 0; c < 3; ++c) {
                const int diff = im.pixel(x, y)[c] - ref.pixel(x, y)[c];
                if (std::abs(diff) > worst) worst = std::abs(diff), signedWorst = diff;
            }
            ++d.interior;
            sum += worst;
            signedSum += signedWorst;
            d.largest = std::max(d.largest, worst);
            if (worst > shading) ++d.overShading;
        }
    d.meanInterior = d.interior ? sum / d.interior : 0;
    d.signedMean = d.interior ? signedSum / d.interior : 0;
    return d;
}

// Unit meshes fine enough that their facets and Gouraud shading stay below what the pictures
// resolve: the reference primitives.
struct FineMeshes {
    PrimitiveMesh sphere, tube, stick;
    // sides: around the sphere and the capsules; rings: of the sphere, half that per cap.
    explicit FineMeshes(int sides = 128, int rings = 64) {
        sphere.buildSphere(rings, sides, 1.0);
        tube.buildCapsule(1.0, 1, sides, 1.0, 1.0, rings / 2);
        stick.buildCapsule(1.0, 2, sides, 1.0, 1.0, rings / 2);
    }
};

void copyMesh(const PrimitiveMesh& from, PrimitiveMesh& to) {
    to.faceCount = from.faceCount;
    to.vertexCount = from.vertexCount;
    to.bodyVertexCount = from.bodyVertexCount;
    to.topCapStart = from.topCapStart;
    to.lowerBodyVertexCount = from.lowerBodyVertexCount;
    delete[] to.faces;
    delete[] to.vertices;
    to.faces = new MeshFace[from.faceCount];
    to.vertices = new MeshVertex[from.vertexCount];
    std::copy(from.faces, from.faces + from.faceCount, to.faces);
    std::copy(from.vertices, from.vertices + from.vertexCount, to.vertices);
}

class DrawPathTest : public SceneGlTest {
protected:
    wxSize viewSize() const override { return wxSize(400, 300); }

    void loadStructure(const char* name) {
        Molecule& m = canvas->model;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData(name).c_str()));
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(0, -1, 3);
        m.detectBonds(-1, -1);
        m.applyColorScheme(ColorScheme::Group);
        ASSERT_TRUE(m.ensureSpline());
        canvas->dataMode = DataMode::Structure;
        canvas->surfaceMode = SurfaceMode::NoSurface;
        canvas->mapDisplay = MapDisplay::Hidden;
        fitCameraToLoadedData(*canvas);  // the fitted view of the opening commands
    }

    PixelImage paint() {
        EXPECT_TRUE(canvas->renderFrame(false));
        glFinish();
        return readView();
    }

    // A structure with its van der Waals surface built over its first model's atoms.
    void loadWithVdwSurface(const char* name, int& first, int& last) {
        loadStructure(name);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(firstModelAtomRange(canvas->model, first, last));
        ASSERT_TRUE(buildVoxelSurface(canvas->surface, canvas->model, Vms, first, last));
    }

    // The per-vertex picture with the fine meshes in place of the view's.
    PixelImage reference() {
        static FineMeshes* fine = new FineMeshes(64, 32);
        return referenceWith(*fine);
    }
    PixelImage referenceWith(const FineMeshes& meshes) {
        const FineMeshes* fine = &meshes;
        PrimitiveMesh keep[3];
        PrimitiveMesh* view[3] = {&canvas->sphereMesh, &canvas->tubeMesh, &canvas->stickMesh};
        const PrimitiveMesh* fineOf[3] = {&fine->sphere, &fine->tube, &fine->stick};
        for (int k = 0; k < 3; ++k) {
            copyMesh(*view[k], keep[k]);
            copyMesh(*fineOf[k], *view[k]);
        }
        canvas->immediateDrawing = true;
        PixelImage im = paint();
        canvas->immediateDrawing = false;
        for (int k = 0; k < 3; ++k) copyMesh(keep[k], *view[k]);
        return im;
    }

    // The per-vertex picture with the view's own meshes.
    PixelImage perVertex() {
        canvas->immediateDrawing = true;
        PixelImage im = paint();
        canvas->immediateDrawing = false;
        return im;
    }

    // The context reports what the shader path needs.
    bool shaderPathExpected() {
        canvas->makeCurrent();
        const char* gl = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* glsl = versionAtLeast(gl, 2, 0) ? reinterpret_cast<const char*>(
                                                          glGetString(GL_SHADING_LANGUAGE_VERSION))
                                                    : nullptr;
        return choosePath(gl, glsl, nullptr) == DrawPath::Shader;
    }

    PixelImage paintPath(DrawPath path) {
        EXPECT_TRUE(canvas->sceneCache().gl().setPath(path));
        return paint();
    }
};

// The impostors' shading: per-pixel lighting against the reference's per-vertex lighting of
// 64-sector spheres and 64-sided capsules. They differ by the Gouraud interpolation across
// the fine facets (a level or two; most on the Sticks, about 2 px across in the fitted view of
// 1ubq, whose few interior pixels lie where the normal turns fastest: 2.4 levels on average)
// and, where two primitives meet or a capsule changes colour, by the facets placing the seam
// up to a pixel away, where the pixel takes the other colour (3% of the Sticks' interior). So:
// at most 3 levels on average, 4% of interior pixels beyond 8 levels, and no bias (the mean
// signed difference within half a level: the pictures are neither darker nor lighter).
constexpr int kShaderShading = 8;
constexpr double kShaderMean = 3.0;
constexpr double kShaderOverShare = 0.04;
constexpr double kShaderBias = 0.5;

// The GL 1.1 path against the same fine reference: its spheres are hemispheres turned towards
// the eye (12 sectors, coarser for primitives a few pixels across) and its capsules the front
// half of the body with such hemispheres at the ends, lit per vertex. The outline vertices are
// shaded with the normal that gives the facets the true surface's mean brightness, so the
// pictures are not darker; what stays is the Gouraud interpolation across facets up to a few
// pixels wide, which on 1ubq (spheres 5 to 15 px across) is 12 to 18 levels on average, a few
// levels darker inside the outlines (where the cosine bends between two rings), 8 to 20% of
// the interior pixels beyond 24 levels. So: at most 20 levels on average, 25% beyond 24, and
// a bias within 8 levels (the view's own meshes were 16 to 32 levels darker on the Sticks and
// Ballstick).
constexpr double kLegacyMean = 20.0;
constexpr double kLegacyBias = 8.0;
constexpr int kLegacyShading = 24;
constexpr double kLegacyOverShare = 0.25;

// The pictures after a 3 x 3 box blur, over the pixels lit in either: the mean of the largest
// channel difference, unsigned and signed (picture minus reference).
struct BlurredDifference {
    double mean = 0, bias = 0;
};

BlurredDifference blurredDifference(const PixelImage& ref, const PixelImage& im) {
    BlurredDifference d;
    auto blurred = [](const PixelImage& p, int x, int y, int c) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) sum += p.pixel(x + dx, y + dy)[c];
        return sum / 9.0;
    };
    int n = 0;
    for (int y = 1; y + 1 < ref.height; ++y)
        for (int x = 1; x + 1 < ref.width; ++x) {
            if (!lit(ref, x, y) && !lit(im, x, y)) continue;
            double worst = 0;
            for (int c = 0; c < 3; ++c) {
                const double diff = blurred(im, x, y, c) - blurred(ref, x, y, c);
                if (std::fabs(diff) > std::fabs(worst)) worst = diff;
            }
            d.mean += std::fabs(worst);
            d.bias += worst;
            ++n;
        }
    if (n) d.mean /= n, d.bias /= n;
    return d;
}

// The potential and translucent surfaces against the full mesh drawn per vertex, where a
// level of detail is drawn (its outline within half a pixel of the full mesh's): the colours
// and normals of a cluster's vertices are averaged or taken from one of them, and Gouraud
// shading runs across faces a few pixels wide, so colour borders and highlights move by up to
// a pixel; where the clusters close small folds of the mesh, a translucent layer fewer is
// blended (a bias to darker). The translucent layers are blended back to front in both
// pictures: face by face per vertex, patch by patch in depth slabs from the level, so layers
// close in depth may meet in the other order. Measured (translucent 1ubq / 3o21, potential
// 1ubq, in the fitted 400 x 300 view): 7.3 / 9.6 / 8.9 levels on average, biases -2.7 / -3.5 /
// -3.1, 7 / 11 / 10% of the interior beyond 24 levels, 4.9 / 5.3 / 6.7 after a 3 x 3 blur.
// Allowed: 12, a bias within 5, 15% beyond 24, 7 blurred.
constexpr int kSurfaceShading = 24;
constexpr double kSurfaceMean = 12.0;
constexpr double kSurfaceBias = 5.0;
constexpr double kSurfaceOverShare = 0.15;
constexpr double kSurfaceBlurredMean = 7.0;

struct Item {
    const char* name;
    int style, scheme, surfaceMode;
    int mapDisplay;  // -1: none
};

const Item kItems[] = {
    {"Backbone", RenderStyle::Backbone, ColorScheme::Group, 0, -1},
    {"Spacefill", RenderStyle::Spacefill, ColorScheme::Group, 0, -1},
    {"Wireframe", RenderStyle::Wireframe, ColorScheme::Group, 0, -1},
    {"Sticks", RenderStyle::Sticks, ColorScheme::Cpk, 0, -1},
    {"Ballstick", RenderStyle::Ballstick, ColorScheme::Group, 0, -1},
    {"Bspline", RenderStyle::Bspline, ColorScheme::Group, 0, -1},
    {"Ribbons", RenderStyle::Ribbons, ColorScheme::Group, 0, -1},
    {"Strands", RenderStyle::Strands, ColorScheme::Group, 0, -1},
    {"Cartoon", RenderStyle::Cartoon, ColorScheme::Group, 0, -1},
    {"Cartoon+translucent VMS", RenderStyle::Cartoon, ColorScheme::Group, SurfaceMode::Vms, -1},
    {"Wireframe+Cavity", RenderStyle::Wireframe, ColorScheme::Group, SurfaceMode::Cavity, -1},
    {"Cartoon+Potential", RenderStyle::Cartoon, ColorScheme::Potential, SurfaceMode::Vms, -1},
    {"Cartoon+MapPoints", RenderStyle::Cartoon, ColorScheme::Group, 0, MapDisplay::Points},
    {"Cartoon+MapMesh", RenderStyle::Cartoon, ColorScheme::Group, 0, MapDisplay::Mesh},
    {"Cartoon+MapSurface", RenderStyle::Cartoon, ColorScheme::Group, 0, MapDisplay::Surface},
};

// The potential and translucent surfaces are drawn from a level of detail of the mesh where
// its faces are small on screen.
bool drawsSurfaceTriangles(const Item& c) {
    return c.scheme == ColorScheme::Potential || c.surfaceMode == SurfaceMode::Vms;
}

void expectSurfaceLooksAsTheFullMesh(const PixelImage& full, const PixelImage& im) {
    const PictureDifference d = comparePictures(full, im, kSurfaceShading);
    const BlurredDifference b = blurredDifference(full, im);
    EXPECT_EQ(d.silhouetteMisses, 0);
    EXPECT_LE(d.meanInterior, kSurfaceMean);
    EXPECT_LE(std::fabs(d.signedMean), kSurfaceBias);
    EXPECT_LE(d.overShading, kSurfaceOverShare * d.interior) << "largest " << d.largest;
    EXPECT_LE(b.mean, kSurfaceBlurredMean);
}

// The map mesh draws an edge that two faces share once, as the later face's segment, which
// the per-vertex picture shows over the earlier one: they differ where the left-out segment
// filled its starting pixel (a line leaves out its last one), single pixels at vertices,
// 0.3% of the lit pixels of 1ubq's map and 0.4% in the 800 x 600 view of 3o21's. So: the same
// silhouette, and at most 1% of the lit pixels differing.
constexpr double kMapMeshPixelShare = 0.01;

// The picture of an item drawn from vertex arrays against the per-vertex one: pixel for pixel,
// or for the map mesh as stated above.
void expectAsDrawnVertexByVertex(const PixelImage& own, const PixelImage& im, bool mapMesh) {
    const PictureDifference d = comparePictures(own, im, 0);
    EXPECT_EQ(d.silhouetteMisses, 0);
    if (!mapMesh) {
        EXPECT_EQ(d.largest, 0);
        return;
    }
    int differ = 0;
    for (size_t i = 0; i + 3 < own.rgba.size(); i += 4)
        differ += std::memcmp(&own.rgba[i], &im.rgba[i], 3) != 0;
    EXPECT_LE(differ, kMapMeshPixelShare * d.lit);
}

// The Cartoon drawn from arrays, with a level of detail, against the per-vertex slab of every
// sub-sample. Joined pieces keep the colours, widths and caps; their outline moves by at most
// half a pixel, so the silhouette agrees within 1 px. Across a piece of two or three
// sub-samples, over which a helix's slab turns by 33 or 50 degrees, smooth shading runs
// Gouraud's chord under the lighting's cosine (a few levels darker) and flat shading keeps
// the lighting of the piece's first sub-sample; a pixel where slabs cross can show the other
// one. Measured on 3o21 (a 400 x 300 view pulled back to twice the fitted distance, about the
// scale of the 166k-atom assembly's fitted 800 x 600 view, 54% of the full slab's triangles
// drawn), smooth / flat: 9.1 / 12.8 levels on average, biases -5.9 / -6.5, 9.1% / 15.5% beyond
// 24 levels. So: at most 15 levels on average, a bias within 8 and 20% beyond 24 levels.
constexpr double kCartoonMean = 15.0;
constexpr double kCartoonBias = 8.0;
constexpr double kCartoonOverShare = 0.20;

void expectCartoonLooksAsTheFullSlab(const PixelImage& own, const PixelImage& im) {
    const PictureDifference d = comparePictures(own, im, 24);
    EXPECT_EQ(d.silhouetteMisses, 0);
    EXPECT_LE(d.meanInterior, kCartoonMean);
    EXPECT_LE(std::fabs(d.signedMean), kCartoonBias);
    EXPECT_LE(d.overShading, kCartoonOverShare * d.interior);
}

bool isAtomStyle(int style) {
    return style == RenderStyle::Backbone || style == RenderStyle::Spacefill ||
           style == RenderStyle::Sticks || style == RenderStyle::Ballstick;
}

// Every item of 1ubq in the fitted view, default settings, by both paths:
// - shader path: silhouette within 1 px of the fine reference, shading as stated above; the
//   items drawn from vertex buffers (lines, splines, surfaces, maps) are the per-vertex
//   picture pixel for pixel;
// - GL 1.1 path: the atom styles within 1 px and the GL 1.1 shading tolerance of the fine
//   reference; the other items (client arrays) the per-vertex picture pixel for pixel.
TEST_F(DrawPathTest, EveryItemOnBothPathsLooksAsTheReference) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("D7.ccp4");
    loadStructure("1ubq.pdb");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shaderPathExpected()) << "the context has no OpenGL 2.1 with GLSL 1.20";
    ASSERT_TRUE(canvas->sceneCache().gl().shaderAvailable());
    Molecule& m = canvas->model;
    int first, last;
    ASSERT_TRUE(firstModelAtomRange(m, first, last));
    ASSERT_TRUE(buildVoxelSurface(canvas->surface, m, Vms, first, last));
    ASSERT_TRUE(markCavities(canvas->surface, m, Vms, first, last));
    canvas->sceneChanged(SceneChange::Surface);

    for (const Item& c : kItems) {
        SCOPED_TRACE(c.name);
        canvas->renderStyle = c.style;
        canvas->colorScheme = c.scheme;
        // As the colour command does: the potentials mapped onto the mesh drawn before.
        for (int v = 0; c.scheme == ColorScheme::Potential && v < canvas->surface.vertexCount; ++v)
            canvas->surface.vertices[v].potential =
                (float)std::sin(0.2 * canvas->surface.vertices[v].x);
        if (c.scheme != ColorScheme::Potential) m.applyColorScheme(c.scheme);
        canvas->sceneChanged(SceneChange::Colours);
        canvas->surfaceMode = c.surfaceMode;
        if (c.mapDisplay >= 0 && !canvas->densityMap.loaded()) {
            ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
            canvas->densityMap.computeStatistics();
            canvas->sceneChanged(SceneChange::Map);
        }
        canvas->mapDisplay = c.mapDisplay >= 0 ? c.mapDisplay : MapDisplay::Hidden;
        const PixelImage own = perVertex();
        const PixelImage ref = isAtomStyle(c.style) ? reference() : own;
        const PixelImage shader = paintPath(DrawPath::Shader);
        const PixelImage legacy = paintPath(DrawPath::Legacy);
        ASSERT_GT(comparePictures(ref, ref, 0).lit, 500);

        const PictureDifference s = comparePictures(ref, shader, kShaderShading);
        EXPECT_EQ(s.silhouetteMisses, 0);
        if (isAtomStyle(c.style)) {
            EXPECT_LE(s.meanInterior, kShaderMean);
            EXPECT_LE(std::fabs(s.signedMean), kShaderBias);
            EXPECT_LE(s.overShading, kShaderOverShare * s.interior)
                << "largest " << s.largest << " mean " << s.meanInterior;
        } else if (drawsSurfaceTriangles(c)) {
            expectSurfaceLooksAsTheFullMesh(own, shader);
        } else {
            expectAsDrawnVertexByVertex(own, shader, c.mapDisplay == MapDisplay::Mesh);
        }
        if (isAtomStyle(c.style)) {
            const PictureDifference l = comparePictures(ref, legacy, kLegacyShading);
            EXPECT_EQ(l.silhouetteMisses, 0);
            EXPECT_LE(l.meanInterior, kLegacyMean);
            EXPECT_LE(std::fabs(l.signedMean), kLegacyBias);
            EXPECT_LE(l.overShading, kLegacyOverShare * l.interior) << "largest " << l.largest;
        } else if (drawsSurfaceTriangles(c)) {
            expectSurfaceLooksAsTheFullMesh(own, legacy);
        } else {
            expectAsDrawnVertexByVertex(own, legacy, c.mapDisplay == MapDisplay::Mesh);
        }
        EXPECT_TRUE(paintKeepsInvariants());
    }
}


// The atom styles of a large structure (3o21) in its fitted view, where a level of detail once
// made Sticks, Backbone and Ballstick darker and faceted. Their primitives are 1 to 4 px
// across here (Spacefill 5 to 10), so 24-sided reference meshes are as fine as any, and a
// pixel where several of them cross shows whichever the reference's facets put in front:
// pixel by pixel the pictures differ by that, so they are compared blurred over 3 x 3 pixels.
// - Shader path, measured: 3.0 (Backbone), 8.0 (Sticks, 1 px lines), 3.6 (Ballstick) levels
//   on average, biases 1.3, 0.5, 0.8. Allowed: 5, 10 for the Sticks, and a bias within 2
//   levels (the old darkening was about 20).
// - GL 1.1 path, with its coarsest levels drawn here (a fan of 6 triangles a sphere, 20 a
//   stick) and the hidden spheres left out: measured 8.2, 11.7 (Spacefill), 7.9, 12.0 levels
//   on average, biases -0.3, 3.2, 0.6, 1.3. Allowed: 15 and a bias within 5 levels (the
//   view's own meshes drawn per vertex were 41 levels darker on the Backbone, 56 on the
//   Sticks). The level of detail shows: a quarter of the view meshes' triangles at most.
TEST_F(DrawPathTest, LargeStructureAtomStylesKeepTheirShading) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    loadStructure("3o21.pdb");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shaderPathExpected());
    const FineMeshes fine(24, 12);
    const GlLayer& gl = canvas->sceneCache().gl();
    for (int style : {RenderStyle::Backbone, RenderStyle::Spacefill, RenderStyle::Sticks,
                      RenderStyle::Ballstick}) {
        SCOPED_TRACE(style);
        canvas->renderStyle = style;
        const PixelImage ref = referenceWith(fine);
        for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
            SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
            const PixelImage im = paintPath(path);
            const PictureDifference s = comparePictures(ref, im, kShaderShading);
            ASSERT_GT(s.lit, 5000);
            EXPECT_EQ(s.silhouetteMisses, 0);
            const BlurredDifference b = blurredDifference(ref, im);
            if (path == DrawPath::Legacy) {
                EXPECT_LE(b.mean, 15.0);
                EXPECT_LE(std::fabs(b.bias), 5.0);
                size_t drawn = 0;
                for (size_t use : gl.detailUse()) drawn += use;
                const size_t all = drawn + gl.hiddenSkipped();
                EXPECT_GT(all, 1000u);
                EXPECT_LT(4 * gl.lastTriangles(), all * (size_t)gl.detailTriangles()[0]);
                // Spacefill covers the view many times over: most spheres are hidden.
                if (style == RenderStyle::Spacefill) {
                    EXPECT_GT(gl.hiddenSkipped(), all / 4);
                }
            } else if (style != RenderStyle::Spacefill) {
                EXPECT_LE(b.mean, style == RenderStyle::Sticks ? 10.0 : 5.0);
                EXPECT_LE(std::fabs(b.bias), 2.0);
            }
        }
    }
}

// The Cartoon of a large structure (3o21) pulled back to twice its fitted distance, where
// most intervals are drawn in fewer pieces, on both paths and in both shadings: within the
// Cartoon's tolerances of the per-vertex slab of every sub-sample, with far fewer triangles.
TEST_F(DrawPathTest, LargeStructureCartoonLevelsKeepTheSlab) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    loadStructure("3o21.pdb");
    if (HasFatalFailure()) return;
    canvas->renderStyle = RenderStyle::Cartoon;
    canvas->cameraZ *= 2;
    MeshArrays full;
    buildSplineArrays(RenderStyle::Cartoon, canvas->model, full);
    const SceneCache& cache = canvas->sceneCache();
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth ? "smooth" : "flat");
        canvas->smoothShading = smooth;
        const PixelImage own = perVertex();
        ASSERT_GT(comparePictures(own, own, 0).lit, 5000);
        for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
            SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
            const PixelImage im = paintPath(path);
            const MeshArrays* drawn = cache.builtArrays(SceneCache::CartoonSlab);
            ASSERT_NE(drawn, nullptr);
            expectCartoonLooksAsTheFullSlab(own, im);
            EXPECT_LT(drawn->indexCount(), 0.6 * full.indexCount());
        }
    }
}

// Spacefill spheres wholly behind what the depth buffer holds after the nearer ones are left
// out, and the picture stays the one with every sphere drawn in the same order: 3o21 on both
// paths in the fitted view (where most are left out), zoomed in until the near plane cuts
// into the structure, and with the eye inside it, where the spheres about the eye still show.
TEST_F(DrawPathTest, HiddenSpheresLeftOutChangeNoPixel) {
    REQUIRE_SHARED_DATA("3o21.pdb");
    loadStructure("3o21.pdb");
    if (HasFatalFailure()) return;
    canvas->renderStyle = RenderStyle::Spacefill;
    GlLayer& gl = canvas->sceneCache().gl();
    const float fitted = canvas->cameraZ;
    ASSERT_LT(fitted, -20.0f);
    struct View {
        const char* name;
        float cameraZ;
        bool mostHidden;
    };
    const View views[] = {{"fitted", fitted, true},
                          {"near plane within", 0.35f * fitted, false},
                          {"eye inside", -2.0f, false}};
    for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
        if (!gl.setPath(path)) continue;
        SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
        for (const View& v : views) {
            SCOPED_TRACE(v.name);
            canvas->cameraZ = v.cameraZ;
            gl.setHiding(false);
            const PixelImage all = paint();
            EXPECT_EQ(gl.hiddenSkipped(), 0u);
            gl.setHiding(true);
            const PixelImage im = paint();
            const PictureDifference d = comparePictures(all, im, 0);
            EXPECT_GT(d.lit, 400 * 300 / 3);
            EXPECT_EQ(d.silhouetteMisses, 0);
            EXPECT_EQ(d.largest, 0);
            if (v.mostHidden) {
                EXPECT_GT(gl.hiddenSkipped(), (size_t)canvas->model.atomCount / 3);
            }
        }
    }
    canvas->cameraZ = fitted;
}

// The translucent van der Waals surface of 1ubq and the surface of a large structure (3o21,
// whose mesh is large enough that the old drawing split it into blocks drawn from several
// threads) are covered whole on both paths: the per-vertex picture of the full mesh within the
// tolerances of its level of detail (drawn here: fewer vertices than the full mesh), with no
// stripe or seam.
TEST_F(DrawPathTest, SurfacesAreDrawnWholeWithoutStripesOrSeams) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    REQUIRE_SHARED_DATA("3o21.pdb");
    for (const char* name : {"1ubq.pdb", "3o21.pdb"}) {
        SCOPED_TRACE(name);
        canvas->model.clear();
        canvas->invalidateScene();
        loadStructure(name);
        if (HasFatalFailure()) return;
        Molecule& m = canvas->model;
        int first, last;
        ASSERT_TRUE(firstModelAtomRange(m, first, last));
        ASSERT_TRUE(buildVoxelSurface(canvas->surface, m, Vms, first, last));
        canvas->sceneChanged(SceneChange::Surface);
        canvas->renderStyle = RenderStyle::Wireframe;
        canvas->surfaceMode = SurfaceMode::Vms;
        const PixelImage own = perVertex();
        for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
            if (!canvas->sceneCache().gl().setPath(path)) continue;
            SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
            const PixelImage im = paint();
            expectSurfaceLooksAsTheFullMesh(own, im);
            const MeshArrays* drawn = canvas->sceneCache().builtArrays(SceneCache::AtomKindMesh);
            ASSERT_NE(drawn, nullptr);
            EXPECT_LT(4 * drawn->vertexCount(), 3 * (size_t)canvas->surface.vertexCount);
            // Every column of the surface's extent holds lit pixels: no vertical stripe.
            int x0, y0, x1, y1;
            ASSERT_TRUE(own.litBounds(&x0, &y0, &x1, &y1));
            int emptyColumns = 0;
            for (int x = x0; x <= x1; ++x) emptyColumns += im.countLit(x, y0, x + 1, y1 + 1) == 0;
            EXPECT_EQ(emptyColumns, 0);
        }
    }
}

// The translucent surface does not hide its own layers by the order of its faces: where two
// layers face the eye, both are blended whichever comes first in the mesh, so the picture is
// the same with the faces in reverse order (the faces come in voxel-slab order, and a flip of
// that order between neighbouring columns showed as light 1-px stripes).
TEST_F(DrawPathTest, TranslucentSurfaceBlendsEveryLayerWhateverTheFaceOrder) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    int first, last;
    loadWithVdwSurface("1ubq.pdb", first, last);
    if (HasFatalFailure()) return;
    // One atom's colour and one normal: every fragment of the surface has the same colour, so
    // the blend of the layers at a pixel cannot depend on their order.
    for (int i = 0; i < canvas->surface.vertexCount; ++i) {
        canvas->surface.vertices[i].normal = {0, 0, 1};
        canvas->surface.vertices[i].atom = first;
    }
    canvas->renderStyle = RenderStyle::Wireframe;
    canvas->surfaceMode = SurfaceMode::Vms;
    canvas->sceneChanged(SceneChange::Surface | SceneChange::Colours);
    MolecularSurface& s = canvas->surface;
    for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
        if (!canvas->sceneCache().gl().setPath(path)) continue;
        SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
        const PixelImage forward = paint();
        std::reverse(s.faces, s.faces + s.faceCount);
        canvas->sceneChanged(SceneChange::Surface);
        const PixelImage backward = paint();
        std::reverse(s.faces, s.faces + s.faceCount);
        canvas->sceneChanged(SceneChange::Surface);
        const PictureDifference d = comparePictures(forward, backward, 2);  // rounding
        EXPECT_GT(d.interior, 1000);
        EXPECT_EQ(d.overShading, 0) << "largest " << d.largest << ", mean " << d.meanInterior;
    }
}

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


// The PLY mesh file on both paths is the per-vertex picture.
TEST_F(DrawPathTest, MeshFileOnBothPathsLooksAsDrawnVertexByVertex) {
    ASSERT_TRUE(canvas->surface.readPly(dir.write("ball.ply", bumpyBallPly(30, 48)).c_str()));
    canvas->sceneChanged(SceneChange::Surface);
    canvas->dataMode = DataMode::Mesh;
    canvas->surfaceMode = SurfaceMode::MeshFile;
    fitCameraToLoadedData(*canvas);
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth ? "smooth" : "flat");
        canvas->smoothShading = smooth;
        const PixelImage own = perVertex();
        ASSERT_GT(comparePictures(own, own, 0).lit, 1000);
        for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
            if (!canvas->sceneCache().gl().setPath(path)) continue;
            const PictureDifference d = comparePictures(own, paint(), 0);
            EXPECT_EQ(d.silhouetteMisses, 0);
            EXPECT_EQ(d.largest, 0);
        }
    }
}

// Fit-set models (1ubq in three slots, each turned and shifted) on both paths: the per-vertex
// cartoons within the Cartoon's tolerances (a level of detail is drawn: measured 0.2 levels
// on average in smooth shading), in smooth and flat shading; each slot's cartoon is built
// once and kept until an opening reports new models.
TEST_F(DrawPathTest, FitSetCartoonsOnBothPathsLookAsDrawnVertexByVertex) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    for (int s = 0; s < 3; ++s) {
        Molecule& m = canvas->fitModels[s];
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
        m.computeBoundingBox(0, m.atomCount - 1);
        m.buildResidueTable(0, -1, 3);
        m.detectBonds(-1, -1);
        ASSERT_TRUE(m.ensureSpline());
        m.applyColorScheme(s == 1 ? ColorScheme::Structure : ColorScheme::Chain);
        canvas->fitShift[s][0] = 30.0f * (s - 1);
        canvas->fitRotation[s][1] = 40.0f * s;
    }
    canvas->fitModelCount = 3;
    canvas->dataMode = DataMode::FitSet;
    canvas->invalidateScene();
    fitCameraToLoadedData(*canvas);
    SceneCache& cache = canvas->sceneCache();
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth ? "smooth" : "flat");
        canvas->smoothShading = smooth;
        const PixelImage own = perVertex();
        ASSERT_GT(comparePictures(own, own, 0).lit, 3000);
        for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
            if (!cache.gl().setPath(path)) continue;
            SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
            expectCartoonLooksAsTheFullSlab(own, paint());
            const uint64_t builds = cache.builds();
            paint();
            EXPECT_EQ(cache.builds(), builds);
        }
    }
    for (int s = 0; s < 3; ++s)
        EXPECT_NE(cache.builtArrays(SceneCache::fitCartoonSlot(s)), nullptr) << s;
    EXPECT_EQ(cache.builtArrays(SceneCache::fitCartoonSlot(3)), nullptr);
    // A new set of as many atoms in the slots is drawn once the opening reports it.
    const uint64_t builds = cache.builds();
    canvas->invalidateScene();
    paint();
    EXPECT_EQ(cache.builds(), builds + 3);
    EXPECT_TRUE(paintKeepsInvariants());
}

// A sphere drawn as an impostor is exact at every size: its outline is the true circle within
// 1 px from a few pixels to most of the view, where a tessellated sphere shows its facets; and
// so is the part in view of a sphere cut by the view's border.
TEST_F(DrawPathTest, ImpostorSpheresAreRoundAtEverySize) {
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 250, 250}}, {0});
    canvas->dataMode = DataMode::Structure;
    canvas->renderStyle = RenderStyle::Spacefill;
    canvas->sceneChanged(SceneChange::Everything);
    ASSERT_EQ(canvas->sceneCache().gl().setPath(DrawPath::Shader), shaderPathExpected());
    if (!shaderPathExpected()) GTEST_SKIP() << "the context has no OpenGL 2.1 with GLSL 1.20";
    struct Case {
        float cameraZ, panX;
        bool cut;    // reaches the view's left or right border
        bool point;  // drawn as a point where the GL draws plain square points
    };
    // Centred from a few pixels to wider than llvmpipe's largest point (255 px); at the border
    // with the centre in view and out of it.
    for (const Case& c : {Case{-60.0f, 0.0f, false, true}, Case{-12.0f, 0.0f, false, true},
                          Case{-3.0f, 0.0f, false, true}, Case{-2.0f, 0.0f, false, false},
                          Case{-12.0f, 4.8f, true, false}, Case{-12.0f, -5.3f, true, false},
                          Case{-60.0f, -25.0f, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.cameraZ << " pan " << c.panX);
        canvas->cameraZ = c.cameraZ;
        canvas->panX = c.panX;
        const PixelImage ref = reference();
        const PictureDifference d = comparePictures(ref, paint(), 255);
        EXPECT_GT(d.lit, 20);
        EXPECT_EQ(d.silhouetteMisses, 0);
        // The test's visual has no multisampling: its points are plain squares.
        const GlLayer& gl = canvas->sceneCache().gl();
        ASSERT_TRUE(gl.plainPoints());
        EXPECT_EQ(gl.pointSpheres(), c.point ? 1u : 0u);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_TRUE(ref.litBounds(&x0, &y0, &x1, &y1));
        EXPECT_EQ(x0 == 0 || x1 == ref.width - 1, c.cut) << x0 << " " << x1;
    }
    canvas->panX = 0.0f;
}

// The impostor programs are compiled per lighting state: one light or two (the specular
// light), a specular exponent of 1 (no pow) or another, lighting off. Spheres and capsules
// shade as the fine per-vertex reference under each within the tolerances above.
TEST_F(DrawPathTest, ImpostorShadingFollowsTheLightingState) {
    // Two atoms 1.6 A apart, bonded: intersecting spheres, one stick.
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 250, 250}, {1.6f, 0.4f, 0.0f, 3, 40, 200, 90}},
                    {0, 1}, {{0, 1}});
    canvas->dataMode = DataMode::Structure;
    canvas->colorScheme = ColorScheme::Cpk;
    canvas->cameraZ = -6.0f;
    ASSERT_EQ(canvas->sceneCache().gl().setPath(DrawPath::Shader), shaderPathExpected());
    if (!shaderPathExpected()) GTEST_SKIP() << "the context has no OpenGL 2.1 with GLSL 1.20";
    struct Case {
        const char* name;
        int style;
        bool specular;
        float shininess;
    };
    const Case cases[] = {{"spheres, one light", RenderStyle::Spacefill, false, 1.0f},
                          {"spheres, two lights", RenderStyle::Spacefill, true, 1.0f},
                          {"spheres, exponent 12", RenderStyle::Spacefill, true, 12.0f},
                          {"sticks, one light", RenderStyle::Sticks, false, 1.0f},
                          {"sticks, exponent 12", RenderStyle::Sticks, false, 12.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->renderStyle = c.style;
        canvas->specularLight = c.specular;
        canvas->sceneChanged(SceneChange::Everything);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, c.shininess);
        const PixelImage ref = reference();
        const PixelImage shader = paint();
        const PictureDifference d = comparePictures(ref, shader, kShaderShading);
        EXPECT_GT(d.interior, 200);
        EXPECT_EQ(d.silhouetteMisses, 0);
        EXPECT_LE(d.meanInterior, kShaderMean);
        EXPECT_LE(d.overShading, kShaderOverShare * d.interior)
            << "largest " << d.largest << " mean " << d.meanInterior;
    }
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
    // Unlit (as the items that turn lighting off draw): the flat colours.
    canvas->renderStyle = RenderStyle::Spacefill;
    canvas->specularLight = false;
    canvas->sceneChanged(SceneChange::Everything);
    glDisable(GL_LIGHTING);
    const PixelImage ref = reference();
    const PixelImage shader = paint();
    glEnable(GL_LIGHTING);
    const PictureDifference d = comparePictures(ref, shader, 0);
    EXPECT_EQ(d.silhouetteMisses, 0);
    EXPECT_LE(d.overShading, d.interior / 100) << "largest " << d.largest;
    // Inside the outlines: the two atoms' colours and nothing between.
    std::set<std::array<uint8_t, 3>> colours;
    for (int y = 1; y + 1 < shader.height; ++y)
        for (int x = 1; x + 1 < shader.width; ++x)
            if (litAround(shader, x, y)) {
                const uint8_t* p = shader.pixel(x, y);
                colours.insert({p[0], p[1], p[2]});
            }
    EXPECT_EQ(colours.size(), 2u);
}

// Each item keeps its geometry until the data it was built from change: a colour command
// rebuilds only the coloured items, a style change builds only the new style the first time
// and nothing when switching back, and a change in place is drawn once it is reported.
TEST_F(DrawPathTest, ItemsRebuildOnlyWhatTheirDataChanged) {
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 250, 0, 0}, {1.5f, 0, 0, 0, 250, 0, 0}}, {0, 1},
                    {{0, 1}});
    canvas->dataMode = DataMode::Structure;
    canvas->cameraZ = -6.0f;
    canvas->invalidateScene();
    SceneCache& cache = canvas->sceneCache();
    for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
        if (!cache.gl().setPath(path)) continue;
        SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
        for (int style : {RenderStyle::Wireframe, RenderStyle::Sticks, RenderStyle::Spacefill}) {
            SCOPED_TRACE(style);
            canvas->renderStyle = style;
            for (int k = 0; k < 2; ++k) canvas->model.atoms[k].r = 250, canvas->model.atoms[k].b = 0;
            canvas->sceneChanged(SceneChange::Colours);
            PixelImage red = paint();
            EXPECT_GT(red.countLit(0, 0, red.width, red.height), 0);
            // Repainting builds nothing.
            const uint64_t builds = cache.builds();
            paint();
            EXPECT_EQ(cache.builds(), builds);
            // Recoloured in place: drawn once reported.
            for (int k = 0; k < 2; ++k) canvas->model.atoms[k].r = 0, canvas->model.atoms[k].b = 250;
            canvas->sceneChanged(SceneChange::Colours);
            PixelImage blue = paint();
            EXPECT_EQ(cache.builds(), builds + 1);
            int redPixels = 0, bluePixels = 0;
            for (size_t i = 0; i + 3 < blue.rgba.size(); i += 4) {
                redPixels += blue.rgba[i] > blue.rgba[i + 2] + 30;
                bluePixels += blue.rgba[i + 2] > blue.rgba[i] + 30;
            }
            EXPECT_EQ(redPixels, 0);
            EXPECT_GT(bluePixels, 0);
        }
        // Back to a style built before with the same data: nothing is rebuilt.
        canvas->renderStyle = RenderStyle::Sticks;
        paint();
        const uint64_t builds = cache.builds();
        canvas->renderStyle = RenderStyle::Spacefill;
        paint();
        canvas->renderStyle = RenderStyle::Sticks;
        paint();
        EXPECT_EQ(cache.builds(), builds);
        // A surface change leaves the atom styles alone.
        canvas->sceneChanged(SceneChange::Surface | SceneChange::Map);
        paint();
        EXPECT_EQ(cache.builds(), builds);
    }
    // A structure with another atom count is drawn after an opening reports it.
    canvas->renderStyle = RenderStyle::Spacefill;
    const int two = paint().countLit(0, 0, 400, 300);
    scenetest::fill(canvas->model, {{0, 0, 0, 0, 0, 0, 250}}, {0});
    canvas->invalidateScene();
    const int one = paint().countLit(0, 0, 400, 300);
    EXPECT_GT(one, 0);
    EXPECT_LT(one, two);
}

// With a surface shown, a colour command rebuilds the surface's colours but not its faces and
// positions; a new surface rebuilds both. The picture is the per-vertex one of the full mesh
// throughout, within the tolerances of its level of detail.
TEST_F(DrawPathTest, ColourChangeKeepsTheSurfaceGeometry) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    int first, last;
    loadWithVdwSurface("1ubq.pdb", first, last);
    if (HasFatalFailure()) return;
    Molecule& m = canvas->model;
    canvas->renderStyle = RenderStyle::Wireframe;
    canvas->surfaceMode = SurfaceMode::Vms;
    canvas->sceneChanged(SceneChange::Surface);
    SceneCache& cache = canvas->sceneCache();
    for (DrawPath path : {DrawPath::Shader, DrawPath::Legacy}) {
        if (!cache.gl().setPath(path)) continue;
        SCOPED_TRACE(path == DrawPath::Shader ? "shader" : "legacy");
        paint();
        uint64_t builds = cache.builds();
        m.applyColorScheme(ColorScheme::Cpk);
        canvas->sceneChanged(SceneChange::Colours);
        const PixelImage recoloured = paint();
        EXPECT_EQ(cache.builds(), builds + 2);  // the bond lines and the surface's colours
        expectSurfaceLooksAsTheFullMesh(perVertex(), recoloured);
        builds = cache.builds();
        canvas->sceneChanged(SceneChange::Surface);
        paint();
        // The surface's arrays, its faces and its level of detail.
        EXPECT_EQ(cache.builds(), builds + 3);
    }
}

// The path follows what the context reports, never the renderer's name.
TEST(GlPathChoice, FromTheVersionStringsAndTheForcingVariable) {
    struct Case {
        const char* gl;
        const char* glsl;
        const char* forced;
        DrawPath path;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "4.50", nullptr, DrawPath::Shader},
        {"2.1 Mesa 10.0", "1.20", nullptr, DrawPath::Shader},
        {"2.1 Mesa 10.0", "1.10", nullptr, DrawPath::Legacy},
        {"2.0", "1.20", nullptr, DrawPath::Legacy},
        {"1.4 (2.1 Mesa 22.3.6)", nullptr, nullptr, DrawPath::Legacy},  // indirect GLX
        {"1.1", nullptr, nullptr, DrawPath::Legacy},
        {nullptr, nullptr, nullptr, DrawPath::Legacy},
        {"", "", nullptr, DrawPath::Legacy},
        {"3.3", "3.30", "legacy", DrawPath::Legacy},
        {"3.3", "3.30", "shader", DrawPath::Shader},
        {"1.4", nullptr, "shader", DrawPath::Legacy},  // forcing cannot add what is missing
        {"10.2", "4.60", nullptr, DrawPath::Shader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gl ? c.gl : "(null)");
        EXPECT_EQ(choosePath(c.gl, c.glsl, c.forced), c.path);
    }
}

}  // namespace
