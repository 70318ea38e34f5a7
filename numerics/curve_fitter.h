// Curve fitting: the interpolating uniform cubic B-spline of the backbone, a least-squares
// polynomial fit, a natural cubic spline and a Bezier curve through points.
#pragma once

#include "numerics/math_toolkit.h"

// Stateless; create one as a local object. Every array argument is allocated by the caller;
// the operations allocate only scratch memory, released before they return.
class CurveFitter {
public:
    virtual ~CurveFitter() {}

    // Interpolating uniform cubic B-spline through the m points P. coeff holds m - 1 segments,
    // each three pointers (x, y, z) to four doubles a0..a3 with the coordinate
    // a0 + a1 t + a2 t^2 + a3 t^3 on t in [0, 1]; segment i runs from P[i] to P[i + 1].
    // D (m + 2 points) receives the control polygon including the two phantom end points.
    void bspline(int m, const Vec3* P, double*** coeff, Vec3* D);
    // Power-basis coefficients of the k - 3 segments of the uniform cubic B-spline of the
    // k control points D.
    void bsplineCoefficients(int k, const Vec3* D, double*** coeff);
    // Least-squares polynomial c[0] + c[1] x + ... + c[K - 1] x^(K - 1) through N points.
    // A singular normal matrix prints the inversion message and leaves c untouched.
    void polyFit(int N, const double* x, const double* y, int K, double* c);
    // Natural cubic spline through n points (x increasing); coeff[i] holds the cubic of
    // interval i in powers of x itself.
    void cubicSpline(int n, const double* x, const double* y, double** coeff);
    // Power-basis coefficients in t of the Bezier curve of the n control points D;
    // c[0], c[1], c[2] are the x, y and z coefficient arrays of n doubles each.
    void bezierCoefficients(int n, const Vec3* D, double** c);
    // Coefficients c[0..n] in powers of t of C(n, i) t^i (1 - t)^(n - i).
    void bernsteinCoefficients(int i, int n, double* c);
    // Sum of c[k] x^k for k = 0..n; i is not used.
    double polyEval(int i, int n, const double* c, double x);
    // Bezier curve through the n points P at chord-length parameters: D receives its control
    // points and c its coefficients as in bezierCoefficients. A singular system prints the
    // inversion message and leaves c and D untouched.
    void bezierFit(int n, const Vec3* P, double** c, Vec3* D);
};

// Binomial coefficients and factorial-like products for non-negative arguments.
class Combinatorics {
public:
    virtual ~Combinatorics() {}

    // C(n, k) for 0 <= k <= n; 0 outside that range.
    int binomial(int n, int k);
    // C(n + 3, 3): 1, 4, 10, 20, 35 ...
    int tetrahedral(int n);
    // sqrt(1) sqrt(2) ... sqrt(n); 1 for n = 0.
    double sqrtFactorial(int n);
    // n (n - 3) (n - 6) ... down to the first factor of 1, 2 or 3; 1 for n = 0.
    int tripleFactorial(int n);
    // n (n - 4) (n - 8) ... down to the first factor of 1, 2, 3 or 4; 1 for n = 0.
    int quadrupleFactorial(int n);
};
