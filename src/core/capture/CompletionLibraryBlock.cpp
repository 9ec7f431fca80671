/*
 * Converts a library block to and from JSON through its declared field list.
 */
#include "core/capture/CompletionLibraryBlock.hpp"

namespace qb {

Json CompletionLibraryBlock::toJson() const {
    return json::toJson(*this);
}

CompletionLibraryBlock CompletionLibraryBlock::fromJson(const Json& j) {
    return json::fromJson<CompletionLibraryBlock>(j);
}

} // namespace qb
