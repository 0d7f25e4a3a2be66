/*
 * Runs SQL text against SQLite and shows the result as an editable dataset. Setting the text
 * collects its named parameters; opening it prepares one statement, binds the parameters, builds a
 * field for each column and stores the rows in encoded form. Posts and deletes turn into generated
 * statements against one origin table, with the row's earlier values used to find the record. A
 * linked master supplies parameter values by field name, and its events close or reopen the query.
 * Opening, executing and uncached writes need an open connection.
 */
#include "platform/data/query.h"

#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/sqlite_util.h"

#include <QDate>
#include <map>

namespace vx {

// Scans in order and returns a pointer into items_, so a later Rebuild or Clear leaves that
// pointer dangling.
Param* ParamList::FindParam(const QString& name) {
    for (Param& p : items_) {
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) {
            return &p;
        }
    }
    return nullptr;
}

// Has no null result to test for: a wrong name raises an error that carries the name. The
// reference has the same lifetime as FindParam's pointer.
Param& ParamList::ParamByName(const QString& name) {
    Param* p = FindParam(name);
    if (!p) {
        throw EDatabaseError(QStringLiteral("No se encuentra el parámetro '%1'.").arg(name));
    }
    return *p;
}

// The new list is built beside the old one, because FindParam must still see the old values while
// names are matched. A name that only changes case, ":id" to ":ID", keeps its value and type under
// the new spelling.
void ParamList::Rebuild(const QStringList& names) {
    std::vector<Param> next;
    for (const QString& name : names) {
        Param p(name);
        if (Param* old = FindParam(name)) {
            p.SetValue(old->Value());
            p.DataType = old->DataType;
        }
        next.push_back(p);
    }
    items_ = std::move(next);
}

// Walks the text once. Each branch that consumes characters leaves i on the last one consumed,
// since the loop's own ++i steps past it. In "a = :id AND b = ':x'" only id is found, because the
// quoted branch swallows :x.
QStringList ParseParamNames(const QString& sql) {
    QStringList names;
    const int n = static_cast<int>(sql.size());
    auto isIdentStart = [](QChar c) {
        return c.isLetter() || c == QLatin1Char('_');
    };
    auto isIdent = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_');
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        // A square bracket closes with its counterpart, the other quotes with themselves. Quoted
        // text that is never closed runs to the end, so nothing after it counts as a parameter.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (sql.at(i) == close) {
                    // In 'it''s :x' the pair is stepped over as one unit, so the text stays open
                    // and :x is not taken. Brackets have no doubled form, hence the exception.
                    if (close != QLatin1Char(']') && i + 1 < n && sql.at(i + 1) == close) {
                        i += 2;  // doubled quote inside the text
                        continue;
                    }
                    break;
                }
                ++i;
            }
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n')) {
                ++i;
            }
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            i += 2;
            while (i + 1 < n && !(sql.at(i) == QLatin1Char('*') && sql.at(i + 1) == QLatin1Char('/'))) {
                ++i;
            }
            // Moves from the closing star to the slash. In an unterminated comment it moves i to
            // n, which ends the outer loop.
            ++i;
        } else if (c == QLatin1Char(':')) {
            // A double colon is passed as a pair, so in "a::b" the second colon does not start a
            // parameter named b.
            if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
                ++i;
                continue;
            }
            // The first character must be a letter or underscore: ":1" yields no name.
            if (i + 1 < n && isIdentStart(sql.at(i + 1))) {
                int j = i + 1;
                while (j < n && isIdent(sql.at(j))) {
                    ++j;
                }
                const QString name = sql.mid(i + 1, j - i - 1);
                // ":Id" and ":ID" give one entry with the first spelling. SQLite numbers them as
                // two placeholders, and BindParams fills both because FindParam ignores case.
                if (!names.contains(name, Qt::CaseInsensitive)) {
                    names << name;
                }
                // Steps back one so that the loop's increment lands on the character just after
                // the name, which may itself open a quote or comment.
                i = j - 1;
            }
        }
    }
    return names;
}

