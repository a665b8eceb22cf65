// Independent oracles run as Python processes (the Debian packages python3-crccheck and
// python3-canmatrix, which scripts/deps.sh installs): a test writes its cases into a file of its
// own, runs the oracle script once over all of them and reads one answer a line. Shared by the
// tests of the CRC library and of the rest-bus simulation.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// True when /usr/bin/python3 can import the module.
inline bool pyHasModule(const std::string &module)
{
    const std::string cmd = "/usr/bin/python3 -W ignore -c 'import " + module + "' 2>/dev/null";
    return system(cmd.c_str()) == 0;
}

// Ends the running test when /usr/bin/python3 lacks the oracle's module: a skip that says why,
// or, under CI (the environment variable CI set), whose machine has every module scripts/deps.sh
// installs, a failure, as a missing public sample file fails a run there.
#define VTX_REQUIRE_PY_MODULE(module, package)                                                     \
    do {                                                                                           \
        if (!pyHasModule(module)) {                                                                \
            const char *vtxCI_ = getenv("CI");                                                     \
            if (vtxCI_ != nullptr && vtxCI_[0] != '\0')                                            \
                FAIL() << package << " is not installed (scripts/deps.sh), and CI checks against it"; \
            GTEST_SKIP() << package << " is not installed (scripts/deps.sh installs it): its oracle " \
                         << "is not asked";                                                        \
        }                                                                                          \
    } while (0)

// Runs "/usr/bin/python3 script args... <cases file>" over the cases (one a line) and returns
// its output lines; the cases file is named after the test and the process.
inline std::vector<std::string> pyOracle(const std::string &script,
                                         const std::vector<std::string> &cases,
                                         const std::string &args = "")
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string file = "/tmp/vtx-oracle-" + std::string(t->name()) + "-" +
                             std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(file);
        for (const std::string &c : cases) out << c << "\n";
    }
    const std::string cmd = "/usr/bin/python3 -W ignore " + script + " " + args + " " + file;
    std::vector<std::string> lines;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (fgets(buf, sizeof buf, p) != nullptr) {
            std::string l = buf;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
            lines.push_back(l);
        }
        pclose(p);
    }
    remove(file.c_str());
    return lines;
}

inline std::string pyHex(const unsigned char *d, int n)
{
    static const char *const H = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += H[d[i] >> 4];
        s += H[d[i] & 15];
    }
    return s;
}
