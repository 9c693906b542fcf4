// The progress poller in local mode (rows from RegistrarProceso, no server): what the gauge and
// labels show, the total taken from the row, and the colour steps.
#include <QLabel>

#include <gtest/gtest.h>

#include "platform/format/datetime.h"
#include "platform/widgets/gauge.h"
#include "process/testtimer.h"

namespace quenda {
namespace {

// Feeds progress rows straight to the shared poller, gEstTimer(), and reads back the widgets it
// updates. iniciar binds the fixture's gauge and labels to that poller, so it must run before
// registrar, which stands in for one poll. Because the poller is global, each test starts with
// iniciar to point it at its own widgets.
class PollerTest : public ::testing::Test {
protected:
    void iniciar(int registros) {
        EstInicializar(&gauge, registros, &info, &tiempo, &item, &subproceso, true);
        gEstTimer()->FDtHorInic = now();
    }
    void registrar(int hechos, int total = 0, const QString& descripcion = QString()) {
        gEstTimer()->RegistrarProceso(QStringLiteral("ADMIN"), QStringLiteral("QPyvorin"), 7, 1,
                                      1234, QStringLiteral(" ANA PEREZ "), hechos, QString(),
                                      descripcion, now(), total);
    }
    Gauge gauge;
    QLabel info, tiempo, item, subproceso;
};

TEST_F(PollerTest, StartShowsNothingDone) {
    iniciar(200);
    EXPECT_EQ(item.text(), QStringLiteral("0 de 200"));
    EXPECT_EQ(tiempo.text(), QStringLiteral("0D:0H:0M:0S"));
    EXPECT_EQ(subproceso.text(), QStringLiteral("Procesando..."));
    EXPECT_EQ(gauge.maxValue(), 200);
    EXPECT_EQ(gauge.progress(), 0);
    EXPECT_EQ(gauge.foreColor(), QColor(0, 255, 0));
    EXPECT_FALSE(gEstTimer()->Activo()) << "local mode never starts the timer";
}

TEST_F(PollerTest, ARowWithProgressMovesTheDisplay) {
    iniciar(200);
    registrar(0);
    EXPECT_EQ(item.text(), QStringLiteral("0 de 200")) << "no records done: nothing changes";
    EXPECT_EQ(info.text(), QString());

    // The row's total replaces the starting maximum, 200 becoming 250, and the padded name and
    // description are shown trimmed.
    registrar(50, 250, QStringLiteral(" Validando "));
    EXPECT_EQ(gauge.maxValue(), 250);
    EXPECT_EQ(gauge.progress(), 50);
    EXPECT_EQ(item.text(), QStringLiteral("50 de 250"));
    EXPECT_EQ(info.text(), QStringLiteral("1234 ANA PEREZ"));
    EXPECT_EQ(subproceso.text(), QStringLiteral("Validando"));

    registrar(400);
    EXPECT_EQ(gauge.progress(), gauge.maxValue()) << "more records than the maximum show full";
}

TEST_F(PollerTest, ColourTurnsRedOneStepPerPoll) {
    iniciar(100);  // a step of 5.1
    registrar(10);
    EXPECT_EQ(gauge.foreColor(), QColor(5, 255, 0));
    // Red grows with each poll even though progress stays at 10: ten polls of 5.1 give 51.
    for (int i = 0; i < 9; ++i) registrar(10);
    EXPECT_EQ(gauge.foreColor(), QColor(51, 255, 0));
    // 60 of 100 is past half, so red stays at 51 and green drops by one step: 255 - 5.1 = 249.9,
    // shown as 249.
    registrar(60);  // past half: green goes down
    EXPECT_EQ(gauge.foreColor(), QColor(51, 249, 0));
}

}  // namespace
}  // namespace quenda
