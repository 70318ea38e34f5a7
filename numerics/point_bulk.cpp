// The bulk of a point cloud.
#include "numerics/point_bulk.h"

#include <algorithm>
#include <cmath>

namespace {

// nth_element puts the upper middle value at mid with no greater value before it, so for an even
// count the lower middle is the largest of the part before mid: {4, 1, 3, 2} gives 3 and 2, and so
// 2.5. The vector must not be empty, and it is reordered.
double median(std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + mid);
    return lower + (upper - lower) / 2.0;
}

}  // namespace

Vec3 medianCentre(const std::vector<Vec3>& points) {
    if (points.empty()) return Vec3{0.0, 0.0, 0.0};
    std::vector<double> axis(points.size());
    double c[3];
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < points.size(); ++i)
            axis[i] = k == 0 ? points[i].x : k == 1 ? points[i].y : points[i].z;
        c[k] = median(axis);
    }
    return Vec3{c[0], c[1], c[2]};
}

size_t markStrayPoints(const std::vector<Vec3>& points, double minGap, std::vector<bool>& outside) {
    outside.assign(points.size(), false);
    // With fewer than two points none is left out.
    if (points.size() < 2) return 0;
    const Vec3 c = medianCentre(points);
    std::vector<double> distance(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - c.x, dy = points[i].y - c.y, dz = points[i].z - c.z;
        distance[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A non-finite distance stops the search: nothing is marked and 0 is returned.
        if (!std::isfinite(distance[i])) return 0;
    }
    std::vector<double> sorted = distance;
    const size_t q = std::min(sorted.size() - 1, (size_t)(kBulkRadiusShare * (sorted.size() - 1)));
    std::nth_element(sorted.begin(), sorted.begin() + q, sorted.end());
    const double radius = sorted[q];
    // Only the distances beyond the robust radius need to be in order.
    std::sort(sorted.begin() + q + 1, sorted.end());
    const double gap = std::max(kBulkGapFactor * radius, minGap);
    double cut = -1.0;
    for (size_t i = q + 1; i < sorted.size(); ++i)
        if (sorted[i] - sorted[i - 1] > gap) {
            cut = sorted[i - 1];
            break;
        }
    // No gap that wide: nothing is left out.
    if (cut < 0.0) return 0;
    size_t count = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (distance[i] > cut) {
            outside[i] = true;
            ++count;
        }
    return count;
}
