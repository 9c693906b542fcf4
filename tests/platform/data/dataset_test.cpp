/*
 * Exercises ClientDataSet, its fields and DataSource by moving, locating, sorting, editing,
 * posting and formatting, with plain assertions after each step. Many tests start from the five
 * rows of employees() in a fresh data set, and the steps inside a test build on the cursor, state
 * and values left by the steps before them. ids() reads the whole view order and puts the cursor
 * back, so order checks can sit between cursor checks. Where texts depend on the separators, a
 * ScopedFormatSettings holds fixedSettings() or a variant of it.
 */
#include "platform/data/clientdataset.h"
#include "platform/data/datasource.h"

#include <QSignalSpy>

#include <limits>

#include "platform/format/formatsettings.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// Only the two separators are pinned here. Date order, the date separator and the rest stay at the
// FormatSettings defaults, which the date texts in the tests below rely on.
FormatSettings fixedSettings() {
    FormatSettings settings;
    settings.decimalSeparator = u'.';
    settings.thousandSeparator = u',';
    return settings;
}

// Employees: ID, NOMBRE (text 20), DEPTO (small int), SUELDO (float), CLAVE (fixed 4).
std::unique_ptr<ClientDataSet> employees() {
    // The rows are chosen for their collisions: 2 and 5 share department and salary, 1 and 4 share
    // the key text and differ in the case of a common name prefix, and 3 has a null key. Changing
    // a value here shifts expected orders and matches in several tests.
    DataPacket p;
    p.fields = {{"ID", FieldType::Integer},
                {"NOMBRE", FieldType::String, 20},
                {"DEPTO", FieldType::SmallInt},
                {"SUELDO", FieldType::Float},
                {"CLAVE", FieldType::FixedChar, 4}};
    auto row = [](int id, const char* name, int depto, double sueldo, const char* clave) {
        return PacketRow{Variant::fromInt32(id), Variant(name), Variant::fromInt16(std::int16_t(depto)),
                         Variant(sueldo), clave ? Variant(clave) : Variant::null()};
    };
    p.rows = {row(1, "Ana", 10, 1500.5, "A1  "), row(2, "beto", 20, 900, "B2  "),
              row(3, "Carla", 10, 2100, nullptr), row(4, "ana maría", 30, 1200, "A1  "),
              row(5, "Dario", 20, 900, "D5  ")};
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName("CdsEmpleados");
    ds->SetData(std::move(p));
    return ds;
}

// The walk ends at Eof on the last record, so the bookmark taken first is what returns the cursor
// to its place. On an empty set there may be no valid bookmark, hence the check before going back.
// Controls are disabled meanwhile, so an attached DataSource does not follow every step.
std::vector<int> ids(DataSet& ds) {
    std::vector<int> result;
    const Bookmark saved = ds.GetBookmark();
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next())
        result.push_back(ds.FieldByName(u"ID").AsInteger());
    if (ds.BookmarkValid(saved))
        ds.GotoBookmark(saved);
    ds.EnableControls();
    return result;
}

TEST(DataSetCursor, FollowsTheClassLibraryBofEofRules) {
    auto ds = employees();
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->RecordCount(), 5);
    // Prior on the first record is no error: the cursor stays there and Bof stays true.
    ds->Prior();
    EXPECT_TRUE(ds->Bof());
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 5);
    // Last already set Eof while standing on record 5. Prior moves to 4 and clears it, so two Next
    // calls are needed to reach Eof again: the first lands on 5, the second finds nothing beyond.
    ds->Prior();
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    ds->Next();  // past the last: stays on it with Eof
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->FieldByName(u"ID").AsInteger(), 5);
    // MoveBy returns the distance really travelled, not the one asked for: from record 5 only four
    // steps back exist, so -10 gives -4 and sets Bof.
    EXPECT_EQ(ds->MoveBy(-10), -4);
    EXPECT_TRUE(ds->Bof());
    ds->SetRecNo(3);
    EXPECT_EQ(ds->FieldByName(u"NOMBRE").AsString(), "Carla");
    EXPECT_FALSE(ds->Bof() || ds->Eof());

    const Bookmark mark = ds->GetBookmark();
    ds->SetIndexFieldNames("NOMBRE");
    EXPECT_EQ(ds->FieldByName(u"ID").AsInteger(), 3);  // the cursor keeps its record
    ds->First();
    ds->GotoBookmark(mark);
    EXPECT_EQ(ds->FieldByName(u"ID").AsInteger(), 3);

    // An empty set is at both ends at once and its RecNo is 0, since record numbers start at 1.
    // Bookmarks to the removed records become invalid, and Delete has no record to work on.
    ds->EmptyDataSet();
    EXPECT_TRUE(ds->Bof() && ds->Eof() && ds->IsEmpty());
    EXPECT_EQ(ds->RecNo(), 0);
    EXPECT_FALSE(ds->BookmarkValid(mark));
    EXPECT_THROW(ds->Delete(), Exception);
}

