// Placement of an atom from internal coordinates and closest-point constructions.
#include <cmath>
#include <cstdio>

#include "numerics/math_toolkit.h"

namespace {

// A, B or C on one line, or two of them coinciding.
bool degenerateFrame(MathToolkit& tk, Vec3 u, Vec3 v, double pi) {
    // True when A or C coincides with B (an arm of near-zero length) or when the angle between the
    // arms is within 1e-10 of 0 or pi, so the arms span no plane.
    if (tk.norm(u) < 1e-12 || tk.norm(v) < 1e-12) return true;
    double a = tk.angle(u, v);
    return a < 1e-10 || pi - a < 1e-10;
}

// Moves B by the float step 0.01 on the axis after the dominant axis of C - B.
void nudge(MathToolkit& tk, Vec3 v, float& bx, float& by, float& bz) {
    // Only B is moved, so callers must rebuild u and v from the nudged B.
    int k = tk.maxAxis(v);
    if (k == 0)
        by += 0.01f;
    else if (k == 1)
        bz += 0.01f;
    else
        bx += 0.01f;
}

}  // namespace

// Places D at bondLength from C with angle B-C-D equal to bondAngle, turned by torsion out of the
// A-B-C plane. If the frame is still degenerate after the nudge, it writes C and returns false.
bool MathToolkit::tor2pos22(float ax, float ay, float az, float bx, float by, float bz,
                            float cx, float cy, float cz, float torsion, float bondLength,
                            float bondAngle, float& x, float& y, float& z) {
    const double pi = 4.0 * std::atan(1.0);
    Vec3 u = makeVec(ax - bx, ay - by, az - bz);
    Vec3 v = makeVec(cx - bx, cy - by, cz - bz);
    if (degenerateFrame(*this, u, v, pi)) {
        nudge(*this, v, bx, by, bz);
        u = makeVec(ax - bx, ay - by, az - bz);
        v = makeVec(cx - bx, cy - by, cz - bz);
        printf("make adjustment tor2pos22\n");
    }
    Vec3 ev = unit(v);
    Vec3 eu = unit(u);
    Vec3 n = unit(cross(ev, eu));
    if (norm(n) < 1e-7 || norm(ev) < 1e-7) {
        printf("wrong in tor2pos22 [%f %f %f] [%f %f %f] [%f %f %f]\n", ax, ay, az, bx, by, bz, cx, cy,
               cz);
        x = cx;
        y = cy;
        z = cz;
        return false;
    }
    // w starts as the bond continuing B->C beyond C, and turning it by pi - bondAngle about n
    // leaves it at bondAngle from C->B. Example: bondAngle = pi gives h = 0, and D = C + L*ev lies
    // on the straight extension.
    Vec3 w = scale(ev, bondLength);
    Mat3 rot;
    double h = (pi - bondAngle) / 2.0;
    double q[4] = {std::cos(h), std::sin(h) * n.x, std::sin(h) * n.y, std::sin(h) * n.z};
    quat2mat(q, rot);
    Vec3 w1 = matVec3(rot, w);
    // The second turn is about the B->C axis itself, so it keeps the bond angle and only sets the
    // torsion.
    h = torsion / 2.0;
    double q2[4] = {std::cos(h), std::sin(h) * ev.x, std::sin(h) * ev.y, std::sin(h) * ev.z};
    quat2mat(q2, rot);
    Vec3 w2 = matVec3(rot, w1);
    x = static_cast<float>(cx + w2.x);
    y = static_cast<float>(cy + w2.y);
    z = static_cast<float>(cz + w2.z);
    return true;
}

