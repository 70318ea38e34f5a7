/*
 * Reads an MRC/CCP4 density file into a float grid, then derives contour statistics from it and
 * can smooth it in place. readMrc reads into a fresh DensityMap through readMrcFile. That reader
 * picks the file's byte order by scoring both orders of the header, parses the 1024 header bytes
 * field by field, checks the sizes against the file length, and reads the densities in blocks,
 * turning non-finite values into NaN. Only after a full success does readMrc take over the new
 * grid, so a failed read leaves the current map in place. computeStatistics and smoothMap both
 * work on the loaded grid and skip NaN voxels, and readMrc does not refresh the statistics.
 */
#include "model/density_map.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "numerics/input_file.h"
#include "numerics/math_toolkit.h"

namespace {

// Size of the fixed header; the densities start this many bytes plus nsymbt into the file.
const int64_t headerBytes = 1024;
// Densities converted per block while reading.
const int64_t readBlock = 1 << 16;

// Reads four bytes at any alignment through memcpy and, when swap is set, passes the word through
// swap32 before reinterpreting it as signed.
int32_t rawInt32(const unsigned char* p, bool swap) {
    uint32_t u;
    memcpy(&u, p, 4);
    if (swap) u = swap32(u);
    int32_t v;
    memcpy(&v, &u, 4);
    return v;
}

// Same as rawInt32, but the four bytes become a float through bitsToFloat.
float rawFloat(const unsigned char* p, bool swap) {
    uint32_t u;
    memcpy(&u, p, 4);
    return bitsToFloat(swap ? swap32(u) : u);
}

// Two-byte counterpart of rawInt32, for the int16 header fields.
int16_t rawInt16(const unsigned char* p, bool swap) {
    uint16_t u;
    memcpy(&u, p, 2);
    if (swap) u = swap16(u);
    int16_t v;
    memcpy(&v, &u, 2);
    return v;
}

// The value 1 has its low byte first in memory only on a little-endian machine.
bool hostLittleEndian() {
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// MRC data modes and what they hold.
const char* modeName(int32_t mode) {
    // Used only to name a rejected mode in the error message; a value without a case reads as "no
    // MRC data mode".
    switch (mode) {
        case 0: return "8-bit integers";
        case 1: return "16-bit integers";
        case 2: return "32-bit floats";
        case 3: return "complex 16-bit integers";
        case 4: return "complex 32-bit floats";
        case 6: return "unsigned 16-bit integers";
        case 12: return "16-bit floats";
        case 101: return "4-bit integers";
        default: return "no MRC data mode";
    }
}

// Bytes per voxel of a known mode, 0 for an unknown one.
int64_t modeBytes(int32_t mode) {
    switch (mode) {
        case 0: return 1;
        case 1: case 6: case 12: return 2;
        case 2: case 3: return 4;
        case 4: return 8;
        case 101: return 1;  // an upper bound: two voxels share a byte
        default: return 0;
    }
}

// How plausible the header reads in one byte order: a known mode counts most, then positive
// sizes, then sizes whose densities the file can hold.
int orderPlausibility(const unsigned char* b, bool swap, int64_t fileSize) {
    // Only the first four words and nsymbt at byte 92 are read in the trial order; the rest of the
    // header is not needed to judge it.
    const int32_t nx = rawInt32(b, swap), ny = rawInt32(b + 4, swap), nz = rawInt32(b + 8, swap);
    const int32_t mode = rawInt32(b + 12, swap), nsymbt = rawInt32(b + 92, swap);
    const int64_t per = modeBytes(mode);
    // The score is at most 7: 4 for a known mode, 2 for three positive sizes and 1 when the grid
    // fits the file. For example, mode 2 with 64 x 64 x 64 in a file of 1024 + 1048576 bytes
    // scores 4 + 2 + 1 = 7, while an order that reads an unknown mode and a negative size scores
    // 0.
    int score = per > 0 ? 4 : 0;
    if (nx > 0 && ny > 0 && nz > 0) {
        score += 2;
        const int64_t start = headerBytes + (nsymbt > 0 ? nsymbt : 0);
        // An unknown mode is sized at 4 bytes per voxel. A file too short for its headers, or one
        // whose size is unknown (-1), gets room -1 and so never earns the last point.
        const int64_t room = fileSize >= start ? (fileSize - start) / (per > 0 ? per : 4) : -1;
        const int64_t plane = (int64_t)nx * ny;
        // plane is positive here, so testing plane against room and nz against room / plane checks
        // nx*ny*nz <= room without forming a product that could overflow. With 100 x 100 x 100 and
        // room 1000000: 10000 <= 1000000 and 100 <= 100, so it fits.
        if (room >= 0 && plane <= room && (int64_t)nz <= room / plane) score += 1;
    }
    return score;
}

// Whether the file's numbers are in the other byte order than the machine's. The machine stamp
// says which order the file was written in (0x44 0x41 or 0x44 0x44 little-endian, 0x11 0x11
// big-endian); where it is missing or unusual, or the order it names gives a less plausible
// header than the other, the more plausible order is taken (the machine's on a tie).
bool fileByteOrderSwapped(const unsigned char* b, int64_t fileSize) {
    // Bytes 212 and 213 hold the machine stamp, the same bytes parseHeader copies into
    // machineStamp.
    const unsigned char* stamp = b + 212;
    const bool host = hostLittleEndian();
    // An unrecognised stamp keeps swap false, so the machine's own order is the named one.
    bool swap = false;
    if (stamp[0] == 0x44 && (stamp[1] == 0x41 || stamp[1] == 0x44))
        swap = !host;
    else if (stamp[0] == 0x11 && stamp[1] == 0x11)
        swap = host;
    const int named = orderPlausibility(b, swap, fileSize);
    const int other = orderPlausibility(b, !swap, fileSize);
    // Only a strictly higher score overrides the named order, so a tie keeps the stamp's order, or
    // the machine's order when the stamp is not recognised.
    return other > named ? !swap : swap;
}

// The bytes of densities the header sizes need, in words (the product may exceed 64 bits).
std::string neededBytes(const MrcHeader& h) {
    char text[64];
    // The long double product cannot overflow where an int64 one could; for example, 2000 x 2000 x
    // 2000 gives 32000000000 bytes at 4 bytes per float.
    snprintf(text, sizeof text, "%.0Lf", (long double)h.nx * h.ny * h.nz * 4.0L);
    return text;
}

// Fills the header fields after the first four from the 1024 header bytes.
void parseHeader(const unsigned char* b, bool swap, MrcHeader& h) {
    // Each numeric field is read on its own so it can be byte-swapped; the character arrays and
    // the stamp are copied raw because single bytes have no order. readMrcFile sets the first four
    // fields before the mode check.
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
    // Zeroing the header gives a map that has never read a file all-zero sizes and mode.
    memset(&header, 0, sizeof header);
}

DensityMap::~DensityMap() {
    // This map owns data; readMrc hands the grid over from the fresh map and nulls the source, so
    // only one destructor frees it.
    delete[] data;
    data = nullptr;
}

bool DensityMap::readMrc(const char* path) {
    // The file is read into a fresh map, so one that fails leaves the loaded map untouched.
    DensityMap fresh;
    if (!fresh.readMrcFile(path)) {
        error_ = fresh.error_;
        return false;
    }
    // The error text is cleared only on success, so lastError keeps the message of the latest
    // failure.
    error_.clear();
    // The old grid is freed only after the new one is complete.
    delete[] data;
    header = fresh.header;
    data = fresh.data;
    // Nulling fresh.data stops the fresh map's destructor from freeing the grid that is now owned
    // here.
    fresh.data = nullptr;
    nativeOrder = fresh.nativeOrder;
    // threshold, sigma, mean and the other statistics are not copied; they keep their previous
    // values until computeStatistics runs.
    maxDimension = fresh.maxDimension;
    return true;
}

void DensityMap::fail(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    // A null buffer makes this call only measure the length. It consumes args, so the second call
    // formats from the copy made before it.
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format error or an empty message (n <= 0) leaves the text empty.
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    // n + 1 leaves room for the terminating null that vsnprintf writes; std::string keeps a null
    // character past its last one.
    if (n > 0) vsnprintf(&text[0], (size_t)n + 1, format, again);
    va_end(again);
    fputs(text.c_str(), stdout);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    error_ = text;
}

bool DensityMap::readMrcFile(const char* path) {
    FILE* f = openInputFile(path);
    if (!f) {
        // A refusal because of the file's kind is reported through fail, which also prints it.
        // Other open failures keep a message naming the file and the input layer's reason.
        if (lastInputRefusedKind()) {
            fail("file can not be opened %s: %s\n", path, lastInputError().c_str());
        } else {
            printf("file can not be opened");
            error_ = std::string("MRC file ") + path + " can not be opened: " + lastInputError();
        }
        return false;
    }

    unsigned char bytes[headerBytes];
    // A file shorter than 1024 bytes cannot hold a header and is rejected before any byte order is
    // judged.
    if (fread(bytes, 1, headerBytes, f) != (size_t)headerBytes) {
        fail("MRC file %s is too short for its header\n", path);
        fclose(f);
        return false;
    }
    int64_t fileSize = -1;
    // fileSize stays -1 when the end cannot be reached; the order test then works without its fit
    // point, and the sizing check below rejects the file. The later seek to start moves the
    // position back from the end.
    if (fseeko(f, 0, SEEK_END) == 0) fileSize = (int64_t)ftello(f);
    const bool swap = fileByteOrderSwapped(bytes, fileSize);
    nativeOrder = !swap;
    // These four fields are read here rather than in parseHeader so that a rejected mode can be
    // reported; on that path the header keeps just these four as read.
    header.nx = rawInt32(bytes, swap);
    header.ny = rawInt32(bytes + 4, swap);
    header.nz = rawInt32(bytes + 8, swap);
    header.mode = rawInt32(bytes + 12, swap);
    if (header.mode != 2) {
        fail("MRC file %s: unsupported data mode %d (%s); only mode 2, 32-bit floats, is read\n",
             path, header.mode, modeName(header.mode));
        fclose(f);
        return false;
    }

    // The do/while(false) lets each failed check break to the single fclose, and ok decides
    // afterwards whether the header is zeroed.
    bool ok = false;
    do {
        parseHeader(bytes, swap, header);
        const MrcHeader& h = header;
        if (h.nx <= 0 || h.ny <= 0 || h.nz <= 0) {
            fail("MRC file %s has invalid dimensions %d x %d x %d\n", path, h.nx, h.ny, h.nz);
            break;
        }
        if (h.nsymbt < 0) {
            fail("MRC file %s has a negative extended header size %d\n", path, h.nsymbt);
            break;
        }
        if (fileSize < 0) {
            fail("MRC file %s can not be sized\n", path);
            break;
        }
        // Computed in 64 bits so a large nsymbt cannot overflow; nsymbt is known to be
        // non-negative here.
        int64_t start = headerBytes + (int64_t)h.nsymbt;
        // room counts the whole 4-byte floats after the extended header, or is -1 when the file
        // ends inside the headers.
        int64_t room = fileSize >= start ? (fileSize - start) / 4 : -1;
        // Voxels the file can hold, compared stepwise so that the product cannot overflow.
        int64_t plane = (int64_t)h.nx * h.ny;
        if (room < 0 || plane > room || (int64_t)h.nz > room / plane) {
            fail("MRC file %s is too short for %d x %d x %d densities: the header sizes need "
                 "%s bytes after the header, the file holds %lld\n",
                 path, h.nx, h.ny, h.nz, neededBytes(h).c_str(),
                 (long long)(fileSize > headerBytes ? fileSize - headerBytes : 0));
            break;
        }
        // This cannot overflow, since count was just shown to be at most room.
        int64_t count = plane * h.nz;
        if (fseeko(f, (off_t)start, SEEK_SET) != 0) {
            fail("MRC file %s: can not pass over the extended header\n", path);
            break;
        }
        // nothrow new yields null instead of throwing, so a grid too large for memory becomes a
        // failure message.
        float* grid = new (std::nothrow) float[(size_t)count];
        if (!grid) {
            fail("no memory for the %lld densities of %s\n", (long long)count, path);
            break;
        }
        int64_t done = 0;
        while (done < count) {
            // Each pass reads at most 65536 floats; for example, count 150000 reads 65536, then
            // 65536, then 18928.
            int64_t n = count - done < readBlock ? count - done : readBlock;
            // A short read leaves done below count, and the check after the loop reports it.
            if (fread(grid + done, 4, (size_t)n, f) != (size_t)n) break;
            // Swapping is done per block, right after the block lands in the grid, by
            // reinterpreting the raw bits of each float.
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
            fail("MRC file %s ends before its last density\n", path);
            // grid is freed here because it has not yet been handed to data.
            delete[] grid;
            break;
        }
        // Non-finite densities (inf, nan) carry no value: they are stored as NaN, which no
        // threshold test passes, and the statistics leave them out.
        int64_t nonFinite = 0;
        for (int64_t i = 0; i < count; i++) {
            if (!std::isfinite(grid[i])) {
                // Every non-finite value, infinities included, becomes the same quiet NaN, so
                // later code tests for one kind of missing voxel only.
                grid[i] = std::numeric_limits<float>::quiet_NaN();
                ++nonFinite;
            }
        }
        if (nonFinite > 0)
            printf("MRC file %s: %lld of %lld densities are not finite numbers and are left out\n",
                   path, (long long)nonFinite, (long long)count);
        // The grid is handed to data only once every density has been read and converted.
        data = grid;
        ok = true;
    } while (false);
    fclose(f);

    if (!ok) {
        // Zeroing leaves a failed map reporting no grid dimensions.
        memset(&header, 0, sizeof header);
        return false;
    }
    // maxDimension is the largest of nz, ny and nx, stored as a double; for example, 64 x 80 x 48
    // gives 80.
    maxDimension = header.nz;
    if (header.ny > maxDimension) maxDimension = header.ny;
    if (header.nx > maxDimension) maxDimension = header.nx;
    return true;
}

void DensityMap::computeStatistics() {
    if (!data) return;
    // The count comes from the header sizes, which match the grid readMrcFile allocated.
    int64_t count = (int64_t)header.nx * header.ny * header.nz;
    // Voxels without a finite value (stored as NaN by the reader) are left out.
    int64_t used = 0;
    double sum = 0, sumSquares = 0;
    double largest = 0, smallest = 0;
    for (int64_t i = 0; i < count; i++) {
        double v = data[i];
        if (!std::isfinite(v)) continue;
        // The first finite value seeds both extremes, so a map of only negative densities still
        // gets a correct maximum.
        if (used == 0) largest = smallest = v;
        ++used;
        sum += v;
        sumSquares += v * v;
        if (v > largest) largest = v;
        if (v < smallest) smallest = v;
    }
    // With no finite voxel, dividing by 1 keeps the mean, sigma, extremes, threshold and step at 0
    // rather than NaN.
    double n = used > 0 ? (double)used : 1.0;
    mean = sum / n;
    // Rounding can take the variance of a constant map just below 0.
    double variance = sumSquares / n - mean * mean;
    sigma = variance > 0 ? std::sqrt(variance) : 0.0;
    maxValue = largest;
    minValue = smallest;
    // For densities 1, 2 and 3: mean 2, sumSquares 14, variance 14/3 - 4 ≈ 0.667, sigma ≈ 0.816,
    // threshold ≈ 2.408 and step ≈ 0.0816.
    threshold = mean + 0.5 * sigma;
    thresholdStep = sigma / 10;
}

void DensityMap::smoothMap() {
    if (!data) return;
    const int nx = header.nx, ny = header.ny, nz = header.nz;
    const int64_t rowStep = nx;
    const int64_t sectionStep = (int64_t)nx * ny;
    // Only interior voxels are visited, so border voxels never change, and a map with any side
    // under 3 voxels is left as it is.
    for (int z = 1; z < nz - 1; z++) {
        for (int y = 1; y < ny - 1; y++) {
            for (int x = 1; x < nx - 1; x++) {
                // The work is in place and in grid order: interior neighbours at z - 1, at y - 1
                // in the same section, or at x - 1 in the same row already hold their smoothed
                // values when this voxel is summed.
                float* c = data + index(z, y, x);
                if (std::isnan(*c)) continue;  // a voxel without value stays so
                float s = 0;
                for (int dz = -1; dz <= 1; dz++) {
                    for (int dy = -1; dy <= 1; dy++) {
                        const float* r = c + dz * sectionStep + dy * rowStep;
                        // In the centre row only the left and right neighbours are added, skipping
                        // the voxel itself, so the nine rows give 26 values.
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
                // A single NaN neighbour makes the whole sum NaN, which is how a missing value is
                // detected before the slower recount.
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
                    // When all 26 neighbours are NaN, the voxel keeps its own value.
                    if (known > 0) *c = s / (float)known;
                    continue;
                }
                *c = s / 26.0f;
            }
        }
    }
}
