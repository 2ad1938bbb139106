// Linking an applet into the player: program bytes, then "QVP!" with the
// plugin entries (when there are any), then the applet; the slot's offset
// word points at the first appended byte.
#include "link.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The unpatched slot as the player's data holds it: the text padded to 32
// bytes, the offset 0xDEADC0DE, the eight marker bytes.
std::vector<uint8_t> slot_pattern() {
    std::vector<uint8_t> p(32, 0);
    const char text[] = "Ostravel Entertainment";
    // The terminator is left out; the 22 characters are followed by ten zeros from the vector's
    // fill, so the offset word starts at byte 32.
    std::memcpy(p.data(), text, sizeof text - 1);
    for (uint8_t b : {0xDE, 0xAD, 0xC0, 0xDE, 0xC0, 0xDE, 0xCA, 0xFE, 0xC0, 0xCA, 0xC0, 0x1A}) p.push_back(b);
    return p;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bool plugin_container(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    // compressBound gives the worst-case length; compress2 then overwrites size with the length
    // really used, so z must be cut to it before it is appended.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> z(size);
    if (compress2(z.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    z.resize(size);
    // assign drops whatever out held, so out must not be the same vector as data, whose size is
    // still read below.
    out.assign({'P', 'L', 'P', 'K'});
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), z.begin(), z.end());
    return true;
}

}  // namespace

std::vector<uint8_t> qvasm_link(const qvLinkJob& job, std::string* error) {
    const std::vector<uint8_t> pattern = slot_pattern();
    auto first = std::search(job.program.begin(), job.program.end(), pattern.begin(), pattern.end());
    if (first == job.program.end()) {
        *error = "the program has no unpatched linked-applet slot";
        return {};
    }
    // Starting one byte after the first match finds even an overlapping second copy; with two, the
    // slot to patch would be ambiguous.
    if (std::search(first + 1, job.program.end(), pattern.begin(), pattern.end()) != job.program.end()) {
        *error = "the program holds the linked-applet slot twice";
        return {};
    }
    const uint64_t offset = job.program.size();
    // The bound keeps the offset within 32 bits and below the unpatched marker value, so a patched
    // slot no longer matches the pattern.
    if (offset == 0 || offset >= 0xDEADC0DEu) {
        *error = "the program is too large to take an applet";
        return {};
    }
    std::vector<uint8_t> out(job.program);
    const size_t at = static_cast<size_t>(first - job.program.begin()) + 32;
    // Most significant byte first: a program of 0x12345 bytes gives 00 01 23 45.
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
    if (!job.plugins.empty()) {
        out.insert(out.end(), {'Q', 'V', 'P', '!'});
        put_be32(out, job.compress ? 1 : 0);
        for (const qvLinkPlugin& plugin : job.plugins) {
            std::vector<uint8_t> data = plugin.data;
            if (job.compress && !plugin_container(plugin.data, data)) {
                *error = "cannot compress plugin " + plugin.name;
                return {};
            }
            out.insert(out.end(), plugin.name.begin(), plugin.name.end());
            out.push_back(0);
            // This counts the bytes as stored; for a compressed entry that includes the
            // container's eight header bytes.
            put_be32(out, static_cast<uint32_t>(data.size()));
            out.insert(out.end(), data.begin(), data.end());
        }
        // A lone zero where the next name would start closes the list, so an entry's name must not
        // be empty.
        out.push_back(0);
    }
    out.insert(out.end(), job.applet.begin(), job.applet.end());
    return out;
}
