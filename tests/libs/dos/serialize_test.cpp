// Tables and functions in files: the binary and text forms, round trips
// and damaged data.
#include "asm/qvasm.h"
#include "dos_fixture.h"
#include "libs/dos/serialize/dos_serialize.h"
#include "quorvanta/error_codes.h"
#include "runtime/json/json.h"

namespace {

using SerializeTest = DosTest;

// Small on purpose: one constant returned, so a reloaded copy can be judged by its chunk bytes
// alone.
const char *const kFunction = R"(
.source "@saved.qv"
LOADK r0 k42
RETURN r0 2
)";

// Loads an assembled chunk and returns it as a script function.
int32_t cmd_make_function(qvVmState *L) {
  std::vector<uint8_t> chunk = qvasm_bytes(kFunction);
  int32_t error = dos_load_function(L, chunk.data(), chunk.size());
  // A command returns either an error code or the number of its results, so 1 hands over the
  // function that the loader left on the stack.
  return error != 0 ? error : 1;
}

// The compiled chunk of a function argument, as a string.
int32_t cmd_dump_function(qvVmState *L) {
  std::vector<uint8_t> chunk;
  // Index 1 is the first script argument. Functions have no comparison of their own here, so the
  // tests compare the chunks that this command gives for them.
  if (int32_t error = dos_dump_function(L, 1, chunk)) return error;
  vm_push_bytes(L, reinterpret_cast<const char *>(chunk.data()), chunk.size());
  return 1;
}

// Adds the two helper commands to the fixture, so a test can get a script function and look at its
// bytes through ordinary calls.
class SerializeFunctionsTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    cc.add("MakeFunction", cmd_make_function);
    cc.add("DumpFunction", cmd_dump_function);
  }
};

// The most significant byte comes first, the order the files use for lengths: 300 becomes 00 00 01
// 2C. The braces choose the character list constructor, so zero bytes stay in the string.
std::string be32(size_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

// A binary table file holding one function item under the key "f".
std::string function_item_file(const std::string &chunk) {
  // The 11 bytes are the magic (4), the string tag 3, the key length 1 in four bytes, "f" and the
  // function tag 5. The literal is split before "f" because \x01f would be read as a single
  // escape, and the explicit length keeps the zeros. The last zero byte ends the table.
  return std::string(
             "QVT0\x03\0\0\0\x01"
             "f\x05",
             11) +
         be32(chunk.size()) + chunk + std::string(1, '\0');
}

// Mixes number and string keys with an empty nested table, a negative fraction and a string with a
// zero byte inside; the explicit length 3 keeps what follows that zero.
qvCallTable sample_table() {
  return qvCallTable{{1, 1}, {2, "a"}, {"x", qvCallTable{}}, {"n", -2.5}, {"s", std::string("z\0z", 3)}};
}

// The size check catches extra entries, which the lookups by key would miss.
void expect_sample(const qvCallValue &v) {
  const qvCallTable &t = v.tab();
  EXPECT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].num(), 1);
  EXPECT_EQ(t[2].str(), "a");
  EXPECT_EQ(t["x"].tab().size(), 0u);
  EXPECT_EQ(t["n"].num(), -2.5);
  EXPECT_EQ(t["s"].str(), std::string("z\0z", 3));
}

TEST_F(SerializeTest, EmptyTableBytes) {
  void *f = open(path("t"), 1006);
  ASSERT_EQ(cc.call("WriteTable", f, qvCallTable{}).code, 0);
  cc.call("CloseFile", f);
  // An empty table is the magic followed directly by the zero byte that ends the item list.
  EXPECT_EQ(get("t"), std::string("QVT0\0", 5));
  void *r = open(path("t"));
  qvCallResult t = cc.call("ReadTable", r);
  ASSERT_EQ(t.code, 0);
  EXPECT_EQ(t[0].tab().size(), 0u);
}

