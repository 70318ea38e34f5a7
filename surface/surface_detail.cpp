// Vertex clustering of a surface mesh: clusters grown over the mesh's edges, one pass over the
// faces.
#include "surface/surface_detail.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "numerics/mesh_detail.h"
#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"

namespace {

constexpr int kKeyBits = 20;  // per axis
constexpr int64_t kKeyCells = int64_t(1) << kKeyBits;

// Pull of a cluster's vertex towards the members' mean, per member, against the pull of
// their tangent planes (1 per member along its normal).
constexpr double kHold = 0.05;
// Members of one cluster at most (each joining member is checked against all before it).
constexpr size_t kLargestCluster = 160;
// Least cosine between a member's normal and the first member's.
constexpr double kLeastNormalCosine = 0.34;  // 70 degrees

// x of the symmetric system m x = r by Cramer's rule; false when it is near singular.
bool solve3(const double m[9], const double r[3], double x[3]) {
    const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8],
                 c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (!(std::fabs(det) > 1e-12)) return false;
    const double inv = 1.0 / det;
    x[0] = (r[0] * c0 + m[1] * (m[5] * r[2] - r[1] * m[8]) + m[2] * (r[1] * m[7] - m[4] * r[2])) * inv;
    x[1] = (m[0] * (r[1] * m[8] - m[5] * r[2]) + r[0] * c1 + m[2] * (m[3] * r[2] - r[1] * m[6])) * inv;
    x[2] = (m[0] * (m[4] * r[2] - r[1] * m[7]) + m[1] * (r[1] * m[6] - m[3] * r[2]) + r[0] * c2) * inv;
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// Whether the triangle p q r is wound against the sum of its corners' normals.
template <class Position, class Normal>
bool turnedOver(Position position, Normal normal, uint32_t a, uint32_t b, uint32_t c) {
    const double p[3] = {position(a, 0), position(a, 1), position(a, 2)};
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) e1[k] = position(b, k) - p[k], e2[k] = position(c, k) - p[k];
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    double facing = 0;
    for (uint32_t v : {a, b, c})
        for (int k = 0; k < 3; ++k) facing += n[k] * normal(v, k);
    return facing < 0;
}

// Faces (three corners each) turned to start at their smallest corner, so that two faces alike
// in corners and winding become equal and the two windings of one triple do not.
inline void turnToSmallest(uint32_t* t) {
    if (t[1] < t[0] && t[1] < t[2]) std::rotate(t, t + 1, t + 3);
    else if (t[2] < t[0] && t[2] < t[1]) std::rotate(t, t + 2, t + 3);
}

// Drops from `faces` (turned to their smallest corner) every face alike an earlier one,
// keeping the order: the faces are bucketed by smallest corner and compared within buckets.
void dropRepeatedFaces(std::vector<uint32_t>& faces, size_t vertices) {
    const size_t n = faces.size() / 3;
    std::vector<uint32_t> start(vertices + 1, 0);
    for (size_t f = 0; f < n; ++f) ++start[faces[3 * f] + 1];
    for (size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
    std::vector<uint32_t> bucket(n), next(start.begin(), start.end() - 1);
    for (size_t f = 0; f < n; ++f) bucket[next[faces[3 * f]]++] = (uint32_t)f;
    next = std::vector<uint32_t>();
    std::vector<uint8_t> repeated(n, 0);
    for (size_t v = 0; v < vertices; ++v)
        for (uint32_t i = start[v] + 1; i < start[v + 1]; ++i) {
            const uint32_t* t = &faces[3 * (size_t)bucket[i]];
            for (uint32_t j = start[v]; j < i && !repeated[bucket[i]]; ++j) {
                const uint32_t* u = &faces[3 * (size_t)bucket[j]];
                repeated[bucket[i]] = !repeated[bucket[j]] && t[1] == u[1] && t[2] == u[2];
            }
        }
    size_t kept = 0;
    for (size_t f = 0; f < n; ++f)
        if (!repeated[f]) std::copy_n(&faces[3 * f], 3, &faces[3 * kept++]);
    faces.resize(3 * kept);
}

}  // namespace

