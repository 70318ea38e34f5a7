// Virtual trackball: a mouse drag across the view becomes a rotation quaternion.
//
// The two window positions (mapped to [-1, 1], +y up) are lifted onto a ball of radius 0.8
// that blends into a hyperbolic sheet towards the edges; the rotation carrying the first
// lifted point to the second is returned with a three times enlarged angle.
//
// Quaternions are four floats x, y, z, w (vector part first, identity 0, 0, 0, 1); matrices
// are 16 floats in the column-major order of glMultMatrixf. Plain computation: no GL here.
#pragma once

// Radius of the virtual ball in the [-1, 1] window square.
constexpr float kTrackballSize = 0.8f;
// Factor on the angle of a drag (three times the usual 2 asin(t)).
constexpr float kTrackballAngleFactor = 6.0f;
// A composed rotation is renormalised once the composition counter exceeds this period.
constexpr int kTrackballRenormPeriod = 97;

// Float 3-vector helpers.
void zero3f(float v[3]);
void set3f(float v[3], float x, float y, float z);
void sub3f(const float a[3], const float b[3], float dst[3]);
void copy3f(const float src[3], float dst[3]);
// dst = a x b; dst may alias a or b.
void cross3f(const float a[3], const float b[3], float dst[3]);
float length3f(const float v[3]);
void scale3f(float v[3], float s);
// Scales v to unit length; a zero (or denormal) vector stays as it is.
void unit3f(float v[3]);
float dot3f(const float a[3], const float b[3]);
void add3f(const float a[3], const float b[3], float dst[3]);

// Rotation of a drag from (p1x, p1y) to (p2x, p2y); identity for a zero drag or when the
// lifted points are parallel.
void dragRotation(float q[4], float p1x, float p1y, float p2x, float p2y);

// Normalises the axis in place and writes (axis sin(phi/2), cos(phi/2)); a zero axis gives
// the identity.
void axis2quat(float axis[3], float phi, float q[4]);

// z of the point (x, y) lifted onto a trackball of radius r: sphere near the centre,
// hyperbola z = r^2 / (2 d) beyond d = r / sqrt(2).
float sphereDepth(float r, float x, float y);

// dest = Hamilton product q2 q1 (q1 first, then q2). dest may alias q1 or q2. Counts the
// composition and renormalises dest whenever the counter passes the period.
void composeQuats(const float q1[4], const float q2[4], float dest[4]);

// Divides all four components by x^2 + y^2 + z^2 + w^2 (a cheap renormalisation for a
// quaternion close to unit length); a zero quaternion is left unchanged.
void unitQuat(float q[4]);

// Rotation matrix of q, column-major for glMultMatrixf.
void quat2glmatrix(float m[16], const float q[4]);

// The composition counter shared by all callers.
int trackballCompositionCount();
void resetTrackballCompositionCount();
