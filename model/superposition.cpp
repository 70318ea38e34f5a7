// Rigid-body geometry of a structure: least-squares superposition, RMSDs, periodic angle
// deviations, principal axes, ellipsoid depth and rotations about coordinate axes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/molecule.h"

namespace {

// R is row-major 3 x 3, and entries 0, 4 and 8 (k % 4 == 0) form its diagonal.
void identityTransform(double* R, double* t) {
    for (int k = 0; k < 9; ++k) R[k] = (k % 4 == 0) ? 1.0 : 0.0;
    t[0] = t[1] = t[2] = 0.0;
}

// RMSD between R*b + t and a, both component-major.
double transformedRmsd(const double* a, const double* b, int n, const double* R,
                       const double* t) {
    if (n < 1) return 0.0;
    // In component-major layout the x values sit at b[0 .. n - 1], the y values from b[n] and the
    // z values from b[2 n].
    const double* bx = b;
    const double* by = b + n;
    const double* bz = b + 2 * n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double x = R[0] * bx[i] + R[1] * by[i] + R[2] * bz[i] + t[0] - a[i];
        double y = R[3] * bx[i] + R[4] * by[i] + R[5] * bz[i] + t[1] - a[n + i];
        double z = R[6] * bx[i] + R[7] * by[i] + R[8] * bz[i] + t[2] - a[2 * n + i];
        sum += x * x + y * y + z * z;
    }
    return std::sqrt(sum / n);
}

// Float triples to a component-major double set.
void toComponentMajor(const float* p, int n, double* out) {
    // The float input is interleaved x, y, z per point, and out needs room for 3 n doubles.
    for (int i = 0; i < n; ++i) {
        out[i] = p[3 * i];
        out[n + i] = p[3 * i + 1];
        out[2 * n + i] = p[3 * i + 2];
    }
}

// Eigen-decomposition of a symmetric 3 x 3 matrix sorted into decreasing eigenvalue by the
// three compare-and-exchange steps (0,1), (0,2), (1,2); eigenvectors are the columns of v.
void sortedEigen(MathToolkit& mt, double* c, double* lambda, double* v) {
    mt.jacobi(3, c, lambda, v);
    // Three compare-and-exchange steps fully sort three values. Each swap also exchanges the two
    // eigenvector columns, so every column stays with its eigenvalue.
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pr : pairs) {
        int i = pr[0], j = pr[1];
        if (lambda[i] < lambda[j]) {
            double s = lambda[i];
            lambda[i] = lambda[j];
            lambda[j] = s;
            for (int r = 0; r < 3; ++r) {
                s = v[3 * r + i];
                v[3 * r + i] = v[3 * r + j];
                v[3 * r + j] = s;
            }
        }
    }
}

// d projected onto the eigenvector columns of v.
Vec3 inFrame(const double* v, const double* d) {
    Vec3 q;
    // Each component is the dot product of d with one column of v, that is V^T d.
    q.x = d[0] * v[0] + d[1] * v[3] + d[2] * v[6];
    q.y = d[0] * v[1] + d[1] * v[4] + d[2] * v[7];
    q.z = d[0] * v[2] + d[1] * v[5] + d[2] * v[8];
    return q;
}

}  // namespace

// R and t minimise the summed squared distance between R b_i + t and a_i, moving b onto a. They
// are set to the identity first, so n < 1 returns the identity.
void Molecule::superposePoints(const double* a, const double* b, int n, double* R, double* t) {
    identityTransform(R, t);
    if (n < 1) return;
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < n; ++i) {
            ca[k] += a[k * n + i];
            cb[k] += b[k * n + i];
        }
        ca[k] /= n;
        cb[k] /= n;
    }
    // M = sum of (b_i - cb)(a_i - ca)^T; the inputs are never written.
    double m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        double da[3], db[3];
        for (int k = 0; k < 3; ++k) {
            da[k] = a[k * n + i] - ca[k];
            db[k] = b[k * n + i] - cb[k];
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[3 * r + c] += db[r] * da[c];
    }
    MathToolkit mt;
    double u[9], vt[9];
    // M = U S V^T from the decomposition, and the rotation is built below as V D U^T.
    mt.svd(m, 3, 3, u, vt, 1e-6, 4);
    double ut[9], v[9], scratch[9];
    mt.transpose(u, 3, 3, ut);
    mt.transpose(vt, 3, 3, v);
    mt.copyMatrix(v, 3, 3, scratch);   // det(V^T) = det(V)
    double d = mt.det(scratch, 3);
    mt.copyMatrix(u, 3, 3, scratch);   // det(U^T) = det(U)
    d *= mt.det(scratch, 3);
    double dm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // When det(V) det(U) is negative, V U^T would be a reflection. Negating V's last column
    // through D keeps det(R) = +1.
    if (d < 0.0) {
        printf("mirror happens\n");
        dm[8] = -1.0;
    }
    double vd[9];
    mt.matMul(v, dm, 3, 3, 3, vd);
    mt.matMul(vd, ut, 3, 3, 3, R);
    // t carries b's centroid onto a's, so that R cb + t = ca.
    for (int r = 0; r < 3; ++r)
        t[r] = ca[r] - (R[3 * r] * cb[0] + R[3 * r + 1] * cb[1] + R[3 * r + 2] * cb[2]);
}

