// Cached scene geometry: display lists per item and streamed spheres and capsules with a level
// of detail per primitive.
#include "view/scene_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "surface/parallel.h"
#include "view/draw_team.h"
#include "view/scene_layout.h"

namespace {

// Primitives per stream block: a block is written by one thread and drawn by one draw call.
constexpr size_t kBlockPrimitives = 2048;
// The first stream block's primitives; the next ones double up to kBlockPrimitives.
constexpr size_t kFirstBlockPrimitives = 256;

// Where the stream's blocks begin. With threads, the first blocks are small and grow, so
// that drawing starts soon, and a stream of fewer than two full blocks is cut into small ones
// for the helpers to share; without, blocks are large, as each draw call costs GL. The blocks
// depend on the count alone, never on how many threads there are.
struct BlockPlan {
    BlockPlan(size_t count, bool threads) : count(count) {
        if (!threads) {
            first = full = 8 * kBlockPrimitives;
        } else if (count < 2 * kBlockPrimitives) {
            first = full = kFirstBlockPrimitives;
        } else {
            first = kFirstBlockPrimitives;
            full = kBlockPrimitives;
            for (size_t size = first; size < full; size *= 2) ++growing;
        }
        blocks = 0;
        while (begin(blocks) < count) ++blocks;
    }
    size_t begin(int b) const {
        const size_t at = b <= growing
            ? first * ((size_t(1) << b) - 1)
            : first * ((size_t(1) << growing) - 1) + (size_t)(b - growing) * full;
        return std::min(at, count);
    }
    size_t count, first = 0, full = 0;
    int growing = 0;  // blocks before the first full one
    int blocks = 0;
};
// Draw threads at most (the calling thread and its helpers).
constexpr int kMaxDrawThreads = 8;

// Coarser meshes below the view's own: (rings, sectors) of spheres, (sides, cap rings) of
// capsules; the body sections stay those of the full mesh so that the end colours split alike.
const int kSphereLevels[][2] = {{5, 8}, {3, 6}, {1, 4}};
const int kCapsuleLevels[][2] = {{6, 2}, {4, 1}, {3, 1}};

void normalisePlane(float p[4]) {
    float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (len > 0.0f)
        for (int k = 0; k < 4; ++k) p[k] /= len;
}

}  // namespace

float outlineFactor(int sectors) {
    if (sectors < 3) return INFINITY;
    const float pi = 4.0f * std::atan(1.0f);
    return 1.0f - std::cos(pi / (float)sectors);
}

int chooseLevelByFactor(const float* factorPerLevel, int levelCount, float pixels) {
    if (!(pixels >= 0.0f)) return 0;  // NaN or infinite: the finest
    for (int level = levelCount - 1; level > 0; --level)
        if (pixels * factorPerLevel[level] <= kLodMaxOutlineError) return level;
    return 0;
}

int chooseLevel(const int* sectorsPerLevel, int levelCount, float pixels) {
    if (!(pixels >= 0.0f)) return 0;
    for (int level = levelCount - 1; level > 0; --level)
        if (pixels * outlineFactor(sectorsPerLevel[level]) <= kLodMaxOutlineError) return level;
    return 0;
}

static void setFacePlanes(LodMesh& out);

void makeLodMesh(const PrimitiveMesh& mesh, bool capsule, LodMesh& out) {
    out.vertices.clear();
    out.indices.clear();
    // For each mesh vertex and end colour, the streamed vertex (or -1).
    std::vector<int> slot((size_t)mesh.vertexCount * 2, -1);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const MeshFace& face = mesh.faces[f];
        const int end = capsule ? capsuleFaceEnd(mesh, face) : 0;
        for (int k = 0; k < 3; ++k) {
            const int v = face.vertexIndex[k];
            int& s = slot[(size_t)v * 2 + end];
            if (s < 0) {
                const MeshVertex& p = mesh.vertices[v];
                LodMesh::Vertex lv;
                lv.x = (float)p.x;
                lv.y = (float)p.y;
                lv.z = (float)p.z;
                if (capsule) {
                    lv.nx = (float)p.normal.x;
                    lv.ny = (float)p.normal.y;
                    lv.nz = (float)p.normal.z;
                    lv.part = v < mesh.bodyVertexCount ? 0 : (v < mesh.topCapStart ? 1 : 2);
                } else {
                    lv.nx = lv.x;
                    lv.ny = lv.y;
                    lv.nz = lv.z;
                    lv.part = 0;
                }
                lv.end = (uint8_t)end;
                s = (int)out.vertices.size();
                out.vertices.push_back(lv);
            }
            out.indices.push_back((GLuint)s);
        }
    }
    setFacePlanes(out);
}

static void setFacePlanes(LodMesh& out) {
    const size_t faces = out.indices.size() / 3;
    out.planes.assign(faces * 4, 0.0f);
    out.faceParts.assign(faces, 0);
    for (size_t f = 0; f < faces; ++f) {
        const LodMesh::Vertex& a = out.vertices[out.indices[3 * f]];
        const LodMesh::Vertex& b = out.vertices[out.indices[3 * f + 1]];
        const LodMesh::Vertex& c = out.vertices[out.indices[3 * f + 2]];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 0.0)) continue;  // degenerate: a zero normal never counts as back-facing
        for (double& x : n) x /= len;
        float* p = &out.planes[4 * f];
        for (int k = 0; k < 3; ++k) p[k] = (float)n[k];
        p[3] = (float)(n[0] * a.x + n[1] * a.y + n[2] * a.z);
        out.faceParts[f] = std::max(a.part, std::max(b.part, c.part));
    }
}

void makePoleCapsule(int sides, int sections, LodMesh& out) {
    out = LodMesh();
    if (sides < 3 || sections < 1) return;
    const double pi = 4.0 * std::atan(1.0);
    // Rings 0 .. half carry the first end's colour: a body face is the first end's when both
    // its rings are at most half, as in the capsule builder.
    const int half = sections / 2;
    auto add = [&](double x, double y, double z, double nx, double ny, double nz, int part,
                   int end) {
        LodMesh::Vertex v;
        v.x = (float)x;
        v.y = (float)y;
        v.z = (float)z;
        v.nx = (float)nx;
        v.ny = (float)ny;
        v.nz = (float)nz;
        v.part = (uint8_t)part;
        v.end = (uint8_t)end;
        out.vertices.push_back(v);
        return (GLuint)(out.vertices.size() - 1);
    };
    // ring[2 k + end]: the first vertex of ring k in that end's colour.
    std::vector<GLuint> ring((size_t)(sections + 1) * 2, 0);
    for (int k = 0; k <= sections; ++k)
        for (int end = 0; end < 2; ++end) {
            if (end == 0 ? k > half : k < half) continue;
            ring[2 * k + end] = (GLuint)out.vertices.size();
            for (int j = 0; j < sides; ++j) {
                const double phi = 2.0 * pi * j / sides;
                add(std::cos(phi), std::sin(phi), (double)k / sections, std::cos(phi),
                    std::sin(phi), 0.0, 0, end);
            }
        }
    const GLuint bottom = add(0.0, 0.0, -1.0, 0.0, 0.0, -1.0, 1, 0);
    const GLuint top = add(0.0, 0.0, 2.0, 0.0, 0.0, 1.0, 2, 1);
    auto face = [&](GLuint a, GLuint b, GLuint c) {
        out.indices.push_back(a);
        out.indices.push_back(b);
        out.indices.push_back(c);
    };
    for (int k = 0; k < sections; ++k) {
        const int end = k + 1 <= half ? 0 : 1;
        const GLuint lo = ring[2 * k + end], hi = ring[2 * (k + 1) + end];
        for (int j = 0; j < sides; ++j) {
            const GLuint j1 = (GLuint)((j + 1) % sides);
            face(lo + j, lo + j1, hi + j1);
            face(lo + j, hi + j1, hi + j);
        }
    }
    const GLuint first = ring[0], last = ring[2 * sections + 1];
    for (int j = 0; j < sides; ++j) {
        const GLuint j1 = (GLuint)((j + 1) % sides);
        face(bottom, first + j1, first + j);
        face(top, last + j, last + j1);
    }
    out.sectors = sides;
    setFacePlanes(out);
}

// Largest ball about the origin inside a closed mesh around it: the nearest face plane.
static float inscribedRadius(const LodMesh& mesh) {
    float best = 1e30f;
    for (size_t f = 0; f + 2 < mesh.indices.size(); f += 3) {
        const LodMesh::Vertex& a = mesh.vertices[mesh.indices[f]];
        const LodMesh::Vertex& b = mesh.vertices[mesh.indices[f + 1]];
        const LodMesh::Vertex& c = mesh.vertices[mesh.indices[f + 2]];
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(len > 0.0)) continue;
        const double d = std::fabs(nx * a.x + ny * a.y + nz * a.z) / len;
        if (d < best) best = (float)d;
    }
    return best < 1e30f ? best : 0.0f;
}

