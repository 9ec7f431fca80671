#pragma once

#include <filesystem>
#include <string_view>

namespace qb {

enum class LibraryKind {
    rhythmbox,
    strawberry,
    clementine,
    elisa,
    lollypop,
    libraryExport,
    jsonFixture
};

// "Rhythmbox", "Strawberry", "Clementine", "Elisa", "Lollypop", "Library.xml export",
// "JSON fixture".
std::string_view libraryKindName(LibraryKind kind);

// Tells the formats apart by their content, whatever the file is called: an XML document whose
// root is <rhythmdb> is Rhythmbox's, other XML an export, and '{' a fixture. An SQLite database
// is told by its tables: "songs" and "schema_version" are Strawberry's when songs has a "source"
// column and Clementine's otherwise, "Tracks" and "TracksData" Elisa's, "tracks" and
// "track_artists" Lollypop's. Throws CaptureError::libraryUnavailable when the file cannot be
// read, is empty or is none of them.
LibraryKind libraryKindOfFile(const std::filesystem::path& path);

} // namespace qb
