// Vertex-array meshes with the faces GL would discard left out.
#include "view/mesh_arrays.h"

#include "surface/molecular_surface.h"
#include "view/input_rules.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "surface/parallel.h"
#include "view/draw_team.h"

namespace {

constexpr int kPatchFaces = 64;

// How far a face's corners may lie from where GL rasterises them, in pixels, besides the float
// rounding worked out per paint: this many times the rasteriser's snap to its subpixel grid
// (1 / 512 when it rounds to 8 bits as llvmpipe does, twice that if it truncated), so four
// times the worse.
constexpr double kCoverSnaps = 8.0;
// Relative rounding of one float operation, with room for the handful in GL's float vertex
// transform and viewport mapping (and our own float store), twice over.
constexpr double kFloatRounding = 16.0 / 16777216.0;
// Pixel centres tested one by one; a face whose grown box holds more is drawn.
constexpr int kMaxCentres = 8;
// Patches a thread takes at least when the per-paint tests are spread over threads.
constexpr size_t kBlockPatches = 128;
constexpr int kMaxBlocks = 64;
// With a draw team: patches a block of the face tests holds when the blocks are drawn while
// later ones are tested, and the most blocks. Meshes of fewer patches are tested whole and
// drawn in one call.
constexpr size_t kPipePatches = 256;
constexpr int kMaxPipeBlocks = 256;
constexpr size_t kPipeMinPatches = 4 * kPipePatches;
// Vertices a thread projects at a time.
constexpr int64_t kProjectChunk = 32768;

int floorToInt(double t) {
    const int k = (int)t;
    return k - (t < (double)k);
}

// mayCoverPixelCentre for corners within the range of int, margin m >= 0.
inline bool coversCentre(const float a[2], const float b[2], const float c[2], double m) {
    // No whole number in [lo, hi] when the floor of hi is below lo.
    const double loX = (double)std::min({a[0], b[0], c[0]}) - (m + 0.5);
    const double hiX = (double)std::max({a[0], b[0], c[0]}) + (m - 0.5);
    const int i1 = floorToInt(hiX);
    if (i1 < loX) return false;
    const double loY = (double)std::min({a[1], b[1], c[1]}) - (m + 0.5);
    const double hiY = (double)std::max({a[1], b[1], c[1]}) + (m - 0.5);
    const int j1 = floorToInt(hiY);
    if (j1 < loY) return false;
    const int i0 = -floorToInt(-loX), j0 = -floorToInt(-loY);
    const int nx = i1 - i0 + 1, ny = j1 - j0 + 1;
    if (nx > kMaxCentres || ny > kMaxCentres || nx * ny > kMaxCentres) return true;
    const double twiceArea = ((double)b[0] - a[0]) * ((double)c[1] - a[1]) -
                             ((double)b[1] - a[1]) * ((double)c[0] - a[0]);
    if (!(twiceArea != 0.0)) return true;  // a line or a point: either side may be inside
    const double s = twiceArea > 0.0 ? 1.0 : -1.0;
    // Edge p -> q: s (q - p) x (centre - p) + m |q - p| < 0 where the centre lies more than m
    // outside its line, and so more than m from the face. As A x + B y + C of the centre.
    const float* corner[4] = {a, b, c, a};
    double A[3], B[3], C[3];
    for (int k = 0; k < 3; ++k) {
        const float* p = corner[k];
        const float* q = corner[k + 1];
        const double ex = s * ((double)q[0] - p[0]), ey = s * ((double)q[1] - p[1]);
        A[k] = -ey;
        B[k] = ex;
        C[k] = ey * p[0] - ex * p[1] + m * std::sqrt(ex * ex + ey * ey);
    }
    bool near = false;
    for (int j = j0; j <= j1; ++j) {
        const double y = j + 0.5;
        const double r0 = B[0] * y + C[0], r1 = B[1] * y + C[1], r2 = B[2] * y + C[2];
        for (int i = i0; i <= i1; ++i) {
            const double x = i + 0.5;
            near |= std::min({A[0] * x + r0, A[1] * x + r1, A[2] * x + r2}) >= 0.0;
        }
    }
    return near;
}

void normalisePlane(double p[4]) {
    const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (len > 0.0)
        for (int k = 0; k < 4; ++k) p[k] /= len;
}

double det3(double a, double b, double c, double d, double e, double f, double g, double h,
            double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

}  // namespace

double subpixelSnap(int subpixelBits) {
    // Finer grids are not counted finer than 8 bits.
    if (subpixelBits < 4) return 0.0;
    return std::ldexp(1.0, -(std::min(subpixelBits, 8) + 1));
}

PatchView currentPatchView() {
    PatchView v;
    GLdouble mv[16], pr[16];
    GLint vp[4], subpixelBits = 0;
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetIntegerv(GL_SUBPIXEL_BITS, &subpixelBits);
    v.snapPixels = subpixelSnap(subpixelBits);
    // row[i][j]: clip component i of model coordinate j (GL matrices are column-major).
    double row[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += pr[4 * k + i] * mv[4 * j + k];
            row[i][j] = s;
        }
    // The centre of projection: the cofactors of the clip z row, so that the window area of a
    // triangle a b c has the sign of ((b - a) x (c - a)) . (eye.xyz - eye.w a) wherever the
    // corners have w > 0 (counter-clockwise when positive).
    const int r[3] = {0, 1, 3};
    for (int j = 0; j < 4; ++j) {
        int c[3], n = 0;
        for (int k = 0; k < 4; ++k)
            if (k != j) c[n++] = k;
        const double minor = det3(row[r[0]][c[0]], row[r[0]][c[1]], row[r[0]][c[2]],
                                  row[r[1]][c[0]], row[r[1]][c[1]], row[r[1]][c[2]],
                                  row[r[2]][c[0]], row[r[2]][c[1]], row[r[2]][c[2]]);
        v.eye[j] = (j % 2 == 0) ? minor : -minor;  // (-1)^(2 + j)
    }
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            double* p = v.planes[2 * axis + side];
            const double sign = side == 0 ? 1.0 : -1.0;
            for (int k = 0; k < 4; ++k) p[k] = row[3][k] + sign * row[axis][k];
            normalisePlane(p);
        }
    for (int k = 0; k < 4; ++k) v.wRow[k] = row[3][k];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            v.clip[i][j] = row[i][j];
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += std::fabs(pr[4 * k + i]) * std::fabs(mv[4 * j + k]);
            v.clipBound[i][j] = s;
        }
    for (int k = 0; k < 4; ++k) v.viewport[k] = vp[k];
    auto length3 = [](const double* q) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]); };
    v.pixelScaleX = length3(row[0]) * vp[2] / 2.0;
    v.pixelScaleY = length3(row[1]) * vp[3] / 2.0;
    // Window x = vp[2] / 2 x clip x / w: its gradient is at most (|row 0| + |x / w| |row 3|) / w,
    // with |x / w| <= 1 inside the view.
    v.edgeScale = std::max((length3(row[0]) + length3(row[3])) * vp[2] / 2.0,
                           (length3(row[1]) + length3(row[3])) * vp[3] / 2.0);
    v.valid = v.snapPixels > 0.0 && vp[2] > 0 && vp[3] > 0 && std::isfinite(v.pixelScaleX) &&
              std::isfinite(v.pixelScaleY) && std::isfinite(v.edgeScale) && std::isfinite(v.eye[3]);
    return v;
}

