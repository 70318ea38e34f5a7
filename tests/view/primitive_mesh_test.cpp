/*
 * Tests the PrimitiveMesh builders for spheres, cylinders, capsules, cones, geodesic spheres and
 * icospheres, which fill raw vertex and face arrays plus counts. A table of build cases, each with
 * expected counts and a shape class, drives the generic checks: index ranges, outward winding,
 * closed and consistent orientation, and unit normals. Tests for single builders then pin down
 * vertex order, such as the sphere's rings and poles and the capsule's body and cap sections
 * marked by bodyVertexCount, topCapStart and lowerBodyVertexCount. The rest covers rebuilding,
 * rejected arguments, face splitting and findVertex.
 */
#include "view/primitive_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

namespace {

// Pi from atan(1), used for the sphere's ring latitudes and sector angles.
const double kPi = 4.0 * std::atan(1.0);

// Double copy of a vertex position, so the helpers below work apart from the mesh's own vertex
// type.
struct P3 {
    double x, y, z;
};

// Copies the position of vertex i with no bounds check, so i must be below vertexCount.
P3 pos(const PrimitiveMesh& m, int i) {
    return {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
}
P3 sub(P3 a, P3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// For a triangle a, b, c, cross(b - a, c - a) points toward the side from which the vertices run
// counterclockwise.
P3 cross(P3 a, P3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(P3 a, P3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double len(P3 a) {
    return std::sqrt(dot(a, a));
}

// How a builder's output is checked.
enum class Shape {
    Sphere,    // closed about `centre`
    Tube,      // closed, along +z from 0 to `length`
    OpenTube,  // open at both ends
};

// One builder call and what to expect of it; shape picks the interior point for the winding test,
// and unitNormals picks the cases whose normals are checked.
struct BuildCase {
    std::string name;
    std::function<void(PrimitiveMesh&)> build;
    int vertices;
    int faces;
    Shape shape;
    double length;  // tube length (axis from z = 0 to z = length)
    P3 centre;      // sphere centre
    bool unitNormals;
};

// Worked counts: buildSphere(8, 12) has 8 rings of 12 plus 2 poles, 98 vertices, and 7 bands of 24
// triangles plus two 12-face fans, 192 faces. buildCylinder with 4 sections of 12 sides has 5
// rings (60) plus 2 end centres, and 96 side faces plus 24 end faces. Geodesic level n has 10·4^n
// + 2 vertices and 20·4^n faces, so level 3 gives 642 and 1280.
std::vector<BuildCase> buildCases() {
    return {
        {"view sphere", [](PrimitiveMesh& m) { m.buildSphere(8, 12, 1.0); }, 98, 192,
         Shape::Sphere, 0, {0, 0, 0}, false},
        {"one-ring sphere", [](PrimitiveMesh& m) { m.buildSphere(1, 3, 2.0); }, 5, 6,
         Shape::Sphere, 0, {0, 0, 0}, false},
        {"fine sphere", [](PrimitiveMesh& m) { m.buildSphere(15, 7, 0.5); }, 107, 210,
         Shape::Sphere, 0, {0, 0, 0}, false},
        {"view cylinder", [](PrimitiveMesh& m) { m.buildCylinder(1.0, 4, 12, 1.0, 1.0); }, 62,
         120, Shape::Tube, 1.0, {}, true},
        {"tapered cylinder", [](PrimitiveMesh& m) { m.buildCylinder(3.0, 3, 5, 1.0, 0.4); }, 22,
         40, Shape::Tube, 3.0, {}, true},
        {"tube capsule", [](PrimitiveMesh& m) { m.buildCapsule(1.0, 1, 8, 1.0, 1.0, 2); }, 50,
         96, Shape::Tube, 1.0, {}, true},
        {"stick capsule", [](PrimitiveMesh& m) { m.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3); }, 74,
         144, Shape::Tube, 1.0, {}, true},
        {"uneven capsule", [](PrimitiveMesh& m) { m.buildCapsule(2.5, 3, 5, 0.7, 0.6, 1); }, 32,
         60, Shape::Tube, 2.5, {}, true},
        {"cone", [](PrimitiveMesh& m) { m.buildCone(1.0, 2, 8, 1.0, 0.5); }, 24, 32,
         Shape::OpenTube, 1.0, {}, true},
        {"icosahedron", [](PrimitiveMesh& m) { m.buildGeodesicSphere(0, 1.0); }, 12, 20,
         Shape::Sphere, 0, {0, 0, 0}, true},
        {"geodesic 1", [](PrimitiveMesh& m) { m.buildGeodesicSphere(1, 2.0); }, 42, 80,
         Shape::Sphere, 0, {0, 0, 0}, true},
        {"geodesic 3", [](PrimitiveMesh& m) { m.buildGeodesicSphere(3, 1.0); }, 642, 1280,
         Shape::Sphere, 0, {0, 0, 0}, true},
        {"offset icosphere",
         [](PrimitiveMesh& m) { m.buildIcosphere(5.0, -2.0, 1.0, 0.5, 2); }, 162, 320,
         Shape::Sphere, 0, {5.0, -2.0, 1.0}, false},
    };
}

// A default-built mesh has null arrays and all counts and section markers at zero.
TEST(PrimitiveMeshTest, NewMeshIsEmpty) {
    PrimitiveMesh m;
    EXPECT_EQ(m.faces, nullptr);
    EXPECT_EQ(m.vertices, nullptr);
    EXPECT_EQ(m.faceCount, 0);
    EXPECT_EQ(m.vertexCount, 0);
    EXPECT_EQ(m.bodyVertexCount, 0);
    EXPECT_EQ(m.topCapStart, 0);
    EXPECT_EQ(m.lowerBodyVertexCount, 0);
}

// An ASSERT failure ends the whole test, so cases after a failing one go unchecked.
TEST(PrimitiveMeshTest, CountsAndValidIndices) {
    for (const BuildCase& c : buildCases()) {
        SCOPED_TRACE(c.name);
        PrimitiveMesh m;
        c.build(m);
        ASSERT_EQ(m.vertexCount, c.vertices);
        ASSERT_EQ(m.faceCount, c.faces);
        for (int f = 0; f < m.faceCount; ++f) {
            const int* v = m.faces[f].vertexIndex;
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(v[k], 0) << "face " << f;
                ASSERT_LT(v[k], m.vertexCount) << "face " << f;
            }
            ASSERT_NE(v[0], v[1]) << "face " << f;
            ASSERT_NE(v[1], v[2]) << "face " << f;
            ASSERT_NE(v[0], v[2]) << "face " << f;
        }
    }
}

// Every face is wound counterclockwise seen from outside: its normal points away from the
// centre of the sphere or the middle of the tube axis.
TEST(PrimitiveMeshTest, EveryFaceWoundOutward) {
    for (const BuildCase& c : buildCases()) {
        SCOPED_TRACE(c.name);
        PrimitiveMesh m;
        c.build(m);
        for (int f = 0; f < m.faceCount; ++f) {
            const int* v = m.faces[f].vertexIndex;
            // The third vertex is named d because c already names the case.
            P3 a = pos(m, v[0]), b = pos(m, v[1]), d = pos(m, v[2]);
            P3 n = cross(sub(b, a), sub(d, a));
            // A zero-area face has no normal direction, so the sign test below would mean nothing.
            ASSERT_GT(len(n), 1e-12) << "degenerate face " << f;
            P3 centroid = {(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3};
            // Every shape is convex, so any interior point tells outside from inside.
            P3 inside = c.shape == Shape::Sphere ? c.centre : P3{0.0, 0.0, c.length / 2};
            // A positive dot product means the normal points from the interior toward the face,
            // that is, outward.
            EXPECT_GT(dot(n, sub(centroid, inside)), 0.0) << "face " << f << " wound inward";
        }
    }
}

// Closed meshes: each directed edge appears once and its reverse once (one consistent
// orientation, no holes), and the enclosed signed volume is positive.
TEST(PrimitiveMeshTest, ClosedMeshesAreConsistentlyOriented) {
    for (const BuildCase& c : buildCases()) {
        // An open tube's boundary edges have no reverse partner, so it is left out.
        if (c.shape == Shape::OpenTube) continue;
        SCOPED_TRACE(c.name);
        PrimitiveMesh m;
        c.build(m);
        std::map<std::pair<int, int>, int> edges;
        double volume = 0.0;
        for (int f = 0; f < m.faceCount; ++f) {
            const int* v = m.faces[f].vertexIndex;
            // Directed edges are counted; with one consistent orientation each shared edge occurs
            // once in each direction.
            for (int k = 0; k < 3; ++k) ++edges[{v[k], v[(k + 1) % 3]}];
            // Each face and the reference point form a tetrahedron of signed volume a·(b×d)/6.
            // Tube cases have the zero default centre, the bottom of the axis, and for a closed
            // mesh the total does not depend on the reference point.
            P3 a = sub(pos(m, v[0]), c.centre);
            P3 b = sub(pos(m, v[1]), c.centre);
            P3 d = sub(pos(m, v[2]), c.centre);
            volume += dot(a, cross(b, d)) / 6.0;
        }
        for (const auto& e : edges) {
            ASSERT_EQ(e.second, 1) << "edge " << e.first.first << "-" << e.first.second;
            auto reverse = edges.find({e.first.second, e.first.first});
            ASSERT_NE(reverse, edges.end())
                << "edge " << e.first.first << "-" << e.first.second << " has no partner";
        }
        EXPECT_GT(volume, 0.0);
    }
}

TEST(PrimitiveMeshTest, NormalsAreUnit) {
    for (const BuildCase& c : buildCases()) {
        // The buildSphere cases and the offset icosphere are not held to unit normals.
        if (!c.unitNormals) continue;
        SCOPED_TRACE(c.name);
        PrimitiveMesh m;
        c.build(m);
        for (int i = 0; i < m.vertexCount; ++i) {
            // Normals are single-precision floats, hence the looser 1e-6 tolerance.
            const Float3& n = m.vertices[i].normal;  // float
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-6) << i;
        }
    }
}

TEST(PrimitiveMeshTest, SphereRingsAndPoles) {
    PrimitiveMesh m;
    m.buildSphere(8, 12, 1.0);
    // The poles follow the 8 × 12 ring vertices, south pole first at 96, then north at 97.
    P3 south = pos(m, 96);
    P3 north = pos(m, 97);
    EXPECT_DOUBLE_EQ(south.z, -1.0);
    EXPECT_DOUBLE_EQ(north.z, 1.0);
    EXPECT_EQ(south.x, 0.0);
    EXPECT_EQ(south.y, 0.0);
    EXPECT_EQ(north.x, 0.0);
    EXPECT_EQ(north.y, 0.0);
    // Ring i holds vertices 12 i to 12 i + 11, from the south pole upwards.
    for (int i = 0; i < 8; ++i) {
        // 8 rings divide the polar angle into 9 steps, so ring 0 lies at cos(8π/9), about -0.94,
        // next to the south pole.
        double z = std::cos((8 - i) * kPi / 9);
        for (int j = 0; j < 12; ++j) {
            P3 p = pos(m, 12 * i + j);
            EXPECT_NEAR(p.z, z, 1e-12) << i << "," << j;
            EXPECT_NEAR(len(p), 1.0, 1e-12);
            // remainder maps the sector angle into atan2's range, so j = 9, at 3π/2, becomes -π/2.
            EXPECT_NEAR(std::atan2(p.y, p.x), std::remainder(2 * kPi * j / 12, 2 * kPi), 1e-12);
        }
    }
    // The same latitude as ring 0 above, since cos(8π/9) equals -cos(π/9).
    EXPECT_NEAR(pos(m, 0).z, -std::cos(kPi / 9), 1e-12);
    // The south fan comes right after the ring bands.
    EXPECT_EQ(m.faces[2 * 12 * 7].vertexIndex[0], 96);
    EXPECT_EQ(m.faces[2 * 12 * 7 + 12].vertexIndex[0], 97);
}

TEST(PrimitiveMeshTest, CapsuleSectionCounts) {
    struct Case {
        const char* name;
        int sections, capRings;
        int vertices, faces, body, topCap, lowerBody;
    };
    // Tube worked: 1 section gives 2 body rings of 8 (16). Each cap has 2 rings plus a pole, 17
    // vertices, so the top cap starts at 33 and the mesh has 50. Faces: 16 body faces, plus per
    // cap 2 bands of 16 and an 8-face fan, 96 in all.
    const Case cases[] = {{"tube", 1, 2, 50, 96, 16, 33, 8}, {"stick", 2, 3, 74, 144, 24, 49, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimitiveMesh m;
        m.buildCapsule(1.0, c.sections, 8, 1.0, 1.0, c.capRings);
        EXPECT_EQ(m.vertexCount, c.vertices);
        EXPECT_EQ(m.faceCount, c.faces);
        EXPECT_EQ(m.bodyVertexCount, c.body);
        EXPECT_EQ(m.topCapStart, c.topCap);
        EXPECT_EQ(m.lowerBodyVertexCount, c.lowerBody);

        // Body from z = 0 to 1, bottom cap and pole below, top cap and pole above.
        for (int i = 0; i < m.vertexCount; ++i) {
            double z = m.vertices[i].z;
            if (i < m.bodyVertexCount) {
                EXPECT_GE(z, 0.0) << i;
                EXPECT_LE(z, 1.0) << i;
            } else if (i < m.topCapStart) {
                EXPECT_LT(z, 0.0) << i;
            } else {
                EXPECT_GT(z, 1.0) << i;
            }
            // The first end never reaches beyond the middle of the body.
            bool firstEnd = i < m.lowerBodyVertexCount ||
                            (i >= m.bodyVertexCount && i < m.topCapStart);
            if (firstEnd) EXPECT_LE(z, 0.5) << i;
            else EXPECT_GT(z, 0.5) << i;
        }
        // The bottom pole is the last vertex before topCapStart, one radius below z = 0; the top
        // pole is the last vertex, one radius above length 1.
        EXPECT_DOUBLE_EQ(m.vertices[m.topCapStart - 1].z, -1.0);  // bottom pole
        EXPECT_DOUBLE_EQ(m.vertices[m.vertexCount - 1].z, 2.0);   // top pole
    }
}

TEST(PrimitiveMeshTest, CapsuleCapsAreHemispheres) {
    PrimitiveMesh m;
    // Length 3 with unequal radii: bottom cap vertices lie 0.5 from the origin, top cap vertices
    // 0.8 from (0, 0, 3).
    m.buildCapsule(3.0, 2, 6, 0.5, 0.8, 4);
    for (int i = m.bodyVertexCount; i < m.topCapStart; ++i)
        EXPECT_NEAR(len(pos(m, i)), 0.5, 1e-12) << i;
    for (int i = m.topCapStart; i < m.vertexCount; ++i)
        EXPECT_NEAR(len(sub(pos(m, i), {0, 0, 3.0})), 0.8, 1e-12) << i;
    // Top ring next to the body first: its z rises ring by ring.
    for (int t = 1; t < 4; ++t)
        EXPECT_GT(m.vertices[m.topCapStart + 6 * t].z, m.vertices[m.topCapStart + 6 * (t - 1)].z);
}

TEST(PrimitiveMeshTest, CylinderBodyAndEnds) {
    PrimitiveMesh m;
    // Ring 1, vertices 4 to 7, lies at z = 1 with radius 0.75, midway from 1.0 to 0.5; its first
    // vertex sits at angle 0, so x = 0.75. The end centres 12 and 13 follow the 3 × 4 ring
    // vertices.
    m.buildCylinder(2.0, 2, 4, 1.0, 0.5);
    // Ring 1 halfway in height and radius; normals stay horizontal.
    P3 p = pos(m, 4);
    EXPECT_NEAR(p.x, 0.75, 1e-12);
    EXPECT_NEAR(p.z, 1.0, 1e-12);
    EXPECT_EQ(m.vertices[4].normal.z, 0.0);
    P3 bottom = pos(m, 12);
    P3 top = pos(m, 13);
    EXPECT_EQ(bottom.z, 0.0);
    EXPECT_EQ(top.z, 2.0);
    EXPECT_EQ(m.vertices[12].normal.z, -1.0);
    EXPECT_EQ(m.vertices[13].normal.z, 1.0);
}

TEST(PrimitiveMeshTest, GeodesicVerticesOnTheEnlargedSphere) {
    PrimitiveMesh m;
    // With radius 2 every vertex lies at 2.2 from the origin, and its float normal is the position
    // divided by 2.2.
    m.buildGeodesicSphere(2, 2.0);
    for (int i = 0; i < m.vertexCount; ++i) {
        P3 p = pos(m, i);
        EXPECT_NEAR(len(p), 2.2, 1e-12) << i;
        const Float3& n = m.vertices[i].normal;  // float
        EXPECT_NEAR(n.x * 2.2, p.x, 1e-6);
        EXPECT_NEAR(n.z * 2.2, p.z, 1e-6);
    }
}

// Building twice into a must give exactly what one build into b gives, down to every index.
TEST(PrimitiveMeshTest, RebuildReplacesContent) {
    PrimitiveMesh a;
    PrimitiveMesh b;
    a.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
    a.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
    b.buildCapsule(1.0, 2, 8, 1.0, 1.0, 3);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.faceCount, b.faceCount);
    for (int i = 0; i < a.vertexCount; ++i) {
        EXPECT_EQ(a.vertices[i].x, b.vertices[i].x);
        EXPECT_EQ(a.vertices[i].y, b.vertices[i].y);
        EXPECT_EQ(a.vertices[i].z, b.vertices[i].z);
        EXPECT_EQ(a.vertices[i].normal.x, b.vertices[i].normal.x);
        EXPECT_EQ(a.vertices[i].normal.z, b.vertices[i].normal.z);
    }
    for (int f = 0; f < a.faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a.faces[f].vertexIndex[k], b.faces[f].vertexIndex[k]);

    // A different builder leaves no capsule section counts behind.
    a.buildSphere(8, 12, 1.0);
    EXPECT_EQ(a.vertexCount, 98);
    EXPECT_EQ(a.bodyVertexCount, 0);
    EXPECT_EQ(a.topCapStart, 0);
    EXPECT_EQ(a.lowerBodyVertexCount, 0);
}

TEST(PrimitiveMeshTest, InvalidArgumentsLeaveAnEmptyMesh) {
    // Each case is one that the builders reject: too few rings, sectors or sections, bad lengths
    // or radii, very large counts or levels.
    const std::pair<const char*, std::function<void(PrimitiveMesh&)>> cases[] = {
        {"no rings", [](PrimitiveMesh& m) { m.buildSphere(0, 12, 1.0); }},
        {"two sectors", [](PrimitiveMesh& m) { m.buildSphere(8, 2, 1.0); }},
        {"negative radius", [](PrimitiveMesh& m) { m.buildSphere(8, 12, -1.0); }},
        {"huge sphere", [](PrimitiveMesh& m) { m.buildSphere(1 << 20, 1 << 20, 1.0); }},
        {"no sections", [](PrimitiveMesh& m) { m.buildCylinder(1.0, 0, 12, 1.0, 1.0); }},
        {"two sides", [](PrimitiveMesh& m) { m.buildCone(1.0, 1, 2, 1.0, 1.0); }},
        {"negative length", [](PrimitiveMesh& m) { m.buildCylinder(-1.0, 1, 8, 1.0, 1.0); }},
        {"no cap rings", [](PrimitiveMesh& m) { m.buildCapsule(1.0, 1, 8, 1.0, 1.0, 0); }},
        {"huge capsule",
         [](PrimitiveMesh& m) { m.buildCapsule(1.0, 1, 1 << 20, 1.0, 1.0, 1 << 20); }},
        {"NaN radius", [](PrimitiveMesh& m) { m.buildCapsule(1.0, 1, 8, NAN, 1.0, 2); }},
        {"negative levels", [](PrimitiveMesh& m) { m.buildGeodesicSphere(-1, 1.0); }},
        {"zero geodesic radius", [](PrimitiveMesh& m) { m.buildGeodesicSphere(1, 0.0); }},
        {"too many levels", [](PrimitiveMesh& m) { m.buildIcosphere(0, 0, 0, 1.0, 40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        PrimitiveMesh m;
        m.buildSphere(8, 12, 1.0);  // previous content must not survive a failed build
        testsupport::StdoutCapture capture;
        c.second(m);
        std::string out = capture.finish();
        // A rejected build writes a message to stdout; only its presence is checked.
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(m.vertexCount, 0);
        EXPECT_EQ(m.faceCount, 0);
        EXPECT_EQ(m.vertices, nullptr);
        EXPECT_EQ(m.faces, nullptr);
    }
}

// Splitting an open mesh creates more midpoints than a closed one would; the arrays are sized
// for what is created and the mismatch is reported.
TEST(PrimitiveMeshTest, SplitOfOpenMeshReportsAndStaysInRange) {
    PrimitiveMesh m;
    // Splitting makes one midpoint per edge and 4 faces per face. A closed mesh would have V + F -
    // 2 = 14 edges, giving 22 vertices, but this open cone has 16 edges, giving 24.
    m.buildCone(1.0, 1, 4, 1.0, 1.0);  // 8 vertices, 8 faces, 16 edges
    testsupport::StdoutCapture capture;
    m.splitFaces(0.0, 0.0, 0.5, 1.0);
    EXPECT_EQ(capture.finish(), "exp22,real24\n");
    EXPECT_EQ(m.vertexCount, 24);
    EXPECT_EQ(m.faceCount, 32);
    for (int f = 0; f < m.faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(m.faces[f].vertexIndex[k], 0);
            EXPECT_LT(m.faces[f].vertexIndex[k], m.vertexCount);
        }
}

// A level-3 geodesic sphere, a closed mesh, builds without writing anything to stdout.
TEST(PrimitiveMeshTest, SplitOfClosedMeshIsSilent) {
    PrimitiveMesh m;
    testsupport::StdoutCapture capture;
    m.buildGeodesicSphere(3, 1.0);
    EXPECT_EQ(capture.finish(), "");
}

TEST(PrimitiveMeshTest, FindVertex) {
    PrimitiveMesh m;
    // 2 rings of 4 make vertices 0 to 7; the poles follow at 8 (south) and 9 (north, z = 1).
    m.buildSphere(2, 4, 1.0);  // vertices 8 and 9 are the poles
    const MeshVertex* v = m.vertices;
    EXPECT_EQ(PrimitiveMesh::findVertex(v, 0, m.vertexCount, 0, 0, 1, false), 9);
    // A match allows a difference of 5e-8 but not 2e-7.
    EXPECT_EQ(PrimitiveMesh::findVertex(v, 0, m.vertexCount, 0, 0, 1 + 5e-8, false), 9);
    EXPECT_EQ(PrimitiveMesh::findVertex(v, 0, m.vertexCount, 0, 0, 1 + 2e-7, false), -1);
    // The end index is exclusive, so a search over 0 to 9 misses the north pole at 9.
    EXPECT_EQ(PrimitiveMesh::findVertex(v, 0, 9, 0, 0, 1, false), -1);  // end excluded
    P3 first = pos(m, 0);
    // Starting at 1 skips vertex 0, so nothing matches; with the last argument true, the search
    // returns 0 anyway.
    EXPECT_EQ(PrimitiveMesh::findVertex(v, 1, m.vertexCount, first.x, first.y, first.z, false),
              -1);
    EXPECT_EQ(PrimitiveMesh::findVertex(v, 1, m.vertexCount, first.x, first.y, first.z, true),
              0);
    // A null vertex array gives -1 even with the last argument true.
    EXPECT_EQ(PrimitiveMesh::findVertex(nullptr, 0, 5, 0, 0, 0, true), -1);
}

}  // namespace
