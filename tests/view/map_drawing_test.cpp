// Density-map drawing: the re-extraction rule, the map transform and point sizes, and the
// four displays of a real map in feedback mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/molecular_tables.h"
#include "tests/view/scene_gl_fixture.h"
#include "view/map_drawing.h"
#include "view/mesh_arrays.h"
#include "view/scene_cache.h"
#include "view/surface_rules.h"

namespace {

namespace mt = MolecularTables;

TEST(MapRules, ThresholdsWithinOneTenMillionthAreNotExtractedAgain) {
    struct Case {
        double stored, threshold;
        bool extract;
    } cases[] = {
        {0.0, 1e-7, false},  {0.0, 2e-7, true},  {0.0, -2e-7, true}, {0.25, 0.25, false},
        {0.25, 0.5, true},   {0.0, 0.1, true},
        // The stored value is single precision: a threshold that rounds to it is the same
        // extraction, not one on every paint.
        {(double)(float)1000.1, 1000.1, false}, {(double)(float)0.1, 0.1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapNeedsExtraction(c.stored, c.threshold), c.extract) << c.stored << " " << c.threshold;
}

TEST(MapRules, PointSizeIsFourPixelsPerSigmaAboveTheThreshold) {
    EXPECT_FLOAT_EQ(mapPointSize(1.25, 1.0, 1.0), 1.0f);
    EXPECT_FLOAT_EQ(mapPointSize(3.0, 1.0, 1.0), 8.0f);
    EXPECT_FLOAT_EQ(mapPointSize(0.7, 0.2, 0.5), 4.0f);
    // A flat map (sigma 0) or a size that is no usable number gives one pixel.
    EXPECT_FLOAT_EQ(mapPointSize(2.0, 1.0, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(mapPointSize(1e300, 0.0, 1e-300), 1.0f);
    EXPECT_EQ(mapPointStep(0), 1);
    EXPECT_EQ(mapPointStep(3), 3);
}

DensityMap& withHeader(DensityMap& m, int n, float cell, int interval) {
    m.header.nx = m.header.ny = m.header.nz = n;
    m.header.cellA = m.header.cellB = m.header.cellC = cell;
    m.header.mx = m.header.my = m.header.mz = interval;
    m.maxDimension = n;
    return m;
}

// Scene length of one index step along index axis k (columns, rows, sections) and the scene
// position of index 0 along axis k (the axis order 1, 2, 3 keeps index axis k on axis k).
float stepOf(const MapTransform& t, int k) {
    const Vec3 g[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Vec3 a = mapScenePoint(t, {0, 0, 0}), b = mapScenePoint(t, g[k]);
    const double d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    return (float)std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
float firstOf(const MapTransform& t, int k) {
    const Vec3 a = mapScenePoint(t, {0, 0, 0});
    return (float)(k == 0 ? a.x : k == 1 ? a.y : a.z);
}

TEST(MapRules, MapTransformWithAndWithoutAStructure) {
    DensityMap m;
    withHeader(m, 45, 20.0f, 40);
    // Without a structure: 30 units over the longest side, never below 0.3, centred.
    MapTransform t = mapTransformOf(m, 1, false);
    EXPECT_FLOAT_EQ(stepOf(t, 0), 30.0f / 45.0f);
    EXPECT_FLOAT_EQ(firstOf(t, 2), -22.5f * 30.0f / 45.0f);
    EXPECT_FALSE(t.mirrored);
    withHeader(m, 250, 20.0f, 40);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 3, false), 1), (float)(90.0 / 250.0));
    EXPECT_FLOAT_EQ(firstOf(mapTransformOf(m, 3, false), 0), -125.0f / 3.0f * (float)(90.0 / 250.0));
    withHeader(m, 1000, 20.0f, 40);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 1, false), 0), 0.3f);
    m.maxDimension = 0;
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 1, false), 0), 0.3f);

    // With one: 0.3 A per A; 0.5 A voxels draw half as large as 1 A voxels.
    withHeader(m, 40, 20.0f, 40);
    const float half = stepOf(mapTransformOf(m, 1, true), 0);
    withHeader(m, 40, 40.0f, 40);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 1, true), 0), 0.3f);
    EXPECT_FLOAT_EQ(half, 0.15f);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 2, true), 2), 0.6f);
    // An interval of 0 takes the cell over the count; an unusable cell 1 A per voxel.
    withHeader(m, 40, 20.0f, 0);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 1, true), 0), 0.15f);
    withHeader(m, 40, 0.0f, 0);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 1, true), 0), 0.3f);
    withHeader(m, 40, NAN, 40);
    EXPECT_FLOAT_EQ(stepOf(mapTransformOf(m, 1, true), 0), 0.3f);
}

