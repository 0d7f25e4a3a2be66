// Opening the invoice list: 100,000 rows of an invoice-like table read through a query, its provider and
// a client dataset (every row and field in memory, as the list forms hold them), against the `sqlite3`
// command-line tool running the same SELECT into a file, as a process in the same run. The ratio is
// printed after the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench/support/repetitions.h"
#include "bench/support/scratch.h"
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/provider.h"
#include "platform/data/query.h"

namespace {

constexpr int kRows = 100000;
constexpr const char* kSelect = "SELECT * FROM INGRESOS ORDER BY Fecha, ID_INGRESOS";

struct Files {
    std::string dir, db, out;
    bool havePeer = false;
};

using vxbench::Shell;

// An invoice header table of kRows rows: key, date, customer and tax number, amounts, a paid flag.
bool MakeDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    bool ok = sqlite3_exec(db,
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

const Files& F() {
    static const Files f = [] {
        Files r;
        r.dir = vxbench::NewScratchDir("vx-list-bench");
        r.db = r.dir + "/DB.db";
        r.out = r.dir + "/peer.txt";
        r.havePeer = MakeDatabase(r.db) && Shell("command -v sqlite3 >/dev/null 2>&1") == 0;
        return r;
    }();
    return f;
}

// The list as the forms open it; answers the number of rows held.
int OpenList() {
    vx::Connection connection;
    connection.SetDatabase(QString::fromStdString(F().db));
    connection.Open();
    vx::Query query(&connection);
    query.SetSQL(QString::fromUtf8(kSelect));
    vx::DataSetProvider provider(&query);
    vx::ClientDataSet list;
    list.SetProvider(&provider);
    list.Open();
    const int rows = list.RecordCount();
    list.Close();
    return rows;
}

void BM_List_Ours(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(OpenList());
    }
}

void BM_List_Sqlite3(benchmark::State& state) {
    const Files& f = F();
    const std::string cmd = "sqlite3 '" + f.db + "' '" + kSelect + "' > '" + f.out + "'";
    for (auto _ : state) {
        if (Shell(cmd) != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
    }
}

BENCHMARK(BM_List_Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_List_Sqlite3)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<5>);

}  // namespace

int main(int argc, char** argv) {
    const Files& f = F();
    if (!f.havePeer) {
        std::printf("sqlite3 is not installed (or the database could not be made): nothing to compare with\n");
        return 0;
    }
    // Both sides must see every row before anything is timed.
    const int rows = OpenList();
    if (rows != kRows || Shell("sqlite3 '" + f.db + "' '" + kSelect + "' | wc -l | grep -qx " + std::to_string(kRows)) != 0) {
        std::fprintf(stderr, "the list holds %d rows, not %d\n", rows, kRows);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio, sqlite3 time / our time for a list of %d rows (above 1: we are faster):\n", kRows);
    reporter.RatioLine("query + provider + client dataset vs sqlite3 > file", "BM_List_Ours", "BM_List_Sqlite3");
    benchmark::Shutdown();
    std::remove(f.db.c_str());
    std::remove(f.out.c_str());
    ::rmdir(f.dir.c_str());
    return 0;
}
