#pragma once
// Helpers for the diagnostics tests: trace lines with their clock readings replaced by fixed
// placeholders, so that whole lines and files can be compared exactly; files read as bytes; a
// catcher for the files the code opens for the user.

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quenda::test {

// "yyyy-mm-dd" and "hh:nn:ss" in place of every date and time reading.
inline QString withoutClock(QString text) {
    static const QRegularExpression date(QStringLiteral("\\b\\d{4}-\\d{2}-\\d{2}\\b"));
    static const QRegularExpression time(QStringLiteral("\\b\\d{2}:\\d{2}:\\d{2}\\b"));
    text.replace(date, QStringLiteral("yyyy-mm-dd"));
    text.replace(time, QStringLiteral("hh:nn:ss"));
    return text;
}

inline QStringList withoutClock(const QStringList& lines) {
    QStringList result;
    for (const QString& line : lines) result.append(withoutClock(line));
    return result;
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Receives the file URLs that QDesktopServices::openUrl is asked to open while it lives.
class OpenedFiles : public QObject {
    Q_OBJECT

public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;

public slots:
    void open(const QUrl& url) { paths.append(url.toLocalFile()); }
};

}  // namespace quenda::test
