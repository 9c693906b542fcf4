// Laying a banded report out on pages: headers and footers, numbering, odd rows, splitting a
// tall row, variables and the value handler, and the saved form of prepared pages.
#include <gtest/gtest.h>

#include <QBuffer>

#include "errorreportfixture.h"
#include "platform/format/formatsettings.h"
#include "platform/report/reporterror.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

using testing::ErrorReportFixture;

// Gathers the bands of one kind in page order. The pointers lead into report.pages, so the report
// must outlive the result and its pages must not change meanwhile.
std::vector<const PreparedBand*> bandsOf(const PreparedReport& report, BandKind kind) {
    std::vector<const PreparedBand*> out;
    for (const auto& page : report.pages)
        for (const auto& band : page.bands)
            if (band.kind == kind)
                out.push_back(&band);
    return out;
}

// The object is chosen by its position in the band, so the indexes in these tests depend on the
// order in which the fixture's band holds its objects.
QString textOf(const PreparedBand& band, int object) {
    return band.objects.at(object).plainText();
}

// Lays the fixture's report out once per test, with date and time patterns that the expected
// header texts spell out. The tests examine the prepared bands directly and need no export.
class ReportLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormatSettings settings;
        // In these patterns "mm" is the month and "nn" the minutes, giving "15/03/2024" and
        // "14:05:09" in the header.
        settings.shortDateFormat = "dd/mm/yyyy";
        settings.longTimeFormat = "hh:nn:ss";
        // Has to come before prepare(), since the date and time are turned into text while the
        // pages are laid out.
        formats_ = std::make_unique<ScopedFormatSettings>(settings);
        prepared_ = fixture_.report.prepare();
    }

    // A pointer lets the settings be filled in first and then stay in force until the test ends,
    // unlike a local variable of SetUp().
    std::unique_ptr<ScopedFormatSettings> formats_;
    ErrorReportFixture fixture_;
    PreparedReport prepared_;
};

TEST_F(ReportLayoutTest, EveryPageHasItsHeaderAndFooterAndNothingCrossesTheFooter) {
    // Three pages give at least one that is neither first nor last, where the rows' header has to
    // reprint.
    ASSERT_GE(prepared_.pageCount(), 3);
    // Letter height less the 10 mm bottom margin, which is 269.4 mm.
    const double pageBottom = 279.4 - 10;
    for (int p = 0; p < prepared_.pageCount(); ++p) {
        const auto& bands = prepared_.pages[p].bands;
        ASSERT_GE(bands.size(), 3u);
        EXPECT_EQ(bands.front().kind, BandKind::PageHeader);
        EXPECT_DOUBLE_EQ(bands.front().rectMm.top(), 10);
        EXPECT_EQ(textOf(bands.front(), 1), "ACME Nómina S.A.");
        EXPECT_EQ(textOf(bands.front(), 2), "NIT: 900123456");
        EXPECT_EQ(textOf(bands.front(), 3), "Reporte Errores");  // a title of one blank
        EXPECT_EQ(textOf(bands.front(), 5), QStringLiteral("Página: %1").arg(p + 1));
        EXPECT_EQ(textOf(bands.front(), 6), "Fecha: 15/03/2024");
        EXPECT_EQ(textOf(bands.front(), 7), "Hora: 14:05:09");
        EXPECT_FALSE(bands.front().objects.front().picture.isNull());

        const auto& footer = bands.back();
        EXPECT_EQ(footer.kind, BandKind::PageFooter);
        EXPECT_NEAR(footer.rectMm.bottom(), pageBottom, 1e-9);
        EXPECT_EQ(textOf(footer, 0), "Usuario: JPEREZ");
        EXPECT_EQ(textOf(footer, 3), "Quenda: QPyvorin");
        for (const auto& band : bands) {
            // The footer is told apart by its address, as it would otherwise be compared with its
            // own top. The other bands may pass that top by 0.01 mm at most, to allow for
            // rounding.
            if (&band != &footer) {
                EXPECT_LE(band.rectMm.bottom(), footer.rectMm.top() + 0.01) << "page " << p + 1;
            }
        }
        // The rows' header reprints under the page header while the rows run.
        EXPECT_EQ(bands[1].kind, BandKind::Header) << "page " << p + 1;
    }
}