// Prefetching is only a hint, so it must accept rows outside the set and a null field at every
// depth, without moving the cursor or altering a value.
TEST(DataSetRowAccess, PrefetchingAnyRowChangesNothing) {
    auto ds = employees();
    ds->SetRecNo(2);
    const Field* nombre = ds->FindField(u"NOMBRE");
    const Field* fields[] = {nullptr, ds->FindField(u"ID"), nombre};
    // With five records the valid rows are 0 to 4. The list adds negatives, the row just past the
    // end and the largest int, where computing row + 1 would overflow.
    const int rows[] = {-10, -1, 0, 3, 4, 5, 100, std::numeric_limits<int>::max()};
    for (RowPrefetch depth : {RowPrefetch::Position, RowPrefetch::Record, RowPrefetch::Values}) {
        for (int row : rows) {
            for (const Field* field : fields)
                ds->prefetchRow(row, depth, field);
        }
    }
    EXPECT_EQ(ds->RecNo(), 2);
    // valueAt counts rows from 0 while RecNo counts from 1, so row 3 is the record with ID 4, read
    // while the cursor stays on record 2.
    EXPECT_EQ(ds->valueAt(3, *nombre).toString(), QStringLiteral("ana maría"));
    ds->Close();
    // On a closed set the hint must neither throw nor open it.
    ds->prefetchRow(0, RowPrefetch::Values, nombre);
    EXPECT_FALSE(ds->Active());
}

TEST(DataSetCursor, ClosedDataSetRefusesToMoveAndHasNoFields) {
    ClientDataSet ds;
    ds.setObjectName("CdsVacio");
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.IsEmpty());
    // The message is checked as well as the throw: it has to name the data set, so that an error
    // can be traced to the right component.
    try {
        ds.First();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains("CdsVacio")) << e.what();
    }
    EXPECT_THROW(ds.Open(), Exception);  // no provider and no packet
    EXPECT_FALSE(ds.Active());
}

