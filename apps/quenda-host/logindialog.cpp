/*
 * Shows the start options for editing and hands them back changed. The constructor fills the edits
 * and keeps the original in options_; once the dialog is accepted, main() calls options() and then
 * takePassword(). accept() keeps the dialog open until the required fields are filled.
 */
#include "logindialog.h"

#include <QFileDialog>
#include <QIntValidator>
#include <QPushButton>

#include "host/package/messageservice.h"
#include "ui_logindialog.h"

namespace quenda {

LoginDialog::LoginDialog(const HostOptions& options, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::LoginDialog>()), options_(options) {
    ui_->setupUi(this);
    ui_->cmbServidor->setCurrentText(options.server);
    ui_->edtUsuario->setText(options.user);
    ui_->edtEmpresa->setText(options.company);
    ui_->edtEmpresa->setValidator(new QIntValidator(0, 32767, ui_->edtEmpresa));
    ui_->edtProceso->setText(options.pluginPath);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
    connect(ui_->btnBuscarProceso, &QToolButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Proceso"), ui_->edtProceso->text(),
                                         QStringLiteral("Procesos (*.so)"));
        if (!path.isEmpty())
            ui_->edtProceso->setText(path);
    });
    // The process comes with the start (--process, QUENDA_PROCESS): no file path to show then.
    const bool processGiven = !options.pluginPath.isEmpty();
    // The hidden edit still holds the path, so options() returns it and the check in accept()
    // passes.
    for (QWidget* w : {static_cast<QWidget*>(ui_->lblProceso), static_cast<QWidget*>(ui_->edtProceso),
                       static_cast<QWidget*>(ui_->btnBuscarProceso)})
        w->setVisible(!processGiven);
    if (!options.user.isEmpty())
        ui_->edtClave->setFocus();
}

// Defined here because the unique_ptr needs the complete Ui::LoginDialog to delete it, and the
// header only declares that class.
LoginDialog::~LoginDialog() = default;

HostOptions LoginDialog::options() const {
    // Starts from the stored copy so that settings with no edit here, such as protocol, TLS and
    // window size, pass through unchanged.
    HostOptions entered = options_;
    entered.server = ui_->cmbServidor->currentText().trimmed();
    entered.user = ui_->edtUsuario->text().trimmed();
    entered.company = ui_->edtEmpresa->text().trimmed();
    entered.pluginPath = ui_->edtProceso->text().trimmed();
    return entered;
}

QString LoginDialog::takePassword() {
    // The text is not trimmed, since spaces may belong to the password; a second call returns an
    // empty string.
    const QString password = ui_->edtClave->text();
    ui_->edtClave->clear();
    return password;
}

void LoginDialog::accept() {
    const HostOptions entered = options();
    // Only the first missing field is named, in the order of these checks.
    QString missing;
    if (entered.server.isEmpty())
        missing = QStringLiteral("el servidor");
    else if (entered.user.isEmpty())
        missing = QStringLiteral("el usuario");
    else if (entered.company.isEmpty())
        missing = QStringLiteral("la empresa");
    else if (entered.pluginPath.isEmpty())
        missing = QStringLiteral("el proceso");
    if (!missing.isEmpty()) {
        messageBox(QStringLiteral("Falta %1.").arg(missing), windowTitle(), MessageIcon::Warning);
        return;
    }
    QDialog::accept();
}

}  // namespace quenda
