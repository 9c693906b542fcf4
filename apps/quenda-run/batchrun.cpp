/*
 * Drives the plug-in's process form without a user. The constructor fills the session globals and
 * creates the modules, run() sets the choice on the form, presses one of its buttons and asks the
 * server for the run log, and RunOutcome turns that record into an exit status, a text or JSON.
 * The form and its modules are reached through global pointers, so the constructor must have
 * finished before the other session methods can work. Server replies arrive as encoded data
 * packets, which PacketRecord reads by row and field name. The history methods use the same remote
 * call but leave the form's choice alone.
 */
#include "batchrun.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>

#include "batchmessageservice.h"
#include "exitstatus.h"
#include "host/connection/sclientdataset.h"
#include "host/package/errordisplay.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/tqsdbqbe.h"
#include "interruptwatcher.h"
#include "library/tdtmgnlibre.h"
#include "platform/data/datapacket.h"
#include "platform/format/datetime.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/preparedreport.h"
#include "process/tsvprocesoclient.h"
#include "progressprinter.h"
#include "remote/tsvdcomclient.h"
#include "remote/tsvparametro.h"
#include "remote/tsvparametros.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tdtmpyvorin.h"
#include "screen/tfrmpyvorin.h"

namespace quenda::batch {
namespace {

// The identity of the plug-in's remote module, as the plug-in's load function sets it.
const QString kServerGuid = QStringLiteral("{6B1D2C4E-0F3A-4B5C-9D7E-1A2B3C4D5E6F}");
const QString kServerName = QStringLiteral("QPyvorin.QPyvorinDmr");

// Looks a field of the form up by its object name. The callers use the result directly, so a name
// passed here must exist on the form as a QLineEdit.
QLineEdit* edit(const char* name) {
    return FrmPyvorin->findChild<QLineEdit*>(QString::fromLatin1(name));
}

// One row of a run log packet as name → value.
struct PacketRecord {
    // Held by reference: the packet must outlive the record, and row must be below
    // packet.rows.size().
    const DataPacket& packet;
    std::size_t row;
    // A field that the packet lacks reads as an unset Variant, just like a field without a value,
    // so the typed readers below give 0 or an empty string in both cases.
    Variant value(QStringView name) const {
        const int i = packet.fieldIndex(name);
        return i < 0 ? Variant() : packet.rows[row][std::size_t(i)];
    }
    int integer(QStringView name) const {
        const Variant v = value(name);
        return v.isUnset() ? 0 : v.toInt();
    }
    double number(QStringView name) const {
        const Variant v = value(name);
        return v.isUnset() ? 0 : v.toDouble();
    }
    QString text(QStringView name) const {
        const Variant v = value(name);
        return v.isUnset() ? QString() : v.toString().trimmed();
    }
    // The packet holds a date as a number, which toQDateTime() converts. An unset date must be
    // caught first, or it would be formatted as if it were a real day.
    QString date(QStringView name, const QString& format) const {
        const Variant v = value(name);
        return v.isUnset() ? QString() : toQDateTime(v.toDouble()).toString(format);
    }
};

// Two decimals and no thousands separator, whatever the locale: 1234.5 gives 1234.50.
QString amount(double value) { return QString::number(value, 'f', 2); }

}  // namespace

// ---- Outcome

int RunOutcome::exitStatus() const {
    // The order of the tests is the order of priority. Having nothing to run is a success, and a
    // cancellation outranks errors: a cancelled run with 3 rejected records gives kCancelled (2),
    // not kFinishedWithErrors (1).
    if (!ran) return kSuccess;
    if (cancelled || state == u"X") return kCancelled;
    // An empty state means that readOutcome() got no log record, so a run that went ahead without
    // leaving one does not count as a success.
    if (failed || state == u"F" || state == u"R" || rejected > 0 || state.isEmpty()) return kFinishedWithErrors;
    return kSuccess;
}

QString RunOutcome::text() const {
    QStringList lines;
    if (!ran) {
        lines << QStringLiteral("No hay movimientos contables para la fecha %1, contabilización %2 y proceso %3: "
                                "no se ejecutó nada.")
                     .arg(processDate)
                     .arg(accountingCode)
                     .arg(processId);
        return lines.join(u'\n') + u'\n';
    }
    if (!message.isEmpty()) lines << message;
    lines << QStringLiteral("%1 %2 (proceso %3): %4, %5 hilo(s).")
                 .arg(dryRun ? QStringLiteral("Validación") : QStringLiteral("Ejecución"))
                 .arg(logNumber)
                 .arg(runNumber)
                 .arg(stateText)
                 .arg(threads);
    lines << QStringLiteral("Registros: %1 revisados, %2 %3, %4 rechazados, %5 ya contabilizados.")
                 .arg(examined)
                 .arg(posted)
                 .arg(dryRun ? QStringLiteral("por contabilizar") : QStringLiteral("contabilizados"))
                 .arg(rejected)
                 .arg(alreadyPosted);
    // The totals are doubles, so the balance is judged to half a cent: a difference of 0.004 still
    // reads as balanced, one of 0.01 does not.
    const double difference = debit - credit;
    // The arg() with several strings fills its markers in one pass, so a lot name that itself
    // contains something like %3 stays as it is.
    lines << QStringLiteral("Lote %1%2: débitos %3, créditos %4, diferencia %5 (%6).")
                 .arg(lotName, dryRun ? QStringLiteral(" (como quedaría)") : QString(), amount(debit), amount(credit),
                      amount(difference),
                      std::abs(difference) < 0.005 ? QStringLiteral("cuadrado") : QStringLiteral("descuadrado"));
    // Tells a repeated run from an empty one: with posted 0 and alreadyPosted 40, the zero in the
    // counts needs an explanation.
    if (!dryRun && posted == 0 && alreadyPosted > 0 && !cancelled)
        lines << QStringLiteral("Nada nuevo que contabilizar: los %1 registros ya estaban contabilizados; "
                                "no se contabilizó nada dos veces.")
                     .arg(alreadyPosted);
    if (dryRun) lines << QStringLiteral("Validación: no se escribió nada en el lote ni en los movimientos.");
    if (!errorsXlsx.isEmpty()) lines << QStringLiteral("Lista de errores: %1").arg(errorsXlsx);
    if (!errorsPdf.isEmpty()) lines << QStringLiteral("Reporte de errores: %1").arg(errorsPdf);
    // The text shows ten errors at most and counts the rest: 13 errors give ten lines and then a
    // line for the other 3. json() lists them all.
    for (std::size_t i = 0; i < errors.size() && i < 10; ++i)
        lines << QStringLiteral("  Registro %1: %2").arg(errors[i].record).arg(errors[i].message);
    if (errors.size() > 10) lines << QStringLiteral("  … y %1 errores más.").arg(errors.size() - 10);
    return lines.join(u'\n') + u'\n';
}

QJsonObject RunOutcome::json() const {
    // Indexed by the exit status, so the order must follow the ExitStatus enum. exitStatus() gives
    // 0, 1 or 2, which keeps the index in range.
    static const char* const statusNames[] = {"success", "finished_with_errors", "cancelled", "bad_input",
                                              "unreachable"};
    QJsonArray errorList;
    for (const ErrorRow& e : errors)
        errorList.append(QJsonObject{{QStringLiteral("record"), e.record},
                                     {QStringLiteral("document"), e.document},
                                     {QStringLiteral("employee"), e.employee},
                                     {QStringLiteral("concept"), e.conceptCode},
                                     {QStringLiteral("nature"), e.nature},
                                     {QStringLiteral("account"), e.account},
                                     {QStringLiteral("costCentre"), e.costCentre},
                                     {QStringLiteral("message"), e.message}});
    // The balance is rounded to cents, so that a binary remainder such as 0.00000000000000004
    // comes out as 0. Debit and credit go out unrounded.
    return QJsonObject{{QStringLiteral("exitStatus"), exitStatus()},
                       {QStringLiteral("status"), QString::fromLatin1(statusNames[exitStatus()])},
                       {QStringLiteral("ran"), ran},
                       {QStringLiteral("dryRun"), dryRun},
                       {QStringLiteral("logNumber"), logNumber},
                       {QStringLiteral("runNumber"), runNumber},
                       {QStringLiteral("state"), stateText},
                       {QStringLiteral("processDate"), processDate},
                       {QStringLiteral("accountingCode"), accountingCode},
                       {QStringLiteral("processId"), processId},
                       {QStringLiteral("lot"), lotName},
                       {QStringLiteral("remark"), lotRemark},
                       {QStringLiteral("threads"), threads},
                       {QStringLiteral("examined"), examined},
                       {QStringLiteral("posted"), posted},
                       {QStringLiteral("rejected"), rejected},
                       {QStringLiteral("alreadyPosted"), alreadyPosted},
                       {QStringLiteral("debit"), debit},
                       {QStringLiteral("credit"), credit},
                       {QStringLiteral("balance"), std::round((debit - credit) * 100) / 100},
                       {QStringLiteral("elapsed"), elapsed},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("errorsPdf"), errorsPdf},
                       {QStringLiteral("errorsXlsx"), errorsXlsx},
                       {QStringLiteral("errors"), errorList}};
}

