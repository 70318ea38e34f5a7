// Bspline, Ribbons, Strands and Cartoon of a Molecule, in immediate mode.
#include "view/spline_styles.h"

#include <GL/gl.h>

#include "view/scene_cache.h"
#include "view/scene_renderer.h"
#include "view/spline_layout.h"

namespace {

// P + w B + t N
inline void vertexAcross(const Vec3& p, const Vec3& b, double w, const Vec3& n, double t) {
    glVertex3d(p.x + w * b.x + t * n.x, p.y + w * b.y + t * n.y, p.z + w * b.z + t * n.z);
}

inline void normalOf(const Vec3& v, double sign) {
    glNormal3d(sign * v.x, sign * v.y, sign * v.z);
}

inline void colourOf(const AtomRecord& a) { glColor3ub(a.r, a.g, a.b); }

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
                         glBegin(GL_POLYGON);
                         normalOf(a.normal, sign);
                         vertexAcross(a.position, a.binormal, -sign * w.w0, a.normal, 0.0);
                         normalOf(a.normal, sign);
                         vertexAcross(a.position, a.binormal, sign * w.w0, a.normal, 0.0);
                         normalOf(b.normal, sign);
                         vertexAcross(b.position, b.binormal, sign * w.w1, b.normal, 0.0);
                         normalOf(b.normal, sign);
                         vertexAcross(b.position, b.binormal, -sign * w.w1, b.normal, 0.0);
                         glEnd();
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

// The item of the slot from the display list recorded for the structure and its state; the
// lines' normal (the viewing direction) is set before the list is called.
template <class Record>
void callSplineList(const ViewCanvas& view, SceneCache::Slot slot, Record record) {
    const Molecule& m = view.model;
    CacheKey key;
    key.add(view.sceneCache().revision()).add(m.atoms).add(m.atomCount).add(m.residues)
        .add(m.residueCount).add(m.splinePoints).add(m.splineValid).add(view.smoothShading);
    view.sceneCache().callRecorded(slot, key, record);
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
            glBegin(GL_POLYGON);
            normalOf(na, 1.0);
            vertexAcross(pa, ba, -w0, na, t);
            normalOf(na, 1.0);
            vertexAcross(pa, ba, w0, na, t);
            normalOf(nb, 1.0);
            vertexAcross(pb, bb, w1, nb, t);
            normalOf(nb, 1.0);
            vertexAcross(pb, bb, -w1, nb, t);
            glEnd();
            // Side face on the +B side.
            glBegin(GL_POLYGON);
            normalOf(ba, 1.0);
            vertexAcross(pa, ba, w0, na, t);
            normalOf(ba, 1.0);
            vertexAcross(pa, ba, w0, na, -t);
            normalOf(bb, 1.0);
            vertexAcross(pb, bb, w1, nb, -t);
            normalOf(bb, 1.0);
            vertexAcross(pb, bb, w1, nb, t);
            glEnd();
            switch (cartoonCap(i, j, n, elementI, elementNext)) {
                case CartoonCap::Start:
                    glBegin(GL_POLYGON);
                    normalOf(na, -1.0);
                    vertexAcross(pa, ba, -w0, na, -t);
                    vertexAcross(pa, ba, w0, na, -t);
                    vertexAcross(pa, ba, w0, na, t);
                    vertexAcross(pa, ba, -w0, na, t);
                    glEnd();
                    break;
                case CartoonCap::End:
                    glBegin(GL_POLYGON);
                    normalOf(nb, 1.0);
                    vertexAcross(pb, bb, w1, nb, -t);
                    vertexAcross(pb, bb, -w1, nb, -t);
                    vertexAcross(pb, bb, -w1, nb, t);
                    vertexAcross(pb, bb, w1, nb, t);
                    glEnd();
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
                         glBegin(GL_POLYGON);
                         normalOf(na, -1.0);
                         vertexAcross(pa, ba, w0, na, -t);
                         normalOf(na, -1.0);
                         vertexAcross(pa, ba, -w0, na, -t);
                         normalOf(nb, -1.0);
                         vertexAcross(pb, bb, -w1, nb, -t);
                         normalOf(nb, -1.0);
                         vertexAcross(pb, bb, w1, nb, -t);
                         glEnd();
                         // Side face on the -B side.
                         glBegin(GL_POLYGON);
                         normalOf(ba, -1.0);
                         vertexAcross(pa, ba, -w0, na, -t);
                         normalOf(ba, -1.0);
                         vertexAcross(pa, ba, -w0, na, t);
                         normalOf(bb, -1.0);
                         vertexAcross(pb, bb, -w1, nb, t);
                         normalOf(bb, -1.0);
                         vertexAcross(pb, bb, -w1, nb, -t);
                         glEnd();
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
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing) {
        drawBsplineLine(view.model, toolkit, viewX, viewY, viewZ);
    } else {
        glNormal3f(viewX, viewY, viewZ);
        callSplineList(view, SceneCache::BsplineLine,
                       [&] { bsplineStrip(view.model, toolkit, nullptr); });
    }
    glPopMatrix();
}

void drawRibbonsStyle(ViewCanvas& view, MathToolkit& toolkit) {
    if (!splineDrawable(view.model)) return;
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing)
        drawRibbonBand(view.model, toolkit, view.smoothShading);
    else
        callSplineList(view, SceneCache::RibbonBand,
                       [&] { drawRibbonBand(view.model, toolkit, view.smoothShading); });
    glPopMatrix();
}

void drawStrandsStyle(ViewCanvas& view, MathToolkit& toolkit, float viewX, float viewY,
                      float viewZ) {
    if (!splineDrawable(view.model)) return;
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing) {
        drawStrandLines(view.model, toolkit, viewX, viewY, viewZ);
    } else {
        glNormal3f(viewX, viewY, viewZ);
        callSplineList(view, SceneCache::StrandLines,
                       [&] { strandLines(view.model, toolkit, nullptr); });
    }
    glPopMatrix();
}

void drawCartoonStyle(ViewCanvas& view, MathToolkit& toolkit) {
    if (!splineDrawable(view.model)) return;
    pushSceneTransform(mainTransformOf(view));
    if (view.immediateDrawing)
        drawCartoonSlab(view.model, toolkit, view.smoothShading);
    else
        callSplineList(view, SceneCache::CartoonSlab,
                       [&] { drawCartoonSlab(view.model, toolkit, view.smoothShading); });
    glPopMatrix();
}
