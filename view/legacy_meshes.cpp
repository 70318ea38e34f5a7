// The GL 1.1 path's spheres and capsules: each record placed on the CPU on the half of it that
// faces the eye, as coarse as its size on screen allows, and drawn from client arrays. A large
// set that covers the view many times over is drawn nearest first in slices, leaving out what
// the depth buffer read back shows wholly hidden.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "view/gl_layer.h"
#include "view/scene_layout.h"

// Flattens an indexed mesh into client arrays for glDrawElements. A capsule vertex used by faces
// of both ends becomes two stream vertices, so each can carry its own end's colour. Each face
// corner adds one index, so indices end up with 3 * faceCount entries.
void GlLayer::buildStreamMesh(const PrimitiveMesh& mesh, bool capsule, StreamMesh& out) {
    out = StreamMesh();
    out.capsule = capsule;
    // These five counts, with the capsule flag, are what streamMeshOf compares to find this mesh
    // again.
    out.counts[0] = mesh.vertexCount;
    out.counts[1] = mesh.faceCount;
    out.counts[2] = mesh.bodyVertexCount;
    out.counts[3] = mesh.topCapStart;
    out.counts[4] = mesh.lowerBodyVertexCount;
    // (vertex, end) -> stream vertex
    std::vector<int> slot(2 * (size_t)mesh.vertexCount, -1);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const MeshFace& face = mesh.faces[f];
        // Spheres have a single colour, so all their faces use end 0.
        const int end = capsule ? capsuleFaceEnd(mesh, face) : 0;
        for (int k = 0; k < 3; ++k) {
            const int v = face.vertexIndex[k];
            int& s = slot[2 * (size_t)v + end];
            if (s < 0) {
                // The new vertex's index is the number of vertices emitted so far, i.e.
                // positions.size() / 3.
                s = (int)(out.positions.size() / 3);
                const MeshVertex& mv = mesh.vertices[v];
                out.positions.insert(out.positions.end(), {(float)mv.x, (float)mv.y, (float)mv.z});
                // A unit sphere's positions are its normals.
                const Float3 n =
                    capsule ? mv.normal : Float3{(float)mv.x, (float)mv.y, (float)mv.z};
                out.normals.insert(out.normals.end(), {n.x, n.y, n.z});
                // Part 0 is the body, 1 the vertices before topCapStart, 2 the rest. With
                // bodyVertexCount 10 and topCapStart 20, vertex 5 gives 0, 15 gives 1 and 25 gives
                // 2.
                out.part.push_back(v < mesh.bodyVertexCount ? 0 : v < mesh.topCapStart ? 1 : 2);
                out.end.push_back((uint8_t)end);
            }
            out.indices.push_back((GLuint)s);
        }
    }
}

// Looks up a full mesh built earlier, matching it only by its five counts and the capsule flag at
// level 0; otherwise builds it once and keeps it.
const GlLayer::StreamMesh& GlLayer::streamMeshOf(const PrimitiveMesh& mesh, bool capsule) {
    const int counts[5] = {mesh.vertexCount, mesh.faceCount, mesh.bodyVertexCount,
                           mesh.topCapStart, mesh.lowerBodyVertexCount};
    for (const StreamMesh& s : streamMeshes_)
        if (s.level == 0 && s.capsule == capsule &&
            std::memcmp(s.counts, counts, sizeof counts) == 0)
            return s;
    streamMeshes_.emplace_back();
    buildStreamMesh(mesh, capsule, streamMeshes_.back());
    return streamMeshes_.back();
}

namespace {

// Builds a facing mesh: vertices with their shading normal in the canonical frame, faces
// wound counterclockwise seen from outside whatever order they are given in.
struct FacingBuilder {
    // The builder appends to the StreamMesh arrays it is given rather than owning them.
    std::vector<float>& positions;
    std::vector<float>& normals;
    std::vector<uint8_t>& part;
    std::vector<uint8_t>& end;
    std::vector<uint8_t>& rim;
    std::vector<GLuint>& indices;
    // Kept apart from positions because face() orients triangles by canonical shape while the
    // normals it compares with are shading normals.
    std::vector<float> shape;  // canonical position, for the winding

