// Distance map of the solid by waves from its boundary voxels (each reached voxel carries its
// nearest boundary voxel, so values are exact squared distances to that voxel), the
// solvent-excluded interior it yields, atom depths, a twin whose waves visit their members in
// grid order, and a map weighted by atom radii that grows from the atom centres.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "model/molecule.h"
#include "numerics/molecular_tables.h"
#include "surface/large_blocks.h"
#include "surface/molecular_surface.h"
#include "surface/parallel.h"
#include "surface/voxel_planes.h"

namespace {

namespace T = MolecularTables;

// Offsets of the three sweeps: faces 0-5, edges 6-17, corners 18-25.
const int sweepStart[4] = {0, T::faceNeighborCount, T::faceEdgeNeighborCount, T::neighborCount};

int32_t* newIndexGrid(int64_t n) {
    return largeblocks::allocate<int32_t>((size_t)(n > 0 ? n : 1));
}

// One wave over members visited in the given order (grid indices). dist(wx, wy, wz, source)
// is the distance of voxel w from the source of its neighbour, as stored in value.
template <class Dist>
void propagateOrdered(MolecularSurface& s, const int32_t* members, int64_t memberCount,
                      std::vector<int32_t>& next, int32_t* nearest, Dist dist,
                      int64_t& nextCount, int64_t& newlyReached) {
    if (memberCount == 0) return;
    int64_t plane = (int64_t)s.dimY * s.dimZ;
    int64_t appended = 0, reached = 0;
    for (int sweep = 0; sweep < 3; sweep++) {
        for (int64_t e = 0; e < memberCount; e++) {
            int32_t vi = members[e];
            int vx = (int)(vi / plane), vy = (int)((vi / s.dimZ) % s.dimY), vz = (int)(vi % s.dimZ);
            int32_t source = nearest[vi];
            for (int k = sweepStart[sweep]; k < sweepStart[sweep + 1]; k++) {
                int wx = vx + T::neighborOffsets[k][0];
                int wy = vy + T::neighborOffsets[k][1];
                int wz = vz + T::neighborOffsets[k][2];
                if (!s.inGrid(wx, wy, wz)) continue;
                int32_t wi = (int32_t)s.voxelIndex(wx, wy, wz);
                Voxel& w = s.grid[wi];
                if (!w.inside) continue;
                double d = dist(wx, wy, wz, source);
                if (!w.solid) {
                    nearest[wi] = source;
                    s.values[wi] = (float)d;
                    w.solid = 1;
                    w.mark = 1;
                    next.push_back(wi);
                    appended++;
                    reached++;
                } else if ((double)s.values[wi] > d) {
                    nearest[wi] = source;
                    s.values[wi] = (float)d;
                    if (!w.mark) {
                        w.mark = 1;
                        next.push_back(wi);
                        appended++;
                    }
                }
            }
        }
    }
    nextCount = appended;
    newlyReached = reached;
}

// Waves of the grid-ordered maps until they stop (mode 0: members beyond limit leave the
// wave; mode 1: until a wave adds nothing). wave(current, count, next, nextCount) runs one.
template <class Wave>
void runOrderedWaves(MolecularSurface& s, std::vector<int32_t>& current, int mode,
                     double limit, Wave wave) {
    std::vector<int32_t> next;
    next.reserve(current.size());
    if (mode == 0) {
        while (!current.empty()) {
            std::sort(current.begin(), current.end());
            next.clear();
            int64_t nextCount = 0;
            wave(current.data(), (int64_t)current.size(), next, nextCount);
            current.clear();
            for (int32_t wi : next) {
                s.grid[wi].mark = 0;
                if ((double)s.values[wi] <= limit) current.push_back(wi);
            }
        }
    } else if (mode == 1) {
        for (;;) {
            std::sort(current.begin(), current.end());
            next.clear();
            int64_t nextCount = 0;
            wave(current.data(), (int64_t)current.size(), next, nextCount);
            if (nextCount == 0) break;
            current.swap(next);
            for (int32_t wi : current) s.grid[wi].mark = 0;
        }
    }
}

}  // namespace

void MolecularSurface::propagateShell(const VoxelPosition* current, int64_t currentCount,
                                      std::vector<VoxelPosition>& next, int32_t* nearest,
                                      int64_t& nextCount, int64_t& newlyReached) {
    if (currentCount == 0) return;
    int64_t plane = (int64_t)dimY * dimZ;
    int64_t appended = 0, reached = 0;
    for (int sweep = 0; sweep < 3; sweep++) {
        for (int64_t e = 0; e < currentCount; e++) {
            const VoxelPosition v = current[e];
            int32_t n = nearest[voxelIndex(v.x, v.y, v.z)];
            int nx = (int)(n / plane), ny = (int)((n / dimZ) % dimY), nz = (int)(n % dimZ);
            for (int k = sweepStart[sweep]; k < sweepStart[sweep + 1]; k++) {
                int wx = v.x + T::neighborOffsets[k][0];
                int wy = v.y + T::neighborOffsets[k][1];
                int wz = v.z + T::neighborOffsets[k][2];
                if (!inGrid(wx, wy, wz)) continue;
                int64_t wi = voxelIndex(wx, wy, wz);
                Voxel& w = grid[wi];
                if (!w.inside) continue;
                int64_t dx = wx - nx, dy = wy - ny, dz = wz - nz;
                double d = (double)(dx * dx + dy * dy + dz * dz);
                if (!w.solid) {
                    nearest[wi] = n;
                    values[wi] = (float)d;
                    w.solid = 1;
                    w.mark = 1;
                    next.push_back(VoxelPosition{wx, wy, wz});
                    appended++;
                    reached++;
                } else if ((double)values[wi] > d) {
                    nearest[wi] = n;
                    values[wi] = (float)d;
                    if (!w.mark) {
                        w.mark = 1;
                        next.push_back(VoxelPosition{wx, wy, wz});
                        appended++;
                    }
                }
            }
        }
    }
    nextCount = appended;
    newlyReached = reached;
}

namespace {

const int32_t noSite = -1;

// Squared distances between voxel indices of a grid with dimensions (dy, dz) per plane. The
// indices are split into x, y, z by multiplying with reciprocals, the quotient corrected by one
// where rounding put it off, instead of by integer divisions.
struct IndexDistance {
    int64_t dy, dz, plane;
    double perRow, perPlane;
    IndexDistance(int64_t dimY, int64_t dimZ)
        : dy(dimY), dz(dimZ), plane(dimY * dimZ), perRow(1.0 / (double)dimZ),
          perPlane(1.0 / (double)(dimY * dimZ)) {}

    // floor(a / d) for 0 <= a < 2^31, inv = 1 / d.
    static int64_t quotient(int64_t a, int64_t d, double inv) {
        int64_t q = (int64_t)((double)a * inv);
        if (q * d > a) q--;
        else if ((q + 1) * d <= a) q++;
        return q;
    }

