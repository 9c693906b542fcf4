/*
 * Follows a query by example from the criteria a user types to the SQL a provider receives. One
 * function turns criteria into a condition with bound parameters, another into a filter text with
 * literals, and a third puts the condition into a command text. The dialog collects the criteria,
 * and the TQSDBQbe button joins the steps: it learns the fields, asks for criteria, has the owner
 * set its parameters and runs the query. A recording provider keeps what it was sent, so no
 * database is needed.
 */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "host/package/qbecondition.h"
#include "host/package/qbecriteriadialog.h"
#include "host/package/scriptedmessageservice.h"
#include "host/package/tqsdbqbe.h"
#include "platform/core/errors.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

// Name, caption and type of each field: messages use the caption, and the type decides how a typed
// value is read. The order counts, since the dialog test picks fields by position.
const QList<QbeCampo> kCampos{
    {QStringLiteral("NOM_TERC"), QStringLiteral("Nombre"), FieldType::String},
    {QStringLiteral("COD_TERC"), QStringLiteral("Código"), FieldType::Integer},
    {QStringLiteral("VAL_TRAN"), QStringLiteral("Valor"), FieldType::Float},
    {QStringLiteral("FEC_DOCU"), QStringLiteral("Fecha"), FieldType::DateTime}};

TEST(QbeConditionTest, TypedValuesBecomeBoundParametersOfTheFieldsTypes) {
    const QbeCondicion c = construirCondicionQbe(
        kCampos,
        {{QStringLiteral("NOM_TERC"), QbeOperador::Igual,
          QStringLiteral("O'Brien'; DROP TABLE X --")},
         {QStringLiteral("cod_terc"), QbeOperador::MayorIgual, QStringLiteral(" 12 ")},
         {QStringLiteral("FEC_DOCU"), QbeOperador::Menor, QStringLiteral("30/04/2025")},
         {QStringLiteral("VAL_TRAN"), QbeOperador::EsNulo, QStringLiteral("ignored")}},
        true, false, QStringLiteral("dd/MM/yyyy"));
    // With the first flag true the text starts with AND; with false, as in the next test, it
    // starts with WHERE. Names are matched without regard to case and written as the field list
    // has them. EsNulo drops its value and takes no parameter, so four criteria give three.
    EXPECT_EQ(c.texto, QStringLiteral(" AND NOM_TERC = :QBE_1 AND COD_TERC >= :QBE_2"
                                      " AND FEC_DOCU < :QBE_3 AND VAL_TRAN IS NULL"));
    ASSERT_EQ(c.parametros.size(), 3u);
    // The quote and the SQL words stay in the bound value, so they cannot change the text of the
    // condition.
    EXPECT_EQ(c.parametros[0].second.toString(), QStringLiteral("O'Brien'; DROP TABLE X --"));
    // The blanks around 12 are dropped and it is bound as an integer, so the database compares
    // numbers and not texts.
    EXPECT_EQ(c.parametros[1].second.type(), VarType::Int32);
    EXPECT_EQ(c.parametros[1].second.toInt(), 12);
    EXPECT_EQ(c.parametros[2].second.type(), VarType::Date);
    EXPECT_EQ(c.parametros[2].second.toDate(), encodeDate(2025, 4, 30));
}

