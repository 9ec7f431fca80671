/*
 * Streams a ratings page through its field table, and turns it into or out of the compact JSON
 * text used as the request body.
 */
#include "core/ratings/RatingsPayload.hpp"

namespace qb {

void RatingsPayload::write(JsonWriter& out) const {
    json::write(out, *this);
}

RatingsPayload RatingsPayload::read(jsonread::Value json) {
    return json::read<RatingsPayload>(json);
}

std::string RatingsPayload::encode() const {
    JsonWriter out;
    write(out);
    return out.take();
}

RatingsPayload RatingsPayload::decode(const std::string& text) {
    return jsonread::parse(text, [](jsonread::Value root) { return read(root); });
}

} // namespace qb
