// Electrostatic potential: the OpenDX grid reader, trilinear interpolation and the vertex
// potentials of the current mesh.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "numerics/input_file.h"
#include "surface/molecular_surface.h"

namespace {

const int potLineBuffer = 300;
// Largest grid accepted (1 GiB of floats); far beyond any solver output.
const int64_t maxPotentialValues = (int64_t)1 << 28;

// Reads one line into buf (at most size - 1 characters, no newline kept); the rest of a
// longer line is passed over. False at the end of the file.
bool readLine(FILE* fp, char* buf, int size) {
    if (!fgets(buf, size, fp)) return false;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[n - 1] = '\0';
        return true;
    }
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
    }
    return true;
}

// Parses up to `want` numbers from text; returns how many were read.
int parseNumbers(const char* text, double* out, int want) {
    int got = 0;
    const char* p = text;
    while (got < want) {
        char* end = nullptr;
        errno = 0;
        double v = strtod(p, &end);
        if (end == p) break;
        out[got++] = v;
        p = end;
    }
    return got;
}

// Parses three positive counts after the gridpositions keyword of line 5.
bool parseCounts(const char* line, int64_t counts[3]) {
    int pos = -1;
    if (sscanf(line, " object 1 class gridpositions counts%n", &pos) != 0 || pos < 0)
        return false;
    const char* p = line + pos;
    for (int a = 0; a < 3; a++) {
        char* end = nullptr;
        errno = 0;
        long long v = strtoll(p, &end, 10);
        if (end == p || errno == ERANGE) return false;
        counts[a] = v;
        p = end;
    }
    return true;
}

// Numbers after a leading keyword ("origin", "delta").
bool parseKeyed(const char* line, const char* key, double out[3]) {
    while (*line == ' ' || *line == '\t') line++;
    size_t n = strlen(key);
    if (strncmp(line, key, n) != 0) return false;
    if (parseNumbers(line + n, out, 3) != 3) return false;
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

}  // namespace

bool MolecularSurface::readPotentialGrid(const char* path) {
    FILE* fp = openInputFile(path);
    if (!fp) {
        printf("cannot open pot file %s%s\n", path, inputRefusalNote().c_str());
        return false;
    }
    char line[potLineBuffer];
    int lineNumber = 0;
    auto next = [&]() {
        if (!readLine(fp, line, potLineBuffer)) return false;
        lineNumber++;
        return true;
    };
    auto fail = [&](const char* what) {
        printf("pot file %s: %s at line %d\n", path, what, lineNumber);
        fclose(fp);
        return false;
    };

    for (int k = 0; k < 4; k++)
        if (!next()) return fail("header ends early");
    if (!next()) return fail("header ends early");
    int64_t counts[3];
    if (!parseCounts(line, counts)) return fail("no grid counts");
    if (counts[0] <= 0 || counts[1] <= 0 || counts[2] <= 0 || counts[0] > maxPotentialValues ||
        counts[1] > maxPotentialValues || counts[2] > maxPotentialValues)
        return fail("unusable grid counts");
    int64_t total = counts[0] * counts[1];
    if (total > maxPotentialValues || counts[2] > maxPotentialValues / total)
        return fail("grid counts too large");
    total *= counts[2];
    // Every value takes at least two characters of the file, which bounds a false header.
    struct stat info;
    if (fstat(fileno(fp), &info) == 0 && S_ISREG(info.st_mode) &&
        total > (int64_t)info.st_size / 2)
        return fail("grid counts larger than the file");

    double origin[3], delta[3][3];
    if (!next()) return fail("header ends early");
    if (!parseKeyed(line, "origin", origin)) return fail("no origin");
    for (int a = 0; a < 3; a++) {
        if (!next()) return fail("header ends early");
        if (!parseKeyed(line, "delta", delta[a])) return fail("no delta");
    }
    double spacing[3] = {delta[0][0], delta[1][1], delta[2][2]};
    for (int a = 0; a < 3; a++)
        if (!(spacing[a] > 0)) return fail("grid spacing not positive");
    for (int k = 0; k < 2; k++)
        if (!next()) return fail("header ends early");

    float* values = new (std::nothrow) float[(size_t)total];
    if (!values) {
        printf("pot file %s: no memory for %lld values\n", path, (long long)total);
        fclose(fp);
        return false;
    }
    double three[3] = {0, 0, 0};
    for (int64_t n = 0; n < total; n++) {
        int position = (int)(n % 3);
        if (position == 0) {
            if (!next()) {
                printf("pot file %s: %lld of %lld values\n", path, (long long)n,
                       (long long)total);
                delete[] values;
                fclose(fp);
                return false;
            }
            int want = total - n < 3 ? (int)(total - n) : 3;
            if (parseNumbers(line, three, want) != want) {
                delete[] values;
                return fail("not a number");
            }
        }
        values[n] = (float)three[position];
    }
    fclose(fp);

    delete[] potentialGrid.values;
    potentialGrid.values = values;
    potentialGrid.nx = (int)counts[0];
    potentialGrid.ny = (int)counts[1];
    potentialGrid.nz = (int)counts[2];
    potentialGrid.origin = Vec3{origin[0], origin[1], origin[2]};
    potentialGrid.spacing = Vec3{spacing[0], spacing[1], spacing[2]};
    return true;
}

