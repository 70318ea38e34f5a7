// Dense matrix algebra of MathToolkit: row-major flat arrays with their dimensions alongside.
#include "numerics/math_toolkit.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Scratch buffer: on the stack for small sizes, on the heap otherwise; released on scope exit.
template <typename T, int Small>
class Scratch {
public:
    // Counts up to Small use the buffer inside the object. Larger counts come from nothrow new, so
    // get() is null when that allocation fails, and every caller checks it before use.
    explicit Scratch(int count)
    {
        if (count <= Small)
            data_ = local_;
        else
            data_ = heap_ = new (std::nothrow) T[count];
    }
    // heap_ stays null when the in-object buffer is used, and delete[] of null does nothing.
    ~Scratch() { delete[] heap_; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* get() const { return data_; }

private:
    // Reserved in every Scratch, including when the heap is used: Small elements of stack space
    // each.
    T local_[Small];
    T* heap_ = nullptr;
    T* data_ = nullptr;
};

// Swaps through references, so it can exchange elements reached through the accessor lambdas.
template <typename T>
void swapValues(T& a, T& b)
{
    T t = a;
    a = b;
    b = t;
}

// Largest |a(i, j)| over i, j >= k; the first maximum in row order wins.
template <typename At>
double findPivot(At at, int n, int k, int& row, int& col)
{
    // Only elements at or after row and column k are searched, since the earlier ones hold
    // finished pivots. If all of them are zero, best stays 0 and row = col = k.
    double best = 0.0;
    row = k;
    col = k;
    for (int i = k; i < n; ++i)
        for (int j = k; j < n; ++j) {
            double v = fabs(at(i, j));
            if (v > best) {
                best = v;
                row = i;
                col = j;
            }
        }
    return best;
}

// In-place Gauss-Jordan inverse with full pivoting over any element accessor.
template <typename At>
bool gaussJordan(At at, int n)
{
    if (n <= 0)
        return true;
    // 2n ints: pivot rows in the first n and pivot columns in the next n. Orders up to 16 fit
    // inside the object.
    Scratch<int, 32> scratch(2 * n);
    int* pivRow = scratch.get();
    if (!pivRow) {
        printf("inverse: out of memory for order %d\n", n);
        return false;
    }
    int* pivCol = pivRow + n;
    for (int k = 0; k < n; ++k) {
        int r, c;
        double p = findPivot(at, n, k, r, c);
        pivRow[k] = r;
        pivCol[k] = c;
        // A pivot that adds nothing to 1.0 (below about 1.1e-16 in magnitude) counts as zero. The
        // test is absolute, not relative to the size of the entries. On this return a is left
        // partly transformed.
        if (p + 1.0 == 1.0) {
            printf("err**not inv\n");
            return false;
        }
        // Full pivoting: the largest remaining element is moved to (k, k) by exchanging whole rows
        // and whole columns, and the exchanges are recorded so they can be undone at the end.
        if (r != k)
            for (int j = 0; j < n; ++j)
                swapValues(at(k, j), at(r, j));
        if (c != k)
            for (int i = 0; i < n; ++i)
                swapValues(at(i, k), at(i, c));
        // The pivot is replaced by its reciprocal, and the rest of the pivot row is divided by the
        // pivot.
        at(k, k) = 1.0 / at(k, k);
        double pkk = at(k, k);
        for (int j = 0; j < n; ++j)
            if (j != k)
                at(k, j) = at(k, j) * pkk;
        // Every other row is reduced by the pivot row outside column k; aik is read before column
        // k itself changes.
        for (int i = 0; i < n; ++i) {
            if (i == k)
                continue;
            double aik = at(i, k);
            for (int j = 0; j < n; ++j)
                if (j != k)
                    at(i, j) = at(i, j) - aik * at(k, j);
        }
        // Column k is updated last, to -a(i, k) / pivot, because the row updates above still
        // needed its old values.
        for (int i = 0; i < n; ++i)
            if (i != k)
                at(i, k) = -at(i, k) * pkk;
    }
    // A column exchange of the input becomes a row exchange of the inverse and vice versa, undone
    // from the last step back. For example, with [[0, 1], [1, 0]], step 0 picks (0, 1) and swaps
    // the columns to give the identity; the final row swap restores [[0, 1], [1, 0]], which is its
    // own inverse.
    for (int k = n - 1; k >= 0; --k) {
        if (pivCol[k] != k)
            for (int j = 0; j < n; ++j)
                swapValues(at(k, j), at(pivCol[k], j));
        if (pivRow[k] != k)
            for (int i = 0; i < n; ++i)
                swapValues(at(i, k), at(i, pivRow[k]));
    }
    return true;
}

}  // namespace

