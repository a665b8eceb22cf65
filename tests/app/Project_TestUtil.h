// The example project copied into a fresh temporary directory, for the tests that run the
// program itself: the program may write into the copy as it likes; the test removes the
// directory afterwards. Also what those tests wait on and check: the end of a process (on its
// pidfd), text appearing in a directory's files (on inotify), and a result file that is complete.
#pragma once

#include "core/rt/SimCore.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// In a forked child before it execs the program: the signals a test sends it or makes it meet
// (interrupt, terminate, hang-up, a closed pipe, the limits of CPU time and file size) get their
// default disposition and none stays blocked. A test binary started as a background job of a
// script inherits SIGINT ignored (by nohup SIGHUP) and would hand that on to the program, which
// keeps a disposition its parent chose: the test would then test its environment.
inline void childDefaultSignals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGXFSZ}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A new directory /tmp/<prefix>-XXXXXX with the example project copied into it as "Project";
// the directory, empty when it could not be made. Under the sanitizers the program runs about
// ChildCpuFactor times slower: the start of a car with multibody axles (their map solves) then
// takes minutes on a loaded machine, beyond the 240 s after which the program cancels a start,
// so the copy's bound is that many times the default.
inline std::filesystem::path copyExampleProject(const std::string &prefix)
{
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    const std::filesystem::path dir = tmpl;
    std::filesystem::copy(std::filesystem::path(VTX_SOURCE_DIR) / "examples" / "Project",
                          dir / "Project", std::filesystem::copy_options::recursive);
#ifdef VTX_BUILT_PLUGINS
    // The FMUs the build imports into its installation's Plugins (the example FMUs AeroDrag,
    // EngineLoad200 and BrakeLinear), found in the copy's own Plugins: the tests give the
    // program an installation of their own.
    if (std::filesystem::is_directory(VTX_BUILT_PLUGINS))
        std::filesystem::copy(VTX_BUILT_PLUGINS, dir / "Project" / "Plugins",
                              std::filesystem::copy_options::recursive);
#endif
#ifdef CAN_DRIVERS_DIR
    // The project's CAN driver libraries (lib/libCANIf_<alias>.so) are the build's, as
    // scripts/run.sh links them: an interface whose driver is missing fails the start.
    std::filesystem::create_directory_symlink(CAN_DRIVERS_DIR, dir / "Project" / "lib");
#endif
    if (ChildCpuFactor > 1) {
        std::ofstream sp(dir / "Project" / "Data" / "Config" / "SimParameters", std::ios::app);
        sp << "\nSimStart.TimeLimit = " << 240 * ChildCpuFactor << "\n";
    }
    return dir;
}

// An FMU in the project's Plugins as an import leaves it: the binary lib as
// <kind>/binaries/<platform>/<id>.so, its model description md, the archive's place <kind>.fmu and
// the plug-in info file; false when the binary could not be copied.
inline bool installFmu(const std::filesystem::path &project, const std::string &kind, const char *lib,
                       const std::string &platform, const std::string &id, const std::string &md,
                       const std::string &pluginfo)
{
    namespace fs = std::filesystem;
    const fs::path plugins = project / "Plugins", bin = plugins / kind / "binaries" / platform;
    std::error_code ec;
    fs::create_directories(bin, ec);
    fs::copy_file(lib, bin / (id + ".so"), fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::ofstream(plugins / kind / "modelDescription.xml") << md;
    std::ofstream(plugins / (kind + ".fmu")) << "an archive";
    std::ofstream(plugins / (kind + ".pluginfo")) << pluginfo;
    return true;
}

inline std::string slurpFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits for the child pid to end, on its pidfd (at most ms): true with its wait status.
inline bool waitForExit(pid_t pid, int ms, int *status)
{
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, ms) == 1;
    close(fd);
    return ended && waitpid(pid, status, 0) == pid;
}

// Waits until done() holds, checking it again whenever a file in dir (which exists) changes:
// woken by inotify, at most ms in all. done() is checked first.
inline bool waitForChange(const std::filesystem::path &dir, const std::function<bool()> &done,
                          int ms)
{
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    const bool watched =
        inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) >= 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool ok = done();
    while (watched && !ok) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) == 1) {
            char events[4096];
            while (read(fd, events, sizeof events) > 0) {
            }
        }
        ok = done();
    }
    close(fd);
    return ok;
}

// The result files (.erg) below dir.
inline std::vector<std::filesystem::path> resultFiles(const std::filesystem::path &dir)
{
    std::vector<std::filesystem::path> ergs;
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.path().extension() == ".erg") ergs.push_back(e.path());
    return ergs;
}

// A result file complete and readable: its header, whole records of the size the header gives
// (Time, the first column, rising from the first record to the last), and beside it the final
// info, with the keys written at the close of the file.
inline void expectCompleteResult(const std::filesystem::path &erg, const std::string &testRun)
{
    std::ifstream in(erg, std::ios::binary);
    char head[16] = {};
    ASSERT_TRUE(in.read(head, sizeof head)) << erg;
    EXPECT_EQ(std::string(head, 6), "VK-ERG");
    ASSERT_EQ(head[9], 0) << "written on a little-endian machine";
    const unsigned rec = unsigned((unsigned char)head[10]) | unsigned((unsigned char)head[11]) << 8;
    ASSERT_GE(rec, 8u);
    const auto size = std::filesystem::file_size(erg);
    // (a signal sent right after the run began may leave a single record on a slow machine)
    ASSERT_GE(size, 16u + rec) << "records were written";
    EXPECT_EQ((size - 16) % rec, 0u) << "whole records only";
    const auto timeAt = [&](std::uintmax_t offset) {
        double t = -1;
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char *>(&t), sizeof t);
        return t;
    };
    const double first = timeAt(16), last = timeAt(size - rec);
    EXPECT_GE(first, 0);
    if (size >= 16u + 2 * rec) {
        EXPECT_GT(last, first);
    }

    const std::string info = slurpFile(erg.string() + ".info");
    EXPECT_NE(info.find("File.Format = erg"), std::string::npos) << info;
    EXPECT_NE(info.find("File.At.1.Name = Time"), std::string::npos) << info;
    EXPECT_NE(info.find("Testrun = " + testRun), std::string::npos) << "final info\n" << info;
    EXPECT_NE(info.find("Vantorix.Version = "), std::string::npos) << "final info\n" << info;
}
