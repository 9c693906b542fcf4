#pragma once
// TFrmFormaProcesos: the base process form of the host package. A process plug-in derives its
// form from it and inherits: the main menu MnMnuPrincipal (its first two menus are the ones a run
// disables), the top panel with the company combo and the query-by-example button QSDBQbe1, the
// central panel PnlCentral for the plug-in's own controls, the Accept button BitBtnAcepta
// (disabled at start), the server connection DCOMCnction, the data source DtsFrm, the notes
// component NotasQuenda, and the two further controls a run disables (the company combo and the
// notes button, see ControlesDeProceso).
//
// Creation: the derived form's constructor sets gStNombProg and binds QSDBQbe1, then runs
// FormCreate(), which calls this FormCreate() at the point it chooses. FormCreate connects to the
// application server named by the load globals, logs in with ProgramLogin, fills the login
// globals (gStCodiUsua, gStPassUsua, gStTipoUsuario, gStCodiEmpr, gInSessionID, gStDirIP), sets
// the application object's tag to the company and fills the company combo. A failed connection or
// login raises the error and leaves the connection closed and the login globals empty.
//
// Handlers run inside the standard error display. The form's components are its children.
// Threading: user-interface thread only.

#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "host/connection/sdcomconnection.h"
#include "host/package/tqnotas.h"
#include "host/package/tqscmbcodigo.h"
#include "host/package/tqsdbqbe.h"
#include "platform/data/datasource.h"

namespace Ui {
class TFrmFormaProcesos;
}

namespace quenda {

// What happens to a form after its close handler (the class library's TCloseAction).
enum class CloseAction { None, Hide, Free, Minimize };

class TFrmFormaProcesos : public QWidget {
    Q_OBJECT

public:
    explicit TFrmFormaProcesos(QWidget* parent = nullptr);
    ~TFrmFormaProcesos() override;

    // ---- Inherited parts (children of the form)
    QMenuBar* MnMnuPrincipal = nullptr;
    QMenu* MnuProceso = nullptr;
    QMenu* MnuVer = nullptr;
    QMenu* MnuAyuda = nullptr;
    QPushButton* BitBtnAcepta = nullptr;
    QPushButton* BitBtnNotas = nullptr;
    TQSDBQbe* QSDBQbe1 = nullptr;
    TQsCmbCodigo* cmbEmpresa = nullptr;
    SDCOMConnection* DCOMCnction = nullptr;
    quenda::DataSource* DtsFrm = nullptr;
    TQNotas* NotasQuenda = nullptr;

    QWidget* PnlSuperior() const;
    QWidget* PnlCentral() const;
    QWidget* PnlInferior() const;
    // The two controls besides Accept, the query button and the first two menus that a run
    // disables: the company combo and the notes button.
    QList<QWidget*> ControlesDeProceso() const;

    // The largest number of worker threads a process may run (the process client caps it at 20).
    qint16 MaxHilos() const { return maxHilos_; }
    void SetMaxHilos(qint16 maxHilos) { maxHilos_ = maxHilos; }

    // ---- Operations
    virtual void FormCreate();
    // Runs when the user picks another company: logs in for it (a session belongs to one
    // company); afterwards the tag and gStCodiEmpr hold it. A refusal raises the error and leaves
    // the previous company chosen.
    virtual void cmbEmpresaChange();
    // The close handler; `action` starts as Hide. None keeps the form open.
    virtual void FormClose(CloseAction& action);
    // The Accept button's handler; the base form does nothing.
    virtual void BitBtnAceptaClick() {}

    void CambiarTamano(int ancho, int alto);  // the form's new width and height
    void CambiarAltura(int alto);
    // Hands a module whose reports preview on this form; `index` is its slot (0: the first).
    void SvAsignarRptPreview(QObject* modulo, int indice);
    QObject* ModuloReporte(int indice) const;

    // The workstation address the login reports: the first IPv4 address of this machine that
    // is not a loopback one, else 127.0.0.1.
    static QString direccionEstacion();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectToServer();
    void login(int company);
    void fillCompanies(int company);

    std::unique_ptr<Ui::TFrmFormaProcesos> ui_;
    qint16 maxHilos_ = 20;
    QList<QPointer<QObject>> reportModules_;
};

}  // namespace quenda
