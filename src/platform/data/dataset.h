#pragma once
// DataSet: the one cursor model of every data set of the system. It holds its records in memory
// (a RecordStore), shows them through a view (filter and ordering applied) and moves a cursor over
// the view: open and close, the browse, edit and insert states, first/next/prior/last with the
// class library's Bof/Eof rules, record numbers (1-based positions in the view), locate and
// lookup, filter expressions (FilterExpression), index field names for ordering, bookmarks,
// append/insert/edit/post/cancel/delete, and the events before and after each of them.
//
// Events are plain handlers (a Before… handler that throws stops the operation, which is how a
// handler refuses it). Data sources (DataSource) are told of every change unless the controls
// are disabled (DisableControls); events still run then.
//
// Subclasses say where the rows come from (doOpen): ClientDataSet from a provider or a data
// packet, MemTable from its own storage. A data set is a QObject so that it can be owned by a
// data module and carries its component name (objectName). Threading: one thread at a time; the
// data set, its fields and its data sources live on that thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/data/datapacket.h"
#include "platform/data/field.h"
#include "platform/data/fielddefs.h"
#include "platform/data/filterexpression.h"
#include "platform/data/recordstore.h"

namespace quenda {

class DataSource;

// How far DataSet::prefetchRow goes for a row.
enum class RowPrefetch { Position, Record, Values };

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// What a data set tells its data sources.
enum class DataEvent {
    FieldChange,     // a field of the current record was written (the field is given)
    RecordChange,    // the current record changed as a whole
    DataSetChange,   // the records changed (open, post, delete, filter, order, reload)
    DataSetScroll,   // the cursor moved
    LayoutChange,    // the fields changed (open, close)
    UpdateState,     // the state changed
    UpdateRecord     // a post is about to happen: controls write their pending edits now
};

// A handle to a record that survives cursor moves, filters and ordering (not reloading).
struct Bookmark {
    std::uint64_t generation = 0;
    int record = -1;
    bool IsNull() const { return record < 0; }
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

class DataSet : public QObject {
    Q_OBJECT

public:
    using NotifyEvent = std::function<void(DataSet&)>;

    ~DataSet() override;

    // ---- Opening and state
    void Open();  // throws, leaving the data set closed, when the rows cannot be had
    void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    DataSetState State() const { return state_; }
    bool IsEmpty() const { return view_.empty(); }  // also true when closed

    // ---- Layout
    // The column definitions: set them before CreateDataSet; opening from a packet replaces them.
    quenda::FieldDefs& FieldDefs() { return fieldDefs_; }
    const quenda::FieldDefs& FieldDefs() const { return fieldDefs_; }
    const QList<Field*>& Fields() const { return fields_; }
    int FieldCount() const { return int(fields_.size()); }
    // Case-insensitive; nullptr when absent. Names of ASCII characters are compared here, a
    // name that differs from a field's in another character by the full case folding.
    Field* FindField(QStringView name) const {
        for (Field* field : fields_) {
            const QString& own = field->name_;
            if (own.size() != name.size())
                continue;
            qsizetype i = 0;
            for (; i < name.size(); ++i) {
                const char16_t a = own[i].unicode();
                const char16_t b = name[i].unicode();
                if (a == b)
                    continue;
                if ((a | b) >= 0x80)
                    return findFieldFolded(name);
                const char16_t lower = a | 0x20;
                if (lower != (b | 0x20) || lower < u'a' || lower > u'z')
                    break;
            }
            if (i == name.size())
                return field;
        }
        return nullptr;
    }
    Field& FieldByName(QStringView name) const;  // throws Exception naming field and data set
    QStringList FieldNames() const;
    // A persistent field: declared while closed, kept across Close and Open. Data fields bind by
    // name to a column when the data set opens (a missing column fails the open); calculated
    // and lookup fields get their own columns. With no persistent data field, opening makes one
    // default field per column definition.
    Field& AddField(const QString& name, FieldType type, int size = 0,
                    FieldKind kind = FieldKind::Data);
    void ClearFields();  // removes the persistent fields (closed only)