    int64_t operator()(int64_t a, int64_t b) const {
        int64_t ax = quotient(a, plane, perPlane), bx = quotient(b, plane, perPlane);
        int64_t ar = a - ax * plane, br = b - bx * plane;
        int64_t ay = quotient(ar, dz, perRow), by = quotient(br, dz, perRow);
        int64_t ez = (ar - ay * dz) - (br - by * dz);
        return (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + ez * ez;
    }
};

// Per-thread buffers of one line of the separable transform.
struct LineBuffers {
    std::vector<int64_t> f;         // squared distance of each point of the line to its site
    std::vector<int32_t> site;      // site of each point before the pass
    std::vector<int32_t> hull;      // points whose parabolas form the lower envelope
    std::vector<double> bound;      // left end of each envelope parabola
    explicit LineBuffers(int n) : f((size_t)n), site((size_t)n), hull((size_t)n),
                                  bound((size_t)n + 1) {}
};

// One line of the exact squared Euclidean transform (lower envelope of the parabolas
// (q - p)^2 + f(p), Felzenszwalb and Huttenlocher): nearest[start + q * stride] becomes the
// nearest site over the line of the sites found so far. fOf(q, s) is the squared distance of
// point q of the line to its site s. Sites farther than reach (squared) from their point are
// left out: every point within reach of a site gets its nearest site as without the cut, the
// others may keep the site they had or get one beyond reach.
template <class SquaredDistance>
void transformLine(int32_t* nearest, int64_t start, int64_t stride, int n, LineBuffers& b,
                   int64_t reach, SquaredDistance fOf) {
    int k = -1;
    for (int q = 0; q < n; q++) {
        int32_t s = nearest[start + q * stride];
        b.site[q] = s;
        if (s == noSite) continue;
        int64_t fq = fOf(q, s);
        if (fq > reach) continue;
        b.f[q] = fq;
        double bq = 0;
        while (k >= 0) {
            int p = b.hull[k];
            bq = (double)((fq + (int64_t)q * q) - (b.f[p] + (int64_t)p * p)) / (2.0 * (q - p));
            if (bq <= b.bound[k]) k--;
            else break;
        }
        k++;
        b.hull[k] = q;
        b.bound[k] = k == 0 ? -1e300 : bq;
    }
    if (k < 0) return;
    b.bound[k + 1] = 1e300;
    int h = 0;
    for (int q = 0; q < n; q++) {
        while (b.bound[h + 1] < q) h++;
        nearest[start + q * stride] = b.site[b.hull[h]];
    }
}

// While the transform runs, a voxel's value holds its site: a grid index, or noSite.
int32_t siteOf(const Voxel::Value& v) {
    int32_t site;
    std::memcpy(&site, &v, sizeof site);
    return site;
}
void setSite(Voxel::Value& v, int32_t site) { std::memcpy(&v, &site, sizeof site); }

// The first pass, over a line whose points are their own sites or have none: every point takes
// the nearest site of the line, the lower one of two at the same distance. The envelope of
// parabolas of height 0 gives exactly that.
void nearestOnLine(Voxel::Value* line, int n, std::vector<int32_t>& left) {
    int last = -1;
    for (int q = 0; q < n; q++) {
        if (siteOf(line[q]) != noSite) last = q;
        left[(size_t)q] = last;
    }
    int right = -1;
    for (int q = n - 1; q >= 0; q--) {
        if (siteOf(line[q]) != noSite) right = q;  // a site keeps its value: it is its own nearest
        int l = left[(size_t)q];
        int p = l >= 0 && (right < 0 || q - l <= right - q) ? l : right;
        if (p >= 0) setSite(line[q], siteOf(line[p]));
    }
}

// Lines of the y and x passes are taken lineBlock at a time, neighbours in z: their points lie
// side by side in memory, so the block is gathered into a buffer by whole cache lines, each
// line transformed there and the block written back.
const int64_t lineBlock = 16;

// Transforms the lines start + c (0 <= c < width, width <= lineBlock) of n points each, point
// q of line c at start + c + q * stride; fOf(start + c, q, site) as in transformLine.
template <class SquaredDistance>
void transformLineBlock(Voxel::Value* grid, int64_t start, int64_t stride, int n, int64_t width,
                        std::vector<int32_t>& buffer, LineBuffers& b, int64_t reach,
                        SquaredDistance fOf) {
    buffer.resize((size_t)(n * lineBlock));
    int32_t* buf = buffer.data();
    bool any = false;
    for (int q = 0; q < n; q++) {
        const Voxel::Value* from = grid + start + q * stride;
        int32_t* to = buf + q * lineBlock;
        for (int64_t c = 0; c < width; c++) {
            to[c] = siteOf(from[c]);
            any |= to[c] != noSite;
        }
    }
    if (!any) return;
    for (int64_t c = 0; c < width; c++) {
        const int64_t lineStart = start + c;
        transformLine(buf, c, lineBlock, n, b, reach,
                      [&](int q, int32_t site) { return fOf(lineStart, q, site); });
    }
    for (int q = 0; q < n; q++) {
        const int32_t* from = buf + q * lineBlock;
        Voxel::Value* to = grid + start + q * stride;
        for (int64_t c = 0; c < width; c++) setSite(to[c], from[c]);
    }
}

// Nearest site of every voxel (in its value) by three passes of line transforms (z, y,
// x), each pass split over the threads by lines; the result is the same for any split. The
// sites are the voxels that are their own site, so after the z pass a voxel's site differs from
// it only in z, and after the y pass only in y and z. The z and y passes run plane by plane.
// Only the voxels within reach (squared distance) of a site are sure to get their nearest one;
// the others get no site or one beyond reach. Of equally near sites a voxel gets the first in
// grid order.
void nearestSites(MolecularSurface& s, int64_t reach = std::numeric_limits<int64_t>::max()) {
    Voxel::Value* grid = s.values;
    const int64_t dx = s.dimX, dy = s.dimY, dz = s.dimZ, plane = dy * dz;
    surfacethreads::parallelFor(0, dx, 1, [&](int64_t x0, int64_t x1) {
        LineBuffers b((int)std::max(dy, dz));
        std::vector<int32_t> buffer;
        for (int64_t x = x0; x < x1; x++) {
            for (int64_t y = 0; y < dy; y++)
                nearestOnLine(grid + (x * dy + y) * dz, (int)dz, b.hull);
            for (int64_t z = 0; z < dz; z += lineBlock)
                // Point q of a line is start + q dz; its site lies in the same row.
                transformLineBlock(grid, x * plane + z, dz, (int)dy,
                                   std::min(lineBlock, dz - z), buffer, b, reach,
                                   [&](int64_t start, int q, int32_t site) {
                                       int64_t d = start + q * dz - site;
                                       return d * d;
                                   });
        }
    });
    const double perRow = 1.0 / (double)dz;
    surfacethreads::parallelFor(0, dy, 1, [&](int64_t y0, int64_t y1) {
        LineBuffers b((int)dx);
        std::vector<int32_t> buffer;
        for (int64_t y = y0; y < y1; y++)
            for (int64_t z0 = 0; z0 < dz; z0 += lineBlock)
                // Point q of a line is (q, y, z); its site lies in plane q.
                transformLineBlock(grid, y * dz + z0, plane, (int)dx,
                                   std::min(lineBlock, dz - z0), buffer, b, reach,
                                   [&](int64_t start, int q, int32_t site) {
                                       int64_t z = start - y * dz;
                                       int64_t inPlane = site - q * plane;
                                       int64_t sy = IndexDistance::quotient(inPlane, dz, perRow);
                                       int64_t ey = y - sy, ez = z - (inPlane - sy * dz);
                                       return ey * ey + ez * ez;
                                   });
    });
}
// The squared distance of every voxel to the nearest voxel outside the solid (inside 0), capped
// at cap (at most 255): d[i] is that distance when it is below cap, else cap. The exact
// distance transform by three separable passes of min(cap, (q - p)^2 + f(p)): a capped value
// stays exact below the cap, and only points p within sqrt(cap) of q can give less than cap.
void cappedOutsideDistance(MolecularSurface& s, uint8_t* d, int cap) {
    const int64_t dx = s.dimX, dy = s.dimY, dz = s.dimZ, plane = dy * dz;
    int w = 0;
    while ((w + 1) * (w + 1) < cap) w++;
    // z: the nearest voxel outside the solid along each row.
    surfacethreads::parallelFor(0, dx, 1, [&](int64_t x0, int64_t x1) {
        for (int64_t r = x0 * dy; r < x1 * dy; r++) {
            const Voxel* v = s.grid + r * dz;
            uint8_t* out = d + r * dz;
            int64_t last = -1;
            for (int64_t z = 0; z < dz; z++) {
                if (!v[z].inside) last = z;
                int64_t e = last < 0 ? cap : (z - last) * (z - last);
                out[z] = (uint8_t)(e < cap ? e : cap);
            }
            last = -1;
            for (int64_t z = dz - 1; z >= 0; z--) {
                if (!v[z].inside) last = z;
                if (last < 0) continue;
                int64_t e = (last - z) * (last - z);
                if (e < out[z]) out[z] = (uint8_t)e;
            }
        }
    });
    // Rows (count of them, n bytes each, the i-th at rows + i * stride) become the capped
    // minimum over the rows within w of (k^2 + row i + k), from the copy in.
    auto passOver = [&](uint8_t* rows, int64_t count, int64_t stride, int64_t n,
                        std::vector<uint8_t>& in) {
        in.resize((size_t)(count * n));
        for (int64_t i = 0; i < count; i++)
            std::copy(rows + i * stride, rows + i * stride + n, in.begin() + i * n);
        for (int64_t i = 0; i < count; i++) {
            uint8_t* out = rows + i * stride;
            for (int k = 1; k <= w; k++) {
                const int k2 = k * k;
                for (int64_t j : {i - k, i + k}) {
                    if (j < 0 || j >= count) continue;
                    const uint8_t* __restrict src = in.data() + j * n;
                    uint8_t* __restrict to = out;
                    const uint8_t room = (uint8_t)(255 - k2);  // k2 + room stays a byte
                    for (int64_t z = 0; z < n; z++) {
                        uint8_t e = src[z] > room ? (uint8_t)255 : (uint8_t)(src[z] + k2);
                        to[z] = e < to[z] ? e : to[z];
                    }
                }
            }
        }
    };
    // y: plane by plane; x: for each y, over the rows of all planes.
    surfacethreads::parallelFor(0, dx, 1, [&](int64_t x0, int64_t x1) {
        std::vector<uint8_t> in;
        for (int64_t x = x0; x < x1; x++) passOver(d + x * plane, dy, dz, dz, in);
    });
    surfacethreads::parallelFor(0, dy, 1, [&](int64_t y0, int64_t y1) {
        std::vector<uint8_t> in;
        for (int64_t y = y0; y < y1; y++) passOver(d + y * dz, dx, plane, dz, in);
    });
}

// Squared stop radius of the mode 0 waves.
double stopLimit(double cutRadius) { return (1.02 * cutRadius) * (1.02 * cutRadius); }

// Squared distance within which a voxel next to one within limit has its nearest boundary
// voxel: the limit's radius plus a voxel diagonal.
double neighbourLimitOf(double limit) {
    return (std::sqrt(limit) + 1.75) * (std::sqrt(limit) + 1.75);
}

// Runs body(x0, x1) over slabs of the planes 0..count-1 in two rounds, the even slabs and then
// the odd ones, so that the slabs that run at once lie at least a plane apart.
template <class F>
void inAlternateSlabs(int64_t count, F body) {
    const int64_t slabs = std::max<int64_t>(1, std::min<int64_t>(2 * surfacethreads::threadCount(),
                                                                 count / 2));
    for (int64_t round = 0; round < 2; round++)
        surfacethreads::parallelFor(0, (slabs + 1 - round) / 2, 1, [&](int64_t b, int64_t e) {
            for (int64_t k = b; k < e; k++) {
                int64_t slab = 2 * k + round;
                body(count * slab / slabs, count * (slab + 1) / slabs);
            }
        });
}

// The excluded solid of mode 0 in one sweep over the planes, when the stop radius (with a
// voxel's neighbours beyond it) and the interior radius span at most sweepWindow voxels. It
// gives what the transforms give: the separable passes restricted to the sites within reach
// pick, per line, the point of least squared distance and the lowest of equal ones, as the
// envelope of the line transform does, and the capped transform of the outside is exact below
// its cap. Each thread takes a tile of rows through all planes (see ExcludedSweep).
const int sweepWindow = 15;
const uint8_t noDistance = 255;
// The mark of a reached interior voxel whose atom holds the offsets of its site, from the
// sweep until sweepAtoms.
const unsigned siteCoded = 3;

// Each best[i] takes c[i] + k2 where c[i] <= room (sums within reach) and that is less, and
// with it at[i] = k and the carried offsets of the candidate. n entries, kept apart (restrict)
// so that the loop runs on vectors.
template <int carried>
void takeLess(uint8_t* __restrict best, int8_t* __restrict at, int8_t* __restrict carry1,
              int8_t* __restrict carry2, const uint8_t* __restrict c,
              const int8_t* __restrict from1, const int8_t* __restrict from2, int64_t n,
              int8_t k, uint8_t k2, uint8_t room) {
    const uint8_t kb = (uint8_t)k;
    for (int64_t i = 0; i < n; i++) {
        const uint8_t ci = c[i], b = best[i];
        const uint8_t t = ci <= room ? (uint8_t)(ci + k2) : noDistance;
        const uint8_t m = (uint8_t)(t < b ? 0xff : 0);  // all ones where the candidate wins
        best[i] = (uint8_t)((t & m) | (b & ~m));
        at[i] = (int8_t)((kb & m) | ((uint8_t)at[i] & ~m));
        carry1[i] = (int8_t)(((uint8_t)from1[i] & m) | ((uint8_t)carry1[i] & ~m));
        if (carried == 2)
            carry2[i] = (int8_t)(((uint8_t)from2[i] & m) | ((uint8_t)carry2[i] & ~m));
    }
}

// best[i] = min(best[i], c[i] + k2, cap) for k2 < cap.
void cappedLess(uint8_t* __restrict best, const uint8_t* __restrict c, int64_t n, uint8_t k2,
                uint8_t cap) {
    const uint8_t room = (uint8_t)(cap - k2);
    for (int64_t i = 0; i < n; i++) {
        const uint8_t t = c[i] < room ? (uint8_t)(c[i] + k2) : cap;
        best[i] = t < best[i] ? t : best[i];
    }
}

struct SweepSizes {
    int64_t dx, dy, dz, plane;
    int ws, wf;      // window of the sites (squared reach) and of the outside (squared cap)
    int reach, cap;  // squared distances, at most 250
    double limit;    // squared stop radius
    int ring;        // planes of the z and y passes kept
};

// Flags of the sweep: bit 0 inside, bit 1 a boundary voxel (a site).
uint8_t sweepFlags(const Voxel& v) {
    return (uint8_t)(v.inside | ((v.inside & (v.mark != 0)) << 1));
}

// The rows of one tile of the sweep: it writes the voxels of rows [y0, y1) of every plane; its
// x pass (and the y pass under it) covers a row more on each side, [a1, b1), which the
// neighbour test of the last step reads, and its z pass the rows [a2, b2) the y pass reads.
struct SweepTile {
    int64_t y0 = 0, y1 = 0, a1 = 0, b1 = 0, a2 = 0, b2 = 0;
    std::vector<uint8_t> zf, zo;          // one plane's rows [a2, b2): z pass of the sites and
    std::vector<int8_t> zd;               // of the outside, and the site's offset in z
    std::vector<uint8_t> rowFlags;        // one row's flags (bit 0 inside, bit 1 a site)
    std::vector<uint8_t> rowSiteBits;     // and its sites alone
    std::vector<uint8_t> rowSites;        // rows [a2, b2) of that plane with a site
    std::vector<uint8_t> planeSites;      // ring: whether any site lies within reach in y
    std::vector<uint8_t> sf, fo;          // rings, rows [a1, b1): least squared distance after
    std::vector<int8_t> sy, sz;           // the y pass and the site's offsets in y and z
    std::vector<uint8_t> xf, xbits;       // three planes of the x pass: distance, bits
    std::vector<int8_t> xx, xy, xz;       // (reached 1, far 2) and the site's offsets
    std::vector<uint8_t> inside;          // rows [a1, b1) of one plane: the inside flag

