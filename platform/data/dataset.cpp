/*
 * Implements a cursor over rows held packed in memory, with editing through a buffer and events to
 * listeners. Opening lets the derived class supply fields and rows through InternalOpen. Editing
 * decodes the current row into a buffer, and posting passes that buffer to InternalPost before
 * packing it back into the list. Changes to the rows advance a generation number, which makes the
 * values cached for the current record stale. A DataSource subscribes to one dataset and relays
 * its events to listeners of its own, so they stay connected when the dataset is exchanged or
 * destroyed.
 */
#include "platform/data/dataset.h"

#include "platform/data/errors.h"

#include <algorithm>

namespace vx {

namespace {

QString NotActiveMessage(const QString& name) {
    return name.isEmpty() ? QStringLiteral("El conjunto de datos está cerrado.")
                          : QStringLiteral("%1: el conjunto de datos está cerrado.").arg(name);
}

// Converts the wanted value to the field's type before comparing. Null matches only null, whatever
// the options say.
bool SameValue(const Field& field, const QVariant& stored, const QVariant& wanted, int options) {
    const bool storedNull = !stored.isValid() || stored.isNull();
    const QVariant w = field.Coerce(wanted);
    const bool wantedNull = !w.isValid() || w.isNull();
    if (storedNull || wantedNull) {
        return storedNull && wantedNull;
    }
    // One textual side is enough to compare both as text. With loPartialKey the stored text must
    // begin with the wanted one: "Mar" finds "Marta", but "Marta" does not find "Mar".
    if (field.DataType() == FieldType::String || field.DataType() == FieldType::Memo ||
        stored.typeId() == QMetaType::QString || w.typeId() == QMetaType::QString) {
        const QString a = stored.toString();
        const QString b = w.toString();
        const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (options & loPartialKey) {
            return a.startsWith(b, cs);
        }
        return a.compare(b, cs) == 0;
    }
    // Compared as doubles so that an integer 5 matches 5.0 despite the different variant types. If
    // either side has no numeric reading, the plain variant comparison below decides.
    if (field.IsNumeric() || stored.typeId() == QMetaType::Double || w.typeId() == QMetaType::Double) {
        bool okA = false;
        bool okB = false;
        const double a = stored.toDouble(&okA);
        const double b = w.toDouble(&okB);
        if (okA && okB) {
            return a == b;
        }
    }
    return stored == w;
}

}  // namespace

DataSet::DataSet() = default;

DataSet::~DataSet() {
    // Iterates over a copy, because a listener may remove itself or others while it is being told.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        listener(DataEvent::Destroying, nullptr);
    }
}

Field* DataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount()) {
        throw EDatabaseError(QStringLiteral("Índice de campo fuera de rango: %1.").arg(index));
    }
    return fields_[static_cast<size_t>(index)].get();
}

// Both caches hold plain pointers into fields_, and also remember names that were not found. They
// must be emptied whenever fields are added, dropped or set aside, or FindField would answer with
// a deleted field or miss a new one.
void DataSet::ForgetLookups() {
    lookup_.clear();
    for (RecentLookup& r : recent_) {
        r = RecentLookup();
    }
}

