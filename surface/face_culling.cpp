// The culling pass: vertices to window coordinates once, then each face's winding with a bound
// on how far snapping and rounding can move its corners.
#include "surface/face_culling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/surface_detail.h"

namespace {

constexpr int64_t kFacesPerBlock = 32768;
constexpr int64_t kVerticesPerChunk = 65536;
constexpr int64_t kRunsPerChunk = 64;
// Vertices farther than this many half-views off the view are left to GL: rounding there
// grows with the distance.
constexpr double kFarOff = 4.0;

// The depth of point (x, y, z) under the clip matrix m for drawing back to front: its clip z,
// which grows with the distance from the eye in proportion (z / w would run off near the
// eye's plane); NaN where the point is not in front of the eye.
double depthFromEye(const double* m, double x, double y, double z) {
    const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    const double d = m[2] * x + m[6] * y + m[10] * z + m[14];
    return w > 0 && std::isfinite(d) ? d : std::numeric_limits<double>::quiet_NaN();
}

// The kept faces among f0 .. f1 - 1, as index triples in face order, to w.
void writeKept(const uint32_t* tri, const uint8_t* keep, size_t f0, size_t f1, uint32_t* w) {
    for (size_t f = f0; f < f1; ++f) {
        if (!keep[f]) continue;
        w[0] = tri[3 * f];
        w[1] = tri[3 * f + 1];
        w[2] = tri[3 * f + 2];
        w += 3;
    }
}

// The runs of `mesh`: those given (a level's patches), else kRunFaces faces each; and their
// centres.
void setRuns(CullMesh& mesh, const std::vector<uint32_t>* starts) {
    const uint32_t nf = (uint32_t)(mesh.triangles.size() / 3);
    if (starts && !starts->empty() && starts->front() == 0 && starts->back() == nf &&
        std::adjacent_find(starts->begin(), starts->end(), std::greater_equal<uint32_t>()) ==
            starts->end()) {
        mesh.runStarts = *starts;
    } else {
        mesh.runStarts.clear();
        for (uint32_t f = 0; f < nf; f += kRunFaces) mesh.runStarts.push_back(f);
        mesh.runStarts.push_back(nf);
    }
    const size_t runs = mesh.runStarts.size() - 1;
    mesh.runCentres.assign(3 * runs, 0.0f);
    const float* pos = mesh.positions.data();
    const uint32_t* tri = mesh.triangles.data();
    for (size_t r = 0; r < runs; ++r) {
        const size_t f0 = mesh.runStarts[r], f1 = mesh.runStarts[r + 1];
        double c[3] = {0, 0, 0};
        for (size_t i = 3 * f0; i < 3 * f1; ++i)
            for (int k = 0; k < 3; ++k) c[k] += pos[3 * (size_t)tri[i] + k];
        const double corners = f1 > f0 ? 3.0 * (double)(f1 - f0) : 1.0;
        for (int k = 0; k < 3; ++k) mesh.runCentres[3 * r + k] = (float)(c[k] / corners);
    }
}

}  // namespace

// Copies each vertex to float positions and each drawable face to an index triple. Both counts
// fall to zero when either array is null or the vertex count is not positive, so an empty surface
// yields an empty mesh with no runs.
void fillCullMesh(CullMesh& mesh, const MolecularSurface& s, const int order[3]) {
    const int nv = s.vertices && s.faces && s.vertexCount > 0 ? s.vertexCount : 0;
    const int nf = nv > 0 && s.faceCount > 0 ? s.faceCount : 0;
    mesh.positions.assign(3 * (size_t)nv, 0.0f);
    for (int i = 0; i < nv; ++i) {
        const MeshVertex& v = s.vertices[i];
        float* p = &mesh.positions[3 * (size_t)i];
        p[0] = (float)v.x;
        p[1] = (float)v.y;
        p[2] = (float)v.z;
    }
    mesh.triangles.clear();
    mesh.triangles.reserve(3 * (size_t)nf);
    for (int f = 0; f < nf; ++f) {
        // Faces that fail meshFaceDrawable are dropped, so an index into triangles need not match
        // the same index in s.faces.
        if (!meshFaceDrawable(s, f)) continue;
        const int* c = s.faces[f].vertexIndex;
        // order picks which corner goes where; for example {0, 2, 1} swaps the last two corners
        // and so reverses every face's winding.
        for (int k = 0; k < 3; ++k) mesh.triangles.push_back((uint32_t)c[order[k]]);
    }
    // Drops the unused room that reserve left when faces were skipped.
    mesh.positions.shrink_to_fit();
    mesh.triangles.shrink_to_fit();
    setRuns(mesh, nullptr);
}