void markVisibleFaces(const float* centreRadius, int atom, const int* candidates,
                      int candidateCount, const LodMesh& mesh, float neighbourInscribed,
                      uint64_t* visible, int words) {
    const int faces = (int)(mesh.indices.size() / 3);
    for (int w = 0; w < words; ++w) visible[w] = 0;
    for (int f = 0; f < faces && f < 64 * words; ++f) visible[f / 64] |= 1ull << (f % 64);
    constexpr int kMaxVertices = 256;
    const int nv = (int)mesh.vertices.size();
    if (candidateCount <= 0 || nv > kMaxVertices || !(neighbourInscribed > 0.0f)) return;
    const float* c = centreRadius + 4 * (size_t)atom;
    float px[kMaxVertices], py[kMaxVertices], pz[kMaxVertices];
    for (int v = 0; v < nv; ++v) {
        px[v] = c[0] + c[3] * mesh.vertices[v].x;
        py[v] = c[1] + c[3] * mesh.vertices[v].y;
        pz[v] = c[2] + c[3] * mesh.vertices[v].z;
    }
    // Corners closer to the inscribed ball's surface than this stay visible: depth-buffer
    // ties and rounding never uncover a face left out.
    constexpr float kMargin = 0.01f;
    uint64_t inside[kMaxVertices];
    for (int first = 0; first < candidateCount; first += 64) {
        const int count = candidateCount - first < 64 ? candidateCount - first : 64;
        for (int v = 0; v < nv; ++v) inside[v] = 0;
        for (int k = 0; k < count; ++k) {
            const float* q = centreRadius + 4 * (size_t)candidates[first + k];
            const float reach = neighbourInscribed * q[3] - kMargin;
            if (!(reach > 0.0f)) continue;
            const float reach2 = reach * reach;
            for (int v = 0; v < nv; ++v) {
                const float dx = px[v] - q[0], dy = py[v] - q[1], dz = pz[v] - q[2];
                if (dx * dx + dy * dy + dz * dz < reach2) inside[v] |= 1ull << k;
            }
        }
        for (int f = 0; f < faces && f < 64 * words; ++f) {
            const GLuint* t = &mesh.indices[3 * (size_t)f];
            if (inside[t[0]] & inside[t[1]] & inside[t[2]]) visible[f / 64] &= ~(1ull << (f % 64));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// View volume

static void setOcclusion(ViewVolume& v, const GLfloat* mv, const GLfloat* pr, const GLint* vp);

ViewVolume currentViewVolume() {
    ViewVolume v;
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    // c = pr x mv, column-major: c[4 j + i] = sum_k pr[4 k + i] mv[4 j + k].
    float c[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += pr[4 * k + i] * mv[4 * j + k];
            c[4 * j + i] = s;
        }
    float row[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) row[i][j] = c[4 * j + i];
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            float* p = v.planes[2 * axis + side];
            const float sign = side == 0 ? 1.0f : -1.0f;
            for (int k = 0; k < 4; ++k) p[k] = row[3][k] + sign * row[axis][k];
            normalisePlane(p);
        }
    for (int k = 0; k < 4; ++k) v.wRow[k] = row[3][k];
    // Pixels per unit at w = 1: the larger of the x and y scales of clip space, in pixels.
    const float sx = std::sqrt(row[0][0] * row[0][0] + row[0][1] * row[0][1] + row[0][2] * row[0][2]);
    const float sy = std::sqrt(row[1][0] * row[1][0] + row[1][1] * row[1][1] + row[1][2] * row[1][2]);
    const float px = sx * (float)vp[2] / 2.0f, py = sy * (float)vp[3] / 2.0f;
    v.pixelsPerUnit = px > py ? px : py;
    v.valid = std::isfinite(v.pixelsPerUnit);

    // The window-space area of a triangle p0 p1 p2 has the sign of det(A [p0 p1 p2]), A the
    // x, y and w rows of the clip matrix, for corners in front of the eye (and for what
    // clipping keeps of it). That determinant is det[p0 p1 p2 e] with e the signed minors of A
    // (the eye, A e = 0), which is -n . (e.xyz - e.w p0) for the winding normal n.
    GLint cullMode = GL_BACK, frontFace = GL_CCW;
    glGetIntegerv(GL_CULL_FACE_MODE, &cullMode);
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    if (glIsEnabled(GL_CULL_FACE) && (cullMode == GL_BACK || cullMode == GL_FRONT)) {
        const int rows[3] = {0, 1, 3};
        double e[4], norm = 0.0;
        for (int l = 0; l < 4; ++l) {
            double m[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0, col = 0; j < 4; ++j)
                    if (j != l) m[i][col++] = row[rows[i]][j];
            const double minor = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            e[l] = (l % 2 == 1) ? minor : -minor;
            norm += e[l] * e[l];
        }
        norm = std::sqrt(norm);
        // Counterclockwise fronts with back faces culled: culled when n . (e.xyz - e.w v) > 0.
        double sign = 1.0;
        if (frontFace == GL_CW) sign = -sign;
        if (cullMode == GL_FRONT) sign = -sign;
        if (norm > 0.0 && std::isfinite(norm)) {
            for (int l = 0; l < 4; ++l) v.eye[l] = (float)(sign * e[l] / norm);
            v.culling = v.valid;
        }
    }
    setOcclusion(v, mv, pr, vp);
    return v;
}

// The facts the occlusion grid needs, when the view allows it.
static void setOcclusion(ViewVolume& v, const GLfloat* mv, const GLfloat* pr, const GLint* vp) {
    v.occlusion = false;
    if (!v.valid || vp[2] <= 0 || vp[3] <= 0) return;
    // A symmetric perspective projection.
    for (int k : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
        if (pr[k] != 0.0f) return;
    if (pr[11] != -1.0f || !(pr[0] > 0.0f) || !(pr[5] > 0.0f)) return;
    const double nearDepth = pr[14] / (pr[10] - 1.0), farDepth = pr[14] / (pr[10] + 1.0);
    if (!(nearDepth > 0.0) || !(farDepth > nearDepth) || !std::isfinite(farDepth)) return;
    // A model-view that turns, moves and scales alike on every axis.
    if (mv[3] != 0.0f || mv[7] != 0.0f || mv[11] != 0.0f || mv[15] != 1.0f) return;
    double len[3];
    for (int i = 0; i < 3; ++i) {
        len[i] = std::sqrt((double)mv[i] * mv[i] + (double)mv[4 + i] * mv[4 + i] +
                           (double)mv[8 + i] * mv[8 + i]);
        if (!(len[i] > 0.0) || !std::isfinite(len[i])) return;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(len[i] - len[0]) > 1e-4 * len[0]) return;
        const int j = (i + 1) % 3;
        const double dot = (double)mv[i] * mv[j] + (double)mv[4 + i] * mv[4 + j] +
                           (double)mv[8 + i] * mv[8 + j];
        if (std::fabs(dot) > 1e-4 * len[0] * len[0]) return;
    }
    // Depth testing that keeps the nearest, written, and nothing that lets a hidden sphere
    // show through.
    GLint depthFunc = 0, depthBits = 0, polygonMode[2] = {0, 0};
    GLboolean depthWrite = GL_FALSE;
    GLfloat depthRange[2] = {0.0f, 1.0f};
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    glGetFloatv(GL_DEPTH_RANGE, depthRange);
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    if (!glIsEnabled(GL_DEPTH_TEST) || (depthFunc != GL_LESS && depthFunc != GL_LEQUAL) ||
        !depthWrite || depthBits <= 0 || depthBits > 32 || !(depthRange[1] > depthRange[0]))
        return;
    if (polygonMode[0] != GL_FILL || polygonMode[1] != GL_FILL) return;
    if (glIsEnabled(GL_ALPHA_TEST) || glIsEnabled(GL_STENCIL_TEST) ||
        glIsEnabled(GL_POLYGON_OFFSET_FILL))
        return;
    if (glIsEnabled(GL_BLEND)) {
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        if (src != GL_SRC_ALPHA || dst != GL_ONE_MINUS_SRC_ALPHA) return;
    }
    for (int j = 0; j < 4; ++j) {
        v.eyeRows[0][j] = mv[4 * j];
        v.eyeRows[1][j] = mv[4 * j + 1];
        v.eyeRows[2][j] = -mv[4 * j + 2];
    }
    v.eyeScale = (float)len[0];
    v.focal[0] = pr[0] * (float)vp[2] / 2.0f;
    v.focal[1] = pr[5] * (float)vp[3] / 2.0f;
    v.axis[0] = (float)vp[2] / 2.0f;
    v.axis[1] = (float)vp[3] / 2.0f;
    for (int k = 0; k < 4; ++k) v.viewport[k] = vp[k];
    v.nearDepth = (float)nearDepth;
    v.farDepth = (float)farDepth;
    // Window depth 0.5 + 0.5 (P23 / w - P22) scaled into the depth range: one step of the
    // buffer is 2 w^2 / (|P23| 2^bits (far - near of the range)) in depth.
    v.depthStep = (float)(2.0 / (std::fabs((double)pr[14]) * std::ldexp(1.0, depthBits) *
                                 (depthRange[1] - depthRange[0])));
    v.occlusion = std::isfinite(v.depthStep);
}

// ---------------------------------------------------------------------------------------------
// Occlusion grid

// The ceiling and the floor of a float as ints, limited to +-1e8 (NaN to the lower end). The
// truncation is exact in that range, and floats from 2^24 on are whole.
static int ceilInt(float f) {
    if (!(f > -1e8f)) return -100000000;
    if (f > 1e8f) return 100000000;
    const int t = (int)f;
    return t + ((float)t < f);
}
static int floorInt(float f) {
    if (!(f > -1e8f)) return -100000000;
    if (f > 1e8f) return 100000000;
    const int t = (int)f;
    return t - (f < (float)t);
}

void OcclusionGrid::reset(const ViewVolume& v) {
    pixelsX = v.viewport[2];
    pixelsY = v.viewport[3];
    width = (pixelsX + kCell - 1) / kCell;
    height = (pixelsY + kCell - 1) / kCell;
    const size_t cells = (size_t)width * height;
    if (depth.size() < cells) depth.resize(cells);
    std::fill(depth.begin(), depth.begin() + cells, INFINITY);
    tilesX = (width + kTile - 1) / kTile;
    tilesY = (height + kTile - 1) / kTile;
    if (tileFarthest.size() < (size_t)tilesX * tilesY) tileFarthest.resize((size_t)tilesX * tilesY);
}

void OcclusionGrid::finish() { finishTiles(0, tilesY); }

void OcclusionGrid::finishTiles(int tileBegin, int tileEnd) {
    tileBegin = std::max(0, tileBegin);
    tileEnd = std::min(tilesY, tileEnd);
    if (tileBegin >= tileEnd) return;
    std::fill(tileFarthest.begin() + (size_t)tileBegin * tilesX,
              tileFarthest.begin() + (size_t)tileEnd * tilesX, 0.0f);
    for (int Y = tileBegin * kTile; Y < std::min(height, tileEnd * kTile); ++Y) {
        const float* row = &depth[(size_t)Y * width];
        float* tiles = &tileFarthest[(size_t)(Y / kTile) * tilesX];
        for (int X = 0; X < width; ++X) {
            float& t = tiles[X / kTile];
            t = row[X] > t ? row[X] : t;
        }
    }
}

int OcclusionGrid::cover(float x, float y, float radius, float d) {
    return coverRows(x, y, radius, d, 0, height);
}

int OcclusionGrid::coverRows(float x, float y, float radius, float d, int rowBegin, int rowEnd) {
    if (!(radius > 0.0f) || !(d < INFINITY)) return 0;
    int count = 0;
    // Cell (X, Y) holds the pixel centres kCell X + 0.5 ... kCell X + kCell - 0.5.
    const float last = kCell - 0.5f;
    const int y0 = std::max(std::max(0, rowBegin), ceilInt((y - radius - 0.5f) / kCell));
    const int y1 = std::min(std::min(height, rowEnd) - 1, floorInt((y + radius - last) / kCell));
    for (int Y = y0; Y <= y1; ++Y) {
        const float dy = std::max(std::fabs(kCell * Y + 0.5f - y), std::fabs(kCell * Y + last - y));
        if (dy > radius) continue;
        const float half = std::sqrt(radius * radius - dy * dy);
        const int x0 = std::max(0, ceilInt((x - half - 0.5f) / kCell));
        const int x1 = std::min(width - 1, floorInt((x + half - last) / kCell));
        float* row = &depth[(size_t)Y * width];
        for (int X = x0; X <= x1; ++X) row[X] = row[X] < d ? row[X] : d;
        count += std::max(0, x1 - x0 + 1);
    }
    return count;
}

bool OcclusionGrid::hidden(float x, float y, float radius, float d) const {
    if (!(radius >= 0.0f) || !(radius < 1e6f)) return false;
    // Pixel centres i + 0.5, j + 0.5 in the disc, row by row.
    const int j0 = std::max(0, ceilInt(y - radius - 0.5f));
    const int j1 = std::min(pixelsY - 1, floorInt(y + radius - 0.5f));
    const int i0 = std::max(0, ceilInt(x - radius - 0.5f));
    const int i1 = std::min(pixelsX - 1, floorInt(x + radius - 0.5f));
    if (j0 > j1 || i0 > i1) return false;
    // The cell under the centre first: most spheres in sight are seen there.
    const int cx = floorInt(x), cy = floorInt(y);
    if (cx >= 0 && cy >= 0 && cx < pixelsX && cy < pixelsY &&
        !(depth[(size_t)(cy / kCell) * width + cx / kCell] < d))
        return false;
    // Tiles whose farthest cell is nearer than d hide the whole box.
    bool tilesHide = true;
    for (int T = j0 / kCell / kTile; tilesHide && T <= j1 / kCell / kTile; ++T)
        for (int S = i0 / kCell / kTile; S <= i1 / kCell / kTile; ++S)
            if (!(tileFarthest[(size_t)T * tilesX + S] < d)) {
                tilesHide = false;
                break;
            }
    if (tilesHide) return true;
    bool any = false;
    for (int j = j0; j <= j1; ++j) {
        const float dy = j + 0.5f - y;
        const float half = std::sqrt(std::max(0.0f, radius * radius - dy * dy));
        const int first = std::max(0, ceilInt(x - half - 0.5f));
        const int last = std::min(pixelsX - 1, floorInt(x + half - 0.5f));
        if (first > last) continue;
        any = true;
        const float* row = &depth[(size_t)(j / kCell) * width];
        for (int X = first / kCell; X <= last / kCell; ++X)
            if (!(row[X] < d)) return false;
    }
    return any;
}

static void setAllFaces(int faces, uint64_t* front) {
    for (int w = 0; w < (faces + 63) / 64; ++w) {
        const int bits = std::min(64, faces - 64 * w);
        front[w] = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
    }
}

void sphereFrontFaces(const ViewVolume& v, const LodMesh& mesh, const float* c, uint64_t* front) {
    const int faces = (int)(mesh.indices.size() / 3);
    if (!v.culling || faces > kMaxMaskedFaces || mesh.planes.size() != 4 * (size_t)faces ||
        !(c[3] > 0.0f)) {
        setAllFaces(std::min(faces, kMaxMaskedFaces), front);
        return;
    }
    // Corner v = c + r u of a face with plane (n, d): n . (e.xyz - e.w v) = n . q - e.w r d.
    const float* e = v.eye;
    const float q[3] = {e[0] - e[3] * c[0], e[1] - e[3] * c[1], e[2] - e[3] * c[2]};
    const float er = e[3] * c[3];
    // |e.xyz - e.w v| is at most |q| + |e.w r|.
    const float limit = kFacingMargin * (std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) +
                                         std::fabs(er));
    const float* p = mesh.planes.data();
    for (int w = 0; w < (faces + 63) / 64; ++w) {
        const int count = std::min(64, faces - 64 * w);
        uint64_t bits = 0;
        for (int k = 0; k < count; ++k, p += 4) {
            const float s = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] - er * p[3];
            bits |= (uint64_t)!(s > limit) << k;
        }
        front[w] = bits;
    }
}