void MathToolkit::matMul(const double* a, const double* b, int n, int m, int p, double* c)
{
    // a is n x m, b is m x p and c is n x p. c is written while a and b are still being read, so
    // it must be a separate array.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) {
            double s = 0.0;
            for (int k = 0; k < m; ++k)
                s += a[i * m + k] * b[k * p + j];
            c[i * p + j] = s;
        }
}

void MathToolkit::transpose(const double* a, int n, int m, double* b)
{
    // a is n x m and b receives the m x n transpose; b must be a separate array.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            b[j * n + i] = a[i * m + j];
}

void MathToolkit::identity(double* a, int n, int m)
{
    // Ones are placed wherever i == j, also for a non-square shape.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            a[i * m + j] = i == j ? 1.0 : 0.0;
}

void MathToolkit::zeroMatrix(double* a, int n, int m)
{
    for (int i = 0; i < n * m; ++i)
        a[i] = 0.0;
}

void MathToolkit::copyMatrix(const double* a, int n, int m, double* b)
{
    for (int i = 0; i < n * m; ++i)
        b[i] = a[i];
}

void MathToolkit::addMatrix(const double* a, const double* b, int n, int m, double* c)
{
    for (int i = 0; i < n * m; ++i)
        c[i] = a[i] + b[i];
}

void MathToolkit::subMatrix(const double* a, const double* b, int n, int m, double* c)
{
    for (int i = 0; i < n * m; ++i)
        c[i] = a[i] - b[i];
}

void MathToolkit::negMatrix(const double* a, int n, int m, double* b)
{
    for (int i = 0; i < n * m; ++i)
        b[i] = -a[i];
}

void MathToolkit::scaleMatrix(double s, double* a, int n, int m)
{
    for (int i = 0; i < n * m; ++i)
        a[i] = s * a[i];
}

double MathToolkit::det(double* a, int n)
{
    // Gaussian elimination with full pivoting: the determinant is the product of the pivots, with
    // its sign flipped once for each row or column exchange. a is overwritten. An empty matrix
    // gives 1, and a pivot below about 1.1e-16 gives 0.
    if (n <= 0)
        return 1.0;
    double f = 1.0, q = 1.0;
    auto at = [a, n](int i, int j) -> double& { return a[i * n + j]; };
    // The last pivot needs no search: whatever remains at (n - 1, n - 1) is multiplied in at the
    // return, even when it is zero. For n = 1 the loop is skipped and the result is a[0].
    for (int k = 0; k < n - 1; ++k) {
        int r, c;
        double p = findPivot(at, n, k, r, c);
        if (p + 1.0 == 1.0)
            return 0.0;
        if (r != k) {
            f = -f;
            // Exchanges start at column k (for rows) and at row k (for columns), because the parts
            // before them are never read again.
            for (int j = k; j < n; ++j)
                swapValues(at(k, j), at(r, j));
        }
        if (c != k) {
            f = -f;
            for (int i = k; i < n; ++i)
                swapValues(at(i, k), at(i, c));
        }
        double akk = at(k, k);
        q *= akk;
        // Only columns after k are updated; the entries below the pivot are never zeroed because
        // they are not read again. For example, with [[0, 2], [3, 0]] the pivot 3 at (1, 0) needs
        // a row exchange, so f = -1, q = 3, and the result is -1 * 3 * 2 = -6.
        for (int i = k + 1; i < n; ++i) {
            double t = at(i, k) / akk;
            for (int j = k + 1; j < n; ++j)
                at(i, j) -= t * at(k, j);
        }
    }
    return f * q * at(n - 1, n - 1);
}

bool MathToolkit::inverse(double* a, int n)
{
    // Both inverse forms run the same elimination and differ only in the element accessor: flat
    // row-major indexing here, row pointers below.
    return gaussJordan([a, n](int i, int j) -> double& { return a[i * n + j]; }, n);
}

bool MathToolkit::inverseRows(double** a, int n)
{
    return gaussJordan([a](int i, int j) -> double& { return a[i][j]; }, n);
}