namespace {

// Table and column names cannot be bound as values, so they are quoted into the text. Doubling
// inner quotes turns a"b into "a""b", which stays one identifier.
QString QuoteIdent(const QString& name) {
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Decides whether a value counts as changed, for both edits and master moves. An invalid value and
// a null one are equal to each other and differ from everything else. Values of different types
// must agree in both their storage text and their plain text.
bool SameStored(const QVariant& a, const QVariant& b) {
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn) {
        return an == bn;
    }
    if (a.typeId() != b.typeId()) {
        return StorageText(a) == StorageText(b) && a.toString() == b.toString();
    }
    return a == b;
}

// Borrows Field's conversion through a temporary field of the parameter's type, so a parameter
// with a declared type is converted by the same method as column values. An unknown type or a null
// passes through untouched.
QVariant ParamValue(const Param& p) {
    if (p.DataType == FieldType::Unknown || p.IsNull()) {
        return p.Value();
    }
    Field coerce(nullptr, 0, p.Name(), p.DataType);
    return coerce.Coerce(p.Value());
}

void BindParams(const Connection& connection, sqlite3_stmt* stmt, ParamList& params) {
    // SQLite numbers placeholders from 1. A named placeholder with no match in the list is left
    // unbound, which SQLite treats as NULL.
    const int count = ::sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* raw = ::sqlite3_bind_parameter_name(stmt, i);
        if (!raw) {
            continue;  // "?" placeholders stay null
        }
        // The name SQLite returns includes its prefix character: ":id" becomes "id", the form the
        // list holds.
        const QString name = QString::fromUtf8(raw + 1);
        if (Param* p = params.FindParam(name)) {
            BindValue(connection, stmt, i, ParamValue(*p));
        }
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Does no checking, so the caller must have tested every character with IsDigit. "2024" builds up
// as 2, 20, 202, 2024.
int Digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The column's value as the field keeps it, for the common pairs of stored and field kind, where the
// result is what Field::Coerce makes of the column's value; false for every other pair, which takes
// that road. Values are read once through the column's value object.
bool EncodeColumn(sqlite3_stmt* stmt, int column, FieldType type, RowEncoder& out) {
    // A false return must leave the encoder untouched, because InternalOpen then writes the same
    // column itself; a value written here first would shift all later columns. The stored type is
    // asked for before any value is read, since SQLite does not define it after a conversion.
    sqlite3_value* v = ::sqlite3_column_value(stmt, column);
    switch (::sqlite3_value_type(v)) {
    case SQLITE_NULL: out.Null(); return true;
    case SQLITE_INTEGER:
        switch (type) {
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::AutoInc: out.Int64(::sqlite3_value_int64(v)); return true;
        case FieldType::Float:
        case FieldType::Currency: out.Double(static_cast<double>(::sqlite3_value_int64(v))); return true;
        case FieldType::Boolean: out.Bool(::sqlite3_value_int64(v) != 0); return true;
        default: return false;
        }
    case SQLITE_FLOAT:
        switch (type) {
        case FieldType::Float:
        case FieldType::Currency: out.Double(::sqlite3_value_double(v)); return true;
        case FieldType::Boolean: out.Bool(::sqlite3_value_double(v) != 0); return true;
        default: return false;
        }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(::sqlite3_value_text(v));
        if (!text) {
            return false;
        }
        // Asked for after the text, so that the length is that of the UTF-8 form just obtained.
        const int bytes = ::sqlite3_value_bytes(v);
        if (type == FieldType::String || type == FieldType::Memo) {
            out.Utf8(text, static_cast<size_t>(bytes));
            return true;
        }
        // A date written as yyyy-mm-dd: the date QDate's ISO reading gives.
        if (type == FieldType::Date && bytes == 10 && text[4] == '-' && text[7] == '-' && IsDigit(text[0]) &&
            IsDigit(text[1]) && IsDigit(text[2]) && IsDigit(text[3]) && IsDigit(text[5]) && IsDigit(text[6]) &&
            IsDigit(text[8]) && IsDigit(text[9])) {
            const QDate d(Digits(text, 4), Digits(text + 5, 2), Digits(text + 8, 2));
            // "2024-02-30" has the right shape but is no real date, so it falls through to the
            // general conversion.
            if (d.isValid()) {
                out.Date(d.toJulianDay());
                return true;
            }
        }
        return false;
    }
    case SQLITE_BLOB:
        // SQLite gives a null pointer for a blob of length zero, so an empty blob takes the
        // general road.
        if (type == FieldType::Blob && ::sqlite3_value_bytes(v) > 0) {
            const auto* data = static_cast<const char*>(::sqlite3_value_blob(v));
            out.Bytes(data, static_cast<size_t>(::sqlite3_value_bytes(v)));
            return true;
        }
        return false;
    default: return false;
    }
}

// Lets a statement end in semicolons and white space, as in "SELECT 1; ;". Any other character,
// even the start of a comment, counts as further text.
bool OnlySpace(const char* p, const char* end) {
    while (p < end) {
        if (!(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';')) {
            return false;
        }
        ++p;
    }
    return true;
}

}  // namespace

