#pragma once
// ConsoleMessageService: the message service of scripted and batch runs, where nobody sits at
// the screen. Every message is written to standard error as "title: text" and answered with its
// default button; input boxes answer with their default text. Threading: user-interface thread.

#include "host/package/messageservice.h"

namespace quenda {

class ConsoleMessageService : public MessageService {
public:
    MessageButton show(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;
};

}  // namespace quenda
