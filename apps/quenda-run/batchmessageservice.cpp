/*
 * Answers boxes without waiting and records each message, so that lastText() can report the newest
 * one.
 */
#include "batchmessageservice.h"

namespace quenda::batch {

MessageButton BatchMessageService::show(const MessageRequest& request) {
    messages_.push_back(request);
    return effectiveDefaultButton(request);
}

std::optional<QString> BatchMessageService::input(const InputRequest& request) {
    return request.defaultText;
}

QString BatchMessageService::lastText() const {
    if (messages_.isEmpty()) return {};
    QString text = messages_.back().text;
    // Pairs go first; otherwise "a\r\nb" would get two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

}  // namespace quenda::batch