    // ---- Navigation (each first posts a pending edit, as the class library does)
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);  // returns the distance moved
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    int RecNo() const;  // 1-based position in the view; 0 when closed or empty
    void SetRecNo(int recNo);
    int RecordCount() const { return int(view_.size()); }  // records in the view; 0 when closed

    Bookmark GetBookmark() const;
    bool BookmarkValid(const Bookmark& bookmark) const;  // exists and is in the view
    void GotoBookmark(const Bookmark& bookmark);  // throws when not valid

    // Moves to the first record whose fields (names separated by ";") equal the values (one
    // value, or an array with one element per field). Returns whether one was found; the cursor
    // stays when none is. Values are read as the fields' types before comparing.
    bool Locate(const QString& keyFields, const Variant& keyValues, LocateOptions options = {});
    // The result fields (one value, or an array for several names) of the first record that
    // matches, without moving the cursor; Null when none does.
    Variant Lookup(const QString& keyFields, const Variant& keyValues,
                   const QString& resultFields) const;

    // ---- Ordering and filter
    // Field names separated by ";": the view is ordered by them, ascending, stable (texts by
    // their UTF-16 code units); empty gives the natural order. The cursor keeps its record.
    const QString& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);
    const QString& Filter() const { return filterText_; }
    void SetFilter(const QString& expression);  // compiled at once when filtered and open
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);
    quenda::FilterOptions FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(quenda::FilterOptions options);

    // ---- Editing
    void Append();
    void Insert();
    void Edit();  // on an empty data set inserts, as the class library does
    void Post();
    void Cancel();
    void Delete();
    // Appends a record with the values in field order (unset values stay null) and posts it.
    void AppendRecord(const VariantList& values);
    bool Modified() const { return modified_; }
    void CheckBrowseMode();  // posts a modified edit, cancels an unmodified one

    // ---- Controls
    void DisableControls();
    void EnableControls();  // the last one tells the data sources that everything changed
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- Events
    NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    NotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    NotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    NotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    NotifyEvent OnNewRecord;
    NotifyEvent OnCalcFields;  // runs with the state CalcFields; write calculated fields there

    // ---- Row access without moving the cursor (grids, reports): row = 0-based view position
    const Variant& valueAt(int row, const Field& field) const {
        if (!Active() || row < 0 || std::size_t(row) >= view_.size() || field.column_ < 0)
            return nullVariant();
        return store_.at(view_[std::size_t(row)]).values[std::size_t(field.column_)];
    }
    int currentRow() const { return view_.empty() ? -1 : pos_; }
    // A hint before reading a row with valueAt: the row's place in the view, its record, or the
    // value of `field` (a text only to its value) is requested from memory. Each depth reads the
    // level above it, so a deeper request pays for what an earlier, shallower one has not brought
    // in yet; callers that read rows far apart request each level of many rows before the next.
    // Changes nothing; rows outside the view and unbound fields are left out.
    void prefetchRow(int row, RowPrefetch depth, const Field* field = nullptr) const {
        if (!Active() || row < 0 || std::size_t(row) >= view_.size())
            return;
        const int& place = view_[std::size_t(row)];
        if (depth == RowPrefetch::Position)
            return requestLine(&place);
        const StoredRecord& record = store_.at(place);
        if (depth == RowPrefetch::Record || !field || field->column_ < 0 ||
            field->column_ >= store_.totalColumns())
            return requestLine(&record);
        requestLine(&record.values[std::size_t(field->column_)]);
    }