// Sorts drawable faces by the clip depth of their centroid, farthest first. Faces whose centroid
// is not in front of the eye get -HUGE_VAL and come last. stable_sort keeps ascending face index
// among equal depths.
std::vector<int> drawableFacesBackToFront(const MolecularSurface& s, const double clip[16]) {
    std::vector<std::pair<double, int>> depths;
    for (int f = 0; f < s.faceCount; ++f) {
        if (!meshFaceDrawable(s, f)) continue;
        double c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& v = s.vertices[s.faces[f].vertexIndex[k]];
            c[0] += v.x / 3, c[1] += v.y / 3, c[2] += v.z / 3;
        }
        const double d = depthFromEye(clip, c[0], c[1], c[2]);
        depths.push_back({std::isnan(d) ? -HUGE_VAL : d, f});
    }
    std::stable_sort(depths.begin(), depths.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> faces(depths.size());
    for (size_t i = 0; i < depths.size(); ++i) faces[i] = depths[i].second;
    return faces;
}

void fillCullMesh(CullMesh& mesh, const SurfaceDetail& detail, const int order[3],
                  const CacheOrder* faces) {
    // With a CacheOrder, vertexOf maps each new vertex index to a detail vertex, and its triangles
    // already index the new vertices. Without one, the detail arrays are used as they are.
    const std::vector<uint32_t>& triangles = faces ? faces->triangles : detail.triangles;
    if (faces) {
        mesh.positions.resize(3 * faces->vertexOf.size());
        for (size_t v = 0; v < faces->vertexOf.size(); ++v)
            for (int k = 0; k < 3; ++k)
                mesh.positions[3 * v + k] = detail.positions[3 * (size_t)faces->vertexOf[v] + k];
    } else {
        mesh.positions = detail.positions;
    }
    mesh.triangles.resize(triangles.size());
    for (size_t t = 0; t < triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k) mesh.triangles[t + k] = triangles[t + order[k]];
    // The patch starts become the runs only if setRuns accepts them; otherwise the mesh gets
    // fixed-size runs.
    setRuns(mesh, faces ? &faces->patchStarts : nullptr);
}

