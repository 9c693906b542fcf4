/*
 * Turns a packet of error messages into an XLSX sheet in two steps. Reading decodes the packet and
 * splits each message into its key parts and its text; a message of another shape is kept whole.
 * Writing then lays the rows out under the titles, in the same column order, and saves the file
 * when the workbook is closed.
 */
#include "screen/errorspreadsheet.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include "platform/core/errors.h"
#include "platform/data/datapacket.h"

namespace quenda {

QStringList ErrorSpreadsheet::headers() {
    return {QStringLiteral("Registro"),   QStringLiteral("Documento"), QStringLiteral("Empleado"),
            QStringLiteral("Concepto"),   QStringLiteral("Naturaleza"), QStringLiteral("Cuenta"),
            QStringLiteral("Centro de costo"), QStringLiteral("Mensaje")};
}

ErrorRow ErrorSpreadsheet::rowOf(const QString& message) {
    // "Registro 7 (a / b / c / d / e / f): text" gives 7, the key and the text. The key ends at
    // the first "): ", and the dot also matches line breaks, so a message of several lines is
    // captured to its end.
    static const QRegularExpression named(QStringLiteral("^Registro (\\d+) \\((.*?)\\): (.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    ErrorRow row;
    const QRegularExpressionMatch match = named.match(message);
    if (!match.hasMatch()) {
        row.message = message;
        return row;
    }
    const QStringList key = match.captured(2).split(QStringLiteral(" / "));
    // A part that itself contains " / " changes the count; the message is then kept whole rather
    // than spread over the wrong columns.
    if (key.size() != 6) {
        row.message = message;
        return row;
    }
    row.record = match.captured(1).toInt();
    row.document = key[0];
    row.employee = key[1];
    row.conceptCode = key[2];
    row.nature = key[3];
    row.account = key[4];
    row.costCentre = key[5];
    row.message = match.captured(3);
    return row;
}

std::vector<ErrorRow> ErrorSpreadsheet::rowsOf(const QString& errorListPacket) {
    std::vector<ErrorRow> rows;
    // Blank text means no errors and must not reach the decoder, which throws on a malformed
    // packet.
    if (errorListPacket.trimmed().isEmpty()) return rows;
    const DataPacket packet = decodeDataPacket(QStringView(errorListPacket));
    const int message = packet.fieldIndex(u"MSG_ERRO");
    if (message < 0) return rows;
    for (const PacketRow& r : packet.rows) rows.push_back(rowOf(r[message].isUnset() ? QString() : r[message].toString()));
    return rows;
}

void ErrorSpreadsheet::write(const std::vector<ErrorRow>& rows, const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    const auto fail = [&fileName] {
        return Exception(QStringLiteral("No se pudo escribir la lista de errores en %1").arg(fileName));
    };
    lxw_workbook* workbook = workbook_new(path.constData());
    if (!workbook) throw fail();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Errores");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    const QStringList titles = headers();
    for (int c = 0; c < titles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), bold);
    lxw_row_t r = 1;
    for (const ErrorRow& row : rows) {
        if (row.record > 0) worksheet_write_number(sheet, r, 0, row.record, nullptr);
        // This order must follow headers() from its second title on: texts[c] goes to column c +
        // 1, as column 0 holds the record number.
        const QString texts[] = {row.document, row.employee, row.conceptCode, row.nature,
                                 row.account,  row.costCentre, row.message};
        for (int c = 0; c < 7; ++c)
            if (!texts[c].isEmpty())
                worksheet_write_string(sheet, r, lxw_col_t(c + 1), texts[c].toUtf8().constData(), nullptr);
        ++r;
    }
    worksheet_set_column(sheet, 0, 0, 9, nullptr);
    worksheet_set_column(sheet, 1, 6, 14, nullptr);
    worksheet_set_column(sheet, 7, 7, 80, nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
    // r is the next free row: after three errors it is 4, so the filter covers rows 0 to 3. With
    // no errors there is nothing to filter.
    if (r > 1) worksheet_autofilter(sheet, 0, 0, r - 1, 7);
    // The library writes the file and releases the workbook here, so a path that cannot be written
    // may show up only at this call.
    if (workbook_close(workbook) != LXW_NO_ERROR) throw fail();
}

}  // namespace quenda
