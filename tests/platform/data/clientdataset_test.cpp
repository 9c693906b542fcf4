/*
 * Checks an editable table that keeps a log of its changes, both when it works with a provider and
 * when it is written as XML. FakeProvider stands at the far end: it hands out a fixed table,
 * stores each delta it gets and refuses one key. makeChanges applies the same series of edits in
 * several tests, so their expected counts and row orders depend on its steps. The later tests
 * cover the in-memory table with cached updates and files, and the search for parameters in SQL
 * text.
 */
#include "platform/data/clientdataset.h"
#include "platform/data/memtable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenda {
namespace {

// A null pointer for the name becomes a null value, not an empty text. COD is the required field,
// a flag that one test reads back after the packet has come through the provider.
DataPacket twoColumns(std::vector<std::pair<int, const char*>> rows) {
    DataPacket p;
    p.fields = {{"COD", FieldType::Integer, 0, 0, true}, {"NOM", FieldType::String, 20}};
    for (const auto& [cod, nom] : rows)
        p.rows.push_back({Variant(cod), nom ? Variant(nom) : Variant::null()});
    return p;
}

// A provider in memory: one table keyed by COD; an update of COD 99 fails.
class FakeProvider : public DataProvider {
public:
    DataPacket table = twoColumns({{1, "uno"}, {2, "dos"}, {3, "tres"}});
    QString lastCommand;
    Variant lastParam;
    std::vector<DataPacket> deltas;

    DataPacket GetRecords(const QString& providerName, Params& params,
                          const QString& commandText) override {
        if (providerName != "DtsPPrueba")
            throw Exception("Proveedor desconocido: " + providerName);
        lastCommand = commandText;
        lastParam = params.Count() ? params[0].Value() : Variant();
        return table;
    }