// Sets keep[f] to 0 for faces GL will surely cull and returns the number kept. scratch.first ends
// up holding each block's output offset, and writeMarkedFaces needs both arrays from this call.
size_t markFacesGlMayDraw(const CullMesh& mesh, const CullView& view, CullScratch& scratch) {
    const int64_t nv = (int64_t)(mesh.positions.size() / 3);
    const int64_t nf = (int64_t)(mesh.triangles.size() / 3);
    const int64_t blocks = (nf + kFacesPerBlock - 1) / kFacesPerBlock;
    scratch.keep.assign((size_t)nf, 1);
    scratch.first.assign((size_t)blocks, 0);
    if (nf == 0) return 0;
    // With no culling every block is full except the last, so the offset of block b is simply b *
    // kFacesPerBlock.
    if (!view.cullCcw && !view.cullCw) {
        for (int64_t b = 0; b < blocks; ++b) scratch.first[(size_t)b] = b * kFacesPerBlock;
        return (size_t)nf;
    }

    // Window x, y of each vertex as GL places it.
    scratch.window.resize(2 * (size_t)nv);
    float* window = scratch.window.data();
    const float* pos = mesh.positions.data();
    const double* m = view.clip;
    // viewport holds x, y, width and height, so (cx, cy) is its centre in window pixels.
    const double halfW = view.viewport[2] / 2, halfH = view.viewport[3] / 2;
    const double cx = view.viewport[0] + halfW, cy = view.viewport[1] + halfH;
    surfacethreads::parallelFor(0, nv, kVerticesPerChunk, [&](int64_t b, int64_t e) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int64_t i = b; i < e; ++i) {
            const double x = pos[3 * i], y = pos[3 * i + 1], z = pos[3 * i + 2];
            const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
            // When w is 0, inv is infinite and nx, ny become NaN or infinite. placed then fails,
            // because it also requires w > 0.
            const double inv = 1.0 / w;
            const double nx = (m[0] * x + m[4] * y + m[8] * z + m[12]) * inv;
            const double ny = (m[1] * x + m[5] * y + m[9] * z + m[13]) * inv;
            // For example, nx = 3.9 is placed but nx = 4.0 is not. Unplaced vertices get NaN, so
            // any face using them is kept.
            const bool placed = w > 0 && std::fabs(nx) < kFarOff && std::fabs(ny) < kFarOff;
            window[2 * i] = placed ? (float)(cx + nx * halfW) : nan;
            window[2 * i + 1] = placed ? (float)(cy + ny * halfH) : nan;
        }
    });

    // Each corner may lie up to half a snapping step off (plus rounding); twice a step is
    // assumed.
    const double u = 2 * view.snap;
    const uint32_t* tri = mesh.triangles.data();
    uint8_t* keep = scratch.keep.data();
    const bool ccw = view.cullCcw, cw = view.cullCw;
    surfacethreads::parallelFor(0, blocks, 1, [&](int64_t b, int64_t e) {
        for (int64_t block = b; block < e; ++block) {
            const int64_t f0 = block * kFacesPerBlock, f1 = std::min(nf, f0 + kFacesPerBlock);
            int64_t kept = 0;
            for (int64_t f = f0; f < f1; ++f) {
                const uint32_t* t = tri + 3 * f;
                const float* a = window + 2 * (size_t)t[0];
                const float* p = window + 2 * (size_t)t[1];
                const float* q = window + 2 * (size_t)t[2];
                const double e1x = (double)p[0] - a[0], e1y = (double)p[1] - a[1];
                const double e2x = (double)q[0] - a[0], e2y = (double)q[1] - a[1];
                // Twice the signed area in window coordinates, positive when the corners run
                // counterclockwise on screen.
                const double det = e1x * e2y - e1y * e2x;
                // If every corner coordinate moves by at most u, each edge component moves by at
                // most 2u. The determinant can then shift by at most this bound, so any face with
                // |det| <= bound has an uncertain winding and is kept. Example: with u = 1 and
                // edges (10, 0) and (0, 10), det = 100 and bound = 48, so the face is culled when
                // ccw culling is on. With edges (3, 0) and (0, 3), det = 9 and bound = 20, so it
                // is kept.
                const double bound =
                    2 * u * (std::fabs(e1x) + std::fabs(e1y) + std::fabs(e2x) + std::fabs(e2y)) +
                    8 * u * u;
                // A NaN corner fails both tests: the face is kept.
                const bool culled = (ccw && det > bound) || (cw && det < -bound);
                keep[f] = !culled;
                kept += !culled;
            }
            scratch.first[(size_t)block] = kept;  // counts for now
        }
    });
    int64_t n = 0;
    // Exclusive prefix sum: block counts {5, 0, 7} become offsets {0, 5, 5}, and n = 12.
    for (int64_t& k : scratch.first) {
        const int64_t count = k;
        k = n;
        n += count;
    }
    return (size_t)n;
}

// out must have room for 3 times the count returned by markFacesGlMayDraw. Each block writes at
// its own offset, so threads never overlap.
void writeMarkedFaces(const CullMesh& mesh, const CullScratch& scratch, uint32_t* out) {
    // Clamping to keep's size stops a scratch that is stale or short from being read past its end.
    const int64_t nf = (int64_t)std::min(mesh.triangles.size() / 3, scratch.keep.size());
    const int64_t blocks = std::min((int64_t)scratch.first.size(),
                                    (nf + kFacesPerBlock - 1) / kFacesPerBlock);
    const uint32_t* tri = mesh.triangles.data();
    const uint8_t* keep = scratch.keep.data();
    surfacethreads::parallelFor(0, blocks, 1, [&](int64_t b, int64_t e) {
        for (int64_t block = b; block < e; ++block) {
            const int64_t f0 = block * kFacesPerBlock, f1 = std::min(nf, f0 + kFacesPerBlock);
            writeKept(tri, keep, (size_t)f0, (size_t)f1, out + 3 * scratch.first[(size_t)block]);
        }
    });
}

