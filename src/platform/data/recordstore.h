#pragma once
// RecordStore: the rows of an in-memory data set and their change log. Rows live in one vector
// and are never moved while the store is open, so a row's index is a stable handle (bookmarks,
// views); `order()` is the records' natural order (insertion position respected). A row deleted
// with logging on stays in the store as a deleted row until the log is merged or cancelled.
// Rows are copy-on-write (PacketRow): a packet of the store's rows and a store loaded from a packet
// share the values with it until one side writes. Used by DataSet only; one thread at a time.

#include <cstdint>
#include <vector>

#include "platform/data/datapacket.h"

namespace quenda {

enum class RecordStatus : std::uint8_t {
    Unmodified,
    Inserted,
    Modified,
    Deleted,  // logged deletion: kept for the delta, never shown
    Gone      // dropped for good (a logged insertion deleted again, a merged deletion)
};

struct StoredRecord {
    PacketRow values;    // every column of the data set (data columns first)
    PacketRow original;  // the values before the first logged change; empty when unchanged
    RecordStatus status = RecordStatus::Unmodified;
};

class RecordStore {
public:
    enum class Content {
        Current,        // the records as they are, no row states
        WithChangeLog,  // the records and their change log (RowState on changed rows)
        Delta           // the change log alone
    };

    // Empties the store for rows of `totalColumns` values, the first `dataColumns` of which are
    // the data columns written to packets. Bumps the generation (old handles become invalid).
    void reset(int dataColumns, int totalColumns);
    // Takes the packet's rows (sharing their values while the store has no columns of its own)
    // and rebuilds the change log from their row states. The packet must have `dataColumns` fields.
    void load(DataPacket&& packet);

    int dataColumns() const { return dataColumns_; }
    int totalColumns() const { return totalColumns_; }
    std::uint64_t generation() const { return generation_; }
    int changeCount() const { return changeCount_; }

    std::size_t size() const { return records_.size(); }
    const StoredRecord& at(int record) const { return records_[std::size_t(record)]; }
    PacketRow& valuesOf(int record) { return records_[std::size_t(record)].values; }
    bool isLive(int record) const;  // exists and is neither deleted nor gone
    // Natural order: live and deleted rows.
    const std::vector<int>& order() const { return order_; }

    // Adds a row before the row at `orderPosition` of the natural order (at the end when it is
    // past it); returns its handle.
    int insert(std::size_t orderPosition, PacketRow values, bool logged);
    void reserve(std::size_t rows);
    void modify(int record, PacketRow values, bool logged);
    void remove(int record, bool logged);
    std::size_t orderPositionOf(int record) const;  // linear

    // Makes one change part of the base data (after a successful apply).
    void acceptChange(int record);
    void mergeChangeLog();
    void cancelUpdates();
    // The changed rows in natural order (the delta's records).
    std::vector<int> changedRecords() const;

    // The packet of the store's data with the given fields (their count is the data columns). Its
    // rows share the store's values when the store has no calculated columns, else are copies.
    // `deltaRows`, when given, receives for each change of a delta the packet row it starts at.
    DataPacket packet(const FieldDefList& fields, Content content,
                      std::vector<std::pair<int, int>>* deltaRows = nullptr) const;
    QByteArray xml(const FieldDefList& fields, Content content,
                   const QList<std::pair<QString, QString>>& properties = {}) const;

private:
    void setStatus(StoredRecord& record, RecordStatus status);
    PacketRow dataPart(const PacketRow& values) const;
    // The packet rows of one record for the content: up to two (row, state) pairs.
    int rowsOf(int record, Content content, const PacketRow* rows[2], int states[2]) const;

    std::vector<StoredRecord> records_;
    std::vector<int> order_;
    int dataColumns_ = 0;
    int totalColumns_ = 0;
    int changeCount_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace quenda