// Searches in three steps: recent names by the address of their text, then lookup_ by the text
// itself, then the fields one by one ignoring case. Returns null for an unknown name, and that
// answer is cached like any other.
Field* DataSet::FindField(const QString& name) const {
    // Only texts with storage of their own (never raw or literal data, which might change or be
    // reused) take the address path; isSharedWith is false for those. Open addressing with a short
    // probe: names that land on the same entry take the next ones instead of evicting each other.
    uint64_t h = reinterpret_cast<uintptr_t>(name.constData());
    h ^= h >> 33;  // the final mix of MurmurHash3: neighbouring allocations spread over the entries
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    RecentLookup* freeEntry = nullptr;
    for (size_t k = 0; k < kRecentProbe; ++k) {
        RecentLookup& r = recent_[(h + k) % kRecentLookups];
        // The entry keeps a shared copy of the name, so its storage can be neither freed and
        // reused nor changed in place while the entry exists. Equal address and length therefore
        // prove equal text without comparing characters.
        if (r.name.isSharedWith(name) && r.name.constData() == name.constData() && r.name.size() == name.size()) {
            return r.field;
        }
        // Only the first free entry is noted and the probe goes on, since a later entry may still
        // hold this name.
        if (!freeEntry && r.name.isNull()) {
            freeEntry = &r;
        }
    }
    Field* found = nullptr;
    if (auto it = lookup_.constFind(name); it != lookup_.constEnd()) {
        found = it.value();
    } else {
        for (const auto& f : fields_) {
            if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
                found = f.get();
                break;
            }
        }
        // Bounded: a caller probing ever new names must not grow it without end.
        if (lookup_.size() >= kLookupLimit) {
            lookup_.clear();
        }
        // Stored under the caller's spelling, so each spelling of a field name is scanned for
        // once. A null result is stored as well.
        lookup_.insert(name, found);
    }
    if (name.capacity() > 0) {
        if (!freeEntry) {
            // Full around here: start the recent names afresh rather than evict one in use.
            for (RecentLookup& r : recent_) {
                r = RecentLookup();
            }
            freeEntry = &recent_[h % kRecentLookups];
        }
        freeEntry->name = name;
        freeEntry->field = found;
    }
    return found;
}

Field* DataSet::FieldByName(const QString& name) const {
    Field* f = FindField(name);
    if (!f) {
        throw EDatabaseError(name_.isEmpty() ? QStringLiteral("No se encuentra el campo '%1'.").arg(name)
                                             : QStringLiteral("%1: no se encuentra el campo '%2'.").arg(name_, name));
    }
    return f;
}

QStringList DataSet::FieldNames() const {
    QStringList names;
    for (const auto& f : fields_) {
        names << f->FieldName();
    }
    return names;
}

// Called while the dataset opens, once per column in column order. A field that ClearFields set
// aside is taken up again as the same object, so pointers that callers hold stay valid across a
// reopen.
Field* DataSet::AddField(const QString& name, FieldType type, int size) {
    ForgetLookups();
    // A field kept from the previous open keeps the settings callers gave it.
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        if ((*it)->index_ < 0 && (*it)->name_.compare(name, Qt::CaseInsensitive) == 0) {
            Field* f = it->get();
            f->index_ = pendingFieldIndex();
            f->name_ = name;
            f->type_ = type;
            f->size_ = size;
            return f;
        }
    }
    fields_.push_back(std::make_unique<Field>(this, pendingFieldIndex(), name, type, size));
    return fields_.back().get();
}

// Counts the fields already taken up in this open, which is also the index of the next one. With
// three fields set aside, the first AddField gets 0 and the second gets 1.
int DataSet::pendingFieldIndex() const {
    int n = 0;
    for (const auto& f : fields_) {
        if (f->index_ >= 0) {
            ++n;
        }
    }
    return n;
}

// Only marks the fields as set aside. They are deleted at the end of Open, if AddField has not
// taken them up by then.
void DataSet::ClearFields() {
    ForgetLookups();
    for (auto& f : fields_) {
        f->index_ = -1;
    }
}

// The row is encoded for the fields added so far, so all the fields have to be added before the
// first row. No listener is told.
void DataSet::AppendRow(Row row) {
    RowEncoder encoder(rows_.Arenas.Own());
    rows_.Slots.push_back({encoder.Encode(row, static_cast<size_t>(pendingFieldIndex())), 0});
    RowsChanged();
}

// Needed after any change to rows_ that does not patch decoded_ itself. Assigning a new vector,
// rather than clearing it, also gives back the memory of the decoded copy.
void DataSet::RowsChanged() {
    ++generation_;
    decodedValid_ = false;
    decoded_ = std::vector<Row>();
}

