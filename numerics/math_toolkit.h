// Geometry and numerics toolkit: vectors, rotations, dense matrices, atom placement and small
// numeric utilities shared by the whole program.
#ifndef QUORIN_NUMERICS_MATH_TOOLKIT_H
#define QUORIN_NUMERICS_MATH_TOOLKIT_H

#include <cstdint>

// A point or direction; positions are in Angstrom.
struct Vec3 {
    double x;
    double y;
    double z;
};

// A 3 x 3 matrix of nine doubles in row order: element (r, c) is entry 3r + c.
// Operations take the address of the caller's nine doubles.
typedef double Mat3[9];

// Stateless toolkit: create one as a local object and call its operations. Results depend on
// the arguments alone (the random operations also on the generator state).
// Dense matrices are flat row-major arrays: element (i, j) of an r x c matrix at i*c + j. No
// operation allocates a result; outputs must not overlap inputs unless said to work in place.
class MathToolkit {
public:
    virtual ~MathToolkit() {}

    // --- Vectors: every Vec3 by value, arguments never changed ---
    Vec3 makeVec(double x, double y, double z);
    Vec3 copyVec(Vec3 v);
    Vec3 sum(Vec3 a, Vec3 b);
    Vec3 diff(Vec3 a, Vec3 b);                 // a - b
    Vec3 scale(Vec3 v, double s);
    Vec3 addScalar(Vec3 v, double s);          // s added to each component
    double dot(Vec3 a, Vec3 b);
    Vec3 cross(Vec3 a, Vec3 b);
    double norm(Vec3 v);
    double normSquared(Vec3 v);
    Vec3 unit(Vec3 v);                         // zero vector when norm < 1e-40
    double distance(Vec3 a, Vec3 b);
    int maxAxis(Vec3 v);                       // index of the largest |component|, lower wins ties

    // --- Angles: radians, except dihedrals in degrees [0, 360) ---
    double angle(Vec3 a, Vec3 b);              // [0, pi]; 0 when either length < 1e-7
    bool sameDirection(Vec3 a, Vec3 b);
    double dihedral(Vec3 a, Vec3 b, Vec3 c, Vec3 d);   // 180 when three points are collinear
    float dihedralF(float ax, float ay, float az, float bx, float by, float bz,
                    float cx, float cy, float cz, float dx, float dy, float dz);

    // --- Rotations; quaternions are four doubles w, x, y, z (scalar first) ---
    Vec3 matVec3(const Mat3 m, Vec3 v);        // m * v
    Vec3 applyMat3(Vec3 v, const Mat3 m);      // m * v
    void rotationZ(double angle, Mat3 m);
    void dir2mat(Vec3 v, Mat3 m);              // m turns the z axis onto v
    void quat2mat(const double* q, Mat3 m);    // q not normalised
    void dirToDir(Vec3 a, Vec3 b, Mat3 m);     // m turns direction a onto direction b
    void circlePoints(Vec3 center, Vec3 axis, Vec3 start, int n, double radius, Vec3* out);
    void quatRightMatrix(const double* v, double* m4);   // m4 * p = p (x) (0, v), 4 x 4
    void quatLeftMatrix(const double* v, double* m4);    // m4 * p = (0, v) (x) p, 4 x 4

    // --- Random geometry (draws on the toolkit's generators) ---
    Vec3 randomConeDirection(double theta);
    Vec3 randomPoint(double radius);
    void randomPermutation(int* a, int n);

    // --- Atom placement from internal coordinates (angles in radians) ---
    // Places D from A, B, C, the torsion A-B-C-D, the bond length C-D and the angle B-C-D.
    // False (D left on C) when the frame is degenerate.
    bool tor2pos22(float ax, float ay, float az, float bx, float by, float bz,
                   float cx, float cy, float cz, float torsion, float bondLength,
                   float bondAngle, float& x, float& y, float& z);
    bool tor2pos2(float ax, float ay, float az, float bx, float by, float bz,
                  float cx, float cy, float cz, float torsion, float bondLength,
                  float bondAngle, float& x, float& y, float& z);
    // Distance of x from the line p0-p1; foot of the perpendicular and its signed position.
    double projectOnLine(Vec3 p0, Vec3 p1, Vec3 x, Vec3& foot, double& along);
    // Closest points of the lines through two segments; region code 0 ... 22.
    int segmentClosestPoints(Vec3 p1, Vec3 p2, Vec3 q1, Vec3 q2, Vec3& x1, Vec3& x2,
                             double& dist);

    // --- Dense matrices ---
    void matMul(const double* a, const double* b, int n, int m, int p, double* c);  // c = a*b
    void transpose(const double* a, int n, int m, double* b);
    void identity(double* a, int n, int m);
    void zeroMatrix(double* a, int n, int m);
    void copyMatrix(const double* a, int n, int m, double* b);
    void addMatrix(const double* a, const double* b, int n, int m, double* c);
    void subMatrix(const double* a, const double* b, int n, int m, double* c);
    void negMatrix(const double* a, int n, int m, double* b);
    void scaleMatrix(double s, double* a, int n, int m);                // in place
    double det(double* a, int n);                                       // a destroyed
    bool inverse(double* a, int n);                 // in place; false (and a message) if singular
    // Row-pointer variants: arrays of row pointers.
    bool inverseRows(double** a, int n);
    void matVecRows(const double* const* a, const double* x, int n, int m, double* y);
    void matMulRows(const double* const* a, const double* const* b, int n, int m, int p,
                    double* const* c);
    // a (n x p) becomes its singular values; u (n x n) left vectors as columns, v (p x p) holds
    // V transposed; w >= max(n, p). 1 converged, -1 iteration limit.
    int svd(double* a, int n, int p, double* u, double* v, double tol, int w);
    // Symmetric eigen-decomposition: d eigenvalues (unsorted), columns of v eigenvectors.
    int jacobi(int n, double* a, double* d, double* v);
    int jacobiMax(double* a, int n, double* v, double eps, int maxIter);
    double besselI(int n, double x);                // modified Bessel function I_n

    // --- Gaussian weights ---
    double gauss(double x, double sigma, double mu);
    double gaussScaled(double x, double a, double sigma, double mu);
    double gaussDensity(double x, double sigma, double mu);
    double gaussTable(double x, double sigma, double mu);   // exp from the constant table

    // --- Colour ramps: v in [0, 1] to r, g, b in [0, 1] ---
    void rampColor(float v, float& r, float& g, float& b);   // blue, cyan, green, yellow, red
    void rampColor3(float v, float& r, float& g, float& b);
    void jetColor(float v, float& r, float& g, float& b);

    // --- Name lookups ---
    int letterIndex(char c);                   // residue code of a one-letter code
    int residueIndex(const char* name);        // residue code of the first three characters
    int atomIndex(const char* name);           // 0 ... 35, or 37 when not a protein atom name

    // --- Partial sort: values ascending, idx moved along with its value ---
    void partialSort(double* values, int n, int* idx, int k);
    void quickSort(double* values, int n, int* idx);
    void cocktailSort(double* values, int n, int* idx);
    void partition(double* values, int n, int& position, int* idx);
    void insertionSelect(double* values, int n, int* idx, int k);
    int insertPosition(const double* values, int lo, int hi, double a);
};

// --- Byte order ---
uint32_t swap32(uint32_t v);
uint16_t swap16(uint16_t v);
float bitsToFloat(uint32_t bits);

#endif
