/*
 * Hosts the plug-in's form inside a plain area widget and keeps the plug-in informed of that
 * area's size. embed() takes the form in, an event filter on the area then leads its resizes to
 * areaResized(), and closing the window unloads the plug-in. Resizes before embed() have no
 * effect, because form_ is still null.
 */
#include "hostwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "host/package/errordisplay.h"
#include "host/package/messageservice.h"
#include "platform/core/errors.h"
#include "pluginlibrary.h"

namespace quenda {

HostWindow::HostWindow(PluginLibrary& plugin, const QString& sessionText, QWidget* parent)
    : QMainWindow(parent), plugin_(plugin), area_(new QWidget(this)) {
    setObjectName(QStringLiteral("HostWindow"));
    auto* archivo = menuBar()->addMenu(QStringLiteral("&Archivo"));
    QAction* salir = archivo->addAction(QStringLiteral("&Salir"), this, &QWidget::close);
    salir->setObjectName(QStringLiteral("actSalir"));
    salir->setShortcut(QKeySequence::Quit);
    auto* ayuda = menuBar()->addMenu(QStringLiteral("A&yuda"));
    QAction* acerca = ayuda->addAction(QStringLiteral("&Acerca de Quenda…"), this, [this] {
        messageBox(QStringLiteral("Quenda %1\rInterfaz contable de nómina: anfitrión de procesos.")
                       .arg(QCoreApplication::applicationVersion()),
                   QStringLiteral("Acerca de Quenda"), MessageIcon::Information);
    });
    acerca->setObjectName(QStringLiteral("actAcercaDe"));
    auto* layout = new QVBoxLayout(area_);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(area_);
    area_->installEventFilter(this);
    statusBar()->addWidget(new QLabel(sessionText, statusBar()));
}

void HostWindow::embed(quintptr windowHandle) {
    QWidget* form = QWidget::find(WId(windowHandle));
    if (!form)
        throw Exception(
            QStringLiteral("El proceso no devolvió una forma válida (%1).").arg(windowHandle));
    // Qt::Widget drops the form's window flags, so it becomes a child of the area instead of a
    // separate window. setParent() also hides the widget, hence the show() below.
    form->setParent(area_, Qt::Widget);
    area_->layout()->addWidget(form);
    form->show();
    form_ = form;
    // The platform adds the application's display name ("… — Quenda") itself.
    setWindowTitle(form->windowTitle());
    // An invalid last size makes the next call go to plugin_.resize() with both measures; form_
    // must be set before it, or areaResized() returns at once.
    lastSize_ = QSize();
    areaResized(area_->size());
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize)
        runHandler([&] { areaResized(static_cast<QResizeEvent*>(event)->size()); });
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::areaResized(const QSize& size) {
    // form_ is a QPointer and turns null when the form is deleted, so no size goes out after that.
    // After 1000x600, a change to 1000x650 calls changeHeight(650), and one to 1100x650 calls
    // resize(1100, 650).
    if (!form_ || size == lastSize_)
        return;
    // A change of height alone goes to the height export; anything else to the size export.
    if (lastSize_.isValid() && size.width() == lastSize_.width())
        plugin_.changeHeight(size.height());
    else
        plugin_.resize(size.width(), size.height());
    lastSize_ = size;
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // main() calls unload() again after the event loop; once this call has gone through, that one
    // does nothing.
    runHandler([&] { plugin_.unload(); });
    event->accept();
}

void HostWindow::saveScreenshot(const QString& path) {
    QPixmap shot;
    if (QScreen* screen = this->screen())
        shot = screen->grabWindow(winId());
    if (shot.isNull())
        shot = grab();
    // The format is named, so the file's extension does not choose it.
    if (!shot.save(path, "PNG"))
        throw Exception(QStringLiteral("No se pudo guardar la imagen %1.").arg(path));
}

}  // namespace quenda