// ---- Session

BatchRun::BatchRun(const RunOptions& options, const QString& password, BatchMessageService& messages)
    : options_(options), messages_(messages) {
    // These globals carry the connection and the login to the modules, and creating the form logs
    // in, so they must be filled before the first createModule().
    gStProtocolo = QStringLiteral("DCOM");
    gStAliasCnx = QStringLiteral("DBQuenda");
    gStParSrv = options.serverParameter();
    gStParUsu = options.user;
    gStParPas = password;
    gStParEmp = QString::number(options.company);
    gStParHpv.clear();
    gStServerGUID = kServerGuid;
    gStServerName = kServerName;
    // Taken from the application object, so main() must have set the version before it makes a
    // BatchRun.
    gStVersionCliente = QCoreApplication::applicationVersion();
    gStFechaCliente = QDate::currentDate().toString(Qt::ISODate);
    HostApplication& app = HostApplication::instance();
    try {
        // The library comes first, then the data module, then the form; the destructor releases
        // them in the reverse order. FormaProceso is a second pointer to the same form and owns
        // nothing.
        DtmGnLibre = app.createModule<TDtmGnLibre>();
        DtmPyvorin = app.createModule<TDtmPyvorin>();
        FrmPyvorin = app.createModule<TFrmPyvorin>();
        FormaProceso = FrmPyvorin;
    } catch (const std::exception& error) {
        // The global password is emptied on this path as well as on the normal one, since the
        // destructor does not run when a constructor throws. Whatever standard exception stopped
        // the creation leaves as LoginFailed, with its text kept.
        gStParPas.fill(u'\0');
        gStParPas.clear();
        throw LoginFailed(errorMessage(error));
    }
    // The login is over. Code that runs after this point finds gStParPas empty and cannot use it
    // to log in again.
    gStParPas.fill(u'\0');
    gStParPas.clear();
}