    ApplyUpdatesResult ApplyUpdates(const QString&, const DataPacket& delta, int maxErrors) override {
        deltas.push_back(delta);
        ApplyUpdatesResult result;
        for (std::size_t r = 0; r < delta.rows.size(); ++r) {
            // An edit travels as two rows, the old one and then the new one, and its error is
            // reported at the old one: for a pair at rows 0 and 1 the index is 1 - 1 = 0. An
            // inserted or deleted row reports its own index. The Original row is passed over, so
            // an edit counts as one error.
            if (delta.rows[r][0].toInt() == 99 && delta.rowState(r) != RowState::Original)
                result.errors.push_back({int(r) - (delta.rowState(r) == RowState::Modified), "clave no válida"});
        }
        // A negative maxErrors accepts any number of errors; otherwise one error with a limit of 0
        // gives 1 <= 0, and nothing is committed.
        result.committed = maxErrors < 0 || result.ErrorCount() <= maxErrors;
        return result;
    }
};

TEST(ClientDataSet, OpensFromItsProviderWithCommandTextAndParams) {
    FakeProvider provider;
    ClientDataSet ds;
    ds.SetRemoteServer(&provider);
    ds.SetProviderName("DtsPPrueba");
    ds.SetCommandText("SELECT * FROM T WHERE COD > :P_COD");
    // The parameters must exist before ParamByName can find one, here by a name in another case.
    ds.Params().ParseSQL(ds.CommandText(), true);
    ds.ParamByName(u"p_cod").SetAsSmallInt(1);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(provider.lastCommand, "SELECT * FROM T WHERE COD > :P_COD");
    EXPECT_EQ(provider.lastParam.type(), VarType::Int16);
    EXPECT_TRUE(ds.FieldByName(u"COD").Required());

    ds.Close();
    ds.SetProviderName("Otro");
    EXPECT_THROW(ds.Open(), Exception);
    EXPECT_FALSE(ds.Active());
}

// Edits of every kind, as they appear in the delta and in XMLData.
void makeChanges(ClientDataSet& ds) {
    // Starting from records 1, 2 and 3, this leaves 1, 2 and 4 and three logged changes. Delete()
    // acts on the current record, so the last call depends on record 5 having just been appended.
    ds.Locate("COD", Variant(2));
    ds.Edit();
    ds.FieldByName(u"NOM").SetAsString("DOS");
    ds.Post();
    ds.Locate("COD", Variant(3));
    ds.Delete();
    ds.AppendRecord({Variant(4), Variant("cuatro")});
    ds.AppendRecord({Variant(5), Variant("cinco")});
    ds.Delete();  // an insertion deleted again leaves no trace
}

TEST(ClientDataSet, ChangeLogBecomesDeltaAndSurvivesXmlData) {
    ClientDataSet ds;
    ds.SetData(twoColumns({{1, "uno"}, {2, "dos"}, {3, "tres"}}));
    makeChanges(ds);
    EXPECT_EQ(ds.ChangeCount(), 3);

    const DataPacket delta = ds.Delta();
    // The edit of 2 gives two rows, the deletion of 3 and the insertion of 4 one each: four rows
    // for three changes.
    EXPECT_EQ(delta.rowStates,
              (std::vector<int>{RowState::Original, RowState::Modified, RowState::Deleted, RowState::Inserted}));
    EXPECT_EQ(delta.rows[0][1].toString(), "dos");
    EXPECT_EQ(delta.rows[1][1].toString(), "DOS");
    EXPECT_EQ(delta.rows[2][0].toInt(), 3);
    EXPECT_EQ(delta.rows[3][0].toInt(), 4);

    const QString xml = ds.XMLData();
    ClientDataSet copy;
    copy.SetXMLData(xml);
    EXPECT_EQ(copy.XMLData(), xml);
    EXPECT_EQ(copy.RecordCount(), 3);  // 1, 2 (modified), 4 (inserted)
    EXPECT_EQ(copy.ChangeCount(), 3);
    EXPECT_EQ(encodeDataPacket(copy.Delta()), encodeDataPacket(delta));

    // Cancelling takes back the log: 2 is "dos" again, 3 returns and 4 goes, which makes three
    // records once more.
    copy.CancelUpdates();
    EXPECT_EQ(copy.ChangeCount(), 0);
    ASSERT_EQ(copy.RecordCount(), 3);
    EXPECT_TRUE(copy.Locate("COD;NOM", Variant::fromList({Variant(2), Variant("dos")})));
    EXPECT_TRUE(copy.Locate("COD", Variant(3)));

    // Merging does the opposite: it accepts the current values and forgets the old ones, so
    // nothing is left to send and no RowState is written.
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_TRUE(ds.Delta().rows.empty());
    EXPECT_FALSE(ds.XMLData().contains("RowState"));
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.SetLogChanges(false);
    ds.AppendRecord({Variant(6), Variant("seis")});
    EXPECT_EQ(ds.ChangeCount(), 0);
}

// The offset 12 is the length of the property name with its equals sign and opening quote; the
// value runs to the next quote. A text without the property gives an empty string.
QString changeLogOf(const QString& xml) {
    const qsizetype at = xml.indexOf(u"CHANGE_LOG=\"");
    return at < 0 ? QString() : xml.mid(at + 12).section(u'"', 0, 0);
}

// The packet's CHANGE_LOG follows every change of the log: it is written from the rows, never
// carried over from the packet that was loaded.
TEST(ClientDataSet, ChangeLogPropertyFollowsTheRecords) {
    ClientDataSet ds;
    DataPacket loaded = twoColumns({{1, "uno"}, {2, "dos"}, {3, "tres"}});
    loaded.rowStates = {RowState::Inserted, RowState::Unmodified, RowState::Unmodified};
    loaded.properties = {{"LCID", "3082"}, {"CHANGE_LOG", "9 9 9"}};
    ds.SetData(loaded);
    // Row 1 is inserted and has no earlier row, which makes 1 0 4; the 9 9 9 that came in is
    // replaced at its own place, after LCID.
    EXPECT_EQ(changeLogOf(ds.XMLData()), "1 0 4");
    EXPECT_EQ(ds.Data().properties.value(1).second, "1 0 4");

    makeChanges(ds);  // 2 modified, 3 deleted, 4 inserted
    const QString xml = ds.XMLData();
    const DataPacket written = decodeDataPacket(QStringView(xml));
    QStringList expected;
    for (std::size_t r = 0; r < written.rowStates.size(); ++r) {
        const int state = written.rowStates[r];
        // The log counts rows from 1 and r counts from 0, so the row is r + 1 and the old row just
        // before it is r: an edit at r = 2 gives 3 2 8.
        if (state == RowState::Modified)
            expected << QStringLiteral("%1 %2 8").arg(r + 1).arg(r);
        else if (state != RowState::Unmodified && state != RowState::Original)
            expected << QStringLiteral("%1 0 %2").arg(r + 1).arg(state);
    }
    EXPECT_EQ(changeLogOf(xml), expected.join(u' '));
    // Four entries: the insertion of 1 from the loaded packet and the three changes of
    // makeChanges.
    EXPECT_EQ(expected.size(), 4);

    ds.MergeChangeLog();
    EXPECT_FALSE(ds.XMLData().contains(u"CHANGE_LOG"));
    EXPECT_TRUE(ds.XMLData().contains(u"LCID=\"3082\""));
    EXPECT_EQ(ds.Data().properties.size(), 1);
    ds.First();
    ds.Edit();
    ds.FieldByName(u"NOM").SetAsString("UNO");
    ds.Post();
    // After the merge record 1 counts as unchanged, so editing it puts its old row first and the
    // new one second.
    EXPECT_EQ(changeLogOf(ds.XMLData()), "2 1 8");
    ds.CancelUpdates();
    EXPECT_FALSE(ds.XMLData().contains(u"CHANGE_LOG"));
}

TEST(ClientDataSet, ApplyUpdatesKeepsOnlyTheFailedChanges) {
    FakeProvider provider;
    ClientDataSet ds;
    ds.SetRemoteServer(&provider);
    ds.SetProviderName("DtsPPrueba");
    ds.Open();
    makeChanges(ds);
    ds.AppendRecord({Variant(99), Variant("mala")});
    ASSERT_EQ(ds.ChangeCount(), 4);

    EXPECT_EQ(ds.ApplyUpdates(0), 1);  // more errors than allowed: nothing taken
    EXPECT_FALSE(ds.LastApplyResult().committed);
    EXPECT_EQ(ds.ChangeCount(), 4);

    EXPECT_EQ(ds.ApplyUpdates(-1), 1);
    // With no limit the three good changes leave the log and only the insertion of 99 stays in it.
    // The record itself remains, so 1, 2, 4 and 99 make four.
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.LastApplyResult().errors[0].message, "clave no válida");
    EXPECT_EQ(ds.Delta().rows.size(), 1u);
    EXPECT_EQ(ds.Delta().rows[0][0].toInt(), 99);
    EXPECT_EQ(provider.deltas.back().rows.size(), 5u);
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(ClientDataSet, BadPacketLeavesItClosedAndEmpty) {
    ClientDataSet ds;
    ds.SetXMLData(QString::fromUtf8(encodeDataPacket(twoColumns({{1, "uno"}}))));
    ASSERT_TRUE(ds.Active());
    const QString truncated = QString::fromUtf8(encodeDataPacket(twoColumns({{1, "uno"}, {2, "dos"}}))).left(200);
    // The first row here is good, so a reader that filled the data set as it went would leave that
    // row behind.
    const QString badValue =
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"COD\" fieldtype=\"i4\"/>"
        "</FIELDS></METADATA><ROWDATA><ROW COD=\"1\"/><ROW COD=\"x\"/></ROWDATA></DATAPACKET>";
    for (const QString& xml : {truncated, badValue, QStringLiteral("<DATAPACKET/>")}) {
        EXPECT_THROW(ds.SetXMLData(xml), DataPacketError);
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.FieldCount(), 0);
        EXPECT_EQ(ds.XMLData(), "");
    }
    ds.SetXMLData("");
    EXPECT_FALSE(ds.Active());
}