// ---- The map's frame against an independent reader ----

// For each point (A) of pointsText ("x y z" lines), gemmi's nearest grid point of the map:
// "value x y z" per line, the density and the point's position. Empty without gemmi.
std::string gemmiNearestPoints(const std::string& mapPath, const std::string& pointsText) {
    const char* script =
        "import sys\n"
        "try:\n"
        "    import gemmi\n"
        "except ImportError:\n"
        "    sys.exit(0)\n"
        "m = gemmi.read_ccp4_map(sys.argv[1])\n"
        "m.setup(float('nan'))\n"
        "g = m.grid\n"
        "for line in open(sys.argv[2]):\n"
        "    x, y, z = map(float, line.split())\n"
        "    p = g.get_nearest_point(gemmi.Position(x, y, z))\n"
        "    q = g.point_to_position(p)\n"
        "    print(repr(p.value), repr(q.x), repr(q.y), repr(q.z))\n";
    testsupport::TempDir dir;
    const std::string points = dir.write("points.txt", pointsText);
    return testsupport::runPython3(script, "'" + mapPath + "' " + points);
}

double distance(Vec3 a, Vec3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A of extraction-grid index g as the map drawing with a structure places it: the scene point
// over the scene scale, plus the map's centre drawn at the scene origin.
Vec3 drawnAngstrom(const DensityMap& map, Vec3 g) {
    const MapTransform t = mapTransformOf(map, 1, true);
    const Vec3 q = mapScenePoint(t, g), o = mapViewCentre(map);
    return Vec3{q.x / 0.3 + o.x, q.y / 0.3 + o.y, q.z / 0.3 + o.z};
}

// Every iso-surface vertex lies midway between a voxel above the threshold and one not above
// it. Where the drawing puts those two voxels, gemmi finds a grid point at the same place
// holding the same density, and the vertex lies within half a voxel of both: the map is
// drawn in its true hand, at its start, in A.
TEST(MapFrameAgainstGemmi, IsoSurfaceVerticesLieWhereGemmiPutsTheirVoxels) {
    for (const char* name : {"D7.ccp4", "offset_map.ccp4"}) {
        SCOPED_TRACE(name);
        if (!testsupport::haveSharedData(name)) GTEST_SKIP() << "shared data file missing: " << name;
        const std::string path = testsupport::sharedData(name);
        DensityMap map;
        {
            testsupport::StdoutCapture quiet;
            ASSERT_TRUE(map.readMrc(path.c_str()));
        }
        map.computeStatistics();
        ASSERT_EQ(map.header.mapC, 3);  // columns along z: the hand turns
        MolecularSurface s;
        s.map2grid(map.data, map.header.nx, map.header.ny, map.header.nz, (float)map.threshold);
        s.marchingCubes(1);
        ASSERT_EQ(s.emStep, 1);
        ASSERT_GT(s.vertexCount, 100);

        struct Corner {
            Vec3 position;   // A, as drawn
            float density;   // our density of the voxel
        };
        std::vector<Corner> corners;
        std::vector<Vec3> vertexAt;
        std::ostringstream points;
        points.precision(10);
        for (int v = 0; v < s.vertexCount; v += 7) {
            const MeshVertex& m = s.vertices[v];
            const double g[3] = {m.x, m.y, m.z};
            int lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                lo[k] = (int)std::floor(g[k]);
                hi[k] = (int)std::ceil(g[k]);
            }
            vertexAt.push_back(drawnAngstrom(map, {m.x, m.y, m.z}));
            for (const int* c : {lo, hi}) {
                Corner k{drawnAngstrom(map, {(double)c[0], (double)c[1], (double)c[2]}),
                         map.at(c[2], c[1], c[0])};
                corners.push_back(k);
                points << k.position.x << ' ' << k.position.y << ' ' << k.position.z << '\n';
            }
            const bool aboveLo = map.at(lo[2], lo[1], lo[0]) > (float)map.threshold;
            const bool aboveHi = map.at(hi[2], hi[1], hi[0]) > (float)map.threshold;
            ASSERT_NE(aboveLo, aboveHi) << "vertex " << v << " on a crossing edge";
        }
        const std::string out = gemmiNearestPoints(path, points.str());
        if (out.empty()) GTEST_SKIP() << "python3 with gemmi not available";
        std::istringstream in(out);
        const double voxel = map.header.cellA / map.header.mx;
        for (size_t i = 0; i < corners.size(); ++i) {
            double value, x, y, z;
            ASSERT_TRUE(static_cast<bool>(in >> value >> x >> y >> z)) << "line " << i;
            const Vec3 gemmiAt{x, y, z};
            EXPECT_NEAR(distance(gemmiAt, corners[i].position), 0.0, 1e-3) << "corner " << i;
            EXPECT_FLOAT_EQ((float)value, corners[i].density) << "corner " << i;
            EXPECT_LE(distance(vertexAt[i / 2], gemmiAt), 0.5 * voxel + 1e-3) << "corner " << i;
        }
    }
}

