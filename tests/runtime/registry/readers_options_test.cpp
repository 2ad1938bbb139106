// The option-table readers: what each accepts, its output, the error it
// raises for a wrong type and what that error records (the field name, an
// argument number, or nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "command_call.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/readers.h"
#include "runtime/runtime_services.h"
#include "runtime/vfs/vfs_linked.h"
#include "vm/vm.h"

namespace {

// One reader run on field "f" of the table given as argument 1; pushes the
// present result, the output and the given flag. Checks that the stack is
// left as it was.
using Reader = std::function<int32_t(qvVmState *L)>;

// Shared by the readers below and the "Opt" command. The command clears it before each reader and
// pushes it after the reader's own results, so a reader that does not write it shows as 0.
int given_flag = 0;

// Built once, at the first call, and looked up by the name in a row's reader column. Every entry
// pushes two results, the presence and the output, and presets its output to a marker, so that an
// output the reader left alone can be told from one it wrote.
const std::map<std::string, Reader> &readers() {
  static const std::map<std::string, Reader> table = {
      {"int",
       [](qvVmState *L) {
         // An absent field must leave the output as it was: the nil row of "int" expects this -99
         // back along with presence 0.
         int32_t out = -99;
         const int present = rt_get_option_int(L, 1, "f", &out, &given_flag);
         vm_push_number(L, present);
         vm_push_number(L, out);
         return 2;
       }},
      {"uint",
       [](qvVmState *L) {
         uint32_t out = 99;
         const int present = rt_get_option_uint(L, 1, "f", &out, &given_flag);
         vm_push_number(L, present);
         vm_push_number(L, out);
         return 2;
       }},
      {"number",
       [](qvVmState *L) {
         double out = -99;
         const int present = rt_get_option_number(L, 1, "f", &out, &given_flag);
         vm_push_number(L, present);
         vm_push_number(L, out);
         return 2;
       }},
      {"string",
       [](qvVmState *L) {
         // Four bytes hold three characters and the terminator, so "hello" comes back as "hel".
         // The preset "old" fills the buffer and must survive when the field is absent.
         char buffer[4] = "old";
         const int present = rt_get_option_string(L, 1, "f", buffer, sizeof buffer, &given_flag);
         vm_push_number(L, present);
         vm_push_string(L, buffer);
         return 2;
       }},
      {"strdup",
       [](qvVmState *L) {
         char *out = nullptr;
         size_t len = 0;
         int linked = -1;
         const int present = rt_get_option_strdup(L, 1, "f", 0, &out, &len, &linked);
         vm_push_number(L, present);
         // With no text handed over, the pointer is still null and the length 0, and an empty
         // string is pushed instead. The block is freed only after this push has read it.
         vm_push_bytes(L, out != nullptr ? out : "", len);
         os_free(out);
         return 2;
       }},
      {"ref",
       [](qvVmState *L) {
         int32_t ref = -99;
         const int present = rt_get_option_ref(L, 1, "f", &ref);
         vm_push_number(L, present);
         // A reference of 0 or more is a slot in the registry. The value is fetched onto the stack
         // before the slot is given back, so a row compares the value itself: field 3 gives 3,
         // whatever the slot number was. For an absent field the -99 is pushed.
         if (ref >= 0) {
           vm_raw_get_index(L, VM_REGISTRY_INDEX, ref);
           vm_unref_value(L, VM_REGISTRY_INDEX, ref);
         } else {
           vm_push_number(L, ref);
         }
         return 2;
       }},
      {"function",
       [](qvVmState *L) {
         int32_t ref = -99;
         const int present = rt_get_option_function(L, 1, "f", &ref);
         vm_push_number(L, present);
         // The slot number means nothing to a row, so only whether a reference was made is
         // reported.
         vm_push_boolean(L, ref >= 0);
         vm_unref_value(L, VM_REGISTRY_INDEX, ref);
         return 2;
       }},
      {"object",
       [](qvVmState *L) {
         qvObjectRef out{-99, nullptr};
         const int present = rt_get_option_object(L, 1, "f", &out, &given_flag);
         vm_push_number(L, present);
         // A reference carries either a handle or an id. The handle decides which one is pushed,
         // so one output column serves both the pointer row and the number row; an absent field
         // shows as id -99.
         if (out.handle != nullptr)
           vm_push_pointer(L, out.handle);
         else
           vm_push_number(L, out.id);
         return 2;
       }},
      {"int_percent",
       [](qvVmState *L) {
         int32_t out = -99;
         const int present = rt_get_option_int_percent(L, 1, "f", 0, &out, &given_flag);
         vm_push_number(L, present);
         vm_push_number(L, out);
         return 2;
       }},
      {"int_percent_over",
       [](qvVmState *L) {
         int32_t out = -99;
         // The 1 lets a percentage exceed 100: "150%" gives -150 here, while the same text is an
         // error for the "int_percent" entry, which passes 0.
         const int present = rt_get_option_int_percent(L, 1, "f", 1, &out, &given_flag);
         vm_push_number(L, present);
         vm_push_number(L, out);
         return 2;
       }},
      {"number_percent",
       [](qvVmState *L) {
         double out = -99;
         int fraction = -1;
         const int present = rt_get_option_number_percent(L, 1, "f", 640, 0, &out, &fraction, &given_flag);
         vm_push_number(L, present);
         // Folds two outputs into one number. "50%" of base 640 gives 320 with the fraction flag
         // at 0, so 320; a flag of 1 would show as 1320, and one left at -1 as -680.
         vm_push_number(L, out + fraction * 1000);
         return 2;
       }},
      {"layer",
       [](qvVmState *L) {
         int32_t out = -99;
         const int present = rt_get_option_layer(L, 1, "f", &out, &given_flag);
         vm_push_number(L, present);
         vm_push_number(L, out);
         return 2;
       }},
      {"transform",
       [](qvVmState *L) {
         qvTransform out{-1, -1, -1, -1};
         const int present = rt_get_option_transform(L, 1, "f", &out, &given_flag);
         vm_push_number(L, present);
         // Packs the four parts into decimal digits so that a swapped pair shows. Values 1, 2, 3,
         // 4 under keys 0 to 3 give 1000 + 200 + 30 + 4 = 1234. This tells the parts apart only
         // for single digits.
         vm_push_number(L, out.sx * 1000 + out.rx * 100 + out.ry * 10 + out.sy);
         return 2;
       }},
  };
  return table;
}

// Gives each test a command "Opt" that takes the options table and a reader name, runs that
// reader, and returns its results followed by the given flag.
class OptionReaders : public ::testing::Test {
 protected:
  OptionReaders() {
    cc.add("Opt", [](qvVmState *L) -> int32_t {
      // The name is copied to a string before the stack is cut to the table, because the cut drops
      // argument 2. With only the table left, the depth check after the reader can be exact.
      const std::string name = vm_to_string(L, 2);
      vm_set_top(L, 1);
      given_flag = 0;
      const int32_t n = readers().at(name)(L);
      // The reader left nothing behind: only the table and the n results.
      if (vm_get_top(L) != 1 + n || vm_type_of(L, 1) != VM_TTABLE) return ERR_STACK;
      // Goes after the depth check, which counts only the reader's n results. As each entry
      // returns two, the flag becomes result 2.
      vm_push_number(L, given_flag);
      return n + 1;
    });
  }
  // LayersAndTransforms installs a layer lookup of its own; without this reset it would still be
  // in place for the tests that run after it.
  void TearDown() override { rt_services_reset(); }