// Places D from the same inputs through a local frame: the foot R of D on the line B->C, plus a
// perpendicular offset of length L*sin(bondAngle) turned by torsion.
bool MathToolkit::tor2pos2(float ax, float ay, float az, float bx, float by, float bz,
                           float cx, float cy, float cz, float torsion, float bondLength,
                           float bondAngle, float& x, float& y, float& z) {
    const double pi = 4.0 * std::atan(1.0);
    Vec3 u = makeVec(ax - bx, ay - by, az - bz);
    Vec3 v = makeVec(cx - bx, cy - by, cz - bz);
    if (degenerateFrame(*this, u, v, pi)) {
        nudge(*this, v, bx, by, bz);
        u = makeVec(ax - bx, ay - by, az - bz);
        v = makeVec(cx - bx, cy - by, cz - bz);
    }
    Vec3 A = makeVec(ax, ay, az);
    Vec3 B = makeVec(bx, by, bz);
    // Every failure writes C into x, y, z and returns false; a null message prints the three input
    // points.
    auto fail = [&](const char* message) {
        if (message)
            printf("%s", message);
        else
            printf("wrong in tor2pos2 [%f %f %f] [%f %f %f] [%f %f %f]\n", ax, ay, az, bx, by, bz, cx,
                   cy, cz);
        x = cx;
        y = cy;
        z = cz;
        return false;
    };
    double L = bondLength;
    double theta = angle(u, v);
    double lv = norm(v);
    double lu = norm(u);
    // Foot R of D on the line B->C, and A moved along that line to the height of R.
    Vec3 R = sum(B, scale(v, (lv - L * std::cos(bondAngle)) / lv));
    Vec3 Q = sum(A, scale(v, ((lv - lu * std::cos(theta)) - L * std::cos(bondAngle)) / lv));
    Vec3 ev = unit(v);
    Vec3 eq = unit(diff(R, Q));
    Vec3 m = cross(ev, eq);
    // m vanishes when A still lies on the line B->C (R equals Q), leaving no plane to measure the
    // torsion from.
    if (norm(m) < 1e-7) return fail(nullptr);
    Mat3 M;
    dir2mat(m, M);
    if (!inverse(M, 3)) return fail("wrong in rot\n");
    Mat3 M2;
    // M2 turns the image of ev onto the x axis, so the combined T maps the line B->C to x; the
    // inverted T carries local coordinates back into space.
    dirToDir(matVec3(M, ev), makeVec(1.0, 0.0, 0.0), M2);
    Mat3 T;
    matMul(M2, M, 3, 3, 3, T);
    if (!inverse(T, 3)) return fail("wrong in rot3\n");
    // local has no x part, so D - R is perpendicular to the line with length s; with R at
    // L*cos(bondAngle) from C, this puts D at distance L from C when T is a rotation.
    double s = L * std::sin(bondAngle);
    Vec3 local = makeVec(0.0, -s * std::cos(static_cast<double>(torsion)),
                         -s * std::sin(static_cast<double>(torsion)));
    Vec3 D = sum(R, matVec3(T, local));
    x = static_cast<float>(D.x);
    y = static_cast<float>(D.y);
    z = static_cast<float>(D.z);
    return true;
}

// Returns the distance of x from the line p0->p1. foot is its projection and along is the signed
// distance of foot from p0. Example: p0 = (0,0,0), p1 = (2,0,0), x = (1,1,0) gives k = 0.5, foot
// (1,0,0), along 1 and result 1.
double MathToolkit::projectOnLine(Vec3 p0, Vec3 p1, Vec3 x, Vec3& foot, double& along) {
    Vec3 a = diff(p1, p0);
    Vec3 b = diff(x, p0);
    if (angle(b, a) < 1e-7) {
        foot = x;
        along = norm(b);
        return 0.0;
    }
    double k = dot(a, b) / dot(a, a);
    foot = sum(p0, scale(a, k));
    along = k * norm(a);
    return norm(diff(x, foot));
}

