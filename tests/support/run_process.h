// Running another program from a test: the real player, the assembler, or a
// reference interpreter (python3, lua5.1). The program gets an argument
// vector (no shell), optional standard input, working directory and PATH;
// its standard output and error output are collected while it runs, so
// neither pipe can fill up and stall it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct qvProcessResult {
    int status = -1; // exit status; 127 when it could not start; -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct qvProcessOptions {
    std::string input;        // standard input (empty: /dev/null)
    std::string cwd;          // working directory (empty: the test's)
    std::string path;         // PATH for the lookup and the program (empty: inherited)
    bool no_display = false;  // drop DISPLAY from the environment
    bool merge_err = false;   // error output goes into `out`
    int timeout_ms = 120000;  // the program is killed after this long
    int signal = 0;           // sent once, as soon as the file `signal_when` exists
    std::string signal_when;
};

inline qvProcessOptions qv_input(std::string text)
{
    qvProcessOptions o;
    o.input = std::move(text);
    return o;
}

// args[0] is the program: a path, or a name looked up through PATH.
qvProcessResult qv_run_process(const std::vector<std::string>& args, const qvProcessOptions& options = {});

// The standard output of a reference run; *status gets the exit status.
std::string qv_run_output(const std::vector<std::string>& args, int* status);

// True when the program can be found on PATH.
bool qv_have_program(const char* name);

// A temporary file holding the given text; removed with the object.
struct qvTempFile {
    std::string path;
    explicit qvTempFile(const std::string& text);
    ~qvTempFile();
    qvTempFile(const qvTempFile&) = delete;
    qvTempFile& operator=(const qvTempFile&) = delete;
};