bool patchOutside(const MeshPatch& p, const PatchView& view) {
    if (!view.valid || p.count == 0) return false;
    const double C[3] = {p.centre[0], p.centre[1], p.centre[2]};
    const double R = p.radius;
    const double slack =
        1e-3 * R + 1e-5 * (std::fabs(C[0]) + std::fabs(C[1]) + std::fabs(C[2]) + 1.0);
    for (const double* q : view.planes)
        if (q[0] * C[0] + q[1] * C[1] + q[2] * C[2] + q[3] < -(R + slack)) return true;
    return false;
}

double patchCullBound(const MeshPatch& p, const PatchView& view, CulledWinding culled,
                      double& sign) {
    if (!view.valid || culled == CulledWinding::None || !(p.height > 0.0f)) return -1.0;
    const double C[3] = {p.centre[0], p.centre[1], p.centre[2]};
    const double R = p.radius;
    const double* w = view.wRow;
    const double wLength = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double wCentre = w[0] * C[0] + w[1] * C[1] + w[2] * C[2] + w[3];
    const double wMin = wCentre - R * wLength, wMax = wCentre + R * wLength;
    // Every point in front of the eye: no face is clipped at w = 0, and its winding follows
    // from the side of its plane the eye is on.
    if (!(wMin > 0.0) || !(wLength > 0.0)) return -1.0;
    const double Ew = view.eye[3];
    const double eyeLength = std::sqrt(view.eye[0] * view.eye[0] + view.eye[1] * view.eye[1] +
                                       view.eye[2] * view.eye[2]);
    if (!(std::fabs(Ew) > 1e-12 * eyeLength)) return -1.0;  // parallel projection: not handled
    const double e[3] = {view.eye[0] / Ew, view.eye[1] / Ew, view.eye[2] / Ew};
    const double v[3] = {e[0] - C[0], e[1] - C[1], e[2] - C[2]};
    const double L = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(L > R)) return -1.0;
    sign = (culled == CulledWinding::CounterClockwise ? 1.0 : -1.0) * (Ew > 0 ? 1.0 : -1.0);
    // A face of area A, perimeter P and normal n at corner a, with c = n . (e - a) / |e - a|:
    // its window area >= A c sx sy / w^2 and its window perimeter <= P edgeScale / w. Snapping
    // each corner by snapPixels changes twice the area by at most 2 sqrt 2 snapPixels P in
    // pixels: c (A / P) areaScale >= 6 snapPixels lengthScale keeps the winding with room to
    // spare. With |e - a| <= L + R and plane = (A / P) (n, -n . a) that is
    // sign (plane . (e, 1)) >= bound.
    const double areaScale = view.pixelScaleX * view.pixelScaleY / (wMax * wMax);
    const double lengthScale = view.edgeScale / wMin;
    const double rounding =
        1e-6 * p.height * (std::fabs(e[0]) + std::fabs(e[1]) + std::fabs(e[2]) + std::fabs(C[0]) +
                           std::fabs(C[1]) + std::fabs(C[2]) + R);
    return 6.0 * view.snapPixels * lengthScale * (L + R) / areaScale + rounding;
}

