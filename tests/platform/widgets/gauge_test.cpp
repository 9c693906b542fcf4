/*
 * Checks how a Gauge keeps its progress within its range and paints the matching share. Each test
 * drives fresh gauges through their setters and reads back values, signals or a grabbed image. The
 * fixture makes sure that the QApplication which widgets need exists before the first one is
 * built.
 */
#include "platform/widgets/gauge.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quenda {
namespace {

class GaugeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv, so both must live as long as the
        // application object.
        static int argc = 1;
        static char name[] = "platform_widgets_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            app_ = new QApplication(argc, argv);
    }
    static inline QApplication* app_ = nullptr;
};

struct ProgressCase {
    int min, max, assigned, expectedProgress, expectedPercent;
};

TEST_F(GaugeTest, ProgressStaysInsideTheRange) {
    const ProgressCase cases[] = {
        {0, 200, 50, 50, 25}, {0, 200, 250, 200, 100},  // more records than the bar holds: full,
                                                        // not beyond
        {0, 200, -5, 0, 0},   {10, 20, 15, 15, 50},    {0, 0, 7, 0, 0},  // an empty range shows 0 %
    };
    for (const auto& c : cases) {
        Gauge gauge;
        // The maximum goes first, because a minimum above the current maximum would drag the
        // maximum along.
        gauge.setMaxValue(c.max);
        gauge.setMinValue(c.min);
        gauge.setProgress(c.assigned);
        EXPECT_EQ(gauge.progress(), c.expectedProgress)
            << c.assigned << " in " << c.min << ".." << c.max;
        EXPECT_EQ(gauge.percentDone(), c.expectedPercent) << c.assigned;
    }
}

TEST_F(GaugeTest, NarrowingTheRangePullsTheProgressIn) {
    Gauge gauge;
    gauge.setMaxValue(100);
    gauge.setProgress(80);
    // Attached after the progress was set to 80, so it counts only what the narrowing emits.
    QSignalSpy spy(&gauge, &Gauge::progressChanged);
    gauge.setMaxValue(50);
    EXPECT_EQ(gauge.progress(), 50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 50);

    gauge.setMinValue(70);  // above the maximum: the maximum follows
    EXPECT_EQ(gauge.maxValue(), 70);
    EXPECT_EQ(gauge.progress(), 70);
}

TEST_F(GaugeTest, PaintsTheFilledShareInTheForeColour) {
    Gauge gauge;
    gauge.setShowText(false);
    gauge.resize(102, 20);  // 100 pixels inside the frame
    gauge.setMaxValue(4);
    gauge.setProgress(1);
    gauge.setForeColor(QColor(255, 0, 0));
    gauge.setBackColor(Qt::white);
    const QImage image = gauge.grab().toImage();
    // One of four fills 25 of the 100 inner pixels, so x = 10 lies in the filled part and x = 60
    // beyond it.
    EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(60, 10), QColor(Qt::white));
}

}  // namespace
}  // namespace quenda