Row DataSet::StoredRow(size_t index) const {
    const RowSlot& slot = rows_.Slots[index];
    Row row = slot.Data->ToRow();
    // Numbered rows carry their key as one more value behind the columns: with 3 columns and key 7
    // the result has 4 values, and the 7 is at index 3. EncodeRow takes it off again.
    if (numberedRows_) {
        row.push_back(QVariant(static_cast<qlonglong>(slot.Key)));
    }
    return row;
}

RowSlot DataSet::EncodeRow(const Row& row, RowArena& arena) const {
    RowEncoder encoder(arena);
    if (!numberedRows_) {
        return {encoder.Encode(row), 0};
    }
    const auto n = static_cast<size_t>(FieldCount());
    // The value behind the last column is the key; a row without it gets key 0.
    return {encoder.Encode(row, n), row.size() > n ? row[n].toLongLong() : 0};
}

// The decoded copy is made on the first call and kept. Post and Delete patch it in place, while
// RowsChanged discards it, so a caller should not hold the reference across a change of rows.
const std::vector<Row>& DataSet::Rows() const {
    if (!decodedValid_) {
        decoded_.clear();
        decoded_.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            decoded_.push_back(StoredRow(i));
        }
        decodedValid_ = true;
    }
    return decoded_;
}

void DataSet::Open() {
    if (Active()) {
        return;
    }
    if (BeforeOpen) {
        BeforeOpen(*this);
    }
    // Old rows go and old fields are set aside before InternalOpen, which then starts from an
    // empty list and an index of 0.
    rows_.Clear();
    RowsChanged();
    ClearFields();
    // Fields not seen again in this open are dropped; the rest in column order.
    auto settleFields = [this] {
        // InternalOpen may have looked up fields, so the caches can point to some that are about
        // to be erased.
        ForgetLookups();
        fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [](const auto& f) { return f->index_ < 0; }),
                      fields_.end());
        std::sort(fields_.begin(), fields_.end(), [](const auto& a, const auto& b) { return a->index_ < b->index_; });
    };
    try {
        InternalOpen();
    } catch (...) {
        // The state has not been changed yet, so after a failure the dataset is still closed,
        // without rows, and keeps only the fields that the failed attempt had reached.
        rows_.Clear();
        RowsChanged();
        settleFields();
        throw;
    }
    settleFields();
    // Covers rows that InternalOpen put into the list without going through AppendRow.
    RowsChanged();
    current_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    // Set before the notification, so that listeners already find an open dataset positioned on
    // its first row.
    state_ = DataSetState::Browse;
    Notify(DataEvent::ActiveChanged);
    if (AfterOpen) {
        AfterOpen(*this);
    }
    Scrolled();
}

void DataSet::Close() {
    if (!Active()) {
        return;
    }
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        // Closing discards an unfinished edit, whereas moving the cursor posts it.
        Cancel();
    }
    if (BeforeClose) {
        BeforeClose(*this);
    }
    // Runs while the rows are still there. The fields outlive the close and are sorted out at the
    // next Open.
    InternalClose();
    rows_.Clear();
    RowsChanged();
    current_ = -1;
    bof_ = eof_ = true;
    state_ = DataSetState::Inactive;
    Notify(DataEvent::ActiveChanged);
    if (AfterClose) {
        AfterClose(*this);
    }
}

