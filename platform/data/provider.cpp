/*
 * Reads a master query and its detail queries into one packet of nested rows, and writes a client
 * store's changes back as INSERT, UPDATE and DELETE statements. Reading describes the columns
 * first and then fetches the rows, which rely on that column order: plain fields, then one nested
 * column per detail. Writing walks the store recursively inside one transaction or savepoint,
 * counting refusals as it goes. Keys the database assigns pass down to the detail rows during the
 * walk, but reach the store only after the commit. The free functions at the end give a new record
 * another key when its own is taken.
 */
#include "platform/data/provider.h"

#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"

#include <algorithm>
#include <optional>
#include <sqlite3.h>

namespace vx {

namespace {

// Table and column names cannot be bound as parameters, so they go into the SQL quoted. A quote
// inside the name is doubled: a"b becomes "a""b".
QString QuoteIdent(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

bool IsNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Decides whether a column counts as changed. Two nulls are equal, and a null differs from any
// value, even an empty text. Values of different types are compared as text, so the number 5
// equals the text "5" and causes no write.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (IsNullValue(a) || IsNullValue(b)) {
        return IsNullValue(a) == IsNullValue(b);
    }
    if (a.typeId() == b.typeId()) {
        return a == b;
    }
    return a.toString() == b.toString();
}

// A table name set on the query wins; otherwise the first field with a known origin decides, so in
// a join the field order matters. The result can be empty, which Guarded later turns into a
// refusal.
QString TableOf(const Query* q) {
    if (!q->UpdateTableName().isEmpty()) {
        return q->UpdateTableName();
    }
    for (int i = 0; i < q->FieldCount(); ++i) {
        if (!q->Fields(i)->OriginTable.isEmpty()) {
            return q->Fields(i)->OriginTable;
        }
    }
    return {};
}

// What the user reads about a refused statement; the engine's own words follow in brackets.
QString RefusalText(const EDatabaseError& e, const QString& table) {
    QString why;
    // These are SQLite's extended result codes, which tell one kind of constraint from another. A
    // code outside this list leaves why empty, and the engine's message is then shown without an
    // explanation of its own.
    switch (e.ErrorCode()) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE: why = QStringLiteral("ya existe un registro con la misma clave"); break;
    case SQLITE_CONSTRAINT_NOTNULL: why = QStringLiteral("falta un valor obligatorio"); break;
    case SQLITE_CONSTRAINT_FOREIGNKEY: why = QStringLiteral("el registro está relacionado con otros datos"); break;
    case SQLITE_CONSTRAINT_CHECK: why = QStringLiteral("un valor no cumple las condiciones de la tabla"); break;
    default: break;
    }
    const QString where = table.isEmpty() ? QString() : QStringLiteral(" en %1").arg(table);
    if (why.isEmpty()) {
        return QStringLiteral("No se han podido guardar los cambios%1: %2").arg(where, e.Message());
    }
    // All three texts go into one arg call, so a "%1" that happens to be inside the engine's
    // message is not taken for a placeholder.
    return QStringLiteral("No se han podido guardar los cambios%1: %2 (%3).").arg(where, why, e.Message());
}

// A value to put into a client record once everything is committed. It names the record by store
// and id, and ApplyStore looks it up again at that time.
struct Assignment {
    ClientStore* store;
    qint64 id;
    size_t field;
    QVariant value;
};

// One apply: statements run in order until too many are refused.
class Applier {
public:
    Applier(Connection& c, int maxErrors) : c_(c), maxErrors_(maxErrors) {}

    int errors = 0;
    QString message;
    std::vector<Assignment> assignments;

    // The limit is the number of refusals tolerated, not the one that stops: with maxErrors 0 the
    // first refusal stops the run, with 2 the third does, and a negative limit never stops it.
    bool Stopped() const { return maxErrors_ >= 0 && errors > maxErrors_; }

