#pragma once
// ScriptedMessageService: the message service of the tests. It answers each message with the
// next queued button (or, when none is queued, with the box's default button) and each input box
// with the next queued text, and keeps every request it was shown, texts exactly as given.
// ScopedMessageScript installs one for its lifetime and puts the previous service back.
// Threading: user-interface thread only.

#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

#include "host/package/messageservice.h"

namespace quenda {

class ScriptedMessageService : public MessageService {
public:
    MessageButton show(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;

    void queueAnswer(MessageButton button) { answers_.push_back(button); }
    void queueInput(std::optional<QString> text) { inputAnswers_.push_back(std::move(text)); }
    int pendingAnswers() const { return int(answers_.size() + inputAnswers_.size()); }
    // Messages and input boxes that found no queued answer.
    int unanswered() const { return unanswered_; }

    const std::vector<MessageRequest>& messages() const { return messages_; }
    const std::vector<InputRequest>& inputs() const { return inputs_; }
    QStringList texts() const;  // the text of every message, in order
    QString lastText() const;   // empty when nothing was shown
    void clear();

private:
    std::deque<MessageButton> answers_;
    std::deque<std::optional<QString>> inputAnswers_;
    std::vector<MessageRequest> messages_;
    std::vector<InputRequest> inputs_;
    int unanswered_ = 0;
};

class ScopedMessageScript {
public:
    ScopedMessageScript();
    ~ScopedMessageScript();
    ScopedMessageScript(const ScopedMessageScript&) = delete;
    ScopedMessageScript& operator=(const ScopedMessageScript&) = delete;

    ScriptedMessageService& service() { return *service_; }
    ScriptedMessageService* operator->() { return service_; }

private:
    ScriptedMessageService* service_;  // owned by the message service registry while installed
    std::unique_ptr<MessageService> previous_;
};

}  // namespace quenda
