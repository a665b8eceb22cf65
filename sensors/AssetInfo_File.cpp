// The asset-info reader's file layer: the process-wide search paths, reading one file with its
// identity check and error report, the parents merged into it, writing back, and the typed
// reads of values. Test-run start only, one thread at a time (the search paths take no lock).
#include "sensors/AssetInfo_Internal.h"

#include "infofile/Info.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns an asset-info file or buffer into a parameter handle and fills in the keys that its
// parents supply. infoReadFile finds a file through the shared search paths, reads it and has its
// identity checked before its syntax errors; infoReadBuffer ends in the same check.
// infoParentsRead needs a handle filled that way: it climbs from parent to parent with
// infoReadFile and adds the missing keys through infoMerge. A relative name can be found only
// after AssetInfoSetDatapools or setSearchPaths has installed a list.
void *(*aInfo_Calloc)(size_t n, size_t size) = calloc;

namespace {

// Owned here and replaced only as a whole by setSearchPaths. The order matters: findFile takes the
// first directory that holds the name.
tStringList *globalSearchPaths = nullptr; // directories relative names are looked up in

// Both are compared as prefixes, so a value that continues after this text still passes, while a
// missing key reads as "" and fails.
const char *const FileIdent = "Lumivista-AssetInfo 1.0";
const char *const FileCreator = "Lumivista";

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The attribute lets the compiler check the arguments against the format; it stands on a separate
// declaration because GCC does not take it there on a definition.
void logF(tAssetInfoLogFunc cb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void logF(tAssetInfoLogFunc cb, const char *fmt, ...)
{
    if (cb == nullptr) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // A message of more than 1023 characters is cut, and the buffer is still terminated.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    cb(buf);
}

// "FileIdent" and "FileCreator" of a read handle: 0 or AssetInfo_ErrIdent (reported).
int checkInfoFileConfiguration(tInfo *inf, tAssetInfoLogFunc err)
{
    const char *ident = readString(inf, "FileIdent");
    if (!startsWith(ident, FileIdent)) {
        logF(err, "Invalid configuration file for Ident. Expected '%s' but got '%s'.", FileIdent, ident);
        return AssetInfo_ErrIdent;
    }
    const char *creator = readString(inf, "FileCreator");
    if (!startsWith(creator, FileCreator)) {
        logF(err, "Invalid configuration file for Creator. Expected '%s' but got '%s'.", FileCreator,
             creator);
        return AssetInfo_ErrIdent;
    }
    return 0;
}

// The parent named by key, cut to AInfo_PathMax characters (a longer one is reported).
void readParentName(tInfo *inf, const char *key, char out[AInfo_PathMax + 1], tAssetInfoLogFunc err)
{
    const char *p = readString(inf, key);
    checkPathLength(err, key, p);
    // The copy is needed because the value belongs to the handle, and infoParentsRead deletes a
    // parent's handle while it still uses the name.
    snprintf(out, AInfo_PathMax + 1, "%s", p);
}

void readHierarchy(tInfo *inf, const char *key, char out[AInfo_NameMax + 1], tAssetInfoLogFunc err)
{
    const char *t = readString(inf, key);
    checkNameLength(err, key, t);
    snprintf(out, AInfo_NameMax + 1, "%s", t);
}

// Filter for InfoMerge, hence the void pointer: dst is the receiving handle, and a key it already
// has keeps its value.
int keyPresent(void *dst, const char *key)
{
    return InfoKeyKind(static_cast<tInfo *>(dst), key) != 0;
}

} // namespace

// ---- search paths ----

void setSearchPaths(tStringList *paths)
{
    // The old list is freed first, so paths must not be the list already installed. Pointers from
    // getSearchPaths end here too.
    StringListDelete(globalSearchPaths);
    globalSearchPaths = paths;
}

void clearSearchPaths(void)
{
    setSearchPaths(nullptr);
}

const tStringList *getSearchPaths(void)
{
    return globalSearchPaths;
}

char *findFile(const char *name)
{
    if (name == nullptr) return nullptr;
    // An absolute name is copied without a look at the disk, so infoReadFile still has to test
    // that the file exists.
    if (!isPathRelative(name)) return strDup(name);
    for (const tStringList *l = globalSearchPaths; l != nullptr; l = l->Next)
        if (char *p = joinPaths(l->Str, name, 1)) return p;
    return nullptr;
}

void AssetInfoSetDatapools(char *const *pools, char *const *mounts)
{
    const int nMounts = strCount(mounts);
    // Only the first pool that has a mount supplies it. With pools P1 and P2 both holding mount
    // "m", the list becomes P1/Lumivista/m, P1/Lumivista/data, P2/Lumivista/data, and then the
    // core pool's data.
    std::vector<bool> found(nMounts, false); // mount m found in an earlier pool
    tStringList *paths = nullptr;
    const char *core = nullptr;
    for (char *const *p = pools; p != nullptr && *p != nullptr; ++p) {
        if (joinedPathExists(*p, "Templates/Car")) continue; // a vehicle project holds no assets
        // The first pool with this file is the core pool. It is held back so that its data
        // directory comes last and files in the other pools win over it; its "Lumivista" directory
        // is not searched.
        if (core == nullptr && joinedPathExists(*p, "data/core.ung")) {
            core = *p;
            continue;
        }
        char *lumi = joinPaths(*p, "Lumivista", 0);
        if (lumi == nullptr) continue;
        for (int m = 0; m < nMounts; m++) {
            if (found[m] || !joinedPathExists(lumi, mounts[m])) continue;
            char *dir = joinPaths(lumi, mounts[m], 0);
            // The mount counts as found only once its directory is in the list, so after a failed
            // append a later pool can still supply it.
            if (dir != nullptr && listAppend(&paths, dir) == 0) found[m] = true;
            free(dir);
        }
        if (char *data = joinPaths(lumi, "data", 1)) {
            listAppend(&paths, data);
            free(data);
        }
        free(lumi);
    }
    if (core != nullptr)
        if (char *data = joinPaths(core, "data", 1)) {
            listAppend(&paths, data);
            free(data);
        }
    // The finished list is handed over in one step. With no usable pool it is NULL, which clears
    // the search paths.
    setSearchPaths(paths);
}

char **AssetInfoGetDatapools(void)
{
    return listFlatten(globalSearchPaths);
}

// ---- messages ----

void logKeyValue(tAssetInfoLogFunc cb, const char *msg, const char *key, const char *value)
{
    if (value != nullptr)
        logF(cb, "%s '%s = %s'", msg, key, value);
    else
        logF(cb, "%s '%s'", msg, key);
}

void logErrors(tAssetInfoLogFunc cb, const char *name, const tInfoError *errors)
{
    logF(cb, "InfoFile Error's in '%s':", name);
    for (const tInfoError *e = errors; e != nullptr; e = e->Next) {
        // An error without a line number or line text is reported by its message alone.
        if (e->Line >= 0 && e->LineText != nullptr && e->LineText[0] != '\0')
            logF(cb, "line %d: %s\t'%s'", e->Line, e->Msg, e->LineText);
        else
            logF(cb, "%s", e->Msg);
    }
}

// 1 (with the message "<what> too long. Max is '<max>'.") when value is longer than max.
int checkLength(tAssetInfoLogFunc cb, const char *key, const char *value, size_t max, const char *what)
{
    // The limit itself still fits: a path of 260 characters passes, one of 261 is reported.
    // Nothing is cut here; that is left to the caller.
    if (value == nullptr || strlen(value) <= max) return 0;
    char msg[64];
    snprintf(msg, sizeof msg, "%s too long. Max is '%d'.", what, (int)max);
    logKeyValue(cb, msg, key, value);
    return 1;
}

int checkPathLength(tAssetInfoLogFunc cb, const char *key, const char *value)
{
    return checkLength(cb, key, value, AInfo_PathMax, "Filepath");
}

int checkNameLength(tAssetInfoLogFunc cb, const char *key, const char *value)
{
    return checkLength(cb, key, value, AInfo_NameMax, "Value");
}

// ---- values ----

const char *readString(tInfo *inf, const char *key)
{
    const char *v = nullptr;
    // A missing key gives "" and not NULL, so callers can compare or print the result unchecked.
    // The string is not a copy and must not be freed.
    if (InfoGetStr(&v, inf, key) != 0 || v == nullptr) return "";
    return v;
}

const char *readString_(tInfo *inf, const char *prefix, const char *suffix)
{
    char key[AInfo_KeyMax];
    strCpyCat(key, sizeof key, prefix, suffix);
    return readString(inf, key);
}

const char **readText(tInfo *inf, const char *key)
{
    const char **txt = nullptr;
    if (InfoGetTxt(&txt, inf, key) != 0) return nullptr;
    return txt;
}

const char **readText_(tInfo *inf, const char *prefix, const char *suffix)
{
    char key[AInfo_KeyMax];
    strCpyCat(key, sizeof key, prefix, suffix);
    return readText(inf, key);
}

static void readVecN(tInfo *inf, const char *key, double *v, int n)
{
    // Leaving v alone keeps the default the caller put there, such as a scale of 1 1 1. A table
    // that cannot be fetched does the same.
    if (InfoKeyKind(inf, key) == 0) return;
    double *t = InfoGetFixedTable(inf, key, n, 1);
    if (t == nullptr) return;
    for (int i = 0; i < n; i++) v[i] = t[i];
    free(t);
}

void readVec3(tInfo *inf, const char *key, double v[3])
{
    readVecN(inf, key, v, 3);
}

void readVec3_(tInfo *inf, const char *prefix, const char *suffix, double v[3])
{
    char key[AInfo_KeyMax];
    strCpyCat(key, sizeof key, prefix, suffix);
    readVecN(inf, key, v, 3);
}

void readVec6(tInfo *inf, const char *key, double v[6])
{
    readVecN(inf, key, v, 6);
}

int readBool(tInfo *inf, const char *key)
{
    const char *v = readString(inf, key);
    // The comparison is exact: "True", "yes" and a missing key all give 0.
    return strcmp(v, "true") == 0 || strcmp(v, "1") == 0;
}

// ---- files ----

// Identity first, then the syntax errors the read collected (reported under name).
static int checkRead(tInfo *inf, int nErrors, tInfoError *errors, const char *name, tAssetInfoLogFunc err)
{
    // Identity goes first so that a file of another kind is refused as such, without a list of its
    // syntax errors.
    if (const int rc = checkInfoFileConfiguration(inf, err); rc < 0) return rc;
    if (nErrors == 0) return AssetInfo_Ok;
    logErrors(err, name, errors);
    return AssetInfo_ErrAlloc;
}

int infoReadFile(tInfo *inf, const char *name, tAssetInfoLogFunc err, char **path)
{
    // Cleared at once, so that the caller finds NULL after any failure.
    if (path != nullptr) *path = nullptr;
    char *found = findFile(name);
    if (found == nullptr || !exists(found)) {
        free(found);
        return AssetInfo_ErrNotFound;
    }
    tInfoError *errors = nullptr;
    const int r = InfoRead(&errors, inf, found);
    if (r < 0) {
        free(found);
        return AssetInfo_ErrNotFound;
    }
    const int rc = checkRead(inf, r, errors, name, err);
    // On success the name passes to the caller; in the other cases it is freed here.
    if (path != nullptr && rc == AssetInfo_Ok)
        *path = found;
    else
        free(found);
    return rc;
}

int infoReadBuffer(tInfo *inf, const char *buffer, tAssetInfoLogFunc err)
{
    tInfoError *errors = nullptr;
    // The length comes from strlen, so the buffer must be terminated text.
    const int r = InfoReadMem(&errors, inf, buffer, (int)strlen(buffer));
    if (r < 0) return AssetInfo_ErrNotFound;
    return checkRead(inf, r, errors, "Memory InfoFile", err);
}

int infoParentsRead(tInfo *inf, const char *keyParent, const char *keyHierarchy, tAssetInfoLogFunc err)
{
    char parent[AInfo_PathMax + 1];
    char type[AInfo_NameMax + 1];
    readParentName(inf, keyParent, parent, err);
    readHierarchy(inf, keyHierarchy, type, err);
    // The list starts with the first parent. If A names B and B names A, B is read, A is added and
    // read, and then B turns up again and ends the walk with AssetInfo_ErrCycle. An empty name is
    // stored as well, so NULL here means out of memory.
    tStringList *visited = StringListNew(parent);
    if (visited == nullptr) {
        logF(err, "Error allocating memory in %s\n", "infoParentsRead");
        return AssetInfo_ErrAlloc;
    }
    int rc = 0;
    while (parent[0] != '\0') {
        tInfo *p = InfoNew();
        if (p == nullptr) {
            rc = AssetInfo_ErrAlloc;
            break;
        }
        rc = infoReadFile(p, parent, err, nullptr);
        // Renamed so that the caller can tell a missing parent from a missing description file.
        if (rc == AssetInfo_ErrNotFound) {
            logF(err, "Parent '%s' not found!", parent);
            rc = AssetInfo_ErrParent;
        }
        if (rc < 0) {
            InfoDelete(p);
            break;
        }
        char ptype[AInfo_NameMax + 1];
        readHierarchy(p, keyHierarchy, ptype, err);
        if (ptype[0] != '\0') {
            // A side without a hierarchy matches anything. On a mismatch the parent's keys are not
            // merged, but those of nearer parents stay in inf.
            if (type[0] != '\0' && strcmp(type, ptype) != 0) {
                logF(err, "Parent type '%s' does not match '%s'! Parent '%s' will be skipped.", ptype, type,
                     parent);
                InfoDelete(p);
                rc = AssetInfo_ErrHierarchy;
                break;
            }
            // The first hierarchy found becomes binding for the rest: if the file has none and its
            // parent says "X", a grandparent with "Y" is refused.
            if (type[0] == '\0') snprintf(type, sizeof type, "%s", ptype);
        }
        // The next name must come from p and before p is deleted; inf keeps the parent key of the
        // nearest file and would lead back to the same parent.
        readParentName(p, keyParent, parent, err);
        // Walking from near to far without overwriting is what lets the nearer file win: a key set
        // by the parent is not replaced by the grandparent's.
        infoMerge(inf, p, 0);
        InfoDelete(p);
        if (listContains(visited, parent)) {
            logF(err, "Traversal cycle detected! Parent '%s' will be skipped.", parent);
            rc = AssetInfo_ErrCycle;
            break;
        }
        if (listAppend(&visited, parent) < 0) {
            logF(err, "Error allocating memory in %s\n", "infoParentsRead");
            rc = AssetInfo_ErrAlloc;
            break;
        }
    }
    StringListDelete(visited);
    return rc;
}

void infoMerge(tInfo *dst, tInfo *src, int overwrite)
{
    InfoMerge(dst, src, overwrite ? nullptr : keyPresent, dst);
}

int infoWriteFile(tInfo *inf, const char *fname, tAssetInfoLogFunc err)
{
    if (InfoWrite(inf, fname) == 0) return 0;
    logF(err, "Could not write settings to file '%s'", fname);
    // The library's text is passed as an argument, so a percent sign in it is not taken as a
    // format.
    logF(err, "%s", InfoStrError());
    return -1;
}
