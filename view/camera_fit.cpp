// The camera distance on opening.
#include "view/camera_fit.h"

#include <algorithm>
#include <cmath>

#include "numerics/point_bulk.h"
#include "view/scene_layout.h"
#include "view/surface_rules.h"
#include "view/trackball.h"

// Ties the fit's farthest distance to the far plane, so changing one without the other fails to
// compile.
static_assert(kMaxFitDistance == kFarPlane / 2.0, "half the far plane");

namespace {

// Rotation about x (a = 0) or z (a = 2) by the angle in degrees, row order.
void axisRotation(int axis, float degrees, Mat3 r) {
    // Starts from the identity and fills the 2 by 2 block of the two other axes. Only 0 selects x;
    // any other value rotates about z. For example, 90 degrees about z gives r[1] = -1 and r[3] =
    // 1, taking (1,0,0) to (0,1,0).
    const double t = degreesToRadians(degrees);
    const double c = std::cos(t), s = std::sin(t);
    // k % 4 == 0 picks entries 0, 4 and 8, the diagonal.
    for (int k = 0; k < 9; ++k) r[k] = (k % 4 == 0) ? 1.0 : 0.0;
    const int i = axis == 0 ? 1 : 0, j = axis == 0 ? 2 : 1;
    r[3 * i + i] = c;
    r[3 * i + j] = -s;
    r[3 * j + i] = s;
    r[3 * j + j] = c;
}

// Builds the product in a temporary before copying, so out may be a or b, as in cameraRotation's
// multiply(r, ball, r).
void multiply(const Mat3 a, const Mat3 b, Mat3 out) {
    Mat3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += a[3 * i + k] * b[3 * k + j];
            t[3 * i + j] = sum;
        }
    for (int k = 0; k < 9; ++k) out[k] = t[k];
}

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The eight points of the box lo..hi, each through `place`.
template <class Place>
void addBoxCorners(std::vector<Vec3>& out, Vec3 lo, Vec3 hi, Place place) {
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k pick hi or lo for x, y and z: k = 5 gives (hi.x, lo.y, hi.z).
        // Corners that place to a non-finite point are dropped.
        Vec3 p = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
        Vec3 q = place(p);
        if (finite(q)) out.push_back(q);
    }
}

bool hasResidueTable(const Molecule& m) {
    return m.atoms && m.atomCount > 0 && m.residues && m.residueCount > 0;
}

// Every atom of the structure through its scene transform.
void addAtoms(std::vector<Vec3>& out, const Molecule& m, const SceneTransform& t) {
    if (!m.atoms) return;
    for (int a = 0; a < m.atomCount; ++a) {
        const Vec3 q = scenePoint(t, Vec3{m.atoms[a].x, m.atoms[a].y, m.atoms[a].z});
        if (finite(q)) out.push_back(q);
    }
}

// A box centred on the origin at the scene scale (trajectory trace, mesh file).
void addCentredCorners(std::vector<Vec3>& out, Vec3 lo, Vec3 hi) {
    // For example, lo (0,0,0) and hi (10,20,30) centre at (5,10,15), giving corners at plus or
    // minus (5,10,15) times kSceneScale.
    Vec3 c = {(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0};
    addBoxCorners(out, lo, hi, [&](Vec3 p) {
        return Vec3{kSceneScale * (p.x - c.x), kSceneScale * (p.y - c.y), kSceneScale * (p.z - c.z)};
    });
}

// The map's grid through the map transform (of grid indices divided by the sampling step).
void addMapCorners(std::vector<Vec3>& out, const ViewData& data) {
    const DensityMap& map = data.densityMap;
    const MrcHeader& h = map.header;
    const bool structure = mapStructurePresent(data.model, data.fitModels[0]);
    const MapTransform t = mapTransformOf(map, data.surface.emStep, structure);
    const double step = mapPointStep(data.surface.emStep);
    Vec3 lo = {0.0, 0.0, 0.0};
    // The grid extent is the point counts divided by the step: nx = 100 at step 2 spans 0 to 50.
    Vec3 hi = {h.nx / step, h.ny / step, h.nz / step};
    addBoxCorners(out, lo, hi, [&](Vec3 g) { return mapScenePoint(t, g); });
}

}  // namespace

// R = tilt times spin times ball, so a point is turned by the trackball first, then the spin, then
// the tilt.
void cameraRotation(int spinAngle, const float trackballQuat[4], Mat3 r) {
    Mat3 tilt, spin, ball;
    axisRotation(0, kCameraTiltDegrees, tilt);
    axisRotation(2, (float)spinAngle, spin);
    float m[16];
    quat2glmatrix(m, trackballQuat);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ball[3 * i + j] = m[4 * j + i];  // GL matrices are column-major
    multiply(tilt, spin, r);
    multiply(r, ball, r);
}