BatchRun::~BatchRun() {
    HostApplication& app = HostApplication::instance();
    // The form is closed and released while the modules created before it still exist.
    // FormaProceso is then cleared, because it pointed at the same form.
    if (FrmPyvorin) {
        runHandler([] { FrmPyvorin->close(); });  // saves the choice, as the form does
        app.release(FrmPyvorin);
    }
    FormaProceso = nullptr;
    if (DtmPyvorin) app.release(DtmPyvorin);
    if (DtmGnLibre) app.release(DtmGnLibre);
}

// Writes the given options over the choice the form already holds, then checks the result in two
// stages: each code must be present, and the lookup must find a name for it. An option that was
// not given leaves the form's value, so a scheduled run can go on with the codes chosen before. A
// failed check throws BadInput before the movements are read.
void BatchRun::choose() {
    TDtmPyvorin& dtm = *DtmPyvorin;
    if (options_.processDate) dtm.SetgDtFecProc(fromQDate(*options_.processDate));
    SClientDataSet& choice = *dtm.CdsParametros;
    // A code that was not given leaves its field untouched. Edit() is called only when the data
    // set is not already being edited, so the second code joins the edit that the first one
    // opened.
    auto setCode = [&](const std::optional<int>& code, const char16_t* field) {
        if (!code) return;
        if (choice.State() != DataSetState::Edit && choice.State() != DataSetState::Insert) choice.Edit();
        choice.FieldByName(field).SetAsInteger(*code);
    };
    setCode(options_.accountingCode, u"COD_CONT");
    setCode(options_.processId, u"COD_IPRO");
    // The form's edits are tested and not the options, so that a code kept from an earlier choice
    // counts as given.
    if (edit("DBEdtCodCont")->text().trimmed().isEmpty())
        throw BadInput(QStringLiteral("Falta --accounting-code: no hay un código de contabilización elegido antes."));
    if (edit("DBEdtCodIpro")->text().trimmed().isEmpty())
        throw BadInput(QStringLiteral("Falta --process-id: no hay una identificación de proceso elegida antes."));
    // The change handlers are called directly to have the names looked up. A name edit that is
    // still empty afterwards is taken as a code unknown to the company, so these calls must come
    // before the two tests below.
    FrmPyvorin->DBEdtCodContChange();
    FrmPyvorin->DBEdtCodIproChange();
    if (edit("EdtNomCont")->text().trimmed().isEmpty())
        throw BadInput(QStringLiteral("El código de contabilización %1 no existe en la empresa %2.")
                           .arg(edit("DBEdtCodCont")->text().trimmed())
                           .arg(options_.company));
    if (edit("EdtNomIpro")->text().trimmed().isEmpty())
        throw BadInput(QStringLiteral("La identificación de proceso %1 no existe en la empresa %2.")
                           .arg(edit("DBEdtCodIpro")->text().trimmed())
                           .arg(options_.company));
    // An empty option keeps the text that the form proposes. These are set after the change
    // handlers, so the given texts are the last ones written.
    if (!options_.lotName.isEmpty()) edit("EdtNomLote")->setText(options_.lotName);
    if (!options_.lotRemark.isEmpty()) edit("EdtObsLote")->setText(options_.lotRemark);
}

