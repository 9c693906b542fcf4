#pragma once
// BatchMessageService: the message service of quenda-run. Nobody sits at a screen: every box is
// answered with its default button (so the form's "continue without records?" is No) and input
// boxes with their default text; the texts are kept for the outcome report. Threading: the
// user-interface thread.

#include <QList>

#include "host/package/messageservice.h"

namespace quenda::batch {

class BatchMessageService : public MessageService {
public:
    MessageButton show(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;

    const QList<MessageRequest>& messages() const { return messages_; }
    // The last text shown, its "\r" breaks as line breaks; empty when none.
    QString lastText() const;
    void clear() { messages_.clear(); }

private:
    QList<MessageRequest> messages_;
};

}  // namespace quenda::batch
