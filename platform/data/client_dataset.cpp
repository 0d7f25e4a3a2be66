/*
 * Keeps rows in memory in a ClientStore that several datasets can share, each as a cursor with its
 * own filtered and sorted view. Opening attaches a store (from the master's current row, an
 * earlier attach, the provider or FieldDefs), builds the fields and then the view. Posts and
 * deletes change the store's records, with a status and the original values, and then refresh the
 * other cursors. A detail dataset shows the nested store of its master's current row and changes
 * store when the master moves. Rows are matched between view and store by a record id, not by
 * position.
 */
#include "platform/data/client_dataset_internal.h"

#include "platform/data/errors.h"
#include "platform/data/provider.h"

#include <QRegularExpression>
#include <algorithm>

namespace vx {

// ---- values: comparison and filter ----

namespace {

bool IsNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Bool counts as a number so that a true or false filter literal can be compared with a column
// stored as 0 or 1.
bool IsNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return true;
    default: return false;
    }
}

// Gives -1, 0 or 1 for both filters and sorting. Two nulls are equal and a null comes before any
// value, so null against 5 gives -1. Numbers of different types meet as doubles; values that are
// neither numbers nor the same date or time type are compared as text, and only there does cs
// matter.
int CompareValues(const QVariant& a, const QVariant& b, Qt::CaseSensitivity cs) {
    const bool an = IsNullValue(a);
    const bool bn = IsNullValue(b);
    if (an || bn) {
        return an == bn ? 0 : (an ? -1 : 1);
    }
    if (IsNumber(a) && IsNumber(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == b.typeId() &&
        (a.typeId() == QMetaType::QDate || a.typeId() == QMetaType::QDateTime || a.typeId() == QMetaType::QTime)) {
        return QVariant::compare(a, b) == QPartialOrdering::Less ? -1 : (a == b ? 0 : 1);
    }
    const int c = a.toString().compare(b.toString(), cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct FilterTerm {
    int field = -1;
    QString op;
    QVariant value;
};

// Turns the filter text into terms that must all hold; there is no OR and no grouping. It throws
// on a malformed term or unknown field, which lets the setters use it as a check by ignoring the
// result. Field positions are resolved here, so the fields must exist already.
std::vector<FilterTerm> ParseFilter(const QString& text, const ClientDataSet& ds) {
    std::vector<FilterTerm> terms;
    // An "and" splits only when an even number of quotes follows it. In Nombre = 'Pan and Sal' and
    // ID > 3 the first "and" has one quote after it and stays in the text; the second has none and
    // splits.
    static const QRegularExpression andRe(QStringLiteral("\\s+and\\s+(?=(?:[^']*'[^']*')*[^']*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The two-character operators come before the single ones; otherwise "<=5" would be read as
    // "<" with the value "=5".
    static const QRegularExpression termRe(
        QStringLiteral("^\\s*\\[?([^\\s\\]<>=]+)\\]?\\s*(<>|<=|>=|=|<|>)\\s*(.*?)\\s*$"));
    for (const QString& part : text.split(andRe, Qt::SkipEmptyParts)) {
        const auto m = termRe.match(part);
        if (!m.hasMatch()) {
            throw EDatabaseError(QStringLiteral("El filtro \"%1\" no es válido.").arg(text));
        }
        Field* f = ds.FindField(m.captured(1));
        if (!f) {
            throw EDatabaseError(
                QStringLiteral("El filtro \"%1\" nombra un campo que no existe: %2.").arg(text, m.captured(1)));
        }
        FilterTerm t;
        t.field = f->Index();
        t.op = m.captured(2);
        const QString lit = m.captured(3);
        // A quoted literal loses its outer quotes, doubled quotes become one ('O''Hara' gives
        // O'Hara), and the field converts the text to its own type.
        if (lit.size() >= 2 && lit.startsWith(QLatin1Char('\'')) && lit.endsWith(QLatin1Char('\''))) {
            t.value = f->Coerce(lit.mid(1, lit.size() - 2).replace(QLatin1String("''"), QLatin1String("'")));
        } else if (lit.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            // Since CompareValues treats two nulls as equal, "= null" finds the empty values and
            // "<> null" the filled ones, unlike SQL.
            t.value = QVariant();
        } else if (lit.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            t.value = true;
        } else if (lit.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            t.value = false;
        } else {
            // Any other unquoted literal has to be a number with a decimal point. A missing value,
            // as in "ID =", is an empty string here and is refused too.
            bool ok = false;
            const double d = lit.toDouble(&ok);
            if (!ok) {
                throw EDatabaseError(QStringLiteral("El filtro \"%1\" no es válido.").arg(text));
            }
            t.value = d;
        }
        terms.push_back(t);
    }
    return terms;
}

// Text is matched with case, unlike the sort in BuildView. Because null is below every value,
// "Total < 5" also lets through rows whose Total is null.
bool Passes(const std::vector<FilterTerm>& terms, const RowRef& values) {
    for (const FilterTerm& t : terms) {
        const QVariant v = values[static_cast<size_t>(t.field)];
        const int c = CompareValues(v, t.value, Qt::CaseSensitive);
        bool ok = false;
        if (t.op == QLatin1String("="))
            ok = c == 0;
        else if (t.op == QLatin1String("<>"))
            ok = c != 0;
        else if (t.op == QLatin1String("<"))
            ok = c < 0;
        else if (t.op == QLatin1String(">"))
            ok = c > 0;
        else if (t.op == QLatin1String("<="))
            ok = c <= 0;
        else
            ok = c >= 0;
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- the dataset ----

ClientDataSet::ClientDataSet() { SetNumberedRows(true); }

// Details can outlive their master, so their back pointers are cleared first. The datasets in
// ownNested_ are destroyed after this body, and with no master their own Unbind returns at once
// instead of reaching into this object.
ClientDataSet::~ClientDataSet() {
    for (ClientDataSet* d : details_) {
        d->master_ = nullptr;
    }
    details_.clear();
    Unbind();
    Detach();
}

// Undoes SetDataSetField. It needs masterFieldName_ to find the column, so that name may be
// cleared only afterwards.
void ClientDataSet::Unbind() {
    if (!master_) {
        return;
    }
    auto& list = master_->details_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The master's column goes back to the dataset it keeps for itself.
    if (Field* f = master_->FindField(masterFieldName_); f && f->NestedDataSet == this) {
        const auto own = master_->ownNested_.find(masterFieldName_.toUpper());
        f->NestedDataSet = own == master_->ownNested_.end() ? nullptr : own->second.get();
    }
    master_ = nullptr;
}

// The pointer is taken by value, so the store stays alive through Detach even if this dataset was
// its last holder.
void ClientDataSet::Attach(std::shared_ptr<ClientStore> store) {
    Detach();
    store_ = std::move(store);
    if (store_) {
        store_->Cursors.push_back(this);
    }
}

// Cursors holds plain pointers, so the dataset has to leave the list before it lets go of the
// store; a stale entry would be called by SiblingsChanged.
void ClientDataSet::Detach() {
    if (store_) {
        auto& list = store_->Cursors;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    store_.reset();
}

// The id sits in one extra column after the fields: with 3 fields it is row[3]. A row without that
// column gives 0, which means no id.
qint64 ClientDataSet::RowId(const Row& row) const {
    const auto n = static_cast<size_t>(FieldCount());
    return row.size() > n ? row[n].toLongLong() : 0;
}

// During an insert the id counts even if the dataset is still empty, because InternalInitRecord
// has already given one to the new row. Details can therefore attach to a master row that is not
// posted yet.
qint64 ClientDataSet::CurrentId() const {
    if (!Active() || (IsEmpty() && State() != DataSetState::Insert)) {
        return 0;
    }
    return CurrentValue(FieldCount()).toLongLong();
}

// Returns null when there is no master or the master has no store; InternalOpen reports that as a
// closed master. Otherwise the store is chosen by the master's row id and the position of the
// nested column.
std::shared_ptr<ClientStore> ClientDataSet::MasterStore() const {
    if (!master_ || !master_->store_) {
        return nullptr;
    }
    const auto& fields = master_->store_->Fields;
    int index = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].IsNested && fields[i].Name.compare(masterFieldName_, Qt::CaseInsensitive) == 0) {
            index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        throw EDatabaseError(QStringLiteral("%1: el campo \"%2\" no contiene registros de detalle.")
                                 .arg(master_->Name(), masterFieldName_));
    }
    const qint64 id = master_->CurrentId();
    if (id == 0) {
        // No master record: an empty set of the detail columns that belongs to nothing.
        auto empty = std::make_shared<ClientStore>();
        empty->Fields = fields[static_cast<size_t>(index)].Nested;
        return empty;
    }
    return master_->store_->NestedStore(id, index);
}

// Leaves out deleted records and those the filter rejects, then sorts if index fields are set. The
// slots point at the store's row data and carry the record id as key, so no values are copied.
RowList ClientDataSet::BuildView() const {
    RowList view;
    if (!store_) {
        return view;
    }
    std::vector<FilterTerm> terms;
    if (filtered_ && !filter_.trimmed().isEmpty()) {
        terms = ParseFilter(filter_, *this);
    }
    // The view holds the store's own row buffers.
    view.Arenas.Keep(store_->Arenas);
    view.Slots.reserve(store_->Records.size());
    for (const ClientRecord& r : store_->Records) {
        if (r.Status == RecordStatus::Deleted || (!terms.empty() && !Passes(terms, r.Values))) {
            continue;
        }
        view.Slots.push_back({r.Values.Data(), r.Id});
    }
    if (!indexFieldNames_.trimmed().isEmpty()) {
        std::vector<int> keys;
        for (const QString& name : indexFieldNames_.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            keys.push_back(FieldByName(name.trimmed())->Index());
        }
        // Each row's sort values are read once, not at every comparison.
        const size_t k = keys.size();
        // One flat table holds the sort values: key j of row i is at i * k + j, so with two keys
        // the second key of row 3 is at 7.
        std::vector<QVariant> values(view.Slots.size() * k);
        for (size_t i = 0; i < view.Slots.size(); ++i) {
            for (size_t j = 0; j < k; ++j) {
                values[i * k + j] = view.Slots[i].Data->Value(keys[j]);
            }
        }
        std::vector<size_t> order(view.Slots.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Positions are sorted rather than rows, so they keep pointing at the right sort values.
        // Stability leaves rows with equal keys in store order.
        std::stable_sort(order.begin(), order.end(), [&values, k](size_t a, size_t b) {
            for (size_t j = 0; j < k; ++j) {
                const int c = CompareValues(values[a * k + j], values[b * k + j], Qt::CaseInsensitive);
                if (c != 0) {
                    return c < 0;
                }
            }
            return false;
        });
        RowSlots sorted;
        sorted.reserve(order.size());
        for (size_t i : order) {
            sorted.push_back(view.Slots[i]);
        }
        view.Slots = std::move(sorted);
    }
    return view;
}

// Makes the dataset for a nested column on first use and returns the same one later, also after a
// reopen. The key is in upper case because column names are matched without regard to case; Unbind
// looks it up the same way.
ClientDataSet* ClientDataSet::InternalNested(int fieldIndex) {
    const QString name = store_->Fields[static_cast<size_t>(fieldIndex)].Name;
    auto& slot = ownNested_[name.toUpper()];
    if (!slot) {
        slot = std::make_unique<ClientDataSet>();
        slot->SetName(Name().isEmpty() ? name : Name() + name);
        slot->master_ = this;
        slot->masterFieldName_ = name;
        details_.push_back(slot.get());
    }
    return slot.get();
}

// A bound master comes before everything else. A store attached beforehand, as CreateDataSet and
// CloneCursor do, is used as it is; only without one is the provider asked, and then FieldDefs.
void ClientDataSet::InternalOpen() {
    if (master_) {
        Attach(MasterStore());
    } else if (!store_) {
        if (provider_) {
            const DataPacket packet = provider_->GetData();
            auto store = StoreFromPacket(packet.Fields, packet.Packed, packet.Rows, nullptr);
            store->Params = packet.Params;
            store->TableName = packet.TableName;
            Attach(store);
        } else if (!FieldDefs.empty()) {
            auto store = std::make_shared<ClientStore>();
            store->Fields = FieldDefs;
            Attach(store);
        } else {
            throw EDatabaseError(QStringLiteral("%1: falta el proveedor o el paquete de datos.").arg(Name()));
        }
    }
    if (!store_) {
        throw EDatabaseError(QStringLiteral("%1: el conjunto maestro está cerrado.").arg(Name()));
    }
    const auto& defs = store_->Fields;
    for (size_t i = 0; i < defs.size(); ++i) {
        const FieldDef& d = defs[i];
        Field* f = AddField(d.Name, d.IsNested ? FieldType::Unknown : d.DataType, d.Size);
        f->IsPrimaryKey = d.IsPrimaryKey;
        f->IsAutoInc = d.IsAutoInc || d.DataType == FieldType::AutoInc;
        f->Required = d.Required;
        // Display settings callers gave a field kept from the previous open stay unless the data says otherwise.
        if (d.ReadOnly) f->ReadOnly = true;
        if (!d.Visible) f->Visible = false;
        if (!d.DisplayLabel.isEmpty()) f->DisplayLabel = d.DisplayLabel;
        if (d.DisplayWidth > 0) f->DisplayWidth = d.DisplayWidth;
        f->OriginTable = d.OriginTable;
        f->OriginColumn = d.OriginColumn;
        f->NestedDataSet = nullptr;
    }
    for (size_t i = 0; i < defs.size(); ++i) {
        if (!defs[i].IsNested) {
            continue;
        }
        Field* f = FindField(defs[i].Name);
        ClientDataSet* bound = nullptr;
        for (ClientDataSet* d : details_) {
            if (d->masterFieldName_.compare(defs[i].Name, Qt::CaseInsensitive) == 0 &&
                ownNested_.count(defs[i].Name.toUpper()) == 0) {
                bound = d;
            }
        }
        // A column with no bound detail gets the dataset's own nested one, so every nested field
        // has a dataset once open.
        f->NestedDataSet = bound ? bound : InternalNested(static_cast<int>(i));
    }
    StoredRows() = BuildView();
}

// If no other cursor or owner holds the store, its rows go with it, and the next open starts again
// from the provider or FieldDefs.
void ClientDataSet::InternalClose() { Detach(); }

// The id is used up when the insert starts, so a cancelled insert leaves a gap in the numbers.
void ClientDataSet::InternalInitRecord(Row& buffer) {
    if (store_) {
        buffer.resize(static_cast<size_t>(FieldCount()));
        buffer.push_back(store_->NextId++);
    }
}

// Writes the buffer into the store. The checks run first, so a refused post leaves the store
// unchanged; auto-increment fields may be empty even when required.
void ClientDataSet::InternalPost(bool inserting, const Row& /*oldRow*/, Row& newRow) {
    if (ReadOnly) {
        throw EDatabaseError(QStringLiteral("%1: el conjunto de datos es de solo lectura.").arg(Name()));
    }
    const auto n = static_cast<size_t>(FieldCount());
    for (int i = 0; i < FieldCount(); ++i) {
        const Field* f = Fields(i);
        const QVariant& v = i < static_cast<int>(newRow.size()) ? newRow[static_cast<size_t>(i)] : QVariant();
        if (f->Required && !f->IsAutoInc && IsNullValue(v)) {
            throw EDatabaseError(QStringLiteral("El campo \"%1\" debe tener un valor.").arg(f->FieldName()));
        }
    }
    qint64 id = RowId(newRow);
    Row values(newRow.begin(), newRow.begin() + static_cast<std::ptrdiff_t>(std::min(n, newRow.size())));
    values.resize(n);
    if (inserting) {
        if (id == 0) {
            id = store_->NextId++;
        }
        // The buffer is rebuilt as exactly the field values plus the id, so the caller's row can
        // still be matched to its record.
        newRow = values;
        newRow.push_back(id);
        ClientRecord r;
        r.Id = id;
        r.Values = store_->Encode(values);
        r.Status = RecordStatus::Inserted;
        // Keep the shared order the same as the order shown: before the row the insert was started on.
        size_t at = store_->Records.size();
        const int shownAt = RecNo() - 1;
        if (shownAt >= 0 && shownAt < static_cast<int>(StoredRows().size())) {
            // The shown position goes through the id because filtering, sorting or deleted records
            // can shift it. If the store holds 10 (deleted), 20 and 30, the first shown row is 20,
            // at store position 1, and the new record goes there.
            const int i = store_->IndexOf(StoredRows().Slots[static_cast<size_t>(shownAt)].Key);
            if (i >= 0) {
                at = static_cast<size_t>(i);
            }
        }
        store_->Records.insert(store_->Records.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
    } else {
        ClientRecord* r = store_->Find(id);
        if (!r) {
            throw EDatabaseError(QStringLiteral("%1: el registro ya no existe.").arg(Name()));
        }
        // The original is saved only on the first change, so later edits still compare with the
        // values first loaded. An inserted record stays Inserted and needs no original.
        if (r->Status == RecordStatus::Unmodified) {
            r->Original = r->Values;
            r->Status = RecordStatus::Modified;
        }
        r->Values = store_->Encode(values);
    }
    SiblingsChanged();
}

// A record that came with the data stays in the store as Deleted, with its original values, and
// BuildView hides it.
void ClientDataSet::InternalDelete(const Row& row) {
    if (ReadOnly) {
        throw EDatabaseError(QStringLiteral("%1: el conjunto de datos es de solo lectura.").arg(Name()));
    }
    const qint64 id = RowId(row);
    const int i = store_->IndexOf(id);
    if (i < 0) {
        throw EDatabaseError(QStringLiteral("%1: el registro ya no existe.").arg(Name()));
    }
    ClientRecord& r = store_->Records[static_cast<size_t>(i)];
    if (r.Status == RecordStatus::Inserted) {
        // Never written: it leaves no trace in the change log.
        store_->Records.erase(store_->Records.begin() + i);
        // The key of Nested starts with the master row's id, so this drops all the detail stores
        // of the removed row.
        for (auto it = store_->Nested.begin(); it != store_->Nested.end();) {
            it = it->first.first == id ? store_->Nested.erase(it) : std::next(it);
        }
    } else {
        if (r.Status == RecordStatus::Unmodified) {
            r.Original = r.Values;
        }
        r.Status = RecordStatus::Deleted;
    }
    SiblingsChanged();
}

// Tells the details that the current row may have changed. The loop runs on a copy because opening
// or closing a detail can alter the list.
void ClientDataSet::InternalNotify(DataEvent event, Field* /*field*/) {
    if (event == DataEvent::FieldChanged || event == DataEvent::Destroying) {
        return;
    }
    const auto details = details_;
    for (ClientDataSet* d : details) {
        d->MasterMoved();
    }
}

// Makes a detail follow its master: it closes and opens with it, and otherwise switches to the
// store of the master's current row.
void ClientDataSet::MasterMoved() {
    if (!master_) {
        return;
    }
    if (!master_->Active()) {
        Close();
        return;
    }
    if (!Active()) {
        Open();
        return;
    }
    // With no master record MasterStore builds a new empty store on each call, so the pointer
    // comparison below would never match; this test avoids replacing one empty set with another.
    if (master_->CurrentId() == 0 && store_ && store_->Cursors.size() == 1 && store_->Records.empty() &&
        master_->IsEmpty()) {
        return;  // still nothing to show
    }
    auto target = MasterStore();
    if (target == store_) {
        return;
    }
    // Pending edits belong to the rows shown until now.
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) {
        Post();
    }
    // This must follow the Post above, since InternalPost writes to whichever store is attached.
    Attach(target);
    ReplaceRows(BuildView(), 0);
}

// Cursors in the middle of an edit or insert are skipped so that their buffer is not replaced
// under them.
void ClientDataSet::SiblingsChanged() {
    const auto cursors = store_->Cursors;
    for (ClientDataSet* c : cursors) {
        if (c != this && c->Active() && c->State() == DataSetState::Browse) {
            c->RefreshView();
        }
    }
}

// Rebuilds the view and stays on the same record by its id. If that record is no longer shown, the
// old position is used: record number 4 gives index 3.
void ClientDataSet::RefreshView() {
    if (!Active() || State() != DataSetState::Browse) {
        return;
    }
    const qint64 id = CurrentId();
    const int recNo = RecNo();
    RowList view = BuildView();
    int index = std::max(0, recNo - 1);
    for (size_t i = 0; i < view.size(); ++i) {
        if (view.Slots[i].Key == id) {
            index = static_cast<int>(i);
            break;
        }
    }
    ReplaceRows(std::move(view), index);
    const auto details = details_;
    for (ClientDataSet* d : details) {
        d->RefreshView();
    }
}

// Attaching the empty store before Open keeps InternalOpen from asking the provider when no master
// is bound.
void ClientDataSet::CreateDataSet() {
    Close();
    auto store = std::make_shared<ClientStore>();
    store->Fields = FieldDefs;
    Attach(store);
    Open();
}

// Removes the records outright, without marking them Deleted, so the change log keeps nothing of
// them. Every cursor on the store is emptied, and Cancel comes first because RefreshView does
// nothing outside Browse.
void ClientDataSet::EmptyDataSet() {
    if (!Active()) {
        return;
    }
    Cancel();
    store_->Records.clear();
    store_->Nested.clear();
    const auto cursors = store_->Cursors;
    for (ClientDataSet* c : cursors) {
        c->RefreshView();
    }
}

// Shares the source's store instead of copying it, so edits show in both while position, filter
// and order stay separate. Close must come before Attach, as closing detaches the store.
void ClientDataSet::CloneCursor(ClientDataSet& source) {
    if (&source == this) {
        return;
    }
    if (!source.store_) {
        throw EDatabaseError(QStringLiteral("%1: el conjunto de datos está cerrado.").arg(source.Name()));
    }
    Close();
    Attach(source.store_);
    Open();
}

// Binds this dataset as the detail of a nested field, or only unbinds it when given null. The old
// link is dropped before the new field is checked, so a refused field leaves the dataset closed
// and unbound.
void ClientDataSet::SetDataSetField(Field* field) {
    Close();
    Unbind();
    if (!field) {
        masterFieldName_.clear();
        return;
    }
    auto* m = dynamic_cast<ClientDataSet*>(field->DataSet());
    if (!m || !field->IsDataSetField()) {
        throw EDatabaseError(
            QStringLiteral("El campo \"%1\" no contiene registros de detalle.").arg(field->FieldName()));
    }
    master_ = m;
    masterFieldName_ = field->FieldName();
    m->details_.push_back(this);
    field->NestedDataSet = this;
    // If the master is closed, the detail waits and MasterMoved opens it later.
    if (m->Active()) {
        Open();
    }
}

Field* ClientDataSet::DataSetField() const { return master_ ? master_->FindField(masterFieldName_) : nullptr; }

// While filtering is off or the dataset is closed the text is kept unchecked; a mistake in it then
// shows when filtering is turned on or the dataset opens.
void ClientDataSet::SetFilter(const QString& filter) {
    if (filtered_ && Active()) {
        ParseFilter(filter, *this);  // a bad filter leaves the rows as they are
    }
    filter_ = filter;
    if (filtered_ && Active()) {
        CheckBrowseMode();
        RefreshView();
    }
}

void ClientDataSet::SetFiltered(bool on) {
    if (filtered_ == on) {
        return;
    }
    // Parsing before the flag changes means that a bad filter throws with filtering still off.
    if (on && Active()) {
        ParseFilter(filter_, *this);
    }
    filtered_ = on;
    if (Active()) {
        CheckBrowseMode();
        RefreshView();
    }
}

// Names are separated by semicolons, the first being the main key: "Familia;Nombre" sorts by
// Nombre within each Familia. The order is ascending, and an empty text returns to store order.
void ClientDataSet::SetIndexFieldNames(const QString& names) {
    if (Active()) {
        for (const QString& name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            FieldByName(name.trimmed());
        }
    }
    indexFieldNames_ = names;
    if (Active()) {
        CheckBrowseMode();
        RefreshView();
    }
}

}  // namespace vx
