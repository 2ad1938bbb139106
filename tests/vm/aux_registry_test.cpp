// The registry-side services: references and table sizes, labels,
// constants, registry values, named metatables and command libraries.
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "api_fixture.h"
#include "command_call.h"
#include "vm/vm_convert.h"
#include "vm/vm_gc.h"
#include "vm/vm_name_keys.h"

namespace {

TEST_F(ApiTest, ReferencesStartAtThreeAndAreReused) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_push_string(s, "first");
              const int32_t a = vm_ref_value(s, VM_REGISTRY_INDEX);
              EXPECT_EQ(a, 3);
              vm_push_string(s, "second");
              const int32_t b = vm_ref_value(s, VM_REGISTRY_INDEX);
              EXPECT_EQ(b, 4);
              EXPECT_EQ(vm_get_top(s), 0) << "the values were popped";
              vm_raw_get_index(s, VM_REGISTRY_INDEX, a);
              EXPECT_STREQ(vm_to_string(s, -1), "first");
              vm_pop(s, 1);

              vm_push_nil(s);
              EXPECT_EQ(vm_ref_value(s, VM_REGISTRY_INDEX), VM_NO_REF);
              EXPECT_EQ(vm_get_top(s), 0);

              vm_unref_value(s, VM_REGISTRY_INDEX, a);
              vm_unref_value(s, VM_REGISTRY_INDEX, VM_NO_REF);  // ignored
              vm_unref_value(s, VM_REGISTRY_INDEX, 2);          // reserved: ignored
              vm_push_string(s, "third");
              EXPECT_EQ(vm_ref_value(s, VM_REGISTRY_INDEX), a) << "reused";
              vm_push_string(s, "fourth");
              EXPECT_EQ(vm_ref_value(s, VM_REGISTRY_INDEX), 5);
              vm_raw_get_index(s, VM_REGISTRY_INDEX, b);
              EXPECT_STREQ(vm_to_string(s, -1), "second");
              return 0;
            }),
            0);
}

TEST_F(ApiTest, TableSizes) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_new_table(s);
              for (int i = 1; i <= 4; i++) {
                vm_push_number(s, i);
                vm_raw_set_index(s, 1, i);
              }
              vm_push_number(s, 6);
              vm_raw_set_index(s, 1, 6);
              EXPECT_EQ(vm_get_stored_size(s, 1), -1);
              EXPECT_EQ(vm_get_table_size(s, 1), 4) << "counted up to the first gap";
              vm_set_table_size(s, -1, 10);
              EXPECT_EQ(vm_get_stored_size(s, 1), 10);
              EXPECT_EQ(vm_get_table_size(s, 1), 10);
              EXPECT_EQ(vm_get_top(s), 1);
              // The sizes table has weak keys: it is its own metatable.
              vm_raw_get_index(s, VM_REGISTRY_INDEX, 2);
              EXPECT_EQ(vm_get_metatable(s, -1), 1);
              EXPECT_TRUE(vm_raw_equal(s, -1, -2));
              vm_push_string(s, "__mode");
              vm_raw_get(s, -2);
              EXPECT_STREQ(vm_to_string(s, -1), "k");
              return 0;
            }),
            0);
}

