#pragma once
// TQsCmbCodigo: the maker's code/description combo. Each entry shows a description and keeps a
// code; the code of the chosen entry is what callers read. Clicked() is raised when the user picks
// an entry (the class library's OnClick), not when the program selects one.
// Threading: user-interface thread only.

#include <QComboBox>
#include <QStringList>

namespace quenda {

class TQsCmbCodigo : public QComboBox {
    Q_OBJECT

public:
    explicit TQsCmbCodigo(QWidget* parent = nullptr);

    void Limpiar();
    void Agregar(const QString& codigo, const QString& descripcion);
    QStringList Codigos() const;
    QStringList Descripciones() const;
    // The code of the chosen entry; empty when none is chosen.
    QString CodigoActual() const;
    // Chooses the entry of a code (compared without regard to case and surrounding blanks);
    // false, and nothing chosen, when no entry has it.
    bool SetCodigoActual(const QString& codigo);

    // Rows shown when the list drops down.
    int Filas() const { return maxVisibleItems(); }
    void SetFilas(int rows) { setMaxVisibleItems(rows); }

signals:
    void Clicked();
    void CodigoCambiado(const QString& codigo);  // the chosen code changed, by anyone
};

}  // namespace quenda
