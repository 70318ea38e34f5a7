// Density-map drawing in the frame of the map's (down-sampled) grid, centred on the origin.
#include "view/map_drawing.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/mesh_edges.h"
#include "numerics/molecular_tables.h"
#include "view/input_rules.h"
#include "view/scene_builders.h"
#include "view/surface_rules.h"

namespace mt = MolecularTables;

namespace {

// Draws a loaded density map inside the frame pushed by pushMapTransform and popped at the end, in
// one of three forms: points sized by density, the iso-surface's face edges with its vertices as
// points, or the filled iso-surface. When view.immediateDrawing is set, each draw emits its
// vertices one by one. Otherwise it fetches MeshArrays from the scene cache under mapKey, and
// buildMapArrays supplies their contents for each slot. The two iso-surface draws first go through
// mapMeshShown, which may extract the surface again and report a scene change, so they take a
// non-const view. The cached paths then set the point size, normal or colour the immediate loops
// would leave behind.
bool structurePresent(const ViewCanvas& view) {
    // The same test feeds mapKey, so the transform and colour choice change together with the
    // cache key.
    return mapStructurePresent(view.model, view.fitModels[0]);
}

// glPushMatrix, then the map's frame (mapTransformOf). Pair with glPopMatrix. Returns the
// transform (its hand decides the winding of the faces).
MapTransform pushMapTransform(const ViewCanvas& view) {
    // The transform depends on emStep and on whether a structure is present, and both of these are
    // in mapKey, so cached arrays built in grid coordinates match the frame they are drawn in.
    const MapTransform t = mapTransformOf(view.densityMap, view.surface.emStep, structurePresent(view));
    glPushMatrix();
    glMultMatrixf(t.matrix);
    return t;
}

inline void emitNormal(const MeshVertex& v) {
    glNormal3f((float)v.normal.x, (float)v.normal.y, (float)v.normal.z);
}
inline void emitPosition(const MeshVertex& v) { glVertex3f((float)v.x, (float)v.y, (float)v.z); }

// Calls visit(i, j, k, size) for every grid point above the threshold, in scan order, at the
// sampling step of the map display.
template <class Visit>
void eachMapPoint(const DensityMap& map, int emStep, Visit visit) {
    const int nx = map.header.nx, ny = map.header.ny, nz = map.header.nz;
    // Only every step-th sample along each axis is visited.
    const int step = mapPointStep(emStep);
    const double threshold = map.threshold, sigma = map.sigma;
    for (int x = 0; x < nx; x += step)
        for (int y = 0; y < ny; y += step)
            for (int z = 0; z < nz; z += step) {
                // The sample is read as (z, y, x), while x stays the outermost loop; this fixes
                // the scan order that the point runs follow.
                const double v = map.at(z, y, x);
                // Written as a negation so that NaN samples are skipped too, since any comparison
                // with NaN is false.
                if (!(v > threshold)) continue;
                // Dividing by step places the points on the down-sampled grid. For example, with
                // step 2, sample x = 6 becomes point 3.
                visit(x / step, y / step, z / step, mapPointSize(v, threshold, sigma));
            }
}

// The cached arrays of a map item.
const MeshArrays& mapArrays(const ViewCanvas& view, SceneCache::Slot slot) {
    // view serves as both the state and the data of the key. When the cache asks for this slot's
    // contents, the lambda builds them.
    return view.sceneCache().arrays(slot, mapKey(view, view),
                                    [&](MeshArrays& out) { buildMapArrays(slot, view, out); });
}

}  // namespace

// The key gathers what the builders and the map frame read: the revisions, the grid size, the
// threshold and sigma (for point sizes), emStep, the surface's threshold and counts, and whether a
// structure is present.
CacheKey mapKey(const ViewState& state, const ViewData& data) {
    const DensityMap& map = data.densityMap;
    const MolecularSurface& s = data.surface;
    return CacheKey().add(state.revisions.map).add(state.revisions.surface).add(map.header.nx)
        .add(map.header.ny).add(map.header.nz).add(map.threshold).add(map.sigma).add(s.emStep)
        .add(s.emThreshold).add(s.faceCount).add(s.vertexCount)
        .add(mapStructurePresent(data.model, data.fitModels[0]));
}