TEST_F(ApiTest, LabelsAreCaseInsensitive) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              EXPECT_EQ(vm_find_label(s, "Start"), -1) << "no label table yet";
              vm_define_label(s, "Start", 17);
              EXPECT_EQ(vm_find_label(s, "START"), 17);
              EXPECT_EQ(vm_find_label(s, "start"), 17);
              EXPECT_EQ(vm_find_label(s, "Other"), -1);
              vm_registry_set_string(s, "x", "y");  // unrelated entries stay apart
              vm_define_label(s, "Other", 3);
              EXPECT_EQ(vm_find_label(s, "other"), 3);

              vm_add_label_ref(s, "Jump", 40);
              vm_add_label_ref(s, "Back", 41);
              vm_push_string(s, "labelrefs");
              vm_raw_get(s, VM_REGISTRY_INDEX);
              vm_push_string(s, "n");
              vm_raw_get(s, 1);
              EXPECT_EQ(vm_to_number(s, -1), 2);
              vm_raw_get_index(s, 1, 1);
              vm_push_string(s, "name");
              vm_raw_get(s, -2);
              EXPECT_STREQ(vm_to_string(s, -1), "back");
              vm_push_string(s, "pc");
              vm_raw_get(s, -3);
              EXPECT_EQ(vm_to_number(s, -1), 41);
              EXPECT_EQ(vm_get_top(s), 5);
              return 0;
            }),
            0);
}

TEST_F(ApiTest, Constants) {
  static const qvConstantEntry builtin[] = {
      {"CENTER", nullptr, -100000},
      {"Greeting", "hello", 5},  // the string wins
      {"QV_LINUX", nullptr, 1},
      {nullptr, nullptr, 0},
  };
  static const qvConstantEntry user[] = {
      {"MyValue", nullptr, 7},
      {"QV_64BIT", nullptr, 1},
      {nullptr, nullptr, 0},
  };
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              const char* str = "unset";
              double num = -1;
              EXPECT_EQ(vm_find_constant(s, "center", &str, &num), 0);
              vm_register_constants(s, builtin, 0);
              vm_register_constants(s, user, 1);
              EXPECT_EQ(vm_get_top(s), 0);
              EXPECT_EQ(vm_find_constant(s, "center", &str, &num), 1);
              EXPECT_EQ(num, -100000);
              EXPECT_EQ(str, nullptr);
              EXPECT_EQ(vm_find_constant(s, "GREETING", &str, &num), 1);
              EXPECT_STREQ(str, "hello");
              EXPECT_EQ(vm_find_constant(s, "myvalue", &str, &num), 1);
              EXPECT_EQ(num, 7);
              EXPECT_EQ(vm_registry_lookup_named(s, "MyValue", "constants", &str, &num), 0)
                  << "user constants are apart";

              EXPECT_EQ(vm_is_platform_constant("qv_Linux"), 1);
              EXPECT_EQ(vm_is_platform_constant("QV_LINUXX"), 0);
              vm_remove_platform_constants(s);
              EXPECT_EQ(vm_find_constant(s, "QV_LINUX", &str, &num), 0);
              EXPECT_EQ(vm_find_constant(s, "QV_64BIT", &str, &num), 0);
              EXPECT_EQ(vm_find_constant(s, "CENTER", &str, &num), 1);

              vm_clear_user_constants(s);
              EXPECT_EQ(vm_find_constant(s, "MyValue", &str, &num), 0);
              vm_remove_platform_constants(s);  // a missing table ends it quietly
              return 0;
            }),
            0);
}

// Built-in tables (their keys and values made when the program is built)
// are looked up where they lie: nothing enters "constants", a table
// registered later wins over an earlier one and the last of a name in one
// table over the rest, a constant entered into "constants" wins over both,
// the platform constants go when they are removed, and the enumeration
// sees what the lookups see.
constexpr qvConstantEntry kFirstBuilt[] = {
    {"Shared", nullptr, 1}, {"QV_LINUX", nullptr, 1}, {"OnlyFirst", "first", 0},
    {"Plugin", nullptr, 8}, {nullptr, nullptr, 0},
};
constexpr qvConstantEntry kSecondBuilt[] = {
    {"SHARED", nullptr, 2},
    {"Twice", nullptr, 3},
    {"twice", nullptr, 4},
    {nullptr, nullptr, 0},
};

