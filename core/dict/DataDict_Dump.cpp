// Services around the quantity dictionary: overrides of unit, states and place read from the
// simulation parameters, the dictionary dump file and value dump, the listing in the log, the
// check for non-finite values and the selection of the quantities that result storage writes.
// None of it runs in the cycle except DDictValidate, which allocates nothing.
#include "core/dict/DataDict_Internal.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "sys/QOR_U8.h"
#include "sys/QORUtils.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- overrides ----

tDDictOverride *DDict_FindOverride(const char *name)
{
    for (int i = 0; i < DDict.nOverrides; i++)
        if (strcmp(DDict.Overrides[i].Name, name) == 0) return &DDict.Overrides[i];
    return nullptr;
}

void DDict_ClearOverrides(void)
{
    for (int i = 0; i < DDict.nOverrides; i++) {
        free(DDict.Overrides[i].Name);
        free(DDict.Overrides[i].Unit);
    }
    DDict.nOverrides = 0;
}

namespace {

bool isSep(char c)
{
    return c == ' ' || c == '\t';
}

// The tokens of an override line. A token runs up to a blank or tab; double quotes enclose
// text that may hold blanks, and a backslash takes the next character literally (at the very
// end it ends the token). Blanks at the end of the line leave one empty token.
std::vector<std::string> tokenize(const char *s)
{
    std::vector<std::string> toks;
    while (isSep(*s)) s++;
    while (*s) {
        std::string tok;
        bool quoted = false;
        for (; *s; s++) {
            if (*s == '\\') {
                if (!s[1]) {
                    s++;
                    break;
                }
                tok += *++s;
            } else if (*s == '"') {
                quoted = !quoted;
            } else if (!quoted && isSep(*s)) {
                break;
            } else {
                tok += *s;
            }
        }
        toks.push_back(std::move(tok));
        bool blank = false;
        for (; isSep(*s); s++) blank = true;
        if (!*s && blank) toks.emplace_back();
    }
    return toks;
}

tDDictOverride *addOverride(const char *name)
{
    if (DDict.nOverrides == DDict.OverrideCapacity) {
        int cap = DDict.OverrideCapacity > 0 ? DDict.OverrideCapacity * 2 : 11;
        auto *p = static_cast<tDDictOverride *>(
            realloc(DDict.Overrides, sizeof(tDDictOverride) * size_t(cap)));
        if (!p) return nullptr;
        DDict.Overrides = p;
        DDict.OverrideCapacity = cap;
    }
    tDDictOverride *o = &DDict.Overrides[DDict.nOverrides++];
    *o = tDDictOverride{};
    o->Name = strdup(name);
    return o;
}

} // namespace

namespace {

// A malformed directive of an override line: the warning names the quantity and the directive,
// and the key and file the line came from when it came from one.
void badDirective(tInfo *inf, const char *key, const char *name, const char *directive)
{
    if (key != nullptr)
        iValueWarn(inf, key, "DDictOverride('%s'): Unknown/invalid directive '%s'", name,
                   directive);
    else
        LogWarnF(1, "DDictOverride('%s'): Unknown/invalid directive '%s'", name, directive);
}

// A state count or first state: a whole number as the readers take it ("0x10", "4.0"); false
// for any other text, the directive then sets nothing.
bool stateValue(const char *value, int *v)
{
    long n = 0;
    if (iTextWhole(value, INT_MIN, INT_MAX, &n) != 1) return false;
    *v = int(n);
    return true;
}

void readOverrides(const char *const *lines, tInfo *inf, const char *key)
{
    if (!lines) return;
    for (; *lines; lines++) {
        std::vector<std::string> toks = tokenize(*lines);
        if (toks.size() < 2) continue; // a name alone creates nothing
        const char *name = toks[0].c_str();
        tDDictOverride *o = DDict_FindOverride(name);
        if (!o && !(o = addOverride(name))) return;
        for (size_t i = 1; i < toks.size(); i++) {
            const std::string &t = toks[i];
            size_t eq = t.find('=');
            if (eq == std::string::npos) {
                badDirective(inf, key, name, t.c_str());
                continue;
            }
            std::string dkey = t.substr(0, eq);
            const char *value = t.c_str() + eq + 1;
            if (dkey == "Unit") {
                free(o->Unit);
                o->Unit = strdup(value);
                o->Flags |= DDictOvr_Unit;
            } else if (dkey == "nStates" || dkey == "FirstState") {
                const bool count = dkey == "nStates";
                if (!stateValue(value, count ? &o->nStates : &o->FirstState))
                    badDirective(inf, key, name, t.c_str());
                else
                    o->Flags |= count ? DDictOvr_nStates : DDictOvr_FirstState;
            } else if (dkey == "DVAPlace") {
                int place = DDictStr2Place(value);
                if (place < 0) {
                    o->Flags &= ~uint32_t(DDictOvr_DVAPlace);
                    badDirective(inf, key, name, "DVAPlace");
                } else {
                    o->DVAPlace = place;
                    o->Flags |= DDictOvr_DVAPlace;
                }
            } else {
                badDirective(inf, key, name, t.c_str());
            }
        }
    }
}

} // namespace

