// Surface drawing: the mesh of the surface object in grid units, placed in the frame of the
// atoms by g / meshScale - meshTranslation (the grid transform it was built on).
#include "view/surface_drawing.h"

#include <GL/gl.h>

#include "view/input_rules.h"
#include "view/scene_cache.h"
#include "view/scene_layout.h"
#include "view/scene_renderer.h"
#include "view/surface_rules.h"

namespace {

// glPushMatrix; scene scale, [fit transform], -centre, -translation, 1 / scale. Pair with glPopMatrix.
void pushMeshTransform(const ViewCanvas& view, bool withFit) {
    SceneTransform t = mainTransformOf(view);
    if (!withFit) t.applyFit = false;
    pushSceneTransform(t);
    // The grid transform the mesh was built on, not that of a grid laid out since.
    const MolecularSurface& s = view.surface;
    glTranslatef(-(float)s.meshTranslation.x, -(float)s.meshTranslation.y,
                 -(float)s.meshTranslation.z);
    const float k = meshInverseScale(s.meshScale);
    glScalef(k, k, k);
}

// Face culling back as the view's fixed state has it, for the items and paints that follow.
void restoreCulling() {
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
}

inline void emitVertex(const MeshVertex& v) {
    glNormal3f((float)v.normal.x, (float)v.normal.y, (float)v.normal.z);
    glVertex3f((float)v.x, (float)v.y, (float)v.z);
}

// Corners in the order first, third, second: the reverse of the stored winding.
const int kReversed[3] = {0, 2, 1};

// What the cached mesh items are built from.
CacheKey meshKey(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    const Molecule& m = view.model;
    CacheKey key;
    key.add(view.revisions.surface).add(view.revisions.structure).add(view.revisions.colours)
        .add(s.faceCount).add(s.vertexCount).add(m.atomCount);
    return key;
}

// The drawable faces over shared vertices, corners in the reverse of the stored winding, drawn
// with front faces culled; patches GL would cull are left out when the view leaves out what
// cannot be seen. Leaves the last corner's colour and normal current.
void drawTriangleArrays(const ViewCanvas& view, SceneCache::Slot slot, MeshArrays::ColourKind kind,
                        const SurfaceVertexColour& colour) {
    const MolecularSurface& s = view.surface;
    CacheKey key = meshKey(view);
    key.add((int)kind);
    const MeshArrays& a = view.sceneCache().arrays(slot, key, [&](MeshArrays& out) {
        fillSurfaceVertices(out, s, kind, colour);
        addSurfaceTriangles(out, s, kReversed);
    });
    a.drawTriangles(view.sceneCache().gl());
    if (a.indexCount() > 0) a.makeCurrent(a.lastIndexed());
}

}  // namespace

void drawPotentialMesh(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    if (meshIsMapSurface(s)) return;  // a map's iso-surface is no surface of the structure
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    pushMeshTransform(view, false);
    if (!view.immediateDrawing) {
        // One set of arrays for both colourings of the mesh (a change of scheme rebuilds it).
        drawTriangleArrays(view, SceneCache::AtomKindMesh, MeshArrays::FloatRgb,
                           [&](int i, float* rgb) {
                               MolecularSurface::potentialColor(s.vertices[i].potential, rgb[0],
                                                                rgb[1], rgb[2]);
                               return (const void*)rgb;
                           });
    } else {
        glBegin(GL_TRIANGLES);
        for (int f = 0; f < s.faceCount; ++f) {
            if (!meshFaceDrawable(s, f)) continue;
            for (int k : kReversed) {
                const MeshVertex& v = s.vertices[s.faces[f].vertexIndex[k]];
                float r, g, b;
                MolecularSurface::potentialColor(v.potential, r, g, b);
                glColor3f(r, g, b);
                emitVertex(v);
            }
        }
        glEnd();
    }
    glPopMatrix();
    restoreCulling();
}

void drawAtomKindMesh(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    if (meshIsMapSurface(s)) return;  // a map's iso-surface is no surface of the structure
    const Molecule& m = view.model;
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    pushMeshTransform(view, true);
    if (!view.immediateDrawing) {
        drawTriangleArrays(view, SceneCache::AtomKindMesh, MeshArrays::ByteRgba,
                           [&](int i, float*) {
                               return (const void*)vertexAtomColor(m, s.vertices[i].atom);
                           });
    } else {
        glBegin(GL_TRIANGLES);
        for (int f = 0; f < s.faceCount; ++f) {
            if (!meshFaceDrawable(s, f)) continue;
            for (int k : kReversed) {
                const MeshVertex& v = s.vertices[s.faces[f].vertexIndex[k]];
                glColor4ubv(vertexAtomColor(m, v.atom));
                emitVertex(v);
            }
        }
        glEnd();
    }
    glPopMatrix();
    restoreCulling();
}

void drawCavityWire(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    if (meshIsMapSurface(s)) return;  // a map's iso-surface is no surface of the structure
    const Molecule& m = view.model;
    pushMeshTransform(view, true);
    glLineWidth(1.0f);
    if (!view.immediateDrawing) {
        // Every edge of each face off the outer surface, over the shared vertices.
        const MeshArrays& a =
            view.sceneCache().arrays(SceneCache::CavityWire, meshKey(view), [&](MeshArrays& out) {
                fillSurfaceVertices(out, s, MeshArrays::ByteRgb, [&](int i, float*) {
                    return (const void*)vertexAtomColor(m, s.vertices[i].atom);
                });
                for (int f = 0; f < s.faceCount; ++f) {
                    if (!meshFaceDrawable(s, f)) continue;
                    const int* corner = s.faces[f].vertexIndex;
                    if (s.vertices[corner[0]].outer && s.vertices[corner[1]].outer &&
                        s.vertices[corner[2]].outer)
                        continue;
                    for (int e = 0; e < 3; ++e) {
                        out.addIndex((GLuint)corner[e]);
                        out.addIndex((GLuint)corner[(e + 1) % 3]);
                    }
                }
            });
        a.drawLines(view.sceneCache().gl());
        if (a.indexCount() > 0) a.makeCurrent(a.lastIndexed());
    } else {
        glBegin(GL_LINES);
        for (int f = 0; f < s.faceCount; ++f) {
            if (!meshFaceDrawable(s, f)) continue;
            const int* corner = s.faces[f].vertexIndex;
            const MeshVertex* v[3] = {&s.vertices[corner[0]], &s.vertices[corner[1]],
                                      &s.vertices[corner[2]]};
            if (v[0]->outer && v[1]->outer && v[2]->outer) continue;
            for (int e = 0; e < 3; ++e)
                for (const MeshVertex* end : {v[e], v[(e + 1) % 3]}) {
                    glColor3ubv(vertexAtomColor(m, end->atom));
                    emitVertex(*end);
                }
        }
        glEnd();
    }
    glPopMatrix();
    restoreCulling();
}
