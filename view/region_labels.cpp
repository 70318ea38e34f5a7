// Movable-region markers, fit-set models and residue labels.
#include "view/region_labels.h"

#include <GL/glu.h>

#include "model/fit_transform.h"
#include "view/region_layout.h"
#include "view/scene_renderer.h"
#include "view/spline_styles.h"

// Captures the modelview, projection and viewport once per step, so every placeLabel projects with
// the same frame. Each call must be matched by endLabels, which pops this push and turns lighting
// back on.
void beginLabels(LabelFrame& frame) {
    glPushMatrix();
    glGetDoublev(GL_MODELVIEW_MATRIX, frame.modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, frame.projection);
    glGetIntegerv(GL_VIEWPORT, frame.viewport);
    glDisable(GL_LIGHTING);
}

void endLabels() {
    glEnable(GL_LIGHTING);
    glPopMatrix();
}

void placeLabel(ViewCanvas& view, const LabelFrame& frame, Vec3 p, const char* text,
                uint8_t r, uint8_t g, uint8_t b, double dx, double dy) {
    const int width = frame.viewport[2], height = frame.viewport[3];
    // The viewport is checked here as well as in labelRasterPoint, so gluProject is skipped when
    // the viewport has no area.
    if (width <= 0 || height <= 0) return;
    GLdouble wx, wy, wz;
    // gluProject returns window coordinates, with (0, 0) at the lower left of the viewport.
    if (!gluProject(p.x, p.y, p.z, frame.modelview, frame.projection, frame.viewport, &wx, &wy,
                    &wz))
        return;
    double rx, ry;
    if (!labelRasterPoint(wx, wy, width, height, dx, dy, rx, ry)) return;
    glColor3ub(r, g, b);
    glPushMatrix();
    // Loading the identity makes the raster position relative to the eye: (rx, ry) lies on the
    // plane z = -1 in front of the camera, whatever the model transform is. The pop below restores
    // that transform.
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glRasterPos2f((float)rx, (float)ry);
    view.printText(text);
    glPopMatrix();
}

namespace {

Vec3 atomPoint(const AtomRecord& a) {
    Vec3 p = {a.x, a.y, a.z};
    return p;
}

// The sphere is drawn only when the view has a quadric; the axes do not depend on it.
void drawMarker(ViewCanvas& view, Vec3 centre, uint8_t r, uint8_t g, uint8_t b, bool axes) {
    glPushMatrix();
    glColor3ub(r, g, b);
    glTranslatef((float)centre.x, (float)centre.y, (float)centre.z);
    if (view.quadric)
        gluSphere(view.quadric, kRegionSphereRadius, kRegionSphereSlices, kRegionSphereSlices);
    // The axis lines run kRegionAxisLength from the marker centre: red along x, green along y and
    // blue along z. The line width is reset to 1 afterwards.
    if (axes) {
        const float e = kRegionAxisLength;
        glLineWidth(kRegionLineWidth);
        glBegin(GL_LINES);
        glColor3ub(255, 0, 0);
        glVertex3f(0.0f, 0.0f, 0.0f); glVertex3f(e, 0.0f, 0.0f);
        glColor3ub(0, 255, 0);
        glVertex3f(0.0f, 0.0f, 0.0f); glVertex3f(0.0f, e, 0.0f);
        glColor3ub(0, 0, 255);
        glVertex3f(0.0f, 0.0f, 0.0f); glVertex3f(0.0f, 0.0f, e);
        glEnd();
        glLineWidth(1.0f);
    }
    glPopMatrix();
}

// The labels of the listed residues at their CA atoms, in the CA colour.
void labelResidues(ViewCanvas& view, const int* residues, int count) {
    // One frame serves all the listed residues.
    const Molecule& m = view.model;
    LabelFrame frame;
    beginLabels(frame);
    char text[kLabelTextSize];
    for (int k = 0; k < count; ++k) {
        // residueLabelText fails when the residue has no valid CA, so residueCaAtom below always
        // returns a usable index.
        if (!residueLabelText(m, residues[k], text, sizeof text)) continue;
        const AtomRecord& ca = m.atoms[residueCaAtom(m, residues[k])];
        placeLabel(view, frame, atomPoint(ca), text, ca.r, ca.g, ca.b, kLabelOffsetX, 0.0);
    }
    endLabels();
}

}  // namespace

