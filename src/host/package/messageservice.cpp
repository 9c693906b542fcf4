/*
 * Routes each box request to one replaceable service. messageBox(), and through it showMessage()
 * and askYesNo(), packs its arguments into a MessageRequest; inputQuery(), and through it
 * inputBox(), does the same with an InputRequest. Both pass the request to whatever current()
 * returns at that moment. The installed pointer is shared state without a lock, so installing and
 * showing belong on the same thread.
 */
#include "host/package/messageservice.h"

#include "host/package/hostapplication.h"
#include "host/package/widgetmessageservice.h"

namespace quenda {

namespace {

// A function-local static is built on first use, so other static initialisers can call this too.
// Null means that nothing is installed.
std::unique_ptr<MessageService>& installed() {
    static std::unique_ptr<MessageService> service;
    return service;
}

// Decides which button counts as first, and differs from the enum's values: Cancel (0x02) comes
// after No (0x08) here.
constexpr MessageButton kButtonOrder[] = {
    MessageButton::Ok,    MessageButton::Yes,   MessageButton::No,    MessageButton::Cancel,
    MessageButton::Abort, MessageButton::Retry, MessageButton::Ignore};

}  // namespace

MessageService& MessageService::current() {
    if (auto& service = installed())
        return *service;
    static WidgetMessageService builtIn;
    return builtIn;
}

// Passing null brings the built-in service back. A caller that drops the result destroys the
// replaced service.
std::unique_ptr<MessageService> MessageService::install(std::unique_ptr<MessageService> service) {
    std::unique_ptr<MessageService> previous = std::move(installed());
    installed() = std::move(service);
    return previous;
}

// Yes|No gives No, while Abort|Retry|Ignore has neither preferred button and gives Abort.
MessageButton escapeButton(MessageButtons buttons) {
    for (MessageButton candidate : {MessageButton::Cancel, MessageButton::No})
        if (buttons.testFlag(candidate))
            return candidate;
    for (MessageButton candidate : kButtonOrder)
        if (buttons.testFlag(candidate))
            return candidate;
    return MessageButton::Ok;
}

// A default that is not offered is ignored: Yes|No with Cancel as default gives Yes.
MessageButton effectiveDefaultButton(const MessageRequest& request) {
    if (request.defaultButton != MessageButton::None &&
        request.buttons.testFlag(request.defaultButton))
        return request.defaultButton;
    for (MessageButton candidate : kButtonOrder)
        if (request.buttons.testFlag(candidate))
            return candidate;
    return MessageButton::Ok;
}

void showMessage(const QString& text) {
    messageBox(text, HostApplication::instance().title(), MessageIcon::None);
}

MessageButton messageBox(const QString& text, const QString& title, MessageIcon icon,
                         MessageButtons buttons, MessageButton defaultButton, bool stayOnTop) {
    MessageRequest request;
    request.title = title;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons ? buttons : MessageButtons(MessageButton::Ok);
    request.defaultButton = defaultButton;
    request.stayOnTop = stayOnTop;
    return MessageService::current().show(request);
}

bool askYesNo(const QString& text, const QString& title, MessageIcon icon,
              MessageButton defaultButton, bool stayOnTop) {
    return messageBox(text, title, icon, MessageButton::Yes | MessageButton::No, defaultButton,
                      stayOnTop) == MessageButton::Yes;
}

std::optional<QString> inputQuery(const QString& title, const QString& prompt,
                                  const QString& defaultText) {
    return MessageService::current().input({title, prompt, defaultText});
}

QString inputBox(const QString& title, const QString& prompt, const QString& defaultText) {
    return inputQuery(title, prompt, defaultText).value_or(defaultText);
}

}  // namespace quenda
