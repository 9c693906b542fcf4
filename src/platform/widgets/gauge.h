#pragma once
// Gauge: the class library's sample gauge. A horizontal bar filled in proportion to the progress
// between the minimum and the maximum, with the percentage written across it. The progress is kept
// between the minimum and the maximum whatever is assigned, so a bar fed more records than its
// maximum shows full and reports progress() == maxValue(). A widget: user-interface thread only.

#include <QColor>
#include <QWidget>

namespace quenda {

class Gauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor foreColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(bool showText READ showText WRITE setShowText)

public:
    explicit Gauge(QWidget* parent = nullptr);

    int minValue() const { return minValue_; }
    // A minimum above the maximum lifts the maximum with it; the progress follows into range.
    void setMinValue(int value);
    int maxValue() const { return maxValue_; }
    // A maximum below the minimum lowers the minimum with it; the progress follows into range.
    void setMaxValue(int value);
    int progress() const { return progress_; }
    void setProgress(int value);  // clamped to [minValue, maxValue]
    void addProgress(int delta) { setProgress(progress_ + delta); }
    // Whole percent of the range done; 0 for an empty range (minimum equal to maximum).
    int percentDone() const;

    QColor foreColor() const { return foreColor_; }
    void setForeColor(const QColor& color);
    QColor backColor() const { return backColor_; }
    void setBackColor(const QColor& color);
    bool showText() const { return showText_; }
    void setShowText(bool show);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void progressChanged(int progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
    bool showText_ = true;
};

}  // namespace quenda