// Presses the form's button and takes the counts from the server's run log, not from the screen.
// The log is read before and after the run, so that a choice the form refused can be told from a
// run that began and then failed.
RunOutcome BatchRun::run(InterruptWatcher& interrupts) {
    choose();
    RunOutcome outcome;
    outcome.dryRun = options_.dryRun;
    // Read back from the form, so the outcome shows proposed values as well as given ones. This
    // comes before the early return below, because text() names the date and both codes when there
    // was nothing to run.
    outcome.processDate = toQDate(DtmPyvorin->gDtFecProc()).toString(Qt::ISODate);
    outcome.accountingCode = edit("DBEdtCodCont")->text().trimmed().toInt();
    outcome.processId = edit("DBEdtCodIpro")->text().trimmed().toInt();
    outcome.lotName = edit("EdtNomLote")->text().trimmed();
    outcome.lotRemark = edit("EdtObsLote")->text().trimmed();

    FrmPyvorin->QSDBQbe1->Kquery(QString());
    // Without movements no button is pressed and ran stays false, which text() reports as nothing
    // executed and exitStatus() as a success.
    if (!DtmPyvorin->QryQBE->Active() || DtmPyvorin->QryQBE->IsEmpty()) return outcome;

    TsvProcesoClient& client = *FrmPyvorin->gsvProceso;
    client.SetIntervaloSondeo(1000);
    client.SetPausaSondeo(100);
    client.SetNumeroHilos(options_.threads);
    // The connection is kept so that it can be cut after the run; otherwise a second run() would
    // add another and ask for each cancellation twice. The lambda is reached through the event
    // loop and not from inside the signal handler, so it may use stdio and call the client.
    const QMetaObject::Connection cancel =
        QObject::connect(&interrupts, &InterruptWatcher::interrupted, &client, [&client] {
            std::fputs("\nquenda-run: cancelando en el servidor… (Ctrl-C otra vez termina ya)\n", stderr);
            client.SolicitarCancelacion();
        });
    RunOutcome previous;
    // Gives the log number to compare with afterwards, or 0 when the session has no run yet. If it
    // is 41 here and still 41 after an error, the form refused the choice and run() throws
    // BadInput; if it has become 42, the run did start and its outcome is returned with failed
    // set.
    readOutcome(previous);  // the session's last run before this one, if any
    ProgressPrinter progress(FrmPyvorin->LblItemActual, FrmPyvorin->LblEllapsed, FrmPyvorin->LblNomEmpl);
    // Drops earlier messages, so that lastText() below cannot return one from the login or from
    // setting the choice.
    messages_.clear();
    // Cancelable only around the button's handler. Before and after it there is no run for the
    // server to cancel, so a signal ends the program at once.
    interrupts.setCancelable(true);
    progress.start();
    // An error from the handler is kept as text and not passed on, so that the progress line, the
    // cancelable state and the connection are undone before the outcome is judged.
    QString failure;
    try {
        if (options_.dryRun)
            FrmPyvorin->BtnValidarClick();
        else
            FrmPyvorin->BitBtnAceptaClick();
    } catch (const std::exception& error) {
        failure = errorMessage(error);
    }
    progress.stop();
    interrupts.setCancelable(false);
    QObject::disconnect(cancel);
    outcome.ran = true;
    outcome.cancelled = client.ProcesoCancelado();
    outcome.failed = !failure.isEmpty() || client.InResultado() != 0;
    outcome.elapsed = client.TimeEllapsed();
    // The text of an exception takes precedence over the last message that the form showed.
    outcome.message = failure.isEmpty() ? messages_.lastText() : failure;
    readOutcome(outcome);
    // The form refused the choice before anything ran (a lot of another process, …).
    if (outcome.logNumber == previous.logNumber && !failure.isEmpty()) throw BadInput(failure);
    // Comes after the refusal test, so a refused choice leaves no files. A cancelled run and a run
    // without errors do get them when a path was given.
    writeErrorFiles(outcome);
    return outcome;
}

