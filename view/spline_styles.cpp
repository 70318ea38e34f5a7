// Bspline, Ribbons, Strands and Cartoon of a Molecule: immediate mode, or recorded once into
// a display list (the band and slab as one triangle array).
#include "view/spline_styles.h"

#include <GL/gl.h>

#include <vector>

#include "view/scene_cache.h"
#include "view/scene_renderer.h"
#include "view/spline_layout.h"

namespace {

// The polygons of the band and slab passes as triangles (each polygon a fan about its first
// corner, listed so that the first corner comes last and stays the provoking vertex of flat
// shading), taken instead of being sent while `capture` is set.
struct PolygonCapture {
    std::vector<StreamVertex> triangles;
    StreamVertex corners[4];
    int count = 0;
    StreamVertex current = {{0, 0, 0}, {0, 0, 1}, {255, 255, 255, 255}};
};
PolygonCapture* capture = nullptr;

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
    PolygonCapture& c = *capture;
    for (int k = 1; k + 1 < c.count; ++k) {
        c.triangles.push_back(c.corners[k]);
        c.triangles.push_back(c.corners[k + 1]);
        c.triangles.push_back(c.corners[0]);
    }
    c.count = 0;
}

// P + w B + t N
inline void vertexAcross(const Vec3& p, const Vec3& b, double w, const Vec3& n, double t) {
    const double x = p.x + w * b.x + t * n.x, y = p.y + w * b.y + t * n.y,
                 z = p.z + w * b.z + t * n.z;
    if (!capture) {
        glVertex3d(x, y, z);
        return;
    }
    StreamVertex v = capture->current;
    v.position[0] = (float)x;
    v.position[1] = (float)y;
    v.position[2] = (float)z;
    if (capture->count < 4) capture->corners[capture->count++] = v;
}

inline void normalOf(const Vec3& v, double sign) {
    if (!capture) {
        glNormal3d(sign * v.x, sign * v.y, sign * v.z);
        return;
    }
    capture->current.normal[0] = (float)(sign * v.x);
    capture->current.normal[1] = (float)(sign * v.y);
    capture->current.normal[2] = (float)(sign * v.z);
}

inline void colourOf(const AtomRecord& a) {
    if (!capture) {
        glColor3ub(a.r, a.g, a.b);
        return;
    }
    capture->current.colour[0] = a.r;
    capture->current.colour[1] = a.g;
    capture->current.colour[2] = a.b;
}

// The captured triangles as one array draw, then the colour and normal of the last corner as
// the current ones (what the polygons leave).
void drawCaptured(const PolygonCapture& c) {
    if (!c.triangles.empty()) {
        const GLsizei stride = sizeof(StreamVertex);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, c.triangles[0].position);
        glNormalPointer(GL_FLOAT, stride, c.triangles[0].normal);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, c.triangles[0].colour);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)c.triangles.size());
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    glColor3ub(c.current.colour[0], c.current.colour[1], c.current.colour[2]);
    glNormal3f(c.current.normal[0], c.current.normal[1], c.current.normal[2]);
}

// Calls emit(i, j, k, widths, elementI, elementNext) for every sub-sample of every interval
// that carries a curve, after setting the sub-sample colour.
template <class WidthRule, class Emit>
void forEachSubSample(const Molecule& m, MathToolkit& toolkit, WidthRule widthRule,
                      Emit emit) {
    for (int i = 0; i + 1 < m.residueCount; ++i) {
        int caA, caB;
        if (!splineInterval(m, toolkit, i, caA, caB)) continue;
        const bool elementI = isSplineElement(m.residues[i].ssCode);
        const bool elementNext = isSplineElement(m.residues[i + 1].ssCode);
        for (int j = 0; j < kSplineSamplesPerInterval; ++j) {
            colourOf(m.atoms[j < 3 ? caA : caB]);
            emit(i, j, kSplineSamplesPerInterval * i + j, widthRule(elementI, elementNext, j),
                 elementI, elementNext);
        }
    }
}