std::vector<float> SurfaceDetail::meanPotentials(const MolecularSurface& s) const {
    std::vector<float> mean(vertexCount(), 0.0f);
    if (!s.vertices || (size_t)s.vertexCount != clusterOf.size()) return mean;
    std::vector<double> sum(mean.size(), 0.0);
    std::vector<uint32_t> count(mean.size(), 0);
    for (size_t i = 0; i < clusterOf.size(); ++i) {
        sum[clusterOf[i]] += s.vertices[i].potential;
        ++count[clusterOf[i]];
    }
    for (size_t k = 0; k < mean.size(); ++k)
        if (count[k] > 0) mean[k] = (float)(sum[k] / count[k]);
    return mean;
}

size_t SurfaceDetail::bytes() const {
    return (positions.capacity() + normals.capacity()) * sizeof(float) +
           clusterOf.capacity() * sizeof(uint32_t) +
           atoms.capacity() * sizeof(int) + outer.capacity() +
           triangles.capacity() * sizeof(uint32_t);
}

// The box grown to hold point p.
static void include(MeshBounds& b, const float p[3]) {
    for (int k = 0; k < 3; ++k) {
        if (b.empty || p[k] < b.lo[k]) b.lo[k] = p[k];
        if (b.empty || p[k] > b.hi[k]) b.hi[k] = p[k];
    }
    b.empty = false;
}

// Whether the box is finite and its cells of `cell` grid units fit the keys' bits per axis.
static bool keysFit(const MeshBounds& box, double cell) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(box.lo[k]) || !std::isfinite(box.hi[k]) ||
            (box.hi[k] - box.lo[k]) / cell + 1 >= (double)kKeyCells)
            return false;
    return true;
}

namespace {

// The box of n points (point(i, p) writes point i), as surfaceBounds says.
template <class Point>
MeshBounds boundsOf(size_t n, Point point) {
    MeshBounds b;
    for (size_t i = 0; i < n; ++i) {
        float p[3];
        point(i, p);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            for (int k = 0; k < 3; ++k) b.lo[k] = b.hi[k] = nan;
            b.empty = false;
            return b;
        }
        include(b, p);
    }
    return b;
}

template <class Point>
std::vector<MeshBounds> blockBoundsOf(size_t n, Point point, double block) {
    const MeshBounds box = boundsOf(n, point);
    if (box.empty) return {};
    if (!(block > 0) || !keysFit(box, block)) return {box};
    std::unordered_map<uint64_t, size_t> index;
    std::vector<MeshBounds> blocks;
    for (size_t i = 0; i < n; ++i) {
        float p[3];
        point(i, p);
        uint64_t key = 0;
        for (int k = 0; k < 3; ++k)
            key = (key << kKeyBits) | (uint64_t)((p[k] - box.lo[k]) / block);
        auto found = index.emplace(key, blocks.size());
        if (found.second) blocks.emplace_back();
        MeshBounds& b = blocks[found.first->second];
        include(b, p);
    }
    return blocks;
}

// The mesh's vertex i as floats.
struct MeshPoint {
    const MolecularSurface& s;
    void operator()(size_t i, float p[3]) const {
        const MeshVertex& v = s.vertices[i];
        p[0] = (float)v.x, p[1] = (float)v.y, p[2] = (float)v.z;
    }
};

}  // namespace

MeshBounds surfaceBounds(const MolecularSurface& s) {
    if (!s.vertices) return MeshBounds();
    return boundsOf((size_t)std::max(s.vertexCount, 0), MeshPoint{s});
}

std::vector<MeshBounds> blockBounds(const MolecularSurface& s, double block) {
    if (!s.vertices) return {};
    return blockBoundsOf((size_t)std::max(s.vertexCount, 0), MeshPoint{s}, block);
}

std::vector<MeshBounds> blockBounds(const float* xyz, size_t n, double block) {
    if (!xyz) return {};
    return blockBoundsOf(
        n, [xyz](size_t i, float p[3]) { std::copy(xyz + 3 * i, xyz + 3 * i + 3, p); }, block);
}

