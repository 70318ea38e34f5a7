// The scene renderer: ViewCanvas::drawScene (declared with the canvas in view_canvas.h)
// draws every element of the view on each paint, after the paint road has made the context
// current, cleared the buffers and loaded the camera; it leaves the model-view and projection
// matrices as it found them.
//
// The decisions (which items, transforms, capsule placement, end colours) are the plain
// functions of view/scene_layout.h; the functions here walk their results with GL calls.
#pragma once

#include "view/scene_layout.h"
#include "view/view_canvas.h"

// glPushMatrix, then the transform's scale, fit transform and centring. Pair with glPopMatrix.
void pushSceneTransform(const SceneTransform& t);
// The transforms of view/scene_layout.h for the view's own state and data.
inline SceneTransform mainTransformOf(const ViewCanvas& view) {
    return mainTransformOf(view, view);
}
inline SceneTransform fitModelTransformOf(const ViewCanvas& view, int slot) {
    return fitModelTransformOf(view, view, slot);
}
inline Vec3 fitFrameCentre(const ViewCanvas& view) { return fitFrameCentre(view.data()); }

// ---- Frame items (camera frame) ----
void drawAxis();
void drawChessboard();
// GL_LIGHT3 configured and enabled when on; only disabled when off.
void applySpecularLight(bool on);
// Lines between the C-alpha atoms of the pairs of contact set 0 or 1 (scale and centring only).
void drawContactSet(const ViewCanvas& view, int set, float viewX, float viewY, float viewZ);

// ---- Atom and bond styles of the main structure (view/atom_styles.cpp) ----
void drawBackboneStyle(const ViewCanvas& view);
void drawSpacefillStyle(const ViewCanvas& view);
void drawWireframeStyle(const ViewCanvas& view, float viewX, float viewY, float viewZ);
void drawSticksStyle(const ViewCanvas& view);
void drawBallstickStyle(const ViewCanvas& view, float viewX, float viewY, float viewZ);

// One capsule from atom a to atom b of radius r, each end in its atom's colour.
void drawCapsule(const PrimitiveMesh& mesh, const AtomRecord& a, const AtomRecord& b, float r);

// ---- Items drawn by later work ----
// Each is called in its place of the draw order and is still empty: the work that draws
// the item fills the function (and moves it to its own file when it grows).
void drawTrajectoryItem(ViewCanvas& view, float viewX, float viewY, float viewZ);
void drawBsplineStyle(ViewCanvas& view, MathToolkit& toolkit, float viewX, float viewY,
                      float viewZ);
void drawRibbonsStyle(ViewCanvas& view, MathToolkit& toolkit);
void drawStrandsStyle(ViewCanvas& view, MathToolkit& toolkit, float viewX, float viewY,
                      float viewZ);
void drawCartoonStyle(ViewCanvas& view, MathToolkit& toolkit);
void drawMeshFileItem(ViewCanvas& view);
void drawPotentialSurface(ViewCanvas& view);
void drawTranslucentSurface(ViewCanvas& view);
void drawCavitySurface(ViewCanvas& view);
void drawMovableRegion(ViewCanvas& view);
void drawFitModel(ViewCanvas& view, int slot);
void drawDensityMapPoints(ViewCanvas& view, float viewX, float viewY, float viewZ);
void drawDensityMapMesh(ViewCanvas& view, float viewX, float viewY, float viewZ);
void drawDensityMapSurface(ViewCanvas& view);
void drawResidueLabels(ViewCanvas& view);
