/*
 * Draws a horizontal progress bar from two bounds, a progress value and two colours. The bound
 * setters settle both limits first and then pass the stored progress through setProgress, the one
 * place that clamps it and signals a change. percentDone and paintEvent scale the same three
 * numbers, one to 100 and the other to the width in pixels.
 */
#include "platform/widgets/gauge.h"

#include <QPainter>

#include <algorithm>

namespace quenda {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent has to cover every pixel: the fill takes
    // the inside, the frame the outer edge.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setMinValue(int value) {
    minValue_ = value;
    maxValue_ = std::max(maxValue_, value);
    setProgress(progress_);
    update();
}

void Gauge::setMaxValue(int value) {
    maxValue_ = value;
    minValue_ = std::min(minValue_, value);
    setProgress(progress_);
    update();
}

void Gauge::setProgress(int value) {
    const int clamped = std::clamp(value, minValue_, maxValue_);
    if (clamped == progress_)
        return;
    progress_ = clamped;
    update();
    emit progressChanged(progress_);
}

int Gauge::percentDone() const {
    const qint64 range = qint64(maxValue_) - minValue_;
    if (range <= 0)
        return 0;
    // Rounds down: 2 of 3 gives 66. The 64-bit product cannot overflow as an int would.
    return int((qint64(progress_) - minValue_) * 100 / range);
}

void Gauge::setForeColor(const QColor& color) {
    foreColor_ = color;
    update();
}

void Gauge::setBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

void Gauge::setShowText(bool show) {
    showText_ = show;
    update();
}

QSize Gauge::sizeHint() const {
    return {200, fontMetrics().height() + 8};
}

QSize Gauge::minimumSizeHint() const {
    return {40, fontMetrics().height() + 4};
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inside, backColor_);

    const qint64 range = qint64(maxValue_) - minValue_;
    const int filled =
        range <= 0 ? 0 : int((qint64(progress_) - minValue_) * inside.width() / range);
    const QRect bar(inside.left(), inside.top(), filled, inside.height());
    painter.fillRect(bar, foreColor_);

    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);

    if (!showText_)
        return;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inside, Qt::AlignCenter, QStringLiteral("%1%").arg(percentDone()));
}

}  // namespace quenda
