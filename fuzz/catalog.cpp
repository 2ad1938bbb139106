// libFuzzer target for the message catalog reader: any bytes are decoded as
// an IFF or text catalog or refused, and every lookup of a decoded catalog
// stays inside its data, in both text modes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/errors/catalog.h"
#include "runtime/text/charset.h"

static volatile size_t sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvCatalog* catalog = rt_catalog_from_memory(data, size);
    if (catalog == nullptr)
        return 0;
    const char* fallback = "fallback";
    for (int mode = 0; mode < 2; mode++) {
        rt_set_text_mode(mode == 0 ? RT_ENCODING_UTF8 : RT_ENCODING_LATIN1);
        for (int id = -1; id < 64; id++) {
            const char* text = rt_catalog_get(catalog, id, fallback);
            if (text == nullptr)
                __builtin_trap();
            sink = sink + std::strlen(text);  // reads the whole text (ASan checks it)
        }
    }
    rt_set_text_mode(RT_ENCODING_UTF8);
    rt_catalog_close(catalog);
    return 0;
}
