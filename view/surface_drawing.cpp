// Surface drawing: the mesh of the surface object in grid units, placed in the frame of the
// atoms by g / meshScale - meshTranslation (the grid transform it was built on).
#include "view/surface_drawing.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/mesh_detail.h"
#include "surface/surface_detail.h"
#include "surface/face_culling.h"
#include "view/input_rules.h"
#include "view/scene_builders.h"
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

inline void emitNormal(const MeshVertex& v) {
    glNormal3f((float)v.normal.x, (float)v.normal.y, (float)v.normal.z);
}
inline void emitVertex(const MeshVertex& v) {
    emitNormal(v);
    glVertex3f((float)v.x, (float)v.y, (float)v.z);
}

// Corners in the order first, third, second: the reverse of the stored winding.
const int kReversed[3] = {0, 2, 1};

// The drawable faces vertex by vertex, corners reversed, colour(v) before each vertex; in
// array order, or in the order of `faces`.
template <class Colour>
void emitFaces(const MolecularSurface& s, Colour colour, const std::vector<int>* faces = nullptr) {
    const int count = faces ? (int)faces->size() : s.faceCount;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < count; ++i) {
        const int f = faces ? (*faces)[(size_t)i] : i;
        if (!meshFaceDrawable(s, f)) continue;
        for (int k : kReversed) {
            const MeshVertex& v = s.vertices[s.faces[f].vertexIndex[k]];
            colour(v);
            emitVertex(v);
        }
    }
    glEnd();
}

// The last drawable face, -1 when none.
int lastDrawableFace(const MolecularSurface& s) {
    int f = s.faceCount - 1;
    while (f >= 0 && !meshFaceDrawable(s, f)) --f;
    return f;
}

CacheKey meshKey(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    return CacheKey().add(view.revisions.surface).add(s.faceCount).add(s.vertexCount);
}

// The mesh drawn on this paint (null: the full one): the level of detail whose outline lies
// within kDetailOutlinePixels of the full mesh's, by the largest scale over the boxes of its
// blocks.
const SurfaceDetail* drawnDetail(const ViewCanvas& view, SurfaceLevels& levels) {
    const std::vector<MeshBounds>& blocks = levels.blocks(view.surface);
    if (blocks.empty()) return nullptr;
    return levels.levelFor(view.surface, largestScale(blocks, currentProjection()),
                           kDetailOutlinePixels);
}

// The cached arrays of the item, drawn; leaves the last indexed corner's colour and normal
// current. The triangles of the potential and translucent surfaces are made on every paint
// without the faces GL is certain to cull (face_culling.h), from a copy of the faces and
// positions that a change of colours keeps; both come from the level of detail drawn.
void drawSurfaceArrays(const ViewCanvas& view, SceneCache::Slot slot, SurfaceItem item) {
    SceneCache& cache = view.sceneCache();
    const CacheKey mesh = meshKey(view);
    SurfaceLevels& levels = cache.surfaceLevels(mesh);
    const SurfaceDetail* detail =
        item == SurfaceItem::Cavity ? nullptr : drawnDetail(view, levels);
    // A level is drawn in the vertex cache's order; the translucent surface by its runs back
    // to front.
    const CacheOrder* order = levels.cacheOrder(detail);
    const CacheKey key =
        surfaceKey(view, view, item).add(detail ? detail->level : 0).add(order != nullptr);
    const MeshArrays& a = cache.arrays(slot, key, [&](MeshArrays& out) {
        buildSurfaceArrays(item, view, out, detail, order);
    });
    if (item == SurfaceItem::Cavity) {
        a.drawLines(cache.gl());
        if (a.indexCount() > 0) a.makeCurrent(a.lastIndexed());
        return;
    }
    const MolecularSurface& s = view.surface;
    const CacheKey geometry = CacheKey(mesh).add(detail ? detail->level : 0).add(order != nullptr);
    const CullMesh& faces = cache.cullMesh(SceneCache::AtomKindMesh, geometry, [&](CullMesh& m) {
        if (detail)
            fillCullMesh(m, *detail, kReversed, order);
        else
            fillCullMesh(m, s, kReversed);
    });
    cache.drawCulled(a, faces, item == SurfaceItem::Translucent);
    if (!faces.triangles.empty()) a.makeCurrent(a.lastIndexed());
}

// The arrays end on the corner of the last drawable face drawn last.
void noteLastCorner(MeshArrays& out, const MolecularSurface& s) {
    const int f = lastDrawableFace(s);
    if (f >= 0) out.setLastIndexed((GLuint)s.faces[f].vertexIndex[kReversed[2]]);
}

}  // namespace

CacheKey surfaceKey(const ViewState& state, const ViewData& data, SurfaceItem item) {
    const MolecularSurface& s = data.surface;
    return CacheKey().add(state.revisions.surface).add(state.revisions.structure)
        .add(state.revisions.colours).add(s.faceCount).add(s.vertexCount)
        .add(data.model.atomCount).add((int)item);
}