TEST_F(SerializeTest, RoundTripsInBothForms) {
  // The order matters: the checks after the loop look at the file left by the last form, the text
  // without line breaks.
  struct Form {
    qvCallValue options;
  } forms[] = {{qvCallTable{}}, {qvCallTable{{"textmode", 1}}}, {qvCallTable{{"textmode", 1}, {"nolinebreak", 1}}}};
  for (const Form &form : forms) {
    void *f = open(path("t"), 1006);
    ASSERT_EQ(cc.call("WriteTable", f, sample_table(), form.options).code, 0);
    cc.call("CloseFile", f);
    void *r = open(path("t"));
    // No options are passed for any of the forms: the reader tells binary from text by the magic
    // in the file.
    qvCallResult t = cc.call("ReadTable", r);
    ASSERT_EQ(t.code, 0);
    expect_sample(t[0]);
    cc.call("CloseFile", r);
  }
  // Text form: magic, the count of the characters that follow, Base64.
  std::string text = get("t");
  EXPECT_EQ(text.substr(0, 4), "QVT1");
  // The count is eight hexadecimal digits, so 12 characters (4 of magic and 8 of count) come
  // before the Base64 and are not part of it.
  EXPECT_EQ(std::stoul(text.substr(4, 8), nullptr, 16), text.size() - 12);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The positional form of the options.
  void *f = open(path("t2"), 1006);
  ASSERT_EQ(cc.call("WriteTable", f, sample_table(), 1, 0).code, 0);
  cc.call("CloseFile", f);
  EXPECT_EQ(get("t2").substr(0, 4), "QVT1");
}

