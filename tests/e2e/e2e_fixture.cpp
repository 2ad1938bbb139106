#include "e2e_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

void read_into(int fd, std::string& out) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
}

}  // namespace

qvRunResult e2e_run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& path) {
    qvRunResult result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No display: nothing in these runs may need one.
        unsetenv("DISPLAY");
        if (!path.empty()) {
            setenv("PATH", path.c_str(), 1);
            execvp(program.c_str(), argv.data());
        } else {
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, 30000) <= 0) break;
        for (pollfd& f : fds) {
            if (f.fd < 0 || f.revents == 0) continue;
            std::string& target = f.fd == out_pipe[0] ? result.out : result.err;
            size_t before = target.size();
            read_into(f.fd, target);
            if (target.size() == before) {
                close(f.fd);
                f.fd = -1;
                open_count--;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void qvE2ETest::SetUp() {
    char pattern[] = "/tmp/qv-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
}

void qvE2ETest::TearDown() { std::filesystem::remove_all(dir_); }

std::string qvE2ETest::write_file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string qvE2ETest::assemble(const std::string& name, const std::string& source) {
    std::string src = write_file(name + ".qvs", source);
    std::string out = dir_ + "/" + name + ".qva";
    qvRunResult r = e2e_run(QV_QVASM, {src, "-o", out}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

qvRunResult qvE2ETest::run(const std::vector<std::string>& args) { return e2e_run(QV_PLAYER, args, dir_); }

std::vector<std::string> qvE2ETest::list_dir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

std::string qvE2ETest::make_dir(const std::string& name) {
    std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

std::string e2e_applet(const std::string& body, const std::string& directives) {
    return ".applet" + directives +
           "\n"
           ".section 27 0 0 0 1  0 0 0 1  0 0 0 100  0 0 0 0  \"main\" 0 \"main\" 0\n"
           ".source \"main\"\n" +
           body + "\nRETURN r0 1\n";
}
