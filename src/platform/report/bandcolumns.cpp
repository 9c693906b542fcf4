/*
 * Sweeps a band's objects from left to right, merges those whose horizontal extents overlap into
 * columns, and returns pointers into the band, which must outlive the result.
 */
#include "platform/report/bandcolumns.h"

#include <algorithm>

namespace quenda {

std::vector<BandColumn> bandColumns(const PreparedBand& band) {
    constexpr double kTouching = 0.05;  // mm: cells that merely touch are two columns
    std::vector<const PreparedObject*> objects;
    for (const auto& object : band.objects)
        if (object.rectMm.width() > 0)
            objects.push_back(&object);
    std::stable_sort(objects.begin(), objects.end(), [](const auto* a, const auto* b) {
        return a->rectMm.left() < b->rectMm.left();
    });
    std::vector<BandColumn> columns;
    for (const auto* object : objects) {
        // Compares with the furthest right edge so far, so overlaps chain: 0-20, 15-40 and 35-50
        // become one column 0-50. An object starting at 39.97 beside a column ending at 40 opens a
        // new one.
        if (!columns.empty() && object->rectMm.left() < columns.back().rightMm - kTouching) {
            auto& column = columns.back();
            column.rightMm = std::max(column.rightMm, object->rectMm.right());
            column.objects.push_back(object);
        } else {
            columns.push_back({object->rectMm.left(), object->rectMm.right(), {object}});
        }
    }
    for (auto& column : columns)
        std::stable_sort(
            column.objects.begin(), column.objects.end(),
            [](const auto* a, const auto* b) { return a->rectMm.top() < b->rectMm.top(); });
    return columns;
}

}  // namespace quenda
