/*
 * Puts the grid and the navigator on a three-record data set and checks the link in both
 * directions: a click or a selection in the widget moves or reorders the records, and a move made
 * on the data set shows in the widget. Both reach the data set through a shared DataSource. The
 * code combo works without one: it keeps a code behind each description and raises Clicked for a
 * pick by the user, not for a choice made in code.
 */
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "host/package/tqnavegador.h"
#include "host/package/tqscmbcodigo.h"
#include "host/package/tquendadbgrid.h"
#include "memorydataset.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

// The data set is open and on its first record before a widget is attached. Each test keeps its
// widget as a local variable, which is therefore destroyed before the source and the data set.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = testing::makeCodes();
        // NOM_CONT alone gets a label of its own, so a heading taken from the label can be told
        // from one taken from the field name.
        data_->FieldByName(u"NOM_CONT").SetDisplayLabel(QStringLiteral("Nombre"));
        source_.SetDataSet(data_.get());
    }
    std::unique_ptr<ClientDataSet> data_;
    DataSource source_;
};

TEST_F(GridTest, ShowsTheChosenColumnsInOrderWithTheFieldLabels) {
    TQuendaDBgrid grid;
    grid.SetDataSource(&source_);
    grid.SetColumnas({QStringLiteral("NOM_CONT"), QStringLiteral("COD_CONT")});
    ASSERT_EQ(grid.ColumnasVisibles(), 2);
    EXPECT_EQ(grid.CampoEnColumna(0)->FieldName(), QStringLiteral("NOM_CONT"));
    EXPECT_EQ(grid.CampoEnColumna(1)->FieldName(), QStringLiteral("COD_CONT"));
    // CampoEnColumna counts the visible columns in the order shown, while the model's columns
    // follow the fields. The field's Index() leads from one to the other: NOM_CONT is the first
    // visible column but the second field.
    EXPECT_EQ(grid.model()->headerData(grid.CampoEnColumna(0)->Index(), Qt::Horizontal).toString(),
              QStringLiteral("Nombre"));
    // Reloading keeps the choice.
    data_->SetData(data_->Data());
    EXPECT_EQ(grid.ColumnasVisibles(), 2);
    EXPECT_EQ(grid.CampoEnColumna(0)->FieldName(), QStringLiteral("NOM_CONT"));
}

TEST_F(GridTest, ATitleClickOrdersTheRecordsByThatColumn) {
    TQuendaDBgrid grid;
    grid.SetDataSource(&source_);
    grid.show();
    const int column = data_->FieldByName(u"COD_CONT").Index();
    // The header takes its mouse input through its viewport. The point lies 5 pixels inside the
    // section, because a press on the border between two sections would start a resize.
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid.horizontalHeader()->sectionViewportPosition(column) + 5, 5));
    EXPECT_EQ(data_->IndexFieldNames(), QStringLiteral("COD_CONT"));
    // Ordered by code, the first row holds 1, where the order of insertion had 3.
    EXPECT_EQ(grid.model()->index(0, column).data().toString(), QStringLiteral("1"));

    grid.SetTitulosOrdenan(false);
    const int name = data_->FieldByName(u"NOM_CONT").Index();
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid.horizontalHeader()->sectionViewportPosition(name) + 5, 5));
    // With ordering by title switched off, the click keeps the earlier order rather than clearing
    // it.
    EXPECT_EQ(data_->IndexFieldNames(), QStringLiteral("COD_CONT"));
}

TEST_F(GridTest, TheGridAndTheCursorFollowEachOther) {
    TQuendaDBgrid grid;
    grid.SetDataSource(&source_);
    data_->Last();
    // Rows count from 0 and RecNo from 1: the last of three records is row 2, and row 1 below is
    // record 2.
    EXPECT_EQ(grid.currentIndex().row(), 2);
    grid.setCurrentIndex(grid.model()->index(1, 0));
    EXPECT_EQ(data_->RecNo(), 2);
    EXPECT_EQ(data_->FieldByName(u"COD_CONT").AsInteger(), 1);
}

