// Independent reference areas and volumes of the molecular surfaces, from the atom spheres
// alone: dot areas (evenly spread points on every sphere, kept where no other sphere covers
// them) and sampled volumes (a lattice of points over the box). The solvent-excluded solid is
// sampled through its definition: a point lies in it when it lies in the solvent-accessible
// solid at least the probe radius from that solid's surface (whose dots stand for it); its
// area is the volume of the shell within eps of that level divided by 2 eps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace surfacereference {

struct Sphere {
    double x, y, z, r;
};

// Runs body(begin, end, part) over [0, n) cut into parts contiguous pieces, part 0 first, on
// as many threads; the caller combines the parts in order, so results do not depend on timing.
template <class Body>
void inParts(int64_t n, int parts, Body body) {
    std::vector<std::thread> threads;
    for (int p = 1; p < parts; p++)
        threads.emplace_back([=, &body] { body(n * p / parts, n * (p + 1) / parts, p); });
    body(0, n / parts, 0);
    for (std::thread& t : threads) t.join();
}

inline int referenceParts() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (int)std::min(n, 8u);
}

// Buckets of points by cubic cells of a given side, in a dense block of cells over their box.
class CellIndex {
public:
    CellIndex(double side, const std::vector<Sphere>& items) : side_(side) {
        for (int k = 0; k < 3; k++) {
            lo_[k] = 1e30;
            n_[k] = 1;
        }
        for (const Sphere& a : items) {
            lo_[0] = std::min(lo_[0], a.x);
            lo_[1] = std::min(lo_[1], a.y);
            lo_[2] = std::min(lo_[2], a.z);
        }
        for (const Sphere& a : items) {
            n_[0] = std::max(n_[0], local(a.x, 0) + 1);
            n_[1] = std::max(n_[1], local(a.y, 1) + 1);
            n_[2] = std::max(n_[2], local(a.z, 2) + 1);
        }
        start_.assign((size_t)n_[0] * n_[1] * n_[2] + 1, 0);
        for (const Sphere& a : items) start_[cellOf(a) + 1]++;
        for (size_t c = 1; c < start_.size(); c++) start_[c] += start_[c - 1];
        order_.resize(items.size());
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (size_t i = 0; i < items.size(); i++) order_[(size_t)fill[cellOf(items[i])]++] = (int)i;
    }
    // Calls f(index) for every item whose cell lies within reach cells of the point's cell;
    // stops when f returns false.
    template <class F>
    bool forNear(double x, double y, double z, int reach, F f) const {
        const int c[3] = {local(x, 0), local(y, 1), local(z, 2)};
        int lo[3], hi[3];
        for (int k = 0; k < 3; k++) {
            lo[k] = std::max(0, c[k] - reach);
            hi[k] = std::min(n_[k] - 1, c[k] + reach);
            if (lo[k] > hi[k]) return true;
        }
        for (int i = lo[0]; i <= hi[0]; i++)
            for (int j = lo[1]; j <= hi[1]; j++) {
                size_t row = ((size_t)i * n_[1] + j) * n_[2];
                for (int n = start_[row + lo[2]]; n < start_[row + hi[2] + 1]; n++)
                    if (!f(order_[(size_t)n])) return false;
            }
        return true;
    }

private:
    int local(double c, int axis) const {
        double d = std::floor((c - lo_[axis]) / side_);
        return d < -1e6 ? -1000000 : d > 1e6 ? 1000000 : (int)d;
    }
    size_t cellOf(const Sphere& a) const {
        return ((size_t)local(a.x, 0) * n_[1] + local(a.y, 1)) * n_[2] + local(a.z, 2);
    }
    double side_;
    double lo_[3];
    int n_[3];
    std::vector<int> start_, order_;
};

// n points spread evenly over the unit sphere (golden-angle spiral).
inline std::vector<Sphere> unitDots(int n) {
    std::vector<Sphere> d;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; i++) {
        double z = 1.0 - (2.0 * i + 1.0) / n;
        double r = std::sqrt(1.0 - z * z);
        d.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z, 0});
    }
    return d;
}

inline double largestRadius(const std::vector<Sphere>& s) {
    double r = 0;
    for (const Sphere& a : s) r = std::max(r, a.r);
    return r;
}