void capsuleFrontFaces(const ViewVolume& v, const LodMesh& mesh, const float* frame, float r,
                       uint64_t* front) {
    const int faces = (int)(mesh.indices.size() / 3);
    const float* o = frame;
    const float* R = frame + 3;
    const float length = frame[12];
    if (!v.culling || faces > kMaxMaskedFaces || mesh.planes.size() != 4 * (size_t)faces ||
        mesh.faceParts.size() != (size_t)faces || !(r > 0.0f) || !(length > 0.0f)) {
        setAllFaces(std::min(faces, kMaxMaskedFaces), front);
        return;
    }
    // The eye in the capsule's own frame (R turns local onto world); a mirroring R would turn
    // the windings over.
    const float* e = v.eye;
    const float g[3] = {e[0] - e[3] * o[0], e[1] - e[3] * o[1], e[2] - e[3] * o[2]};
    const float det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                      R[2] * (R[3] * R[7] - R[4] * R[6]);
    const float turn = det < 0.0f ? -1.0f : 1.0f;
    float q[3];
    for (int j = 0; j < 3; ++j) q[j] = turn * (R[j] * g[0] + R[3 + j] * g[1] + R[6 + j] * g[2]);
    const float ew = turn * e[3];
    // Every corner lies within length + r of the origin.
    const float capLimit =
        kFacingMargin * (std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) +
                         std::fabs(ew) * (length + r));
    // Body corners are diag(r, r, length) u: the winding normal becomes (L nx, L ny, r nz)
    // (over r), of length at most max(L, r), through the offset r L d.
    const float bodyLimit = capLimit * std::max(length, r);
    const float bodyOffset = ew * r * length, capOffset = ew * r, farShift = ew * (length - r);
    const float* p = mesh.planes.data();
    const uint8_t* part = mesh.faceParts.data();
    for (int w = 0; w < (faces + 63) / 64; ++w) {
        const int count = std::min(64, faces - 64 * w);
        uint64_t bits = 0;
        for (int k = 0; k < count; ++k, p += 4, ++part) {
            bool back;
            if (*part == 0) {
                const float s = length * (p[0] * q[0] + p[1] * q[1]) + r * p[2] * q[2] -
                                bodyOffset * p[3];
                back = s > bodyLimit;
            } else {
                // Caps are r u, the far one moved by length - r along z.
                float s = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] - capOffset * p[3];
                if (*part == 2) s -= farShift * p[2];
                back = s > capLimit;
            }
            bits |= (uint64_t)!back << k;
        }
        front[w] = bits;
    }
}

