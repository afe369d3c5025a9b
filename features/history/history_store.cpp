// The history's SQLite file: opening it safely, its schema and its upgrades, and each query.
#include "features/history/history_store.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "features/history/sqlite_p.h"

namespace trelvano {

struct HistoryStore::Connection {
    sqlite::Database db;
};

namespace {

// A second copy of the program may hold the write lock for a moment: wait that long for it.
constexpr int kBusyTimeoutMs = 5000;
// And try a write again this often when even that was not enough.
constexpr int kWriteAttempts = 3;
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// Each step takes the schema from the version before it to its own.
constexpr const char* kUpgradeSteps[] = {
    // 1: the loads and their rows.
    "CREATE TABLE loads(id INTEGER PRIMARY KEY, billboard INTEGER NOT NULL,"
    " loaded_at INTEGER NOT NULL);"
    "CREATE INDEX loads_by_billboard ON loads(billboard, loaded_at);"
    "CREATE TABLE entries(load_id INTEGER NOT NULL, rank INTEGER NOT NULL,"
    " row_key TEXT NOT NULL, title TEXT NOT NULL, hot_value INTEGER);"
    "CREATE INDEX entries_by_load ON entries(load_id);",
    // 2: the cover of a row, and a row's trend found without reading every load.
    "ALTER TABLE entries ADD COLUMN cover TEXT;"
    "CREATE INDEX entries_by_key ON entries(row_key, load_id);",
};
static_assert(std::size(kUpgradeSteps) == HistoryStore::kSchemaVersion);

enum class Verdict { Ok, Damaged, Unavailable };

Verdict VerdictOf(int code) {
    const int primary = code & 0xff;
    if (primary == SQLITE_OK || primary == SQLITE_DONE || primary == SQLITE_ROW) {
        return Verdict::Ok;
    }
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Verdict::Damaged
                                                                 : Verdict::Unavailable;
}

int UserVersion(sqlite3* db, int* code) {
    sqlite::Statement query(db, "PRAGMA user_version");
    *code = query.Step();
    return *code == SQLITE_ROW ? static_cast<int>(query.Int(0)) : -1;
}

// Brings the schema up to date inside one write transaction, so that two copies starting
// together upgrade it once.
Verdict Upgrade(sqlite3* db) {
    int code = sqlite::Exec(db, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) {
        return VerdictOf(code);
    }
    int version = UserVersion(db, &code);
    for (; code == SQLITE_ROW && version < HistoryStore::kSchemaVersion; ++version) {
        code = sqlite::Exec(db, kUpgradeSteps[version]);
        if (code == SQLITE_OK) {
            code =
                sqlite::Exec(db, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
            code = code == SQLITE_OK ? SQLITE_ROW : code;
        }
    }
    code = code == SQLITE_ROW ? sqlite::Exec(db, "COMMIT") : code;
    if (code != SQLITE_OK) {
        sqlite::Exec(db, "ROLLBACK");
    }
    return VerdictOf(code);
}

// Opens the file and checks it: answers Damaged for a file that is no database, fails the quick
// check or has a schema newer than this program's.
Verdict TryOpen(const std::string& path, sqlite::Database& out) {
    sqlite3* raw = nullptr;
    int code =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite::Database db(raw);
    if (code != SQLITE_OK) {
        return VerdictOf(code);
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    sqlite3_extended_result_codes(db.get(), 1);
    {
        sqlite::Statement wal(db.get(), "PRAGMA journal_mode=WAL");
        if (const Verdict verdict = VerdictOf(wal.Step()); verdict != Verdict::Ok) {
            return verdict;
        }
    }
    const int version = UserVersion(db.get(), &code);
    if (code != SQLITE_ROW) {
        return VerdictOf(code);
    }
    if (version > HistoryStore::kSchemaVersion) {
        return Verdict::Damaged;
    }
    {
        sqlite::Statement check(db.get(), "PRAGMA quick_check");
        code = check.Step();
        if (code != SQLITE_ROW) {
            return VerdictOf(code);
        }
        if (check.TextAt(0) != "ok") {
            return Verdict::Damaged;
        }
    }
    if (const Verdict verdict = Upgrade(db.get()); verdict != Verdict::Ok) {
        return verdict;
    }
    out = std::move(db);
    return Verdict::Ok;
}

void SetAside(const std::string& path) {
    const std::string damaged = path + ".damaged";
    const bool kept = std::rename(path.c_str(), damaged.c_str()) == 0;
    // The journal files belong to the damaged file, not to the fresh one.
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    std::fprintf(stderr, "trelvano: history %s is damaged; %s%s and a fresh one is started\n",
                 path.c_str(), kept ? "it is kept as " : "it was removed",
                 kept ? damaged.c_str() : "");
    if (!kept) {
        std::remove(path.c_str());
    }
}

}  // namespace

HistoryStore::HistoryStore() = default;
HistoryStore::~HistoryStore() = default;

bool HistoryStore::IsOpen() const {
    return db_ != nullptr;
}

HistoryOpen HistoryStore::Open(const std::string& path, std::string* note) {
    db_.reset();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    bool replaced = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite::Database db;
        const Verdict verdict = TryOpen(path, db);
        if (verdict == Verdict::Ok) {
            db_ = std::make_unique<Connection>(Connection{std::move(db)});
            return replaced ? HistoryOpen::ReplacedDamaged : HistoryOpen::Opened;
        }
        if (verdict == Verdict::Unavailable) {
            break;
        }
        db.reset();
        SetAside(path);
        replaced = true;
    }
    if (note != nullptr) {
        *note = "cannot open " + path;
    }
    return HistoryOpen::Unavailable;
}

namespace {

// The load and its rows, inside a transaction the caller holds.
int InsertLoad(sqlite3* db, int billboard, std::int64_t loadedAtMs,
               const std::vector<HistoryRow>& rows) {
    sqlite::Statement load(db, "INSERT INTO loads(billboard, loaded_at) VALUES(?1, ?2)");
    load.Bind(1, std::int64_t{billboard});
    load.Bind(2, loadedAtMs);
    if (load.Step() != SQLITE_DONE) {
        return load.Code();
    }
    const std::int64_t loadId = sqlite3_last_insert_rowid(db);
    sqlite::Statement entry(db,
                            "INSERT INTO entries(load_id, rank, row_key, title, hot_value, cover)"
                            " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    for (const HistoryRow& row : rows) {
        entry.Bind(1, loadId);
        entry.Bind(2, std::int64_t{row.rank});
        entry.Bind(3, std::string_view(row.key));
        entry.Bind(4, std::string_view(row.title));
        entry.Bind(5, row.hotValue);
        entry.Bind(6, std::string_view(row.cover));
        if (entry.Step() != SQLITE_DONE) {
            return entry.Code();
        }
        entry.Reset();
    }
    return SQLITE_OK;
}

// One attempt: the whole load in one transaction, or nothing of it.
int StoreOnce(sqlite3* db, int billboard, std::int64_t loadedAtMs,
              const std::vector<HistoryRow>& rows) {
    int code = sqlite::Exec(db, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) {
        return code;
    }
    code = InsertLoad(db, billboard, loadedAtMs, rows);
    if (code == SQLITE_OK) {
        code = sqlite::Exec(db, "COMMIT");
    }
    if (code != SQLITE_OK) {
        sqlite::Exec(db, "ROLLBACK");
    }
    return code;
}

}  // namespace

bool HistoryStore::StoreLoad(int billboard, std::int64_t loadedAtMs,
                             const std::vector<HistoryRow>& rows, std::string* note) {
    if (!db_) {
        return false;
    }
    sqlite3* db = db_->db.get();
    int code = SQLITE_BUSY;
    // The busy timeout already waits for another copy's write; a write still refused after it
    // is tried again a few times before the load is given up.
    for (int attempt = 0; attempt < kWriteAttempts && (code & 0xff) == SQLITE_BUSY; ++attempt) {
        code = StoreOnce(db, billboard, loadedAtMs, rows);
    }
    if (code != SQLITE_OK && note != nullptr) {
        *note = sqlite3_errstr(code);
    }
    return code == SQLITE_OK;
}

std::map<std::string, int> HistoryStore::NewestRanks(int billboard) {
    std::map<std::string, int> ranks;
    if (!db_) {
        return ranks;
    }
    sqlite::Statement query(db_->db.get(),
                            "SELECT row_key, rank FROM entries WHERE load_id ="
                            " (SELECT id FROM loads WHERE billboard = ?1"
                            " ORDER BY loaded_at DESC, id DESC LIMIT 1)");
    query.Bind(1, std::int64_t{billboard});
    while (query.Step() == SQLITE_ROW) {
        // A key seen twice in one load keeps its higher place.
        ranks.emplace(query.TextAt(0), static_cast<int>(query.Int(1)));
    }
    return ranks;
}

std::vector<TrendPoint> HistoryStore::Trend(int billboard, const std::string& key) {
    std::vector<TrendPoint> points;
    if (!db_) {
        return points;
    }
    // In the order of the key's index (loads are numbered as they are stored), so no sort.
    sqlite::Statement query(db_->db.get(),
                            "SELECT l.id, l.loaded_at, e.rank, e.hot_value FROM entries e"
                            " JOIN loads l ON l.id = e.load_id"
                            " WHERE e.row_key = ?1 AND l.billboard = ?2 ORDER BY e.load_id");
    query.Bind(1, std::string_view(key));
    query.Bind(2, std::int64_t{billboard});
    std::int64_t lastLoad = -1;
    while (query.Step() == SQLITE_ROW) {
        const TrendPoint point{query.Int(1), static_cast<int>(query.Int(2)), query.MaybeInt(3)};
        // A key twice in one load is one point, at its higher place.
        if (query.Int(0) == lastLoad) {
            if (point.rank < points.back().rank) {
                points.back() = point;
            }
            continue;
        }
        lastLoad = query.Int(0);
        points.push_back(point);
    }
    return points;
}

int HistoryStore::LoadCount(int billboard) {
    if (!db_) {
        return 0;
    }
    sqlite::Statement query(db_->db.get(), "SELECT count(*) FROM loads WHERE billboard = ?1");
    query.Bind(1, std::int64_t{billboard});
    return query.Step() == SQLITE_ROW ? static_cast<int>(query.Int(0)) : 0;
}

int HistoryStore::Prune(std::int64_t nowMs, int keepDays) {
    if (!db_ || keepDays <= 0) {
        return 0;
    }
    sqlite3* db = db_->db.get();
    // A load exactly keepDays old stays; one a millisecond older goes.
    const std::int64_t cutoff = nowMs - keepDays * kDayMs;
    if (sqlite::Exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        return 0;
    }
    sqlite::Statement entries(db,
                              "DELETE FROM entries WHERE load_id IN"
                              " (SELECT id FROM loads WHERE loaded_at < ?1)");
    entries.Bind(1, cutoff);
    sqlite::Statement loads(db, "DELETE FROM loads WHERE loaded_at < ?1");
    loads.Bind(1, cutoff);
    int removed = 0;
    if (entries.Step() == SQLITE_DONE && loads.Step() == SQLITE_DONE) {
        removed = sqlite3_changes(db);
        if (sqlite::Exec(db, "COMMIT") == SQLITE_OK) {
            return removed;
        }
    }
    sqlite::Exec(db, "ROLLBACK");
    return 0;
}

}  // namespace trelvano