    // Appends one vertex to every array at once, so all arrays stay the same length; its index is
    // that common length minus one.
    GLuint vertex(const float p[3], const float n[3], const float canonical[3], int partOf,
                  int endOf, bool onRim) {
        positions.insert(positions.end(), p, p + 3);
        normals.insert(normals.end(), n, n + 3);
        shape.insert(shape.end(), canonical, canonical + 3);
        part.push_back((uint8_t)partOf);
        end.push_back((uint8_t)endOf);
        rim.push_back(onRim ? 1 : 0);
        return (GLuint)(part.size() - 1);
    }
    // Takes the geometric normal of the triangle from canonical positions and sums its dot
    // products with the three shading normals. A negative sum swaps b and c, so the triangle winds
    // counterclockwise seen from the side the normals face; a zero sum keeps the given order.
    void face(GLuint a, GLuint b, GLuint c) {
        const float* pa = &shape[3 * a];
        const float* pb = &shape[3 * b];
        const float* pc = &shape[3 * c];
        const float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const float w[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                            u[0] * w[1] - u[1] * w[0]};
        float out = 0;
        for (GLuint v : {a, b, c})
            for (int k = 0; k < 3; ++k) out += n[k] * normals[3 * v + k];
        indices.insert(indices.end(), {a, out >= 0 ? b : c, out >= 0 ? c : b});
    }
    // The hemisphere about +z of an end.
    void hemisphere(int rings, int sectors, int partOf, int endOf) {
        // The pole plus rings rings of sectors vertices each. With rings 2 and sectors 4 that is 9
        // vertices, and 4 fan triangles plus 8 quad triangles.
        const double pi = 3.14159265358979323846;
        const float pole[3] = {0, 0, 1};
        const GLuint top = vertex(pole, pole, pole, partOf, endOf, false);
        const GLuint first = top + 1;
        for (int k = 1; k <= rings; ++k) {
            const double theta = k * (pi / 2) / rings;
            for (int j = 0; j < sectors; ++j) {
                const double phi = 2 * pi * j / sectors;
                const float p[3] = {(float)(std::sin(theta) * std::cos(phi)),
                                    (float)(std::sin(theta) * std::sin(phi)),
                                    k == rings ? 0.0f : (float)std::cos(theta)};
                vertex(p, p, p, partOf, endOf, k == rings);
            }
        }
        // j % sectors closes each ring, so at(k, sectors) is column 0 again.
        const auto at = [&](int k, int j) { return first + (GLuint)((k - 1) * sectors + j % sectors); };
        // The fan from the pole to the first ring.
        for (int j = 0; j < sectors; ++j) face(top, at(1, j), at(1, j + 1));
        for (int k = 1; k < rings; ++k)
            for (int j = 0; j < sectors; ++j) {
                // Each quad between rings k and k + 1 becomes two triangles; face() fixes their
                // winding.
                face(at(k, j), at(k + 1, j), at(k + 1, j + 1));
                face(at(k, j), at(k + 1, j + 1), at(k, j + 1));
            }
    }
    // One band of the body's front half from t0 to t1 along it, in one end's colour.
    void band(int columns, float t0, float t1, int endOf) {
        // Two rows, at t0 and t1, of columns + 1 vertices each. They sweep psi from -pi/2 to pi/2,
        // the half circle with z = cos(psi) >= 0, which faces the eye once placed.
        const double pi = 3.14159265358979323846;
        const GLuint first = (GLuint)part.size();
        for (float t : {t0, t1})
            for (int c = 0; c <= columns; ++c) {
                const float psi = (float)(-pi / 2 + c * pi / columns);
                // The two outer columns are set exactly to sin ±1 and cos 0 and marked rim, so the
                // silhouette edge sits exactly on the side.
                const float sn = c == 0 ? -1.0f : c == columns ? 1.0f : std::sin(psi);
                const float cs = c == 0 || c == columns ? 0.0f : std::cos(psi);
                // Along the body the normal has no x part; x runs from t0 to t1 and is scaled by
                // the capsule's length in placeFacing.
                const float p[3] = {t, sn, cs}, n[3] = {0, sn, cs}, canonical[3] = {t, sn, cs};
                vertex(p, n, canonical, 0, endOf, c == 0 || c == columns);
            }
        const GLuint row = (GLuint)columns + 1;
        for (int c = 0; c < columns; ++c) {
            // a and b are neighbours in the t0 row, d and e the same columns in the t1 row. With
            // columns 4 there are 10 vertices and 8 triangles.
            const GLuint a = first + (GLuint)c, b = a + 1, d = a + row, e = d + 1;
            face(a, b, e);
            face(a, e, d);
        }
    }
};

}  // namespace