    void allocate(const SweepSizes& p, int64_t first, int64_t last) {
        const int64_t m = std::max(p.ws, p.wf);
        y0 = first;
        y1 = last;
        a1 = std::max<int64_t>(0, y0 - 1);
        b1 = std::min<int64_t>(p.dy, y1 + 1);
        a2 = std::max<int64_t>(0, a1 - m);
        b2 = std::min<int64_t>(p.dy, b1 + m);
        const size_t n1 = (size_t)((b1 - a1) * p.dz), n2 = (size_t)((b2 - a2) * p.dz);
        const size_t ring = (size_t)p.ring * n1;
        zf.resize(n2);
        zo.resize(n2);
        zd.resize(n2);
        rowFlags.resize((size_t)p.dz + 8);
        rowSiteBits.resize((size_t)p.dz + 8);
        rowSites.resize((size_t)(b2 - a2));
        planeSites.resize((size_t)p.ring);
        sf.resize(ring);
        fo.resize(ring);
        sy.resize(ring);
        sz.resize(ring);
        for (auto* v : {&xf, &xbits}) v->resize(3 * n1);
        for (auto* v : {&xx, &xy, &xz}) v->resize(3 * n1);
        inside.resize(n1);
    }
};

// The sweep's flags of every voxel, taken before any tile writes: bit i % 64 of word i / 64,
// one array for the inside flag and one for the sites (inside boundary voxels). The tiles read
// their neighbours' rows from here, which those may have rewritten in the grid already.
struct SweepFlags {
    std::vector<uint64_t> inside, sites;