// Goes through the remote client that the form's process client holds. Input and output pass
// through members of that one client, so the input must be set before the call and the output
// taken before another call is made. A result other than 0 becomes an Exception with the
// function's name and the server's text.
std::unique_ptr<TsvParametros> BatchRun::callProgram(const QString& function, const Variant& dataIn) const {
    TsvDCOMClient& dcom = *FrmPyvorin->gsvProceso->svDCOM;
    dcom.setDataIn(dataIn);
    if (dcom.ExecRemoteFunction(function) != 0)
        throw Exception(QStringLiteral("%1: %2").arg(function, dcom.StError()));
    auto out = std::make_unique<TsvParametros>();
    out->AssignFromVarArray(dcom.vDataOut);
    return out;
}

// Asks for the last run of this session, by gInSessionID. When there is none, the outcome is left
// as it was: the log number stays 0 and the state stays empty, and exitStatus() relies on both the
// state and ran to judge that.
void BatchRun::readOutcome(RunOutcome& outcome) const {
    const auto out = callProgram(QStringLiteral("&UltimaEjecucion"), Variant::fromList({Variant::fromInt32(gInSessionID)}));
    const QString history = out->GetParametro(QStringLiteral("gSlHistoria")).AsString();
    if (history.isEmpty()) return;
    const DataPacket packet = decodeDataPacket(QStringView(history));
    if (packet.rows.empty()) return;
    const PacketRecord r{packet, 0};
    outcome.logNumber = r.integer(u"RMT_LOGP");
    outcome.runNumber = r.integer(u"RMT_SESI");
    outcome.state = r.text(u"EST_LOGP");
    outcome.stateText = r.text(u"DES_ESTA");
    outcome.threads = r.integer(u"NUM_HILO");
    outcome.examined = r.integer(u"CAN_REVI");
    outcome.posted = r.integer(u"CAN_CONT");
    outcome.rejected = r.integer(u"CAN_ERRO");
    outcome.alreadyPosted = r.integer(u"CAN_PREV");
    // Can only turn the flag on: a cancellation that the client noticed stays, even when the log
    // shows another state.
    outcome.cancelled = outcome.cancelled || outcome.state == u"X";
    outcome.debit = r.number(u"TOT_DEBI");
    outcome.credit = r.number(u"TOT_CRED");
    // The errors come in the same reply as the counts, so no second call is needed.
    outcome.errors = ErrorSpreadsheet::rowsOf(out->GetParametro(QStringLiteral("gSlErrores")).AsString());
}

// Each path enters the outcome only after its file was written without an exception, so the
// reports name no file that failed.
void BatchRun::writeErrorFiles(RunOutcome& outcome) const {
    if (!options_.errorsXlsx.isEmpty()) {
        ErrorSpreadsheet::write(outcome.errors, options_.errorsXlsx);
        outcome.errorsXlsx = options_.errorsXlsx;
    }
    if (!options_.errorsPdf.isEmpty()) {
        TsvProcesoClient& client = *FrmPyvorin->gsvProceso;
        TDtmGnLibre& library = client.DtmLibre();
        // PrepararRptError() does not get the title and the definition as arguments, so they must
        // be set on the library module before the call.
        library.gStTituloRpt = client.StTituloRpt();
        library.gStRptDefinicion = client.StDefinicRpt();
        const PreparedReport report = library.PrepararRptError(gInSessionID, *DtmPyvorin->QryGnEmpre);
        PdfExportFilter& pdf = library.frxPDFExport();
        // The export filter belongs to the library module and outlives this call, so its own file
        // name is put back after the export.
        const QString before = pdf.fileName();
        pdf.setFileName(options_.errorsPdf);
        pdf.exportReport(report);
        pdf.setFileName(before);
        outcome.errorsPdf = options_.errorsPdf;
    }
}

// ---- History

