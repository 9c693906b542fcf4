#pragma once
// WidgetMessageService: the message service that shows real dialogs (the only place of the system
// that uses QMessageBox and QInputDialog). Without a widget application (a console program) it
// writes the message to standard error and answers with the default button.
// Threading: user-interface thread only.

#include "host/package/messageservice.h"

namespace quenda {

class WidgetMessageService : public MessageService {
public:
    MessageButton show(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;

    // The class library's "\r" and "\r\n" line breaks as the widgets expect them.
    static QString displayText(const QString& text);
};

}  // namespace quenda
