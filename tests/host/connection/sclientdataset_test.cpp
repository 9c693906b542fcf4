/*
 * Runs client datasets against a real server, over both backends and both transports. One test
 * reads rows through named providers with command text and parameters, and the other writes a
 * record through the edit cycle of Append or Edit, Post and ApplyUpdates. Each dataset needs a
 * logged-in connection and a provider name before Open, and what it may see or write depends on
 * the session behind that connection.
 */
#include "fixture.h"
#include "host/connection/connectionerror.h"
#include "host/connection/sclientdataset.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

class SClientDataSetTest : public ConnectionFixture {};

TEST_P(SClientDataSetTest, OpensProviderRowsWithParameters) {
    auto c = loggedIn(kAna, 1);
    // The datasets hold a plain pointer to the connection; declared after it, they are destroyed
    // before it.
    SClientDataSet ipro;
    ipro.SetRemoteServer(c.get());
    ipro.SetProviderName(QStringLiteral("DtsPNmNcipr"));
    ipro.SetCommandText(QStringLiteral("SELECT COD_EMPR, COD_IPRO, NOM_IPRO\r\nFROM NM_NCIPR\r\nWHERE COD_EMPR = :CODEMPR"));
    ipro.Params().CreateParam(FieldType::SmallInt, QStringLiteral("CODEMPR")).SetValue(Variant::fromInt16(1));
    ipro.Open();
    EXPECT_EQ(ipro.RecordCount(), 4);
    // Locate also moves to the row it finds, which is why the next line reads the name belonging
    // to code 1.
    EXPECT_TRUE(ipro.Locate(QStringLiteral("COD_IPRO"), Variant(1)));
    EXPECT_EQ(ipro.FieldByName(u"NOM_IPRO").AsString().trimmed(), QStringLiteral("Liquidacion mensual"));

    SClientDataSet qbe;
    qbe.SetRemoteServer(c.get());
    qbe.SetProviderName(QStringLiteral("DtsPQBE"));
    qbe.SetCommandText(QStringLiteral("SELECT\r\n  *\r\nFROM NM_NCMOV\r\nWHERE COD_EMPR > 0\r\n  AND FEC_PROC = :P_FEC_PROC\r\n"
                                      "  AND COD_IPRO = :P_COD_IPRO\r\n  AND COD_CONT = :P_COD_CONT\r\n--QBEWHERE--"));
    qbe.Params().CreateParam(FieldType::DateTime, QStringLiteral("P_FEC_PROC")).SetAsDateTime(fromQDate(QDate(2025, 4, 30)));
    qbe.Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_IPRO")).SetAsSmallInt(1);
    qbe.Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_CONT")).SetAsSmallInt(-1);
    qbe.Open();
    EXPECT_EQ(qbe.RecordCount(), 0);  // a missing code selects nothing
    // Closing first makes the next Open run the query again with the changed parameter: -1 matched
    // no rows, 1 matches 300.
    qbe.Close();
    qbe.ParamByName(u"P_COD_CONT").SetAsSmallInt(1);
    qbe.Open();
    EXPECT_EQ(qbe.RecordCount(), 300);  // the rows of the session's company

    SClientDataSet bad;
    bad.SetRemoteServer(c.get());
    bad.SetProviderName(QStringLiteral("DtsPTemporal"));
    bad.SetCommandText(QStringLiteral("DELETE FROM NM_NCMOV"));
    // The provider refuses a statement that is not a query when the dataset opens, and the dataset
    // stays inactive.
    EXPECT_THROW(bad.Open(), Exception);
    EXPECT_FALSE(bad.Active());
}

TEST_P(SClientDataSetTest, ParameterRecordRoundTrip) {
    auto c = loggedIn(kLuis, 1);
    SClientDataSet params;
    params.SetRemoteServer(c.get());
    params.SetProviderName(QStringLiteral("DtsPCdsParametros"));
    params.Open();
    EXPECT_EQ(params.RecordCount(), 0);
    params.Append();
    params.FieldByName(u"COD_EMPR").SetValue(Variant::fromInt16(1));
    params.FieldByName(u"COD_USUA").SetAsString(QStringLiteral("LUIS"));
    params.FieldByName(u"FEC_PROC").SetAsDateTime(fromQDate(QDate(2025, 4, 30)));
    params.FieldByName(u"COD_DEBU").SetAsBoolean(false);
    params.FieldByName(u"BAN_DLOG").SetAsBoolean(false);
    params.Post();
    // ApplyUpdates returns the number of records that failed: 0 here and 1 for the foreign record
    // at the end.
    EXPECT_EQ(params.ApplyUpdates(-1), 0);
    params.Edit();
    params.FieldByName(u"COD_CONT").SetAsInteger(2);
    params.Post();
    EXPECT_EQ(params.ApplyUpdates(-1), 0);
    // Reopening reads the record back from the server, so the 2 in COD_CONT is the stored value
    // and not the local copy. A count of 1 shows that the second apply updated the record instead
    // of inserting another.
    params.Close();
    params.Open();
    ASSERT_EQ(params.RecordCount(), 1);
    EXPECT_EQ(params.FieldByName(u"COD_CONT").AsInteger(), 2);
    EXPECT_EQ(params.FieldByName(u"FEC_PROC").Value().toDate(), fromQDate(QDate(2025, 4, 30)));

    // A record of someone else comes back as an error and stays in the change log.
    params.Append();
    params.FieldByName(u"COD_EMPR").SetValue(Variant::fromInt16(1));
    // The session belongs to LUIS, so a record keyed to ANA is the one the server turns down.
    params.FieldByName(u"COD_USUA").SetAsString(QStringLiteral("ANA"));
    params.Post();
    EXPECT_EQ(params.ApplyUpdates(-1), 1);
    EXPECT_TRUE(params.LastApplyResult().errors[0].message.contains(QStringLiteral("no pertenece al usuario LUIS")));
}

QUENDA_CONNECTION_SUITE(SClientDataSetTest);

}  // namespace
