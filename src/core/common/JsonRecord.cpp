/*
 * Builds the DecodeError texts that record decoding throws, e.g. failValue("payloadID", "is null")
 * gives: value for key "payloadID" is null.
 */
#include "core/common/JsonRecord.hpp"

namespace qb::json {

void failValue(std::string_view key, std::string_view expectation) {
    throw DecodeError("value for key \"" + std::string(key) + "\" " + std::string(expectation));
}

void failUnknownName(std::string_view key, const std::string& name) {
    throw DecodeError("unknown " + std::string(key) + " \"" + name + "\"");
}

} // namespace qb::json
