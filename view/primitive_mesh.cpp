/*
 * Builds indexed triangle meshes into the two arrays owned by PrimitiveMesh: a UV sphere, a closed
 * cylinder, a capsule, an open tube and a subdivided icosahedron. Each builder first checks its
 * arguments, printing the reason and emptying the mesh when they fail. It then calls allocate to
 * size both arrays from closed-form counts and fills them through setVertex and setFace at
 * computed indices, using an AngleTable of precomputed cosines and sines for the rings. The
 * cylinder, capsule and cone share their side rings and quads through fillTubeBody, which must run
 * after allocate. The icosphere grows by repeated splitFaces passes that replace both arrays, and
 * clear is where the arrays are released and every count is reset.
 */
#include "view/primitive_mesh.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_map>

namespace {

// Largest vertex or face array a builder allocates.
const long long kMaxElements = 1LL << 26;

// cos and sin of 2 pi j / n for j = 0 to n - 1.
struct AngleTable {
    // Both arrays use nothrow new, so a failed allocation leaves a null pointer instead of
    // throwing. The constructor then skips the fill, and ok() reports false. Callers pass an n of
    // at least 3.
    explicit AngleTable(int n) : cosValues(new (std::nothrow) double[n]),
                                 sinValues(new (std::nothrow) double[n]) {
        if (!cosValues || !sinValues) return;
        // pi is computed as 4 atan(1). For n = 4 the angles are 0, pi/2, pi and 3pi/2, so
        // cosValues holds 1, 0, -1, 0 up to rounding.
        const double pi = 4.0 * std::atan(1.0);
        for (int j = 0; j < n; ++j) {
            double phi = 2.0 * pi * j / n;
            cosValues[j] = std::cos(phi);
            sinValues[j] = std::sin(phi);
        }
    }
    ~AngleTable() {
        delete[] cosValues;
        delete[] sinValues;
    }
    // Copying is deleted because the table owns its two arrays and the destructor deletes both.
    AngleTable(const AngleTable&) = delete;
    AngleTable& operator=(const AngleTable&) = delete;
    bool ok() const { return cosValues && sinValues; }

    double* cosValues;
    double* sinValues;
};

// Default vertex: origin position, zero normal, atom -1, outer 1, boundary 0 and potential 0.
// Builders overwrite only the position and the normal, so the other fields keep these values.
MeshVertex blankVertex() {
    MeshVertex v;
    v.x = v.y = v.z = 0.0;
    v.normal.x = v.normal.y = v.normal.z = 0.0;
    v.atom = -1;
    v.outer = 1;
    v.boundary = 0;
    v.potential = 0.0f;
    return v;
}

// Default face: all three indices 0 and outer 1.
MeshFace blankFace() {
    MeshFace f;
    f.vertexIndex[0] = f.vertexIndex[1] = f.vertexIndex[2] = 0;
    f.outer = 1;
    return f;
}

}  // namespace

PrimitiveMesh::PrimitiveMesh()
    : faces(nullptr),
      vertices(nullptr),
      faceCount(0),
      vertexCount(0),
      bodyVertexCount(0),
      topCapStart(0),
      lowerBodyVertexCount(0) {}

PrimitiveMesh::~PrimitiveMesh() {
    clear();
}

// delete[] on null does nothing, so clear may run on an already empty mesh. Resetting the capsule
// section counts here keeps them zero for every builder other than buildCapsule.
void PrimitiveMesh::clear() {
    delete[] faces;
    delete[] vertices;
    faces = nullptr;
    vertices = nullptr;
    faceCount = 0;
    vertexCount = 0;
    bodyVertexCount = 0;
    topCapStart = 0;
    lowerBodyVertexCount = 0;
}

