#pragma once
// TQInfoAyuda: the maker's help-information component. It turns labels of a form into help
// links: AsignarEventosMouseDown pairs each label with the entry at the same position of a list
// the server gave (the maintenance program of the code the label names); CrearLlavesInformacion
// gives a label its information key and title. A press on such a label raises
// InformacionSolicitada and, unless MostrarMensaje is off, shows the title and the program in an
// information message. The labels are not owned. Threading: user-interface thread only.

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/variant/variant.h"

namespace quenda {

class TQInfoAyuda : public QObject {
    Q_OBJECT

public:
    explicit TQInfoAyuda(QObject* parent = nullptr);

    // Label i gets entry i of `programas` (a variant array of texts, or a single text for the first
    // label); labels beyond the list get none.
    void AsignarEventosMouseDown(const QList<QLabel*>& etiquetas, const Variant& programas);
    void CrearLlavesInformacion(const QString& llave, const QString& titulo, QLabel* etiqueta);

    QString LlaveDe(const QLabel* etiqueta) const;
    QString TituloDe(const QLabel* etiqueta) const;
    QString ProgramaDe(const QLabel* etiqueta) const;

    bool MostrarMensaje = true;

    // What a press on the label does.
    void Mostrar(QLabel* etiqueta);

signals:
    void InformacionSolicitada(const QString& llave, const QString& titulo,
                               const QString& programa);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Link {
        QPointer<QLabel> label;
        QString key, title, program;
    };
    Link* linkOf(const QLabel* label);
    const Link* linkOf(const QLabel* label) const;
    Link& ensure(QLabel* label);

    QList<Link> links_;
};

}  // namespace quenda