float largestScale(const std::vector<MeshBounds>& boxes, const ProjectedSize& projected) {
    float pixels = 0;
    for (const MeshBounds& box : boxes)
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {corner & 1 ? box.hi[0] : box.lo[0],
                                corner & 2 ? box.hi[1] : box.lo[1],
                                corner & 4 ? box.hi[2] : box.lo[2]};
            pixels = std::max(pixels, projected.sphereRadius(p, 1.0f));
        }
    return pixels;
}

const std::vector<SurfaceLevel>& surfaceDetailLevels() {
    static const std::vector<SurfaceLevel> levels = [] {
        std::vector<SurfaceLevel> l = {{1, 0.0}};
        for (int k = 0; k < 10; ++k) {
            const double tolerance = 0.125 * std::pow(2.0, k / 2.0);
            int cell = 2;
            while (cell < 32 && 2 * cell <= 8 * tolerance + 1e-9) cell *= 2;
            l.push_back({cell, tolerance});
        }
        return l;
    }();
    return levels;
}

int surfaceLevelFor(float pixelsPerUnit, float outlinePixels) {
    int best = 0;
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit)) return best;
    const std::vector<SurfaceLevel>& levels = surfaceDetailLevels();
    for (size_t k = 1; k < levels.size(); ++k)
        if (levels[k].tolerance * pixelsPerUnit <= outlinePixels) best = (int)k;
    return best;
}