bool PrimitiveMesh::allocate(long long vertexTotal, long long faceTotal, const char* what) {
    // Clearing first means a failed allocation leaves an empty mesh, never the previous content.
    clear();
    // Both totals are capped at kMaxElements (2^26), which keeps them within int, so the casts to
    // vertexCount and faceCount below cannot overflow.
    if (vertexTotal < 0 || faceTotal < 0 || vertexTotal > kMaxElements ||
        faceTotal > kMaxElements) {
        printf("%s: mesh too large (%lld vertices, %lld faces)\n", what, vertexTotal, faceTotal);
        return false;
    }
    // A zero total still allocates one element. Both pointers are therefore non-null after
    // success, while the counts stay 0.
    vertices = new (std::nothrow) MeshVertex[vertexTotal > 0 ? vertexTotal : 1];
    faces = new (std::nothrow) MeshFace[faceTotal > 0 ? faceTotal : 1];
    if (!vertices || !faces) {
        printf("%s: out of memory\n", what);
        clear();
        return false;
    }
    // Every slot gets the defaults, so fields that no builder writes hold known values.
    for (long long i = 0; i < vertexTotal; ++i) vertices[i] = blankVertex();
    for (long long i = 0; i < faceTotal; ++i) faces[i] = blankFace();
    vertexCount = static_cast<int>(vertexTotal);
    faceCount = static_cast<int>(faceTotal);
    return true;
}

void PrimitiveMesh::setVertex(int index, double x, double y, double z, double nx, double ny,
                              double nz) {
    // There is no bounds check, so index must be below vertexCount. Normals are narrowed to float.
    MeshVertex& v = vertices[index];
    v.x = x;
    v.y = y;
    v.z = z;
    v.normal = Float3{(float)nx, (float)ny, (float)nz};
}

// index must be below faceCount. a, b and c are vertex indices in counterclockwise order seen from
// outside.
void PrimitiveMesh::setFace(int index, int a, int b, int c) {
    faces[index].vertexIndex[0] = a;
    faces[index].vertexIndex[1] = b;
    faces[index].vertexIndex[2] = c;
}

void PrimitiveMesh::buildSphere(int rings, int sectors, double radius) {
    // !(radius >= 0.0) also rejects NaN. rings must be at least 1 and sectors at least 3 so that
    // each ring and each fan is a closed polygon.
    if (rings < 1 || sectors < 3 || rings > kMaxElements || sectors > kMaxElements ||
        !(radius >= 0.0)) {
        printf("buildSphere: invalid arguments rings %d sectors %d radius %g\n", rings, sectors,
               radius);
        clear();
        return;
    }
    // Example: rings 2 and sectors 3 give 6 ring vertices plus 2 poles, 8 vertices in all. They
    // give 2 × 3 × (2 − 1) = 6 quad triangles plus 3 + 3 fan triangles, 12 faces in all.
    const long long total = static_cast<long long>(rings) * sectors;
    if (!allocate(total + 2, 2 * total, "buildSphere")) return;
    AngleTable angles(sectors);
    if (!angles.ok()) {
        clear();
        return;
    }
    const int R = rings;
    const int S = sectors;
    const double pi = 4.0 * std::atan(1.0);

    // Ring i sits at the polar angle theta_(R - i): ring 0 next to the south pole.
    for (int i = 0; i < R; ++i) {
        // The angles run from R pi / (R + 1) down to pi / (R + 1), so no ring lands on a pole.
        // With R = 2 they are 2pi/3 and pi/3, giving z = -radius/2 and +radius/2.
        double theta = (R - i) * pi / (R + 1);
        double s = std::sin(theta);
        double c = std::cos(theta);
        for (int j = 0; j < S; ++j)
            setVertex(S * i + j, radius * s * angles.cosValues[j],
                      radius * s * angles.sinValues[j], radius * c, 0.0, 0.0, 0.0);
    }
    const int south = R * S;
    const int north = R * S + 1;
    setVertex(south, 0.0, 0.0, -radius, 0.0, 0.0, 0.0);
    setVertex(north, 0.0, 0.0, radius, 0.0, 0.0, 0.0);

    // The quad between ring i and ring i + 1 at sector j becomes faces 2a and 2a + 1. The sector
    // index wraps modulo S, so the last sector joins sector 0.
    for (int i = 0; i + 1 < R; ++i)
        for (int j = 0; j < S; ++j) {
            int a = S * i + j;
            int b = S * i + (j + 1) % S;
            setFace(2 * a, a, b, b + S);
            setFace(2 * a + 1, a, b + S, a + S);
        }
    // The quads fill faces 0 to 2S(R − 1) − 1, followed by the S south fan triangles and then the
    // S north ones. top is the first vertex of ring R − 1, the ring next to the north pole.
    const int fanStart = 2 * S * (R - 1);
    const int top = S * (R - 1);
    for (int j = 0; j < S; ++j) {
        // The south fan lists j + 1 before j, the reverse of the north fan, so both fans wind
        // counterclockwise from outside.
        setFace(fanStart + j, south, (j + 1) % S, j);
        setFace(fanStart + S + j, north, top + j, top + (j + 1) % S);
    }
}