void buildMapArrays(SceneCache::Slot slot, const ViewData& data, MeshArrays& out) {
    const MolecularSurface& s = data.surface;
    switch (slot) {
        case SceneCache::MapPoints: {
            // In scan order, in runs of one size.
            out.reset(MeshArrays::NoColour, false);
            if (!data.densityMap.loaded()) break;
            // A run is closed whenever the size changes. For example, sizes 2, 2, 3, 3, 3 give the
            // runs (2, 2) and (3, 3).
            float runSize = 0.0f;
            GLuint runLength = 0;
            eachMapPoint(data.densityMap, s.emStep, [&](int i, int j, int k, float size) {
                if (runLength > 0 && size != runSize) {
                    out.addRun(runSize, runLength);
                    runLength = 0;
                }
                runSize = size;
                const float p[3] = {(float)i, (float)j, (float)k};
                out.addVertex(p, nullptr, nullptr);
                ++runLength;
                // Updated at every point, so it ends as the last point's size, which drawMapPoints
                // restores after drawing from the cache.
                out.setFinalPointSize(size);
            });
            // Closes the final run. An empty map adds no run at all.
            if (runLength > 0) out.addRun(runSize, runLength);
            break;
        }
        case SceneCache::MapMesh: {
            // Each face edge a segment whose two ends carry the normal of its starting corner;
            // of an edge that two faces share, the segment of the later face, which is the one
            // the picture keeps.
            out.reset(MeshArrays::NoColour, true);
            std::vector<uint32_t> ends;
            // Two indices per segment and three segments per face. The max keeps a negative
            // faceCount from wrapping when cast to size_t.
            ends.reserve(6 * (size_t)std::max(s.faceCount, 0));
            for (int f = 0; f < s.faceCount; ++f) {
                if (!meshFaceDrawable(s, f)) continue;
                const int* corner = s.faces[f].vertexIndex;
                for (int e = 0; e < 3; ++e) {
                    ends.push_back((uint32_t)corner[e]);
                    ends.push_back((uint32_t)corner[(e + 1) % 3]);
                }
            }
            // last[i] marks segment i, whose ends are ends[2i] and ends[2i+1], as the one kept for
            // its edge.
            const std::vector<bool> last = lastSegmentOfEachEdge(ends);
            // Each kept segment adds two vertices and two indices.
            const size_t kept = 2 * (size_t)std::count(last.begin(), last.end(), true);
            out.reserve(kept, kept);
            for (size_t i = 0; i < last.size(); ++i) {
                if (!last[i]) continue;
                const MeshVertex& a = s.vertices[ends[2 * i]];
                const MeshVertex& b = s.vertices[ends[2 * i + 1]];
                // Both ends carry a's normal, as in the immediate path, where emitNormal(a)
                // precedes both positions.
                const float n[3] = {(float)a.normal.x, (float)a.normal.y, (float)a.normal.z};
                const float pa[3] = {(float)a.x, (float)a.y, (float)a.z};
                const float pb[3] = {(float)b.x, (float)b.y, (float)b.z};
                // The index equals the vertex count before the add, so the indices run 0, 1, 2, …;
                // this keeps the list sequential and lets drawLines use glDrawArrays.
                out.addIndex((GLuint)out.vertexCount());
                out.addVertex(pa, n, nullptr);
                out.addIndex((GLuint)out.vertexCount());
                out.addVertex(pb, n, nullptr);
            }
            break;
        }
        case SceneCache::MapMeshPoints:
            fillSurfaceVertices(out, s, MeshArrays::NoColour, nullptr);
            // One run covers every surface vertex at the vertex point size.
            out.addRun(kMapVertexPointSize, (GLuint)out.vertexCount());
            break;
        case SceneCache::MapSurface: {
            // Over the shared vertices.
            static const int order[3] = {0, 1, 2};
            fillSurfaceVertices(out, s, MeshArrays::NoColour, nullptr);
            addSurfaceTriangles(out, s, order);
            break;
        }
        // Any other slot gets empty arrays.
        default: out.reset(MeshArrays::NoColour, false); break;
    }
}

bool refreshMapSurface(ViewCanvas& view) {
    if (!view.densityMap.loaded()) return false;
    // There is nothing to do while the surface's threshold still matches the map's threshold.
    if (!mapNeedsExtraction(view.surface.emThreshold, view.densityMap.threshold)) return false;
    extractMapSurface(view.surface, view.densityMap);
    // The new mesh is reported to the scene as a surface change.
    view.sceneChanged(SceneChange::Surface);
    return true;
}

bool mapMeshShown(ViewCanvas& view) {
    // The result is not needed here; only whether the mesh now belongs to the map matters.
    refreshMapSurface(view);
    // A molecular surface built after the last extraction holds the mesh until the threshold
    // or a map command extracts again; it is never drawn in the map's frame.
    return meshIsMapSurface(view.surface);
}

