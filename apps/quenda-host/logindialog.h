#pragma once
// LoginDialog: asks for the server, the user, the password, the company and the plug-in before
// quenda-host loads the process. The password stays in the dialog's edit until taken.
// Threading: user-interface thread only.

#include <QDialog>

#include <memory>

#include "hostoptions.h"

namespace Ui {
class LoginDialog;
}

namespace quenda {

class LoginDialog : public QDialog {
    Q_OBJECT

public:
    explicit LoginDialog(const HostOptions& options, QWidget* parent = nullptr);
    ~LoginDialog() override;

    // The options with what the user entered.
    HostOptions options() const;
    // The password typed; the edit is emptied.
    QString takePassword();

    void accept() override;

private:
    std::unique_ptr<Ui::LoginDialog> ui_;
    HostOptions options_;
};

}  // namespace quenda
