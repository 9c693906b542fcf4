// SetData(Data()): the copy shares the source's rows, and yet each side's changes stay its own.

#include "platform/data/clientdataset.h"
#include "platform/data/datasettablemodel.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quenda {
namespace {

// A client data set that can tell how many of its rows hold the same values as another's.
class SharingDataSet : public ClientDataSet {
public:
    // Compares each row of one store with each row of the other and counts the pairs that share.
    // Four rows copied without a change give 4. The identity of the values is tested, not their
    // equality, so equal rows held apart count as 0.
    int rowsSharedWith(const SharingDataSet& other) const {
        int shared = 0;
        for (int mine : store().order()) {
            for (int theirs : other.store().order())
                shared += store().at(mine).values.sharesValuesWith(other.store().at(theirs).values);
        }
        return shared;
    }
};

// Amounts are given in ten-thousandths: 25000 is 2.5 and 7500 is 0.75. The tests below depend on
// these amounts and on the records lying in the order of their codes.
DataPacket accounts() {
    DataPacket p;
    p.fields = {{"COD", FieldType::Integer, 0, 0, true},
                {"NOM", FieldType::String, 20},
                {"IMP", FieldType::Currency}};
    const struct {
        int cod;
        const char* nom;
        std::int64_t scaled;
    } rows[] = {{1, "uno", 10000}, {2, "dos", 25000}, {3, "tres", 7500}, {4, "cuatro", 0}};
    for (const auto& r : rows)
        p.rows.push_back({Variant(r.cod), Variant(r.nom), Variant(Currency{r.scaled})});
    return p;
}

const QStringList kAccounts = {"1 uno 1", "2 dos 2.5", "3 tres 0.75", "4 cuatro 0"};

// The records in view order as "COD NOM IMP" (a null as nothing), read without moving the cursor.
QStringList contents(const DataSet& ds) {
    // Every value is followed by a blank except the last, so nulls still show: a record with only
    // the code 9 reads as "9" and two blanks.
    QStringList lines;
    for (int row = 0; row < ds.RecordCount(); ++row) {
        QStringList values;
        for (const Field* field : ds.Fields()) {
            const Variant& value = ds.valueAt(row, *field);
            values.append(value.isNull() ? QString() : value.toString());
        }
        lines.append(values.join(u' '));
    }
    return lines;
}

// The source is loaded before its Data() is handed to the copy. Each Pair is built anew, so no
// case sees the changes of another.
struct Pair {
    SharingDataSet source, copy;
    Pair() {
        source.SetData(accounts());
        copy.SetData(source.Data());
    }
};

// Moving, sorting, searching, filtering, exporting and showing rows in a model must not make
// either side take its own copy of a row. The sharing is measured once before and once after all
// of it, on both sides.
TEST(DataSetCopy, SharesTheRowsAndReadingKeepsThemShared) {
    Pair p;
    ASSERT_EQ(p.copy.rowsSharedWith(p.source), 4);
    EXPECT_EQ(contents(p.copy), kAccounts);

    for (SharingDataSet* ds : {&p.source, &p.copy}) {
        for (ds->First(); !ds->Eof(); ds->Next())
            EXPECT_FALSE(ds->FieldByName(u"NOM").AsString().isEmpty());
        ds->SetIndexFieldNames("NOM");
        EXPECT_TRUE(ds->Locate("NOM", Variant("tres")));
        EXPECT_EQ(ds->Lookup("COD", Variant(2), "NOM").toString(), "dos");
        // Only the amounts 1 and 2.5 exceed 0.8, so two records pass. Filter and index are removed
        // again so that the steps after them see all four records.
        ds->SetFilter("IMP > 0.8");
        ds->SetFiltered(true);
        EXPECT_EQ(ds->RecordCount(), 2);
        ds->SetFiltered(false);
        ds->SetIndexFieldNames(QString());
        EXPECT_FALSE(ds->XMLData().isEmpty());
        ds->First();
        // Opening an edit is not yet a change: whether it is cancelled outright or closed by
        // CheckBrowseMode, the rows stay shared and nothing enters the log.
        ds->Edit();
        ds->Cancel();
        ds->Edit();
        ds->CheckBrowseMode();  // an edit that changed nothing is cancelled
        DataSetTableModel model(ds);
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column)
                EXPECT_TRUE(model.data(model.index(row, column)).isValid());
        }
    }
    // A copy of a copy shares with the first source too, so the rows are passed on and not
    // duplicated at each step.
    SharingDataSet third;
    third.SetData(p.copy.Data());
    EXPECT_EQ(p.copy.rowsSharedWith(p.source), 4);
    EXPECT_EQ(third.rowsSharedWith(p.source), 4);
    EXPECT_EQ(p.source.ChangeCount() + p.copy.ChangeCount(), 0);
}

