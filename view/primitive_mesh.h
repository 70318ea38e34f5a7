// Small triangle meshes built once and drawn many times, scaled and placed per atom or bond:
// a UV sphere, a closed cylinder, a capsule, an open tube and a geodesic sphere.
//
// Every triangle is wound counterclockwise seen from outside (back-face culling relies on it).
// Vertex and face order is fixed per builder: the renderer colours the two ends of a capsule
// by vertex index. Plain computation: no GL here.
#pragma once

#include "surface/molecular_surface.h"

class PrimitiveMesh {
public:
    PrimitiveMesh();
    virtual ~PrimitiveMesh();
    PrimitiveMesh(const PrimitiveMesh&) = delete;
    PrimitiveMesh& operator=(const PrimitiveMesh&) = delete;

    // UV sphere about the origin: `rings` rings between the poles (south ring first),
    // `sectors` vertices per ring, then the south and the north pole. Normals are left zero:
    // for a unit sphere the position is the normal.
    void buildSphere(int rings, int sectors, double radius);

    // Closed tube along +z from 0 to `length`: `sections` + 1 rings of `sides` vertices with
    // the radius going linearly from r1 to r2, then the bottom and the top centre.
    void buildCylinder(double length, int sections, int sides, double r1, double r2);

    // The cylinder body with a hemispherical cap of `capRings` rings and a pole at each end:
    // radius r1 below z = 0, radius r2 above z = length. Sets the three section counts.
    void buildCapsule(double length, int sections, int sides, double r1, double r2,
                      int capRings);

    // The cylinder body alone: an open tube without end vertices or faces.
    void buildCone(double length, int sections, int sides, double r1, double r2);

    // Icosahedron about the origin, subdivided `levels` times, with unit normals.
    void buildGeodesicSphere(int levels, double radius);

    // Icosahedron at 1.1 x radius about the centre, subdivided `levels` times.
    void buildIcosphere(double cx, double cy, double cz, double radius, int levels);

    // Splits every triangle into four, lifting each edge midpoint to `radius` from the centre.
    // Both faces of an edge share its midpoint vertex (looked up by edge, so the pass stays
    // linear in the face count).
    void splitFaces(double cx, double cy, double cz, double radius);

    // Index of the first vertex in [first, end) (in [0, end) when wholeArray is set) that lies
    // closer than 1e-7 to (x, y, z), or -1.
    static int findVertex(const MeshVertex* vertices, int first, int end, double x, double y,
                          double z, bool wholeArray);

    // Releases both arrays and sets every count to 0.
    void clear();

    MeshFace* faces;
    MeshVertex* vertices;
    int faceCount;
    int vertexCount;

    // Capsule sections: vertices below lowerBodyVertexCount (body rings up to the middle ring)
    // or in [bodyVertexCount, topCapStart) (bottom cap and pole) form the first end; the
    // others the second end. Zero for every other builder.
    int bodyVertexCount;
    int topCapStart;
    int lowerBodyVertexCount;

private:
    // Releases the previous content and allocates zeroed arrays of the given sizes; false
    // (with the mesh left empty) when the sizes are out of range or memory runs out.
    bool allocate(long long vertexTotal, long long faceTotal, const char* what);
    void setVertex(int index, double x, double y, double z, double nx, double ny, double nz);
    void setFace(int index, int a, int b, int c);
    // Body rings and faces shared by the cylinder, capsule and cone.
    void fillTubeBody(double length, int sections, int sides, double r1, double r2,
                      const double* cosTable, const double* sinTable);
};