void MathToolkit::matVecRows(const double* const* a, const double* x, int n, int m, double* y)
{
    // a is n x m, x has m entries and y receives n entries.
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < m; ++j)
            s += a[i][j] * x[j];
        y[i] = s;
    }
}

void MathToolkit::matMulRows(const double* const* a, const double* const* b, int n, int m,
                             int p, double* const* c)
{
    // a is n x m, b is m x p and c is n x p, all given as row pointers; the rows of c must not be
    // rows of a or b.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) {
            double s = 0.0;
            for (int k = 0; k < m; ++k)
                s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
}

namespace {

// Plane rotation from (a, b): r with the sign of the larger of the two, c = a / r, s = b / r.
void planeRotation(double& a, double b, double& c, double& s)
{
    // Afterwards c a + s b = r, -s a + c b = 0, and a holds r. For example, a = 3, b = -4: b is
    // larger and negative, so r = -5, c = -0.6 and s = 0.8.
    double r = sqrt(a * a + b * b);
    // When both inputs are zero, the identity rotation is returned.
    if (r == 0.0) {
        c = 1.0;
        s = 0.0;
        a = 0.0;
        return;
    }
    double lead = fabs(a) > fabs(b) ? a : b;
    if (lead < 0.0)
        r = -r;
    c = a / r;
    s = b / r;
    a = r;
}

// A zero or negative-zero "of" gives the positive magnitude.
double sign(double magnitude, double of) { return of < 0.0 ? -fabs(magnitude) : fabs(magnitude); }

}  // namespace