TEST_F(ApiTest, BuiltConstantsAreFoundWhereTheyLie) {
  static const qvConstantEntry plugin[] = {{"PLUGIN", nullptr, 6}, {nullptr, nullptr, 0}};
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_register_constants(s, VM_NAME_KEYS(kFirstBuilt), VM_CONSTANT_VALUES(kFirstBuilt));
              vm_register_constants(s, VM_NAME_KEYS(kSecondBuilt), VM_CONSTANT_VALUES(kSecondBuilt));
              const char* str = "unset";
              double num = -1;
              EXPECT_EQ(vm_registry_lookup_named(s, "shared", "constants", &str, &num), 0) << "not entered";
              EXPECT_EQ(vm_find_constant(s, "shared", &str, &num), 1);
              EXPECT_EQ(num, 2);
              EXPECT_EQ(str, nullptr);
              EXPECT_EQ(vm_find_constant(s, "TWICE", &str, &num), 1);
              EXPECT_EQ(num, 4);
              num = -1;
              EXPECT_EQ(vm_find_constant(s, "onlyFIRST", &str, &num), 1);
              EXPECT_STREQ(str, "first");
              EXPECT_EQ(num, -1) << "a string leaves the number as a table's lookup does";
              EXPECT_EQ(vm_find_constant(s, "plugin", &str, &num), 1);
              EXPECT_EQ(num, 8);
              EXPECT_EQ(vm_find_constant(s, "shared2", &str, &num), 0);
              EXPECT_EQ(vm_find_constant(s, "share", &str, &num), 0);
              vm_register_constants(s, plugin, 0);
              EXPECT_EQ(vm_find_constant(s, "plugin", &str, &num), 1);
              EXPECT_EQ(num, 6);
              EXPECT_EQ(vm_find_constant(s, "qv_linux", &str, &num), 1);
              vm_remove_platform_constants(s);
              EXPECT_EQ(vm_find_constant(s, "qv_linux", &str, &num), 0);
              EXPECT_EQ(vm_find_constant(s, "shared", &str, &num), 1);

              std::map<std::string, std::string> seen;
              vm_for_each_constant(
                  s,
                  [](void* data, const char* name, const char* text, double number) {
                    auto* out = static_cast<std::map<std::string, std::string>*>(data);
                    EXPECT_EQ(out->count(name), 0u) << name << " twice";
                    (*out)[name] = text != nullptr ? text : std::to_string(static_cast<int>(number));
                  },
                  &seen);
              const std::map<std::string, std::string> expected{
                  {"shared", "2"}, {"onlyfirst", "first"}, {"plugin", "6"}, {"twice", "4"}};
              EXPECT_EQ(seen, expected);
              return 0;
            }),
            0);
}

// Names keep at most 127 bytes: longer ones are cut, never overflowed.
TEST_F(ApiTest, LongNamesAreCut) {
  static std::string long_name;
  long_name = std::string(300, 'N');
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              const qvConstantEntry table[] = {{long_name.c_str(), nullptr, 9}, {nullptr, nullptr, 0}};
              vm_register_constants(s, table, 0);
              double num = 0;
              const char* str = nullptr;
              EXPECT_EQ(vm_find_constant(s, long_name.c_str(), &str, &num), 1);
              EXPECT_EQ(num, 9);
              const std::string cut(127, 'n');
              EXPECT_EQ(vm_find_constant(s, cut.c_str(), &str, &num), 1);
              EXPECT_EQ(vm_find_constant(s, cut.substr(1).c_str(), &str, &num), 0);
              return 0;
            }),
            0);
}

