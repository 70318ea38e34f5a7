// The mesh as ASCII PLY (vertex and face colours; written and read back in the one layout the
// writer produces) and as OFF (written only). Files are written whole or not at all.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "model/molecule.h"
#include "numerics/atomic_file.h"
#include "numerics/molecular_tables.h"
#include "surface/mesh_builder.h"
#include "surface/mesh_shells.h"
#include "surface/molecular_surface.h"

namespace {

const int plyLineBuffer = 256;  // 255 characters and the NUL
const int plyHeaderLines = 16;
const int fixedPaletteEntry = 13;
const int chainNumberLimit = 18;  // chains are numbered 1 .. 18, then 1 again

// Header of the writer; lines 4 and 11 carry the counts.
const char* const plyHeader[plyHeaderLines] = {
    "ply",
    "format ascii 1.0",
    "comment ball mesh",
    "element vertex %d",
    "property float x",
    "property float y",
    "property float z",
    "property uchar red",
    "property uchar green",
    "property uchar blue",
    "element face %d",
    "property list uchar int vertex_indices",
    "property uchar red",
    "property uchar green",
    "property uchar blue",
    "end_header",
};

// Colour source of a writer: the fixed colour, the atom-kind colours or the chain palette.
class PlyColoring {
public:
    PlyColoring(const MeshVertex* vertices, const AtomRecord* atoms, int atomCount, int mode)
        : vertices_(vertices), atoms_(atoms), atomCount_(atoms ? atomCount : 0), mode_(mode) {
        for (int i = 0; i < 256; i++) chainNumber_[i] = 0;
    }

    const uint8_t* vertexColor(int v) {
        const AtomRecord* a = atomOf(v);
        if (!a) return fixed();
        if (mode_ == 1) return kindColor(a);
        return paletteColor(numberChain(a));
    }

    // The value shared by at least two corners, else that of the first corner.
    const uint8_t* faceColor(const MeshFace& f) {
        const AtomRecord* a0 = atomOf(f.vertexIndex[0]);
        const AtomRecord* a1 = atomOf(f.vertexIndex[1]);
        const AtomRecord* a2 = atomOf(f.vertexIndex[2]);
        if (mode_ == 1) {
            int k1 = kindKey(a1), k2 = kindKey(a2);
            if (k1 == k2) return k1 < 0 ? fixed() : MolecularTables::atomKindColors[k1];
            int k0 = kindKey(a0);
            return k0 < 0 ? fixed() : MolecularTables::atomKindColors[k0];
        }
        if (mode_ == 2) {
            // Chains are numbered in corner order before the rule is applied.
            int n0 = a0 ? numberChain(a0) : 0;
            int n1 = a1 ? numberChain(a1) : 0;
            if (a2) numberChain(a2);
            bool same = (!a1 && !a2) || (a1 && a2 && a1->chainId == a2->chainId);
            return paletteColor(same ? n1 : n0);
        }
        return fixed();
    }

private:
    static const uint8_t* fixed() { return MolecularTables::chainPalette[fixedPaletteEntry]; }

    const AtomRecord* atomOf(int v) const {
        if (mode_ == 0) return nullptr;
        int a = vertices_[v].atom;
        return (a >= 0 && a < atomCount_) ? atoms_ + a : nullptr;
    }
    static int kindKey(const AtomRecord* a) {
        if (!a || a->atomKind < 0 || a->atomKind >= MolecularTables::atomKindCount) return -1;
        return a->atomKind;
    }
    static const uint8_t* kindColor(const AtomRecord* a) {
        int k = kindKey(a);
        return k < 0 ? fixed() : MolecularTables::atomKindColors[k];
    }
    static const uint8_t* paletteColor(int number) {
        if (number <= 0 || number >= MolecularTables::chainPaletteSize) return fixed();
        return MolecularTables::chainPalette[number];
    }
    int numberChain(const AtomRecord* a) {
        int& n = chainNumber_[(unsigned char)a->chainId];
        if (n == 0) {
            n = nextNumber_;
            nextNumber_++;
            if (nextNumber_ > chainNumberLimit) nextNumber_ = 1;
        }
        return n;
    }

