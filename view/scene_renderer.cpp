// The scene renderer of the view: draw order, scene transform and the frame items (axis,
// chessboard, specular light, contact lines).
#include "view/scene_renderer.h"

#include <GL/gl.h>

#include "view/map_drawing.h"
#include "view/surface_rules.h"
#include "view/surface_drawing.h"
#include "view/trajectory_drawing.h"

// The plan is computed once from the canvas's own state and data. Each item below draws only when
// the plan asks for it, in a fixed order: frame items, one atom style, one surface, the movable
// region, the fit models, one map, then labels and the frame rate.
void ViewCanvas::drawScene(float viewX, float viewY, float viewZ) {
    const ScenePlan plan = planScene(sceneInputsOf(*this, *this));

    if (plan.axis) drawAxis();
    if (plan.chessboard) drawChessboard();
    // This runs on every paint, whether on or off, so GL_LIGHT3 is switched off again as soon as
    // the plan drops the specular light.
    applySpecularLight(plan.specular);
    // Contact sets 0 and 1 are tested separately, so both can show in the same paint.
    for (int s = 0; s < 2; ++s)
        if (plan.contactSet[s]) drawContactSet(*this, s, viewX, viewY, viewZ);

    if (plan.style != StyleItem::None) {
        // The toolkit is made only when some style is drawn, and only the four spline styles take
        // it.
        MathToolkit toolkit;
        switch (plan.style) {
            case StyleItem::Backbone: drawBackboneStyle(*this); break;
            case StyleItem::Trajectory: drawTrajectoryItem(*this, viewX, viewY, viewZ); break;
            case StyleItem::Spacefill: drawSpacefillStyle(*this); break;
            case StyleItem::Wireframe: drawWireframeStyle(*this, viewX, viewY, viewZ); break;
            case StyleItem::Sticks: drawSticksStyle(*this); break;
            case StyleItem::Ballstick: drawBallstickStyle(*this, viewX, viewY, viewZ); break;
            case StyleItem::Bspline: drawBsplineStyle(*this, toolkit, viewX, viewY, viewZ); break;
            case StyleItem::Ribbons: drawRibbonsStyle(*this, toolkit); break;
            case StyleItem::Strands: drawStrandsStyle(*this, toolkit, viewX, viewY, viewZ); break;
            case StyleItem::Cartoon: drawCartoonStyle(*this, toolkit); break;
            case StyleItem::MeshFile: drawMeshFileItem(*this); break;
            case StyleItem::None: break;
        }
    }

    // Only one surface kind can be drawn per paint, since the plan holds a single surface value.
    switch (plan.surface) {
        case SurfaceItem::Potential: drawPotentialSurface(*this); break;
        case SurfaceItem::Translucent: drawTranslucentSurface(*this); break;
        case SurfaceItem::Cavity: drawCavitySurface(*this); break;
        case SurfaceItem::None: break;
    }

    if (plan.movableRegion) drawMovableRegion(*this);
    for (int k = 0; k < kMaxFitSlots; ++k)
        if (plan.fitModel[k]) drawFitModel(*this, k);

    switch (plan.map) {
        case MapItem::Points: drawDensityMapPoints(*this, viewX, viewY, viewZ); break;
        case MapItem::Mesh: drawDensityMapMesh(*this, viewX, viewY, viewZ); break;
        case MapItem::Surface: drawDensityMapSurface(*this); break;
        case MapItem::None: break;
    }

    if (plan.labels) drawResidueLabels(*this);
    if (plan.fps) drawFpsOverlay();
}

// ---------------------------------------------------------------------------------------------
// Scene transform

void pushSceneTransform(const SceneTransform& t) {
    // GL post-multiplies, so these calls act on a vertex in reverse order. The last translate
    // subtracts the centre first; the rotations then turn it about z, y and x in that order; then
    // the shift, the two translates and finally the scale apply. The matrix is left pushed for the
    // caller to pop.
    glPushMatrix();
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    float cx = (float)t.centre.x, cy = (float)t.centre.y, cz = (float)t.centre.z;
    // Without the fit, a vertex maps to (vertex - centre) × kSceneScale. For example, centre (10,
    // 0, 0) and vertex (12, 0, 0) give (2 × kSceneScale, 0, 0).
    if (t.applyFit) {
        glTranslatef(-(float)t.frameCentre.x, -(float)t.frameCentre.y, -(float)t.frameCentre.z);
        glTranslatef(cx, cy, cz);
        glTranslatef(t.shift[0], t.shift[1], t.shift[2]);
        glRotatef(t.rotation[0], 1.0f, 0.0f, 0.0f);
        glRotatef(t.rotation[1], 0.0f, 1.0f, 0.0f);
        glRotatef(t.rotation[2], 0.0f, 0.0f, 1.0f);
    }
    glTranslatef(-cx, -cy, -cz);
}

// ---------------------------------------------------------------------------------------------
// Frame items