// Points of many sizes on the GL 1.1 path, drawn as the squares GL would fill for them in one
// call, against GL's own points one by one: translucent and depth tested, in perspective,
// sizes of a fraction of a pixel to 30 px, centres anywhere in the pixel, some outside the
// view, before the near plane or beyond the far one, crowded so that they overlap and blend in
// their order.
class PointSquaresTest : public scenetest::SceneGlTest {};

TEST_F(PointSquaresTest, FillWhatGlPointsFill) {
    canvas->makeCurrent();
    GlLayer& gl = canvas->sceneCache().gl();
    ASSERT_TRUE(gl.setPath(DrawPath::Legacy));
    MeshArrays points;
    points.reset(MeshArrays::NoColour, false);
    std::vector<std::pair<std::array<float, 3>, float>> drawn;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0f;
    };
    for (int k = 0; k < 4000; ++k) {
        const std::array<float, 3> p = {26 * next() - 13, 20 * next() - 10, 36 * next() - 24};
        const float size = k % 50 == 0 ? 0.3f : 30 * next() * next();
        drawn.push_back({p, size});
        points.addVertex(p.data(), nullptr, nullptr);
        points.addRun(size, 1);
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(60.0, 320.0 / 240.0, 1.0, 30.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.3f, -0.2f, -12.0f);
    glRotatef(25.0f, 1.0f, 0.4f, 0.0f);
    glDisable(GL_LIGHTING);
    glColor4ub(88, 235, 108, 188);
    auto frame = [&](const std::function<void()>& draw) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        glFinish();
        return readView();
    };
    const PixelImage own = frame([&] {
        for (const auto& d : drawn) {
            glPointSize(d.second);
            glBegin(GL_POINTS);
            glVertex3fv(d.first.data());
            glEnd();
        }
    });
    const PixelImage squares = frame([&] { points.drawPointRuns(gl); });
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    EXPECT_TRUE(noGlError());

    int lit = 0, differ = 0;
    for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x) {
            lit += own.pixel(x, y)[1] > 0;
            differ += std::memcmp(own.pixel(x, y), squares.pixel(x, y), 3) != 0;
        }
    EXPECT_GT(lit, own.width * own.height / 2);
    EXPECT_EQ(differ, 0) << lit << " lit";
}

class MapDrawingTest : public scenetest::SceneGlTest {
protected:
    void SetUp() override {
        SceneGlTest::SetUp();
        if (!testsupport::haveSharedData("D7.ccp4")) GTEST_SKIP() << "shared data file missing: D7.ccp4";
        testsupport::StdoutCapture quiet;
        ASSERT_TRUE(canvas->densityMap.readMrc(testsupport::sharedData("D7.ccp4").c_str()));
        canvas->densityMap.computeStatistics();
        canvas->dataMode = DataMode::Map;
    }

    int voxelsAboveThreshold() const {
        const DensityMap& m = canvas->densityMap;
        int n = 0;
        for (int z = 0; z < m.header.nz; ++z)
            for (int y = 0; y < m.header.ny; ++y)
                for (int x = 0; x < m.header.nx; ++x) n += m.at(z, y, x) > m.threshold ? 1 : 0;
        return n;
    }

    // The draw call in a wide orthographic view, so that nothing is clipped.
    std::vector<FeedbackItem> wide(const std::function<void()>& draw) {
        return captureOrtho(draw, 100, 100);
    }

