// The mesh as ASCII PLY (vertex and face colours) and as OFF (written only). Files are written
// whole or not at all. The reader takes the PLY files of other programs as well: ASCII and
// binary of either byte order, both spellings of the type names, extra properties (colours
// are used, normals and the rest skipped), comments, and polygons fanned into triangles.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "numerics/atomic_file.h"
#include "numerics/input_file.h"
#include "numerics/molecular_tables.h"
#include "surface/mesh_builder.h"
#include "surface/mesh_shells.h"
#include "surface/molecular_surface.h"

namespace {

// The number of entries of plyHeader, one line of the header each.
const int plyHeaderLines = 16;
// The chainPalette entry used wherever a vertex or face has no usable atom, kind or chain number.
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
    // mode_ 0 gives the fixed colour throughout, 1 colours by atom kind, and 2 by chain number.
    // Without atoms, atomCount_ is 0, so atomOf finds no atom and every colour is the fixed one.
    PlyColoring(const MeshVertex* vertices, const AtomRecord* atoms, int atomCount, int mode)
        : vertices_(vertices), atoms_(atoms), atomCount_(atoms ? atomCount : 0), mode_(mode) {
        // Indexed by the chain id as an unsigned byte; 0 means the chain has no number yet.
        for (int i = 0; i < 256; i++) chainNumber_[i] = 0;
    }

    // In mode 2 the chains are numbered in the order that vertices first reach them, since the
    // writer colours vertices 0, 1, 2 and so on.
    const uint8_t* vertexColor(int v) {
        const AtomRecord* a = atomOf(v);
        if (!a) return fixed();
        if (mode_ == 1) return kindColor(a);
        return paletteColor(numberChain(a));
    }

    // The value shared by at least two corners, else that of the first corner.
    const uint8_t* faceColor(const MeshFace& f) {
        // Mode 1 rule: if corners 1 and 2 share a kind, that kind; otherwise corner 0's. Example:
        // kinds (3,5,5) give 5, (5,3,5) give 5 from corner 0, and (3,5,7) give 3. A missing kind
        // (-1) counts as a value, and yields the fixed colour.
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
            // Two null atoms count as the same chain. One null atom beside one real atom does not,
            // and a null corner has number 0, which paletteColor turns into the fixed colour.
            bool same = (!a1 && !a2) || (a1 && a2 && a1->chainId == a2->chainId);
            return paletteColor(same ? n1 : n0);
        }
        return fixed();
    }

private:
    static const uint8_t* fixed() { return MolecularTables::chainPalette[fixedPaletteEntry]; }

    const AtomRecord* atomOf(int v) const {
        // Mode 0 never looks at the atoms.
        if (mode_ == 0) return nullptr;
        int a = vertices_[v].atom;
        // Indices outside the atom array, such as -1 for a vertex with no atom, count as no atom.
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
        // Number 0 (no chain) and numbers past the end of the palette take the fixed colour.
        if (number <= 0 || number >= MolecularTables::chainPaletteSize) return fixed();
        return MolecularTables::chainPalette[number];
    }
    // A chain seen for the first time takes nextNumber_, which runs 1 to 18 and then starts at 1
    // again. The 19th distinct chain shares number 1, and so the colour, of the first.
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
    // The writers run this before turnedFaces and the colouring, which index vertices by these
    // values without checks.
    for (int f = 0; f < faceCount; f++)
        for (int k = 0; k < 3; k++)
            if (faces[f].vertexIndex[k] < 0 || faces[f].vertexIndex[k] >= vertexCount) return f;
    return -1;
}

