/*
 * Keeps one record per label, made the first time either setup method meets it, and answers a left
 * press with the signal and, if wanted, a message box. AsignarEventosMouseDown fills the program
 * and CrearLlavesInformacion the key and title, so they may run in either order. Presses arrive
 * through the event filter that ensure installs on the label.
 */
#include "host/package/tqinfoayuda.h"

#include <QEvent>
#include <QMouseEvent>

#include "host/package/errordisplay.h"
#include "host/package/hostapplication.h"
#include "host/package/messageservice.h"

namespace quenda {

TQInfoAyuda::TQInfoAyuda(QObject* parent) : QObject(parent) {}

// A record whose label was destroyed holds null and matches no live label.
TQInfoAyuda::Link* TQInfoAyuda::linkOf(const QLabel* label) {
    for (Link& link : links_)
        if (link.label == label)
            return &link;
    return nullptr;
}

const TQInfoAyuda::Link* TQInfoAyuda::linkOf(const QLabel* label) const {
    for (const Link& link : links_)
        if (link.label == label)
            return &link;
    return nullptr;
}

// The early return keeps the filter from being installed twice. The reference points into links_,
// so use it before the next append.
TQInfoAyuda::Link& TQInfoAyuda::ensure(QLabel* label) {
    if (Link* existing = linkOf(label))
        return *existing;
    links_.append({label, {}, {}, {}});
    label->installEventFilter(this);
    label->setCursor(Qt::PointingHandCursor);
    return links_.last();
}

void TQInfoAyuda::AsignarEventosMouseDown(const QList<QLabel*>& etiquetas,
                                          const Variant& programas) {
    for (qsizetype i = 0; i < etiquetas.size(); ++i) {
        if (!etiquetas[i])
            continue;
        QString program;
        if (programas.isArray()) {
            // A missing or unset entry leaves the program empty and overwrites an earlier one:
            // with three labels and two entries, the third label's program becomes empty.
            if (i < programas.arrayLength() && !programas.at(int(i)).isUnset())
                program = programas.at(int(i)).toString().trimmed();
        } else if (i == 0 && !programas.isUnset()) {
            program = programas.toString().trimmed();
        }
        ensure(etiquetas[i]).program = program;
    }
}

void TQInfoAyuda::CrearLlavesInformacion(const QString& llave, const QString& titulo,
                                         QLabel* etiqueta) {
    if (!etiqueta)
        return;
    Link& link = ensure(etiqueta);
    link.key = llave;
    link.title = titulo;
    etiqueta->setToolTip(titulo);
}

QString TQInfoAyuda::LlaveDe(const QLabel* etiqueta) const {
    const Link* link = linkOf(etiqueta);
    return link ? link->key : QString();
}

QString TQInfoAyuda::TituloDe(const QLabel* etiqueta) const {
    const Link* link = linkOf(etiqueta);
    return link ? link->title : QString();
}

QString TQInfoAyuda::ProgramaDe(const QLabel* etiqueta) const {
    const Link* link = linkOf(etiqueta);
    return link ? link->program : QString();
}

void TQInfoAyuda::Mostrar(QLabel* etiqueta) {
    const Link* link = linkOf(etiqueta);
    // A program alone is not enough: without a key the press raises no signal and shows nothing.
    if (!link || link->key.isEmpty())
        return;
    emit InformacionSolicitada(link->key, link->title, link->program);
    if (!MostrarMensaje)
        return;
    QString text = link->title;
    if (!link->program.isEmpty())
        text += QStringLiteral("\r\nPrograma: ") + link->program;
    messageBox(text, HostApplication::instance().title(), MessageIcon::Information);
}

bool TQInfoAyuda::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (auto* label = qobject_cast<QLabel*>(watched); label && linkOf(label)) {
            runHandler([&] { Mostrar(label); });
            // The press is consumed, so the label itself never receives it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quenda