void PrimitiveMesh::fillTubeBody(double length, int sections, int sides, double r1, double r2,
                                 const double* cosTable, const double* sinTable) {
    const int n = sides;
    // Radius and height interpolate linearly over the sections + 1 rings. For example, r1 1, r2 3
    // and sections 2 give radii 1, 2 and 3 at heights 0, length/2 and length. The callers' checks
    // guarantee sections ≥ 1 for the division.
    for (int i = 0; i <= sections; ++i) {
        double radius = r1 + i * (r2 - r1) / sections;
        double height = i * length / sections;
        // Each normal is the horizontal unit direction (cos, sin, 0) of its sector, the same on
        // every ring whatever r1 and r2 are.
        for (int j = 0; j < n; ++j)
            setVertex(n * i + j, radius * cosTable[j], radius * sinTable[j], height, cosTable[j],
                      sinTable[j], 0.0);
    }
    // Faces 2a and 2a + 1 split the quad at ring i, sector j. Together they fill faces 0 to 2 ×
    // sides × sections − 1, and the builders place their own faces after that range.
    for (int i = 0; i < sections; ++i)
        for (int j = 0; j < n; ++j) {
            int a = n * i + j;
            int b = n * i + (j + 1) % n;
            setFace(2 * a, a, b, b + n);
            setFace(2 * a + 1, a, b + n, a + n);
        }
}

namespace {

// Shared checks of the tube builders; prints the reason when the arguments make no mesh.
bool tubeArgumentsValid(const char* what, double length, int sections, int sides, double r1,
                        double r2) {
    // Comparisons with NaN are false, so a NaN length or radius fails here. A zero length or zero
    // radii pass and give coincident vertices.
    if (sections >= 1 && sides >= 3 && sections <= kMaxElements && sides <= kMaxElements &&
        length >= 0.0 && r1 >= 0.0 && r2 >= 0.0)
        return true;
    printf("%s: invalid arguments length %g sections %d sides %d radii %g %g\n", what, length,
           sections, sides, r1, r2);
    return false;
}

}  // namespace

void PrimitiveMesh::buildCylinder(double length, int sections, int sides, double r1,
                                  double r2) {
    if (!tubeArgumentsValid("buildCylinder", length, sections, sides, r1, r2)) {
        clear();
        return;
    }
    const int n = sides;
    // The mesh has sides × (sections + 1) ring vertices plus the two centres. Its faces are the
    // body quads plus one fan triangle per side at each end. The totals are computed in long long
    // before allocate checks them against the limit.
    const long long ringVertices = static_cast<long long>(n) * (sections + 1LL);
    const long long bodyFaces = 2LL * n * sections;
    if (!allocate(ringVertices + 2, bodyFaces + 2LL * n, "buildCylinder")) return;
    AngleTable angles(n);
    if (!angles.ok()) {
        clear();
        return;
    }
    fillTubeBody(length, sections, n, r1, r2, angles.cosValues, angles.sinValues);

    // The centres come right after the rings: sides 4 and sections 2 put bottom at 12 and top at
    // 13.
    const int bottom = static_cast<int>(ringVertices);
    const int top = bottom + 1;
    setVertex(bottom, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0);
    setVertex(top, 0.0, 0.0, length, 0.0, 0.0, 1.0);

    const int E = n * sections;  // first vertex of the top ring
    for (int j = 0; j < n; ++j) {
        // The bottom fan over ring 0 starts at face 2E, just after the body faces. Its reversed
        // order (j + 1 before j) keeps the winding outward on the -z side.
        setFace(2 * E + j, bottom, (j + 1) % n, j);
        setFace(2 * E + n + j, top, E + j, E + (j + 1) % n);
    }
}