// Faces the writers turn: those lining a cavity (outer 0), which are written to face into the
// cavity they line. A closed shell of them (every edge in both directions) is turned only when
// it encloses positive volume, that is faces away from the cavity within it; faces of a shell
// that is not closed have no winding of their own to go by and are all turned.
std::vector<uint8_t> turnedFaces(const MeshFace* faces, int nf, const MeshVertex* vertices,
                                 int nv) {
    // lining is set to the outer-0 flag of each face inside the condition, and any records whether
    // a single face lines a cavity.
    std::vector<uint8_t> lining((size_t)nf, 0);
    bool any = false;
    for (int f = 0; f < nf; f++) any |= (lining[(size_t)f] = faces[f].outer == 0) != 0;
    // An empty result means no face is turned; the writers test for it before indexing.
    if (!any) return {};
    std::vector<int> shell;
    // Faces with a negative shell index are left out of the edges, the volume and the turning.
    const int shells = meshshells::faceShells(faces, nf, nv, lining, shell);
    // Directed edges of each shell, sorted: a shell is closed when each edge has as many
    // faces in one direction as in the other.
    struct Edge {
        int shell, a, b;
        // Edges are ordered by shell, then start, then end, so sort groups equal edges and
        // equal_range can find the reverse ones.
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
            // Each face adds its three directed edges c to c + 1 in its own winding.
            edges.push_back({k, faces[f].vertexIndex[c], faces[f].vertexIndex[(c + 1) % 3]});
            // The sum of corners over the shell, a vertex counted once per face it belongs to. It
            // is divided by corners when the volume is taken.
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
        // An edge met k times one way must be met k times the other way. Any mismatch marks the
        // whole shell as not closed.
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
        // The triple product q0 · (q1 × q2) is six times the signed volume of the tetrahedron
        // spanned with the corners' mean. Summed over a closed shell, it is six times the enclosed
        // volume; only its sign is used.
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
    // The mode is checked before anything is read or opened, so a wrong mode creates no file.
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
    // Only the vector allocations in turnedFaces throw here. Writing stops before any file is
    // opened.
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
        // Header entries 3 and 10 are the element lines. They are printed with the counts instead
        // of their %d templates.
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
        // An empty turned vector means no face lines a cavity.
        const bool turn = !turned.empty() && turned[(size_t)f];
        // Swapping the second and third corners reverses the face's winding; the first corner
        // stays.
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

// ---- PLY reading: ASCII and binary files of any common writer ----

const int plyDataLineBuffer = 4096;   // an ASCII data line, with its line break and NUL
// A header of more lines than this is refused rather than read without end.
const int plyMaxHeaderLines = 10000;

enum class PlyType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Both spellings of the scalar types ("uchar" and "uint8", ...).
bool plyTypeOf(const char* name, PlyType& type) {
    static const struct {
        const char* name;
        PlyType type;
    } names[] = {
        {"char", PlyType::Int8},     {"int8", PlyType::Int8},       {"uchar", PlyType::UInt8},
        {"uint8", PlyType::UInt8},   {"short", PlyType::Int16},     {"int16", PlyType::Int16},
        {"ushort", PlyType::UInt16}, {"uint16", PlyType::UInt16},   {"int", PlyType::Int32},
        {"int32", PlyType::Int32},   {"uint", PlyType::UInt32},     {"uint32", PlyType::UInt32},
        {"float", PlyType::Float32}, {"float32", PlyType::Float32}, {"double", PlyType::Float64},
        {"float64", PlyType::Float64},
    };
    for (const auto& n : names)
        if (strcmp(name, n.name) == 0) return type = n.type, true;
    return false;
}

int plyTypeSize(PlyType t) {
    switch (t) {
        case PlyType::Int8: case PlyType::UInt8: return 1;
        case PlyType::Int16: case PlyType::UInt16: return 2;
        case PlyType::Int32: case PlyType::UInt32: case PlyType::Float32: return 4;
        case PlyType::Float64: return 8;
    }
    // Reached by no enumerator; it keeps the function returning on every path.
    return 4;
}

bool plyFloating(PlyType t) { return t == PlyType::Float32 || t == PlyType::Float64; }

// What the reader does with a property.
enum class PlyUse { Skip, X, Y, Z, Red, Green, Blue, Corners };

struct PlyProperty {
    PlyType type = PlyType::Float32;
    bool list = false;
    // The type of a list's count; the reader refuses a floating count type.
    PlyType countType = PlyType::UInt8;  // of a list
    // Decided from the element and property names when the header is read.
    PlyUse use = PlyUse::Skip;
};

struct PlyElement {
    std::string name;
    long long count = 0;
    std::vector<PlyProperty> properties;
    bool isVertex() const { return name == "vertex"; }
    bool isFace() const { return name == "face"; }
};

enum class PlyFormat { Ascii, BinaryLittle, BinaryBig };

struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;
};

// The value of one property in double precision (exact for every integer type), and, for the
// integer types, as a 64-bit integer.
struct PlyValue {
    // A double holds every value of the integer types up to 32 bits exactly.
    double real = 0;
    long long integer = 0;
};

// A mesh read from a PLY file before it replaces the current one.
struct PlyMesh {
    int vertexCount = 0;
    int faceCount = 0;
    MeshVertex* vertices = nullptr;
    MeshFace* faces = nullptr;
    // Three bytes per vertex, and per face in faceColors, in the same order as the arrays.
    uint8_t* vertexColors = nullptr;
    uint8_t* faceColors = nullptr;

    // Whatever the parse allocated is freed here if the mesh is never taken over, as on any error.
    ~PlyMesh() {
        delete[] vertices;
        delete[] faces;
        delete[] vertexColors;
        delete[] faceColors;
    }
};

// Reads one line into buf of size n. 1 read, 0 end of file, -1 a line longer than the buffer.
int readLine(FILE* fp, char* buf, int n) {
    if (!fgets(buf, n, fp)) return 0;
    size_t len = strlen(buf);
    // A full buffer with no line break is either a line that fills it exactly or a longer one. The
    // next character tells which, and a break is consumed. Example: with n 4096, 4095 characters
    // then '\n' is read as one line, while a 4096th character other than '\n' gives -1.
    if (len == (size_t)n - 1 && buf[len - 1] != '\n') {
        int c = fgetc(fp);
        if (c != EOF && c != '\n') return -1;
    }
    return 1;
}

void trimRight(char* s) {
    // Trailing CR and blanks are removed, so a file with CRLF line ends compares equal to "ply"
    // and the keywords.
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = 0;
}

// The blank-separated words of a line.
std::vector<std::string> wordsOf(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
        words.emplace_back(start, p);
    }
    return words;
}

