/*
 * Checks how a Qt table model shows a ClientDataSet and keeps up with it. One dataset is filled,
 * viewed through the model, moved, edited, extended in a batch and closed. Signal spies count what
 * the model announces along the way, so the expected totals depend on the order of the steps.
 */
#include "platform/data/clientdataset.h"
#include "platform/data/datasettablemodel.h"

#include <QSignalSpy>

#include "platform/format/formatsettings.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

TEST(DataSetTableModel, ShowsVisibleFieldsWithLabelsAndFormats) {
    FormatSettings settings;
    settings.decimalSeparator = u'.';
    settings.thousandSeparator = u',';
    ScopedFormatSettings scoped(settings);

    ClientDataSet ds;
    ds.AddField("ACT_USUA", FieldType::FixedChar, 8).SetVisible(false);
    ds.AddField("COD_CONT", FieldType::SmallInt).SetDisplayLabel("Contabilización");
    ds.AddField("VAL_TRAN", FieldType::Float).SetDisplayFormat("#,##0.00");
    ds.CreateDataSet();
    ds.AppendRecord({Variant("ADMIN"), Variant(3), Variant(1234567.891)});
    ds.AppendRecord({Variant("ADMIN"), Variant(4), Variant::null()});

    // Model columns skip the hidden ACT_USUA, so VAL_TRAN, the third field, is column 1.
    DataSetTableModel model(&ds);
    ASSERT_EQ(model.columnCount(), 2);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Contabilización"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "VAL_TRAN");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "1,234,567.89");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "");
    EXPECT_DOUBLE_EQ(model.data(model.index(0, 1), Qt::EditRole).toDouble(), 1234567.891);
    EXPECT_TRUE(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_EQ(model.currentRow(), 1);

    // The counts are running totals from here on: Post brings the resets to 1 and EnableControls
    // to 2.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy row(&model, &DataSetTableModel::currentRowChanged);
    // The appends left the cursor on row 1, so this is a real move and is signalled.
    ds.First();
    EXPECT_EQ(row.count(), 1);
    ds.Edit();
    ds.FieldByName(u"VAL_TRAN").SetAsFloat(1);
    ASSERT_EQ(changed.count(), 2);  // the record entering edit, then the field written
    EXPECT_EQ(changed.last()[0].toModelIndex().column(), 1);
    ds.Post();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "1.00");

    // With controls disabled the model goes on reporting 2 rows; enabling them gives one reset for
    // the hundred appends, and 2 + 100 = 102.
    ds.DisableControls();
    for (int i = 0; i < 100; ++i)
        ds.AppendRecord({Variant("X"), Variant(i), Variant(i)});
    EXPECT_EQ(model.rowCount(), 2);
    ds.EnableControls();
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 102);

    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

}  // namespace
}  // namespace quenda
