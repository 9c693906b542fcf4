/*
 * Drives a DBEdit bound to an in-memory record with simulated keys and focus events, and checks
 * what reaches the field, the edit's text and the message service. Typing puts the data set in
 * edit state, but the field is written only when the edit loses the focus or the data set posts; a
 * write to the field shows in the edit at once. Further tests check how class library masks turn
 * into Qt input masks and how date masks follow the short date format. The format and the message
 * script are scoped objects, created before the code that reads them runs.
 */
#include "host/package/dbedit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "host/package/errordisplay.h"
#include "host/package/messageservice.h"
#include "host/package/scriptedmessageservice.h"
#include "memorydataset.h"
#include "platform/format/formatsettings.h"
#include "platform/format/textformat.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

// Binds one edit to COD_CONT of a three-record set, so each test starts on the first record with
// the text 3 and the data set browsing. Members are destroyed in reverse order: the edit goes
// before the source and the source before the data set, so neither outlives what it points to.
class DBEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = testing::makeCodes();
        source_.SetDataSet(data_.get());
        edit_.SetDataSource(&source_);
        edit_.SetDataField(QStringLiteral("COD_CONT"));
    }
    // Sends the focus-out event straight to the edit, so leaving does not depend on the window
    // system having given it the focus. sendEvent delivers before it returns, so the write to the
    // field or the error message has already happened when the test goes on.
    void leave() {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&edit_, &out);
    }

    // Fixes the layout of dates so that the expected texts do not depend on the machine's regional
    // settings. As the first member it is in force before the data set and the edit are built.
    ScopedFormatSettings format_{[] {
        FormatSettings s;
        s.shortDateFormat = QStringLiteral("dd/mm/yyyy");
        return s;
    }()};
    std::unique_ptr<ClientDataSet> data_;
    DataSource source_;
    DBEdit edit_;
};

TEST_F(DBEditTest, ShowsTheFieldOfTheCurrentRecordAndRaisesChangeWhenItMoves) {
    EXPECT_EQ(edit_.text(), QStringLiteral("3"));
    QSignalSpy changed(&edit_, &DBEdit::changed);
    // The records stand in the order 3, 1, 2, so the one after the first holds 1.
    data_->Next();
    EXPECT_EQ(edit_.text(), QStringLiteral("1"));
    data_->Edit();
    data_->FieldByName(u"COD_CONT").SetAsInteger(7);  // written elsewhere: the edit follows
    EXPECT_EQ(edit_.text(), QStringLiteral("7"));
    // One change for the move from 3 to 1 and one for the write of 7. The initial 3 is not
    // counted, because the spy was connected after it was shown.
    EXPECT_EQ(changed.count(), 2);
    data_->Cancel();
    data_->Close();
    // A closed data set has no current record, so the edit goes empty instead of keeping the last
    // code.
    EXPECT_EQ(edit_.text(), QString());
}

TEST_F(DBEditTest, TypingEditsTheRecordAndLeavingWritesTheField) {
    edit_.selectAll();
    QTest::keyClicks(&edit_, QStringLiteral("12"));
    EXPECT_EQ(data_->State(), DataSetState::Edit);
    EXPECT_EQ(data_->FieldByName(u"COD_CONT").AsInteger(), 3);  // not yet
    QSignalSpy exited(&edit_, &DBEdit::exited);
    leave();
    EXPECT_EQ(data_->FieldByName(u"COD_CONT").AsInteger(), 12);
    // exited goes with a value the field accepted; a refused one withholds it, as the test with
    // 31/02/2025 shows.
    EXPECT_EQ(exited.count(), 1);

    edit_.selectAll();
    QTest::keyClicks(&edit_, QStringLiteral("44"));
    // There is no leave() before this, so the pending 44 can reach the field only through the post
    // itself. Without that, a record saved while the edit still has the focus would lose the last
    // value typed.
    data_->Post();  // a post takes what the edit holds
    EXPECT_EQ(data_->FieldByName(u"COD_CONT").AsInteger(), 44);
}

