/*
 * Turns a library kind and path into a reader, and builds the scanner. Every scan calls
 * locateLibraries again and wraps each library found in an opener that runs later.
 */
#include "platform/linux/library/LibraryScannerFactory.hpp"

#include "core/library/ITunesLibraryScanner.hpp"
#include "platform/linux/library/ClementineLibrarySource.hpp"
#include "platform/linux/library/ElisaLibrarySource.hpp"
#include "platform/linux/library/JsonLibrarySource.hpp"
#include "platform/linux/library/LollypopLibrarySource.hpp"
#include "platform/linux/library/PlistLibrarySource.hpp"
#include "platform/linux/library/RhythmboxLibrarySource.hpp"
#include "platform/linux/library/StrawberryLibrarySource.hpp"
#include "platform/linux/process/HugePages.hpp"
#include "platform/linux/process/ResidentMemory.hpp"

namespace qb {

std::unique_ptr<LibrarySource> openLibrary(LibraryKind kind, const std::filesystem::path& path) {
    switch (kind) {
    case LibraryKind::rhythmbox:
        return std::make_unique<RhythmboxLibrarySource>(path);
    case LibraryKind::strawberry:
        return std::make_unique<StrawberryLibrarySource>(path);
    case LibraryKind::clementine:
        return std::make_unique<ClementineLibrarySource>(path);
    case LibraryKind::elisa:
        return std::make_unique<ElisaLibrarySource>(path);
    case LibraryKind::lollypop:
        return std::make_unique<LollypopLibrarySource>(path);
    case LibraryKind::jsonFixture:
        return JsonLibrarySource::open(path);
    case LibraryKind::libraryExport:
        // An export, and any value outside the enumerators, falls through to the plist reader
        // below the switch.
        break;
    }
    return std::make_unique<PlistLibrarySource>(path);
}

// Reads the head of the file to choose the kind, so a file that cannot be read or matches no
// format throws before any source exists.
std::unique_ptr<LibrarySource> openLibraryFile(const std::filesystem::path& path) {
    return openLibrary(libraryKindOfFile(path), path);
}

std::unique_ptr<MusicLibraryScanning> makeLibraryScanner() {
    return std::make_unique<ITunesLibraryScanner>(
        [] {
            std::vector<LibraryToRead> libraries;
            for (const LocatedLibrary& found : locateLibraries())
                libraries.push_back(
                    {found.kindName(), found.path.string(),
                     [kind = found.kind, path = found.path] { return openLibrary(kind, path); }});
            return libraries;
        },
        currentResidentBytes, ITunesLibraryScanner::steadyNanoseconds, adviseHugePages);
}

} // namespace qb
