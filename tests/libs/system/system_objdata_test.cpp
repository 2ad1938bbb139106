// Object identity and object data: lookups through the object registry,
// case-insensitive keys, copies with and without overwriting, layers.
#include "system_fixture.h"

#include "library_services_scope.h"

namespace {

// Runs the object commands against two brush records that the fixture links and registers itself.
// The tests call commands by name through cc, reach a record by id or by handle, and then check
// the returned values and sometimes the data chain hanging from the record. Timers started by a
// command and a layer callback installed for one test show the same commands working on other
// object types. Data set on the brushes belongs to the fixture, which has to free it before the
// base class tears down.
constexpr int BRUSH = 3;
constexpr int TIMER = 53;
constexpr int LAYER = 22;

class ObjectDataTest : public SystemLibTest {
 protected:
  qvObjectHeader brushes[2] = {};
  qvObjectHeader* brush_list = nullptr;

  void SetUp() override {
    SystemLibTest::SetUp();
    // Two records of a library's list: brush 1 and one made with Nil.
    brushes[0].type = BRUSH;
    brushes[0].id = 1;
    brushes[1].type = BRUSH;
    // The record's own address serves as its handle, which makes it unique, while its id stays 0
    // from the initialiser. Tests pass the same address to reach this brush.
    brushes[1].handle = &brushes[1];
    brushes[0].next = &brushes[1];
    brush_list = &brushes[0];
    // Registration takes the address of the head pointer, so brush_list is a member that lives as
    // long as the test and not a local of SetUp.
    ASSERT_EQ(rt_register_object_list(&brush_list), 0);
  }
  void TearDown() override {
    // Freeing needs L(), so it has to come before the base tear-down.
    for (qvObjectHeader& b : brushes) rt_free_object_data(L(), &b.data);
    SystemLibTest::TearDown();
  }
};

TEST_F(ObjectDataTest, KeysCompareWithoutCaseAndValuesAreReplaced) {
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, 1, "Colour", "red").code, 0);
  EXPECT_EQ(cc->call("GetObjectData", BRUSH, 1, "colour").str(0), "red");
  EXPECT_TRUE(cc->call("HaveObjectData", BRUSH, 1, "COLOUR")[0].boolean_value());
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, 1, "COLOUR", "blue").code, 0);
  EXPECT_EQ(cc->call("GetObjectData", BRUSH, 1, "Colour").str(0), "blue");
  ASSERT_NE(brushes[0].data, nullptr);
  EXPECT_EQ(brushes[0].data->next, nullptr);  // still one entry

  qvCallResult missing = cc->call("GetObjectData", BRUSH, 1, "size");
  EXPECT_EQ(missing.code, ERR_FINDOBJECTDATA);
  // The key that was not found stays behind in the error arguments, ready for the message text.
  EXPECT_STREQ(rt_error_args().name, "size");
  // An empty key is refused before the object is looked up: brush 9 does not exist, yet "" gives
  // ERR_WRONGUSAGE and only "k" gets as far as ERR_FINDARRAY. HaveObjectData works in the opposite
  // order.
  EXPECT_EQ(cc->call("SetObjectData", BRUSH, 1, "", 1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("SetObjectData", BRUSH, 9, "", 1).code, ERR_WRONGUSAGE);  // before the lookup
  EXPECT_EQ(cc->call("SetObjectData", BRUSH, 9, "k", 1).code, ERR_FINDARRAY);
  EXPECT_EQ(cc->call("HaveObjectData", BRUSH, 9, "").code, ERR_FINDARRAY);  // lookup first
  EXPECT_EQ(cc->call("SetObjectData", BRUSH, 1, "k").code, ERR_MISSINGPARAMTR);

  ASSERT_EQ(cc->call("ClearObjectData", BRUSH, 1, "colour").code, 0);
  EXPECT_FALSE(cc->call("HaveObjectData", BRUSH, 1, "colour")[0].boolean_value());
  EXPECT_EQ(cc->call("ClearObjectData", BRUSH, 1, "colour").code, ERR_FINDOBJECTDATA);
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, 1, "a", 1).code, 0);
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, 1, "b", 2).code, 0);
  // Without a key the whole chain goes. Two entries are set first, so removing just the head would
  // leave data non-null.
  ASSERT_EQ(cc->call("ClearObjectData", BRUSH, 1).code, 0);
  EXPECT_EQ(brushes[0].data, nullptr);
}

