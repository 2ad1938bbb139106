// libFuzzer target for the decoder of dropped "text/uri-list" data, which
// comes from another X client: any bytes decode to a name list or nothing,
// in both text modes, without reading or writing outside the buffers.
#include <cstddef>
#include <cstdint>

#include "platform/os/os_thread.h"
#include "platform/x11/x11_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool latin1 : {false, true}) {
        char* names = x11_decode_uri_list(reinterpret_cast<const char*>(data), size, latin1);
        os_free(names);
    }
    return 0;
}