void DDictOverrides_Read(const char *const *lines)
{
    readOverrides(lines, nullptr, nullptr);
}

void DDictOverrides_ReadKey(tInfo *inf, const char *key)
{
    char **lines = inf != nullptr ? InfoFetchTxt(inf, key) : nullptr;
    if (lines && lines[0]) readOverrides(lines, inf, key);
    QORStr_FreeTxt(lines);
}

// ---- dump ----

int DDictDumpDict(const char *fname, const char *description, const char *creator)
{
    tInfo *inf = InfoNew();
    if (!inf) return 1;
    DDict_Sort();
    std::vector<std::string> lines;
    lines.reserve(size_t(DDict.nEntries));
    for (int i = 0; i < DDict.nEntries; i++) {
        const tDDictEntry *e = DDict.Entries[i];
        lines.push_back(std::string(e->Name) + " \"" + e->Unit + "\" " +
                        (e->DVAPlace != DDictPlace_None ? "W" : "-"));
    }
    std::vector<const char *> txt;
    for (const std::string &l : lines) txt.push_back(l.c_str());
    txt.push_back(nullptr);

    InfoAddLineBehind(inf, nullptr, "");
    InfoAddLineBehind(inf, nullptr, "# !!! Automatically generated file, do not edit !!!");
    InfoAddLineBehind(inf, nullptr, "");
    InfoSetStrF(inf, "FileIdent", "Vantorix-DataDict %d", 2);
    InfoSetStrF(inf, "FileCreator", "Vantorix %s", creator ? creator : "");
    InfoSetTxtV(inf, "Description", "All DataDictionary entries as created by testrun",
                description ? description : "", nullptr);
    InfoAddLineBehind(inf, nullptr, "");
    InfoSetTxt(inf, "DDict", txt.data());
    InfoAddLineBehind(inf, nullptr, "");
    int rc = InfoWrite(inf, fname) == 0 ? 0 : 1;
    InfoDelete(inf);
    return rc;
}

void DDictDumpValues(tInfo *inf, const char *prefix)
{
    if (!inf) return;
    DDict_Sort();
    std::string key;
    for (int i = 0; i < DDict.nEntries; i++) {
        const tDDictEntry *e = DDict.Entries[i];
        key.assign(prefix ? prefix : "").append(e->Name);
        const void *v = e->Var;
        switch (e->Type) {
        case DDict_Double:
        case DDict_Float:
            InfoSetStrF(inf, key.c_str(), "%.15g", e->GetFunc(v));
            break;
        case DDict_LLong:
            InfoSetLLong(inf, key.c_str(), *static_cast<const int64_t *>(v));
            break;
        case DDict_ULLong:
            InfoSetStrF(inf, key.c_str(), "%llu",
                        static_cast<unsigned long long>(*static_cast<const uint64_t *>(v)));
            break;
        case DDict_ULong:
        case DDict_UInt:
            InfoSetLLong(inf, key.c_str(), (long long)e->GetFunc(v));
            break;
        default:
            InfoSetInt(inf, key.c_str(), int(e->GetFunc(v)));
            break;
        }
    }
}

// ---- listing ----

static const char *placeAbbrev(int place)
{
    static const char *const abbrev[] = {"   ", "In ", "DM ", "VC ", "BC ", "PTC", "Out", "Prv"};
    if (place < 0) return " ? ";
    if (place > DDictPlace_Private) return "*!*";
    return abbrev[place];
}

int DDictInfoPrint(void)
{
    DDict_Sort();
    Log("DDictEntries = %d\n", DDictGetCount());
    for (int i = 0; i < DDictGetCount(); i++) {
        const tDDictEntry *e = DDict.Entries[i];
        const char *type = e->Type == DDict_Double && (e->Flags & DDictFlag_Double4)
                               ? "double4"
                               : DDTypeInfo[e->Type].Name;
        Log("%-32s\t%-12s DVA:%s %-5s %-12s  %2d:%2d  %d  %p\n", e->Name,
            *e->Unit ? e->Unit : "\"\"", placeAbbrev(e->DVAPlace),
            (e->Flags & DDictFlag_Faked) ? "faked" : "", type, e->FirstState, e->nStates,
            e->Selected, e->Var);
    }
    return 0;
}