    const MeshVertex* vertices_;
    const AtomRecord* atoms_;
    int atomCount_;
    int mode_;
    int chainNumber_[256];
    int nextNumber_ = 1;
};

// The first face that names a vertex outside the array, -1 when there is none.
int firstBadFace(const MeshFace* faces, int faceCount, int vertexCount) {
    for (int f = 0; f < faceCount; f++)
        for (int k = 0; k < 3; k++)
            if (faces[f].vertexIndex[k] < 0 || faces[f].vertexIndex[k] >= vertexCount) return f;
    return -1;
}

// Reads one line into buf. 1 read, 0 end of file, -1 a line longer than the buffer.
int readLine(FILE* fp, char* buf) {
    if (!fgets(buf, plyLineBuffer, fp)) return 0;
    size_t n = strlen(buf);
    if (n == (size_t)plyLineBuffer - 1 && buf[n - 1] != '\n') {
        int c = fgetc(fp);
        if (c != EOF && c != '\n') return -1;
    }
    return 1;
}

void trimRight(char* s) {
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = 0;
}

bool onlyBlanks(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
    return *s == 0;
}

// The count of "element <name> <count>": 0 .. INT_MAX; -1 another line, -2 a negative
// count, -3 a count past INT_MAX.
long long elementCount(const char* line, const char* name) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, "element %s ", name);
    size_t n = strlen(prefix);
    if (strncmp(line, prefix, n) != 0) return -1;
    const char* s = line + n;
    if (*s == '-') return -2;
    if (*s < '0' || *s > '9') return -1;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (!onlyBlanks(end)) return -1;
    if (errno != 0 || v > 0x7fffffff) return -3;
    return v;
}

// Faces the writers turn: those lining a cavity (outer 0), which are written to face into the
// cavity they line. A closed shell of them (every edge in both directions) is turned only when
// it encloses positive volume, that is faces away from the cavity within it; faces of a shell
// that is not closed have no winding of their own to go by and are all turned.
std::vector<uint8_t> turnedFaces(const MeshFace* faces, int nf, const MeshVertex* vertices,
                                 int nv) {
    std::vector<uint8_t> lining((size_t)nf, 0);
    bool any = false;
    for (int f = 0; f < nf; f++) any |= (lining[(size_t)f] = faces[f].outer == 0) != 0;
    if (!any) return {};
    std::vector<int> shell;
    const int shells = meshshells::faceShells(faces, nf, nv, lining, shell);
    // Directed edges of each shell, sorted: a shell is closed when each edge has as many
    // faces in one direction as in the other.
    struct Edge {
        int shell, a, b;
        bool operator<(const Edge& o) const {
            return shell != o.shell ? shell < o.shell : a != o.a ? a < o.a : b < o.b;
        }
    };
    std::vector<Edge> edges;
    std::vector<Vec3> centre((size_t)shells, Vec3{0, 0, 0});
    std::vector<int> corners((size_t)shells, 0);
    for (int f = 0; f < nf; f++) {
        const int k = shell[(size_t)f];
        if (k < 0) continue;
        for (int c = 0; c < 3; c++) {
            const MeshVertex& p = vertices[faces[f].vertexIndex[c]];
            edges.push_back({k, faces[f].vertexIndex[c], faces[f].vertexIndex[(c + 1) % 3]});
            centre[(size_t)k] = Vec3{centre[(size_t)k].x + p.x, centre[(size_t)k].y + p.y,
                                     centre[(size_t)k].z + p.z};
            corners[(size_t)k]++;
        }
    }
    std::sort(edges.begin(), edges.end());
    std::vector<uint8_t> closed((size_t)shells, 1);
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && !(edges[i] < edges[j])) j++;
        const Edge back{edges[i].shell, edges[i].b, edges[i].a};
        auto r = std::equal_range(edges.begin(), edges.end(), back);
        if ((size_t)(r.second - r.first) != j - i) closed[(size_t)edges[i].shell] = 0;
        i = j;
    }
    // Enclosed volume of each shell, about the mean of its corners.
    std::vector<double> volume((size_t)shells, 0.0);
    for (int f = 0; f < nf; f++) {
        const int k = shell[(size_t)f];
        if (k < 0) continue;
        const Vec3& m = centre[(size_t)k];
        const double n = corners[(size_t)k];
        Vec3 q[3];
        for (int c = 0; c < 3; c++) {
            const MeshVertex& p = vertices[faces[f].vertexIndex[c]];
            q[c] = Vec3{p.x - m.x / n, p.y - m.y / n, p.z - m.z / n};
        }
        volume[(size_t)k] += q[0].x * (q[1].y * q[2].z - q[1].z * q[2].y) -
                             q[0].y * (q[1].x * q[2].z - q[1].z * q[2].x) +
                             q[0].z * (q[1].x * q[2].y - q[1].y * q[2].x);
    }
    std::vector<uint8_t> turned((size_t)nf, 0);
    for (int f = 0; f < nf; f++) {
        const int k = shell[(size_t)f];
        if (k >= 0) turned[(size_t)f] = !closed[(size_t)k] || volume[(size_t)k] > 0;
    }
    return turned;
}

}  // namespace

