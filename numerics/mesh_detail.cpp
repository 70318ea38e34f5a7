// Coarser unit meshes for small primitives, and the projected size that chooses them.
#include "numerics/mesh_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int DetailLevel::triangles(bool capsule, bool twoBands) const {
    return capsule ? (twoBands ? 2 : 1) * 2 * columns : sectors * (2 * rings - 1);
}

const std::vector<DetailLevel>& detailLevels(bool capsule) {
    // {rings, sectors, columns, maxPixels}. A hemisphere's outline is its rim: the deficit of
    // s sectors is 1 - cos(pi / s) of the radius, 0.034 for 12, 0.076 for 8, 0.134 for 6,
    // within half a pixel up to 14.7, 6.6 and 3.7 px (12 sectors serve every larger size, as
    // the view's sphere has). The rings follow the shading: 4 above 24 px, one (a fan) for
    // the smallest.
    static const std::vector<DetailLevel> spheres = {
        {0, 0, 0, 1e30f}, {4, 12, 0, 1e30f}, {2, 12, 0, 24.0f}, {2, 8, 0, 6.0f}, {1, 6, 0, 2.5f}};
    // A capsule body's outline is its rim columns; the columns follow the shading.
    static const std::vector<DetailLevel> capsules = {
        {0, 0, 0, 1e30f}, {0, 0, 4, 1e30f}, {0, 0, 2, 2.5f}};
    return capsule ? capsules : spheres;
}

int detailLevelFor(bool capsule, float pixels) {
    const std::vector<DetailLevel>& levels = detailLevels(capsule);
    for (int k = (int)levels.size() - 1; k > 1; --k)
        if (pixels <= levels[(size_t)k].maxPixels) return k;
    return 1;
}

float outlineCosine(int divisions, bool body) {
    if (divisions < 1) return 0.0f;
    const double pi = 3.14159265358979323846;
    // Along the radius of the outline (hemisphere, weight 2 s for the disc's area) or across
    // the body (weight 1), from the middle (s = 0) out to the outline (s = 1): the vertices at
    // angles k (pi / 2) / divisions, each shaded with the cosine of its angle, the last with c.
    auto mean = [&](double c) {
        const int steps = 400;
        double sum = 0, weights = 0;
        for (int i = 0; i < steps; ++i) {
            const double s = (i + 0.5) / steps, angle = std::asin(s);
            const int k = std::min(divisions - 1, (int)(angle / (pi / 2) * divisions));
            // The band between the vertices k and k + 1, where s lies (linear between them).
            const double s0 = std::sin(k * (pi / 2) / divisions);
            const double s1 = std::sin((k + 1) * (pi / 2) / divisions);
            const double v0 = std::cos(k * (pi / 2) / divisions);
            const double v1 = k + 1 == divisions ? c : std::cos((k + 1) * (pi / 2) / divisions);
            const double f = s1 > s0 ? (s - s0) / (s1 - s0) : 0.0;
            const double w = body ? 1.0 : 2.0 * s;
            sum += w * (v0 + f * (v1 - v0));
            weights += w;
        }
        return sum / weights;
    };
    const double truth = body ? pi / 4 : 2.0 / 3.0;  // the mean of sqrt(1 - s^2)
    const double a = mean(0.0), b = mean(1.0) - a;
    return (float)std::min(1.0, std::max(0.0, b > 0 ? (truth - a) / b : 0.0));
}

void clipMatrix(const float projection[16], const float modelView[16], double clip[16]) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += (double)projection[4 * k + r] * modelView[4 * c + k];
            clip[4 * c + r] = sum;
        }
}

ProjectedSize::ProjectedSize(const float modelView[16], const float projection[16],
                             const int viewport[4], const float depthRange[2]) {
    std::memcpy(m_, modelView, sizeof m_);
    std::memcpy(p_, projection, sizeof p_);
    std::memcpy(viewport_, viewport, sizeof viewport_);
    depthRange_[0] = depthRange[0];
    depthRange_[1] = depthRange[1];
    scale_ = 0;
    for (int c = 0; c < 3; ++c)
        scale_ = std::max(scale_, std::sqrt(m_[4 * c] * m_[4 * c] + m_[4 * c + 1] * m_[4 * c + 1] +
                                            m_[4 * c + 2] * m_[4 * c + 2]));
    focal_ = std::max(std::fabs(p_[0]) * viewport[2], std::fabs(p_[5]) * viewport[3]) / 2.0f;
    orthographic_ = p_[15] != 0.0f;
    // glFrustum, gluPerspective and glOrtho: clip z and w from the eye's z alone.
    depthByZ_ = p_[2] == 0.0f && p_[6] == 0.0f && p_[3] == 0.0f && p_[7] == 0.0f &&
                (orthographic_ ? p_[11] == 0.0f && p_[15] == 1.0f : p_[11] == -1.0f && p_[15] == 0.0f);
}