void PrimitiveMesh::buildCapsule(double length, int sections, int sides, double r1, double r2,
                                 int capRings) {
    if (!tubeArgumentsValid("buildCapsule", length, sections, sides, r1, r2)) {
        clear();
        return;
    }
    // capRings must be at least 1, because the cap loops below rely on ring K − 1 existing.
    if (capRings < 1) {
        printf("buildCapsule: invalid cap rings %d\n", capRings);
        clear();
        return;
    }
    const int n = sides;
    const int K = capRings;
    // Vertex layout: D = sides × (sections + 1) body vertices, then K bottom cap rings, the bottom
    // pole P, K top cap rings and the top pole. With sides 4, sections 2 and K 1, D is 12, the
    // bottom cap is 12 to 15, P is 16, the top cap is 17 to 20 and topPole is 21, 22 vertices in
    // all.
    const long long D64 = static_cast<long long>(n) * (sections + 1LL);
    const long long capVertices = 2LL * n * K;
    // Face layout: the body quads, then 2nK bottom cap faces, then 2nK top cap faces, then the two
    // pole fans of n faces each.
    const long long faceTotal = 2LL * n * sections + 4LL * n * K + 2LL * n;
    if (!allocate(D64 + capVertices + 2, faceTotal, "buildCapsule")) return;
    AngleTable angles(n);
    if (!angles.ok()) {
        clear();
        return;
    }
    const double* cs = angles.cosValues;
    const double* sn = angles.sinValues;
    fillTubeBody(length, sections, n, r1, r2, cs, sn);

    const double halfPi = 2.0 * std::atan(1.0);
    const int D = static_cast<int>(D64);
    const int P = D + n * K;  // bottom pole
    const int topPole = D + 2 * n * K + 1;

    // Cap ring k at alpha_k from the pole: k = 0 next to the pole.
    for (int k = 0; k < K; ++k) {
        // alpha runs from pi/(2(K + 1)) to K pi/(2(K + 1)) and stops short of the equator. The
        // equator is body ring 0 at z = 0 with radius r1. Each normal is the position divided by
        // r1.
        double alpha = (k + 1) * halfPi / (K + 1);
        double s = std::sin(alpha);
        double c = std::cos(alpha);
        for (int j = 0; j < n; ++j)
            setVertex(D + n * k + j, r1 * s * cs[j], r1 * s * sn[j], -r1 * c, s * cs[j],
                      s * sn[j], -c);
    }
    setVertex(P, 0.0, 0.0, -r1, 0.0, 0.0, -1.0);
    // Top cap ring t next to the body first.
    for (int t = 0; t < K; ++t) {
        // This reverses the bottom cap's angle sequence, so t = 0 takes the largest alpha. The top
        // hemisphere is centred on (0, 0, length) with radius r2.
        double alpha = (K - t) * halfPi / (K + 1);  // alpha_(K-1-t)
        double s = std::sin(alpha);
        double c = std::cos(alpha);
        for (int j = 0; j < n; ++j)
            setVertex(P + 1 + n * t + j, r2 * s * cs[j], r2 * s * sn[j], length + r2 * c,
                      s * cs[j], s * sn[j], c);
    }
    setVertex(topPole, 0.0, 0.0, length + r2, 0.0, 0.0, 1.0);

    const int bodyFaces = 2 * n * sections;
    for (int k = 0; k < K; ++k) {
        // Each bottom cap quad joins cap ring k to the ring one step toward the body: ring k + 1,
        // or body ring 0 (starting at vertex 0) after the last cap ring.
        int G = D + n * k;
        int H = (k == K - 1) ? 0 : G + n;
        for (int j = 0; j < n; ++j) {
            int f = bodyFaces + 2 * n * k + 2 * j;
            int j1 = (j + 1) % n;
            setFace(f, G + j, G + j1, H + j1);
            setFace(f + 1, G + j, H + j1, H + j);
        }
    }
    for (int t = 0; t < K; ++t) {
        int G = P + 1 + n * t;
        // Each top cap ring t connects back toward the body: to ring t − 1, or for t = 0 to the
        // top body ring starting at n × sections.
        int H = (t == 0) ? n * sections : G - n;
        for (int j = 0; j < n; ++j) {
            int f = bodyFaces + 2 * n * K + 2 * n * t + 2 * j;
            int j1 = (j + 1) % n;
            setFace(f, H + j, H + j1, G + j1);
            setFace(f + 1, H + j, G + j1, G + j);
        }
    }
    // The fans close the caps: the bottom one over cap ring 0 at D, and the top one over ring T,
    // which equals P + 1 + n(K − 1).
    const int fanStart = bodyFaces + 4 * n * K;
    const int T = D + 2 * n * K - n + 1;  // last top ring
    for (int j = 0; j < n; ++j) {
        int j1 = (j + 1) % n;
        setFace(fanStart + j, P, D + j1, D + j);
        setFace(fanStart + n + j, topPole, T + j, T + j1);
    }

    // Section counts for the renderer: bodyVertexCount is D and topCapStart is just past the
    // bottom pole. lowerBodyVertexCount covers body rings 0 to sections / 2: sections 4 with sides
    // 8 gives 24 (rings 0 to 2), and sections 3 gives 16 (rings 0 and 1).
    bodyVertexCount = D;
    topCapStart = P + 1;
    lowerBodyVertexCount = n * (sections / 2 + 1);
}