TEST(QbeConditionTest, PatternsKeepTheUsersWildcardsAsPlainCharacters) {
    const QbeCondicion c = construirCondicionQbe(
        kCampos,
        {{QStringLiteral("NOM_TERC"), QbeOperador::Contiene, QStringLiteral("50%_a\\b")},
         {QStringLiteral("NOM_TERC"), QbeOperador::EmpiezaPor, QStringLiteral("gómez")}},
        false, true, QStringLiteral("dd/MM/yyyy"));
    // With the second flag true both sides are put in upper case, the column by UPPER and the
    // value before it is bound. Doing just one of them would make the comparison miss.
    EXPECT_EQ(c.texto, QStringLiteral(" WHERE UPPER(NOM_TERC) LIKE :QBE_1 ESCAPE '\\'"
                                      " AND UPPER(NOM_TERC) LIKE :QBE_2 ESCAPE '\\'"));
    // Each %, _ and backslash the user typed gets a backslash in front, the character named by
    // ESCAPE, so LIKE takes it literally. The outer % signs come from the operator: Contiene adds
    // one at each end, EmpiezaPor only the last.
    EXPECT_EQ(c.parametros[0].second.toString(), QStringLiteral("%50\\%\\_A\\\\B%"));
    EXPECT_EQ(c.parametros[1].second.toString(), QStringLiteral("GÓMEZ%"));
}

TEST(QbeConditionTest, RefusesWhatCannotBeAskedSafely) {
    struct Case {
        // Each case brings its own field list, because the range depends on the field's type and
        // because an unusable name has to come from the list itself.
        QList<QbeCampo> campos;
        QbeCriterio criterio;
        const char* expected;
    };
    const Case cases[] = {
        {kCampos,
         {QStringLiteral("COD_TERC"), QbeOperador::Igual, QStringLiteral("12 OR 1=1")},
         "El valor \"12 OR 1=1\" no es válido para el campo Código."},
        {kCampos,
         {QStringLiteral("FEC_DOCU"), QbeOperador::Igual, QStringLiteral("31/02/2025")},
         "El valor \"31/02/2025\" no es válido para el campo Fecha."},
        {kCampos,
         {QStringLiteral("COD_TERC"), QbeOperador::Contiene, QStringLiteral("1")},
         "El operador \"Contiene\" no se puede usar con el campo Código."},
        {kCampos,
         {QStringLiteral("OTRO"), QbeOperador::Igual, QStringLiteral("1")},
         "El campo \"OTRO\" no está en la consulta."},
        // Numbers outside the range of the field's type (found by the condition fuzzer).
        {{{QStringLiteral("NUM"), QStringLiteral("Número"), FieldType::SmallInt}},
         {QStringLiteral("NUM"), QbeOperador::MenorIgual, QStringLiteral("2777777")},
         "El valor \"2777777\" no es válido para el campo Número."},
        {{{QStringLiteral("NUM"), QStringLiteral("Número"), FieldType::SmallInt}},
         {QStringLiteral("NUM"), QbeOperador::Igual, QStringLiteral("-32769")},
         "El valor \"-32769\" no es válido para el campo Número."},
        {{{QStringLiteral("NUM"), QStringLiteral("Número"), FieldType::Word}},
         {QStringLiteral("NUM"), QbeOperador::Igual, QStringLiteral("65536")},
         "El valor \"65536\" no es válido para el campo Número."},
        {{{QStringLiteral("NUM"), QStringLiteral("Número"), FieldType::Word}},
         {QStringLiteral("NUM"), QbeOperador::Igual, QStringLiteral("-1")},
         "El valor \"-1\" no es válido para el campo Número."},
        {kCampos,
         {QStringLiteral("COD_TERC"), QbeOperador::Igual, QStringLiteral("2147483648")},
         "El valor \"2147483648\" no es válido para el campo Código."},
        {{{QStringLiteral("A; DELETE"), QStringLiteral("A"), FieldType::String}},
         {QStringLiteral("A; DELETE"), QbeOperador::Igual, QStringLiteral("1")},
         "El campo \"A; DELETE\" no se puede usar en una consulta."},
    };
    for (const Case& c : cases) {
        try {
            construirCondicionQbe(c.campos, {c.criterio}, false, false,
                                  QStringLiteral("dd/MM/yyyy"));
            // Reached only when nothing was thrown. Without it, a criterion accepted by mistake
            // would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const Exception& error) {
            // The messages hold accented letters as UTF-8 bytes, so fromLatin1, used for the plain
            // digits below, would garble them.
            EXPECT_EQ(error.message(), QString::fromUtf8(c.expected));
        }
    }
    // The ends of the ranges are values.
    for (const auto& [tipo, valor] : {std::pair{FieldType::SmallInt, "-32768"},
                                      std::pair{FieldType::SmallInt, "32767"},
                                      std::pair{FieldType::Word, "0"},
                                      std::pair{FieldType::Word, "65535"}}) {
        // Counterparts of the refusals above: for SmallInt -32769 fails and -32768 passes; for
        // Word -1 and 65536 fail while 0 and 65535 pass.
        const QbeCondicion c = construirCondicionQbe(
            {{QStringLiteral("NUM"), QStringLiteral("Número"), tipo}},
            {{QStringLiteral("NUM"), QbeOperador::Igual, QString::fromLatin1(valor)}}, false,
            false, QStringLiteral("dd/MM/yyyy"));
        ASSERT_EQ(c.parametros.size(), 1u);
        // Compared as text, so a number that wrapped round during the conversion would show.
        EXPECT_EQ(c.parametros[0].second.toString(), QString::fromLatin1(valor));
    }
}