    explicit SweepFlags(const MolecularSurface& s, const voxelplanes::WrittenPages& pages) {
        const int64_t n = s.voxelCount(), words = (n + 63) / 64 + 1;  // a word more for reads
        inside.assign((size_t)words, 0);                                // across words
        sites.assign((size_t)words, 0);
        const Voxel* grid = s.grid;
        surfacethreads::parallelFor(0, (n + 63) / 64, 1024, [&](int64_t b, int64_t e) {
            pages.forWritten(b * 64, std::min(e * 64, n), [&](int64_t i, int64_t end) {
                while (i < end) {  // a word of each at a time
                    const int64_t w = i >> 6, stop = std::min(end, (w + 1) * 64);
                    uint64_t in = 0, site = 0;
                    for (; i < stop; i++) {
                        const uint64_t f = sweepFlags(grid[i]);
                        in |= (f & 1) << (i & 63);
                        site |= (f >> 1) << (i & 63);
                    }
                    inside[(size_t)w] |= in;
                    sites[(size_t)w] |= site;
                }
            });
        });
    }
};

// The sweep over the planes in tiles of rows, one a thread. Each tile goes through every plane
// in order, keeping a ring of planes of the z and y passes for its rows, the x pass of three
// planes and then the voxels of the middle one.
class ExcludedSweep {
public:
    ExcludedSweep(MolecularSurface& s, const SweepSizes& p, const voxelplanes::WrittenPages& pages,
                  const SweepFlags& flags)
        : s_(s), p_(p), pages_(pages), flags_(flags) {}

    void run(SweepTile& w) const {
        const int m = std::max(p_.ws, p_.wf);
        int64_t done = 0;  // next plane of the z and y passes
        for (int64_t x = 0; x < p_.dx; x++) {
            for (; done <= std::min(p_.dx - 1, x + m); done++) zyPasses(w, done);
            xPass(w, x);
            if (x >= 1) finish(w, x - 1);
        }
        finish(w, p_.dx - 1);
    }

private:
    MolecularSurface& s_;
    const SweepSizes& p_;
    // What the grid held before the sweep: the sweep writes only inside voxels, which lie on
    // written pages.
    const voxelplanes::WrittenPages& pages_;
    const SweepFlags& flags_;

