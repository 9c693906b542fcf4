/*
 * Builds the form, opens a server session for one company and moves that session when the user
 * picks another. The constructor just creates and wires controls; FormCreate does the network work
 * in a fixed order: connect, log in, fill the combo, with each step relying on the one before. The
 * session is kept in globals such as gInSessionID and gStCodiEmpr, while the application object's
 * tag holds the company in force, which cmbEmpresaChange reads to know where to go back to.
 */
#include "host/package/tfrmformaprocesos.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QCloseEvent>

#include "host/connection/sclientdataset.h"
#include "host/package/errordisplay.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/messageservice.h"
#include "platform/core/errors.h"
#include "ui_tfrmformaprocesos.h"

namespace quenda {

namespace {

// Blanks around the number are accepted, so " 12 " gives 12; an empty text, "12a" or a number too
// large for int throws.
int companyCode(const QString& text) {
    bool ok = false;
    const int code = text.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("\"%1\" no es un código de empresa válido.").arg(text));
    return code;
}

bool directProtocol() {
    // "DCOM" (or none) reaches the server named by the server parameter straight away; any other
    // protocol goes through the local server, which is told where to go by Set_Appserver.
    const QString protocol = gStProtocolo.trimmed();
    // The comparison is case-sensitive: "dcom" counts as another protocol.
    return protocol.isEmpty() || protocol == QLatin1String("DCOM");
}

}  // namespace

TFrmFormaProcesos::TFrmFormaProcesos(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TFrmFormaProcesos>()) {
    ui_->setupUi(this);
    BitBtnAcepta = ui_->BitBtnAcepta;
    BitBtnNotas = ui_->BitBtnNotas;
    QSDBQbe1 = ui_->QSDBQbe1;
    cmbEmpresa = ui_->cmbEmpresa;

    MnMnuPrincipal = new QMenuBar(this);
    MnMnuPrincipal->setObjectName(QStringLiteral("MnMnuPrincipal"));
    MnMnuPrincipal->setNativeMenuBar(false);
    layout()->setMenuBar(MnMnuPrincipal);
    MnuProceso = MnMnuPrincipal->addMenu(QStringLiteral("&Proceso"));
    MnuProceso->setObjectName(QStringLiteral("MnuProceso"));
    MnuVer = MnMnuPrincipal->addMenu(QStringLiteral("&Ver"));
    MnuVer->setObjectName(QStringLiteral("MnuVer"));
    MnuAyuda = MnMnuPrincipal->addMenu(QStringLiteral("Ay&uda"));
    MnuAyuda->setObjectName(QStringLiteral("MnuAyuda"));
    // The entry clicks the button instead of calling the handler, so both ways run the same slot
    // and a disabled button blocks the menu too.
    MnuProceso->addAction(QStringLiteral("&Aceptar"), this, [this] {
        if (BitBtnAcepta->isEnabled())
            BitBtnAcepta->click();
    });
    MnuProceso->addAction(QStringLiteral("&Consulta por ejemplo"), this, [this] {
        if (QSDBQbe1->isEnabled())
            QSDBQbe1->click();
    });
    MnuVer->addAction(QStringLiteral("&Notas"), this, [this] {
        if (BitBtnNotas->isEnabled())
            BitBtnNotas->click();
    });
    MnuAyuda->addAction(QStringLiteral("&Acerca de Quenda"), this, guarded([this] {
                            messageBox(QStringLiteral("Quenda\r\n%1").arg(windowTitle()),
                                       HostApplication::instance().title(),
                                       MessageIcon::Information);
                        }));

    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    DtsFrm = new quenda::DataSource(this);
    DtsFrm->setObjectName(QStringLiteral("DtsFrm"));
    NotasQuenda = new TQNotas(this);
    NotasQuenda->setObjectName(QStringLiteral("NotasQuenda"));

    // The call is virtual and made at click time, so a derived form's override runs although the
    // connection is made here.
    connect(BitBtnAcepta, &QPushButton::clicked, this, guarded([this] { BitBtnAceptaClick(); }));
    connect(BitBtnNotas, &QPushButton::clicked, this,
            guarded([this] { NotasQuenda->Mostrar(this); }));
    // Clicked follows a user's choice only, so filling or restoring the combo from code starts no
    // login.
    connect(cmbEmpresa, &TQsCmbCodigo::Clicked, this, guarded([this] { cmbEmpresaChange(); }));
}

