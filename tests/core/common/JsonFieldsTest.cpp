/*
 * json::parse throws DecodeError for text holding a NUL byte, and accepts the same object without
 * it.
 */
#include "core/common/JsonFields.hpp"

#include <gtest/gtest.h>

using namespace qb;

TEST(JsonParse, RefusesTextWithANulByte) {
    const std::string text("{\"ok\":true}\0junk", 16);
    EXPECT_THROW(qb::json::parse(text), qb::DecodeError);
    EXPECT_TRUE(qb::json::parse("{\"ok\":true}")["ok"].get<bool>());
}