// An element count: 0 .. INT_MAX; -1 not a number, -2 negative, -3 past INT_MAX.
long long countOf(const std::string& word) {
    const char* s = word.c_str();
    // The sign is tested before strtoll, which would accept both '-' and '+'. A leading '+' or any
    // other non-digit gives -1.
    if (*s == '-') return -2;
    if (*s < '0' || *s > '9') return -1;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s, &end, 10);
    // Trailing characters after the digits, as in "12a", make the word not a number.
    if (*end) return -1;
    if (errno != 0 || v > 0x7fffffff) return -3;
    return v;
}

PlyUse vertexUse(const std::string& name) {
    if (name == "x") return PlyUse::X;
    if (name == "y") return PlyUse::Y;
    if (name == "z") return PlyUse::Z;
    if (name == "red" || name == "diffuse_red") return PlyUse::Red;
    if (name == "green" || name == "diffuse_green") return PlyUse::Green;
    if (name == "blue" || name == "diffuse_blue") return PlyUse::Blue;
    return PlyUse::Skip;  // normals (recomputed), texture coordinates, alpha, ...
}

PlyUse faceUse(const std::string& name, bool list) {
    // A list property is used only as the corner indices. A scalar face property can only be a
    // colour.
    if (list) return name == "vertex_indices" || name == "vertex_index" ? PlyUse::Corners : PlyUse::Skip;
    if (name == "red" || name == "diffuse_red") return PlyUse::Red;
    if (name == "green" || name == "diffuse_green") return PlyUse::Green;
    if (name == "blue" || name == "diffuse_blue") return PlyUse::Blue;
    return PlyUse::Skip;
}