// Each change on either side: the other side keeps every record and has nothing in its log;
// the changed side logs it, and cancelling its updates brings back the copied records.
TEST(DataSetCopy, ChangesOnEitherSideStayOnThatSide) {
    // Each change is a function without captures that works through the DataSet interface and
    // leaves exactly one entry in the log. The expected lines are the view of the changed side
    // afterwards.
    const struct {
        const char* name;
        void (*change)(DataSet&);
        QStringList expected;
    } cases[] = {
        {"edit",
         [](DataSet& ds) {
             ds.SetRecNo(2);
             ds.Edit();
             ds.FieldByName(u"NOM").SetAsString("DOS");
             ds.FieldByName(u"IMP").SetAsCurrency(Currency{30000});
             ds.Post();
         },
         {"1 uno 1", "2 DOS 3", "3 tres 0.75", "4 cuatro 0"}},
        {"insert",
         [](DataSet& ds) {
             // The new record goes before record 3, and only its code is set.
             ds.SetRecNo(3);
             ds.Insert();
             ds.FieldByName(u"COD").SetAsInteger(9);
             ds.Post();
         },
         {"1 uno 1", "2 dos 2.5", "9  ", "3 tres 0.75", "4 cuatro 0"}},
        {"append",
         [](DataSet& ds) { ds.AppendRecord({Variant(5), Variant("cinco"), Variant(Currency{1})}); },
         {"1 uno 1", "2 dos 2.5", "3 tres 0.75", "4 cuatro 0", "5 cinco 0.0001"}},
        {"delete",
         [](DataSet& ds) {
             ds.First();
             ds.Delete();
         },
         {"2 dos 2.5", "3 tres 0.75", "4 cuatro 0"}},
    };
    ClientDataSet untouched;
    untouched.SetData(accounts());
    // The reference comes from a set that was never copied, so comparing XML also reveals traces
    // that the visible records would not show.
    const QString untouchedXml = untouched.XMLData();
    for (const auto& c : cases) {
        // The change is made once on each side, because sharing has to protect the source from its
        // copy as much as the copy from its source.
        for (bool onCopy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (onCopy ? " on the copy" : " on the source"));
            Pair p;
            SharingDataSet& changed = onCopy ? p.copy : p.source;
            SharingDataSet& other = onCopy ? p.source : p.copy;
            c.change(changed);
            EXPECT_EQ(contents(changed), c.expected);
            EXPECT_EQ(changed.ChangeCount(), 1);
            EXPECT_EQ(contents(other), kAccounts);
            EXPECT_EQ(other.ChangeCount(), 0);
            EXPECT_EQ(other.XMLData(), untouchedXml);
            changed.CancelUpdates();
            EXPECT_EQ(contents(changed), kAccounts);
            EXPECT_EQ(changed.ChangeCount(), 0);
            EXPECT_EQ(contents(other), kAccounts);
        }
    }
}

