#include "model/density_map.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "numerics/math_toolkit.h"

namespace {

const int64_t headerBytes = 1024;
// Densities converted per block while reading.
const int64_t readBlock = 1 << 16;

int32_t rawInt32(const unsigned char* p, bool swap) {
    uint32_t u;
    memcpy(&u, p, 4);
    if (swap) u = swap32(u);
    int32_t v;
    memcpy(&v, &u, 4);
    return v;
}

float rawFloat(const unsigned char* p, bool swap) {
    uint32_t u;
    memcpy(&u, p, 4);
    return bitsToFloat(swap ? swap32(u) : u);
}

int16_t rawInt16(const unsigned char* p, bool swap) {
    uint16_t u;
    memcpy(&u, p, 2);
    if (swap) u = swap16(u);
    int16_t v;
    memcpy(&v, &u, 2);
    return v;
}

// Fills the header fields after the first four from the 1024 header bytes.
void parseHeader(const unsigned char* b, bool swap, MrcHeader& h) {
    h.nxStart = rawInt32(b + 16, swap);
    h.nyStart = rawInt32(b + 20, swap);
    h.nzStart = rawInt32(b + 24, swap);
    h.mx = rawInt32(b + 28, swap);
    h.my = rawInt32(b + 32, swap);
    h.mz = rawInt32(b + 36, swap);
    h.cellA = rawFloat(b + 40, swap);
    h.cellB = rawFloat(b + 44, swap);
    h.cellC = rawFloat(b + 48, swap);
    h.alpha = rawFloat(b + 52, swap);
    h.beta = rawFloat(b + 56, swap);
    h.gamma = rawFloat(b + 60, swap);
    h.mapC = rawInt32(b + 64, swap);
    h.mapR = rawInt32(b + 68, swap);
    h.mapS = rawInt32(b + 72, swap);
    h.dMin = rawFloat(b + 76, swap);
    h.dMax = rawFloat(b + 80, swap);
    h.dMean = rawFloat(b + 84, swap);
    h.ispg = rawInt32(b + 88, swap);
    h.nsymbt = rawInt32(b + 92, swap);
    h.creatId = rawInt16(b + 96, swap);
    memcpy(h.extra1, b + 98, sizeof h.extra1);
    h.nInt = rawInt16(b + 128, swap);
    h.nReal = rawInt16(b + 130, swap);
    memcpy(h.extra2, b + 132, sizeof h.extra2);
    h.idType = rawInt16(b + 160, swap);
    h.lens = rawInt16(b + 162, swap);
    h.nd1 = rawInt16(b + 164, swap);
    h.nd2 = rawInt16(b + 166, swap);
    h.vd1 = rawInt16(b + 168, swap);
    h.vd2 = rawInt16(b + 170, swap);
    for (int i = 0; i < 6; i++) h.tilt[i] = rawFloat(b + 172 + 4 * i, swap);
    for (int i = 0; i < 3; i++) h.origin[i] = rawFloat(b + 196 + 4 * i, swap);
    memcpy(h.mapTag, b + 208, sizeof h.mapTag);
    memcpy(h.machineStamp, b + 212, sizeof h.machineStamp);
    h.rms = rawFloat(b + 216, swap);
    h.nLabels = rawInt32(b + 220, swap);
    memcpy(h.labels, b + 224, sizeof h.labels);
}

}  // namespace

DensityMap::DensityMap()
    : data(nullptr),
      nativeOrder(true),
      threshold(0),
      maxValue(0),
      minValue(0),
      thresholdStep(0),
      sigma(0),
      mean(0),
      maxDimension(0) {
    memset(&header, 0, sizeof header);
}

DensityMap::~DensityMap() {
    delete[] data;
    data = nullptr;
}

bool DensityMap::readMrc(const char* path) {
    // The file is read into a fresh map, so one that fails leaves the loaded map untouched.
    DensityMap fresh;
    if (!fresh.readMrcFile(path)) return false;
    delete[] data;
    header = fresh.header;
    data = fresh.data;
    fresh.data = nullptr;
    nativeOrder = fresh.nativeOrder;
    maxDimension = fresh.maxDimension;
    return true;
}