TEST(ClientDataSet, CreateDataSetFromDeclaredFieldsAndEmptyIt) {
    ClientDataSet ds;
    ds.AddField("REG_ERRO", FieldType::Integer);
    ds.AddField("MSG_ERRO", FieldType::String, 2048);
    ds.SetIndexFieldNames("REG_ERRO");
    ds.CreateDataSet();
    ds.AppendRecord({Variant(2), Variant("b")});
    ds.AppendRecord({Variant(1), Variant("a")});
    // The index puts REG_ERRO 1 first although it was added last.
    ds.First();
    EXPECT_EQ(ds.FieldByName(u"MSG_ERRO").AsString(), "a");
    EXPECT_EQ(ds.FieldDefs()[1].size, 2048);
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.Close();
    // The declared fields are a separate list: they outlast the cleared definitions and rebuild
    // both columns.
    ds.FieldDefs().Clear();
    ds.CreateDataSet();  // again from the declared fields
    EXPECT_EQ(ds.FieldCount(), 2);
}

TEST(MemTable, CachedUpdatesStayPendingUntilCommitted) {
    MemTable table;
    table.FieldDefs().Add("TXT_ERRO", FieldType::Memo);
    table.SetCachedUpdates(true);
    table.Open();
    std::vector<int> applied;
    bool fail = true;
    table.SetUpdateHandler([&](const DataPacket& delta, int) {
        applied.push_back(int(delta.rows.size()));
        ApplyUpdatesResult result;
        if (fail)
            result.errors.push_back({0, "sin conexión"});
        return result;
    });
    for (int i = 0; i < 3; ++i)
        table.AppendRecord({Variant(QStringLiteral("error %1\r\nlínea").arg(i))});
    EXPECT_TRUE(table.UpdatesPending());
    EXPECT_EQ(table.ApplyUpdates(-1), 1);
    EXPECT_EQ(table.ChangeCount(), 3);  // still pending: the next apply sends them again
    fail = false;
    EXPECT_EQ(table.ApplyUpdates(-1), 0);
    // Even a run without errors leaves the log as it was; it is CommitUpdates that empties it.
    EXPECT_EQ(table.ChangeCount(), 3);
    table.CommitUpdates();
    EXPECT_FALSE(table.UpdatesPending());
    EXPECT_EQ(applied, (std::vector<int>{3, 3}));
    EXPECT_EQ(table.RecordCount(), 3);

    table.SetCachedUpdates(false);
    table.AppendRecord({Variant("sin registro")});
    EXPECT_EQ(table.ChangeCount(), 0);
}