  qvCommandCall cc;
};

// One reader call and what it must give. For a row with an error code, the wanted output is not
// compared.
struct Case {
  const char *reader;
  qvCallValue field;  // nil: absent
  int32_t code;
  qvCallValue want;      // the output (default when absent)
  const char *recorded;  // error name recorded, "" for none
  int32_t arg;           // error argument recorded, 0 for none
};

// Runs one row. A failed ASSERT leaves only this function, so the caller's loop still goes on to
// the next row.
void run(qvCommandCall &cc, const Case &c) {
  SCOPED_TRACE(std::string(c.reader) + " " + testing::PrintToString(c.field));
  qvCallTable options;
  // A nil field is left out of the table altogether, so the reader meets a missing key.
  if (!c.field.is_nil()) options.entries.emplace_back("f", c.field);
  // Start from a clean record so that "nothing recorded" shows.
  vm_services.set_error_name("");
  vm_services.set_error_arg(0);
  qvCallResult r = cc.call("Opt", options, c.reader);
  ASSERT_EQ(r.code, c.code);
  if (c.code != 0) {
    EXPECT_EQ(r.error_name, c.recorded);
    EXPECT_EQ(r.error_arg, c.arg);
    return;
  }
  const bool present = !c.field.is_nil();
  EXPECT_EQ(r.num(0), present ? 1 : 0);
  EXPECT_EQ(r[1], c.want);
  // These three readers take no given flag, so it stays 0 for them even when the field is present.
  if (std::strcmp(c.reader, "ref") != 0 && std::strcmp(c.reader, "function") != 0 &&
      std::strcmp(c.reader, "strdup") != 0) {
    EXPECT_EQ(r.num(2), present ? 1 : 0);  // the given flag
  }
}

// Fractions are cut towards zero (5.9 gives 5), numeric strings count as numbers, and -1 read as
// unsigned wraps to 4294967295. Each wrong type records the field name "f" and no argument number.
TEST_F(OptionReaders, NumbersStringsAndReferences) {
  int target = 0;
  const Case cases[] = {
      {"int", nil, 0, -99, "", 0},
      {"int", 5.9, 0, 5, "", 0},
      {"int", "12", 0, 12, "", 0},
      {"int", "abc", ERR_NUMTABLEARG, 0, "f", 0},
      {"int", qvCallTable{}, ERR_NUMTABLEARG, 0, "f", 0},
      {"uint", 4294967295.0, 0, 4294967295.0, "", 0},
      {"uint", -1, 0, 4294967295.0, "", 0},
      {"uint", true, ERR_NUMTABLEARG, 0, "f", 0},
      {"number", nil, 0, -99, "", 0},
      {"number", 1.25, 0, 1.25, "", 0},
      {"number", "x", ERR_NUMTABLEARG, 0, "f", 0},
      {"string", nil, 0, "old", "", 0},
      {"string", "hello", 0, "hel", "", 0},  // cut to the buffer
      {"string", true, ERR_STRTABLEARG, 0, "f", 0},
      {"strdup", "abc", 0, "abc", "", 0},
      {"strdup", qvCallTable{}, ERR_STRTABLEARG, 0, "f", 0},
      {"ref", nil, 0, -99, "", 0},
      {"ref", "any", 0, "any", "", 0},
      {"ref", 3, 0, 3, "", 0},
      {"function", 3, ERR_FUNCTABLEARG, 0, "f", 0},
      {"object", nil, 0, -99, "", 0},
      {"object", 4, 0, 4, "", 0},
      {"object", &target, 0, &target, "", 0},
      {"object", "abc", ERR_NUMTABLEARG, 0, "f", 0},
  };
  for (const Case &c : cases) run(cc, c);
}

// Only its being a function matters to the test; the reader is expected to make a reference to it.
int32_t function_field(qvVmState *) { return 0; }

TEST_F(OptionReaders, FunctionFieldGivesAReference) {
  qvCallResult r = cc.call("Opt", qvCallTable{{"f", qvCallValue(function_field)}}, "function");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.num(0), 1);
  EXPECT_TRUE(r[1].boolean_value());
}