    // Writes one store and, through recursion, the stores nested under its records. At the top
    // level parent and parentDefs are null and no values are copied down; below it, parent is the
    // master's row as just written, including a key the database has assigned.
    void Level(ClientStore& s, const std::vector<FieldDef>& defs, const QString& table, const Row* parent,
               const std::vector<FieldDef>* parentDefs, const QString& masterFields) {
        // Deletions first, so a key freed by a deleted row can be taken by a new one; then the rest in
        // the order the records were made, so new rows are numbered in the order they were entered.
        std::vector<size_t> order(s.Records.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&s](size_t a, size_t b) { return s.Records[a].Id < s.Records[b].Id; });
        for (int pass = 0; pass < 2 && !Stopped(); ++pass) {
            for (size_t i : order) {
                if (Stopped()) {
                    break;
                }
                ClientRecord& r = s.Records[i];
                const bool deleted = r.Status == RecordStatus::Deleted;
                // Pass 0 lets through only deleted records and pass 1 only the others, so each
                // record is handled in one pass.
                if ((pass == 0) != deleted) {
                    continue;
                }
                if (deleted) {
                    DeleteChildren(s, r.Id, defs);
                    // The original row is used because the stored row is still found by the key it
                    // was read with, whatever was edited before the deletion.
                    Delete(table, defs, r.Original.ToRow());
                    continue;
                }
                const Row current = r.Values.ToRow();
                Row values = current;
                // One value per column definition, so the indexes below are in range even if the
                // record holds fewer values. Missing ones become null.
                values.resize(defs.size());
                bool linked = false;
                if (parent && parentDefs) {
                    // Link columns follow the master. If a new master was numbered 42 and its
                    // detail still holds -1 in the column of the same name, the detail gets 42
                    // here, before its own statement is built. A name missing on either side is
                    // skipped.
                    for (const QString& name : masterFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                        const int ci = IndexOf(defs, name);
                        const int pi = IndexOf(*parentDefs, name);
                        if (ci >= 0 && pi >= 0 &&
                            !SameValue(values[static_cast<size_t>(ci)], (*parent)[static_cast<size_t>(pi)])) {
                            values[static_cast<size_t>(ci)] = (*parent)[static_cast<size_t>(pi)];
                            // Recorded for later instead of written into the record now, so a
                            // refused apply leaves the client data as it was.
                            assignments.push_back({&s, r.Id, static_cast<size_t>(ci), values[static_cast<size_t>(ci)]});
                            linked = true;
                        }
                    }
                }
                if (r.Status == RecordStatus::Inserted) {
                    Insert(s, r.Id, table, defs, values);
                } else if (r.Status == RecordStatus::Modified) {
                    // The target is values, not r.Values, so a link value taken from the master is
                    // saved along with the user's own edits.
                    Update(table, defs, r.Original.ToRow(), values);
                } else if (linked) {
                    // The record itself was not edited, but its master's key changed. Comparing
                    // with its current row makes the link columns the only ones written.
                    Update(table, defs, current, values);
                }
                // Details come after their master's own statement, because Insert may have just
                // put the new key into values. Unchanged records are visited too, since their
                // detail rows can have changes of their own.
                for (size_t f = 0; f < defs.size() && !Stopped(); ++f) {
                    if (!defs[f].IsNested) {
                        continue;
                    }
                    if (auto nested = s.FindNested(r.Id, static_cast<int>(f))) {
                        Level(*nested, defs[f].Nested, defs[f].OriginTable, &values, &defs, defs[f].MasterFields);
                    }
                }
            }
        }
    }