// Reads the header up to and with "end_header"; false with the reason.
bool parsePlyHeader(FILE* fp, PlyHeader& header, const char*& why, int& lineNumber) {
    char buf[plyDataLineBuffer];
    bool formatSeen = false;
    for (lineNumber = 1; lineNumber <= plyMaxHeaderLines; lineNumber++) {
        int r = readLine(fp, buf, sizeof buf);
        if (r == 0) return why = "the header is incomplete", false;
        if (r < 0) return why = "a line is too long", false;
        trimRight(buf);
        if (lineNumber == 1) {
            // The magic word must be the whole first line once trailing blanks and CR are trimmed.
            if (strcmp(buf, "ply") != 0) return why = "not a PLY file (no \"ply\" line)", false;
            continue;
        }
        std::vector<std::string> w = wordsOf(buf);
        if (w.empty()) return why = "unexpected header line", false;
        const std::string& key = w[0];
        // Comments and obj_info lines may appear anywhere in the header and are ignored.
        if (key == "comment" || key == "obj_info") continue;
        if (key == "end_header") {
            if (!formatSeen) return why = "the header has no format line", false;
            return true;
        }
        if (key == "format") {
            if (formatSeen || w.size() != 3) return why = "unexpected header line", false;
            if (w[1] == "ascii")
                header.format = PlyFormat::Ascii;
            else if (w[1] == "binary_little_endian")
                header.format = PlyFormat::BinaryLittle;
            else if (w[1] == "binary_big_endian")
                header.format = PlyFormat::BinaryBig;
            else
                return why = "unknown PLY format", false;
            // "1.0" and "1" are the only versions accepted.
            if (w[2] != "1.0" && w[2] != "1") return why = "unknown PLY format version", false;
            formatSeen = true;
            continue;
        }
        if (key == "element") {
            if (w.size() != 3) return why = "unexpected header line", false;
            PlyElement e;
            e.name = w[1];
            e.count = countOf(w[2]);
            if (e.count == -1) return why = "unexpected header line", false;
            if (e.count == -2)
                return why = e.isVertex() ? "the vertex count is negative"
                           : e.isFace()   ? "the face count is negative"
                                          : "an element count is negative",
                       false;
            if (e.count == -3)
                return why = e.isVertex() ? "the vertex count is too large"
                           : e.isFace()   ? "the face count is too large"
                                          : "an element count is too large",
                       false;
            // The names of the elements must differ, so the vertex and face lookups in parsePly
            // are unambiguous.
            for (const PlyElement& other : header.elements)
                if (other.name == e.name) return why = "an element is declared twice", false;
            header.elements.push_back(e);
            continue;
        }
        if (key == "property") {
            // A property belongs to the element declared last before it.
            if (header.elements.empty()) return why = "a property before any element", false;
            PlyElement& e = header.elements.back();
            PlyProperty p;
            std::string name;
            if (w.size() == 5 && w[1] == "list") {
                p.list = true;
                if (!plyTypeOf(w[2].c_str(), p.countType) || !plyTypeOf(w[3].c_str(), p.type))
                    return why = "unknown property type", false;
                if (plyFloating(p.countType)) return why = "a list count that is not an integer", false;
                name = w[4];
            } else if (w.size() == 3) {
                if (!plyTypeOf(w[1].c_str(), p.type)) return why = "unknown property type", false;
                name = w[2];
            } else {
                return why = "unexpected header line", false;
            }
            // Vertex lists and every property of elements other than vertex and face are read but
            // not used.
            p.use = e.isVertex() ? (p.list ? PlyUse::Skip : vertexUse(name))
                  : e.isFace()   ? faceUse(name, p.list)
                                 : PlyUse::Skip;
            if (p.use == PlyUse::Corners && plyFloating(p.type))
                return why = "vertex indices that are not integers", false;
            // A second property of the same use, such as two x, is refused; any number of skipped
            // ones may appear.
            for (const PlyProperty& q : e.properties)
                if (q.use != PlyUse::Skip && q.use == p.use) return why = "a property is declared twice", false;
            e.properties.push_back(p);
            continue;
        }
        return why = "unexpected header line", false;
    }
    return why = "the header does not end", false;
}

