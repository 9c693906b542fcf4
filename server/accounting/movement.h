#pragma once
// One payroll movement record (NM_NCMOV) as the posting reads it: its key, the values a lot
// line takes, its posted mark, and its record number within the run. Plain value.

#include <QString>

#include <optional>

#include "platform/variant/variant.h"

namespace quenda::server {

struct Movement {
    int recordNumber = 0;  // 1-based, in the key order of the run's records
    // Key (with the run's process date, process identification and accounting code).
    qint16 company = 0;
    QString document;   // NRO_DOCU
    QString relation;   // CAM_RELA: the employee
    qint16 conceptCode = 0;
    QString nature;     // NAT_TRAN
    QString account;    // COD_CUEN
    qint16 costCentre = 0;
    // Line values.
    QString subAccounts[5];
    std::optional<double> value;       // VAL_TRAN
    std::optional<double> base;        // VAL_BASE
    std::optional<double> thirdParty;  // COD_TERC
    QString remark;                    // OBS_ERVA
    Variant documentDate;              // FEC_DOCU
    QString state;                     // EST_MOVI; "C" once posted
    // Where the row lies (PostgreSQL's ctid, SQLite's rowid) when it was read for a posting that
    // finds it again by it (MovementReader); stable while the posting's lock on the row (PostgreSQL)
    // or on the database (SQLite) is held. Empty otherwise.
    QString rowAddress;

    bool posted() const { return state.trimmed().compare(u"C", Qt::CaseInsensitive) == 0; }
    // "NOM202504-0017 / 10000119 / 5 / D / 51050601 / 3": what the error list names a record by.
    QString keyText() const;
};

}  // namespace quenda::server
