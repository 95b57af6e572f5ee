// String lists and combo records, read only inside their counts.
#include "authorlib/string_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/byte_order.h"

using namespace authorlib;

namespace {

// Checks the walks over packed string data, each bounded by a byte count and handing its texts to
// a callback. Strings and Records copy what the callbacks receive into vectors, so a test can
// compare a whole walk at once. The inputs are built with explicit lengths because they contain
// zeros, and several end in the middle of an entry.
std::vector<std::string> Strings(const std::string& bytes) {
  std::vector<std::string> out;
  ForEachListString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                    [&](const char* text) { out.push_back(text); });
  return out;
}

TEST(StringLists, Strings) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Strings(std::string("eins\0zwei\0", 10)), (V{"eins", "zwei"}));
  // Two zeros in a row are an empty entry, not the end of the list; only the byte count ends it.
  EXPECT_EQ(Strings(std::string("eins\0\0drei\0", 11)), (V{"eins", "", "drei"}));
  EXPECT_EQ(Strings(std::string("eins\0zw", 7)), (V{"eins", "zw"}));  // the last one without its zero
  EXPECT_EQ(Strings(""), V{});
  // A null list is not read even though the count says 5: no callback and a result of 0.
  EXPECT_EQ(ForEachListString(nullptr, 5, [](const char*) { ADD_FAILURE(); }), 0u);
}

// This form begins with a 4-byte little-endian byte count, followed by the strings. The count does
// not include itself.
TEST(StringLists, QdkForm) {
  std::string block(4, '\0');
  std::string text("a\0b\0", 4);
  base::StoreLe32(block.data(), 3);  // the count covers "a", zero, "b": the last zero lies outside
  block += text;
  std::vector<std::string> out;
  EXPECT_EQ(ForEachQdkListString(block.data(), [&](const char* t) { out.push_back(t); }), 2u);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ForEachQdkListString(nullptr, [](const char*) {}), 0u);
}

// A record is a text, its zero and a 16-bit little-endian value. The callback returns false to end
// the walk, and it does so before storing, so stopAfter is the number of records kept.
std::vector<std::pair<std::string, int16_t>> Records(const std::string& bytes, size_t stopAfter = 100) {
  std::vector<std::pair<std::string, int16_t>> out;
  ForEachComboRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), [&](const char* t, int16_t v) {
    if (out.size() == stopAfter) return false;
    out.emplace_back(t, v);
    return true;
  });
  return out;
}

TEST(StringLists, ComboRecords) {
  using V = std::vector<std::pair<std::string, int16_t>>;
  // The literal is split before "b", which is a hex digit and would otherwise join the \x00
  // escape.
  EXPECT_EQ(Records(std::string("a\0\x01\x00"
                                "b\0\xFF\x7F",
                                8)),
            (V{{"a", 1}, {"b", 0x7FFF}}));
  EXPECT_EQ(Records(std::string("x\0\xFE\xFF", 4)), (V{{"x", -2}}));  // the value widened with its sign
  EXPECT_EQ(Records(std::string("a\0\x01\x00"
                                "b\0\x02",
                                7)),
            (V{{"a", 1}}));  // a cut value ends the walk
  // The second text has no zero inside the count, so it is dropped, unlike the last text of a
  // plain string list.
  EXPECT_EQ(Records(std::string("a\0\x01\x00"
                                "bc",
                                6)),
            (V{{"a", 1}}));
  // Both records are complete here; the walk ends because the callback refuses the second one.
  EXPECT_EQ(Records(std::string("a\0\x01\x00"
                                "b\0\x02\x00",
                                8),
                    1),
            (V{{"a", 1}}));
}

}  // namespace