// Finds or builds the reduced mesh for a detail level above 0, keyed by level, capsule flag and
// exact split value. Spheres get one hemisphere; capsules get only the front half of the body,
// since their ends are drawn as separate spheres.
const GlLayer::StreamMesh& GlLayer::facingMeshOf(int level, bool capsule, float split) {
    for (const StreamMesh& s : streamMeshes_)
        if (s.level == level && s.capsule == capsule && s.split == split) return s;
    streamMeshes_.emplace_back();
    StreamMesh& out = streamMeshes_.back();
    out.capsule = capsule;
    out.level = level;
    out.split = split;
    const DetailLevel& d = detailLevels(capsule)[(size_t)level];
    // endRim holds a cosine and its matching sine, from outlineCosine of the ring count.
    // placeFacing uses them to tilt the normals of rim vertices, which lie exactly on the outline.
    out.endRim[0] = outlineCosine(d.rings, false);
    out.endRim[1] = std::sqrt(1.0f - out.endRim[0] * out.endRim[0]);
    // The body's rim pair comes from half the column count, because the band covers only half the
    // circle.
    out.bodyRim[0] = outlineCosine(d.columns / 2, true);
    out.bodyRim[1] = std::sqrt(1.0f - out.bodyRim[0] * out.bodyRim[0]);
    FacingBuilder b{out.positions, out.normals, out.part, out.end, out.rim, out.indices, {}};
    if (!capsule) {
        b.hemisphere(d.rings, d.sectors, 1, 0);
        return out;
    }
    // The body alone: the ends are drawn as spheres, once for all capsules that share them.
    if (split > 0.0f && split < 1.0f) {
        b.band(d.columns, 0.0f, split, 0);
        b.band(d.columns, split, 1.0f, 1);
    } else {
        // Otherwise one band covers the whole body: end 0's colour when split >= 1, end 1's when
        // split <= 0.
        b.band(d.columns, 0.0f, 1.0f, split >= 1.0f ? 0 : 1);
    }
    return out;
}

namespace {

// Sets with fewer primitives, or whose primitives' outlines add up to less than this many
// times the view's area, are drawn without looking for hidden ones: too few would be hidden
// to pay for reading the depth buffer back.
constexpr size_t kOcclusionMinimum = 2000;
// For an 800 x 600 viewport the outlines must add up to at least 960000 pixels before slicing is
// tried.
constexpr double kOcclusionCover = 2.0;

// The eye in model coordinates for a model-view matrix (GL column order).
template <class Eye>
void eyeInModel(const float m[16], bool orthographic, Eye& out) {
    // The inverse of the upper 3 x 3 block by cofactors (rows of the inverse in inv).
    const double a[3][3] = {{m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}};
    // If the determinant is zero, tiny or not finite, out.known is false and facing meshes are not
    // used.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    out.known = std::isfinite(det) && std::fabs(det) > 1e-30;
    if (!out.known) return;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices give each cofactor with its sign already built in, and taking it from
            // (c, r) transposes them; divided by det this is the inverse.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    // With perspective, the eye sits at -R^-1 t in the model. With orthographic projection there
    // is no point, only the direction R^-1 (0, 0, 1), normalised below and flagged by direction.
    const double v[3] = {orthographic ? 0.0 : -m[12], orthographic ? 0.0 : -m[13],
                         orthographic ? 1.0 : -m[14]};
    double len = 0;
    for (int r = 0; r < 3; ++r) {
        out.at[r] = (float)(inv[r][0] * v[0] + inv[r][1] * v[1] + inv[r][2] * v[2]);
        len += (double)out.at[r] * out.at[r];
    }
    out.direction = orthographic;
    if (orthographic) {
        len = std::sqrt(len);
        for (float& x : out.at) x = (float)(x / len);
    }
}

// An orthonormal frame (u, w, v) with v from the sphere's centre towards the eye; false when
// the eye is within the sphere (its half facing the eye then does not hide the rest).
template <class Eye>
bool facingFrame(const Eye& eye, const float c[3], float r, float u[3], float w[3], float v[3]) {
    // With perspective, d runs from the centre to the eye; with orthographic projection it is the
    // shared view direction for every sphere.
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = eye.direction ? eye.at[k] : eye.at[k] - c[k];
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The 0.1% margin also refuses an eye on the surface; this test applies only with perspective.
    if (!(len > 1.001f * r) && !eye.direction) return false;
    // Also false for a zero or NaN length, which would make v undefined.
    if (!(len > 0.0f)) return false;
    for (int k = 0; k < 3; ++k) v[k] = d[k] / len;
    // u: v crossed with the axis least along it.
    const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    // Exactly one axis is chosen, with ties going to x and then y. The axis least along v keeps
    // the cross product far from zero, so the division by ul below stays well defined.
    const float axis[3] = {ax <= ay && ax <= az ? 1.0f : 0.0f,
                           ay < ax && ay <= az ? 1.0f : 0.0f, az < ax && az < ay ? 1.0f : 0.0f};
    u[0] = v[1] * axis[2] - v[2] * axis[1];
    u[1] = v[2] * axis[0] - v[0] * axis[2];
    u[2] = v[0] * axis[1] - v[1] * axis[0];
    const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int k = 0; k < 3; ++k) u[k] /= ul;
    // w = v x u. Since u is perpendicular to v and both are unit vectors, (u, w, v) is
    // right-handed and orthonormal.
    w[0] = v[1] * u[2] - v[2] * u[1];
    w[1] = v[2] * u[0] - v[0] * u[2];
    w[2] = v[0] * u[1] - v[1] * u[0];
    return true;
}

}  // namespace