void PrimitiveMesh::buildCone(double length, int sections, int sides, double r1, double r2) {
    if (!tubeArgumentsValid("buildCone", length, sections, sides, r1, r2)) {
        clear();
        return;
    }
    const int n = sides;
    // The cone is only the body: n × (sections + 1) vertices and 2n × sections faces. It has no
    // centres or fans, so the tube stays open at both ends.
    if (!allocate(static_cast<long long>(n) * (sections + 1LL), 2LL * n * sections,
                  "buildCone"))
        return;
    AngleTable angles(n);
    if (!angles.ok()) {
        clear();
        return;
    }
    fillTubeBody(length, sections, n, r1, r2, angles.cosValues, angles.sinValues);
}

void PrimitiveMesh::buildGeodesicSphere(int levels, double radius) {
    // radius must be positive because the normals below divide by 1.1 × radius.
    if (!(radius > 0.0)) {
        printf("buildGeodesicSphere: invalid radius %g\n", radius);
        clear();
        return;
    }
    buildIcosphere(0.0, 0.0, 0.0, radius, levels);
    // The vertices lie at 1.1 x radius; their normals are the unit directions.
    const double distance = 1.1 * radius;
    // buildIcosphere and splitFaces place every vertex 1.1 × radius from the origin, so dividing
    // by that distance gives unit normals. When buildIcosphere fails, vertexCount is 0 and this
    // loop does nothing.
    for (int i = 0; i < vertexCount; ++i) {
        MeshVertex& v = vertices[i];
        v.normal = Float3{(float)(v.x / distance), (float)(v.y / distance),
                          (float)(v.z / distance)};
    }
}