bool hostLittleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// Reads the items of the elements one after the other, in ASCII (one item per line) or in
// binary, and hands each property value to the element's consumer.
class PlyItemReader {
public:
    PlyItemReader(FILE* fp, PlyFormat format, int firstLine)
        : fp_(fp), format_(format), lineNumber_(firstLine),
          swap_(format != PlyFormat::Ascii && (format == PlyFormat::BinaryLittle) != hostLittleEndian()) {}

    // Reads one item of e into values (lists: the count, then the entries). False with why.
    bool next(const PlyElement& e, std::vector<PlyValue>& values, std::vector<int>& listStart,
              const char*& why) {
        values.clear();
        listStart.clear();
        if (format_ == PlyFormat::Ascii) return nextAscii(e, values, listStart, why);
        for (const PlyProperty& p : e.properties) {
            PlyValue v;
            if (!p.list) {
                if (!binaryValue(p.type, v)) return why = shortWhy(e), false;
                values.push_back(v);
                continue;
            }
            if (!binaryValue(p.countType, v)) return why = shortWhy(e), false;
            // A list length is limited to 0xffff in binary and in ASCII alike, which bounds the
            // values read for one item.
            if (v.integer < 0 || v.integer > 0xffff) return why = "a list length is out of range", false;
            // listStart records where each list's count sits in values, in the order of the
            // properties.
            listStart.push_back((int)values.size());
            values.push_back(v);
            for (long long k = 0; k < v.integer; k++) {
                PlyValue entry;
                if (!binaryValue(p.type, entry)) return why = shortWhy(e), false;
                values.push_back(entry);
            }
        }
        return true;
    }

    int lineNumber() const { return lineNumber_; }
    bool ascii() const { return format_ == PlyFormat::Ascii; }

private:
    static const char* shortWhy(const PlyElement& e) {
        return e.isVertex() ? "the vertex list is short" : e.isFace() ? "the face list is short"
                                                                      : "the file ends early";
    }

