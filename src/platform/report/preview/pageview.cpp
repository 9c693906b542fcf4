/*
 * Shows one page of a borrowed report as a widget whose own size follows the page and the zoom.
 * Setters store state, resize where needed and schedule a repaint; paintEvent() maps millimetres
 * to pixels and leaves the drawing to renderPage(). Mouse input changes neither scroll position
 * nor zoom here, but goes out as signals.
 */
#include "platform/report/preview/pageview.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/report/preparedreport.h"

namespace quenda {

PageView::PageView(QWidget* parent) : QWidget(parent) {
    setObjectName("pageView");
    // Qt skips clearing the background, so paintEvent() must fill the whole widget, as its first
    // fillRect() does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
}

void PageView::setPage(const PreparedReport* report, int index) {
    report_ = report;
    index_ = index;
    highlight_ = QRectF();
    resize(sizeHint());
    update();
}

void PageView::setZoom(double zoom) {
    zoom_ = zoom;
    resize(sizeHint());
    update();
}

void PageView::setTool(Tool tool) {
    tool_ = tool;
    setCursor(tool_ == Tool::Hand ? Qt::OpenHandCursor : Qt::CrossCursor);
}

void PageView::setHighlight(const QRectF& rectMm) {
    highlight_ = rectMm;
    update();
}

double PageView::pixelsPerMm() const {
    return logicalDpiX() / 25.4;
}

QSizeF PageView::pagePixels(double zoom) const {
    // A missing report or an index out of range gives an empty size, which paintEvent() relies on
    // before it touches pages[index_].
    if (!report_ || index_ < 0 || index_ >= report_->pageCount())
        return {};
    return report_->pages[index_].sizeMm * pixelsPerMm() * zoom;
}

QSize PageView::sizeHint() const {
    const QSizeF page = pagePixels(zoom_);
    return QSize(qCeil(page.width()) + 2 * kSurround, qCeil(page.height()) + 2 * kSurround);
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    const QSizeF page = pagePixels(zoom_);
    if (page.isEmpty())
        return;
    const QRectF paper(QPointF(kSurround, kSurround), page);
    painter.fillRect(paper.translated(3, 3), QColor(64, 64, 64));
    painter.fillRect(paper, Qt::white);
    painter.save();
    // Translating before scaling keeps the surround in pixels; from the scale on, clip, page and
    // highlight are all in millimetres.
    painter.translate(paper.topLeft());
    const double scale = pixelsPerMm() * zoom_;
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(QPointF(0, 0), report_->pages[index_].sizeMm));
    report_->renderPage(painter, index_);
    if (!highlight_.isNull())
        painter.fillRect(highlight_, QColor(255, 230, 0, 90));
    painter.restore();
}

void PageView::mousePressEvent(QMouseEvent* event) {
    if (tool_ == Tool::Zoom) {
        if (event->button() == Qt::LeftButton)
            emit zoomInRequested();
        else if (event->button() == Qt::RightButton)
            emit zoomOutRequested();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragOrigin_ = event->globalPosition().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Origin minus position makes the page follow the hand: moving 10 pixels right asks for -10.
    // Global coordinates are needed because scrolling moves this widget under the cursor.
    emit dragScrollRequested(dragOrigin_ - now);
    dragOrigin_ = now;
}

void PageView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    setCursor(tool_ == Tool::Hand ? Qt::OpenHandCursor : Qt::CrossCursor);
}

}  // namespace quenda