float projectedRadius(const ViewVolume& v, const float p[3], float r) {
    const float w = v.wRow[0] * p[0] + v.wRow[1] * p[1] + v.wRow[2] * p[2] + v.wRow[3];
    if (!(w > 1e-6f)) return 1e30f;
    return r * v.pixelsPerUnit / w;
}

bool sphereVisible(const ViewVolume& v, const float p[3], float r) {
    for (const float* q : v.planes)
        if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] < -r) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cache

SceneCache::SceneCache() = default;
SceneCache::~SceneCache() = default;  // the lists go with the GL context

void SceneCache::setThreads(int threads) {
    threads = std::min(std::max(0, threads), kMaxDrawThreads);
    if (threads == threadSetting) return;
    threadSetting = threads;
    team.reset();
}

DrawTeam* SceneCache::drawTeam(size_t items) {
    // Work for fewer than two blocks stays on the calling thread.
    return items < 2 * kBlockPrimitives ? nullptr : helpers();
}

DrawTeam* SceneCache::helpers() {
    int threads = threadSetting;
    if (threads == 0) threads = (int)std::min<unsigned>(std::thread::hardware_concurrency(), kMaxDrawThreads);
    if (threads <= 1) return nullptr;
    if (!team) {
        try {
            team.reset(new DrawTeam(threads - 1));
        } catch (...) {
            return nullptr;
        }
    }
    return team->size() > 1 ? team.get() : nullptr;
}

int SceneCache::drawParts(size_t items) {
    DrawTeam* t = drawTeam(items);
    return t ? t->size() : 1;
}

template <class Body>
void SceneCache::runChunks(size_t items, int chunks, Body body) {
    DrawTeam* t = chunks > 1 ? drawTeam(items) : nullptr;
    if (!t) {
        for (int c = 0; c < chunks; ++c) body(c);
        return;
    }
    t->run(chunks, body);
}

void SceneCache::releaseGL() {
    for (Entry& e : entries) {
        if (e.list) glDeleteLists(e.list, 1);
        e = Entry();
    }
    for (SphereSet& s : spheres) s = SphereSet();
    for (CapsuleSet& c : capsules) c = CapsuleSet();
    for (ArrayEntry& a : arrayEntries) a = ArrayEntry();
}

size_t SceneCache::cachedBytes() const {
    size_t n = 0;
    for (const StreamBlock& b : blocks)
        n += b.vertices.capacity() * sizeof(StreamVertex) + b.indices.capacity() * sizeof(GLuint) +
             b.vertexSlot.capacity() * sizeof(int);
    for (const SphereSet& s : spheres) {
        n += s.centreRadius.capacity() * sizeof(float) + s.colours.capacity();
        for (const std::vector<uint64_t>& m : s.faceMasks) n += m.capacity() * sizeof(uint64_t);
    }
    for (const CapsuleSet& c : capsules)
        n += c.frames.capacity() * sizeof(float) + c.colours.capacity();
    for (const LodSet* set : {&sphereLevels, &tubeLevels, &stickLevels})
        for (const LodMesh& m : set->levels)
            n += m.vertices.capacity() * sizeof(LodMesh::Vertex) +
                 m.indices.capacity() * sizeof(GLuint);
    for (const ArrayEntry& a : arrayEntries) n += a.arrays.bytes();
    return n;
}

size_t SceneCache::recordedLists() const {
    size_t n = 0;
    for (const Entry& e : entries) n += e.built ? 1 : 0;
    return n;
}

void SceneCache::ensureLevels(LodSet& set, const PrimitiveMesh& full, int kind) {
    if (levelSource[kind] == &full && !set.levels.empty()) return;
    levelSource[kind] = &full;
    const bool capsule = kind != 0;
    set.levels.assign(1, LodMesh());
    set.sectors.assign(1, 0);
    set.outlineFactors.clear();
    set.inscribed.clear();
    makeLodMesh(full, capsule, set.levels[0]);
    if (!capsule) {
        // Sectors of the full sphere: the vertices of its first ring.
        int sectors = 0;
        for (int v = 0; v < full.vertexCount; ++v)
            if (std::fabs(full.vertices[v].z - full.vertices[0].z) < 1e-9) ++sectors;
        set.sectors[0] = sectors;
        for (const int* l : kSphereLevels) {
            PrimitiveMesh m;
            m.buildSphere(l[0], l[1], 1.0);
            set.levels.emplace_back();
            makeLodMesh(m, false, set.levels.back());
            set.sectors.push_back(l[1]);
        }
        for (const LodMesh& m : set.levels) set.inscribed.push_back(inscribedRadius(m));
    } else {
        // Sides of the full capsule: the vertices of its first body ring at z = 0.
        int sides = 0;
        for (int v = 0; v < full.bodyVertexCount; ++v)
            if (std::fabs(full.vertices[v].z) < 1e-9) ++sides;
        set.sectors[0] = sides;
        const int sections = full.lowerBodyVertexCount > 0 && sides > 0
                                 ? (full.bodyVertexCount / sides) - 1
                                 : 1;
        for (const int* l : kCapsuleLevels) {
            if (l[0] >= sides) continue;
            PrimitiveMesh m;
            m.buildCapsule(1.0, sections, l[0], 1.0, 1.0, l[1]);
            set.levels.emplace_back();
            makeLodMesh(m, true, set.levels.back());
            set.sectors.push_back(l[0]);
        }
        for (int s : set.sectors) set.outlineFactors.push_back(outlineFactor(s));
        // Last, a single pole for each cap: its outline strays at most the radius, so it is
        // taken when the radius is within the allowed error.
        if (sides > 3) {
            set.levels.emplace_back();
            makePoleCapsule(3, sections, set.levels.back());
            set.sectors.push_back(3);
            set.outlineFactors.push_back(1.0f);
        }
        return;
    }
    for (int s : set.sectors) set.outlineFactors.push_back(outlineFactor(s));
}

void SceneCache::buildSpheres(const Molecule& m, float radius, const CacheKey& key) {
    SphereSet& s = spheres[radius > 0.0f ? 1 : 0];
    s.centreRadius.resize((size_t)m.atomCount * 4);
    s.colours.resize((size_t)m.atomCount * 4);
    for (int i = 0; i < m.atomCount; ++i) {
        const AtomRecord& a = m.atoms[i];
        float* c = &s.centreRadius[(size_t)i * 4];
        c[0] = a.x;
        c[1] = a.y;
        c[2] = a.z;
        c[3] = radius > 0.0f ? radius : spacefillRadius(a.atomKind);
        uint8_t* col = &s.colours[(size_t)i * 4];
        col[0] = a.r;
        col[1] = a.g;
        col[2] = a.b;
        col[3] = 255;
    }
    markHiddenFaces(s, m.atomCount);
    s.key = key;
    s.built = true;
}

