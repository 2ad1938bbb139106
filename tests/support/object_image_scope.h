// An image slot a case gives an object type of its own making, whose
// objects live in no list: the slot is handed a header that names the
// reference asked for (its id and handle) and answers by it. The type
// answers no image again when the scope ends.
//
//     qvObjectImageScope brushes(3, fake_brush, ERR_FINDBRUSH);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/registry/registry.h"

class qvObjectImageScope {
 public:
  qvObjectImageScope(int32_t type, qvObjectImageFn image, int32_t not_found) : type_(type) {
    EXPECT_EQ(rt_register_object_image(type, image, not_found, named), 0);
  }
  ~qvObjectImageScope() { rt_register_object_image(type_, nullptr, 0); }
  qvObjectImageScope(const qvObjectImageScope &) = delete;
  qvObjectImageScope &operator=(const qvObjectImageScope &) = delete;

 private:
  static qvObjectHeader *named(int32_t type, qvObjectRef ref) {
    static qvObjectHeader header;
    header = qvObjectHeader{};
    header.type = type;
    header.id = ref.id;
    header.handle = ref.handle;
    return &header;
  }
  int32_t type_;
};
