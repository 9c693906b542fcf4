/*
 * Shows how far a run has come, in a bar and labels, from a register row that is read again on
 * each poll. A remote run reads the row through the connection, at timer ticks and when
 * ActualizarEstado asks; in a local run RegistrarProceso writes it to an in-memory data set and
 * shows it at once, without the timer. Both end in ActEstado, which turns the row into text,
 * progress and colour. The free functions drive one shared TEstTimer: EstInicializar has to come
 * first, and EstFinalizarEstado stops the ticks.
 */
#include "process/testtimer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>

#include <cmath>

#include "host/connection/sclientdataset.h"
#include "host/connection/sdcomconnection.h"
#include "host/package/errordisplay.h"
#include "library/dateutils.h"
#include "platform/core/errors.h"
#include "platform/data/field.h"
#include "platform/widgets/gauge.h"

namespace quenda {
namespace {

// Empty until the first EstInicializar, then kept to the end of the program. It can therefore
// outlive the application object that owns the timer, which is why FTimer is tested before use.
std::unique_ptr<TEstTimer>& poller() {
    static std::unique_ptr<TEstTimer> instance;
    return instance;
}

// The QPointer turns null when its label is destroyed, so a poll that comes after a form has
// closed skips it.
void setText(const QPointer<QLabel>& label, const QString& text) {
    if (label)
        label->setText(text);
}

// A column's text; a null column reads as empty.
QString texto(const Variant& value) {
    return value.isUnset() ? QString() : value.toString();
}

// Whole values go through an integer because the default format for doubles keeps six significant
// digits: 1234567 would read 1.23457e+06.
QString numero(double value) {
    return value == std::floor(value) ? QString::number(qint64(value)) : QString::number(value);
}

}  // namespace

TEstTimer::TEstTimer() {
    FTimer = new QTimer(QCoreApplication::instance());
    FTimer->setInterval(10000);
    QObject::connect(FTimer.data(), &QTimer::timeout, FTimer.data(),
                     guarded([this] { TimerActualizar(); }));
}

TEstTimer::~TEstTimer() {
    // Does nothing if the application has already destroyed the timer. Otherwise it also ends the
    // connection, whose lambda holds this object.
    delete FTimer.data();
}

int TEstTimer::Intervalo() const {
    return FTimer ? FTimer->interval() : 0;
}
void TEstTimer::SetIntervalo(int pMs) {
    if (FTimer)
        FTimer->setInterval(pMs);
}

int TEstTimer::EspacioMinimo() const {
    // With the initial interval of 10000 ms this is 1000; an interval of 400 gives 400, and
    // without a timer it is 0, which holds no read back.
    return std::min(Intervalo(), 1000);
}

void TEstTimer::TimerActualizar() {
    ActEstado();
}

void TEstTimer::Inicializar(Gauge* pBarra, int pInCantReg, QLabel* pLblInformacion,
                            QLabel* pLblTiempo, QLabel* pLblItemActual, QLabel* pLblDesProc,
                            bool pBoLocal) {
    FBoLocal = pBoLocal;
    // A new run: its first poll reads at once, on the clock its client gives.
    FUltimaLectura.invalidate();
    FReloj = nullptr;
    if (FBoLocal) {
        if (!FKdsGnRgpro)
            FKdsGnRgpro = std::make_unique<ClientDataSet>();
    } else {
        FUltimaLectura.start();
        if (!FCdsGnRgpro)
            FCdsGnRgpro = std::make_unique<SClientDataSet>();
        FCdsGnRgpro->Close();
        // ActEstado creates the parameters again when it finds the list empty.
        FCdsGnRgpro->Params().Clear();
    }
    FCantRegis = pInCantReg;
    FBarra = pBarra;
    FLblInfo = pLblInformacion;
    FLblTiempo = pLblTiempo;
    FLblItemActual = pLblItemActual;
    // A null label keeps the one from an earlier call; RegistrarProceso relies on the same rule in
    // ActualizarEstado.
    if (pLblDesProc)
        FLblDesProc = pLblDesProc;
    setText(FLblInfo, QString());
    setText(FLblTiempo, QStringLiteral("0D:0H:0M:0S"));
    setText(FLblItemActual, QStringLiteral("0 de ") + QString::number(pInCantReg));
    if (pLblDesProc)
        setText(FLblDesProc, QStringLiteral("Procesando..."));
    FCodEmpl = 0;
    if (FBarra) {
        FBarra->setMaxValue(pInCantReg);
        FBarra->setProgress(0);
    }
    // The bar starts green, gains red over the first half and loses green over the second. The
    // step below is added once per poll, not per record: 100 records give 255 / 50 = 5.1, so red
    // is full after 50 polls.
    FColorRojo = 0;
    FColorVerde = 255;
    if (FBarra)
        FBarra->setForeColor(QColor(int(FColorRojo), int(FColorVerde), 0));
    // With no records the step is undefined; the bar keeps its colour then.
    FPasosDeColor = pInCantReg > 0 ? 255.0 / (double(pInCantReg) / 2.0) : 0.0;
}

void TEstTimer::ActualizarEstado(SDCOMConnection* pDcomClient, qint16 pSmCodEmpr,
                                 qint32 pInSessionID, Gauge* pBarra, QLabel* pLblInformacion,
                                 QLabel* pLblTiempo, QLabel* pLblItemActual, TDateTime pDtHorInic,
                                 QLabel* pLblDesProc, const QString& pStResRgpr) {
    FDComCnction = pDcomClient;
    FCodEmpr = pSmCodEmpr;
    FInSessionID = pInSessionID;
    FBarra = pBarra;
    FLblInfo = pLblInformacion;
    FLblTiempo = pLblTiempo;
    FLblItemActual = pLblItemActual;
    if (pLblDesProc)
        FLblDesProc = pLblDesProc;
    FDtHorInic = pDtHorInic;
    // ActEstado processes events, and a tick due at that moment would start a second read inside
    // this one.
    if (FTimer)
        FTimer->stop();
    FStKeyPrg = pStResRgpr;
    // The timer's ticks are an interval apart; a poll asked for in between (the "Actualizar"
    // buttons, the start of the wait) reads only when the last read is old enough, and the
    // timer starts over from here either way.
    if (FBoLocal || !FUltimaLectura.isValid() || FUltimaLectura.elapsed() >= EspacioMinimo())
        ActEstado();
    // A local run needs no ticks, as each RegistrarProceso call refreshes the display itself.
    if (!FBoLocal && FTimer)
        FTimer->start();
}

void TEstTimer::FinalizarEstado() {
    // Only the ticks end here. The widgets, data sets and last values stay as they are.
    if (FTimer)
        FTimer->stop();
}

void TEstTimer::pausa() const {
    // The register is read while the user-interface thread is held, as the original poll does.
    if (FPausaLectura > 0)
        QThread::msleep(FPausaLectura);
}

void TEstTimer::ActEstado() {
    ClientDataSet* filas = nullptr;
    if (FBoLocal) {
        // Before the first RegistrarProceso the local set has no columns yet, so there is nothing
        // to show.
        if (!FKdsGnRgpro || !FKdsGnRgpro->FindField(u"COD_EMPL"))
            return;
        filas = FKdsGnRgpro.get();
    } else {
        FUltimaLectura.start();
        if (!FCdsGnRgpro)
            FCdsGnRgpro = std::make_unique<SClientDataSet>();
        FCdsGnRgpro->Close();
        FCdsGnRgpro->SetRemoteServer(FDComCnction);
        FCdsGnRgpro->SetProviderName(QStringLiteral("DtsPGnRgpro"));
        Params& params = FCdsGnRgpro->Params();
        if (params.IsEmpty()) {
            params.CreateParam(FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"));
            params.CreateParam(FieldType::Integer, QStringLiteral("PIN_RMT_IPRO"));
            params.CreateParam(FieldType::String, QStringLiteral("PST_COD_PROG"));
            params.CreateParam(FieldType::String, QStringLiteral("PST_COD_USUA"));
        }
        params.ParamByName(u"PSM_COD_EMPR").SetAsSmallInt(FCodEmpr);
        params.ParamByName(u"PIN_RMT_IPRO").SetAsInteger(FInSessionID);
        FCdsGnRgpro->Open();
        filas = FCdsGnRgpro.get();
        // The key is trimmed only for this test and goes to Locate as given. A blank key takes the
        // first row.
        if (!FStKeyPrg.trimmed().isEmpty())
            filas->Locate(QStringLiteral("RES_RGPR"), Variant(FStKeyPrg),
                          LocateOption::CaseInsensitive);
        else
            filas->First();
    }
    const Field* nroRegi = filas->FindField(u"NRO_REGI");
    // Without a row, or while its count is still 0, the widgets keep what they last showed.
    if (nroRegi && !filas->IsEmpty() && nroRegi->AsVariant().toInt() > 0) {
        const int registros = nroRegi->AsVariant().toInt();
        const Variant codEmpl = filas->FieldByName(u"COD_EMPL").AsVariant();
        setText(FLblInfo, numero(codEmpl.isUnset() ? 0.0 : codEmpl.toDouble()) +
                              QStringLiteral(" ") +
                              texto(filas->FieldByName(u"NOM_EMPL").AsVariant()).trimmed());
        // FReloj wins when set, and has to be set after Inicializar, which clears it. Otherwise a
        // remote run asks the server, one more call for each row shown, and a local run uses this
        // machine's clock.
        TDateTime ahora = now();
        if (FReloj)
            ahora = FReloj();
        else if (!FBoLocal && FDComCnction)
            ahora = FDComCnction->AppServer().call(QStringLiteral("BuscarFechaServidor")).toDate();
        setText(FLblTiempo, TimeEllapsed(FDtHorInic, ahora));
        const Variant total = filas->FieldByName(u"NUM_RGPR").AsVariant();
        const double numRgpr = total.isUnset() ? 0.0 : total.toDouble();
        // The register's total replaces the one given to Inicializar, while a null or 0 keeps it.
        // This has to precede setProgress: with a maximum still at 100, a progress of 150 out of
        // 200 would be clamped to 100.
        if (numRgpr > 0 && numRgpr != FCantRegis) {
            FCantRegis = qint32(numRgpr);
            if (FBarra)
                FBarra->setMaxValue(FCantRegis);
        }
        if (FLblDesProc) {
            const QString descripcion =
                texto(filas->FieldByName(u"DES_RGPR").AsVariant()).trimmed();
            // An empty description leaves the previous text, such as the initial "Procesando...",
            // in place.
            if (!descripcion.isEmpty())
                FLblDesProc->setText(descripcion);
        }
        if (FBarra)
            FBarra->setProgress(registros);
        // Uses the row's own count, not the clamped progress: 120 records of 100 read "120 de 100"
        // beside a full bar.
        setText(FLblItemActual,
                QString::number(registros) + QStringLiteral(" de ") + QString::number(FCantRegis));
        if (FBarra && FBarra->maxValue() > 0) {
            // Exactly half still counts as the first half: 50 of 100 adds red, 51 takes green
            // away. Both channels stop at the 0 to 255 limits that QColor accepts.
            if (double(FBarra->progress()) / double(FBarra->maxValue()) > 0.5) {
                FColorVerde -= FPasosDeColor;
                if (FColorVerde < 0)
                    FColorVerde = 0;
            } else {
                FColorRojo += FPasosDeColor;
                if (FColorRojo > 255)
                    FColorRojo = 255;
            }
            FBarra->setForeColor(QColor(int(FColorRojo), int(FColorVerde), 0));
            FBarra->repaint();
        }
        // Lets the labels repaint while the run holds the thread. Handlers run here may close the
        // form or poll again, so the code below uses neither the widgets nor the row, only the
        // codEmpl copy.
        QCoreApplication::processEvents();
        FCodEmpl = codEmpl.isUnset() ? 0.0 : codEmpl.toDouble();
    }
    if (!FBoLocal) {
        // Each remote read thus holds the thread for twice FPausaLectura milliseconds, even when
        // it found no row.
        pausa();
        pausa();
    }
}

void TEstTimer::RegistrarProceso(const QString& pStCodUsua, const QString& pStCodProg,
                                 qint32 pInIdProc, qint16 pSmCodEmpr, double pDoCodEmpl,
                                 const QString& pStNomEmpl, qint32 pSmNroRegi,
                                 const QString& pStResRgpr, const QString& pStDesRgpr,
                                 TDateTime pDtFecRgpr, qint32 pInNumRgpr) {
    if (!FBoLocal)
        return;
    try {
        // A total of 0 stands for the one already known, so ActEstado then finds no change of
        // maximum.
        const qint32 total = pInNumRgpr == 0 ? FCantRegis : pInNumRgpr;
        if (!FKdsGnRgpro)
            FKdsGnRgpro = std::make_unique<ClientDataSet>();
        ClientDataSet& t = *FKdsGnRgpro;
        // The columns are defined once; later calls find the set active and only replace its row.
        if (!t.Active()) {
            t.FieldDefs().Clear();
            t.FieldDefs().Add(QStringLiteral("RMT_IPRO"), FieldType::Integer);
            t.FieldDefs().Add(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
            t.FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Float);
            t.FieldDefs().Add(QStringLiteral("NOM_EMPL"), FieldType::String, 128);
            t.FieldDefs().Add(QStringLiteral("NRO_REGI"), FieldType::Integer);
            t.FieldDefs().Add(QStringLiteral("COD_USUA"), FieldType::String, 8);
            t.FieldDefs().Add(QStringLiteral("COD_PROG"), FieldType::String, 8);
            t.FieldDefs().Add(QStringLiteral("RES_RGPR"), FieldType::String, 1);
            t.FieldDefs().Add(QStringLiteral("DES_RGPR"), FieldType::String, 255);
            t.FieldDefs().Add(QStringLiteral("FEC_RGPR"), FieldType::DateTime);
            t.FieldDefs().Add(QStringLiteral("NUM_RGPR"), FieldType::Float);
            t.CreateDataSet();
        }
        // The set holds a single row. ActEstado does not move the cursor in a local run, so it
        // reads the row posted here.
        t.EmptyDataSet();
        t.Append();
        t.FieldByName(u"NRO_REGI").SetAsVariant(Variant::fromInt32(pSmNroRegi));
        t.FieldByName(u"COD_EMPL").SetAsVariant(Variant(pDoCodEmpl));
        t.FieldByName(u"NOM_EMPL").SetAsVariant(Variant(pStNomEmpl));
        t.FieldByName(u"RES_RGPR").SetAsVariant(Variant(pStResRgpr));
        t.FieldByName(u"DES_RGPR").SetAsVariant(Variant(pStDesRgpr));
        t.FieldByName(u"FEC_RGPR").SetAsVariant(Variant::fromDate(pDtFecRgpr));
        t.FieldByName(u"NUM_RGPR").SetAsVariant(Variant(double(total)));
        t.FieldByName(u"COD_EMPR").SetAsVariant(Variant::fromInt16(pSmCodEmpr));
        t.FieldByName(u"RMT_IPRO").SetAsVariant(Variant::fromInt32(pInIdProc));
        t.FieldByName(u"COD_PROG").SetAsVariant(Variant(pStCodProg));
        t.FieldByName(u"COD_USUA").SetAsVariant(Variant(pStCodUsua));
        t.Post();
    } catch (const Exception& error) {
        throw Exception(QStringLiteral("Iniciar Registro del Proceso: ") + error.message());
    } catch (const std::exception& error) {
        throw Exception(QStringLiteral("Iniciar Registro del Proceso: ") +
                        QString::fromUtf8(error.what()));
    }
    // Outside the try, so an error while showing the row keeps its own message. The null label
    // keeps the current FLblDesProc.
    ActualizarEstado(FDComCnction, pSmCodEmpr, pInIdProc, FBarra, FLblInfo, FLblTiempo,
                     FLblItemActual, FDtHorInic, nullptr, QString());
}

TEstTimer* gEstTimer() {
    return poller().get();
}

void EstInicializar(Gauge* pBarra, int pInCantReg, QLabel* pLblInformacion, QLabel* pLblTiempo,
                    QLabel* pLblItemActual, QLabel* pLblDesProc, bool pBoLocal) {
    // Later runs reuse the same object, and Inicializar resets its state for each.
    if (!poller())
        poller() = std::make_unique<TEstTimer>();
    poller()->Inicializar(pBarra, pInCantReg, pLblInformacion, pLblTiempo, pLblItemActual,
                          pLblDesProc, pBoLocal);
}

void EstActualizarEstado(SDCOMConnection* pDcomClient, qint16 pSmCodEmpr, qint32 pInSessionID,
                         Gauge* pBarra, QLabel* pLblInformacion, QLabel* pLblTiempo,
                         QLabel* pLblItemActual, TDateTime pDtHorInic, QLabel* pLblDesProc,
                         const QString& pStResRgpr) {
    // Does nothing before the first EstInicializar.
    if (TEstTimer* p = gEstTimer())
        p->ActualizarEstado(pDcomClient, pSmCodEmpr, pInSessionID, pBarra, pLblInformacion,
                            pLblTiempo, pLblItemActual, pDtHorInic, pLblDesProc, pStResRgpr);
}

void EstFinalizarEstado() {
    if (TEstTimer* p = gEstTimer())
        p->FinalizarEstado();
}

}  // namespace quenda