void SceneCache::markHiddenFaces(SphereSet& s, int n) {
    const int levels = (int)sphereLevels.levels.size();
    for (int L = 0; L < 4; ++L) {
        s.faceMasks[L].clear();
        s.faceMasks[L].shrink_to_fit();
        s.faceWords[L] = 0;
    }
    s.maxRadius = 0.0f;
    if (n <= 0 || levels <= 0 || levels > 4) return;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < n; ++i) {
        const float* c = &s.centreRadius[(size_t)i * 4];
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
        s.maxRadius = std::max(s.maxRadius, c[3]);
    }
    for (int k = 0; k < 3; ++k) {
        s.boxLow[k] = lo[k];
        s.boxHigh[k] = hi[k];
    }
    // Neighbours by a grid of cells two radii wide; far-flung atoms that would make the grid
    // too large leave every face drawn.
    const float cell = 2.0f * s.maxRadius;
    if (!(cell > 0.0f) || !std::isfinite(cell)) return;
    long long dims[3], cells = 1;
    for (int k = 0; k < 3; ++k) {
        const double extent = (double)hi[k] - lo[k];
        if (!std::isfinite(extent)) return;
        dims[k] = (long long)(extent / cell) + 1;
        cells *= dims[k];
        if (cells > (1ll << 22)) return;
    }
    auto cellIndex = [&](const float* c, int axis) {
        long long v = (long long)((c[axis] - lo[axis]) / cell);
        return v < 0 ? 0 : (v >= dims[axis] ? dims[axis] - 1 : v);
    };
    std::vector<int> start((size_t)cells + 1, 0), order((size_t)n), cellOf((size_t)n);
    for (int i = 0; i < n; ++i) {
        const float* c = &s.centreRadius[(size_t)i * 4];
        cellOf[i] = (int)((cellIndex(c, 0) * dims[1] + cellIndex(c, 1)) * dims[2] + cellIndex(c, 2));
        ++start[cellOf[i] + 1];
    }
    for (long long k = 0; k < cells; ++k) start[k + 1] += start[k];
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int i = 0; i < n; ++i) order[fill[cellOf[i]]++] = i;
    }
    for (int L = 0; L < levels; ++L) {
        const int faces = (int)(sphereLevels.levels[L].indices.size() / 3);
        s.faceWords[L] = (faces + 63) / 64;
        s.faceMasks[L].assign((size_t)n * s.faceWords[L], 0);
    }
    // Each atom writes only its own masks: the atoms are shared out in contiguous runs.
    surfacethreads::parallelFor(0, n, 2048, [&](int64_t first, int64_t end) {
        std::vector<int> candidates;
        for (int i = (int)first; i < (int)end; ++i) {
            const float* c = &s.centreRadius[(size_t)i * 4];
            candidates.clear();
            const long long cx = cellIndex(c, 0), cy = cellIndex(c, 1), cz = cellIndex(c, 2);
            for (long long x = std::max(0ll, cx - 1); x <= std::min(dims[0] - 1, cx + 1); ++x)
                for (long long y = std::max(0ll, cy - 1); y <= std::min(dims[1] - 1, cy + 1); ++y)
                    for (long long z = std::max(0ll, cz - 1); z <= std::min(dims[2] - 1, cz + 1);
                         ++z) {
                        const long long k = (x * dims[1] + y) * dims[2] + z;
                        for (int at = start[k]; at < start[k + 1]; ++at) {
                            const int j = order[at];
                            if (j == i) continue;
                            const float* q = &s.centreRadius[(size_t)j * 4];
                            const float dx = q[0] - c[0], dy = q[1] - c[1], dz = q[2] - c[2];
                            const float reach = c[3] + q[3];
                            if (dx * dx + dy * dy + dz * dz < reach * reach) candidates.push_back(j);
                        }
                    }
            for (int L = 0; L < levels; ++L) {
                // A neighbour may be drawn one level coarser than this sphere.
                const float inscribed = sphereLevels.inscribed[std::min(L + 1, levels - 1)];
                markVisibleFaces(s.centreRadius.data(), i, candidates.data(), (int)candidates.size(),
                                 sphereLevels.levels[L], inscribed,
                                 &s.faceMasks[L][(size_t)i * s.faceWords[L]], s.faceWords[L]);
            }
        }
    });
}

void SceneCache::buildCapsules(const Molecule& m, bool tubes, const CacheKey& key) {
    CapsuleSet& c = capsules[tubes ? 0 : 1];
    c.frames.clear();
    c.colours.clear();
    const int n = tubes ? m.residueCount - 1 : m.bondCount;
    if (n > 0) {
        c.frames.reserve((size_t)n * 13);
        c.colours.reserve((size_t)n * 8);
    }
    for (int k = 0; k < n; ++k) {
        int ia, ib;
        if (tubes ? !backbonePair(m, k, ia, ib) : !bondAtoms(m, k, ia, ib)) continue;
        const AtomRecord& a = m.atoms[ia];
        const AtomRecord& b = m.atoms[ib];
        CapsulePlacement place;
        if (!placeCapsule(Vec3{a.x, a.y, a.z}, Vec3{b.x, b.y, b.z}, place)) continue;
        for (int i = 0; i < 3; ++i) c.frames.push_back(place.origin[i]);
        // Row i, column j of the rotation: GL column-major element 4 j + i.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c.frames.push_back(place.matrix[4 * j + i]);
        c.frames.push_back(place.length);
        const uint8_t ends[8] = {a.r, a.g, a.b, 255, b.r, b.g, b.b, 255};
        c.colours.insert(c.colours.end(), ends, ends + 8);
    }
    c.frames.shrink_to_fit();
    c.colours.shrink_to_fit();
    c.key = key;
    c.built = true;
}

// Leaves out of the block's faces those that certainly contain no pixel centre under `view`,
// keeping the order of the rest: a filled, aliased face makes fragments only at the centres it
// contains. Only faces whose corners all lie inside every clip plane by more than GL's rounding
// are tested; each corner carries how far GL's window position may lie from ours (the
// rasteriser's snap and a float rounding bound), as MeshArrays::drawTriangles takes it.
static void leaveOutUncovered(StreamBlock& b, const PatchView& view) {
    const size_t n = b.vertexCount;
    b.uncovered = 0;
    if (n == 0) return;
    float extent[3] = {0.0f, 0.0f, 0.0f};
    const StreamVertex* v = b.vertices.data();
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) extent[k] = std::max(extent[k], std::fabs(v[i].position[k]));
    WindowProjection pr;
    if (!windowProjection(view, extent, pr)) return;
    if (b.window.size() < 3 * n) b.window.resize(3 * n + 3 * 4096);
    float* win = b.window.data();
    projectToWindow(view, pr, v[0].position, sizeof(StreamVertex), 0, n, win);
    GLuint* idx = b.indices.data();
    GLuint* kept = idx;
    size_t left = 0;
    for (size_t k = 0; k < b.indexCount; k += 3) {
        const GLuint f0 = idx[k], f1 = idx[k + 1], f2 = idx[k + 2];
        if (!windowFaceMayCoverPixelCentre(win + 3 * (size_t)f0, win + 3 * (size_t)f1,
                                           win + 3 * (size_t)f2)) {
            ++left;
            continue;
        }
        kept[0] = f0;
        kept[1] = f1;
        kept[2] = f2;
        kept += 3;
    }
    b.indexCount = (size_t)(kept - idx);
    b.uncovered = left;
    if (left == 0) return;
    // The vertices no kept face uses are dropped and the rest keep their order: GL gets the
    // same faces, and copies and transforms fewer vertices. A vertex only moves down, so
    // moving them in order overwrites none still to be read.
    if (b.vertexSlot.size() < n) b.vertexSlot.resize(n);
    int* slot = b.vertexSlot.data();
    std::fill(slot, slot + n, -1);
    for (size_t k = 0; k < b.indexCount; ++k) slot[idx[k]] = 0;
    StreamVertex* vertices = b.vertices.data();
    int used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (slot[i] < 0) continue;
        slot[i] = used;
        if ((size_t)used != i) vertices[used] = vertices[i];
        ++used;
    }
    for (size_t k = 0; k < b.indexCount; ++k) idx[k] = (GLuint)slot[idx[k]];
    b.vertexCount = (size_t)used;
}

