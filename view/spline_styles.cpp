// Bspline, Ribbons, Strands and Cartoon of a Molecule: immediate mode, or captured once into
// vertex arrays over shared vertices (the band and slab as triangles, the lines as pairs).
#include "view/spline_styles.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "model/spline_layout.h"
#include "numerics/mesh_detail.h"
#include "view/gl_layer.h"
#include "view/mesh_arrays.h"
#include "view/scene_builders.h"
#include "view/scene_cache.h"
#include "view/scene_renderer.h"

namespace {

// The vertices of a capture, each added once unless it repeats one of the last few added bit
// for bit. Repeats in these drawings are the corners of a polygon and the edge shared with the
// previous sub-sample, which such a window finds; the rest (a Cartoon cap corner that also
// starts the bottom face, a few in a thousand) stays doubled.
class SharedVertices {
public:
    std::vector<StreamVertex> list;

    GLuint find(const StreamVertex& v) {
        const size_t n = list.size();
        for (size_t k = n; k > 0 && k + kRecent > n; --k)
            if (std::memcmp(&list[k - 1], &v, sizeof v) == 0) return (GLuint)(k - 1);
        list.push_back(v);
        return (GLuint)n;
    }

private:
    static constexpr size_t kRecent = 16;
};

// The primitives of a drawing, taken instead of being sent while `capture` is set, as indices
// of shared vertices: polygons of the band and slab passes as triangles (each polygon a fan
// about its first corner, listed so that the first corner comes last and stays the provoking
// vertex of flat shading), lines and line strips as pairs of ends.
struct PrimitiveCapture {
    SharedVertices vertices;
    std::vector<GLuint> indices;
    StreamVertex corners[4];
    int count = 0;
    bool lines = false;  // vertices go straight to the list (GL_LINES)
    bool touched = false;  // a colour or normal was set
    StreamVertex current = {{0, 0, 0}, {0, 0, 1}, {255, 255, 255, 255}};
    void add(const StreamVertex& v) { indices.push_back(vertices.find(v)); }
};
PrimitiveCapture* capture = nullptr;

inline void beginPolygon() {
    if (capture)
        capture->count = 0;
    else
        glBegin(GL_POLYGON);
}

inline void endPolygon() {
    if (!capture) {
        glEnd();
        return;
    }
    PrimitiveCapture& c = *capture;
    for (int k = 1; k + 1 < c.count; ++k) {
        c.add(c.corners[k]);
        c.add(c.corners[k + 1]);
        c.add(c.corners[0]);
    }
    c.count = 0;
}

// A vertex at (x, y, z) with the captured current colour and normal.
inline StreamVertex currentVertexAt(double x, double y, double z) {
    StreamVertex v = capture->current;
    v.position[0] = (float)x;
    v.position[1] = (float)y;
    v.position[2] = (float)z;
    return v;
}

inline void captureVertex(double x, double y, double z) {
    PrimitiveCapture& c = *capture;
    const StreamVertex v = currentVertexAt(x, y, z);
    if (c.lines)
        c.add(v);
    else if (c.count < 4)
        c.corners[c.count++] = v;
}

inline void vertexAcross(const Vec3& p, const Vec3& b, double w, const Vec3& n, double t) {
    const Vec3 v = pointAcross(p, b, w, n, t);
    if (capture)
        captureVertex(v.x, v.y, v.z);
    else
        glVertex3d(v.x, v.y, v.z);
}

inline void normalOf(const Vec3& v, double sign) {
    if (!capture) {
        glNormal3d(sign * v.x, sign * v.y, sign * v.z);
        return;
    }
    capture->touched = true;
    capture->current.normal[0] = (float)(sign * v.x);
    capture->current.normal[1] = (float)(sign * v.y);
    capture->current.normal[2] = (float)(sign * v.z);
}

inline void colourOf(const AtomRecord& a) {
    if (!capture) {
        glColor3ub(a.r, a.g, a.b);
        return;
    }
    capture->touched = true;
    capture->current.colour[0] = a.r;
    capture->current.colour[1] = a.g;
    capture->current.colour[2] = a.b;
}

// A piece of the slab or band: interval i from sub-sample j (sample k) to j1 (sample k1),
// coloured by its first residue's C-alpha for j < 3, else by the next one's.
struct SplinePiece {
    int i, j, j1, k, k1;
    SplineWidths widths;  // at k and k1
    bool elementI, elementNext;
};

// Calls emit(piece) for every piece of every interval that carries a curve, after setting the
// piece's colour: a piece per sub-sample, or per those of the interval's Cartoon level of
// detail in `levels` (one per interval) when given.
template <class WidthRule, class Emit>
void forEachSubSample(const Molecule& m, MathToolkit& toolkit, WidthRule widthRule, Emit emit,
                      const uint8_t* levels = nullptr) {
    for (int i = 0; i + 1 < m.residueCount; ++i) {
        const CartoonSamples& kept = kCartoonSamples[levels ? levels[i] : 0];
        int caA, caB;
        if (!splineInterval(m, toolkit, i, caA, caB)) continue;
        const bool elementI = isSplineElement(m.residues[i].ssCode);
        const bool elementNext = isSplineElement(m.residues[i + 1].ssCode);
        for (int p = 0; p + 1 < kept.count; ++p) {
            const int j = kept.at[p], j1 = kept.at[p + 1];
            colourOf(m.atoms[j < 3 ? caA : caB]);
            const SplineWidths w = {widthRule(elementI, elementNext, j).w0,
                                    widthRule(elementI, elementNext, j1 - 1).w1};
            emit(SplinePiece{i, j, j1, kSplineSamplesPerInterval * i + j,
                             kSplineSamplesPerInterval * i + j1, w, elementI, elementNext});
        }
    }
}

void ribbonPass(const Molecule& m, MathToolkit& toolkit, bool front) {
    const SplinePoint* s = m.splinePoints;
    forEachSubSample(m, toolkit, ribbonWidths,
                     [s, front](const SplinePiece& piece) {
                         const SplinePoint& a = s[piece.k];
                         const SplinePoint& b = s[piece.k1];
                         const SplineWidths w = piece.widths;
                         const double sign = front ? 1.0 : -1.0;
                         beginPolygon();
                         normalOf(a.normal, sign);
                         vertexAcross(a.position, a.binormal, -sign * w.w0, a.normal, 0.0);
                         normalOf(a.normal, sign);
                         vertexAcross(a.position, a.binormal, sign * w.w0, a.normal, 0.0);
                         normalOf(b.normal, sign);
                         vertexAcross(b.position, b.binormal, sign * w.w1, b.normal, 0.0);
                         normalOf(b.normal, sign);
                         vertexAcross(b.position, b.binormal, -sign * w.w1, b.normal, 0.0);
                         endPolygon();
                     });
}

}  // namespace