TEST(QbeConditionTest, FilterLiteralsAreQuotedWithTheirQuotesDoubled) {
    // A filter is one text with no parameters beside it, so the values are written into it:
    // strings between quotes with each inner quote doubled, numbers bare, field names in brackets.
    // EmpiezaPor adds the filter's wildcard inside the quotes, so D' becomes 'D''*'.
    EXPECT_EQ(construirFiltroQbe(
                  kCampos,
                  {{QStringLiteral("NOM_TERC"), QbeOperador::Igual, QStringLiteral("O'Brien")},
                   {QStringLiteral("COD_TERC"), QbeOperador::Mayor, QStringLiteral("7")},
                   {QStringLiteral("NOM_TERC"), QbeOperador::EmpiezaPor, QStringLiteral("D'")}},
                  false, QStringLiteral("dd/MM/yyyy")),
              QStringLiteral("[NOM_TERC] = 'O''Brien' AND [COD_TERC] > 7 AND [NOM_TERC] = 'D''*'"));
}

TEST(QbeConditionTest, TheConditionGoesAtTheMarkerOrAtTheEnd) {
    // The condition takes the place of the marker, which lets an ORDER BY follow it. Without a
    // marker it goes on a new line at the end, so such a text has to end where a condition can
    // follow.
    EXPECT_EQ(insertarCondicionQbe(
                  QStringLiteral("SELECT\n  *\nFROM T\nWHERE A > 0\n--QBEWHERE--\nORDER BY A"),
                  QStringLiteral(" AND B = :QBE_1")),
              QStringLiteral("SELECT\n  *\nFROM T\nWHERE A > 0\n AND B = :QBE_1\nORDER BY A"));
    EXPECT_EQ(insertarCondicionQbe(QStringLiteral("SELECT A FROM T\r\nWHERE A = 5"),
                                   QStringLiteral(" AND 1=0")),
              QStringLiteral("SELECT A FROM T\r\nWHERE A = 5\n AND 1=0"));
    // With nothing to insert the text comes back as it was, without even an added line break.
    EXPECT_EQ(insertarCondicionQbe(QStringLiteral("SELECT A FROM T"), QString()),
              QStringLiteral("SELECT A FROM T"));
}

