#pragma once

#include "core/capture/CaptureRuntimeState.hpp"
#include "core/common/JsonFileStore.hpp"

namespace qb {

// "capture-runtime.json": the install identity, upload queue and status.
struct CaptureRuntimeFile {
    using Record = CaptureRuntimeState;
    static constexpr const char* fileName = "capture-runtime.json";
    static constexpr const char* label = "runtime";
    static constexpr bool createsDirectory = true;
    static constexpr bool missingLoadsInitial = true;
    // A new state with a fresh install ID, not yet saved.
    static CaptureRuntimeState initial();
    static bool supported(const CaptureRuntimeState& state) {
        return state.schemaVersion == captureStateSchemaVersion && !state.installID.empty();
    }
};

using CaptureRuntimeStore = JsonFileStore<CaptureRuntimeFile>;
extern template class JsonFileStore<CaptureRuntimeFile>;

} // namespace qb
