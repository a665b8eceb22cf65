// Template files of traffic objects (and the vehicle and trailer files of the ego): the file a
// test run names by its name alone, found under the data directory or the first directory of a
// search list that holds it, read once and lent to every later object naming the same file, and
// the joining of path components that the search builds its candidates with.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Resolves the file name under a key to a path, reads the file and records it in an array of
// tStartPosTemplate. trafficObj_initializeTemplateInfofileHandle fills one entry per call, in
// rising order of n, because it searches the entries before n for the same path and borrows their
// handle. candidate builds the path with the PathJoin functions, which reuse one buffer across
// attempts. trafficObj_FreeTemplates releases the whole array at once, so no borrowed handle
// outlives its owner.
constexpr int JoinMax = 4096; // characters of a joined path

// Also takes a colon in second place as absolute, as in "C:/x". The test for an empty string keeps
// c[1] from being read past its end.
bool isAbsolute(const char *c)
{
    return c[0] == '/' || c[0] == '\\' || (c[0] != '\0' && c[1] == ':');
}

int join(char **dst, int n, va_list ap, bool collapse)
{
    // A buffer passed in is written over and must hold JoinMax + 1 characters, as one from an
    // earlier join does. It must not be one of the components. The caller frees it.
    if (!*dst) {
        *dst = static_cast<char *>(malloc(JoinMax + 1));
        if (!*dst) return -1;
    }
    char *b = *dst;
    int len = 0;
    for (int i = 0; i < n; i++) {
        const char *c = va_arg(ap, const char *);
        if (!c || !*c) continue;
        // An absolute component discards what came before: "a" and "/b" give "/b". Empty and null
        // components are skipped without leaving a separator, so "Data", "" and "x" give "Data/x".
        // Text beyond JoinMax is cut off silently.
        if (isAbsolute(c)) len = 0;
        else if (len > 0 && b[len - 1] != '/' && len < JoinMax) b[len++] = '/';
        for (; *c && len < JoinMax; c++) {
            const char ch = *c == '\\' ? '/' : *c;
            // Collapsing also hits the start, "//host/x" becoming "/host/x"; PathJoinDoubleAllowed
            // exists to keep such a prefix.
            if (collapse && ch == '/' && len > 0 && b[len - 1] == '/') continue;
            b[len++] = ch;
        }
    }
    b[len] = '\0';
    return 0;
}

// The first error text of a failed read.
const char *firstError(const tInfoError *errs)
{
    return errs && errs->Msg ? errs->Msg : InfoStrError();
}

} // namespace

int PathJoin(char **dst, int n, ...)
{
    va_list ap;
    va_start(ap, n);
    const int rv = join(dst, n, ap, true);
    va_end(ap);
    return rv < 0 ? rv : 0;
}

int PathJoin3(char **dst, const char *a, const char *b, const char *c)
{
    return PathJoin(dst, 3, a, b, c);
}

int PathJoin4(char **dst, const char *a, const char *b, const char *c, const char *d)
{
    return PathJoin(dst, 4, a, b, c, d);
}

int PathJoinDoubleAllowed(char **dst, int n, ...)
{
    va_list ap;
    va_start(ap, n);
    const int rv = join(dst, n, ap, false);
    va_end(ap);
    return rv < 0 ? rv : 0;
}

