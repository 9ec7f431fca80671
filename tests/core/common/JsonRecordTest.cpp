/*
 * Tests the field-list records that map structs to JSON and back, running every case through both
 * the tree path (toJson, fromJson, dump, parse) and the streaming path (JsonWriter, jsonread).
 * Leaf and Tree list their keys in jsonFields. The tests check sorted output, dropping of
 * optionals with no value, tolerance of null and unknown keys, and identical error texts from both
 * readers.
 */
#include "core/common/JsonRecordStream.hpp"

#include <gtest/gtest.h>

using namespace qb;

namespace {

enum class Colour { red, blue };

// Any value other than red is written as blue; parseColour returns nullopt for unknown text, which
// both readers report as an unknown colour.
const char* colourText(Colour c) {
    return c == Colour::red ? "red" : "blue";
}
std::optional<Colour> parseColour(const std::string& text) {
    if (text == "red") return Colour::red;
    if (text == "blue") return Colour::blue;
    return std::nullopt;
}

struct Leaf {
    int64_t n = 0;
    std::optional<int64_t> m;

    // The record name "leaf" is what an error names when a value that should be a Leaf is not an
    // object.
    static constexpr auto jsonFields() {
        return json::record("leaf", json::field("n", &Leaf::n), json::field("m", &Leaf::m));
    }
    bool operator==(const Leaf&) const = default;
};

struct Tree {
    std::string name;
    bool flag = false;
    Colour colour = Colour::red;
    std::optional<int64_t> size;
    std::string note;
    Leaf leaf;
    std::optional<Leaf> spare;
    std::vector<Leaf> leaves;
    std::map<std::string, Leaf> named;
    std::optional<std::vector<Leaf>> more;

    // note is Presence::defaulted: a missing or null note reads as the empty string and is still
    // written when empty, unlike the optional fields, whose keys are left out when they hold no
    // value.
    static constexpr auto jsonFields() {
        return json::record(
            "tree", json::field("name", &Tree::name), json::field("flag", &Tree::flag),
            json::field("colour", &Tree::colour, json::TextCodec<Colour>{colourText, parseColour}),
            json::field("size", &Tree::size),
            json::field("note", &Tree::note, json::Presence::defaulted),
            json::field("leaf", &Tree::leaf), json::field("spare", &Tree::spare),
            json::field("leaves", &Tree::leaves), json::field("named", &Tree::named),
            json::field("more", &Tree::more));
    }
    bool operator==(const Tree&) const = default;
};

// spare holds no value and so has no key in the text, while more holds an empty vector and so is
// written as [].
Tree sample() {
    return {"t", true, Colour::blue, 7, "x", {1, 2}, std::nullopt,
            {{3, std::nullopt}}, {{"b", {5, 6}}, {"a", {4, std::nullopt}}}, std::vector<Leaf>{}};
}

// Keys come out sorted, map entries included, and optionals with no value have no key at all.
const char* const sampleText =
    R"({"colour":"blue","flag":true,"leaf":{"m":2,"n":1},"leaves":[{"n":3}],"more":[],)"
    R"("name":"t","named":{"a":{"n":4},"b":{"m":6,"n":5}},"note":"x","size":7})";

std::string streamed(const Tree& tree) {
    JsonWriter out;
    json::write(out, tree);
    return out.take();
}

Tree streamedBack(const std::string& text) {
    return jsonread::parse(text, [](jsonread::Value root) { return json::read<Tree>(root); });
}

// The error text of both readers, which must agree.
std::string failure(const std::string& text) {
    // A reader that does not throw leaves its text empty, so a case that fails in only one reader
    // shows up as a mismatch.
    std::string dom, stream;
    try {
        json::fromJson<Tree>(json::parse(text));
    } catch (const DecodeError& e) {
        dom = e.what();
    }
    try {
        streamedBack(text);
    } catch (const DecodeError& e) {
        stream = e.what();
    }
    EXPECT_EQ(dom, stream) << text;
    return dom;
}

} // namespace

TEST(JsonRecord, WritesEachFieldOnceSortedAndReadsItBack) {
    EXPECT_EQ(json::dump(json::toJson(sample())), sampleText);
    EXPECT_EQ(streamed(sample()), sampleText);
    EXPECT_EQ(json::fromJson<Tree>(json::parse(sampleText)), sample());
    EXPECT_EQ(streamedBack(sampleText), sample());
}

// Null is accepted for the optionals and for the defaulted note, and the extra key is skipped
// without being decoded, though its second element would not read as a Leaf.
TEST(JsonRecord, OptionalKeysMayBeMissingOrNullAndUnknownKeysAreIgnored) {
    const std::string text = R"({"name":"t","flag":false,"colour":"red","size":null,"note":null,)"
                             R"("leaf":{"n":1,"m":null},"spare":null,"leaves":[],"named":{},)"
                             R"("more":null,"extra":[1,{"n":"x"}]})";
    Tree expected;
    expected.name = "t";
    expected.leaf.n = 1;
    EXPECT_EQ(json::fromJson<Tree>(json::parse(text)), expected);
    EXPECT_EQ(streamedBack(text), expected);
    // Written back, the null optionals vanish and note reappears as an empty string.
    EXPECT_EQ(streamed(expected), R"({"colour":"red","flag":false,"leaf":{"n":1},"leaves":[],)"
                                  R"("name":"t","named":{},"note":""})");
}

// An error inside a nested record names only the inner key, as "n" inside leaf does, and the
// colour codec supplies its own text for a value it rejects.
TEST(JsonRecord, NamesTheKeyThatFails) {
    const std::string rest = R"("colour":"red","leaf":{"n":1},"leaves":[],"named":{}})";
    EXPECT_EQ(failure(R"({"flag":true,)" + rest), "no value for key \"name\"");
    EXPECT_EQ(failure(R"({"name":null,"flag":true,)" + rest), "value for key \"name\" is null");
    EXPECT_EQ(failure(R"({"name":1,"flag":true,)" + rest),
              "value for key \"name\" is not a string");
    EXPECT_EQ(failure(R"({"name":"t","flag":1,)" + rest),
              "value for key \"flag\" is not a boolean");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"size":1.5,)" + rest),
              "value for key \"size\" is not an integer");
    // 9223372036854775808 is one past the largest 64-bit signed value, so it is an integer that
    // cannot be stored.
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"size":9223372036854775808,)" + rest),
              "value for key \"size\" does not fit a 64-bit signed integer");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"colour":"green","leaf":{"n":1},"leaves":[],)"
                      R"("named":{}})"),
              "unknown colour \"green\"");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"colour":"red","leaf":null,"leaves":[],)"
                      R"("named":{}})"),
              "value for key \"leaf\" is null");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"colour":"red","leaf":{"m":1},"leaves":[],)"
                      R"("named":{}})"),
              "no value for key \"n\"");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"colour":"red","leaf":{"n":1},"leaves":{},)"
                      R"("named":{}})"),
              "value for key \"leaves\" is not an array");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"colour":"red","leaf":{"n":1},"leaves":[5],)"
                      R"("named":{}})"),
              "leaf is not a JSON object");
    EXPECT_EQ(failure(R"({"name":"t","flag":true,"colour":"red","leaf":{"n":1},"leaves":[],)"
                      R"("named":[]})"),
              "value for key \"named\" is not a JSON object");
    EXPECT_EQ(failure("[]"), "tree is not a JSON object");
}
