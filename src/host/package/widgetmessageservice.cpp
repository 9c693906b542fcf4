/*
 * Shows message and input requests as Qt dialogs and translates buttons between the service's
 * values and Qt's through kButtons. show adds the requested buttons, runs the box and looks up the
 * clicked one in the same table. Both methods check haveWidgets before making a dialog, since
 * widgets need a QApplication.
 */
#include "host/package/widgetmessageservice.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <utility>

namespace quenda {

namespace {

// A button that isn't in this table can neither be shown nor be returned from a click.
constexpr std::pair<MessageButton, QMessageBox::StandardButton> kButtons[] = {
    {MessageButton::Ok, QMessageBox::Ok},         {MessageButton::Yes, QMessageBox::Yes},
    {MessageButton::No, QMessageBox::No},         {MessageButton::Cancel, QMessageBox::Cancel},
    {MessageButton::Abort, QMessageBox::Abort},   {MessageButton::Retry, QMessageBox::Retry},
    {MessageButton::Ignore, QMessageBox::Ignore},
};

QMessageBox::Icon iconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// False too when there is no application object at all: the cast of a null pointer gives null.
bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

QString WidgetMessageService::displayText(const QString& text) {
    QString shown = text;
    // Pairs go first; otherwise each "\r\n" would turn into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

MessageButton WidgetMessageService::show(const MessageRequest& request) {
    const MessageButton defaultButton = effectiveDefaultButton(request);
    if (!haveWidgets()) {
        std::fprintf(stderr, "%s\n", qPrintable(displayText(request.text)));
        return defaultButton;
    }
    // NoButton leaves the box without buttons, so it gets just those added below.
    QMessageBox box(iconOf(request.icon), request.title, displayText(request.text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    for (const auto& [ours, theirs] : kButtons) {
        if (!request.buttons.testFlag(ours))
            continue;
        QPushButton* button = box.addButton(theirs);
        if (ours == defaultButton)
            box.setDefaultButton(button);
    }
    const MessageButton escape = escapeButton(request.buttons);
    for (const auto& [ours, theirs] : kButtons)
        if (ours == escape)
            box.setEscapeButton(box.button(theirs));
    if (request.stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // A box closed with no button from the table clicked answers with the escape value.
    for (const auto& [ours, theirs] : kButtons)
        if (box.clickedButton() && box.clickedButton() == box.button(theirs))
            return ours;
    return escape;
}

std::optional<QString> WidgetMessageService::input(const InputRequest& request) {
    if (!haveWidgets())
        return std::nullopt;
    bool accepted = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), request.title,
                                               displayText(request.prompt), QLineEdit::Normal,
                                               request.defaultText, &accepted);
    // A cancel gives nullopt; an empty text that was accepted is returned as an empty string.
    if (!accepted)
        return std::nullopt;
    return text;
}

}  // namespace quenda
