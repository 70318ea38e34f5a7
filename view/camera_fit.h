// The camera distance on opening: the view starts at the default distance (20) when that
// shows the loaded data whole, else just far enough back to show it. Plain geometry apart
// from fitCameraToLoadedData, which reads the view's data and sets its camera.
#pragma once

#include <vector>

#include "numerics/math_toolkit.h"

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

// Points, in scene units (the frame the camera looks at), that span what the view draws of
// its loaded data, each through the transform it is drawn with: the atoms of the main
// structure and of the fit-set models, the box corners of the trajectory's first frame and of
// the mesh file, the corners of the density map's grid.
std::vector<Vec3> loadedDataScenePoints(const ViewCanvas& view);

// Sets the view's camera distance for its loaded data and window shape (opening commands),
// with kFitPointPadding about every point.
void fitCameraToLoadedData(ViewCanvas& view);