// ---- validation ----

int DDictValidate(int all, double time)
{
    DDict_Sort();
    int n = 0;
    for (int i = 0; i < DDictGetCount(); i++) {
        tDDictEntry *e = DDict.Entries[i];
        if (e->Type != DDict_Double && e->Type != DDict_Float) continue;
        if (!all && (e->Flags & DDictFlag_NonFinite)) continue;
        if (std::isfinite(e->GetFunc(e->Var))) continue;
        Log("T=%.4f: Detected Inf/NaN in quantity: %s\n", time, e->Name);
        e->Flags |= DDictFlag_NonFinite;
        n++;
    }
    return n;
}

void DDictValidate_Restart(void)
{
    for (int i = 0; i < DDictGetCount(); i++)
        DDict.Entries[i]->Flags &= ~uint32_t(DDictFlag_NonFinite);
}

// ---- selection ----

int DDictSelect(const char *pattern)
{
    if (!pattern) return 0;
    const char *s = pattern;
    while (isSep(*s)) s++;
    if (!*s || *s == '#' || *s == '\n') return 0;
    if (strchr(pattern, '*')) {
        int n = 0;
        for (int i = 0; i < DDictGetCount(); i++) {
            tDDictEntry *e = DDict.Entries[i];
            if (e->Selected || !QORStr_Match(e->Name, pattern)) continue;
            e->Selected = 1;
            n++;
        }
        return n;
    }
    tDDictEntry *e = DDictGetEntry(pattern);
    if (!e) return 0;
    e->Selected = 1;
    return 1;
}

int DDictSelectFromFile(const char *path)
{
    FILE *fp = path ? QOR_U8_fopen(path, "r") : nullptr;
    if (!fp) return -1;
    int n = 0;
    char line[256];
    while (fgets(line, sizeof line, fp)) {
        if (line[0] == '#') continue;
        char *w = line;
        while (isSep(*w)) w++;
        char *end = w + strcspn(w, " \t\r\n");
        *end = '\0';
        if (!*w || *w == '#') continue;
        n += DDictSelect(w);
    }
    fclose(fp);
    return n;
}

int DDictSelectFromInfoKey(tInfo *inf, const char *key)
{
    const char **lines = nullptr;
    if (!inf || !key || InfoGetTxt(&lines, inf, key) != 0 || !lines) return -1;
    int n = 0;
    for (const char **l = lines; *l; l++) {
        if (!**l || **l == '#') continue;
        std::string copy(*l);
        char *state = nullptr;
        for (char *t = strtok_r(copy.data(), " \t,;:\r\n", &state); t;
             t = strtok_r(nullptr, " \t,;:\r\n", &state))
            if (*t != '#') n += DDictSelect(t);
    }
    free(lines); // the array is ours, the lines the handle's
    return n;
}

int DDictSelectFromInfoFile(const char *path, const char *key)
{
    tInfo *inf = InfoNew();
    if (!inf) return 0;
    tInfoError *errors = nullptr;
    int n;
    if (InfoRead(&errors, inf, path) != 0) {
        LogPErrors(errors);
        n = 0;
    } else {
        n = DDictSelectFromInfoKey(inf, key);
    }
    InfoDelete(inf);
    return n;
}

tDDictEntry **DDictGetSelected(int *n)
{
    DDict_Sort();
    int cap = 60, count = 0;
    auto *list = static_cast<tDDictEntry **>(malloc(sizeof(void *) * size_t(cap)));
    for (int i = 0; list && i < DDictGetCount(); i++) {
        if (!DDict.Entries[i]->Selected) continue;
        if (count == cap) {
            cap *= 2;
            auto *p = static_cast<tDDictEntry **>(realloc(list, sizeof(void *) * size_t(cap)));
            if (!p) {
                free(list);
                list = nullptr;
                count = 0;
                break;
            }
            list = p;
        }
        list[count++] = DDict.Entries[i];
    }
    if (n) *n = count;
    return list;
}

void DDictSelectionReset(void)
{
    for (int i = 0; i < DDictGetCount(); i++) DDict.Entries[i]->Selected = 0;
}