    // z: the nearest site of each row (the lower of two at the same distance) within the
    // window, and the capped squared distance to the nearest voxel outside; y: the least
    // distance over the window of rows.
    void zyPasses(SweepTile& w, int64_t x) const {
        const int64_t dy = p_.dy, dz = p_.dz, n1 = (w.b1 - w.a1) * dz;
        const int ws = p_.ws, wf = p_.wf, reach = p_.reach;
        const uint8_t cap = (uint8_t)p_.cap;
        uint8_t* __restrict zf = w.zf.data();
        uint8_t* __restrict zo = w.zo.data();
        int8_t* __restrict zd = w.zd.data();
        uint8_t* rowSites = w.rowSites.data();
        uint8_t* __restrict f = w.rowFlags.data();
        uint8_t* __restrict siteRow = w.rowSiteBits.data();
        for (int64_t y = w.a2; y < w.b2; y++) {
            const int64_t start = (x * dy + y) * dz, r = (y - w.a2) * dz;
            voxelplanes::unpackBits(flags_.inside.data(), start, dz, f);
            voxelplanes::unpackBits(flags_.sites.data(), start, dz, siteRow);
            uint8_t* rf = zf + r;
            uint8_t* ro = zo + r;
            int8_t* rd = zd + r;
            uint8_t any = 0, all = 1;
            for (int64_t z = 0; z < dz; z++) {
                f[z] = (uint8_t)(f[z] | siteRow[z] << 1);
                any |= f[z];
                all &= f[z];
            }
            rowSites[y - w.a2] = (any & 2) != 0;
            if (!(any & 2)) std::fill_n(rf, dz, noDistance);
            if (!(any & 1)) {  // all outside
                std::fill_n(ro, dz, 0);
                continue;
            }
            if (all & 1) std::fill_n(ro, dz, cap);  // all inside
            if (!(any & 2) && (all & 1)) continue;
            int64_t site = -1, out = -1;
            for (int64_t z = 0; z < dz; z++) {  // the nearest below, in rd and ro for now
                if (f[z] & 2) site = z;
                if (!(f[z] & 1)) out = z;
                int64_t e = site < 0 ? sweepWindow + 1 : z - site;
                rd[z] = (int8_t)(e > sweepWindow ? sweepWindow + 1 : e);
                int64_t o = out < 0 ? cap : (z - out) * (z - out);
                ro[z] = (uint8_t)(o < cap ? o : cap);
            }
            site = -1;
            out = -1;
            for (int64_t z = dz - 1; z >= 0; z--) {
                if (f[z] & 2) site = z;
                if (!(f[z] & 1)) out = z;
                int64_t below = rd[z];  // z - lower site, sweepWindow + 1 for none near
                int64_t above = site < 0 ? sweepWindow + 1 : site - z;
                int64_t off = below <= above ? -below : above;
                if (off < -ws || off > ws) {
                    rf[z] = noDistance;
                } else {
                    rf[z] = (uint8_t)(off * off);
                    rd[z] = (int8_t)off;
                }
                if (out >= 0) {
                    int64_t o = (out - z) * (out - z);
                    if (o < ro[z]) ro[z] = (uint8_t)o;
                }
            }
        }
        const size_t slot = (size_t)((x % p_.ring) * n1);
        uint8_t* sf = &w.sf[slot];
        int8_t* sy = &w.sy[slot];
        int8_t* sz = &w.sz[slot];
        uint8_t* fo = &w.fo[slot];
        std::fill_n(sf, n1, noDistance);
        std::fill_n(sy, n1, 0);
        std::fill_n(sz, n1, 0);
        std::fill_n(fo, n1, cap);
        bool sites = false;
        for (int64_t y = w.a1; y < w.b1; y++) {
            const int64_t r = (y - w.a1) * dz;
            for (int k = -ws; k <= ws; k++) {
                if (y + k < 0 || y + k >= dy || !rowSites[y + k - w.a2]) continue;
                sites = true;
                const int64_t q = (y + k - w.a2) * dz;
                takeLess<1>(sf + r, sy + r, sz + r, nullptr, zf + q, zd + q, nullptr, dz,
                            (int8_t)k, (uint8_t)(k * k), (uint8_t)(reach - k * k));
            }
            for (int k = -wf; k <= wf; k++) {
                if (y + k < 0 || y + k >= dy) continue;
                cappedLess(fo + r, zo + (y + k - w.a2) * dz, dz, (uint8_t)(k * k), cap);
            }
        }
        w.planeSites[(size_t)(x % p_.ring)] = sites;
    }

    // x: the least distance over the window of planes, whether it is within the stop radius
    // of an inside voxel, and whether the outside lies at least the cap away.
    void xPass(SweepTile& w, int64_t x) const {
        const int64_t n = (w.b1 - w.a1) * p_.dz;
        const size_t slot = (size_t)((x % 3) * n);
        uint8_t* bf = &w.xf[slot];
        int8_t* bx = &w.xx[slot];
        int8_t* by = &w.xy[slot];
        int8_t* bz = &w.xz[slot];
        uint8_t* bits = &w.xbits[slot];
        std::fill_n(bf, n, noDistance);
        std::fill_n(bx, n, 0);
        std::fill_n(by, n, 0);
        std::fill_n(bz, n, 0);
        std::fill_n(bits, n, (uint8_t)p_.cap);  // the outside distance for now
        for (int k = -p_.ws; k <= p_.ws; k++) {
            if (x + k < 0 || x + k >= p_.dx || !w.planeSites[(size_t)((x + k) % p_.ring)])
                continue;
            const size_t r = (size_t)(((x + k) % p_.ring) * n);
            takeLess<2>(bf, bx, by, bz, &w.sf[r], &w.sy[r], &w.sz[r], n, (int8_t)k,
                        (uint8_t)(k * k), (uint8_t)(p_.reach - k * k));
        }
        for (int k = -p_.wf; k <= p_.wf; k++) {
            if (x + k < 0 || x + k >= p_.dx) continue;
            cappedLess(bits, &w.fo[(size_t)(((x + k) % p_.ring) * n)], n, (uint8_t)(k * k),
                       (uint8_t)p_.cap);
        }
        uint8_t* in = w.inside.data();
        voxelplanes::unpackBits(flags_.inside.data(), (x * p_.dy + w.a1) * p_.dz, n, in);
        for (int64_t i = 0; i < n; i++) {
            bool reached = in[i] && (double)bf[i] <= p_.limit;
            bool far = bits[i] >= p_.cap;
            bits[i] = (uint8_t)((reached ? 1 : 0) | (far ? 2 : 0));
        }
    }

