/*
 * Checks the message functions with both services behind them: the scripted one, which answers
 * from queues and records each request, and the widget one, which opens a real modal box. The
 * functions build a request and hand it to the service in force, and a ScopedMessageScript is that
 * service for as long as it lives. A scripted box answers at once, so its answer has to be queued
 * before the call.
 */
#include "host/package/messageservice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "host/package/hostapplication.h"
#include "host/package/scriptedmessageservice.h"
#include "host/package/widgetmessageservice.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

TEST(ScriptedMessagesTest, QueuedAnswersDriveTheYesNoBranches) {
    ScopedMessageScript script;
    // Answers are used up in the order in which they were queued, so the first question gets Yes
    // and the second No.
    script->queueAnswer(MessageButton::Yes);
    script->queueAnswer(MessageButton::No);
    const QString question = QStringLiteral("¿Desea cambiar?\r\n\r\nSí o no");

    EXPECT_TRUE(askYesNo(question, QStringLiteral("Datos de proceso")));
    EXPECT_FALSE(askYesNo(question, QStringLiteral("Datos de proceso")));
    // Nothing queued: the box's default button answers (No for a confirmation).
    EXPECT_FALSE(askYesNo(question, QStringLiteral("Datos de proceso")));
    // Counts the boxes that found nothing queued, here the third one. It lets a test tell a
    // scripted No from a default No.
    EXPECT_EQ(script->unanswered(), 1);

    ASSERT_EQ(script->messages().size(), 3u);
    const MessageRequest& shown = script->messages().front();
    EXPECT_EQ(shown.text, question);  // exactly as given, "\r\n" kept
    EXPECT_EQ(shown.title, QStringLiteral("Datos de proceso"));
    EXPECT_EQ(shown.icon, MessageIcon::Question);
    EXPECT_EQ(shown.buttons, MessageButton::Yes | MessageButton::No);
    EXPECT_EQ(shown.defaultButton, MessageButton::No);
}

TEST(ScriptedMessagesTest, PlainMessagesCarryTheApplicationTitle) {
    ScopedMessageScript script;
    HostApplication::instance().setTitle(QStringLiteral("Interfaz"));
    showMessage(QStringLiteral("Proceso Cancelado."));
    // The instance is shared with other tests, so the title is cleared again. The recorded request
    // is checked after this and still has the title it was shown with.
    HostApplication::instance().setTitle(QString());
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_EQ(script->messages()[0].title, QStringLiteral("Interfaz"));
    EXPECT_EQ(script->messages()[0].buttons, MessageButtons(MessageButton::Ok));
    EXPECT_EQ(script->lastText(), QStringLiteral("Proceso Cancelado."));
}

TEST(ScriptedMessagesTest, InputBoxesTakeQueuedTextsAndFallBackToTheDefault) {
    ScopedMessageScript script;
    script->queueInput(QStringLiteral("4"));
    // A queued cancel differs from an empty queue. inputBox gives its default text for it too, but
    // the box counts as answered, which leaves unanswered() at 1 for the last call.
    script->queueInput(std::nullopt);  // the user cancels
    EXPECT_EQ(
        inputBox(QStringLiteral("Threads"), QStringLiteral("Num.Threads"), QStringLiteral("1")),
        QStringLiteral("4"));
    EXPECT_EQ(
        inputBox(QStringLiteral("Threads"), QStringLiteral("Num.Threads"), QStringLiteral("1")),
        QStringLiteral("1"));
    // Nothing queued: the box answers with its default text.
    EXPECT_EQ(inputQuery(QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("d")),
              std::optional<QString>(QStringLiteral("d")));
    EXPECT_EQ(script->unanswered(), 1);
    ASSERT_EQ(script->inputs().size(), 3u);
    EXPECT_EQ(script->inputs()[0].prompt, QStringLiteral("Num.Threads"));
}

TEST(ScriptedMessagesTest, TheScopeRestoresThePreviousService) {
    ScopedMessageScript outer;
    {
        ScopedMessageScript inner;
        showMessage(QStringLiteral("dentro"));
        EXPECT_EQ(inner->texts(), QStringList{QStringLiteral("dentro")});
    }
    showMessage(QStringLiteral("fuera"));
    // The outer script holds only its own message: what was shown under the inner one was not
    // passed on to it.
    EXPECT_EQ(outer->texts(), QStringList{QStringLiteral("fuera")});
}

TEST(MessageButtonsTest, DefaultAndEscapeButtons) {
    struct Case {
        MessageButtons buttons;
        MessageButton requestedDefault, expectedDefault, expectedEscape;
    };
    // Without a requested default the first button offered is taken, so Yes and No give Yes.
    // Escape answers with No or Cancel where they are offered, and with Ok where that is the sole
    // button.
    const Case cases[] = {
        {MessageButton::Yes | MessageButton::No, MessageButton::No, MessageButton::No,
         MessageButton::No},
        {MessageButton::Yes | MessageButton::No, MessageButton::None, MessageButton::Yes,
         MessageButton::No},
        {MessageButton::Ok | MessageButton::Cancel, MessageButton::Yes, MessageButton::Ok,
         MessageButton::Cancel},  // a default that is not offered falls back to the first button
        {MessageButton::Ok, MessageButton::None, MessageButton::Ok, MessageButton::Ok},
    };
    for (const auto& c : cases) {
        MessageRequest request;
        request.buttons = c.buttons;
        request.defaultButton = c.requestedDefault;
        EXPECT_EQ(effectiveDefaultButton(request), c.expectedDefault) << int(c.buttons);
        EXPECT_EQ(escapeButton(c.buttons), c.expectedEscape) << int(c.buttons);
    }
}

TEST(WidgetMessagesTest, ShowsARealBoxWithTheDefaultButtonAndItsLineBreaks) {
    WidgetMessageService service;
    QString shownText, focusedButton, title;
    // show() blocks in the box's own event loop, so the code that looks at the box and presses a
    // button has to be scheduled beforehand. The timer fires inside that loop, when the box is the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        title = box->windowTitle();
        focusedButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Ends the modal loop. No is the default button, so a Yes from show() can only come from
        // this click.
        box->button(QMessageBox::Yes)->click();
    });
    MessageRequest request;
    request.title = QStringLiteral("Título");
    request.text = QStringLiteral("Proceso terminado Exitosamente\rTiempo de Ejecución: 0D");
    request.icon = MessageIcon::Question;
    request.buttons = MessageButton::Yes | MessageButton::No;
    request.defaultButton = MessageButton::No;
    EXPECT_EQ(service.show(request), MessageButton::Yes);
    // A lone carriage return is turned into a line feed, so that the box breaks the line there.
    // The scripted service, in contrast, keeps the text exactly as given.
    EXPECT_EQ(shownText, QStringLiteral("Proceso terminado Exitosamente\nTiempo de Ejecución: 0D"));
    EXPECT_EQ(title, QStringLiteral("Título"));
    // The caption of a standard button depends on the translation and the platform style, so the
    // expected text is read from the No button of another box instead of being written out.
    EXPECT_EQ(
        focusedButton,
        QMessageBox(QMessageBox::NoIcon, {}, {}, QMessageBox::No).button(QMessageBox::No)->text());
}

}  // namespace
}  // namespace quenda