// Depth read-back is meaningful only when earlier draws have written nearer depths that later ones
// cannot pass. That needs depth testing with LESS or LEQUAL, depth writes on, a depth buffer,
// normal rendering rather than selection or feedback, no display list being compiled, and an
// increasing depth range.
bool GlLayer::occlusionUsable() const {
    GLint func = 0, list = 0, mode = 0, bits = 0;
    GLboolean writes = GL_FALSE;
    GLfloat range[2] = {0, 1};
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetIntegerv(GL_LIST_INDEX, &list);
    glGetIntegerv(GL_RENDER_MODE, &mode);
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    glGetFloatv(GL_DEPTH_RANGE, range);
    return glIsEnabled(GL_DEPTH_TEST) && (func == GL_LESS || func == GL_LEQUAL) && list == 0 &&
           mode == GL_RENDER && bits > 0 && writes && range[0] < range[1];
}

// The draw in slices, nearest first, as fractions of the set: after each slice the depth
// buffer is read back and the primitives of the next slice wholly behind it are left out.
const double GlLayer::kSliceEnds[4] = {0.15, 0.35, 0.6, 1.0};

bool GlLayer::planSlices(const float* ends, size_t stride, size_t n, bool capsules,
                         const ProjectedSize& projected, const GLint viewport[4],
                         const float* pixels) {
    // The default is one slice holding every primitive; it is reset on every call, so a plan never
    // carries over.
    slices_ = 1;
    if (n < kOcclusionMinimum || !occlusionUsable()) return false;
    // A primitive whose bounds the projection cannot tell is drawn in the first slices and
    // never left out.
    const double cover = windowBoundsOf(projected, ends, stride, n, capsules, pixels, bounds_);
    // When coverage is too small it returns true but keeps one slice. bounds_ now holds five
    // floats per primitive: the window rectangle in [0..3] and a depth in [4].
    if (!(cover >= kOcclusionCover * (double)viewport[2] * (double)viewport[3])) return true;
    // Each slice is drawn in index order, which keeps neighbours together.
    depthSlices(&bounds_[4], 5, n, kSliceEnds, 4, sliceOf_, sliceOrder_);
    slices_ = 4;
    return true;
}

