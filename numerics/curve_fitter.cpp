/*
 * Fits curves to points and returns every result as polynomial coefficients per coordinate. The
 * interpolating uniform cubic B-spline turns its end conditions and interpolation equations into
 * one tridiagonal system, solved by the Thomas routine below, and then expands the control points
 * segment by segment. The cubic spline solves the same kind of system in the node slopes. The
 * least-squares polynomial and the Bezier fit build a dense matrix and invert it with MathToolkit.
 * Scratch arrays come from calloc and are freed on every return path; a failed allocation leaves
 * the coefficient outputs unwritten.
 */
#include "numerics/curve_fitter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Thomas algorithm (no pivoting) for a tridiagonal system of m rows with nrhs right-hand sides
// held row by row in r (m x nrhs); sub[i] = M(i, i - 1), diag[i] = M(i, i), sup[i] = M(i, i + 1)
// (sub[0] and sup[m - 1] are not read). The solution overwrites r. gamma is scratch of m doubles.
void solveTridiagonal(int m, const double* sub, const double* diag, const double* sup, double* r,
                      int nrhs, double* gamma) {
    // Forward sweep: beta is the pivot of row i after its subdiagonal is eliminated, gamma[i] is
    // the superdiagonal divided by that pivot, and every right-hand side is reduced in the same
    // pass. There is no pivoting, so a beta of zero turns the divisions into infinities or NaN.
    double beta = diag[0];
    // gamma[0] is formed only when there is a row below; for m = 1 the solve is a single division.
    if (m > 1) gamma[0] = sup[0] / beta;
    for (int c = 0; c < nrhs; ++c) r[c] = r[c] / beta;
    for (int i = 1; i < m; ++i) {
        beta = diag[i] - sub[i] * gamma[i - 1];
        // The last row has no superdiagonal, so gamma[m - 1] is never formed or read.
        if (i < m - 1) gamma[i] = sup[i] / beta;
        for (int c = 0; c < nrhs; ++c)
            r[i * nrhs + c] = (r[i * nrhs + c] - sub[i] * r[(i - 1) * nrhs + c]) / beta;
    }
    // Back substitution from the second-to-last row upward, x(i) = r(i) - gamma(i) x(i + 1); the
    // last row already holds its solution.
    for (int i = m - 2; i >= 0; --i)
        for (int c = 0; c < nrhs; ++c) r[i * nrhs + c] = r[i * nrhs + c] - gamma[i] * r[(i + 1) * nrhs + c];
}

