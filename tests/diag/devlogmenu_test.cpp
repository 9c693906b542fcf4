/*
 * Drives the debug menu end to end against a live log and a real menu bar. Triggering an action
 * changes or opens the log, and the effect is read back from the log itself, from the scripted
 * message service or from the captured file paths. The log is destroyed last, because the menu is
 * expected to disappear with it while the bar and its other menu stay.
 */
#include "diag/devlogmenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

#include "../util/temporaryuserfolders.h"
#include "diag/tracetext.h"
#include "diag/tsvdevlog.h"
#include "host/package/scriptedmessageservice.h"

namespace quenda {
namespace {

// Gives the first action with exactly this text. The null result for a missing item lets the
// caller's ASSERT_TRUE stop the test before the pointer is used.
QAction* item(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(DevLogMenuTest, DebugItemSwitchesTheLogAndLogFileOpensOrReports) {
    test::TemporaryUserFolders folders;
    test::OpenedFiles opened;
    QMenuBar bar;
    bar.addMenu(QStringLiteral("Archivo"));
    auto log = std::make_unique<TsvDevLog>();
    log->SetCodPrograma(QStringLiteral("QPyvorin")).SetDebugMode(true);
    ScopedMessageScript messages;

    QPointer<QMenu> menu = ConfigurarMenuDebug(*log, &bar);
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions().last()->menu(), menu.data());
    EXPECT_EQ(menu->title(), QStringLiteral("Opciones"));
    QAction* debug = item(menu, QStringLiteral("Debug"));
    QAction* logFile = item(menu, QStringLiteral("Log File"));
    ASSERT_TRUE(debug && logFile);
    EXPECT_FALSE(debug->isChecked());  // whatever the log's mode

    debug->trigger();
    EXPECT_TRUE(debug->isChecked());
    EXPECT_TRUE(log->DebugMode());
    debug->trigger();
    EXPECT_FALSE(log->DebugMode());

    // Nothing has been saved yet, so the item ends in a message to the user and opens no file.
    logFile->trigger();
    EXPECT_EQ(messages->texts(),
              (QStringList{"No se ha definido nombre de archivo o no existe archivo en la "
                           "ruta especificada"}));
    log->SetDebugMode(true).Add(QStringLiteral("x")).GuardarLog(QStringLiteral("QPyvorin"), false);
    logFile->trigger();
    EXPECT_EQ(opened.paths, (QStringList{log->Archivo()}));

    log.reset();
    // No event loop runs in this test, so deferred deletions must be delivered by hand before the
    // guarded pointer can read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(bar.actions().size(), 1);
}

}  // namespace
}  // namespace quenda