void GlLayer::sliceSurvivors(int slice, size_t n, bool capsules, const GLint viewport[4],
                             std::vector<uint32_t>& out) {
    out.clear();
    // With one slice every index passes through untested.
    if (slices_ == 1) {
        for (size_t i = 0; i < n; ++i) out.push_back((uint32_t)i);
        return;
    }
    // The read-back happens just before each later slice, so it holds everything drawn in the
    // slices before it. Slice 0 is never tested.
    if (slice > 0) readDepthTiles(viewport);
    for (size_t i = 0; i < n; ++i) {
        if (sliceOf_[i] != slice) continue;
        if (slice > 0 && hiddenBehindDepth(&bounds_[5 * i], capsules))
            ++hiddenSkipped_;
        else
            out.push_back((uint32_t)i);
    }
}

bool GlLayer::hiddenBehindDepth(const float* b, bool capsule) const {
    // Unknown window bounds or hiding turned off mean the primitive is always drawn.
    if (!hiding_ || !windowBoundsKnown(b)) return false;
    if (capsule) return depthTiles_.hidden(b, b[4]);
    // A sphere's bounds are treated as a square: the disc has its centre at the middle and a
    // radius of half the width, compared against the depth in b[4].
    return depthTiles_.hiddenDisc(0.5f * (b[0] + b[2]), 0.5f * (b[1] + b[3]), 0.5f * (b[2] - b[0]),
                                  b[4]);
}

void GlLayer::readDepthTiles(const GLint viewport[4]) {
    if (!hiding_) return;
    // A negative viewport size is clamped to 0 rather than wrapping to a huge size_t.
    const size_t w = (size_t)std::max(viewport[2], 0), h = (size_t)std::max(viewport[3], 0);
    depthScratch_.resize(w * h);
    // The pack state is saved and restored so that the read rows come back tightly packed floats,
    // one per pixel, whatever the caller had set.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(viewport[0], viewport[1], (GLsizei)w, (GLsizei)h, GL_DEPTH_COMPONENT, GL_FLOAT,
                 depthScratch_.data());
    glPopClientAttrib();
    depthTiles_.build(depthScratch_.data(), (int)w, (int)h);
}

void GlLayer::drawImpostorMeshes(const ImpostorSet& set, const PrimitiveMesh& mesh) {
    // The empty check also keeps the read of the last record's colour at the end in range.
    if (set.size() == 0 || !meshDrawable(mesh)) return;
    GLfloat modelView[16];
    GLint viewport[4];
    const ProjectedSize projected = currentProjection(modelView, viewport);
    const size_t n = set.size();
    const bool capsules = set.capsules;
    EyeInModel eye;
    eyeInModel(modelView, projected.orthographic(), eye);
    // The split is taken from the first record. Only capsules with this same split can get a
    // facing mesh, since that mesh is built for one split.
    const float split = set.ends[7];
    // Per primitive: its level and projected radius.
    levelOf_.resize(n);
    pixelsOf_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const float* e = &set.ends[8 * i];
        float pixels = projected.sphereRadius(e, e[3]);
        // A capsule's size on screen is the larger of its two end spheres.
        if (capsules) pixels = std::max(pixels, projected.sphereRadius(e + 4, e[3]));
        pixelsOf_[i] = pixels;
        float u[3], w[3], v[3];
        // A facing level needs the eye known and outside every end sphere; otherwise level 0 draws
        // the full mesh.
        const bool faces = eye.known && facingFrame(eye, e, e[3], u, w, v) &&
                           (!capsules || (e[7] == split && facingFrame(eye, e + 4, e[3], u, w, v)));
        levelOf_[i] = (uint8_t)(faces ? detailLevelFor(capsules, pixels) : 0);
    }
    planSlices(set.ends.data(), 8, n, capsules, projected, viewport, pixelsOf_.data());
    const std::vector<DetailLevel>& levels = detailLevels(capsules);
    const size_t levelCount = levels.size();
    const bool twoBands = split > 0.0f && split < 1.0f;
    byLevel_.resize(levelCount);
    detailUse_.assign(levelCount, 0);
    detailTriangles_.assign(levelCount, 0);
    // Level 0 is the full mesh, so its count is the source mesh's own face count.
    detailTriangles_[0] = mesh.faceCount;
    for (size_t l = 1; l < levelCount; ++l)
        detailTriangles_[l] = levels[l].triangles(capsules, twoBands);
    hiddenSkipped_ = 0;
    lastTriangles_ = 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int slice = 0; slice < slices_; ++slice) {
        // byLevel_ is refilled per slice and holds only this slice's survivors, which
        // drawCapsuleEnds reads just after.
        sliceSurvivors(slice, n, capsules, viewport, survivors_);
        for (auto& list : byLevel_) list.clear();
        for (uint32_t i : survivors_) byLevel_[levelOf_[i]].push_back(i);
        for (size_t l = 0; l < levelCount; ++l) {
            const std::vector<uint32_t>& which = byLevel_[l];
            detailUse_[l] += which.size();
            if (which.empty()) continue;
            const StreamMesh& sm =
                l == 0 ? streamMeshOf(mesh, capsules) : facingMeshOf((int)l, capsules, split);
            drawPlaced(set, sm, which, eye);
        }
        // The ends go into this slice's depth before the next slice reads it back.
        if (capsules) drawCapsuleEnds(set, projected, eye);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // What the per-vertex drawing leaves current after its last primitive.
    const uint8_t* c = &set.colours[8 * (n - 1) + (capsules ? 4 : 0)];
    glColor3ub(c[0], c[1], c[2]);
    if (!capsules) glNormal3f(0.0f, 0.0f, 1.0f);
}