namespace {

// Sums over the members of a cluster: positions, normals, and the normal equations of their
// tangent planes (n n^T and n (n . v)).
struct ClusterSums {
    double sum[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, a[6] = {0, 0, 0, 0, 0, 0},
           r[3] = {0, 0, 0};
    int count = 0;
    void add(const MeshVertex& v) {
        const Float3& q = v.normal;
        sum[0] += v.x, sum[1] += v.y, sum[2] += v.z;
        normal[0] += q.x, normal[1] += q.y, normal[2] += q.z;
        const double d = q.x * v.x + q.y * v.y + q.z * v.z;
        a[0] += q.x * q.x, a[1] += q.x * q.y, a[2] += q.x * q.z;
        a[3] += q.y * q.y, a[4] += q.y * q.z, a[5] += q.z * q.z;
        r[0] += q.x * d, r[1] += q.y * d, r[2] += q.z * d;
        ++count;
    }
    // The cluster's vertex: least squared distances to the members' tangent planes, held near
    // their mean along them; the mean where that moves by `reach` or more.
    void place(double reach, double x[3]) const {
        for (int k = 0; k < 3; ++k) x[k] = sum[k] / count;
        const double hold = kHold * count;
        const double m[9] = {a[0] + hold, a[1], a[2], a[1], a[3] + hold, a[4], a[2], a[4], a[5] + hold};
        const double rhs[3] = {r[0] + hold * x[0], r[1] + hold * x[1], r[2] + hold * x[2]};
        double placed[3];
        if (solve3(m, rhs, placed) &&
            std::fabs(placed[0] - x[0]) + std::fabs(placed[1] - x[1]) + std::fabs(placed[2] - x[2]) <
                reach)
            std::copy(placed, placed + 3, x);
    }
};

// What the members list[0 .. count) of one cluster come to.
struct Cluster {
    double position[3], normal[3];
    int atom;
    double deviation;  // farthest member from the position, along the member's normal
};

Cluster merge(const MolecularSurface& s, const uint32_t* list, size_t count, double reach) {
    Cluster c;
    const MeshVertex& lead = s.vertices[list[0]];
    if (count == 1) {  // a vertex of its own
        c = {{lead.x, lead.y, lead.z}, {lead.normal.x, lead.normal.y, lead.normal.z}, lead.atom,
             0.0};
        return c;
    }
    ClusterSums sums;
    for (size_t k = 0; k < count; ++k) sums.add(s.vertices[list[k]]);
    double* x = c.position;
    sums.place(reach, x);
    const double* normal = sums.normal;
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    const double lone[3] = {lead.normal.x, lead.normal.y, lead.normal.z};
    for (int k = 0; k < 3; ++k) c.normal[k] = length > 0 ? normal[k] / length : lone[k];
    c.atom = lead.atom;
    c.deviation = 0;
    double nearest = -1;
    for (size_t k = 0; k < count; ++k) {
        const MeshVertex& v = s.vertices[list[k]];
        const double d[3] = {v.x - x[0], v.y - x[1], v.z - x[2]};
        const double squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (nearest < 0 || squared < nearest) nearest = squared, c.atom = v.atom;
        c.deviation = std::max(c.deviation, std::fabs(d[0] * v.normal.x + d[1] * v.normal.y +
                                                      d[2] * v.normal.z));
    }
    return c;
}

inline double alongNormal(const MeshVertex& v, const double x[3]) {
    return std::fabs((x[0] - v.x) * v.normal.x + (x[1] - v.y) * v.normal.y +
                     (x[2] - v.z) * v.normal.z);
}

}  // namespace

// Vertices a block of the growth: clusters grow within one block, the blocks side by side on
// the threads. Fixed, so that the clusters do not depend on the number of threads.
constexpr uint32_t kGrowthBlock = 32768;

// Clusters grown over the mesh's edges: from each vertex not yet taken, in index order, the
// neighbours of the members (nearest in the mesh first, in the vertex's block of
// kGrowthBlock) join while the cluster stays within `reach` / 2 of its first vertex, on one
// atom and side (atom, outer flag, normals within kLeastNormalCosine of the first) and within
// `tolerance` of every member's tangent plane. clusterOf gets each vertex's cluster; the
// clusters' members come out in `members`, cluster by cluster from starts[c] to
// starts[c + 1].
static void growClusters(const MolecularSurface& s, double reach, double tolerance,
                         std::vector<uint32_t>& clusterOf, std::vector<uint32_t>& members,
                         std::vector<uint32_t>& starts) {
    const uint32_t n = (uint32_t)s.vertexCount, none = ~0u;
    // Neighbours of each vertex over the drawable faces.
    std::vector<size_t> first(n + 1, 0);
    for (int f = 0; f < s.faceCount; ++f) {
        if (!meshFaceDrawable(s, f)) continue;
        for (int c = 0; c < 3; ++c) first[(size_t)s.faces[f].vertexIndex[c] + 1] += 2;
    }
    for (uint32_t v = 0; v < n; ++v) first[v + 1] += first[v];
    // Large pages: fresh memory faulted in page by page cost more than the growth itself.
    std::unique_ptr<uint32_t[]> adjacentBlock(largeblocks::allocate<uint32_t>(first[n]));
    if (!adjacentBlock) throw std::bad_alloc();
    uint32_t* const adjacent = adjacentBlock.get();
    {
        std::vector<size_t> at(first.begin(), first.end() - 1);
        for (int f = 0; f < s.faceCount; ++f) {
            if (!meshFaceDrawable(s, f)) continue;
            const int* c = s.faces[f].vertexIndex;
            for (int k = 0; k < 3; ++k) {
                adjacent[at[(size_t)c[k]]++] = (uint32_t)c[(k + 1) % 3];
                adjacent[at[(size_t)c[k]]++] = (uint32_t)c[(k + 2) % 3];
            }
        }
    }
    const double radius2 = reach * reach / 4;
    clusterOf.assign(n, none);
    const uint32_t blocks = (n + kGrowthBlock - 1) / kGrowthBlock;
    // Per block: its members and cluster starts, numbered from 0 within the block.
    std::vector<std::vector<uint32_t>> blockMembers(blocks), blockStarts(blocks);
    surfacethreads::parallelFor(0, blocks, 1, [&](int64_t b0, int64_t b1) {
        std::vector<uint32_t> seen, queue;
        for (int64_t b = b0; b < b1; ++b) {
            const uint32_t lo = (uint32_t)b * kGrowthBlock, hi = std::min(n, lo + kGrowthBlock);
            // In index order, so that the clusters do not depend on the order of the faces.
            for (uint32_t v = lo; v < hi; ++v)
                std::sort(adjacent + first[v], adjacent + first[v + 1]);
            std::vector<uint32_t>& mine = blockMembers[(size_t)b];
            std::vector<uint32_t>& begins = blockStarts[(size_t)b];
            mine.reserve(hi - lo);
            seen.assign(hi - lo, none);
            for (uint32_t seed = lo; seed < hi; ++seed) {
                if (clusterOf[seed] != none) continue;
                const uint32_t id = (uint32_t)begins.size();
                begins.push_back((uint32_t)mine.size());
                const MeshVertex& sv = s.vertices[seed];
                ClusterSums sums;
                sums.add(sv);
                clusterOf[seed] = id;
                seen[seed - lo] = id;
                const size_t begin = mine.size();
                mine.push_back(seed);
                queue.assign(adjacent + first[seed], adjacent + first[seed + 1]);
                for (size_t q = 0; q < queue.size() && mine.size() - begin < kLargestCluster; ++q) {
                    const uint32_t v = queue[q];
                    if (v < lo || v >= hi || clusterOf[v] != none || seen[v - lo] == id) continue;
                    seen[v - lo] = id;
                    const MeshVertex& w = s.vertices[v];
                    const double d[3] = {w.x - sv.x, w.y - sv.y, w.z - sv.z};
                    if (w.outer != sv.outer || w.atom != sv.atom ||
                        d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > radius2 ||
                        w.normal.x * sv.normal.x + w.normal.y * sv.normal.y +
                                w.normal.z * sv.normal.z <
                            kLeastNormalCosine)
                        continue;
                    ClusterSums grown = sums;
                    grown.add(w);
                    double x[3];
                    grown.place(reach, x);
                    bool within = alongNormal(w, x) <= tolerance;
                    for (size_t k = begin; within && k < mine.size(); ++k)
                        within = alongNormal(s.vertices[mine[k]], x) <= tolerance;
                    if (!within) continue;
                    sums = grown;
                    clusterOf[v] = id;
                    mine.push_back(v);
                    queue.insert(queue.end(), adjacent + first[v], adjacent + first[v + 1]);
                }
            }
        }
    });
    // The blocks' clusters one after another.
    members.clear();
    members.reserve(n);
    starts.clear();
    std::vector<uint32_t> offset(blocks + 1, 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        offset[b + 1] = offset[b] + (uint32_t)blockStarts[b].size();
        for (uint32_t start : blockStarts[b]) starts.push_back((uint32_t)members.size() + start);
        members.insert(members.end(), blockMembers[b].begin(), blockMembers[b].end());
        std::vector<uint32_t>().swap(blockMembers[b]);
        std::vector<uint32_t>().swap(blockStarts[b]);
    }
    starts.push_back((uint32_t)members.size());
    for (uint32_t v = 0; v < n; ++v) clusterOf[v] += offset[v / kGrowthBlock];
}

// Faces a patch of the drawing order holds: a compact patch of this many shares few vertices
// with faces drawn far from it, so a vertex cache of a few hundred entries shades most of its
// vertices once.
constexpr size_t kPatchFaces = 256;

CacheOrder cacheOrderOf(const SurfaceDetail& d) {
    CacheOrder out;
    const size_t nf = d.triangles.size() / 3, nv = d.vertexCount();
    const std::vector<uint32_t>& t = d.triangles;
    std::vector<uint32_t> order;
    order.reserve(nf);
    if (nf > 0) {
        // The faces around each vertex.
        std::vector<uint32_t> first(nv + 1, 0), faces(t.size());
        for (uint32_t v : t) ++first[(size_t)v + 1];
        for (size_t v = 0; v < nv; ++v) first[v + 1] += first[v];
        {
            std::vector<uint32_t> at(first.begin(), first.end() - 1);
            for (size_t f = 0; f < nf; ++f)
                for (int k = 0; k < 3; ++k) faces[at[t[3 * f + k]]++] = (uint32_t)f;
        }
        std::vector<uint8_t> queued(nf, 0);
        std::vector<uint32_t> queue;
        queued[nf - 1] = 1;  // kept for the end
        size_t scan = 0;
        while (order.size() + 1 < nf) {
            while (queued[scan]) ++scan;
            out.patchStarts.push_back((uint32_t)order.size());
            queue.assign(1, (uint32_t)scan);
            queued[scan] = 1;
            size_t head = 0;
            for (; head < queue.size() && head < kPatchFaces; ++head) {
                const uint32_t f = queue[head];
                order.push_back(f);
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = t[3 * (size_t)f + k];
                    for (uint32_t e = first[v]; e < first[(size_t)v + 1]; ++e)
                        if (!queued[faces[e]]) queued[faces[e]] = 1, queue.push_back(faces[e]);
                }
            }
            // The faces reached but not taken wait for a later patch.
            for (size_t i = head; i < queue.size(); ++i) queued[queue[i]] = 0;
        }
        out.patchStarts.push_back((uint32_t)order.size());
        order.push_back((uint32_t)(nf - 1));
        out.patchStarts.push_back((uint32_t)nf);
    }
    std::vector<uint32_t> renumbered(nv, UINT32_MAX);
    out.triangles.resize(t.size());
    out.vertexOf.resize(nv);
    uint32_t count = 0;
    for (size_t i = 0; i < nf; ++i)
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = t[3 * (size_t)order[i] + k];
            if (renumbered[v] == UINT32_MAX) out.vertexOf[count] = v, renumbered[v] = count++;
            out.triangles[3 * i + k] = renumbered[v];
        }
    for (uint32_t v = 0; v < nv; ++v)
        if (renumbered[v] == UINT32_MAX) out.vertexOf[count++] = v;
    return out;
}