bool MolecularSurface::writePly(const char* path, const AtomRecord* atoms, int atomCount,
                                int colorMode) {
    if (colorMode < 0 || colorMode > 2) {
        printf("wrong colour mode %d, ply file %s not written\n", colorMode, path);
        return false;
    }
    int nv = vertices ? vertexCount : 0;
    int nf = faces ? faceCount : 0;
    int bad = firstBadFace(faces, nf, nv);
    if (bad >= 0) {
        printf("face %d names a missing vertex, ply file %s not written\n", bad, path);
        return false;
    }
    std::vector<uint8_t> turned;
    try {
        turned = turnedFaces(faces, nf, vertices, nv);
    } catch (const std::bad_alloc&) {
        printf("no memory for the cavity shells, ply file %s not written\n", path);
        return false;
    }
    AtomicFile out;
    FILE* fp = out.open(path);
    if (!fp) {
        printf("wrong to output ply file %s\n", path);
        return false;
    }
    for (int i = 0; i < plyHeaderLines; i++) {
        if (i == 3)
            fprintf(fp, "element vertex %d\n", nv);
        else if (i == 10)
            fprintf(fp, "element face %d\n", nf);
        else
            fprintf(fp, "%s\n", plyHeader[i]);
    }
    PlyColoring coloring(vertices, atoms, atomCount, colorMode);
    for (int v = 0; v < nv; v++) {
        const MeshVertex& p = vertices[v];
        const uint8_t* c = coloring.vertexColor(v);
        const Vec3 a = meshToAngstrom(p);
        fprintf(fp, "%.6f %.6f %.6f %3d %3d %3d\n", a.x, a.y, a.z, c[0], c[1], c[2]);
    }
    for (int f = 0; f < nf; f++) {
        const MeshFace& face = faces[f];
        const uint8_t* c = coloring.faceColor(face);
        const bool turn = !turned.empty() && turned[(size_t)f];
        int second = turn ? face.vertexIndex[2] : face.vertexIndex[1];
        int third = turn ? face.vertexIndex[1] : face.vertexIndex[2];
        fprintf(fp, "3 %d %d %d %3d %3d %3d\n", face.vertexIndex[0], second, third, c[0], c[1],
                c[2]);
    }
    if (!out.commit()) {
        printf("wrong to output ply file %s\n", path);
        return false;
    }
    return true;
}

