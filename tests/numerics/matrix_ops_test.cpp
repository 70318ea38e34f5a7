#include "numerics/math_toolkit.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Matrix = std::vector<double>;

class MatrixOpsTest : public ::testing::Test {
protected:
    MathToolkit tk;
    // The fixed seed makes every random matrix, and so every failure, reproducible.
    std::mt19937 rng{987654321u};

    // Returns n·m entries in row-major order, drawn uniformly from [lo, hi).
    Matrix randomMatrix(int n, int m, double lo = -5.0, double hi = 5.0)
    {
        std::uniform_real_distribution<double> dist(lo, hi);
        Matrix a(n * m);
        for (double& x : a)
            x = dist(rng);
        return a;
    }
    // Mirrors the upper triangle into the lower one, so the result is exactly symmetric.
    Matrix randomSymmetric(int n)
    {
        Matrix a = randomMatrix(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                a[i * n + j] = a[j * n + i];
        return a;
    }
    Matrix multiply(const Matrix& a, const Matrix& b, int n, int m, int p)
    {
        Matrix c(n * p);
        tk.matMul(a.data(), b.data(), n, m, p, c.data());
        return c;
    }
    Matrix transposed(const Matrix& a, int n, int m)
    {
        Matrix b(n * m);
        tk.transpose(a.data(), n, m, b.data());
        return b;
    }
    void expectIdentity(const Matrix& a, int n, double tol, const std::string& what)
    {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(a[i * n + j], i == j ? 1.0 : 0.0, tol) << what << " at " << i << "," << j;
    }
    void expectMatrixNear(const Matrix& a, const Matrix& b, double tol, const std::string& what)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], tol) << what << " entry " << i;
    }
    // The pointers aim into a's buffer, so writes through them change a. They stay valid only
    // while a is not resized.
    static std::vector<double*> rows(Matrix& a, int n, int m)
    {
        std::vector<double*> r(n);
        for (int i = 0; i < n; ++i)
            r[i] = a.data() + i * m;
        return r;
    }
};

// Determinant by cofactor expansion along the first row: the reference for small orders.
double laplaceDet(const Matrix& a, int n)
{
    // The recursion removes row 0 and column c, alternating the sign +, −, +. The cost grows as
    // n!, which is why it is used only up to order 6.
    if (n == 1)
        return a[0];
    double total = 0.0;
    for (int c = 0; c < n; ++c) {
        Matrix minor;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (j != c)
                    minor.push_back(a[i * n + j]);
        total += (c % 2 ? -1.0 : 1.0) * a[c] * laplaceDet(minor, n - 1);
    }
    return total;
}

TEST_F(MatrixOpsTest, ProductsTransposeAndFills)
{
    const Matrix a = {1, 2, 3, 4, 5, 6};         // 2 x 3
    const Matrix b = {7, 8, 9, 10, 11, 12};      // 3 x 2
    // Entry (0, 0) is 1·7 + 2·9 + 3·11 = 58.
    expectMatrixNear(multiply(a, b, 2, 3, 2), {58, 64, 139, 154}, 0, "matMul");
    expectMatrixNear(transposed(a, 2, 3), {1, 4, 2, 5, 3, 6}, 0, "transpose");

    Matrix id(6, 7.0);
    // On a non-square 2 × 3 matrix, identity puts ones on the leading diagonal and zeros on every
    // other entry, including over the 7.0 fill.
    tk.identity(id.data(), 2, 3);
    expectMatrixNear(id, {1, 0, 0, 0, 1, 0}, 0, "identity");
    Matrix z(6, 7.0);
    tk.zeroMatrix(z.data(), 2, 3);
    expectMatrixNear(z, Matrix(6, 0.0), 0, "zero");
    Matrix c(6);
    tk.copyMatrix(a.data(), 2, 3, c.data());
    expectMatrixNear(c, a, 0, "copy");
    tk.addMatrix(a.data(), a.data(), 2, 3, c.data());
    expectMatrixNear(c, {2, 4, 6, 8, 10, 12}, 0, "add");
    // The output is also the first input here, so subMatrix must work correctly in place: (2a) − a
    // = a.
    tk.subMatrix(c.data(), a.data(), 2, 3, c.data());
    expectMatrixNear(c, a, 0, "sub");
    tk.negMatrix(a.data(), 2, 3, c.data());
    expectMatrixNear(c, {-1, -2, -3, -4, -5, -6}, 0, "neg");
    // Scaling works in place on its single matrix argument.
    tk.scaleMatrix(0.5, c.data(), 2, 3);
    expectMatrixNear(c, {-0.5, -1, -1.5, -2, -2.5, -3}, 0, "scale");
}