Query::Query(Connection* connection) : connection_(connection) {}

// The listener captured this object, so it must be removed before the object goes. The connection
// and the master are not owned and are left alone.
Query::~Query() {
    if (master_ && masterSubscription_) {
        master_->RemoveListener(masterSubscription_);
    }
}

void Query::SetSQL(const QString& sql) {
    // Closing comes first, so that open rows never stand beside a text and parameters that did not
    // produce them.
    Close();
    sql_ = sql;
    params_.Rebuild(ParseParamNames(sql));
}

void Query::RequireConnection() const {
    if (!connection_ || !connection_->Connected()) {
        throw EDatabaseError(QStringLiteral("La conexión con la base de datos no está abierta."));
    }
}

// The old subscription is dropped before the new one is made, so one master at most drives this
// query. Passing null only unlinks. A subscription of 0 stands for none.
void Query::SetMasterSource(DataSource* master) {
    if (master_ && masterSubscription_) {
        master_->RemoveListener(masterSubscription_);
    }
    master_ = master;
    masterSubscription_ = 0;
    if (master_) {
        masterSubscription_ = master_->AddListener([this](DataEvent e, Field*) { MasterEvent(e); });
    }
}

void Query::MasterEvent(DataEvent event) {
    // The master is going away, so its pointer and subscription are forgotten without calling back
    // into it; the destructor then finds nothing to remove.
    if (event == DataEvent::Destroying) {
        master_ = nullptr;
        masterSubscription_ = 0;
        return;
    }
    if (event != DataEvent::ActiveChanged && event != DataEvent::RecordChanged && event != DataEvent::DataSetChanged) {
        return;
    }
    // Only an open query that is browsing follows the master. During an edit or insert the event
    // is ignored, so the rows are not replaced under it.
    if (!Active() || State() != DataSetState::Browse) {
        return;
    }
    // A closed master leaves nothing to show: the detail closes with it instead of querying again
    // (the connection may already be gone, as when the data module shuts down).
    if (!master_->DataSet() || !master_->DataSet()->Active()) {
        Close();
        return;
    }
    // The values must be copied before BindMasterValues overwrites them, or there would be nothing
    // to compare against.
    std::vector<QVariant> before;
    for (int i = 0; i < params_.Count(); ++i) {
        before.push_back(params_.Items(i).Value());
    }
    BindMasterValues();
    // Opening or closing the master forces a reopen. For the other events the bound values decide:
    // if master record 7 changes a column that is no parameter here, the detail keeps its rows and
    // its statement is not run again.
    bool changed = event == DataEvent::ActiveChanged;
    for (int i = 0; i < params_.Count() && !changed; ++i) {
        changed = !SameStored(before[static_cast<size_t>(i)], params_.Items(i).Value());
    }
    if (changed) {
        Close();
        Open();
    }
}

