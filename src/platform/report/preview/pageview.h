#pragma once
// PageView: one prepared page at a zoom, on a grey surround, for the preview's scroll area.
// It paints from a report it does not own (the preview keeps it alive). With the hand tool a
// drag asks to scroll; with the zoom tool a click asks to zoom in (right button: out).
// GUI thread only.

#include <QRectF>
#include <QWidget>

namespace quenda {

class PreparedReport;

class PageView : public QWidget {
    Q_OBJECT
public:
    enum class Tool { Hand, Zoom };

    explicit PageView(QWidget* parent = nullptr);

    void setPage(const PreparedReport* report, int index);
    void setZoom(double zoom);  // 1.0: the page at its real size on this screen
    double zoom() const { return zoom_; }
    void setTool(Tool tool);
    Tool tool() const { return tool_; }
    // A rectangle of the page, in millimetres, drawn marked (a search result); null for none.
    void setHighlight(const QRectF& rectMm);

    // Pixels per millimetre at zoom 1.
    double pixelsPerMm() const;
    // The page's size in pixels at `zoom`, without the surround.
    QSizeF pagePixels(double zoom) const;
    static constexpr int kSurround = 12;

    QSize sizeHint() const override;

signals:
    void dragScrollRequested(const QPoint& delta);
    void zoomInRequested();
    void zoomOutRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const PreparedReport* report_ = nullptr;
    int index_ = -1;
    double zoom_ = 1.0;
    Tool tool_ = Tool::Hand;
    QRectF highlight_;
    QPoint dragOrigin_;
    bool dragging_ = false;
};

}  // namespace quenda
