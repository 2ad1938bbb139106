// The JSON writer: layout, numbers, strings, keys and refused items.
#include <cmath>
#include <limits>

#include "json_test_support.h"

namespace json_test {
namespace {

using JsonWrite = Json;

// The calls carry no opening item for the root: the first key settles its kind, and the name
// "name" makes it an object. The inner list opens with the number key 0 and so becomes an array. A
// table without items comes out as [] on the line of its key, even though its end item was built
// with true.
TEST_F(JsonWrite, ThreeKeyExampleMatchesByteForByte) {
  std::string out =
      write_all({str("name", "x"), begin("list"), num(0, 1), num(1, 2), end_table(), begin("empty"), end_table(true)});
  EXPECT_EQ(out,
            "{\n"
            "\t\"name\": \"x\",\n"
            "\t\"list\": [\n"
            "\t\t1,\n"
            "\t\t2\n"
            "\t],\n"
            "\t\"empty\": []\n"
            "}\n");
}

// An object or an array is chosen by the first key in each table, so one document can mix both.
// With no items at all the root falls back to [].
TEST_F(JsonWrite, EmptyRootAndNestedArrays) {
  EXPECT_EQ(write_all({}), "[]\n");
  EXPECT_EQ(write_all({begin_at(0), num(0, 5), end_table(), begin_at(1), named_num("a", 1), end_table(true)}),
            "[\n\t[\n\t\t5\n\t],\n\t{\n\t\t\"a\": 1\n\t}\n]\n");
  EXPECT_EQ(write_all({begin_at(0), end_table()}), "[\n\t[]\n]\n");
}

TEST_F(JsonWrite, Numbers) {
  // Whole values that fit a signed 64-bit integer print without an exponent; the others get 17
  // significant digits, enough to read the same double back. The range is lopsided:
  // -9223372036854775808 still fits, while 9223372036854775808 is one past the largest integer and
  // comes out as 9.2233720368547758e+18.
  struct Row {
    double value;
    const char *text;
  } rows[] = {
      {3, "3"},
      {0.1, "0.10000000000000001"},
      {-42, "-42"},
      {1e300, "1.0000000000000001e+300"},  // integral but beyond 64 bits
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9.2233720368547758e+18"},
      {0.5, "0.5"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(write_all({num(0, row.value)}), std::string("[\n\t") + row.text + "\n]\n");
  }
  // NaN and infinities could never be read back: the item is refused.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // An empty string stands for a refused write. It can't be mistaken for a document, because
    // even a root without items gives "[]\n".
    EXPECT_EQ(write_all({num(0, bad)}), "");
  }
}

TEST_F(JsonWrite, StringEscapesAndBase64) {
  // The slash is written as it is. In the literal it also ends the \x1f escape, since a C++ hex
  // escape takes in every hex digit that follows it.
  EXPECT_EQ(write_all({str("s", "a\"b\\c\b\t\n\f\r\x01\x1f/")}),
            "{\n\t\"s\": \"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f/\"\n}\n");
  // A NUL makes the value Base64 under a " b" key.
  EXPECT_EQ(write_all({str("bin", std::string("a\0b", 3))}), "{\n\t\"bin b\": \"YQBi\"\n}\n");
  // In arrays Base64 values are not indented.
  EXPECT_EQ(write_all({numkey_str(0, std::string("\0", 1))}), "[\n\"AA==\"\n]\n");
  // Invalid UTF-8 travels as Base64 in UTF-8 mode, raw in ISO-8859-1 mode.
  EXPECT_EQ(write_all({str("k", "\xff")}), "{\n\t\"k b\": \"/w==\"\n}\n");
  // The mode stays in force for the checks below, which all feed in single ISO-8859-1 bytes.
  rt_set_text_mode(RT_ENCODING_LATIN1);
  EXPECT_EQ(write_all({str("k", "\xe9")}), "{\n\t\"k\": \"\xe9\"\n}\n");
  // ISO-8859-1 control bytes other than tab, line feed and return are Base64.
  EXPECT_EQ(write_all({str("k", "\x07")}), "{\n\t\"k b\": \"Bw==\"\n}\n");
  // Converted when the target encoding differs.
  qvTagItem to_utf8[] = {{QV_SERIAL_TAG_TARGET_ENCODING, RT_ENCODING_UTF8}, {0, 0}};
  // The target tag turns the one byte E9 into the two UTF-8 bytes C3 A9, where the same string
  // without the tag was written raw.
  EXPECT_EQ(write_all({str("k", "\xe9")}, to_utf8), "{\n\t\"k\": \"\xc3\xa9\"\n}\n");
}

TEST_F(JsonWrite, FunctionsAreBase64UnderAnFKey) {
  // Changing the kind after str() has built the item sends the same bytes down the function path:
  // 1B 51 56 42 encode as G1FWQg==, and the key gets " f" where binary strings get " b".
  Item f = str("fn", "\x1bQVB");
  f.kind = QV_SERIAL_FUNCTION;
  EXPECT_EQ(write_all({f}), "{\n\t\"fn f\": \"G1FWQg==\"\n}\n");
}

TEST_F(JsonWrite, KeysAndRefusedItems) {
  // Inside an object a number key is written as quoted text, so 12 becomes "12".
  EXPECT_EQ(write_all({named_num("x", 1), num(12, 2, true)}), "{\n\t\"x\": 1,\n\t\"12\": 2\n}\n");
  // Each row must lose the whole document, not just the bad item. A blank is refused in a caller's
  // key, while the writer itself appends " b" or " f" after one. The root is ended by the close,
  // so an end item without a matching begin is an error.
  struct Row {
    const char *why;
    std::vector<Item> items;
  } rows[] = {
      {"inner blank", {named_num("a b", 1)}},
      {"control character", {named_num("a\tb", 1)}},
      {"NUL inside", {named_num(std::string("a\0b", 3), 1)}},
      {"longer than 128", {named_num(std::string(129, 'k'), 1)}},
      {"fractional key in an object", {num(1.5, 1, true)}},
      {"fractional key in an array", {num(0.5, 1)}},
      {"end of the root", {num(0, 1), end_table()}},
      {"end before anything", {end_table()}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(write_all(row.items), "");
  }
  // The limit is inclusive: 128 characters pass where 129 were refused above.
  EXPECT_NE(write_all({named_num(std::string(128, 'k'), 1)}), "");
}

TEST_F(JsonWrite, FailedWritesFailTheItemAndTheClose) {
  for (int allowed = 0; allowed < 4; allowed++) {
    Writer w;
    w.fail_after = allowed;
    qvJsonStream *s = rt_json_open(Writer::write, nullptr, &w, nullptr);
    bool ok = write_item(s, str("a", "x")) && write_item(s, str("b", "y"));
    bool closed = rt_json_close(s);
    // Depending on how many writes are let through, the failure shows in an item or not until the
    // close. A caller must therefore check both results, and the test asks that they are not both
    // true.
    EXPECT_FALSE(ok && closed) << allowed;
  }
}

TEST_F(JsonWrite, RecordHoldsTheEntryPoints) {
  ASSERT_EQ(rt_json_create_record(), 0);
  qvPluginBase *r = rt_json_get_serializer();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->w[QVPW_CAPABILITIES], PLUGINCAPS_SERIALIZE);
  Writer w;
  // Each slot has to be cast back to the type of the function stored in it, as a call through a
  // different function type is undefined behaviour.
  auto init = reinterpret_cast<qvInitSerializerFn>(r->w[QVPW_InitSerializer]);
  auto item = reinterpret_cast<qvSerializeItemFn>(r->w[QVPW_SerializeItem]);
  auto fin = reinterpret_cast<qvFreeSerializerFn>(r->w[QVPW_FreeSerializer]);
  void *h = init(Writer::write, nullptr, &w, nullptr);
  double one = 1;
  qvSerialKey key{QV_SERIAL_NUMBER, 0, &one, 0};
  // Key and value point at the same double. A first key of 1 still opens an array, and the key
  // leaves no trace in the text.
  qvSerialValue value{QV_SERIAL_NUMBER, 0, &one, 0};
  EXPECT_EQ(item(h, &key, &value, 0), 1);
  EXPECT_EQ(fin(h), 1);
  EXPECT_EQ(w.out, "[\n\t1\n]\n");
  rt_json_free_record();
  EXPECT_EQ(rt_json_get_serializer(), nullptr);
}

}  // namespace
}  // namespace json_test