    // The voxels of the tile's rows of plane x from the x passes of x - 1, x and x + 1. A
    // reached interior voxel other than a site keeps the offsets of its site in atom for
    // sweepAtoms, with mark siteCoded.
    void finish(SweepTile& w, int64_t x) const {
        const int64_t n = (w.b1 - w.a1) * p_.dz, dy = p_.dy, dz = p_.dz, plane = p_.plane;
        const uint8_t* bitsAt[3];
        for (int d = -1; d <= 1; d++)
            bitsAt[d + 1] =
                x + d < 0 || x + d >= p_.dx ? nullptr : &w.xbits[(size_t)(((x + d) % 3) * n)];
        const size_t slot = (size_t)((x % 3) * n);
        const uint8_t* bf = &w.xf[slot];
        Voxel* v = s_.grid + x * plane;
        const int64_t origin = w.a1 * dz;  // tile index of a plane index: i - origin
        // A cleared voxel is outside with no flags set: nothing to do on pages never written.
        pages_.forWritten(x * plane + w.y0 * dz, x * plane + w.y1 * dz, [&](int64_t b, int64_t e) {
            int64_t y = (b - x * plane) / dz, z = (b - x * plane) % dz - 1;
            for (int64_t i = b - x * plane; i < e - x * plane; i++) {
                if (++z == dz) z = 0, y++;
                Voxel& u = v[i];
                if (!u.inside) {
                    if (u.solid | u.mark) {
                        u.solid = 0;
                        u.mark = 0;
                    }
                    continue;
                }
                const int64_t t = i - origin;
                const uint8_t bits = bitsAt[1][t];
                bool solid = bits & 1;
                if (!solid && bf[t] != noDistance)
                    // Within reach but beyond the stop radius: reached by the last wave when
                    // a neighbour was reached.
                    for (int k = 0; k < T::neighborCount && !solid; k++) {
                        const int8_t* o = T::neighborOffsets[k];
                        const uint8_t* b = bitsAt[o[0] + 1];
                        int64_t wy = y + o[1], wz = z + o[2];
                        if (b && wy >= 0 && wy < dy && wz >= 0 && wz < dz)
                            solid = b[(wy - w.a1) * dz + wz] & 1;
                    }
                const bool far = bits & 2;
                Voxel q = u;  // one store of the record
                q.solid = solid;
                q.mark = !solid || far;
                if (solid && far && bf[t] != 0) {
                    q.atom = ((w.xx[slot + t] + 16) << 10) | ((w.xy[slot + t] + 16) << 5) |
                             (w.xz[slot + t] + 16);
                    q.mark = siteCoded;
                }
                u = q;
            }
        });
    }
};

// Reached interior voxels take the atoms of their sites, whose offsets their atoms hold.
void sweepAtoms(MolecularSurface& s) {
    const int64_t plane = (int64_t)s.dimY * s.dimZ, dz = s.dimZ;
    const voxelplanes::WrittenPages pages(s);
    surfacethreads::parallelFor(0, s.voxelCount(), 1 << 16, [&](int64_t begin, int64_t end) {
        pages.forWritten(begin, end, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; i++) {
                Voxel& v = s.grid[i];
                if (!(v.solid && v.mark == siteCoded)) continue;
                const int code = v.atom;
                const int64_t site = i + ((code >> 10) - 16) * plane +
                                     (((code >> 5) & 31) - 16) * dz + ((code & 31) - 16);
                v.atom = s.grid[site].atom;
                v.mark = 1;
            }
        });
    });
}