TFrmFormaProcesos::~TFrmFormaProcesos() = default;

QWidget* TFrmFormaProcesos::PnlSuperior() const {
    return ui_->PnlSuperior;
}
QWidget* TFrmFormaProcesos::PnlCentral() const {
    return ui_->PnlCentral;
}
QWidget* TFrmFormaProcesos::PnlInferior() const {
    return ui_->PnlInferior;
}

QList<QWidget*> TFrmFormaProcesos::ControlesDeProceso() const {
    return {cmbEmpresa, BitBtnNotas};
}

// The company code is read before the try: a bad gStParEmp throws before the connection or the
// login globals are touched.
void TFrmFormaProcesos::FormCreate() {
    const int company = companyCode(gStParEmp);
    try {
        clearLoginGlobals();
        connectToServer();
        login(company);
        fillCompanies(company);
    } catch (...) {
        // A failure in fillCompanies comes after a successful login, so the session values and the
        // connection must be dropped here as well.
        clearLoginGlobals();
        DCOMCnction->Close();
        throw;
    }
    // Set last, so a failed start leaves the earlier tag in place.
    HostApplication::instance().setTag(company);
}

void TFrmFormaProcesos::connectToServer() {
    // Only empty values are filled in, so a GUID or name that a derived form set beforehand wins.
    if (DCOMCnction->ServerGUID().isEmpty())
        DCOMCnction->SetStandardServerGUID(gStServerGUID);
    if (DCOMCnction->ServerName().isEmpty())
        DCOMCnction->SetStandardServerName(gStServerName);
    DCOMCnction->Close();
    DCOMCnction->SetComputerName(directProtocol() ? gStParSrv.trimmed() : QString());
    DCOMCnction->Open();
    // Must follow Open, since the call goes through the connected server, and precede login, which
    // that server has to pass on.
    if (!directProtocol())
        DCOMCnction->AppServer().call(QStringLiteral("Set_Appserver"),
                                      {LateBoundArg::byValue(Variant(gStProtocolo)),
                                       LateBoundArg::byValue(Variant(gStParSrv))});
}

// The globals are written only after the result check, so a refused login keeps the values of the
// session before it; cmbEmpresaChange relies on that.
void TFrmFormaProcesos::login(int company) {
    const QString address = direccionEstacion();
    // ProgramLogin reads these nine entries by position, so their order must stay. The user name
    // is trimmed, the password goes as typed.
    Variant loginData =
        Variant::fromList({Variant(gStAliasCnx), Variant(gStParUsu.trimmed()), Variant(gStParPas),
                           Variant(gStTipoUsuario), Variant(company), Variant(gStNombProg),
                           Variant(address), Variant(gStProtocolo), Variant("N")});
    Variant output = Variant::array(0);
    Variant errorText{QString()};
    const Variant result =
        DCOMCnction->AppServer().call(QStringLiteral("ProgramLogin"),
                                      {LateBoundArg::byRef(loginData), LateBoundArg::byRef(output),
                                       LateBoundArg::byRef(errorText)});
    // An unset result is refused just like a non-zero one.
    if (result.isUnset() || result.toInt() != 0)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + errorText.toString());
    // A short reply is filled from fallbacks: with one entry, 77, the session is 77, the user type
    // is empty and the user code is the trimmed gStParUsu; an empty reply takes the connection's
    // own session number. The user type stored here is also what the next login sends.
    gInSessionID = output.arrayLength() > 0 ? output.at(0).toInt() : DCOMCnction->SessionID();
    gStTipoUsuario = output.arrayLength() > 1 ? output.at(1).toString() : QString();
    gStCodiUsua = output.arrayLength() > 2 && !output.at(2).toString().isEmpty()
                      ? output.at(2).toString()
                      : gStParUsu.trimmed();
    gStPassUsua = gStParPas;
    gStCodiEmpr = QString::number(company);
    gStDirIP = address;
}