void drawMapPoints(const ViewCanvas& view, float viewX, float viewY, float viewZ) {
    const DensityMap& map = view.densityMap;
    if (!map.loaded()) return;

    // Light 3 is on only with the specular option; it gets back the state it had.
    const bool light3 = glIsEnabled(GL_LIGHT3) == GL_TRUE;
    // With lighting off, the map colour shows as given. Light 4 is enabled again unconditionally
    // at the end; light 3 is enabled again only if it was on.
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT3);
    glDisable(GL_LIGHT4);
    pushMapTransform(view);
    glColor4ubv(mt::mapColor);
    // Each point has its own glBegin/glEnd, because glPointSize cannot be called between them.
    if (view.immediateDrawing) {
        eachMapPoint(map, view.surface.emStep, [&](int i, int j, int k, float size) {
            glPointSize(size);
            glBegin(GL_POINTS);
            glNormal3f(viewX, viewY, viewZ);
            glVertex3d(i, j, k);
            glEnd();
        });
    } else {
        const MeshArrays& a = mapArrays(view, SceneCache::MapPoints);
        glNormal3f(viewX, viewY, viewZ);
        a.drawPointRuns(view.sceneCache().gl());
        // A run exists only when at least one point was added, so this leaves the point size where
        // the immediate loop would.
        if (a.runCount() > 0) glPointSize(a.finalPointSize());  // as the last point left it
    }
    glPopMatrix();
    if (light3) glEnable(GL_LIGHT3);
    glEnable(GL_LIGHT4);
    glEnable(GL_LIGHTING);
}

void drawMapMesh(ViewCanvas& view) {
    if (!mapMeshShown(view)) return;
    const MolecularSurface& s = view.surface;
    pushMapTransform(view);
    glColor3ub(mt::mapColor[0], mt::mapColor[1], mt::mapColor[2]);
    glLineWidth(1.0f);
    const uint8_t* red = mt::atomKindColors[3];
    if (view.immediateDrawing) {
        // One GL_LINES batch for all edges. Each edge takes the normal of its starting corner.
        glBegin(GL_LINES);
        for (int f = 0; f < s.faceCount; ++f) {
            if (!meshFaceDrawable(s, f)) continue;
            const int* corner = s.faces[f].vertexIndex;
            for (int e = 0; e < 3; ++e) {
                const MeshVertex& a = s.vertices[corner[e]];
                const MeshVertex& b = s.vertices[corner[(e + 1) % 3]];
                emitNormal(a);
                emitPosition(a);
                emitPosition(b);
            }
        }
        glEnd();
        glColor3ub(red[0], red[1], red[2]);
        glPointSize(kMapVertexPointSize);
        glBegin(GL_POINTS);
        // When there is no vertex array, no points are drawn.
        for (int v = 0; s.vertices && v < s.vertexCount; ++v) {
            emitNormal(s.vertices[v]);
            emitPosition(s.vertices[v]);
        }
        glEnd();
    } else {
        GlLayer& gl = view.sceneCache().gl();
        const MeshArrays& lines = mapArrays(view, SceneCache::MapMesh);
        lines.drawLines(gl);
        glColor3ub(red[0], red[1], red[2]);
        const MeshArrays& points = mapArrays(view, SceneCache::MapMeshPoints);
        points.drawPointRuns(gl);
        // Matches the state the immediate loop leaves: the point size and the last vertex's normal
        // (the arrays carry no colour).
        glPointSize(kMapVertexPointSize);
        if (points.vertexCount() > 0) points.makeCurrent((GLuint)(points.vertexCount() - 1));
    }
    glPopMatrix();
}

void drawMapSurface(ViewCanvas& view) {
    if (!mapMeshShown(view)) return;
    const MolecularSurface& s = view.surface;
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const MapTransform t = pushMapTransform(view);
    // A mirrored transform reverses the on-screen winding, and clockwise front faces keep outward
    // faces from being culled.
    if (t.mirrored) glFrontFace(GL_CW);  // the outside keeps facing the viewer
    // With a structure present, the colour's alpha byte is used; otherwise glColor3ub sets alpha
    // to 1.
    if (structurePresent(view))
        glColor4ubv(mt::mapColor);
    else
        glColor3ub(mt::mapColor[0], mt::mapColor[1], mt::mapColor[2]);
    if (!view.immediateDrawing) {
        const MeshArrays& a = mapArrays(view, SceneCache::MapSurface);
        a.drawTriangles(view.sceneCache().gl());
        // lastIndexed is the last corner added, which is what the immediate loop ends on.
        if (a.indexCount() > 0) a.makeCurrent(a.lastIndexed());
    } else {
        glBegin(GL_TRIANGLES);
        for (int f = 0; f < s.faceCount; ++f) {
            if (!meshFaceDrawable(s, f)) continue;
            for (int k = 0; k < 3; ++k) {
                const MeshVertex& v = s.vertices[s.faces[f].vertexIndex[k]];
                emitNormal(v);
                emitPosition(v);
            }
        }
        glEnd();
    }
    glPopMatrix();
    // Restores the default winding after a mirrored draw.
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);  // the view's fixed state keeps culling on
}
