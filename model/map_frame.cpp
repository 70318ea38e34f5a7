#include "model/map_frame.h"

#include <cmath>

namespace {

double voxelSizeOf(float cell, int interval, int count) {
    if (std::isfinite(cell) && cell > 0.0f) {
        if (interval > 0) return (double)cell / interval;
        if (count > 0) return (double)cell / count;
    }
    return 1.0;
}

bool axisOrderValid(int c, int r, int s) {
    if (c < 1 || c > 3 || r < 1 || r > 3 || s < 1 || s > 3) return false;
    return c != r && r != s && c != s;
}

const double kPi = 4.0 * std::atan(1.0);

// Columns of the fractional-to-Cartesian matrix of a cell with lengths 1 (a along x, b in
// the xy plane); false when the angles are all 90 degrees or describe no cell.
bool obliqueCellAxes(float alpha, float beta, float gamma, Vec3 axes[3]) {
    const float angle[3] = {alpha, beta, gamma};
    bool right = true;
    for (float a : angle) {
        if (!std::isfinite(a) || !(a > 0.0f) || !(a < 180.0f)) return false;
        if (std::fabs(a - 90.0) > 1e-3) right = false;
    }
    if (right) return false;
    const double ca = std::cos(alpha * kPi / 180.0), cb = std::cos(beta * kPi / 180.0);
    const double cg = std::cos(gamma * kPi / 180.0), sg = std::sin(gamma * kPi / 180.0);
    const double volume = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    if (!(volume > 1e-12) || !(sg > 0.0)) return false;
    axes[0] = Vec3{1.0, 0.0, 0.0};
    axes[1] = Vec3{cg, sg, 0.0};
    axes[2] = Vec3{cb, (ca - cb * cg) / sg, std::sqrt(volume) / sg};
    return true;
}

Vec3 scaled(Vec3 v, double s) { return Vec3{v.x * s, v.y * s, v.z * s}; }

}  // namespace

MapFrame mapFrameOf(const MrcHeader& h) {
    MapFrame f;
    if (axisOrderValid(h.mapC, h.mapR, h.mapS)) {
        f.axisOf[0] = h.mapC - 1;
        f.axisOf[1] = h.mapR - 1;
        f.axisOf[2] = h.mapS - 1;
    } else {
        f.axisOf[0] = 0;
        f.axisOf[1] = 1;
        f.axisOf[2] = 2;
    }
    f.count[0] = h.nx;
    f.count[1] = h.ny;
    f.count[2] = h.nz;
    // The count along x, y, z: that of the index that runs along the axis.
    int along[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) along[f.axisOf[k]] = f.count[k];
    const float cell[3] = {h.cellA, h.cellB, h.cellC};
    const int interval[3] = {h.mx, h.my, h.mz};
    for (int a = 0; a < 3; ++a) f.voxelSize[a] = voxelSizeOf(cell[a], interval[a], along[a]);

    // One step along cell axis a: its unit vector times the voxel size along it.
    Vec3 cellAxis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    f.oblique = obliqueCellAxes(h.alpha, h.beta, h.gamma, cellAxis);
    for (int k = 0; k < 3; ++k) {
        const int a = f.axisOf[k];
        f.direction[k] = cellAxis[a];
        f.step[k] = f.oblique ? scaled(cellAxis[a], f.voxelSize[a]) : Vec3{0, 0, 0};
        if (!f.oblique) (&f.step[k].x)[a] = f.voxelSize[a];
    }

    const float* o = h.origin;
    const bool finite = std::isfinite(o[0]) && std::isfinite(o[1]) && std::isfinite(o[2]);
    f.start = Vec3{0, 0, 0};
    if (finite && (o[0] != 0.0f || o[1] != 0.0f || o[2] != 0.0f)) {
        f.start = Vec3{o[0], o[1], o[2]};
    } else {
        const int first[3] = {h.nxStart, h.nyStart, h.nzStart};
        f.start = mapFramePosition(f, first[0], first[1], first[2]);
    }
    return f;
}

Vec3 mapFramePosition(const MapFrame& f, double column, double row, double section) {
    const double index[3] = {column, row, section};
    if (!f.oblique) {
        // Each index moves one coordinate only.
        double p[3] = {f.start.x, f.start.y, f.start.z};
        for (int k = 0; k < 3; ++k) p[f.axisOf[k]] += index[k] * f.voxelSize[f.axisOf[k]];
        return Vec3{p[0], p[1], p[2]};
    }
    Vec3 p = f.start;
    for (int k = 0; k < 3; ++k) {
        p.x += index[k] * f.step[k].x;
        p.y += index[k] * f.step[k].y;
        p.z += index[k] * f.step[k].z;
    }
    return p;
}

Vec3 mapFrameCentre(const MapFrame& f) {
    return mapFramePosition(f, f.count[0] / 2.0, f.count[1] / 2.0, f.count[2] / 2.0);
}

bool mapFrameMirrored(const MapFrame& f) {
    // An even permutation is a rotation of (0, 1, 2); any other is a reflection.
    const int* a = f.axisOf;
    const bool even = (a[0] == 0 && a[1] == 1 && a[2] == 2) || (a[0] == 1 && a[1] == 2 && a[2] == 0) ||
                      (a[0] == 2 && a[1] == 0 && a[2] == 1);
    return !even;
}