    bool binaryValue(PlyType t, PlyValue& v) {
        unsigned char b[8];
        const int n = plyTypeSize(t);
        if (fread(b, 1, (size_t)n, fp_) != (size_t)n) return false;
        if (swap_)
            for (int i = 0; i < n / 2; i++) std::swap(b[i], b[n - 1 - i]);
        switch (t) {
            case PlyType::Int8: v.integer = (int8_t)b[0]; break;
            case PlyType::UInt8: v.integer = b[0]; break;
            case PlyType::Int16: { int16_t x; memcpy(&x, b, 2); v.integer = x; break; }
            case PlyType::UInt16: { uint16_t x; memcpy(&x, b, 2); v.integer = x; break; }
            case PlyType::Int32: { int32_t x; memcpy(&x, b, 4); v.integer = x; break; }
            case PlyType::UInt32: { uint32_t x; memcpy(&x, b, 4); v.integer = x; break; }
            // Floating values return here, so their integer member stays 0.
            case PlyType::Float32: { float x; memcpy(&x, b, 4); v.real = x; return true; }
            case PlyType::Float64: { double x; memcpy(&x, b, 8); v.real = x; return true; }
        }
        // Integers are also given as a double, so a coordinate or colour stored as an integer
        // reads the same.
        v.real = (double)v.integer;
        return true;
    }

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The next word at p as a value of type t (integers as C's %d reads them, reals as %f
    // or %lf), p moved past it; false when there is none or it is not such a number.
    static bool asciiValue(const char*& p, PlyType t, PlyValue& v) {
        while (blank(*p)) p++;
        if (!*p) return false;
        char* end = nullptr;
        errno = 0;
        if (t == PlyType::Float32) {
            // Only an integer out of range is refused here. An overflowing real comes back
            // infinite, and for coordinates the finiteness test in parsePly refuses it.
            v.real = strtof(p, &end);
        } else if (t == PlyType::Float64) {
            v.real = strtod(p, &end);
        } else {
            v.integer = strtoll(p, &end, 10);
            if (errno == ERANGE) return false;
            v.real = (double)v.integer;
        }
        // The number must end at a blank or at the end of the line. "1.5x" and an empty word are
        // refused.
        if (end == p || (*end && !blank(*end))) return false;
        p = end;
        return true;
    }

    bool nextAscii(const PlyElement& e, std::vector<PlyValue>& values, std::vector<int>& listStart,
                   const char*& why) {
        // Advanced before the read, so lineNumber_ names the line just read when an error is
        // reported.
        lineNumber_++;
        int r = readLine(fp_, buf_, sizeof buf_);
        if (r == 0) return why = shortWhy(e), false;
        if (r < 0) return why = "a line is too long", false;
        const char* p = buf_;
        for (const PlyProperty& prop : e.properties) {
            PlyValue v;
            if (!prop.list) {
                if (!asciiValue(p, prop.type, v)) return why = wrongLineWhy(e), false;
                values.push_back(v);
                continue;
            }
            // The ASCII path applies the same 0 to 0xffff bound on list lengths as the binary
            // path.
            if (!asciiValue(p, prop.countType, v) || v.integer < 0 || v.integer > 0xffff)
                return why = wrongLineWhy(e), false;
            listStart.push_back((int)values.size());
            values.push_back(v);
            for (long long k = 0; k < v.integer; k++) {
                PlyValue entry;
                if (!asciiValue(p, prop.type, entry)) return why = wrongLineWhy(e), false;
                values.push_back(entry);
            }
        }
        while (blank(*p)) p++;
        // Words left on the line after the declared properties make it wrong.
        if (*p) return why = wrongLineWhy(e), false;
        return true;
    }

    static const char* wrongLineWhy(const PlyElement& e) {
        return e.isVertex() ? "a vertex line does not hold the declared properties"
             : e.isFace()   ? "a face line does not hold the declared properties"
                            : "a line does not hold the declared properties";
    }

    FILE* fp_;
    PlyFormat format_;
    int lineNumber_;
    bool swap_;
    char buf_[plyDataLineBuffer];
};

// A colour byte: integers as their low byte (as the program's own files are read), reals in
// 0 .. 1 scaled to 0 .. 255.
uint8_t colorByte(const PlyProperty& p, const PlyValue& v) {
    // An integer keeps its low byte: 256 gives 0 and 300 gives 44.
    if (!plyFloating(p.type)) return (uint8_t)v.integer;
    // Reals are rounded: 1.0 gives 255.5, so 255, and 0.5 gives 128.0, so 128. A negative value or
    // NaN fails c > 0 and gives 0.
    double c = v.real * 255.0 + 0.5;
    if (!(c > 0)) return 0;
    return c >= 255 ? 255 : (uint8_t)c;
}

// Fewest bytes an item of e takes in the file (a bound for counts the file cannot hold).
long long leastItemBytes(const PlyElement& e, PlyFormat format) {
    // ASCII counts two bytes per property; binary counts the size of the type, and for a list only
    // its count. Example: a vertex of x, y, z needs at least 6 bytes in ASCII and 12 in binary
    // floats.
    long long n = 0;
    for (const PlyProperty& p : e.properties) {
        if (format == PlyFormat::Ascii)
            n += 2;  // a digit and a blank, the count alone for a list
        else
            n += plyTypeSize(p.list ? p.countType : p.type);
    }
    return n;
}

// Reads the header and every element; false with the reason in `why` and where it is.
bool parsePly(FILE* fp, PlyMesh& mesh, const char*& why, std::string& where) {
    PlyHeader header;
    int lineNumber = 0;
    if (!parsePlyHeader(fp, header, why, lineNumber)) {
        where = "line " + std::to_string(lineNumber);
        return false;
    }
    where = "line " + std::to_string(lineNumber);
    const PlyElement* vertexElement = nullptr;
    const PlyElement* faceElement = nullptr;
    for (const PlyElement& e : header.elements) {
        if (e.isVertex()) vertexElement = &e;
        if (e.isFace()) faceElement = &e;
    }
    if (!vertexElement) return why = "the file declares no vertices", false;
    bool hasX = false, hasY = false, hasZ = false;
    for (const PlyProperty& p : vertexElement->properties) {
        hasX |= p.use == PlyUse::X;
        hasY |= p.use == PlyUse::Y;
        hasZ |= p.use == PlyUse::Z;
    }
    if (!hasX || !hasY || !hasZ) return why = "the vertices have no x, y and z", false;
    if (faceElement) {
        bool corners = false;
        for (const PlyProperty& p : faceElement->properties) corners |= p.use == PlyUse::Corners;
        // Faces are needed only when the count is above zero. Further on, this check is what
        // guarantees that a face item has a corner list.
        if (!corners && faceElement->count > 0) return why = "the faces have no vertex indices", false;
    }

    // Counts that the rest of the file cannot hold are refused before anything is allocated.
    long here = ftell(fp);
    // The check runs only when the file can be positioned. A stream where ftell fails is read
    // without it.
    if (here >= 0 && fseek(fp, 0, SEEK_END) == 0) {
        long end = ftell(fp);
        if (end < 0 || fseek(fp, here, SEEK_SET) != 0) return why = "the file cannot be positioned", false;
        long long least = 0;
        for (const PlyElement& e : header.elements) least += e.count * leastItemBytes(e, header.format);
        // The +1 allows a last ASCII line with no line break. Example: one vertex of three
        // properties needs 6 bytes, and "1 2 3" with no break has 5.
        if (least > (long long)(end - here) + 1) return why = "the counts are larger than the file", false;
    }

    // The count was capped at INT_MAX by countOf, so the cast keeps it.
    const int nv = (int)vertexElement->count;
    mesh.vertexCount = nv;
    if (nv > 0) {
        mesh.vertices = new (std::nothrow) MeshVertex[nv];
        mesh.vertexColors = new (std::nothrow) uint8_t[(size_t)nv * 3];
        if (!mesh.vertices || !mesh.vertexColors) return why = "no memory for the mesh", false;
    }
    // Vertices without colours take the program's fixed colour.
    const uint8_t* fixed = MolecularTables::chainPalette[fixedPaletteEntry];
    std::vector<int> triangles;      // three corners each
    std::vector<uint8_t> faceRgb;    // three bytes per triangle
    PlyItemReader items(fp, header.format, lineNumber);
    std::vector<PlyValue> values;
    std::vector<int> listStart;
    for (const PlyElement& e : header.elements) {
        for (long long i = 0; i < e.count; i++) {
            if (!items.next(e, values, listStart, why)) {
                where = items.ascii() ? "line " + std::to_string(items.lineNumber())
                                      : e.name + " " + std::to_string(i);
                return false;
            }
            // Items of other elements are still read, so that the file position reaches the
            // elements after them.
            if (!e.isVertex() && !e.isFace()) continue;
            uint8_t rgb[3] = {fixed[0], fixed[1], fixed[2]};
            double xyz[3] = {0, 0, 0};
            // A negative value means no corner list has been seen for this item.
            int corners = -1;  // index of the corner list's count in values
            size_t at = 0, list = 0;
            for (const PlyProperty& p : e.properties) {
                if (p.list) {
                    // Lists are met in property order, the order in which listStart was filled. at
                    // jumps past the count and its entries to the next scalar value.
                    const int first = listStart[list++];
                    // Only the first corner list is used; parsePlyHeader refuses a second one with
                    // the same use.
                    if (p.use == PlyUse::Corners && corners < 0) corners = first;
                    at = (size_t)first + 1 + (size_t)values[(size_t)first].integer;
                    continue;
                }
                const PlyValue& v = values[at++];
                switch (p.use) {
                    case PlyUse::X: xyz[0] = v.real; break;
                    case PlyUse::Y: xyz[1] = v.real; break;
                    case PlyUse::Z: xyz[2] = v.real; break;
                    case PlyUse::Red: rgb[0] = colorByte(p, v); break;
                    case PlyUse::Green: rgb[1] = colorByte(p, v); break;
                    case PlyUse::Blue: rgb[2] = colorByte(p, v); break;
                    default: break;
                }
            }
            if (e.isVertex()) {
                // Coordinates in single precision, as the program's own files hold them.
                const float x = (float)xyz[0], y = (float)xyz[1], z = (float)xyz[2];
                if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                    where = items.ascii() ? "line " + std::to_string(items.lineNumber()) : "vertex " + std::to_string(i);
                    return why = "a vertex coordinate is not a finite number", false;
                }
                // A read vertex has no atom (-1) and boundary 0. Its normal is left zero by
                // setMeshVertex.
                setMeshVertex(mesh.vertices[i], x, y, z, -1, 0);
                memcpy(mesh.vertexColors + 3 * i, rgb, 3);
                continue;
            }
            // A face of n corners becomes the n - 2 triangles of a fan from its first corner.
            const long long n = values[(size_t)corners].integer;
            const PlyValue* c = &values[(size_t)corners + 1];
            where = items.ascii() ? "line " + std::to_string(items.lineNumber()) : "face " + std::to_string(i);
            if (n < 3) return why = "a face has fewer than three corners", false;
            for (long long k = 0; k < n; k++)
                if (c[k].integer < 0 || c[k].integer >= nv) return why = "a face names a vertex out of range", false;
            // Example of the fan: a pentagon 0 to 4 gives (0,1,2), (0,2,3) and (0,3,4). The
            // triangle total is kept within int before it grows.
            if ((long long)triangles.size() / 3 + (n - 2) > 0x7fffffff) return why = "too many faces", false;
            for (long long k = 1; k + 1 < n; k++) {
                triangles.push_back((int)c[0].integer);
                triangles.push_back((int)c[k].integer);
                triangles.push_back((int)c[k + 1].integer);
                // Every triangle of a fan takes the colour of the face it came from.
                faceRgb.insert(faceRgb.end(), rgb, rgb + 3);
            }
        }
    }
    const int nf = (int)(triangles.size() / 3);
    mesh.faceCount = nf;
    if (nf > 0) {
        mesh.faces = new (std::nothrow) MeshFace[nf];
        mesh.faceColors = new (std::nothrow) uint8_t[(size_t)nf * 3];
        if (!mesh.faces || !mesh.faceColors) return why = "no memory for the mesh", false;
        for (int f = 0; f < nf; f++) setMeshFace(mesh.faces[f], triangles[3 * f], triangles[3 * f + 1], triangles[3 * f + 2]);
        // faceRgb holds exactly three bytes per triangle, so it fills faceColors exactly.
        memcpy(mesh.faceColors, faceRgb.data(), faceRgb.size());
    }
    return true;
}

}  // namespace