// The integer reader returns a percentage as a negative number: "80%" gives -80, while a plain
// "12.7" gives 12. That leaves "0%" and 0 with the same answer, and "-5%" is refused. Its errors
// name the field, whereas number_percent records argument 1 and no name.
TEST_F(OptionReaders, Percentages) {
  const Case cases[] = {
      {"int_percent", "80%", 0, -80, "", 0},
      {"int_percent", "12.7", 0, 12, "", 0},
      {"int_percent", 7.9, 0, 7, "", 0},
      {"int_percent", "0%", 0, 0, "", 0},
      {"int_percent", "150%", ERR_PERCENTFORMATSTR, 0, "f", 0},
      {"int_percent_over", "150%", 0, -150, "", 0},
      {"int_percent", "-5%", ERR_PERCENTFORMATSTR, 0, "f", 0},
      {"int_percent", "abc", ERR_PERCENTFORMATSTR, 0, "f", 0},
      {"int_percent", true, ERR_PERCENTFORMATSTR, 0, "f", 0},
      // number_percent output: value + 1000 * fraction flag (base 640).
      {"number_percent", "50%", 0, 320, "", 0},
      {"number_percent", 12, 0, 12, "", 0},
      {"number_percent", "150%", ERR_PERCENTFORMAT, 0, "", 1},  // the table's argument
      {"number_percent", true, ERR_STRORNUM, 0, "", 1},
  };
  for (const Case &c : cases) run(cc, c);
}

