// Object identity and object user data of the system library: which
// objects of a type exist, the type of a handle, and named script values
// attached to any registered object (or to a layer of the current
// background picture).
#pragma once

#include <cstdint>

struct qvVmState;
struct qvObjectData;

inline constexpr int32_t SYS_LAYER_TYPE = 22;

// The user-data list of (type, reference) at the two arguments from
// `type_idx`: 0 with *out set, or the lookup's error. A layer's list comes
// from the layer_data slot of the libraries' services table.
int32_t sys_find_data_list(qvVmState* L, int type_idx, qvObjectData*** out);