TEST_F(ReportLayoutTest, RowsAreNumberedPerBandAndOddRowsAreGrey) {
    std::vector<int> lines;
    std::vector<QString> sources;
    for (const auto* band : bandsOf(prepared_, BandKind::MasterData)) {
        // A continuation carries the same line number as the row's first part, and its number cell
        // is empty, so counting it would break both checks below.
        if (band->continuation)
            continue;
        lines.push_back(band->line);
        EXPECT_EQ(textOf(*band, 0), QString::number(band->line));
        // An invalid QColor stands for no background, which is what even rows must have.
        EXPECT_EQ(band->background, band->line % 2 ? testing::kOddRowGrey : QColor());
    }
    // The two data bands each count from 1, so the list runs from 1 to kClientErrors and then
    // starts again at 1 for the server rows.
    ASSERT_EQ(lines.size(), size_t(testing::kClientErrors + testing::kServerRows));
    for (int i = 0; i < testing::kClientErrors; ++i) EXPECT_EQ(lines[i], i + 1);
    for (int i = 0; i < testing::kServerRows; ++i)
        EXPECT_EQ(lines[testing::kClientErrors + i], i + 1);
    const auto* firstRow = bandsOf(prepared_, BandKind::MasterData).front();
    // The markup keeps its tags, where plainText() would drop them; the two blanks after the code
    // belong to the text.
    EXPECT_EQ(firstRow->objects[1].markup, "<b>1001:</b>  Error de validación del registro 1");
}

TEST_F(ReportLayoutTest, ATallRowSplitsBetweenPagesLosingNoLine) {
    std::vector<const PreparedBand*> parts;
    // Every part of the split row keeps the whole markup, so searching for the first word finds
    // the continuations too. What one part really prints comes from shownText().
    for (const auto* band : bandsOf(prepared_, BandKind::MasterData))
        if (band->line == testing::kLongRow && band->objects[1].markup.contains(u"m001"))
            parts.push_back(band);
    ASSERT_GE(parts.size(), 2u);
    // "continued" says that the row goes on after this part and "continuation" that it began
    // before it. The first part has only the former and the last only the latter.
    EXPECT_TRUE(parts.front()->continued);
    EXPECT_FALSE(parts.front()->continuation);
    EXPECT_TRUE(parts.back()->continuation);
    EXPECT_FALSE(parts.back()->continued);

    QStringList shown;
    int nextLine = 0;
    for (const auto* part : parts) {
        const auto& memo = part->objects[1];
        // Each part must begin where the one before stopped: after a part with firstLine 0 and
        // lineCount 40, the next has to start at 40. A gap or an overlap fails here.
        EXPECT_EQ(memo.firstLine, nextLine);
        nextLine = memo.firstLine + memo.lineCount;
        shown << memo.shownText();
        // The number cell goes on framed, and empty, with the rest of the row.
        EXPECT_EQ(part->objects[0].rectMm.height(), part->rectMm.height());
        EXPECT_EQ(textOf(*part, 0), part == parts.front() ? "25" : "");
        EXPECT_EQ(part->background, testing::kOddRowGrey);
        EXPECT_GT(part->rowHeightMm, 240);  // the whole row, more than a page holds
    }
    // The code is followed by two blanks, which would give an empty word if empty parts were not
    // skipped.
    const QStringList words = shown.join(u' ').split(u' ', Qt::SkipEmptyParts);
    // The code takes index 0, so words[i] lines up with memoWord(i) counted from 1. The size is
    // asserted because the loop below indexes up to kLongRowWords.
    ASSERT_EQ(words.size(), testing::kLongRowWords + 1);  // and the code
    EXPECT_EQ(words.front(), "1025:");
    for (int i = 1; i <= testing::kLongRowWords; ++i) ASSERT_EQ(words[i], testing::memoWord(i));
}