TEST_F(MatrixOpsTest, RowPointerVariantsAgreeWithFlatOnes)
{
    Matrix a = randomMatrix(4, 3), b = randomMatrix(3, 5), x = randomMatrix(3, 1);
    Matrix c(20), y(4);
    // Each row-pointer view shares its flat matrix's buffer, so results written through rc land in
    // c and can be compared directly.
    std::vector<double*> ra = rows(a, 4, 3), rb = rows(b, 3, 5), rc = rows(c, 4, 5);
    tk.matMulRows(ra.data(), rb.data(), 4, 3, 5, rc.data());
    expectMatrixNear(c, multiply(a, b, 4, 3, 5), 0, "matMulRows");
    tk.matVecRows(ra.data(), x.data(), 4, 3, y.data());
    expectMatrixNear(y, multiply(a, x, 4, 3, 1), 0, "matVecRows");
}

// Worked values: "row exchange" expands along row 0 to 2·(3·5 − 1·0) = 30. "Upper triangular" is
// the diagonal product 2·3·(−0.5) = −3.
TEST_F(MatrixOpsTest, DeterminantTable)
{
    struct Case {
        const char* name;
        Matrix a;
        int n;
        double want;
    } cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 1.0},
        {"two equal rows", {1, 2, 3, 4, 5, 6, 1, 2, 3}, 3, 0.0},
        {"column exchange", {0, 1, 1, 0}, 2, -1.0},
        {"row exchange", {0, 0, 2, 3, 1, 0, 0, 5, 0}, 3, 30.0},
        {"1 x 1", {-4.5}, 1, -4.5},
        {"rank one", {1, 2, 2, 4}, 2, 0.0},
        {"upper triangular", {2, 9, -7, 0, 3, 4, 0, 0, -0.5}, 3, -3.0},
    };
    for (Case& c : cases) {
        Matrix a = c.a;
        EXPECT_NEAR(tk.det(a.data(), c.n), c.want, 1e-12) << c.name;
    }
}

TEST_F(MatrixOpsTest, DeterminantMatchesCofactorExpansion)
{
    for (int n = 1; n <= 6; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            Matrix a = randomMatrix(n, n);
            double want = laplaceDet(a, n);
            // Relative tolerance 1e-9·(1 + |det|), since random orders up to 6 give determinants
            // in the thousands.
            EXPECT_NEAR(tk.det(a.data(), n), want, 1e-9 * (1.0 + fabs(want))) << "order " << n;
        }
}

TEST_F(MatrixOpsTest, InverseWorkedExampleAndSingularCase)
{
    // The determinant is 4·6 − 7·2 = 10. The inverse is [[6, −7], [−2, 4]] / 10, written back into
    // a in place.
    Matrix a = {4, 7, 2, 6};
    EXPECT_TRUE(tk.inverse(a.data(), 2));
    expectMatrixNear(a, {0.6, -0.7, -0.2, 0.4}, 1e-15, "inverse");

    // Rank one, determinant 0: inverse prints the message and returns false.
    Matrix s = {1, 2, 2, 4};
    testsupport::StdoutCapture out;
    EXPECT_FALSE(tk.inverse(s.data(), 2));
    EXPECT_EQ(out.finish(), "err**not inv\n");

    // The row-pointer variant reports a zero matrix the same way.
    Matrix z(9, 0.0);
    std::vector<double*> rz = rows(z, 3, 3);
    testsupport::StdoutCapture out2;
    EXPECT_FALSE(tk.inverseRows(rz.data(), 3));
    EXPECT_EQ(out2.finish(), "err**not inv\n");
}

