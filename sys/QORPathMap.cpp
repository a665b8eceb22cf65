// Path mapping between hosts: directory sets (named categories with a path each) and host-name
// patterns that select a set. Read from parameter-file text by QORPathMap_Init; configuration
// problems never stop the reading, they are collected as messages for the caller.
#include "sys/QORPathMap.h"
#include "infofile/Info.h"
#include "sys/QORUtils.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Translates file paths between hosts by way of named categories: the longest-lived state is the
// pair of tables DirSet and HostEntries, which QORPathMap_Init rebuilds and the look-ups only
// read. Host entries refer to sets by index, so sets are read before hosts, and both tables are
// cleared together. A look-up takes the first host entry that matches, and mapping then swaps the
// source category's directory for the one of the same name in the target set. Nothing here locks,
// so set-up and clean-up must not overlap with a look-up in another thread.
int _QORPathMap_Debug = 0;

namespace {

// Stands in for a NULL host. It gets no special treatment in matching, so some Hosts entry, plain
// or pattern, has to match this text.
const char *const kOrigin = "ORIGIN";

struct tCategory {
    std::string Name; // category name
    std::string Path; // directory, without a trailing '/'
};

struct tDirSet {
    std::string Name;                  // set name (key DirSet.NAME)
    // In a mapping the source set's flag decides. Category names are compared exactly in either
    // case.
    int CaseInsensitive;               // 1: paths compare without regard to letter case
    std::vector<tCategory> Categories; // in configuration order
};

struct tHostEntry {
    std::string Host; // host-name pattern (shell wildcards)
    // An index stays valid while DirSet grows, where a pointer could dangle after a reallocation.
    int iDirSet;      // index into DirSet
};

std::vector<tDirSet> DirSet;
std::vector<tHostEntry> HostEntries; // sorted: plain names first (see sortHosts)

// Messages of one QORPathMap_Init, each cut to 1023 characters.
struct Messages {
    std::vector<std::string> list;
    // The implicit object counts as argument 1, hence format 2 and first value 3 in the attribute.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        list.emplace_back(buf);
    }
};

// The text lines of a key that are neither empty nor comments; false when the key has no
// text line at all (also when it is missing or not a text key).
bool contentLines(tInfo *inf, const char *key, std::vector<std::string> &lines)
{
    const char **txt = nullptr;
    if (InfoGetTxt(&txt, inf, key) != 0 || !txt) return false;
    // Taken before filtering: a key holding only comment lines still counts as present and yields
    // a set without categories, with no message.
    bool any = txt[0] != nullptr;
    for (const char **p = txt; *p; ++p) {
        if ((*p)[0] != '\0' && (*p)[0] != '#') lines.emplace_back(*p);
    }
    free(txt);
    return any;
}

// Key without its first component and the dot: "DirSet.Office" => "Office".
const char *lastPart(const char *key)
{
    // Only the first dot splits, so "DirSet.A.B" gives "A.B". The result points into key and lives
    // as long as it does.
    const char *dot = strchr(key, '.');
    return dot ? dot + 1 : key;
}

void readDirSets(tInfo *inf, Messages &msgs)
{
    char **keys = InfoListKeys(inf, "DirSet", 0);
    if (!keys) return;
    for (char **k = keys; *k; ++k) {
        const char *key = *k;
        std::vector<std::string> lines;
        if (!contentLines(inf, key, lines)) {
            msgs.add("No Entry in Key \"%s\"", key);
            continue;
        }
        // With 100 sets stored, the next is refused. Hosts that name a refused set are then
        // reported by readHosts as having no DirSet.
        if (DirSet.size() >= size_t(QORPathMap_MaxDirSets)) {
            msgs.add("Too many DirSets (at most %d): DirSet \"%s\" discarded",
                     int(QORPathMap_MaxDirSets), lastPart(key));
            continue;
        }
        tDirSet set;
        set.Name = lastPart(key);
        std::string ciKey = std::string(key) + ".CaseInsensitive";
        set.CaseInsensitive = 0;
        InfoGetIntDef(&set.CaseInsensitive, inf, ciKey.c_str(), 0);
        for (const std::string &line : lines) {
            size_t nameEnd = line.find_first_of(" \t");
            std::string name = line.substr(0, nameEnd);
            // A line without a blank ("Data") and one with only blanks after the name ("Data  ")
            // both end up as npos, so a single test catches a missing path.
            size_t pathStart =
                nameEnd == std::string::npos ? nameEnd : line.find_first_not_of(" \t", nameEnd);
            if (pathStart == std::string::npos) {
                msgs.add("No Path for \"%s\" in DirSet \"%s\" available.", name.c_str(),
                         set.Name.c_str());
                continue;
            }
            std::string path = line.substr(pathStart);
            // Mapping expects the separator to stay with the rest of the path. A bare "/" becomes
            // empty and so covers every path that begins with '/'.
            if (path.back() == '/') path.pop_back();
            bool known = std::any_of(set.Categories.begin(), set.Categories.end(),
                                     [&](const tCategory &c) { return c.Name == name; });
            if (known) msgs.add("Category \"%s\" already exists", name.c_str());
            // A repeated name is reported but kept: as a source, its path still leads to the
            // category name, while as a target the first entry of that name is found.
            set.Categories.push_back({std::move(name), std::move(path)});
        }
        DirSet.push_back(std::move(set));
    }
    InfoFreeTxt(keys);
}