TEST_F(ApiTest, RegistryValues) {
  static int target;
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_registry_set_pointer(s, "clargs", &target);
              vm_registry_set_string(s, "script", "main.qvs");
              vm_registry_set_number(s, "beginline", 12);
              EXPECT_EQ(vm_registry_get_pointer(s, "clargs"), &target);
              EXPECT_EQ(vm_registry_get_pointer(s, "script"), nullptr);
              EXPECT_STREQ(vm_registry_get_string(s, "script"), "main.qvs");
              EXPECT_STREQ(vm_registry_get_string(s, "beginline"), "12");
              EXPECT_EQ(vm_registry_get_string(s, "clargs"), nullptr);
              EXPECT_EQ(vm_registry_get_number(s, "beginline"), 12);
              EXPECT_EQ(vm_registry_get_number(s, "script"), 0);
              EXPECT_EQ(vm_registry_get_number(s, "missing"), 0);
              EXPECT_EQ(vm_get_top(s), 0);

              // Lookups in a registry table: other types answer 1 but
              // set nothing.
              vm_push_string(s, "table");
              vm_new_table(s);
              vm_push_string(s, "flag");
              vm_push_boolean(s, 1);
              vm_raw_set(s, -3);
              vm_raw_set(s, VM_REGISTRY_INDEX);
              const char* str = "unset";
              double num = -1;
              EXPECT_EQ(vm_registry_lookup_named(s, "FLAG", "table", &str, &num), 1);
              EXPECT_STREQ(str, "unset");
              EXPECT_EQ(num, -1);
              EXPECT_EQ(vm_registry_lookup_named(s, "x", "script", &str, &num), 0) << "not a table";
              return 0;
            }),
            0);
}

TEST_F(ApiTest, NamedMetatablesAndMetamethods) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              EXPECT_EQ(vm_new_named_metatable(s, "qvBrush"), 1);
              vm_push_string(s, "__tostring");
              vm_push_c_function(s, [](qvVmState* c) -> int32_t {
                vm_push_string(c, "a brush");
                return 1;
              });
              vm_raw_set(s, 1);
              EXPECT_EQ(vm_new_named_metatable(s, "qvBrush"), 0);
              EXPECT_TRUE(vm_raw_equal(s, 1, 2)) << "the registered one";
              vm_pop(s, 1);

              void* block = vm_new_userdata(s, 16);  // 2
              vm_get_named_metatable(s, "qvBrush");
              vm_set_metatable(s, 2);
              EXPECT_EQ(vm_check_udata_type(s, 2, "qvBrush"), block);
              EXPECT_EQ(vm_check_udata_type(s, 2, "qvbrush"), nullptr);
              EXPECT_EQ(vm_check_udata_type(s, 1, "qvBrush"), nullptr) << "a table";
              vm_new_userdata(s, 16);  // 3, default metatable
              EXPECT_EQ(vm_check_udata_type(s, 3, "qvBrush"), nullptr);
              EXPECT_EQ(vm_get_meta_field(s, 3, "__tostring"), 0);

              EXPECT_EQ(vm_get_meta_field(s, 2, "__tostring"), 1);
              EXPECT_EQ(vm_type_of(s, -1), VM_TFUNCTION);
              vm_pop(s, 1);
              EXPECT_EQ(vm_get_meta_field(s, 2, "__other"), 0);
              EXPECT_EQ(vm_call_meta(s, -2, "__tostring"), 1);
              EXPECT_STREQ(vm_to_string(s, -1), "a brush");
              EXPECT_EQ(vm_call_meta(s, 3, "__tostring"), 0);
              EXPECT_EQ(vm_get_top(s), 4);
              return 0;
            }),
            0);
}

