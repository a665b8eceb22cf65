// User-defined markers in named-value form: parameter strings to parameter blocks (registering
// the type a string's values give on first use) and back, and the parameter names a marker keeps
// for them. One thread per instance; temporary texts are freed before each function returns.
#include "road/file/RoadMarkerUser.h"

#include "core/rt/InfoUtils.h"
#include "road/core/Road.h"
#include "road/core/RoadMarkerType.h"
#include "road/core/RoadTools.h"
#include "road/file/RoadNamedValue.h"
#include "road/objects/RoadMarker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const Separators = " \t;\n";

// One item of a parameter string.
struct tItem {
    bool number;   // a 'd' parameter, else an 'S'
    double value;
    char *text;    // the value as written, quotes taken off; owned
};

// Whether a value reads as a number: not empty, not quoted, no blank, one number of the shared
// grammar as a whole ("12abc" is a text) that a double holds ("1e999" is a text too).
bool isNumber(const char *v, double *out)
{
    if (!v || !*v || *v == '"' || strchr(v, ' ')) return false;
    errno = 0;
    double d = 0;
    if (iTextNumber(v, &d) != 1 || errno == ERANGE) return false;
    *out = d;
    return true;
}

// A double-quoted text at p (p on the opening quote) appended to out without its quotes, a
// backslash taking a following quote or backslash literally (the writer escapes both); the
// position after the closing quote, or NULL when none closes it.
const char *quotedText(const char *p, std::string &out)
{
    for (p++; *p && *p != '"'; p++) {
        if (p[0] == '\\' && (p[1] == '"' || p[1] == '\\')) p++;
        out += *p;
    }
    return *p == '"' ? p + 1 : nullptr;
}

// One item at p (not a separator): its name (none for a plain value), its value and whether the
// value was quoted (a quoted value is a text, never a number). The forms: a value; "$name=" and
// a value; "$(name=" and a value up to the closing ')'. A value is a double-quoted text or runs
// up to the next separator. The position after the item, or NULL when it holds no value.
const char *readItem(const char *p, char **name, std::string &value, bool &quoted)
{
    *name = nullptr;
    quoted = false;
    value.clear();
    bool paren = false;
    if (*p == '$') {
        paren = p[1] == '(';
        const char *n = p + (paren ? 2 : 1);
        const size_t len = strcspn(n, paren ? "=)" : "= \t;\n");
        if (n[len] != '=') return nullptr;
        *name = static_cast<char *>(roadMemAlloc(int(len + 1), 1));
        if (!*name) return nullptr;
        memcpy(*name, n, len);
        (*name)[len] = '\0';
        p = n + len + 1;
    }
    if (*p == '"') {
        quoted = true;
        p = quotedText(p, value);
        if (!p) return nullptr;
    }
    if (paren) {
        // What follows a quoted part up to ')' belongs to the value as written.
        const char *close = strchr(p, ')');
        if (!close) return nullptr;
        value.append(p, size_t(close - p));
        return close + 1;
    }
    if (!quoted) {
        const size_t len = strcspn(p, Separators);
        value.assign(p, len);
        p += len;
    }
    return p;
}

void freeNames(char ***names)
{
    if (!names || !*names) return;
    for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS; i++) free((*names)[i]);
    free(*names);
    *names = nullptr;
}

const char *orEmpty(const char *s)
{
    return s ? s : "";
}

} // namespace