int MathToolkit::svd(double* a, int n, int p, double* u, double* v, double tol, int w)
{
    // Works in three stages. Householder reflections reduce a to upper bidiagonal form, with the
    // diagonal in s and the superdiagonal in e. The reflections are then expanded into u and v.
    // Finally, implicit-shift QR sweeps with plane rotations drive e to zero while updating u and
    // v.
    if (n <= 0 || p <= 0)
        return 1;
    int size = n > p ? n : p;
    if (w > size)
        size = w;
    // s, e and work share one block of 3 * size doubles, where size = max(n, p, w); sizes up to 16
    // fit inside the object. The block is zeroed before use.
    Scratch<double, 48> scratch(3 * size);
    double* s = scratch.get();
    if (!s) {
        printf("svd: out of memory for %d x %d\n", n, p);
        return -1;
    }
    double* e = s + size;
    double* work = e + size;
    for (int i = 0; i < 3 * size; ++i)
        s[i] = 0.0;

    auto X = [a, p](int i, int j) -> double& { return a[i * p + j]; };
    auto U = [u, n](int i, int j) -> double& { return u[i * n + j]; };
    auto V = [v, p](int i, int j) -> double& { return v[i * p + j]; };

    // Householder reduction to upper bidiagonal form.
    int nct = n - 1 < p ? n - 1 : p;
    // nct = min(n - 1, p) columns get a reflection below the diagonal, and nrt = max(0, min(p - 2,
    // n)) rows get one right of the superdiagonal; lu steps cover both. For example, n = 3, p = 2
    // gives nct = 2 and nrt = 0.
    int nrt = p - 2 < n ? p - 2 : n;
    if (nrt < 0)
        nrt = 0;
    int lu = nct > nrt ? nct : nrt;
    for (int l = 0; l < lu; ++l) {
        if (l < nct) {
            // Column reflection: s[l] is the length of column l from row l down, signed like X(l,
            // l). The column divided by s[l], with 1 added at the top, is the reflector vector,
            // and the diagonal value after reflection is -s[l].
            double t = 0.0;
            for (int i = l; i < n; ++i)
                t += X(i, l) * X(i, l);
            s[l] = sqrt(t);
            if (s[l] != 0.0) {
                if (X(l, l) != 0.0)
                    s[l] = sign(s[l], X(l, l));
                for (int i = l; i < n; ++i)
                    X(i, l) /= s[l];
                X(l, l) += 1.0;
            }
            s[l] = -s[l];
        }
        for (int j = l + 1; j < p; ++j) {
            // Applies the reflection I - u u^T / u(l) to each later column. e[j] then keeps row l
            // to the right of the diagonal for the row reflection.
            if (l < nct && s[l] != 0.0) {
                double t = 0.0;
                for (int i = l; i < n; ++i)
                    t += X(i, l) * X(i, j);
                t = -t / X(l, l);
                for (int i = l; i < n; ++i)
                    X(i, j) += t * X(i, l);
            }
            e[j] = X(l, j);
        }
        // The column reflector vector is kept in column l of u and expanded into U later.
        if (l < nct)
            for (int i = l; i < n; ++i)
                U(i, l) = X(i, l);
        if (l < nrt) {
            // Row reflection on e[l + 1 ..] uses the same construction and leaves -e[l] as the
            // superdiagonal value. work collects X times e over the rows below, so updating those
            // rows is a single rank-one change.
            double t = 0.0;
            for (int i = l + 1; i < p; ++i)
                t += e[i] * e[i];
            e[l] = sqrt(t);
            if (e[l] != 0.0) {
                if (e[l + 1] != 0.0)
                    e[l] = sign(e[l], e[l + 1]);
                for (int i = l + 1; i < p; ++i)
                    e[i] /= e[l];
                e[l + 1] += 1.0;
            }
            e[l] = -e[l];
            if (l + 1 < n && e[l] != 0.0) {
                for (int i = l + 1; i < n; ++i)
                    work[i] = 0.0;
                for (int j = l + 1; j < p; ++j)
                    for (int i = l + 1; i < n; ++i)
                        work[i] += e[j] * X(i, j);
                for (int j = l + 1; j < p; ++j) {
                    double t2 = -e[j] / e[l + 1];
                    for (int i = l + 1; i < n; ++i)
                        X(i, j) += t2 * work[i];
                }
            }
            // The row reflector vector is kept in column l of v, from row l + 1 on.
            for (int i = l + 1; i < p; ++i)
                V(i, l) = e[i];
        }
    }

    // The bidiagonal matrix of order m.
    int m = p < n + 1 ? p : n + 1;
    // The bidiagonal has order m = min(p, n + 1). Its trailing entries that no reflection produced
    // are copied from X or set to zero, and a is then cleared to receive the result at the end.
    if (nct < p)
        s[nct] = X(nct, nct);
    if (n < m)
        s[m - 1] = 0.0;
    if (nrt + 1 < m)
        e[nrt] = X(nrt, m - 1);
    e[m - 1] = 0.0;
    for (int i = 0; i < n * p; ++i)
        a[i] = 0.0;

    // Left vectors: all n columns, so that U is orthogonal also when n > p.
    for (int j = nct; j < n; ++j) {
        for (int i = 0; i < n; ++i)
            U(i, j) = 0.0;
        U(j, j) = 1.0;
    }
    // Each column reflector is expanded into its orthogonal matrix, from the last back to the
    // first, and applied to the columns already formed to its right. Column l becomes the first
    // column of I - u u^T / u(l); where s[l] = 0 there was no reflection, so column l stays a unit
    // column.
    for (int l = nct - 1; l >= 0; --l) {
        if (s[l] != 0.0) {
            for (int j = l + 1; j < n; ++j) {
                double t = 0.0;
                for (int i = l; i < n; ++i)
                    t += U(i, l) * U(i, j);
                t = -t / U(l, l);
                for (int i = l; i < n; ++i)
                    U(i, j) += t * U(i, l);
            }
            for (int i = l; i < n; ++i)
                U(i, l) = -U(i, l);
            U(l, l) += 1.0;
            for (int i = 0; i < l; ++i)
                U(i, l) = 0.0;
        } else {
            for (int i = 0; i < n; ++i)
                U(i, l) = 0.0;
            U(l, l) = 1.0;
        }
    }

    // Right vectors.
    for (int l = p - 1; l >= 0; --l) {
        // The row reflectors are expanded the same way. The reflector of step l acts on rows l + 1
        // on, so column l itself ends as a unit column.
        if (l < nrt && e[l] != 0.0) {
            for (int j = l + 1; j < p; ++j) {
                double t = 0.0;
                for (int i = l + 1; i < p; ++i)
                    t += V(i, l) * V(i, j);
                t = -t / V(l + 1, l);
                for (int i = l + 1; i < p; ++i)
                    V(i, j) += t * V(i, l);
            }
        }
        for (int i = 0; i < p; ++i)
            V(i, l) = 0.0;
        V(l, l) = 1.0;
    }

    // Plane rotation of columns c1 and c2 through any accessor: (x, y) becomes (cs x + sn y, cs y
    // - sn x).
    auto rotateColumns = [](auto mat, int rows, int c1, int c2, double cs, double sn) {
        for (int i = 0; i < rows; ++i) {
            double x = mat(i, c1), y = mat(i, c2);
            mat(i, c1) = cs * x + sn * y;
            mat(i, c2) = cs * y - sn * x;
        }
    };

    // QR sweeps on the bidiagonal matrix; m counts the values not yet converged.
    const int maxSweeps = 60;
    // The sweep budget is per singular value: it is reset each time a value converges, and only QR
    // sweeps spend it.
    int sweepsLeft = maxSweeps;
    int mm = m;
    int result = 1;
    while (m > 0) {
        if (sweepsLeft == 0) {
            result = -1;
            break;
        }
        // l: start of the active block (e[l - 1] negligible or l = 0).
        int l;
        // A superdiagonal entry counts as zero when it is at most tol times the sum of its two
        // neighbouring diagonal entries; if none qualifies, l ends at -1.
        for (l = m - 2; l >= 0; --l) {
            if (fabs(e[l]) <= tol * (fabs(s[l]) + fabs(s[l + 1]))) {
                e[l] = 0.0;
                break;
            }
        }
        int kase;
        // When e[m - 2] is negligible, s[m - 1] is finished (case 4). With m = 1, l starts at -1 =
        // m - 2, so a single value converges at once.
        if (l == m - 2) {
            kase = 4;
        } else {
            int ls;
            // Otherwise the block is searched for a negligible diagonal entry. Finding none means
            // a QR sweep (case 3); finding the last entry means case 1; finding an inner entry
            // splits the block at ls (case 2).
            for (ls = m - 1; ls > l; --ls) {
                double test = 0.0;
                if (ls != m - 1)
                    test += fabs(e[ls]);
                if (ls != l + 1)
                    test += fabs(e[ls - 1]);
                if (fabs(s[ls]) <= tol * test) {
                    s[ls] = 0.0;
                    break;
                }
            }
            if (ls == l) {
                kase = 3;
            } else if (ls == m - 1) {
                kase = 1;
            } else {
                kase = 2;
                l = ls;
            }
        }
        // l moves to the first index of the active block.
        ++l;

        switch (kase) {
        case 1: {  // s[m - 1] negligible: chase e[m - 2] out from the right
            double f = e[m - 2];
            e[m - 2] = 0.0;
            // Rotations from the bottom up carry the bulge f towards l and touch only the right
            // vectors.
            for (int k = m - 2; k >= l; --k) {
                double cs, sn;
                planeRotation(s[k], f, cs, sn);
                if (k != l) {
                    f = -sn * e[k - 1];
                    e[k - 1] = cs * e[k - 1];
                }
                rotateColumns(V, p, k, m - 1, cs, sn);
            }
            break;
        }
        case 2: {  // s[l - 1] negligible: split the block
            double f = e[l - 1];
            e[l - 1] = 0.0;
            // Rotations from l down the block carry f along the row and touch only the left
            // vectors.
            for (int k = l; k < m; ++k) {
                double cs, sn;
                planeRotation(s[k], f, cs, sn);
                f = -sn * e[k];
                e[k] = cs * e[k];
                rotateColumns(U, n, k, l - 1, cs, sn);
            }
            break;
        }
        case 3: {  // one implicit-shift QR sweep
            // The five entries used for the shift are divided by the largest of them, so the
            // squares formed next stay within range.
            double big = fabs(s[m - 1]);
            const double others[4] = {fabs(s[m - 2]), fabs(e[m - 2]), fabs(s[l]), fabs(e[l])};
            for (double o : others)
                if (o > big)
                    big = o;
            double sm = s[m - 1] / big, smm1 = s[m - 2] / big, emm1 = e[m - 2] / big;
            double sl = s[l] / big, el = e[l] / big;
            // b and c come from the trailing 2 x 2 block. The root is taken as c / (b + sqrt(b^2 +
            // c)), with the square root signed like b, which avoids subtracting nearly equal
            // numbers.
            double b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2.0;
            double c = (sm * emm1) * (sm * emm1);
            double shift = 0.0;
            if (b != 0.0 || c != 0.0) {
                shift = sqrt(b * b + c);
                if (b < 0.0)
                    shift = -shift;
                shift = c / (b + shift);
            }
            // f and g determine the first rotation of the sweep; the loop then chases the
            // resulting bulge down the block.
            double f = (sl + sm) * (sl - sm) + shift;
            double g = sl * el;
            for (int k = l; k < m - 1; ++k) {
                double cs, sn;
                planeRotation(f, g, cs, sn);
                if (k != l)
                    e[k - 1] = f;
                f = cs * s[k] + sn * e[k];
                e[k] = cs * e[k] - sn * s[k];
                g = sn * s[k + 1];
                s[k + 1] = cs * s[k + 1];
                // Each step rotates on the right (columns k and k + 1 of V), then on the left to
                // remove the entry below the diagonal. U has only n columns, so its rotation is
                // skipped when k + 1 reaches n.
                rotateColumns(V, p, k, k + 1, cs, sn);
                planeRotation(f, g, cs, sn);
                s[k] = f;
                f = cs * e[k] + sn * s[k + 1];
                s[k + 1] = -sn * e[k] + cs * s[k + 1];
                g = sn * e[k + 1];
                e[k + 1] = cs * e[k + 1];
                if (k + 1 < n)
                    rotateColumns(U, n, k, k + 1, cs, sn);
            }
            e[m - 2] = f;
            --sweepsLeft;
            break;
        }
        default: {  // s[l] converged: make it non-negative and move it into order
            // A negative value is made positive by negating its right vector, which leaves the
            // product U S V^T unchanged.
            if (s[l] < 0.0) {
                s[l] = -s[l];
                for (int i = 0; i < p; ++i)
                    V(i, l) = -V(i, l);
            }
            // Bubbles the value into descending order among the mm values, moving the vector
            // columns that exist with it (V has p columns, U has n).
            while (l + 1 < mm && s[l] < s[l + 1]) {
                swapValues(s[l], s[l + 1]);
                if (l + 1 < p)
                    for (int i = 0; i < p; ++i)
                        swapValues(V(i, l), V(i, l + 1));
                if (l + 1 < n)
                    for (int i = 0; i < n; ++i)
                        swapValues(U(i, l), U(i, l + 1));
                ++l;
            }
            sweepsLeft = maxSweeps;
            --m;
            break;
        }
        }
    }

    // Singular values on the diagonal, what remains of the superdiagonal beside it.
    int mn = n < p ? n : p;
    // X receives the singular values on its diagonal. A result of -1 means the value at index m -
    // 1 did not converge within 60 sweeps, and the values below it were left unprocessed.
    for (int i = 0; i < mn; ++i) {
        X(i, i) = s[i];
        if (i + 1 < p)
            X(i, i + 1) = e[i];
    }
    // V holds V transposed: row j is the j-th right singular vector.
    for (int i = 0; i < p; ++i)
        for (int j = i + 1; j < p; ++j)
            swapValues(V(i, j), V(j, i));
    return result;
}

