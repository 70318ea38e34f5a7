/*
 * Plain float helpers for a virtual trackball: dragRotation lifts both drag points onto the ball
 * with sphereDepth, takes the rotation axis from their cross product and the angle from the chord
 * between them, and turns these into a quaternion with axis2quat. composeQuats chains such
 * rotations and advances one file-wide counter shared by every caller; each time the counter
 * passes kTrackballRenormPeriod it resets and unitQuat pulls the result back towards unit length.
 * quat2glmatrix then turns the accumulated quaternion into a matrix for glMultMatrixf.
 */
#include "view/trackball.h"

#include <cfloat>
#include <cmath>

namespace {

// Compositions since the last renormalisation or reset; one counter for all rotations of all
// callers.
int compositionCount = 0;

void setIdentity(float q[4]) {
    q[0] = 0.0f;
    q[1] = 0.0f;
    q[2] = 0.0f;
    q[3] = 1.0f;
}

}  // namespace

void zero3f(float v[3]) {
    v[0] = 0.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
}

void set3f(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void sub3f(const float a[3], const float b[3], float dst[3]) {
    dst[0] = a[0] - b[0];
    dst[1] = a[1] - b[1];
    dst[2] = a[2] - b[2];
}

void copy3f(const float src[3], float dst[3]) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

void cross3f(const float a[3], const float b[3], float dst[3]) {
    // The product goes into t first, so writing dst cannot change a or b halfway through when dst
    // aliases one of them.
    float t[3];
    t[0] = a[1] * b[2] - a[2] * b[1];
    t[1] = a[2] * b[0] - a[0] * b[2];
    t[2] = a[0] * b[1] - a[1] * b[0];
    copy3f(t, dst);
}

float length3f(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void scale3f(float v[3], float s) {
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

void unit3f(float v[3]) {
    float len = length3f(v);
    // Below FLT_MIN the reciprocal may overflow; such a vector has no direction.
    if (!(len >= FLT_MIN)) return;
    scale3f(v, 1.0f / len);
}

float dot3f(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void add3f(const float a[3], const float b[3], float dst[3]) {
    dst[0] = a[0] + b[0];
    dst[1] = a[1] + b[1];
    dst[2] = a[2] + b[2];
}

void dragRotation(float q[4], float p1x, float p1y, float p2x, float p2y) {
    // A zero drag gives the identity before anything is lifted.
    if (p1x == p2x && p1y == p2y) {
        setIdentity(q);
        return;
    }
    float p1[3];
    float p2[3];
    set3f(p1, p1x, p1y, sphereDepth(kTrackballSize, p1x, p1y));
    set3f(p2, p2x, p2y, sphereDepth(kTrackballSize, p2x, p2y));

    float a[3];
    // The axis is p2 x p1; parallel lifted points give a zero axis, and the negated comparison
    // also sends a NaN length to the identity.
    cross3f(p2, p1, a);
    if (!(length3f(a) >= FLT_MIN)) {
        setIdentity(q);
        return;
    }

    float d[3];
    sub3f(p1, p2, d);
    // Example: a drag from (0, 0) to (0.4, 0) lifts to (0, 0, 0.8) and (0.4, 0, 0.693); the chord
    // is 0.414, so t = 0.414 / 1.6 = 0.259, asin gives 0.262 rad, and phi = 6 x 0.262 = 1.57 rad,
    // a quarter turn. The clamp keeps asin's argument within its domain.
    float t = length3f(d) / (2.0f * kTrackballSize);
    if (t > 1.0f) t = 1.0f;
    if (t < -1.0f) t = -1.0f;
    float phi = kTrackballAngleFactor * static_cast<float>(std::asin(static_cast<double>(t)));
    axis2quat(a, phi, q);
}

void axis2quat(float axis[3], float phi, float q[4]) {
    // The caller's axis array is normalised in place; unit3f leaves a tiny vector as it is, and
    // the check after it catches that case.
    unit3f(axis);
    if (!(length3f(axis) >= FLT_MIN)) {
        setIdentity(q);
        return;
    }
    copy3f(axis, q);
    scale3f(q, std::sin(phi / 2.0f));
    q[3] = std::cos(phi / 2.0f);
}

float sphereDepth(float r, float x, float y) {
    float d = std::sqrt(x * x + y * y);
    // The sphere and the hyperbola meet at d = r / sqrt(2) with equal height. For r = 0.8 this is
    // d = 0.566, where sqrt(0.64 - 0.32) = 0.566 and 0.32 / 0.566 = 0.566.
    if (d < r * 0.70710678118654752440) return std::sqrt(r * r - d * d);
    // Hyperbolic sheet; d is 0 here only for a ball of no size.
    if (d == 0.0f) return 0.0f;
    float t = r / 1.41421356237309504880f;
    return t * t / d;
}

void composeQuats(const float q1[4], const float q2[4], float dest[4]) {
    float t1[3];
    float t2[3];
    float t3[3];
    float tf[4];

    // The vector part is q1.v q2.w + q2.v q1.w + q2.v x q1.v and the scalar is q1.w q2.w - q1.v .
    // q2.v; all of it is built in temporaries, so dest may alias an input.
    copy3f(q1, t1);
    scale3f(t1, q2[3]);
    copy3f(q2, t2);
    scale3f(t2, q1[3]);
    cross3f(q2, q1, t3);
    add3f(t1, t2, tf);
    add3f(t3, tf, tf);
    tf[3] = q1[3] * q2[3] - dot3f(q1, q2);

    dest[0] = tf[0];
    dest[1] = tf[1];
    dest[2] = tf[2];
    dest[3] = tf[3];

    // The counter goes up on every call and renormalises on the 98th composition after a reset,
    // then starts again from 0.
    if (++compositionCount > kTrackballRenormPeriod) {
        compositionCount = 0;
        unitQuat(dest);
    }
}

void unitQuat(float q[4]) {
    float m = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // The negated test also leaves a NaN quaternion untouched.
    if (!(m > 0.0f)) return;
    for (int i = 0; i < 4; ++i) q[i] /= m;
}

void quat2glmatrix(float m[16], const float q[4]) {
    float x = q[0];
    float y = q[1];
    float z = q[2];
    float w = q[3];
    // These are the standard terms of a rotation matrix from a quaternion, and they form a
    // rotation only when q has unit length.
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y - z * w);
    m[2] = 2.0f * (z * x + y * w);
    m[3] = 0.0f;

    m[4] = 2.0f * (x * y + z * w);
    m[5] = 1.0f - 2.0f * (z * z + x * x);
    m[6] = 2.0f * (y * z - x * w);
    m[7] = 0.0f;

    m[8] = 2.0f * (z * x - y * w);
    m[9] = 2.0f * (y * z + x * w);
    m[10] = 1.0f - 2.0f * (y * y + x * x);
    m[11] = 0.0f;

    // No translation; the last row and column are those of the identity.
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

int trackballCompositionCount() {
    return compositionCount;
}

// Afterwards the next renormalisation comes only after another 98 compositions.
void resetTrackballCompositionCount() {
    compositionCount = 0;
}