void buildSurfaceArrays(SurfaceItem item, const ViewData& data, MeshArrays& out,
                        const SurfaceDetail* detail, const CacheOrder* order) {
    const MolecularSurface& s = data.surface;
    const Molecule& m = data.model;
    if (detail && item != SurfaceItem::Cavity) {
        // The level's own vertices; the triangles are made per paint and end on the last
        // face's corner drawn last.
        const bool potential = item == SurfaceItem::Potential;
        out.reset(potential ? MeshArrays::FloatRgb : MeshArrays::ByteRgba, true);
        out.reserve(detail->vertexCount(), 0);
        const std::vector<float> potentials =
            potential ? detail->meanPotentials(s) : std::vector<float>();
        const std::vector<uint32_t>& triangles = order ? order->triangles : detail->triangles;
        for (size_t k = 0; k < detail->vertexCount(); ++k) {
            const size_t i = order ? order->vertexOf[k] : k;
            float rgb[3];
            const void* colour = rgb;
            if (potential)
                MolecularSurface::potentialColor(potentials[i], rgb[0], rgb[1], rgb[2]);
            else
                colour = vertexAtomColor(m, detail->atoms[i]);
            out.addVertex(&detail->positions[3 * i], &detail->normals[3 * i], colour);
        }
        if (!triangles.empty())
            out.setLastIndexed(triangles[triangles.size() - 3 + kReversed[2]]);
        return;
    }
    auto atomColour = [&](int i, float*) {
        return (const void*)vertexAtomColor(m, s.vertices[i].atom);
    };
    // The triangles are made per paint (drawSurfaceArrays); the arrays keep the vertex they
    // end on.
    switch (item) {
        case SurfaceItem::Potential:
            fillSurfaceVertices(out, s, MeshArrays::FloatRgb, [&](int i, float* rgb) {
                MolecularSurface::potentialColor(s.vertices[i].potential, rgb[0], rgb[1], rgb[2]);
                return (const void*)rgb;
            });
            noteLastCorner(out, s);
            break;
        case SurfaceItem::Translucent:
            fillSurfaceVertices(out, s, MeshArrays::ByteRgba, atomColour);
            noteLastCorner(out, s);
            break;
        case SurfaceItem::Cavity:
            // Every edge of each face off the outer surface, over the shared vertices.
            fillSurfaceVertices(out, s, MeshArrays::ByteRgb, atomColour);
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
            break;
        case SurfaceItem::None: out.reset(MeshArrays::NoColour, false); break;
    }
}

void drawPotentialMesh(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    if (meshIsMapSurface(s)) return;  // a map's iso-surface is no surface of the structure
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    pushMeshTransform(view, false);
    if (!view.immediateDrawing) {
        // One set of arrays for both colourings of the mesh (a change of scheme rebuilds it).
        drawSurfaceArrays(view, SceneCache::AtomKindMesh, SurfaceItem::Potential);
    } else {
        emitFaces(s, [](const MeshVertex& v) {
            float r, g, b;
            MolecularSurface::potentialColor(v.potential, r, g, b);
            glColor3f(r, g, b);
        });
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
    // Every layer is blended, the farther first: with depth writes on, a layer drawn before the
    // one behind it hid that one, and the faces' voxel-slab order flipped between columns
    // (light stripes).
    glDepthMask(GL_FALSE);
    pushMeshTransform(view, true);
    if (!view.immediateDrawing) {
        drawSurfaceArrays(view, SceneCache::AtomKindMesh, SurfaceItem::Translucent);
    } else {
        const std::vector<int> faces =
            drawableFacesBackToFront(s, view.sceneCache().cullView().clip);
        auto colour = [&](const MeshVertex& v) { glColor4ubv(vertexAtomColor(m, v.atom)); };
        emitFaces(s, colour, &faces);
        // The colour and normal current after it, as in array order (and as the arrays leave).
        if (const int f = lastDrawableFace(s); f >= 0) {
            const MeshVertex& v = s.vertices[s.faces[f].vertexIndex[kReversed[2]]];
            colour(v);
            emitNormal(v);
        }
    }
    glPopMatrix();
    glDepthMask(GL_TRUE);
    restoreCulling();
}

void drawCavityWire(const ViewCanvas& view) {
    const MolecularSurface& s = view.surface;
    if (meshIsMapSurface(s)) return;  // a map's iso-surface is no surface of the structure
    const Molecule& m = view.model;
    pushMeshTransform(view, true);
    glLineWidth(1.0f);
    if (!view.immediateDrawing) {
        drawSurfaceArrays(view, SceneCache::CavityWire, SurfaceItem::Cavity);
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