static bool buildLevel(const MolecularSurface& s, int cell, double tolerance, SurfaceDetail& out,
                       int level) {
    out = SurfaceDetail();
    const MeshBounds box = surfaceBounds(s);
    bool finite = !box.empty;
    for (int k = 0; k < 3 && finite; ++k)
        finite = std::isfinite(box.lo[k]) && std::isfinite(box.hi[k]);
    if (cell <= 1 || !finite || !s.faces || s.faceCount <= 0) return false;

    std::vector<uint32_t>& clusterOf = out.clusterOf;
    std::vector<uint32_t> members, starts;
    const double reach = kClusterCells * cell;
    growClusters(s, reach, tolerance, clusterOf, members, starts);
    const size_t clusters = starts.size() - 1;
    out.positions.resize(3 * clusters);
    out.normals.resize(3 * clusters);
    out.atoms.resize(clusters);
    out.outer.resize(clusters);
    std::vector<double> deviations(clusters);
    surfacethreads::parallelFor(0, (int64_t)clusters, 4096, [&](int64_t b, int64_t e) {
        for (int64_t c = b; c < e; ++c) {
            const Cluster cl = merge(s, &members[starts[c]], starts[c + 1] - starts[c], reach);
            for (int k = 0; k < 3; ++k) {
                out.positions[3 * c + k] = (float)cl.position[k];
                out.normals[3 * c + k] = (float)cl.normal[k];
            }
            out.atoms[c] = cl.atom;
            out.outer[c] = s.vertices[members[starts[c]]].outer;
            deviations[c] = cl.deviation;
        }
    });
    double deviation = 0;
    for (double d : deviations) deviation = std::max(deviation, d);
    members = std::vector<uint32_t>();

    auto placed = [&](uint32_t v, int k) { return (double)out.positions[3 * (size_t)v + k]; };
    auto clusterNormal = [&](uint32_t v, int k) { return (double)out.normals[3 * (size_t)v + k]; };
    auto meshPosition = [&](uint32_t v, int k) {
        const MeshVertex& m = s.vertices[v];
        return k == 0 ? m.x : k == 1 ? m.y : m.z;
    };
    auto meshNormal = [&](uint32_t v, int k) {
        const Float3& n = s.vertices[v].normal;
        return k == 0 ? n.x : k == 1 ? n.y : n.z;
    };
    // The faces' triangles on the threads, in fixed runs of faces kept in face order.
    constexpr int64_t kFaceRun = 65536;
    const int64_t runs = ((int64_t)s.faceCount + kFaceRun - 1) / kFaceRun;
    std::vector<std::vector<uint32_t>> runTriangles((size_t)runs);
    surfacethreads::parallelFor(0, runs, 1, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            std::vector<uint32_t>& mine = runTriangles[(size_t)r];
            const int end = (int)std::min<int64_t>(s.faceCount, (r + 1) * kFaceRun);
            for (int f = (int)(r * kFaceRun); f < end; ++f) {
                if (!meshFaceDrawable(s, f)) continue;
                const int* c = s.faces[f].vertexIndex;
                const uint32_t a = clusterOf[(size_t)c[0]], b = clusterOf[(size_t)c[1]],
                               d = clusterOf[(size_t)c[2]];
                if (a == b || b == d || a == d) continue;
                // A fold the clustering made (faces the full mesh turns so stay).
                if (turnedOver(placed, clusterNormal, a, b, d) &&
                    !turnedOver(meshPosition, meshNormal, (uint32_t)c[0], (uint32_t)c[1],
                                (uint32_t)c[2]))
                    continue;
                mine.insert(mine.end(), {a, b, d});
                turnToSmallest(&mine[mine.size() - 3]);
            }
        }
    });
    size_t total = 0;
    for (const std::vector<uint32_t>& r : runTriangles) total += r.size();
    out.triangles.reserve(total);
    for (std::vector<uint32_t>& r : runTriangles) {
        out.triangles.insert(out.triangles.end(), r.begin(), r.end());
        std::vector<uint32_t>().swap(r);
    }
    dropRepeatedFaces(out.triangles, out.vertexCount());
    for (std::vector<float>* v : {&out.positions, &out.normals}) v->shrink_to_fit();
    out.atoms.shrink_to_fit();
    out.outer.shrink_to_fit();
    out.triangles.shrink_to_fit();
    out.cell = cell;
    out.level = level;
    out.deviation = (float)deviation;
    return true;
}