namespace {

// Whether the parameter-file library finds the file.
bool located(const char *path)
{
    char *f = InfoLocateFile(path, 1);
    free(f);
    return f != nullptr;
}

// The candidate path of a file name (owned by the caller; NULL when memory runs out).
char *candidate(const char *name, const char *projectDir, const char *dataDir, const char *const *searchDirs,
                const char *kindDir, const char *subKindDir)
{
    char *rel = nullptr, *out = nullptr;
    if (PathJoin4(&rel, "Data", kindDir, subKindDir ? subKindDir : "", name) != 0) return nullptr;
    if (searchDirs) {
        // Stops at the first directory that holds the file. If none does, out keeps the path under
        // the last one, and the later read reports that name. An absolute file name survives both
        // joins unchanged.
        for (const char *const *d = searchDirs; *d; d++) {
            if (PathJoinDoubleAllowed(&out, 2, *d, rel) != 0) break;
            if (located(out)) break;
        }
        free(rel);
        return out;
    }
    free(rel);
    const char *sub = dataDir && *dataDir ? dataDir : "Data";
    if (PathJoin(&out, 5, projectDir ? projectDir : "", sub, kindDir, subKindDir ? subKindDir : "", name) != 0)
        return out;
    // Second try without the project directory. Its result is not tested, so a missing file shows
    // up when it is read.
    if (!located(out)) PathJoin4(&out, sub, kindDir, subKindDir ? subKindDir : "", name);
    return out;
}

} // namespace

int trafficObj_initializeTemplateInfofileHandle(tInfo *inf, tStartPosTemplate *entries, int n,
                                                tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                                const char *projectDir, const char *dataDir,
                                                const char *const *searchDirs, const char *key,
                                                const char *kindDir, const char *subKindDir,
                                                const char *label)
{
    tStartPosTemplate &e = entries[n];
    // Cleared first, so an entry whose start fails has no handle and no path and can still go
    // through trafficObj_FreeTemplates.
    e = tStartPosTemplate{};
    const char *name = iGetStrOpt(inf, key, nullptr);
    if (!name) {
        TrfStartPosLogF(errF, "%s parameters initialization failed\n", label);
        return -1;
    }
    // A list without directories is an error, whereas a null list selects the project and data
    // directories.
    if (searchDirs && !searchDirs[0]) {
        TrfStartPosLogF(errF, "%s file not found", label);
        return -1;
    }
    char *path = candidate(name, projectDir, dataDir, searchDirs, kindDir, subKindDir);
    if (!path) {
        TrfStartPosLogF(errF, "%s parameters initialization failed\n", label);
        return -1;
    }
    // Compares path texts, so two spellings of one file are read twice. The borrowing entry keeps
    // its own path but has Owned 0.
    for (int k = n - 1; k >= 0; k--) {
        if (entries[k].Inf && entries[k].Path && std::strcmp(entries[k].Path, path) == 0) {
            e.Inf = entries[k].Inf;
            e.Path = path;
            e.Owned = 0;
            return 0;
        }
    }
    tInfo *t = InfoNew();
    tInfoError *errs = nullptr;
    const int rv = t ? InfoRead(&errs, t, path) : -1;
    if (rv == 0) {
        e.Inf = t;
        e.Path = path;
        e.Owned = 1;
        return 0;
    }
    // A negative result means the file could not be read, a positive one that it was read with
    // syntax errors, which are then listed one by one.
    if (rv < 0) {
        TrfStartPosLogF(errF, "%s%sCan't read file '%s': %s\n", kindDir, ": ", path, firstError(errs));
    } else {
        TrfStartPosLogF(errF, "%s%sSyntax error, file '%s'\n", kindDir, ": ", path);
        for (const tInfoError *x = errs; x; x = x->Next) {
            if (x->Line < 0) {
                TrfStartPosLogF(warnF, "\t%s\n", x->Msg);
            } else {
                TrfStartPosLogF(warnF, "\tline %d: %s\n", x->Line, x->Msg);
                if (x->LineText && *x->LineText) TrfStartPosLogF(warnF, "\t  \"%s\"\n", x->LineText);
            }
        }
    }
    InfoDelete(t);
    free(path);
    TrfStartPosLogF(errF, "%s parameters initialization failed\n", label);
    return -1;
}

void trafficObj_FreeTemplates(tStartPosTemplate *entries, int n)
{
    if (!entries) return;
    for (int i = 0; i < n; i++) {
        // Shared handles are deleted once, through the entry that read them, while each entry
        // frees its own path. The array itself must come from malloc or calloc.
        if (entries[i].Owned) InfoDelete(entries[i].Inf);
        free(entries[i].Path);
    }
    free(entries);
}