// Command tables go in under lower-cased names, with shared upvalues; the
// script finds them whatever case it was written in (the compiler
// lower-cases names).
TEST_F(ApiTest, CommandLibraries) {
  static const qvCommandEntry commands[] = {
      {"GetCounter",
       [](qvVmState* s) -> int32_t {
         vm_push_copy(s, vm_upvalue_index(1));
         vm_push_copy(s, vm_upvalue_index(2));
         return 2;
       }},
      {"NotYet", nullptr},
      {nullptr, nullptr},
  };
  static const qvCommandEntry empty[] = {{"Nothing", nullptr}, {nullptr, nullptr}};
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              // Into the globals (pushed below the upvalues).
              vm_push_copy(s, VM_GLOBALS_INDEX);
              vm_push_number(s, 5);
              vm_push_string(s, "up");
              EXPECT_EQ(vm_register_library(s, nullptr, commands, 2), 1);
              EXPECT_EQ(vm_get_top(s), 1) << "the upvalues were popped";
              vm_pop(s, 1);
              EXPECT_EQ(vm_register_library(s, nullptr, empty, 0), 0);

              // Into a named table, left on the stack.
              EXPECT_EQ(vm_register_library(s, "Mylib", commands, 0), 1);
              EXPECT_EQ(vm_type_of(s, -1), VM_TTABLE);
              vm_push_string(s, "getcounter");
              vm_raw_get(s, -2);
              EXPECT_EQ(vm_is_c_function(s, -1), 1);
              vm_push_string(s, "notyet");
              vm_raw_get(s, -3);
              EXPECT_EQ(vm_type_of(s, -1), VM_TNIL);
              vm_pop(s, 3);
              vm_get_global(s, "Mylib");
              EXPECT_EQ(vm_type_of(s, -1), VM_TTABLE) << "the library name as given";
              vm_get_global(s, "mylib");
              EXPECT_EQ(vm_type_of(s, -1), VM_TNIL);
              vm_pop(s, 2);

              // No table below the upvalues: misuse.
              vm_push_number(s, 1);
              vm_register_library(s, nullptr, commands, 0);
              return 0;
            }),
            ERR_STACK);
  ASSERT_EQ(run(".maxstack 2\nGETGLOBAL r0 k\"getcounter\"\nCALL r0 1 0\nRETURN r0 0\n"), 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(num(0), 5);
  EXPECT_EQ(str(1), "up");
  EXPECT_EQ(get_global("GetCounter").tag, VM_TNIL);
}

// ---- Names keyed when the program is built ---------------------------------

int32_t cmd_one(qvVmState* s) {
  vm_push_number(s, 1);
  return 1;
}
int32_t cmd_two(qvVmState* s) {
  vm_push_number(s, 2);
  return 1;
}

// Mixed case, a name past the 127 kept bytes, a name twice in different
// case (the later one wins), an entry without a function, and a name that
// the VM already holds as a string.
#define LONG_NAME_20 "LongLongLongLongLong"
#define LONG_NAME_140 LONG_NAME_20 LONG_NAME_20 LONG_NAME_20 LONG_NAME_20 LONG_NAME_20 LONG_NAME_20 LONG_NAME_20
constexpr qvCommandEntry kKeyedCommands[] = {
    {"OpenThing", cmd_one}, {LONG_NAME_140, cmd_one}, {"Twice", cmd_one},  {"TWICE", cmd_two},
    {"NotYet", nullptr},    {"__index", cmd_two},     {"a_b.C9", cmd_two}, {nullptr, nullptr},
};
constexpr qvConstantEntry kKeyedConstants[] = {
    {"CENTER", nullptr, -100000}, {"Greeting", "Hello", 5}, {"center", nullptr, 7},
    {LONG_NAME_140, nullptr, 9},  {"OpenThing", "x", 0},    {nullptr, nullptr, 0},
};

constexpr auto kCommandKeys = vm_name_keys([]() -> const auto& { return kKeyedCommands; });
constexpr auto kConstantKeys = vm_name_keys([]() -> const auto& { return kKeyedConstants; });
static_assert(kCommandKeys.keys().count == 7);
static_assert(kCommandKeys.text[0] == 'o' && kCommandKeys.text[4] == 't');
static_assert(kCommandKeys.at[2] - kCommandKeys.at[1] == 128, "127 bytes and a NUL");
static_assert(kConstantKeys.hash[0] == vm_string_hash("center", 6));