// Any axis other than 0 or 1 gives z; the loops pass 0, 1 and 2 so the three coordinates are
// handled by the same code.
double coord(const Vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

Vec3 vec(double x, double y, double z) {
    Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

}  // namespace

void CurveFitter::bspline(int m, const Vec3* P, double*** coeff, Vec3* D) {
    // With no points, D and coeff are not touched.
    if (m <= 0) return;
    // A single point has no segment: D[0..2] all become that point, and bsplineCoefficients is not
    // called, so coeff is not written.
    if (m == 1) {
        D[0] = D[1] = D[2] = P[0];
        return;
    }
    // The spline meets its points at the knots, (D(i) + 4 D(i+1) + D(i+2)) / 6 = P(i) for i =
    // 0..m-1. Fixing D(1) = P(0) and D(m) = P(m-1) reduces the two end equations to D(0) + D(2) =
    // 2 P(0) and D(m-1) + D(m+1) = 2 P(m-1).
    D[1] = P[0];
    D[m] = P[m - 1];
    // From four points on, the unknowns are solved together. With three points only the middle
    // equation is solved, by hand, and with two points there is no equation to solve.
    if (m >= 4) {
        // One tridiagonal system in c(0) = D(0), c(1..m-2) = D(2..m-1), c(m-1) = D(m+1),
        // three right-hand sides (x, y, z).
        double* sub = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
        double* diag = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
        double* sup = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
        double* gamma = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
        double* r = static_cast<double*>(std::calloc(static_cast<size_t>(m) * 3, sizeof(double)));
        // On a failed allocation the message is printed and coeff is left unwritten, although D[1]
        // and D[m] are already set.
        if (!sub || !diag || !sup || !gamma || !r) {
            printf("bspline: out of memory for %d points\n", m);
            std::free(sub);
            std::free(diag);
            std::free(sup);
            std::free(gamma);
            std::free(r);
            return;
        }
        // Row 0 is D(0) + D(2) = 2 P(0) halved, so its right-hand side is P(0) itself.
        diag[0] = 0.5;
        sup[0] = 0.5;
        // Row 1 is the equation of P(1) times 6, with the known D(1) = P(0) moved to the right: 4
        // D(2) + D(3) = 6 P(1) - P(0). Its sub entry stays 0 from calloc, so this row does not
        // involve D(0).
        diag[1] = 4.0;
        sup[1] = 1.0;
        // Inner rows j = 2..m-3 are the plain interpolation equations; for m = 4 there are none.
        for (int j = 2; j <= m - 3; ++j) {
            sub[j] = 1.0 / 6.0;
            diag[j] = 2.0 / 3.0;
            sup[j] = 1.0 / 6.0;
        }
        // Mirror of row 1 at the far end, D(m-2) + 4 D(m-1) = 6 P(m-2) - P(m-1), with sup[m - 2]
        // left at 0. The last row is D(m-1) + D(m+1) = 2 P(m-1) halved.
        sub[m - 2] = 1.0;
        diag[m - 2] = 4.0;
        sub[m - 1] = 0.5;
        diag[m - 1] = 0.5;
        for (int a = 0; a < 3; ++a) {
            r[a] = coord(P[0], a);
            r[3 + a] = 6.0 * coord(P[1], a) - coord(P[0], a);
            for (int j = 2; j <= m - 3; ++j) r[3 * j + a] = coord(P[j], a);
            r[3 * (m - 2) + a] = 6.0 * coord(P[m - 2], a) - coord(P[m - 1], a);
            r[3 * (m - 1) + a] = coord(P[m - 1], a);
        }
        solveTridiagonal(m, sub, diag, sup, r, 3, gamma);
        // Row 0 holds D(0), row k - 1 holds D(k), and row m - 1 holds D(m + 1). For x = 0, 1, 2, 3
        // (m = 4) the rows solve to -1, 1, 2, 4, so D = -1, 0, 1, 2, 3, 4 is evenly spaced along
        // the line.
        D[0] = vec(r[0], r[1], r[2]);
        for (int k = 2; k <= m - 1; ++k) D[k] = vec(r[3 * (k - 1)], r[3 * (k - 1) + 1], r[3 * (k - 1) + 2]);
        D[m + 1] = vec(r[3 * (m - 1)], r[3 * (m - 1) + 1], r[3 * (m - 1) + 2]);
        std::free(sub);
        std::free(diag);
        std::free(sup);
        std::free(gamma);
        std::free(r);
    } else {
        // With D(1) = P(0) and D(3) = P(2), the middle equation gives D(2) = (6 P(1) - P(0) -
        // P(2)) / 4; for x = 0, 1, 2 this is D(2) = 1.
        if (m == 3)
            D[2] = vec((6.0 * P[1].x - P[0].x - P[2].x) / 4.0, (6.0 * P[1].y - P[0].y - P[2].y) / 4.0,
                       (6.0 * P[1].z - P[0].z - P[2].z) / 4.0);
        // For m = 2, D(2) is D(m) = P(1) already.
        D[0] = vec(2.0 * P[0].x - D[2].x, 2.0 * P[0].y - D[2].y, 2.0 * P[0].z - D[2].z);
        // The phantom end points reflect their neighbours through the end points. For m = 2 this
        // extends the chord: D(0) = 2 P(0) - P(1) and D(3) = 2 P(1) - P(0).
        D[m + 1] = vec(2.0 * P[m - 1].x - D[m - 1].x, 2.0 * P[m - 1].y - D[m - 1].y,
                       2.0 * P[m - 1].z - D[m - 1].z);
    }
    // The m + 2 control points give m - 1 segments, and segment i uses D(i..i+3).
    bsplineCoefficients(m + 2, D, coeff);
}

void CurveFitter::bsplineCoefficients(int k, const Vec3* D, double*** coeff) {
    // Each segment blends four consecutive control points in powers of t. s[0] is the value at t =
    // 0, (p0 + 4 p1 + p2) / 6, and s[1] is the slope there. At t = 1 the four coefficients sum to
    // (p1 + 4 p2 + p3) / 6, the start of the next segment, so the segments join. For k < 4 nothing
    // is written.
    for (int i = 0; i <= k - 4; ++i) {
        for (int a = 0; a < 3; ++a) {
            double p0 = coord(D[i], a), p1 = coord(D[i + 1], a);
            double p2 = coord(D[i + 2], a), p3 = coord(D[i + 3], a);
            double* s = coeff[i][a];
            s[0] = (p0 + 4.0 * p1 + p2) / 6.0;
            s[1] = (p2 - p0) / 2.0;
            s[2] = (p0 - 2.0 * p1 + p2) / 2.0;
            s[3] = (p3 - 3.0 * p2 + 3.0 * p1 - p0) / 6.0;
        }
    }
}

void CurveFitter::polyFit(int N, const double* x, const double* y, int K, double* c) {
    // K <= 0 asks for no coefficient, so nothing is written.
    if (K <= 0) return;
    // One block holds the K x K normal matrix, then b, then the result: K (K + 2) doubles in all.
    double* store = static_cast<double*>(std::calloc(static_cast<size_t>(K) * (K + 2), sizeof(double)));
    double** A = static_cast<double**>(std::calloc(static_cast<size_t>(K), sizeof(double*)));
    // A failed allocation returns without a message and without touching c.
    if (!store || !A) {
        std::free(store);
        std::free(A);
        return;
    }
    for (int i = 0; i < K; ++i) A[i] = store + static_cast<size_t>(i) * K;
    double* b = store + static_cast<size_t>(K) * K;
    double* result = b + K;
    // Normal equations: A(i, j) is the sum of x^(i+j) and b(i) is the sum of x^i y. std::pow(x, 0)
    // is 1 also for x = 0, so the constant term counts every point. For example, x = 0, 1, 2 with
    // K = 2 gives A = [[3, 3], [3, 5]].
    for (int i = 0; i < K; ++i) {
        for (int j = 0; j < K; ++j) {
            double s = 0.0;
            for (int p = 0; p < N; ++p) s += std::pow(x[p], i + j);
            A[i][j] = s;
        }
        double s = 0.0;
        for (int p = 0; p < N; ++p) s += std::pow(x[p], i) * y[p];
        b[i] = s;
    }
    MathToolkit tk;
    // inverseRows replaces A with its inverse in place. When it reports a singular matrix (for
    // instance, fewer distinct x values than K), c keeps its previous values.
    if (tk.inverseRows(A, K)) {
        tk.matVecRows(A, b, K, K, result);
        for (int i = 0; i < K; ++i) c[i] = result[i];
    }
    std::free(A);
    std::free(store);
}

void CurveFitter::cubicSpline(int n, const double* x, const double* y, double** coeff) {
    // Fewer than two points give no interval, and coeff is not written.
    if (n < 2) return;
    const size_t count = static_cast<size_t>(n);
    double* h = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* s = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* sub = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* diag = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* sup = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* gamma = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* slope = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (h && s && sub && diag && sup && gamma && slope) {
        // h[i] is a divisor here and below, so consecutive x values must differ.
        for (int i = 0; i <= n - 2; ++i) {
            h[i] = x[i + 1] - x[i];
            s[i] = (y[i + 1] - y[i]) / h[i];
        }
        // The unknowns are the slopes at the nodes. The end rows 2 m(0) + m(1) = 3 s(0) and m(n-2)
        // + 2 m(n-1) = 3 s(n-2) make the second derivative zero at both ends. Inner rows weight
        // the neighbouring chord slopes by lambda = h(i) / (h(i-1) + h(i)) and mu = 1 - lambda.
        diag[0] = 2.0;
        sup[0] = 1.0;
        slope[0] = 3.0 * s[0];
        for (int i = 1; i <= n - 2; ++i) {
            double lambda = h[i] / (h[i - 1] + h[i]);
            double mu = 1.0 - lambda;
            sub[i] = lambda;
            diag[i] = 2.0;
            sup[i] = mu;
            slope[i] = 3.0 * (lambda * s[i - 1] + mu * s[i]);
        }
        sub[n - 1] = 1.0;
        diag[n - 1] = 2.0;
        slope[n - 1] = 3.0 * s[n - 2];
        // For n = 2 both rows read 3 s(0), so both slopes equal the chord slope and the single
        // interval is a straight line (c2 = d = 0).
        solveTridiagonal(n, sub, diag, sup, slope, 1, gamma);
        for (int i = 0; i <= n - 2; ++i) {
            // Hermite cubic in t = x - x0, then expanded in powers of x.
            double x0 = x[i];
            double a = y[i];
            double b = slope[i];
            // c2 and d make the cubic reach y(i + 1) with slope slope(i + 1) at t = h(i).
            double c2 = (3.0 * s[i] - 2.0 * slope[i] - slope[i + 1]) / h[i];
            double d = (slope[i] + slope[i + 1] - 2.0 * s[i]) / (h[i] * h[i]);
            // This substitutes t = x - x0 and collects powers of x. For a = 0, b = 2, c2 = d = 0
            // and x0 = 1, the result is -2 + 2 x.
            coeff[i][0] = a - b * x0 + c2 * x0 * x0 - d * x0 * x0 * x0;
            coeff[i][1] = b - 2.0 * c2 * x0 + 3.0 * d * x0 * x0;
            coeff[i][2] = c2 - 3.0 * d * x0;
            coeff[i][3] = d;
        }
    }
    // This is reached both on success and after a failed allocation; freeing a null pointer does
    // nothing.
    std::free(h);
    std::free(s);
    std::free(sub);
    std::free(diag);
    std::free(sup);
    std::free(gamma);
    std::free(slope);
}

// The recursion c(D0..Dn-1) = a + t (b - a), with a and b the coefficients of the first and the
// last n - 1 points, is evaluated bottom-up over all runs of consecutive points: the same sums in
// the same order, without recomputing shared runs (the plain recursion takes 2^n calls).
void CurveFitter::bezierCoefficients(int n, const Vec3* D, double** c) {
    // n <= 0 writes nothing; a single point gives the constant curve.
    if (n <= 0) return;
    if (n == 1) {
        for (int a = 0; a < 3; ++a) c[a][0] = coord(D[0], a);
        return;
    }
    const size_t count = static_cast<size_t>(n);
    // level[s * n + k]: coefficient k of the run of the current length starting at point s.
    double* prev = static_cast<double*>(std::calloc(count * count, sizeof(double)));
    double* next = static_cast<double*>(std::calloc(count * count, sizeof(double)));
    if (!prev || !next) {
        std::free(prev);
        std::free(next);
        return;
    }
    for (int a = 0; a < 3; ++a) {
        // A run of two points is the line D(s) + t (D(s+1) - D(s)).
        for (int s = 0; s + 1 < n; ++s) {
            prev[s * count + 0] = coord(D[s], a);
            prev[s * count + 1] = coord(D[s + 1], a) - coord(D[s], a);
        }
        for (int len = 3; len <= n; ++len) {
            for (int s = 0; s + len <= n; ++s) {
                const double* lo = prev + s * count;        // first len - 1 points
                const double* hi = prev + (s + 1) * count;  // last len - 1 points
                double* out = next + s * count;
                // out = lo + t (hi - lo): lo is copied, then the difference is added one power
                // higher. For example, x = 0, 1, 4 gives the runs [0, 1] and [1, 3], which combine
                // to 0 + 2 t + 2 t^2, equal to (1-t)^2 0 + 2 t (1-t) 1 + t^2 4.
                for (int k = 0; k <= len - 2; ++k) out[k] = lo[k];
                // The top slot is cleared because the buffers are reused across the three axes and
                // may still hold a value from the previous axis.
                out[len - 1] = 0.0;
                for (int k = 0; k <= len - 2; ++k) out[k + 1] = out[k + 1] + hi[k] - lo[k];
            }
            // The swap makes the runs just built the input for the next length. After the last
            // pass, or right away for n = 2, the run of all n points starting at 0 sits at the
            // front of prev.
            double* t = prev;
            prev = next;
            next = t;
        }
        for (int k = 0; k < n; ++k) c[a][k] = prev[k];
    }
    std::free(prev);
    std::free(next);
}

// Expands C(n, i) t^i (1 - t)^(n - i) by the binomial theorem: term r is (-1)^r C(n - i, r) C(n,
// i) t^(i + r). c needs n + 1 doubles and is cleared first, so i outside 0..n gives the zero
// polynomial. For example, n = 2, i = 1 gives 2 t - 2 t^2.
void CurveFitter::bernsteinCoefficients(int i, int n, double* c) {
    for (int k = 0; k <= n; ++k) c[k] = 0.0;
    if (i < 0 || i > n) return;
    Combinatorics comb;
    double base = comb.binomial(n, i);
    for (int r = 0; r <= n - i; ++r) {
        double v = comb.binomial(n - i, r) * base;
        c[i + r] = (r % 2 == 0) ? v : -v;
    }
}

double CurveFitter::polyEval(int /*i*/, int n, const double* c, double x) {
    // Powers are built by repeated multiplication, starting from x^0 = 1; c needs n + 1 entries.
    double sum = 0.0;
    double power = 1.0;
    for (int k = 0; k <= n; ++k) {
        sum += c[k] * power;
        power *= x;
    }
    return sum;
}

void CurveFitter::bezierFit(int n, const Vec3* P, double** c, Vec3* D) {
    if (n <= 0) return;
    const size_t count = static_cast<size_t>(n);
    double* t = static_cast<double*>(std::calloc(count, sizeof(double)));
    double* basis = static_cast<double*>(std::calloc(count, sizeof(double)));
    // store holds the n x n Bernstein matrix A, then the n x 3 point rows R, then the n x 3
    // solution rows S; rows holds the 3n row pointers into it.
    double* store = static_cast<double*>(std::calloc(count * count + count * 6, sizeof(double)));
    double** rows = static_cast<double**>(std::calloc(count * 3, sizeof(double*)));
    // A failed allocation returns without a message, leaving c and D untouched.
    if (!t || !basis || !store || !rows) {
        std::free(t);
        std::free(basis);
        std::free(store);
        std::free(rows);
        return;
    }
    double** A = rows;
    double** R = rows + count;
    double** S = rows + 2 * count;
    for (size_t j = 0; j < count; ++j) {
        A[j] = store + j * count;
        R[j] = store + count * count + j * 3;
        S[j] = store + count * count + count * 3 + j * 3;
    }
    MathToolkit tk;
    double total = 0.0;
    // Chord-length parameters: t(j) is the path length along the points up to point j, divided by
    // the total so that t runs from 0 to 1. For example, points at x = 0, 1, 3 give t = 0, 1/3, 1.
    for (int j = 0; j + 1 < n; ++j) {
        Vec3 d = tk.diff(P[j + 1], P[j]);
        t[j + 1] = t[j] + tk.norm(d);
    }
    total = t[n - 1];
    // Coincident points leave every parameter 0, which the inversion reports as singular.
    if (total > 0.0)
        for (int j = 0; j < n; ++j) t[j] /= total;
    // A(j, i) is Bernstein polynomial i evaluated at t(j), so A D = P states that the curve passes
    // through each point at its parameter.
    for (int i = 0; i < n; ++i) {
        bernsteinCoefficients(i, n - 1, basis);
        for (int j = 0; j < n; ++j) A[j][i] = polyEval(i, n - 1, basis, t[j]);
    }
    for (int j = 0; j < n; ++j) {
        R[j][0] = P[j].x;
        R[j][1] = P[j].y;
        R[j][2] = P[j].z;
    }
    // D = A^-1 P for each coordinate, and the control points are then expanded into power-basis
    // coefficients. When A is singular, neither D nor c is written.
    if (tk.inverseRows(A, n)) {
        tk.matMulRows(A, R, n, n, 3, S);
        for (int j = 0; j < n; ++j) D[j] = vec(S[j][0], S[j][1], S[j][2]);
        bezierCoefficients(n, D, c);
    }
    std::free(t);
    std::free(basis);
    std::free(store);
    std::free(rows);
}

int Combinatorics::binomial(int n, int k) {
    if (k < 0 || n < 0 || k > n) return 0;
    if (k == 0 || k == n) return 1;
    // Symmetry limits the loop to the smaller of k and n - k factors. For example, C(5, 2) goes r
    // = 5, then 5 * 4 / 2 = 10.
    if (k > n - k) return binomial(n, n - k);
    // r * (n - i) is C(n, i + 1) * (i + 1), so every division is exact.
    int64_t r = 1;
    for (int i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
    return static_cast<int>(r);
}

int Combinatorics::tetrahedral(int n) {
    if (n < 0) return 0;
    int r = 1;
    // Starts at 1 for n = 0 and adds C(i + 2, 2) = 3, 6, 10, ...; n = 2 gives 1 + 3 + 6 = 10 =
    // C(5, 3).
    for (int i = 1; i <= n; ++i) r += binomial(i + 2, 2);
    return r;
}

double Combinatorics::sqrtFactorial(int n) {
    double r = 1.0;
    // The product of square roots equals sqrt(n!) without forming n! itself; n <= 0 gives 1.
    for (int i = 1; i <= n; ++i) r *= std::sqrt(static_cast<double>(i));
    return r;
}

int Combinatorics::tripleFactorial(int n) {
    int r = 1;
    // For example, n = 7 gives 7 * 4 * 1 = 28; n <= 0 skips the loop and gives 1.
    for (int i = n; i >= 1; i -= 3) r *= i;
    return r;
}

int Combinatorics::quadrupleFactorial(int n) {
    int r = 1;
    // For example, n = 10 gives 10 * 6 * 2 = 120; n <= 0 gives 1.
    for (int i = n; i >= 1; i -= 4) r *= i;
    return r;
}
