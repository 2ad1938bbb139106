// Runs a reference program (python3, lua5.1) with an argument vector, feeds
// it `input` on standard input and collects its standard output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// False when the program could not run or did not end with status 0. The
// program must read all its input before it writes much output.
inline bool run_reference(const std::vector<std::string>& args, const std::string& input, std::string* out)
{
    int in[2], res[2];
    if (pipe(in) != 0)
        return false;
    if (pipe(res) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(res[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(res[0]);
        close(res[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(res[1]);
    if (pid < 0) {
        close(in[1]);
        close(res[0]);
        return false;
    }
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(in[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(in[1]);
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(res[0], buf, sizeof buf);
        if (n > 0)
            out->append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(res[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return done == input.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string to_hex(const std::string& s)
{
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}