int MathToolkit::jacobi(int n, double* a, double* d, double* v)
{
    if (n <= 0)
        return 1;
    // v starts as the identity and collects every rotation, so its columns end as the
    // eigenvectors.
    identity(v, n, n);
    // b holds the diagonal at the start of each sweep and z the changes made during it. Adding
    // them once per sweep, rather than after every rotation, keeps rounding from building up in d.
    Scratch<double, 32> scratch(2 * n);
    double* b = scratch.get();
    // Without scratch memory, d receives the diagonal, v stays the identity and the result is 1.
    if (!b) {
        printf("jacobi: out of memory for order %d\n", n);
        for (int i = 0; i < n; ++i)
            d[i] = a[i * n + i];
        return 1;
    }
    double* z = b + n;
    auto A = [a, n](int i, int j) -> double& { return a[i * n + j]; };
    // Rotates the pair (g, h) by the angle whose sine is s, in the form g - s (h + g tau) with tau
    // = s / (1 + c). This equals c g - s h with less rounding.
    auto rotate = [](double& g, double& h, double s, double tau) {
        double gg = g, hh = h;
        g = gg - s * (hh + gg * tau);
        h = hh + s * (gg - hh * tau);
    };
    for (int i = 0; i < n; ++i) {
        b[i] = d[i] = A(i, i);
        z[i] = 0.0;
    }
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0.0;
        // Only the strict upper triangle is used, and its sum decides convergence. The lower
        // triangle is never read or written, and the diagonal of a never changes; d carries the
        // eigenvalues.
        for (int i = 0; i < n - 1; ++i)
            for (int j = i + 1; j < n; ++j)
                sm += fabs(A(i, j));
        if (sm == 0.0)
            return 1;
        // During the first three sweeps, only entries above 0.2 sm / n^2 are rotated; after that,
        // every nonzero entry is.
        double threshold = sweep < 4 ? 0.2 * sm / ((double)n * n) : 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) {
                double g = 100.0 * fabs(A(p, q));
                // After four sweeps, an entry too small to change either diagonal value, even when
                // multiplied by 100, is set to zero without a rotation.
                if (sweep > 4 && fabs(d[p]) + g == fabs(d[p]) && fabs(d[q]) + g == fabs(d[q])) {
                    A(p, q) = 0.0;
                } else if (fabs(A(p, q)) > threshold) {
                    double h = d[q] - d[p];
                    double t;
                    // t is the tangent of the rotation angle. It is a(p, q) / h when h dwarfs the
                    // entry; otherwise it is the smaller root of t^2 + 2 theta t - 1 = 0 with
                    // theta = h / (2 a(p, q)).
                    if (fabs(h) + g == fabs(h)) {
                        t = A(p, q) / h;
                    } else {
                        double theta = 0.5 * h / A(p, q);
                        t = 1.0 / (fabs(theta) + sqrt(1.0 + theta * theta));
                        if (theta < 0.0)
                            t = -t;
                    }
                    double c = 1.0 / sqrt(1.0 + t * t), s = t * c, tau = s / (1.0 + c);
                    h = t * A(p, q);
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    A(p, q) = 0.0;
                    // Depending on where r lies, the three ranges reach the pairs (r, p) and (r,
                    // q) only through upper-triangle elements.
                    for (int r = 0; r < p; ++r)
                        rotate(A(r, p), A(r, q), s, tau);
                    for (int r = p + 1; r < q; ++r)
                        rotate(A(p, r), A(r, q), s, tau);
                    for (int r = q + 1; r < n; ++r)
                        rotate(A(p, r), A(q, r), s, tau);
                    for (int r = 0; r < n; ++r)
                        rotate(v[r * n + p], v[r * n + q], s, tau);
                }
            }
        // d is rebuilt from b plus the changes of this sweep.
        for (int i = 0; i < n; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0;
        }
    }
    // Reached after 50 sweeps; the result is still 1.
    return 1;
}