TEST(DataSetCopy, CarriesTheChangeLogAndUndoesItApart) {
    SharingDataSet source;
    source.SetData(accounts());
    source.First();
    source.Edit();
    source.FieldByName(u"NOM").SetAsString("UNO");
    source.Post();
    // Deleting code 3 leaves three records, and the append brings the view back to four. With the
    // edit before it, the log holds three changes.
    source.SetRecNo(3);
    source.Delete();
    // Only two values are given for three fields, so the amount stays null and the line ends in a
    // blank.
    source.AppendRecord({Variant(5), Variant("cinco")});
    const QStringList changed = {"1 UNO 1", "2 dos 2.5", "4 cuatro 0", "5 cinco "};
    ASSERT_EQ(contents(source), changed);

    SharingDataSet copy;
    copy.SetData(source.Data());
    EXPECT_EQ(contents(copy), changed);
    EXPECT_EQ(copy.ChangeCount(), 3);
    EXPECT_EQ(encodeDataPacket(copy.Delta()), encodeDataPacket(source.Delta()));
    EXPECT_EQ(copy.XMLData(), source.XMLData());
    // Every row: the edited record's original and new values, the deleted one, the others.
    EXPECT_EQ(copy.rowsSharedWith(source), 5);

    // The copy can undo changes that were made in the source before copying, so it carries the
    // original values as well as the new ones. Undoing them must not shorten the source's log.
    copy.CancelUpdates();
    EXPECT_EQ(contents(copy), kAccounts);
    EXPECT_EQ(contents(source), changed);
    EXPECT_EQ(source.ChangeCount(), 3);

    // Copied before the merge, while the log still exists. MergeChangeLog makes the changes of the
    // source final and empties its log, yet the second set keeps its three entries and can still
    // return to the first records.
    SharingDataSet second;
    second.SetData(source.Data());
    source.MergeChangeLog();
    EXPECT_EQ(second.ChangeCount(), 3);
    second.CancelUpdates();
    EXPECT_EQ(contents(second), kAccounts);
    EXPECT_EQ(contents(source), changed);
    EXPECT_EQ(source.ChangeCount(), 0);
}

// Calculated columns are the data set's own: a copy into a data set that has them, or out of one,
// leaves the other side's rows as they were.
TEST(DataSetCopy, CalculatedFieldsStayOnTheirSide) {
    // Must run before SetData, so that the fields are there when the packet's columns are bound to
    // them.
    auto withCalculated = [](ClientDataSet& ds) {
        ds.AddField("COD", FieldType::Integer);
        ds.AddField("NOM", FieldType::String, 20);
        ds.AddField("IMP", FieldType::Currency);
        ds.AddField("DOBLE", FieldType::Integer, 0, FieldKind::Calculated);
        ds.OnCalcFields = [](DataSet& d) {
            d.FieldByName(u"DOBLE").SetAsInteger(2 * d.FieldByName(u"COD").AsInteger());
        };
    };
    SharingDataSet plain;
    plain.SetData(accounts());
    const QString plainXml = plain.XMLData();

    ClientDataSet calculated;
    withCalculated(calculated);
    calculated.SetData(plain.Data());
    // The fourth column is twice the code. It exists only in this set, so the shared rows of the
    // plain one must not grow by it.
    EXPECT_EQ(contents(calculated), QStringList({"1 uno 1 2", "2 dos 2.5 4", "3 tres 0.75 6", "4 cuatro 0 8"}));
    EXPECT_EQ(contents(plain), kAccounts);
    EXPECT_EQ(plain.XMLData(), plainXml);

    calculated.Last();
    calculated.Edit();
    // The edit lets the calculated value follow from 8 to 80, and it gives the packet taken next a
    // row that differs from the plain set.
    calculated.FieldByName(u"COD").SetAsInteger(40);
    calculated.Post();
    EXPECT_EQ(calculated.FieldByName(u"DOBLE").AsInteger(), 80);

    SharingDataSet back;
    back.SetData(calculated.Data());
    // Only the three data columns travel in the packet: the edited code 40 arrives, DOBLE does
    // not.
    EXPECT_EQ(back.FieldCount(), 3);
    EXPECT_EQ(contents(back), QStringList({"1 uno 1", "2 dos 2.5", "3 tres 0.75", "40 cuatro 0"}));
    back.First();
    back.Edit();
    back.FieldByName(u"NOM").SetAsString("otro");
    back.Post();
    // The calculated set still stands on its last record, so this shows that the edit made in the
    // other set did not move its cursor; the check after First shows that record 1 kept its name.
    EXPECT_EQ(calculated.FieldByName(u"NOM").AsString(), "cuatro");
    calculated.First();
    EXPECT_EQ(calculated.FieldByName(u"NOM").AsString(), "uno");
    EXPECT_EQ(contents(plain), kAccounts);
}

}  // namespace
}  // namespace quenda