void DataSet::Refresh() {
    CheckActive();
    // Posts an unfinished edit, which Close would otherwise throw away.
    CheckBrowseMode();
    const int recNo = RecNo();
    DisableControls();
    try {
        Close();
        Open();
        // The position is restored by record number, not by key, so another record may be current
        // if rows were added or removed. Number 1 needs no move because Open already stands there.
        if (recNo > 1 && recNo <= RecordCount()) {
            MoveTo(recNo - 1);
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void DataSet::CheckActive() const {
    if (!Active()) {
        throw EDatabaseError(NotActiveMessage(name_));
    }
}

// Every cursor movement comes through here, so leaving a record posts its pending changes. If Post
// throws, the movement does not take place.
void DataSet::CheckBrowseMode() {
    CheckActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        Post();
    }
}

// Clamps the index and reports a scroll only when the record really changes. Except for an empty
// list, bof_ and eof_ are left to the callers.
void DataSet::MoveTo(int index) {
    if (rows_.empty()) {
        current_ = -1;
        bof_ = eof_ = true;
        return;
    }
    index = std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
    const bool moved = index != current_;
    current_ = index;
    if (moved) {
        Scrolled();
    }
}

void DataSet::Scrolled() {
    Notify(DataEvent::RecordChanged);
    if (AfterScroll) {
        AfterScroll(*this);
    }
}

void DataSet::First() {
    CheckBrowseMode();
    MoveTo(0);
    bof_ = true;
    eof_ = rows_.empty();
}

void DataSet::Next() {
    CheckBrowseMode();
    // eof_ is raised by the attempt to go past the last row, not by reaching it. With 3 rows, Next
    // from index 1 goes to 2 with eof_ still false, and the following Next stays on 2 and sets it.
    // A loop that runs until eof_ thus handles the last row too.
    if (current_ + 1 < static_cast<int>(rows_.size())) {
        MoveTo(current_ + 1);
        bof_ = false;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void DataSet::Prior() {
    CheckBrowseMode();
    if (current_ > 0) {
        MoveTo(current_ - 1);
        bof_ = false;
        eof_ = false;
    } else {
        // Mirrors Next: bof_ is set by the attempt to go before the first row.
        bof_ = true;
    }
}

void DataSet::Last() {
    CheckBrowseMode();
    // Without rows this passes -1, which MoveTo deals with before it clamps.
    MoveTo(static_cast<int>(rows_.size()) - 1);
    eof_ = true;
    bof_ = rows_.empty();
}

int DataSet::RecordCount() const { return Active() ? static_cast<int>(rows_.size()) : 0; }

// Counts from 1 and gives 0 when there is no current record. During an insertion it is the place
// the new record will take: insertAt_ 2 gives 3.
int DataSet::RecNo() const {
    if (state_ == DataSetState::Insert) {
        return insertAt_ + 1;
    }
    return current_ + 1;
}

void DataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    // A number out of range is ignored without an error, though a pending edit has been posted by
    // then.
    if (recNo >= 1 && recNo <= static_cast<int>(rows_.size())) {
        MoveTo(recNo - 1);
        bof_ = eof_ = false;
    }
}

// Scans from the first row, whatever the current position, and stops at the first match. Key names
// are separated by ";" and need exactly one value each. When nothing matches, the cursor stays on
// its record.
bool DataSet::Locate(const QString& keyFields, const QVariantList& values, int options) {
    CheckBrowseMode();
    std::vector<Field*> keys;
    for (const QString& name : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        keys.push_back(FieldByName(name.trimmed()));
    }
    if (keys.empty() || static_cast<int>(keys.size()) != values.size()) {
        throw EDatabaseError(QStringLiteral("Locate: el número de campos y de valores no coincide."));
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        bool all = true;
        // Values are read straight from the packed rows, so the search itself moves no cursor and
        // raises no events.
        const RowData* row = rows_.Slots[r].Data;
        for (size_t k = 0; k < keys.size() && all; ++k) {
            all = SameValue(*keys[k], row->Value(keys[k]->Index()), values.at(static_cast<int>(k)), options);
        }
        if (all) {
            MoveTo(static_cast<int>(r));
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

QVariant DataSet::Lookup(const QString& keyFields, const QVariantList& values, const QString& resultField) {
    const int saved = current_;
    QVariant result;
    DisableControls();
    if (Locate(keyFields, values)) {
        result = FieldByName(resultField)->Value();
    }
    // Set directly and not through MoveTo, so that going back raises no scroll event of its own.
    current_ = saved;
    pendingNotify_ = false;
    EnableControls();
    return result;
}

void DataSet::SetState(DataSetState state) {
    if (state_ != state) {
        state_ = state;
        Notify(DataEvent::StateChanged);
    }
}

void DataSet::Edit() {
    CheckActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        return;
    }
    // There is no record to edit in an empty dataset, so editing starts a new one.
    if (rows_.empty()) {
        Insert();
        return;
    }
    if (BeforeEdit) {
        BeforeEdit(*this);
    }
    editBuffer_ = StoredRow(static_cast<size_t>(current_));
    // Keeps the values from before the edit, which Post hands to InternalPost next to the new ones
    // and CurrentOldValue answers from.
    oldBuffer_ = editBuffer_;
    SetState(DataSetState::Edit);
    if (AfterEdit) {
        AfterEdit(*this);
    }
}

// Only prepares the buffer and the target position; the row list does not grow until Post.
void DataSet::BeginNewRecord(bool append) {
    CheckBrowseMode();
    if (BeforeInsert) {
        BeforeInsert(*this);
    }
    editBuffer_.assign(fields_.size(), QVariant());
    InternalInitRecord(editBuffer_);
    oldBuffer_ = editBuffer_;
    savedCurrent_ = current_;
    // With 5 rows and index 2 current, Insert aims at 2, ahead of the current record, and Append
    // at 5. Without a current record both aim at the end.
    insertAt_ = append || current_ < 0 ? static_cast<int>(rows_.size()) : current_;
    eof_ = bof_ = false;
    // The state has to change before OnNewRecord runs, since SetCurrentValue refuses values
    // outside edit and insert mode.
    SetState(DataSetState::Insert);
    if (OnNewRecord) {
        OnNewRecord(*this);
    }
    if (AfterInsert) {
        AfterInsert(*this);
    }
}

void DataSet::Insert() { BeginNewRecord(false); }

void DataSet::Append() { BeginNewRecord(true); }

void DataSet::Post() {
    CheckActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        return;
    }
    if (BeforePost) {
        BeforePost(*this);
    }
    const bool inserting = state_ == DataSetState::Insert;
    // Comes before any change to the list: if it throws, the rows are untouched and the dataset is
    // still in edit or insert mode with its buffers.
    InternalPost(inserting, oldBuffer_, editBuffer_);
    const RowSlot slot = EncodeRow(editBuffer_, rows_.Arenas.Own());
    // Advances the generation without calling RowsChanged, which would discard the decoded copy
    // that is patched below.
    ++generation_;
    if (inserting) {
        rows_.Slots.insert(rows_.Slots.begin() + insertAt_, slot);
        current_ = insertAt_;
        if (decodedValid_) {
            // The decoded copy must keep the same order and length as the slots. It is filled from
            // the stored row, so it shows the values as they were packed.
            decoded_.insert(decoded_.begin() + insertAt_, StoredRow(static_cast<size_t>(current_)));
        }
    } else {
        rows_.Slots[static_cast<size_t>(current_)] = slot;
        if (decodedValid_) {
            decoded_[static_cast<size_t>(current_)] = StoredRow(static_cast<size_t>(current_));
        }
    }
    editBuffer_.clear();
    oldBuffer_.clear();
    SetState(DataSetState::Browse);
    Notify(DataEvent::DataSetChanged);
    if (AfterPost) {
        AfterPost(*this);
    }
}

void DataSet::Cancel() {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        return;
    }
    if (BeforeCancel) {
        BeforeCancel(*this);
    }
    const bool inserting = state_ == DataSetState::Insert;
    editBuffer_.clear();
    oldBuffer_.clear();
    // An abandoned insertion returns to the record that was current before it; an abandoned edit
    // never left its record.
    if (inserting) {
        current_ = savedCurrent_;
        eof_ = bof_ = rows_.empty();
    }
    SetState(DataSetState::Browse);
    Notify(DataEvent::DataSetChanged);
    if (AfterCancel) {
        AfterCancel(*this);
    }
}

void DataSet::Delete() {
    CheckActive();
    // A new record is not in the list yet, so deleting it only means giving it up.
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (rows_.empty()) {
        throw EDatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío."));
    }
    if (state_ == DataSetState::Edit) {
        Cancel();
    }
    if (BeforeDelete) {
        BeforeDelete(*this);
    }
    // The derived class gets the complete row while it is still in the list, so an exception here
    // leaves the record in place.
    InternalDelete(StoredRow(static_cast<size_t>(current_)));
    rows_.Slots.erase(rows_.Slots.begin() + current_);
    ++generation_;
    if (decodedValid_) {
        decoded_.erase(decoded_.begin() + current_);
    }
    // The index usually stays and now denotes the following record. Deleting the last of 3 rows
    // moves it from 2 to 1, and deleting the only row gives -1.
    if (current_ >= static_cast<int>(rows_.size())) {
        current_ = static_cast<int>(rows_.size()) - 1;
    }
    eof_ = rows_.empty();
    bof_ = rows_.empty();
    Notify(DataEvent::DataSetChanged);
    Scrolled();
    if (AfterDelete) {
        AfterDelete(*this);
    }
}

void DataSet::DisableControls() { ++disableCount_; }

void DataSet::EnableControls() {
    // Calls nest, and only the one that brings the count to zero reports. However many events were
    // held back, listeners get a single DataSetChanged; a surplus call does nothing.
    if (disableCount_ > 0 && --disableCount_ == 0 && pendingNotify_) {
        pendingNotify_ = false;
        Notify(DataEvent::DataSetChanged);
    }
}

int DataSet::AddListener(Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void DataSet::RemoveListener(int id) {
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& p) { return p.first == id; }),
        listeners_.end());
}

void DataSet::Notify(DataEvent event, Field* field) {
    // The derived class hears of every event, even while the listeners are held back.
    InternalNotify(event, field);
    if (disableCount_ > 0) {
        pendingNotify_ = true;
        return;
    }
    // A copy, so that listeners may subscribe or unsubscribe during the call.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        listener(event, field);
    }
}

