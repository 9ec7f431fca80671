/*
 * Defines the record kept in the runtime file, with the install identity, the upload queue,
 * refused payloads and status. It also defines CaptureState, which puts the baseline's fields and
 * the runtime fields side by side in one value for the reconciler. Only the runtime record
 * declares JSON keys; CaptureState has no JSON form of its own.
 */
#pragma once

#include "core/capture/CaptureBaseline.hpp"
#include "core/capture/CaptureDiagnostics.hpp"
#include "core/capture/DeadLetter.hpp"
#include "core/capture/PendingPayload.hpp"

namespace qb {

// The content of "capture-runtime.json".
struct CaptureRuntimeState {
    // Defaults to the current version, so a state built by fresh passes the version part of the
    // store's check.
    int64_t schemaVersion = captureStateSchemaVersion;
    std::string installID;
    std::vector<PendingPayload> pending;
    std::vector<DeadLetter> deadLetters;
    bool paused = false;
    std::optional<int64_t> lastSuccessfulScanAt;
    std::optional<int64_t> lastSuccessfulUploadAt;
    std::string lastError;
    std::optional<CaptureDiagnostics> diagnostics;

    // Sets only the install ID and leaves every other field at its default; the runtime store's
    // supported check also requires this ID to be non-empty.
    static CaptureRuntimeState fresh(std::string installID) {
        CaptureRuntimeState s;
        s.installID = std::move(installID);
        return s;
    }

    static constexpr auto jsonFields() {
        using S = CaptureRuntimeState;
        return json::record(
            "runtime state", json::field("schemaVersion", &S::schemaVersion),
            json::field("installID", &S::installID), json::field("pending", &S::pending),
            json::field("deadLetters", &S::deadLetters), json::field("paused", &S::paused),
            json::field("lastSuccessfulScanAt", &S::lastSuccessfulScanAt),
            json::field("lastSuccessfulUploadAt", &S::lastSuccessfulUploadAt),
            json::field("lastError", &S::lastError), json::field("diagnostics", &S::diagnostics));
    }

    bool operator==(const CaptureRuntimeState&) const = default;
    Json toJson() const;
    static CaptureRuntimeState fromJson(const Json& json);
};

// The in-memory join of baseline and runtime state handed to the reconciler.
struct CaptureState {
    // A single schemaVersion stands for both files; capturedAt and snapshot come from the
    // baseline, and the remaining fields mirror CaptureRuntimeState.
    int64_t schemaVersion = captureStateSchemaVersion;
    std::string installID;
    std::optional<int64_t> capturedAt;
    Snapshot snapshot;
    std::vector<PendingPayload> pending;
    std::vector<DeadLetter> deadLetters;
    bool paused = false;
    std::optional<int64_t> lastSuccessfulScanAt;
    std::optional<int64_t> lastSuccessfulUploadAt;
    std::string lastError;
    std::optional<CaptureDiagnostics> diagnostics;

    bool operator==(const CaptureState&) const = default;
};

} // namespace qb
