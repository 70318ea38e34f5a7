// The bulk of a point cloud: what is left when a few points lie far off on their own (a stray
// atom thousands of Angstrom away), found without being drawn by the stray points themselves.
#pragma once

#include <cstddef>
#include <vector>

#include "numerics/math_toolkit.h"

// Share of the points whose distances from the median centre give the robust radius.
constexpr double kBulkRadiusShare = 0.95;
// A point is left out only beyond an empty shell at least this many robust radii thick.
constexpr double kBulkGapFactor = 2.0;

// Per-axis median of the points (the mean of the two middle values for an even count);
// the origin for no points.
Vec3 medianCentre(const std::vector<Vec3>& points);

// Marks the points that lie beyond the first empty shell, wider than kBulkGapFactor robust
// radii (and than minGap), outside the robust radius: the kBulkRadiusShare quantile of the
// distances from the median centre. A connected structure has no such shell, so nothing of it
// is left out; at most 1 - kBulkRadiusShare of the points can be. outside[i] is set for the
// points left out; returns their number.
size_t markStrayPoints(const std::vector<Vec3>& points, double minGap, std::vector<bool>& outside);