protected:
    explicit DataSet(QObject* parent = nullptr);

    // Supplies the rows on Open by calling loadPacket or loadEmpty (or throws). The default
    // throws "no data".
    virtual void doOpen();
    virtual void doClose() {}
    // Within doOpen: the packet's fields become the column definitions, its rows the records.
    void loadPacket(DataPacket&& packet);
    // Within doOpen: empty storage with the column definitions (or the persistent data fields
    // when there are none).
    void loadEmpty();

    // Replaces the whole content: closes, opens from the packet, and stays closed on failure.
    void openWithPacket(DataPacket&& packet);
    // The content as a data packet or its XML text, with the change log (empty when closed),
    // and the delta (the change log alone).
    DataPacket dataPacket() const;
    DataPacket deltaPacket() const;
    QString xmlData() const;
    // Replaces the content from a packet text; an empty text just closes. Malformed text: the
    // data set is left closed and empty (DataPacketError).
    void setXmlData(const QString& xml);
    void saveXmlFile(const QString& path) const;
    void loadXmlFile(const QString& path);
    // Creates empty storage and opens (CreateDataSet).
    void createDataSet();
    void emptyDataSet();  // drops every record and the change log (no log entries)

    // Whether edits are logged as changes (a client data set's change log, a memory table's
    // cached updates).
    bool logChanges() const { return logChanges_; }
    void setLogChanges(bool log) { logChanges_ = log; }
    RecordStore& store() { return store_; }
    const RecordStore& store() const { return store_; }
    FieldDefList dataDefinitions() const { return fieldDefs_.list(); }
    const QList<std::pair<QString, QString>>& packetProperties() const { return packetProperties_; }
    // After changes made straight to the store (merge, cancel, apply): rebuilds the view,
    // keeping the cursor's record when it can, and tells the data sources.
    void storeChanged();
    void checkActive() const;

private:
    friend class Field;
    friend class DataSource;

    Field* findFieldFolded(QStringView name) const;
    static const Variant& nullVariant();
    // Asks for the cache line of an address. (GCC drops a __builtin_prefetch that only some
    // paths of an inline function reach.)
    static void requestLine(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
        __builtin_prefetch(address);
#endif
    }
    const Variant& fieldValue(const Field& field) const;
    void setFieldValue(Field& field, const Variant& value);
    void bindFields();
    void unbindFields();
    void calculateFields(PacketRow& row);
    bool hasCalculatedFields() const;

    void rebuildView(int keepRecord);
    bool passesFilter(const PacketRow& row) const;
    void compileFilter();
    void compileIndex();
    bool rowLess(const PacketRow& a, const PacketRow& b) const;
    std::size_t viewPositionFor(int record) const;  // where a record belongs in the ordered view
    int currentRecord() const { return view_.empty() ? -1 : view_[std::size_t(pos_)]; }
    void beginInsert(bool append);
    void setState(DataSetState state);
    void scrollTo(int position);  // BeforeScroll, move, AfterScroll
    void openFrom(int source);
    void run(const NotifyEvent& handler) {
        if (handler)
            handler(*this);
    }
    void notify(DataEvent event, Field* field = nullptr);
    void attach(DataSource* source);
    void detach(DataSource* source);
    [[noreturn]] void fail(const QString& message) const;
    QString nameForMessages() const;
    std::vector<int> columnsOf(const QString& names, QList<Field*>* fields = nullptr) const;

    DataSetState state_ = DataSetState::Inactive;
    quenda::FieldDefs fieldDefs_;
    std::vector<std::unique_ptr<Field>> ownedFields_;
    QList<Field*> fields_;
    RecordStore store_;
    QList<std::pair<QString, QString>> packetProperties_;  // kept to be written back
    bool logChanges_ = true;
    std::optional<DataPacket> pendingPacket_;  // the packet openWithPacket hands to Open

    std::vector<int> view_;  // record handles in view order
    int pos_ = 0;
    bool bof_ = true;
    bool eof_ = true;

    PacketRow buffer_;  // the record being edited or inserted
    PacketRow* calcRow_ = nullptr;  // the row being calculated (CalcFields state)
    DataSetState calcSavedState_ = DataSetState::Inactive;
    bool modified_ = false;
    bool appending_ = false;
    int insertPosition_ = 0;  // view position of the record being inserted

    QString indexFieldNames_;
    std::vector<std::pair<int, FieldType>> indexColumns_;
    QString filterText_;
    bool filtered_ = false;
    quenda::FilterOptions filterOptions_;
    FilterExpression filter_;

    int disableCount_ = 0;
    DataSetState disabledState_ = DataSetState::Inactive;
    bool layoutChangedWhileDisabled_ = false;
    QList<QPointer<DataSource>> sources_;
};

}  // namespace quenda
