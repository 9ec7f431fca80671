#pragma once

// One state file holding one record, read and written whole; holds no lock and no open file.
// A Format describes the file:
//
//   struct Format {
//       using Record = ...;
//       static constexpr const char* fileName = "capture-runtime.json";
//       static constexpr const char* label = "runtime";   // "runtime: <reason>" in errors
//       static constexpr bool createsDirectory = true;    // with the store, else at each write
//       static constexpr bool missingLoadsInitial = true; // else a missing file is unreadable
//       static Record initial();                          // a missing file's record
//       static bool supported(const Record&);             // the schema check
//       // Optional; json::dump(record.toJson()) and Record::fromJson(json::parse(text)) else.
//       static std::string encode(const Record&);
//       static Record decode(const std::string& text);
//   };

#include "core/common/CaptureError.hpp"
#include "core/common/FileIO.hpp"
#include "core/common/JsonFields.hpp"

#include <exception>
#include <filesystem>
#include <string>

namespace qb {

template <typename Format> class JsonFileStore {
  public:
    using Record = typename Format::Record;

    explicit JsonFileStore(const std::filesystem::path& directory)
        : fileURL_(directory / Format::fileName) {
        // A failure shows up at the first save.
        if constexpr (Format::createsDirectory) fileio::createDirectoriesQuietly(directory);
    }

    const std::filesystem::path& fileURL() const { return fileURL_; }
    // Never fails.
    bool exists() const { return fileio::exists(fileURL_); }

    // Throws CaptureError (stateUnreadable), "unsupported <label> schema" for a schema it does
    // not support.
    Record load() const {
        if constexpr (Format::missingLoadsInitial)
            if (!exists()) return Format::initial();
        Record record;
        try {
            record = decode(fileio::readWholeFile(fileURL_));
        } catch (const CaptureError&) {
            throw;
        } catch (const std::exception& e) {
            throw CaptureError::stateUnreadable(Format::label + std::string(": ") + e.what());
        }
        if (!Format::supported(record))
            throw CaptureError::stateUnreadable("unsupported " + std::string(Format::label) +
                                                " schema");
        return record;
    }

    // Replaces the file atomically. Throws CaptureError (stateWriteFailed); the old file is
    // then unchanged.
    void save(const Record& record) const { write(fileURL_, record); }
    // Writes it beside the file, for a capture pass to commit (PassCommit).
    void stage(const Record& record) const { write(fileio::staged(fileURL_), record); }
    // Saves the initial record when no file exists; an existing file is never read or changed.
    void createIfMissing() const {
        if (!exists()) save(Format::initial());
    }
    // Deletes the file and its staged copy if present; throws FileError when that fails.
    void reset() const {
        fileio::removeIfExists(fileio::staged(fileURL_));
        fileio::removeIfExists(fileURL_);
    }

  private:
    static std::string encode(const Record& record) {
        if constexpr (requires { Format::encode(record); })
            return Format::encode(record);
        else
            return json::dump(record.toJson());
    }
    static Record decode(const std::string& text) {
        if constexpr (requires { Format::decode(text); })
            return Format::decode(text);
        else
            return Record::fromJson(json::parse(text));
    }

    void write(const std::filesystem::path& file, const Record& record) const {
        try {
            if constexpr (!Format::createsDirectory)
                fileio::createDirectoriesQuietly(fileURL_.parent_path());
            fileio::writeAtomically(file, encode(record));
        } catch (const CaptureError&) {
            throw;
        } catch (const std::exception& e) {
            throw CaptureError::stateWriteFailed(Format::label + std::string(": ") + e.what());
        }
    }

    std::filesystem::path fileURL_;
};

} // namespace qb
