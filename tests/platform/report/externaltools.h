#pragma once
// Runs the command-line tools that read our exports back (poppler's pdf tools, LibreOffice).

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace quenda::testing {

struct ToolResult {
    int exitCode = -1;
    QString output;
    QString errors;
};

inline ToolResult runTool(const QString& program, const QStringList& arguments,
                          int timeoutMs = 60000) {
    ToolResult result;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        result.errors = program + " is not installed (see scripts/setup)";
        return result;
    }
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.errors = program + " did not finish";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The value of "Key:" in pdfinfo's output.
inline QString pdfInfoValue(const QString& info, const QString& key) {
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                                  QRegularExpression::MultilineOption);
    return line.match(info).captured(1).trimmed();
}

inline QString pdfText(const QString& pdf, int page = 0, bool layout = false) {
    QStringList arguments;
    if (layout)
        arguments << "-layout";
    if (page > 0)
        arguments << "-f" << QString::number(page) << "-l" << QString::number(page);
    arguments << pdf << "-";
    return runTool("pdftotext", arguments).output;
}

// LibreOffice turns `file` into a PDF in `outDir`, with a profile of its own so that runs in
// parallel do not share one.
inline ToolResult convertWithLibreOffice(const QString& file, const QString& outDir) {
    QTemporaryDir profile;
    return runTool("libreoffice",
                   {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                    "--headless", "--convert-to", "pdf", "--outdir", outDir, file},
                   240000);
}

}  // namespace quenda::testing