// Locate reads field names separated by semicolons and takes a list of values in the same order.
// Field names match whatever their case, as "depto;nombre" shows, while text values match case
// only if the options say so.
TEST(DataSetLocate, MatchesByTypeCaseAndPartialKey) {
    auto ds = employees();
    const struct {
        const char* fields;
        Variant values;
        LocateOptions options;
        int expectedId;  // 0 = not found
    } cases[] = {
        {"ID", Variant(4), {}, 4},
        {"ID", Variant("04"), {}, 4},  // read as the field's type
        {"NOMBRE", Variant("ana"), {}, 0},
        {"NOMBRE", Variant("ana"), LocateOption::CaseInsensitive, 1},
        {"NOMBRE", Variant("ana m"), LocateOption::PartialKey, 4},
        {"NOMBRE", Variant("AN"), LocateOption::PartialKey | LocateOption::CaseInsensitive, 1},
        {"DEPTO;SUELDO", Variant::fromList({Variant(20), Variant(900)}), {}, 2},
        {"depto;nombre", Variant::fromList({Variant(20), Variant("Dario")}), {}, 5},
        {"CLAVE", Variant("A1"), {}, 1},  // the blanks of fixed text do not count
        {"CLAVE", Variant::null(), {}, 3},
        {"SUELDO", Variant("mucho"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // Starting on the last record proves two things: a match on an earlier record shows that
        // the search does not begin at the cursor, and a miss must leave the cursor on 5. Where
        // several records match, the first in view order wins: "AN" fits both 1 and 4 and gives 1,
        // and 20 with 900 fits 2 and 5 and gives 2. A value that cannot be read as the field's
        // type, such as "mucho" for a float, is a miss and not an error.
        ds->SetRecNo(5);
        const bool found = ds->Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expectedId != 0);
        EXPECT_EQ(ds->FieldByName(u"ID").AsInteger(), c.expectedId ? c.expectedId : 5);
    }
    // An unknown field name, unlike an unmatched value, is an error.
    EXPECT_THROW(ds->Locate("NO_EXISTE", Variant(1)), Exception);
    EXPECT_EQ(ds->Lookup("ID", Variant(3), "NOMBRE").toString(), "Carla");
    // Lookup reports a miss as a null value, so a caller cannot tell it from a found record whose
    // result field is null.
    EXPECT_TRUE(ds->Lookup("ID", Variant(9), "NOMBRE").isNull());
}

TEST(DataSetOrder, IndexFieldNamesSortStablyAndKeepOrderAfterPost) {
    auto ds = employees();
    // Keys compare from left to right: department 10 holds 1 (1500.5) and 3 (2100), department 20
    // holds 2 and 5 with equal salaries, and department 30 holds 4.
    ds->SetIndexFieldNames("DEPTO;SUELDO");
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 3, 2, 5, 4}));
    ds->SetIndexFieldNames("SUELDO");
    EXPECT_EQ(ids(*ds), (std::vector<int>{2, 5, 4, 1, 3}));  // equal keys keep their order
    ds->Append();
    ds->FieldByName(u"ID").SetAsInteger(6);
    // A salary of 1000 falls between the two 900s and the 1200, so Post moves the appended record
    // from the end to position 3.
    ds->FieldByName(u"SUELDO").SetAsFloat(1000);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 3);  // placed by the index, the cursor on it
    // The first record by salary is ID 2 with 900. Raising it to 5000 makes it the largest key, so
    // Post carries it to position 6 and the cursor goes with it.
    ds->First();
    ds->Edit();
    ds->FieldByName(u"SUELDO").SetAsFloat(5000);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 6);
    EXPECT_EQ(ids(*ds), (std::vector<int>{5, 6, 4, 1, 3, 2}));
    // Clearing the index brings back the stored order, in which the appended record comes last.
    // The refused name after it must leave the index names empty, not half set.
    ds->SetIndexFieldNames("");
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_THROW(ds->SetIndexFieldNames("NADA"), Exception);
    EXPECT_EQ(ds->IndexFieldNames(), "");
}

TEST(DataSetEditing, StatesEventsAndTheirOrder) {
    auto ds = employees();
    QStringList log;
    // Builds a handler that appends its own name to the log. It holds the log by reference, so the
    // list must outlive each call of a handler.
    auto record = [&log](const char* name) { return [&log, name](DataSet&) { log << name; }; };
    ds->BeforeInsert = record("BeforeInsert");
    ds->OnNewRecord = [&log](DataSet& d) {
        log << "OnNewRecord";
        d.FieldByName(u"DEPTO").SetAsInteger(99);
    };
    ds->AfterInsert = record("AfterInsert");
    ds->BeforeScroll = record("BeforeScroll");
    ds->AfterScroll = record("AfterScroll");
    ds->BeforePost = record("BeforePost");
    ds->AfterPost = record("AfterPost");
    ds->BeforeEdit = record("BeforeEdit");
    ds->BeforeCancel = record("BeforeCancel");
    ds->BeforeDelete = record("BeforeDelete");
    ds->AfterDelete = record("AfterDelete");

    ds->SetRecNo(2);
    log.clear();
    // Insert opens the new record before the current one, so ID 7 takes position 2 and the old
    // record 2 moves to 3. OnNewRecord runs before AfterInsert, which lets its defaults be in
    // place when that handler looks.
    ds->Insert();
    EXPECT_EQ(ds->State(), DataSetState::Insert);
    EXPECT_FALSE(ds->Modified());  // defaults of the new-record handler are no edit
    EXPECT_EQ(ds->FieldByName(u"DEPTO").AsInteger(), 99);
    ds->FieldByName(u"ID").SetAsInteger(7);
    ds->Post();
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 7, 2, 3, 4, 5}));
    // Only the first six entries are compared, since the rest of Post and the walk in ids() can
    // log more after them.
    EXPECT_EQ(log.mid(0, 6).join(','),
              "BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll,BeforePost");
    log.clear();

    ds->Edit();
    ds->FieldByName(u"NOMBRE").SetAsString("Zoe");
    ds->Cancel();
    // The current record is still ID 7, whose name was never set, so Cancel goes back to a null
    // that reads as empty text.
    EXPECT_EQ(ds->FieldByName(u"NOMBRE").AsString(), "");
    ds->Delete();
    // AfterEdit and AfterCancel have no handlers here, so they cannot show up in the log. For
    // Delete the scroll events enclose AfterDelete, and the cursor ends on the record that
    // followed, ID 2.
    EXPECT_EQ(log.join(','), "BeforeEdit,BeforeCancel,BeforeDelete,BeforeScroll,AfterDelete,AfterScroll");
    EXPECT_EQ(ds->FieldByName(u"ID").AsInteger(), 2);
}