TEST_F(MatrixOpsTest, InverseTimesMatrixIsIdentity)
{
    for (int n = 1; n <= 8; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            Matrix a = randomMatrix(n, n);
            // Zero diagonals force the solver to exchange rows and columns to find a nonzero
            // pivot.
            if (trial == 0)  // zeros on the diagonal force row and column exchanges
                for (int i = 0; i < n; ++i)
                    a[i * n + i] = 0.0;
            Matrix inv = a;
            Matrix copy = a;
            // Near-singular draws are skipped, because their inverses would fail the 1e-9 identity
            // check. The determinant is taken on a separate copy.
            if (fabs(tk.det(copy.data(), n)) < 1e-6)
                continue;
            ASSERT_TRUE(tk.inverse(inv.data(), n));
            expectIdentity(multiply(inv, a, n, n, n), n, 1e-9, "inv * A order " + std::to_string(n));
            expectIdentity(multiply(a, inv, n, n, n), n, 1e-9, "A * inv order " + std::to_string(n));

            // The row-pointer inverse must agree with the flat one to 1e-12.
            Matrix invRows = a;
            std::vector<double*> r = rows(invRows, n, n);
            ASSERT_TRUE(tk.inverseRows(r.data(), n));
            expectMatrixNear(invRows, inv, 1e-12, "inverseRows");
        }
    // Larger orders take their scratch space from the heap.
    const int n = 40;
    Matrix a = randomMatrix(n, n);
    Matrix inv = a;
    ASSERT_TRUE(tk.inverse(inv.data(), n));
    expectIdentity(multiply(inv, a, n, n, n), n, 1e-8, "order 40");
}

// Checks a decomposition of the n x p matrix `input`: U orthogonal, V (stored transposed)
// orthogonal, singular values non-negative and descending, U * A * V equal to the input.
void checkSvd(MathToolkit& tk, const Matrix& input, int n, int p, const char* what)
{
    // svd overwrites a with the singular values on its diagonal. u is n × n and v is p × p. The
    // tolerance is 1e-15, and the work size w is the larger dimension.
    Matrix a = input, u(n * n, 0.0), v(p * p, 0.0);
    int w = n > p ? n : p;
    ASSERT_EQ(tk.svd(a.data(), n, p, u.data(), v.data(), 1e-15, w), 1) << what;
    // The singular values must be non-negative and non-increasing down the diagonal, and every
    // off-diagonal entry exactly zero.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) {
            if (i == j) {
                EXPECT_GE(a[i * p + j], 0.0) << what;
                if (i > 0) {
                    EXPECT_GE(a[(i - 1) * p + j - 1], a[i * p + j]) << what;
                }
            } else {
                EXPECT_EQ(a[i * p + j], 0.0) << what << " off-diagonal " << i << "," << j;
            }
        }
    // Mᵀ·M equals the identity exactly when M is orthogonal.
    auto gram = [&tk](const Matrix& m, int k) {
        Matrix t(k * k), g(k * k);
        tk.transpose(m.data(), k, k, t.data());
        tk.matMul(t.data(), m.data(), k, k, k, g.data());
        return g;
    };
    Matrix gu = gram(u, n), gv = gram(v, p);
    // In flat k × k indexing the diagonal entries fall at multiples of k + 1, since r·k + r = r(k
    // + 1).
    for (int i = 0; i < n * n; ++i)
        EXPECT_NEAR(gu[i], i % (n + 1) == 0 ? 1.0 : 0.0, 1e-12) << what << " U";
    for (int i = 0; i < p * p; ++i)
        EXPECT_NEAR(gv[i], i % (p + 1) == 0 ? 1.0 : 0.0, 1e-12) << what << " V";
    // Rebuilding the input as U·Σ·V checks that the decomposition reproduces it.
    Matrix ua(n * p), rebuilt(n * p);
    tk.matMul(u.data(), a.data(), n, n, p, ua.data());
    tk.matMul(ua.data(), v.data(), n, p, p, rebuilt.data());
    for (int i = 0; i < n * p; ++i)
        EXPECT_NEAR(rebuilt[i], input[i], 1e-11) << what << " rebuilt entry " << i;
}