private:
    // Nested columns are passed over because they hold no value to compare or copy. Answers -1
    // when the name is not found.
    static int IndexOf(const std::vector<FieldDef>& defs, const QString& name) {
        for (size_t i = 0; i < defs.size(); ++i) {
            if (!defs[i].IsNested && defs[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // A column is written only if it comes from the table being written. Columns joined in from
    // another table and computed ones without an origin are left out of every statement, and out
    // of the key as well.
    static bool Writable(const FieldDef& d, const QString& table) {
        return !d.IsNested && !d.OriginColumn.isEmpty() && d.OriginTable.compare(table, Qt::CaseInsensitive) == 0;
    }

    // The rows under a deleted record go with it.
    void DeleteChildren(ClientStore& s, qint64 id, const std::vector<FieldDef>& defs) {
        for (size_t f = 0; f < defs.size() && !Stopped(); ++f) {
            if (!defs[f].IsNested) {
                continue;
            }
            auto nested = s.FindNested(id, static_cast<int>(f));
            if (!nested) {
                continue;
            }
            for (const ClientRecord& child : nested->Records) {
                if (Stopped()) {
                    return;
                }
                // A row added on the client and not yet applied has no counterpart in the
                // database; a DELETE for it would match nothing and count as a refusal.
                if (child.Status == RecordStatus::Inserted) {
                    continue;
                }
                // Deepest rows first, so that no row is removed while rows below it still refer to
                // it.
                DeleteChildren(*nested, child.Id, defs[f].Nested);
                // An edited or deleted child is located by the values it was read with. An
                // unchanged one has those in Values. A child already deleted on the client is
                // still in the database, so it is included.
                const bool hasOriginal =
                    child.Status == RecordStatus::Modified || child.Status == RecordStatus::Deleted;
                Delete(defs[f].OriginTable, defs[f].Nested, (hasOriginal ? child.Original : child.Values).ToRow());
            }
        }
    }

    // Builds the condition from the original key and appends its values to the list given. In an
    // UPDATE that list already holds the SET values, so the call has to come after them to match
    // the order of the question marks.
    QString KeyWhere(const QString& table, const std::vector<FieldDef>& defs, const Row& original,
                     QVariantList& values) {
        QStringList terms;
        for (size_t i = 0; i < defs.size(); ++i) {
            if (Writable(defs[i], table) && defs[i].IsPrimaryKey) {
                // IS is used instead of = because in SQLite it also matches when both sides are
                // NULL, so a key column without a value can still be found.
                terms << QuoteIdent(defs[i].OriginColumn) + QStringLiteral(" IS ?");
                values << (i < original.size() ? original[i] : QVariant());
            }
        }
        // Without this check the statement would have no condition to pick out a single row.
        if (terms.isEmpty()) {
            throw EDatabaseError(
                QStringLiteral("La tabla %1 no tiene campos clave con los que localizar el registro.").arg(table));
        }
        return terms.join(QStringLiteral(" AND "));
    }

    void Run(const QString& table, const QString& sql, const QVariantList& values, bool oneRow) {
        c_.ExecSQL(sql, values);
        // A DELETE or UPDATE that matches no row is not an error to SQLite, so the count is what
        // reveals a missing record. Matching more than one row is refused as well.
        if (oneRow && c_.Changes() != 1) {
            throw EDatabaseError(
                QStringLiteral("el registro de %1 no se encuentra: otro usuario lo ha modificado o eliminado")
                    .arg(table));
        }
    }

    // Runs one statement's work and turns a database error into a count, so the walk can go on and
    // collect more refusals. Only the first message is kept, as later ones may just follow from
    // it. Other exceptions pass through, and ApplyScope then ends without a commit.
    template <typename F>
    void Guarded(const QString& table, F&& f) {
        try {
            if (table.isEmpty()) {
                throw EDatabaseError(QStringLiteral("no se conoce la tabla de los datos"));
            }
            f();
        } catch (const EDatabaseError& e) {
            ++errors;
            if (message.isEmpty()) {
                message = RefusalText(e, table);
            }
        }
    }

    // Takes values by reference because it writes the assigned key into it, which is where Level's
    // detail rows read it from.
    void Insert(ClientStore& s, qint64 id, const QString& table, const std::vector<FieldDef>& defs, Row& values) {
        Guarded(table, [&] {
            QStringList columns;
            QStringList marks;
            QVariantList bound;
            int autoInc = -1;
            for (size_t i = 0; i < defs.size(); ++i) {
                if (!Writable(defs[i], table)) {
                    continue;
                }
                const QVariant& v = values[i];
                // Null, zero and negative keys all mean "not numbered yet": -1 is left out and the
                // database picks the number, while 17 is written as given.
                if (defs[i].IsAutoInc && (IsNullValue(v) || v.toLongLong() <= 0)) {
                    autoInc = static_cast<int>(i);  // numbered by the database
                    continue;
                }
                if (IsNullValue(v)) {
                    continue;  // column defaults apply
                }
                columns << QuoteIdent(defs[i].OriginColumn);
                marks << QStringLiteral("?");
                bound << v;
            }
            if (columns.isEmpty() && autoInc < 0) {
                throw EDatabaseError(QStringLiteral("el registro no tiene columnas que guardar"));
            }
            // A record with nothing but an unnumbered key has no columns to list, and SQLite does
            // not accept an empty column list, hence the DEFAULT VALUES form.
            const QString sql =
                columns.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(table))
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(QuoteIdent(table), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            Run(table, sql, bound, false);
            if (autoInc >= 0) {
                // Read straight after the INSERT, since any further insert on the connection would
                // replace the number.
                values[static_cast<size_t>(autoInc)] = QVariant(static_cast<qlonglong>(c_.LastInsertRowId()));
                assignments.push_back({&s, id, static_cast<size_t>(autoInc), values[static_cast<size_t>(autoInc)]});
            }
        });
    }

    // Sets just the columns that differ from the original. Changing a key from 5 to 7 gives SET
    // "ID" = ? WHERE "ID" IS ? with 7 and 5 bound, so the row is found by its old key.
    void Update(const QString& table, const std::vector<FieldDef>& defs, const Row& original, const Row& values) {
        Guarded(table, [&] {
            QStringList sets;
            QVariantList bound;
            for (size_t i = 0; i < defs.size(); ++i) {
                const QVariant old = i < original.size() ? original[i] : QVariant();
                if (Writable(defs[i], table) && !SameValue(old, values[i])) {
                    sets << QuoteIdent(defs[i].OriginColumn) + QStringLiteral(" = ?");
                    bound << values[i];
                }
            }
            // A record marked as modified may hold the same values as before, or differ only in
            // columns of other tables. That is not a refusal; no statement is run.
            if (sets.isEmpty()) {
                return;
            }
            const QString where = KeyWhere(table, defs, original, bound);
            Run(table,
                QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(QuoteIdent(table), sets.join(QStringLiteral(", ")), where),
                bound, true);
        });
    }

    void Delete(const QString& table, const std::vector<FieldDef>& defs, const Row& original) {
        Guarded(table, [&] {
            QVariantList bound;
            const QString where = KeyWhere(table, defs, original, bound);
            Run(table, QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdent(table), where), bound, true);
        });
    }

    Connection& c_;
    int maxErrors_;
};

// Joins a transaction already running through a savepoint, so a refused apply still undoes exactly
// its own statements; otherwise owns one.
class ApplyScope {
public:
    // The choice is made once, on entry, and kept in savepoint_, because after either branch a
    // transaction is running and asking again would not tell the two cases apart.
    explicit ApplyScope(Connection& c) : c_(c), savepoint_(c.InTransaction()) {
        if (savepoint_) {
            c_.ExecSQL(QStringLiteral("SAVEPOINT vx_apply"));
        } else {
            tx_.emplace(c_);
        }
    }
    ~ApplyScope() {
        if (!done_ && savepoint_) {
            try {
                // ROLLBACK TO undoes the statements but leaves the savepoint open, so RELEASE has
                // to follow to remove it. Exceptions are swallowed because one leaving a
                // destructor during unwinding would end the program.
                c_.ExecSQL(QStringLiteral("ROLLBACK TO vx_apply; RELEASE vx_apply"));
            } catch (...) {
            }
        }
    }
    ApplyScope(const ApplyScope&) = delete;
    ApplyScope& operator=(const ApplyScope&) = delete;
    // done_ is set last, so if RELEASE fails the destructor still rolls back. With a savepoint,
    // the changes become permanent only when the surrounding transaction commits.
    void Commit() {
        if (savepoint_) {
            c_.ExecSQL(QStringLiteral("RELEASE vx_apply"));
        } else {
            tx_->Commit();
        }
        done_ = true;
    }

private:
    Connection& c_;
    bool savepoint_;
    bool done_ = false;
    std::optional<Transaction> tx_;
};

}  // namespace

// Null and repeated queries are ignored; a repeat would give the master the same nested column
// twice. The order of the calls is the order of the nested columns.
void DataSetProvider::AddDetail(Query* detail) {
    if (detail && std::find(details_.begin(), details_.end(), detail) == details_.end()) {
        details_.push_back(detail);
    }
}

Connection& DataSetProvider::RequireConnection() const {
    if (!dataSet_ || !dataSet_->GetConnection() || !dataSet_->GetConnection()->Connected()) {
        throw EDatabaseError(QStringLiteral("La conexión con la base de datos no está abierta."));
    }
    return *dataSet_->GetConnection();
}

// Direct details only; details of details are reached when DefsOf and RowsOf call themselves. The
// order of details_ is kept, and both methods depend on getting the same one.
std::vector<Query*> DataSetProvider::DetailsOf(const Query* master) const {
    std::vector<Query*> result;
    for (Query* d : details_) {
        if (d->MasterSource() && d->MasterSource()->DataSet() == master) {
            result.push_back(d);
        }
    }
    return result;
}

// Lists the query's fields first, so definition i describes field i, and then one nested
// definition per detail. RowsOf fills its rows by these positions. The query must already be open.
std::vector<FieldDef> DataSetProvider::DefsOf(Query* query) {
    std::vector<FieldDef> defs;
    for (int i = 0; i < query->FieldCount(); ++i) {
        const Field* f = query->Fields(i);
        FieldDef d;
        d.Name = f->FieldName();
        d.DataType = f->DataType();
        d.Size = f->Size();
        d.IsPrimaryKey = f->IsPrimaryKey;
        d.IsAutoInc = f->IsAutoInc || f->DataType() == FieldType::AutoInc;
        d.Required = f->Required;
        d.ReadOnly = f->ReadOnly;
        d.Visible = f->Visible;
        d.DisplayLabel = f->DisplayLabel;
        d.DisplayWidth = f->DisplayWidth;
        d.OriginTable = f->OriginTable;
        d.OriginColumn = f->OriginColumn;
        defs.push_back(d);
    }
    int n = 0;
    for (Query* detail : DetailsOf(query)) {
        // Opened once here for its columns; rows are read per master record.
        detail->Close();
        detail->Open();
        FieldDef d;
        // The counter moves only for unnamed details: with one named LINEAS between two unnamed
        // ones, the names are Detalle1, LINEAS and Detalle2.
        d.Name = detail->Name().isEmpty() ? QStringLiteral("Detalle%1").arg(++n) : detail->Name();
        d.IsNested = true;
        d.DataType = FieldType::Unknown;
        d.Nested = DefsOf(detail);
        d.OriginTable = TableOf(detail);
        QStringList links;
        // A parameter of the detail counts as a link when both queries have a field of that name.
        // Other parameters are plain filters and are not copied from the master when writing.
        for (int p = 0; p < detail->Params().Count(); ++p) {
            const QString name = detail->Params().Items(p).Name();
            if (query->FindField(name) && detail->FindField(name)) {
                links << name;
            }
        }
        d.MasterFields = links.join(QLatin1Char(';'));
        defs.push_back(d);
    }
    return defs;
}

// The quick way to fill a packet. False means the caller has to use RowsOf, and it is returned
// before anything is added to packed.
bool DataSetProvider::TakeRows(Query* query, RowList& packed) {
    // Without details or a scroll handler to run per record, the query's rows go into the packet as
    // they are stored. The cursor ends where the walk below leaves it, having moved as it would have.
    if (!DetailsOf(query).empty() || query->AfterScroll) {
        return false;
    }
    const RowList& rows = query->StoredRows();
    for (const RowSlot& slot : rows.Slots) {
        // A stored row whose value count differs from the field count would not line up with the
        // definitions, so the whole result then goes through the walk.
        if (slot.Data->Count() != query->FieldCount()) {
            return false;
        }
    }
    packed.AppendShared(rows);
    query->DisableControls();
    try {
        if (query->RecordCount() > 1) {
            query->SetRecNo(query->RecordCount());
        }
        query->First();
    } catch (...) {
        query->EnableControls();
        throw;
    }
    query->EnableControls();
    return true;
}

// Walks the query from the first record to the last and calls itself for each detail. Values and
// Nested both have one slot per definition, and for each column only the matching one is filled.
std::vector<PacketRow> DataSetProvider::RowsOf(Query* query, const std::vector<FieldDef>& defs) {
    std::vector<PacketRow> rows;
    const std::vector<Query*> details = DetailsOf(query);
    // The details are reopened for each record here; screen updates wait until the end.
    query->DisableControls();
    try {
        for (int r = 1; r <= query->RecordCount(); ++r) {
            query->SetRecNo(r);
            PacketRow row;
            row.Values.resize(defs.size());
            row.Nested.resize(defs.size());
            for (int i = 0; i < query->FieldCount(); ++i) {
                row.Values[static_cast<size_t>(i)] = query->Fields(i)->Value();
            }
            size_t k = static_cast<size_t>(query->FieldCount());
            for (Query* d : details) {
                // Reopened after the master has moved, so the detail's rows are those of the
                // current record.
                d->Close();
                d->Open();
                row.Nested[k] = RowsOf(d, defs[k].Nested);
                ++k;
            }
            rows.push_back(std::move(row));
        }
        query->First();
    } catch (...) {
        // The disabling has to be undone on the error path too, or the query would stay cut off
        // from its controls.
        query->EnableControls();
        throw;
    }
    query->EnableControls();
    return rows;
}

// The steps depend on each other: the query must be open before its fields can be described, and
// RowsOf needs the definitions. The rows end up in either Packed or Rows, not in both.
DataPacket DataSetProvider::GetData() {
    if (!dataSet_) {
        throw EDatabaseError(QStringLiteral("El proveedor %1 no tiene conjunto de datos.").arg(name_));
    }
    dataSet_->Close();
    dataSet_->Open();
    DataPacket packet;
    packet.Fields = DefsOf(dataSet_);
    if (!TakeRows(dataSet_, packet.Packed)) {
        packet.Rows = RowsOf(dataSet_, packet.Fields);
    }
    packet.TableName = UpdateTableName.isEmpty() ? TableOf(dataSet_) : UpdateTableName;
    return packet;
}

// Returns 0 without needing an open connection when there is nothing to write. message may be
// null, and it is left untouched on success.
int DataSetProvider::ApplyStore(ClientStore& store, const std::vector<FieldDef>& fields, int maxErrors,
                                QString* message) {
    if (store.ChangeCount() == 0) {
        return 0;
    }
    Connection& c = RequireConnection();
    const QString table = !UpdateTableName.isEmpty()   ? UpdateTableName
                          : !store.TableName.isEmpty() ? store.TableName
                                                       : TableOf(dataSet_);
    Applier applier(c, maxErrors);
    {
        // The inner block ends the scope before the result is looked at, so after a refusal the
        // undoing is over by the time the caller hears of it.
        ApplyScope scope(c);
        applier.Level(store, fields, table, nullptr, nullptr, QString());
        if (applier.errors == 0) {
            try {
                // Committing can fail as well, for example when SQLite checks deferred foreign
                // keys only at that point. It is reported like a refused statement.
                scope.Commit();
            } catch (const EDatabaseError& e) {
                applier.errors = 1;
                applier.message = RefusalText(e, table);
            }
        }
    }
    if (applier.errors > 0) {
        if (message) {
            *message = applier.message;
        }
        return applier.errors;
    }
    // Keys the database gave and master values copied to details, now that they are stored.
    for (const Assignment& a : applier.assignments) {
        if (ClientRecord* r = a.store->Find(a.id)) {
            if (a.field < r->Values.size()) {
                // A record's values are stored encoded, so one of them is replaced by unpacking
                // the row, changing it and encoding it again.
                Row values = r->Values.ToRow();
                values[a.field] = a.value;
                r->Values = a.store->Encode(values);
            }
        }
    }
    return 0;
}

// A null value answers false even if the table has rows with a null key, because = does not match
// NULL in SQL.
bool DataSetProvider::KeyExists(const QString& table, const QString& keyField, const QVariant& value) const {
    Connection& c = RequireConnection();
    const QVariant n = c.ExecSQLScalar(
        QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(QuoteIdent(table), QuoteIdent(keyField)), {value});
    return n.toLongLong() > 0;
}

// The last character is left out of the search, so a key ending in a letter still gets a series:
// "A-0012" gives "A-%" and "A12B" gives "A%". "1234", a single character and an empty key all give
// an empty condition.
QString KeySeriesCondition(const QString& key) {
    int last = -1;
    for (int i = 0; i + 1 < key.size(); ++i) {
        if (key.at(i) < QLatin1Char('0') || key.at(i) > QLatin1Char('9')) {
            last = i;
        }
    }
    return last < 0 ? QString() : key.left(last + 1) + QLatin1Char('%');
}

// Changes only the client record; applying it is left to the caller. An all-digit key reaches
// nextKey with an empty condition, which it has to handle.
bool AvoidKeyViolation(ClientDataSet& dataSet, const DataSetProvider& provider, const QString& table,
                       const QString& keyField, const std::function<QString(const QString& condition)>& nextKey) {
    Field* key = dataSet.FieldByName(keyField);
    const QString k = key->AsString();
    if (!provider.KeyExists(table, keyField, k)) {
        return false;
    }
    // Asked for before Edit, so if nextKey throws, the dataset has not been put into edit state.
    const QString next = nextKey(KeySeriesCondition(k));
    dataSet.Edit();
    key->SetAsString(next);
    dataSet.Post();
    return true;
}

}  // namespace vx
