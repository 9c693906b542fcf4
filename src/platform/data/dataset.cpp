/*
 * Holds rows in memory behind a cursor, with filtering, ordering, searching and buffered editing.
 * The rows live in store_; view_ is the list of record handles that pass the filter, in display
 * order, and pos_ is the cursor's index in it. openFrom runs every kind of opening: it loads rows,
 * binds fields to columns, computes calculated values, compiles the index and filter, then builds
 * view_. Edits go to buffer_ and reach store_ only in Post. Navigation, Locate and changes of
 * filter or order first end a pending edit through CheckBrowseMode. Attached data sources hear of
 * changes through notify.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <QFile>
#include <QSaveFile>

#include "platform/data/datasource.h"
#include "platform/data/messagetext.h"

namespace quenda {

namespace {

// Selects where openFrom gets its rows. FromPacket requires pendingPacket_ to be filled first, as
// openWithPacket does.
enum OpenSource { FromSubclass, FromPacket, FromDefinitions };

// The value is static so that fieldValue can return a reference to it when there is no cell to
// refer to.
const Variant& nullValue() {
    static const Variant value = Variant::null();
    return value;
}

// Parts are trimmed and empty ones dropped, so "A; B;;" gives A and B, and a blank text gives an
// empty list.
QStringList splitNames(const QString& names) {
    QStringList result;
    for (const QString& part : names.split(u';')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            result.append(name);
    }
    return result;
}

// Three-way order for index columns. Nulls come before all values and equal each other; values
// with no defined order between them give 0, so the next index column decides.
int compareForIndex(const Variant& a, const Variant& b) {
    const bool aNull = a.isUnset(), bNull = b.isUnset();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    if (a.isString() && b.isString()) {
        const int c = a.stringRef().compare(b.stringRef());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const std::partial_ordering order = a <=> b;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Drops only trailing spaces; leading and inner ones still count in a comparison.
QStringView rightTrimmed(QStringView s) {
    while (!s.isEmpty() && s.back() == u' ')
        s.chop(1);
    return s;
}

// One search condition: the column in the row, the field type that decides how to compare, and the
// value as prepareKeys converted it, or unset to look for a null cell.
struct LocateKey {
    int column;
    FieldType type;
    Variant value;
};

// A null key matches only a null cell, and a null cell matches only a null key. The options affect
// text alone: with both set, key "ma" matches "Martes".
bool matchesKey(const Variant& cell, const LocateKey& key, LocateOptions options) {
    if (key.value.isUnset())
        return cell.isUnset();
    if (cell.isUnset())
        return false;
    if (isTextType(key.type) && cell.isString()) {
        QStringView x = cell.stringRef();
        QStringView y = key.value.stringRef();
        // Fixed-width text may carry padding, so both sides lose trailing spaces: a cell "AB   "
        // matches the key "AB".
        if (key.type == FieldType::FixedChar) {
            x = rightTrimmed(x);
            y = rightTrimmed(y);
        }
        const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive)
                                           ? Qt::CaseInsensitive
                                           : Qt::CaseSensitive;
        if (options.testFlag(LocateOption::PartialKey))
            return x.startsWith(y, cs);
        return x.compare(y, cs) == 0;
    }
    return cell == key.value;
}

}  // namespace

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet() {
    // A source can be destroyed before its data set; its QPointer is then null and is skipped.
    for (const QPointer<DataSource>& source : std::as_const(sources_)) {
        if (source)
            source->dataSetDestroyed();
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

QString DataSet::nameForMessages() const {
    return objectName().isEmpty() ? QStringLiteral("(sin nombre)") : objectName();
}

// Always throws, so functions that must return a value, such as FieldByName, can end with this
// call.
void DataSet::fail(const QString& message) const {
    throw Exception(message);
}

void DataSet::checkActive() const {
    if (!Active())
        fail(QStringLiteral("No se puede realizar esta operación con el conjunto de datos %1 cerrado.")
                 .arg(nameForMessages()));
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void DataSet::doOpen() {
    fail(QStringLiteral("Falta el proveedor de datos o el paquete de datos de %1.").arg(nameForMessages()));
}

void DataSet::Open() {
    openFrom(FromSubclass);
}

// Opens in a fixed order, since each step needs the one before: fields bind to the loaded
// definitions, calculated values need bound columns, and the filter and sort may read calculated
// values. Does nothing when already active, so callers that replace the data close first.
void DataSet::openFrom(int source) {
    if (Active())
        return;
    run(BeforeOpen);
    try {
        if (source == FromPacket) {
            // The packet is moved out and pendingPacket_ emptied before loading, so the data set
            // does not hold on to a used packet.
            DataPacket packet = std::move(*pendingPacket_);
            pendingPacket_.reset();
            loadPacket(std::move(packet));
        } else if (source == FromDefinitions) {
            loadEmpty();
        } else {
            doOpen();
        }
        bindFields();
        if (hasCalculatedFields()) {
            // Every stored record is calculated here, including those the filter will hide,
            // because the filter itself may test a calculated column.
            for (int handle : store_.order())
                calculateFields(store_.valuesOf(handle));
        }
        compileIndex();
        if (filtered_)
            compileFilter();
        state_ = DataSetState::Browse;
        rebuildView(-1);
    } catch (...) {
        // Puts the data set back to closed after a failure in any opening step. state_ is set
        // directly because the sources have not yet been told of the opening; the exception then
        // goes on to the caller.
        pendingPacket_.reset();
        state_ = DataSetState::Inactive;
        view_.clear();
        store_.reset(0, 0);
        packetProperties_.clear();
        unbindFields();
        throw;
    }
    pos_ = 0;
    bof_ = true;
    eof_ = view_.empty();
    notify(DataEvent::UpdateState);
    notify(DataEvent::LayoutChange);
    run(AfterOpen);
    if (!view_.empty())
        run(AfterScroll);
}

// Store rows are wider than the packet's: data columns come first, then one column for each
// persistent field that is not a data field. With 5 definitions and 2 such fields the widths are 5
// and 7, and bindFields later hands out columns 5 and 6.
void DataSet::loadPacket(DataPacket&& packet) {
    int calculated = 0;
    for (const auto& field : ownedFields_)
        calculated += field->persistent_ && field->kind_ != FieldKind::Data;
    fieldDefs_ = quenda::FieldDefs(packet.fields);
    packetProperties_ = packet.properties;
    store_.reset(fieldDefs_.Count(), fieldDefs_.Count() + calculated);
    store_.load(std::move(packet));
}

// Prepares an open data set without rows. Existing definitions win; only when there are none are
// they built from the persistent data fields, and having neither is an error.
void DataSet::loadEmpty() {
    if (fieldDefs_.IsEmpty()) {
        for (const auto& field : ownedFields_) {
            if (field->persistent_ && field->kind_ == FieldKind::Data)
                fieldDefs_.Add(field->name_, field->type_, field->size_, field->required_);
        }
    }
    if (fieldDefs_.IsEmpty())
        fail(QStringLiteral("El conjunto de datos %1 no tiene definición de campos.").arg(nameForMessages()));
    int calculated = 0;
    for (const auto& field : ownedFields_)
        calculated += field->persistent_ && field->kind_ != FieldKind::Data;
    packetProperties_.clear();
    store_.reset(fieldDefs_.Count(), fieldDefs_.Count() + calculated);
}

// Close must come first, because openFrom returns at once on an active data set and would leave
// the packet unused.
void DataSet::openWithPacket(DataPacket&& packet) {
    Close();
    pendingPacket_ = std::move(packet);
    openFrom(FromPacket);
}

// Gives the data with its change log and packet properties, so it can be loaded again with pending
// changes; a closed data set gives an empty packet.
DataPacket DataSet::dataPacket() const {
    if (!Active())
        return DataPacket();
    DataPacket packet = store_.packet(dataDefinitions(), RecordStore::Content::WithChangeLog);
    packet.properties = packetProperties_;
    updateChangeLog(packet);
    return packet;
}

// Gives only the changes, the form that a provider's ApplyUpdates takes, and not the full set of
// rows.
DataPacket DataSet::deltaPacket() const {
    if (!Active())
        return DataPacket();
    return store_.packet(dataDefinitions(), RecordStore::Content::Delta);
}

QString DataSet::xmlData() const {
    if (!Active())
        return QString();
    return QString::fromUtf8(
        store_.xml(dataDefinitions(), RecordStore::Content::WithChangeLog, packetProperties_));
}

// An empty text just closes the data set. Closing precedes decoding, so text that cannot be
// decoded leaves the data set closed, not with its former rows.
void DataSet::setXmlData(const QString& xml) {
    Close();
    if (xml.isEmpty())
        return;
    openWithPacket(decodeDataPacket(QStringView(xml)));
}

void DataSet::saveXmlFile(const QString& path) const {
    checkActive();
    // The whole packet first, then a new file put in the old one's place: a failure at any
    // step leaves the earlier file as it was.
    const QByteArray bytes =
        store_.xml(dataDefinitions(), RecordStore::Content::WithChangeLog, packetProperties_);
    QSaveFile file(path);
    // The conditions run left to right, so commit is reached only after a complete write; a
    // QSaveFile destroyed without commit discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("No se pudo escribir el archivo \"%1\": %2").arg(path, file.errorString()));
}

// As in setXmlData, the former rows are gone even when the file cannot be read.
void DataSet::loadXmlFile(const QString& path) {
    Close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("No se pudo leer el archivo \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    openWithPacket(decodeDataPacket(QByteArrayView(bytes)));
}

void DataSet::createDataSet() {
    Close();
    openFrom(FromDefinitions);
}

// Discards a pending edit without posting it. A handler that throws in BeforeClose keeps the data
// set open, since nothing has been changed by then.
void DataSet::Close() {
    if (!Active())
        return;
    run(BeforeClose);
    buffer_.clear();
    modified_ = false;
    doClose();
    view_.clear();
    store_.reset(0, 0);
    packetProperties_.clear();
    pos_ = 0;
    bof_ = eof_ = true;
    setState(DataSetState::Inactive);
    // Destroys the fields made by default at opening, so pointers to them must not be kept past a
    // Close. Persistent fields survive without a column.
    unbindFields();
    notify(DataEvent::LayoutChange);
    run(AfterClose);
}

// Removes all rows but stays open: the store keeps its column widths, so the bound fields remain
// valid. A pending edit is dropped.
void DataSet::emptyDataSet() {
    checkActive();
    buffer_.clear();
    modified_ = false;
    store_.reset(store_.dataColumns(), store_.totalColumns());
    view_.clear();
    pos_ = 0;
    bof_ = eof_ = true;
    setState(DataSetState::Browse);
    notify(DataEvent::DataSetChange);
}

// Brings the view in line after the store was changed directly. The cursor stays on its record if
// that is still shown, otherwise it goes to the first row.
void DataSet::storeChanged() {
    rebuildView(currentRecord());
    notify(DataEvent::DataSetChange);
}

// ---------------------------------------------------------------------------------------------
// Fields

Field* DataSet::findFieldFolded(QStringView name) const {
    for (Field* field : fields_) {
        if (field->name_.compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

Field& DataSet::FieldByName(QStringView name) const {
    if (Field* field = FindField(name))
        return *field;
    fail(QStringLiteral("Campo \"%1\" no encontrado en %2.").arg(excerptForMessage(name), nameForMessages()));
}

QStringList DataSet::FieldNames() const {
    QStringList names;
    for (const Field* field : fields_)
        names.append(field->name_);
    return names;
}

// Adds a persistent field, one that outlives Close. It must be done while closed, because row
// widths and columns are fixed at opening. ownedFields_ holds the object and fields_ just points
// to it.
Field& DataSet::AddField(const QString& name, FieldType type, int size, FieldKind kind) {
    if (Active())
        fail(QStringLiteral("No se pueden añadir campos a %1 mientras está abierto.").arg(nameForMessages()));
    if (FindField(name))
        fail(QStringLiteral("El campo \"%1\" ya existe en %2.").arg(name, nameForMessages()));
    auto field = std::unique_ptr<Field>(new Field(this, name, type, size, kind));
    field->persistent_ = true;
    field->index_ = int(fields_.size());
    Field& result = *field;
    fields_.append(field.get());
    ownedFields_.push_back(std::move(field));
    return result;
}

void DataSet::ClearFields() {
    if (Active())
        fail(QStringLiteral("No se pueden quitar campos de %1 mientras está abierto.").arg(nameForMessages()));
    fields_.clear();
    ownedFields_.clear();
}

// Gives each field its column in the store rows. Without persistent data fields, one default field
// is made per definition. With them, only those are exposed, and each must be found by name in the
// definitions or the opening fails.
void DataSet::bindFields() {
    const bool persistentData = std::any_of(ownedFields_.begin(), ownedFields_.end(), [](const auto& f) {
        return f->persistent_ && f->kind_ == FieldKind::Data;
    });
    QList<Field*> ordered;
    if (!persistentData) {
        std::vector<std::unique_ptr<Field>> defaults;
        for (int i = 0; i < fieldDefs_.Count(); ++i) {
            const FieldDef& def = fieldDefs_[i];
            auto field = std::unique_ptr<Field>(new Field(this, def.name, def.type, def.size, FieldKind::Data));
            field->decimals_ = def.decimals;
            field->readOnly_ = def.readOnly;
            field->required_ = def.required;
            field->column_ = i;
            ordered.append(field.get());
            defaults.push_back(std::move(field));
        }
        for (auto& field : defaults)
            ownedFields_.push_back(std::move(field));
    }
    // Calculated and lookup fields take the columns after the data: with 3 definitions the first
    // gets column 3. They must be numbered within the total width that loadPacket or loadEmpty
    // reserved.
    int nextColumn = fieldDefs_.Count();
    for (const auto& field : ownedFields_) {
        // The default fields just added already have their columns and their place in the order.
        if (!field->persistent_)
            continue;
        if (field->kind_ == FieldKind::Data) {
            field->column_ = fieldDefs_.IndexOf(field->name_);
            if (field->column_ < 0)
                fail(QStringLiteral("Campo \"%1\" no encontrado en los datos de %2.")
                         .arg(field->name_, nameForMessages()));
            field->decimals_ = fieldDefs_[field->column_].decimals;
        } else {
            field->column_ = nextColumn++;
        }
        ordered.append(field.get());
    }
    fields_ = ordered;
    for (int i = 0; i < fields_.size(); ++i)
        fields_[i]->index_ = i;
}

// Undoes bindFields: default fields are destroyed, and the persistent ones get column -1, which
// fieldValue reads as null.
void DataSet::unbindFields() {
    std::erase_if(ownedFields_, [](const std::unique_ptr<Field>& f) { return !f->persistent_; });
    fields_.clear();
    for (const auto& field : ownedFields_) {
        field->column_ = -1;
        field->index_ = int(fields_.size());
        fields_.append(field.get());
    }
}

bool DataSet::hasCalculatedFields() const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [](const Field* f) { return f->kind_ != FieldKind::Data; });
}

// Fills the non-data columns of a row, either a stored one or buffer_. While it runs, state_ and
// calcRow_ direct field reads and writes to this row; both are restored at the end, also on an
// exception, so a failing handler does not leave the data set in CalcFields.
void DataSet::calculateFields(PacketRow& row) {
    if (!hasCalculatedFields())
        return;
    const DataSetState saved = state_;
    PacketRow* savedRow = calcRow_;
    state_ = DataSetState::CalcFields;
    calcRow_ = &row;
    try {
        for (Field* field : fields_) {
            if (field->kind_ == FieldKind::Data)
                continue;
            // Starting from null means that a calculated field the handler does not set ends up
            // null instead of keeping its earlier value.
            Variant value = Variant::null();
            if (field->kind_ == FieldKind::Lookup && field->lookupDataSet_ && field->lookupDataSet_->Active()) {
                const std::vector<int> keys = columnsOf(field->keyFields_);
                Variant keyValues;
                // One key column is passed as a bare value and several as an array, the two forms
                // that prepareKeys accepts.
                if (keys.size() == 1) {
                    keyValues = row[std::size_t(keys[0])];
                } else {
                    keyValues = Variant::array(int(keys.size()));
                    for (std::size_t i = 0; i < keys.size(); ++i)
                        keyValues.setAt(int(i), row[std::size_t(keys[i])]);
                }
                value = field->lookupDataSet_->Lookup(field->lookupKeyFields_, keyValues,
                                                      field->lookupResultField_);
            }
            row[std::size_t(field->column_)] = value;
        }
        // The handler runs after the lookups, so it can read their results and compute from them.
        run(OnCalcFields);
    } catch (...) {
        state_ = saved;
        calcRow_ = savedRow;
        throw;
    }
    state_ = saved;
    calcRow_ = savedRow;
}

const Variant& DataSet::nullVariant() { return nullValue(); }

// The state decides which row is read: the edit buffer, the row being calculated, or the stored
// current record. The result is a reference into that row, so copy it if it must outlast a change
// of the row.
const Variant& DataSet::fieldValue(const Field& field) const {
    if (field.column_ < 0)
        return nullValue();
    const std::size_t column = std::size_t(field.column_);
    switch (state_) {
    case DataSetState::Edit:
    case DataSetState::Insert: return buffer_[column];
    case DataSetState::CalcFields: return std::as_const(*calcRow_)[column];
    case DataSetState::Browse:
        return view_.empty() ? nullValue() : store_.at(currentRecord()).values[column];
    case DataSetState::Inactive: break;
    }
    return nullValue();
}

// During calculation only non-data fields may be written, with no event and no modified mark.
// Otherwise the data set must be in Edit or Insert, and only data fields that are not read-only
// accept a value.
void DataSet::setFieldValue(Field& field, const Variant& value) {
    if (field.column_ < 0)
        checkActive();
    // Conversion is deferred in a lambda so that the checks of state and field come first; a
    // closed or browsing data set reports that, not a bad value.
    auto converted = [&]() {
        try {
            return toFieldValue(value, field.definition());
        } catch (const Exception& e) {
            fail(QStringLiteral("Valor no válido para el campo \"%1\": %2")
                     .arg(field.name_, excerptForMessage(e.message(), 2 * kMessageExcerptLength)));
        }
    };
    if (state_ == DataSetState::CalcFields) {
        if (field.kind_ == FieldKind::Data)
            fail(QStringLiteral("El campo \"%1\" no se puede modificar al calcular los campos.").arg(field.name_));
        (*calcRow_)[std::size_t(field.column_)] = converted();
        return;
    }
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        fail(QStringLiteral("El conjunto de datos %1 no está en modo de edición o inserción.").arg(nameForMessages()));
    if (field.readOnly_ || field.kind_ != FieldKind::Data)
        fail(QStringLiteral("El campo \"%1\" no se puede modificar.").arg(field.name_));
    buffer_[std::size_t(field.column_)] = converted();
    modified_ = true;
    notify(DataEvent::FieldChange, &field);
}

// Returns columns in the order of the names and, if asked, the fields in step with them, so index
// i means the same field in both. An unknown name throws.
std::vector<int> DataSet::columnsOf(const QString& names, QList<Field*>* fields) const {
    std::vector<int> columns;
    for (const QString& name : splitNames(names)) {
        Field& field = FieldByName(name);
        columns.push_back(field.column_);
        if (fields)
            fields->append(&field);
    }
    return columns;
}

// ---------------------------------------------------------------------------------------------
// View: filter and ordering

bool DataSet::passesFilter(const PacketRow& row) const {
    return !filtered_ || filter_.matches(row);
}

// Names resolve first to bound fields, then to the data definitions, so a filter can test a column
// that has no field. The compiled filter holds column numbers, so openFrom compiles it again at
// each opening.
void DataSet::compileFilter() {
    filter_ = FilterExpression::compile(
        filterText_,
        [this](QStringView name) -> std::optional<FilterExpression::Column> {
            if (const Field* field = FindField(name); field && field->column_ >= 0)
                return FilterExpression::Column{field->column_, field->type_};
            const int index = fieldDefs_.IndexOf(name);
            if (index >= 0)
                return FilterExpression::Column{index, fieldDefs_[index].type};
            return std::nullopt;
        },
        filterOptions_);
}

// Builds the list apart and stores it last, so an unknown name leaves the current index untouched;
// SetIndexFieldNames relies on this and restores only the text.
void DataSet::compileIndex() {
    std::vector<std::pair<int, FieldType>> columns;
    for (const QString& name : splitNames(indexFieldNames_)) {
        const Field& field = FieldByName(name);
        columns.emplace_back(field.column_, field.type_);
    }
    indexColumns_ = std::move(columns);
}

// The first differing column decides. Rows equal in every index column are not less in either
// direction, as the standard sorting algorithms require.
bool DataSet::rowLess(const PacketRow& a, const PacketRow& b) const {
    for (const auto& [column, type] : indexColumns_) {
        const int c = compareForIndex(a[std::size_t(column)], b[std::size_t(column)]);
        if (c != 0)
            return c < 0;
    }
    return false;
}

// Builds view_ from the live records that pass the filter. The cursor goes to keepRecord if it is
// still shown; with -1, or when it is hidden, it goes to the first row with bof_ set.
void DataSet::rebuildView(int keepRecord) {
    view_.clear();
    view_.reserve(store_.order().size());
    for (int handle : store_.order()) {
        if (store_.isLive(handle) && passesFilter(store_.at(handle).values))
            view_.push_back(handle);
    }
    if (!indexColumns_.empty()) {
        // The sort is stable, so rows with equal keys stay in store order.
        std::stable_sort(view_.begin(), view_.end(), [this](int x, int y) {
            return rowLess(store_.at(x).values, store_.at(y).values);
        });
    }
    pos_ = 0;
    bof_ = true;
    eof_ = view_.empty();
    if (keepRecord >= 0) {
        const auto it = std::find(view_.begin(), view_.end(), keepRecord);
        if (it != view_.end()) {
            pos_ = int(it - view_.begin());
            bof_ = eof_ = false;
        }
    }
}

// Finds the place after any rows with equal keys: among keys 10, 20, 20, 30 a record with 20 gets
// position 3. view_ must be sorted and must not yet contain the record.
std::size_t DataSet::viewPositionFor(int record) const {
    const PacketRow& row = store_.at(record).values;
    const auto it = std::upper_bound(view_.begin(), view_.end(), record, [&](int, int other) {
        return rowLess(row, store_.at(other).values);
    });
    return std::size_t(it - view_.begin());
}

// While closed, the names are only stored and get checked at opening. While open, a bad name
// throws and the earlier order stays; on success the cursor stays on its record.
void DataSet::SetIndexFieldNames(const QString& names) {
    if (!Active()) {
        indexFieldNames_ = names;
        return;
    }
    CheckBrowseMode();
    const QString previous = indexFieldNames_;
    indexFieldNames_ = names;
    try {
        compileIndex();
    } catch (...) {
        indexFieldNames_ = previous;
        throw;
    }
    rebuildView(currentRecord());
    notify(DataEvent::DataSetChange);
}

// The text is compiled only when the filter is in force; otherwise a faulty expression shows up at
// SetFiltered or at opening. If compiling throws, both the old text and the old compiled filter
// remain.
void DataSet::SetFilter(const QString& expression) {
    if (!Active() || !filtered_) {
        filterText_ = expression;
        return;
    }
    CheckBrowseMode();
    const QString previous = filterText_;
    filterText_ = expression;
    try {
        compileFilter();
    } catch (...) {
        filterText_ = previous;
        throw;
    }
    rebuildView(-1);
    notify(DataEvent::DataSetChange);
    if (!view_.empty())
        run(AfterScroll);
}

void DataSet::SetFiltered(bool filtered) {
    if (filtered == filtered_)
        return;
    if (!Active()) {
        filtered_ = filtered;
        return;
    }
    CheckBrowseMode();
    // Compiled before the flag is set, so a faulty expression leaves the data set open and
    // unfiltered.
    if (filtered)
        compileFilter();
    filtered_ = filtered;
    rebuildView(-1);
    notify(DataEvent::DataSetChange);
    if (!view_.empty())
        run(AfterScroll);
}

// The options are built into the compiled filter, so one in force has to be compiled again.
void DataSet::SetFilterOptions(quenda::FilterOptions options) {
    filterOptions_ = options;
    if (Active() && filtered_) {
        CheckBrowseMode();
        compileFilter();
        rebuildView(-1);
        notify(DataEvent::DataSetChange);
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation

void DataSet::scrollTo(int position) {
    run(BeforeScroll);
    pos_ = position;
    bof_ = eof_ = false;
    notify(DataEvent::DataSetScroll);
    run(AfterScroll);
}

// Sets bof_ even when the cursor was already on the first row, unlike scrollTo, which clears both
// end marks.
void DataSet::First() {
    checkActive();
    CheckBrowseMode();
    run(BeforeScroll);
    pos_ = 0;
    bof_ = true;
    eof_ = view_.empty();
    notify(DataEvent::DataSetScroll);
    run(AfterScroll);
}

void DataSet::Last() {
    checkActive();
    CheckBrowseMode();
    run(BeforeScroll);
    pos_ = std::max(0, int(view_.size()) - 1);
    eof_ = true;
    bof_ = view_.empty();
    notify(DataEvent::DataSetScroll);
    run(AfterScroll);
}

// Returns the rows really moved, negative when going back. With 5 rows and pos_ 3, MoveBy(4) aims
// at 7, stops at 4, sets eof_ and returns 1. The end marks appear only on trying to pass an end,
// so a loop of Next until eof_ also visits the last row.
int DataSet::MoveBy(int distance) {
    checkActive();
    CheckBrowseMode();
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_))
        return 0;
    run(BeforeScroll);
    const int count = int(view_.size());
    bof_ = eof_ = false;
    // The sum is made in a wider type so that a very large distance cannot overflow int.
    long long target = static_cast<long long>(pos_) + distance;
    if (target >= count) {
        target = std::max(0, count - 1);
        eof_ = true;
    } else if (target < 0) {
        target = 0;
        bof_ = true;
    }
    if (count == 0)
        bof_ = eof_ = true;
    const int moved = int(target) - pos_;
    pos_ = int(target);
    // A move that only reaches an end mark does not change the row, so the sources are not told,
    // though AfterScroll still runs.
    if (moved != 0)
        notify(DataEvent::DataSetScroll);
    run(AfterScroll);
    return moved;
}

void DataSet::Next() {
    MoveBy(1);
}

void DataSet::Prior() {
    MoveBy(-1);
}

// Counts from 1 within the filtered and sorted view; 0 means closed or without rows.
int DataSet::RecNo() const {
    if (!Active() || view_.empty())
        return 0;
    return pos_ + 1;
}

void DataSet::SetRecNo(int recNo) {
    checkActive();
    CheckBrowseMode();
    if (view_.empty())
        return;
    // Out-of-range numbers go to the nearest end: with 10 rows, 0 gives position 0 and 99 gives
    // position 9.
    const int position = std::clamp(recNo, 1, int(view_.size())) - 1;
    if (position != pos_)
        scrollTo(position);
}

// Marks the record by its handle, not its position, so sorting again does not make the bookmark
// point to another row.
Bookmark DataSet::GetBookmark() const {
    if (!Active() || view_.empty())
        return {};
    return Bookmark{store_.generation(), currentRecord()};
}

// The generation is compared before the handle is used, since a handle has meaning only in the
// store contents it came from. A record hidden by the filter also counts as invalid.
bool DataSet::BookmarkValid(const Bookmark& bookmark) const {
    if (!Active() || bookmark.IsNull() || bookmark.generation != store_.generation() ||
        !store_.isLive(bookmark.record))
        return false;
    return std::find(view_.begin(), view_.end(), bookmark.record) != view_.end();
}

void DataSet::GotoBookmark(const Bookmark& bookmark) {
    checkActive();
    // Ends a pending edit before the bookmark is tested, because posting may move or hide records.
    CheckBrowseMode();
    if (!BookmarkValid(bookmark))
        fail(QStringLiteral("Registro no encontrado en %1.").arg(nameForMessages()));
    const int position = int(std::find(view_.begin(), view_.end(), bookmark.record) - view_.begin());
    scrollTo(position);
}

// ---------------------------------------------------------------------------------------------
// Searching

namespace {

// The keys of a locate or lookup, read as the fields' types. False when a value cannot be read
// as its field's type (then no record can match).
bool prepareKeys(const QList<Field*>& fields, const std::vector<int>& columns,
                 const Variant& values, std::vector<LocateKey>& keys, const QString& names) {
    const int count = int(columns.size());
    // A single column takes a bare value or an array of one; several columns need an array of
    // exactly that length. A wrong count throws, while an unreadable value only makes prepareKeys
    // return false.
    auto valueAt = [&](int i) -> Variant {
        if (count == 1 && !values.isArray())
            return values;
        if (!values.isArray() || values.arrayLength() != count)
            throw Exception(QStringLiteral("Se esperaban %1 valores para buscar por \"%2\".").arg(count).arg(excerptForMessage(names)));
        return values.at(i);
    };
    for (int i = 0; i < count; ++i) {
        const Field& field = *fields[i];
        LocateKey key{columns[std::size_t(i)], field.DataType(), valueAt(i)};
        if (!key.value.isUnset()) {
            try {
                // A text key becomes a plain string, which matchesKey needs for its string
                // comparison; other keys are converted to the field's own type.
                key.value = isTextType(key.type) ? Variant(key.value.toString())
                                                 : toFieldValue(key.value, field.definition());
            } catch (const Exception&) {
                return false;
            }
        }
        keys.push_back(std::move(key));
    }
    return true;
}

}  // namespace

// Scans the view from its first row, so records hidden by the filter are not found and the current
// order decides which match wins. Without a match the cursor stays, but a pending edit has already
// been posted or cancelled.
bool DataSet::Locate(const QString& keyFields, const Variant& keyValues, LocateOptions options) {
    checkActive();
    CheckBrowseMode();
    QList<Field*> fields;
    const std::vector<int> columns = columnsOf(keyFields, &fields);
    std::vector<LocateKey> keys;
    if (columns.empty() || !prepareKeys(fields, columns, keyValues, keys, keyFields))
        return false;
    for (std::size_t i = 0; i < view_.size(); ++i) {
        const PacketRow& row = store_.at(view_[i]).values;
        const bool all = std::all_of(keys.begin(), keys.end(), [&](const LocateKey& key) {
            return matchesKey(row[std::size_t(key.column)], key, options);
        });
        if (all) {
            scrollTo(int(i));
            return true;
        }
    }
    return false;
}

// Searches like Locate but moves no cursor and ends no edit; it reads stored rows, so unposted
// changes are not seen. Text must match in full and in case. One result field gives its bare
// value, several give an array, and no match gives null.
Variant DataSet::Lookup(const QString& keyFields, const Variant& keyValues,
                        const QString& resultFields) const {
    checkActive();
    QList<Field*> fields;
    const std::vector<int> columns = columnsOf(keyFields, &fields);
    const std::vector<int> results = columnsOf(resultFields);
    std::vector<LocateKey> keys;
    if (columns.empty() || !prepareKeys(fields, columns, keyValues, keys, keyFields))
        return Variant::null();
    for (int handle : view_) {
        const PacketRow& row = store_.at(handle).values;
        const bool all = std::all_of(keys.begin(), keys.end(), [&](const LocateKey& key) {
            return matchesKey(row[std::size_t(key.column)], key, {});
        });
        if (!all)
            continue;
        if (results.size() == 1)
            return row[std::size_t(results[0])];
        Variant values = Variant::array(int(results.size()));
        for (std::size_t i = 0; i < results.size(); ++i)
            values.setAt(int(i), row[std::size_t(results[i])]);
        return values;
    }
    return Variant::null();
}

// ---------------------------------------------------------------------------------------------
// Editing

void DataSet::setState(DataSetState state) {
    if (state_ == state)
        return;
    state_ = state;
    notify(DataEvent::UpdateState);
}

// Ends a pending edit: a changed record is posted, an untouched one cancelled. When Post throws,
// the exception stops the caller, so the cursor does not leave a record that could not be saved.
void DataSet::CheckBrowseMode() {
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    // Sent before modified_ is tested, so that a value written to a field in response makes the
    // record count as changed.
    notify(DataEvent::UpdateRecord);
    if (modified_)
        Post();
    else
        Cancel();
}

// Starts a new record in buffer_ only; the store and view_ stay as they are until Post, which is
// why Cancel has no row to remove.
void DataSet::beginInsert(bool append) {
    checkActive();
    CheckBrowseMode();
    run(BeforeInsert);
    run(BeforeScroll);
    buffer_.assign(std::size_t(store_.totalColumns()), Variant::null());
    appending_ = append;
    // The place in the view where the record will go: with 4 rows and the cursor at 2, Insert
    // keeps 2 and Append takes 4.
    insertPosition_ = append || view_.empty() ? int(view_.size()) : pos_;
    setState(DataSetState::Insert);
    modified_ = false;
    try {
        run(OnNewRecord);
    } catch (...) {
        buffer_.clear();
        setState(DataSetState::Browse);
        throw;
    }
    // Values set by OnNewRecord are defaults and do not count as changes, so leaving an otherwise
    // untouched new record cancels it.
    modified_ = false;
    notify(DataEvent::DataSetChange);
    run(AfterInsert);
    run(AfterScroll);
}

void DataSet::Append() {
    beginInsert(true);
}

void DataSet::Insert() {
    beginInsert(false);
}

void DataSet::Edit() {
    checkActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return;
    // With no row to edit, a new record is started instead, so callers may find the state to be
    // Insert.
    if (view_.empty()) {
        Insert();
        return;
    }
    run(BeforeEdit);
    // The copy must be made before the state changes, because in Edit field reads come from
    // buffer_.
    buffer_ = store_.at(currentRecord()).values;
    modified_ = false;
    setState(DataSetState::Edit);
    notify(DataEvent::RecordChange);
    run(AfterEdit);
}

// Moves the buffer into the store and places the record in the view. An exception from a handler
// or the required check leaves the edit pending with its values, so the user can correct and post
// again.
void DataSet::Post() {
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    notify(DataEvent::UpdateRecord);
    run(BeforePost);
    // Checked after BeforePost, so the handler can still supply a missing value.
    for (const Field* field : std::as_const(fields_)) {
        if (field->required_ && field->kind_ == FieldKind::Data &&
            std::as_const(buffer_)[std::size_t(field->column_)].isUnset())
            fail(QStringLiteral("El campo \"%1\" debe tener un valor.").arg(field->DisplayLabel()));
    }
    // Must precede the filter test and the placing in the view, as both may use calculated
    // columns.
    calculateFields(buffer_);
    const bool keepsOrder = indexColumns_.empty();
    if (state_ == DataSetState::Insert) {
        // The store order covers hidden records too, so the view position has to be translated:
        // the new record goes just before the one now at insertPosition_. An append goes to the
        // end.
        std::size_t orderPosition = store_.order().size();
        if (!appending_ && std::size_t(insertPosition_) < view_.size())
            orderPosition = store_.orderPositionOf(view_[std::size_t(insertPosition_)]);
        // Tested while the buffer still holds the row, which the next statement moves into the
        // store.
        const bool visible = passesFilter(buffer_);
        const int record = store_.insert(orderPosition, std::move(buffer_), logChanges_);
        if (visible) {
            const std::size_t at = keepsOrder ? std::size_t(insertPosition_) : viewPositionFor(record);
            view_.insert(view_.begin() + std::ptrdiff_t(at), record);
            pos_ = int(at);
        }
    } else {
        const int record = currentRecord();
        const bool visible = passesFilter(buffer_);
        store_.modify(record, std::move(buffer_), logChanges_);
        // Without an index, a record that is still visible keeps its place. Otherwise it is taken
        // out first, because viewPositionFor needs the remaining rows to be sorted.
        if (!keepsOrder || !visible) {
            view_.erase(view_.begin() + pos_);
            if (visible) {
                const std::size_t at = viewPositionFor(record);
                view_.insert(view_.begin() + std::ptrdiff_t(at), record);
                pos_ = int(at);
            }
        }
    }
    // A record that the filter now hides may have been the last one: with 3 rows and pos_ 2, 2
    // rows remain and pos_ becomes 1. An empty view gives 0.
    pos_ = std::clamp(pos_, 0, std::max(0, int(view_.size()) - 1));
    buffer_.clear();
    modified_ = false;
    bof_ = eof_ = view_.empty();
    setState(DataSetState::Browse);
    notify(DataEvent::DataSetChange);
    run(AfterPost);
}

// Only the buffer is dropped. beginInsert and Edit do not move pos_, so the cursor is back on the
// row it was on.
void DataSet::Cancel() {
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    run(BeforeCancel);
    buffer_.clear();
    modified_ = false;
    setState(DataSetState::Browse);
    notify(DataEvent::DataSetChange);
    run(AfterCancel);
}

// On a new record it only cancels. In Edit the buffered changes are dropped and the stored record
// is removed.
void DataSet::Delete() {
    checkActive();
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (view_.empty())
        fail(QStringLiteral("No se puede eliminar: el conjunto de datos %1 está vacío.").arg(nameForMessages()));
    run(BeforeDelete);
    run(BeforeScroll);
    const int record = currentRecord();
    buffer_.clear();
    modified_ = false;
    store_.remove(record, logChanges_);
    view_.erase(view_.begin() + pos_);
    // The row after the deleted one moves into its position, so pos_ stays, unless the last row
    // was deleted; then the new last row becomes current.
    pos_ = std::clamp(pos_, 0, std::max(0, int(view_.size()) - 1));
    bof_ = eof_ = view_.empty();
    setState(DataSetState::Browse);
    notify(DataEvent::DataSetChange);
    run(AfterDelete);
    run(AfterScroll);
}

// Values go to the fields in field order. Unset ones are skipped, which keeps defaults from
// OnNewRecord, and values beyond the last field are ignored.
void DataSet::AppendRecord(const VariantList& values) {
    Append();
    for (std::size_t i = 0; i < values.size() && i < std::size_t(fields_.size()); ++i) {
        if (!values[i].isUnset())
            fields_[int(i)]->SetValue(values[i]);
    }
    Post();
}

// ---------------------------------------------------------------------------------------------
// Controls and data sources

void DataSet::DisableControls() {
    // Calls can be nested; only the outermost one records the state that EnableControls compares
    // with.
    if (disableCount_++ == 0) {
        disabledState_ = state_;
        layoutChangedWhileDisabled_ = false;
    }
}

// Only the call that matches the outermost DisableControls reports. The events held back are not
// replayed: one LayoutChange or DataSetChange stands for them, after UpdateState if the state
// differs. Extra calls do nothing.
void DataSet::EnableControls() {
    if (disableCount_ == 0 || --disableCount_ > 0)
        return;
    if (state_ != disabledState_)
        notify(DataEvent::UpdateState);
    notify(layoutChangedWhileDisabled_ ? DataEvent::LayoutChange : DataEvent::DataSetChange);
}

void DataSet::notify(DataEvent event, Field* field) {
    if (disableCount_ > 0) {
        layoutChangedWhileDisabled_ = layoutChangedWhileDisabled_ || event == DataEvent::LayoutChange;
        return;
    }
    // Works on a copy, because a source may attach or detach others while handling the event; one
    // destroyed meanwhile reads as null and is skipped.
    const QList<QPointer<DataSource>> sources = sources_;
    for (const QPointer<DataSource>& source : sources) {
        if (source)
            source->handle(event, field);
    }
}

void DataSet::attach(DataSource* source) {
    // A source is listed once, so attaching it again does not make it receive each event twice.
    if (!sources_.contains(source))
        sources_.append(source);
}

void DataSet::detach(DataSource* source) {
    sources_.removeAll(source);
    // Also clears the null entries left by sources that were destroyed without detaching.
    sources_.removeAll(nullptr);
}

}  // namespace quenda