TEST_F(DBEditTest, TheKeyPressHookDiscardsKeys) {
    // The hook gets the key by reference and discards it by setting it to the null character.
    // Backspace passes through here as a character too, so it needs its own exception, or it would
    // be dropped like a letter.
    edit_.OnKeyPress = [](QChar& key) {
        if (!key.isDigit() && key != u'\b')
            key = QChar();
    };
    // Puts the caret at the end with nothing selected, so accepted keys are appended: from 3, the
    // a is dropped, the 5 gives 35 and the hyphen is dropped.
    edit_.end(false);
    QTest::keyClicks(&edit_, QStringLiteral("a5-"));
    EXPECT_EQ(edit_.text(), QStringLiteral("35"));
    QTest::keyClick(&edit_, Qt::Key_Backspace);
    EXPECT_EQ(edit_.text(), QStringLiteral("3"));
}

TEST_F(DBEditTest, NothingTakesKeysWhenTheFieldCannotBeWritten) {
    data_->FieldByName(u"COD_CONT").SetReadOnly(true);
    QTest::keyClicks(&edit_, QStringLiteral("9"));
    EXPECT_EQ(edit_.text(), QStringLiteral("3"));
    // A refused key must leave the record alone too. Had the set gone to Edit, somebody would have
    // to post or cancel a change that was never made.
    EXPECT_EQ(data_->State(), DataSetState::Browse);
}

// The pattern of a code edit whose change handler asks before it lets a code change: on No the
// edit's undo brings the previous code back, the handler runs again and asks nothing.
TEST_F(DBEditTest, UndoTakesBackTheLastChangeAndRunsTheHandlerAgain) {
    ScopedMessageScript script;
    // One answer for the one question expected. A second question would show up in the count of
    // messages below.
    script->queueAnswer(MessageButton::No);
    // Taken before the handler is connected, so the first change is compared with 3.
    QString previous = edit_.text();
    QStringList seen;
    QObject::connect(&edit_, &DBEdit::changed, &edit_, guarded([&] {
        seen.append(edit_.text());
        if (edit_.text() != previous &&
            !askYesNo(QStringLiteral("¿Desea cambiar el código?"), QStringLiteral("Forma"))) {
            // Undo raises changed again while this call is still running, so the handler runs
            // nested: the text is 3 once more, equals previous, and no question is asked. That is
            // why seen holds 35 from the outer call and then 3 from the inner one.
            edit_.Undo();
            return;
        }
        previous = edit_.text();
    }));
    edit_.end(false);
    QTest::keyClicks(&edit_, QStringLiteral("5"));
    EXPECT_EQ(edit_.text(), QStringLiteral("3"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("35"), QStringLiteral("3")}));
    EXPECT_EQ(script->messages().size(), 1u);
    EXPECT_EQ(data_->FieldByName(u"COD_CONT").AsInteger(), 3);
    // Taking a change back does not use up the undo; there is still something to undo afterwards.
    EXPECT_TRUE(edit_.CanUndo());
}

TEST_F(DBEditTest, UndoAlsoTakesBackAValueThatCameFromTheField) {
    data_->Edit();
    data_->FieldByName(u"COD_CONT").SetAsInteger(8);  // e.g. a lookup wrote the field
    ASSERT_EQ(edit_.text(), QStringLiteral("8"));
    // The last change need not come from the keyboard: the 8 written to the field counts as one,
    // and undoing it brings back 3.
    edit_.Undo();
    EXPECT_EQ(edit_.text(), QStringLiteral("3"));
    // The undo reaches the field with no leave() in between. Otherwise the edit would show 3 while
    // the record still held 8.
    EXPECT_EQ(data_->FieldByName(u"COD_CONT").AsInteger(), 3);
}