bool mayCoverPixelCentre(const float a[2], const float b[2], const float c[2], float margin) {
    for (const float* p : {a, b, c})
        for (int k = 0; k < 2; ++k)
            if (!(std::fabs(p[k]) < 1e8f)) return true;
    if (!(margin >= 0.0f) || !(margin < 1e8f)) return true;
    return coversCentre(a, b, c, margin);
}

bool windowFaceMayCoverPixelCentre(const float a[3], const float b[3], const float c[3]) {
    // Corners GL does not clip lie within the viewport, so in the range of int.
    if (!(a[0] == a[0] && b[0] == b[0] && c[0] == c[0])) return true;
    return coversCentre(a, b, c, std::max({a[2], b[2], c[2]}));
}

bool polygonsSampledAtPixelCentres() {
    GLint mode[2] = {0, 0}, sampleBuffers = 0, renderMode = 0;
    // Feedback and selection report primitives, not fragments.
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    if (renderMode != GL_RENDER) return false;
    glGetIntegerv(GL_POLYGON_MODE, mode);
    if (mode[0] != GL_FILL || mode[1] != GL_FILL || glIsEnabled(GL_POLYGON_SMOOTH)) return false;
    // Left at 0 where GL has no multisampling to tell of.
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (sampleBuffers != 0) return false;
    // Clipping by a plane of the program's own would cut faces anew.
    GLint planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint k = 0; k < planes; ++k)
        if (glIsEnabled((GLenum)(GL_CLIP_PLANE0 + k))) return false;
    return true;
}

void MeshArrays::clear() {
    *this = MeshArrays();
}

void MeshArrays::reset(ColourKind colours, bool normals_) {
    positions.clear();
    normals.clear();
    floatColours.clear();
    indices.clear();
    patches.clear();
    planes.clear();
    window.clear();
    runSizes.clear();
    runLengths.clear();
    drawList.clear();
    squareCorners.clear();
    drawnIndices = 0;
    colourKind = colours;
    hasNormals = normals_;
}

void MeshArrays::reserve(size_t vertices, size_t indexCount) {
    positions.reserve(3 * vertices);
    if (hasNormals) normals.reserve(3 * vertices);
    if (colourKind != NoColour) floatColours.reserve((colourKind == ByteRgba ? 4 : 3) * vertices);
    indices.reserve(indexCount);
}

void MeshArrays::addVertex(const float position[3], const float* normal, const void* colour) {
    positions.insert(positions.end(), position, position + 3);
    if (hasNormals) normals.insert(normals.end(), normal, normal + 3);
    // Byte colours are kept as the floats glColor3ubv / glColor4ubv make of them (u / 255):
    // a byte colour array is converted by another route, which may round differently.
    const uint8_t* bytes = static_cast<const uint8_t*>(colour);
    switch (colourKind) {
        case ByteRgb:
        case ByteRgba:
            for (int k = 0; k < (colourKind == ByteRgb ? 3 : 4); ++k)
                floatColours.push_back((float)bytes[k] / 255.0f);
            break;
        case FloatRgb: {
            const float* f = static_cast<const float*>(colour);
            floatColours.insert(floatColours.end(), f, f + 3);
            break;
        }
        case NoColour: break;
    }
}