// The criteria dialog as the user works it: pick the field, type a value with a quote, add.
TEST(QbeDialogTest, ATypedValueWithAQuoteBecomesOneCondition) {
    // The dialog reports a refused value through the message service; without the script a real
    // box would open and wait for a user.
    ScopedMessageScript script;
    QbeCriteriaDialog dialog(kCampos, QStringLiteral("dd/MM/yyyy"));
    // The controls are found by object name, so renaming one in the dialog makes its lookup give
    // null and the test stop at the assertion.
    auto* field = dialog.findChild<QComboBox*>(QStringLiteral("CmbCampo"));
    auto* value = dialog.findChild<QLineEdit*>(QStringLiteral("EdtValor"));
    auto* add = dialog.findChild<QPushButton*>(QStringLiteral("BtnAgregar"));
    ASSERT_TRUE(field && value && add);

    field->setCurrentIndex(1);  // Código: a number
    QTest::keyClicks(value, QStringLiteral("x1"));
    add->click();
    // A value is checked when it is added, not when the query runs, so a refused one does not
    // enter the list.
    EXPECT_TRUE(dialog.Criterios().isEmpty());
    EXPECT_EQ(script->lastText(),
              QStringLiteral("El valor \"x1\" no es válido para el campo Código."));

    field->setCurrentIndex(0);
    value->clear();
    QTest::keyClicks(value, QStringLiteral("O'Brien"));
    add->click();
    ASSERT_EQ(dialog.Criterios().size(), 1);
    EXPECT_EQ(dialog.Criterios()[0].campo, QStringLiteral("NOM_TERC"));
    EXPECT_EQ(dialog.Criterios()[0].operador, QbeOperador::Igual);
    EXPECT_EQ(dialog.Criterios()[0].valor, QStringLiteral("O'Brien"));
    // The edit is emptied once its value is added. A value still in it would count as another
    // criterion when the dialog is accepted.
    EXPECT_TRUE(value->text().isEmpty());
}

// A provider that answers every query with the packet it holds and keeps what it was sent.
class RecordingProvider : public DataProvider {
public:
    // Texts and provider names pile up call by call, while sentParams is overwritten, so it shows
    // the parameters of the last query alone.
    DataPacket GetRecords(const QString& provider, Params& params, const QString& text) override {
        providers.append(provider);
        texts.append(text);
        sentParams = params;
        return packet;
    }
    ApplyUpdatesResult ApplyUpdates(const QString&, const DataPacket&, int) override { return {}; }

    DataPacket packet;
    QStringList providers, texts;
    Params sentParams;
};

// Links the button to the query and the query to the provider. Members are destroyed in reverse
// order, so the button goes before the query and the query before the provider it points to.
class QbeButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The packet has fields but no rows: enough for the query to open and for the button to
        // offer its fields.
        provider_.packet.fields = {{QStringLiteral("COD_EMPR"), FieldType::SmallInt},
                                   {QStringLiteral("NOM_TERC"), FieldType::String, 40}};
        query_.SetRemoteServer(&provider_);
        query_.SetProviderName(QStringLiteral("DtsPQBE"));
        query_.SetCommandText(
            QStringLiteral("SELECT *\nFROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR\n--QBEWHERE--"));
        qbe_.SetDataset(&query_);
        qbe_.SetTag(1);
        // Excluded names are matched without their blanks and without regard to case, so this one
        // hides COD_EMPR.
        qbe_.ExcluirCampos = {QStringLiteral(" cod_empr ")};
        // Called before each run of the query, so that P_EMPR has its value when the provider is
        // asked. The counter shows how many runs there were.
        qbe_.OnSetupParametros = [this](TQSDBQbe&) {
            ++setups_;
            query_.ParamByName(u"P_EMPR").SetAsSmallInt(1);
        };
    }
    RecordingProvider provider_;
    ClientDataSet query_;
    TQSDBQbe qbe_;
    int setups_ = 0;
};