TEST_F(DBEditTest, AValueTheFieldCannotTakeIsShownAndTheFieldKeepsItsValue) {
    ScopedMessageScript script;
    // Binding to another field of the same record shows that field's value at once.
    edit_.SetDataField(QStringLiteral("FEC_PROC"));
    EXPECT_EQ(edit_.text(), QStringLiteral("30/04/2025"));
    edit_.selectAll();
    // The text has the right layout but names a day that does not exist, so it can be typed in
    // full and fails only when it is converted on leaving.
    QTest::keyClicks(&edit_, QStringLiteral("31/02/2025"));
    QSignalSpy exited(&edit_, &DBEdit::exited);
    leave();
    EXPECT_EQ(exited.count(), 0);
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_TRUE(script->lastText().contains(QStringLiteral("31/02/2025")));
    EXPECT_EQ(script->messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(data_->FieldByName(u"FEC_PROC").AsDateTime(), encodeDate(2025, 4, 30));
}

}  // namespace
}  // namespace quenda

namespace quenda {
namespace {

// The two notations use 0 and 9 the other way round: in the class library 0 is a required digit
// and 9 an optional one, in Qt 9 is required and 0 optional. So !99/99/0000;1;_ becomes
// 00/00/9999;_. The required letter L becomes A, the leading ! is dropped, > stays, and of the
// sections after the mask only the last, the blank character, is carried over.
TEST(DBEditMaskTest, TheClassLibrarysMasksBecomeInputMasks) {
    const std::pair<const char*, const char*> cases[] = {
        {"!99/99/0000;1;_", "00/00/9999;_"},
        {">LL-000;0; ", ">AA-999; "},
        {"(999) 000-0000;1;_", "(000) 999-9999;_"},
        {"", ""},
    };
    for (const auto& [classLibrary, qt] : cases)
        EXPECT_EQ(DBEdit::inputMaskFor(QString::fromLatin1(classLibrary)), QString::fromLatin1(qt))
            << classLibrary;
}

// Only the digit groups and their separators are laid out anew: with yyyy-mm-dd, 99/99/0000
// becomes 0000-99-99, and with dd/mm/yy the year shrinks to 00. A leading ! and the later sections
// pass through unchanged. Digit groups cannot hold a month name, so such a format leaves the mask
// as it was.
TEST(DBEditMaskTest, ADateMaskTakesTheLayoutOfTheShortDateFormat) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"dd/mm/yy", "!99/99/0000;1;_", "!99/99/00;1;_"},      // two year digits
        {"yyyy-mm-dd", "99/99/0000", "0000-99-99"},           // no further sections
        {"dd/mmm/yyyy", "!99/99/0000;1;_", "!99/99/0000;1;_"},  // month names: left alone
        {"yyyy/mm/dd", ">LL-000;0; ", ">LL-000;0; "},           // not a date mask
    };
    for (const auto& [pattern, classLibrary, laidOut] : cases) {
        FormatSettings settings;
        settings.shortDateFormat = QString::fromLatin1(pattern);
        EXPECT_EQ(DBEdit::dateMaskFor(QString::fromLatin1(classLibrary), settings),
                  QString::fromLatin1(laidOut))
            << pattern;
    }
}

TEST_F(DBEditTest, AMaskedDateEditWritesTheDateOrANullAndRefusesAnIncompleteOne) {
    ScopedMessageScript script;
    // The mask belongs to the field and is set before the edit is bound, so that binding turns it
    // into the input mask.
    data_->FieldByName(u"FEC_PROC").SetEditMask(QStringLiteral("!99/99/0000;1;_"));
    edit_.SetDataField(QStringLiteral("FEC_PROC"));
    EXPECT_EQ(edit_.inputMask(), QStringLiteral("00/00/9999;_"));
    EXPECT_EQ(edit_.Text(), QStringLiteral("30/04/2025"));

    edit_.setFocus();
    edit_.selectAll();
    // Deleting everything leaves just blanks and separators in a masked edit. Text() gives that as
    // an empty string, and leaving then writes a null instead of raising a conversion error.
    QTest::keyClick(&edit_, Qt::Key_Delete);
    EXPECT_EQ(edit_.Text(), QString());
    leave();
    EXPECT_TRUE(data_->FieldByName(u"FEC_PROC").IsNull());

    // With a mask, keys fill the positions from the caret on, so it has to go back to the start
    // first. The separator is skipped: 3004 fills the day and the month.
    edit_.home(false);
    QTest::keyClicks(&edit_, QStringLiteral("3004"));  // the year is missing
    leave();
    ASSERT_EQ(script->messages().size(), 1u);
    EXPECT_TRUE(data_->FieldByName(u"FEC_PROC").IsNull());

    edit_.home(false);
    QTest::keyClicks(&edit_, QStringLiteral("30042025"));
    leave();
    EXPECT_EQ(data_->FieldByName(u"FEC_PROC").AsDateTime(), encodeDate(2025, 4, 30));
}

}  // namespace
}  // namespace quenda