// Answers from the edit buffer while editing, otherwise from a cache of the current record that is
// filled column by column on demand. An index outside the row gives a null value, not an error.
const QVariant& DataSet::CurrentValueRef(int fieldIndex) const {
    static const QVariant none;
    CheckActive();
    // A negative index turns into a huge unsigned number and so fails the range checks below.
    const auto i = static_cast<size_t>(fieldIndex);
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        return i < editBuffer_.size() ? editBuffer_[i] : none;
    }
    if (current_ < 0) {
        return none;
    }
    const RowSlot& slot = rows_.Slots[static_cast<size_t>(current_)];
    const auto count = static_cast<size_t>(slot.Data->Count());
    // Numbered rows have one more readable position behind the columns, holding the key.
    const size_t width = count + (numberedRows_ ? 1 : 0);
    if (i >= width) {
        return none;
    }
    if (currentRow_ != current_ || currentGeneration_ != generation_) {
        // Another record: every value is read afresh. The slots are made once per record, so a value
        // handed out stays where it is while the record stays current.
        currentRow_ = current_;
        currentGeneration_ = generation_;
        // A new stamp makes all cached values stale at once without touching them. When the
        // counter wraps to 0, the old stamps are erased, so that none from an earlier round can
        // match again; 0 stays reserved for slots never filled.
        if (++stamp_ == 0) {
            std::fill(currentStamps_.begin(), currentStamps_.end(), 0u);
            stamp_ = 1;
        }
        if (currentValues_.size() < width) {
            currentValues_.resize(width);
            currentStamps_.resize(width, 0u);
        }
    }
    if (currentStamps_[i] != stamp_) {
        currentValues_[i] =
            i < count ? slot.Data->Value(static_cast<int>(i)) : QVariant(static_cast<qlonglong>(slot.Key));
        currentStamps_[i] = stamp_;
    }
    return currentValues_[i];
}