TEST(DataSetEditing, RefusalsLeaveTheEditOpen) {
    ScopedFormatSettings scoped(fixedSettings());
    auto ds = employees();
    EXPECT_THROW(ds->FieldByName(u"ID").SetAsInteger(1), Exception);  // browse state

    // An exception from BeforePost stops the post before anything is stored. The record stays in
    // Edit with its values, so the user can correct them or Cancel, which brings back 1500.5.
    ds->BeforePost = [](DataSet& d) {
        if (d.FieldByName(u"SUELDO").AsFloat() < 0)
            throw Exception("Sueldo negativo");
    };
    ds->Edit();
    ds->FieldByName(u"SUELDO").SetAsFloat(-1);
    EXPECT_THROW(ds->Post(), Exception);
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    ds->Cancel();
    EXPECT_DOUBLE_EQ(ds->FieldByName(u"SUELDO").AsFloat(), 1500.5);

    ds->Edit();
    // A small int holds at most 32767. The range is checked when the value is set, not at Post,
    // whereas a text that is too long is shortened without an error.
    EXPECT_THROW(ds->FieldByName(u"DEPTO").SetAsInteger(70000), Exception);  // out of range
    EXPECT_THROW(ds->FieldByName(u"DEPTO").SetAsString("x"), Exception);
    ds->FieldByName(u"NOMBRE").SetAsString(QString(30, u'x'));
    EXPECT_EQ(ds->FieldByName(u"NOMBRE").AsString().size(), 20);  // cut to the size
    ds->Cancel();

    ClientDataSet params;
    // The last argument makes the field required. That is tested at Post: while the value is null
    // Post throws, and the new record stays open so that the assignments below can still complete
    // it.
    params.FieldDefs().Add("COD_USUA", FieldType::String, 20, true);
    params.FieldDefs().Add("FEC_PROC", FieldType::DateTime);
    params.CreateDataSet();
    params.Edit();  // on an empty set: inserts
    EXPECT_EQ(params.State(), DataSetState::Insert);
    try {
        params.Post();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("El campo \"COD_USUA\" debe tener un valor."));
    }
    params.FieldByName(u"COD_USUA").SetAsString("ana");
    params.FieldByName(u"FEC_PROC").SetAsString("31/01/2024");
    params.Post();
    EXPECT_DOUBLE_EQ(params.FieldByName(u"FEC_PROC").AsDateTime(), encodeDate(2024, 1, 31));
}