    MolecularSurface& surface() { return canvas->surface; }
};

TEST_F(MapDrawingTest, PointsOneForEachVoxelAboveTheThresholdWithoutExtracting) {
    canvas->mapDisplay = MapDisplay::Points;
    const int expected = voxelsAboveThreshold();
    ASSERT_GT(expected, 0);
    std::vector<FeedbackItem> items =
        wide([&] { drawMapPoints(*canvas, 0, 0, 1); });
    EXPECT_EQ(countTokens(items, GL_POINT_TOKEN), expected);
    EXPECT_EQ((int)items.size(), expected);
    EXPECT_EQ(surface().vertexCount, 0) << "points need no iso-surface";
    EXPECT_EQ(surface().emThreshold, 0.0);
    for (const FeedbackItem& item : items) ASSERT_TRUE(scenetest::colourIs(item, 88, 235, 108));

    // A threshold change shows at once.
    canvas->densityMap.threshold += 2 * canvas->densityMap.thresholdStep;
    const int fewer = voxelsAboveThreshold();
    EXPECT_LT(fewer, expected);
    EXPECT_EQ(countTokens(wide([&] { drawMapPoints(*canvas, 0, 0, 1); }), GL_POINT_TOKEN), fewer);

    // Light 3 gets back the state it had; the fixed state stays (few points: quick paints).
    canvas->densityMap.threshold = canvas->densityMap.mean + 3 * canvas->densityMap.sigma;
    for (bool specular : {false, true}) {
        canvas->specularLight = specular;
        EXPECT_TRUE(paintKeepsInvariants());
        EXPECT_EQ(glIsEnabled(GL_LIGHT3) == GL_TRUE, specular);
    }
}

// Per vertex, every face draws its three edges; from the arrays, an edge that two faces share
// is drawn once, from the vertex the later face starts it at (the drawing the picture keeps).
TEST_F(MapDrawingTest, MeshIsOpaqueLinesAlongEveryFaceEdgePlusRedVertexPoints) {
    canvas->mapDisplay = MapDisplay::Mesh;
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "per vertex" : "arrays");
        canvas->immediateDrawing = immediate;
        std::vector<FeedbackItem> items = wide([&] { drawMapMesh(*canvas); });
        const MolecularSurface& s = surface();
        ASSERT_GT(s.faceCount, 0) << "the first draw extracts the iso-surface";
        EXPECT_EQ(s.emThreshold, (double)(float)canvas->densityMap.threshold);
        EXPECT_EQ(s.emStep, 1);
        EXPECT_EQ(countTokens(items, GL_POINT_TOKEN), s.vertexCount);
        EXPECT_EQ(scenetest::countColoured(items, GL_POINT_TOKEN, 255, 0, 0), s.vertexCount);
        // The segment each edge keeps: the last face's, in its direction.
        std::map<std::pair<int, int>, std::pair<int, int>> kept;
        for (int f = 0; f < s.faceCount; ++f)
            for (int e = 0; e < 3; ++e) {
                const int a = s.faces[f].vertexIndex[e], b = s.faces[f].vertexIndex[(e + 1) % 3];
                kept[{std::min(a, b), std::max(a, b)}] = {a, b};
            }
        // The vertices by their window position (the red points, in vertex order).
        std::map<std::array<long, 3>, int> vertexAt;
        auto key = [](const FeedbackVertex& v) {
            return std::array<long, 3>{std::lround(v.x * 64), std::lround(v.y * 64),
                                       std::lround(v.z * 1e6)};
        };
        int points = 0, lines = 0, unmatched = 0;
        std::set<std::pair<int, int>> drawn;
        for (const FeedbackItem& item : items)
            if (item.token == GL_POINT_TOKEN) vertexAt[key(item.vertices[0])] = points++;
        for (const FeedbackItem& item : items) {
            if (!scenetest::isLine(item)) continue;
            ++lines;
            ASSERT_NEAR(item.vertices[0].a, 1.0f, 1e-3);
            auto a = vertexAt.find(key(item.vertices[0])), b = vertexAt.find(key(item.vertices[1]));
            if (a == vertexAt.end() || b == vertexAt.end()) {
                ++unmatched;
                continue;
            }
            drawn.insert({a->second, b->second});
        }
        EXPECT_EQ(lines, immediate ? 3 * s.faceCount : (int)kept.size());
        EXPECT_LE(unmatched, lines / 1000) << "window positions rounded apart";
        if (!immediate) {
            int wrong = 0;
            for (const auto& edge : kept) wrong += drawn.count(edge.second) == 0;
            EXPECT_LE(wrong, unmatched);
        }
        EXPECT_TRUE(paintKeepsInvariants());
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_EQ(size, 3.0f);
    }
}

