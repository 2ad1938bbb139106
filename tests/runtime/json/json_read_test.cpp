// The JSON reader: items in writer shape, keys, Base64 suffixes, malformed
// input, round trips, and python3 accepting what the writer produces.
#include <cstdio>
#include <cstdlib>
#include <random>

#include <unistd.h>

#include "json_test_support.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace json_test {
namespace {

using JsonRead = Json;

// Elements of an array come back with number keys counted from 0, also inside nested arrays.
// Object keys come back in lower case, so "Name" reads as name. There is no kind for true, false
// and null: they arrive as the numbers 1, 0 and 0.
TEST_F(JsonRead, ItemsInWriterShape) {
  EXPECT_EQ(read_all("[1, 2]"), "0=1 1=2 DONE");
  EXPECT_EQ(read_all(" []  \n"), "DONE");
  EXPECT_EQ(read_all("{\"Name\": \"x\", \"list\": [1, [true, false, null]], \"e\": {}}"),
            "name=\"x\" list={ 0=1 1={ 0=1 1=0 2=0 } } e={ } DONE");
  EXPECT_EQ(read_all("[-1.5e2, 0.10000000000000001, 1E+2, \"\\u00e9\\/\\ud83d\\ude00\"]"),
            "0=-150 1=0.10000000000000001 2=100 3=\"\xc3\xa9/\xf0\x9f\x98\x80\" DONE");
}

TEST_F(JsonRead, Keys) {
  // A blank and a letter after the key name tell how to take the string. With "b" it is Base64, so
  // "AGE=" gives the two bytes 0 and 'a' under the key s. The expected text is built with an
  // explicit length because it holds a zero byte.
  EXPECT_EQ(read_all("{\"12\": 1, \"MiXeD\": 2, \"s b\": \"AGE=\", \"7 b\": \"YQ==\"}"),
            std::string("12=1 mixed=2 s=\"") + std::string("\0a", 2) + "\" 7=\"a\" DONE");
  // The suffix "f" marks a function dump, also in Base64: "G1FWQg==" is 1b 51 56 42, which
  // item_text shows as f"..." and not as a plain string.
  EXPECT_EQ(read_all("{\"fn f\": \"G1FWQg==\"}"), "fn=f\"\x1bQVB\" DONE");
}

TEST_F(JsonRead, MalformedInputFailsCleanly) {
  // Each row breaks one rule of the JSON grammar or of the key suffixes. The last ones simply end
  // too early.
  const char *rows[] = {
      "",
      "1",
      "[1,]",
      "[1 2]",
      "[1}",
      "{\"a\" 1}",
      "{\"\": 1}",           // empty key
      "{\"a b\": 1}",        // inner blank
      "{\" b\": \"YQ==\"}",  // blank in first place
      "{\"a x\": 1}",        // unknown suffix
      "{\"a  b\": 1}",       // two blanks
      "{\"a b\": 1}",        // suffix needs a string
      "{\"a b\": \"Y\"}",    // bad Base64
      "{\"a b\": \"Y===\"}",
      "{\"a\tb\": 1}",
      "[\"abc",
      "[\"a\nb\"]",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[tru]",
      "[-]",
      "[1.2.3]",
      "[1e]",
      "[1] x",
      "{\"a\": 1",
      "[[[[",
  };
  for (const char *row : rows) {
    SCOPED_TRACE(row);
    std::string out = read_all(row);
    // Only the last four characters count, because items read before the bad place are already in
    // the text.
    EXPECT_EQ(out.substr(out.size() - 4), "FAIL");
  }
  // A number run of more than 255 characters.
  EXPECT_EQ(read_all("[" + std::string(256, '1') + "]"), "FAIL");
  // 255 digits are still a finite double, about 1.1e254, so this row tests the length limit and
  // not the range of numbers.
  EXPECT_NE(read_all("[" + std::string(255, '1') + "]"), "FAIL");
}

// A pair is one 4-byte character; a surrogate without its partner, high or
// low, is encoded on its own as any other code point (3 bytes), and what
// follows it is read as usual.
TEST_F(JsonRead, SurrogatesPairedOrAlone) {
  // In the expected bytes 'b' and 'A' are written \x62 and \x41. Both are hex digits, so typed
  // plainly after \x80 they would be taken as part of that escape.
  const struct {
    const char *json;
    const char *items;
  } rows[] = {
      {"[\"\\ud83d\\ude00\"]", "0=\"\xf0\x9f\x98\x80\" DONE"},
      {"[\"\\ud800\"]", "0=\"\xed\xa0\x80\" DONE"},
      {"[\"\\udc00\"]", "0=\"\xed\xb0\x80\" DONE"},
      {"[\"a\\ud800b\"]", "0=\"a\xed\xa0\x80\x62\" DONE"},
      {"[\"\\ud800\\n\"]", "0=\"\xed\xa0\x80\n\" DONE"},
      {"[\"\\ud800\\u0041\"]", "0=\"\xed\xa0\x80\x41\" DONE"},
      {"[\"\\ud800\\ud83d\\ude00\"]", "0=\"\xed\xa0\x80\xf0\x9f\x98\x80\" DONE"},
      {"[\"\\udc00\\ud800\"]", "0=\"\xed\xb0\x80\xed\xa0\x80\" DONE"},
      {"[\"\\ud800\\x\"]", "FAIL"},
      {"[\"\\ud800\\u12\"]", "FAIL"},
      {"[\"\\ud800", "FAIL"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.json);
    std::string out = read_all(row.json);
    // A row that expects FAIL compares only the end of the output; the others compare all of it.
    EXPECT_EQ(row.items[0] == 'F' ? out.substr(out.size() - 4) : out, row.items);
  }
}

TEST_F(JsonRead, NestingDepthIsLimited) {
  // Exactly RT_JSON_MAX_DEPTH open brackets must still read to the end, and one more must fail
  // although its brackets are balanced.
  std::string ok(RT_JSON_MAX_DEPTH, '['), deep(RT_JSON_MAX_DEPTH + 1, '[');
  ok += std::string(RT_JSON_MAX_DEPTH, ']');
  deep += std::string(RT_JSON_MAX_DEPTH + 1, ']');
  EXPECT_EQ(read_all(ok).substr(read_all(ok).size() - 4), "DONE");
  std::string failed = read_all(deep);
  EXPECT_EQ(failed.substr(failed.size() - 4), "FAIL");
}

TEST_F(JsonRead, Encodings) {
  // Only the target is given here, so the source bytes c3 a9 are still read as UTF-8 and come out
  // as the one byte e9. The {0, 0} entry ends the tag list.
  qvTagItem to_latin1[] = {{QV_SERIAL_TAG_TARGET_ENCODING, RT_ENCODING_LATIN1}, {0, 0}};
  EXPECT_EQ(read_all("[\"\xc3\xa9\"]", to_latin1), "0=\"\xe9\" DONE");
  qvTagItem latin1[] = {
      {QV_SERIAL_TAG_SOURCE_ENCODING, RT_ENCODING_LATIN1}, {QV_SERIAL_TAG_TARGET_ENCODING, RT_ENCODING_LATIN1}, {0, 0}};
  EXPECT_EQ(read_all("[\"\\u00e9\"]", latin1), "0=\"\xe9\" DONE");
  // U+0100 is the first code point past Latin-1. It has no byte in the target, and the read fails
  // instead of putting in a substitute.
  EXPECT_EQ(read_all("[\"\\u0100\"]", latin1), "FAIL");
}

TEST_F(JsonRead, SmallReadsGiveTheSameItems) {
  std::string json = "{\"a\": [1, 22, \"three\"], \"b b\": \"YQBi\"}";
  // With a chunk of 1 the callback hands over a single byte per call, so each key, number and
  // string is split between reads.
  EXPECT_EQ(read_all(json, nullptr, 1), read_all(json));
}

TEST_F(JsonRead, RoundTrips) {
  std::string nul("x\0y", 3);
  std::string out =
      write_all({str("Bin", nul), named_num("12", 3), begin("t"), named_num("deep", 0.1), end_table(true)});
  // "Bin" returns as bin because the reader lowers keys. The zero byte inside the string survives,
  // and 0.1 returns as the same double, shown with 17 digits.
  EXPECT_EQ(read_all(out), "bin=\"" + nul + "\" 12=3 t={ deep=0.10000000000000001 } DONE");
}

TEST_F(JsonRead, FunctionItemsGoThroughTheVerifier) {
  qvVmState *L = vm_open();
  ASSERT_NE(L, nullptr);
  // It starts with the same four bytes as the dump in the Keys test, but what follows is no chunk.
  // The load must return nonzero and leave nothing on the stack.
  const char garbage[] = "\x1bQVB not a chunk";
  EXPECT_NE(rt_json_load_function(L, garbage, sizeof garbage - 1, "=f"), 0);
  EXPECT_EQ(vm_get_top(L), 0);
  vm_close(L);
}

// A generated corpus of tables written in UTF-8 mode: python3's json module
// accepts every text.
void random_table(std::mt19937 &rng, int depth, bool keyed, std::vector<Item> *items) {
  // From 0 to 5 items, so empty tables occur too, at the root as well as inside.
  int count = static_cast<int>(rng() % 6);
  const char *words[] = {"a", "Key", "\xc3\xa9t\xc3\xa9", "x_1", "LONG", "z"};
  for (int i = 0; i < count; i++) {
    Item it;
    it.keyed = keyed;
    if (keyed && rng() % 3) {
      it.string_key = true;
      // The index at the end keeps the keys of one table apart even if the same word is drawn
      // twice, as in "a0" and "a3".
      it.key_text = std::string(words[rng() % 6]) + std::to_string(i);
    } else {
      // Number keys of a keyed table cannot collide, since each index has its own thousand: index
      // 2 gives 2000 to 2999. Without keys the position itself is the key.
      it.key_number = keyed ? static_cast<double>(rng() % 1000) + i * 1000 : i;
    }
    switch (rng() % 5) {
      case 0:
        // Dividing by 7 gives mostly long fractions, half of them negative on average.
        it.number = static_cast<double>(static_cast<int32_t>(rng())) / 7.0;
        break;
      case 1:
        it.kind = QV_SERIAL_STRING;
        // Quote, backslash, control characters and a three-byte character, all valid UTF-8 but in
        // part not allowed raw in a JSON string.
        it.bytes = "q\"\\\n\t\x01\xe2\x82\xac";
        break;
      case 2:
        it.kind = QV_SERIAL_STRING;
        // The byte ff cannot occur in UTF-8, and python3 opens the files as UTF-8, so the writer
        // has to encode this string.
        it.bytes = std::string("\0\xff", 2);
        break;
      case 3:
        // The depth bounds the recursion: from level 4 on, this case falls through to a plain
        // number.
        if (depth < 4) {
          it.kind = QV_SERIAL_TABLE;
          it.table_length = 1;
          items->push_back(it);
          bool inner = rng() % 2;
          random_table(rng, depth + 1, inner, items);
          // The end item carries the keyed flag of the table it closes, as the items inside do.
          items->push_back(end_table(inner));
          // The begin item is already in the list, so the push after the switch must be skipped.
          continue;
        }
        [[fallthrough]];
      default:
        it.number = static_cast<double>(rng() % 100000);
    }
    items->push_back(it);
  }
}

TEST_F(JsonRead, Python3AcceptsGeneratedOutput) {
  if (!qv_have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  qvTempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // A fixed seed gives the same tables on each run, so a failure can be repeated.
  std::mt19937 rng(21);
  int files = 60;
  for (int n = 0; n < files; n++) {
    std::vector<Item> items;
    // Odd numbers write a keyed root table, even ones an unkeyed root.
    bool keyed = n % 2;
    random_table(rng, 0, keyed, &items);
    for (Item &i : items) {
      if (&i == &items.front()) i.keyed = keyed;
    }
    std::string out = write_all(items);
    // An empty list of items must give text as well, because write_all returns "" to report a
    // failure.
    ASSERT_FALSE(out.empty()) << n;
    EXPECT_EQ(read_all(out).substr(read_all(out).size() - 4), "DONE") << out;
    dir.write(std::to_string(n) + ".json", out);
  }
  // json.loads raises at the first text it refuses. Python then ends with a nonzero status and its
  // traceback lands in check.err.
  qvProcessResult check = qv_run_process({"python3", "-c",
                                          "import json,sys,glob\nfor p in glob.glob(sys.argv[1]+\"/*.json\"): "
                                          "json.loads(open(p,encoding=\"utf-8\").read())",
                                          dir.path});
  EXPECT_EQ(check.status, 0) << check.err;
}

}  // namespace
}  // namespace json_test
