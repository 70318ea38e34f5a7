/*
 * Builds the fit rotation from three angles in degrees and applies it about the centre of a
 * structure's bounding box. The angle form of fitTransformPoint builds the matrix on every call;
 * for many points, fitRotationMatrix builds it once and the result goes to the Mat3 form.
 */
#include "model/fit_transform.h"

#include <cmath>

#include "model/molecule.h"

Vec3 boxCentre(const Molecule& molecule) {
    Vec3 c;
    c.x = ((double)molecule.boxMin[0] + molecule.boxMax[0]) / 2.0;
    c.y = ((double)molecule.boxMin[1] + molecule.boxMax[1]) / 2.0;
    c.z = ((double)molecule.boxMin[2] + molecule.boxMax[2]) / 2.0;
    return c;
}

void fitRotationMatrix(const float rotationDegrees[3], Mat3 m) {
    // 4 atan(1) is pi, so this factor is pi / 180.
    const double toRadians = 4.0 * std::atan(1.0) / 180.0;
    double ax = rotationDegrees[0] * toRadians;
    double ay = rotationDegrees[1] * toRadians;
    double az = rotationDegrees[2] * toRadians;
    double cx = std::cos(ax), sx = std::sin(ax);
    double cy = std::cos(ay), sy = std::sin(ay);
    double cz = std::cos(az), sz = std::sin(az);
    // Rx * Ry
    double rxy[9] = {cy, 0.0, sy, sx * sy, cx, -sx * cy, -cx * sy, sx, cx * cy};
    // (Rx * Ry) * Rz
    double rz[9] = {cz, -sz, 0.0, sz, cz, 0.0, 0.0, 0.0, 1.0};
    // Row-major product of the Rx*Ry matrix and Rz: entry (r, c) is row r of the first matrix
    // times column c of the second.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += rxy[3 * r + k] * rz[3 * k + c];
            m[3 * r + c] = s;
        }
}

Vec3 fitTransformPoint(Vec3 p, Vec3 centre, const float shift[3], const Mat3 rotation) {
    double dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
    Vec3 out;
    // The rotation acts on the offset from the centre, so the centre itself moves only by shift.
    out.x = centre.x + shift[0] + rotation[0] * dx + rotation[1] * dy + rotation[2] * dz;
    out.y = centre.y + shift[1] + rotation[3] * dx + rotation[4] * dy + rotation[5] * dz;
    out.z = centre.z + shift[2] + rotation[6] * dx + rotation[7] * dy + rotation[8] * dz;
    return out;
}

Vec3 fitTransformPoint(Vec3 p, Vec3 centre, const float shift[3],
                       const float rotationDegrees[3]) {
    Mat3 m;
    fitRotationMatrix(rotationDegrees, m);
    return fitTransformPoint(p, centre, shift, m);
}