// The sweep; false, with the grid untouched, when its buffers do not fit in memory. The tiles
// split the rows of the planes, each of at least the rows its z pass reads beyond it, so that
// the buffers of all tiles together hold about one ring of planes whatever the threads.
bool sweepExcludedSolid(MolecularSurface& s, const SweepSizes& p) {
    const int64_t m = std::max(p.ws, p.wf);
    const int64_t tiles = std::max<int64_t>(
        1, std::min<int64_t>(surfacethreads::threadCount(), p.dy / (2 * (m + 1))));
    std::vector<SweepTile> work((size_t)tiles);
    const voxelplanes::WrittenPages pages(s);
    std::unique_ptr<SweepFlags> flags;
    try {
        flags.reset(new SweepFlags(s, pages));
        surfacethreads::parallelFor(0, tiles, 1, [&](int64_t b, int64_t e) {
            for (int64_t k = b; k < e; k++)
                work[(size_t)k].allocate(p, p.dy * k / tiles, p.dy * (k + 1) / tiles);
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    const ExcludedSweep sweep(s, p, pages, *flags);
    surfacethreads::parallelFor(0, tiles, 1, [&](int64_t b, int64_t e) {
        for (int64_t k = b; k < e; k++) sweep.run(work[(size_t)k]);
    });
    work.clear();
    flags.reset();
    sweepAtoms(s);
    return true;
}

}  // namespace

double MolecularSurface::interiorMargin() const {
    if (gridSource != MeshSource::Atoms || !(scale > 0) || scale >= referenceScale)
        return interiorOffset;
    return interiorOffset + coarseInteriorOffset * (1.0 - scale / referenceScale);
}

// The waves of the boundary voxels give every inside voxel the squared distance to its nearest
// boundary voxel; the separable exact transform computes the same distances in linear time.
// Mode 0 keeps the distances up to the stop radius (the waves' reach) and leaves the voxels
// beyond it unreached; with the usual radii it runs as one sweep over the planes.
bool MolecularSurface::computeDistanceMap(int mode) {
    if (!grid) {
        printf("distance map: no grid\n");
        return false;
    }
    int64_t count = voxelCount();
    if (count > 0x7fffffff) {
        printf("distance map: grid of %lld voxels too large\n", (long long)count);
        return false;
    }
    const bool waves = mode == 0 || mode == 1;
    if (mode == 0) {
        const double reachRadius = cutRadius + interiorMargin();
        const double outside = std::ceil(reachRadius > 0 ? reachRadius * reachRadius : 0);
        const int64_t reach = (int64_t)std::floor(neighbourLimitOf(stopLimit(cutRadius)));
        if (outside <= 250 && reach <= 250) {
            SweepSizes p;
            p.dx = dimX;
            p.dy = dimY;
            p.dz = dimZ;
            p.plane = p.dy * p.dz;
            p.reach = (int)reach;
            p.cap = (int)outside;
            p.limit = stopLimit(cutRadius);
            p.ws = 0;
            while ((p.ws + 1) * (p.ws + 1) <= p.reach) p.ws++;
            p.wf = 0;
            while ((p.wf + 1) * (p.wf + 1) < p.cap) p.wf++;
            p.ring = 2 * std::max(p.ws, p.wf) + 1;
            if (sweepExcludedSolid(*this, p)) return true;
            printf("distance map: no memory for the planes of %lld voxels\n", (long long)count);
            return false;
        }
    }
    // The interior: inside voxels at least the probe radius (and the margin) from the nearest
    // empty voxel, tagged with mark 4. The empty voxels stand for the accessible surface alike
    // in every direction, where the boundary layer is thicker along the diagonals than along
    // the axes.
    const double reach = cutRadius + interiorMargin();
    const double far = reach > 0 ? reach * reach : 0;
    // Distances are whole numbers: d >= far exactly when d >= cap.
    const double cap = std::ceil(far);
    const bool cappedInterior = waves && cap <= 250;

    // The sites live in the values while the transform runs; what the unreached voxels held
    // comes back at the end: one value shared by every voxel (a filled grid's -1, or a grid
    // without values), or a copy of them all. Mode 0 gives every voxel its value back.
    const bool hadValues = values != nullptr;
    if (!allocateValues()) return false;
    const uint32_t firstValue = values[0].bits;
    std::atomic<bool> uniform{true};
    if (hadValues)
        surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; i++)
                if (values[i].bits != firstValue) {
                    uniform.store(false, std::memory_order_relaxed);
                    return;
                }
        });
    float* saved = nullptr;
    uint8_t* capped = nullptr;
    if (!uniform.load()) saved = largeblocks::allocate<float>((size_t)count);
    if (cappedInterior) capped = largeblocks::allocate<uint8_t>((size_t)count);
    if ((!uniform.load() && !saved) || (cappedInterior && !capped)) {
        delete[] saved;
        delete[] capped;
        printf("distance map: no memory for %lld voxels\n", (long long)count);
        return false;
    }
    const float restored = values[0];
    auto restore = [&](int64_t i) { return saved ? saved[i] : restored; };

    const IndexDistance distanceOf(dimY, dimZ);
    // The boundary voxels start the map (solid, value 0). With the general interior transform
    // the sites are first the voxels outside the solid, else the boundary voxels.
    surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++) {
            Voxel& v = grid[i];
            if (saved) saved[i] = values[i];
            bool boundary = v.inside && v.mark;
            v.solid = boundary;
            v.mark = 0;
            if (waves && !cappedInterior)
                setSite(values[i], v.inside ? noSite : (int32_t)i);
            else
                setSite(values[i], boundary ? (int32_t)i : noSite);
        }
    });
    if (cappedInterior) {
        // Only whether the distance reaches far matters: a capped transform in bytes.
        cappedOutsideDistance(*this, capped, (int)cap);
        surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; i++)
                if (grid[i].inside && (double)capped[i] >= far) grid[i].mark = 4;
        });
        delete[] capped;
    } else if (waves) {
        nearestSites(*this);
        // Then the sites become the boundary voxels.
        surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; i++) {
                Voxel& v = grid[i];
                int32_t site = siteOf(values[i]);
                if (v.inside && (site == noSite || (double)distanceOf(i, site) >= far))
                    v.mark = 4;
                setSite(values[i], v.solid ? (int32_t)i : noSite);
            }
        });
    }
    // Mode 0 looks no farther than the stop radius and a voxel's neighbours beyond it.
    if (waves)
        nearestSites(*this, mode == 0 ? (int64_t)std::floor(neighbourLimitOf(stopLimit(cutRadius)))
                                      : std::numeric_limits<int64_t>::max());
    const double limit = mode == 0 ? stopLimit(cutRadius) : 1e300;
    // Reached: the voxels within the stop radius...
    surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++) {
            Voxel& v = grid[i];
            int32_t site = siteOf(values[i]);
            if (!v.inside || v.solid || site == noSite) continue;
            if ((double)distanceOf(i, site) <= limit) v.solid = 1;
        }
    });
    // ... and, in mode 0, their inside neighbours, which the last wave still reaches (tagged
    // with mark 2 until every voxel has been looked at). The slabs of one round lie a plane
    // apart, so no thread reads a voxel another one writes.
    const double neighbourLimit = neighbourLimitOf(limit);
    if (mode == 0)
        inAlternateSlabs(dimX, [&](int64_t x0, int64_t x1) {
            for (int x = (int)x0; x < (int)x1; x++)
                for (int y = 0; y < dimY; y++)
                    for (int z = 0; z < dimZ; z++) {
                        int64_t i = voxelIndex(x, y, z);
                        Voxel& v = grid[i];
                        int32_t site = siteOf(values[i]);
                        if (!v.inside || v.solid || site == noSite) continue;
                        // A reached neighbour has its site within the stop radius, so this
                        // voxel's nearest site lies within that radius plus a voxel diagonal.
                        if ((double)distanceOf(i, site) > neighbourLimit) continue;
                        for (int k = 0; k < T::neighborCount; k++) {
                            int wx = x + T::neighborOffsets[k][0];
                            int wy = y + T::neighborOffsets[k][1];
                            int wz = z + T::neighborOffsets[k][2];
                            if (!inGrid(wx, wy, wz)) continue;
                            const Voxel& w = grid[voxelIndex(wx, wy, wz)];
                            if (w.inside && w.solid) {
                                v.mark |= 2;
                                break;
                            }
                        }
                    }
        });
    // A reached interior voxel takes the atom of its site. Only the atoms of the other voxels
    // change, and a site is its own site.
    surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++) {
            Voxel& v = grid[i];
            int32_t site = siteOf(values[i]);
            if (v.inside && (v.solid || (v.mark & 2)) && (v.mark & 4) && site != (int32_t)i)
                v.atom = grid[site].atom;
        }
    });
    surfacethreads::parallelFor(0, count, 1 << 16, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++) {
            Voxel& v = grid[i];
            if (v.mark & 2) v.solid = 1;
            bool far = v.mark & 4;
            v.mark = v.inside && (!v.solid || far);
            values[i] = v.solid && mode != 0 ? (float)distanceOf(i, siteOf(values[i])) : restore(i);
        }
    });
    delete[] saved;
    if (!hadValues && mode == 0) {
        largeblocks::releaseZeroed(values);
        values = nullptr;
    }
    // The transform wrote a site into every voxel; the pages of voxels cleared again are given
    // back, so that the grid keeps the memory of the ones near the atoms only.
    releaseClearedPages();
    return true;
}

bool MolecularSurface::computeAtomDepth(int first, int last, const AtomRecord* atoms) {
    if (!grid) {
        printf("atom depth: no grid\n");
        return false;
    }
    if (!atoms || first < 0 || last < first) {
        printf("atom depth: no atoms in range %d..%d\n", first, last);
        return false;
    }
    double* depth = new (std::nothrow) double[(size_t)(last - first + 1)];
    if (!depth) {
        printf("atom depth: no memory for %d atoms\n", last - first + 1);
        return false;
    }
    delete[] atomDepth;
    atomDepth = depth;
    atomDepthCount = last - first + 1;
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        double px = ((double)a.x + translation.x) * scale + 0.5;
        double py = ((double)a.y + translation.y) * scale + 0.5;
        double pz = ((double)a.z + translation.z) * scale + 0.5;
        double d = 0;
        // Truncation maps (-1, dim) onto the voxels of an axis; anything else has no voxel.
        if (px > -1.0 && px < dimX && py > -1.0 && py < dimY && pz > -1.0 && pz < dimZ) {
            d = std::sqrt((double)valueAt(voxelIndex((int)px, (int)py, (int)pz))) / scale -
                probeRadius;
            if (!(d >= 0)) d = 0;
        }
        atomDepth[i - first] = d;
    }
    return true;
}

void MolecularSurface::propagateShellGrid(const int32_t* members, int64_t memberCount,
                                          std::vector<int32_t>& next, int32_t* nearest,
                                          const VoxelPosition* boundary, int64_t& nextCount,
                                          int64_t& newlyReached) {
    auto dist = [boundary](int wx, int wy, int wz, int32_t source) {
        const VoxelPosition& b = boundary[source];
        int64_t dx = wx - b.x, dy = wy - b.y, dz = wz - b.z;
        return (double)(dx * dx + dy * dy + dz * dz);
    };
    propagateOrdered(*this, members, memberCount, next, nearest, dist, nextCount,
                     newlyReached);
}

