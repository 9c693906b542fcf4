/*
 * Stands in for the real boxes by recording each request and answering from queues, without
 * waiting for a user. Messages and input boxes have separate queues but share the unanswered_
 * count. ScopedMessageScript installs such a service for its own lifetime and then puts the former
 * one back.
 */
#include "host/package/scriptedmessageservice.h"

namespace quenda {

MessageButton ScriptedMessageService::show(const MessageRequest& request) {
    messages_.push_back(request);
    if (answers_.empty()) {
        ++unanswered_;
        return effectiveDefaultButton(request);
    }
    // Returned as queued, without checking that the request offers this button.
    const MessageButton answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::optional<QString> ScriptedMessageService::input(const InputRequest& request) {
    inputs_.push_back(request);
    if (inputAnswers_.empty()) {
        ++unanswered_;
        return request.defaultText;
    }
    std::optional<QString> answer = std::move(inputAnswers_.front());
    inputAnswers_.pop_front();
    return answer;
}

QStringList ScriptedMessageService::texts() const {
    QStringList all;
    for (const auto& message : messages_) all.append(message.text);
    return all;
}

QString ScriptedMessageService::lastText() const {
    return messages_.empty() ? QString() : messages_.back().text;
}

void ScriptedMessageService::clear() {
    answers_.clear();
    inputAnswers_.clear();
    messages_.clear();
    inputs_.clear();
    unanswered_ = 0;
}

ScopedMessageScript::ScopedMessageScript() {
    auto service = std::make_unique<ScriptedMessageService>();
    // Ownership moves to MessageService on the next line, so this plain pointer is taken first.
    service_ = service.get();
    previous_ = MessageService::install(std::move(service));
}

ScopedMessageScript::~ScopedMessageScript() {
    // The discarded result is the scripted service, which is destroyed here along with its
    // records. Nested scripts must end in reverse order.
    MessageService::install(std::move(previous_));
}

}  // namespace quenda