int MathToolkit::jacobiMax(double* a, int n, double* v, double eps, int maxIter)
{
    if (n <= 0)
        return 1;
    // Classical Jacobi: each step rotates away the largest lower-triangle element and updates the
    // full symmetric matrix. The eigenvalues end on the diagonal of a and the eigenvectors in the
    // columns of v.
    identity(v, n, n);
    auto A = [a, n](int i, int j) -> double& { return a[i * n + j]; };
    int step = 1;
    for (;;) {
        double best = 0.0;
        // p > q always holds. The defaults survive only when no nonzero element is found, and that
        // case returns before they are used.
        int p = 1, q = 0;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (fabs(A(i, j)) > best) {
                    best = fabs(A(i, j));
                    p = i;
                    q = j;
                }
        // An exactly diagonal matrix has nothing to rotate, whatever eps.
        if (best < eps || best == 0.0)
            return 1;
        // The step count is checked only when a rotation is still needed, so at most maxIter
        // rotations run and a matrix that has not converged gives -1.
        if (step > maxIter)
            return -1;
        ++step;
        // omega is the sine of twice the angle, signed by y. sn and cn are the sine and cosine of
        // the angle itself, from the half-angle formula. 1 - omega^2 is clamped at zero in case
        // rounding makes it negative.
        double x = -A(p, q), y = (A(q, q) - A(p, p)) / 2.0;
        double omega = x / sqrt(x * x + y * y);
        if (y < 0.0)
            omega = -omega;
        double rest = 1.0 - omega * omega;
        double sn = omega / sqrt(2.0 * (1.0 + sqrt(rest > 0.0 ? rest : 0.0)));
        double cn = sqrt(1.0 - sn * sn);
        double app = A(p, p), aqq = A(q, q), apq = A(p, q);
        // The new diagonal entries are computed from the old ones, and the pair (p, q) is set to
        // zero on both sides directly rather than computed.
        A(p, p) = app * cn * cn + aqq * sn * sn + apq * omega;
        A(q, q) = app * sn * sn + aqq * cn * cn - apq * omega;
        A(p, q) = 0.0;
        A(q, p) = 0.0;
        // Rows p and q, then columns p and q, are rotated for all other indices; storing both
        // triangles keeps a symmetric.
        for (int j = 0; j < n; ++j) {
            if (j == p || j == q)
                continue;
            double f = A(p, j);
            A(p, j) = f * cn + A(q, j) * sn;
            A(q, j) = -f * sn + A(q, j) * cn;
        }
        for (int j = 0; j < n; ++j) {
            if (j == p || j == q)
                continue;
            double f = A(j, p);
            A(j, p) = f * cn + A(j, q) * sn;
            A(j, q) = -f * sn + A(j, q) * cn;
        }
        // v accumulates the rotation in its columns p and q.
        for (int j = 0; j < n; ++j) {
            double f = v[j * n + p];
            v[j * n + p] = f * cn + v[j * n + q] * sn;
            v[j * n + q] = -f * sn + v[j * n + q] * cn;
        }
    }
}