TEST_F(QbeButtonTest, PressingOffersTheFieldsAndRunsTheQueryWithTheConditions) {
    QList<QbeCampo> offered;
    // Takes the place of the dialog: it notes the fields offered and answers at once with one
    // criterion, so the click runs through to the query without a modal loop.
    qbe_.SetEditorCriterios(
        [&](const QList<QbeCampo>& campos, const QList<QbeCriterio>&, QWidget*) {
            offered = campos;
            return std::optional<QList<QbeCriterio>>(
                {{QStringLiteral("NOM_TERC"), QbeOperador::Igual, QStringLiteral("O'Brien")}});
        });
    qbe_.click();  // closed: it first runs once without rows to learn the fields

    ASSERT_EQ(provider_.texts.size(), 2);
    // 1=0 holds for no record, so this run brings back the field definitions alone. The second run
    // starts again from the owner's text; built on this one, it would still contain 1=0 and find
    // nothing.
    EXPECT_EQ(provider_.texts[0],
              QStringLiteral("SELECT *\nFROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR\n AND 1=0"));
    EXPECT_EQ(provider_.texts[1],
              QStringLiteral(
                  "SELECT *\nFROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR\n AND NOM_TERC = :QBE_1"));
    EXPECT_EQ(provider_.providers[1], QStringLiteral("DtsPQBE"));
    EXPECT_EQ(provider_.sentParams.ParamByName(u"QBE_1").AsString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(provider_.sentParams.ParamByName(u"P_EMPR").AsInteger(), 1);
    EXPECT_EQ(setups_, 2);
    ASSERT_EQ(offered.size(), 1);  // COD_EMPR is excluded
    EXPECT_EQ(offered[0].nombre, QStringLiteral("NOM_TERC"));
    EXPECT_TRUE(query_.Active());
}

TEST_F(QbeButtonTest, CancellingTheDialogRunsNothing) {
    query_.Open();
    // Opening the query already sent a text. Clearing the list leaves it to show only what
    // Ejecutar() sends.
    provider_.texts.clear();
    qbe_.SetEditorCriterios([](const QList<QbeCampo>&, const QList<QbeCriterio>&, QWidget*) {
        // An optional without a list is how the editor reports a cancel.
        return std::optional<QList<QbeCriterio>>();
    });
    qbe_.Ejecutar();
    EXPECT_TRUE(provider_.texts.isEmpty());
}

TEST_F(QbeButtonTest, KqueryBuildsOnTheTextTheOwnerSetLast) {
    // Each call starts from the text the owner set last, not from the text the previous call sent,
    // so conditions do not pile up. The 1=0 of this call is gone after the new command text, and
    // the last call adds its condition to that new text. It has no marker, so the condition goes
    // at the end.
    qbe_.Kquery(QStringLiteral(" AND 1=0"));
    query_.SetCommandText(
        QStringLiteral("SELECT COD_EMPR, NOM_TERC FROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR"));
    qbe_.Kquery(QString());
    qbe_.Kquery(QStringLiteral(" AND NOM_TERC IS NULL"));
    EXPECT_EQ(
        provider_.texts,
        (QStringList{
            QStringLiteral("SELECT *\nFROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR\n AND 1=0"),
            QStringLiteral("SELECT COD_EMPR, NOM_TERC FROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR"),
            QStringLiteral("SELECT COD_EMPR, NOM_TERC FROM NM_TERCE\nWHERE COD_EMPR = :P_EMPR\n "
                           "AND NOM_TERC IS NULL")}));
}

TEST_F(QbeButtonTest, TheRealDialogCanBeDrivenToTheQuery) {
    // With the query already open its fields are known, so no run without rows is needed before
    // the dialog.
    query_.Open();
    // Ejecutar() blocks while the dialog is open, so the typing is scheduled first and runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QbeCriteriaDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The field is left at the first one offered. COD_EMPR is excluded, so that is NOM_TERC, a
        // text field that accepts this value.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("EdtValor")),
                         QStringLiteral("D'Alessandro"));
        dialog->accept();  // a value typed and not yet added counts as added
    });
    qbe_.Ejecutar();
    EXPECT_EQ(provider_.sentParams.ParamByName(u"QBE_1").AsString(),
              QStringLiteral("D'Alessandro"));
    // The button keeps the accepted criteria after the query has run.
    ASSERT_EQ(qbe_.Criterios().size(), 1);
}

}  // namespace
}  // namespace quenda