TEST_F(GridTest, RowsAlternateBetweenTheTwoColours) {
    TQuendaDBgrid grid;
    grid.SetColoresFilas(Qt::white, QColor(255, 255, 225));
    grid.SetDataSource(&source_);
    grid.resize(400, 200);
    grid.show();
    QApplication::processEvents();
    // The colours are read from painted pixels, so the grid needs a size, has to be shown and must
    // have handled its pending events before this.
    const QImage image = grid.viewport()->grab().toImage();
    // The corner of a cell is background only, clear of its text; row 0 is the cursor's, shown
    // selected.
    const auto corner = [&](int row) {
        return image.pixelColor(grid.visualRect(grid.model()->index(row, 0)).topLeft() +
                                QPoint(1, 1));
    };
    // The first colour belongs to row 0 and the rows take turns from there, so row 1 has the
    // second colour and row 2 the first again.
    EXPECT_EQ(corner(1), QColor(255, 255, 225));
    EXPECT_EQ(corner(2), QColor(Qt::white));
}

TEST_F(GridTest, TheNavigatorMovesTheCursorAndFollowsItsEnds) {
    TQNavegador navigator;
    navigator.SetDataSource(&source_);
    EXPECT_FALSE(navigator.BtnPrimero()->isEnabled());
    EXPECT_FALSE(navigator.BtnAnterior()->isEnabled());
    EXPECT_TRUE(navigator.BtnSiguiente()->isEnabled());
    // click() does nothing on a disabled button, so each move below also depends on the buttons
    // having been updated after the move before it.
    navigator.BtnSiguiente()->click();
    EXPECT_EQ(data_->RecNo(), 2);
    EXPECT_TRUE(navigator.BtnAnterior()->isEnabled());
    navigator.BtnUltimo()->click();
    EXPECT_EQ(data_->RecNo(), 3);
    EXPECT_FALSE(navigator.BtnSiguiente()->isEnabled());
    EXPECT_FALSE(navigator.BtnUltimo()->isEnabled());
    navigator.BtnPrimero()->click();
    EXPECT_EQ(data_->RecNo(), 1);
    data_->Close();
    for (QToolButton* button : {navigator.BtnPrimero(), navigator.BtnAnterior(),
                                navigator.BtnSiguiente(), navigator.BtnUltimo()})
        EXPECT_FALSE(button->isEnabled());
}

TEST(CodeComboTest, KeepsCodesBehindTheDescriptionsAndClicksOnlyForTheUser) {
    TQsCmbCodigo combo;
    EXPECT_EQ(combo.Filas(), 15);
    combo.Agregar(QStringLiteral("COD_CONT"), QStringLiteral("Código"));
    combo.Agregar(QStringLiteral("NOM_CONT"), QStringLiteral("Nombre"));
    QSignalSpy clicked(&combo, &TQsCmbCodigo::Clicked);
    // The search ignores blanks around the code and the case of its letters, but CodigoActual
    // gives the code back as it was added.
    EXPECT_TRUE(combo.SetCodigoActual(QStringLiteral(" nom_cont ")));
    EXPECT_EQ(combo.CodigoActual(), QStringLiteral("NOM_CONT"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Nombre"));
    EXPECT_EQ(clicked.count(), 0);
    emit combo.activated(0);  // what a pick by the user raises
    EXPECT_EQ(clicked.count(), 1);
    // An unknown code gives false and also clears the choice, so the earlier NOM_CONT cannot be
    // taken for the answer.
    EXPECT_FALSE(combo.SetCodigoActual(QStringLiteral("OTRO")));
    EXPECT_EQ(combo.CodigoActual(), QString());
    EXPECT_EQ(combo.Codigos(),
              (QStringList{QStringLiteral("COD_CONT"), QStringLiteral("NOM_CONT")}));
}

}  // namespace
}  // namespace quenda
