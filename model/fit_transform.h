// The fit transform of a fit slot: a point p of the structure in the slot is placed at
// c + shift + Rx(rx) Ry(ry) Rz(rz) (p - c), with c the centre of the structure's bounding box
// and the angles in degrees (z rotation applied first). The view draws with it and the PDB
// writer saves the moved coordinates with the same function.
#pragma once

#include "numerics/math_toolkit.h"

class Molecule;

// Centre of the last computed bounding box, (boxMin + boxMax) / 2 per axis.
Vec3 boxCentre(const Molecule& molecule);

// Rotation Rx(rx) Ry(ry) Rz(rz) of the three fit angles in degrees, in row order.
void fitRotationMatrix(const float rotationDegrees[3], Mat3 m);

// c + shift + Rx Ry Rz (p - c).
Vec3 fitTransformPoint(Vec3 p, Vec3 centre, const float shift[3],
                       const float rotationDegrees[3]);

// The same with the rotation of fitRotationMatrix already made (for many points).
Vec3 fitTransformPoint(Vec3 p, Vec3 centre, const float shift[3], const Mat3 rotation);