// Matches parameters to master fields by name. With ":id" and ":year" where an open master has
// only id, year keeps what the caller set. An open but empty master gives an invalid value to the
// matching parameters; a closed one clears the others as well.
void Query::BindMasterValues() {
    if (!master_ || !master_->DataSet()) {
        return;
    }
    vx::DataSet* m = master_->DataSet();
    for (int i = 0; i < params_.Count(); ++i) {
        Param& p = params_.Items(i);
        if (Field* f = m->FindField(p.Name())) {
            p.SetValue(m->Active() && !m->IsEmpty() ? f->Value() : QVariant());
        } else if (!m->Active()) {
            p.Clear();
        }
    }
}

// The steps depend on each other: master values must be in the list before binding, binding must
// come before the first step, and the fields must exist before rows are encoded by their types.
void Query::InternalOpen() {
    RequireConnection();
    BindMasterValues();
    sqlite3* db = connection_->Handle();
    // The tail pointer set below points into this buffer, so it has to stay alive until the tail
    // has been examined.
    const QByteArray text = sql_.toUtf8();
    Statement stmt;
    const char* tail = nullptr;
    connection_->Check(::sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), stmt.out(), &tail));
    // Text that is empty or holds only comments prepares without an error but gives no statement.
    if (!stmt) {
        throw EDatabaseError(QStringLiteral("La consulta no tiene texto SQL."));
    }
    if (tail && !OnlySpace(tail, text.constData() + text.size())) {
        throw EDatabaseError(QStringLiteral("El texto de la consulta contiene más de una sentencia."));
    }
    BindParams(*connection_, stmt.get(), params_);

    const int columns = ::sqlite3_column_count(stmt.get());
    std::map<QString, int> seen;  // upper-cased name -> times used
    std::vector<Field*> fields;
    for (int c = 0; c < columns; ++c) {
        QString name = QString::fromUtf8(::sqlite3_column_name(stmt.get(), c));
        // A join repeats names; later copies are told apart by a suffix.
        const QString key = name.toUpper();
        // For columns id, id, id_1 the second becomes id_1. The third then finds its key already
        // used and becomes id_1_1. The loop tries higher numbers until a name is free, and
        // registers it so that later columns avoid it too.
        const int n = seen[key]++;
        if (n > 0) {
            QString candidate;
            int k = n;
            do {
                candidate = QStringLiteral("%1_%2").arg(name).arg(k++);
            } while (seen.count(candidate.toUpper()));
            seen[candidate.toUpper()] = 1;
            name = candidate;
        }
        const char* decl = ::sqlite3_column_decltype(stmt.get(), c);
        int size = 0;
        FieldType type = FieldTypeFromDeclared(decl ? QString::fromUtf8(decl) : QString(), &size);
        Field* f = AddField(name, type, size);
        // Cleared first because an expression column skips the block below; with no origin table
        // it is then left out by UpdatableFields.
        f->OriginTable.clear();
        f->OriginColumn.clear();
        f->IsPrimaryKey = f->IsAutoInc = false;
        const char* table = ::sqlite3_column_table_name(stmt.get(), c);
        const char* origin = ::sqlite3_column_origin_name(stmt.get(), c);
        const char* dbName = ::sqlite3_column_database_name(stmt.get(), c);
        // These are names in the underlying table, not aliases. "SELECT name AS n" shows a field n
        // but keeps name as its origin, which is what the generated statements must use.
        if (table && origin) {
            f->OriginTable = QString::fromUtf8(table);
            f->OriginColumn = QString::fromUtf8(origin);
            const char* declType = nullptr;
            const char* collation = nullptr;
            int notNull = 0, primaryKey = 0, autoInc = 0;
            if (::sqlite3_table_column_metadata(db, dbName, table, origin, &declType, &collation, &notNull, &primaryKey,
                                                &autoInc) == SQLITE_OK) {
                f->IsPrimaryKey = primaryKey != 0;
                // SQLite fills in an INTEGER PRIMARY KEY by itself even without AUTOINCREMENT. The
                // type name must be exactly INTEGER, in either case: INT does not get this
                // treatment.
                const bool rowidAlias =
                    primaryKey && declType &&
                    QString::fromUtf8(declType).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
                f->IsAutoInc = autoInc != 0 || rowidAlias;
                if (f->IsAutoInc) {
                    f->type_ = FieldType::AutoInc;
                }
            }
        }
        fields.push_back(f);
    }
    // Expression columns have no declared kind: they take that of their first value, and a whole
    // number first widens to a decimal when a later value has a fraction (53 then 53.65), so no
    // later row loses its cents to the first one's kind.
    std::vector<char> fromValues(static_cast<size_t>(columns));
    // Remembered before any row is read, because type_ changes during the loop and only columns
    // that began without a type may be retyped from their values.
    for (int c = 0; c < columns; ++c) {
        fromValues[static_cast<size_t>(c)] = fields[static_cast<size_t>(c)]->DataType() == FieldType::Unknown;
    }
    std::vector<char> widened(static_cast<size_t>(columns));
    bool anyWidened = false;
    int rc;
    RowList& rows = StoredRows();
    RowEncoder encoder(rows.Arenas.Own());
    while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
        encoder.Begin(columns);
        for (int c = 0; c < columns; ++c) {
            Field* f = fields[static_cast<size_t>(c)];
            // NULL is accepted here whatever the type, so leading NULLs do not settle the kind of
            // an expression column. Once the kind is set, later values of that kind take this
            // short road.
            if (EncodeColumn(stmt.get(), c, f->type_, encoder)) {
                continue;
            }
            QVariant v = ColumnValue(stmt.get(), c);
            if (fromValues[static_cast<size_t>(c)] && v.isValid()) {
                if (f->DataType() == FieldType::Unknown) {
                    switch (v.typeId()) {
                    case QMetaType::LongLong: f->type_ = FieldType::LargeInt; break;
                    case QMetaType::Double: f->type_ = FieldType::Float; break;
                    case QMetaType::QByteArray: f->type_ = FieldType::Blob; break;
                    default: f->type_ = FieldType::String; break;
                    }
                } else if (f->DataType() == FieldType::LargeInt && v.typeId() == QMetaType::Double) {
                    // After 53 has made the column LargeInt, 53.65 is refused by EncodeColumn and
                    // arrives here. A whole number in a column that is already Float needs no such
                    // step, as EncodeColumn turns it into a double.
                    f->type_ = FieldType::Float;
                    // In the first row there are no earlier rows to convert.
                    if (!rows.empty()) {
                        widened[static_cast<size_t>(c)] = 1;
                        anyWidened = true;
                    }
                }
            }
            // Runs after the retyping above, so the value is converted to the column's new kind.
            encoder.Variant(f->Coerce(v));
        }
        rows.Slots.push_back({encoder.Finish(), 0});
    }
    // The loop ends on any code other than a row. Passing the last one on keeps a failure halfway
    // from being taken for a complete result.
    connection_->Check(rc);
    if (anyWidened) {
        // The rows read before a column widened hold its whole numbers: they take its new kind too.
        RowEncoder again(rows.Arenas.Own());
        for (RowSlot& slot : rows.Slots) {
            Row row = slot.Data->ToRow();
            bool changed = false;
            for (int c = 0; c < columns; ++c) {
                QVariant& v = row[static_cast<size_t>(c)];
                // NULLs and values already stored as doubles are skipped, and a row without a
                // whole number in a widened column keeps its buffer.
                if (widened[static_cast<size_t>(c)] && v.typeId() == QMetaType::LongLong) {
                    v = fields[static_cast<size_t>(c)]->Coerce(v);
                    changed = true;
                }
            }
            if (changed) {
                // Encoded rows are not edited in place: the slot is pointed at a new buffer.
                slot.Data = again.Encode(row);
            }
        }
    }
    // These columns held only NULLs, or there were no rows, so no value ever decided their kind.
    for (Field* f : fields) {
        if (f->DataType() == FieldType::Unknown) {
            f->type_ = FieldType::String;
        }
    }
}