void GlLayer::drawCapsuleEnds(const ImpostorSet& set, const ProjectedSize& projected,
                              const EyeInModel& eye) {
    // The ends of the capsules just drawn with a facing body, each position, radius and colour
    // once.
    std::vector<CapsuleEnd>& ends = endScratch_;
    ends.clear();
    for (size_t l = 1; l < byLevel_.size(); ++l)
        for (uint32_t i : byLevel_[l]) {
            const float* e = &set.ends[8 * i];
            const uint8_t* c = &set.colours[8 * i];
            for (int k = 0; k < 2; ++k) {
                CapsuleEnd end;
                std::memcpy(end.p, e + 4 * k, 3 * sizeof(float));
                end.p[3] = e[3];
                std::memcpy(end.colour, c + 4 * k, 4);
                ends.push_back(end);
            }
        }
    if (ends.empty()) return;
    std::sort(ends.begin(), ends.end());
    // Sorting then unique keeps one sphere for each distinct position, radius and colour, so a
    // point shared by bonds is drawn once.
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    endSet_.clear();
    endSet_.capsules = false;
    const size_t levelCount = detailLevels(false).size();
    endLevels_.resize(levelCount);
    for (auto& list : endLevels_) list.clear();
    for (const CapsuleEnd& end : ends) {
        endLevels_[(size_t)detailLevelFor(false, projected.sphereRadius(end.p, end.p[3]))]
            .push_back((uint32_t)endSet_.size());
        // Each end becomes a sphere record with both ends at p and split 0, which matches
        // facingMeshOf(l, false, 0).
        endSet_.add(end.p, end.p, end.p[3], 0.0f, end.colour, end.colour);
    }
    // Only levels above 0 are drawn here.
    for (size_t l = 1; l < levelCount; ++l)
        if (!endLevels_[l].empty()) drawPlaced(endSet_, facingMeshOf((int)l, false, 0.0f), endLevels_[l], eye);
}