float MolecularSurface::potentialAt(float x, float y, float z) const {
    const PotentialGrid& g = potentialGrid;
    if (!g.values) return 0.0f;
    float ux = (x - (float)g.origin.x) / (float)g.spacing.x;
    float uy = (y - (float)g.origin.y) / (float)g.spacing.y;
    float uz = (z - (float)g.origin.z) / (float)g.spacing.z;
    // Cell index = u truncated toward zero, valid from 0 to count - 2; the comparisons are
    // made on u so that no out-of-range or NaN value is converted to int.
    if (!(ux > -1.0f && ux < (float)(g.nx - 1))) return 0.0f;
    if (!(uy > -1.0f && uy < (float)(g.ny - 1))) return 0.0f;
    if (!(uz > -1.0f && uz < (float)(g.nz - 1))) return 0.0f;
    int i = (int)ux, j = (int)uy, k = (int)uz;
    if (i > g.nx - 2 || j > g.ny - 2 || k > g.nz - 2) return 0.0f;
    float fx = ux - (float)i, fy = uy - (float)j, fz = uz - (float)k;
    auto at = [&](int a, int b, int c) {
        return g.values[((int64_t)a * g.ny + b) * g.nz + c];
    };
    float result = 0.0f;
    for (int dz = 0; dz < 2; dz++) {
        float x0 = (1.0f - fx) * at(i, j, k + dz) + fx * at(i + 1, j, k + dz);
        float x1 = (1.0f - fx) * at(i, j + 1, k + dz) + fx * at(i + 1, j + 1, k + dz);
        float yv = (1.0f - fy) * x0 + fy * x1;
        result += (dz == 0 ? 1.0f - fz : fz) * yv;
    }
    return result;
}

void MolecularSurface::mapPotential() {
    if (!vertices) return;
    // The mesh's own frame, not that of a grid laid out after it.
    float s = (float)meshScale;
    float tx = (float)meshTranslation.x, ty = (float)meshTranslation.y,
          tz = (float)meshTranslation.z;
    for (int v = 0; v < vertexCount; v++) {
        MeshVertex& m = vertices[v];
        m.potential = potentialAt((float)m.x / s - tx, (float)m.y / s - ty, (float)m.z / s - tz);
    }
}

void MolecularSurface::potentialColor(float potential, float& r, float& g, float& b) {
    const float limit = 1.0f;
    float m = potential < 0 ? -potential : potential;
    if (!(m <= limit)) m = limit;  // also a NaN potential
    float k = (limit - m) / limit;
    if (potential < 0) {
        r = 1.0f;
        g = b = k;
    } else {
        r = g = k;
        b = 1.0f;
    }
}
