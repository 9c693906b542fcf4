/*
 * Checks where an error raised in a handler stops. runHandler and guarded catch it, show it
 * through the message service and let the caller go on; the application's notify does the same for
 * a Qt event handler. The scripted service records each message, so the tests read its text, icon
 * and title without opening a box.
 */
#include "host/package/errordisplay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/package/scriptedmessageservice.h"
#include "platform/core/errors.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

TEST(ErrorDisplayTest, AHandlerErrorIsShownAndStopsThere) {
    ScopedMessageScript script;
    bool afterThrow = false;
    const bool ok = runHandler([&] {
        throw Exception(QStringLiteral("No ha establecido un lote válido."));
        afterThrow = true;
    });
    // The caller learns of the error only from this result, since the exception itself does not
    // get out of runHandler.
    EXPECT_FALSE(ok);
    EXPECT_FALSE(afterThrow);
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_EQ(script->messages()[0].text, QStringLiteral("No ha establecido un lote válido."));
    EXPECT_EQ(script->messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(script->messages()[0].title, QStringLiteral("Quenda pruebas"));
}

TEST(ErrorDisplayTest, ShowsEveryKindOfError) {
    ScopedMessageScript script;
    EXPECT_FALSE(runHandler([] { throw std::runtime_error("fallo de la biblioteca"); }));
    // A thrown int carries no text, so a fixed message is shown for it, while a standard exception
    // shows its what().
    EXPECT_FALSE(runHandler([] { throw 42; }));
    EXPECT_TRUE(runHandler([] {}));
    EXPECT_EQ(script->texts(), (QStringList{QStringLiteral("fallo de la biblioteca"),
                                            QStringLiteral("Error desconocido.")}));
}

TEST(ErrorDisplayTest, GuardedSlotsGetTheSignalArguments) {
    ScopedMessageScript script;
    int seen = 0;
    auto slot = guarded([&](int value) {
        seen = value;
        if (value < 0)
            throw Exception(QStringLiteral("negativo"));
    });
    slot(5);
    slot(-1);
    // The handler ran up to its throw, so the argument was stored before the error was shown.
    EXPECT_EQ(seen, -1);
    EXPECT_EQ(script->texts(), QStringList{QStringLiteral("negativo")});
}

// An error thrown by a plain Qt event handler (no guard of its own) is caught by the
// application's notify and shown; the event loop carries on.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw Exception(QStringLiteral("Error en el temporizador"));
        return QObject::event(event);
    }
};

TEST(ErrorDisplayTest, TheApplicationCatchesWhatAnUnguardedHandlerRaises) {
    ScopedMessageScript script;
    ThrowingObject target;
    // A posted event belongs to Qt, which deletes it after delivery. It is delivered from
    // processEvents by way of notify, which is where the throw is caught.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    bool loopGoesOn = false;
    QTimer::singleShot(0, [&] { loopGoesOn = true; });
    QCoreApplication::processEvents();
    // A second round gives the timer another chance to fire after the error.
    QCoreApplication::processEvents();
    EXPECT_EQ(script->texts(), QStringList{QStringLiteral("Error en el temporizador")});
    EXPECT_TRUE(loopGoesOn);
}

}  // namespace
}  // namespace quenda
