/*
 * Builds the QFont for a report text, its family looked up in the font database once per name and
 * then answered from a mutex-guarded cache kept for the life of the process.
 */
#include "platform/report/reportfonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>

#include <cmath>

namespace quenda {

QString reportFontFamily(const QString& family) {
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    const QMutexLocker lock(&mutex);
    const auto key = family.toLower();
    if (const auto found = resolved.constFind(key); found != resolved.constEnd())
        return *found;

    QString result = family;
    if (!QFontDatabase::hasFamily(family)) {
        static const QHash<QString, QString> standIns = {
            {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
            {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
            {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
            {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        };
        const auto standIn = standIns.value(key);
        if (!standIn.isEmpty() && QFontDatabase::hasFamily(standIn))
            result = standIn;
    }
    resolved.insert(key, result);
    return result;
}

QFont layoutFont(const ReportFont& font, bool bold, bool italic, bool underline) {
    QFont qfont(reportFontFamily(font.family));
    // At 720 units per inch a point is 10 units, so 8.25 pt gives 82.5, rounded to 83; the floor
    // of 1 is there because Qt rejects pixel sizes of zero or less.
    qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(font.sizePt * 10.0))));
    // A run can add a style to the font but not take one away.
    qfont.setBold(font.bold || bold);
    qfont.setItalic(font.italic || italic);
    qfont.setUnderline(font.underline || underline);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setKerning(true);
    return qfont;
}

}  // namespace quenda