bool DensityMap::readMrcFile(const char* path) {

    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("file can not be opened");
        return false;
    }

    unsigned char bytes[headerBytes];
    if (fread(bytes, 1, 16, f) != 16) {
        printf("MRC file %s is too short for its header\n", path);
        fclose(f);
        return false;
    }
    // Byte-order test on the column count, taken in 64 bits so that a swapped 128
    // (0x80000000) counts as large.
    int32_t nxRaw = rawInt32(bytes, false);
    nativeOrder = !(std::llabs((long long)nxRaw) > 10000);
    bool swap = !nativeOrder;
    header.nx = rawInt32(bytes, swap);
    header.ny = rawInt32(bytes + 4, swap);
    header.nz = rawInt32(bytes + 8, swap);
    header.mode = rawInt32(bytes + 12, swap);
    if (header.mode != 2) {
        printf("mode=%d", header.mode);
        fclose(f);
        return false;
    }

    bool ok = false;
    do {
        if (fread(bytes + 16, 1, headerBytes - 16, f) != (size_t)(headerBytes - 16)) {
            printf("MRC file %s is too short for its header\n", path);
            break;
        }
        parseHeader(bytes, swap, header);
        const MrcHeader& h = header;
        if (h.nx <= 0 || h.ny <= 0 || h.nz <= 0) {
            printf("MRC file %s has invalid dimensions %d x %d x %d\n", path, h.nx, h.ny, h.nz);
            break;
        }
        if (h.nsymbt < 0) {
            printf("MRC file %s has a negative extended header size %d\n", path, h.nsymbt);
            break;
        }
        if (fseeko(f, 0, SEEK_END) != 0) {
            printf("MRC file %s can not be sized\n", path);
            break;
        }
        int64_t fileSize = (int64_t)ftello(f);
        int64_t start = headerBytes + (int64_t)h.nsymbt;
        int64_t room = fileSize >= start ? (fileSize - start) / 4 : -1;
        // Voxels the file can hold, compared stepwise so that the product cannot overflow.
        int64_t plane = (int64_t)h.nx * h.ny;
        if (room < 0 || plane > room || (int64_t)h.nz > room / plane) {
            printf("MRC file %s is too short for %d x %d x %d densities\n", path, h.nx, h.ny,
                   h.nz);
            break;
        }
        int64_t count = plane * h.nz;
        if (fseeko(f, (off_t)start, SEEK_SET) != 0) {
            printf("MRC file %s: can not pass over the extended header\n", path);
            break;
        }
        float* grid = new (std::nothrow) float[(size_t)count];
        if (!grid) {
            printf("no memory for the %lld densities of %s\n", (long long)count, path);
            break;
        }
        int64_t done = 0;
        while (done < count) {
            int64_t n = count - done < readBlock ? count - done : readBlock;
            if (fread(grid + done, 4, (size_t)n, f) != (size_t)n) break;
            if (swap) {
                for (int64_t i = done; i < done + n; i++) {
                    uint32_t u;
                    memcpy(&u, grid + i, 4);
                    grid[i] = bitsToFloat(swap32(u));
                }
            }
            done += n;
        }
        if (done < count) {
            printf("MRC file %s ends before its last density\n", path);
            delete[] grid;
            break;
        }
        // Non-finite densities (inf, nan) carry no value: they are stored as NaN, which no
        // threshold test passes, and the statistics leave them out.
        int64_t nonFinite = 0;
        for (int64_t i = 0; i < count; i++) {
            if (!std::isfinite(grid[i])) {
                grid[i] = std::numeric_limits<float>::quiet_NaN();
                ++nonFinite;
            }
        }
        if (nonFinite > 0)
            printf("MRC file %s: %lld of %lld densities are not finite numbers and are left out\n",
                   path, (long long)nonFinite, (long long)count);
        data = grid;
        ok = true;
    } while (false);
    fclose(f);

    if (!ok) {
        memset(&header, 0, sizeof header);
        return false;
    }
    maxDimension = header.nz;
    if (header.ny > maxDimension) maxDimension = header.ny;
    if (header.nx > maxDimension) maxDimension = header.nx;
    return true;
}

void DensityMap::computeStatistics() {
    if (!data) return;
    int64_t count = (int64_t)header.nx * header.ny * header.nz;
    // Voxels without a finite value (stored as NaN by the reader) are left out.
    int64_t used = 0;
    double sum = 0, sumSquares = 0;
    double largest = 0, smallest = 0;
    for (int64_t i = 0; i < count; i++) {
        double v = data[i];
        if (!std::isfinite(v)) continue;
        if (used == 0) largest = smallest = v;
        ++used;
        sum += v;
        sumSquares += v * v;
        if (v > largest) largest = v;
        if (v < smallest) smallest = v;
    }
    double n = used > 0 ? (double)used : 1.0;
    mean = sum / n;
    // Rounding can take the variance of a constant map just below 0.
    double variance = sumSquares / n - mean * mean;
    sigma = variance > 0 ? std::sqrt(variance) : 0.0;
    maxValue = largest;
    minValue = smallest;
    threshold = mean + 0.5 * sigma;
    thresholdStep = sigma / 10;
}

void DensityMap::smoothMap() {
    if (!data) return;
    const int nx = header.nx, ny = header.ny, nz = header.nz;
    const int64_t rowStep = nx;
    const int64_t sectionStep = (int64_t)nx * ny;
    for (int z = 1; z < nz - 1; z++) {
        for (int y = 1; y < ny - 1; y++) {
            for (int x = 1; x < nx - 1; x++) {
                float* c = data + index(z, y, x);
                if (std::isnan(*c)) continue;  // a voxel without value stays so
                float s = 0;
                for (int dz = -1; dz <= 1; dz++) {
                    for (int dy = -1; dy <= 1; dy++) {
                        const float* r = c + dz * sectionStep + dy * rowStep;
                        if (dz == 0 && dy == 0) {
                            s += r[-1];
                            s += r[1];
                        } else {
                            s += r[-1];
                            s += r[0];
                            s += r[1];
                        }
                    }
                }
                if (std::isnan(s)) {
                    // Neighbours without value: the mean of those that have one.
                    s = 0;
                    int known = 0;
                    for (int dz = -1; dz <= 1; dz++)
                        for (int dy = -1; dy <= 1; dy++)
                            for (int dx = -1; dx <= 1; dx++) {
                                if (dz == 0 && dy == 0 && dx == 0) continue;
                                const float v = c[dz * sectionStep + dy * rowStep + dx];
                                if (std::isnan(v)) continue;
                                s += v;
                                ++known;
                            }
                    if (known > 0) *c = s / (float)known;
                    continue;
                }
                *c = s / 26.0f;
            }
        }
    }
}
