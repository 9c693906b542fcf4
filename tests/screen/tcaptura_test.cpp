// The lookup dialog against the embedded server: typed search read as the column's type, the
// automatic edit and insert of the destination, and columns wide enough to read.
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "host/package/scriptedmessageservice.h"
#include "host/package/tqscmbcodigo.h"
#include "host/package/tquendadbgrid.h"
#include "screenfixture.h"

namespace {

using namespace quenda;
using quenda::testing::ScreenTest;

// Opens the lookup dialog over real queries, types into it as a user would, and checks the row it
// lands on, the values it returns and what it writes to a destination dataset. Each test passes
// consultar a callback that drives the dialog while it is modal; consultar then presses Accept and
// hands back the result. Whatever a test needs from the dialog must be copied out within the
// callback. The edit and insert switches are globals, so they are set before the dialog opens and
// cleared at teardown, ahead of the unloading in the base class.
class CapturaTest : public ScreenTest {
protected:
    void TearDown() override {
        LimpiarVariablesCaptura();
        ScreenTest::TearDown();
    }

    // Runs a lookup over `sql`; `enDialogo` drives the dialog once it shows, then the dialog is
    // accepted.
    bool consultar(const QStringList& sql, const std::function<void(TCaptura&)>& enDialogo,
                   DataSet* destino = nullptr, QStringList* valores = nullptr) {
        QStringList resultado;
        // Queued before AbrirCaptura, which blocks until the dialog closes, so it runs in the
        // dialog's event loop. The callback is captured by value and does not depend on the
        // caller's argument staying alive.
        QTimer::singleShot(0, [enDialogo] {
            auto* dialogo = qobject_cast<TCaptura*>(QApplication::activeModalWidget());
            ASSERT_NE(dialogo, nullptr);
            enDialogo(*dialogo);
            hijo<QPushButton>(*dialogo, "BitBtnAceptar")->click();
        });
        // The values come back in this order, and the same names serve as the destination's fields
        // when there is one.
        const QStringList variables = {QStringLiteral("COD_IPRO"), QStringLiteral("NOM_IPRO")};
        const bool aceptado = Captura->AbrirCaptura(
            FrmPyvorin->DCOMCnction, destino, sql, variables, destino ? variables : QStringList(),
            resultado, {}, QStringLiteral("Prueba"));
        if (valores)
            *valores = resultado;
        return aceptado;
    }

    template <typename T>
    static T* hijo(TCaptura& dialogo, const char* nombre) {
        // Null when no child has that type and name; callers use the result unchecked, so a
        // renamed control crashes the test instead of failing it.
        return dialogo.findChild<T*>(QString::fromLatin1(nombre));
    }