// Returns the indexes of the fields that belong to the one table written to. In a join whose first
// column is orders.id, only the orders columns are listed; customer columns are shown but not
// written. An empty result means the query cannot be modified.
std::vector<int> Query::UpdatableFields() const {
    std::vector<int> result;
    QString target = UpdateTableName();
    if (target.isEmpty()) {
        for (int i = 0; i < FieldCount(); ++i) {
            if (!Fields(i)->OriginTable.isEmpty()) {
                target = Fields(i)->OriginTable;
                break;
            }
        }
    }
    for (int i = 0; i < FieldCount(); ++i) {
        const Field* f = Fields(i);
        // Without the test for an empty target, expression columns would match it through their
        // empty origin.
        if (!target.isEmpty() && f->OriginTable.compare(target, Qt::CaseInsensitive) == 0) {
            result.push_back(i);
        }
    }
    return result;
}

// Needs at least one updatable field, which the callers check first. It appends one value for each
// mark it writes, so values already in the list must belong to marks that come earlier in the
// statement.
QString Query::WhereForRow(const Row& row, QVariantList& values) const {
    const std::vector<int> updatable = UpdatableFields();
    const QString table = Fields(updatable.front())->OriginTable;
    // The key identifies the row when every key column of the table is selected.
    const QVariant keyCount =
        connection_->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0"), {table});
    std::vector<int> keys;
    for (int i : updatable) {
        if (Fields(i)->IsPrimaryKey) {
            keys.push_back(i);
        }
    }
    QStringList terms;
    // With a two-column key of which one is selected, 1 does not equal 2 and the comparison of
    // values is used instead, since half a key could match several records.
    if (!keys.empty() && static_cast<qlonglong>(keys.size()) == keyCount.toLongLong()) {
        for (int i : keys) {
            terms << QuoteIdent(Fields(i)->OriginColumn) + QStringLiteral(" = ?");
            values << row[static_cast<size_t>(i)];
        }
        return terms.join(QStringLiteral(" AND "));
    }
    // Without a key: the first row whose values all match those read. Dates, times, booleans and blobs
    // are left out, as what is stored may differ from the form they were read into.
    for (int i : updatable) {
        const FieldType t = Fields(i)->DataType();
        if (t == FieldType::Date || t == FieldType::DateTime || t == FieldType::Time || t == FieldType::Blob ||
            t == FieldType::Boolean) {
            continue;
        }
        // IS matches NULL with NULL, where "=" would match nothing.
        terms << QuoteIdent(Fields(i)->OriginColumn) + QStringLiteral(" IS ?");
        values << row[static_cast<size_t>(i)];
    }
    QString sub = QStringLiteral("SELECT rowid FROM ") + QuoteIdent(table);
    if (!terms.isEmpty()) {
        sub += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    // Going through a single rowid limits the statement to one record even when several hold the
    // same values.
    return QStringLiteral("rowid = (") + sub + QStringLiteral(" LIMIT 1)");
}

// Cached edits return before the read-only check, so they are accepted in memory even on a
// read-only query. An insert may write the generated key back into newRow, which is why that row
// is not const.
void Query::InternalPost(bool inserting, const Row& oldRow, Row& newRow) {
    if (CachedUpdates) {
        return;
    }
    if (ReadOnly) {
        throw EDatabaseError(QStringLiteral("La consulta es de solo lectura."));
    }
    RequireConnection();
    const std::vector<int> updatable = UpdatableFields();
    if (updatable.empty()) {
        throw EDatabaseError(QStringLiteral("La consulta no se puede modificar: no tiene tabla de origen."));
    }
    const QString table = Fields(updatable.front())->OriginTable;
    if (inserting) {
        QStringList columns;
        QStringList marks;
        QVariantList values;
        int autoIncField = -1;
        for (int i : updatable) {
            const Field* f = Fields(i);
            const QVariant& v = newRow[static_cast<size_t>(i)];
            // A missing, zero or negative key such as -1 is left to the database, while a positive
            // one such as 42 is inserted as given.
            if (f->IsAutoInc && (v.isNull() || v.toLongLong() <= 0)) {
                autoIncField = i;  // the database assigns it
                continue;
            }
            if (v.isNull()) {
                continue;  // column defaults apply
            }
            columns << QuoteIdent(f->OriginColumn);
            marks << QStringLiteral("?");
            values << v;
        }
        // SQLite has no form with empty column and value lists, so a row with nothing to store
        // uses DEFAULT VALUES. The three parts go into one arg call, so a percent sign inside a
        // name is not mistaken for a placeholder.
        const QString sql = columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(table))
                                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                    .arg(QuoteIdent(table), columns.join(QStringLiteral(", ")),
                                                         marks.join(QStringLiteral(", ")));
        connection_->ExecSQL(sql, values);
        // Must follow the insert at once, as another insert on the connection would change the
        // last rowid.
        if (autoIncField >= 0) {
            newRow[static_cast<size_t>(autoIncField)] =
                QVariant(static_cast<qlonglong>(connection_->LastInsertRowId()));
        }
        return;
    }
    QStringList sets;
    QVariantList values;
    for (int i : updatable) {
        const auto idx = static_cast<size_t>(i);
        // Only changed columns are written, so a stored value whose form differs from what was
        // read is not rewritten by an unrelated edit.
        if (!SameStored(oldRow[idx], newRow[idx])) {
            sets << QuoteIdent(Fields(i)->OriginColumn) + QStringLiteral(" = ?");
            values << newRow[idx];
        }
    }
    if (sets.isEmpty()) {
        return;
    }
    // The old row is used so that a record whose key was edited is still found. The SET values are
    // already in the list, so the order fits: SET "name" = ? WHERE "id" = ? takes the new name,
    // then the old key.
    const QString where = WhereForRow(oldRow, values);
    connection_->ExecSQL(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(QuoteIdent(table), sets.join(QStringLiteral(", ")), where),
        values);
    // Zero means the record no longer matches what was read.
    if (connection_->Changes() != 1) {
        throw EDatabaseError(QStringLiteral("No se encuentra el registro: otro usuario lo ha modificado o eliminado."));
    }
}

