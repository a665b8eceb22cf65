// The lines of a stand-in peer's log (the ADTF session's and the ADAS platform's write one line
// an event, its kind first) that begin with a prefix, in the order written.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> linesWith(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) v.push_back(l);
    return v;
}