void MeshArrays::addRun(float size, GLuint length) {
    runSizes.push_back(size);
    runLengths.push_back(length);
}

void MeshArrays::finishTriangles() {
    patches.clear();
    const size_t faces = indices.size() / 3;
    planes.assign(4 * faces, 0.0f);
    for (size_t first = 0; first < faces; first += kPatchFaces) {
        const size_t last = std::min(faces, first + kPatchFaces);
        MeshPatch p;
        p.first = (GLuint)(3 * first);
        p.count = (GLuint)(3 * (last - first));
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (size_t k = 3 * first; k < 3 * last; ++k) {
            const float* q = &positions[3 * (size_t)indices[k]];
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], (double)q[a]);
                hi[a] = std::max(hi[a], (double)q[a]);
            }
        }
        double centre[3], radius2 = 0.0;
        for (int a = 0; a < 3; ++a) centre[a] = (lo[a] + hi[a]) / 2.0;
        for (size_t k = 3 * first; k < 3 * last; ++k) {
            const float* q = &positions[3 * (size_t)indices[k]];
            const double dx = q[0] - centre[0], dy = q[1] - centre[1], dz = q[2] - centre[2];
            radius2 = std::max(radius2, dx * dx + dy * dy + dz * dz);
        }
        for (int a = 0; a < 3; ++a) p.centre[a] = (float)centre[a];
        // Rounded up, with room for the float centre.
        p.radius = (float)(std::sqrt(radius2) * (1.0 + 1e-6) + 1e-6 * (1.0 + std::fabs(centre[0]) +
                                                                   std::fabs(centre[1]) +
                                                                   std::fabs(centre[2])));
        // Each face's plane scaled by area / perimeter, as wound; faces with two equal corners
        // cover no pixel and faces with corners in a line may turn either way: both get a
        // zero plane and are always drawn.
        double height = 0.0;
        for (size_t f = first; f < last; ++f) {
            float* plane = &planes[4 * f];
            plane[0] = plane[1] = plane[2] = plane[3] = 0.0f;
            const float* a = &positions[3 * (size_t)indices[3 * f]];
            const float* b = &positions[3 * (size_t)indices[3 * f + 1]];
            const float* c = &positions[3 * (size_t)indices[3 * f + 2]];
            const double u[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
            const double w[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
            const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                 u[0] * w[1] - u[1] * w[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const double bc = std::sqrt((double)(c[0] - b[0]) * (c[0] - b[0]) +
                                        (double)(c[1] - b[1]) * (c[1] - b[1]) +
                                        (double)(c[2] - b[2]) * (c[2] - b[2]));
            const double perimeter = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) +
                                     std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + bc;
            if (!(len > 0.0) || !(perimeter > 0.0)) continue;
            // A slightly smaller height than the true one: rounding never helps a face out.
            const double h = 0.5 * len / perimeter * (1.0 - 1e-6);
            height = std::max(height, h);
            const double k = h / len;
            plane[0] = (float)(n[0] * k);
            plane[1] = (float)(n[1] * k);
            plane[2] = (float)(n[2] * k);
            plane[3] = (float)(-(plane[0] * (double)a[0] + plane[1] * (double)a[1] +
                                 plane[2] * (double)a[2]));
        }
        p.height = (float)height;
        patches.push_back(p);
    }
    drawList.assign(indices.size(), 0);
    drawList.shrink_to_fit();
    patches.shrink_to_fit();
    window.assign(positions.size(), 0.0f);
    window.shrink_to_fit();
    for (int a = 0; a < 3; ++a) extent[a] = 0.0f;
    for (size_t k = 0; k < positions.size(); ++k)
        extent[k % 3] = std::max(extent[k % 3], std::fabs(positions[k]));
}

