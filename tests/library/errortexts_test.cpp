// The texts the error log writes: code texts and the driver markers a message loses.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include "library/errortexts.h"

namespace quenda {
namespace {

TEST(ErrorTextsTest, CodeTextsAreWholeNumbersOrTheCodeAsWritten) {
    // Numeric codes are rounded to whole numbers, with the half in 2.5 going up to 3. An unset
    // Variant gives "0" but a null gives an empty text, so the two must not be merged.
    const struct {
        Variant code;
        const char* text;
    } cases[] = {
        {Variant("00123"), "123"}, {Variant(12.6), "13"},   {Variant("A12"), "A12"},
        {Variant(), "0"},          {Variant::null(), ""},   {Variant::fromInt16(-7), "-7"},
        {Variant(2.5), "3"},       {Variant(" 42 "), "42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextoCodigoError(c.code), QString::fromUtf8(c.text))
            << c.code.describe().toStdString();
    EXPECT_EQ(TextoErrorConCodigo(Variant("00123"), "Sin cuenta"), "<b>123:</b>  Sin cuenta");
}

TEST(ErrorTextsTest, DriverMarkersGoInAnyCaseAndOtherBracketsStay) {
    // A marker must match its whole bracket: "[ODBC]" goes but "[ODBC Driver]" stays. The prefix
    // "dbo." is dropped at the start as well as inside a text, and blanks next to a removed marker
    // remain, as in "falla ".
    const struct {
        const char* message;
        const char* cleaned;
    } cases[] = {
        {"[Microsoft][ODBC Driver][SQL SERVER]Violation in dbo.GN_DLOGE",
         "[ODBC Driver]Violation in GN_DLOGE"},
        {"[phys][ODBC][FireDAC]falla [odbc]", "falla "},
        {"[SQL Server Native Client 10.0][SQL Server Native Client 11.0][SQL Server Native Client "
         "12.0]x",
         "x"},
        {"DBO.tabla y dbo.otra", "tabla y otra"},
        {"[Oracle] sin marcas", "[Oracle] sin marcas"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LimpiarMensajeDriver(QString::fromUtf8(c.message)), QString::fromUtf8(c.cleaned));
}

}  // namespace
}  // namespace quenda