template <class Produce>
void SceneCache::streamBlocks(size_t count, bool threads, const PatchView* centres,
                              Produce produce) {
    streamCounts = StreamCounts();
    const BlockPlan plan(count, threads);
    const int blockCount = plan.blocks;
    DrawTeam* t = threads && blockCount > 1 ? helpers() : nullptr;
    // A block for each thread to write while the calling thread draws, and two more.
    const int slots = t ? t->size() + 2 : 1;
    if (blocks.size() < (size_t)slots) blocks.resize((size_t)slots);
    for (int k = 0; k < slots; ++k) blocks[k].ready = -1;
    auto write = [&](int b) {
        StreamBlock& out = blocks[(size_t)(b % slots)];
        out.vertexCount = out.indexCount = 0;
        out.uncovered = 0;
        try {
            produce(out, plan.begin(b), plan.begin(b + 1));
            if (centres) leaveOutUncovered(out, *centres);
        } catch (...) {
            out.vertexCount = out.indexCount = 0;  // no room: the block is not drawn
        }
    };
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (!t) {
        for (int b = 0; b < blockCount; ++b) {
            write(b);
            drawBlock(blocks[0]);
        }
    } else {
        // Blocks are taken in order; a block's slot is free once the block `slots` before it is
        // drawn. Notified only when someone waits: the calling thread for one block, helpers
        // for free slots.
        struct Stream {
            std::mutex mutex;
            std::condition_variable written, drawnMore;
            int taken = 0, drawn = 0;
            int awaited = -1;     // the block the calling thread waits for
            int slotWaiters = 0;  // helpers waiting for a free slot
        } st;
        // Helpers waiting for free slots are woken when several are free, or all the blocks
        // left fit: a wake-up per drawn block costs the drawing thread more than the drawing.
        const int wakeBatch = std::max(1, slots / 2);
        auto slotsToWake = [&] {
            const int left = blockCount - st.taken;
            return st.drawn + slots - st.taken >= std::min(wakeBatch, left);
        };
        // A helper takes blocks until none is left, each once its slot is free.
        auto help = [&](int) {
            std::unique_lock<std::mutex> lock(st.mutex);
            while (st.taken < blockCount) {
                if (!(st.taken < st.drawn + slots)) {
                    ++st.slotWaiters;
                    st.drawnMore.wait(lock, slotsToWake);
                    --st.slotWaiters;
                    continue;
                }
                const int b = st.taken++;
                lock.unlock();
                write(b);
                lock.lock();
                blocks[(size_t)(b % slots)].ready = b;
                if (st.awaited == b) st.written.notify_one();
            }
        };
        t->start(help, t->size() - 1);
        // The calling thread draws the blocks in order; while the next is not ready it writes
        // the next free one itself.
        {
            std::unique_lock<std::mutex> lock(st.mutex);
            for (int d = 0; d < blockCount; ++d) {
                StreamBlock& block = blocks[(size_t)(d % slots)];
                while (block.ready != d) {
                    if (st.taken < blockCount && st.taken < d + slots) {
                        const int b = st.taken++;
                        lock.unlock();
                        write(b);
                        lock.lock();
                        blocks[(size_t)(b % slots)].ready = b;
                    } else {
                        st.awaited = d;
                        st.written.wait(lock, [&] { return block.ready == d; });
                        st.awaited = -1;
                    }
                }
                lock.unlock();
                drawBlock(block);
                lock.lock();
                st.drawn = d + 1;
                if (st.slotWaiters > 0 && slotsToWake()) st.drawnMore.notify_all();
            }
        }
        t->finish();
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void SceneCache::drawBlock(const StreamBlock& block) {
    streamCounts.uncovered += block.uncovered;
    if (block.indexCount == 0) return;
    const GLsizei stride = sizeof(StreamVertex);
    glVertexPointer(3, GL_FLOAT, stride, block.vertices[0].position);
    glNormalPointer(GL_FLOAT, stride, block.vertices[0].normal);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, block.vertices[0].colour);
    glDrawElements(GL_TRIANGLES, (GLsizei)block.indexCount, GL_UNSIGNED_INT, block.indices.data());
    ++streamCounts.draws;
    streamCounts.faces += block.indexCount / 3;
    streamCounts.vertices += block.vertexCount;
}

// Room in the block for nv more vertices and ni more indices.
static void makeRoom(StreamBlock& b, size_t nv, size_t ni) {
    if (b.vertexCount + nv > b.vertices.size())
        b.vertices.resize(b.vertices.size() + b.vertices.size() / 4 + nv + 4096);
    if (b.indexCount + ni > b.indices.size())
        b.indices.resize(b.indices.size() + b.indices.size() / 4 + ni + 6 * 4096);
}

// The faces of a mesh whose vertices were just written at the end of the block.
static void appendMeshIndices(StreamBlock& b, const LodMesh& mesh) {
    GLuint* idx = &b.indices[b.indexCount];
    const GLuint base = (GLuint)b.vertexCount;
    for (GLuint k : mesh.indices) *idx++ = base + k;
    b.vertexCount += mesh.vertices.size();
    b.indexCount += mesh.indices.size();
}

// One vertex of a sphere of centre and radius c[0..3]: the unit mesh vertex scaled and moved.
static void placeSphereVertex(StreamVertex& out, const LodMesh::Vertex& u, const float* c,
                              const uint8_t* colour) {
    out.position[0] = c[0] + c[3] * u.x;
    out.position[1] = c[1] + c[3] * u.y;
    out.position[2] = c[2] + c[3] * u.z;
    out.normal[0] = u.nx;
    out.normal[1] = u.ny;
    out.normal[2] = u.nz;
    std::memcpy(out.colour, colour, 4);
}

// The faces of `mesh` whose bits are set, each vertex written once by
// place(StreamVertex&, const LodMesh::Vertex&), at the end of the block (with room made).
template <class Place>
static void appendFaces(StreamBlock& b, const LodMesh& mesh, const uint64_t* visible, Place place) {
    if (b.vertexSlot.size() < mesh.vertices.size()) b.vertexSlot.resize(mesh.vertices.size());
    int* slot = b.vertexSlot.data();
    std::fill(slot, slot + mesh.vertices.size(), -1);
    // Counts and pointers in locals: the stores into the block may not alias them.
    StreamVertex* out = b.vertices.data();
    GLuint* idx = b.indices.data() + b.indexCount;
    int vertexCount = (int)b.vertexCount;
    const GLuint* indices = mesh.indices.data();
    const LodMesh::Vertex* vertices = mesh.vertices.data();
    const size_t faces = mesh.indices.size() / 3;
    for (size_t w = 0; w * 64 < faces; ++w) {
        for (uint64_t bits = visible[w]; bits; bits &= bits - 1) {
            const size_t f = 64 * w + (size_t)__builtin_ctzll(bits);
            for (int k = 0; k < 3; ++k) {
                const GLuint v = indices[3 * f + k];
                if (slot[v] < 0) {
                    place(out[vertexCount], vertices[v]);
                    slot[v] = vertexCount++;
                }
                *idx++ = (GLuint)slot[v];
            }
        }
    }
    b.vertexCount = (size_t)vertexCount;
    b.indexCount = (size_t)(idx - b.indices.data());
}

// Whether any bit of `words` words is set, and whether all `faces` are.
static void maskCoverage(const uint64_t* mask, int faces, bool& any, bool& all) {
    any = false;
    all = true;
    for (int w = 0; w < (faces + 63) / 64; ++w) {
        const int bits = std::min(64, faces - 64 * w);
        const uint64_t full = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
        any = any || mask[w] != 0;
        all = all && mask[w] == full;
    }
}

// Depth differences within this of a sphere's nearest point may not hide it: a few steps of
// the depth buffer and float rounding.
static float depthMargin(const ViewVolume& v, float w) {
    return 4.0f * v.depthStep * w * w + 1e-4f * w;
}

// Eye x, y and depth of p.
static void eyePoint(const ViewVolume& v, const float* p, float e[3]) {
    for (int k = 0; k < 3; ++k)
        e[k] = v.eyeRows[k][0] * p[0] + v.eyeRows[k][1] * p[1] + v.eyeRows[k][2] * p[2] +
               v.eyeRows[k][3];
}

// The disc (window x, y, radius, depth) by which sphere c, with eye point e (eyePoint), is
// entered into the grid as an occluder; radius -1 when it is none.
static void occluderDisc(const ViewVolume& v, const float* c, const float* e, float inscribed,
                         float out[4]) {
    out[2] = -1.0f;
    const float w = e[2], R = v.eyeScale * c[3];
    const float margin = depthMargin(v, w);
    // Wholly between the planes: nothing of its front is clipped.
    if (!(w - R > v.nearDepth + margin) || !(w + margin < v.farDepth)) return;
    // The disc through the centre across the view axis lies in the mesh's inscribed ball and
    // projects to a circle; along every ray through it the mesh's front is at depth w or nearer.
    const float pixels = v.eyeScale * c[3] * inscribed * std::min(v.focal[0], v.focal[1]) / w;
    out[0] = v.axis[0] + v.focal[0] * e[0] / w;
    out[1] = v.axis[1] + v.focal[1] * e[1] / w;
    out[2] = pixels * (1.0f - 1e-4f) - 0.05f;
    out[3] = w;
}

// The window disc (x, y, radius) that sphere c, with eye point e, may cover, and the depth
// nearer than which the grid must cover it all to hide the sphere; radius -1 when it cannot
// be hidden.
static void hideTest(const ViewVolume& v, const float* c, const float* e, float out[4]) {
    out[2] = -1.0f;
    const float w = e[2], R = v.eyeScale * c[3];
    const float margin = depthMargin(v, w);
    if (!(w - R > v.nearDepth + margin)) return;
    // The outline seen from the eye is a circle of angular radius a = asin(R / D) about the
    // centre's direction at angle t off the view axis; on the window it stays within
    // f (tan(t + a) - tan t) of the projected centre.
    const float rho = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    const float D = std::sqrt(rho * rho + w * w);
    const float tanT = rho / w, sinA = R / D;
    const float tanA = sinA / std::sqrt(std::max(1e-12f, 1.0f - sinA * sinA));
    const float denominator = 1.0f - tanT * tanA;
    if (!(denominator > 1e-3f)) return;
    const float spread = (tanT + tanA) / denominator - tanT;
    out[0] = v.axis[0] + v.focal[0] * e[0] / w;
    out[1] = v.axis[1] + v.focal[1] * e[1] / w;
    out[2] = std::max(v.focal[0], v.focal[1]) * spread * (1.0f + 1e-4f) + 0.25f;
    out[3] = w - R - margin;
}

// Whether the largest sphere at the nearest corner of the box of the centres would cover
// more than a few pixel centres as an occluder.
static bool spheresCanCover(const ViewVolume& v, const float* low, const float* high,
                            float maxRadius) {
    if (!(maxRadius > 0.0f)) return false;
    float nearest = INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1],
                            corner & 4 ? high[2] : low[2]};
        float e[3];
        eyePoint(v, p, e);
        nearest = std::min(nearest, e[2]);
    }
    const float R = v.eyeScale * maxRadius;
    if (!(nearest - R > v.nearDepth)) return true;
    return R * std::min(v.focal[0], v.focal[1]) / (nearest - R) > 1.5f;
}

