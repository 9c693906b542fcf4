/*
 * Polls three labels of the form with a timer and shows their texts on stderr, which leaves stdout
 * to the result. A terminal gets one line redrawn in place; other output gets whole lines, at
 * least two seconds apart. Ticks need a running event loop between start() and stop().
 */
#include "progressprinter.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace quenda::batch {

ProgressPrinter::ProgressPrinter(QLabel* items, QLabel* elapsed, QLabel* employee, QObject* parent)
    : QObject(parent), items_(items), elapsed_(elapsed), employee_(employee), timer_(new QTimer(this)),
      terminal_(::isatty(STDERR_FILENO) == 1) {
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &ProgressPrinter::tick);
}

void ProgressPrinter::start() {
    lastItems_.clear();
    sinceLine_.invalidate();
    timer_->start();
}

void ProgressPrinter::stop() {
    timer_->stop();
    if (terminal_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

// Takes the first pair found: "12 de 340" gives {12, 340}, and a text without one gives {0, 0}.
std::pair<int, int> ProgressPrinter::parseItems(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s+de\\s+(\\d+)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return {0, 0};
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

QString ProgressPrinter::barLine(int done, int total, const QString& elapsed, const QString& employee, int width) {
    // The qint64 keeps done * 100 from overflowing, and the cap keeps the bar within its width: 45
    // of 120 gives 37 percent, 11 marks of 30.
    const int percent = total > 0 ? std::min(100, int(qint64(done) * 100 / total)) : 0;
    const int filled = width * percent / 100;
    return QStringLiteral("[%1%2] %3% %4 de %5  %6  %7")
        .arg(QString(filled, u'#'), QString(width - filled, u' '))
        .arg(percent, 3)
        .arg(done)
        .arg(total)
        .arg(elapsed, employee);
}

void ProgressPrinter::tick() {
    if (!items_) return;
    const auto [done, total] = parseItems(items_->text());
    const QString elapsed = elapsed_ ? elapsed_->text() : QString();
    const QString employee = employee_ ? employee_->text() : QString();
    if (terminal_) {
        const QString line = barLine(done, total, elapsed, employee.left(30), 30);
        std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
        std::fflush(stderr);
        drawn_ = true;
        return;
    }
    // A change skipped for being too early is not stored in lastItems_, so a later tick still
    // prints it.
    if (items_->text() == lastItems_ || (sinceLine_.isValid() && sinceLine_.elapsed() < 2000)) return;
    lastItems_ = items_->text();
    sinceLine_.start();
    std::fprintf(stderr, "Progreso: %d de %d registros, %s, último empleado: %s\n", done, total,
                 elapsed.toLocal8Bit().constData(), employee.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace quenda::batch
