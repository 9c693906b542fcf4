#pragma once
// Groups the objects of a prepared band into columns for the table-like exports: objects whose
// horizontal extents overlap share a column, top to bottom. Pure function, safe on any thread.

#include <vector>

#include "platform/report/preparedreport.h"

namespace quenda {

struct BandColumn {
    double leftMm = 0;
    double rightMm = 0;
    std::vector<const PreparedObject*> objects;  // top to bottom
};

// Columns left to right, in page coordinates.
std::vector<BandColumn> bandColumns(const PreparedBand& band);

}  // namespace quenda
