// The two forms of the MD5 block transform: the unrolled one that digests
// use and the standard's loop that it must match bit for bit.
#pragma once

#include <cstdint>

void xfer_md5_transform(uint32_t state[4], const uint8_t block[64]);
void xfer_md5_transform_plain(uint32_t state[4], const uint8_t block[64]);