void ribbonPass(const Molecule& m, MathToolkit& toolkit, bool front) {
    const SplinePoint* s = m.splinePoints;
    forEachSubSample(m, toolkit, ribbonWidths,
                     [s, front](int, int, int k, SplineWidths w, bool, bool) {
                         const SplinePoint& a = s[k];
                         const SplinePoint& b = s[k + 1];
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
// given, else the current normal applies (the recorded line).
void bsplineStrip(const Molecule& m, MathToolkit& toolkit, const float* normal) {
    const int n = m.residueCount;
    const int last = kSplineSamplesPerInterval * (n - 1);
    glLineWidth(kBsplineLineWidth);
    glBegin(GL_LINE_STRIP);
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
            if (stripOpen) {
                glEnd();
                glBegin(GL_LINE_STRIP);
                stripOpen = false;
            }
            continue;
        }
        colourOf(m.atoms[j < 3 ? caA : caB]);
        if (normal) glNormal3f(normal[0], normal[1], normal[2]);
        const Vec3& p = m.splinePoints[s].position;
        glVertex3f((float)p.x, (float)p.y, (float)p.z);
        stripOpen = true;
    }
    glEnd();
    glLineWidth(1.0f);
}

void strandLines(const Molecule& m, MathToolkit& toolkit, const float* normal) {
    const SplinePoint* s = m.splinePoints;
    glBegin(GL_LINES);
    forEachSubSample(m, toolkit, ribbonWidths,
                     [=](int, int, int k, SplineWidths w, bool, bool) {
                         const SplinePoint& a = s[k];
                         const SplinePoint& b = s[k + 1];
                         const double h0 = w.w0 / 2.0, h1 = w.w1 / 2.0;
                         for (int line = -kStrandLinesPerSide; line <= kStrandLinesPerSide;
                              ++line) {
                             if (normal) glNormal3f(normal[0], normal[1], normal[2]);
                             vertexAcross(a.position, a.binormal, line * h0, a.normal, 0.0);
                             if (normal) glNormal3f(normal[0], normal[1], normal[2]);
                             vertexAcross(b.position, b.binormal, line * h1, b.normal, 0.0);
                         }
                     });
    glEnd();
}

// The item of the slot: drawn directly on the per-vertex path, else from the display list
// recorded for the structure and its state.
template <class Record>
void callSplineList(const ViewCanvas& view, SceneCache::Slot slot, Record record) {
    const Molecule& m = view.model;
    CacheKey key;
    key.add(view.sceneCache().revision()).add(m.atoms).add(m.atomCount).add(m.residues)
        .add(m.residueCount).add(m.splinePoints).add(m.splineValid).add(view.smoothShading);
    view.sceneCache().callRecorded(slot, key, record);
}

// Ribbons or Cartoon as one triangle array: the state calls of the per-vertex drawing around
// the captured passes.
template <class Passes>
void slabArrays(bool smooth, Passes passes) {
    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    PolygonCapture captured;
    capture = &captured;
    passes();
    capture = nullptr;
    drawCaptured(captured);
    glShadeModel(GL_SMOOTH);
}

// A line style in the scene transform: the viewing direction is the normal of every vertex on
// the per-vertex path, and the current normal before the recorded lines otherwise.
template <class Lines>
void drawSplineLines(ViewCanvas& view, SceneCache::Slot slot, float viewX, float viewY,
                     float viewZ, Lines lines) {
    pushSceneTransform(mainTransformOf(view));
    const float normal[3] = {viewX, viewY, viewZ};
    if (view.immediateDrawing) {
        lines(normal);
    } else {
        glNormal3f(viewX, viewY, viewZ);
        callSplineList(view, slot, [&] { lines(nullptr); });
    }
    glPopMatrix();
}

}  // namespace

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