int roadParseUserMarkerString(tRoadInst *road, char ***names, const char *typeName,
                              const char *params, void **block)
{
    if (block) *block = nullptr;
    if (!params || !*params || strncmp(params, "\"\"", 2) == 0) {
        if (RoadAddMarkerType(road, typeName, nullptr) >= 0) return 0;
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding/Setting user marker - failed to define new type '%s' without format", orEmpty(typeName));
        return -1;
    }
    if (!names || !block) return -1;
    if (!*names) {
        *names = static_cast<char **>(roadMemCalloc(ROAD_MARKERTYPE_MAXPARAMS, sizeof(char *)));
        if (!*names) return -1;
    }
    for (int i = 0; i < ROAD_MARKERTYPE_MAXPARAMS; i++) {
        free((*names)[i]);
        (*names)[i] = nullptr;
    }

    // The items, each split into its name and its value.
    tItem items[ROAD_MARKERTYPE_MAXPARAMS] = {};
    int n = 0;
    std::string format;
    for (const char *p = params; n < ROAD_MARKERTYPE_MAXPARAMS;) {
        p += strspn(p, Separators);
        if (!*p) break;
        char *name = nullptr;
        std::string value;
        bool quoted = false;
        const char *next = readItem(p, &name, value, quoted);
        char *text = next ? roadStrDup(value.c_str(), nullptr) : nullptr;
        if (!text) {
            free(name);
            break; // an item without value ends the list
        }
        tItem &it = items[n];
        // The 32nd item is a text, whatever it holds, and the last one read.
        it.number = n < ROAD_MARKERTYPE_MAXPARAMS - 1 && !quoted && isNumber(text, &it.value);
        it.text = text;
        (*names)[n] = name;
        format += it.number ? 'd' : 'S';
        n++;
        p = next;
    }

    int rc = -1;
    void *out = nullptr;
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, typeName);
    auto mismatch = [&]() {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding/Setting user marker - marker '%s' with different format '%s' vs. '%s' already exists",
                orEmpty(typeName), t->Format, format.c_str());
    };
    if (t && t->nParams != n) {
        mismatch();
    } else if (t) {
        out = roadMemCalloc(1, t->Size > 0 ? t->Size : 1);
        bool ok = out != nullptr;
        for (int i = 0; ok && i < n; i++) {
            const tRoadMarkerParamDesc &d = t->Desc[i];
            char *at = static_cast<char *>(out) + d.Offset;
            const tItem &it = items[i];
            if (!roadMarkerParamFits(t, i)) {
                continue; // a parameter without room holds no value
            } else if (d.Kind == 's' || d.Kind == 'S') {
                // A text parameter takes the item as written, also one that reads as a number,
                // so that every block written comes back.
                char *copy = roadStrDup(it.text, nullptr);
                memcpy(at, &copy, sizeof copy);
                ok = copy != nullptr;
            } else if (d.Kind == 'd' && it.number) {
                memcpy(at, &it.value, sizeof it.value);
            } else if (d.Kind == 'f' && it.number) {
                const float f = float(it.value);
                memcpy(at, &f, sizeof f);
            } else if (d.Kind == 'i' && it.number) {
                const int k = int(it.value);
                memcpy(at, &k, sizeof k);
            } else {
                ok = false;
                mismatch();
            }
        }
        if (ok) {
            rc = 0;
        } else if (out) {
            roadFreeUserMarkerParams(t, out);
            free(out);
            out = nullptr;
        }
    } else {
        const int idx = RoadAddMarkerType(road, typeName, format.c_str());
        t = idx >= 0 ? RoadGetMarkerTypeInfoByType(road, idx) : nullptr;
        if (!t) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Adding/Setting user marker - failed to define new type '%s' with format '%s'", orEmpty(typeName),
                    format.c_str());
        } else {
            // The derived layout: every parameter 8 bytes at 8 times its position.
            out = roadMemCalloc(1, t->Size > 0 ? t->Size : 1);
            bool ok = out != nullptr;
            for (int i = 0; ok && i < n; i++) {
                char *at = static_cast<char *>(out) + t->Desc[i].Offset;
                if (items[i].number) {
                    memcpy(at, &items[i].value, sizeof(double));
                } else {
                    char *copy = roadStrDup(items[i].text, nullptr);
                    memcpy(at, &copy, sizeof copy);
                    ok = copy != nullptr;
                }
            }
            if (ok) {
                rc = 0;
            } else if (out) {
                roadFreeUserMarkerParams(t, out);
                free(out);
                out = nullptr;
            }
        }
    }
    for (int i = 0; i < n; i++) free(items[i].text);
    if (rc != 0) {
        freeNames(names);
        return -1;
    }
    *block = out;
    return 0;
}

int roadCreateUserMarkerString(tRoadInst *road, const tRoadMarkerPriv *m, const char *typeName,
                               const void *block, char **out)
{
    if (out) *out = nullptr;
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, typeName);
    if (!t || !out) return -1;
    const int mode = ((road->Mode & ROAD_MODE_SCE7) ? ROAD_NV_FILE : 2) | ROAD_NV_USERITEMS;
    const char sep = (road->Mode & 0xA0005) == ROAD_MODE_EDIT ? '\n' : ' ';
    std::string buf;
    for (int i = 0; block && i < t->nParams; i++) {
        const tRoadMarkerParamDesc &d = t->Desc[i];
        if (!roadMarkerParamFits(t, i)) continue;
        const char *at = static_cast<const char *>(block) + d.Offset;
        const char *name = m && m->paramNames ? m->paramNames[i] : nullptr;
        char *piece = nullptr;
        int rc = -1;
        if (d.Kind == 's' || d.Kind == 'S') {
            const char *s;
            memcpy(&s, at, sizeof s);
            rc = roadConcatNV(mode, name, &s, ROAD_NV_STR, &piece);
            // An empty text keeps its place among the items.
            if (rc == 0 && piece && !*piece) {
                free(piece);
                piece = roadStrDup("\"\"", nullptr);
            }
        } else if (d.Kind == 'f') {
            float f;
            memcpy(&f, at, sizeof f);
            rc = roadConcatNV(mode, name, &f, ROAD_NV_FLOAT, &piece);
        } else if (d.Kind == 'd') {
            double v;
            memcpy(&v, at, sizeof v);
            rc = roadConcatNV(mode, name, &v, ROAD_NV_DOUBLE, &piece);
        } else if (d.Kind == 'i') {
            int k;
            memcpy(&k, at, sizeof k);
            rc = roadConcatNV(mode, name, &k, ROAD_NV_INT, &piece);
        } else {
            continue;
        }
        if (rc == 0 && piece && *piece) {
            // A string that begins with two double quotes has no parameters: an empty first
            // text is set off by a separator.
            const bool setOff = buf.empty() && strncmp(piece, "\"\"", 2) == 0;
            const size_t grow = strlen(piece) + (buf.empty() && !setOff ? 0 : 1);
            if (buf.size() + grow > ROAD_MARKER_PARAMSTRMAX) {
                free(piece);
                return -1;
            }
            if (!buf.empty() || setOff) buf += sep;
            buf += piece;
        }
        free(piece);
    }
    *out = roadStrDup(buf.c_str(), nullptr);
    return *out ? 0 : -1;
}

void roadFreeUserMarkerNVString(tRoadInst *road, int typeIndex, char ***names)
{
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByType(road, typeIndex);
    if (!names || !*names || !t) return;
    for (int i = 0; i < t->nParams; i++) free((*names)[i]);
    free(*names);
    *names = nullptr;
}
