#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace qb {

// A player's SQLite database, opened to be read in place: read-only, so nothing we do creates
// the file, rolls a journal back or checkpoints a WAL; and never copied, since a copy could
// miss what the journal or a WAL holds. While the player writes, a read waits for up to the busy
// time-out rather than fail. Problems are thrown as std::runtime_error in words that name the
// player; the caller adds the file's name.
class SqliteLibraryFile {
  public:
    // The rows of one query, in order.
    class Rows {
      public:
        Rows(SqliteLibraryFile& file, const std::string& sql);
        ~Rows();
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;

        // True while there is a row.
        bool next();
        // "" for NULL; a BLOB's bytes as they are.
        std::string text(int column) const;
        // 0 for NULL; a REAL truncated.
        int64_t integer(int column) const;
        double real(int column) const;
        bool isNull(int column) const;

      private:
        SqliteLibraryFile& file_;
        sqlite3_stmt* statement_ = nullptr;
    };

    // Opens the file. A missing file, a folder or a FIFO is refused before SQLite sees it.
    SqliteLibraryFile(const std::filesystem::path& path, std::string player,
                      int busyTimeoutMilliseconds);
    ~SqliteLibraryFile();
    SqliteLibraryFile(const SqliteLibraryFile&) = delete;
    SqliteLibraryFile& operator=(const SqliteLibraryFile&) = delete;

    // Bytes of the database file when it was opened.
    uint64_t bytes() const { return bytes_; }

    // One read transaction: whatever is read between the two sees one version of the file, and
    // the player's next write waits only as long as the read.
    void beginRead() { execute("BEGIN"); }
    void finishRead() { execute("COMMIT"); }

    // The column names of `table`, after checking it has every one `needed`: otherwise throws
    // "not a <player> library: it has no <table> table" or "the <table> table of <player>
    // <version> has no column a, b", `version` being e.g. "schema version 23".
    std::set<std::string> columns(std::string_view table,
                                  std::initializer_list<std::string_view> needed,
                                  std::string_view version);
    // The names of every table, as SQLite folds them for lookup: lower case.
    std::set<std::string> tables();
    // The first value of the first row as text; `fallback` when the query fails or yields no
    // row (a version table that older files lack).
    std::string valueOr(const std::string& sql, std::string fallback);

  private:
    sqlite3* db_ = nullptr;
    std::string player_;
    int busyTimeoutMilliseconds_;
    uint64_t bytes_ = 0;

    void execute(const char* sql);
    [[noreturn]] void fail() const;
    std::string problem() const;
};

} // namespace qb