bool GlLayer::placeFacing(const StreamMesh& sm, const float* e, const uint8_t* c,
                          const EyeInModel& eye, float* pos, float* nrm, uint8_t* col) const {
    const float r = e[3];
    // Frames of the two ends' hemispheres (u, w, v: v towards the eye).
    float frames[2][3][3];
    // frames[0] is also the frame a sphere's hemisphere uses. Returning false leaves the slot for
    // the caller to clear.
    if (!facingFrame(eye, e, r, frames[0][0], frames[0][1], frames[0][2])) return false;
    if (sm.capsule && !facingFrame(eye, e + 4, r, frames[1][0], frames[1][1], frames[1][2]))
        return false;
    // The body's frame: x along it, z towards the eye across it, y = z x x.
    float x[3] = {0, 0, 0}, y[3] = {0, 0, 0}, z[3] = {0, 0, 0}, length = 0;
    if (sm.capsule) {
        for (int k = 0; k < 3; ++k) x[k] = e[4 + k] - e[k];
        length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        if (!(length > 0.0f)) return false;
        for (float& v : x) v /= length;
        float w[3];
        // The eye direction minus its part along the axis; normalised, it points across the body
        // towards the eye.
        for (int k = 0; k < 3; ++k) w[k] = eye.direction ? eye.at[k] : eye.at[k] - e[k];
        const float along = w[0] * x[0] + w[1] * x[1] + w[2] * x[2];
        for (int k = 0; k < 3; ++k) w[k] -= along * x[k];
        const float across = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // When seen almost exactly along the axis, any direction perpendicular to it serves as z,
        // found with the same least-axis cross product.
        if (across > 1e-6f * std::fabs(along)) {
            for (int k = 0; k < 3; ++k) z[k] = w[k] / across;
        } else {  // seen along its axis: the body is hidden behind the nearer end
            const int least = std::fabs(x[0]) <= std::fabs(x[1]) && std::fabs(x[0]) <= std::fabs(x[2])
                                  ? 0 : std::fabs(x[1]) <= std::fabs(x[2]) ? 1 : 2;
            float a[3] = {0, 0, 0};
            a[least] = 1.0f;
            z[0] = x[1] * a[2] - x[2] * a[1];
            z[1] = x[2] * a[0] - x[0] * a[2];
            z[2] = x[0] * a[1] - x[1] * a[0];
            const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
            for (float& v : z) v /= zl;
        }
        // y = z x x completes a right-handed frame, since x and z are perpendicular unit vectors.
        y[0] = z[1] * x[2] - z[2] * x[1];
        y[1] = z[2] * x[0] - z[0] * x[2];
        y[2] = z[0] * x[1] - z[1] * x[0];
    }
    const size_t nv = sm.part.size();
    for (size_t v = 0; v < nv; ++v) {
        const float* q = &sm.positions[3 * v];
        float n[3], p[3];
        if (sm.part[v] == 0) {
            // The body's rim normal becomes ±bodyRim[1] y + bodyRim[0] z, so it leans towards the
            // eye instead of lying flat in the silhouette.
            const float sn = sm.rim[v] ? q[1] * sm.bodyRim[1] : q[1];
            const float cs = sm.rim[v] ? sm.bodyRim[0] : q[2];
            for (int k = 0; k < 3; ++k) {
                n[k] = sn * y[k] + cs * z[k];
                // q[0] runs from 0 to 1 along the body, so the band reaches from end 0 at e to end
                // 1 at e + length x.
                p[k] = e[k] + q[0] * length * x[k] + r * (q[1] * y[k] + q[2] * z[k]);
            }
        } else {
            // Part 1 is end 0's hemisphere and any sphere's; every other non-body part is end 1's.
            const float* centre = sm.part[v] == 1 ? e : e + 4;
            const float(*f)[3] = frames[sm.part[v] == 1 ? 0 : 1];
            const float s = sm.rim[v] ? sm.endRim[1] : 1.0f, t = sm.rim[v] ? sm.endRim[0] : q[2];
            for (int k = 0; k < 3; ++k) {
                p[k] = centre[k] + r * (q[0] * f[0][k] + q[1] * f[1][k] + q[2] * f[2][k]);
                // On the rim the normal is endRim[1] times the in-plane direction plus endRim[0]
                // towards the eye; elsewhere it equals the unit position.
                n[k] = s * (q[0] * f[0][k] + q[1] * f[1][k]) + t * f[2][k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            *pos++ = p[k];
            *nrm++ = n[k];
        }
        // end[v] picks the vertex's own end colour out of the record's two four-byte colours.
        std::memcpy(col, c + 4 * sm.end[v], 4);
        col += 4;
    }
    return true;
}

void GlLayer::drawPlaced(const ImpostorSet& set, const StreamMesh& sm,
                         const std::vector<uint32_t>& which, const EyeInModel& eye) {
    const size_t nv = sm.positions.size() / 3, ni = sm.indices.size();
    if (nv == 0 || ni == 0) return;
    // Primitives a draw, so that the scratch arrays stay small for any structure.
    const size_t chunk = std::max<size_t>(1, 65536 / nv);
    const size_t n = which.size();
    // The scratch arrays only grow. Position and colour slots for one draw are reused by the next.
    if (scratchPositions_.size() < 3 * nv * chunk) {
        scratchPositions_.resize(3 * nv * chunk);
        scratchNormals_.resize(3 * nv * chunk);
        scratchColours_.resize(4 * nv * chunk);
    }
    // The index block is built as chunk copies of the mesh indices, copy p offset by p * nv. It is
    // rebuilt only when the mesh or the chunk size changes; mesh identity is judged by address.
    if (scratchIndicesFor_ != &sm || scratchIndices_.size() != ni * chunk) {
        scratchIndices_.resize(ni * chunk);
        for (size_t p = 0; p < chunk; ++p)
            for (size_t k = 0; k < ni; ++k)
                scratchIndices_[p * ni + k] = (GLuint)(p * nv) + sm.indices[k];
        scratchIndicesFor_ = &sm;
    }
    glVertexPointer(3, GL_FLOAT, 0, scratchPositions_.data());
    glNormalPointer(GL_FLOAT, 0, scratchNormals_.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, scratchColours_.data());
    for (size_t first = 0; first < n; first += chunk) {
        const size_t count = std::min(chunk, n - first);
        float* pos = scratchPositions_.data();
        float* nrm = scratchNormals_.data();
        uint8_t* col = scratchColours_.data();
        // On to the next primitive's slot; a primitive left out has its slot made degenerate.
        auto nextSlot = [&](bool leftOut) {
            if (leftOut) {
                // Zeroed positions collapse every triangle of the slot to one point, so nothing is
                // rasterised. The slot's colours are left as they were.
                std::memset(pos, 0, 3 * nv * sizeof(float));
                std::memset(nrm, 0, 3 * nv * sizeof(float));
            }
            pos += 3 * nv;
            nrm += 3 * nv;
            col += 4 * nv;
        };
        for (size_t w = first; w < first + count; ++w) {
            const size_t i = which[w];
            const float* e = &set.ends[8 * i];
            const uint8_t* c = &set.colours[8 * i];
            if (sm.level > 0) {
                // The level was chosen where the primitive can face the eye.
                nextSlot(!placeFacing(sm, e, c, eye, pos, nrm, col));
                continue;
            }
            // A level-0 sphere is the unit sphere scaled by r about the centre, with normals equal
            // to the unit positions.
            if (!set.capsules) {
                const float r = e[3];
                for (size_t v = 0; v < nv; ++v) {
                    const float* u = &sm.positions[3 * v];
                    for (int k = 0; k < 3; ++k) {
                        *pos++ = e[k] + r * u[k];
                        *nrm++ = u[k];
                    }
                    std::memcpy(col, c, 4);
                    col += 4;
                }
                continue;
            }
            CapsulePlacement place;
            // placeCapsule gives an origin, a length and a matrix whose columns m[0..2], m[4..6]
            // and m[8..10] take the local axes into the model.
            if (!placeCapsule(Vec3{e[0], e[1], e[2]}, Vec3{e[4], e[5], e[6]}, place)) {
                // Coincident ends: the records never hold such capsules; draw nothing.
                nextSlot(true);
                continue;
            }
            const float r = e[3], len = place.length;
            const float* m = place.matrix;
            for (size_t v = 0; v < nv; ++v) {
                const float* u = &sm.positions[3 * v];
                const float* un = &sm.normals[3 * v];
                float local[3] = {r * u[0], r * u[1], 0.0f};
                // Body z is scaled by the length, cap part 1 sits at the origin and part 2 is
                // moved out by len - r. For example, len 5 and r 1 put part 2's z = 1 at 5.
                local[2] = sm.part[v] == 0 ? len * u[2] : sm.part[v] == 1 ? r * u[2]
                                                                           : (len - r) + r * u[2];
                for (int k = 0; k < 3; ++k) {
                    *pos++ = place.origin[k] + m[k] * local[0] + m[4 + k] * local[1] +
                             m[8 + k] * local[2];
                    *nrm++ = m[k] * un[0] + m[4 + k] * un[1] + m[8 + k] * un[2];
                }
                std::memcpy(col, c + 4 * sm.end[v], 4);
                col += 4;
            }
        }
        glDrawElements(GL_TRIANGLES, (GLsizei)(ni * count), GL_UNSIGNED_INT,
                       scratchIndices_.data());
        // The count includes the degenerate triangles of slots left out.
        lastTriangles_ += ni / 3 * count;
    }
}
