#include "server/database/sqldialect.h"

#include "platform/sql/sqlvalues.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>

#include "server/common/servererror.h"

namespace quenda::server {

QString SqlDialect::dateTimeText(TDateTime value) {
    return sqlDateTimeText(value);
}

bool SqlDialect::parseDateTimeText(const QString& text, TDateTime& out) {
    // "yyyy-MM-dd", optionally followed by " " or "T" and "HH:mm[:ss[.zzz…]]".
    const QString s = text.trimmed();
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-') return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const int year = s.mid(0, 4).toInt(&ok1), month = s.mid(5, 2).toInt(&ok2), day = s.mid(8, 2).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) return false;
    TDateTime date = 0;
    if (!tryEncodeDate(year, month, day, date)) return false;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (s.size() > 10) {
        if (s[10] != u' ' && s[10] != u'T') return false;
        const QString time = s.mid(11);
        const QStringList parts = time.split(u':');
        if (parts.size() < 2) return false;
        bool ok = false;
        hour = parts[0].toInt(&ok);
        if (!ok) return false;
        minute = parts[1].toInt(&ok);
        if (!ok) return false;
        if (parts.size() > 2) {
            QString sec = parts[2];
            // Cut any zone suffix a driver may add.
            const auto zone = sec.indexOf(QRegularExpression(QStringLiteral("[+Z-]")));
            if (zone >= 0) sec.truncate(zone);
            const auto dot = sec.indexOf(u'.');
            second = sec.left(dot < 0 ? sec.size() : dot).toInt(&ok);
            if (!ok) return false;
            if (dot >= 0) {
                const QString frac = (sec.mid(dot + 1) + QStringLiteral("000")).left(3);
                msec = frac.toInt(&ok);
                if (!ok) return false;
            }
        }
    }
    TDateTime time = 0;
    if (!tryEncodeTime(hour, minute, second, msec, time)) return false;
    out = date >= 0 ? date + time : date - time;
    return true;
}

QVariant SqlDialect::bindValue(const Variant& v) const {
    try {
        return sqlBindValue(v, kind_ == Kind::Sqlite);
    } catch (const ServerError&) {
        throw;
    } catch (const Exception& e) {
        throw ServerError::invalid(e.message());
    }
}

Variant SqlDialect::readValue(const QVariant& value, FieldType type) const {
    if (!value.isValid() || value.isNull()) return Variant::null();
    switch (type) {
    case FieldType::SmallInt: return Variant::fromInt16(static_cast<std::int16_t>(value.toInt()));
    case FieldType::Word: return Variant::fromUInt16(static_cast<std::uint16_t>(value.toUInt()));
    case FieldType::Integer:
    case FieldType::AutoInc: return Variant::fromInt32(static_cast<std::int32_t>(value.toLongLong()));
    case FieldType::LargeInt: return Variant::fromInt64(value.toLongLong());
    case FieldType::Float: return Variant(value.toDouble());
    case FieldType::Currency:
    case FieldType::BCD: return Variant(Currency::fromDouble(value.toDouble()));
    case FieldType::Boolean:
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            return Variant(s == u"t" || s == u"true" || s == u"1");
        }
        return Variant(value.toLongLong() != 0 || value.toBool());
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        TDateTime out = 0;
        if (value.typeId() == QMetaType::QDateTime) {
            // Wall-clock parts as stored, whatever zone the driver attached.
            const QDateTime dt = value.toDateTime();
            const QTime t = dt.time();
            out = fromQDate(dt.date());
            out += encodeTime(t.hour(), t.minute(), t.second(), t.msec());
        } else if (value.typeId() == QMetaType::QDate) {
            out = fromQDate(value.toDate());
        } else if (value.typeId() == QMetaType::QTime) {
            const QTime t = value.toTime();
            out = encodeTime(t.hour(), t.minute(), t.second(), t.msec());
        } else if (value.canConvert<double>() && value.typeId() != QMetaType::QString) {
            out = value.toDouble();
        } else if (!parseDateTimeText(value.toString(), out)) {
            throw ServerError::sql(QStringLiteral("Fecha no válida en la base de datos: %1").arg(value.toString()));
        }
        return Variant::fromDate(out);
    }
    case FieldType::Blob: return Variant::fromBinary(value.toByteArray());
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo: return Variant(value.toString());
    }
    return Variant(value.toString());
}

FieldType SqlDialect::inferFieldType(QMetaType driverType) const {
    switch (driverType.id()) {
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // SQLite reports every integer as 64-bit; its columns of our schema are 32-bit at most.
        return kind_ == Kind::Sqlite ? FieldType::Integer : FieldType::LargeInt;
    case QMetaType::Double:
    case QMetaType::Float: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Blob;
    default: return FieldType::String;
    }
}

void prepareOrThrow(QSqlQuery& query, const QString& sql, const QString& context) {
    if (!query.prepare(sql))
        throw ServerError::sql(QStringLiteral("%1: %2").arg(context, query.lastError().text()));
}

void execOrThrow(QSqlQuery& query, const QString& context) {
    if (!query.exec())
        throw ServerError::sql(QStringLiteral("%1: %2").arg(context, query.lastError().text()));
}

}  // namespace quenda::server
