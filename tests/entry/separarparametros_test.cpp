// The split of the host parameter string into entries and the extra filter condition.
#include <gtest/gtest.h>

#include "entry/separarparametros.h"

namespace {

// condicion is what must be left in the input string after the split, empty when no condition was
// found.
struct Caso {
    const char* texto;
    QStringList entradas;
    const char* condicion;
};

class SepararParametrosTest : public ::testing::TestWithParam<Caso> {};

TEST_P(SepararParametrosTest, GivesEntriesAndCondition) {
    const Caso& caso = GetParam();
    QString texto = QString::fromUtf8(caso.texto);
    // SepararParametros rewrites its argument: texto holds the whole input before the call and
    // just the condition after it.
    const QStringList entradas = quenda::SepararParametros(texto);
    EXPECT_EQ(entradas, caso.entradas) << caso.texto << " -> " << entradas.join(u'|').toStdString();
    EXPECT_EQ(texto, QString::fromUtf8(caso.condicion)) << caso.texto;
}

// The first condition wins and a later one is dropped from both results: "AND A = 1" "AND B = 2" C
// gives entry C and condition AND A = 1. Unquoted, AND X = 1 splits at the spaces, so the
// condition is the bare AND.
INSTANTIATE_TEST_SUITE_P(
    Casos, SepararParametrosTest,
    ::testing::Values(
        Caso{"5 ABC \"AND COD_EMPR = 5\" X", {"5", "ABC", "X"}, "AND COD_EMPR = 5"},
        Caso{"\"  dos palabras  \" B", {"dos palabras", "B"}, ""},
        Caso{"A \"\" B", {"A", "", "B"}, ""},
        Caso{"A    B", {"A", "B"}, ""},
        Caso{" A B", {"", "A", "B"}, ""},
        Caso{"\"and x = 1\" ANDES", {}, "and x = 1"},
        Caso{"\"AND A = 1\" \"AND B = 2\" C", {"C"}, "AND A = 1"},
        Caso{"AND X = 1", {"X", "=", "1"}, "AND"},
        Caso{"A \"sin cierre", {"A", "", "sin", "cierre"}, ""},
        Caso{"solo", {"solo"}, ""}));

}  // namespace