// Whether the largest sphere at the nearest corner of the box of the centres (clip w is least at
// a corner) takes the coarsest level, and so every sphere does.
static bool allCoarsest(const ViewVolume& v, const LodSet& levels, const float* low,
                        const float* high, float maxRadius) {
    const int count = (int)levels.outlineFactors.size();
    if (count <= 1) return false;
    float nearest = INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1],
                            corner & 4 ? high[2] : low[2]};
        nearest = std::min(nearest, v.wRow[0] * p[0] + v.wRow[1] * p[1] + v.wRow[2] * p[2] + v.wRow[3]);
    }
    if (!(nearest > 1e-6f)) return false;
    return chooseLevelByFactor(levels.outlineFactors.data(), count,
                               maxRadius * v.pixelsPerUnit / nearest) == count - 1;
}

// GL's view for leaving out faces that contain no pixel centre; false when GL's state may make
// fragments elsewhere (polygonsSampledAtPixelCentres) or nothing may be left out.
static bool uncoveredTestView(PatchView& view) {
    if (!polygonsSampledAtPixelCentres()) return false;
    view = currentPatchView();
    return view.valid && view.snapPixels > 0.0;
}

void SceneCache::drawSpheres(const Molecule& m, const PrimitiveMesh& fullSphere, float radius,
                             bool levelOfDetail) {
    if (!m.atoms || m.atomCount <= 0 || !meshDrawable(fullSphere)) return;
    CacheKey key;
    key.add(revision_).add(m.atoms).add(m.atomCount).add((double)radius).add(&fullSphere)
        .add(fullSphere.faceCount).add(fullSphere.vertexCount);
    SphereSet& s = spheres[radius > 0.0f ? 1 : 0];
    ensureLevels(sphereLevels, fullSphere, 0);
    if (!s.built || s.key != key) buildSpheres(m, radius, key);

    // Back faces are left out on every cached paint: GL culls them anyway. The level of
    // detail, the view-volume test and the hidden faces only when asked.
    const ViewVolume volume = currentViewVolume();
    const bool lod = levelOfDetail && volume.valid;
    const int levelCount = (int)sphereLevels.levels.size();
    const size_t n = (size_t)m.atomCount;
    // With the level of detail, spheres that others certainly hide are left out: a first pass
    // chooses the levels and enters each sphere as an occluder, the second draws.
    const bool occlude = lod && volume.occlusion && spheresCanCover(volume, s.boxLow, s.boxHigh, s.maxRadius);
    bool hideTests = false;
    if (occlude) {
        if (s.levels.size() != n) {
            s.levels.resize(n);
            s.hideTests.resize(n * 4);
            s.discs.resize(n * 4);
        }
        occlusion.reset(volume);
        // Levels, occluder discs and hide tests, sphere by sphere; each chunk also adds up the
        // work its discs make per row of tiles, for cutting the grid into even bands.
        const int parts = drawParts(n);
        const int tiles = occlusion.tileRows();
        const int levelChunks = parts > 1 ? 4 * parts : 1;
        if (rowWork.size() < (size_t)levelChunks * tiles) rowWork.resize((size_t)levelChunks * tiles);
        std::fill(rowWork.begin(), rowWork.begin() + (size_t)levelChunks * tiles, 0.0f);
        runChunks(n, levelChunks, [&](int chunk) {
            float* work = &rowWork[(size_t)chunk * tiles];
            const float tileSide = (float)(OcclusionGrid::kCell * OcclusionGrid::kTile);
            for (size_t i = n * chunk / levelChunks; i < n * (chunk + 1) / levelChunks; ++i) {
                const float* c = &s.centreRadius[i * 4];
                s.levels[i] = -1;
                s.discs[i * 4 + 2] = -1.0f;
                if (!sphereVisible(volume, c, c[3])) continue;
                const int level = chooseLevelByFactor(sphereLevels.outlineFactors.data(),
                                                      levelCount, projectedRadius(volume, c, c[3]));
                // Every face inside neighbours (the mask applies away from the near plane): not
                // drawn, and the neighbours occlude for it.
                if (s.faceWords[level] > 0) {
                    const float* np = volume.planes[4];
                    const float toNear = np[0] * c[0] + np[1] * c[1] + np[2] * c[2] + np[3];
                    const uint64_t* inside = &s.faceMasks[level][i * s.faceWords[level]];
                    bool none = toNear > c[3] + 2.0f * s.maxRadius + 0.1f;
                    for (int w = 0; none && w < s.faceWords[level]; ++w) none = inside[w] == 0;
                    if (none) continue;
                }
                s.levels[i] = (int8_t)level;
                float e[3];
                eyePoint(volume, c, e);
                float* d = &s.discs[i * 4];
                occluderDisc(volume, c, e, sphereLevels.inscribed[level], d);
                hideTest(volume, c, e, &s.hideTests[i * 4]);
                if (d[2] > 0.0f && tiles > 0) {
                    const float row = d[1] / tileSide;
                    const int T = row >= 0.0f ? (row < (float)tiles ? (int)row : tiles - 1) : 0;
                    work[T] += std::min(d[2], 1e4f) * std::min(d[2], 1e4f) + 4.0f;
                }
            }
        });
        // The discs entered band by band of tile rows, each band by one thread: a cell takes
        // the least depth of the discs over it, whatever their order. The bands are cut for
        // about even work.
        const int bands = parts > 1 ? std::min(2 * parts, std::max(1, tiles)) : 1;
        int cut[2 * kMaxDrawThreads + 1];
        cut[0] = 0;
        cut[bands] = tiles;
        if (bands > 1) {
            for (int T = 0; T < tiles; ++T)
                for (int k = 1; k < levelChunks; ++k) rowWork[T] += rowWork[(size_t)k * tiles + T];
            double total = 0.0;
            for (int T = 0; T < tiles; ++T) total += rowWork[T];
            double sum = 0.0;
            int b = 1;
            for (int T = 0; T < tiles && b < bands; ++T) {
                sum += rowWork[T];
                while (b < bands && sum >= total * b / bands) cut[b++] = T + 1;
            }
            while (b < bands) cut[b++] = tiles;
        }
        long long coveredPerBand[2 * kMaxDrawThreads] = {};
        runChunks(n, bands, [&](int band) {
            const int t0 = cut[band], t1 = cut[band + 1];
            const int row0 = t0 * OcclusionGrid::kTile, row1 = t1 * OcclusionGrid::kTile;
            long long covered = 0;
            const float* d = s.discs.data();
            if (t0 < t1)
                for (size_t i = 0; i < n; ++i, d += 4)
                    if (d[2] > 0.0f && d[1] + d[2] + 1.0f >= (float)row0 &&
                        d[1] - d[2] - 1.0f <= (float)row1)
                        covered += occlusion.coverRows(d[0], d[1], d[2], d[3], row0, row1);
            occlusion.finishTiles(t0, t1);
            coveredPerBand[band] = covered;
        });
        long long covered = 0;
        for (long long c : coveredPerBand) covered += c;
        // Spheres that cover a few pixel centres each seldom hide one another: no tests then.
        hideTests = covered >= 4ll * m.atomCount;
    }
    // When every sphere takes the coarsest level, writing its few faces is cheaper than GL
    // reading them from another core's cache: then the calling thread writes, in larger blocks,
    // unless there are hide tests or pixel-centre tests to share out.
    PatchView centres;
    const bool byCentres = lod && leaveOutUncovered_ && uncoveredTestView(centres);
    const bool threads = hideTests || byCentres ||
                         !(lod && allCoarsest(volume, sphereLevels, s.boxLow, s.boxHigh, s.maxRadius));
    streamBlocks(n, threads, byCentres ? &centres : nullptr,
                 [&](StreamBlock& out, size_t begin, size_t end) {
        writeSpheres(out, s, volume, lod, occlude, hideTests, begin, end);
    });
    // What the per-atom drawing leaves: the last atom's colour and the normal (0, 0, 1).
    const uint8_t* last = &s.colours[(size_t)(m.atomCount - 1) * 4];
    glColor3ub(last[0], last[1], last[2]);
    glNormal3f(0.0f, 0.0f, 1.0f);
}

