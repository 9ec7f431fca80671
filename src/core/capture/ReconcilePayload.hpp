/*
 * Declares the upload body, an install, a device tag, one completion-library block and optional
 * player observations, with their JSON keys.
 */
#pragma once

#include "core/capture/CompletionLibraryBlock.hpp"
#include "core/capture/PlayerSessionObservation.hpp"

namespace qb {

// The body of one upload to the reconcile endpoint.
struct ReconcilePayload {
    std::string installID;
    // Defaults to "mac", the same value makePayload sets.
    std::string deviceContext = "mac";
    CompletionLibraryBlock completionLibrary;
    // Absent and empty lists both count as no observations in hasObservations.
    std::optional<std::vector<PlayerSessionObservation>> observations;

    bool containsCompletions() const;
    bool hasObservations() const { return observations && !observations->empty(); }

    static constexpr auto jsonFields() {
        using P = ReconcilePayload;
        // The record lists four keys, one per data member, in declaration order.
        return json::record("payload", json::field("install_id", &P::installID),
                            json::field("device_context", &P::deviceContext),
                            json::field("completion_library", &P::completionLibrary),
                            json::field("observations", &P::observations));
    }

    bool operator==(const ReconcilePayload&) const = default;
    Json toJson() const;
    static ReconcilePayload fromJson(const Json& json);
};

} // namespace qb
