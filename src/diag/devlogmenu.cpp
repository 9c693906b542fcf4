/*
 * Builds a menu whose actions call the trace log directly; the log is the context object of each
 * connection, so Qt drops the handlers when it is destroyed.
 */
#include "diag/devlogmenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "diag/tsvdevlog.h"
#include "host/package/errordisplay.h"

namespace quenda {

QMenu* ConfigurarMenuDebug(TsvDevLog& pLog, QMenuBar* pMainMenu) {
    auto* menu = new QMenu(QStringLiteral("Opciones"), pMainMenu);
    pMainMenu->addMenu(menu);
    // If the menu bar goes first, it takes the menu and this connection with it.
    QObject::connect(&pLog, &QObject::destroyed, menu, &QObject::deleteLater);

    QAction* debug = menu->addAction(QStringLiteral("Debug"));
    debug->setCheckable(true);
    debug->setChecked(false);
    // Unlike toggled, triggered is not emitted by setChecked(), so building the menu leaves the
    // log's mode alone.
    QObject::connect(debug, &QAction::triggered, &pLog,
                     guarded([&pLog](bool checked) { pLog.SetDebugMode(checked); }));

    QAction* logFile = menu->addAction(QStringLiteral("Log File"));
    QObject::connect(logFile, &QAction::triggered, &pLog,
                     guarded([&pLog](bool) { pLog.AbrirArchivoLog(); }));
    return menu;
}

}  // namespace quenda