void TFrmFormaProcesos::fillCompanies(int company) {
    SClientDataSet companies;
    companies.SetRemoteServer(DCOMCnction);
    companies.SetProviderName(QStringLiteral("DtsPTemporal"));
    companies.SetCommandText(
        QStringLiteral("SELECT cod_empr, nom_empr FROM GN_EMPRE ORDER BY cod_empr"));
    companies.Open();
    // Holds back CodigoCambiado until the function ends, so listeners never see a half-filled
    // list.
    const QSignalBlocker quiet(cmbEmpresa);
    cmbEmpresa->Limpiar();
    for (companies.First(); !companies.Eof(); companies.Next()) {
        // Passing through an integer gives the code the same spelling as QString::number(company),
        // which the selection below searches for.
        const QString code = QString::number(companies.Fields().at(0)->AsInteger());
        cmbEmpresa->Agregar(
            code, code + QStringLiteral(" - ") + companies.Fields().at(1)->AsString().trimmed());
    }
    // The company in force may be missing from the table: with 1 and 2 listed and 9 logged in, an
    // entry "9" is added and chosen.
    if (!cmbEmpresa->SetCodigoActual(QString::number(company))) {
        cmbEmpresa->Agregar(QString::number(company), QString::number(company));
        cmbEmpresa->SetCodigoActual(QString::number(company));
    }
}

void TFrmFormaProcesos::cmbEmpresaChange() {
    const int previous = HostApplication::instance().tag();
    const QString chosen = cmbEmpresa->CodigoActual();
    if (chosen.isEmpty())
        return;
    const int company = companyCode(chosen);
    // Picking the company in force again does nothing, unless there is no session (gInSessionID is
    // 0); then it logs in anew.
    if (company == previous && gInSessionID != 0)
        return;
    try {
        login(company);
    } catch (...) {
        // The selection goes back without signals, and the error travels on to the caller.
        const QSignalBlocker quiet(cmbEmpresa);
        cmbEmpresa->SetCodigoActual(QString::number(previous));
        throw;
    }
    HostApplication::instance().setTag(company);
}

void TFrmFormaProcesos::FormClose(CloseAction&) {}

void TFrmFormaProcesos::closeEvent(QCloseEvent* event) {
    CloseAction action = CloseAction::Hide;
    // A false return closes the form whatever `action` holds, so a failing handler cannot keep it
    // open.
    if (!runHandler([&] { FormClose(action); })) {
        event->accept();
        return;
    }
    switch (action) {
        case CloseAction::None:
            event->ignore();
            return;
        case CloseAction::Minimize:
            event->ignore();
            showMinimized();
            return;
        case CloseAction::Free:
            // Deletion is deferred because the form is still inside its own event handler.
            deleteLater();
            break;
        case CloseAction::Hide:
            break;
    }
    event->accept();
}

void TFrmFormaProcesos::CambiarTamano(int ancho, int alto) {
    resize(ancho, alto);
}

void TFrmFormaProcesos::CambiarAltura(int alto) {
    resize(width(), alto);
}

// The list grows with null slots as needed: index 3 on an empty list makes four slots, 0 to 2
// null. A negative index is ignored.
void TFrmFormaProcesos::SvAsignarRptPreview(QObject* modulo, int indice) {
    if (indice < 0)
        return;
    while (reportModules_.size() <= indice) reportModules_.append(nullptr);
    reportModules_[indice] = modulo;
}

// The slots are QPointers, so a module destroyed elsewhere reads as null, like an index out of
// range.
QObject* TFrmFormaProcesos::ModuloReporte(int indice) const {
    return indice >= 0 && indice < reportModules_.size() ? reportModules_[indice].data() : nullptr;
}

QString TFrmFormaProcesos::direccionEstacion() {
    QString address = QStringLiteral("127.0.0.1");
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return address;
    for (ifaddrs* i = interfaces; i; i = i->ifa_next) {
        // getifaddrs may list an interface without an address, so the null test must come first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if ((ntohl(ipv4->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) {
            address = QString::fromLatin1(text);
            break;
        }
    }
    freeifaddrs(interfaces);
    return address;
}

}  // namespace quenda