float ProjectedSize::sphereRadius(const float p[3], float r) const {
    const float* m = m_;
    const float re = r * scale_;
    if (orthographic_) return re * focal_;
    const float ex = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float ey = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float d = -(m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
    if (!(d - re > 1e-4f * (d + re))) return 1e30f;
    // Off the axis the outline stretches radially by up to 1 / cos^2 of the angle.
    return focal_ * re / (d - re) * (1.0f + (ex * ex + ey * ey) / (d * d));
}

bool ProjectedSize::windowBounds(const float p[3], float r, float rect[4], float& nearest,
                                 float* radius) const {
    if (!depthByZ_) return false;
    const float pixels = sphereRadius(p, r);
    if (radius) *radius = pixels;
    if (!(pixels < 1e6f)) return false;
    const float* m = m_;
    float e[4];
    for (int k = 0; k < 3; ++k) e[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
    e[3] = 1.0f;
    float clip[4];
    for (int k = 0; k < 4; ++k)
        clip[k] = p_[k] * e[0] + p_[4 + k] * e[1] + p_[8 + k] * e[2] + p_[12 + k] * e[3];
    if (!(clip[3] > 0.0f)) return false;
    const float cx = (clip[0] / clip[3] + 1.0f) * 0.5f * viewport_[2];
    const float cy = (clip[1] / clip[3] + 1.0f) * 0.5f * viewport_[3];
    const float margin = pixels + 1.0f;
    rect[0] = cx - margin;
    rect[1] = cy - margin;
    rect[2] = cx + margin;
    rect[3] = cy + margin;
    // The sphere's nearest eye z; window depth grows with the distance from the eye.
    const float z = e[2] + r * scale_;
    const float w = orthographic_ ? 1.0f : -z;
    if (!(w > 0.0f)) return false;
    const float ndc = (p_[10] * z + p_[14]) / w;
    nearest = depthRange_[0] + (ndc + 1.0f) * 0.5f * (depthRange_[1] - depthRange_[0]);
    return std::isfinite(nearest) && std::isfinite(cx) && std::isfinite(cy);
}

void DepthTiles::build(const float* depth, int width, int height) {
    depth_ = depth;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    columns_ = (width_ + kTile - 1) / kTile;
    rows_ = (height_ + kTile - 1) / kTile;
    farthest_.assign((size_t)columns_ * rows_, 0.0f);
    for (int y = 0; y < height_; ++y) {
        const float* row = depth + (size_t)y * width_;
        float* tiles = &farthest_[(size_t)(y / kTile) * columns_];
        for (int x = 0; x < width_; ++x) tiles[x / kTile] = std::max(tiles[x / kTile], row[x]);
    }
}

// Above the 24-bit depth buffer's step and the rounding of interpolated depths.
constexpr float kDepthMargin = 1e-5f;

bool DepthTiles::hiddenDisc(float x, float y, float radius, float nearest) const {
    const float rect[4] = {x - radius, y - radius, x + radius, y + radius};
    if (hidden(rect, nearest)) return true;
    if (!depth_ || !(radius >= 0.0f) || !std::isfinite(x) || !std::isfinite(y)) return false;
    const float limit = nearest - kDepthMargin;
    const int y0 = std::max(0, (int)std::floor(y - radius)),
              y1 = std::min(height_ - 1, (int)std::ceil(y + radius));
    for (int py = y0; py <= y1; ++py) {
        const float dy = py + 0.5f - y, reach = radius * radius - dy * dy;
        if (reach < 0.0f) continue;
        const float half = std::sqrt(reach);
        const int x0 = std::max(0, (int)std::floor(x - half - 0.5f)),
                  x1 = std::min(width_ - 1, (int)std::ceil(x + half - 0.5f));
        const float* row = depth_ + (size_t)py * width_;
        for (int px = x0; px <= x1; ++px)
            if (!(row[px] < limit)) return false;
    }
    return true;
}

bool DepthTiles::hidden(const float rect[4], float nearest) const {
    const float margin = kDepthMargin;
    if (!(rect[0] <= rect[2] && rect[1] <= rect[3])) return false;
    if (rect[2] < 0.0f || rect[3] < 0.0f || rect[0] >= width_ || rect[1] >= height_) return true;
    const int x0 = std::max(0, (int)std::floor(rect[0])) / kTile;
    const int y0 = std::max(0, (int)std::floor(rect[1])) / kTile;
    const int x1 = std::min(width_ - 1, (int)std::ceil(rect[2])) / kTile;
    const int y1 = std::min(height_ - 1, (int)std::ceil(rect[3])) / kTile;
    const float limit = nearest - margin;
    for (int ty = y0; ty <= y1; ++ty) {
        const float* tiles = &farthest_[(size_t)ty * columns_];
        for (int tx = x0; tx <= x1; ++tx)
            if (!(tiles[tx] < limit)) return false;
    }
    return true;
}

void nearestFirst(const float* keys, size_t stride, size_t n, std::vector<uint32_t>& order) {
    order.resize(n);
    // Classes 0 (below the finite range, taken as -1e29 and less), 1 .. kClasses, and the last
    // for what is not a number.
    constexpr int kClasses = 4096;
    float lo = 0, hi = 0;
    bool any = false;
    const auto finite = [](float k) { return k > -1e29f && k <= 3.4e38f; };
    for (size_t i = 0; i < n; ++i) {
        const float k = keys[i * stride];
        if (!finite(k)) continue;
        lo = any ? std::min(lo, k) : k;
        hi = any ? std::max(hi, k) : k;
        any = true;
    }
    const double scale = any && hi > lo ? kClasses / ((double)hi - lo) : 0.0;
    const auto classOf = [&](float k) -> int {
        if (std::isnan(k)) return kClasses + 2;
        if (!finite(k)) return k < 0 ? 0 : kClasses + 1;
        return 1 + std::min(kClasses - 1, (int)(((double)k - lo) * scale));
    };
    std::vector<uint32_t> starts(kClasses + 4, 0);
    for (size_t i = 0; i < n; ++i) ++starts[(size_t)classOf(keys[i * stride]) + 1];
    for (size_t c = 1; c < starts.size(); ++c) starts[c] += starts[c - 1];
    for (size_t i = 0; i < n; ++i) order[starts[(size_t)classOf(keys[i * stride])]++] = (uint32_t)i;
}

double windowBoundsOf(const ProjectedSize& projected, const float* ends, size_t stride, size_t n,
                      bool capsules, const float* pixels, std::vector<float>& bounds) {
    bounds.resize(5 * n);
    double cover = 0;
    for (size_t i = 0; i < n; ++i) {
        const float* e = ends + stride * i;
        float* b = &bounds[5 * i];
        float other[4], nearest, radius = -1.0f;  // sphereRadius is never negative
        if (!projected.windowBounds(e, e[3], b, b[4], pixels ? nullptr : &radius) ||
            (capsules && !projected.windowBounds(e + 4, e[3], other, nearest))) {
            std::fill_n(b, 4, 0.0f);
            b[4] = kUnknownWindowDepth;
        } else if (capsules) {
            b[0] = std::min(b[0], other[0]);
            b[1] = std::min(b[1], other[1]);
            b[2] = std::max(b[2], other[2]);
            b[3] = std::max(b[3], other[3]);
            b[4] = std::min(b[4], nearest);
        }
        const double rho = pixels           ? pixels[i]
                           : radius >= 0.0f ? radius
                                            : projected.sphereRadius(e, e[3]);
        cover += capsules ? 0.5 * (b[2] - b[0] + b[3] - b[1]) * 2 * rho : 3.14159 * rho * rho;
    }
    return cover;
}

void depthSlices(const float* keys, size_t stride, size_t n, const double* shareEnds, int slices,
                 std::vector<uint8_t>& sliceOf, std::vector<uint32_t>& order) {
    nearestFirst(keys, stride, n, order);
    sliceOf.resize(n);
    size_t k = 0;
    for (int s = 0; s + 1 < slices; ++s)
        for (const size_t end = std::min(n, (size_t)(shareEnds[s] * (double)n + 0.5)); k < end; ++k)
            sliceOf[order[k]] = (uint8_t)s;
    for (; k < n; ++k) sliceOf[order[k]] = (uint8_t)std::max(0, slices - 1);
}