// Dots of every sphere that no other sphere covers; each dot carries its share of area in r.
inline std::vector<Sphere> exposedDots(const std::vector<Sphere>& spheres, int perSphere) {
    std::vector<Sphere> unit = unitDots(perSphere);
    double side = 2 * largestRadius(spheres);
    CellIndex index(side, spheres);
    const int parts = referenceParts();
    std::vector<std::vector<Sphere>> found((size_t)parts);
    inParts((int64_t)spheres.size(), parts, [&](int64_t begin, int64_t end, int part) {
        for (size_t i = (size_t)begin; i < (size_t)end; i++) {
            const Sphere& a = spheres[i];
            double share = 4 * M_PI * a.r * a.r / perSphere;
            for (const Sphere& u : unit) {
                double x = a.x + a.r * u.x, y = a.y + a.r * u.y, z = a.z + a.r * u.z;
                bool covered = !index.forNear(x, y, z, 1, [&](int j) {
                    if ((size_t)j == i) return true;
                    const Sphere& b = spheres[j];
                    double dx = x - b.x, dy = y - b.y, dz = z - b.z;
                    return dx * dx + dy * dy + dz * dz >= b.r * b.r;
                });
                if (!covered) found[(size_t)part].push_back({x, y, z, share});
            }
        }
    });
    std::vector<Sphere> out;
    for (const std::vector<Sphere>& f : found) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// Area of the union of the spheres' surfaces.
inline double dotArea(const std::vector<Sphere>& spheres, int perSphere) {
    double a = 0;
    for (const Sphere& d : exposedDots(spheres, perSphere)) a += d.r;
    return a;
}

struct Measures {
    double accessibleVolume = 0;  // the union of the spheres
    double excludedVolume = 0;    // the union shrunk by the probe
    double excludedArea = 0;
};

// Volumes of the union of the spheres (atom radius plus probe) and of the solvent-excluded
// solid, and the excluded area, sampled on a lattice of spacing h.
inline Measures sampledMeasures(const std::vector<Sphere>& accessible, double probe, double h,
                                int dotsPerSphere, double eps) {
    Measures m;
    if (accessible.empty()) return m;
    std::vector<Sphere> dots = exposedDots(accessible, dotsPerSphere);
    double reach = probe + eps;
    CellIndex atomIndex(2 * largestRadius(accessible), accessible);
    CellIndex dotIndex(reach, dots);
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const Sphere& a : accessible) {
        const double c[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], c[k] - a.r);
            hi[k] = std::max(hi[k], c[k] + a.r);
        }
    }
    const double offset = 0.37 * h;  // off the lattice of any grid aligned to the atoms
    // The lattice planes x = lo + offset + i h, the same points as stepping x by h.
    int64_t planes = 0;
    for (double x = lo[0] + offset; x < hi[0]; x += h) planes++;
    const int parts = referenceParts();
    std::vector<int64_t> counts((size_t)parts * 3, 0);
    inParts(planes, parts, [&](int64_t begin, int64_t end, int part) {
        int64_t inUnion = 0, inExcluded = 0, inShell = 0;
        double x = lo[0] + offset;
        for (int64_t i = 0; i < begin; i++) x += h;
        for (int64_t i = begin; i < end; i++, x += h)
            for (double y = lo[1] + offset; y < hi[1]; y += h)
                for (double z = lo[2] + offset; z < hi[2]; z += h) {
                    bool inside = !atomIndex.forNear(x, y, z, 1, [&](int j) {
                        const Sphere& b = accessible[j];
                        double dx = x - b.x, dy = y - b.y, dz = z - b.z;
                        return dx * dx + dy * dy + dz * dz >= b.r * b.r;
                    });
                    if (!inside) continue;
                    inUnion++;
                    double best = reach * reach;
                    dotIndex.forNear(x, y, z, 1, [&](int j) {
                        const Sphere& d = dots[j];
                        double dx = x - d.x, dy = y - d.y, dz = z - d.z;
                        best = std::min(best, dx * dx + dy * dy + dz * dz);
                        return best >= (probe - eps) * (probe - eps);
                    });
                    double dist = std::sqrt(best);
                    if (dist >= probe) inExcluded++;
                    if (dist >= probe - eps && dist < probe + eps) inShell++;
                }
        counts[(size_t)part * 3] = inUnion;
        counts[(size_t)part * 3 + 1] = inExcluded;
        counts[(size_t)part * 3 + 2] = inShell;
    });
    int64_t inUnion = 0, inExcluded = 0, inShell = 0;
    for (int p = 0; p < parts; p++) {
        inUnion += counts[(size_t)p * 3];
        inExcluded += counts[(size_t)p * 3 + 1];
        inShell += counts[(size_t)p * 3 + 2];
    }
    double cell = h * h * h;
    m.accessibleVolume = inUnion * cell;
    m.excludedVolume = inExcluded * cell;
    m.excludedArea = inShell * cell / (2 * eps);
    return m;
}

}  // namespace surfacereference
