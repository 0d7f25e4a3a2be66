// The store every cursor of one client dataset shares (rows, nested detail stores, the change log),
// packets loaded into it and taken from it, and saving its changes through the provider.
#include "platform/data/client_dataset_internal.h"

#include "platform/data/errors.h"
#include "platform/data/provider.h"

#include <algorithm>

namespace vx {

// ---- shared data ----

int ClientStore::IndexOf(qint64 id) const {
    // Answers a position in Records, not an id. Merge and Cancel erase records, so a position
    // holds only until the next of them; -1 means the id is gone.
    for (size_t i = 0; i < Records.size(); ++i) {
        if (Records[i].Id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

RowRef ClientStore::Encode(const Row& values) {
    RowEncoder encoder(Arenas.Own());
    return RowRef(encoder.Encode(values, Fields.size()));
}

// The pointer goes into the Records vector, so adding or erasing records invalidates it.
ClientRecord* ClientStore::Find(qint64 id) {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &Records[static_cast<size_t>(i)];
}

// operator[] leaves an empty slot for a new key, which is filled here once; later calls get the
// same store. A field index out of range still gets a store, but without Fields or TableName.
// FindNested looks without creating.
std::shared_ptr<ClientStore> ClientStore::NestedStore(qint64 id, int field) {
    auto& slot = Nested[{id, field}];
    if (!slot) {
        slot = std::make_shared<ClientStore>();
        slot->Arenas.ShareOwn(Arenas);
        if (field >= 0 && field < static_cast<int>(Fields.size())) {
            slot->Fields = Fields[static_cast<size_t>(field)].Nested;
            slot->TableName = Fields[static_cast<size_t>(field)].OriginTable;
        }
    }
    return slot;
}

std::shared_ptr<ClientStore> ClientStore::FindNested(qint64 id, int field) const {
    const auto it = Nested.find({id, field});
    return it == Nested.end() ? nullptr : it->second;
}

// Counts records, not changed values, down through the nested stores. A modified master with two
// inserted details gives 1 + 2 = 3; once that master is deleted it gives 1.
int ClientStore::ChangeCount() const {
    int n = 0;
    for (const ClientRecord& r : Records) {
        if (r.Status != RecordStatus::Unmodified) {
            ++n;
        }
    }
    for (const auto& [key, store] : Nested) {
        const int i = IndexOf(key.first);
        // Rows of a cancelled insert or of a deleted master are no changes of their own.
        if (i >= 0 && Records[static_cast<size_t>(i)].Status != RecordStatus::Deleted) {
            n += store->ChangeCount();
        }
    }
    return n;
}

// Makes the current values the new baseline. Deleted records must go first: the loop over Nested
// then finds no index for them and drops their detail stores too.
void ClientStore::Merge() {
    Records.erase(std::remove_if(Records.begin(), Records.end(),
                                 [](const ClientRecord& r) { return r.Status == RecordStatus::Deleted; }),
                  Records.end());
    for (ClientRecord& r : Records) {
        r.Status = RecordStatus::Unmodified;
        r.Original.clear();
    }
    for (auto it = Nested.begin(); it != Nested.end();) {
        // erase hands back the next iterator, so only the other branch advances it.
        if (IndexOf(it->first.first) < 0) {
            it = Nested.erase(it);
        } else {
            it->second->Merge();
            ++it;
        }
    }
}

// The reverse of Merge: inserted records are erased, while modified and deleted ones get their
// loaded values back. It relies on Original being filled for both of those states.
void ClientStore::Cancel() {
    Records.erase(std::remove_if(Records.begin(), Records.end(),
                                 [](const ClientRecord& r) { return r.Status == RecordStatus::Inserted; }),
                  Records.end());
    for (ClientRecord& r : Records) {
        if (r.Status != RecordStatus::Unmodified) {
            r.Values = r.Original;
            r.Original.clear();
            r.Status = RecordStatus::Unmodified;
        }
    }
    for (auto it = Nested.begin(); it != Nested.end();) {
        // Details of a cancelled insert go with it. Details of a deleted master that has just come
        // back are kept and cancelled in turn.
        if (IndexOf(it->first.first) < 0) {
            it = Nested.erase(it);
        } else {
            it->second->Cancel();
            ++it;
        }
    }
}

// ---- packets ----

std::shared_ptr<ClientStore> StoreFromPacket(const std::vector<FieldDef>& fields, const RowList& packed,
                                             const std::vector<PacketRow>& rows, ClientStore* master) {
    auto store = std::make_shared<ClientStore>();
    store->Fields = fields;
    // The arena has to be shared before the first Encode, so that the rows encoded below land in
    // the master's arena.
    if (master) {
        store->Arenas.ShareOwn(master->Arenas);
    }
    store->Records.reserve(packed.size() + rows.size());
    // Packed rows are taken as they are: their arenas are kept, their values never copied.
    if (!packed.empty()) {
        // The records below point straight into the packet's arenas, so the store must hold on to
        // them for as long as it lives.
        store->Arenas.Keep(packed.Arenas);
    }
    for (const RowSlot& slot : packed.Slots) {
        ClientRecord r;
        r.Id = store->NextId++;
        // A packed row is used in place only if it has one value per field. With 4 fields, a row
        // of 4 values is referenced as it is, while a row of 3 is unpacked and encoded again in
        // this store's arena.
        r.Values = static_cast<size_t>(slot.Data->Count()) == fields.size() ? RowRef(slot.Data)
                                                                            : store->Encode(slot.Data->ToRow());
        store->Records.push_back(r);
    }
    for (const PacketRow& row : rows) {
        ClientRecord r;
        // Ids go on from the packed rows: after two of those, the first row here gets id 3. Status
        // stays Unmodified, so a freshly loaded store has no changes.
        r.Id = store->NextId++;
        r.Values = store->Encode(row.Values);
        // A row may carry fewer nested lists than there are fields. Columns beyond its end get no
        // store here; NestedStore makes one when asked.
        for (size_t i = 0; i < fields.size() && i < row.Nested.size(); ++i) {
            if (fields[i].IsNested) {
                auto nested = StoreFromPacket(fields[i].Nested, RowList(), row.Nested[i], store.get());
                nested->TableName = fields[i].OriginTable;
                store->Nested[{r.Id, static_cast<int>(i)}] = nested;
            }
        }
        store->Records.push_back(r);
    }
    return store;
}

namespace {

// Flattens the change log: inserted and modified rows go out with their current values, deleted
// ones are skipped, and nothing in the result tells them apart from unchanged rows.
std::vector<PacketRow> RowsOfStore(const ClientStore& store) {
    std::vector<PacketRow> rows;
    for (const ClientRecord& r : store.Records) {
        if (r.Status == RecordStatus::Deleted) {
            continue;
        }
        PacketRow row;
        row.Values = r.Values.ToRow();
        row.Values.resize(store.Fields.size());
        row.Nested.resize(store.Fields.size());
        for (size_t i = 0; i < store.Fields.size(); ++i) {
            if (store.Fields[i].IsNested) {
                // FindNested is used so that reading creates no stores; a column without one gives
                // an empty list.
                if (auto nested = store.FindNested(r.Id, static_cast<int>(i))) {
                    row.Nested[i] = RowsOfStore(*nested);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// ---- the dataset: packets and the change log ----

void ClientDataSet::LoadPacket(const DataPacket& packet) {
    if (master_) {
        throw EDatabaseError(QStringLiteral("%1: un conjunto de detalle no carga paquetes propios.").arg(Name()));
    }
    Close();
    // The store is complete, with parameters and table name, before Attach makes it visible to
    // this cursor. Close comes before the exchange and Open after it.
    auto store = StoreFromPacket(packet.Fields, packet.Packed, packet.Rows, nullptr);
    store->Params = packet.Params;
    store->TableName = packet.TableName;
    Attach(store);
    Open();
}

DataPacket ClientDataSet::Packet() const {
    DataPacket p;
    if (!store_) {
        p.Fields = FieldDefs;
        return p;
    }
    // A copy, so the display settings taken from this cursor's fields do not reach the shared
    // store.
    p.Fields = store_->Fields;
    // Field settings made on this cursor travel with the packet.
    for (int i = 0; i < FieldCount() && i < static_cast<int>(p.Fields.size()); ++i) {
        const Field* f = Fields(i);
        FieldDef& d = p.Fields[static_cast<size_t>(i)];
        d.Visible = f->Visible;
        d.DisplayLabel = f->DisplayLabel;
        d.DisplayWidth = f->DisplayWidth;
    }
    p.Rows = RowsOfStore(*store_);
    p.Params = store_->Params;
    p.TableName = store_->TableName;
    return p;
}

const std::vector<std::pair<QString, QString>>& ClientDataSet::PacketParams() const {
    return store_ ? store_->Params : emptyParams_;
}

int ClientDataSet::ChangeCount() const { return store_ ? store_->ChangeCount() : 0; }

RecordStatus ClientDataSet::UpdateStatus() const {
    if (!store_) {
        return RecordStatus::Unmodified;
    }
    // The state is asked first, so a row being inserted counts as Inserted whatever CurrentId
    // finds in the store.
    if (State() == DataSetState::Insert) {
        return RecordStatus::Inserted;
    }
    const ClientRecord* r = store_->Find(CurrentId());
    return r ? r->Status : RecordStatus::Unmodified;
}

void ClientDataSet::MergeChangeLog() {
    if (!store_) {
        return;
    }
    // Settles an edit in progress before the log is folded into the data.
    CheckBrowseMode();
    store_->Merge();
}

void ClientDataSet::CancelUpdates() {
    if (!store_) {
        return;
    }
    Cancel();
    store_->Cancel();
    // The loop walks a copy, so the iteration survives a refresh that changes the list of cursors.
    const auto cursors = store_->Cursors;
    for (ClientDataSet* c : cursors) {
        c->RefreshView();
    }
}

ClientDataSet* ClientDataSet::Root() {
    ClientDataSet* c = this;
    while (c->master_) {
        c = c->master_;
    }
    return c;
}

// Adds key and autoincrement flags set on the live fields to defs. A flag already true stays true,
// and a closed dataset adds nothing, nor do its details. Nested definitions are matched by column
// name, ignoring case.
void ClientDataSet::SyncFieldFlags(std::vector<FieldDef>& defs) const {
    if (!Active()) {
        return;
    }
    for (int i = 0; i < FieldCount() && i < static_cast<int>(defs.size()); ++i) {
        const Field* f = Fields(i);
        FieldDef& d = defs[static_cast<size_t>(i)];
        d.IsPrimaryKey = d.IsPrimaryKey || f->IsPrimaryKey;
        d.IsAutoInc = d.IsAutoInc || f->IsAutoInc || f->DataType() == FieldType::AutoInc;
    }
    for (const ClientDataSet* d : details_) {
        for (FieldDef& def : defs) {
            if (def.IsNested && def.Name.compare(d->masterFieldName_, Qt::CaseInsensitive) == 0) {
                d->SyncFieldFlags(def.Nested);
            }
        }
    }
}

int ClientDataSet::ApplyUpdates(int maxErrors) {
    ClientDataSet* root = Root();
    // A detail has no apply of its own: it settles its edit and hands over to the topmost master,
    // whose store contains the detail rows.
    if (root != this) {
        CheckBrowseMode();
        return root->ApplyUpdates(maxErrors);
    }
    CheckBrowseMode();
    // Detail rows still being edited are part of what is saved.
    std::vector<ClientDataSet*> pending = details_;
    // An explicit stack reaches details of details at every depth, passing through closed ones as
    // well.
    while (!pending.empty()) {
        ClientDataSet* d = pending.back();
        pending.pop_back();
        if (d->Active()) {
            d->CheckBrowseMode();
        }
        pending.insert(pending.end(), d->details_.begin(), d->details_.end());
    }
    if (!provider_) {
        throw EDatabaseError(QStringLiteral("%1: falta el proveedor de datos.").arg(Name()));
    }
    lastApplyError_.clear();
    // The flags go into a copy, leaving the store's own field definitions as they were.
    std::vector<FieldDef> defs = store_->Fields;
    SyncFieldFlags(defs);
    const int errors = provider_->ApplyStore(*store_, defs, maxErrors, &lastApplyError_);
    if (errors == 0) {
        // The log is merged only after a complete success; otherwise it stays as it was and can be
        // applied again.
        store_->Merge();
        const auto cursors = store_->Cursors;
        for (ClientDataSet* c : cursors) {
            c->RefreshView();
        }
    } else if (OnReconcileError) {
        // Called once per failed apply, not once per refused record.
        OnReconcileError(*this, lastApplyError_);
    }
    return errors;
}

}  // namespace vx
