// libFuzzer target of the named-value texts and the road file's token readers: any bytes must
// split, read, format and tokenise without crash, leak, undefined behaviour or a reader that
// stands still; a number formatted under a name reads back as that number and name; a text of
// the token-safe characters formatted in the road file's form reads back through the token
// reader as that text and name, the token behind it in place.
#include "road/file/RoadFile.h"
#include "road/file/RoadNamedValue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok) abort();
}

// Every reader on a copy of the text.
void readAll(const std::string &text)
{
    for (int rest : {0, 1}) {
        std::string c = text;
        nvGetValStr(c.data(), rest);
    }
    for (int type = 0; type <= 6; type++) {
        std::string c = text;
        char *name = nullptr;
        union {
            double d;
            float f;
            int i;
            char *s;
        } v;
        v.s = nullptr;
        int len = -1;
        const int rc = roadSplitNV(c.data(), &name, &v, type, &len);
        if (type == ROAD_NV_STR || type == ROAD_NV_RAW) free(v.s);
        if (type != ROAD_NV_RAW) {
            free(name);
            check(rc == 0 || rc == -1);
            check(rc != 0 || (len >= 0 && len <= int(text.size())));
        }
    }
    double d;
    char *s = nullptr;
    roadNVGetVal(text.c_str(), &d, ROAD_NV_DOUBLE);
    roadNVGetVal(text.c_str(), &s, ROAD_NV_STR);
    free(s);
    char *slot = strdup(text.c_str());
    char *value = nullptr;
    getStr(&slot, &value);
    free(value);
    free(slot);
    slot = strdup(text.c_str());
    float f;
    getFlt(1, &slot, &f);
    free(slot);
}

// Every token of the text: the readers always move on and end.
void tokens(const std::string &text)
{
    for (int kind = 0; kind < 2; kind++) {
        std::string c = text;
        char *cur = c.data();
        for (size_t steps = 0;; steps++) {
            check(steps <= c.size() + 1);
            const char *before = cur;
            int rc;
            if (kind == 0) {
                char *t = nullptr;
                rc = roadReadStrVal(&t, &cur);
                free(t);
            } else {
                int v;
                rc = roadReadIntVal(&v, &cur);
            }
            if (rc < 0) break;
            check(cur > before);
        }
    }
}

bool nameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// What a text may hold to come back unchanged: printable, no ')' (it ends a parenthesised
// value), not led by a blank, nor without a name led by '$' (a name) or '"' (a quoted value)
// or a lone '-' (the file's mark of a text not given).
bool tokenSafe(const std::string &t, bool named)
{
    if (t.empty() || t[0] == ' ' || (!named && (t[0] == '$' || t[0] == '"' || t == "-")))
        return false;
    for (char c : t)
        if (c < 32 || c > 126 || c == ')') return false;
    return true;
}

void roundTrips(const std::string &text)
{
    // Name: the leading name characters; text: what follows the first ':'.
    size_t n = 0;
    while (n < text.size() && n < 16 && nameChar(text[n])) n++;
    const std::string name = text.substr(0, n);
    const char *nm = name.empty() ? nullptr : name.c_str();
    int x = int(std::hash<std::string>{}(text));
    char *out = nullptr;
    check(roadConcatNV(ROAD_NV_EDITOR, nm, &x, ROAD_NV_INT, &out) == 0);
    int y = 0;
    check(getInt(&out, &y) == 0 && y == x);
    check((out == nullptr) == (nm == nullptr) && (!nm || name == out));
    free(out);

    const size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    const std::string t = text.substr(colon + 1);
    if (!tokenSafe(t, nm != nullptr)) return;
    for (int flags : {ROAD_NV_FILE}) {
        const char *tp = t.c_str();
        char *nv = nullptr;
        if (roadConcatNV(flags, nm, &tp, ROAD_NV_STR, &nv) != 0) return; // too long
        std::string line = std::string(nv) + " 42";
        free(nv);
        char *cur = line.data(), *tok = nullptr, *back = nullptr;
        check(roadReadStrVal(&tok, &cur) == 0 && tok);
        check(getStr(&tok, &back) == 0 && back && t == back);
        check((tok == nullptr) == (nm == nullptr) && (!nm || name == tok));
        free(tok);
        free(back);
        int v = 0;
        check(roadReadIntVal(&v, &cur) == 0 && v == 42);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 14) return 0;
    const std::string text(reinterpret_cast<const char *>(data),
                           strnlen(reinterpret_cast<const char *>(data), size));
    readAll(text);
    tokens(text);
    roundTrips(text);
    return 0;
}