namespace {

// The Bspline strip; every vertex gets the viewing direction as its normal when `normal` is
// given, else the current normal applies (the captured line).
void bsplineStrip(const Molecule& m, MathToolkit& toolkit, const float* normal) {
    const int n = m.residueCount;
    const int last = kSplineSamplesPerInterval * (n - 1);
    if (!capture) {
        glLineWidth(kBsplineLineWidth);
        glBegin(GL_LINE_STRIP);
    }
    int testedInterval = -1;
    bool carries = false;
    bool stripOpen = false;  // the current strip has vertices
    int caA = -1, caB = -1;
    for (int s = 0; s <= last; ++s) {
        int r, j;
        bsplineSample(s, n, r, j);
        if (r != testedInterval) {
            carries = splineInterval(m, toolkit, r, caA, caB);
            testedInterval = r;
        }
        if (!carries) {
            // A missing C-alpha or a chain break ends the strip: nothing joins across it.
            if (stripOpen && !capture) {
                glEnd();
                glBegin(GL_LINE_STRIP);
            }
            stripOpen = false;
            continue;
        }
        colourOf(m.atoms[j < 3 ? caA : caB]);
        const Vec3& p = m.splinePoints[s].position;
        const float x = (float)p.x, y = (float)p.y, z = (float)p.z;
        if (capture) {
            // Each segment as a pair of ends: the previous vertex, then this one.
            PrimitiveCapture& c = *capture;
            const StreamVertex v = currentVertexAt(x, y, z);
            if (stripOpen) {
                c.add(c.corners[0]);
                c.add(v);
            }
            c.corners[0] = v;
        } else {
            if (normal) glNormal3f(normal[0], normal[1], normal[2]);
            glVertex3f(x, y, z);
        }
        stripOpen = true;
    }
    if (!capture) {
        glEnd();
        glLineWidth(1.0f);
    }
}

void strandLines(const Molecule& m, MathToolkit& toolkit, const float* normal) {
    const SplinePoint* s = m.splinePoints;
    if (!capture) glBegin(GL_LINES);
    forEachSubSample(m, toolkit, ribbonWidths,
                     [=](const SplinePiece& piece) {
                         const SplinePoint& a = s[piece.k];
                         const SplinePoint& b = s[piece.k1];
                         const SplineWidths w = piece.widths;
                         const double h0 = w.w0 / 2.0, h1 = w.w1 / 2.0;
                         for (int line = -kStrandLinesPerSide; line <= kStrandLinesPerSide;
                              ++line) {
                             if (normal) glNormal3f(normal[0], normal[1], normal[2]);
                             vertexAcross(a.position, a.binormal, line * h0, a.normal, 0.0);
                             if (normal) glNormal3f(normal[0], normal[1], normal[2]);
                             vertexAcross(b.position, b.binormal, line * h1, b.normal, 0.0);
                         }
                     });
    if (!capture) glEnd();
}

// Fills `out` with what `record` captures: its triangles or line pairs over shared vertices
// (a corner that neighbouring faces or segments repeat bit for bit is one vertex, so that GL
// shades it once), then the colour and normal the drawing leaves current as one more vertex
// that no index uses (none when the drawing sets neither). `vertices` and `indices`: about
// how many the drawing makes, room taken ahead.
template <class Record>
void captureArrays(MeshArrays& out, bool lines, Record record, size_t vertices = 0,
                   size_t indices = 0) {
    PrimitiveCapture captured;
    captured.lines = lines;
    captured.vertices.list.reserve(vertices);
    captured.indices.reserve(indices);
    capture = &captured;
    record();
    capture = nullptr;
    const std::vector<StreamVertex>& shared = captured.vertices.list;
    out.reset(MeshArrays::ByteRgb, !lines);
    out.reserve(shared.size() + 1, captured.indices.size());
    for (const StreamVertex& v : shared) out.addVertex(v.position, v.normal, v.colour);
    if (captured.touched)
        out.addVertex(captured.current.position, captured.current.normal,
                      captured.current.colour);
    for (GLuint i : captured.indices) out.addIndex(i);
}

// The pieces of every interval, with or without a curve: sub-samples, or those of each
// interval's Cartoon level in `levels`.
size_t pieceCount(const Molecule& m, const uint8_t* levels) {
    size_t n = 0;
    for (int i = 0; i + 1 < m.residueCount; ++i)
        n += (size_t)kCartoonSamples[levels ? levels[i] : 0].count - 1;
    return n;
}

// The key of the main structure's spline items: also its atoms moved in place.
CacheKey mainSplineKey(const ViewCanvas& view) {
    return splineKey(view.state(), view.model).add(view.revisions.coordinates);
}

// The colour (and normal) the per-vertex drawing leaves after its last vertex.
void leaveLastCurrent(const MeshArrays& a) {
    if (a.vertexCount() > 0) a.makeCurrent((GLuint)(a.vertexCount() - 1));
}

// Ribbons or Cartoon from the triangle arrays of the slot, built from `m` when the key
// differs: the state calls of the per-vertex drawing around them.
void slabArrays(ViewCanvas& view, SceneCache::Slot slot, const CacheKey& key, int style,
                const Molecule& m) {
    glShadeModel(view.smoothShading ? GL_SMOOTH : GL_FLAT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    SceneCache& cache = view.sceneCache();
    // The Cartoon's levels of detail: each interval's outline within the tolerance of a class
    // that projects within kDetailOutlinePixels at the largest scale over its samples.
    int toleranceClass = -1;
    CartoonLevels* levels = nullptr;
    if (style == RenderStyle::Cartoon) {
        levels = &cache.cartoonLevels(slot, key, [&](CartoonLevels& out) {
            MathToolkit toolkit;
            out.errors = cartoonErrorsOf(m, toolkit);
            const std::vector<float> samples = drawnSplineSamples(m, toolkit);
            out.blocks = blockBounds(samples.data(), samples.size() / 3, kDetailBlock);
            // Grown by the farthest a slab corner lies from its sample.
            const float reach = std::hypot(kCartoonArrow, kCartoonThickness);
            for (MeshBounds& b : out.blocks)
                for (int k = 0; k < 3; ++k) b.lo[k] -= reach, b.hi[k] += reach;
        });
        toleranceClass = nextCartoonClass(levels->drawn,
                                          largestScale(levels->blocks, currentProjection()),
                                          kDetailOutlinePixels);
    }
    const CacheKey built = CacheKey(key).add(toleranceClass);
    const MeshArrays& a = cache.arrays(slot, built, [&](MeshArrays& out) {
        if (toleranceClass < 0) return buildSplineArrays(style, m, out);
        const std::vector<uint8_t> within =
            cartoonLevelsWithin(levels->errors, cartoonTolerance(toleranceClass));
        buildSplineArrays(style, m, out, &within);
    });
    // The triangles GL may draw, picked on every paint (face_culling.h) from a copy made with
    // the arrays: about half face away.
    const CullMesh& mesh = cache.cullMesh(slot, built, [&](CullMesh& c) {
        c.positions = a.positionCopy();
        c.triangles = a.indexCopy();
        c.triangles.resize(c.triangles.size() / 3 * 3);
    }, false);
    if (mesh.positions.size() == 3 * a.vertexCount() &&
        mesh.triangles.size() == a.indexCount() / 3 * 3)
        cache.drawCulled(a, mesh);
    else
        a.drawTriangles(cache.gl());
    leaveLastCurrent(a);
    glShadeModel(GL_SMOOTH);
}

// A line style in the scene transform: the viewing direction is the normal of every vertex on
// the per-vertex path, and the current normal before the line arrays otherwise.
template <class Lines>
void drawSplineLines(ViewCanvas& view, SceneCache::Slot slot, float viewX, float viewY,
                     float viewZ, float width, Lines lines) {
    pushSceneTransform(mainTransformOf(view));
    const float normal[3] = {viewX, viewY, viewZ};
    if (view.immediateDrawing) {
        lines(normal);
    } else {
        glNormal3f(viewX, viewY, viewZ);
        const MeshArrays& a = view.sceneCache().arrays(
            slot, mainSplineKey(view),
            [&](MeshArrays& out) { buildSplineArrays(view.renderStyle, view.model, out); });
        if (width != 1.0f) glLineWidth(width);
        a.drawLines(view.sceneCache().gl());
        if (width != 1.0f) glLineWidth(1.0f);
        leaveLastCurrent(a);
    }
    glPopMatrix();
}

}  // namespace

CacheKey splineKey(const ViewState& state, const Molecule& m) {
    return CacheKey().add(state.revisions.structure).add(state.revisions.colours).add(m.atomCount)
        .add(m.residueCount).add(m.splineValid).add(state.smoothShading);
}

void buildSplineArrays(int style, const Molecule& m, MeshArrays& out,
                       const std::vector<uint8_t>* cartoonLevels) {
    MathToolkit toolkit;
    if (!splineDrawable(m)) style = -1;
    switch (style) {
        case RenderStyle::Bspline:
            captureArrays(out, true, [&] { bsplineStrip(m, toolkit, nullptr); });
            break;
        case RenderStyle::Strands:
            captureArrays(out, true, [&] { strandLines(m, toolkit, nullptr); });
            break;
        case RenderStyle::Ribbons: {
            // Two faces of four corners a sub-sample.
            const size_t pieces = pieceCount(m, nullptr);
            captureArrays(
                out, false,
                [&] {
                    ribbonPass(m, toolkit, true);
                    ribbonPass(m, toolkit, false);
                },
                4 * pieces, 12 * pieces);
            break;
        }
        case RenderStyle::Cartoon: {
            // Levels for another residue table are not this spline's.
            const uint8_t* levels =
                cartoonLevels && cartoonLevels->size() + 1 == (size_t)m.residueCount
                    ? cartoonLevels->data()
                    : nullptr;
            // Four sides of two new corners and two triangles a piece, and a few caps.
            const size_t pieces = pieceCount(m, levels);
            captureArrays(
                out, false,
                [&] {
                    drawCartoonPass1(m, toolkit, levels);
                    drawCartoonPass2(m, toolkit, levels);
                },
                9 * pieces, 25 * pieces);
            break;
        }
        default: out.reset(MeshArrays::ByteRgb, false); break;
    }
}

void drawBsplineLine(const Molecule& m, MathToolkit& toolkit, float viewX, float viewY,
                     float viewZ) {
    if (!splineDrawable(m)) return;
    const float normal[3] = {viewX, viewY, viewZ};
    bsplineStrip(m, toolkit, normal);
}

void drawRibbonBand(const Molecule& m, MathToolkit& toolkit, bool smooth) {
    if (!splineDrawable(m)) return;
    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    ribbonPass(m, toolkit, true);
    ribbonPass(m, toolkit, false);
    glShadeModel(GL_SMOOTH);
}

void drawStrandLines(const Molecule& m, MathToolkit& toolkit, float viewX, float viewY,
                     float viewZ) {
    if (!splineDrawable(m)) return;
    const float normal[3] = {viewX, viewY, viewZ};
    strandLines(m, toolkit, normal);
}

namespace {

// One long side of a cartoon segment from sub-sample a to b: two corners across a's frame,
// then two across b's, each at (w x width, t x thickness) with its end's normal (the binormal
// for the edges) times `sign`.
void cartoonSide(const SplinePoint& a, const SplinePoint& b, SplineWidths widths, double t,
                 bool edge, double sign, const int (&corners)[4][2]) {
    beginPolygon();
    for (int c = 0; c < 4; ++c) {
        const SplinePoint& e = c < 2 ? a : b;
        const double w = c < 2 ? widths.w0 : widths.w1;
        normalOf(edge ? e.binormal : e.normal, sign);
        vertexAcross(e.position, e.binormal, corners[c][0] * w, e.normal, corners[c][1] * t);
    }
    endPolygon();
}
constexpr int kCartoonTop[4][2] = {{-1, 1}, {1, 1}, {1, 1}, {-1, 1}};
constexpr int kCartoonPlusB[4][2] = {{1, 1}, {1, -1}, {1, -1}, {1, 1}};
constexpr int kCartoonBottom[4][2] = {{1, -1}, {-1, -1}, {-1, -1}, {1, -1}};
constexpr int kCartoonMinusB[4][2] = {{-1, -1}, {-1, 1}, {-1, 1}, {-1, -1}};

}  // namespace

void drawCartoonPass1(const Molecule& m, MathToolkit& toolkit, const uint8_t* levels) {
    if (!splineDrawable(m)) return;
    const SplinePoint* s = m.splinePoints;
    const int n = m.residueCount;
    const double t = kCartoonThickness;
    forEachSubSample(
        m, toolkit, cartoonWidths,
        [s, n, t](const SplinePiece& piece) {
            const SplinePoint& a = s[piece.k];
            const SplinePoint& b = s[piece.k1];
            const SplineWidths w = piece.widths;
            cartoonSide(a, b, w, t, false, 1.0, kCartoonTop);
            cartoonSide(a, b, w, t, true, 1.0, kCartoonPlusB);
            const Vec3 &pa = a.position, &ba = a.binormal, &na = a.normal;
            const Vec3 &pb = b.position, &bb = b.binormal, &nb = b.normal;
            const double w0 = w.w0, w1 = w.w1;
            const CartoonCaps caps = cartoonCaps(piece.i, piece.j, piece.j1, n, piece.elementI,
                                                 piece.elementNext);
            if (caps.start) {
                beginPolygon();
                normalOf(na, -1.0);
                vertexAcross(pa, ba, -w0, na, -t);
                vertexAcross(pa, ba, w0, na, -t);
                vertexAcross(pa, ba, w0, na, t);
                vertexAcross(pa, ba, -w0, na, t);
                endPolygon();
            }
            if (caps.end) {
                beginPolygon();
                normalOf(nb, 1.0);
                vertexAcross(pb, bb, w1, nb, -t);
                vertexAcross(pb, bb, -w1, nb, -t);
                vertexAcross(pb, bb, -w1, nb, t);
                vertexAcross(pb, bb, w1, nb, t);
                endPolygon();
            }
        },
        levels);
}

void drawCartoonPass2(const Molecule& m, MathToolkit& toolkit, const uint8_t* levels) {
    if (!splineDrawable(m)) return;
    const SplinePoint* s = m.splinePoints;
    const double t = kCartoonThickness;
    forEachSubSample(
        m, toolkit, cartoonWidths,
        [s, t](const SplinePiece& piece) {
            cartoonSide(s[piece.k], s[piece.k1], piece.widths, t, false, -1.0, kCartoonBottom);
            cartoonSide(s[piece.k], s[piece.k1], piece.widths, t, true, -1.0, kCartoonMinusB);
        },
        levels);
}

void drawCartoonSlab(const Molecule& m, MathToolkit& toolkit, bool smooth) {
    if (!splineDrawable(m)) return;
    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    drawCartoonPass1(m, toolkit);
    drawCartoonPass2(m, toolkit);
    glShadeModel(GL_SMOOTH);
}

// ---- Style branches of the main structure, inside its scene transform ----

void drawBsplineStyle(ViewCanvas& view, MathToolkit& toolkit, float viewX, float viewY,
                      float viewZ) {
    if (!splineDrawable(view.model)) return;
    drawSplineLines(view, SceneCache::BsplineLine, viewX, viewY, viewZ, kBsplineLineWidth,
                    [&](const float* normal) { bsplineStrip(view.model, toolkit, normal); });
}

// Ribbons or Cartoon of the main structure: per vertex, or from the slot's arrays.
template <class PerVertex>
void drawSlabStyle(ViewCanvas& view, SceneCache::Slot slot, int style, PerVertex perVertex) {
    if (!splineDrawable(view.model)) return;
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing)
        perVertex();
    else
        slabArrays(view, slot, mainSplineKey(view), style, view.model);
    glPopMatrix();
}

