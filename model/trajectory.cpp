// Trajectory readers (".tra" and trajectory2), frame superposition, contact sets and the
// CA-only readers.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/molecule.h"
#include "numerics/input_file.h"

namespace {

// Reads one line into buf (at most size - 1 characters, the rest of a longer line is
// skipped) without its line break; the line's length, or -1 at the end of the file.
int readLine(FILE* f, char* buf, int size) {
    int len = 0;
    int ch;
    bool any = false;
    while ((ch = std::fgetc(f)) != EOF) {
        any = true;
        if (ch == '\n') break;
        if (len < size - 1) buf[len++] = static_cast<char>(ch);
    }
    buf[len] = '\0';
    if (!any) return -1;
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    return len;
}

// Text from 0-based column `col` on; empty when the line is shorter.
const char* from(const char* line, int len, int col) { return len > col ? line + col : ""; }

bool isTraHeader(const char* line, int len) { return len >= 5 && std::strncmp(line, "MODEL", 5) == 0; }
bool isTraPoint(const char* line, int len) { return len >= 15 && line[13] == 'C' && line[14] == 'A'; }

bool readXyz(const char* text, float* p) {
    return std::sscanf(text, "%f %f %f", &p[0], &p[1], &p[2]) == 3;
}

// A trajectory2 frame header: n, energy and the frame number k twice.
bool traj2Header(const char* line, int frameNumber, int& n, double& energy) {
    int k1, k2;
    return std::sscanf(line, "%d %lf %d %d", &n, &energy, &k1, &k2) == 4 && k1 == frameNumber &&
           k2 == frameNumber;
}

// Allocates the zeroed arrays of a trajectory; false with a message when the size is absurd
// or memory is short. Short frames are padded with zeros; padding beyond both the lines that
// can hold a point and 2^20 points (many empty headers over one long frame) is refused, since
// the arrays would grow with the square of the file size.
bool allocateFrames(const char* what, const char* path, int frames, int points, int dataLines,
                    float*& xyz, double*& energies) {
    xyz = nullptr;
    energies = nullptr;
    if (frames == 0) return true;
    if (static_cast<long long>(frames) * points > INT_MAX / 3) {
        printf("%s %s: %d frames of %d points is too large\n", what, path, frames, points);
        return false;
    }
    const long long padding = static_cast<long long>(frames) * points - dataLines;
    if (padding > dataLines && padding > (1LL << 20)) {
        printf("%s %s: %d frames of %d points, but only %d lines can hold points\n", what, path,
               frames, points, dataLines);
        return false;
    }
    xyz = static_cast<float*>(std::calloc(static_cast<size_t>(frames) * points * 3, sizeof(float)));
    energies = static_cast<double*>(std::calloc(frames, sizeof(double)));
    if (!xyz || !energies) {
        printf("%s %s: out of memory for %d frames of %d points\n", what, path, frames, points);
        std::free(xyz);
        std::free(energies);
        xyz = nullptr;
        energies = nullptr;
        return false;
    }
    return true;
}

// Replaces the trajectory of m with the arrays read.
void commitFrames(Molecule& m, int frames, int points, float* xyz, double* energies, double lo,
                  double hi) {
    std::free(m.framePoints);
    std::free(m.frameEnergies);
    m.framePoints = xyz;
    m.frameEnergies = energies;
    m.frameCount = frames;
    m.pointsPerFrame = frames > 0 ? points : 0;
    m.framePointCapacity = frames * m.pointsPerFrame;
    m.minEnergy = lo;
    m.maxEnergy = hi;
}

}  // namespace

