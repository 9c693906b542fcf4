#include "hostwindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "host/package/errordisplay.h"
#include "platform/core/errors.h"
#include "pluginlibrary.h"

namespace quenda {

HostWindow::HostWindow(PluginLibrary& plugin, const QString& sessionText, QWidget* parent)
    : QMainWindow(parent), plugin_(plugin), area_(new QWidget(this)) {
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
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
    form->setParent(area_, Qt::Widget);
    area_->layout()->addWidget(form);
    form->show();
    form_ = form;
    if (!form->windowTitle().isEmpty())
        setWindowTitle(form->windowTitle() + QStringLiteral(" - ") +
                       QGuiApplication::applicationDisplayName());
    lastSize_ = QSize();
    areaResized(area_->size());
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize)
        runHandler([&] { areaResized(static_cast<QResizeEvent*>(event)->size()); });
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::areaResized(const QSize& size) {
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
    runHandler([&] { plugin_.unload(); });
    event->accept();
}

void HostWindow::saveScreenshot(const QString& path) {
    QPixmap shot;
    if (QScreen* screen = this->screen())
        shot = screen->grabWindow(winId());
    if (shot.isNull())
        shot = grab();
    if (!shot.save(path, "PNG"))
        throw Exception(QStringLiteral("No se pudo guardar la imagen %1.").arg(path));
}

}  // namespace quenda
