#pragma once
// ProgressPrinter: the progress of a run on standard error, read from the form's progress
// display (records done of total, elapsed time, last employee) twice a second. On a terminal it
// redraws one bar line; otherwise it writes a plain line whenever the count moves, at most one
// every two seconds. Threading: the user-interface thread; the timer runs while the run waits
// in the event loop.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QTimer;

namespace quenda::batch {

class ProgressPrinter : public QObject {
    Q_OBJECT

public:
    ProgressPrinter(QLabel* items, QLabel* elapsed, QLabel* employee, QObject* parent = nullptr);

    void start();
    // Clears the bar line on a terminal.
    void stop();

    // "120 de 500" → (120, 500); (0, 0) when the text says nothing.
    static std::pair<int, int> parseItems(const QString& text);
    static QString barLine(int done, int total, const QString& elapsed, const QString& employee, int width);

private:
    void tick();

    QPointer<QLabel> items_, elapsed_, employee_;
    QTimer* timer_;  // child
    bool terminal_;
    QString lastItems_;
    QElapsedTimer sinceLine_;
    bool drawn_ = false;
};

}  // namespace quenda::batch