namespace {

// I_0 from two polynomial fits: in (x / 3.75)^2 below |x| = 3.75, and above that as e^|x| /
// sqrt|x| times a polynomial in 3.75 / |x|. The result is even in x.
double besselI0(double x)
{
    double t = fabs(x);
    if (t < 3.75) {
        double y = (x / 3.75) * (x / 3.75);
        return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 +
                     y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
    }
    double y = 3.75 / t;
    return (exp(t) / sqrt(t)) *
           (0.39894228 + y * (0.01328592 + y * (0.00225319 + y * (-0.00157565 +
            y * (0.00916281 + y * (-0.02057706 + y * (0.02635537 +
            y * (-0.01647633 + y * 0.00392377))))))));
}

// I_1 over the same two ranges, computed for |x| and then given the sign of x, since I_1 is odd.
double besselI1(double x)
{
    double t = fabs(x);
    double r;
    if (t < 3.75) {
        double y = (x / 3.75) * (x / 3.75);
        r = t * (0.5 + y * (0.87890594 + y * (0.51498869 + y * (0.15084934 +
                 y * (0.02658733 + y * (0.00301532 + y * 0.00032411))))));
    } else {
        double y = 3.75 / t;
        r = (exp(t) / sqrt(t)) *
            (0.39894228 + y * (-0.03988024 + y * (-0.00362018 + y * (0.00163801 +
             y * (-0.01031555 + y * (0.02282967 + y * (-0.02895312 +
             y * (0.01787654 - y * 0.00420059))))))));
    }
    return x < 0.0 ? -r : r;
}

}  // namespace