TEST(DataSetNotifications, DataSourceSignalsAndDisabledControls) {
    auto ds = employees();
    DataSource source;
    source.SetDataSet(ds.get());
    QSignalSpy state(&source, &DataSource::stateChanged);
    QSignalSpy data(&source, &DataSource::dataChanged);
    QSignalSpy update(&source, &DataSource::updateData);

    // The counts run on from step to step, so the calls in between must not be reordered. Moving
    // gives one dataChanged, Edit gives one stateChanged, and setting a field gives one
    // dataChanged that carries that field.
    ds->Next();
    EXPECT_EQ(data.count(), 1);
    ds->Edit();
    EXPECT_EQ(state.count(), 1);
    data.clear();
    ds->FieldByName(u"NOMBRE").SetAsString("Beto");
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data[0][0].value<Field*>(), &ds->FieldByName(u"NOMBRE"));
    ds->Post();
    EXPECT_EQ(update.count(), 1);
    // Two state changes in all: into Edit and, through Post, back to Browse.
    EXPECT_EQ(state.count(), 2);

    state.clear();
    data.clear();
    // The calls nest, so two DisableControls need two EnableControls before anything is sent. The
    // move and the cancelled edit then reach the source as a single dataChanged.
    ds->DisableControls();
    ds->DisableControls();
    ds->First();
    ds->Edit();
    ds->Cancel();
    ds->EnableControls();
    EXPECT_EQ(data.count(), 0);
    ds->EnableControls();  // the last one tells everything at once
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(state.count(), 0);  // state is back to what it was

    // Destroying the data set first must detach the source, leaving it with a null data set and
    // the Inactive state instead of a dangling pointer.
    ds.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(source.State(), DataSetState::Inactive);
}

// Fields added before the data arrives decide which columns are visible and in what order. Each
// binds to the packet column of the same name, whatever its place there, so SUELDO is field 0
// here.
TEST(DataSetFields, PersistentFieldsBindByNameAndCalculatedOnesAreComputed) {
    ScopedFormatSettings scoped(fixedSettings());
    ClientDataSet ds;
    ds.AddField("SUELDO", FieldType::Float).SetDisplayFormat("#,##0.00");
    ds.AddField("ID", FieldType::Integer).SetDisplayLabel("Código");
    Field& doble = ds.AddField("DOBLE", FieldType::Float, 0, FieldKind::Calculated);
    // The handler runs again after a change is posted: 1500.5 gives 3001 at first, and 10 gives 20
    // after the edit.
    ds.OnCalcFields = [](DataSet& d) {
        d.FieldByName(u"DOBLE").SetAsFloat(d.FieldByName(u"SUELDO").AsFloat() * 2);
    };
    ds.SetData(employees()->Data());
    ASSERT_EQ(ds.FieldCount(), 3);
    EXPECT_EQ(ds.Fields()[0]->FieldName(), "SUELDO");
    EXPECT_EQ(ds.FieldByName(u"ID").DisplayLabel(), "Código");
    EXPECT_EQ(ds.FindField(u"NOMBRE"), nullptr);  // no field for it, but its data stays
    EXPECT_EQ(ds.FieldByName(u"SUELDO").DisplayText(), "1,500.50");
    EXPECT_DOUBLE_EQ(doble.AsFloat(), 3001);
    ds.Edit();
    ds.FieldByName(u"SUELDO").SetAsFloat(10);
    ds.Post();
    EXPECT_DOUBLE_EQ(doble.AsFloat(), 20);
    // The packet's columns are written even when no field shows them, while calculated values are
    // never part of the data.
    EXPECT_TRUE(ds.XMLData().contains("NOMBRE=\"Ana\""));
    EXPECT_FALSE(ds.XMLData().contains("DOBLE"));

    ClientDataSet other;
    other.AddField("FALTA", FieldType::Integer);
    // A persistent field without a column in the packet makes loading fail as a whole: the set
    // stays closed and keeps the field it was given.
    EXPECT_THROW(other.SetData(employees()->Data()), Exception);
    EXPECT_FALSE(other.Active());
    EXPECT_EQ(other.FieldCount(), 1);  // the persistent field survives
}