void readHosts(tInfo *inf, Messages &msgs)
{
    char **keys = InfoListKeys(inf, "Hosts", 0);
    if (!keys) return;
    for (char **k = keys; *k; ++k) {
        const char *key = *k;
        const char *setName = lastPart(key);
        // The key's remainder must equal a set name exactly: "Hosts.Office" needs "DirSet.Office".
        auto it = std::find_if(DirSet.begin(), DirSet.end(),
                               [&](const tDirSet &s) { return s.Name == setName; });
        if (it == DirSet.end()) {
            msgs.add("DirSet for Key \"%s\" does not exist. Hosts will be discarded.", key);
            continue;
        }
        std::vector<std::string> lines;
        contentLines(inf, key, lines);
        for (std::string &host : lines) {
            // Continues instead of stopping, so each surplus host gets its own message.
            if (HostEntries.size() >= size_t(QORPathMap_MaxHostEntries)) {
                msgs.add("Too many Hosts (at most %d): Host \"%s\" discarded",
                         int(QORPathMap_MaxHostEntries), host.c_str());
                continue;
            }
            HostEntries.push_back({std::move(host), int(it - DirSet.begin())});
        }
    }
    InfoFreeTxt(keys);
}

bool isPattern(const std::string &host)
{
    return host.find_first_of("!*[]^:?=") != std::string::npos;
}

// Plain host names before patterns, each group in byte order: a plain name wins over a
// pattern that also matches it.
void sortHosts(Messages &msgs)
{
    // The order is the matching priority, since setOfHost stops at the first hit: "pc1" comes
    // before "pc*". The sort is stable, so of two equal names the one read first wins.
    std::stable_sort(HostEntries.begin(), HostEntries.end(),
                     [](const tHostEntry &a, const tHostEntry &b) {
                         bool pa = isPattern(a.Host), pb = isPattern(b.Host);
                         if (pa != pb) return pb;
                         return strcmp(a.Host.c_str(), b.Host.c_str()) < 0;
                     });
    // Sorting has made equal names neighbours, so comparing with the predecessor suffices; three
    // equal entries give two messages.
    for (size_t i = 1; i < HostEntries.size(); ++i) {
        const tHostEntry &a = HostEntries[i - 1], &b = HostEntries[i];
        if (a.Host == b.Host)
            msgs.add("Same Host \"%s\" in different DirSets: \"%s\" and \"%s\"", a.Host.c_str(),
                     DirSet[a.iDirSet].Name.c_str(), DirSet[b.iDirSet].Name.c_str());
    }
}

void printTables()
{
    QORLog_Msg("Print DirSet Config\n");
    QORLog_Msg("-----------------\n");
    for (size_t i = 0; i < DirSet.size(); ++i) {
        const tDirSet &set = DirSet[i];
        QORLog_Msg("DirSet ID: %d\n", int(i));
        QORLog_Msg("Name:  %s\n", set.Name.c_str());
        QORLog_Msg("IgnoreCase:  %d\n", set.CaseInsensitive);
        QORLog_Msg("%15s |\t%s\n", "Category", "Path");
        QORLog_Msg("------------------------------\n");
        for (const tCategory &c : set.Categories)
            QORLog_Msg("%15s |\t%s\n", c.Name.c_str(), c.Path.c_str());
        QORLog_Msg("------------------------------\n");
    }
    QORLog_Msg("Print Hosts Config:\n");
    QORLog_Msg("-----------------\n");
    QORLog_Msg("%3s\t%20s\t%s\n", "ID", "Hostname", "DirSet");
    for (size_t i = 0; i < HostEntries.size(); ++i)
        QORLog_Msg("%3d\t%20s\t%s\n", int(i), HostEntries[i].Host.c_str(),
                   DirSet[HostEntries[i].iDirSet].Name.c_str());
    QORLog_Msg("-----------------\n");
}

