/*
 * Stores a code as item data behind each visible text, and reads and selects entries by that code.
 */
#include "host/package/tqscmbcodigo.h"

namespace quenda {

TQsCmbCodigo::TQsCmbCodigo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMaxVisibleItems(15);
    // activated comes from the user's choice alone, even of the same entry; currentIndexChanged
    // also follows changes made by code.
    connect(this, &QComboBox::activated, this, [this](int) { emit Clicked(); });
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int) { emit CodigoCambiado(CodigoActual()); });
}

void TQsCmbCodigo::Limpiar() {
    clear();
}

void TQsCmbCodigo::Agregar(const QString& codigo, const QString& descripcion) {
    addItem(descripcion, codigo);
}

QStringList TQsCmbCodigo::Codigos() const {
    QStringList codes;
    for (int i = 0; i < count(); ++i) codes.append(itemData(i).toString());
    return codes;
}

QStringList TQsCmbCodigo::Descripciones() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i) texts.append(itemText(i));
    return texts;
}

QString TQsCmbCodigo::CodigoActual() const {
    return currentIndex() < 0 ? QString() : currentData().toString();
}

// Outer blanks and letter case are ignored and the first match wins. Without a match the selection
// is cleared, so CodigoActual then returns an empty text.
bool TQsCmbCodigo::SetCodigoActual(const QString& codigo) {
    const QString wanted = codigo.trimmed();
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return true;
        }
    }
    setCurrentIndex(-1);
    return false;
}

}  // namespace quenda