bool MolecularSurface::writeOff(const char* path) {
    int nv = vertices ? vertexCount : 0;
    int nf = faces ? faceCount : 0;
    int bad = firstBadFace(faces, nf, nv);
    if (bad >= 0) {
        printf("face %d names a missing vertex, off file %s not written\n", bad, path);
        return false;
    }
    std::vector<uint8_t> turned;
    try {
        turned = turnedFaces(faces, nf, vertices, nv);
    } catch (const std::bad_alloc&) {
        printf("no memory for the cavity shells, off file %s not written\n", path);
        return false;
    }
    AtomicFile out;
    FILE* fp = out.open(path);
    if (!fp) {
        printf("wrong to output off file %s\n", path);
        return false;
    }
    fprintf(fp, "OFF\n");
    fprintf(fp, "%d %d 0\n", nv, nf);  // single blanks: some readers split on one blank
    for (int v = 0; v < nv; v++) {
        const MeshVertex& p = vertices[v];
        const Vec3 a = meshToAngstrom(p);
        fprintf(fp, "%.6f %.6f %.6f\n", a.x, a.y, a.z);
    }
    for (int f = 0; f < nf; f++) {
        const MeshFace& face = faces[f];
        const bool turn = !turned.empty() && turned[(size_t)f];
        int second = turn ? face.vertexIndex[2] : face.vertexIndex[1];
        int third = turn ? face.vertexIndex[1] : face.vertexIndex[2];
        fprintf(fp, "3 %d %d %d\n", face.vertexIndex[0], second, third);
    }
    if (!out.commit()) {
        printf("wrong to output off file %s\n", path);
        return false;
    }
    return true;
}

namespace {

// A mesh read from a PLY file before it replaces the current one.
struct PlyMesh {
    int vertexCount = 0;
    int faceCount = 0;
    MeshVertex* vertices = nullptr;
    MeshFace* faces = nullptr;
    uint8_t* vertexColors = nullptr;
    uint8_t* faceColors = nullptr;

    ~PlyMesh() {
        delete[] vertices;
        delete[] faces;
        delete[] vertexColors;
        delete[] faceColors;
    }
    bool allocate(int nv, int nf) {
        vertexCount = nv;
        faceCount = nf;
        if (nv > 0) {
            vertices = new (std::nothrow) MeshVertex[nv];
            vertexColors = new (std::nothrow) uint8_t[(size_t)nv * 3];
            if (!vertices || !vertexColors) return false;
        }
        if (nf > 0) {
            faces = new (std::nothrow) MeshFace[nf];
            faceColors = new (std::nothrow) uint8_t[(size_t)nf * 3];
            if (!faces || !faceColors) return false;
        }
        return true;
    }
};

// Reads the header, the vertex and the face lines; false with the reason in `why`.
bool parsePly(FILE* fp, PlyMesh& mesh, const char*& why, int& lineNumber) {
    char buf[plyLineBuffer];
    long long nv = -1, nf = -1;
    lineNumber = 0;
    for (int i = 0; i < plyHeaderLines; i++) {
        lineNumber = i + 1;
        int r = readLine(fp, buf);
        if (r == 0) return why = "the header is incomplete", false;
        if (r < 0) return why = "a line is too long", false;
        trimRight(buf);
        bool ok;
        if (i == 2) {
            ok = strncmp(buf, "comment", 7) == 0;
        } else if (i == 3) {
            nv = elementCount(buf, "vertex");
            if (nv == -2) return why = "the vertex count is negative", false;
            if (nv == -3) return why = "the vertex count is too large", false;
            ok = nv >= 0;
        } else if (i == 10) {
            nf = elementCount(buf, "face");
            if (nf == -2) return why = "the face count is negative", false;
            if (nf == -3) return why = "the face count is too large", false;
            ok = nf >= 0;
        } else {
            ok = strcmp(buf, plyHeader[i]) == 0;
        }
        if (!ok) return why = "unexpected header line", false;
    }
    // Each vertex line holds at least 11 characters, each face line 13: counts the rest of
    // the file cannot hold are refused before anything is allocated.
    long here = ftell(fp);
    if (here >= 0 && fseek(fp, 0, SEEK_END) == 0) {
        long end = ftell(fp);
        if (end < 0 || fseek(fp, here, SEEK_SET) != 0)
            return why = "the file cannot be positioned", false;
        if (nv * 11 + nf * 13 > (long long)(end - here) + 1)
            return why = "the counts are larger than the file", false;
    }
    if (!mesh.allocate((int)nv, (int)nf)) return why = "no memory for the mesh", false;
    for (int v = 0; v < mesh.vertexCount; v++) {
        lineNumber = plyHeaderLines + 1 + v;
        int r = readLine(fp, buf);
        if (r == 0) return why = "the vertex list is short", false;
        if (r < 0) return why = "a line is too long", false;
        float x, y, z;
        int red, green, blue, used = 0;
        if (sscanf(buf, "%f %f %f %d %d %d%n", &x, &y, &z, &red, &green, &blue, &used) != 6 ||
            !onlyBlanks(buf + used))
            return why = "a vertex line is not x y z red green blue", false;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return why = "a vertex coordinate is not a finite number", false;
        setMeshVertex(mesh.vertices[v], x, y, z, -1, 0);
        mesh.vertexColors[3 * v] = (uint8_t)red;
        mesh.vertexColors[3 * v + 1] = (uint8_t)green;
        mesh.vertexColors[3 * v + 2] = (uint8_t)blue;
    }
    for (int f = 0; f < mesh.faceCount; f++) {
        lineNumber = plyHeaderLines + 1 + mesh.vertexCount + f;
        int r = readLine(fp, buf);
        if (r == 0) return why = "the face list is short", false;
        if (r < 0) return why = "a line is too long", false;
        int corners, a, b, c, red, green, blue, used = 0;
        if (sscanf(buf, "%d %d %d %d %d %d %d%n", &corners, &a, &b, &c, &red, &green, &blue,
                   &used) != 7 ||
            !onlyBlanks(buf + used))
            return why = "a face line is not 3 a b c red green blue", false;
        if (corners != 3) return why = "a face is not a triangle", false;
        if (a < 0 || b < 0 || c < 0 || a >= mesh.vertexCount || b >= mesh.vertexCount ||
            c >= mesh.vertexCount)
            return why = "a face names a vertex out of range", false;
        setMeshFace(mesh.faces[f], a, b, c);
        mesh.faceColors[3 * f] = (uint8_t)red;
        mesh.faceColors[3 * f + 1] = (uint8_t)green;
        mesh.faceColors[3 * f + 2] = (uint8_t)blue;
    }
    return true;
}

}  // namespace