// The directory set of the first host entry that matches host (NULL: ORIGIN), or NULL.
const tDirSet *setOfHost(const char *host)
{
    // The returned pointer leads into DirSet and is void once the tables are rebuilt or cleared.
    if (!host) host = kOrigin;
    for (const tHostEntry &e : HostEntries) {
        if (InfoStrMatch(e.Host.c_str(), host)) return &DirSet[e.iDirSet];
    }
    return nullptr;
}

// New NULL-terminated list of copies (QORStr_FreeTxt), NULL when memory ran out.
char **toTxt(const std::vector<std::string> &list)
{
    // The zeroed extra slot ends the list, and also ends a partly filled one, so the failure path
    // can free it as it stands.
    auto **txt = static_cast<char **>(_QOR_calloc(list.size() + 1, sizeof(char *)));
    if (!txt) return nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!(txt[i] = QORStr_Dup(list[i].c_str()))) {
            QORStr_FreeTxt(txt);
            return nullptr;
        }
    }
    return txt;
}

} // namespace

int QORPathMap_Init(char ***messages, const char *text, int length)
{
    DirSet.clear();
    HostEntries.clear();
    Messages msgs;
    if (text && length > 0) {
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, inf, text, length);
        for (const tInfoError *e = errors; e; e = e->Next) msgs.add("Line %d: %s", e->Line, e->Msg);
        readDirSets(inf, msgs);
        // Must follow readDirSets, because each host key is resolved against the sets already
        // stored.
        readHosts(inf, msgs);
        InfoDelete(inf);
        sortHosts(msgs);
    }
    if (_QORPathMap_Debug) printTables();
    if (messages) *messages = msgs.list.empty() ? nullptr : toTxt(msgs.list);
    // Counts the problems even if the caller passed no messages pointer or the list could not be
    // allocated.
    return int(msgs.list.size());
}

int QORPathMap_Cleanup()
{
    // Taken before clearing, as it is the return value.
    int n = int(DirSet.size());
    DirSet.clear();
    DirSet.shrink_to_fit();
    HostEntries.clear();
    HostEntries.shrink_to_fit();
    return n;
}

int QORPathMap_Map(char **result, const char *targetHost, const char *path, const char *sourceHost)
{
    if (result) *result = nullptr;
    const tDirSet *src = setOfHost(sourceHost);
    if (!src) return 1;
    const tDirSet *dst = setOfHost(targetHost);
    if (!dst) return 2;
    if (!path) return 3;

    // first category whose path is a prefix of path at a component boundary
    const tCategory *from = nullptr;
    // The first covering category wins, not the longest: "/data" listed before "/data/raw" takes
    // "/data/raw/x".
    for (const tCategory &c : src->Categories) {
        size_t n = c.Path.size();
        int diff = src->CaseInsensitive ? strncasecmp(path, c.Path.c_str(), n)
                                        : strncmp(path, c.Path.c_str(), n);
        // Equality over n characters means path has at least n, so path[n] is readable. For
        // "/mnt/data" n is 9: "/mnt/data/a.csv" fits, "/mnt/database" does not, as its character 9
        // is 'b'.
        if (diff == 0 && (path[n] == '\0' || path[n] == '/')) {
            from = &c;
            break;
        }
    }
    if (!from) return 3;
    auto to = std::find_if(dst->Categories.begin(), dst->Categories.end(),
                           [&](const tCategory &c) { return c.Name == from->Name; });
    if (to == dst->Categories.end()) return 4;

    // Keeps the leading '/' and the letter case given. Mapping "/mnt/data/a.csv" to "/srv/data"
    // leaves "/a.csv", so len is 9 + 6 = 15 and 16 bytes are allocated.
    const char *rest = path + from->Path.size();
    size_t len = to->Path.size() + strlen(rest);
    auto *mapped = static_cast<char *>(_QOR_malloc(len + 1));
    if (!mapped) return -1;
    memcpy(mapped, to->Path.c_str(), to->Path.size());
    strcpy(mapped + to->Path.size(), rest);
    // Without result the call just tests whether a mapping exists, with the same return codes.
    if (result)
        *result = mapped;
    else
        free(mapped);
    return 0;
}

const char **QORPathMap_GetDirectories(int *count, const char *host)
{
    if (count) *count = 0;
    const tDirSet *set = setOfHost(host);
    if (!set) return nullptr;
    size_t n = set->Categories.size();
    // Two categories need 6 pointers, the last two staying NULL. A matching set without categories
    // gives a non-NULL array with count 0, unlike an unmatched host.
    auto **pairs = static_cast<const char **>(_QOR_calloc(2 * n + 2, sizeof(char *)));
    if (!pairs) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        pairs[2 * i] = set->Categories[i].Name.c_str();
        pairs[2 * i + 1] = set->Categories[i].Path.c_str();
    }
    if (count) *count = int(n);
    return pairs;
}