QVariant DataSet::CurrentOldValue(int fieldIndex) const {
    CheckActive();
    const auto i = static_cast<size_t>(fieldIndex);
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        return i < oldBuffer_.size() ? oldBuffer_[i] : QVariant();
    }
    // Outside an edit the old value and the current value are the same.
    return CurrentValue(fieldIndex);
}

void DataSet::SetCurrentValue(int fieldIndex, const QVariant& value) {
    CheckActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        throw EDatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o inserción."));
    }
    const auto i = static_cast<size_t>(fieldIndex);
    if (i >= editBuffer_.size()) {
        editBuffer_.resize(fields_.size());
    }
    // Only the buffer changes, and the value is kept as given. The row in the list stays as it was
    // until Post, which is why Cancel has nothing to undo there.
    editBuffer_[i] = value;
    Field* f = fields_[i].get();
    Notify(DataEvent::FieldChanged, f);
    // A field's own change event is the dataset's, not a screen update: disabled controls keep it.
    if (f->OnChange) {
        f->OnChange(*f);
    }
}

void DataSet::ReplaceRows(std::vector<Row> rows, int index) {
    RowList list;
    // The rows are packed into a fresh list with storage of its own, and the current one is
    // replaced only when all of them are done.
    for (const Row& row : rows) {
        list.Slots.push_back(EncodeRow(row, list.Arenas.Own()));
    }
    ReplaceRows(std::move(list), index);
}