bool buildSurfaceDetail(const MolecularSurface& s, int cell, double tolerance,
                        SurfaceDetail& out, int level) {
    try {
        return buildLevel(s, cell, tolerance, out, level);
    } catch (const std::bad_alloc&) {
        out = SurfaceDetail();
        return false;
    }
}

const std::vector<MeshBounds>& SurfaceLevels::blocks(const MolecularSurface& s) {
    if (!blocksFound_) blocks_ = blockBounds(s, kDetailBlock), blocksFound_ = true;
    return blocks_;
}

const SurfaceDetail* SurfaceLevels::levelFor(const MolecularSurface& s, float pixelsPerUnit,
                                             float outlinePixels) {
    if (s.faceCount < kDetailMinFaces) return nullptr;
    const int wanted = surfaceLevelFor(pixelsPerUnit, outlinePixels);
    // The level built stays while within the tolerance and one step short of the coarsest:
    // small turns and zooms rebuild nothing.
    if (detail_.level > 0 && detail_.level <= wanted && detail_.level + 1 >= wanted)
        return &detail_;
    for (int level = wanted; level > 0; --level) {
        if (std::find(failed_.begin(), failed_.end(), level) != failed_.end()) continue;
        if (detail_.level == level) return &detail_;
        ++builds_;
        const SurfaceLevel& l = surfaceDetailLevels()[(size_t)level];
        if (buildSurfaceDetail(s, l.cell, l.tolerance, detail_, level)) return &detail_;
        failed_.push_back(level);  // not tried again for this mesh
    }
    detail_ = SurfaceDetail();
    return nullptr;
}

const CacheOrder* SurfaceLevels::cacheOrder(const SurfaceDetail* level) {
    if (!level || level != &detail_ || detail_.level == 0) return nullptr;
    if (orderBuild_ != builds_) {
        order_ = CacheOrder();
        try {
            order_ = cacheOrderOf(detail_);
        } catch (const std::bad_alloc&) {
            orderBuild_ = -1;
            return nullptr;  // drawn in the stored order
        }
        orderBuild_ = builds_;
    }
    return &order_;
}