// A library's header declares its table without a bound before the table
// is defined; its keys are made all the same.
extern const qvConstantEntry kDeclaredFirst[];
constexpr qvConstantEntry kDeclaredFirst[] = {{"Alpha", nullptr, 1}, {"BETA", nullptr, 2}, {nullptr, nullptr, 0}};
constexpr auto kDeclaredFirstKeys = vm_name_keys([]() -> const auto& { return kDeclaredFirst; });
static_assert(kDeclaredFirstKeys.keys().count == 2 && kDeclaredFirstKeys.text[6] == 'b');

// Every entry of a table, key and value written out (functions as their
// C function's address).
std::map<std::string, std::string> table_contents(qvVmState* L, int idx) {
  std::map<std::string, std::string> out;
  vm_push_nil(L);
  while (vm_next(L, idx < 0 && idx > VM_REGISTRY_INDEX ? idx - 1 : idx)) {
    std::string value = std::to_string(vm_type_of(L, -1)) + ":";
    if (vm_is_c_function(L, -1))
      value += std::to_string(reinterpret_cast<uintptr_t>(vm_to_c_function(L, -1)));
    else
      value += vm_to_string(L, -1) != nullptr ? vm_to_string(L, -1) : "";
    out[vm_to_string(L, -2)] = value;
    vm_pop(L, 1);
  }
  return out;
}

// Every constant a lookup finds, written out as table_contents writes a
// table's entries.
std::map<std::string, std::string> constant_contents(qvVmState* L) {
  std::map<std::string, std::string> out;
  vm_for_each_constant(
      L,
      [](void* data, const char* name, const char* str, double num) {
        char text[VM_NUMBER_TEXT_SIZE];
        if (str == nullptr) vm_number_to_text(num, text);
        const std::string value =
            std::to_string(str != nullptr ? VM_TSTRING : VM_TNUMBER) + ":" + (str != nullptr ? str : text);
        (*static_cast<std::map<std::string, std::string>*>(data))[name] = value;
      },
      &out);
  return out;
}

struct qvRegistered {
  std::map<std::string, std::string> globals;
  std::map<std::string, std::string> constants;
};

// How the constants are entered: their table alone, the table with its
// keys, or the keys with the values made from the table at build time.
enum class qvConstantForm { kPlain, kKeyed, kBuilt };

// Registers both tables into a fresh VM, with or without their keys.
qvRegistered register_tables(qvConstantForm form) {
  qvVmState* L = vm_open();
  qvRegistered seen;
  qvRegistered* out = &seen;
  vm_push_string(L, "twice");  // interned before: registration must reuse it
  const std::map<std::string, std::string> before = table_contents(L, VM_GLOBALS_INDEX);
  void (*job)(qvVmState*, void*) = +[](qvVmState* s, void*) {
    vm_push_copy(s, VM_GLOBALS_INDEX);
    vm_register_library(s, nullptr, kKeyedCommands, 0);
    vm_register_constants(s, kKeyedConstants, 0);
  };
  if (form == qvConstantForm::kKeyed) {
    job = +[](qvVmState* s, void*) {
      vm_push_copy(s, VM_GLOBALS_INDEX);
      vm_register_library(s, nullptr, kKeyedCommands, 0, VM_NAME_KEYS(kKeyedCommands));
      vm_register_constants(s, kKeyedConstants, 0, VM_NAME_KEYS(kKeyedConstants));
    };
  } else if (form == qvConstantForm::kBuilt) {
    job = +[](qvVmState* s, void*) {
      vm_push_copy(s, VM_GLOBALS_INDEX);
      vm_register_library(s, nullptr, kKeyedCommands, 0, VM_NAME_KEYS(kKeyedCommands));
      vm_register_constants(s, VM_NAME_KEYS(kKeyedConstants), VM_CONSTANT_VALUES(kKeyedConstants));
    };
  }
  EXPECT_EQ(vm_run_protected(L, job, nullptr), 0);
  out->globals = table_contents(L, VM_GLOBALS_INDEX);
  for (const auto& [name, value] : before) out->globals.erase(name);
  out->constants = constant_contents(L);
  // A runtime-lowered lookup finds the keys made at build time.
  const char* str = nullptr;
  double num = 0;
  EXPECT_EQ(vm_find_constant(L, "Center", &str, &num), 1);
  EXPECT_EQ(num, 7);
  EXPECT_EQ(vm_new_cstring(L, "twice")->in_block, 0) << "the string made before was taken";
  vm_close(L);
  return seen;
}

