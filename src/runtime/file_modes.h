// The access modes a script opens a file with (OpenFile's mode argument and
// the MODE_ constants); the preload opens declared files for reading with
// the same number.
#pragma once

#include <cstdint>

constexpr int32_t RT_FILE_MODE_READWRITE = 1004;
constexpr int32_t RT_FILE_MODE_READ = 1005;
constexpr int32_t RT_FILE_MODE_WRITE = 1006;