double cameraDistanceToShow(const std::vector<Vec3>& points, double radius, const Mat3 r,
                            double aspect, float panX, float panY) {
    // A non-positive or non-finite aspect falls back to 1, and a negative or NaN radius to 0.
    if (!(aspect > 0.0) || !std::isfinite(aspect)) aspect = 1.0;
    const double halfHeight =
        kFitWindowShare * std::tan(degreesToRadians((float)(kFieldOfViewDegrees / 2.0)));
    const double halfWidth = aspect * halfHeight;
    if (!(radius > 0.0)) radius = 0.0;
    // A sphere of radius rho keeps clear of a side plane of slope s when its centre does of the
    // plane moved in by rho sqrt(1 + s^2).
    const double padX = radius * std::sqrt(1.0 + halfWidth * halfWidth);
    const double padY = radius * std::sqrt(1.0 + halfHeight * halfHeight);
    double needed = 0.0;
    for (const Vec3& p : points) {
        const double x = r[0] * p.x + r[1] * p.y + r[2] * p.z + panX;
        const double y = r[3] * p.x + r[4] * p.y + r[5] * p.z + panY;
        const double z = r[6] * p.x + r[7] * p.y + r[8] * p.z;
        // The point lies at depth distance - z in front of the eye.
        needed = std::max(needed, z + (std::fabs(x) + padX) / halfWidth);
        needed = std::max(needed, z + (std::fabs(y) + padY) / halfHeight);
        needed = std::max(needed, z + radius + kNearPlane);
    }
    return needed;
}

float fittedCameraZ(double needed) {
    // NaN fails the first test and infinity the second, so both keep the default. Any need within
    // the default distance keeps it too. Example: with the default at 20, a need of 15 gives the
    // default, and a need of 1500 gives -1000.
    if (!(needed > -kDefaultCameraZ) || !std::isfinite(needed)) return kDefaultCameraZ;
    return -(float)std::min(needed, kMaxFitDistance);
}

CameraFit fitCamera(const FitPoints& points, double radius, const Mat3 r, double aspect,
                    float panX, float panY) {
    CameraFit fit{Vec3{0.0, 0.0, 0.0}, kDefaultCameraZ, 0};
    std::vector<Vec3> all = points.atoms;
    all.insert(all.end(), points.corners.begin(), points.corners.end());
    if (all.empty()) return fit;
    fit.cameraZ = fittedCameraZ(cameraDistanceToShow(all, radius, r, aspect, panX, panY));
    // The default means it already sufficed, so stray atoms are not looked for.
    if (fit.cameraZ == kDefaultCameraZ) return fit;
    std::vector<bool> outside;
    // Only atoms are tested, with the gap scaled to scene units. outside is indexed like
    // points.atoms.
    fit.leftOut = markStrayPoints(points.atoms, kSceneScale * kMinStrayGap, outside);
    if (fit.leftOut == 0) return fit;
    all.clear();
    for (size_t i = 0; i < points.atoms.size(); ++i)
        if (!outside[i]) all.push_back(points.atoms[i]);
    all.insert(all.end(), points.corners.begin(), points.corners.end());
    Vec3 lo = all[0], hi = all[0];
    for (const Vec3& p : all) {
        lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    fit.centre = Vec3{(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0};
    // Shifting what remains by the box centre makes the second distance measured from the point
    // the camera now looks at.
    for (Vec3& p : all) p = Vec3{p.x - fit.centre.x, p.y - fit.centre.y, p.z - fit.centre.z};
    fit.cameraZ = fittedCameraZ(cameraDistanceToShow(all, radius, r, aspect, panX, panY));
    return fit;
}

FitPoints loadedDataScenePoints(const ViewState& state, const ViewData& data) {
    FitPoints fit;
    const bool mapLoaded = data.densityMap.loaded();
    switch (state.dataMode) {
        case DataMode::Structure:
            if (data.model.atoms && data.model.atomCount > 0)
                addAtoms(fit.atoms, data.model, mainTransformOf(state, data));
            break;
        case DataMode::Trajectory: {
            const Molecule& m = data.model;
            if (m.frameCount > 0)
                addCentredCorners(fit.corners, Vec3{m.boxMin[0], m.boxMin[1], m.boxMin[2]},
                                  Vec3{m.boxMax[0], m.boxMax[1], m.boxMax[2]});
            break;
        }
        case DataMode::Mesh: {
            const MolecularSurface& s = data.surface;
            if (s.vertexCount > 0)
                addCentredCorners(fit.corners, Vec3{s.plyMin.x, s.plyMin.y, s.plyMin.z},
                                  Vec3{s.plyMax.x, s.plyMax.y, s.plyMax.z});
            break;
        }
        default: break;
    }
    // Fit-set models count in every mode, up to fitModelCount and at most kFitSlotCount. Models
    // without a residue table add nothing.
    for (int k = 0; k < state.fitModelCount && k < kFitSlotCount; ++k) {
        const Molecule& m = data.fitModels[k];
        if (!hasResidueTable(m)) continue;
        addAtoms(fit.atoms, m, fitModelTransformOf(state, data, k));
    }
    if (mapLoaded && state.mapDisplay != MapDisplay::Hidden) addMapCorners(fit.corners, data);
    return fit;
}

void fitCameraToLoadedData(ViewState& state, const ViewData& data, double aspect) {
    const FitPoints points = loadedDataScenePoints(state, data);
    // The centre is reset before the empty test, so with nothing to show the centre is the origin
    // and cameraZ is left as it was.
    state.cameraCentre = Vec3{0.0, 0.0, 0.0};
    if (points.atoms.empty() && points.corners.empty()) return;
    Mat3 r;
    cameraRotation(state.spinAngle, state.trackballQuat, r);
    const CameraFit fit =
        fitCamera(points, kSceneScale * kFitPointPadding, r, aspect, state.panX, state.panY);
    state.cameraCentre = fit.centre;
    state.cameraZ = fit.cameraZ;
}