TEST(MemTable, PersistsAsXmlFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("errores.xml");
    MemTable table;
    table.FieldDefs().Add("Fecha", FieldType::DateTime);
    table.FieldDefs().Add("Tipo", FieldType::String, 25);
    table.CreateDataSet();
    table.AppendRecord({Variant::fromDate(encodeDate(2024, 5, 1) + encodeTime(8, 0, 0, 0)), Variant("ERROR")});
    table.SaveToFile(path);

    MemTable loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.XMLData(), table.XMLData());
    EXPECT_EQ(loaded.FieldByName(u"Tipo").AsString(), "ERROR");
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath("no-existe.xml")), Exception);
    EXPECT_FALSE(loaded.Active());
    loaded.Open();  // reopens empty with the last layout
    EXPECT_TRUE(loaded.IsEmpty());
}

// A save that fails leaves the earlier file whole, and the file is never half written.
TEST(MemTable, FailedSaveLeavesTheEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("errores.xml");
    MemTable table;
    table.FieldDefs().Add("Texto", FieldType::String, 25);
    table.CreateDataSet();
    table.AppendRecord({Variant("bien")});
    table.SaveToFile(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();

    table.AppendRecord({Variant(QStringLiteral("mal\x01"))});  // no XML can carry U+0001
    EXPECT_THROW(table.SaveToFile(path), DataPacketError);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    saved.close();
    // No temporary file may be left beside the saved one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"errores.xml"});

    EXPECT_THROW(table.SaveToFile(dir.filePath("no-existe/errores.xml")), Exception);
}

TEST(Params, ParseSqlFindsParametersOutsideTextsAndComments) {
    Params params;
    params.CreateParam(FieldType::SmallInt, "COD_EMPR").SetValue(Variant(5));
    QStringList occurrences;
    // Colons in quoted texts, in comments, in :: and in := do not start a parameter. Each real one
    // becomes a question mark, and occurrences lists them in order and as spelled, so a repeated
    // parameter appears twice there but once in params.
    const QString sql = params.ParseSQL(
        "SELECT ':NO', x::int, \"a:b\" FROM T -- :COMENTARIO\n"
        "WHERE COD_EMPR = :COD_EMPR AND (FEC = :P_FEC OR :cod_empr = 0) /* :OTRO */ AND y := 1",
        true, &occurrences);
    EXPECT_EQ(sql,
              "SELECT ':NO', x::int, \"a:b\" FROM T -- :COMENTARIO\n"
              "WHERE COD_EMPR = ? AND (FEC = ? OR ? = 0) /* :OTRO */ AND y := 1");
    EXPECT_EQ(occurrences, (QStringList{"COD_EMPR", "P_FEC", "cod_empr"}));
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].AsInteger(), 5);  // kept from before
    EXPECT_EQ(params[0].DataType(), FieldType::SmallInt);
    EXPECT_FALSE(params[1].DataType().has_value());
    EXPECT_THROW(params.ParamByName(u"NINGUNO"), Exception);
    params.ParamByName(u"p_fec").SetValue(Variant("x"));
    EXPECT_EQ(params[1].DataType(), FieldType::String);
    // 40000 is above 32767, the largest signed 16-bit value.
    EXPECT_THROW(params[0].SetAsSmallInt(40000), Exception);
}

}  // namespace
}  // namespace quenda