bool MolecularSurface::readPly(const char* path) {
    FILE* fp = path ? openInputFile(path) : nullptr;
    if (!fp) {
        printf("Error when load ply file %s%s\n", path ? path : "", path ? inputRefusalNote().c_str() : "");
        return false;
    }
    PlyMesh mesh;
    const char* why = "";
    std::string where;
    // On failure mesh frees what it holds, and the surface's current mesh and colours stay as they
    // were.
    bool ok = parsePly(fp, mesh, why, where);
    fclose(fp);
    if (!ok) {
        printf("Error when load ply file %s: %s (%s)\n", path, why, where.c_str());
        return false;
    }
    // The old arrays are freed only once the whole file has been read.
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
    // Nulling the pointers keeps PlyMesh's destructor from freeing the arrays the surface now
    // owns.
    mesh.vertices = nullptr;
    mesh.faces = nullptr;
    mesh.vertexColors = nullptr;
    mesh.faceColors = nullptr;
    // The positions are A, on no grid.
    meshSource = MeshSource::PlyFile;
    meshTranslation = Vec3{0, 0, 0};
    meshScale = 1.0;
    meshGridSerial = 0;

    // An empty mesh leaves the starting bounds in place. Max minus min is then -200000 on each
    // axis, so plyExtent stays -100000.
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