void drawAxis() {
    // Each axis is a line from -e to e, plus two short lines from (h, ±0.5) to the tip that form
    // its arrowhead. x is red, y is green and z is blue.
    const float e = kAxisHalfLength, h = kAxisHalfLength - 0.5f;
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-e, 0.0f, 0.0f); glVertex3f(e, 0.0f, 0.0f);
    glVertex3f(h, 0.5f, 0.0f); glVertex3f(e, 0.0f, 0.0f);
    glVertex3f(h, -0.5f, 0.0f); glVertex3f(e, 0.0f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, -e, 0.0f); glVertex3f(0.0f, e, 0.0f);
    glVertex3f(-0.5f, h, 0.0f); glVertex3f(0.0f, e, 0.0f);
    glVertex3f(0.5f, h, 0.0f); glVertex3f(0.0f, e, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, -e); glVertex3f(0.0f, 0.0f, e);
    glVertex3f(-0.5f, 0.0f, h); glVertex3f(0.0f, 0.0f, e);
    glVertex3f(0.5f, 0.0f, h); glVertex3f(0.0f, 0.0f, e);
    glEnd();
}

void drawChessboard() {
    // With lighting off, glColor3f gives the squares flat colours. Lighting and GL_LIGHT4 are
    // enabled again on return, whatever state they had before the call.
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT4);
    glCullFace(GL_BACK);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, kChessboardZ);
    for (int i = 0; i < kChessboardSquares; ++i)
        for (int j = 0; j < kChessboardSquares; ++j) {
            int x, y;
            bool grey;
            // chessboardSquare gives each square's corner and its colour; glRecti then fills it in
            // the plane moved to kChessboardZ.
            chessboardSquare(i, j, x, y, grey);
            if (grey)
                glColor3f(0.5f, 0.5f, 0.5f);
            else
                glColor3f(1.0f, 1.0f, 1.0f);
            glRecti(x, y, x + kChessboardSquareSize, y + kChessboardSquareSize);
        }
    glPopMatrix();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT4);
}

void applySpecularLight(bool on) {
    if (!on) {
        glDisable(GL_LIGHT3);
        return;
    }
    static const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    static const GLfloat diffuse[] = {0.1f, 0.1f, 0.1f, 1.0f};
    static const GLfloat specular[] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const GLfloat position[] = {-200.0f, -200.0f, 20.0f, 1.0f};
    // The push and pop keep the identity load from disturbing the scene's model-view matrix.
    glPushMatrix();
    glLoadIdentity();  // the position is taken in eye coordinates
    glLightfv(GL_LIGHT3, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT3, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT3, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT3, GL_POSITION, position);
    // The global ambient term takes the same low level as the light's own ambient.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT3);
    glPopMatrix();
}

void drawContactSet(const ViewCanvas& view, int set, float viewX, float viewY, float viewZ) {
    // Any set other than 0 or 1 draws nothing, since the set indexes both contactSetPairs and
    // contactSetCounts.
    if (set < 0 || set > 1) return;
    const Molecule& model = view.model;
    // Only the model's centring transform applies here, with no fit. The matching glPopMatrix is
    // at the end of the function.
    pushSceneTransform(centringTransform(model));
    if (set == 0) {
        glLineWidth(2.0f);
        glColor3f(0.0f, 0.0f, 1.0f);
        // Every line vertex takes the viewing direction as its normal.
        glNormal3f(viewX, viewY, viewZ);
        // Set 0 is blue, 2 wide and dashed: each bit of the alternating pattern repeats 4 times,
        // giving 4 pixels on and 4 off. Set 1 is solid red, 3 wide.
        glLineStipple(4, 0xAAAA);
        glEnable(GL_LINE_STIPPLE);
    } else {
        glLineWidth(3.0f);
        glColor3f(1.0f, 0.0f, 0.0f);
        glNormal3f(viewX, viewY, viewZ);
    }
    glBegin(GL_LINES);
    // The array holds two entries per pair, so pair k reads entries 2k and 2k + 1. A null array
    // gives an empty GL_LINES block.
    const int* pairs = model.contactSetPairs[set];
    for (int k = 0; pairs && k < model.contactSetCounts[set]; ++k) {
        int caA, caB;
        // A pair that resolveContactPair cannot map to two atoms is skipped, and the loop goes on
        // with the next pair.
        if (!resolveContactPair(model, pairs[2 * k], pairs[2 * k + 1], caA, caB)) continue;
        const AtomRecord& a = model.atoms[caA];
        const AtomRecord& b = model.atoms[caB];
        glVertex3f(a.x, a.y, a.z);
        glVertex3f(b.x, b.y, b.z);
    }
    glEnd();
    // Only set 0 enabled the stipple; both sets reset the width to 1.
    if (set == 0) glDisable(GL_LINE_STIPPLE);
    glLineWidth(1.0f);
    glPopMatrix();
}

// ---------------------------------------------------------------------------------------------
// Items drawn by later work: empty until that work fills them.

void drawTrajectoryItem(ViewCanvas& view, float viewX, float viewY, float viewZ) {
    drawTrajectory(view, viewX, viewY, viewZ);
}
void drawMeshFileItem(ViewCanvas& view) { drawMeshFile(view); }
void drawPotentialSurface(ViewCanvas& view) { drawPotentialMesh(view); }
void drawTranslucentSurface(ViewCanvas& view) { drawAtomKindMesh(view); }
void drawCavitySurface(ViewCanvas& view) { drawCavityWire(view); }
void drawDensityMapPoints(ViewCanvas& view, float viewX, float viewY, float viewZ) {
    drawMapPoints(view, viewX, viewY, viewZ);
}
// The view direction is taken to match the other map items but is not passed on to drawMapMesh.
void drawDensityMapMesh(ViewCanvas& view, float, float, float) { drawMapMesh(view); }
void drawDensityMapSurface(ViewCanvas& view) { drawMapSurface(view); }