// Has the same gates in the same order as InternalPost. In a join only the record of the updatable
// table is deleted.
void Query::InternalDelete(const Row& row) {
    if (CachedUpdates) {
        return;
    }
    if (ReadOnly) {
        throw EDatabaseError(QStringLiteral("La consulta es de solo lectura."));
    }
    RequireConnection();
    const std::vector<int> updatable = UpdatableFields();
    if (updatable.empty()) {
        throw EDatabaseError(QStringLiteral("La consulta no se puede modificar: no tiene tabla de origen."));
    }
    const QString table = Fields(updatable.front())->OriginTable;
    QVariantList values;
    const QString where = WhereForRow(row, values);
    connection_->ExecSQL(QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdent(table), where), values);
}

// Unlike InternalOpen, accepts several statements in one text and runs them in order, giving each
// the same parameters. The result is the sum of their changes.
qint64 Query::ExecSQL() {
    RequireConnection();
    BindMasterValues();
    sqlite3* db = connection_->Handle();
    const QByteArray text = sql_.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    rowsAffected_ = 0;
    while (tail < end) {
        Statement stmt;
        const char* next = nullptr;
        connection_->Check(::sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), stmt.out(), &next));
        if (!stmt && next == tail) {
            break;  // a NUL byte: the engine reads no further, as its own runner does
        }
        // Advances before the test below: a stretch holding only a comment or semicolon gives no
        // statement, and continuing without moving would repeat it forever.
        tail = next;
        if (!stmt) {
            continue;
        }
        BindParams(*connection_, stmt.get(), params_);
        int rc;
        // Rows are discarded, but the statement must be stepped to its end for its work to
        // complete.
        while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        connection_->Check(rc);
        // SQLite keeps the count of the last change, so a SELECT after an UPDATE of 3 rows would
        // add those 3 a second time.
        if (!::sqlite3_stmt_readonly(stmt.get())) {
            rowsAffected_ += ::sqlite3_changes(db);
        }
    }
    return rowsAffected_;
}

}  // namespace vx