void drawRibbonsStyle(ViewCanvas& view, MathToolkit& toolkit) {
    drawSlabStyle(view, SceneCache::RibbonBand, RenderStyle::Ribbons,
                  [&] { drawRibbonBand(view.model, toolkit, view.smoothShading); });
}

void drawStrandsStyle(ViewCanvas& view, MathToolkit& toolkit, float viewX, float viewY,
                      float viewZ) {
    if (!splineDrawable(view.model)) return;
    drawSplineLines(view, SceneCache::StrandLines, viewX, viewY, viewZ, 1.0f,
                    [&](const float* normal) { strandLines(view.model, toolkit, normal); });
}

void drawCartoonStyle(ViewCanvas& view, MathToolkit& toolkit) {
    drawSlabStyle(view, SceneCache::CartoonSlab, RenderStyle::Cartoon,
                  [&] { drawCartoonSlab(view.model, toolkit, view.smoothShading); });
}

void drawFitCartoon(ViewCanvas& view, int slot) {
    if (slot < 0 || slot >= kFitSlotCount) return;
    const Molecule& m = view.fitModels[slot];
    if (!splineDrawable(m)) return;
    if (view.immediateDrawing) {
        MathToolkit toolkit;
        drawCartoonSlab(m, toolkit, view.smoothShading);
        return;
    }
    slabArrays(view, SceneCache::fitCartoonSlot(slot), splineKey(view.state(), m),
               RenderStyle::Cartoon, m);
}
