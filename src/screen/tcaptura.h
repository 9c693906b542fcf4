#pragma once
// TCaptura: the general lookup dialog. For one lookup button (TQPField) it runs the button's
// query on the application server, shows the rows with incremental search, search by value and
// query-by-example, and on acceptance hands back the chosen row's values through the button's
// result list and, when the button names a destination data set, writes them into its fields.
// One instance lives from load to unload and is reused for every lookup.
//
// Owns its controls (tcaptura.ui) and CdsTmp; the button, its connection and its destination
// data set are not owned. Threading: user-interface thread only.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Ui {
class TCaptura;
}

namespace quenda {

// Switches of the running program: "S" lets a lookup put its destination data set into edit
// state (it has rows) or insert a row (it has none) before writing the chosen values. Empty
// unless a caller sets them; cleared when the plug-in is unloaded (LimpiarVariablesCaptura).
extern QString gStAutoInsertar;
extern QString gStAutoEditar;
void LimpiarVariablesCaptura();

class DataSet;
class DataSource;
class Field;
class SClientDataSet;
class SDCOMConnection;
class TQPField;

class TCaptura : public QDialog {
    Q_OBJECT

public:
    explicit TCaptura(QWidget* parent = nullptr);
    ~TCaptura() override;

    // True when the user accepted a row.
    bool EjecutarCaptura(TQPField& pCampo);
    bool AbrirCaptura(SDCOMConnection* pConexion, DataSet* pDestino, const QStringList& pSQL,
                      const QStringList& pVariables, const QStringList& pDestinos,
                      QStringList& pValores, const QStringList& pTitulos,
                      const QString& pTitulo);

    SClientDataSet* CdsTmp = nullptr;
    DataSource* Datos1 = nullptr;

    void FormShow();
    void BitBtnAceptarClick();
    void DBGrid1DblClick();
    void CdsTmpAfterOpen();
    void edtBusquedaChange();
    void edtBusquedaKeyPress();
    void SpeedButton1Click();
    void CmbCamposClick();

    Ui::TCaptura& ui() const { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The column chosen in CmbCampos, or nullptr.
    Field* campoBusqueda() const;
    void ajustarColumnas();

    std::unique_ptr<Ui::TCaptura> ui_;
    bool FBoAbrir = true;
    QStringList FVariables;
    QStringList FValores;
    QStringList FDestino;
    QPointer<DataSet> FDataSet;
    QStringList gSlTitulos;
    QPointer<TQPField> gCampoCaptura;
    bool gBoDobleClick = false;
    QString gStBusquedaAnterior;
};

}  // namespace quenda