void PrimitiveMesh::buildIcosphere(double cx, double cy, double cz, double radius, int levels) {
    // 20 x 4^levels faces; beyond 11 levels the arrays exceed the size limit anyway.
    if (levels < 0 || levels > 11 || !(radius >= 0.0)) {
        printf("buildIcosphere: invalid arguments radius %g levels %d\n", radius, levels);
        clear();
        return;
    }
    // The mesh starts from the 12 vertices and 20 faces of an icosahedron, and each split
    // multiplies the face count by 4.
    if (!allocate(12, 20, "buildIcosphere")) return;

    // g is the golden ratio. The corners are the cyclic permutations of (±1, 0, ±g).
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    const double corners[12][3] = {{-1, 0, g}, {1, 0, g}, {-1, 0, -g}, {1, 0, -g},
                                   {0, g, 1},  {0, g, -1}, {0, -g, 1}, {0, -g, -1},
                                   {g, 1, 0},  {-g, 1, 0}, {g, -1, 0}, {-g, -1, 0}};
    const int triangles[20][3] = {{1, 4, 0},  {4, 9, 0},  {4, 5, 9},  {8, 5, 4},  {1, 8, 4},
                                  {1, 10, 8}, {10, 3, 8}, {8, 3, 5},  {3, 2, 5},  {3, 7, 2},
                                  {3, 10, 7}, {10, 6, 7}, {6, 11, 7}, {6, 0, 11}, {6, 1, 0},
                                  {10, 1, 6}, {11, 0, 9}, {2, 11, 9}, {5, 2, 9},  {11, 2, 7}};
    // Each corner lies sqrt(1 + g²) = sqrt(10 + 2√5)/2 from the centre. s therefore scales the
    // corners onto the sphere of radius 1.1 × radius, the same sphere splitFaces lifts midpoints
    // to.
    const double s = 1.1 * radius / (std::sqrt(10.0 + 2.0 * std::sqrt(5.0)) / 2.0);
    for (int i = 0; i < 12; ++i)
        setVertex(i, cx + s * corners[i][0], cy + s * corners[i][1], cz + s * corners[i][2],
                  0.0, 0.0, 0.0);
    for (int f = 0; f < 20; ++f) setFace(f, triangles[f][0], triangles[f][1], triangles[f][2]);

    // With levels 11 the last split needs 20 × 4^11 ≈ 83.9 million faces, which is above
    // kMaxElements. splitFaces then empties the mesh, and the check below stops the loop.
    for (int level = 0; level < levels; ++level) {
        splitFaces(cx, cy, cz, 1.1 * radius);
        if (!vertices) return;  // splitting failed and left the mesh empty
    }
}