    // Reads the row under the dialog's cursor, which is how the tests see where a search landed.
    // Trimming keeps padding blanks out of the comparison.
    static QString actual(TCaptura& dialogo, const char* campo) {
        return dialogo.CdsTmp->FieldByName(QString::fromLatin1(campo)).AsString().trimmed();
    }
};

const QStringList kProcesos = {QStringLiteral("SELECT COD_IPRO, NOM_IPRO FROM NM_NCIPR"),
                               QStringLiteral("WHERE COD_EMPR = 1")};

TEST_F(CapturaTest, TypedSearchReadsTheTextAsTheColumnsType) {
    ScopedMessageScript script;
    struct Caso {
        const char* columna;
        const char* tecleado;
        const char* queda;  // the search text afterwards
        const char* nombre;  // the row the cursor is on
    };
    // For "3x" the 3 moves to Vacaciones, then the x is removed and the cursor stays there. The
    // two name cases differ in letter case from the stored names: the match ignores case, yet the
    // typed text is left as it was.
    const Caso casos[] = {
        {"COD_IPRO", "3", "3", "Vacaciones"},
        {"COD_IPRO", "3x", "3", "Vacaciones"},  // a letter over a number column is taken back
        {"NOM_IPRO", "liquidacion q", "liquidacion q", "Liquidacion quincenal"},
        {"NOM_IPRO", "PRIMA", "PRIMA", "Prima de servicios"},
    };
    for (const Caso& caso : casos) {
        QString queda, nombre;
        consultar(kProcesos, [&](TCaptura& dialogo) {
            // The column is chosen before typing, because it decides how each key is read.
            hijo<TQsCmbCodigo>(dialogo, "CmbCampos")->SetCodigoActual(QString::fromLatin1(caso.columna));
            QTest::keyClicks(hijo<QLineEdit>(dialogo, "edtBusqueda"), QString::fromLatin1(caso.tecleado));
            queda = hijo<QLineEdit>(dialogo, "edtBusqueda")->text();
            nombre = actual(dialogo, "NOM_IPRO");
        });
        EXPECT_EQ(queda, QString::fromLatin1(caso.queda)) << caso.tecleado;
        EXPECT_EQ(nombre, QString::fromLatin1(caso.nombre)) << caso.tecleado;
    }
    EXPECT_EQ(script->unanswered(), 0) << script->texts().join(u'\n').toStdString();
}

TEST_F(CapturaTest, ANumericPrefixFindsTheFirstCodeThatStartsWithIt) {
    ScopedMessageScript script;
    QString codigo, queda;
    consultar({QStringLiteral("SELECT COD_TERC, NOM_TERC FROM NM_TERCE"),
               QStringLiteral("WHERE COD_EMPR = 1 ORDER BY COD_TERC")},
              [&](TCaptura& dialogo) {
                  // 99900 is not itself the code found: the search lands on 999001, which begins
                  // with those digits. The query sorts by code, so "first" has a definite meaning.
                  QTest::keyClicks(hijo<QLineEdit>(dialogo, "edtBusqueda"), QStringLiteral("99900"));
                  codigo = actual(dialogo, "COD_TERC");
                  // A second step in the same dialog: the letter is dropped and the digits already
                  // typed survive.
                  QTest::keyClicks(hijo<QLineEdit>(dialogo, "edtBusqueda"), QStringLiteral("a"));
                  queda = hijo<QLineEdit>(dialogo, "edtBusqueda")->text();
              });
    EXPECT_EQ(codigo, QStringLiteral("999001"));
    EXPECT_EQ(queda, QStringLiteral("99900"));
}

TEST_F(CapturaTest, TheSwitchesLetTheLookupEditOrInsertItsDestination) {
    ScopedMessageScript script;
    struct Caso {
        const char* autoEditar;
        const char* autoInsertar;
        bool conFila;
        bool escribe;
    };
    // Editing needs a row to edit and inserting needs an empty destination, so a switch alone is
    // not enough: "S" for insert writes nothing when a row exists, and "S" for edit writes nothing
    // when there is none.
    const Caso casos[] = {
        {"", "", true, false}, {"S", "", true, true}, {"", "S", true, false},
        {"", "", false, false}, {"", "S", false, true}, {"S", "", false, false},
    };
    for (const Caso& caso : casos) {
        gStAutoEditar = QString::fromLatin1(caso.autoEditar);
        gStAutoInsertar = QString::fromLatin1(caso.autoInsertar);
        // A new dataset for each case, so no pending edit or row carries over to the next.
        ClientDataSet destino;
        destino.FieldDefs().Add(QStringLiteral("COD_IPRO"), FieldType::Integer);
        destino.FieldDefs().Add(QStringLiteral("NOM_IPRO"), FieldType::String, 40);
        destino.CreateDataSet();
        // The row holds 9, so finding 2 later can only come from the lookup.
        if (caso.conFila)
            destino.AppendRecord({Variant(9), Variant(QStringLiteral("otro"))});
        QStringList valores;
        const bool aceptado = consultar(
            kProcesos,
            [](TCaptura& dialogo) { QTest::keyClicks(hijo<QLineEdit>(dialogo, "edtBusqueda"), QStringLiteral("2")); },
            &destino, &valores);
        const QString caso_ = QStringLiteral("editar '%1' insertar '%2' fila %3")
                                  .arg(caso.autoEditar, caso.autoInsertar)
                                  .arg(caso.conFila);
        EXPECT_TRUE(aceptado) << caso_.toStdString();
        // The chosen values are returned in every case, even when the destination is left
        // untouched.
        EXPECT_EQ(valores, (QStringList{QStringLiteral("2"), QStringLiteral("Liquidacion quincenal")}))
            << caso_.toStdString();
        // The lookup leaves its change pending in edit or insert state, without posting it. The
        // state is tested first, so an untouched empty destination is settled before its field is
        // read.
        const bool escrito = destino.State() != DataSetState::Browse &&
                             destino.FieldByName(u"COD_IPRO").AsInteger() == 2;
        EXPECT_EQ(escrito, caso.escribe) << caso_.toStdString();
    }
    EXPECT_EQ(script->unanswered(), 0) << script->texts().join(u'\n').toStdString();
}

TEST_F(CapturaTest, NameColumnsAreWideEnoughToRead) {
    ScopedMessageScript script;
    int ancho = 0, necesario = 0;
    consultar(kProcesos, [&](TCaptura& dialogo) {
        TQuendaDBgrid& grid = *hijo<TQuendaDBgrid>(dialogo, "DBGrid1");
        // Column 1 is the second one, NOM_IPRO. The needed width is measured in the grid's own
        // font, so the check holds whatever font the machine uses.
        ancho = grid.columnWidth(1);
        necesario = grid.fontMetrics().horizontalAdvance(QStringLiteral("Liquidacion quincenal"));
    });
    EXPECT_GE(ancho, necesario);
}

}  // namespace
