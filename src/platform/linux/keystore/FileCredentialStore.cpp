/*
 * Keeps one upload credential as a file at file_. load decodes the whole file, and save encodes
 * first, removes the old file, makes the directory with mode 0700 and writes atomically. Every
 * failure is swallowed: load gives nullopt, save gives false, and clear and markCleared do nothing
 * more. markCleared writes a fixed marker text in place of a credential, which
 * clearedMarkerPresent compares byte for byte.
 */
#include "platform/linux/keystore/FileCredentialStore.hpp"

#include "core/common/FileIO.hpp"
#include "platform/linux/desktop/XdgDirectories.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

FileCredentialStore::FileCredentialStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileCredentialStore::defaultDirectory() {
    return xdg::configHome() / "quillabrenta";
}

std::optional<UploadCredential> FileCredentialStore::load() const {
    try {
        return decodeStored(fileio::readWholeFile(file_));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FileCredentialStore::save(const UploadCredential& credential) {
    std::optional<std::string> bytes = encodeForStorage(credential);
    if (!bytes) return false;
    // The old file goes first, so a write that fails below leaves no earlier credential behind.
    clear();
    const std::filesystem::path directory = file_.parent_path();
    // Only the grandparent is made quietly; the directory itself comes from mkdir so it is born
    // with mode 0700, and its errors, such as already existing, are ignored.
    fileio::createDirectoriesQuietly(directory.parent_path());
    ::mkdir(directory.c_str(), 0700);
    // The directory may predate us with looser permissions; the token must not be listable.
    ::chmod(directory.c_str(), 0700);
    try {
        fileio::writeAtomically(file_, *bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void FileCredentialStore::clear() {
    try {
        fileio::removeIfExists(file_);
    } catch (const std::exception&) {
        // A file that cannot be deleted stays readable; the next clear tries again.
    }
}

ForgottenCredential FileCredentialStore::forget() {
    // load runs before clear, so the caller gets what the file held, or nullopt if it was missing
    // or did not decode.
    ForgottenCredential forgotten{load(), true};
    clear();
    return forgotten;
}

namespace {
constexpr const char* clearedMarker = R"({"cleared":true})";
}

void FileCredentialStore::markCleared() {
    const std::filesystem::path directory = file_.parent_path();
    fileio::createDirectoriesQuietly(directory.parent_path());
    ::mkdir(directory.c_str(), 0700);
    try {
        fileio::writeAtomically(file_, clearedMarker);
    } catch (const std::exception&) {
        // Nothing more can be done; the keyring's item, if any, stays.
    }
}

bool FileCredentialStore::clearedMarkerPresent() const {
    try {
        // An exact comparison: the marker with a trailing newline, or a missing file, reads as
        // false.
        return fileio::readWholeFile(file_) == clearedMarker;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qb