TEST_F(MapDrawingTest, SurfaceIsOpaqueAloneAndTranslucentWithAStructure) {
    canvas->mapDisplay = MapDisplay::Surface;
    std::vector<FeedbackItem> items = wide([&] { drawMapSurface(*canvas); });
    const int triangles = countTokens(items, GL_POLYGON_TOKEN);
    ASSERT_GT(surface().faceCount, 0);
    EXPECT_GT(triangles, 0);
    EXPECT_LE(triangles, surface().faceCount) << "back faces are culled";
    for (const FeedbackItem& item : items) ASSERT_NEAR(item.vertices[0].a, 1.0f, 1e-3);

    scenetest::fill(canvas->model, {{0, 0, 0, 0, 9, 9, 9}}, {0});
    items = wide([&] { drawMapSurface(*canvas); });
    EXPECT_EQ(countTokens(items, GL_POLYGON_TOKEN), triangles);
    for (const FeedbackItem& item : items) ASSERT_NEAR(item.vertices[0].a, 188 / 255.0f, 1e-3);
    EXPECT_TRUE(paintKeepsInvariants());
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(MapDrawingTest, HiddenDrawsNothingAndNeverExtracts) {
    for (int display : {MapDisplay::Hidden, MapDisplay::Unset}) {
        canvas->mapDisplay = display;
        canvas->densityMap.threshold += canvas->densityMap.thresholdStep;
        EXPECT_TRUE(capturePaint().empty()) << display;
        EXPECT_EQ(surface().faceCount, 0);
        EXPECT_EQ(surface().emThreshold, 0.0);
        EXPECT_TRUE(paintKeepsInvariants());
    }
}

TEST_F(MapDrawingTest, AThresholdChangeReExtractsOnceNotOnEveryPaint) {
    canvas->mapDisplay = MapDisplay::Mesh;
    ASSERT_TRUE(paintNow());
    ASSERT_GT(surface().vertexCount, 0);
    const int firstFaces = surface().faceCount;
    // A mark in the mesh survives the paints that do not extract.
    surface().vertices[0].potential = 777.0f;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(paintNow());
    EXPECT_EQ(surface().vertices[0].potential, 777.0f);

    canvas->densityMap.threshold += 3 * canvas->densityMap.thresholdStep;  // the X key
    canvas->mapDisplay = MapDisplay::Surface;
    ASSERT_TRUE(paintNow());
    EXPECT_NE(surface().vertices[0].potential, 777.0f) << "extracted again";
    EXPECT_LT(surface().faceCount, firstFaces);
    EXPECT_EQ(surface().emThreshold, (double)(float)canvas->densityMap.threshold);
    surface().vertices[0].potential = 777.0f;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(paintNow());
    EXPECT_EQ(surface().vertices[0].potential, 777.0f);

    // A threshold whose single-precision value lies more than 1e-7 from it: once only.
    canvas->densityMap.threshold = 0.1;
    ASSERT_TRUE(paintNow());
    surface().vertices[0].potential = 777.0f;
    ASSERT_TRUE(paintNow());
    EXPECT_EQ(surface().vertices[0].potential, 777.0f);
    EXPECT_TRUE(paintKeepsInvariants());
}

TEST_F(MapDrawingTest, EveryDisplayKeepsThePaintInvariantsWithAndWithoutAStructure) {
    // Few points keep the software rasteriser quick.
    canvas->densityMap.threshold = canvas->densityMap.mean + 3 * canvas->densityMap.sigma;
    for (bool structure : {false, true}) {
        if (structure) {
            scenetest::fill(canvas->model, {{0, 0, 0, 0, 9, 9, 9}, {3, 0, 0, 2, 9, 9, 9}}, {0});
            canvas->dataMode = DataMode::Structure;
        }
        for (int display : {MapDisplay::Points, MapDisplay::Mesh, MapDisplay::Surface, MapDisplay::Hidden}) {
            canvas->mapDisplay = display;
            EXPECT_TRUE(paintKeepsInvariants()) << structure << " " << display;
        }
    }
}

}  // namespace
