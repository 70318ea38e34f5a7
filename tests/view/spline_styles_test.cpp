// Spline styles: width, cap and interval rules as tables; the geometry of Bspline, Ribbons,
// Strands and Cartoon on small straight chains captured in feedback mode under a known
// orthographic projection; and the four styles painted on ubiquitin.
#include "view/spline_styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "model/spline_layout.h"
#include "tests/view/scene_gl_fixture.h"
#include "view/mesh_arrays.h"
#include "view/scene_builders.h"
#include "view/scene_cache.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Rules

TEST(SplineLayout, ElementsAreHelixAndStrand) {
    EXPECT_FALSE(isSplineElement(SecondaryStructureCode::Coil));
    EXPECT_TRUE(isSplineElement(SecondaryStructureCode::Helix));
    EXPECT_TRUE(isSplineElement(SecondaryStructureCode::Strand));
    EXPECT_FALSE(isSplineElement(SecondaryStructureCode::Turn));
}

struct WidthCase {
    bool elementI, elementNext;
    float w[6][2];  // (w0, w1) for j = 0 .. 5
};

TEST(SplineLayout, RibbonWidthsWidenAndNarrowOverHalfAnInterval) {
    const float a = 0.3f, b = 1.4f, s = (1.4f - 0.3f) / 3;
    const WidthCase cases[] = {
        {false, false, {{a, a}, {a, a}, {a, a}, {a, a}, {a, a}, {a, a}}},
        {true, true, {{b, b}, {b, b}, {b, b}, {b, b}, {b, b}, {b, b}}},
        // coil to element: 0.3 at residue i up to 1.4 at mid-interval
        {false, true, {{a, a + s}, {a + s, a + 2 * s}, {a + 2 * s, b}, {b, b}, {b, b}, {b, b}}},
        // element to coil: 1.4 to mid-interval, then down to 0.3 at residue i + 1
        {true, false, {{b, b}, {b, b}, {b, b}, {b, b - s}, {b - s, b - 2 * s}, {b - 2 * s, a}}},
    };
    for (const WidthCase& c : cases)
        for (int j = 0; j < 6; ++j) {
            SplineWidths w = ribbonWidths(c.elementI, c.elementNext, j);
            EXPECT_NEAR(w.w0, c.w[j][0], 1e-6) << c.elementI << c.elementNext << " j " << j;
            EXPECT_NEAR(w.w1, c.w[j][1], 1e-6) << c.elementI << c.elementNext << " j " << j;
        }
}

TEST(SplineLayout, CartoonWidthsJumpAndEndInArrowHeads) {
    const float a = 0.35f, b = 1.4f;
    const WidthCase cases[] = {
        {false, false, {{a, a}, {a, a}, {a, a}, {a, a}, {a, a}, {a, a}}},
        // helix to strand (and the reverse): no arrow
        {true, true, {{b, b}, {b, b}, {b, b}, {b, b}, {b, b}, {b, b}}},
        // coil to element: thin up to mid-interval, then full width at once
        {false, true, {{a, a}, {a, a}, {a, a}, {b, b}, {b, b}, {b, b}}},
        // element to coil: the arrow from 2.0 down to 0.35 in steps of 0.55
        {true, false, {{b, b}, {b, b}, {b, b}, {2.0f, 1.45f}, {1.45f, 0.9f}, {0.9f, a}}},
    };
    for (const WidthCase& c : cases)
        for (int j = 0; j < 6; ++j) {
            SplineWidths w = cartoonWidths(c.elementI, c.elementNext, j);
            EXPECT_NEAR(w.w0, c.w[j][0], 1e-6) << c.elementI << c.elementNext << " j " << j;
            EXPECT_NEAR(w.w1, c.w[j][1], 1e-6) << c.elementI << c.elementNext << " j " << j;
        }
}

TEST(SplineLayout, CartoonCapsAtTheEndsAndWhereTheWidthJumps) {
    enum Cap { None, Start, End };
    struct Case {
        int interval, j, residues;
        bool elementI, elementNext;
        Cap cap;
    } cases[] = {
        // two residues: start cap at sample 0, end cap at sample 6
        {0, 0, 2, false, false, Start},
        {0, 1, 2, false, false, None},
        {0, 3, 2, false, false, None},
        {0, 5, 2, false, false, End},
        // mid-interval where exactly one side is an element
        {4, 3, 10, true, false, Start},   // helix or strand to coil: arrow base
        {4, 3, 10, false, true, Start},   // coil to element
        {4, 3, 10, true, true, None},     // helix to strand
        {4, 3, 10, false, false, None},
        {4, 2, 10, true, false, None},
        {4, 4, 10, false, true, None},
        {4, 0, 10, true, true, None},     // only sample 0 of the whole spline
        {8, 5, 10, true, true, End},      // last sample of the spline
        {7, 5, 10, false, false, None},
        // the first sample and a jump at mid-interval start; the last sub-sample ends
        {0, 0, 2, true, false, Start},
        {0, 3, 2, true, false, Start},
        {0, 5, 2, true, false, End},
    };
    for (const Case& c : cases) {
        const CartoonCaps caps =
            cartoonCaps(c.interval, c.j, c.j + 1, c.residues, c.elementI, c.elementNext);
        EXPECT_EQ(caps.start, c.cap == Start)
            << "interval " << c.interval << " j " << c.j << " of " << c.residues << " "
            << c.elementI << c.elementNext;
        EXPECT_EQ(caps.end, c.cap == End)
            << "interval " << c.interval << " j " << c.j << " of " << c.residues << " "
            << c.elementI << c.elementNext;
    }
}