TEST_F(OptionReaders, StrdupMapsLinkedFiles) {
  // Static, so that the source callback below can reach the entries without a capture.
  static qvLinkedFile entries[2];
  // The two numbers come back in the mapped name as "10:20". The "::font:" prefix marks the entry
  // for font lookups: "topaz.font" finds it without regard to case and without its suffix, and the
  // result carries the plain "Topaz".
  entries[0] = qvLinkedFile{&entries[1], "::font:Topaz", "", 10, 20};
  entries[1] = qvLinkedFile{nullptr, "gfx/a.png", "", 30, 40};
  vfs_set_linked_source([](qvVmState *, qvVfsLinkedSet *out) {
    *out = qvVfsLinkedSet{entries, 0, "/prog"};
    return 1;
  });
  cc.add("Dup", [](qvVmState *L) -> int32_t {
    char *out = nullptr;
    size_t len = 0;
    int linked = -1;
    // Argument 2 is the mode. The same "GFX/A.PNG" is mapped with RT_STRDUP_LINKED and comes back
    // unchanged with mode 0, as does a name that is not in the list; linked tells the cases apart.
    rt_get_option_strdup(L, 1, "f", static_cast<int>(vm_to_number(L, 2)), &out, &len, &linked);
    vm_push_bytes(L, out, len);
    vm_push_number(L, linked);
    os_free(out);
    return 2;
  });
  struct Row {
    const char *text;
    int mode;
    const char *want;
    int linked;
  } rows[] = {
      {"GFX/A.PNG", RT_STRDUP_LINKED, ":::chunk30:40*gfx/a.png?/prog", 1},
      {"GFX/A.PNG", 0, "GFX/A.PNG", 0},
      {"topaz.font", RT_STRDUP_FONT, ":::chunk10:20*Topaz?/prog", 1},
      {"b.png", RT_STRDUP_LINKED, "b.png", 0},
  };
  for (const Row &row : rows) {
    qvCallResult r = cc.call("Dup", qvCallTable{{"f", row.text}}, row.mode);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.str(0), row.want) << row.text;
    EXPECT_EQ(r.num(1), row.linked) << row.text;
  }
  // The source is process-wide, so it is taken out again before other tests read names.
  vfs_set_linked_source(nullptr);
}

// Returning 0 means that there is no such layer, which the reader turns into ERR_FINDLAYER. The
// error records the name looked for, "ground", not the field "f".
int32_t find_layer(qvVmState *, const char *name) { return std::strcmp(name, "sky") == 0 ? 2 : 0; }

TEST_F(OptionReaders, LayersAndTransforms) {
  // Without the display library no layer is found by name.
  const Case without[] = {
      {"layer", 3.7, 0, 3, "", 0},
      {"layer", "sky", ERR_FINDLAYER, 0, "sky", 0},
      {"layer", true, ERR_WRONGUSAGE, 0, "", 0},
  };
  for (const Case &c : without) run(cc, c);
  {
    // Starts from the services in force, so that only the layer lookup differs.
    qvRuntimeServices services = *rt_services();
    services.find_layer = find_layer;
    rt_install_services(&services);
  }
  // A transform needs all four keys from 0 to 3: three entries are a missing parameter and a text
  // entry is a wrong number, both recorded under "f". A field that is no table records argument 1
  // instead.
  const Case with[] = {
      {"layer", "sky", 0, 2, "", 0},
      {"layer", "ground", ERR_FINDLAYER, 0, "ground", 0},
      {"transform", qvCallTable{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 0, 1234, "", 0},
      {"transform", qvCallTable{{0, 1}, {1, 2}, {2, 3}}, ERR_MISSINGPARAMTR, 0, "f", 0},
      {"transform", qvCallTable{{0, 1}, {1, 2}, {2, "x"}, {3, 4}}, ERR_NUMTABLEARG, 0, "f", 0},
      {"transform", 5, ERR_TABEXPECTED, 0, "", 1},
  };
  for (const Case &c : with) run(cc, c);
}

}  // namespace
