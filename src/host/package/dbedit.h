#pragma once
// DBEdit: the data-aware edit. It shows the text of one field of the current record (through a
// data source) and writes what the user types back into that field when the user leaves the edit
// or before the record is posted. Typing puts the data set into edit state first; a field that
// may not be written takes no keys. Every change of the text, typed or coming from the field,
// raises changed() (the class library's OnChange); Undo() takes back the last change and raises
// changed() again. OnKeyPress sees each typed character first and may discard it (set it to 0).
// A field with an edit mask (the class library's form, "!99/99/0000;1;_") gets the same mask on
// the edit; a masked edit with nothing typed writes a null. A date field's mask of three digit
// groups is laid out as the short date format in force shows a date (its order of day, month and
// year, its separators), so that what the edit shows and reads is that format.
// Threading: user-interface thread only.

#include <QLineEdit>

#include <functional>

#include "host/package/fielddatalink.h"
#include "platform/format/formatsettings.h"

namespace quenda {

class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DBEdit(QWidget* parent = nullptr);

    quenda::DataSource* DataSource() const { return link_->dataSource(); }
    void SetDataSource(quenda::DataSource* source) { link_->setDataSource(source); }
    const QString& DataField() const { return link_->fieldName(); }
    void SetDataField(const QString& name) { link_->setFieldName(name); }
    quenda::Field* Field() const { return link_->field(); }
    bool Modified() const { return link_->modified(); }

    // Writes a pending change into the field now (what leaving the edit does). Throws the field's
    // conversion error.
    void UpdateRecord();
    // Takes back the last change of the text (typed, or shown from the field): the previous text
    // comes back, goes into the field and raises changed(). Nothing happens before a first change.
    void Undo();
    bool CanUndo() const { return hasUndo_; }
    // The text typed; "" for a masked edit that holds only the mask's literals.
    QString Text() const;

    // The class library's edit mask as a Qt input mask: "!99/99/0000;1;_" gives "00/00/9999;_".
    static QString inputMaskFor(const QString& editMask);
    // A date mask of the class library's form (three digit groups: day, month, year) in the order
    // and with the separators of the short date format: "!99/99/0000;1;_" gives "!0000-99-99;1;_"
    // under "yyyy-mm-dd". Any other mask, or a format that does not show a date as three groups
    // of digits, comes back unchanged.
    static QString dateMaskFor(const QString& editMask,
                               const FormatSettings& settings = FormatSettings::global());

    // The class library's OnKeyPress: called with each typed character (backspace is u'\b');
    // setting it to QChar() discards the key.
    std::function<void(QChar& key)> OnKeyPress;

signals:
    void changed();  // the text changed, by the user, by the field or by Undo()
    void exited();   // the user left the edit, after its change went into the field

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showField();
    void onTextChanged(const QString& text);
    void onTextEdited();
    void writeField();

    FieldDataLink* link_;  // child
    QString shownText_;    // the text before the change under way
    QString undoText_;
    bool hasUndo_ = false;
    bool showing_ = false;  // the text is being set from the field
    bool writing_ = false;  // the field is being written from the text
};

}  // namespace quenda