void drawRegionMarkers(ViewCanvas& view) {
    const Molecule& m = view.model;
    // A moveType of 0 or less means there is no movable region, so nothing is drawn.
    if (m.moveType <= 0) return;
    MathToolkit toolkit;
    const RegionMarkers plan = regionMarkers(m, toolkit);

    // Everything below runs between pushSceneTransform and the closing glPopMatrix, with no return
    // in between.
    pushSceneTransform(mainTransformOf(view));
    // The first end is drawn in pale yellow and the last end in pale cyan. axisLines adds the
    // coloured axes to both.
    if (plan.firstSphere) drawMarker(view, plan.firstCentre, 255, 255, 100, plan.axisLines);
    if (plan.lastSphere) drawMarker(view, plan.lastCentre, 100, 255, 255, plan.axisLines);
    if (plan.rotationAxis) {
        // An axis at the last residue is drawn in red at kRegionLastAxisWidth; an axis at the
        // first residue is drawn in blue.
        if (plan.axisOfLast) {
            glLineWidth(kRegionLastAxisWidth);
            glColor3ub(255, 100, 100);
        } else {
            glLineWidth(kRegionLineWidth);
            glColor3ub(100, 100, 255);
        }
        glBegin(GL_LINES);
        glVertex3f((float)plan.axisFrom.x, (float)plan.axisFrom.y, (float)plan.axisFrom.z);
        glVertex3f((float)plan.axisTo.x, (float)plan.axisTo.y, (float)plan.axisTo.z);
        glEnd();
        glLineWidth(1.0f);
    }
    if (plan.labelCount > 0) labelResidues(view, plan.labelResidues, plan.labelCount);
    glPopMatrix();
}

void drawFitSetModel(ViewCanvas& view, int slot) {
    // Slots outside [0, kFitSlotCount) and models without residues draw nothing, and they return
    // before any transform is pushed.
    if (slot < 0 || slot >= kFitSlotCount) return;
    const Molecule& m = view.fitModels[slot];
    if (!m.residues || m.residueCount <= 0) return;

    pushSceneTransform(fitModelTransformOf(view, slot));
    drawFitCartoon(view, slot);

    int ca;
    uint8_t rgb[3];
    // The label is drawn only when residue 0 has a CA. That CA's position anchors the text, and
    // atom 0 gives the colour.
    if (modelLabelAnchor(m, ca, rgb)) {
        char text[kLabelTextSize];
        modelLabelText(slot, text, sizeof text);
        LabelFrame frame;
        beginLabels(frame);
        placeLabel(view, frame, atomPoint(m.atoms[ca]), text, rgb[0], rgb[1], rgb[2],
                   kModelLabelOffsetX, kModelLabelOffsetY);
        endLabels();
    }
    glPopMatrix();
}

void drawResidueLabelStep(ViewCanvas& view) {
    const Molecule& m = view.model;
    if (!m.residues || !m.atoms) return;
    pushSceneTransform(mainTransformOf(view));
    LabelFrame frame;
    // A single frame serves all residues, since the matrices do not change between labels.
    beginLabels(frame);
    char text[kLabelTextSize];
    for (int i = 0; i < m.residueCount; ++i) {
        if (!residueLabelText(m, i, text, sizeof text)) continue;
        const AtomRecord& ca = m.atoms[residueCaAtom(m, i)];
        placeLabel(view, frame, atomPoint(ca), text, ca.r, ca.g, ca.b, kLabelOffsetX, 0.0);
    }
    endLabels();
    glPopMatrix();
}

// ---- Steps of the draw order ----

void drawMovableRegion(ViewCanvas& view) { drawRegionMarkers(view); }
// These draw-order steps forward to the functions above.
void drawFitModel(ViewCanvas& view, int slot) { drawFitSetModel(view, slot); }
void drawResidueLabels(ViewCanvas& view) { drawResidueLabelStep(view); }