void drawCartoonPass1(const Molecule& m, MathToolkit& toolkit) {
    if (!splineDrawable(m)) return;
    const SplinePoint* s = m.splinePoints;
    const int n = m.residueCount;
    const double t = kCartoonThickness;
    forEachSubSample(
        m, toolkit, cartoonWidths,
        [s, n, t](int i, int j, int k, SplineWidths w, bool elementI, bool elementNext) {
            const SplinePoint& a = s[k];
            const SplinePoint& b = s[k + 1];
            const Vec3 &pa = a.position, &ba = a.binormal, &na = a.normal;
            const Vec3 &pb = b.position, &bb = b.binormal, &nb = b.normal;
            const double w0 = w.w0, w1 = w.w1;
            // Top face.
            beginPolygon();
            normalOf(na, 1.0);
            vertexAcross(pa, ba, -w0, na, t);
            normalOf(na, 1.0);
            vertexAcross(pa, ba, w0, na, t);
            normalOf(nb, 1.0);
            vertexAcross(pb, bb, w1, nb, t);
            normalOf(nb, 1.0);
            vertexAcross(pb, bb, -w1, nb, t);
            endPolygon();
            // Side face on the +B side.
            beginPolygon();
            normalOf(ba, 1.0);
            vertexAcross(pa, ba, w0, na, t);
            normalOf(ba, 1.0);
            vertexAcross(pa, ba, w0, na, -t);
            normalOf(bb, 1.0);
            vertexAcross(pb, bb, w1, nb, -t);
            normalOf(bb, 1.0);
            vertexAcross(pb, bb, w1, nb, t);
            endPolygon();
            switch (cartoonCap(i, j, n, elementI, elementNext)) {
                case CartoonCap::Start:
                    beginPolygon();
                    normalOf(na, -1.0);
                    vertexAcross(pa, ba, -w0, na, -t);
                    vertexAcross(pa, ba, w0, na, -t);
                    vertexAcross(pa, ba, w0, na, t);
                    vertexAcross(pa, ba, -w0, na, t);
                    endPolygon();
                    break;
                case CartoonCap::End:
                    beginPolygon();
                    normalOf(nb, 1.0);
                    vertexAcross(pb, bb, w1, nb, -t);
                    vertexAcross(pb, bb, -w1, nb, -t);
                    vertexAcross(pb, bb, -w1, nb, t);
                    vertexAcross(pb, bb, w1, nb, t);
                    endPolygon();
                    break;
                case CartoonCap::None: break;
            }
        });
}

void drawCartoonPass2(const Molecule& m, MathToolkit& toolkit) {
    if (!splineDrawable(m)) return;
    const SplinePoint* s = m.splinePoints;
    const double t = kCartoonThickness;
    forEachSubSample(m, toolkit, cartoonWidths,
                     [s, t](int, int, int k, SplineWidths w, bool, bool) {
                         const SplinePoint& a = s[k];
                         const SplinePoint& b = s[k + 1];
                         const Vec3 &pa = a.position, &ba = a.binormal, &na = a.normal;
                         const Vec3 &pb = b.position, &bb = b.binormal, &nb = b.normal;
                         const double w0 = w.w0, w1 = w.w1;
                         // Bottom face.
                         beginPolygon();
                         normalOf(na, -1.0);
                         vertexAcross(pa, ba, w0, na, -t);
                         normalOf(na, -1.0);
                         vertexAcross(pa, ba, -w0, na, -t);
                         normalOf(nb, -1.0);
                         vertexAcross(pb, bb, -w1, nb, -t);
                         normalOf(nb, -1.0);
                         vertexAcross(pb, bb, w1, nb, -t);
                         endPolygon();
                         // Side face on the -B side.
                         beginPolygon();
                         normalOf(ba, -1.0);
                         vertexAcross(pa, ba, -w0, na, -t);
                         normalOf(ba, -1.0);
                         vertexAcross(pa, ba, -w0, na, t);
                         normalOf(bb, -1.0);
                         vertexAcross(pb, bb, -w1, nb, t);
                         normalOf(bb, -1.0);
                         vertexAcross(pb, bb, -w1, nb, -t);
                         endPolygon();
                     });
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
    drawSplineLines(view, SceneCache::BsplineLine, viewX, viewY, viewZ,
                    [&](const float* normal) { bsplineStrip(view.model, toolkit, normal); });
}

void drawRibbonsStyle(ViewCanvas& view, MathToolkit& toolkit) {
    if (!splineDrawable(view.model)) return;
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing)
        drawRibbonBand(view.model, toolkit, view.smoothShading);
    else
        callSplineList(view, SceneCache::RibbonBand, [&] {
            slabArrays(view.smoothShading, [&] {
                ribbonPass(view.model, toolkit, true);
                ribbonPass(view.model, toolkit, false);
            });
        });
    glPopMatrix();
}

void drawStrandsStyle(ViewCanvas& view, MathToolkit& toolkit, float viewX, float viewY,
                      float viewZ) {
    if (!splineDrawable(view.model)) return;
    drawSplineLines(view, SceneCache::StrandLines, viewX, viewY, viewZ,
                    [&](const float* normal) { strandLines(view.model, toolkit, normal); });
}

void drawCartoonStyle(ViewCanvas& view, MathToolkit& toolkit) {
    if (!splineDrawable(view.model)) return;
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing)
        drawCartoonSlab(view.model, toolkit, view.smoothShading);
    else
        callSplineList(view, SceneCache::CartoonSlab, [&] {
            slabArrays(view.smoothShading, [&] {
                drawCartoonPass1(view.model, toolkit);
                drawCartoonPass2(view.model, toolkit);
            });
        });
    glPopMatrix();
}
