/*
 * Builds an open set of three records in the order the class needs: the field definitions, then
 * CreateDataSet, then the rows.
 */
#pragma once
// A small in-memory client data set for the component tests: codes, names and dates.
#include <QString>

#include <memory>

#include "platform/data/clientdataset.h"
#include "platform/format/datetime.h"

namespace quenda::testing {

inline std::unique_ptr<ClientDataSet> makeCodes() {
    auto set = std::make_unique<ClientDataSet>();
    set->setObjectName(QStringLiteral("CdsCodigos"));
    set->FieldDefs().Add(QStringLiteral("COD_CONT"), FieldType::Integer);
    set->FieldDefs().Add(QStringLiteral("NOM_CONT"), FieldType::String, 40);
    set->FieldDefs().Add(QStringLiteral("FEC_PROC"), FieldType::DateTime);
    set->CreateDataSet();
    // The codes go in unsorted, so ordering by them shows, and the third record has a null date.
    set->AppendRecord(
        {Variant(3), Variant("SEGURIDAD SOCIAL"), Variant::fromDate(encodeDate(2025, 4, 30))});
    set->AppendRecord(
        {Variant(1), Variant("NOMINA MENSUAL"), Variant::fromDate(encodeDate(2025, 3, 31))});
    set->AppendRecord({Variant(2), Variant("PROVISIONES DE NOMINA"), Variant::null()});
    // Makes the rows count as loaded data instead of pending inserts.
    set->MergeChangeLog();
    // Appending moved the cursor; the tests expect it on code 3.
    set->First();
    return set;
}

}  // namespace quenda::testing