bool windowProjection(const PatchView& view, const float extent[3], WindowProjection& out) {
    if (!view.valid) return false;
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(extent[a])) return false;
    // Largest magnitude of the terms summed into each clip component.
    double terms[4];
    for (int i = 0; i < 4; ++i) {
        terms[i] = view.clipBound[i][3];
        for (int j = 0; j < 3; ++j) terms[i] += view.clipBound[i][j] * extent[j];
    }
    out.halfW = view.viewport[2] / 2.0;
    out.halfH = view.viewport[3] / 2.0;
    // A point within the view volume by more than GL's rounding is not clipped; its window
    // position (ndc + 1) half-size is off by at most half-size (dx + |ndc| dw) / w, |ndc| <= 1,
    // and by the rounding of the viewport mapping.
    for (int i = 0; i < 3; ++i) out.tolerance[i] = 4.0 * kFloatRounding * (terms[i] + terms[3]);
    out.perW = kFloatRounding * std::max(out.halfW * (terms[0] + terms[3]),
                                         out.halfH * (terms[1] + terms[3]));
    out.fixed = kCoverSnaps * view.snapPixels +
                kFloatRounding * (std::abs(view.viewport[0]) + std::abs(view.viewport[1]) +
                                  view.viewport[2] + view.viewport[3]);
    return std::isfinite(out.perW) &&
           std::isfinite(out.tolerance[0] + out.tolerance[1] + out.tolerance[2]);
}

bool MeshArrays::projectVertices(const PatchView& view, DrawTeam* team) const {
    const size_t n = vertexCount();
    WindowProjection pr;
    if (window.size() != 3 * n || n == 0 || !windowProjection(view, extent, pr)) return false;
    auto project = [&](int64_t v0, int64_t v1) {
        projectToWindow(view, pr, positions.data(), 3 * sizeof(float), (size_t)v0, (size_t)v1,
                        &window[3 * (size_t)v0]);
    };
    if (team) {
        auto chunk = [&](int k) {
            const int64_t v0 = (int64_t)k * kProjectChunk;
            project(v0, std::min((int64_t)n, v0 + kProjectChunk));
        };
        team->run((int)(((int64_t)n + kProjectChunk - 1) / kProjectChunk), chunk);
    } else {
        surfacethreads::parallelFor(0, (int64_t)n, kProjectChunk, std::move(project));
    }
    return true;
}

void MeshArrays::enableArrays() const {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    if (hasNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, normals.data());
    }
    if (colourKind != NoColour) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(colourKind == ByteRgba ? 4 : 3, GL_FLOAT, 0, floatColours.data());
    }
}