TEST_F(SerializeTest, RefusedValuesAndKeys) {
  void *f = open(path("t"), 1006);
  // Booleans are refused both as values and as keys. A native command is refused with an error of
  // its own, since it has no bytecode to save.
  EXPECT_EQ(cc.call("WriteTable", f, qvCallTable{{"b", true}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("WriteTable", f, qvCallTable{{true, 1}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("WriteTable", f, qvCallTable{{"f", qvCallValue(cmd_dump_function)}}).code, ERR_NOQVFUNC);
  // The text form belongs to the built-in writer, so asking for it together with an adapter is a
  // usage error, even for the adapter name that works alone.
  EXPECT_EQ(cc.call("WriteTable", f, qvCallTable{}, qvCallTable{{"textmode", 1}, {"adapter", "default"}}).code,
            ERR_WRONGUSAGE);
  qvCallResult plugin = cc.call("WriteTable", f, qvCallTable{}, qvCallTable{{"adapter", "nosuch"}});
  EXPECT_EQ(plugin.code, ERR_FINDPLUGIN);
  // The error carries the adapter's name, so a script can report which one was not found.
  EXPECT_EQ(last_error_name(), "nosuch");
  EXPECT_EQ(cc.call("ReadTable", f).code, ERR_WRITEONLY);
  EXPECT_EQ(cc.call("ReadFunction", f).code, ERR_WRITEONLY);
  cc.call("CloseFile", f);
  // Opened without a mode, the file is for reading only, the mirror of the write-only handle
  // above.
  EXPECT_EQ(cc.call("WriteTable", open(put("ro", "")), qvCallTable{}).code, ERR_READONLY);

  // A light pointer is written as 0.
  void *g = open(path("p"), 1006);
  ASSERT_EQ(cc.call("WriteTable", g, qvCallTable{{1, static_cast<void *>(g)}}).code, 0);
  cc.call("CloseFile", g);
  qvCallResult p = cc.call("ReadTable", open(path("p")));
  EXPECT_EQ(p[0].tab()[1].num(), 0);
}

TEST_F(SerializeTest, DamagedImages) {
  // In order: no item after the magic; a number key cut after one of its eight bytes; an unknown
  // key tag 7; a NaN key, which no table can hold; an unknown value tag 9; a string value claiming
  // 0xFFFFFFFF bytes with none present; a count that is not hexadecimal; text that decodes to
  // something other than a table; and three Base64 characters where groups of four are needed.
  // Data that runs out gives ERR_READ, data that makes no sense gives a format error.
  struct Case {
    std::string bytes;
    int32_t code;
  } cases[] = {
      {std::string("QVT0", 4), ERR_READ},
      {std::string("QVT0\x02\x00", 6), ERR_READ},
      {std::string("QVT0\x07", 5), ERR_FILEFORMAT},
      {std::string("QVT0\x02\x7F\xF8\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\0\0", 23), ERR_FILEFORMAT},  // NaN key
      {std::string("QVT0\x03\0\0\0\x01k\x09", 11), ERR_FILEFORMAT},
      {std::string("QVT0\x03\0\0\0\x01k\x03\xFF\xFF\xFF\xFF", 15), ERR_READ},
      {std::string("QVT1zzzzzzzz", 12), ERR_FILEFORMAT},
      {std::string("QVT100000004YWJj", 16), ERR_READTABLE},
      {std::string("QVT100000003YWJ", 15), ERR_BADBASE64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(cc.call("ReadTable", open(put("bad", c.bytes))).code, c.code);
  }
  // Memory images are bounded by their length.
  std::vector<uint8_t> cut{'Q', 'V', 'T', '0', 3, 0, 0, 0, 9, 'a'};
  // The key claims 9 bytes and only "a" is there, so the read has to stop at the tenth byte of the
  // image.
  EXPECT_EQ(dos_deserialize_table(cc.state(), nullptr, cut.data(), cut.size(), ""), ERR_READ);
  // Three bytes cannot even hold the four of the magic, so the image is not taken for a table at
  // all.
  EXPECT_EQ(dos_deserialize_table(cc.state(), nullptr, cut.data(), 3, ""), ERR_READTABLE);
}

TEST_F(SerializeFunctionsTest, FunctionsRoundTrip) {
  qvCallResult fn = cc.call("MakeFunction");
  ASSERT_EQ(fn.code, 0);
  // The reference for every comparison below: a function that went through a file must dump to
  // these same bytes.
  std::string chunk = cc.call("DumpFunction", fn[0]).str(0);
  // The number is passed as the third argument of WriteFunction: 0 gives the binary form, 1 the
  // text form. ReadFunction again finds out by the magic.
  for (int text : {0, 1}) {
    void *f = open(path("f"), 1006);
    ASSERT_EQ(cc.call("WriteFunction", f, fn[0], text).code, 0);
    cc.call("CloseFile", f);
    std::string bytes = get("f");
    EXPECT_EQ(bytes.substr(0, 4), text ? "QVF1" : "QVF0");
    qvCallResult back = cc.call("ReadFunction", open(path("f")));
    ASSERT_EQ(back.code, 0);
    EXPECT_EQ(cc.call("DumpFunction", back[0]).str(0), chunk);
  }
  // A function inside a table.
  void *t = open(path("t"), 1006);
  ASSERT_EQ(cc.call("WriteTable", t, qvCallTable{{"f", fn[0]}}).code, 0);
  cc.call("CloseFile", t);
  qvCallResult table = cc.call("ReadTable", open(path("t")));
  ASSERT_EQ(table.code, 0);
  EXPECT_EQ(cc.call("DumpFunction", table[0].tab()["f"]).str(0), chunk);

  EXPECT_EQ(cc.call("WriteFunction", open(path("x"), 1006), 5).code, ERR_FUNCEXPECTED);
  EXPECT_EQ(cc.call("WriteFunction", open(path("x"), 1006), cmd_dump_function).code, ERR_NOQVFUNC);
  // A table's magic is not accepted for a function, even though the file itself can be read.
  EXPECT_EQ(cc.call("ReadFunction", open(put("nf", "QVT0abcd"))).code, ERR_READFUNC);
}

TEST_F(SerializeFunctionsTest, MalformedChunksFailInTheLoader) {
  qvCallResult fn = cc.call("MakeFunction");
  std::string chunk = cc.call("DumpFunction", fn[0]).str(0);
  std::string broken = chunk;
  broken[1] = 'X';  // the signature
  std::vector<uint8_t> bytes(broken.begin(), broken.end());
  // The direct load supplies the code that both file readers must pass on unchanged. The bounds
  // below also rule out 0, with which the comparisons would accept a chunk that loaded.
  int32_t expected = dos_load_function(cc.state(), bytes.data(), bytes.size());
  ASSERT_GE(expected, 1198);
  ASSERT_LE(expected, 1205);
  EXPECT_EQ(cc.call("ReadFunction", open(put("bf", "QVF0" + be32(broken.size()) + broken))).code, expected);
  EXPECT_EQ(cc.call("ReadTable", open(put("bt", function_item_file(broken)))).code, expected);
  // Cut short: the loader sees the end of its data.
  std::string cut = chunk.substr(0, chunk.size() - 3);
  // The length in front is that of the shortened chunk, so the file is complete and the failure
  // comes from the loader, not from reading the file.
  EXPECT_NE(cc.call("ReadFunction", open(put("cf", "QVF0" + be32(cut.size()) + cut))).code, 0);
}

// A call that returns nothing leaves the top at its own register; an open
// call one register higher would take -2 arguments, and a vararg callee's
// argument table would land on its own slot. Such a chunk must not come back
// from a table file as something a script can call.
TEST_F(SerializeFunctionsTest, OpenCallAboveAnEmptyResultIsRefused) {
  cc.add("Nothing", [](qvVmState *) -> int32_t { return 0; });
  // CALL r0 1 0 passes no arguments and leaves its result count open, so with no results the top
  // is at register 0. CALL r1 0 2 takes its arguments from register 2 up to the top: 0 - 2 = -2.
  std::vector<uint8_t> chunk = qvasm_bytes(R"(
    .function f
    .vararg 1
    .maxstack 2
    RETURN r0 1
    .end
    .maxstack 4
    CLOSURE r1 f
    GETGLOBAL r0 k"nothing"
    CALL r0 1 0
    CALL r1 0 2
    RETURN r1 2
  )");
  EXPECT_EQ(dos_load_function(cc.state(), chunk.data(), chunk.size()), ERR_BADBYTECODE);
  qvCallResult table = cc.call("ReadTable", open(put("crash", function_item_file({chunk.begin(), chunk.end()}))));
  EXPECT_EQ(table.code, ERR_BADBYTECODE);
  // EXPECT_EQ does not end the test, so this runs if the chunk was accepted after all, and then
  // asks that calling it at least fails.
  if (table.code == 0) {
    cc.set_global("fromfile", table[0].tab()["f"]);
    EXPECT_NE(cc.call("fromfile").code, 0);
  }
}

}  // namespace

namespace {

// The default adapter needs the JSON record, which is created after the base fixture is up and
// freed before it goes down.
class SerializeJsonTest : public SerializeFunctionsTest {
 protected:
  void SetUp() override {
    SerializeFunctionsTest::SetUp();
    ASSERT_EQ(rt_json_create_record(), 0);
  }
  void TearDown() override {
    rt_json_free_record();
    SerializeFunctionsTest::TearDown();
  }
};

TEST_F(SerializeJsonTest, DefaultSerializerRoundTrips) {
  qvCallResult fn = cc.call("MakeFunction");
  std::string chunk = cc.call("DumpFunction", fn[0]).str(0);
  // Number keys beside string keys force a JSON object, whose keys are strings; the lookups of
  // t[0] and t[1] check that they come back as numbers.
  qvCallTable table{{0, 1}, {1, "a"}, {"x", qvCallTable{{"k", -2.5}}}, {"bin", std::string("z\0z", 3)}, {"f", fn[0]}};
  void *f = open(path("j"), 1006);
  ASSERT_EQ(cc.call("WriteTable", f, table, qvCallTable{{"adapter", "default"}}).code, 0);
  cc.call("CloseFile", f);
  EXPECT_EQ(get("j").front(), '{');
  qvCallResult back = cc.call("ReadTable", open(path("j")), qvCallTable{{"adapter", "default"}});
  ASSERT_EQ(back.code, 0);
  const qvCallTable &t = back[0].tab();
  EXPECT_EQ(t[0].num(), 1);
  EXPECT_EQ(t[1].str(), "a");
  EXPECT_EQ(t["x"].tab()["k"].num(), -2.5);
  EXPECT_EQ(t["bin"].str(), std::string("z\0z", 3));
  EXPECT_EQ(cc.call("DumpFunction", t["f"]).str(0), chunk);

  // Arrays alone become JSON arrays.
  void *a = open(path("a"), 1006);
  // Keys 0 and 1 without a gap and with nothing else make the table an array.
  ASSERT_EQ(cc.call("WriteTable", a, qvCallTable{{0, 1}, {1, 2}}, qvCallTable{{"adapter", "default"}}).code, 0);
  cc.call("CloseFile", a);
  EXPECT_EQ(get("a").front(), '[');
  qvCallResult arr = cc.call("ReadTable", open(path("a")), qvCallTable{{"adapter", "default"}});
  ASSERT_EQ(arr.code, 0);
  EXPECT_EQ(arr[0].tab()[1].num(), 2);

  void *p = open(path("p"), 1006);
  // Unlike the built-in writer, which stores a light pointer as 0, the JSON serializer refuses it.
  EXPECT_EQ(
      cc.call("WriteTable", p, qvCallTable{{"p", static_cast<void *>(p)}}, qvCallTable{{"adapter", "default"}}).code,
      ERR_SERIALIZETYPE);
  EXPECT_EQ(cc.call("ReadTable", open(put("bad", "{\"a\": ")), qvCallTable{{"adapter", "default"}}).code,
            ERR_DESERIALIZE);
}

// Whatever WriteTable writes, ReadTable reads: a table the reader would
// refuse fails when it is written, and the failed write adds nothing to the
// file (checked behind a table written first). The JSON serializer keeps its
// own, shorter bound on keys.
TEST_F(SerializeJsonTest, LongKeysRoundTripOrFailWhenWritten) {
  struct Form {
    const char *name;
    qvCallTable options;
    size_t longest;  // the longest key that round-trips
    int32_t refused;
    bool json;
  } forms[] = {
      {"binary", {}, 256, ERR_WRONGUSAGE, false},
      {"text", {{"textmode", 1}}, 256, ERR_WRONGUSAGE, false},
      {"json", {{"adapter", "default"}}, 128, ERR_SERIALIZE, true},
  };
  const qvCallTable first{{"first", 1}};
  for (const Form &form : forms) {
    // Holds the first table alone in the same form. After a refused write the file under test must
    // equal it byte for byte.
    void *ref = open(path("ref"), 1006);
    ASSERT_EQ(cc.call("WriteTable", ref, first, form.options).code, 0);
    cc.call("CloseFile", ref);
    // The lengths lie on both sides of each bound: 256 passes and 257 fails for the built-in
    // forms, while JSON takes 128 and already refuses 255.
    for (size_t length : {128u, 255u, 256u, 257u, 4096u}) {
      for (bool nested : {false, true}) {
        SCOPED_TRACE(::testing::Message() << form.name << " key of " << length << (nested ? " nested" : ""));
        std::string key(length, 'k');
        // The entries beside the long key show that a read stays in step after it.
        qvCallTable inner{{1, 2}, {key, "v"}, {"z", 3}};
        qvCallTable table = nested ? qvCallTable{{"a", 1}, {"in", inner}} : inner;
        void *f = open(path("k"), 1006);
        if (!form.json) {
          ASSERT_EQ(cc.call("WriteTable", f, first, form.options).code, 0);
        }
        int32_t code = cc.call("WriteTable", f, table, form.options).code;
        cc.call("CloseFile", f);
        if (length > form.longest) {
          EXPECT_EQ(code, form.refused);
          if (!form.json) {
            EXPECT_EQ(get("k"), get("ref"));
          }
          continue;
        }
        ASSERT_EQ(code, 0);
        void *r = open(path("k"));
        qvCallTable read_options = form.json ? form.options : qvCallTable{};
        if (!form.json) {
          // Takes the first table off the file, so the next read starts at the second; each image
          // must therefore end exactly where its reader stops.
          qvCallResult back = cc.call("ReadTable", r, read_options);
          ASSERT_EQ(back.code, 0);
          EXPECT_EQ(back[0].tab()["first"].num(), 1);
        }
        qvCallResult back = cc.call("ReadTable", r, read_options);
        cc.call("CloseFile", r);
        ASSERT_EQ(back.code, 0);
        const qvCallTable &t = nested ? back[0].tab()["in"].tab() : back[0].tab();
        EXPECT_EQ(t[key].str(), "v");
        EXPECT_EQ(t[1].num(), 2);
        EXPECT_EQ(t["z"].num(), 3);
      }
    }
  }
}

}  // namespace