int MathToolkit::segmentClosestPoints(Vec3 p1, Vec3 p2, Vec3 q1, Vec3 q2, Vec3& x1, Vec3& x2,
                                      double& dist) {
    const double pi = 4.0 * std::atan(1.0);
    Vec3 u = diff(p2, p1);
    Vec3 v = diff(q2, q1);
    Vec3 w = diff(p1, q1);
    double theta = angle(u, v);
    // For parallel or antiparallel segments, the first endpoint that projects within the other
    // segment gives code 9, with x1 that endpoint and x2 its foot.
    if (theta < 1e-7 || pi - theta < 1e-7) {
        double lu = norm(u);
        double lv = norm(v);
        Vec3 foot;
        double along = 0.0;
        double d = projectOnLine(p1, p2, q1, foot, along);
        if (along >= 0.0 && along <= lu) {
            x1 = q1; x2 = foot; dist = d;
            return 9;
        }
        d = projectOnLine(p1, p2, q2, foot, along);
        if (along >= 0.0 && along <= lu) {
            x1 = q2; x2 = foot; dist = d;
            return 9;
        }
        d = projectOnLine(q1, q2, p1, foot, along);
        if (along >= 0.0 && along <= lv) {
            x1 = p1; x2 = foot; dist = d;
            return 9;
        }
        d = projectOnLine(q1, q2, p2, foot, along);
        if (along >= 0.0 && along <= lv) {
            x1 = p2; x2 = foot; dist = d;
            return 9;
        }
        // When no endpoint projects inside, the nearest endpoint pair wins with code 10 + index:
        // 10 is p1-q1, 11 p1-q2, 12 p2-q1, 13 p2-q2; ties keep the earlier pair.
        const Vec3 ps[4] = {p1, p1, p2, p2};
        const Vec3 qs[4] = {q1, q2, q1, q2};
        int best = 0;
        double bestDist = distance(ps[0], qs[0]);
        for (int i = 1; i < 4; ++i) {
            double di = distance(ps[i], qs[i]);
            if (di < bestDist) {
                bestDist = di;
                best = i;
            }
        }
        x1 = ps[best];
        x2 = qs[best];
        dist = bestDist;
        return 10 + best;
    }
    Vec3 r1 = diff(q1, p1);
    Vec3 r2 = diff(q2, p1);
    double rows[9] = {u.x, u.y, u.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z};
    // A near-zero determinant means all four points share a plane, so the lines cross.
    double determinant = det(rows, 3);
    Vec3 n = cross(u, v);
    int k = maxAxis(n);
    // Coordinates of the plane that leaves out axis k.
    auto comp = [k](Vec3 a, bool first) {
        if (k == 2) return first ? a.x : a.y;
        if (k == 1) return first ? a.x : a.z;
        return first ? a.y : a.z;
    };
    // solve gives s from ww + s*u = t*v by 2D cross products with v; the denominator is minus the
    // component of n on axis k.
    auto solve = [&](Vec3 ww) {
        return (comp(ww, true) * comp(v, false) - comp(ww, false) * comp(v, true)) /
               (comp(u, false) * comp(v, true) - comp(u, true) * comp(v, false));
    };
    int base;
    double s;
    if (std::fabs(determinant) < 1e-7) {
        s = solve(w);
        x1 = x2 = sum(p1, scale(u, s));
        dist = 0.0;
        base = 14;
    } else {
        double ln = norm(n);
        // d is the signed distance of q1 from the plane through p1 with normal n. o shifts the
        // p-line into the q-line's plane, where it meets that line at x2, and x1 = x2 - o lies
        // back on the p-line.
        double d = dot(diff(q1, p1), n) / ln;
        Vec3 o = scale(n, d / ln);
        Vec3 shifted = sum(p1, o);
        s = solve(diff(shifted, q1));
        x2 = sum(shifted, scale(u, s));
        x1 = diff(x2, o);
        dist = std::fabs(d);
        base = 0;
    }
    double t = dot(diff(x2, q1), v) / dot(v, v);
    // Each parameter is coded 0 inside [0,1], 1 before the start and 2 past the end; codes 0-8 are
    // skew lines and 14-22 crossing lines. Example: skew lines with s = 1.5 and t = -0.2 give 0 +
    // 2 + 3 = 5.
    int cs = (s >= 0.0 && s <= 1.0) ? 0 : (s < 0.0 ? 1 : 2);
    int ct = (t >= 0.0 && t <= 1.0) ? 0 : (t < 0.0 ? 1 : 2);
    return base + cs + 3 * ct;
}
