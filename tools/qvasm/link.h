// qvasm --link: a stand-alone program made of the player, an optional
// plugin pack and an applet. The player's linked-applet slot is patched to
// the offset where the appended data begins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct qvLinkPlugin {
    std::string name;  // the entry's name; the file becomes "<name>.qvp"
    std::vector<uint8_t> data;
};

struct qvLinkJob {
    std::vector<uint8_t> program;
    std::vector<qvLinkPlugin> plugins;  // no pack when empty
    bool compress = false;              // entries as "PLPK" containers
    std::vector<uint8_t> applet;
};

// The linked file's bytes, or an empty vector with the reason in *error
// (the slot is missing or found twice, the program is too large).
std::vector<uint8_t> qvasm_link(const qvLinkJob& job, std::string* error);