void SceneCache::writeSpheres(StreamBlock& out, const SphereSet& s, const ViewVolume& volume,
                              bool lod, bool occlude, bool hideTests, size_t begin,
                              size_t end) const {
    const int levelCount = (int)sphereLevels.levels.size();
    for (size_t i = begin; i < end; ++i) {
        const float* c = &s.centreRadius[i * 4];
        const float r = c[3];
        int level = 0;
        if (occlude) {
            level = s.levels[i];
            if (level < 0) continue;
            const float* t = &s.hideTests[i * 4];
            if (hideTests && t[2] >= 0.0f && occlusion.hidden(t[0], t[1], t[2], t[3])) continue;
        } else if (lod) {
            if (!sphereVisible(volume, c, r)) continue;
            level = chooseLevelByFactor(sphereLevels.outlineFactors.data(), levelCount,
                                        projectedRadius(volume, c, r));
        }
        const LodMesh& mesh = sphereLevels.levels[level];
        const size_t nv = mesh.vertices.size(), ni = mesh.indices.size();
        makeRoom(out, nv, ni);
        const uint8_t* col = &s.colours[i * 4];
        // The record copied: the block stores may not alias it.
        float centre[4];
        std::memcpy(centre, c, sizeof centre);
        const int faces = (int)(ni / 3);
        if ((volume.culling || lod) && faces <= kMaxMaskedFaces) {
            uint64_t visible[kMaxMaskedFaces / 64];
            sphereFrontFaces(volume, mesh, c, visible);
            // Faces inside neighbours are left out too, unless the near plane may cut into
            // the neighbours that hide them.
            if (lod && s.faceWords[level] > 0) {
                const float* np = volume.planes[4];
                const float toNear = np[0] * c[0] + np[1] * c[1] + np[2] * c[2] + np[3];
                if (toNear > r + 2.0f * s.maxRadius + 0.1f) {
                    const uint64_t* inside = &s.faceMasks[level][i * s.faceWords[level]];
                    for (int w = 0; w < s.faceWords[level]; ++w) visible[w] &= inside[w];
                }
            }
            bool any, all;
            maskCoverage(visible, faces, any, all);
            if (!any) continue;
            if (!all) {
                appendFaces(out, mesh, visible,
                            [centre, col](StreamVertex& v, const LodMesh::Vertex& u) {
                                placeSphereVertex(v, u, centre, col);
                            });
                continue;
            }
        }
        StreamVertex* v = &out.vertices[out.vertexCount];
        for (const LodMesh::Vertex& u : mesh.vertices) placeSphereVertex(*v++, u, centre, col);
        appendMeshIndices(out, mesh);
    }
}

void SceneCache::drawCapsules(const Molecule& m, const PrimitiveMesh& fullCapsule, bool tubes,
                              bool levelOfDetail) {
    if (!m.atoms || !meshDrawable(fullCapsule)) return;
    if (tubes ? !m.residues : !m.bonds) return;
    CacheKey key;
    key.add(revision_).add(m.atoms).add(m.atomCount).add(tubes ? (const void*)m.residues
                                                              : (const void*)m.bonds)
        .add(tubes ? m.residueCount : m.bondCount).add(&fullCapsule).add(fullCapsule.faceCount);
    CapsuleSet& c = capsules[tubes ? 0 : 1];
    if (!c.built || c.key != key) buildCapsules(m, tubes, key);
    LodSet& levels = tubes ? tubeLevels : stickLevels;
    ensureLevels(levels, fullCapsule, tubes ? 1 : 2);
    const float r = tubes ? kTubeRadius : kStickRadius;

    const ViewVolume volume = currentViewVolume();
    const bool lod = levelOfDetail && volume.valid;
    const size_t count = c.frames.size() / 13;
    PatchView centres;
    const bool byCentres = lod && leaveOutUncovered_ && uncoveredTestView(centres);
    streamBlocks(count, true, byCentres ? &centres : nullptr,
                 [&](StreamBlock& out, size_t begin, size_t end) {
        writeCapsules(out, c, levels, volume, lod, r, begin, end);
    });
    if (count > 0) {
        const uint8_t* last = &c.colours[(count - 1) * 8 + 4];
        glColor3ub(last[0], last[1], last[2]);
    }
}

void SceneCache::writeCapsules(StreamBlock& out, const CapsuleSet& c, const LodSet& levels,
                               const ViewVolume& volume, bool lod, float r, size_t begin,
                               size_t end) const {
    const int levelCount = (int)levels.levels.size();
    for (size_t k = begin; k < end; ++k) {
        const float* f = &c.frames[k * 13];
        const float length = f[12];
        int level = 0;
        if (lod) {
            const float h = length / 2.0f;
            const float mid[3] = {f[0] + f[5] * h, f[1] + f[8] * h, f[2] + f[11] * h};
            if (!sphereVisible(volume, mid, h + r)) continue;
            level = chooseLevelByFactor(levels.outlineFactors.data(), levelCount,
                                        projectedRadius(volume, mid, r));
        }
        const LodMesh& mesh = levels.levels[level];
        const size_t nv = mesh.vertices.size(), ni = mesh.indices.size();
        makeRoom(out, nv, ni);
        const uint8_t* ends = &c.colours[k * 8];
        // The frame copied: the block stores may not alias it.
        float o[3], R[9];
        std::memcpy(o, f, sizeof o);
        std::memcpy(R, f + 3, sizeof R);
        auto place = [o, R, length, r, ends](StreamVertex& out, const LodMesh::Vertex& v) {
            // The mesh vertex on the capsule of radius r and this length, as in the
            // per-vertex drawing, then turned and placed.
            const float lx = r * v.x, ly = r * v.y;
            const float lz = v.part == 0 ? length * v.z
                                         : (v.part == 1 ? r * v.z : (length - r) + r * v.z);
            out.position[0] = o[0] + R[0] * lx + R[1] * ly + R[2] * lz;
            out.position[1] = o[1] + R[3] * lx + R[4] * ly + R[5] * lz;
            out.position[2] = o[2] + R[6] * lx + R[7] * ly + R[8] * lz;
            out.normal[0] = R[0] * v.nx + R[1] * v.ny + R[2] * v.nz;
            out.normal[1] = R[3] * v.nx + R[4] * v.ny + R[5] * v.nz;
            out.normal[2] = R[6] * v.nx + R[7] * v.ny + R[8] * v.nz;
            std::memcpy(out.colour, ends + 4 * v.end, 4);
        };
        const int faces = (int)(ni / 3);
        if (volume.culling && faces <= kMaxMaskedFaces) {
            uint64_t visible[kMaxMaskedFaces / 64];
            capsuleFrontFaces(volume, mesh, f, r, visible);
            bool any, all;
            maskCoverage(visible, faces, any, all);
            if (!any) continue;
            if (!all) {
                appendFaces(out, mesh, visible, place);
                continue;
            }
        }
        StreamVertex* v = &out.vertices[out.vertexCount];
        for (const LodMesh::Vertex& u : mesh.vertices) place(*v++, u);
        appendMeshIndices(out, mesh);
    }
}
