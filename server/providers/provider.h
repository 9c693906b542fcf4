#pragma once
// A named server component that gives rows as a data packet and, for some, applies a delta.
// Providers hold no per-call state: one instance serves every thread at once.

#include <QString>

#include "platform/data/datapacket.h"
#include "server/common/namedvalues.h"

namespace quenda::server {

struct CallContext;

struct ApplyOutcome {
    struct RowError {
        int row;
        QString message;
    };
    int applied = 0;
    bool committed = true;  // false when more rows failed than allowed and nothing was kept
    QList<RowError> errors;
};

class Provider {
public:
    virtual ~Provider() = default;
    virtual QString name() const = 0;
    virtual DataPacket getRecords(CallContext& call, const QString& commandText, const NamedValues& params) = 0;
    // Default: refuses (the provider is read-only).
    virtual ApplyOutcome applyUpdates(CallContext& call, const DataPacket& delta, int maxErrors,
                                            const NamedValues& params);
};

}  // namespace quenda::server
