// The bad-input fixture: a fresh copy of the example project per case, the edits of one damage,
// the program run in batch mode on a test run of the copy, and its log and ASCII results read
// back. Each case names the exit code and the log texts the damage must give.
#pragma once

#include "tests/app/Project_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// One change of a file below the project's Data: the text from (which must be there) becomes
// to; an empty from appends to (making the file when it is not there); whole: to is the file.
struct tEdit {
    const char *file;
    std::string from, to;
    bool whole = false;
};

// What a damaged or edged run must show.
struct tCase {
    const char *what;
    const char *testRun;
    std::vector<tEdit> edits;
    int exitCode;                  // 1: the start fails; 0: the run goes to its end
    std::vector<std::string> says; // texts of the log; "@" stands for the test run's path
};

class BadInputTest : public ::testing::Test {
  protected:
    fs::path Dir, Project;

    void SetUp() override
    {
        Dir = copyExampleProject("vtx-badinput");
        ASSERT_FALSE(Dir.empty());
        Project = Dir / "Project";
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string path(const char *file) const { return (Project / "Data" / file).string(); }

    // A fresh copy of the project with the edits made.
    void edited(const std::vector<tEdit> &edits)
    {
        fs::remove_all(Project);
        fs::copy(fs::path(VTX_SOURCE_DIR) / "examples" / "Project", Project,
                 fs::copy_options::recursive);
        for (const tEdit &e : edits) {
            std::string text = fs::exists(path(e.file)) ? slurpFile(path(e.file)) : "";
            if (e.whole) {
                text = e.to;
            } else if (e.from.empty()) {
                text += e.to;
            } else {
                const size_t at = text.find(e.from);
                ASSERT_NE(at, std::string::npos) << e.file << ": " << e.from;
                text.replace(at, e.from.size(), e.to);
            }
            std::ofstream(path(e.file), std::ios::binary | std::ios::trunc) << text;
        }
    }

    // Runs the program in batch mode on the test run; its exit code (-signal).
    int run(const std::vector<std::string> &extra)
    {
        std::vector<std::string> args = {VANTORIX_PATH, "-nozid", "-hostdir", "H"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = (Dir / "stdout").string(), err = (Dir / "stderr").string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(Project.c_str()) != 0) _exit(90);
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(91);
            setenv("VK_HOME", Dir.c_str(), 1);
            unsetenv("VK_CMDLINE");
            unsetenv("VK_SESSION");
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(92);
        }
        int status = 0;
        if (!waitForExit(pid, 120000 * ChildCpuFactor, &status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "vantorix did not end";
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    std::string log() const
    {
        const fs::path dir = Project / "SimOutput" / "H" / "Log";
        if (!fs::exists(dir)) return "";
        for (auto &e : fs::directory_iterator(dir)) return slurpFile(e.path());
        return "";
    }

    // The column of an ASCII result file below SimOutput (the only one); empty without.
    std::vector<double> column(const std::string &name) const
    {
        std::vector<double> v;
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(Project / "SimOutput", ec)) {
            if (e.path().extension() != ".dat") continue;
            std::istringstream in(slurpFile(e.path()));
            std::string line;
            int col = -1;
            while (std::getline(in, line)) {
                std::istringstream words(line);
                std::vector<std::string> w;
                for (std::string x; words >> x;) w.push_back(x);
                if (!w.empty() && w[0] == "#Name") {
                    const auto at = std::find(w.begin(), w.end(), name);
                    col = at == w.end() ? -1 : int(at - w.begin()) - 1;
                } else if (!w.empty() && w[0][0] != '#' && col >= 0 && col < (int)w.size()) {
                    v.push_back(std::strtod(w[size_t(col)].c_str(), nullptr));
                }
            }
        }
        return v;
    }

    // The lines of a file of the project (its last line is the count).
    int lineCount(const char *file) const
    {
        const std::string t = slurpFile(path(file));
        return int(std::count(t.begin(), t.end(), '\n'));
    }

    // ", key '<key>', file '<the file below Data>'": the tail of a refusal by key.
    std::string at(const std::string &key, const char *file) const
    {
        return ", key '" + key + "', file '" + path(file) + "'";
    }

    // The first value of the ASCII result files below SimOutput that is not a finite number, as
    // "<file> <column>: <text>"; "" when there is none. A column whose name holds one of the
    // texts of exempt is passed over (a quantity that marks "no value" so by design).
    std::string firstNonFinite(const std::vector<std::string> &exempt = {}) const
    {
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(Project / "SimOutput", ec)) {
            if (e.path().extension() != ".dat") continue;
            std::istringstream in(slurpFile(e.path()));
            std::vector<std::string> names;
            for (std::string line; std::getline(in, line);) {
                std::istringstream words(line);
                std::vector<std::string> w;
                for (std::string x; words >> x;) w.push_back(x);
                if (!w.empty() && w[0] == "#Name") names.assign(w.begin() + 1, w.end());
                if (w.empty() || w[0][0] == '#') continue;
                for (size_t i = 0; i < w.size(); i++) {
                    if (std::isfinite(std::strtod(w[i].c_str(), nullptr))) continue;
                    const std::string name = i < names.size() ? names[i] : "?";
                    if (std::none_of(exempt.begin(), exempt.end(), [&](const std::string &x) {
                            return name.find(x) != std::string::npos;
                        }))
                        return e.path().filename().string() + " " + name + ": " + w[i];
                }
            }
        }
        return "";
    }

    // Each case as runCases runs it (with the options extra), its results stored in ASCII and
    // the run stopped at tstop: it ends within 60 s (the machine's factor), a run that goes on
    // stores only finite numbers (but in the columns exempt names), and a case without texts
    // (the example as it is) logs no warning and no error.
    void runRows(const std::vector<tCase> &cases, const char *tstop,
                 const std::vector<std::string> &exempt = {},
                 const std::vector<std::string> &extra = {})
    {
        for (const tCase &c : cases) {
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::string> options = {"-dstore", "-kv", "DStore.Format", "ascii", "-tstop", tstop};
            options.insert(options.end(), extra.begin(), extra.end());
            runCases({c}, options);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            SCOPED_TRACE(c.what);
            EXPECT_LT(took, 60.0 * ChildCpuFactor);
            if (c.exitCode != 0) continue;
            EXPECT_EQ(firstNonFinite(exempt), "");
            if (c.says.empty()) {
                const std::string l = log();
                EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
                EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
            }
        }
    }

    void runCases(const std::vector<tCase> &cases, const std::vector<std::string> &options)
    {
        for (const tCase &c : cases) {
            SCOPED_TRACE(c.what);
            edited(c.edits);
            std::vector<std::string> args = options;
            args.push_back(c.testRun);
            EXPECT_EQ(run(args), c.exitCode);
            const std::string l = log();
            // a crash is never the answer to bad input, whatever its exit code
            EXPECT_EQ(l.find("Caught signal"), std::string::npos) << l;
            const std::string tr = path((std::string("TestRun/") + c.testRun).c_str());
            for (std::string say : c.says) {
                for (size_t at; (at = say.find('@')) != std::string::npos;) say.replace(at, 1, tr);
                EXPECT_NE(l.find(say), std::string::npos) << say << "\n" << l;
            }
            if (c.exitCode != 0) {
                EXPECT_NE(l.find("SIM_ABORT"), std::string::npos) << l;
            } else {
                EXPECT_NE(l.find(std::string("SIM_END\t\t") + c.testRun), std::string::npos) << l;
            }
        }
    }
};
