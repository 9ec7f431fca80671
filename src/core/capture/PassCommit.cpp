/*
 * Completes or discards a capture pass that was cut short, judged from the staged files left in a
 * directory. settle lists the directory once, deleting leftover temporary files and collecting
 * names with the staged suffix. The staged runtime file decides whether the others are moved over
 * their targets or deleted.
 */
#include "core/capture/PassCommit.hpp"

#include "core/common/CaptureError.hpp"
#include "core/common/FileIO.hpp"

#include <string>
#include <vector>

namespace qb::PassCommit {

namespace {
constexpr const char* runtimeFileName = "capture-runtime.json";

bool isStaged(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::string suffix = stagedSuffix;
    // Strictly longer, so a file named only ".next" is not taken as staged.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::filesystem::path target(const std::filesystem::path& stagedFile) {
    std::string name = stagedFile.string();
    // Only called for names isStaged accepted, so the suffix is there to strip.
    name.resize(name.size() - std::string(stagedSuffix).size());
    return name;
}
} // namespace

void settle(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    bool committed = false;
    const std::filesystem::path runtime = staged(directory / runtimeFileName);
    try {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            const std::filesystem::path& file = entry.path();
            // A write killed before its rename; nobody else writes here while we settle.
            if (fileio::isTemporaryName(file.filename().string())) fileio::removeIfExists(file);
            if (!isStaged(file)) continue;
            files.push_back(file);
            committed = committed || file == runtime;
        }
        // Nothing staged means no pass was interrupted.
        if (files.empty()) return;
        // Decided from the listing alone: a separate look could miss a commit point that is there.
        if (!committed) {
            for (const auto& file : files)
                fileio::removeIfExists(file);
            return;
        }
        for (const auto& file : files)
            if (file != runtime) fileio::moveOver(file, target(file));
        fileio::moveOver(runtime, target(runtime));
    } catch (const FileError& failure) {
        // File errors become CaptureError so callers of the capture code handle a single error
        // type.
        throw CaptureError::stateWriteFailed(std::string("unfinished capture pass: ") +
                                             failure.what());
    }
}

} // namespace qb::PassCommit
