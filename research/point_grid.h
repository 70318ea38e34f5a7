// Uniform cell grid over a set of points for the neighbour searches of the research routines.
// A search visits the cells in shells of growing Chebyshev distance around the query, so a
// caller keeping a list of best entries can stop as soon as no unvisited point can improve it,
// and a range query visits exactly the cells a sphere touches. Results are identical to a scan
// over all points as long as the caller orders ties by point index.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/math_toolkit.h"

namespace researchgrid {

inline double distance(const Vec3& a, const Vec3& b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline bool finitePoint(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

class PointGrid {
public:
    // Points k with use[k] (all when use is empty) and finite coordinates. The cell edge
    // starts at cellHint and grows until the grid holds at most about 8 cells per point.
    void build(const std::vector<Vec3>& points, const std::vector<bool>& use, double cellHint) {
        int n = static_cast<int>(points.size());
        items_.clear();
        start_.clear();
        dims_[0] = dims_[1] = dims_[2] = 0;
        std::vector<int> stored;
        for (int k = 0; k < n; ++k)
            if ((use.empty() || use[k]) && finitePoint(points[k])) stored.push_back(k);
        if (stored.empty()) return;
        double lo[3] = {points[stored[0]].x, points[stored[0]].y, points[stored[0]].z};
        double hi[3] = {lo[0], lo[1], lo[2]};
        for (int k : stored) {
            const double c[3] = {points[k].x, points[k].y, points[k].z};
            for (int a = 0; a < 3; ++a) {
                if (c[a] < lo[a]) lo[a] = c[a];
                if (c[a] > hi[a]) hi[a] = c[a];
            }
        }
        double cell = cellHint > 0 ? cellHint : 1.0;
        double cap = 8.0 * static_cast<double>(stored.size()) + 64.0;
        for (;;) {
            double cells = 1.0;
            for (int a = 0; a < 3; ++a) cells *= std::floor((hi[a] - lo[a]) / cell) + 1.0;
            if (cells <= cap) break;
            cell *= 1.5;
        }
        cell_ = cell;
        for (int a = 0; a < 3; ++a) {
            origin_[a] = lo[a];
            dims_[a] = static_cast<int>(std::floor((hi[a] - lo[a]) / cell)) + 1;
        }
        size_t total = static_cast<size_t>(dims_[0]) * dims_[1] * dims_[2];
        start_.assign(total + 1, 0);
        std::vector<size_t> cellOf(stored.size());
        for (size_t s = 0; s < stored.size(); ++s) {
            int64_t c[3];
            cellCoordinates(points[stored[s]], c);
            cellOf[s] = index(c);
            ++start_[cellOf[s] + 1];
        }
        for (size_t c = 0; c < total; ++c) start_[c + 1] += start_[c];
        items_.resize(stored.size());
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (size_t s = 0; s < stored.size(); ++s) items_[fill[cellOf[s]]++] = stored[s];
    }

    bool empty() const { return items_.empty(); }

    // Calls visit(k) for the points shell by shell around q; after each shell calls
    // done(bound), where every point not yet visited lies at least `bound` from q, and stops
    // when it returns true. A query with a non-finite coordinate visits nothing.
    template <typename Visit, typename Done>
    void search(const Vec3& q, Visit visit, Done done) const {
        if (items_.empty() || !finitePoint(q)) return;
        int64_t c[3];
        cellCoordinates(q, c);
        int64_t rMin = 0, rMax = 0;
        for (int a = 0; a < 3; ++a) {
            int64_t nearGap = c[a] < 0 ? -c[a] : (c[a] >= dims_[a] ? c[a] - (dims_[a] - 1) : 0);
            int64_t farGap = c[a] - 0 > (dims_[a] - 1) - c[a] ? c[a] : (dims_[a] - 1) - c[a];
            if (nearGap > rMin) rMin = nearGap;
            if (farGap > rMax) rMax = farGap;
        }
        for (int64_t r = rMin; r <= rMax; ++r) {
            visitShell(c, r, visit);
            if (done(static_cast<double>(r) * cell_)) return;
        }
    }

    // Calls visit(k) for every point in the cells that a sphere of radius r around q touches
    // (a superset of the points within r).
    template <typename Visit>
    void within(const Vec3& q, double r, Visit visit) const {
        if (items_.empty() || !finitePoint(q) || !(r >= 0)) return;
        const double qc[3] = {q.x, q.y, q.z};
        int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = clampCell((qc[a] - r - origin_[a]) / cell_, a);
            hi[a] = clampCell((qc[a] + r - origin_[a]) / cell_, a);
        }
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z) visitCell(x, y, z, visit);
    }

private:
    int64_t clampCell(double v, int a) const {
        if (!(v >= 0)) return 0;
        if (v >= dims_[a] - 1) return dims_[a] - 1;
        return static_cast<int64_t>(v);
    }

    void cellCoordinates(const Vec3& p, int64_t* c) const {
        const double pc[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            double v = std::floor((pc[a] - origin_[a]) / cell_);
            const double limit = 1073741824.0;  // far queries keep a valid lower bound
            if (v < -limit) v = -limit;
            if (v > limit) v = limit;
            c[a] = static_cast<int64_t>(v);
        }
    }

    size_t index(const int64_t* c) const {
        int64_t x = c[0] < 0 ? 0 : (c[0] >= dims_[0] ? dims_[0] - 1 : c[0]);
        int64_t y = c[1] < 0 ? 0 : (c[1] >= dims_[1] ? dims_[1] - 1 : c[1]);
        int64_t z = c[2] < 0 ? 0 : (c[2] >= dims_[2] ? dims_[2] - 1 : c[2]);
        return (static_cast<size_t>(x) * dims_[1] + static_cast<size_t>(y)) * dims_[2] +
               static_cast<size_t>(z);
    }

    template <typename Visit>
    void visitCell(int64_t x, int64_t y, int64_t z, Visit& visit) const {
        size_t cell = (static_cast<size_t>(x) * dims_[1] + static_cast<size_t>(y)) * dims_[2] +
                      static_cast<size_t>(z);
        for (int s = start_[cell]; s < start_[cell + 1]; ++s) visit(items_[s]);
    }

    // The cells at Chebyshev distance exactly r from cell c that lie inside the grid.
    template <typename Visit>
    void visitShell(const int64_t* c, int64_t r, Visit& visit) const {
        int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = c[a] - r < 0 ? 0 : c[a] - r;
            hi[a] = c[a] + r > dims_[a] - 1 ? dims_[a] - 1 : c[a] + r;
            if (lo[a] > hi[a]) return;
        }
        for (int64_t x = lo[0]; x <= hi[0]; ++x) {
            bool xEdge = x == c[0] - r || x == c[0] + r;
            for (int64_t y = lo[1]; y <= hi[1]; ++y) {
                bool edge = xEdge || y == c[1] - r || y == c[1] + r;
                if (edge) {
                    for (int64_t z = lo[2]; z <= hi[2]; ++z) visitCell(x, y, z, visit);
                } else {
                    if (c[2] - r >= lo[2] && c[2] - r <= hi[2]) visitCell(x, y, c[2] - r, visit);
                    if (r > 0 && c[2] + r >= lo[2] && c[2] + r <= hi[2])
                        visitCell(x, y, c[2] + r, visit);
                }
            }
        }
    }

    double origin_[3] = {0, 0, 0};
    double cell_ = 1.0;
    int dims_[3] = {0, 0, 0};
    std::vector<int> start_;
    std::vector<int> items_;
};

}  // namespace researchgrid