bool Molecule::readTrajectory(const char* path) {
    FILE* f = openInputFile(path);
    if (!f) {
        printf("no trajectory file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    char line[pdbLineBuffer];
    int len;
    // First pass: frames, the first header's point count, and the point lines of the file.
    int frames = 0, points = 0, pointLines = 0;
    bool countRead = false;
    while ((len = readLine(f, line, sizeof line)) >= 0) {
        if (isTraHeader(line, len)) {
            if (frames == 0) {
                int number;
                countRead = std::sscanf(from(line, len, 5), "%d %d", &number, &points) == 2;
            }
            ++frames;
        } else if (frames > 0 && isTraPoint(line, len)) {
            ++pointLines;
        }
    }
    if (frames > 0 && (!countRead || points <= 0)) {
        printf("no trajectory file %s: the first frame header announces no points\n", path);
        std::fclose(f);
        return false;
    }
    if (frames > 0 && points > pointLines) {
        printf("no trajectory file %s: the frame header announces %d points, the file holds %d\n",
               path, points, pointLines);
        std::fclose(f);
        return false;
    }
    float* xyz;
    double* energies;
    if (!allocateFrames("no trajectory file", path, frames, points, pointLines, xyz, energies)) {
        std::fclose(f);
        return false;
    }
    // Second pass: energies and points; extra points of a frame are ignored.
    double lo = 1e14, hi = -1e15;
    std::rewind(f);
    int frame = -1, stored = 0;
    while ((len = readLine(f, line, sizeof line)) >= 0) {
        if (isTraHeader(line, len)) {
            if (frame + 1 >= frames) break;  // the file grew between the passes
            ++frame;
            stored = 0;
            int number, count;
            double energy = 0.0;
            if (std::sscanf(from(line, len, 5), "%d %d %lf", &number, &count, &energy) != 3)
                energy = 0.0;
            energies[frame] = energy;
            if (energy < lo) lo = energy;
            if (energy > hi) hi = energy;
        } else if (frame >= 0 && stored < points && isTraPoint(line, len)) {
            if (readXyz(from(line, len, 30), xyz + 3 * (static_cast<size_t>(frame) * points + stored)))
                ++stored;
        }
    }
    std::fclose(f);
    commitFrames(*this, frames, points, xyz, energies, lo, hi);
    return true;
}

bool Molecule::readTrajectory2(const char* path) {
    FILE* f = openInputFile(path);
    if (!f) {
        printf("no trajectory2 file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    char line[pdbLineBuffer];
    int len;
    // First pass: frame headers (numbered 1, 2, ...), each followed by its n point lines.
    int frames = 0, points = 0, lines = 0, largest = 0, skip = 0;
    while ((len = readLine(f, line, sizeof line)) >= 0) {
        ++lines;
        if (skip > 0) {
            --skip;
            continue;
        }
        int n;
        double energy;
        if (!traj2Header(line, frames + 1, n, energy)) continue;
        if (n <= 0) {
            printf("no trajectory2 file %s: frame %d announces %d points\n", path, frames + 1, n);
            std::fclose(f);
            return false;
        }
        ++frames;
        points = n;
        if (n > largest) largest = n;
        skip = n;
    }
    if (largest > lines) {
        printf("no trajectory2 file %s: a frame announces %d points, the file has %d lines\n",
               path, largest, lines);
        std::fclose(f);
        return false;
    }
    float* xyz;
    double* energies;
    if (!allocateFrames("no trajectory2 file", path, frames, points, lines, xyz, energies)) {
        std::fclose(f);
        return false;
    }
    // Second pass: the same blocks; a block's lines beyond pointsPerFrame are ignored.
    double lo = 1e14, hi = -1e15;
    std::rewind(f);
    int frame = -1, stored = 0;
    skip = 0;
    while ((len = readLine(f, line, sizeof line)) >= 0) {
        if (skip > 0) {
            --skip;
            if (stored < points &&
                readXyz(line, xyz + 3 * (static_cast<size_t>(frame) * points + stored)))
                ++stored;
            continue;
        }
        if (frame + 1 >= frames) break;
        int n;
        double energy;
        if (!traj2Header(line, frame + 2, n, energy)) continue;
        ++frame;
        stored = 0;
        skip = n > 0 ? n : 0;
        energies[frame] = energy;
        if (energy < lo) lo = energy;
        if (energy > hi) hi = energy;
    }
    std::fclose(f);
    commitFrames(*this, frames, points, xyz, energies, lo, hi);
    return true;
}

void Molecule::superposeTrajectoryFrames() {
    if (!framePoints || frameCount < 2 || pointsPerFrame < 1) return;
    double R[9], t[3];
    const size_t stride = 3 * static_cast<size_t>(pointsPerFrame);
    for (int f = 1; f < frameCount; ++f)
        superposeFloatSets(framePoints + (f - 1) * stride, framePoints + f * stride,
                           pointsPerFrame, R, t);
}

bool Molecule::loadContactSet(const char* path, bool set) {
    FILE* f = openInputFile(path);
    if (!f) {
        printf("cannot open contact file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    int room = 1000, count = 0;
    int* pairs = static_cast<int*>(std::malloc(sizeof(int) * 2 * room));
    char line[200];
    int len;
    bool ok = pairs != nullptr;
    while (ok && (len = readLine(f, line, sizeof line)) >= 0) {
        int first, second;
        if (std::sscanf(line, "%d %d", &first, &second) != 2) continue;
        pairs[2 * count] = first;
        pairs[2 * count + 1] = second;
        if (++count == room) {
            int* grown = room <= INT_MAX / 4
                             ? static_cast<int*>(std::realloc(pairs, sizeof(int) * 4 * room))
                             : nullptr;
            if (!grown) {
                ok = false;
                break;
            }
            pairs = grown;
            room *= 2;
        }
    }
    std::fclose(f);
    if (!ok) {
        printf("cannot read contact file %s: out of memory after %d pairs\n", path, count);
        std::free(pairs);
        return false;
    }
    int s = set ? 1 : 0;
    std::free(contactSetPairs[s]);
    contactSetPairs[s] = pairs;
    contactSetCounts[s] = count;
    contactSetCapacities[s] = room;
    return true;
}

namespace {

// An ATOM or HETATM line of a C-alpha atom.
bool isCaAtomLine(const char* line, int len) {
    return len > 15 && (std::strncmp(line, "ATOM  ", 6) == 0 || std::strncmp(line, "HETATM", 6) == 0) &&
           std::strncmp(line + 12, " CA ", 4) == 0;
}

// Drops a last point that repeats the one before it (within 1e-7 on each axis).
int dropRepeatedLast(const float* p, int count) {
    if (count > 1) {
        const float* a = p + 3 * (count - 2);
        const float* b = p + 3 * (count - 1);
        bool same = true;
        for (int k = 0; k < 3; ++k)
            if (std::abs(static_cast<double>(a[k]) - b[k]) > 1e-7) same = false;
        if (same) --count;
    }
    return count;
}

}  // namespace

bool Molecule::readCaCoordinates(const char* path, float* points, int capacity, int& count) {
    count = 0;
    FILE* f = openInputFile(path);
    if (!f) {
        printf("no pdb file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    char line[pdbLineBuffer];
    int len;
    int stored = 0;
    bool overflow = false;
    while ((len = readLine(f, line, sizeof line)) >= 0) {
        if (!isCaAtomLine(line, len)) continue;
        float p[3];
        if (!readXyz(from(line, len, 30), p)) continue;
        if (stored >= capacity) {
            overflow = true;
            break;
        }
        std::memcpy(points + 3 * static_cast<size_t>(stored), p, sizeof p);
        ++stored;
    }
    std::fclose(f);
    caPointCount = overflow ? stored : dropRepeatedLast(points, stored);
    count = caPointCount;
    if (overflow) {
        printf("pdb file %s holds more than %d CA atoms\n", path, capacity);
        return false;
    }
    return true;
}

bool Molecule::readCaFile(const char* path) {
    FILE* f = openInputFile(path);
    if (!f) {
        printf("no pdb file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    int room = 2000, stored = 0;
    float* xyz = static_cast<float*>(std::malloc(sizeof(float) * 3 * room));
    bool ok = xyz != nullptr;
    char line[pdbLineBuffer];
    int len;
    while (ok && (len = readLine(f, line, sizeof line)) >= 0) {
        if (!isCaAtomLine(line, len)) continue;
        if (!readXyz(from(line, len, 30), xyz + 3 * static_cast<size_t>(stored))) continue;
        if (++stored == room) {
            float* grown = room <= INT_MAX / 6
                               ? static_cast<float*>(std::realloc(xyz, sizeof(float) * 6 * room))
                               : nullptr;
            if (!grown) {
                ok = false;
                break;
            }
            xyz = grown;
            room *= 2;
        }
    }
    std::fclose(f);
    double* energy = ok ? static_cast<double*>(std::calloc(1, sizeof(double))) : nullptr;
    if (!ok || !energy) {
        printf("cannot read pdb file %s: out of memory after %d CA atoms\n", path, stored);
        std::free(xyz);
        return false;
    }
    stored = dropRepeatedLast(xyz, stored);
    // The points become one frame so that every reader of frameCount x pointsPerFrame
    // stays inside the buffer.
    commitFrames(*this, stored > 0 ? 1 : 0, stored, xyz, energy, 0.0, 0.0);
    framePointCapacity = room;
    caPointCount = stored;
    return true;
}
