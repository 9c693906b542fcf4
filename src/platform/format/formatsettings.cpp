/*
 * Builds the process-wide format settings on first use, taking the number separators from the
 * system locale.
 */
#include "platform/format/formatsettings.h"

#include <QLocale>

namespace quenda {

namespace {
FormatSettings systemSettings() {
    FormatSettings s;
    const QLocale locale = QLocale::system();
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    if (decimal.size() == 1)
        s.decimalSeparator = decimal.at(0);
    // The two separators must differ: with a decimal comma the default thousands comma would
    // clash, so a point replaces it.
    if (group.size() == 1 && group.at(0) != s.decimalSeparator)
        s.thousandSeparator = group.at(0);
    else if (s.decimalSeparator == u',')
        s.thousandSeparator = u'.';
    return s;
}
}  // namespace

FormatSettings& FormatSettings::global() {
    static FormatSettings settings = systemSettings();
    return settings;
}

}  // namespace quenda