bool MolecularSurface::readPly(const char* path) {
    FILE* fp = path ? fopen(path, "r") : nullptr;
    if (!fp) {
        printf("Error when load ply file %s\n", path ? path : "");
        return false;
    }
    PlyMesh mesh;
    const char* why = "";
    int lineNumber = 0;
    bool ok = parsePly(fp, mesh, why, lineNumber);
    fclose(fp);
    if (!ok) {
        printf("Error when load ply file %s: %s (line %d)\n", path, why, lineNumber);
        return false;
    }
    delete[] vertexColors;
    delete[] faceColors;
    delete[] faces;
    delete[] vertices;
    vertices = mesh.vertices;
    faces = mesh.faces;
    vertexColors = mesh.vertexColors;
    faceColors = mesh.faceColors;
    vertexCount = mesh.vertexCount;
    faceCount = mesh.faceCount;
    mesh.vertices = nullptr;
    mesh.faces = nullptr;
    mesh.vertexColors = nullptr;
    mesh.faceColors = nullptr;
    // The positions are A, on no grid.
    meshSource = MeshSource::PlyFile;
    meshTranslation = Vec3{0, 0, 0};
    meshScale = 1.0;
    meshGridSerial = 0;

    plyMin = Float3{100000, 100000, 100000};
    plyMax = Float3{-100000, -100000, -100000};
    for (int v = 0; v < vertexCount; v++) {
        float x = (float)vertices[v].x, y = (float)vertices[v].y, z = (float)vertices[v].z;
        if (x > plyMax.x) plyMax.x = x;
        if (y > plyMax.y) plyMax.y = y;
        if (z > plyMax.z) plyMax.z = z;
        if (x < plyMin.x) plyMin.x = x;
        if (y < plyMin.y) plyMin.y = y;
        if (z < plyMin.z) plyMin.z = z;
    }
    plyExtent = -100000;
    if (plyMax.x - plyMin.x > plyExtent) plyExtent = plyMax.x - plyMin.x;
    if (plyMax.y - plyMin.y > plyExtent) plyExtent = plyMax.y - plyMin.y;
    if (plyMax.z - plyMin.z > plyExtent) plyExtent = plyMax.z - plyMin.z;
    return true;
}
