// The messages of the start-position code caught for the tests: three message functions that
// collect errors, warnings and information, a search for a text among them and a join for the
// failure output. Each test file has its own lists; a test clears them in its set-up.
#pragma once

#include <string>
#include <vector>

namespace {

std::vector<std::string> Errs, Warns, Infos;
int logErr(const char *t)
{
    Errs.push_back(t);
    return 0;
}
int logWarn(const char *t)
{
    Warns.push_back(t);
    return 0;
}
[[maybe_unused]] int logInfo(const char *t)
{
    Infos.push_back(t);
    return 0;
}
bool has(const std::vector<std::string> &v, const std::string &text)
{
    for (const std::string &s : v)
        if (s.find(text) != std::string::npos) return true;
    return false;
}
std::string all(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v) s += x + " | ";
    return s;
}

} // namespace