double MathToolkit::besselI(int n, double x)
{
    // A negative order is folded to its absolute value, since I_(-n) = I_n for integer n.
    if (n < 0)
        n = -n;
    if (n == 0)
        return besselI0(x);
    if (n == 1)
        return besselI1(x);
    // For orders 2 and up, I_n(0) = 0; returning here also keeps 2 / t finite.
    if (x == 0.0)
        return 0.0;
    double t = fabs(x);
    double tox = 2.0 / t;
    double b = 1.0, bp = 0.0, r = 0.0;
    // Uses the downward recurrence I(j-1) = (2 j / x) I(j) + I(j+1), starting from an arbitrary
    // value at an order m well above n. The values come out proportional to the true ones and are
    // normalised by I_0 at the end. For example, n = 2 gives m = 2 (2 + 8) = 20.
    int m = 2 * (n + (int)sqrt(40.0 * n));
    for (int j = m; j > 0; --j) {
        double bm = j * tox * b + bp;
        bp = b;
        b = bm;
        // Values above 1e10 are scaled down together with the saved r, so the ratios stay correct
        // and nothing overflows.
        if (fabs(b) > 1e10) {
            r *= 1e-10;
            b *= 1e-10;
            bp *= 1e-10;
        }
        // After the shift bp holds order j, so at j == n it is the unnormalised I_n.
        if (j == n)
            r = bp;
    }
    // At the end b is the unnormalised I_0, so I_0(x) / b scales the result to its true value. The
    // sign follows I_n(-x) = (-1)^n I_n(x).
    r *= besselI0(x) / b;
    return (x < 0.0 && (n & 1)) ? -r : r;
}
