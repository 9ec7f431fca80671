/*
 * Decides which reader a library file needs by looking at its content rather than its name.
 * libraryKindOfFile opens the file through LibraryFile::open, reads one chunk of at most 512 bytes
 * and checks, in order, for the SQLite header, a UTF-16 byte order mark, and then a '{' or '<'
 * after an optional UTF-8 byte order mark and whitespace. For an SQLite file, databaseKind opens
 * it again and tells the player by its table names. For an XML head, rootElement tells Rhythmbox's
 * database from an export. Every failure becomes CaptureError::libraryUnavailable carrying the
 * path.
 */
#include "platform/linux/library/LibraryKind.hpp"

#include "core/common/CaptureError.hpp"
#include "platform/linux/library/LibraryFile.hpp"
#include "platform/linux/library/SqliteLibraryFile.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace qb {

namespace {

// Builds the message from the errno value it is given, so callers must save errno before any call
// that could change it.
[[noreturn]] void cannotRead(const std::filesystem::path& path, int error) {
    throw CaptureError::libraryUnavailable("cannot read " + path.string() + ": " +
                                           std::strerror(error));
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The name of the root element, when the head of an XML document shows it: the declaration,
// comments and a document type declaration (without internal subset) come before it.
std::string_view rootElement(std::string_view xml) {
    // Each round skips whitespace and then one construct that is not an element: a comment up to
    // "-->", or a declaration, processing instruction or document type up to its first '>'. Text
    // that does not start with '<', or a construct that is still open when the head runs out,
    // yields an empty name.
    for (;;) {
        while (!xml.empty() && isSpace(xml.front()))
            xml.remove_prefix(1);
        if (xml.size() < 2 || xml.front() != '<') return {};
        const std::string_view closing = xml.substr(0, 4) == "<!--"       ? "-->"
                                         : xml[1] == '?' || xml[1] == '!' ? ">"
                                                                          : "";
        if (closing.empty()) break;
        const size_t end = xml.find(closing);
        if (end == std::string_view::npos) return {};
        xml.remove_prefix(end + closing.size());
    }
    // Counts from the '<' up to the first space, '>' or '/', so "<rhythmdb version=\"2.0\">" and
    // "<rhythmdb/>" both give "rhythmdb".
    size_t length = 1;
    while (length < xml.size() && !isSpace(xml[length]) && xml[length] != '>' && xml[length] != '/')
        ++length;
    return xml.substr(1, length - 1);
}

// Telling the kind reads only the schema, which a player's write keeps locked for an instant at
// most; the application asks on its main thread, so it never waits long.
constexpr int kindProbeTimeoutMilliseconds = 250;

LibraryKind databaseKind(const std::filesystem::path& path) {
    try {
        SqliteLibraryFile file(path, "the player", kindProbeTimeoutMilliseconds);
        const auto tables = file.tables();
        const auto has = [&](const char* table) { return tables.count(table) > 0; };
        // The Strawberry and Clementine test runs first, and Elisa's runs before Lollypop's, so a
        // database with "tracks", "tracksdata" and "track_artists" counts as Elisa's.
        if (has("songs") && has("schema_version"))
            return file.columns("songs", {}, "").count("source") > 0 ? LibraryKind::strawberry
                                                                     : LibraryKind::clementine;
        if (has("tracks") && has("tracksdata")) return LibraryKind::elisa;
        if (has("tracks") && has("track_artists")) return LibraryKind::lollypop;
    } catch (const std::runtime_error& error) {
        throw CaptureError::libraryUnavailable(path.string() + ": " + error.what());
    }
    throw CaptureError::libraryUnavailable(
        path.string() + ": an SQLite database, but none of the players' libraries; expected the " +
        "database of Strawberry, Clementine, Elisa or Lollypop");
}

} // namespace

std::string_view libraryKindName(LibraryKind kind) {
    switch (kind) {
    case LibraryKind::rhythmbox:
        return "Rhythmbox";
    case LibraryKind::strawberry:
        return "Strawberry";
    case LibraryKind::clementine:
        return "Clementine";
    case LibraryKind::elisa:
        return "Elisa";
    case LibraryKind::lollypop:
        return "Lollypop";
    case LibraryKind::libraryExport:
        return "Library.xml export";
    case LibraryKind::jsonFixture:
        return "JSON fixture";
    }
    // Reached only for a value outside the enumerators.
    return "library";
}

LibraryKind libraryKindOfFile(const std::filesystem::path& path) {
    const int fd = LibraryFile::open(path);
    if (fd < 0) cannotRead(path, errno);
    char head[512];
    ssize_t count;
    do {
        count = ::read(fd, head, sizeof head);
    } while (count < 0 && errno == EINTR);
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (count < 0) cannotRead(path, readError);

    std::string_view text(head, static_cast<size_t>(count));
    // The SQLite header string is 16 bytes including its terminating NUL, so the length is given
    // explicitly; a head shorter than 16 bytes cannot match.
    if (text.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return databaseKind(path);
    if (text.size() >= 2 &&
        ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE')))
        return LibraryKind::libraryExport; // UTF-16, which only the export reader understands
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '{') return LibraryKind::jsonFixture;
    if (!text.empty() && text.front() == '<')
        return rootElement(text) == "rhythmdb" ? LibraryKind::rhythmbox
                                               : LibraryKind::libraryExport;
    throw CaptureError::libraryUnavailable(
        path.string() + ": " + (text.empty() ? "the file is empty" : "not a library file") +
        "; expected Rhythmbox's rhythmdb.xml, the database of Strawberry, Clementine, Elisa or "
        "Lollypop, an exported Library.xml or a JSON library fixture");
}

} // namespace qb
