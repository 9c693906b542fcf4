/*
 * Keeps a table's rows together with the changes made to them, so that edits can be sent as a
 * delta, accepted or undone. Rows sit in `records_`, which only grows between resets, while
 * `order_` lists the handles of the rows that are not Gone; dropping a row empties its slot but
 * leaves the later handles as they were. Status changes after loading go through `setStatus`,
 * which keeps `changeCount_` equal to the number of Inserted, Modified and Deleted records.
 * `rowsOf` turns one record into zero, one or two packet rows, and both `packet` and `xml` build
 * their output from it. `reset` sets the column counts that loading, inserting and packing rely
 * on, so it comes first.
 */
#include "platform/data/recordstore.h"

#include <algorithm>

namespace quenda {

void RecordStore::reset(int dataColumns, int totalColumns) {
    records_.clear();
    records_.shrink_to_fit();
    order_.clear();
    order_.shrink_to_fit();
    dataColumns_ = dataColumns;
    totalColumns_ = totalColumns;
    changeCount_ = 0;
    // Counts up and is never set back, so a handle saved with its generation can be told from an
    // equal index in the refilled store.
    ++generation_;
}

// Appends to whatever the store holds, and turns an Original row directly followed by a Modified
// one into a single record. States Original, Modified, Inserted give two records and a
// `changeCount_` of 2.
void RecordStore::load(DataPacket&& packet) {
    const std::size_t rowCount = packet.rows.size();
    records_.reserve(records_.size() + rowCount);
    order_.reserve(order_.size() + rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) {
        PacketRow& row = packet.rows[r];
        if (int(row.size()) != totalColumns_)
            row.resize(std::size_t(totalColumns_), Variant::null());
        const int state = packet.rowState(r);
        StoredRecord record;
        if (state & RowState::Deleted) {
            record.status = RecordStatus::Deleted;
        } else if (state & RowState::Inserted) {
            record.status = RecordStatus::Inserted;
        } else if ((state & RowState::Original) && r + 1 < rowCount &&
                   (packet.rowState(r + 1) & RowState::Modified)) {
            record.original = std::move(row);
            // Steps onto the new half of the pair, so the loop's own increment then passes both;
            // `row` still names the emptied slot of the original, which now receives the new
            // values.
            ++r;
            row = std::move(packet.rows[r]);
            if (int(row.size()) != totalColumns_)
                row.resize(std::size_t(totalColumns_), Variant::null());
            record.status = RecordStatus::Modified;
        } else if (state & RowState::Modified) {
            record.original = row;  // a lone new row: its original is unknown
            record.status = RecordStatus::Modified;
        }
        record.values = std::move(row);
        // The status was assigned directly rather than through `setStatus`, so the change is
        // counted here.
        if (record.status != RecordStatus::Unmodified)
            ++changeCount_;
        order_.push_back(int(records_.size()));
        records_.push_back(std::move(record));
    }
    packet.rows.clear();
}

bool RecordStore::isLive(int record) const {
    return record >= 0 && std::size_t(record) < records_.size() &&
           records_[std::size_t(record)].status != RecordStatus::Deleted &&
           records_[std::size_t(record)].status != RecordStatus::Gone;
}

void RecordStore::setStatus(StoredRecord& record, RecordStatus status) {
    auto counts = [](RecordStatus s) {
        return s == RecordStatus::Inserted || s == RecordStatus::Modified ||
               s == RecordStatus::Deleted;
    };
    // Must run before the status is overwritten, as it needs the old one. Modified to Deleted adds
    // 1 - 1 = 0, Inserted to Gone adds 0 - 1 = -1.
    changeCount_ += int(counts(status)) - int(counts(record.status));
    record.status = status;
}

void RecordStore::reserve(std::size_t rows) {
    records_.reserve(rows);
    order_.reserve(rows);
}

// With order 0, 1, 2, inserting at position 1 gives handle 3 and order 0, 3, 1, 2: the handle
// tells nothing about the place.
int RecordStore::insert(std::size_t orderPosition, PacketRow values, bool logged) {
    values.resize(std::size_t(totalColumns_), Variant::null());
    const int handle = int(records_.size());
    StoredRecord& record = records_.emplace_back();
    record.values = std::move(values);
    setStatus(record, logged ? RecordStatus::Inserted : RecordStatus::Unmodified);
    if (orderPosition >= order_.size())
        order_.push_back(handle);
    else
        order_.insert(order_.begin() + std::ptrdiff_t(orderPosition), handle);
    return handle;
}

void RecordStore::modify(int record, PacketRow values, bool logged) {
    StoredRecord& r = records_[std::size_t(record)];
    // Only the first logged change saves the original: A changed to B and then C keeps A. An
    // Inserted record stays Inserted, so its delta is one row with the latest values.
    if (logged && r.status == RecordStatus::Unmodified) {
        r.original = std::move(r.values);
        setStatus(r, RecordStatus::Modified);
    }
    r.values = std::move(values);
}

void RecordStore::remove(int record, bool logged) {
    StoredRecord& r = records_[std::size_t(record)];
    // A logged deletion keeps values, original and place in `order_`, which lets `cancelUpdates`
    // bring the row back where it was. An Inserted record falls through and is dropped, since the
    // base data never had it.
    if (logged && (r.status == RecordStatus::Unmodified || r.status == RecordStatus::Modified)) {
        setStatus(r, RecordStatus::Deleted);
        return;
    }
    setStatus(r, RecordStatus::Gone);
    r.values = PacketRow();
    r.original = PacketRow();
    // The record must still be in `order_`: erasing at the end iterator is undefined, so a Gone
    // handle must not be passed in.
    order_.erase(std::find(order_.begin(), order_.end(), record));
}

// Returns the size of `order_` when the handle is not there, a position that `insert` treats as
// the end.
std::size_t RecordStore::orderPositionOf(int record) const {
    return std::size_t(std::find(order_.begin(), order_.end(), record) - order_.begin());
}

void RecordStore::acceptChange(int record) {
    StoredRecord& r = records_[std::size_t(record)];
    if (r.status == RecordStatus::Deleted) {
        // Unlogged, so that it gets past the branch that would only mark the row Deleted again.
        remove(record, false);
        return;
    }
    if (r.status == RecordStatus::Inserted || r.status == RecordStatus::Modified) {
        setStatus(r, RecordStatus::Unmodified);
        r.original = PacketRow();
    }
}

void RecordStore::mergeChangeLog() {
    if (changeCount_ == 0)
        return;
    // Collects the survivors in one pass; erasing from `order_` inside the loop would invalidate
    // its iterators.
    std::vector<int> kept;
    kept.reserve(order_.size());
    for (int handle : order_) {
        StoredRecord& r = records_[std::size_t(handle)];
        if (r.status == RecordStatus::Deleted) {
            setStatus(r, RecordStatus::Gone);
            r.values = PacketRow();
            r.original = PacketRow();
            continue;
        }
        setStatus(r, RecordStatus::Unmodified);
        r.original = PacketRow();
        kept.push_back(handle);
    }
    order_ = std::move(kept);
}

void RecordStore::cancelUpdates() {
    if (changeCount_ == 0)
        return;
    std::vector<int> kept;
    kept.reserve(order_.size());
    for (int handle : order_) {
        StoredRecord& r = records_[std::size_t(handle)];
        if (r.status == RecordStatus::Inserted) {
            setStatus(r, RecordStatus::Gone);
            r.values = PacketRow();
            continue;
        }
        // Empty for a row deleted without an earlier logged change, whose values are still the
        // base ones. A row modified and then deleted gets its original back.
        if (!r.original.empty())
            r.values = std::move(r.original);
        r.original = PacketRow();
        setStatus(r, RecordStatus::Unmodified);
        kept.push_back(handle);
    }
    order_ = std::move(kept);
}

std::vector<int> RecordStore::changedRecords() const {
    std::vector<int> changed;
    for (int handle : order_) {
        const RecordStatus s = records_[std::size_t(handle)].status;
        // Gone records need no test, as they have already left `order_`.
        if (s != RecordStatus::Unmodified)
            changed.push_back(handle);
    }
    return changed;
}

// Fills only as many entries as it returns; the pointers lead into `records_` and hold until the
// store changes.
int RecordStore::rowsOf(int record, Content content, const PacketRow* rows[2],
                        int states[2]) const {
    const StoredRecord& r = records_[std::size_t(record)];
    const bool log = content != Content::Current;
    switch (r.status) {
    case RecordStatus::Unmodified:
        if (content == Content::Delta)
            return 0;
        rows[0] = &r.values;
        states[0] = RowState::Unmodified;
        return 1;
    case RecordStatus::Inserted:
        rows[0] = &r.values;
        states[0] = log ? RowState::Inserted : RowState::Unmodified;
        return 1;
    case RecordStatus::Modified:
        if (!log) {
            rows[0] = &r.values;
            states[0] = RowState::Unmodified;
            return 1;
        }
        rows[0] = &r.original;
        states[0] = RowState::Original;
        rows[1] = &r.values;
        states[1] = RowState::Modified;
        return 2;
    case RecordStatus::Deleted:
        if (!log)
            return 0;
        // A delta names a deleted row by its values before the first logged change, not by later
        // edits that were never applied.
        rows[0] = r.original.empty() ? &r.values : &r.original;
        states[0] = RowState::Deleted;
        return 1;
    case RecordStatus::Gone: return 0;
    }
    return 0;
}

PacketRow RecordStore::dataPart(const PacketRow& values) const {
    if (values.size() <= std::size_t(dataColumns_))
        return values;  // shared until either side writes
    // Cuts off the columns after the data columns: with 3 data columns of 5, the copy has the
    // first 3 values.
    return PacketRow(values.begin(), values.begin() + dataColumns_);
}

DataPacket RecordStore::packet(const FieldDefList& fields, Content content,
                               std::vector<std::pair<int, int>>* deltaRows) const {
    DataPacket p;
    p.fields = fields;
    if (content != Content::Delta) {
        p.rows.reserve(order_.size());
        p.rowStates.reserve(order_.size());
    }
    bool anyState = false;
    for (int handle : order_) {
        const PacketRow* rows[2];
        int states[2];
        const int count = rowsOf(handle, content, rows, states);
        // Recorded before the rows are added, so the size is the index of the first. In a delta, a
        // modified record 4 followed by a deleted record 7 gives (4, 0) and (7, 2).
        if (count > 0 && deltaRows)
            deltaRows->emplace_back(handle, int(p.rows.size()));
        for (int i = 0; i < count; ++i) {
            p.rows.push_back(dataPart(*rows[i]));
            p.rowStates.push_back(states[i]);
            anyState = anyState || states[i] != 0;
        }
    }
    if (!anyState)
        p.rowStates.clear();
    return p;
}

QByteArray RecordStore::xml(const FieldDefList& fields, Content content,
                            const QList<std::pair<QString, QString>>& properties) const {
    // Flatten the (record, part) pairs first so that the encoder can walk them by index.
    struct Part {
        const PacketRow* row;
        int state;
    };
    // Holds pointers, not copies, and passes the rows at full width, without `dataPart`.
    std::vector<Part> parts;
    parts.reserve(order_.size());
    for (int handle : order_) {
        const PacketRow* rows[2];
        int states[2];
        const int count = rowsOf(handle, content, rows, states);
        for (int i = 0; i < count; ++i)
            parts.push_back({rows[i], states[i]});
    }
    return encodeDataPacket(
        fields, parts.size(),
        [&](std::size_t i, int& state) -> const PacketRow& {
            state = parts[i].state;
            return *parts[i].row;
        },
        properties);
}

}  // namespace quenda