void MeshArrays::disableArrays() const {
    if (colourKind != NoColour) glDisableClientState(GL_COLOR_ARRAY);
    if (hasNormals) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void MeshArrays::makeCurrent(GLuint v) const {
    if ((size_t)v >= vertexCount()) return;
    if (hasNormals) glNormal3fv(&normals[3 * (size_t)v]);
    switch (colourKind) {
        case ByteRgb:
        case FloatRgb: glColor3fv(&floatColours[3 * (size_t)v]); break;
        case ByteRgba: glColor4fv(&floatColours[4 * (size_t)v]); break;
        case NoColour: break;
    }
}

GLuint* MeshArrays::keepFaces(const MeshPatch& p, const PatchView& view, CulledWinding culled,
                              bool byCentres, GLuint* out, size_t& uncovered) const {
    if (patchOutside(p, view)) return out;
    double sign = 0.0;
    const double bound = patchCullBound(p, view, culled, sign);
    const bool byWinding = bound >= 0.0;
    if (!byWinding && !byCentres) {
        std::memcpy(out, &indices[p.first], p.count * sizeof(GLuint));
        return out + p.count;
    }
    double e[3] = {0.0, 0.0, 0.0};
    if (byWinding)
        for (int k = 0; k < 3; ++k) e[k] = view.eye[k] / view.eye[3];
    const float* win = window.data();
    const float* plane = &planes[(size_t)p.first / 3 * 4];
    const GLuint* face = &indices[p.first];
    size_t left = 0;
    for (GLuint k = 0; k < p.count; k += 3, plane += 4, face += 3) {
        if (byWinding) {
            const double side = plane[0] * e[0] + plane[1] * e[1] + plane[2] * e[2] + plane[3];
            if (sign * side >= bound) continue;  // culled by GL for certain
        }
        if (byCentres) {
            if (!windowFaceMayCoverPixelCentre(&win[3 * (size_t)face[0]], &win[3 * (size_t)face[1]],
                                               &win[3 * (size_t)face[2]])) {
                ++left;
                continue;
            }
        }
        const GLuint f0 = face[0], f1 = face[1], f2 = face[2];
        out[0] = f0;
        out[1] = f1;
        out[2] = f2;
        out += 3;
    }
    uncovered += left;
    return out;
}

size_t MeshArrays::keepBlock(size_t first, size_t last, const PatchView& view,
                             CulledWinding culled, bool byCentres, size_t& uncovered) const {
    GLuint* start = drawList.data() + patches[first].first;
    GLuint* out = start;
    for (size_t i = first; i < last; ++i)
        out = keepFaces(patches[i], view, culled, byCentres, out, uncovered);
    return (size_t)(out - start);
}

size_t MeshArrays::fillDrawList(const PatchView& view, CulledWinding culled) const {
    const bool byCentres = polygonsSampledAtPixelCentres() && projectVertices(view);
    // Blocks of consecutive patches, each written from its own start in the list (faces are
    // only left out, so a block never reaches the next) and moved together after: the same
    // faces in the same order whatever the number of threads.
    const size_t n = patches.size();
    const int blocks = (int)std::max<size_t>(
        1, std::min({(size_t)kMaxBlocks, (size_t)surfacethreads::threadCount(),
                     n / kBlockPatches}));
    size_t kept[kMaxBlocks], uncovered[kMaxBlocks];
    GLuint* list = drawList.data();
    surfacethreads::parallelFor(0, blocks, 1, [&](int64_t b0, int64_t b1) {
        for (int64_t b = b0; b < b1; ++b) {
            uncovered[b] = 0;
            kept[b] = keepBlock(n * (size_t)b / blocks, n * (size_t)(b + 1) / blocks, view,
                                culled, byCentres, uncovered[b]);
        }
    });
    GLuint* out = list;
    for (int b = 0; b < blocks; ++b) {
        const GLuint* start = list + patches[n * (size_t)b / blocks].first;
        if (start != out) std::memmove(out, start, kept[b] * sizeof(GLuint));
        out += kept[b];
        uncoveredFaces += uncovered[b];
    }
    return (size_t)(out - list);
}

void MeshArrays::drawPipelined(const PatchView& view, CulledWinding culled,
                               DrawTeam& team) const {
    const bool byCentres = polygonsSampledAtPixelCentres() && projectVertices(view, &team);
    // Blocks of consecutive patches, each written from its own start in the list, taken in
    // order by the helpers and the calling thread; the calling thread draws them in order as
    // they are done, so GL gets the faces of the one-call path in the same order.
    const size_t n = patches.size();
    const int blocks = (int)std::min<size_t>(kMaxPipeBlocks, n / kPipePatches);
    struct Pipe {
        std::mutex mutex;
        std::condition_variable written;
        int taken = 0;
        int awaited = -1;  // the block the calling thread waits for
        size_t kept[kMaxPipeBlocks], uncovered[kMaxPipeBlocks];
        bool ready[kMaxPipeBlocks];
    } pipe;
    std::fill(pipe.ready, pipe.ready + blocks, false);
    GLuint* list = drawList.data();
    auto blockStart = [&](int b) { return list + patches[n * (size_t)b / blocks].first; };
    auto test = [&](int b) {
        pipe.uncovered[b] = 0;
        pipe.kept[b] = keepBlock(n * (size_t)b / blocks, n * (size_t)(b + 1) / blocks, view,
                                 culled, byCentres, pipe.uncovered[b]);
    };
    // Takes the next block and tests it; called and returns with the lock held.
    auto takeOne = [&](std::unique_lock<std::mutex>& lock) {
        const int b = pipe.taken++;
        lock.unlock();
        test(b);
        lock.lock();
        pipe.ready[b] = true;
        if (pipe.awaited == b) pipe.written.notify_one();
    };
    auto help = [&](int) {
        std::unique_lock<std::mutex> lock(pipe.mutex);
        while (pipe.taken < blocks) takeOne(lock);
    };
    team.start(help, team.size() - 1);
    enableArrays();
    size_t sent = 0;
    {
        std::unique_lock<std::mutex> lock(pipe.mutex);
        for (int d = 0; d < blocks; ++d) {
            // Only the block due next: a later one would hold up the drawing.
            while (!pipe.ready[d]) {
                if (pipe.taken == d) {
                    takeOne(lock);
                } else {
                    pipe.awaited = d;
                    pipe.written.wait(lock, [&] { return pipe.ready[d]; });
                    pipe.awaited = -1;
                }
            }
            lock.unlock();
            if (pipe.kept[d] > 0) {
                glDrawElements(GL_TRIANGLES, (GLsizei)pipe.kept[d], GL_UNSIGNED_INT, blockStart(d));
                ++drawCalls;
            }
            sent += pipe.kept[d];
            uncoveredFaces += pipe.uncovered[d];
            lock.lock();
        }
    }
    team.finish();
    disableArrays();
    drawnIndices = sent;
}

void MeshArrays::drawTriangles(CulledWinding culled, bool leaveOut, DrawTeam* team) const {
    drawnIndices = 0;
    uncoveredFaces = 0;
    drawCalls = 0;
    if (indices.empty() || positions.empty()) return;
    const GLuint* list = indices.data();
    size_t count = indices.size();
    if (leaveOut && !patches.empty() && drawList.size() >= indices.size()) {
        const PatchView view = currentPatchView();
        if (view.valid) {
            if (team && team->size() > 1 && patches.size() >= kPipeMinPatches) {
                drawPipelined(view, culled, *team);
                return;
            }
            count = fillDrawList(view, culled);
            list = drawList.data();
        }
    }
    drawnIndices = count;
    if (count == 0) return;
    enableArrays();
    glDrawElements(GL_TRIANGLES, (GLsizei)count, GL_UNSIGNED_INT, list);
    drawCalls = 1;
    disableArrays();
}

void MeshArrays::drawLines() const {
    if (indices.size() < 2 || positions.empty()) return;
    enableArrays();
    glDrawElements(GL_LINES, (GLsizei)(indices.size() & ~size_t(1)), GL_UNSIGNED_INT,
                   indices.data());
    disableArrays();
}

void MeshArrays::drawPointRuns() const {
    if (positions.empty() || runLengths.empty()) return;
    // One glBegin / glEnd per run: client arrays would be copied by the driver at every draw,
    // and a draw per run of a few points is what this costs.
    const float* p = positions.data();
    for (size_t k = 0; k < runLengths.size(); ++k) {
        glPointSize(runSizes[k]);
        glBegin(GL_POINTS);
        for (GLuint i = 0; i < runLengths[k]; ++i, p += 3) glVertex3fv(p);
        glEnd();
    }
}

PointRaster currentPointRaster() {
    PointRaster r;
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    // The product as the driver forms it: float sums of four products, left to right.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = pr[row] * mv[4 * col];
            sum = sum + pr[4 + row] * mv[4 * col + 1];
            sum = sum + pr[8 + row] * mv[4 * col + 2];
            sum = sum + pr[12 + row] * mv[4 * col + 3];
            r.mvp[4 * col + row] = sum;
        }
    r.scaleX = (float)vp[2] / 2.0f;
    r.scaleY = (float)vp[3] / 2.0f;
    r.offsetX = (float)vp[0] + r.scaleX;
    r.height = vp[1] + vp[3];  // the viewport spans the window
    r.offsetY = (float)r.height - ((float)vp[1] + r.scaleY);
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
    r.largest = std::max(1.0f, range[1]);
    return r;
}

