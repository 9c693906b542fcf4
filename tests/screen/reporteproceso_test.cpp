// The process report: the data module's frxRepProc over the error list, and the form's Errors
// button after a real run against the embedded server, with the PDF copy it leaves.
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include "externaltools.h"
#include "host/package/scriptedmessageservice.h"
#include "platform/report/preview/pageview.h"
#include "platform/report/preview/reportpreview.h"
#include "platform/report/report.h"
#include "screenfixture.h"
#include "temporaryuserfolders.h"

namespace {

using namespace quenda;
using quenda::testing::ScreenTest;

// Fills the process's error list, by hand or through a real run, and checks what the report prints
// from it, in memory and in the PDF left on disk. The first test appends rows with agregarError
// and prepares the report straight from the data module. The second drives the form: Accept runs
// the process, the modules are unloaded and loaded again, and the Errors button opens a modal
// preview. cerrarPreviewAlMostrarse has to be called before that click, since the click returns
// only once the preview has closed.
void agregarError(int numero, const QString& mensaje) {
    ClientDataSet& errores = *DtmPyvorin->cdsProcErrors;
    errores.Append();
    errores.FieldByName(u"REG_ERRO").SetAsInteger(numero);
    errores.FieldByName(u"MSG_ERRO").SetAsString(mensaje);
    errores.Post();
}

TEST_F(ScreenTest, TheReportNumbersTheErrorsInTheirOrderUnderTheCompany) {
    ScopedMessageScript script;
    // The numbers go in as 30, 10, 20 so that insertion order and number order differ. The angle
    // brackets must come out as plain text, not be taken as markup.
    agregarError(30, QStringLiteral("tercero sin <nombre>"));
    agregarError(10, QStringLiteral("cuenta vacía"));
    agregarError(20, QStringLiteral("naturaleza X"));
    const PreparedReport reporte = DtmPyvorin->frxRepProc().prepare();
    // With a single page, the text of page 0 is the whole report, so the searches below miss
    // nothing.
    ASSERT_EQ(reporte.pageCount(), 1);
    const QString texto = reporte.pageText(0);
    for (const char* esperado :
         {"SELVANOR DEMOSTRACION S.A. NIT: 900123456", "REPORTE DE PROCESO", "Errores en proceso:",
          "N°", "Mensaje de error", "Usuario: ADMIN", "Selvanor", "Página:"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(esperado))) << esperado << "\n"
                                                                 << texto.toStdString();
    const qsizetype cuenta = texto.indexOf(QStringLiteral("cuenta vacía"));
    const qsizetype naturaleza = texto.indexOf(QStringLiteral("naturaleza X"));
    const qsizetype tercero = texto.indexOf(QStringLiteral("tercero sin <nombre>"));
    // indexOf gives -1 for a missing text. The first position is checked against 0 and the others
    // must be strictly greater, so the chain proves that all three are present, in the order 10,
    // 20, 30.
    EXPECT_TRUE(cuenta >= 0 && cuenta < naturaleza && naturaleza < tercero) << texto.toStdString();
    EXPECT_EQ(script->unanswered(), 0);
}

// The preview the Errors button opens, answered once it shows: its first page is kept as a
// picture and the preview is closed.
struct PreviewVisto {
    bool visto = false;
    int paginas = 0;
    bool titulo = false;
};

// The zero timer fires inside the preview's own event loop, while the caller is still blocked in
// its click. `visto` is held by reference and must outlive the timer; `captura` is copied. A
// failed assertion leaves only the lambda, so callers also have to check `visto.visto`.
void cerrarPreviewAlMostrarse(PreviewVisto& visto, const QString& captura) {
    QTimer::singleShot(0, [&visto, captura] {
        auto* preview = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        visto.visto = true;
        visto.paginas = preview->pageCount();
        visto.titulo = preview->preparedReport().pageText(0).contains(
            QStringLiteral("REPORTE DE PROCESO"));
        preview->preparedReport().renderPageImage(0, 72).save(captura);
        preview->reject();
    });
}

TEST_F(ScreenTest, ErrorsRightAfterLoginPreviewTheLastRunsReportAndLeaveItsPdf) {
    ScopedMessageScript script;
    quenda::test::TemporaryUserFolders carpetas;
    ASSERT_TRUE(carpetas.isValid());
    abrirMovimientos();
    FrmPyvorin->resize(823, 594);
    QTest::mouseClick(FrmPyvorin->BitBtnAcepta, Qt::LeftButton);
    ASSERT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();
    ASSERT_TRUE(script->lastText().startsWith(QStringLiteral("Proceso terminado con errores: ")));
    auto* errores = FrmPyvorin->findChild<QPushButton*>(QStringLiteral("BtnErrors"));
    ASSERT_TRUE(errores->isEnabled());
    const int cantidad = DtmPyvorin->cdsProcErrors->RecordCount();
    // With no errors the row comparison at the end would match two empty lists and prove nothing.
    ASSERT_GT(cantidad, 0);
    FrmPyvorin->grab().save(artifacts() + QStringLiteral("/pyvorin-tras-corrida-con-errores.png"));
    // A new login: the last run's errors are there again and the report reads the company at once.
    LiberarModulos();
    // Unloading destroyed the form and the data module, so the button is looked up again below;
    // the old pointer is dangling.
    cargar();
    errores = FrmPyvorin->findChild<QPushButton*>(QStringLiteral("BtnErrors"));
    ASSERT_TRUE(errores->isEnabled());
    ASSERT_EQ(DtmPyvorin->cdsProcErrors->RecordCount(), cantidad);

    // An earlier copy is replaced without a question.
    const QString carpeta = carpetas.documents() + QStringLiteral("/Selvanor/Quenda/QPyvorin");
    const QString pdf = carpeta + QStringLiteral("/QPyvorin.pdf");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    {
        // The inner scope closes the file before the report writes to the same path. Its content
        // is not a PDF, so the text checks below can pass only if it was replaced.
        QFile viejo(pdf);
        ASSERT_TRUE(viejo.open(QIODevice::WriteOnly));
        viejo.write("copia anterior");
    }
    PreviewVisto visto;
    cerrarPreviewAlMostrarse(visto, artifacts() + QStringLiteral("/reporte-proceso-preview.png"));
    QTest::mouseClick(errores, Qt::LeftButton);
    EXPECT_TRUE(visto.visto);
    EXPECT_TRUE(visto.titulo);
    // Still only the run's outcome message: opening the report and replacing the copy added none.
    EXPECT_EQ(script->messages().size(), 1u) << script->texts().join(u'\n').toStdString();

    ASSERT_TRUE(QFile::exists(pdf));
    const QString texto = quenda::testing::pdfText(pdf, 0, true);
    EXPECT_TRUE(texto.contains(QStringLiteral("REPORTE DE PROCESO"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("SELVANOR DEMOSTRACION S.A. NIT: 900123456")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Errores en proceso:")));
    // One numbered row per error, numbered from 1 in order.
    QList<int> numeros;
    // A row is a number at the start of a line, at least two blanks, then text: "  1    Registro"
    // gives 1. The company line starts with letters, so its NIT is not counted. The multiline
    // option lets ^ match at every line, not just the first.
    const QRegularExpression fila(QStringLiteral("^\\s*(\\d+)\\s{2,}\\S"),
                                  QRegularExpression::MultilineOption);
    for (auto it = fila.globalMatch(texto); it.hasNext();) numeros << it.next().captured(1).toInt();
    QList<int> esperados;
    for (int i = 1; i <= cantidad; ++i) esperados << i;
    // Three errors expect 1, 2, 3; a missing, repeated, extra or misplaced number fails.
    EXPECT_EQ(numeros, esperados) << texto.toStdString();
    DtmPyvorin->cdsProcErrors->First();
    const QString primero = DtmPyvorin->cdsProcErrors->FieldByName(u"MSG_ERRO").AsString();
    // A long message may wrap in the page, so only its first 30 characters are compared, with runs
    // of white space and line breaks reduced to one blank on both sides.
    EXPECT_TRUE(texto.simplified().contains(primero.left(30).simplified())) << primero.toStdString();
    const QString info = quenda::testing::runTool("pdfinfo", {pdf}).output;
    EXPECT_EQ(quenda::testing::pdfInfoValue(info, QStringLiteral("Title")),
              QStringLiteral("Reporte Quenda-HR"));
    EXPECT_EQ(quenda::testing::pdfInfoValue(info, QStringLiteral("Author")),
              QStringLiteral("Selvanor S.A."));
    // A picture of the first page for a person to look at; nothing is asserted on it.
    quenda::testing::runTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                                          pdf, artifacts() + QStringLiteral("/reporte-proceso-p1")});
    EXPECT_EQ(script->unanswered(), 1);  // the outcome box, answered with its default button
}

}  // namespace
