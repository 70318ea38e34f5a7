// Vector, angle and rotation operations of MathToolkit.
#include "numerics/math_toolkit.h"
#include "numerics/random_generators.h"

#include <cmath>
#include <new>

namespace {

// Pi is computed as 4 * atan(1) at each call.
double pi() { return 4.0 * atan(1.0); }

// Rounding can push a computed cosine slightly past ±1, where acos would return NaN. Clamping
// keeps acos defined.
double clampCosine(double c)
{
    if (c < -1.0)
        return -1.0;
    if (c > 1.0)
        return 1.0;
    return c;
}

}  // namespace

Vec3 MathToolkit::makeVec(double x, double y, double z)
{
    Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

Vec3 MathToolkit::copyVec(Vec3 v) { return v; }

Vec3 MathToolkit::sum(Vec3 a, Vec3 b) { return makeVec(a.x + b.x, a.y + b.y, a.z + b.z); }

Vec3 MathToolkit::diff(Vec3 a, Vec3 b) { return makeVec(a.x - b.x, a.y - b.y, a.z - b.z); }

Vec3 MathToolkit::scale(Vec3 v, double s) { return makeVec(s * v.x, s * v.y, s * v.z); }

Vec3 MathToolkit::addScalar(Vec3 v, double s) { return makeVec(v.x + s, v.y + s, v.z + s); }

double MathToolkit::dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 MathToolkit::cross(Vec3 a, Vec3 b)
{
    return makeVec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

double MathToolkit::norm(Vec3 v) { return sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double MathToolkit::normSquared(Vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

Vec3 MathToolkit::unit(Vec3 v)
{
    double r = norm(v);
    // Vectors shorter than 1e-40 count as zero and give the zero vector instead of a division by a
    // near-zero length.
    if (r < 1e-40)
        return makeVec(0.0, 0.0, 0.0);
    return makeVec(v.x / r, v.y / r, v.z / r);
}

double MathToolkit::distance(Vec3 a, Vec3 b) { return norm(diff(a, b)); }

// Ties go to the lower axis because the comparisons are strict: (1, -1, 0.5) gives 0, and (0, 0,
// 0) gives 0.
int MathToolkit::maxAxis(Vec3 v)
{
    double ax = fabs(v.x), ay = fabs(v.y), az = fabs(v.z);
    int k = 0;
    double best = ax;
    if (ay > best) {
        k = 1;
        best = ay;
    }
    if (az > best)
        k = 2;
    return k;
}

double MathToolkit::angle(Vec3 a, Vec3 b)
{
    double la = norm(a), lb = norm(b);
    // An angle involving a vector shorter than 1e-7 is reported as 0.
    if (la < 1e-7 || lb < 1e-7)
        return 0.0;
    return acos(clampCosine(dot(a, b) / la / lb));
}

// unit maps zero vectors to zero, so two zero vectors count as the same direction. A zero and a
// nonzero vector do not, because their difference has length 1.
bool MathToolkit::sameDirection(Vec3 a, Vec3 b) { return norm(diff(unit(a), unit(b))) < 1e-7; }

// e and f are the normals of the planes (a, b, c) and (b, c, d). phi is their angle, signed by (f
// x e) . v, and is mapped to degrees in [0, 360). For example, phi = +30° gives 150, phi = -30°
// gives -150 + 360 = 210, and phi = 0 gives 180. Collinear points have no plane and return 180.
double MathToolkit::dihedral(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
{
    const double PI = pi();
    Vec3 u = diff(a, b), v = diff(c, b), w = diff(c, d);
    Vec3 e = cross(u, v), f = cross(w, v);
    double le = sqrt(dot(e, e)), lf = sqrt(dot(f, f));
    if (le < 1e-9 || lf < 1e-9)
        return 180.0;
    double phi = acos(clampCosine(dot(e, f) / le / lf));
    if (dot(cross(f, e), v) < 0.0)
        phi = -phi;
    double t = phi > 0.0 ? PI - phi : -PI - phi;
    double deg = t * 180.0 / PI;
    if (deg < 0.0)
        deg += 360.0;
    if (deg >= 360.0)  // a tiny negative angle rounds up to 360
        deg = 0.0;
    return deg;
}

// Same computation as dihedral on single-precision coordinates. The inputs are widened to double
// before subtracting, but phi is rounded to float before the final mapping.
float MathToolkit::dihedralF(float ax, float ay, float az, float bx, float by, float bz,
                             float cx, float cy, float cz, float dx, float dy, float dz)
{
    const double PI = pi();
    double ux = (double)ax - bx, uy = (double)ay - by, uz = (double)az - bz;
    double vx = (double)cx - bx, vy = (double)cy - by, vz = (double)cz - bz;
    double wx = (double)cx - dx, wy = (double)cy - dy, wz = (double)cz - dz;
    double ex = uy * vz - uz * vy, ey = uz * vx - ux * vz, ez = ux * vy - uy * vx;
    double fx = wy * vz - wz * vy, fy = wz * vx - wx * vz, fz = wx * vy - wy * vx;
    double le = sqrt(ex * ex + ey * ey + ez * ez), lf = sqrt(fx * fx + fy * fy + fz * fz);
    if (le < 1e-9 || lf < 1e-9)
        return 180.0f;
    float phi = (float)acos(clampCosine((ex * fx + ey * fy + ez * fz) / le / lf));
    // (f x e) . v
    double s = (fy * ez - fz * ey) * vx + (fz * ex - fx * ez) * vy + (fx * ey - fy * ex) * vz;
    if (s < 0.0)
        phi = -phi;
    double t = phi > 0.0f ? PI - phi : -PI - phi;
    float deg = (float)(t * 180.0 / PI);
    if (deg < 0.0f)
        deg = deg + 360.0f;
    if (deg >= 360.0f)
        deg = 0.0f;
    return deg;
}

// Mat3 is row-major: m[0..2] is the first row, so each result component is one row dotted with v.
Vec3 MathToolkit::matVec3(const Mat3 m, Vec3 v)
{
    return makeVec(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                   m[6] * v.x + m[7] * v.y + m[8] * v.z);
}

// Only the argument order differs from matVec3; the product is still m times v.
Vec3 MathToolkit::applyMat3(Vec3 v, const Mat3 m) { return matVec3(m, v); }

// Rotation by angle radians about the z axis, counterclockwise for column vectors, in row-major
// order.
void MathToolkit::rotationZ(double angle, Mat3 m)
{
    double c = cos(angle), s = sin(angle);
    m[0] = c;
    m[1] = -s;
    m[2] = 0.0;
    m[3] = s;
    m[4] = c;
    m[5] = 0.0;
    m[6] = 0.0;
    m[7] = 0.0;
    m[8] = 1.0;
}

// The third column (m[2], m[5], m[8]) works out to (sin θ cos α, sin θ sin α, cos θ) with α =
// atan2(y, x), which is the unit direction of v. The matrix therefore carries the z axis onto v.
// For v = (0, 0, 5) it gives rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
void MathToolkit::dir2mat(Vec3 v, Mat3 m)
{
    const double PI = pi();
    double r = norm(v);
    // The zero vector has no direction: it gets theta = 0, the matrix for the z axis.
    double theta = r > 0.0 ? acos(clampCosine(v.z / r)) : 0.0;
    double phi = atan2(v.y, v.x) + PI / 2.0;
    double ct = cos(theta), st = sin(theta), cp = cos(phi), sp = sin(phi);
    m[0] = cp;
    m[1] = -sp * ct;
    m[2] = sp * st;
    m[3] = sp;
    m[4] = cp * ct;
    m[5] = -cp * st;
    m[6] = 0.0;
    m[7] = st;
    m[8] = ct;
}

// q is scalar-first (w, x, y, z). For a unit quaternion this is its rotation matrix; a non-unit q
// scales the matrix by |q|^2.
void MathToolkit::quat2mat(const double* q, Mat3 m)
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = w * w + x * x - y * y - z * z;
    m[1] = 2.0 * (x * y - w * z);
    m[2] = 2.0 * (x * z + w * y);
    m[3] = 2.0 * (x * y + w * z);
    m[4] = w * w - x * x + y * y - z * z;
    m[5] = 2.0 * (y * z - w * x);
    m[6] = 2.0 * (x * z - w * y);
    m[7] = 2.0 * (y * z + w * x);
    m[8] = w * w - x * x - y * y + z * z;
}

// dir2mat carries the z axis onto a in ma and onto b in mb. Combining mb with the inverted ma
// turns a's direction into b's.
void MathToolkit::dirToDir(Vec3 a, Vec3 b, Mat3 m)
{
    Mat3 ma, mb;
    dir2mat(a, ma);
    dir2mat(b, mb);
    inverse(ma, 3);  // a rotation matrix, always invertible
    matMul(mb, ma, 3, 3, 3, m);
}

// The quaternion (cos h, sin h * axis) rotates by 2h, so point i lies 2πi/n around axis. With n =
// 4, the half-angles 0, π/4, π/2, 3π/4 give turns of 0°, 90°, 180° and 270°. axis must be a unit
// vector for a pure rotation. start is scaled by radius after rotating, then shifted to center.
// out needs room for n points.
void MathToolkit::circlePoints(Vec3 center, Vec3 axis, Vec3 start, int n, double radius,
                               Vec3* out)
{
    if (n <= 0)
        return;
    const double PI = pi();
    // Half-angles of the rotations; without scratch space they are computed on the way.
    double* half = new (std::nothrow) double[n];
    if (half)
        for (int i = 0; i < n; ++i)
            half[i] = PI * i / n;
    for (int i = 0; i < n; ++i) {
        double h = half ? half[i] : PI * i / n;
        double q[4] = {cos(h), sin(h) * axis.x, sin(h) * axis.y, sin(h) * axis.z};
        Mat3 m;
        quat2mat(q, m);
        out[i] = sum(center, scale(matVec3(m, start), radius));
    }
    delete[] half;
}

// 4x4 row-major matrix of q ↦ q·(0, a, b, c) for scalar-first quaternions. It differs from
// quatLeftMatrix only in the sign of the lower-right 3x3 block.
void MathToolkit::quatRightMatrix(const double* v, double* m4)
{
    double a = v[0], b = v[1], c = v[2];
    const double rows[16] = {0, -a, -b, -c, a, 0, c, -b, b, -c, 0, a, c, b, -a, 0};
    for (int i = 0; i < 16; ++i)
        m4[i] = rows[i];
}

// 4x4 row-major matrix of q ↦ (0, a, b, c)·q, the left product with v taken as a pure quaternion.
void MathToolkit::quatLeftMatrix(const double* v, double* m4)
{
    double a = v[0], b = v[1], c = v[2];
    const double rows[16] = {0, -a, -b, -c, a, 0, -c, b, b, c, 0, -a, c, -b, a, 0};
    for (int i = 0; i < 16; ++i)
        m4[i] = rows[i];
}

Vec3 MathToolkit::randomConeDirection(double theta)
{
    // The azimuth is uniform in (0, 2π), and the direction sits at polar angle theta from the z
    // axis. The result is a unit vector.
    double phi = 2.0 * pi() * streamUniform();
    return makeVec(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));
}

Vec3 MathToolkit::randomPoint(double radius)
{
    const double PI = pi();
    // The offset of 1e-5 keeps r off zero. Radius, polar angle and azimuth are each drawn
    // uniformly, in that order, from the current stream.
    double r = radius * streamUniform() + 1e-5;
    double theta = PI * streamUniform();
    double phi = PI * (2.0 * streamUniform() - 1.0);
    return makeVec(r * sin(theta) * cos(phi), r * sin(theta) * sin(phi), r * cos(theta));
}

// Fisher–Yates shuffle driven by mtNext: j is drawn from i to n - 1. For n = 3, the swaps use j in
// {0,1,2}, then {1,2}, then {2}. An n of 0 or less does nothing.
void MathToolkit::randomPermutation(int* a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = i;
    for (int i = 0; i < n; ++i) {
        int j = i + (int)(mtNext() % (uint32_t)(n - i));
        int t = a[i];
        a[i] = a[j];
        a[j] = t;
    }
}