void PrimitiveMesh::splitFaces(double cx, double cy, double cz, double radius) {
    // An empty mesh is left unchanged.
    if (!vertices || !faces) return;
    const int V = vertexCount;
    const int F = faceCount;
    // For a closed triangulated sphere, Euler's formula gives V = F/2 + 2 and 3F/2 edges. The
    // split result then has V + 3F/2 = 2V + F − 2 vertices; the icosahedron gives 12 + 30 = 42.
    const long long expected = 2LL * V + F - 2;
    // Room for every midpoint unshared, so that an open or irregular mesh cannot overflow.
    const long long capacity = static_cast<long long>(V) + 3LL * F;
    const long long newFaceTotal = 4LL * F;
    if (capacity > kMaxElements || newFaceTotal > kMaxElements) {
        printf("splitFaces: mesh too large (%lld faces)\n", newFaceTotal);
        clear();
        return;
    }
    MeshVertex* newVertices = new (std::nothrow) MeshVertex[capacity];
    MeshFace* newFaces = new (std::nothrow) MeshFace[newFaceTotal > 0 ? newFaceTotal : 1];
    if (!newVertices || !newFaces) {
        printf("splitFaces: out of memory\n");
        delete[] newVertices;
        delete[] newFaces;
        clear();
        return;
    }
    // Old vertices keep their indices, so existing face references stay valid and midpoints are
    // numbered from V.
    for (int i = 0; i < V; ++i) newVertices[i] = vertices[i];
    int created = V;

    // Midpoint index per undirected edge; both faces of an edge share one vertex.
    std::unordered_map<unsigned long long, int> edgeMidpoint;
    edgeMidpoint.reserve(static_cast<size_t>(3LL * F / 2 + 1));
    auto midpoint = [&](int a, int b) {
        int lo = a < b ? a : b;
        int hi = a < b ? b : a;
        // lo goes in the high 32 bits and hi in the low 32 bits, giving one key per undirected
        // edge. Edges (5, 2) and (2, 5) both map to 2 << 32 | 5.
        unsigned long long key =
            (static_cast<unsigned long long>(static_cast<unsigned>(lo)) << 32) |
            static_cast<unsigned>(hi);
        auto found = edgeMidpoint.find(key);
        if (found != edgeMidpoint.end()) return found->second;

        // The lambda reads the old array, which stays alive until the swap at the end.
        const MeshVertex& va = vertices[a];
        const MeshVertex& vb = vertices[b];
        double dx = (va.x + vb.x) / 2.0 - cx;
        double dy = (va.y + vb.y) / 2.0 - cy;
        double dz = (va.z + vb.z) / 2.0 - cz;
        double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The midpoint is pushed out along its direction from the centre to distance radius. A
        // midpoint exactly at the centre stays there.
        if (len > 0.0) {
            dx *= radius / len;
            dy *= radius / len;
            dz *= radius / len;
        }
        double px = cx + dx;
        double py = cy + dy;
        double pz = cz + dz;
        int index = created++;
        // New midpoints start from the defaults, so their normals are zero.
        newVertices[index] = blankVertex();
        newVertices[index].x = px;
        newVertices[index].y = py;
        newVertices[index].z = pz;
        edgeMidpoint.emplace(key, index);
        return index;
    };

    for (int f = 0; f < F; ++f) {
        int a = faces[f].vertexIndex[0];
        int b = faces[f].vertexIndex[1];
        int c = faces[f].vertexIndex[2];
        int mab = midpoint(a, b);
        int mbc = midpoint(b, c);
        int mca = midpoint(c, a);
        // The result is three corner triangles and one centre triangle. Each is listed in the same
        // rotational order as (a, b, c), so the winding is kept.
        const int quad[4][3] = {{a, mab, mca}, {b, mbc, mab}, {c, mca, mbc}, {mab, mbc, mca}};
        for (int k = 0; k < 4; ++k) {
            MeshFace& nf = newFaces[4 * f + k];
            nf = blankFace();
            nf.vertexIndex[0] = quad[k][0];
            nf.vertexIndex[1] = quad[k][1];
            nf.vertexIndex[2] = quad[k][2];
        }
    }
    // Both counts are printed when the midpoint count differs from the closed-surface formula; the
    // result still uses created.
    if (created != expected) printf("exp%d,real%d\n", static_cast<int>(expected), created);

    // Keep the vertex array at its exact size.
    MeshVertex* exact = new (std::nothrow) MeshVertex[created];
    if (!exact) {
        printf("splitFaces: out of memory\n");
        delete[] newVertices;
        delete[] newFaces;
        clear();
        return;
    }
    for (int i = 0; i < created; ++i) exact[i] = newVertices[i];
    delete[] newVertices;

    // The old arrays are released only now, after every midpoint has been read from them.
    delete[] vertices;
    delete[] faces;
    vertices = exact;
    faces = newFaces;
    vertexCount = created;
    faceCount = static_cast<int>(newFaceTotal);
}

int PrimitiveMesh::findVertex(const MeshVertex* vertices, int first, int end, double x, double y,
                              double z, bool wholeArray) {
    // A null array gives -1. With wholeArray set, first is ignored. Otherwise first and end are
    // used as given, except that a negative start becomes 0.
    if (!vertices) return -1;
    int start = wholeArray ? 0 : first;
    if (start < 0) start = 0;
    for (int i = start; i < end; ++i) {
        double dx = vertices[i].x - x;
        double dy = vertices[i].y - y;
        double dz = vertices[i].z - z;
        // A Euclidean distance below 1e-7 counts as the same point, and the lowest matching index
        // wins.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < 1e-7) return i;
    }
    return -1;
}
