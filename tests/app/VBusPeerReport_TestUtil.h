// The end-to-end tests that play a controller on the virtual bus with tests/cosim/vbus/vbus_peer.py:
// whether its Python modules are there, and reading its JSON report (sections by identifier,
// the numbers of a key).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// Whether python3 has the modules the peer needs.
inline bool peerModules()
{
    return std::system("/usr/bin/python3 -c 'import can, canmatrix, crccheck' 2>/dev/null") == 0;
}

// The part of the peer's report about one identifier (up to the next identifier's key).
inline std::string section(const std::string &json, const std::string &id)
{
    const size_t at = json.find("\"" + id + "\"");
    if (at == std::string::npos) return "";
    const size_t next = json.find("\"0x", at + id.size() + 2);
    return json.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// The numbers of a key in a section: every "key": number, or the list "key": [ ... ].
inline std::vector<double> numbers(const std::string &sec, const std::string &key)
{
    std::vector<double> out;
    const std::string k = "\"" + key + "\": ";
    for (size_t at = sec.find(k); at != std::string::npos; at = sec.find(k, at + 1)) {
        size_t p = at + k.size();
        if (sec[p] != '[') {
            out.push_back(std::stod(sec.substr(p)));
            continue;
        }
        const size_t end = sec.find(']', p);
        for (++p; p < end;) {
            const size_t q = sec.find_first_of("-0123456789", p);
            if (q == std::string::npos || q >= end) break;
            size_t used = 0;
            out.push_back(std::stod(sec.substr(q), &used));
            p = q + used;
        }
    }
    return out;
}