TEST(DataSetFields, FindFieldMatchesNamesAsTheFullCaseFoldingDoes) {
    // The expected field is the first whose name equals the asked one under Qt's
    // case-insensitive comparison.
    ClientDataSet ds;
    for (const char16_t* name : {u"cod_empl", u"COD_EMPL2", u"Año", u"K1", u"@X", u"[Y", u"Ñandú"})
        ds.FieldDefs().Add(QString::fromUtf16(name), FieldType::Integer);
    ds.CreateDataSet();
    // Besides plain case variants, the list has near misses: a prefix, a dash for an underscore,
    // and letters without their accent. The pairs @ and `, and [ and {, differ by the same single
    // bit as upper and lower case ASCII letters, so a comparison that just ignored that bit would
    // wrongly match them.
    const char16_t* asked[] = {u"COD_EMPL", u"cod_empl2", u"COD_EMP", u"COD-EMPL", u"AÑO", u"año",
                               u"ANO", u"\u212A1", u"k1", u"`X", u"{Y", u"ÑANDÚ", u"ñandu", u""};
    for (const char16_t* text : asked) {
        const QString name = QString::fromUtf16(text);
        const Field* expected = nullptr;
        for (const Field* field : ds.Fields()) {
            if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
                expected = field;
                break;
            }
        }
        EXPECT_EQ(ds.FindField(name), expected) << name.toStdString();
    }
    EXPECT_EQ(ds.FindField(u"K1"), ds.FindField(u"\u212A1"));  // the Kelvin sign folds to k
    EXPECT_NE(ds.FindField(u"año"), nullptr);
}

TEST(DataSetFields, LookupFieldShowsTheOtherDataSetsValue) {
    // Declared before ds, and so destroyed after it, because the lookup field keeps a pointer to
    // this set.
    ClientDataSet deptos;
    deptos.FieldDefs().Add("COD", FieldType::SmallInt);
    deptos.FieldDefs().Add("NOMBRE", FieldType::String, 30);
    deptos.CreateDataSet();
    deptos.AppendRecord({Variant(10), Variant("Ventas")});
    deptos.AppendRecord({Variant(20), Variant("Compras")});

    ClientDataSet ds;
    ds.AddField("ID", FieldType::Integer);
    ds.AddField("DEPTO", FieldType::SmallInt);
    Field& nombre = ds.AddField("NOM_DEPTO", FieldType::String, 30, FieldKind::Lookup);
    // The value of DEPTO in the current record is searched in COD, and the NOMBRE found there
    // becomes the field's value. It follows the cursor: 10 gives Ventas, 20 gives Compras, and no
    // match gives null.
    nombre.SetLookupDataSet(&deptos);
    nombre.SetKeyFields("DEPTO");
    nombre.SetLookupKeyFields("COD");
    nombre.SetLookupResultField("NOMBRE");
    ds.SetData(employees()->Data());
    EXPECT_EQ(nombre.AsString(), "Ventas");
    ds.Next();
    EXPECT_EQ(nombre.AsString(), "Compras");
    ds.SetRecNo(4);  // department 30 has no record there
    EXPECT_TRUE(nombre.IsNull());
}

TEST(FieldText, TypedTextsAndDisplayTexts) {
    ClientDataSet ds;
    ds.FieldDefs().Add("F", FieldType::Float);
    ds.FieldDefs().Add("C", FieldType::Currency);
    ds.FieldDefs().Add("B", FieldType::Boolean);
    ds.FieldDefs().Add("D", FieldType::Date);
    ds.FieldDefs().Add("DT", FieldType::DateTime);
    ds.FieldDefs().Add("M", FieldType::Memo);
    ds.FieldDefs().Add("X", FieldType::Blob);
    ds.CreateDataSet();
    // A Currency holds ten-thousandths in an integer, so 12345 stands for 1.2345.
    ds.AppendRecord({Variant(2.5), Variant(Currency{12345}), Variant(true),
                     Variant::fromDate(encodeDate(2024, 3, 5)),
                     Variant::fromDate(encodeDate(2024, 3, 5) + encodeTime(14, 7, 9, 0)),
                     Variant("nota"), Variant::fromBinary("ab")});
    // The text is what AsString gives and ignores the display format; the display is what
    // DisplayText gives. Memos and blobs display a fixed marker while AsString still returns their
    // content.
    const struct {
        const char* field;
        const char* format;
        const char* text;
        const char* display;
    } cases[] = {
        {"F", "", "2.5", "2.5"},         {"F", "0.00", "2.5", "2.50"},
        {"C", "", "1.2345", "1.2345"},   {"B", "", "True", "True"},
        {"D", "", "05/03/2024", "05/03/2024"},
        {"D", "yyyy-mm-dd", "05/03/2024", "2024-03-05"},
        {"DT", "", "05/03/2024 14:07:09", "05/03/2024 14:07:09"},
        {"M", "", "nota", "(MEMO)"},     {"X", "", "ab", "(BLOB)"},
    };
    ScopedFormatSettings scoped(fixedSettings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Field& f = ds.FieldByName(QString::fromLatin1(c.field));
        // Set in every case, even when empty, so that the format of one case cannot leak into the
        // next one on the same field.
        f.SetDisplayFormat(QString::fromLatin1(c.format));
        EXPECT_EQ(f.AsString(), QString::fromUtf8(c.text));
        EXPECT_EQ(f.DisplayText(), QString::fromUtf8(c.display));
    }
    EXPECT_EQ(ds.FieldByName(u"X").AsBytes(), QByteArray("ab"));
}

