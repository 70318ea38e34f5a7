// The camera on opening: the view starts at the default distance (20) when that shows the
// loaded data whole, else just far enough back to show it. A few atoms far off on their own
// (a stray atom thousands of Angstrom away) are left out of view: the camera then looks at the
// middle of the rest and fits that. Plain geometry of the view state and data, no window.
#pragma once

#include <vector>

#include "numerics/math_toolkit.h"
#include "view/view_state.h"

class ViewCanvas;

// Room left around every point for what is drawn about it (atom spheres, tubes), Angstrom.
constexpr double kFitPointPadding = 2.0;
// Share of the window's width and height that the fitted data may span.
constexpr double kFitWindowShare = 0.96;

// Rotation of the camera (tilt, spin, trackball) that the paint loads after the pan and the
// distance, in row order: eye = (panX, panY, -distance) + R p for a scene point p.
void cameraRotation(int spinAngle, const float trackballQuat[4], Mat3 r);

// Smallest distance from the eye to the scene origin at which every sphere of the given
// radius about the points lies inside the middle kFitWindowShare of the view's frustum (35
// degree field of view, aspect w / h) and beyond the near plane (1), with the rotation and pan
// of the camera. 0 for no points.
double cameraDistanceToShow(const std::vector<Vec3>& scenePoints, double radius,
                            const Mat3 rotation, double aspect, float panX, float panY);

// Farthest the fit moves the camera: half the far plane, so that the middle of the data stays
// drawn when a stray far-off point would ask for more.
constexpr double kMaxFitDistance = 1000.0;

// The camera z that keeps the default distance when it suffices, else moves back to `needed`
// (at most kMaxFitDistance).
float fittedCameraZ(double needed);

// Least width, in Angstrom, of the empty space that sets stray atoms apart from the rest.
constexpr double kMinStrayGap = 30.0;

// Points, in scene units (the frame the camera looks at), that span what the view draws of
// its loaded data, each through the transform it is drawn with.
struct FitPoints {
    std::vector<Vec3> atoms;    // of the main structure and of the fit-set models
    std::vector<Vec3> corners;  // boxes of the trajectory's first frame, the mesh file, the map grid
};

// Where the opening fit puts the camera: the scene point it looks at and its z.
struct CameraFit {
    Vec3 centre;
    float cameraZ;
    size_t leftOut;  // stray atoms left out of the fit
};

// The fit of the points with `radius` about each. It is the plain fit about the scene origin
// whenever that needs no more than the default distance or no atom lies apart from the rest
// (markStrayPoints, with gaps of at least kMinStrayGap at the scene scale); else the stray
// atoms are left out and the camera looks at the centre of the box of what remains. Corners
// are never left out. Camera z kDefaultCameraZ for no points.
CameraFit fitCamera(const FitPoints& points, double radius, const Mat3 rotation, double aspect,
                    float panX, float panY);

FitPoints loadedDataScenePoints(const ViewState& state, const ViewData& data);

// Sets the camera distance and centre of `state` for the loaded data and the window's aspect
// (width / height), with kFitPointPadding about every point.
void fitCameraToLoadedData(ViewState& state, const ViewData& data, double aspect);
// The same for the view's own state, data and window shape (opening commands).
void fitCameraToLoadedData(ViewCanvas& view);
