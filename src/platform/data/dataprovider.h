#pragma once
// DataProvider: the remote side of a client data set. A provider is known by name on the server;
// it gives rows for a command text and its parameters, and applies a delta (the change log as a
// data packet). The remote connection implements it; tests implement it in memory.
// Threading: whatever the implementation states; a client data set calls it from its own thread.

#include <QString>

#include <vector>

#include "platform/data/datapacket.h"
#include "platform/data/params.h"

namespace quenda {

// A change of the delta that could not be applied. `row` is the index in the delta's rows of the
// change's first row (the original row of a modified pair).
struct UpdateError {
    int row = -1;
    QString message;
};

struct ApplyUpdatesResult {
    // False when the provider undid the whole apply (more errors than allowed): nothing of the
    // delta took effect. True when every change not listed in `errors` took effect.
    bool committed = true;
    std::vector<UpdateError> errors;
    int ErrorCount() const { return int(errors.size()); }
};

class DataProvider {
public:
    virtual ~DataProvider() = default;

    // The rows of the provider for the command text and parameters (the output parameters
    // may be written back into `params`). Throws Exception with the server's message on failure.
    virtual DataPacket GetRecords(const QString& providerName, Params& params,
                                  const QString& commandText) = 0;

    // Applies a delta; `maxErrors` < 0 means no limit, otherwise the apply is undone once more
    // than `maxErrors` changes fail. Throws Exception only when the call itself fails.
    virtual ApplyUpdatesResult ApplyUpdates(const QString& providerName, const DataPacket& delta,
                                            int maxErrors) = 0;
};

}  // namespace quenda