QJsonArray BatchRun::historyJson() const {
    // The rows keep the order in which the server sends them; nothing is sorted here, so newest
    // first depends on the server.
    const auto out = callProgram(QStringLiteral("&HistorialEjecuciones"),
                                 Variant::fromList({Variant::fromInt32(options_.historyCount)}));
    const DataPacket packet = decodeDataPacket(QStringView(out->GetParametro(QStringLiteral("gSlHistoria")).AsString()));
    QJsonArray rows;
    for (std::size_t i = 0; i < packet.rows.size(); ++i) {
        const PacketRecord r{packet, i};
        const double debit = r.number(u"TOT_DEBI"), credit = r.number(u"TOT_CRED");
        // Every row has the same keys, whatever is missing: an unset end time gives an empty
        // string, and an unset IND_VALI is tested before toBool() and counts as false.
        rows.append(QJsonObject{{QStringLiteral("logNumber"), r.integer(u"RMT_LOGP")},
                                {QStringLiteral("runNumber"), r.integer(u"RMT_SESI")},
                                {QStringLiteral("user"), r.text(u"COD_USUA")},
                                {QStringLiteral("processDate"), r.date(u"FEC_PROC", QStringLiteral("yyyy-MM-dd"))},
                                {QStringLiteral("accountingCode"), r.integer(u"COD_CONT")},
                                {QStringLiteral("processId"), r.integer(u"COD_IPRO")},
                                {QStringLiteral("lot"), r.text(u"NUM_LOTE")},
                                {QStringLiteral("remark"), r.text(u"OBS_LOTE")},
                                {QStringLiteral("dryRun"), !r.value(u"IND_VALI").isUnset() && r.value(u"IND_VALI").toBool()},
                                {QStringLiteral("threads"), r.integer(u"NUM_HILO")},
                                {QStringLiteral("examined"), r.integer(u"CAN_REVI")},
                                {QStringLiteral("posted"), r.integer(u"CAN_CONT")},
                                {QStringLiteral("rejected"), r.integer(u"CAN_ERRO")},
                                {QStringLiteral("alreadyPosted"), r.integer(u"CAN_PREV")},
                                {QStringLiteral("debit"), debit},
                                {QStringLiteral("credit"), credit},
                                {QStringLiteral("start"), r.date(u"HOR_INIC", QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                {QStringLiteral("end"), r.date(u"HOR_FINA", QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                {QStringLiteral("state"), r.text(u"DES_ESTA")}});
    }
    return rows;
}

// Formats the rows of historyJson(), so that the table and the JSON cannot differ in what they
// read.
QString BatchRun::historyText() const {
    const QJsonArray rows = historyJson();
    if (rows.isEmpty()) return QStringLiteral("No hay ejecuciones registradas en la empresa %1.\n").arg(options_.company);
    // A negative width pads on the right and a positive one on the left: 41 in width 6 gets four
    // spaces before it. The widths must equal those in the loop below for the columns to line up.
    // A longer value is not cut and pushes the rest of its line.
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
                       .arg(QStringLiteral("Ejec."), 6)
                       .arg(QStringLiteral("Inicio"), -19)
                       .arg(QStringLiteral("Usuario"), -8)
                       .arg(QStringLiteral("Fecha proc."), -11)
                       .arg(QStringLiteral("Lote"), -15)
                       .arg(QStringLiteral("Tipo"), -10)
                       .arg(QStringLiteral("Contab."), 7)
                       .arg(QStringLiteral("Rechaz."), 7)
                       .arg(QStringLiteral("Ya cont."), 8)
                       .arg(QStringLiteral("Débitos"), 14)
                       .arg(QStringLiteral("Estado"));
    for (const QJsonValue& value : rows) {
        const QJsonObject r = value.toObject();
        // Each arg() fills the lowest marker left, so the calls must follow the column order of
        // the heading.
        text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
                    .arg(r[QStringLiteral("logNumber")].toInt(), 6)
                    .arg(r[QStringLiteral("start")].toString(), -19)
                    .arg(r[QStringLiteral("user")].toString(), -8)
                    .arg(r[QStringLiteral("processDate")].toString(), -11)
                    .arg(r[QStringLiteral("lot")].toString(), -15)
                    .arg(r[QStringLiteral("dryRun")].toBool() ? QStringLiteral("validación") : QStringLiteral("contable"), -10)
                    .arg(r[QStringLiteral("posted")].toInt(), 7)
                    .arg(r[QStringLiteral("rejected")].toInt(), 7)
                    .arg(r[QStringLiteral("alreadyPosted")].toInt(), 8)
                    .arg(amount(r[QStringLiteral("debit")].toDouble()), 14)
                    .arg(r[QStringLiteral("state")].toString());
    }
    return text;
}

}  // namespace quenda::batch
