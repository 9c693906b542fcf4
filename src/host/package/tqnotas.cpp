/*
 * Turns the records of a data set into text and shows it in a modal dialog. Mostrar calls Texto,
 * which first has prepare open the set for the company in the application object's tag.
 */
#include "host/package/tqnotas.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "host/package/hostapplication.h"
#include "platform/data/clientdataset.h"

namespace quenda {

TQNotas::TQNotas(QObject* parent) : QObject(parent) {}

// The match ignores case and position, so "UserPwd" is held back.
bool TQNotas::esSecreto(const QString& fieldName) {
    const QString upper = fieldName.toUpper();
    return upper.contains(QStringLiteral("PASS")) || upper.contains(QStringLiteral("CLAVE")) ||
           upper.contains(QStringLiteral("PWD"));
}

// The caller must have checked dataSet_. A set without a COD_EMPR parameter, or one that is no
// ClientDataSet, stays as it is when already open.
void TQNotas::prepare() {
    Param* company = nullptr;
    if (auto* cds = qobject_cast<ClientDataSet*>(dataSet_.data()))
        company = cds->Params().FindParam(u"COD_EMPR");
    const int current = HostApplication::instance().tag();
    // Open for another company (the user changed it since): read again for this one.
    if (dataSet_->Active() && company && company->AsInteger() != current)
        dataSet_->Close();
    if (dataSet_->Active())
        return;
    if (company)
        company->SetAsSmallInt(qint16(current));
    dataSet_->Open();
}

QString TQNotas::Texto() {
    if (!dataSet_)
        return {};
    prepare();
    QStringList records;
    // The cursor's place is kept and restored after the loop, provided the bookmark is still
    // valid.
    const Bookmark here = dataSet_->GetBookmark();
    for (int row = 0; row < dataSet_->RecordCount(); ++row) {
        QStringList lines;
        for (const Field* field : dataSet_->Fields()) {
            if (!field->Visible() || esSecreto(field->FieldName()))
                continue;
            lines.append(field->DisplayLabel() + QStringLiteral(": ") +
                         field->displayTextOf(dataSet_->valueAt(row, *field)).trimmed());
        }
        records.append(lines.join(u'\n'));
    }
    if (dataSet_->BookmarkValid(here))
        dataSet_->GotoBookmark(here);
    return records.join(QStringLiteral("\n\n"));
}

void TQNotas::Mostrar(QWidget* parent) {
    if (!dataSet_)
        return;
    // Read before the dialog is built, so an error reaches the caller with no window shown.
    const QString text = Texto();
    QDialog dialog(parent);
    dialog.setWindowTitle(Titulo);
    dialog.resize(520, 360);
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QPlainTextEdit(text, &dialog);
    view->setObjectName(QStringLiteral("MemNotas"));
    view->setReadOnly(true);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace quenda