void DataSet::ReplaceRows(RowList rows, int index) {
    CheckActive();
    rows_ = std::move(rows);
    RowsChanged();
    // An index beyond the end lands on the last row: 9 with 4 rows becomes 3.
    current_ = rows_.empty() ? -1 : std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
    bof_ = current_ <= 0;
    eof_ = rows_.empty();
    Notify(DataEvent::DataSetChanged);
    Scrolled();
}

DataSource::DataSource(vx::DataSet* dataSet) { SetDataSet(dataSet); }

DataSource::~DataSource() {
    // Sent directly and not through Forward, so listeners learn of the destruction even when the
    // source is not enabled.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        listener(DataEvent::Destroying, nullptr);
    }
    Detach();
}

void DataSource::SetDataSet(vx::DataSet* dataSet) {
    if (dataSet == dataSet_) {
        return;
    }
    // Must come before the pointer changes, because Detach unsubscribes from the dataset that
    // dataSet_ still names.
    Detach();
    dataSet_ = dataSet;
    Attach();
    Forward(DataEvent::DataSetChanged, nullptr);
}

void DataSource::Attach() {
    if (dataSet_) {
        // The callback captures this, so the subscription must not outlive the source; the
        // destructor ends it through Detach.
        subscription_ = dataSet_->AddListener([this](DataEvent e, Field* f) {
            if (e == DataEvent::Destroying) {
                // The dataset is going away, so it is forgotten without unsubscribing. Listeners
                // are told of a change and not of a destruction, because the source itself lives
                // on without a dataset.
                dataSet_ = nullptr;
                subscription_ = 0;
                Forward(DataEvent::DataSetChanged, nullptr);
                return;
            }
            Forward(e, f);
        });
    }
}

void DataSource::Detach() {
    if (dataSet_ && subscription_) {
        dataSet_->RemoveListener(subscription_);
    }
    subscription_ = 0;
}

int DataSource::AddListener(vx::DataSet::Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void DataSource::RemoveListener(int id) {
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& p) { return p.first == id; }),
        listeners_.end());
}

void DataSource::Forward(DataEvent event, Field* field) {
    // Events arriving while the source is not enabled are dropped, not kept for later as
    // DisableControls does.
    if (!Enabled) {
        return;
    }
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        listener(event, field);
    }
}

}  // namespace vx
