/*
 * Keeps a line edit and one data set field in step through a FieldDataLink. Signals of the link
 * bring the field's text in through showField(); key presses put the data set into edit state,
 * mark the link modified, and writeField() later carries the text back. The flags showing_ and
 * writing_ let onTextChanged() tell the code's own changes from the user's. The two static
 * functions translate the field's edit mask, for dates first into the order of the format, then
 * into Qt's form.
 */
#include "host/package/dbedit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include <algorithm>

#include "host/package/errordisplay.h"
#include "platform/data/fielddefs.h"
#include "platform/format/datetime.h"
#include "platform/format/textformat.h"

namespace quenda {

namespace {

// Keys that change the text without carrying a character of their own.
bool isEditingKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Delete || event->matches(QKeySequence::Paste) ||
           event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
           event->matches(QKeySequence::Redo) || event->matches(QKeySequence::DeleteEndOfWord) ||
           event->matches(QKeySequence::DeleteStartOfWord);
}

bool isCalendarDate(FieldType type) {
    return type == FieldType::Date || type == FieldType::DateTime;
}

}  // namespace

QString DBEdit::inputMaskFor(const QString& editMask) {
    if (editMask.isEmpty())
        return {};
    // "mask;save literals;blank character": the middle part does not matter to the edit.
    const QStringList parts = editMask.split(u';');
    const QString mask = parts.value(0);
    // Only the first character of the third section counts; without one no ";" part is added and
    // Qt uses its own blank, a space.
    const QString blank = parts.size() > 2 && !parts[2].isEmpty() ? parts[2].left(1) : QString();
    static const QString qtSpecial = QStringLiteral("AaNnXx90DdHhBb#><!{}[]");
    QString converted;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        switch (c.unicode()) {
        case '!': break;  // leading blanks trimmed: the edit has no such setting
        // The two digit codes swap meaning between the forms: "00/99" becomes "99/00", two
        // required digits and then two optional ones.
        case '0': converted += u'9'; break;  // a digit is required
        case '9': converted += u'0'; break;  // a digit may be left out
        case '#': converted += u'#'; break;
        case 'L': converted += u'A'; break;
        case 'l': converted += u'a'; break;
        case 'A': converted += u'N'; break;
        case 'a': converted += u'n'; break;
        case 'C': converted += u'X'; break;
        case 'c': converted += u'x'; break;
        case '>':
            if (i + 1 < mask.size() && mask[i + 1] == u'<') {
                converted += u'!';  // "<>": no case conversion
                // Both characters are used up here; otherwise the "<" would be read again and
                // switch to lower case.
                ++i;
            } else {
                converted += u'>';
            }
            break;
        case '<': converted += u'<'; break;
        case '\\':
            if (i + 1 < mask.size()) {
                converted += u'\\';
                converted += mask[++i];
            }
            break;
        default:
            // A literal that Qt would read as a mask code is escaped: "D" becomes "\D", while "/"
            // passes as it is.
            if (qtSpecial.contains(c))
                converted += u'\\';
            converted += c;
        }
    }
    if (!blank.isEmpty())
        converted += u';' + blank;
    return converted;
}

QString DBEdit::dateMaskFor(const QString& editMask, const FormatSettings& settings) {
    const qsizetype end = editMask.indexOf(u';');
    // Without a ";" the index is -1, and left(-1) returns the whole mask.
    const QString mask = editMask.left(end);
    const QString sections = end < 0 ? QString() : editMask.mid(end);
    const QString trim = mask.startsWith(u'!') ? QStringLiteral("!") : QString();
    const QStringList groups = mask.mid(trim.size()).split(u'/');
    const auto isDigitGroup = [](const QString& group) {
        return !group.isEmpty() && std::all_of(group.begin(), group.end(), [](QChar c) {
            return c == u'0' || c == u'9' || c == u'#';
        });
    };
    // Empty groups are refused as well, so year.back() below has a character to read.
    if (groups.size() != 3 || !std::all_of(groups.begin(), groups.end(), isDigitGroup))
        return editMask;
    const QString& day = groups[0];
    const QString& month = groups[1];
    const QString& year = groups[2];

    // How the format shows a date whose day, month and year tell apart: 22 November 2000.
    const QString shown = dateToStr(encodeDate(2000, 11, 22), settings);
    static const QString maskSpecial = QStringLiteral("!<>\\09#LlAaCc");
    QString laidOut = trim;
    int digitGroups = 0;
    for (qsizetype i = 0; i < shown.size();) {
        if (!shown[i].isDigit()) {
            // The result is still an edit mask, so a separator that is one of its codes needs a
            // backslash for inputMaskFor() to take it as a literal.
            if (maskSpecial.contains(shown[i]))
                laidOut += u'\\';
            laidOut += shown[i++];
            continue;
        }
        qsizetype j = i;
        while (j < shown.size() && shown[j].isDigit())
            ++j;
        const QString digits = shown.mid(i, j - i);
        i = j;
        ++digitGroups;
        // The value of each digit run names its part. Under "dd/mm/yy" the date shows as
        // "22/11/00", so "!99/99/0000;1;_" becomes "!99/99/00;1;_": day and month keep their
        // groups, the year shrinks to two digits.
        if (digits == u"22")
            laidOut += day;
        else if (digits == u"11")
            laidOut += month;
        else if (digits == u"2000" || digits == u"00")
            laidOut += QString(digits.size(), year.back());  // as many year digits as shown
        else
            return editMask;
    }
    // A format that shows only day and month gives two digit runs, and one that spells the month
    // gives two as well; both leave the mask as it was.
    return digitGroups == 3 ? laidOut + sections : editMask;
}

