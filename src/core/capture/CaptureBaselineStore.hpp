/*
 * Describes the baseline file to the generic JSON file store: its name, label, directory and
 * missing-file flags, its initial record and its version check.
 */
#pragma once

#include "core/capture/CaptureBaseline.hpp"
#include "core/common/JsonFileStore.hpp"

namespace qb {

// "capture-baseline.json": the baseline snapshot, through its fast codec.
struct CaptureBaselineFile {
    using Record = CaptureBaseline;
    static constexpr const char* fileName = "capture-baseline.json";
    static constexpr const char* label = "baseline";
    static constexpr bool createsDirectory = true;
    static constexpr bool missingLoadsInitial = true;
    // A fresh, empty baseline.
    static CaptureBaseline initial() { return {}; }
    // Any schema version other than captureStateSchemaVersion counts as unsupported.
    static bool supported(const CaptureBaseline& baseline) {
        return baseline.schemaVersion == captureStateSchemaVersion;
    }
    static std::string encode(const CaptureBaseline& baseline);
    static CaptureBaseline decode(const std::string& text);
};

using CaptureBaselineStore = JsonFileStore<CaptureBaselineFile>;
// Matches the explicit instantiation in the .cpp, so other files do not instantiate the store
// again.
extern template class JsonFileStore<CaptureBaselineFile>;

} // namespace qb