// Unlike the other entry points, this one overwrites b with its superposed coordinates. They are
// rounded to float only after the RMSD terms are taken in double.
double Molecule::superposeFloatSets(const float* a, float* b, int n, double* R, double* t) {
    if (n < 1) {
        identityTransform(R, t);
        return 0.0;
    }
    std::vector<double> da(3 * static_cast<size_t>(n)), db(3 * static_cast<size_t>(n));
    toComponentMajor(a, n, da.data());
    toComponentMajor(b, n, db.data());
    superposePoints(da.data(), db.data(), n, R, t);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double x = db[i], y = db[n + i], z = db[2 * n + i];
        double p[3];
        for (int r = 0; r < 3; ++r) p[r] = R[3 * r] * x + R[3 * r + 1] * y + R[3 * r + 2] * z + t[r];
        for (int r = 0; r < 3; ++r) {
            b[3 * i + r] = static_cast<float>(p[r]);
            double e = p[r] - da[r * n + i];
            sum += e * e;
        }
    }
    return std::sqrt(sum / n);
}

double Molecule::superposeDoubleSets(const double* a, const double* b, int n, double* R,
                                     double* t) {
    superposePoints(a, b, n, R, t);
    return transformedRmsd(a, b, n, R, t);
}

// This is the same superposition as superposeFloatSets, but b is left unchanged and the RMSD comes
// from transformedRmsd.
double Molecule::rmsdFloatSets(const float* a, const float* b, int n, double* R, double* t) {
    if (n < 1) {
        identityTransform(R, t);
        return 0.0;
    }
    std::vector<double> da(3 * static_cast<size_t>(n)), db(3 * static_cast<size_t>(n));
    toComponentMajor(a, n, da.data());
    toComponentMajor(b, n, db.data());
    return superposeDoubleSets(da.data(), db.data(), n, R, t);
}

double Molecule::rmsdToFramePoints(const float* b, int n, double* R, double* t) {
    // The product is formed in long, and a missing frame buffer counts as zero points. The first n
    // float triples from the start of framePoints serve as the reference set a, and -1 signals
    // failure.
    long available = framePoints ? static_cast<long>(frameCount) * pointsPerFrame : 0;
    if (n > available) {
        printf("rmsd: %d points asked, the frames hold %ld\n", n, available);
        identityTransform(R, t);
        return -1.0;
    }
    return rmsdFloatSets(framePoints, b, n, R, t);
}

double Molecule::rmsdResidueTables(const AtomRecord* otherAtoms,
                                   const ResidueRecord* otherResidues, int n, double* R,
                                   double* t) {
    identityTransform(R, t);
    if (n < 1) return 0.0;
    // On this -1 return, R and t already hold the identity.
    if (!atoms || !residues || n > residueCount || !otherAtoms || !otherResidues) {
        printf("rmsd: %d residues asked, the residue table holds %d\n", n, residueCount);
        return -1.0;
    }
    auto complete = [&](int i) {
        int ca = residues[i].atomCa;
        return ca >= 0 && ca < atomCount && otherResidues[i].atomCa >= 0;
    };
    int fill = -1;  // stands in for pairs lacking a CA (pair 0 when it is complete)
    for (int i = 0; i < n && fill < 0; ++i)
        if (complete(i)) fill = i;
    if (fill < 0) {
        printf("rmsd: no residue pair with two C-alpha atoms\n");
        return -1.0;
    }
    std::vector<double> a(3 * static_cast<size_t>(n)), b(3 * static_cast<size_t>(n));
    // An incomplete pair takes the fill pair's coordinates in both sets, so the sets keep n
    // entries. With fill 0 and pairs 0, 1, 2 where pair 1 lacks a C-alpha, the rows come from
    // pairs 0, 0 and 2, and pair 0 weighs twice.
    for (int i = 0; i < n; ++i) {
        int k = complete(i) ? i : fill;
        const AtomRecord& p = atoms[residues[k].atomCa];
        const AtomRecord& q = otherAtoms[otherResidues[k].atomCa];
        a[i] = p.x;
        a[n + i] = p.y;
        a[2 * n + i] = p.z;
        b[i] = q.x;
        b[n + i] = q.y;
        b[2 * n + i] = q.z;
    }
    return superposeDoubleSets(a.data(), b.data(), n, R, t);
}