// The Cartoon's levels of detail on ubiquitin: pieces joined at kept samples, whose corners
// are corners of the full slab (so colours, widths and caps stay); errors within a fraction of
// the slab's width; the tolerance class by the scale, kept over small zooms.
TEST(SplineLayout, CartoonLevelsJoinPiecesAtKeptSamples) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    Molecule m;
    ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
    m.buildResidueTable(0, -1, 3);
    m.computeBoundingBox(0, m.atomCount - 1);
    ASSERT_TRUE(m.ensureSpline());
    MathToolkit toolkit;
    const std::vector<CartoonErrors> errors = cartoonErrorsOf(m, toolkit);
    ASSERT_EQ(errors.size() + 1, (size_t)m.residueCount);
    float largest[kCartoonLevels] = {0, 0, 0};
    for (const CartoonErrors& e : errors)
        for (int l = 0; l < kCartoonLevels; ++l) largest[l] = std::max(largest[l], e.level[l]);
    EXPECT_EQ(largest[0], 0.0f);
    EXPECT_GT(largest[1], 0.01f);
    EXPECT_LT(largest[1], 0.5f);
    EXPECT_GE(largest[2], largest[1]);
    EXPECT_LT(largest[2], 1.0f);

    int intervals = 0;
    for (int i = 0; i + 1 < m.residueCount; ++i) {
        int a, b;
        intervals += splineInterval(m, toolkit, i, a, b) ? 1 : 0;
    }
    MeshArrays full;
    buildSplineArrays(RenderStyle::Cartoon, m, full);
    std::set<std::vector<float>> corners;
    const std::vector<float>& fp = full.positionCopy();
    for (size_t v = 0; v + 2 < fp.size(); v += 3) corners.insert({fp[v], fp[v + 1], fp[v + 2]});
    for (uint8_t level : {1, 2}) {
        SCOPED_TRACE(level);
        const std::vector<uint8_t> levels(errors.size(), level);
        MeshArrays joined;
        buildSplineArrays(RenderStyle::Cartoon, m, joined, &levels);
        // Each piece left out is 4 faces of 2 triangles; caps stay.
        const size_t fewer = (size_t)(kSplineSamplesPerInterval + 1 - kCartoonSamples[level].count);
        EXPECT_EQ(full.indexCount() - joined.indexCount(), 4 * 2 * 3 * fewer * intervals);
        const std::vector<float>& p = joined.positionCopy();
        for (size_t v = 0; v + 2 < p.size(); v += 3)
            ASSERT_EQ(corners.count({p[v], p[v + 1], p[v + 2]}), 1u) << v / 3;
    }
    // Whole levels within a tolerance.
    const std::vector<uint8_t> coarse = cartoonLevelsWithin(errors, largest[2]);
    const std::vector<uint8_t> fine = cartoonLevelsWithin(errors, 0.0);
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(coarse[i], 2);
        EXPECT_EQ(fine[i], errors[i].level[2] == 0 ? 2 : errors[i].level[1] == 0 ? 1 : 0);
    }
    // Joined pieces' caps (5 residues): the first piece starts the spline, the last ends it,
    // and a last piece from a width jump does both.
    struct CapCase {
        int interval, j, j1;
        bool elementI, elementNext, start, end;
    } caps[] = {{0, 0, 3, false, false, true, false}, {3, 3, 6, false, false, false, true},
                {3, 4, 6, false, false, false, true}, {2, 3, 6, true, false, true, false},
                {2, 0, 3, true, false, false, false}, {3, 3, 6, true, false, true, true},
                {3, 0, 3, true, false, false, false}};
    for (const CapCase& c : caps) {
        const CartoonCaps got = cartoonCaps(c.interval, c.j, c.j1, 5, c.elementI, c.elementNext);
        EXPECT_EQ(got.start, c.start) << c.interval << " " << c.j << "-" << c.j1;
        EXPECT_EQ(got.end, c.end) << c.interval << " " << c.j << "-" << c.j1;
    }

    // Classes: tolerance 2^(c / 2) / 32 within the half pixel.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        int toleranceClass;
    } cases[] = {{nan, -1}, {0, -1}, {-1, -1}, {inf, -1}, {17, -1},
                 {16, 0},   {1, 8},  {1.2f, 7}, {0.01f, kCartoonClasses - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(cartoonClassFor(c.scale, 0.5f), c.toleranceClass) << c.scale;
    // Kept within two classes; a zoom in that leaves the half pixel goes one class finer.
    int drawn = -1;
    struct Step {
        float scale;
        int drawn;
    } steps[] = {{1.0f, 8}, {1.2f, 6}, {1.0f, 6}, {1.5f, 6}, {2.2f, 4},
                 {0.5f, 9}, {0.2f, 9}, {nan, -1}, {1.0f, 8}, {20, -1}};
    for (const Step& s : steps) {
        EXPECT_EQ(nextCartoonClass(drawn, s.scale, 0.5f), s.drawn) << s.scale;
        EXPECT_EQ(drawn, s.drawn);
    }
}

TEST(SplineLayout, BsplineWalkGivesTheLastSampleToTheSecondToLastResidue) {
    struct Case {
        int sample, residues, interval, j;
    } cases[] = {
        {0, 3, 0, 0}, {2, 3, 0, 2}, {5, 3, 0, 5}, {6, 3, 1, 0}, {11, 3, 1, 5},
        {12, 3, 1, 0},  // the last sample: interval n - 2, j = 0
        {6, 2, 0, 0},   // two residues: sample 6 stays in interval 0
    };
    for (const Case& c : cases) {
        int r, j;
        bsplineSample(c.sample, c.residues, r, j);
        EXPECT_EQ(r, c.interval) << "sample " << c.sample;
        EXPECT_EQ(j, c.j) << "sample " << c.sample;
    }
    EXPECT_EQ(subSampleResidue(4, 2), 4);
    EXPECT_EQ(subSampleResidue(4, 3), 5);
    EXPECT_EQ(splineSampleCount(2), 7);
    EXPECT_EQ(splineSampleCount(76), 451);
    EXPECT_EQ(splineSampleCount(0), 0);
}

// ---------------------------------------------------------------------------------------------
// Test chains

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Residue k's C-alpha colour.
void residueColour(int k, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = (uint8_t)(40 + 50 * (k % 4));
    g = (uint8_t)(230 - 30 * (k % 7));
    b = (uint8_t)(20 + 70 * (k % 3));
}

// A straight chain along x with C-alpha atoms at xs (missing where missingCa names them), the
// given codes, and a spline as the builder leaves it: samples of intervals below 7.5 on the
// line with tangent +x, binormal +y and normal binormal x tangent = -z; every sample of a
// break holds NaN, so that a style reading one draws a vertex that is not finite.
void makeChain(Molecule& m, const std::vector<double>& xs, const std::vector<int>& codes,
               const std::vector<int>& missingCa = {}) {
    std::vector<scenetest::AtomSpec> atoms;
    std::vector<int> ca;
    for (size_t k = 0; k < xs.size(); ++k) {
        scenetest::AtomSpec a = {(float)xs[k], 0.0f, 0.0f, AtomKind::Ca, 0, 0, 0};
        residueColour((int)k, a.r, a.g, a.b);
        atoms.push_back(a);
        ca.push_back((int)k);
    }
    for (int k : missingCa) ca[k] = -1;
    scenetest::fill(m, atoms, ca);
    const int n = (int)xs.size();
    for (int k = 0; k < n; ++k) m.residues[k].ssCode = (int8_t)codes[k];
    const int count = splineSampleCount(n);
    m.splinePoints = (SplinePoint*)std::malloc(sizeof(SplinePoint) * count);
    const Vec3 nan = {kNaN, kNaN, kNaN};
    for (int s = 0; s < count; ++s) m.splinePoints[s] = {nan, nan, nan, nan};
    for (int i = 0; i + 1 < n; ++i) {
        if (std::fabs(xs[i + 1] - xs[i]) >= 7.5) continue;
        for (int j = 0; j <= 6; ++j) {
            SplinePoint& p = m.splinePoints[6 * i + j];
            p.position = {xs[i] + (xs[i + 1] - xs[i]) * j / 6.0, 0.0, 0.0};
            p.tangent = {1, 0, 0};
            p.binormal = {0, 1, 0};
            p.normal = {0, 0, -1};
        }
    }
    m.splineValid = true;
    m.splineResidueCount = n;
}

std::vector<double> evenChain(int n, double spacing = 3.8) {
    std::vector<double> xs;
    for (int k = 0; k < n; ++k) xs.push_back(spacing * k);
    return xs;
}

// A vertex of a capture, back in chain coordinates.
struct Point {
    double x, y, z;
};

class SplineGeometryTest : public scenetest::SceneGlTest {
protected:
    // Runs draw in feedback mode under glOrtho(-16, 16, -12, 12, -1000, 1000), lighting off,
    // with the chain shifted by -14 along x (10 pixels per unit, x from -2 to 30 visible).
    // flip turns the chain half round the x axis, so that the other faces point at the eye;
    // allFaces switches face culling off around draw.
    std::vector<FeedbackItem> capture(const std::function<void()>& draw, bool flip = false,
                                      bool allFaces = false) {
        canvas->makeCurrent();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-16, 16, -12, 12, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        if (flip) glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
        glTranslatef(-14.0f, 0.0f, 0.0f);
        glDisable(GL_LIGHTING);
        if (allFaces) glDisable(GL_CULL_FACE);
        flipped = flip;
        std::vector<FeedbackItem> items = captureFeedback(draw);
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glShadeModel(GL_SMOOTH);
        glCullFace(GL_BACK);
        return items;
    }

    Point chainPoint(const FeedbackVertex& v) const {
        double y = v.y / 10.0 - 12.0;
        double z = 1000.0 * (1.0 - 2.0 * v.z);
        return {v.x / 10.0 - 2.0, flipped ? -y : y, flipped ? -z : z};
    }

    static bool allFinite(const std::vector<FeedbackItem>& items) {
        for (const FeedbackItem& item : items)
            for (const FeedbackVertex& v : item.vertices)
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return false;
        return true;
    }

    std::vector<FeedbackItem> polygons(const std::vector<FeedbackItem>& items) const {
        std::vector<FeedbackItem> out;
        for (const FeedbackItem& item : items)
            if (item.token == GL_POLYGON_TOKEN) out.push_back(item);
        return out;
    }

    // Quadrilateral faces among the polygons: the GL may hand a polygon to feedback whole or
    // as triangles, so each polygon counts its vertices - 2 triangles, two per face.
    double faceCount(const std::vector<FeedbackItem>& items) const {
        int triangles = 0;
        for (const FeedbackItem& p : polygons(items)) triangles += (int)p.vertices.size() - 2;
        return triangles / 2.0;
    }

    // x positions (rounded to 1e-3) of the caps, with their half-widths.
    std::map<long, double> caps(const std::vector<FeedbackItem>& items) const {
        std::map<long, double> out;
        for (const FeedbackItem& p : polygons(items)) {
            if (!isCap(p)) continue;
            double x0, w0, x1, w1;
            faceWidths(p, x0, w0, x1, w1);
            double& w = out[key(x0)];
            w = std::max(w, w0);
        }
        return out;
    }

    // The polygon lies in one plane x = const (a cap).
    bool isCap(const FeedbackItem& p) const {
        for (const FeedbackVertex& v : p.vertices)
            if (std::fabs(chainPoint(v).x - chainPoint(p.vertices[0]).x) > 1e-3) return false;
        return true;
    }

    // The polygon lies in the plane z = z0 (top face at -t along -z... see makeChain).
    bool inPlaneZ(const FeedbackItem& p, double z0) const {
        for (const FeedbackVertex& v : p.vertices)
            if (std::fabs(chainPoint(v).z - z0) > 2e-3) return false;
        return true;
    }

    // Half-width of a face polygon at its x extremes: (x0, w0, x1, w1).
    void faceWidths(const FeedbackItem& p, double& x0, double& w0, double& x1, double& w1) const {
        x0 = 1e30;
        x1 = -1e30;
        for (const FeedbackVertex& v : p.vertices) {
            x0 = std::min(x0, chainPoint(v).x);
            x1 = std::max(x1, chainPoint(v).x);
        }
        w0 = w1 = 0;
        for (const FeedbackVertex& v : p.vertices) {
            Point q = chainPoint(v);
            if (std::fabs(q.x - x0) < 1e-3) w0 = std::max(w0, std::fabs(q.y));
            if (std::fabs(q.x - x1) < 1e-3) w1 = std::max(w1, std::fabs(q.y));
        }
    }

    // Half-width per sample start (x0 rounded to 1e-3) of the polygons in plane z0.
    std::map<long, std::pair<double, double>> widthsInPlane(const std::vector<FeedbackItem>& items,
                                                            double z0) const {
        std::map<long, std::pair<double, double>> out;
        for (const FeedbackItem& p : polygons(items)) {
            if (isCap(p) || !inPlaneZ(p, z0)) continue;
            double x0, w0, x1, w1;
            faceWidths(p, x0, w0, x1, w1);
            out[std::lround(x0 * 1000)] = {w0, w1};
        }
        return out;
    }

    static long key(double x) { return std::lround(x * 1000); }

    bool flipped = false;
    Molecule chain;
    MathToolkit toolkit;
};

const double kT = 0.28;  // half-thickness; the top face lies at +t N = -0.28 z

// ---------------------------------------------------------------------------------------------
// Cartoon

TEST_F(SplineGeometryTest, TwoResidueCartoonDrawsSixSubSamplesWithBothEndCaps) {
    makeChain(chain, evenChain(2), {0, 0});
    auto items = capture(
        [&] {
            drawCartoonPass1(chain, toolkit);
            drawCartoonPass2(chain, toolkit);
        },
        false, true);
    ASSERT_TRUE(allFinite(items));
    auto polys = polygons(items);
    // 6 top, 6 +B sides, 2 caps; 6 bottom, 6 -B sides.
    ASSERT_EQ(faceCount(items), 26.0);
    for (const FeedbackItem& p : polys)
        if (isCap(p)) {
            double x0, w0, x1, w1;
            faceWidths(p, x0, w0, x1, w1);
            EXPECT_NEAR(w0, 0.35, 1e-3);
            double z0 = 1e30, z1 = -1e30;
            for (const FeedbackVertex& v : p.vertices) {
                z0 = std::min(z0, chainPoint(v).z);
                z1 = std::max(z1, chainPoint(v).z);
            }
            EXPECT_NEAR(z0, -kT, 2e-3);
            EXPECT_NEAR(z1, kT, 2e-3);
        }
    auto capAt = caps(items);
    ASSERT_EQ(capAt.size(), 2u);
    EXPECT_EQ(capAt.count(key(0.0)), 1u);  // start cap at sample 0
    EXPECT_EQ(capAt.count(key(3.8)), 1u);  // end cap at sample 6
    auto top = widthsInPlane(items, -kT);
    auto bottom = widthsInPlane(items, kT);
    EXPECT_EQ(top.size(), 6u);
    EXPECT_EQ(bottom.size(), 6u);
    for (auto& e : top) EXPECT_NEAR(e.second.first, 0.35, 1e-3);

    // The sub-sample colours: residue 0 for j = 0, 1, 2 and residue 1 for j = 3, 4, 5.
    uint8_t r0, g0, b0, r1, g1, b1;
    residueColour(0, r0, g0, b0);
    residueColour(1, r1, g1, b1);
    double first = 0, second = 0;  // faces
    for (const FeedbackItem& p : polys) {
        if (isCap(p)) continue;
        double x0, w0, x1, w1;
        faceWidths(p, x0, w0, x1, w1);
        bool firstHalf = x0 < 1.9 - 1e-3;
        const double faces = (p.vertices.size() - 2) / 2.0;
        if (firstHalf && scenetest::colourIs(p, r0, g0, b0)) first += faces;
        if (!firstHalf && scenetest::colourIs(p, r1, g1, b1)) second += faces;
    }
    EXPECT_EQ(first, 12.0);  // top, bottom and both sides of j = 0, 1, 2
    EXPECT_EQ(second, 12.0);
}

TEST_F(SplineGeometryTest, HelixIntoCoilEndsInAnArrowWithACapAtMidInterval) {
    makeChain(chain, evenChain(4), {1, 1, 0, 0});
    auto items = capture([&] { drawCartoonPass1(chain, toolkit); }, false, true);
    auto capAt = caps(items);
    ASSERT_EQ(capAt.size(), 3u);
    EXPECT_NEAR(capAt[key(0.0)], 1.4, 1e-3);
    EXPECT_NEAR(capAt[key(5.7)], 2.0, 1e-3);  // mid-interval 1, at the arrow base
    EXPECT_NEAR(capAt[key(11.4)], 0.35, 1e-3);

    auto top = widthsInPlane(items, -kT);
    ASSERT_EQ(top.size(), 18u);
    const double h = 3.8 / 6;
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(top[key(j * h)].first, 1.4, 1e-3) << j;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(top[key(3.8 + j * h)].first, 1.4, 1e-3) << j;
    EXPECT_NEAR(top[key(5.7)].first, 2.0, 1e-3);
    EXPECT_NEAR(top[key(5.7)].second, 1.45, 1e-3);
    EXPECT_NEAR(top[key(5.7 + h)].second, 0.9, 1e-3);
    EXPECT_NEAR(top[key(5.7 + 2 * h)].second, 0.35, 1e-3);  // 0.35 at residue 2
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(top[key(7.6 + j * h)].first, 0.35, 1e-3) << j;
}

TEST_F(SplineGeometryTest, HelixIntoStrandKeepsItsWidthWithoutArrowOrCap) {
    makeChain(chain, evenChain(4), {1, 1, 2, 2});
    auto items = capture([&] { drawCartoonPass1(chain, toolkit); }, false, true);
    auto capAt = caps(items);
    EXPECT_EQ(capAt.size(), 2u);  // first and last sample only
    EXPECT_EQ(capAt.count(key(0.0)), 1u);
    EXPECT_EQ(capAt.count(key(11.4)), 1u);
    auto top = widthsInPlane(items, -kT);
    ASSERT_EQ(top.size(), 18u);
    for (auto& e : top) {
        EXPECT_NEAR(e.second.first, 1.4, 1e-3) << e.first;
        EXPECT_NEAR(e.second.second, 1.4, 1e-3) << e.first;
    }
}

TEST_F(SplineGeometryTest, CoilIntoStrandWidensGraduallyInRibbonsAndAtOnceInCartoon) {
    makeChain(chain, evenChain(4), {0, 0, 2, 2});
    const double h = 3.8 / 6;

    // Ribbons: the band of one pass lies in the plane z = 0; 0.3 to 1.4 over the first half.
    auto ribbon = capture([&] { drawRibbonBand(chain, toolkit, true); }, false, true);
    auto band = widthsInPlane(ribbon, 0.0);
    ASSERT_EQ(band.size(), 18u);
    const double s = (1.4 - 0.3) / 3;
    EXPECT_NEAR(band[key(3.8)].first, 0.3, 1e-3);
    EXPECT_NEAR(band[key(3.8)].second, 0.3 + s, 1e-3);
    EXPECT_NEAR(band[key(3.8 + h)].second, 0.3 + 2 * s, 1e-3);
    EXPECT_NEAR(band[key(3.8 + 2 * h)].second, 1.4, 1e-3);
    EXPECT_NEAR(band[key(5.7)].first, 1.4, 1e-3);

    // Cartoon: 0.35 up to the middle, 1.4 after it, with a cap at the jump.
    auto slab = capture([&] { drawCartoonPass1(chain, toolkit); }, false, true);
    auto top = widthsInPlane(slab, -kT);
    EXPECT_NEAR(top[key(3.8 + 2 * h)].first, 0.35, 1e-3);
    EXPECT_NEAR(top[key(3.8 + 2 * h)].second, 0.35, 1e-3);
    EXPECT_NEAR(top[key(5.7)].first, 1.4, 1e-3);
    auto capAt = caps(slab);
    ASSERT_EQ(capAt.count(key(5.7)), 1u);
    EXPECT_NEAR(capAt[key(5.7)], 1.4, 1e-3);
}

// Every polygon faces the side its normal names: with back faces culled, the eye on the -z
// side (the normal N) sees the Ribbons front pass and the Cartoon top; the eye on +z sees the
// back pass and the bottom. Tilted views show the sides and caps.
TEST_F(SplineGeometryTest, FacesAreWoundToFaceTheirNormals) {
    makeChain(chain, evenChain(2), {0, 0});
    auto front = capture([&] { drawRibbonBand(chain, toolkit, true); }, true);
    auto back = capture([&] { drawRibbonBand(chain, toolkit, true); }, false);
    EXPECT_EQ(faceCount(front), 6.0);
    EXPECT_EQ(faceCount(back), 6.0);

    // Cartoon from the normal side, tilted towards +B and against the tangent: top, +B side
    // and the start cap; from the opposite direction: bottom, -B side and the end cap.
    auto view = [&](double sign) {
        return capture([&] {
            glLoadIdentity();
            glRotatef(sign > 0 ? 180.0f : 0.0f, 1.0f, 0.0f, 0.0f);  // eye on the N side
            glRotatef(-20.0f * (float)sign, 1.0f, 0.0f, 0.0f);       // towards +B
            glRotatef(-20.0f * (float)sign, 0.0f, 1.0f, 0.0f);       // against the tangent
            glTranslatef(-1.9f, 0.0f, 0.0f);
            drawCartoonSlab(chain, toolkit, true);
        });
    };
    EXPECT_EQ(faceCount(view(1.0)), 13.0);
    EXPECT_EQ(faceCount(view(-1.0)), 13.0);
}

// ---------------------------------------------------------------------------------------------
// Breaks, missing C-alpha atoms, colours

// Two chains 20 A apart in one residue table: nothing joins them and no sample of the break
// (NaN in the test spline) is read by any style.
TEST_F(SplineGeometryTest, ChainGapDrawsNoBandAndReadsNoSampleOfTheBreak) {
    makeChain(chain, {0.0, 3.8, 23.8, 27.6}, {0, 0, 0, 0});
    struct Style {
        const char* name;
        std::function<void()> draw;
    } styles[] = {
        {"Bspline", [&] { drawBsplineLine(chain, toolkit, 0, 0, 1); }},
        {"Ribbons", [&] { drawRibbonBand(chain, toolkit, true); }},
        {"Strands", [&] { drawStrandLines(chain, toolkit, 0, 0, 1); }},
        {"Cartoon",
         [&] {
             drawCartoonPass1(chain, toolkit);
             drawCartoonPass2(chain, toolkit);
         }},
    };
    for (const Style& style : styles) {
        auto items = capture(style.draw, false, true);
        EXPECT_FALSE(items.empty()) << style.name;
        EXPECT_TRUE(allFinite(items)) << style.name;
        for (const FeedbackItem& item : items) {
            double x0 = 1e30, x1 = -1e30;
            for (const FeedbackVertex& v : item.vertices) {
                x0 = std::min(x0, chainPoint(v).x);
                x1 = std::max(x1, chainPoint(v).x);
            }
            EXPECT_FALSE(x0 < 3.8 + 1e-3 && x1 > 23.8 - 1e-3) << style.name << " joins the gap";
            EXPECT_FALSE(x0 > 3.8 + 1e-3 && x0 < 23.8 - 1e-3) << style.name << " in the gap";
        }
    }
}

// The same gap through the model's own spline build (which leaves the break samples zero).
TEST_F(SplineGeometryTest, ChainGapOfTheBuiltSplineDrawsNoBand) {
    std::vector<scenetest::AtomSpec> atoms;
    std::vector<int> ca;
    const double xs[] = {0.0, 3.8, 7.6, 11.4, 31.4, 35.2, 39.0, 42.8};
    for (int k = 0; k < 8; ++k) {
        atoms.push_back({(float)xs[k], (k % 2) ? 0.5f : -0.5f, 0.0f, AtomKind::Ca, 200, 200, 200});
        ca.push_back(k);
    }
    scenetest::fill(chain, atoms, ca);
    ASSERT_TRUE(chain.ensureSpline());
    auto items = capture(
        [&] {
            glScalef(0.6f, 0.6f, 0.6f);  // both chains in view
            drawBsplineLine(chain, toolkit, 0, 0, 1);
            drawRibbonBand(chain, toolkit, true);
            drawStrandLines(chain, toolkit, 0, 0, 1);
            drawCartoonPass1(chain, toolkit);
            drawCartoonPass2(chain, toolkit);
        },
        false, true);
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(allFinite(items));
    double lowest = 1e30, highest = -1e30;
    for (const FeedbackItem& item : items)
        for (const FeedbackVertex& v : item.vertices) {
            double x = chainPoint(v).x / 0.6;
            lowest = std::min(lowest, x);
            highest = std::max(highest, x);
            EXPECT_FALSE(x > 11.4 + 2.5 && x < 31.4 - 2.5) << "vertex in the gap at " << x;
        }
    EXPECT_LT(lowest, 1.0);  // both chains drawn
    EXPECT_GT(highest, 41.8);
}

TEST_F(SplineGeometryTest, BsplineRestartsAtTheGapOneSampleShortOfTheLastAtom) {
    makeChain(chain, {0.0, 3.8, 23.8, 27.6}, {0, 0, 0, 0});
    auto items = capture([&] { drawBsplineLine(chain, toolkit, 0, 0, 1); });
    EXPECT_EQ(scenetest::countLines(items), 5 + 6);  // samples 0..5, then 12..18
    double beforeGap = -1e30;
    for (const FeedbackItem& item : items)
        for (const FeedbackVertex& v : item.vertices) {
            double x = chainPoint(v).x;
            if (x < 10) beforeGap = std::max(beforeGap, x);
        }
    EXPECT_NEAR(beforeGap, 3.8 * 5 / 6, 1e-3);
    canvas->makeCurrent();
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
}

TEST_F(SplineGeometryTest, MissingCalphaBreaksEveryStyleAtItsIntervals) {
    // Residue 2 lacks its C-alpha: intervals 1 and 2 are left out, the Bspline strip too.
    makeChain(chain, evenChain(5), {0, 0, 0, 0, 0}, {2});
    auto line = capture([&] { drawBsplineLine(chain, toolkit, 0, 0, 1); });
    EXPECT_EQ(scenetest::countLines(line), 5 + 6);  // samples 0..5, then 18..24
    for (const FeedbackItem& item : line) {
        double x0 = chainPoint(item.vertices[0]).x, x1 = chainPoint(item.vertices[1]).x;
        EXPECT_FALSE(std::min(x0, x1) < 3.8 && std::max(x0, x1) > 11.4 - 1e-3);
    }
    auto slab = capture([&] { drawCartoonPass1(chain, toolkit); }, false, true);
    EXPECT_EQ(widthsInPlane(slab, -kT).size(), 12u);  // intervals 0 and 3
}

TEST_F(SplineGeometryTest, LastBsplineSampleTakesTheSecondToLastResiduesColour) {
    makeChain(chain, evenChain(3), {0, 0, 0});
    auto items = capture([&] { drawBsplineLine(chain, toolkit, 0, 0, 1); });
    ASSERT_EQ(scenetest::countLines(items), 12);
    uint8_t r, g, b;
    residueColour(1, r, g, b);
    const FeedbackItem& last = items.back();
    const FeedbackVertex& v = last.vertices[1];
    EXPECT_NEAR(chainPoint(v).x, 7.6, 1e-3);
    EXPECT_EQ(std::lround(v.r * 255), r);
    EXPECT_EQ(std::lround(v.g * 255), g);
    EXPECT_EQ(std::lround(v.b * 255), b);
    // Sample 3 of interval 0 already takes residue 1's colour; sample 2 residue 0's.
    uint8_t r0, g0, b0;
    residueColour(0, r0, g0, b0);
    EXPECT_EQ(std::lround(items[2].vertices[0].r * 255), r0);
    EXPECT_EQ(std::lround(items[2].vertices[1].r * 255), r);
}

TEST_F(SplineGeometryTest, StrandsDrawFiveLinesAcrossTheBand) {
    makeChain(chain, evenChain(2), {0, 0});
    auto items = capture([&] { drawStrandLines(chain, toolkit, 0, 0, 1); });
    ASSERT_EQ(scenetest::countLines(items), 30);
    std::vector<double> ys;
    for (const FeedbackItem& item : items) {
        Point p = chainPoint(item.vertices[0]);
        if (std::fabs(p.x) < 1e-3) ys.push_back(p.y);
    }
    std::sort(ys.begin(), ys.end());
    ASSERT_EQ(ys.size(), 5u);
    const double expected[] = {-0.3, -0.15, 0.0, 0.15, 0.3};  // m x w/2 with w = 0.3
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(ys[k], expected[k], 1e-3);
}

TEST_F(SplineGeometryTest, NothingWithoutACurrentSplineOrWithOneResidue) {
    makeChain(chain, evenChain(1), {0});
    auto draws = [&] {
        drawBsplineLine(chain, toolkit, 0, 0, 1);
        drawRibbonBand(chain, toolkit, true);
        drawStrandLines(chain, toolkit, 0, 0, 1);
        drawCartoonSlab(chain, toolkit, true);
    };
    EXPECT_TRUE(capture(draws, false, true).empty());
    makeChain(chain, evenChain(3), {0, 0, 0});
    std::free(chain.splinePoints);
    chain.splinePoints = nullptr;
    EXPECT_TRUE(capture(draws, false, true).empty());
    // A spline left from an older residue table of two residues: the table has three now.
    makeChain(chain, evenChain(3), {0, 0, 0});
    chain.splineResidueCount = 2;
    EXPECT_TRUE(capture(draws, false, true).empty());
}

TEST_F(SplineGeometryTest, RibbonsAndCartoonLeaveSmoothShadingAndBackFacesCulled) {
    makeChain(chain, evenChain(3), {0, 0, 0});
    const std::function<void()> draws[] = {
        [&] { drawRibbonBand(chain, toolkit, false); },
        [&] { drawCartoonSlab(chain, toolkit, false); },
    };
    for (const auto& draw : draws) {
        canvas->makeCurrent();
        glShadeModel(GL_FLAT);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        draw();
        GLint shade = 0, culled = 0;
        glGetIntegerv(GL_SHADE_MODEL, &shade);
        glGetIntegerv(GL_CULL_FACE_MODE, &culled);
        EXPECT_EQ(shade, GL_SMOOTH);
        EXPECT_EQ(culled, GL_BACK);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(noGlError());
    }
}

// ---------------------------------------------------------------------------------------------
// The four styles painted on ubiquitin

class SplineStylePaintTest : public scenetest::SceneGlTest {
protected:
    void loadUbiquitin() {
        Molecule& m = canvas->model;
        ASSERT_TRUE(m.readPdbFile(testsupport::sharedData("1ubq.pdb").c_str()));
        m.buildResidueTable(0, -1, 3);
        m.computeBoundingBox(0, m.atomCount - 1);
        m.applyColorScheme(ColorScheme::Group);
        ASSERT_TRUE(m.ensureSpline());
        canvas->dataMode = DataMode::Structure;
        canvas->cameraZ = -60.0f;  // the whole molecule in view
    }

    static bool allFinite(const std::vector<FeedbackItem>& items) {
        for (const FeedbackItem& item : items)
            for (const FeedbackVertex& v : item.vertices)
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return false;
        return true;
    }

    static double faceCount(const std::vector<FeedbackItem>& items) {
        int triangles = 0;
        for (const FeedbackItem& p : items)
            if (p.token == GL_POLYGON_TOKEN) triangles += (int)p.vertices.size() - 2;
        return triangles / 2.0;
    }

    // Intervals carrying a curve (both C-alpha atoms, less than 7.5 apart).
    int curveIntervals() {
        MathToolkit toolkit;
        int count = 0;
        for (int i = 0; i + 1 < canvas->model.residueCount; ++i) {
            int a, b;
            count += splineInterval(canvas->model, toolkit, i, a, b) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(SplineStylePaintTest, EachStyleDrawsUbiquitinInFeedbackAndPixels) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    loadUbiquitin();
    const int intervals = curveIntervals();
    ASSERT_EQ(intervals, 75);  // one chain of 76 residues; the waters have no C-alpha

    struct Case {
        int style;
        const char* name;
    } cases[] = {{RenderStyle::Bspline, "Bspline"},
                 {RenderStyle::Ribbons, "Ribbons"},
                 {RenderStyle::Strands, "Strands"},
                 {RenderStyle::Cartoon, "Cartoon"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->renderStyle = c.style;
        auto items = capturePaint();
        EXPECT_TRUE(allFinite(items));
        const int lines = scenetest::countLines(items);
        const double faces = faceCount(items);
        const int subSamples = 6 * intervals;
        switch (c.style) {
            case RenderStyle::Bspline:
                EXPECT_EQ(lines, subSamples);  // one strip through all 451 samples
                EXPECT_EQ(faces, 0.0);
                break;
            case RenderStyle::Strands:
                EXPECT_EQ(lines, 5 * subSamples);
                EXPECT_EQ(faces, 0.0);
                break;
            case RenderStyle::Ribbons:
                // One of the two faces of each sub-sample faces the eye (a few edge-on).
                EXPECT_EQ(lines, 0);
                EXPECT_GT(faces, 0.8 * subSamples);
                EXPECT_LE(faces, 1.0 * subSamples);
                break;
            case RenderStyle::Cartoon: {
                // Four faces per piece plus caps, about half of them facing the eye; the
                // pieces are sub-samples, or two or three joined where the level of detail
                // keeps the outline within half a pixel.
                EXPECT_EQ(lines, 0);
                const MeshArrays* slab =
                    canvas->sceneCache().builtArrays(SceneCache::CartoonSlab);
                ASSERT_NE(slab, nullptr);
                const double triangles = slab->indexCount() / 3.0;
                EXPECT_GE(triangles, 4 * 2 * 2 * intervals);
                EXPECT_LE(triangles, 4 * 2 * (subSamples + 2 * intervals));
                EXPECT_GT(faces, 0.35 * triangles / 2);
                EXPECT_LT(faces, 0.65 * triangles / 2);
                break;
            }
        }

        ASSERT_TRUE(paintNow());
        PixelImage image = readView();
        int x0, y0, x1, y1;
        ASSERT_TRUE(image.litBounds(&x0, &y0, &x1, &y1));
        EXPECT_GT(image.countLit(0, 0, image.width, image.height), 500);
        // Centred on the bounding box: the drawing straddles the middle of the view.
        EXPECT_LT(x0, image.width / 2);
        EXPECT_GT(x1, image.width / 2);
        EXPECT_LT(y0, image.height / 2);
        EXPECT_GT(y1, image.height / 2);
        EXPECT_TRUE(paintKeepsInvariants());
        canvas->makeCurrent();
        GLfloat width = 0;
        GLint shade = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        glGetIntegerv(GL_SHADE_MODEL, &shade);
        EXPECT_EQ(width, 1.0f);
        EXPECT_EQ(shade, GL_SMOOTH);
    }
}

TEST_F(SplineStylePaintTest, SmoothShadingChangesRibbonsAndCartoonOnly) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    loadUbiquitin();
    auto image = [&](int style, bool smooth) {
        canvas->renderStyle = style;
        canvas->smoothShading = smooth;
        EXPECT_TRUE(paintNow());
        return readView();
    };
    auto differing = [](const PixelImage& a, const PixelImage& b) {
        int n = 0;
        for (size_t k = 0; k < a.rgba.size(); k += 4)
            if (a.rgba[k] != b.rgba[k] || a.rgba[k + 1] != b.rgba[k + 1] ||
                a.rgba[k + 2] != b.rgba[k + 2])
                ++n;
        return n;
    };
    EXPECT_GT(differing(image(RenderStyle::Cartoon, true), image(RenderStyle::Cartoon, false)),
              100);
    EXPECT_GT(differing(image(RenderStyle::Ribbons, true), image(RenderStyle::Ribbons, false)),
              100);
    EXPECT_EQ(differing(image(RenderStyle::Bspline, true), image(RenderStyle::Bspline, false)), 0);
    EXPECT_EQ(differing(image(RenderStyle::Strands, true), image(RenderStyle::Strands, false)), 0);
}

TEST_F(SplineStylePaintTest, OnlyInStructureModeAndWithASpline) {
    REQUIRE_SHARED_DATA("1ubq.pdb");
    loadUbiquitin();
    canvas->renderStyle = RenderStyle::Cartoon;
    canvas->dataMode = DataMode::Trajectory;
    EXPECT_TRUE(capturePaint().empty());
    canvas->dataMode = DataMode::Structure;
    EXPECT_FALSE(capturePaint().empty());
    // Atoms gone after a failed read or Close: nothing, and no read of the old tables.
    canvas->model.clear();
    EXPECT_TRUE(capturePaint().empty());
    EXPECT_TRUE(paintKeepsInvariants());
}

}  // namespace