namespace quenda {
namespace {

// The date edit's mask, display and reading follow the short date format in force, whatever its
// order of day, month and year and whatever its separator.
TEST(DBEditDateFormatTest, AMaskedDateEditFollowsTheShortDateFormat) {
    // A slash in the pattern stands for the separator in the settings, while a dot or hyphen is
    // taken as written. So dd/mm/yyyy with a hyphen shows 30-04-2025, but yyyy-mm-dd with a dot
    // still shows 2025-04-30.
    struct Case {
        const char* pattern;
        char16_t separator;
        const char* shown;   // 30 April 2025
        const char* typed;   // 31 December 2026, as the user types it
        const char* mask;
    };
    const Case cases[] = {
        {"dd/mm/yyyy", u'/', "30/04/2025", "31/12/2026", "00/00/9999;_"},
        {"yyyy/mm/dd", u'/', "2025/04/30", "2026/12/31", "9999/00/00;_"},
        {"mm/dd/yyyy", u'/', "04/30/2025", "12/31/2026", "00/00/9999;_"},
        {"dd/mm/yyyy", u'-', "30-04-2025", "31-12-2026", "00-00-9999;_"},
        {"yyyy/mm/dd", u'-', "2025-04-30", "2026-12-31", "9999-00-00;_"},
        {"mm/dd/yyyy", u'-', "04-30-2025", "12312026", "00-00-9999;_"},  // separators skipped
        {"dd.mm.yyyy", u'/', "30.04.2025", "31.12.2026", "00.00.9999;_"},
        {"yyyy-mm-dd", u'.', "2025-04-30", "2026-12-31", "9999-00-00;_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" separator ") + char(c.separator));
        FormatSettings settings;
        settings.shortDateFormat = QString::fromLatin1(c.pattern);
        settings.dateSeparator = QChar(c.separator);
        // In force before the edit is bound, because the mask and the text are laid out from it,
        // and gone at the end of the round, so no case inherits the format of the one before.
        ScopedFormatSettings format(settings);
        ScopedMessageScript script;
        auto data = testing::makeCodes();
        data->FieldByName(u"FEC_PROC").SetEditMask(QStringLiteral("!99/99/0000;1;_"));
        DataSource source;
        source.SetDataSet(data.get());
        DBEdit edit;
        edit.SetDataSource(&source);
        edit.SetDataField(QStringLiteral("FEC_PROC"));
        EXPECT_EQ(edit.inputMask(), QString::fromLatin1(c.mask));
        EXPECT_EQ(edit.Text(), QString::fromLatin1(c.shown));

        edit.setFocus();
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Delete);
        edit.home(false);
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&edit, &out);
        // No message means the text was read in the order in which it is laid out. If day and
        // month were swapped, 31 would be taken as a month and refused.
        EXPECT_TRUE(script->messages().empty()) << script->lastText().toStdString();
        EXPECT_EQ(data->FieldByName(u"FEC_PROC").AsDateTime(), encodeDate(2026, 12, 31));
        // After leaving, the edit shows the written date laid out again, so 12312026 typed without
        // separators reads 12-31-2026.
        EXPECT_EQ(edit.Text(), dateToStr(encodeDate(2026, 12, 31)));
    }
}

}  // namespace
}  // namespace quenda
