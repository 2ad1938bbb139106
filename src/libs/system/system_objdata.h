// Object identity and object user data of the system library: which
// objects of a type exist, the type of a handle, and named script values
// attached to any registered object (or to a layer of the current
// background picture).
#pragma once

#include <cstdint>

struct qvVmState;
struct qvObjectData;

inline constexpr int32_t SYS_LAYER_TYPE = 22;

// Finds the user-data list of the layer named by the argument at `idx` (a
// position or a layer name of the current background picture): 0 with
// *out set, or the error (ERR_NOLAYERS while layers are off, ERR_FINDLAYER,
// ERR_LAYERRANGE). The display library installs it; the default (and NULL)
// answers ERR_NOLAYERS, as no display has layers without that library.
using qvSysLayerDataFn = int32_t (*)(qvVmState* L, int idx, qvObjectData*** out);
void sys_set_layer_data_lookup(qvSysLayerDataFn fn);
qvSysLayerDataFn sys_layer_data_lookup();

// The user-data list of (type, reference) at the two arguments from
// `type_idx`: 0 with *out set, or the lookup's error.
int32_t sys_find_data_list(qvVmState* L, int type_idx, qvObjectData*** out);
