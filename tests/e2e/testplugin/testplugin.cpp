// A small process plug-in with the exports of a real one, for the host program's end-to-end test.
// Its form derives from the host package's base process form (so loading it logs in to the
// server) and is owned by the host's application object. Every call is written, one
// line each, to the file named by QUENDA_TEST_PLUGIN_LOG (the password only as given or not).
// QUENDA_TEST_PLUGIN_FAIL=1 makes the load fail after the form exists, as a form whose creation
// fails part-way would.
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <type_traits>

#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/pluginexports.h"
#include "host/package/tfrmformaprocesos.h"
#include "platform/core/errors.h"

namespace {

void logLine(const QString& line) {
    const QString path = qEnvironmentVariable("QUENDA_TEST_PLUGIN_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream(&file) << line << '\n';
}

QString fromW(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

// The plug-in's process form: the host package's base form (connection, login, company, menu,
// Accept) with a few controls of its own in the central panel.
class TestProcessForm : public quenda::TFrmFormaProcesos {
public:
    TestProcessForm() {
        setObjectName(QStringLiteral("FrmPrueba"));
        setWindowTitle(QStringLiteral("GESTIÓN Y ADMÓN. DE NOMINA - Proceso de prueba"));
        QWidget* panel = PnlCentral();
        auto* title =
            new QLabel(QStringLiteral("Proceso de prueba cargado por el anfitrión"), panel);
        title->setObjectName(QStringLiteral("LblTitulo"));
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSize(bold.pointSize() + 4);
        title->setFont(bold);
        panel->layout()->addWidget(title);
        auto* fields = new QFormLayout;
        user_ = new QLineEdit(panel);
        session_ = new QLineEdit(panel);
        fields->addRow(QStringLiteral("Usuario:"), user_);
        fields->addRow(QStringLiteral("Sesión:"), session_);
        static_cast<QVBoxLayout*>(panel->layout())->addLayout(fields);
        auto* grid = new QTableWidget(6, 4, panel);
        grid->setHorizontalHeaderLabels({QStringLiteral("COD_CONC"), QStringLiteral("COD_CUEN"),
                                         QStringLiteral("VAL_TRAN"), QStringLiteral("NAT_TRAN")});
        for (int row = 0; row < grid->rowCount(); ++row) {
            grid->setItem(row, 0, new QTableWidgetItem(QString::number(100 + row)));
            grid->setItem(row, 1, new QTableWidgetItem(QStringLiteral("51050%1").arg(row)));
            grid->setItem(row, 2,
                          new QTableWidgetItem(QString::number(1250.5 * (row + 1), 'f', 2)));
            grid->setItem(
                row, 3, new QTableWidgetItem(row % 2 ? QStringLiteral("C") : QStringLiteral("D")));
        }
        panel->layout()->addWidget(grid);
        FormCreate();
    }

    void FormCreate() override {
        quenda::gStNombProg = QStringLiteral("QPyvorin");  // a program the demo user may run
        TFrmFormaProcesos::FormCreate();
        user_->setText(quenda::gStCodiUsua);
        session_->setText(QString::number(quenda::gInSessionID));
        BitBtnAcepta->setEnabled(true);
        logLine(
            QStringLiteral("login user=%1 company=%2 tag=%3 session=%4")
                .arg(quenda::gStCodiUsua, quenda::gStCodiEmpr)
                .arg(quenda::HostApplication::instance().tag())
                .arg(quenda::gInSessionID > 0 ? QStringLiteral("open") : QStringLiteral("none")));
    }

    void Resize(int width, int height) {
        logLine(QStringLiteral("resize %1 %2").arg(width).arg(height));
        CambiarTamano(width, height);
    }
    void ChangeHeight(int height) {
        logLine(QStringLiteral("height %1").arg(height));
        CambiarAltura(height);
    }

    void FormClose(quenda::CloseAction& action) override {
        logLine(QStringLiteral("close"));
        TFrmFormaProcesos::FormClose(action);
    }

private:
    QLineEdit* user_;
    QLineEdit* session_;
};

QPointer<TestProcessForm> form;

}  // namespace

extern "C" {

quintptr QOpLoadDllW(qint32, const char16_t* protocol, const char16_t* alias,
                     const char16_t* server, const char16_t* user, const char16_t* password,
                     const char16_t* company, const char16_t* hostParameters,
                     const char16_t* versionAndDate) {
    using namespace quenda;
    gStParSrv = fromW(server);
    gStParUsu = fromW(user);
    gStParPas = fromW(password);
    gStParEmp = fromW(company);
    gStParHpv = fromW(hostParameters);
    gStAliasCnx = fromW(alias);
    gStProtocolo = fromW(protocol);
    gStServerName = QStringLiteral("Quenda.AppServer");
    const QStringList versionDate = fromW(versionAndDate).split(u';');
    gStVersionCliente = versionDate.value(0);
    gStFechaCliente = versionDate.value(1);
    logLine(QStringLiteral("load protocol=%1 alias=%2 server=%3 user=%4 company=%5 params=%6 "
                           "version=%7 date=%8 password=%9")
                .arg(gStProtocolo, gStAliasCnx, gStParSrv, gStParUsu, gStParEmp, gStParHpv,
                     gStVersionCliente, gStFechaCliente,
                     gStParPas.isEmpty() ? QStringLiteral("missing") : QStringLiteral("given")));
    form = HostApplication::instance().createModule<TestProcessForm>();
    // A failure after the form exists, as a later module's creation would fail.
    if (qEnvironmentVariable("QUENDA_TEST_PLUGIN_FAIL") == QLatin1String("1"))
        throw Exception(QStringLiteral("No se pudo conectar con el servidor de prueba."));
    return quintptr(form->winId());
}

void QOpUnLoadDll() {
    logLine(QStringLiteral("unload"));
    if (!form)
        return;
    form->close();
    quenda::HostApplication::instance().release(form);
}

void CambiarTamano(qint32 width, qint32 height) {
    if (form)
        form->Resize(width, height);
}

void CambiarTamanoW(const char16_t* width, const char16_t* height) {
    bool okWidth = false, okHeight = false;
    const int w = fromW(width).toInt(&okWidth), h = fromW(height).toInt(&okHeight);
    if (!okWidth || !okHeight)
        throw quenda::ConvertError(QStringLiteral("'%1' no es un valor entero válido")
                                       .arg(okWidth ? fromW(height) : fromW(width)));
    CambiarTamano(w, h);
}

void CambiarAltura(qint32 height) {
    if (form)
        form->ChangeHeight(height);
}

}  // extern "C"

// The signatures above must be the ones the host calls.
static_assert(std::is_same_v<decltype(&QOpLoadDllW), QOpLoadDllWFunction>);
static_assert(std::is_same_v<decltype(&QOpUnLoadDll), QOpUnLoadDllFunction>);
static_assert(std::is_same_v<decltype(&CambiarTamano), CambiarTamanoFunction>);
static_assert(std::is_same_v<decltype(&CambiarTamanoW), CambiarTamanoWFunction>);
static_assert(std::is_same_v<decltype(&CambiarAltura), CambiarAlturaFunction>);