QString DBEdit::Text() const {
    const QString shown = text();
    if (inputMask().isEmpty())
        return shown;
    // A blank masked date still holds its separators, so a letter or digit is what counts as
    // typed.
    const bool typed = std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.isLetterOrNumber(); });
    return typed ? shown : QString();
}

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), link_(new FieldDataLink(this)) {
    connect(link_, &FieldDataLink::recordChanged, this, &DBEdit::showField);
    connect(link_, &FieldDataLink::stateChanged, this, &DBEdit::showField);
    connect(link_, &FieldDataLink::updateRecord, this, &DBEdit::writeField);
    connect(this, &QLineEdit::textChanged, this, &DBEdit::onTextChanged);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::onTextEdited);
}

void DBEdit::showField() {
    // A pending edit is kept: signals that arrive before it is written or dropped must not replace
    // it with the field's value.
    if (writing_ || link_->modified())
        return;
    const quenda::Field* field = link_->field();
    const QString text = field ? field->Text() : QString();
    if (field && isTextType(field->DataType()) && field->Size() > 0)
        setMaxLength(field->Size());
    QString mask;
    if (field)
        mask = inputMaskFor(isCalendarDate(field->DataType()) ? dateMaskFor(field->EditMask())
                                                          : field->EditMask());
    if (mask != inputMask()) {
        // A new mask can change the text, and showing_ keeps onTextChanged() from taking that for
        // typing.
        showing_ = true;
        setInputMask(mask);
        showing_ = false;
    }
    // Setting an equal text again would move the cursor to the end and drop the selection.
    if (text == Text())
        return;
    showing_ = true;
    setText(text);
    showing_ = false;
}

void DBEdit::onTextChanged(const QString& text) {
    // shownText_ lags one change behind until here. When the text goes from "1" to "12", undoText_
    // becomes "1" and shownText_ "12"; setting "1" again makes "12" the undo text, so a second
    // Undo() brings it back.
    undoText_ = shownText_;
    hasUndo_ = true;
    shownText_ = text;
    if (!showing_ && !writing_)
        link_->setModified(true);
    emit changed();
}

void DBEdit::onTextEdited() {
    // A change that came without a key press (the context menu's paste): the data set enters
    // edit state now, and the text the user made stays.
    if (link_->editing() || !link_->canModify())
        return;
    // Entering edit state emits stateChanged, which can run showField() and put the field's old
    // value over the new text, hence the copy and the restore.
    const QString typed = text();
    link_->edit();
    if (text() != typed)
        setText(typed);
    link_->setModified(true);
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Backspace arrives as '\b', which is not printable and so is named apart. Arrow keys carry no
    // text and go straight to QLineEdit.
    const bool character = typed.size() == 1 && (typed[0].isPrint() || typed[0] == u'\b');
    if (character && OnKeyPress) {
        QChar key = typed[0];
        // An error raised by the handler discards the key just as a null key does.
        if (!runHandler([&] { OnKeyPress(key); }) || key.isNull()) {
            event->accept();
            return;
        }
    }
    if ((character || isEditingKey(event)) && !isReadOnly()) {
        if (!link_->canModify()) {
            event->accept();  // a field that may not be written takes no keys
            return;
        }
        // Edit state comes before the key reaches QLineEdit, so a refresh by showField() happens
        // first and cannot wipe out the new character.
        if (!runHandler([&] { link_->edit(); }))
            return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A conversion error leaves writeField() before it clears the modified mark, so the change
    // stays pending and is tried again on the next exit.
    const bool written = runHandler([&] { UpdateRecord(); });
    if (!written) {
        // The text does not fit the field: the user stays in the edit to mend it.
        selectAll();
        // The zero timer moves the focus back only after the present focus change has finished;
        // with this as context it does not fire once the edit is destroyed.
        QTimer::singleShot(0, this, [this] { setFocus(); });
        return;
    }
    runHandler([&] { emit exited(); });
}

void DBEdit::UpdateRecord() {
    if (link_->modified())
        writeField();
}

void DBEdit::writeField() {
    quenda::Field* field = link_->field();
    if (!field || !link_->edit())
        return;
    // Writing the field can signal a data change back to showField(), which must not touch the
    // text meanwhile. The flag is also reset on failure, or later refreshes would stay blocked.
    writing_ = true;
    try {
        field->SetAsString(Text());
    } catch (...) {
        writing_ = false;
        throw;
    }
    writing_ = false;
    // Cleared before showField(), which returns at once while the link is modified.
    link_->setModified(false);
    showField();  // the field's own form of the value ("007" reads back as "7")
}

void DBEdit::Undo() {
    if (!hasUndo_)
        return;
    // Copied first, because edit() and setText() can both run onTextChanged(), which overwrites
    // undoText_.
    const QString restored = undoText_;
    if (link_->canModify())
        link_->edit();
    setText(restored);
    link_->setModified(true);
    UpdateRecord();
}

}  // namespace quenda
