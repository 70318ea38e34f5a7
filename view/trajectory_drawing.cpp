// Trajectory playback with its energy plot, and the mesh read from a PLY file.
#include "view/trajectory_drawing.h"

#include <GL/gl.h>

#include "numerics/math_toolkit.h"
#include "view/input_rules.h"
#include "view/scene_builders.h"
#include "view/scene_layout.h"

void drawTrajectory(ViewCanvas& view, float viewX, float viewY, float viewZ) {
    const Molecule& m = view.model;
    // Without drawable trajectory data nothing is drawn and the playback state stays as it is.
    if (!trajectoryDrawable(m)) return;

    // The tick advances playback at most one step per draw; when it reports a change, the canvas
    // asks for another paint without erasing the background.
    if (stepTrajectoryPlayback(view.playTrajectory, m.frameCount, view.trajectoryFrame,
                               view.trajectoryTick))
        view.Refresh(false);
    // The frame index is passed through shownTrajectoryFrame before it indexes framePoints and
    // frameEnergies.
    view.trajectoryFrame = shownTrajectoryFrame(view.trajectoryFrame, m.frameCount);
    const int f = view.trajectoryFrame;
    const int points = m.pointsPerFrame;

    // Trace of the frame, blue at its first point to red at its last.
    MathToolkit toolkit;
    // GL applies the last transform first, so points are first moved to put the centre of the box
    // at the origin and are then scaled by kSceneScale.
    glPushMatrix();
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    glTranslatef(-(m.boxMin[0] + m.boxMax[0]) / 2.0f, -(m.boxMin[1] + m.boxMax[1]) / 2.0f,
                 -(m.boxMin[2] + m.boxMax[2]) / 2.0f);
    glLineWidth(kTrajectoryLineWidth);
    glBegin(GL_LINE_STRIP);
    // Frames lie one after another with three floats per point. f is widened to size_t before the
    // product, so f = 2 with 100 points starts at float 600.
    const float* p = m.framePoints + (size_t)f * points * 3;
    for (int k = 0; k < points; ++k, p += 3) {
        float r, g, b;
        // k / points runs from 0 up to just below 1; with 4 points the ramp values are 0, 0.25,
        // 0.5 and 0.75.
        toolkit.rampColor((float)k / (float)points, r, g, b);
        glColor3f(r, g, b);
        // Each vertex gets the normal passed in, so the lit line shades alike whatever its
        // direction.
        glNormal3f(viewX, viewY, viewZ);
        glVertex3f(p[0], p[1], p[2]);
    }
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();

    // Energy plot in normalised device coordinates.
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < m.frameCount; ++i)
        glVertex2f((float)energyPlotX(i, m.frameCount),
                   (float)energyPlotY(m.frameEnergies[i], m.minEnergy, m.maxEnergy));
    glEnd();

    // The green marker is a vertical line at the current frame's x, spanning the plot's height.
    const float xf = (float)energyPlotX(f, m.frameCount);
    glColor3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_LINES);
    glVertex2f(xf, (float)kPlotBottom);
    glVertex2f(xf, (float)(kPlotBottom + kPlotHeight));
    glEnd();

    char frameText[kLegendBufferSize], energyText[kLegendBufferSize];
    trajectoryLegend(f, m.frameEnergies[f], frameText, energyText);
    glColor3f(0.0f, 0.0f, 1.0f);
    // The legend texts are placed at the marker's x, so they move with it.
    glRasterPos2f(xf, (float)kFrameLegendY);
    view.printText(frameText);
    glRasterPos2f(xf, (float)kEnergyLegendY);
    view.printText(energyText);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Lighting is switched on again whatever its state before the call.
    glEnable(GL_LIGHTING);
}

namespace {

// Each face's vertices are sent in the order 0, 2, 1, the reverse of the stored winding, and
// drawMeshFile's GL_FRONT culling acts on that reversed order.
const int kMeshFileOrder[3] = {0, 2, 1};

// Three bytes per vertex from the mesh's colour table, or white for every vertex when it has none.
const uint8_t* meshFileColour(const MolecularSurface& s, int v) {
    static const uint8_t white[3] = {255, 255, 255};
    return s.vertexColors ? &s.vertexColors[3 * v] : white;
}

}  // namespace

// The cached arrays are keyed on the surface revision, the face and vertex counts, and whether the
// mesh has colours.
CacheKey meshFileKey(const ViewState& state, const ViewData& data) {
    const MolecularSurface& s = data.surface;
    return CacheKey().add(state.revisions.surface).add(s.faceCount).add(s.vertexCount)
        .add(s.vertexColors != nullptr);
}

void buildMeshFileArrays(const ViewData& data, MeshArrays& out) {
    // Over the shared vertices, faces GL culls or clips anyway left out.
    const MolecularSurface& s = data.surface;
    fillSurfaceVertices(out, s, MeshArrays::ByteRgb,
                        [&](int v, float*) { return (const void*)meshFileColour(s, v); });
    addSurfaceTriangles(out, s, kMeshFileOrder);
}

void drawMeshFile(ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    glPushMatrix();
    glShadeModel(view.smoothShading ? GL_SMOOTH : GL_FLAT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    // The mesh is centred on the midpoint of its PLY extents and then scaled to the scene.
    glTranslatef(-(s.plyMin.x + s.plyMax.x) / 2.0f, -(s.plyMin.y + s.plyMax.y) / 2.0f,
                 -(s.plyMin.z + s.plyMax.z) / 2.0f);
    // The cached path hands the cache a builder keyed by meshFileKey; the matrix is popped before
    // the early return, so the stack stays balanced.
    if (!view.immediateDrawing) {
        const MeshArrays& a =
            view.sceneCache().arrays(SceneCache::MeshFile, meshFileKey(view, view),
                                     [&](MeshArrays& out) { buildMeshFileArrays(view, out); });
        a.drawTriangles(view.sceneCache().gl());
        if (a.indexCount() > 0) a.makeCurrent(a.lastIndexed());
        glPopMatrix();
        return;
    }
    glBegin(GL_TRIANGLES);
    for (int face = 0; face < s.faceCount; ++face) {
        // The immediate path skips the faces meshFaceDrawable rejects, as the cached build does.
        if (!meshFaceDrawable(s, face)) continue;
        for (int k : kMeshFileOrder) {
            const int v = s.faces[face].vertexIndex[k];
            const MeshVertex& mv = s.vertices[v];
            glColor3ubv(meshFileColour(s, v));
            glNormal3f((float)mv.normal.x, (float)mv.normal.y, (float)mv.normal.z);
            glVertex3f((float)mv.x, (float)mv.y, (float)mv.z);
        }
    }
    glEnd();
    glPopMatrix();
}
