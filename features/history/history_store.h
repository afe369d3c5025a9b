// The billboard history on disk: every completed load of a billboard with its rows, kept in one
// SQLite file that several copies of the program may share. Not thread-safe: one thread owns a
// store (the history's own worker thread in the program).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvano {

// One row of a load as stored. Texts are UTF-8.
struct HistoryRow {
    int rank = 0;
    // What makes a row the same row from one load to the next: its item id or link, else its
    // title.
    std::string key;
    std::string title;
    std::optional<std::int64_t> hotValue;
    std::string cover;
};

// One point of a row's trend: where it stood in one load.
struct TrendPoint {
    std::int64_t loadedAtMs = 0;  // Unix time in milliseconds
    int rank = 0;
    std::optional<std::int64_t> hotValue;
};

enum class HistoryOpen {
    Opened,
    // The file was damaged or of a newer schema: it is kept beside as "<file>.damaged" and a
    // fresh one was started.
    ReplacedDamaged,
    // Nothing can be stored (the folder cannot be made or written, the disk is full...).
    Unavailable,
};

class HistoryStore {
  public:
    // The newest schema this program knows; user_version holds a file's own.
    static constexpr int kSchemaVersion = 2;

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens or creates the file (and its folder), upgrading an older schema. A damaged file is
    // set aside with one line on stderr. `note` gets the reason when it answers Unavailable.
    HistoryOpen Open(const std::string& path, std::string* note = nullptr);
    bool IsOpen() const;

    // Stores one load in one transaction: all of its rows or nothing. Answers false (with the
    // reason in `note`) when it could not be stored.
    bool StoreLoad(int billboard, std::int64_t loadedAtMs, const std::vector<HistoryRow>& rows,
                   std::string* note = nullptr);
    // Where each row of the billboard's newest stored load stood, by key; empty when none.
    std::map<std::string, int> NewestRanks(int billboard);
    // The row's points over every stored load of the billboard that holds it, oldest first.
    std::vector<TrendPoint> Trend(int billboard, const std::string& key);
    // How many loads of the billboard are stored.
    int LoadCount(int billboard);
    // Removes every load older than `keepDays` days before `nowMs`; answers how many went.
    int Prune(std::int64_t nowMs, int keepDays);

  private:
    struct Connection;
    std::unique_ptr<Connection> db_;
};

}  // namespace trelvano