TEST_F(MatrixOpsTest, SvdWorkedExamples)
{
    // diag(1, 3, 2) comes back sorted as 3, 2, 1. The reordering is carried by U and V, which must
    // therefore be signed permutations.
    Matrix a = {1, 0, 0, 0, 3, 0, 0, 0, 2}, u(9), v(9);
    ASSERT_EQ(tk.svd(a.data(), 3, 3, u.data(), v.data(), 1e-15, 4), 1);
    expectMatrixNear(a, {3, 0, 0, 0, 2, 0, 0, 0, 1}, 0, "diag(1, 3, 2)");
    for (int i = 0; i < 9; ++i) {  // signed permutation matrices
        EXPECT_TRUE(u[i] == 0.0 || fabs(u[i]) == 1.0) << u[i];
        EXPECT_TRUE(v[i] == 0.0 || fabs(v[i]) == 1.0) << v[i];
    }
    checkSvd(tk, {1, 0, 0, 0, 3, 0, 0, 0, 2}, 3, 3, "diag(1, 3, 2)");

    Matrix b = {-2, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(tk.svd(b.data(), 3, 3, u.data(), v.data(), 1e-15, 4), 1);
    // The sign of −2 moves into U or V, leaving a singular value of exactly 2.
    EXPECT_EQ(b[0], 2.0);
    EXPECT_EQ(b[4], 1.0);
    EXPECT_EQ(b[8], 1.0);
    checkSvd(tk, {-2, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 3, "diag(-2, 1, 1)");

    // For the zero matrix every singular value is 0, and U and V must still be orthogonal.
    checkSvd(tk, Matrix(9, 0.0), 3, 3, "zero");
}

TEST_F(MatrixOpsTest, SvdRebuildsRandomMatricesOfEveryShape)
{
    // Tall, wide and square shapes, including a single row, a single column and 1 × 1.
    const int shapes[][2] = {{3, 3}, {4, 4}, {5, 3}, {3, 5}, {2, 4}, {4, 2},
                             {1, 3}, {3, 1}, {1, 1}, {6, 6}, {7, 4}, {4, 7},
                             {20, 17}, {17, 20}};  // the last two use heap scratch
    for (const auto& s : shapes)
        for (int trial = 0; trial < 20; ++trial) {
            int n = s[0], p = s[1];
            Matrix a = randomMatrix(n, p);
            std::string what = std::to_string(n) + "x" + std::to_string(p);
            checkSvd(tk, a, n, p, what.c_str());
        }
}

// Rank-deficient inputs give exactly repeated zero singular values, which checkSvd must see come
// out non-negative and ordered.
TEST_F(MatrixOpsTest, SvdOfRankDeficientAndRotationMatrices)
{
    for (int trial = 0; trial < 30; ++trial) {
        // Rank one: an outer product, as a superposition of collinear points gives.
        Matrix x = randomMatrix(3, 1), y = randomMatrix(1, 3);
        checkSvd(tk, multiply(x, y, 3, 1, 3), 3, 3, "rank one");
        // Rank two: two equal rows.
        Matrix a = randomMatrix(3, 3);
        for (int j = 0; j < 3; ++j)
            a[6 + j] = a[3 + j];
        checkSvd(tk, a, 3, 3, "rank two");
        // A rotation: all singular values 1.
        MathToolkit t;
        double r[9];
        // dir2mat builds a rotation from the first row of a, so every singular value is 1 and the
        // ordering check sees ties.
        t.dir2mat(Vec3{a[0], a[1], a[2]}, r);
        checkSvd(tk, Matrix(r, r + 9), 3, 3, "rotation");
    }
    // A covariance-like matrix with widely spread scales.
    checkSvd(tk, {1e6, 1, 0, 1, 1e-3, 0, 0, 0, 1e-9}, 3, 3, "spread");
}

// Either outcome is accepted. Whether svd converges or returns −1, it must leave only finite
// numbers in a.
TEST_F(MatrixOpsTest, SvdReportsTheIterationLimit)
{
    // With tol 0 no superdiagonal element of a general matrix ever counts as negligible.
    Matrix a = randomMatrix(3, 3), u(9), v(9);
    int r = tk.svd(a.data(), 3, 3, u.data(), v.data(), 0.0, 3);
    EXPECT_TRUE(r == 1 || r == -1);
    for (double x : a)
        EXPECT_TRUE(std::isfinite(x));
}

TEST_F(MatrixOpsTest, SvdAcceptsTooSmallWorkSize)
{
    Matrix a = randomMatrix(5, 4);
    Matrix copy = a, u(25), v(16);
    // The work size 1 is below max(5, 4), and svd still succeeds and gives a valid decomposition.
    EXPECT_EQ(tk.svd(copy.data(), 5, 4, u.data(), v.data(), 1e-15, 1), 1);
    checkSvd(tk, a, 5, 4, "w too small");
}

TEST_F(MatrixOpsTest, JacobiOfADiagonalMatrixReturnsAtOnce)
{
    Matrix a = {3, 0, 0, 0, 1, 0, 0, 0, 2}, d(3), v(9);
    // An already diagonal matrix needs no rotation: V stays exactly the identity, and the
    // eigenvalues come back in diagonal order 3, 1, 2, not sorted.
    EXPECT_EQ(tk.jacobi(3, a.data(), d.data(), v.data()), 1);
    expectMatrixNear(d, {3, 1, 2}, 0, "eigenvalues unsorted");
    expectIdentity(v, 3, 0, "V");
}

TEST_F(MatrixOpsTest, JacobiEigenpairsSatisfyAvEqualsLambdaV)
{
    for (int n = 2; n <= 8; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            Matrix a = randomSymmetric(n);
            if (trial == 0)  // repeated eigenvalues
                for (int i = 0; i < n * n; ++i)
                    a[i] = (i % (n + 1) == 0) ? 2.0 : 0.0;
            Matrix work = a, d(n), v(n * n);
            EXPECT_EQ(tk.jacobi(n, work.data(), d.data(), v.data()), 1);
            // jacobi leaves the lower triangle and the diagonal of its input unchanged, so only
            // the upper part is used as scratch.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j)
                    EXPECT_EQ(work[i * n + j], a[i * n + j]) << "lower triangle kept";
            // Column j of v is the eigenvector for d[j], so each entry of A·V must equal d[j]
            // times the matching entry of V.
            Matrix av = multiply(a, v, n, n, n);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(av[i * n + j], d[j] * v[i * n + j], 1e-10) << "order " << n;
            Matrix vt = transposed(v, n, n);
            expectIdentity(multiply(vt, v, n, n, n), n, 1e-12, "V orthogonal");
        }
    // An order whose scratch space comes from the heap.
    const int n = 24;
    Matrix a = randomSymmetric(n), work = a, d(n), v(n * n);
    EXPECT_EQ(tk.jacobi(n, work.data(), d.data(), v.data()), 1);
    Matrix av = multiply(a, v, n, n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(av[i * n + j], d[j] * v[i * n + j], 1e-9);
}

TEST_F(MatrixOpsTest, JacobiMaxEigenpairs)
{
    for (int n = 2; n <= 6; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            Matrix a = randomSymmetric(n);
            Matrix work = a, v(n * n);
            // jacobiMax leaves each eigenvalue on the diagonal of work, paired with column j of v.
            // It returns 1 on convergence.
            ASSERT_EQ(tk.jacobiMax(work.data(), n, v.data(), 1e-13, 1000), 1);
            Matrix av = multiply(a, v, n, n, n);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(av[i * n + j], work[j * n + j] * v[i * n + j], 1e-10);
        }
    // Too few steps allowed.
    Matrix a = randomSymmetric(5), v(25);
    // With only two steps allowed on a random order-5 matrix, jacobiMax stops and returns −1.
    EXPECT_EQ(tk.jacobiMax(a.data(), 5, v.data(), 1e-13, 2), -1);
    // An exactly diagonal matrix converges even with eps 0.
    Matrix d = {1, 0, 0, 2}, v2(4);
    // Its off-diagonal entries are already exactly zero, so even eps 0 counts as converged, and
    // the matrix is left as it was.
    EXPECT_EQ(tk.jacobiMax(d.data(), 2, v2.data(), 0.0, 10), 1);
    expectMatrixNear(d, {1, 0, 0, 2}, 0, "diagonal kept");
}

TEST_F(MatrixOpsTest, BesselI)
{
    // At x = 0 the order-0 function is 1 and every higher order is 0.
    EXPECT_NEAR(tk.besselI(0, 0), 1.0, 1e-15);
    EXPECT_EQ(tk.besselI(1, 0), 0.0);
    EXPECT_EQ(tk.besselI(2, 0), 0.0);
    struct Case {
        int n;
        double x;
        double want;
    } cases[] = {
        {0, 1.0, 1.2660658777520082}, {1, 1.0, 0.5651591039924850},
        {2, 1.0, 0.1357476697670383}, {0, 5.0, 27.239871823604442},
        {1, 5.0, 24.335642142450524}, {3, 2.0, 0.2127399592398527},
        {5, 10.0, 777.18828640325995}, {0, 3.75, 9.1189458608445},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tk.besselI(c.n, c.x), c.want, 2e-7 * c.want) << c.n << " " << c.x;
    // Odd orders are odd in x, and even orders are even in x.
    EXPECT_DOUBLE_EQ(tk.besselI(1, -1.0), -tk.besselI(1, 1.0));
    EXPECT_DOUBLE_EQ(tk.besselI(3, -2.0), -tk.besselI(3, 2.0));
    EXPECT_DOUBLE_EQ(tk.besselI(2, -2.0), tk.besselI(2, 2.0));
    // A negative order gives the same value as the matching positive order.
    EXPECT_DOUBLE_EQ(tk.besselI(-2, 1.7), tk.besselI(2, 1.7));
}

}  // namespace
