// qvasm: assembles a bytecode text file into a chunk (or, when the text has
// an .applet header block, into an applet), or prints a chunk as text.
//   qvasm FILE.qvs -o FILE.qvb
//   qvasm APP.qvs -o APP.qva
//   qvasm --disasm FILE.qvb [-o FILE.qvs]
//   qvasm --link PROGRAM [--plugin NAME=FILE]... [--compress-plugins] APP.qva -o OUT
#include "link.h"
#include "asm/qvapplet.h"
#include "asm/qvasm.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int qvasm_usage() {
    std::fprintf(stderr,
                 "usage: qvasm FILE.qvs -o FILE.qvb\n       qvasm APP.qvs -o APP.qva   (text with .applet)\n"
                 "       qvasm --disasm FILE.qvb [-o FILE.qvs]\n"
                 "       qvasm --link PROGRAM [--plugin NAME=FILE]... [--compress-plugins] APP.qva -o OUT\n");
    return 2;
}

int qvasm_read_file(const char* path, std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "qvasm: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "qvasm: cannot read %s\n", path);
        return 1;
    }
    return 0;
}

// A failed write (full disk) must not leave a half file that looks valid;
// only a regular file is removed, never a device or pipe named as output.
int qvasm_write_file(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "qvasm: cannot create %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "qvasm: cannot write %s\n", path);
        if (regular) std::remove(path);
        return 1;
    }
    return 0;
}

// The linked program: the player with its slot patched, the plugin pack
// and the applet; executable like the player.
int qvasm_link_main(int argc, char** argv) {
    qvLinkJob job;
    const char* program = nullptr;
    const char* applet = nullptr;
    const char* output = nullptr;
    for (int i = 2; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--plugin" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const size_t eq = spec.find('=');
            if (eq == std::string::npos || eq == 0) return qvasm_usage();
            qvLinkPlugin plugin;
            plugin.name = spec.substr(0, eq);
            if (qvasm_read_file(spec.c_str() + eq + 1, plugin.data)) return 1;
            job.plugins.push_back(std::move(plugin));
        } else if (arg == "--compress-plugins") {
            job.compress = true;
        } else if (!program && !arg.empty() && arg[0] != '-') {
            program = argv[i];
        } else if (!applet && !arg.empty() && arg[0] != '-') {
            applet = argv[i];
        } else {
            return qvasm_usage();
        }
    }
    if (!program || !applet || !output) return qvasm_usage();
    if (qvasm_read_file(program, job.program) || qvasm_read_file(applet, job.applet)) return 1;
    std::string error;
    std::vector<uint8_t> linked = qvasm_link(job, &error);
    if (linked.empty()) {
        std::fprintf(stderr, "qvasm: %s: %s\n", program, error.c_str());
        return 1;
    }
    if (qvasm_write_file(output, linked.data(), linked.size())) return 1;
    if (chmod(output, 0755) != 0) {
        std::fprintf(stderr, "qvasm: cannot make %s executable: %s\n", output, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--link") == 0) return qvasm_link_main(argc, argv);
    bool disasm = false;
    const char* input = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--disasm") {
            disasm = true;
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!input && (arg.empty() || arg[0] != '-')) {
            input = argv[i];
        } else {
            return qvasm_usage();
        }
    }
    if (!input || (!disasm && !output)) return qvasm_usage();

    std::vector<uint8_t> data;
    if (qvasm_read_file(input, data)) return 1;
    std::string error;
    if (disasm) {
        std::string text;
        const int rc = qvasm_disassemble(data, text, &error);
        if (output ? qvasm_write_file(output, text.data(), text.size())
                   : std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            return 1;
        if (rc != 0) {
            std::fprintf(stderr, "qvasm: %s: %s\n", input, error.c_str());
            return 1;
        }
        return 0;
    }
    // A text with an .applet block becomes an applet; any other the chunk
    // alone, byte for byte as before.
    std::vector<uint8_t> bytes;
    bool is_applet = false;
    if (qvasm_assemble_applet(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), bytes,
                              &is_applet, &error)) {
        std::fprintf(stderr, "qvasm: %s: %s\n", input, error.c_str());
        return 1;
    }
    return qvasm_write_file(output, bytes.data(), bytes.size());
}