bool pointSquare(const PointRaster& r, const float position[3], float size, PointSquare& out) {
    const float* m = r.mvp;
    float clip[4];
    for (int k = 0; k < 4; ++k) {
        float sum = position[0] * m[k];
        sum = sum + position[1] * m[4 + k];
        sum = sum + position[2] * m[8 + k];
        sum = sum + m[12 + k];
        clip[k] = sum;
    }
    const float w = clip[3];
    if (!(w > 0.0f)) return false;  // no point of the view volume has w <= 0 but the eye
    for (int k = 0; k < 3; ++k)
        if (!(clip[k] >= -w && clip[k] <= w)) return false;
    const float inverse = 1.0f / w;
    const float x = std::fma(clip[0] * inverse, r.scaleX, r.offsetX);
    const float yFromTop = std::fma(clip[1] * inverse, -r.scaleY, r.offsetY);
    out.depth = clip[2] * inverse;
    // Sizes and positions are snapped to 1/256 pixel, halves up; the width is the snapped
    // size rounded, halves down. A pixel centre on the square's edge belongs to the square at
    // its right and at its top.
    auto snap = [](double v) { return std::floor(v * 256.0 + 0.5) / 256.0; };
    const double snappedSize = snap((double)std::min(std::max(size, 1.0f), r.largest));
    out.width = std::max(1, (int)std::ceil(snappedSize - 0.5));
    out.x0 = (int)std::floor(snap(x) - out.width / 2.0 + 0.5);
    const int topRow = (int)std::ceil(snap(yFromTop) - out.width / 2.0 - 0.5);
    out.y0 = r.height - topRow - out.width;
    return true;
}

