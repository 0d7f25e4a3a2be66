// Opening the invoice list: 100,000 and 1,000,000 rows of an invoice-like table read through a query,
// its provider and a client dataset (every row and field in memory, as the list forms hold them),
// against what the `sqlite3` command-line tool does for the same SELECT without its process start:
// libsqlite3 stepping the statement and writing every field as text into memory. Both in this
// process, timed in interleaved turns by the thread's processor time (bench/support/interleaved.h);
// the heap the open list holds is measured too, per row.
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench/support/interleaved.h"
#include "bench/support/scratch.h"
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/provider.h"
#include "platform/data/query.h"

namespace {

constexpr const char* kSelect = "SELECT * FROM INGRESOS ORDER BY Fecha, ID_INGRESOS";

struct Files {
    std::string dir, db, out;
    bool havePeer = false;
};

// An invoice header table of kRows rows: key, date, customer and tax number, amounts, a paid flag.
bool MakeDatabase(const std::string& path, int kRows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    bool ok =
        sqlite3_exec(db,
                     "CREATE TABLE INGRESOS (ID_INGRESOS VARCHAR(10) PRIMARY KEY, Fecha DATE, Cliente VARCHAR(50),"
                     " NIF VARCHAR(15), BASE REAL, IVA REAL, TOTAL REAL, Pagado BIT);",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT INTO INGRESOS VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &st, nullptr) ==
             SQLITE_OK;
    for (int i = 0; ok && i < kRows; ++i) {
        char key[16], date[16], customer[48], nif[16];
        std::snprintf(key, sizeof key, "%02dFA%05d", 19 + i / 50000, i % 100000);
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 19 + i / 50000, 1 + (i / 28) % 12, 1 + i % 28);
        std::snprintf(customer, sizeof customer, "Cliente %d, S.L.", i % 997);
        std::snprintf(nif, sizeof nif, "B%08d", 10000000 + (i % 997) * 7919);
        const double base = 10.0 + (i % 5000) * 1.37;
        sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, customer, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, nif, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 5, base);
        sqlite3_bind_double(st, 6, base * 0.21);
        sqlite3_bind_double(st, 7, base * 1.21);
        sqlite3_bind_int(st, 8, i % 3 == 0);
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

Files MakeFiles(int rows) {
    Files r;
    r.dir = vxbench::NewScratchDir("vx-list-bench");
    r.db = r.dir + "/DB.db";
    r.out = r.dir + "/peer.txt";
    r.havePeer = MakeDatabase(r.db, rows);
    return r;
}

// The list as the forms open it; answers the number of rows held and the heap it held while open. With
// readAll, every field of every row is then read once as a value, as a grid taking all rows does.
int OpenList(const std::string& db, size_t* heapBytes = nullptr, bool readAll = false) {
    vx::Connection connection;
    connection.SetDatabase(QString::fromStdString(db));
    connection.Open();
    vx::Query query(&connection);
    query.SetSQL(QString::fromUtf8(kSelect));
    vx::DataSetProvider provider(&query);
    vx::ClientDataSet list;
    list.SetProvider(&provider);
    // Heap in use: small blocks and the large ones mapped on their own.
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = inUse();
    list.Open();
    if (heapBytes) {
        const size_t after = inUse();
        *heapBytes = after > before ? after - before : 0;
    }
    const int rows = list.RecordCount();
    if (readAll) {
        size_t seen = 0;
        for (list.First(); !list.Eof(); list.Next()) {
            for (int i = 0; i < list.FieldCount(); ++i) {
                seen += list.Fields(i)->Value().isValid() ? 1 : 0;
            }
        }
        if (seen == 0) {
            std::fprintf(stderr, "no value read\n");
        }
    }
    list.Close();
    return rows;
}

// What the sqlite3 tool does for the SELECT, without starting a process: every field as text, '|'
// between fields, one line a row, into memory. Answers the number of rows.
int PeerRows(const std::string& db, std::string& out) {
    sqlite3* h = nullptr;
    int rows = 0;
    out.clear();
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, kSelect, -1, &st, nullptr) == SQLITE_OK) {
            const int cols = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < cols; ++c) {
                    if (c) out += '|';
                    const unsigned char* t = sqlite3_column_text(st, c);
                    if (t) out.append(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, c)));
                }
                out += '\n';
                ++rows;
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return rows;
}

}  // namespace

int main() {
    std::printf(
        "Opening the invoice list against libsqlite3 writing the same rows as text (what the sqlite3 tool\n"
        "does, without its process start); ratio: peer time / our time (MB/s columns: thousands of rows a second)\n");
    vxbench::Interleaved::Header(5);
    for (int rows : {100000, 1000000}) {
        Files f = MakeFiles(rows);
        if (!f.havePeer) {
            std::fprintf(stderr, "the database of %d rows could not be made\n", rows);
            return 1;
        }
        // Both sides must see every row before anything is timed.
        size_t heap = 0;
        std::string text;
        const int ours = OpenList(f.db, &heap), peer = PeerRows(f.db, text);
        if (ours != rows || peer != rows) {
            std::fprintf(stderr, "the list holds %d rows and the peer read %d, not %d\n", ours, peer, rows);
            return 1;
        }
        // A million rows take seconds a turn: fewer pairs there.
        const vxbench::Interleaved t(rows > 100000 ? 3 : 5, 0.03);
        char what[96], row[96];
        std::snprintf(what, sizeof what, "%d rows: query + provider + client dataset", rows);
        std::snprintf(row, sizeof row, "open a list of %dk rows vs libsqlite3 rows as text", rows / 1000);
        t.Compare(
            what, [&] { OpenList(f.db); }, [&] { PeerRows(f.db, text); }, double(rows) * 1000.0, "<= 1.0", row);
        // Values are made when read: what a reader of every value pays on top, shown beside, without an aim.
        std::snprintf(what, sizeof what, "%d rows: the same + every value read once", rows);
        std::snprintf(row, sizeof row, "open a list of %dk rows and read every value vs libsqlite3 rows as text",
                      rows / 1000);
        t.Compare(
            what, [&] { OpenList(f.db, nullptr, true); }, [&] { PeerRows(f.db, text); }, double(rows) * 1000.0, "",
            row);
        std::printf("  %d rows: the open list holds %.0f bytes of heap a row (8 fields)\n", rows, double(heap) / rows);
        std::snprintf(row, sizeof row, "open a list of %dk rows, heap bytes a row", rows / 1000);
        vxbench::TableRow(row, double(heap) / rows, double(heap) / rows, double(heap) / rows, "<= 400");
        std::remove(f.db.c_str());
        std::remove(f.out.c_str());
        ::rmdir(f.dir.c_str());
    }
    return 0;
}
