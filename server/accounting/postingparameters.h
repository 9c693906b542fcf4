#pragma once
// The named parameters of one posting run, as the process form fills them: process date,
// accounting code, process identification, lot name and remark, and the reprocess flag. Read
// once per call from the call's parameter array. Plain value.

#include <QString>

#include "platform/format/datetime.h"
#include "server/common/namedvalues.h"

namespace quenda::server {

struct PostingParameters {
    TDateTime processDate = 0;
    qint16 accountingCode = 0;
    qint16 processId = 0;
    QString lotName;
    QString lotRemark;
    bool reprocessMarked = false;  // "gBoRepMarc": post again what an earlier run marked
    bool checkOnly = false;        // "gBoValidar": a dry run, checks everything and writes no lot

    // Throws Exception with the Spanish message when a parameter is missing or malformed.
    static PostingParameters from(const NamedValues& params);
};

}  // namespace quenda::server
