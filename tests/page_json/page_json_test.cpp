// The reader of page-supplied JSON: what it reads is what the standard reader reads, within its
// bounds of size and depth; beyond them it refuses, and nesting of any depth ends in a refusal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "deep_json.h"
#include "platform/shell/page_json.h"

namespace mirobe::platform {
namespace {

using Fault = PageJson::Fault;
using Json = nlohmann::json;
using test::deep_arrays;
using test::deep_mixed;
using test::deep_objects;
using test::repeat;

// `depth` levels inside the members of two objects, as a payload in the arguments of a call.
std::string in_payload(std::size_t depth) {
  return "{\"event\":\"e\",\"payload\":{\"list\":" + deep_arrays(depth) + "}}";
}
// A string of `size` bytes in all.
std::string string_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

// Read from a buffer of exactly the text's size, so that a read past its end shows.
PageJson read_exactly(const std::string& text) {
  const auto buffer = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), buffer.get());
  return read_page_json(std::string_view(buffer.get(), text.size()));
}

struct Case {
  const char* what;
  std::string text;
  Fault fault;
};

TEST(PageJson, ReadsWhatTheStandardReaderReadsWithinItsBounds) {
  constexpr std::size_t bound = PAGE_JSON_MAX_DEPTH;
  const Case cases[] = {
      {"an object of every kind of value", R"({"a":[1,-2,1.5,"x\u00e9",true,false,null],"b":{}})", Fault::none},
      {"the largest unsigned and the smallest signed number", "[18446744073709551615,-9223372036854775808]",
       Fault::none},
      {"a repeated member name keeps the last value", R"({"a":1,"a":2})", Fault::none},
      {"a bare value", "\"texto\"", Fault::none},
      {"blanks around the value", " \t\r\n[1]\n", Fault::none},
      {"arrays at the bound", deep_arrays(bound), Fault::none},
      {"objects at the bound", deep_objects(bound), Fault::none},
      {"arrays and objects by turns at the bound", deep_mixed(bound / 2), Fault::none},
      {"a payload reaching the bound", in_payload(bound - 2), Fault::none},
      {"arrays one beyond", deep_arrays(bound + 1), Fault::too_deep},
      {"objects one beyond", deep_objects(bound + 1), Fault::too_deep},
      {"arrays and objects by turns one beyond", repeat("[{\"a\":", bound / 2) + "[1]" + repeat("}]", bound / 2),
       Fault::too_deep},
      {"a payload one beyond", in_payload(bound - 1), Fault::too_deep},
      {"arrays 100,000 deep", deep_arrays(100000), Fault::too_deep},
      {"arrays 500,000 deep in 1 MB", deep_arrays(500000), Fault::too_deep},
      {"arrays 500,000 deep, never closed", repeat("[", 500000), Fault::too_deep},
      {"objects 100,000 deep", deep_objects(100000), Fault::too_deep},
      {"by turns 100,000 deep", deep_mixed(50000), Fault::too_deep},
      {"a payload 100,000 deep", in_payload(100000), Fault::too_deep},
      {"parsing stops at the bound, before what follows", repeat("[", bound + 1) + "\xFF", Fault::too_deep},
      {"unclosed within the bound", repeat("[", 10), Fault::not_json},
      {"nothing", "", Fault::not_json},
      {"text after the value", "{} {}", Fault::not_json},
      {"a trailing comma", "[1,]", Fault::not_json},
      {"a comment", "/* */ {}", Fault::not_json},
      {"a string that is not UTF-8", "\"\xFF\"", Fault::not_json},
      {"a number beyond a double", "1e999", Fault::not_json},
      {"NaN", "NaN", Fault::not_json},
      {"a string of the largest size", string_of_size(PAGE_JSON_MAX_BYTES), Fault::none},
      {"a byte longer", string_of_size(PAGE_JSON_MAX_BYTES + 1), Fault::too_long},
      {"50 MB", string_of_size(50u << 20), Fault::too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PageJson read = read_exactly(c.text);
    EXPECT_EQ(read.fault, c.fault);
    if (c.fault == Fault::none) {
      EXPECT_EQ(read.value, Json::parse(c.text));
    } else {
      EXPECT_TRUE(read.value.is_null());
    }
  }
}

TEST(PageJson, AValueAtTheBoundCanBeCopiedWrittenAndCompared) {
  const PageJson read = read_page_json(deep_mixed(PAGE_JSON_MAX_DEPTH / 2));
  ASSERT_EQ(read.fault, Fault::none);
  const Json copy = read.value;
  EXPECT_EQ(copy, read.value);
  EXPECT_EQ(copy.dump(), deep_mixed(PAGE_JSON_MAX_DEPTH / 2));
}

}  // namespace
}  // namespace mirobe::platform