// Keys made at build time give the registration the lowering at run time
// gives: the same names, values and overriding; so do the keys with the
// values made at build time, which hold no address.
TEST(NameKeys, RegistrationMatchesTheRunTimeLowering) {
  const qvRegistered keyed = register_tables(qvConstantForm::kKeyed);
  const qvRegistered built = register_tables(qvConstantForm::kBuilt);
  const qvRegistered plain = register_tables(qvConstantForm::kPlain);
  EXPECT_EQ(keyed.globals, plain.globals);
  EXPECT_EQ(keyed.constants, plain.constants);
  EXPECT_EQ(built.constants, plain.constants);
  EXPECT_EQ(plain.globals.size(), 5u);
  EXPECT_EQ(plain.globals.at("twice"), "6:" + std::to_string(reinterpret_cast<uintptr_t>(&cmd_two)));
  EXPECT_EQ(plain.constants.size(), 4u);
  EXPECT_EQ(plain.constants.at("greeting"), "4:Hello");
}

// The values made at build time give back every entry of their table as
// typed: the name in its case and whole (past the kept bytes of a key), a
// string's text, a number.
TEST(NameKeys, BuiltValuesGiveBackTheirTable) {
  const qvConstantValues* values = VM_CONSTANT_VALUES(kKeyedConstants);
  ASSERT_EQ(values->count, std::size(kKeyedConstants) - 1);
  for (uint32_t i = 0; i < values->count; i++) {
    const qvConstantEntry got = vm_constant_entry(values, i);
    EXPECT_STREQ(got.name, kKeyedConstants[i].name) << i;
    EXPECT_STREQ(got.str != nullptr ? got.str : "(none)",
                 kKeyedConstants[i].str != nullptr ? kKeyedConstants[i].str : "(none)")
        << i;
    EXPECT_EQ(got.num, kKeyedConstants[i].num) << i;
  }
  EXPECT_EQ(std::strlen(vm_constant_entry(values, 3).name), 140u);
}

// Names from the arena are fixed: a name whose entry is gone survives a
// collection, and the script's own strings of the same text are the same
// object. Closing the VM frees the block (the sanitizer build sees a leak
// or a double free).
TEST_F(ApiTest, KeyedNamesLiveAsLongAsTheVm) {
  ASSERT_EQ(in_command([](qvVmState* s) -> int32_t {
              vm_push_copy(s, VM_GLOBALS_INDEX);
              vm_register_library(s, nullptr, kKeyedCommands, 0, VM_NAME_KEYS(kKeyedCommands));
              vm_pop(s, 1);
              vm_push_string(s, "openthing");
              vm_push_nil(s);
              vm_set_table(s, VM_GLOBALS_INDEX);
              vm_collect(s);
              vm_collect(s);
              qvVmString* name = vm_new_cstring(s, "openthing");
              EXPECT_EQ(name->in_block, 1);
              EXPECT_EQ(name->mark & VM_MARK_FIXED, VM_MARK_FIXED);
              EXPECT_EQ(vm_new_cstring(s, "twice"), vm_new_string(s, "twice", 5));
              EXPECT_EQ(vm_new_cstring(s, "twice")->in_block, 1);
              return 0;
            }),
            0);
  ASSERT_EQ(run(".maxstack 2\nGETGLOBAL r0 k\"a_b.c9\"\nCALL r0 1 2\nRETURN r0 2\n"), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(num(0), 2);
}

}  // namespace
