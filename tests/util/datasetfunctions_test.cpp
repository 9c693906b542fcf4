/*
 * Tests the helpers that read, move through and copy dataset records. Most tests start from
 * movements(), a small client dataset with predictable contents, and the copying tests write into
 * errorTable(), whose fields match it only in part. Besides the results they check the side
 * effects callers rely on: the record position, the suspended controls, the notifications and the
 * state the target is left in.
 */
#include "util/datasetfunctions.h"

#include "platform/data/clientdataset.h"
#include "platform/data/datasource.h"
#include "platform/data/memtable.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// Movement records: COD_EMPL repeats, ID is read-only, FOTO a blob.
std::unique_ptr<ClientDataSet> movements(int rows = 6) {
    DataPacket p;
    p.fields = {{"ID", FieldType::AutoInc, 0, 0, false, true},
                {"COD_EMPL", FieldType::Integer},
                {"NOMBRE", FieldType::String, 20},
                {"FOTO", FieldType::Blob}};
    // With integer division, records 1 and 2 get code 100, 3 and 4 get 101, 5 and 6 get 102. The
    // blob is one byte holding the record number, so each row can be recognised by any of its
    // fields.
    for (int i = 1; i <= rows; ++i)
        p.rows.push_back({Variant(i), Variant(100 + (i - 1) / 2), Variant(QStringLiteral("N%1").arg(i)),
                          Variant::fromBinary(QByteArray(1, char(i)))});
    auto ds = std::make_unique<ClientDataSet>();
    ds->SetData(std::move(p));
    return ds;
}

TEST(RegistrosAXML, GivesTheRangeAndLeavesTheSourceAsItWas) {
    auto source = movements();
    source->SetRecNo(5);
    int scrolls = 0;
    // Hooked up after the move to record 5, so the counter sees only scrolls caused by
    // RegistrosAXML.
    source->AfterScroll = [&](DataSet&) { ++scrolls; };

    const QString xml = RegistrosAXML(*source, 2, 4);
    const DataPacket packet = decodeDataPacket(QStringView(xml));
    // Both ends belong to the range: 2 to 4 is three records.
    ASSERT_EQ(packet.rows.size(), 3u);
    EXPECT_EQ(packet.rows[0][2].toString(), "N2");
    EXPECT_EQ(packet.rows[2][2].toString(), "N4");
    EXPECT_TRUE(packet.rows[0][0].isNull());  // read-only in the copy: not copied
    EXPECT_EQ(packet.rows[1][3].toBinary(), QByteArray(1, char(3)));
    EXPECT_EQ(packet.fields, source->FieldDefs().list());
    EXPECT_EQ(source->RecNo(), 5);
    EXPECT_EQ(scrolls, 0);
    EXPECT_FALSE(source->ControlsDisabled());

    source->SetIndexFieldNames("NOMBRE");  // record numbers follow the view's order
    source->Edit();
    // "A" sorts before the names starting with N, so the changed record becomes number 1 of the
    // view and the range 1 to 1 must return it.
    source->FieldByName(u"NOMBRE").SetAsString("A");
    source->Post();
    const DataPacket ordered = decodeDataPacket(QStringView(RegistrosAXML(*source, 1, 1)));
    EXPECT_EQ(ordered.rows.at(0)[2].toString(), "A");

    // A range past the six records still gives a packet with the field definitions, only without
    // rows.
    const DataPacket outside = decodeDataPacket(QStringView(RegistrosAXML(*source, 7, 9)));
    EXPECT_TRUE(outside.rows.empty());
    EXPECT_EQ(outside.fields.size(), 4);

    // A closed dataset gives an empty text instead, which is not a packet to decode.
    ClientDataSet closed;
    EXPECT_EQ(RegistrosAXML(closed, 1, 2), "");
}

TEST(ValoresCampos, ValuesOfTheNamedFieldsOrNull) {
    auto ds = movements();
    ds->SetRecNo(3);
    Variant values;
    EXPECT_EQ(&ValoresCampos(*ds, "NOMBRE;NO_HAY;cod_empl", values), ds.get());
    // There is one slot per name in list order. An unknown name keeps its slot as null, and case
    // does not matter: cod_empl finds COD_EMPL, which is 101 in record 3.
    ASSERT_EQ(values.arrayLength(), 3);
    EXPECT_EQ(values.at(0).toString(), "N3");
    EXPECT_TRUE(values.at(1).isNull());
    EXPECT_EQ(values.at(2).toInt(), 101);

    // An empty list stands for all four fields, starting with ID.
    ValoresCampos(*ds, "", values);
    EXPECT_EQ(values.arrayLength(), 4);
    EXPECT_EQ(values.at(0).toInt(), 3);

    ValoresCampos(*ds, " NOMBRE", values);  // strict splitting: the blank belongs to the name
    EXPECT_TRUE(values.at(0).isNull());

    // Without records the array has no slots at all rather than nulls, so a caller must check the
    // length before indexing.
    ds->EmptyDataSet();
    ValoresCampos(*ds, "NOMBRE", values);
    EXPECT_TRUE(values.isArray());
    EXPECT_EQ(values.arrayLength(), 0);
}