TEST_F(ObjectDataTest, CopyRespectsTheOverwriteFlag) {
  void* handle = &brushes[1];
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, 1, "shared", "source").code, 0);
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, 1, "only", "new").code, 0);
  // The target spells the key differently from the source, so the copy must find the clash without
  // regard to case.
  ASSERT_EQ(cc->call("SetObjectData", BRUSH, handle, "SHARED", "target").code, 0);

  // With false, "shared" keeps its "target" value, but "only", which the target lacks, is still
  // added. Leaving the flag out, as further down, means overwrite.
  ASSERT_EQ(cc->call("CopyObjectData", BRUSH, 1, BRUSH, handle, false).code, 0);
  EXPECT_EQ(cc->call("GetObjectData", BRUSH, handle, "shared").str(0), "target");
  EXPECT_EQ(cc->call("GetObjectData", BRUSH, handle, "only").str(0), "new");

  ASSERT_EQ(cc->call("CopyObjectData", BRUSH, 1, BRUSH, handle).code, 0);
  EXPECT_EQ(cc->call("GetObjectData", BRUSH, handle, "shared").str(0), "source");
  // Own references: clearing the source leaves the target's values.
  ASSERT_EQ(cc->call("ClearObjectData", BRUSH, 1).code, 0);
  EXPECT_EQ(cc->call("GetObjectData", BRUSH, handle, "only").str(0), "new");

  // Data on timers too, and across types.
  ASSERT_EQ(cc->call("StartTimer", 4).code, 0);
  ASSERT_EQ(cc->call("CopyObjectData", BRUSH, handle, TIMER, 4).code, 0);
  EXPECT_EQ(cc->call("GetObjectData", TIMER, 4, "Only").str(0), "new");
  // Timer 4 exists and brush 5 does not, so the error can only come from looking up the source.
  EXPECT_EQ(cc->call("CopyObjectData", BRUSH, 5, TIMER, 4).code, ERR_FINDARRAY);
}

TEST_F(ObjectDataTest, IdentityQueries) {
  qvCallResult all = cc->call("GetObjects", BRUSH);
  ASSERT_EQ(all.code, 0);
  EXPECT_EQ(all.num(1), 2);
  // Each element is whatever identifies the object to a script: the number 1 for the first brush,
  // the pointer for the one without an id.
  EXPECT_EQ(all[0].tab()[0].num(), 1);
  EXPECT_EQ(all[0].tab()[1].pointer(), &brushes[1]);
  qvCallResult none = cc->call("GetObjects", 8);
  EXPECT_EQ(none.num(1), 0);
  EXPECT_EQ(none[0].tab().size(), 0u);

  void* handle = &brushes[1];
  EXPECT_TRUE(cc->call("HaveObject", BRUSH, 1)[0].boolean_value());
  EXPECT_TRUE(cc->call("HaveObject", BRUSH, handle)[0].boolean_value());
  EXPECT_FALSE(cc->call("HaveObject", BRUSH, 2)[0].boolean_value());
  EXPECT_FALSE(cc->call("HaveObject", TIMER, 1)[0].boolean_value());
  EXPECT_EQ(cc->call("GetObjectType", handle).num(0), BRUSH);
  int stranger = 0;
  // An unknown pointer is an answer, -1, and no error. A plain number is refused, because ids are
  // unique only within a type.
  EXPECT_EQ(cc->call("GetObjectType", &stranger).num(0), -1);
  EXPECT_EQ(cc->call("GetObjectType", 3).code, ERR_UDEXPECTED);

  // Timers are objects of type 53 for these commands.
  qvCallResult timer = cc->call("StartTimer", nil);
  EXPECT_EQ(cc->call("GetObjectType", timer[0]).num(0), TIMER);
}

TEST_F(ObjectDataTest, LayersNeedLayersSwitchedOn) {
  EXPECT_EQ(cc->call("SetObjectData", LAYER, 1, "k", 1).code, ERR_NOLAYERS);
  // The callback captures nothing and can still reach this variable because it is static. It would
  // also survive a repeated run, hence the separate reset to null.
  static qvObjectData* layer_data;
  layer_data = nullptr;
  qvLibraryServicesScope scope;
  // The callback reads the layer number from the stack and hands back the address of the list
  // head, so that the command can insert a first entry into an empty list.
  scope.services.layer_data = [](qvVmState* L, int idx, qvObjectData*** out) -> int32_t {
    if (vm_to_number(L, idx) != 1) return ERR_LAYERRANGE;
    *out = &layer_data;
    return 0;
  };
  scope.install();
  EXPECT_EQ(cc->call("SetObjectData", LAYER, 1, "k", 1).code, 0);
  EXPECT_EQ(cc->call("GetObjectData", LAYER, 1, "K").num(0), 1);
  EXPECT_EQ(cc->call("GetObjectData", LAYER, 2, "K").code, ERR_LAYERRANGE);
  // This list hangs from no brush, so TearDown would not free it.
  rt_free_object_data(L(), &layer_data);
}

}  // namespace
