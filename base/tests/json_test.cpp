/*
 * Checks the JSON reader from raw text up to typed records. The parsing tests compare the compact
 * dump with the expected text, which shows member order and repeated keys at once. The record
 * tests parse a literal, pass it through read_pair() and compare the failure sentence word for
 * word, so a change of wording in the reader breaks them.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"

namespace dorv {
namespace {

TEST(ParseJson, AcceptsOneValueWithWhiteSpaceAround) {
  auto value = parse_json(" \n\t{\"a\": [1, 2]} \r\n");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(dump_compact(*value), R"({"a":[1,2]})");
}

TEST(ParseJson, RefusesAnythingButExactlyOneValue) {
  // Covers no value at all, a second value, trailing text, trailing commas and a cut-off literal.
  for (const char* text : {"", "   ", "{} {}", "{}x", "[1,]", "{\"a\":1,}", "nul"}) {
    EXPECT_FALSE(parse_json(text).has_value()) << text;
  }
}

TEST(ParseJson, KeepsMemberOrderAndRepeatedKeys) {
  // A lookup by key would show only one of the two "z" members, so the whole dump is compared.
  auto value = parse_json(R"({"z":1,"a":{"y":2,"b":3},"z":4})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(dump_compact(*value), R"({"z":1,"a":{"y":2,"b":3},"z":4})");
}

// A deeply nested member among others (an object's members were once copied,
// level by level, each time the object grew: the stack overflowed).
TEST(ParseJson, ReadsADeepMemberFollowedByOthers) {
  constexpr std::size_t depth = 250'000;  // far beyond what a recursive copy's stack holds
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // The deep array appears both directly under the root and one object further down, so members
  // are moved into place when the inner object closes and again when the outer one does.
  auto value =
      parse_json(R"({"a":)" + deep + R"(,"b":{"c":)" + deep + R"(,"d":2,"e":3},"f":4,"b":5})");
  ASSERT_TRUE(value.has_value()) << value.error();
  std::string keys;
  for (const auto& [key, member] : value->items()) keys += key;
  // Four members in document order: a, b, f and the repeated b.
  EXPECT_EQ(keys, "abfb");
  const Json& inner = value->at("b");  // the first of the two
  ASSERT_EQ(inner.size(), 3u);
  EXPECT_EQ(inner.at("d"), 2);
  EXPECT_EQ(inner.at("e"), 3);
}

TEST(DumpCompact, WritesUtf8AsIsAndEscapesControls) {
  // The two bytes of the accented letter stay as they are, while the quotes, the backslash and the
  // control byte 0x01 are escaped.
  Json value = {{"name", "caf\xc3\xa9 \"q\" \\ \x01"}};
  EXPECT_EQ(dump_compact(value), "{\"name\":\"caf\xc3\xa9 \\\"q\\\" \\\\ \\u0001\"}");
}

// A record with one required field and two optional ones, whose initialisers serve as the
// defaults.
struct Pair {
  std::string id;
  std::string name = "default";
  bool flag = false;
};

// Each field() keeps a reference to a member of p, so p has to outlive the read_record() call. On
// failure the half-filled p is discarded.
Result<Pair> read_pair(const Json& value) {
  Pair p;
  auto ok =
      read_record(value, "Pair",
                  {field("id", p.id), field("name", p.name, false), field("flag", p.flag, false)});
  if (!ok) return fail(ok.error());
  return p;
}

TEST(ReadRecord, FollowsTheReaderRules) {
  struct Case {
    const char* json;
    const char* failure;  // nullptr: accepted
  };
  // The repeated "unknown" member is accepted because duplicates are tracked only for names in the
  // field list.
  const Case cases[] = {
      {R"({"id":"a"})", nullptr},
      {R"({"id":"a","unknown":[1,{}],"unknown":2})", nullptr},
      {R"({"name":"n"})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","flag":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"id":"a","flag":null})", "invalid type: null, expected a boolean"},
      {R"({"id":2.5})", "invalid type: floating point `2.5`, expected a string"},
      {R"({"id":[]})", "invalid type: sequence, expected a string"},
      {R"({"id":{}})", "invalid type: map, expected a string"},
      {R"({"id":true})", "invalid type: boolean `true`, expected a string"},
      // Members are read in document order: the first fault wins.
      {R"({"flag":1,"id":"a","id":"b"})", "invalid type: integer `1`, expected a boolean"},
      {R"(["a"])", "invalid type: sequence, expected struct Pair"},
      {R"("a")", "invalid type: string \"a\", expected struct Pair"},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.json);
    // Every literal is well-formed JSON, so a failure below comes from the record rules and not
    // from the parser.
    ASSERT_TRUE(value.has_value()) << c.json;
    auto pair = read_pair(*value);
    if (c.failure == nullptr) {
      EXPECT_TRUE(pair.has_value()) << c.json << ": " << pair.error();
    } else {
      ASSERT_FALSE(pair.has_value()) << c.json;
      EXPECT_EQ(pair.error(), c.failure) << c.json;
    }
  }
}

TEST(ReadRecord, KeepsDefaultsForAbsentOptionalFields) {
  // The parsed document is a temporary that ends with this statement; the Pair holds its own
  // strings and stays usable.
  auto pair = read_pair(*parse_json(R"({"id":"a"})"));
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->name, "default");
  EXPECT_FALSE(pair->flag);
}

TEST(DecodeArray, StopsAtTheFirstBadElement) {
  // "a" decodes, 1 fails and ends the loop, so the message names the integer and not the boolean
  // after it.
  EXPECT_EQ(decode_array<std::string>(*parse_json(R"(["a",1,true])")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(decode_array<std::string>(*parse_json(R"({"a":1})")).error(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(decode_array<std::string>(*parse_json(R"(["a","b"])"))->size(), 2U);
}

}  // namespace
}  // namespace dorv