TEST(CamposInexistentes, NamesTheMissingFieldsInListOrder) {
    auto ds = movements();
    EXPECT_EQ(CamposInexistentes(*ds, "X;COD_EMPL;Y"), "X;Y");
    EXPECT_EQ(CamposInexistentes(*ds, "COD_EMPL"), "");
    EXPECT_EQ(CamposInexistentes(*ds, ""), "");
    // Without records the answer is empty even for a missing field, so an empty answer proves that
    // the fields exist only if the dataset has records.
    auto empty = movements(0);
    EXPECT_EQ(CamposInexistentes(*empty, "X"), "");
}

TEST(IrARegistro, MovesRelativelyWithControlsSuspended) {
    auto ds = movements();
    DataSource source;
    source.SetDataSet(ds.get());
    int changes = 0;
    QObject::connect(&source, &DataSource::dataChanged, [&](Field*) { ++changes; });

    EXPECT_EQ(&IrARegistro(*ds, 4), ds.get());
    EXPECT_EQ(ds->RecNo(), 4);
    EXPECT_EQ(changes, 1);  // one notification when the controls come back
    // Neither the number of the current record nor 0 causes a notification.
    IrARegistro(*ds, 4);
    IrARegistro(*ds, 0);
    EXPECT_EQ(changes, 1);
    // A number past the end stops on the last record, 6, and leaves Eof set.
    IrARegistro(*ds, 99);
    EXPECT_EQ(ds->RecNo(), 6);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(IrAlPrimero(*ds).RecNo(), 1);
    EXPECT_EQ(IrAlSiguiente(*ds).RecNo(), 2);
    EXPECT_FALSE(ds->ControlsDisabled());
}

// A target that differs from movements() on purpose: it has no ID, COD_EMPL is required, and
// SOLO_AQUI has no counterpart in the source.
std::unique_ptr<MemTable> errorTable() {
    auto table = std::make_unique<MemTable>();
    table->FieldDefs().Add("COD_EMPL", FieldType::Integer, 0, true);
    table->FieldDefs().Add("NOMBRE", FieldType::String, 10);
    table->FieldDefs().Add("FOTO", FieldType::Blob);
    table->FieldDefs().Add("SOLO_AQUI", FieldType::String, 5);
    table->CreateDataSet();
    return table;
}

TEST(CopiarRegistro, CopiesByNameSkipsAndDoesNotPost) {
    auto source = movements();
    source->SetRecNo(2);
    auto table = errorTable();

    // The names to skip are matched without regard to case or surrounding blanks, unlike the
    // strict names of ValoresCampos.
    CopiarRegistro(*table, *source, {" nombre "});
    EXPECT_EQ(table->State(), DataSetState::Insert);  // an empty target gets a new record
    EXPECT_EQ(table->FieldByName(u"COD_EMPL").AsInteger(), 100);
    EXPECT_TRUE(table->FieldByName(u"NOMBRE").IsNull());
    EXPECT_EQ(table->FieldByName(u"FOTO").AsBytes(), QByteArray(1, char(2)));
    EXPECT_TRUE(table->FieldByName(u"SOLO_AQUI").IsNull());
    // Posting is left to the caller. It gives the table its first record, which the next copy then
    // edits.
    table->Post();

    source->Next();
    CopiarRegistro(*table, *source, {});
    EXPECT_EQ(table->State(), DataSetState::Edit);  // otherwise its current record is edited
    EXPECT_EQ(table->FieldByName(u"NOMBRE").AsString(), "N3");
    table->Cancel();

    // With no source record to copy, the target is not even put into edit state.
    auto empty = movements(0);
    CopiarRegistro(*table, *empty, {});
    EXPECT_EQ(table->State(), DataSetState::Browse);
}

TEST(CopiarRegistros, AppendsEveryRecordAndRestoresPositions) {
    auto source = movements();
    source->SetRecNo(4);
    auto table = errorTable();
    table->AppendRecord({Variant(1), Variant("previo")});
    table->Append();  // a pending insertion is cancelled first

    CopiarRegistros(*table, *source);
    // One earlier record plus six copied ones; the cancelled insertion leaves nothing behind.
    EXPECT_EQ(table->RecordCount(), 7);
    EXPECT_EQ(table->RecNo(), 1);
    EXPECT_EQ(table->FieldByName(u"NOMBRE").AsString(), "previo");
    table->Last();
    EXPECT_EQ(table->FieldByName(u"NOMBRE").AsString(), "N6");
    EXPECT_EQ(source->RecNo(), 4);
    EXPECT_FALSE(source->ControlsDisabled() || table->ControlsDisabled());
}

TEST(CopiarRegistros, AnErrorReachesTheCallerAfterRestoring) {
    auto source = movements();
    source->SetRecNo(3);
    source->Edit();
    // Record 3 becomes the bad one, so the copy adds records 1 and 2 before it fails.
    source->FieldByName(u"COD_EMPL").Clear();  // the target requires it
    source->Post();
    source->SetRecNo(5);
    auto table = errorTable();

    EXPECT_THROW(CopiarRegistros(*table, *source), Exception);
    EXPECT_EQ(source->RecNo(), 5);
    EXPECT_FALSE(source->ControlsDisabled());
    EXPECT_FALSE(table->ControlsDisabled());
    EXPECT_EQ(table->RecordCount(), 2);  // the records before the bad one
}

}  // namespace
}  // namespace quenda