TEST_F(ReportLayoutTest, SavedPagesLoadAndPaintTheSame) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    prepared_.save(buffer);
    // Saving leaves the buffer at its end, so without going back to the start load() would find
    // nothing to read.
    buffer.seek(0);
    const auto loaded = PreparedReport::load(buffer);
    ASSERT_EQ(loaded.pageCount(), prepared_.pageCount());
    EXPECT_EQ(loaded.name, "RptErrores");
    EXPECT_EQ(loaded.pageText(1), prepared_.pageText(1));
    // QImage compares the pixels, so this covers fonts, frames and pictures that the text
    // comparison cannot see.
    EXPECT_EQ(loaded.renderPageImage(0, 60), prepared_.renderPageImage(0, 60));

    QBuffer garbage;
    // Set before opening, because QBuffer ignores setData() while it is open.
    garbage.setData("not a report at all");
    garbage.open(QIODevice::ReadOnly);
    EXPECT_THROW(PreparedReport::load(garbage), ReportError);
}

// A one-band report over `rows` printing `text`.
struct SmallReport {
    // The report is given the address of these rows, so they are declared before it and destroyed
    // after it. A copy of this struct would still point at the original's rows.
    MemoryReportSource rows{{"NOMBRE"}};
    Report report;
    ReportText* text = nullptr;
    explicit SmallReport(const QString& template_) {
        rows.appendRow({Variant("uno")});
        report.setDataSource("Filas", &rows);
        auto& band = report.addBand(BandKind::MasterData, 5);
        band.dataSource = "Filas";
        text = &band.addText({0, 0, 100, 5}, template_);
    }
    // Prepares the report again on each call, so a handler or format set after construction takes
    // effect. The text is the markup with its expressions already filled in.
    QString firstRowText() { return report.prepare().pages.at(0).bands.at(0).objects.at(0).markup; }
};

TEST(ReportVariablesTest, HandlerAnswersThenDeclaredValueElseError) {
    // One template covers the four outcomes: answered by the handler, taken from the declared
    // value, declared without a value and so blank, and a field found although its case differs.
    SmallReport small("[gstcodusua]|[CanRegRecha]|[gStDateFormat]|[filas.\"nombre\"]");
    QStringList asked;
    small.report.declareVariable(" Report", "CanRegRecha", Variant("0"));
    small.report.declareVariable(" Globales", "gStDateFormat");
    small.report.declareVariable(" Globales", "gStCodUsua");
    // Leaving the value untouched means no answer, and the declared value is then used. The
    // handler does the upper-casing itself because names reach it as written.
    small.report.setValueHandler([&](const QString& name, Variant& value) {
        asked << name;
        if (name.toUpper() == u"GSTCODUSUA")
            value = Variant("ADMIN");
    });
    EXPECT_EQ(small.firstRowText(), "ADMIN|0||uno");
    // The handler hears the name as the text writes it.
    EXPECT_EQ(asked, QStringList({"gstcodusua", "CanRegRecha", "gStDateFormat"}));
}

TEST(ReportVariablesTest, UnknownNamesAreDesignErrors) {
    // The cases are a variable that is neither declared nor answered, a data source that was never
    // registered, and an unknown field in a registered one.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[gStNoExiste]", "La variable \"gStNoExiste\" no está declarada en el reporte."},
        {"[Otro.\"NOMBRE\"]", "El reporte no tiene el conjunto de datos \"Otro\"."},
        {"[Filas.\"APELLIDO\"]", "El conjunto de datos \"Filas\" no tiene el campo \"APELLIDO\"."},
    };
    for (const auto& c : cases) {
        SmallReport small(c.text);
        try {
            small.report.prepare();
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << c.text;
        } catch (const ReportError& error) {
            EXPECT_EQ(error.message(), QString(c.message));
        }
    }
}

TEST(ReportVariablesTest, HandlerMayAnswerUndeclaredNamesAndFormatsApply) {
    SmallReport small("[Total] [Dia]");
    // The number becomes "1,234.50", while the same format leaves the text "lunes" as it is.
    small.text->displayFormat = "#,##0.00";
    small.report.setValueHandler([](const QString& name, Variant& value) {
        value = name == u"Total" ? Variant(1234.5) : Variant("lunes");
    });
    // The separators are applied during prepare(), so the settings must be in force before
    // firstRowText() is called.
    ScopedFormatSettings formats(FormatSettings{});
    EXPECT_EQ(small.firstRowText(), "1,234.50 lunes");
}

}  // namespace
}  // namespace quenda