bool MolecularSurface::computeDistanceMapGrid(int mode) {
    if (!grid) {
        printf("distance map: no grid\n");
        return false;
    }
    if (!allocateValues()) return false;
    int64_t count = voxelCount();
    int32_t* nearest = newIndexGrid(count);
    if (!nearest) {
        printf("distance map: no memory for %lld voxels\n", (long long)count);
        return false;
    }
    bool ok = true;
    try {
        std::vector<VoxelPosition> boundary;
        boundary.reserve((size_t)std::max<int64_t>(1, count / 1000));
        std::vector<int32_t> current;
        for (int x = 0; x < dimX; x++)
            for (int y = 0; y < dimY; y++)
                for (int z = 0; z < dimZ; z++) {
                    int32_t i = (int32_t)voxelIndex(x, y, z);
                    Voxel& v = grid[i];
                    v.solid = 0;
                    if (v.inside && v.mark) {
                        nearest[i] = (int32_t)boundary.size();
                        boundary.push_back(VoxelPosition{x, y, z});
                        values[i] = 0;
                        v.solid = 1;
                        current.push_back(i);
                    }
                }
        boundary.shrink_to_fit();
        for (int64_t i = 0; i < count; i++) grid[i].mark = 0;
        double limit = (1.0 * cutRadius) * (1.0 * cutRadius);
        const VoxelPosition* b = boundary.data();
        runOrderedWaves(*this, current, mode, limit,
                        [&](const int32_t* members, int64_t n, std::vector<int32_t>& next,
                            int64_t& nextCount) {
                            int64_t reached = 0;
                            propagateShellGrid(members, n, next, nearest, b, nextCount, reached);
                        });
        double threshold = (cutRadius + 0.0) * (cutRadius + 0.0);
        for (int64_t i = 0; i < count; i++) {
            Voxel& v = grid[i];
            v.mark = 0;
            if (v.inside && (!v.solid || (double)values[i] >= threshold)) {
                v.mark = 1;
                if (v.solid) {
                    const VoxelPosition& p = b[nearest[i]];
                    v.atom = voxel(p.x, p.y, p.z).atom;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        printf("distance map: no memory for the waves\n");
        ok = false;
    }
    delete[] nearest;
    return ok;
}

bool MolecularSurface::setupWeightedSeeds(int first, int last, bool skipHydrogens,
                                          bool withProbe, const AtomRecord* atoms) {
    if (!voxelAtomsFit(last)) return false;
    if (!layoutGridBox(first, last, atoms, skipHydrogens, withProbe, true)) return false;
    printGridLine();
    if (!grid && !allocateGrid()) return false;
    if (!allocateValues()) return false;
    int64_t count = voxelCount();
    for (int64_t i = 0; i < count; i++) {
        grid[i] = Voxel{-1, 0, 0, 0};
        values[i] = -10000.0f;
    }
    for (int i = first; i <= last; i++) {
        const AtomRecord& a = atoms[i];
        if (!isSurfaceAtom(a, skipHydrogens)) continue;
        int x = (int)(((double)a.x + translation.x) * scale + 0.5);
        int y = (int)(((double)a.y + translation.y) * scale + 0.5);
        int z = (int)(((double)a.z + translation.z) * scale + 0.5);
        if (!inGrid(x, y, z)) continue;
        Voxel& v = voxel(x, y, z);
        v.inside = v.solid = v.mark = 1;
        v.atom = i;
    }
    return true;
}

void MolecularSurface::propagateWeightedShell(const int32_t* members, int64_t memberCount,
                                              std::vector<int32_t>& next, int32_t* nearest,
                                              const WeightedSeed* seeds,
                                              const double* reducedRadii, int64_t& nextCount,
                                              int64_t& newlyReached) {
    auto dist = [seeds, reducedRadii](int wx, int wy, int wz, int32_t source) {
        const WeightedSeed& sd = seeds[source];
        double dx = wx - sd.x, dy = wy - sd.y, dz = wz - sd.z;
        return (double)(float)(std::sqrt(dx * dx + dy * dy + dz * dz) - reducedRadii[sd.kind]);
    };
    propagateOrdered(*this, members, memberCount, next, nearest, dist, nextCount,
                     newlyReached);
}

bool MolecularSurface::computeWeightedDistanceMap(int first, int last, bool skipHydrogens,
                                                  bool withProbe, const AtomRecord* atoms,
                                                  int mode) {
    if (!setupWeightedSeeds(first, last, skipHydrogens, withProbe, atoms)) return false;
    int64_t count = voxelCount();
    int32_t* nearest = newIndexGrid(count);
    if (!nearest) {
        printf("distance map: no memory for %lld voxels\n", (long long)count);
        return false;
    }
    bool ok = true;
    try {
        std::vector<WeightedSeed> seeds;
        std::vector<int> seedAtoms;
        seeds.reserve((size_t)(last - first + 1));
        std::vector<int32_t> current;
        for (int x = 0; x < dimX; x++)
            for (int y = 0; y < dimY; y++)
                for (int z = 0; z < dimZ; z++) {
                    int32_t i = (int32_t)voxelIndex(x, y, z);
                    Voxel& v = grid[i];
                    v.solid = 0;
                    if (v.inside && v.mark) {
                        nearest[i] = (int32_t)seeds.size();
                        seeds.push_back(WeightedSeed{x, y, z, atoms[v.atom].atomKind});
                        seedAtoms.push_back(v.atom);
                        current.push_back(i);
                        values[i] = 0;
                        v.solid = 1;
                    }
                    if (!v.inside) v.inside = 1;
                    v.mark = 0;
                }
        double radii[kindCount];
        for (int k = 0; k < kindCount; k++)
            radii[k] = (T::surfaceRadii[k] - minRadius) * scale;
        const WeightedSeed* sd = seeds.data();
        runOrderedWaves(*this, current, mode, 1.0 * cutRadius,
                        [&](const int32_t* members, int64_t n, std::vector<int32_t>& next,
                            int64_t& nextCount) {
                            int64_t reached = 0;
                            propagateWeightedShell(members, n, next, nearest, sd, radii,
                                                   nextCount, reached);
                        });
        double threshold = cutRadius + 0.0;
        for (int64_t i = 0; i < count; i++) {
            Voxel& v = grid[i];
            v.mark = 0;
            if (v.inside && (!v.solid || (double)values[i] >= threshold)) {
                v.mark = 1;
                if (v.solid) v.atom = seedAtoms[nearest[i]];
            }
        }
    } catch (const std::bad_alloc&) {
        printf("distance map: no memory for the waves\n");
        ok = false;
    }
    delete[] nearest;
    return ok;
}