namespace {

// Whether squares get the fragments, colours and depths the points would: llvmpipe rendering
// to the window (feedback and selection report points) without multisampling, aliased points,
// filled polygons with no offset or stipple, and nothing computed from the eye position or
// per-vertex texture coordinates (lighting, fog, texture generation, user clip planes).
bool squaresStandForPoints() {
    // The rasterisation rules are those measured on Mesa's llvmpipe; other drivers round
    // their own way.
    const GLubyte* renderer = glGetString(GL_RENDERER);
    if (!renderer || std::strncmp((const char*)renderer, "llvmpipe", 8) != 0) return false;
    // Rendering, filled polygons, no polygon smoothing, no clip planes; and no multisampling,
    // where a point covers the samples within it rather than whole pixels.
    if (!polygonsSampledAtPixelCentres()) return false;
    static const GLenum unlike[] = {GL_POINT_SMOOTH, GL_POLYGON_STIPPLE, GL_POLYGON_OFFSET_FILL,
                                    GL_LIGHTING, GL_FOG, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                                    GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    for (GLenum cap : unlike)
        if (glIsEnabled(cap)) return false;
    return true;
}

}  // namespace

void MeshArrays::drawPointSquares() const {
    if (positions.empty() || runLengths.empty()) return;
    if (!squaresStandForPoints()) {
        drawPointRuns();
        return;
    }
    const PointRaster r = currentPointRaster();
    squareCorners.clear();
    squareCorners.reserve(positions.size() * 4);
    const float* p = positions.data();
    PointSquare q;
    float size = 1.0f;  // GL keeps its size when given one that is not positive
    glGetFloatv(GL_POINT_SIZE, &size);
    for (size_t k = 0; k < runLengths.size(); ++k) {
        if (runSizes[k] > 0.0f) size = runSizes[k];
        for (GLuint i = 0; i < runLengths[k]; ++i, p += 3) {
            if (!pointSquare(r, p, size, q)) continue;
            // The corners in normalised coordinates, counter-clockwise on screen.
            const float x0 = ((float)q.x0 - r.offsetX) / r.scaleX;
            const float x1 = ((float)(q.x0 + q.width) - r.offsetX) / r.scaleX;
            const float bottom = (float)r.height - r.offsetY;  // window y of normalised 0
            const float y0 = ((float)q.y0 - bottom) / r.scaleY;
            const float y1 = ((float)(q.y0 + q.width) - bottom) / r.scaleY;
            const float corners[12] = {x0, y0, q.depth, x1, y0, q.depth,
                                       x1, y1, q.depth, x0, y1, q.depth};
            squareCorners.insert(squareCorners.end(), corners, corners + 12);
        }
    }
    if (squareCorners.empty()) return;
    // Normalised coordinates pass through unchanged, so each corner keeps its point's depth.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const bool culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, squareCorners.data());
    glDrawArrays(GL_QUADS, 0, (GLsizei)(squareCorners.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    if (culling) glEnable(GL_CULL_FACE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

size_t MeshArrays::bytes() const {
    return positions.capacity() * sizeof(float) + normals.capacity() * sizeof(float) +
           floatColours.capacity() * sizeof(float) +
           indices.capacity() * sizeof(GLuint) + patches.capacity() * sizeof(MeshPatch) +
           planes.capacity() * sizeof(float) + window.capacity() * sizeof(float) +
           runSizes.capacity() * sizeof(float) + runLengths.capacity() * sizeof(GLuint) +
           drawList.capacity() * sizeof(GLuint) + squareCorners.capacity() * sizeof(float);
}

void fillSurfaceVertices(MeshArrays& a, const MolecularSurface& s, MeshArrays::ColourKind kind,
                         const SurfaceVertexColour& colour) {
    a.reset(kind, true);
    const int n = s.vertices ? s.vertexCount : 0;
    a.reserve((size_t)(n > 0 ? n : 0), 3 * (size_t)(s.faceCount > 0 ? s.faceCount : 0));
    for (int i = 0; i < n; ++i) {
        const MeshVertex& v = s.vertices[i];
        const float p[3] = {(float)v.x, (float)v.y, (float)v.z};
        const float normal[3] = {(float)v.normal.x, (float)v.normal.y, (float)v.normal.z};
        float scratch[4];
        a.addVertex(p, normal, colour ? colour(i, scratch) : nullptr);
    }
}

void addSurfaceTriangles(MeshArrays& a, const MolecularSurface& s, const int order[3]) {
    for (int f = 0; f < s.faceCount; ++f) {
        if (!meshFaceDrawable(s, f)) continue;
        for (int k = 0; k < 3; ++k) a.addIndex((GLuint)s.faces[f].vertexIndex[order[k]]);
    }
    a.finishTriangles();
}
