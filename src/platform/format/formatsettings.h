#pragma once
// The number and date format settings that every conversion between text and values uses.
// One process-wide object, read by any thread; change it only at start-up or in a test fixture
// before other threads run (it is not synchronised).

#include <QChar>
#include <QString>

namespace quenda {

struct FormatSettings {
    QChar decimalSeparator = u'.';
    QChar thousandSeparator = u',';
    QChar dateSeparator = u'/';
    QChar timeSeparator = u':';
    // Patterns in the date-time letters of formatDateTime(): "dd/mm/yyyy", "hh:nn:ss".
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");

    // The settings in force. Starts with the separators of the system locale and the formats above.
    static FormatSettings& global();
};

// Replaces the global settings for its lifetime (tests).
class ScopedFormatSettings {
public:
    explicit ScopedFormatSettings(const FormatSettings& settings)
        : saved_(FormatSettings::global()) {
        FormatSettings::global() = settings;
    }
    ~ScopedFormatSettings() { FormatSettings::global() = saved_; }
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    FormatSettings saved_;
};

}  // namespace quenda