void writeMarkedFacesBackToFront(const CullMesh& mesh, const CullView& view, CullScratch& scratch,
                                 uint32_t* out) {
    const size_t nf = std::min(mesh.triangles.size() / 3, scratch.keep.size());
    const size_t runs = mesh.runStarts.empty() ? 0 : mesh.runStarts.size() - 1;
    // Runs are used only if they cover exactly these faces and each has a centre; otherwise output
    // follows face order.
    if (runs == 0 || mesh.runStarts.back() != nf || mesh.runCentres.size() != 3 * runs) {
        writeMarkedFaces(mesh, scratch, out);  // no runs for these faces: in face order
        return;
    }
    // Each run's depth; NaN where its centre is not in front of the eye (drawn last).
    scratch.runDepth.resize(runs);
    float* depth = scratch.runDepth.data();
    float nearest = std::numeric_limits<float>::infinity(), farthest = -nearest;
    for (size_t r = 0; r < runs; ++r) {
        const float* c = &mesh.runCentres[3 * r];
        const float d = (float)depthFromEye(view.clip, c[0], c[1], c[2]);
        depth[r] = std::isfinite(d) ? d : std::numeric_limits<float>::quiet_NaN();
        if (std::isnan(depth[r])) continue;
        nearest = std::min(nearest, depth[r]);
        farthest = std::max(farthest, depth[r]);
    }
    // Slab k + 1 of `at` for slab k, 0 for the runs drawn last; counted, then turned into the
    // places of each slab's first run in the drawing order (the farthest slab first).
    const double span = farthest > nearest ? (double)farthest - nearest : 1.0;
    auto slabOf = [&](size_t r) {
        if (std::isnan(depth[r])) return 0;
        const double t = ((double)depth[r] - nearest) / span;  // 0 .. 1
        // The nearest run (t = 0) goes to slab 1. The farthest run (t = 1) is clamped to slab
        // kDepthSlabs rather than kDepthSlabs + 1.
        return 1 + std::min(kDepthSlabs - 1, (int)(t * kDepthSlabs));
    };
    std::array<uint32_t, kDepthSlabs + 1> at{};
    for (size_t r = 0; r < runs; ++r) ++at[(size_t)slabOf(r)];
    uint32_t placed = 0;
    // Walks from the farthest slab down to slab 0. For example, with kDepthSlabs = 2 and counts
    // at[0] = 2, at[1] = 3, at[2] = 1, the places become at[2] = 0, at[1] = 1, at[0] = 4.
    for (int k = kDepthSlabs; k >= 0; --k) {
        const uint32_t count = at[(size_t)k];
        at[(size_t)k] = placed;
        placed += count;
    }
    scratch.runs.resize(runs);
    // Counting sort of the runs by slab. Within a slab, runs keep ascending index order and are
    // not sorted by depth.
    for (size_t r = 0; r < runs; ++r) scratch.runs[at[(size_t)slabOf(r)]++] = (uint32_t)r;

    const uint32_t* tri = mesh.triangles.data();
    const uint8_t* keep = scratch.keep.data();
    scratch.runFirst.resize(runs + 1);
    uint32_t* first = scratch.runFirst.data();
    first[0] = 0;
    // first[i + 1] receives the kept-face count of the i-th run in drawing order. The serial scan
    // below turns these counts into start offsets.
    surfacethreads::parallelFor(0, (int64_t)runs, kRunsPerChunk, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            const uint32_t r = scratch.runs[(size_t)i];
            const size_t f0 = mesh.runStarts[r], f1 = mesh.runStarts[r + 1];
            uint32_t count = 0;
            for (size_t f = f0; f < f1; ++f) count += keep[f];
            first[i + 1] = count;
        }
    });
    // Inclusive scan with first[0] = 0, so first[i] is where drawn run i starts and first[runs] is
    // the total number kept.
    for (size_t i = 0; i < runs; ++i) first[i + 1] += first[i];
    surfacethreads::parallelFor(0, (int64_t)runs, kRunsPerChunk, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            const uint32_t r = scratch.runs[(size_t)i];
            const size_t f0 = mesh.runStarts[r], f1 = mesh.runStarts[r + 1];
            // Each run fills its own disjoint range of out, so the chunks can write in parallel.
            writeKept(tri, keep, f0, f1, out + 3 * (size_t)first[i]);
        }
    });
}
