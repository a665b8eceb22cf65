// The runs the README gives as commands ("scripts/run.sh <options> <test run>"), made as the
// command makes them: the test holds the command word for word, the README must show it (in
// backticks), and the run takes the command's options (a word in double quotes is one word, as
// a shell reads it).
#pragma once

#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The words of cmd, split as a shell splits them (double quotes hold a word with blanks).
inline std::vector<std::string> shellWords(const std::string &cmd)
{
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, inWord = false;
    for (char c : cmd) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(w);
            w.clear();
            inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(w);
    return words;
}

// The run of the README's command cmd (the README showing "`cmd`") in a fresh copy of the
// example project, every cycle stored; a failure when the README does not show it or it is no
// run of scripts/run.sh.
inline ExampleRun runDocumented(const char *prefix, const std::string &cmd)
{
    const std::string readme = slurpFile(std::filesystem::path(VTX_SOURCE_DIR) / "README.md");
    EXPECT_NE(readme.find("`" + cmd + "`"), std::string::npos) << "the README does not give `" << cmd << "`";
    std::vector<std::string> words = shellWords(cmd);
    if (words.size() < 2 || words.front() != "scripts/run.sh") {
        ADD_FAILURE() << "no run of scripts/run.sh: " << cmd;
        return {};
    }
    const std::string testRun = words.back();
    const std::vector<std::string> options(words.begin() + 1, words.end() - 1);
    return runExampleEveryCycle(prefix, testRun.c_str(), {}, options);
}
