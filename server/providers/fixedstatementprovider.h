#pragma once
// A provider with its own fixed statement: the client's command text is not run, only its
// parameters are bound. A parameter may be required (null or absent refuses the call) or name
// the run whose rows are read, which must belong to the caller's user and company. The company
// parameter must name the session's company (unset, it is filled in): any other company is
// refused, so a provider never gives rows of a company the session was not opened for.

#include <QStringList>

#include "server/providers/provider.h"

namespace quenda::server {

class FixedStatementProvider final : public Provider {
public:
    struct Definition {
        QString name;
        QString sql;          // with ":NAME" placeholders
        QString mainTable;    // for the field types of the packet
        QStringList required;  // parameters that must have a value
        QString runParam;      // parameter holding a run number (empty: none)
        QString companyParam;  // parameter holding the company code
    };
    explicit FixedStatementProvider(Definition definition) : definition_(std::move(definition)) {}

    QString name() const override { return definition_.name; }
    DataPacket getRecords(CallContext& call, const QString& commandText, const NamedValues& params) override;

private:
    Definition definition_;
};

}  // namespace quenda::server
