// Running the reference interpreters (python3, lua5.1) for the differential
// tests: a program on an argument vector (no shell), its standard output
// captured, and temporary files from mkstemp that remove themselves.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

// A temporary file holding the given text; removed with the object.
struct qvTempFile {
    std::string path;

    explicit qvTempFile(const std::string& text)
    {
        char name[] = "/tmp/qv_math_test.XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            return;
        path = name;
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~qvTempFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    qvTempFile(const qvTempFile&) = delete;
    qvTempFile& operator=(const qvTempFile&) = delete;
};

// True when the program can be found on PATH.
inline bool qv_have_program(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs the program and returns its standard output; *status gets the exit
// status (127 when it could not be started, -1 for abnormal ends).
// posix_spawnp, because forking a sanitizer-sized test process for every
// reference call is slow.
inline std::string qv_run_program(const std::vector<std::string>& args, int* status)
{
    *status = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        *status = 127;
        return {};
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}
