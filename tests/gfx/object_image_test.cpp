// The object registry's image slot: a type answers the image of one of its
// objects, either its own planes or planes made for the asking, and a
// missing object or a type without slot give the registry's errors.
#include "gfx/image/object_image.h"

#include <gtest/gtest.h>

#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"

namespace {

constexpr int32_t kTestType = 60;  // no built-in type uses it
constexpr int32_t kNotFound = ERR_FINDBRUSH;

// A test object kind: frame 0 is its own image, other frames are made on
// demand at frame x 2 pixels wide.
struct TestObject {
  qvObjectHeader header;
  qvImage image;
};

TestObject *g_first = nullptr;

int32_t image_of(qvObjectHeader *object, int32_t, int32_t frame, qvShownImage *shown) {
  auto *test = reinterpret_cast<TestObject *>(object);
  qvImage *out = &shown->image;
  if (frame == 0) {
    *out = test->image;
    return 0;
  }
  if (frame < 0) return ERR_WRONGUSAGE;
  out->rgb = bmp_alloc_rgb(frame * 2, 1, 0, nullptr);
  if (out->rgb == nullptr) return ERR_BITMAP;
  out->width = frame * 2;
  out->height = 1;
  out->depth = 24;
  shown->made = true;
  return 0;
}

class ObjectImages : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_registries();
    ASSERT_EQ(rt_register_object_list(&g_first), 0);
    ASSERT_EQ(rt_register_object_image(kTestType, image_of, kNotFound), 0);
    object_.header = qvObjectHeader{};
    rt_list_init(&object_.header, kTestType, 7, false);
    object_.image.rgb = bmp_alloc_rgb(3, 2, 0, nullptr);
    object_.image.width = 3;
    object_.image.height = 2;
    rt_list_append(reinterpret_cast<qvObjectHeader **>(&g_first), &object_.header);
  }
  void TearDown() override {
    g_first = nullptr;
    img_free(&object_.image);
    rt_reset_registries();
  }
  TestObject object_{};
};

TEST_F(ObjectImages, TheOwnImageIsLentAndAMadeOneFreedWithTheRecord) {
  qvObjectImage own;
  ASSERT_EQ(own.load(kTestType, qvObjectRef{7, nullptr}, 0), 0);
  EXPECT_FALSE(own.made);
  EXPECT_EQ(own.image.rgb, object_.image.rgb);
  EXPECT_EQ(own.image.width, 3);
  {
    qvObjectImage made;
    ASSERT_EQ(made.load(kTestType, qvObjectRef{7, nullptr}, 4), 0);
    EXPECT_TRUE(made.made);
    EXPECT_EQ(made.image.width, 8);
    // Loading again frees the first planes (ASan reports a leak otherwise).
    ASSERT_EQ(made.load(kTestType, qvObjectRef{7, nullptr}, 1), 0);
    EXPECT_EQ(made.image.width, 2);
  }
  own.release();
  EXPECT_NE(object_.image.rgb, nullptr);  // lent planes stay the object's
}

TEST_F(ObjectImages, MissingObjectsAndTypesGiveTheRegistrysErrors) {
  struct Case {
    const char *what;
    int32_t type;
    qvObjectRef ref;
    int32_t frame;
    int32_t error;
  };
  int handle_target = 0;
  const Case cases[] = {
      {"an id nobody has", kTestType, {8, nullptr}, 0, kNotFound},
      {"a handle that matches nothing", kTestType, {0, &handle_target}, 0, ERR_FINDARRAY},
      {"a type without slot", 59, {7, nullptr}, 0, ERR_WRONGUSAGE},
      {"a plugin type", RT_FIRST_PLUGIN_TYPE, {7, nullptr}, 0, ERR_WRONGUSAGE},
      {"the slot's own error", kTestType, {7, nullptr}, -1, ERR_WRONGUSAGE},
  };
  for (const Case &c : cases) {
    qvObjectImage image;
    EXPECT_EQ(image.load(c.type, c.ref, c.frame), c.error) << c.what;
    EXPECT_TRUE(img_is_empty(image.image)) << c.what;
  }
  EXPECT_EQ(rt_register_object_image(RT_FIRST_PLUGIN_TYPE, image_of, kNotFound), ERR_WRONGUSAGE);
  EXPECT_EQ(rt_register_object_image(0, image_of, kNotFound), ERR_WRONGUSAGE);
  EXPECT_TRUE(rt_object_has_image(kTestType));
  rt_reset_registries();
  EXPECT_FALSE(rt_object_has_image(kTestType));
}

// A type registered with its own list is looked up there alone: an object
// of its type and id in another list is not its.
TEST_F(ObjectImages, ATypeWithItsOwnListIsFoundThereAlone) {
  TestObject *own_first = nullptr;
  ASSERT_EQ(rt_register_object_list(&own_first), 0);
  ASSERT_EQ(rt_register_object_image(kTestType, image_of, kNotFound, &own_first), 0);
  qvObjectImage image;
  EXPECT_EQ(image.load(kTestType, qvObjectRef{7, nullptr}, 0), kNotFound);  // only g_first holds 7
  TestObject own{};
  rt_list_init(&own.header, kTestType, 7, false);
  own.image.rgb = bmp_alloc_rgb(5, 1, 0, nullptr);
  own.image.width = 5;
  own.image.height = 1;
  rt_list_append(reinterpret_cast<qvObjectHeader **>(&own_first), &own.header);
  ASSERT_EQ(image.load(kTestType, qvObjectRef{7, nullptr}, 0), 0);
  EXPECT_EQ(image.image.rgb, own.image.rgb);
  image.release();
  img_free(&own.image);
}

}  // namespace
