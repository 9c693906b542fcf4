#pragma once
// MessageService: the one way the system talks to the user in boxes: messages with a title, an
// icon, a set of buttons and a default button, plain messages, and input boxes. The installed
// service decides how they appear: WidgetMessageService shows real dialogs, the scripted one of
// the tests answers from a queue and keeps every text it was shown.
//
// The free functions below are what the rest of the system calls; nothing else shows a box.
// Texts are passed as they stand ("\r" line breaks included); the service that shows them on the
// screen takes care of line breaks.
//
// Threading: user-interface thread only. Installing a service is meant for start-up and tests.

#include <QFlags>
#include <QString>

#include <memory>
#include <optional>

namespace quenda {

enum class MessageIcon { None, Information, Warning, Error, Question };

enum class MessageButton {
    None = 0,
    Ok = 0x01,
    Cancel = 0x02,
    Yes = 0x04,
    No = 0x08,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
};
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

struct MessageRequest {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButton::Ok;
    MessageButton defaultButton = MessageButton::None;  // None: the first of the buttons
    bool stayOnTop = false;
};

struct InputRequest {
    QString title;
    QString prompt;
    QString defaultText;
};

class MessageService {
public:
    virtual ~MessageService() = default;

    // Shows the message and returns the button chosen. Closing the box without choosing gives
    // Cancel when offered, else No, else the only button.
    virtual MessageButton show(const MessageRequest& request) = 0;
    // Asks for a text; nullopt when the user cancels.
    virtual std::optional<QString> input(const InputRequest& request) = 0;

    // The installed service; the widget service until another one is installed.
    static MessageService& current();
    // Installs a service and hands back the one it replaces (null for the built-in default).
    static std::unique_ptr<MessageService> install(std::unique_ptr<MessageService> service);
};

// The button a box answers with when it is closed without a choice (see show()).
MessageButton escapeButton(MessageButtons buttons);
// The button that starts focused: the request's default when offered, else the first button.
MessageButton effectiveDefaultButton(const MessageRequest& request);

// A plain message with an OK button, titled with the application's title.
void showMessage(const QString& text);
// A message box with the given title, icon and buttons.
MessageButton messageBox(const QString& text, const QString& title, MessageIcon icon,
                         MessageButtons buttons = MessageButton::Ok,
                         MessageButton defaultButton = MessageButton::None, bool stayOnTop = false);
// A Yes/No question; true for Yes. No is the default button unless told otherwise.
bool askYesNo(const QString& text, const QString& title, MessageIcon icon = MessageIcon::Question,
              MessageButton defaultButton = MessageButton::No, bool stayOnTop = false);
// An input box: the text typed, or nullopt when cancelled.
std::optional<QString> inputQuery(const QString& title, const QString& prompt,
                                  const QString& defaultText = {});
// The class library's input box: the default text when cancelled.
QString inputBox(const QString& title, const QString& prompt, const QString& defaultText);

}  // namespace quenda
