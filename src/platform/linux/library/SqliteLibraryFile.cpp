/*
 * Reads a player's SQLite library in place through a read-only connection. The constructor checks
 * the path with LibraryFile::open, records the file's size, then opens SQLite read-only with a
 * busy time-out. Rows prepares one statement and steps it. columns(), tables() and valueOr() read
 * through Rows. SQLite failures become std::runtime_error carrying problem()'s message, which
 * names the player and, for a lock or an unfinished write, says why. A Rows holds its file by
 * reference, so it must not outlive the SqliteLibraryFile it was made from.
 */
#include "platform/linux/library/SqliteLibraryFile.hpp"

#include "platform/linux/library/LibraryFile.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

// sqlite3_prepare_v2 leaves statement_ null when it fails, and the throw skips this object's
// destructor. An unknown table or column therefore throws here, before any row is read.
SqliteLibraryFile::Rows::Rows(SqliteLibraryFile& file, const std::string& sql) : file_(file) {
    if (sqlite3_prepare_v2(file.db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
        file.fail();
}

SqliteLibraryFile::Rows::~Rows() {
    // Finalizing a null statement does nothing in SQLite, so a Rows that never stepped is still
    // closed the same way.
    sqlite3_finalize(statement_);
}

bool SqliteLibraryFile::Rows::next() {
    const int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    // SQLITE_DONE is the normal end of the rows. Any other status throws instead of looking like
    // the end of the table, for example SQLITE_BUSY after the time-out or a corrupt page.
    if (status != SQLITE_DONE) file_.fail();
    return false;
}

std::string SqliteLibraryFile::Rows::text(int column) const {
    // sqlite3_column_text turns an INTEGER or REAL into text and returns null for NULL. The length
    // is asked for only after that conversion, and bytes are copied by length, so a BLOB's zero
    // bytes are kept.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

int64_t SqliteLibraryFile::Rows::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteLibraryFile::Rows::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

bool SqliteLibraryFile::Rows::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

SqliteLibraryFile::SqliteLibraryFile(const std::filesystem::path& path, std::string player,
                                     int busyTimeoutMilliseconds)
    : player_(std::move(player)), busyTimeoutMilliseconds_(busyTimeoutMilliseconds) {
    // errno from the refused open picks the message; a directory gets its own words.
    const int fd = LibraryFile::open(path);
    if (fd < 0)
        throw std::runtime_error(errno == EISDIR
                                     ? "cannot read: it is a directory"
                                     : std::string("cannot read: ") + std::strerror(errno));
    // The descriptor is closed at once: it only checks the path and gives the size, which sizes
    // the reservation of songs.
    struct stat info {};
    ::fstat(fd, &info);
    ::close(fd);
    bytes_ = static_cast<uint64_t>(info.st_size);

    // Read-only never creates the file, never rolls a journal back and never checkpoints.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The message is built before sqlite3_close frees the handle and its error. When SQLite
        // could not allocate a handle, db_ stays null and problem() reports out of memory.
        const std::runtime_error error(problem());
        sqlite3_close(db_);
        throw error;
    }
    // While the player holds a write lock, each step retries for up to this time before failing
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds_);
}

SqliteLibraryFile::~SqliteLibraryFile() {
    sqlite3_close(db_);
}

std::set<std::string> SqliteLibraryFile::columns(std::string_view table,
                                                 std::initializer_list<std::string_view> needed,
                                                 std::string_view version) {
    std::set<std::string> names;
    Rows info(*this, "SELECT name FROM pragma_table_info('" + std::string(table) + "')");
    while (info.next())
        names.insert(info.text(0));
    if (names.empty())
        throw std::runtime_error("not a " + player_ + " library: it has no " + std::string(table) +
                                 " table");
    // Missing names are joined in the order of `needed`. Needing url, title and length from a
    // table that has only title gives "has no column url, length".
    std::string missing;
    for (std::string_view column : needed)
        if (names.count(std::string(column)) == 0)
            missing.append(missing.empty() ? "" : ", ").append(column);
    if (!missing.empty())
        throw std::runtime_error("the " + std::string(table) + " table of " + player_ + " " +
                                 std::string(version) + " has no column " + missing);
    // The whole set is returned so callers can test optional columns, as SongsTable does for
    // rating.
    return names;
}

std::set<std::string> SqliteLibraryFile::tables() {
    std::set<std::string> names;
    Rows rows(*this, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (rows.next()) {
        std::string name = rows.text(0);
        // SQLite matches table names without regard to ASCII case, so they are folded for lookups
        // with lower-case names. The unsigned char cast keeps std::tolower defined for bytes above
        // 127.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert(std::move(name));
    }
    return names;
}

std::string SqliteLibraryFile::valueOr(const std::string& sql, std::string fallback) {
    // A failed prepare, a failed step and an empty result all give the fallback. A NULL first
    // value gives "" instead.
    try {
        Rows rows(*this, sql);
        if (rows.next()) return rows.text(0);
    } catch (const std::runtime_error&) {
    }
    return fallback;
}

void SqliteLibraryFile::execute(const char* sql) {
    // BEGIN is deferred in SQLite: the read lock is taken at the first read inside the
    // transaction, not here.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

void SqliteLibraryFile::fail() const {
    throw std::runtime_error(problem());
}

std::string SqliteLibraryFile::problem() const {
    std::string detail = db_ ? sqlite3_errmsg(db_) : "out of memory";
    const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
    // The low byte of an extended code is its primary code, so every SQLITE_BUSY variant gets the
    // note. For example, a 30000 ms time-out reads as "30 s".
    if ((code & 0xFF) == SQLITE_BUSY)
        detail += " (" + player_ + " kept it busy for more than " +
                  std::to_string(busyTimeoutMilliseconds_ / 1000) + " s)";
    // This is SQLite's code for a read-only connection that finds a journal it would have to roll
    // back and may not.
    if (code == SQLITE_READONLY_ROLLBACK)
        detail += " (a write was cut short; " + player_ + " rolls it back when it starts again)";
    return detail;
}

} // namespace qb