double Molecule::angleRmsd(const double* a, const double* b, int n, double period) {
    if (n < 1 || period == 0.0) return 0.0;
    // k = 2 pi / period maps one period onto a full turn, and acos(cos x) folds any difference
    // into 0 to pi, so d is the shorter way round. For period 360, a = 350 and b = 10, the raw 340
    // becomes 20.
    double k = 2.0 * (4.0 * std::atan(1.0)) / period;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = std::acos(std::cos((a[i] - b[i]) * k)) / k;
        sum += d * d;
    }
    return std::sqrt(sum / n);
}

double Molecule::angleSetRmsd(const double* a, const double* b, int n, double period) {
    if (n < 1 || period == 0.0) return 0.0;
    double k = 2.0 * (4.0 * std::atan(1.0)) / period;
    double sum = 0.0;
    // This reads 2 n entries from each array; the summed squares are divided by n, and the root is
    // then divided by 180.
    for (int i = 0; i < 2 * n; ++i) {
        double d = std::acos(std::cos((a[i] - b[i]) * k)) / k;
        sum += d * d;
    }
    return std::sqrt(sum / n) / 180.0;
}

namespace {

// Centroid and summed centred products of the residue-table CA atoms; the CA count.
int caScatter(const Molecule& m, double* centroid, double* c) {
    // c becomes the unnormalised scatter, the row-major sum of d d^T. Residues whose atomCa falls
    // outside the atom table are skipped in both passes, and a zero return leaves the centroid and
    // c zeroed.
    int count = 0;
    centroid[0] = centroid[1] = centroid[2] = 0.0;
    for (int k = 0; k < 9; ++k) c[k] = 0.0;
    if (!m.atoms || !m.residues) return 0;
    auto caOf = [&](int r) -> const AtomRecord* {
        int ca = m.residues[r].atomCa;
        return ca >= 0 && ca < m.atomCount ? &m.atoms[ca] : nullptr;
    };
    for (int r = 0; r < m.residueCount; ++r) {
        const AtomRecord* a = caOf(r);
        if (!a) continue;
        centroid[0] += a->x;
        centroid[1] += a->y;
        centroid[2] += a->z;
        ++count;
    }
    if (count == 0) return 0;
    for (int k = 0; k < 3; ++k) centroid[k] /= count;
    for (int r = 0; r < m.residueCount; ++r) {
        const AtomRecord* a = caOf(r);
        if (!a) continue;
        double d[3] = {a->x - centroid[0], a->y - centroid[1], a->z - centroid[2]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[3 * i + j] += d[i] * d[j];
    }
    return count;
}

}  // namespace

bool Molecule::orientToPrincipalAxes() {
    double cen[3], c[9];
    // caScatter returns 0 when atoms is null, so the rewrite below only runs with an atom table
    // present. Every atom is moved, not only the C-alpha atoms, and x ends up along the axis of
    // largest C-alpha variance.
    if (caScatter(*this, cen, c) == 0) {
        printf("principal axes: no C-alpha atoms\n");
        return false;
    }
    MathToolkit mt;
    double lambda[3], v[9];
    sortedEigen(mt, c, lambda, v);
    double copy[9];
    mt.copyMatrix(v, 3, 3, copy);
    // The eigenvector columns may form a left-handed frame; flipping the third column makes det
    // +1, so the atoms are rotated rather than mirrored.
    if (mt.det(copy, 3) < 0.0)
        for (int r = 0; r < 3; ++r) v[3 * r + 2] = -v[3 * r + 2];
    for (int k = 0; k < 3; ++k) centroid[k] = cen[k];
    for (int k = 0; k < 9; ++k) principalAxes[k] = v[k];
    for (int i = 0; i < atomCount; ++i) {
        AtomRecord& a = atoms[i];
        double d[3] = {a.x - cen[0], a.y - cen[1], a.z - cen[2]};
        Vec3 q = inFrame(v, d);
        a.x = static_cast<float>(q.x);
        a.y = static_cast<float>(q.y);
        a.z = static_cast<float>(q.z);
    }
    return true;
}

void Molecule::computeEllipsoidDepth(double& ax, double& ay, double& az) {
    ax = ay = az = 0.0;
    // The earlier array is released first, so after any early return residueDepth is either null
    // (no residues or a failed malloc) or all -1.
    std::free(residueDepth);
    residueDepth = nullptr;
    if (residueCount < 1) return;
    residueDepth = static_cast<double*>(std::malloc(sizeof(double) * residueCount));
    if (!residueDepth) {
        printf("ellipsoid depth: out of memory for %d residues\n", residueCount);
        return;
    }
    // A value of -1 marks residues without a usable C-alpha.
    for (int r = 0; r < residueCount; ++r) residueDepth[r] = -1.0;
    double cen[3], c[9];
    int count = caScatter(*this, cen, c);
    if (count == 0) {
        printf("ellipsoid depth: no C-alpha atoms\n");
        return;
    }
    // Dividing by the count turns the scatter into a covariance, so the eigenvalues are variances
    // and ax, ay, az below are standard deviations along the sorted axes.
    for (int k = 0; k < 9; ++k) c[k] /= count;
    MathToolkit mt;
    double lambda[3], v[9];
    sortedEigen(mt, c, lambda, v);

    std::vector<Vec3> q(residueCount);
    double lo[3] = {1e6, 1e6, 1e6}, hi[3] = {-1e6, -1e6, -1e6};
    for (int r = 0; r < residueCount; ++r) {
        int ca = residues[r].atomCa;
        if (ca < 0 || ca >= atomCount) continue;
        double d[3] = {atoms[ca].x - cen[0], atoms[ca].y - cen[1], atoms[ca].z - cen[2]};
        q[r] = inFrame(v, d);
        double p[3] = {q[r].x, q[r].y, q[r].z};
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
    double semi[3];
    // Each semi-axis is half the C-alpha extent along its axis, while q is still measured from the
    // centroid rather than from the extent's centre.
    for (int k = 0; k < 3; ++k) semi[k] = (hi[k] - lo[k]) / 2.0;
    // A flat direction (semi-axis 0) adds nothing: every CA lies on its centre plane.
    auto term = [](double x, double s) { return s > 1e-12 ? x * x / (s * s) : 0.0; };
    for (int r = 0; r < residueCount; ++r) {
        int ca = residues[r].atomCa;
        if (ca < 0 || ca >= atomCount) continue;
        double dd = term(q[r].x, semi[0]) + term(q[r].y, semi[1]) + term(q[r].z, semi[2]);
        // dd is 1 on the ellipsoid surface. scaled = 9.4 dd is truncated and capped at 17, so
        // depth steps by 0.05 from 0 to 0.85. For example, dd = 1 gives 9 and a depth of 0.45, and
        // any dd of at least 17 / 9.4 gives 0.85.
        double scaled = dd * 0.47 * 20.0;
        int k = scaled >= 17.0 ? 17 : static_cast<int>(scaled);
        residueDepth[r] = k * 0.05;
    }
    // A slightly negative eigenvalue from rounding is clamped to 0 before the root.
    ax = std::sqrt(lambda[0] > 0.0 ? lambda[0] : 0.0);
    ay = std::sqrt(lambda[1] > 0.0 ? lambda[1] : 0.0);
    az = std::sqrt(lambda[2] > 0.0 ? lambda[2] : 0.0);
}

// Axes 1, 2 and 3 are x, y and z, and a positive angle turns right-handed about the axis. For
// example, 90 degrees about z takes (1, 0, 0) to (0, 1, 0) up to rounding. Any other axis value
// returns p unchanged.
Vec3 Molecule::rotateAboutAxis(int axis, double degrees, Vec3 p) {
    double theta = degrees * (4.0 * std::atan(1.0)) / 180.0;
    double c = std::cos(theta), s = std::sin(theta);
    Vec3 r = p;
    switch (axis) {
    case 1:
        r.y = c * p.y - s * p.z;
        r.z = s * p.y + c * p.z;
        break;
    case 2:
        r.x = c * p.x + s * p.z;
        r.z = -s * p.x + c * p.z;
        break;
    case 3:
        r.x = c * p.x - s * p.y;
        r.y = s * p.x + c * p.y;
        break;
    default:
        break;
    }
    return r;
}
