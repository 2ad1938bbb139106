// An applet appended to the program itself: the slot in the program's data
// that holds where the appended data begins, and the plugin pack that may
// lie in front of the applet there.
//
// Main thread only (start-up and shutdown).
#pragma once

#include <cstddef>
#include <cstdint>

// The slot: 32 bytes of NUL-padded text ("Ostravel Entertainment"), the big-endian offset of the
// appended data (RT_LINKED_NONE when there is none), then 8 marker bytes.
// The linking tool finds it by the text, the unpatched offset and the
// markers, and patches the offset in the file.
constexpr size_t RT_LINKED_SLOT_SIZE = 44;
constexpr size_t RT_LINKED_OFFSET_POS = 32;
constexpr uint32_t RT_LINKED_NONE = 0xDEADC0DEu;

// Reads the program's own slot into the run options (linked_offset and
// linked). Returns the offset found (0 = none).
int64_t rt_read_linked_slot(void);
// The offset that a slot's 44 bytes hold, 0 for none. For tests.
int64_t rt_linked_offset_of(const uint8_t *slot);

// Extracts the plugin pack at `offset` of the program file, when there is
// one, into a private temporary directory, and moves the run's
// linked-applet offset behind the pack. 0, or 1000, 1005, 1009, 1045,
// 1052, 1306-1310 (the file or entry name recorded as error name).
int32_t rt_extract_plugin_pack(const char *program_path, int64_t offset);

// The directory the pack went into ("" when none was made).
const char *rt_plugin_temp_dir(void);
// Deletes the directory's files and the directory itself, and forgets it.
void rt_remove_plugin_temp_dir(void);