// Amounts set through fields are exact, a BCD field keeps the decimals its packet declares,
// and what does not fit is refused, with the value quoted by its beginning only.
TEST(FieldAmounts, SetExactlyOrRefused) {
    DataPacket p;
    p.fields = {{"C", FieldType::Currency}, {"B", FieldType::BCD, 10, 2}, {"N", FieldType::Integer}};
    p.rows = {{Variant::null(), Variant::null(), Variant::null()}};
    ClientDataSet ds;
    // Loading through the encoded form also checks that the two decimals declared for B survive
    // it.
    ds.SetXMLData(QString::fromUtf8(encodeDataPacket(p)));
    Field& c = ds.FieldByName(u"C");
    Field& b = ds.FieldByName(u"B");
    EXPECT_EQ(b.Decimals(), 2);
    FormatSettings comma = fixedSettings();
    comma.decimalSeparator = u',';
    ScopedFormatSettings scoped(comma);
    ds.Edit();
    // The point is accepted although the settings use a comma. The scaled result has 19 digits,
    // more than a double can hold exactly, so the text must be converted without passing through
    // floating point.
    c.SetAsString("123456789012345.6789");
    EXPECT_EQ(c.AsCurrency().scaled, 1234567890123456789);
    c.SetAsString("-1234,5");  // the decimal separator of the settings
    EXPECT_EQ(c.AsCurrency().scaled, -12345000);
    // Ten digits with two decimals leave eight before the separator, so this is the largest value
    // B takes; 100000000 below needs nine.
    b.SetAsString("99999999.99");
    EXPECT_EQ(b.AsCurrency().scaled, 999999999900);
    // The first amount times 10000 is just above 2^64: an unchecked 64-bit product would wrap to
    // 8384 and pass for 0.8384. Others have one decimal too many for their field, exceed its
    // range, or are no number.
    const struct {
        Field* field;
        QString text;
    } refused[] = {
        {&c, "1844674407370956"}, {&c, "0.00001"}, {&b, "1.234"},
        {&b, "100000000"},         {&c, "1e17"},   {&c, "doce"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text.toStdString());
        EXPECT_THROW(r.field->SetAsString(r.text), Exception);
    }
    EXPECT_EQ(b.AsCurrency().scaled, 999999999900);  // unchanged by the refusals
    try {
        ds.FieldByName(u"N").SetAsString(QString(1000000, u'9'));
        // A non-fatal failure, so the rest of the test still runs.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_LT(e.message().size(), 700);
    }
    ds.Post();
    // The round trip through XML keeps the scaled amounts exact. The comma in the text of B comes
    // from the settings in force when it is read, not from the stored data.
    ClientDataSet copy;
    copy.SetXMLData(ds.XMLData());
    EXPECT_EQ(copy.FieldByName(u"C").AsCurrency().scaled, -12345000);
    EXPECT_EQ(copy.FieldByName(u"B").AsString(), "99999999,99");
}

}  // namespace
}  // namespace quenda
