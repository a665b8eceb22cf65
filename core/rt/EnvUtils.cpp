// Paths, installation directories and library loading. Owns the static result buffers of the
// path functions (PathJoin, PathAbsolute, PathNormalize, PathDirName) and the last loading error;
// EnvUtils_Cleanup frees what was allocated. Every OS call passes a QOR_U8_ wrapper.
#include "core/rt/EnvUtils.h"

#include "core/rt/Log.h"
#include "sys/QOR_U8.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

int _EnvUtilsDebug = 0;

namespace {

constexpr int PathMax = 4096;      // longest path the static buffers hold
constexpr int LoadErrSize = 128;   // loading error text, terminator included
constexpr int DebugDirSize = 1024; // directories shown in the loading debug lines
constexpr const char *ProductName = "vantorix";
constexpr const char *DefaultQORHome = "/opt/QOR"; // installation root when QORHOME is unset

char *PathDest = nullptr;   // PathJoin, PathMax + 1 bytes
char PathAbs[PathMax + 1];  // PathAbsolute
char PathNorm[PathMax + 1]; // PathNormalize
char *DirNamePath = nullptr;
char LoadErrBuf[LoadErrSize];
const char *LoadErr = nullptr;

bool isSep(char c)
{
    return c == '/' || c == '\\';
}

char *dupStr(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// Creates one directory level unless it is there already. A file of that name is no directory:
// false with errno ENOTDIR (errno says why on every failure).
bool ensureDir(const char *dir)
{
    if (PathIsDir(dir)) return true;
    if (QOR_U8_mkdir(dir) == 0) return true;
    if (errno != EEXIST) return false;
    if (PathIsDir(dir)) return true; // made by someone else meanwhile
    errno = ENOTDIR;
    return false;
}

std::string formatStr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatStr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    va_start(ap, fmt);
    vsnprintf(s.data(), s.size() + 1, fmt, ap);
    va_end(ap);
    return s;
}

} // namespace

// ---- notation ----

char *PathConv2KVR(const char *path)
{
    char *s = dupStr(path);
    if (s != nullptr)
        for (char *p = s; *p != '\0'; ++p)
            if (*p == '\\') *p = '/';
    return s;
}

char *PathConv2HS(const char *path)
{
    char *s = dupStr(path);
    if (s != nullptr)
        for (char *p = s; *p != '\0'; ++p)
            if (*p == '/') *p = '\\';
    return s;
}

// ---- building and normalising ----

int PathIsAbsolute(const char *path)
{
    if (path == nullptr || path[0] == '\0') return 0;
    return isSep(path[0]) || path[1] == ':';
}

char *PathJoin(int n, ...)
{
    static char empty[1];
    if (PathDest == nullptr) {
        PathDest = (char *)malloc(PathMax + 1);
        if (PathDest == nullptr) return empty;
    }
    int len = 0;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; ++i) {
        const char *part = va_arg(ap, const char *);
        if (part == nullptr || part[0] == '\0') continue;
        if (PathIsAbsolute(part))
            len = 0;
        else if (len > 0 && PathDest[len - 1] != '/' && len < PathMax)
            PathDest[len++] = '/';
        for (const char *p = part; *p != '\0' && len < PathMax; ++p) {
            char c = *p == '\\' ? '/' : *p;
            if (c == '/' && len > 0 && PathDest[len - 1] == '/') continue;
            PathDest[len++] = c;
        }
    }
    va_end(ap);
    PathDest[len] = '\0';
    return PathDest;
}

char *PathAbsolute(const char *path)
{
    PathAbs[0] = '\0';
    if (path == nullptr) return PathAbs;
    size_t n = strlen(path);
    if (PathIsAbsolute(path)) {
        if (n <= PathMax) memcpy(PathAbs, path, n + 1);
        return PathAbs;
    }
    if (QOR_U8_getcwd(PathAbs, PathMax + 1) == nullptr) {
        PathAbs[0] = '\0';
        return PathAbs;
    }
    // A network path keeps its two leading separators as they are.
    char *p = PathAbs;
    if (isSep(p[0]) && isSep(p[1])) p += 2;
    for (; *p != '\0'; ++p)
        if (*p == '\\') *p = '/';
    if (strcmp(path, ".") == 0) return PathAbs;
    size_t len = strlen(PathAbs);
    bool addSep = len > 0 && !isSep(PathAbs[len - 1]);
    if (len + (addSep ? 1 : 0) + n > PathMax) {
        PathAbs[0] = '\0'; // too long: no path rather than a cut one naming another file
        return PathAbs;
    }
    if (addSep) PathAbs[len++] = '/';
    memcpy(PathAbs + len, path, n + 1);
    return PathAbs;
}

char *PathNormalize(const char *path)
{
    const char *a = PathAbsolute(path);
    int out = 0;
    PathNorm[0] = '\0';
    if (a[0] == '\0') return PathNorm;
    size_t i = 0;
    if (isSep(a[0]) && isSep(a[1])) PathNorm[out++] = a[i++];
    // "." and ".." are steps only as whole components: at the start of the walk or after a
    // separator of the input.
    bool compStart = true;
    while (a[i] != '\0') {
        char c = a[i];
        if (isSep(c) && isSep(a[i + 1])) {
            // A run of separators becomes one: its last.
            while (isSep(a[i + 1])) ++i;
            PathNorm[out++] = a[i++];
            compStart = true;
            continue;
        }
        if (compStart && c == '.' && (isSep(a[i + 1]) || a[i + 1] == '\0')) {
            i += a[i + 1] != '\0' ? 2 : 1;
            continue;
        }
        if (compStart && c == '.' && a[i + 1] == '.' && (isSep(a[i + 2]) || a[i + 2] == '\0')) {
            i += a[i + 2] != '\0' ? 3 : 2;
            // Cut back to just after the separator in front of the last written component.
            for (int k = out - 2; k >= 0; --k) {
                if (k == 1 && PathNorm[1] == ':') {
                    out = isSep(PathNorm[2]) ? 3 : 2;
                    break;
                }
                if (isSep(PathNorm[k])) {
                    out = k + 1;
                    break;
                }
            }
            continue;
        }
        PathNorm[out++] = c;
        compStart = isSep(c);
        ++i;
    }
    while (out > 1 && isSep(PathNorm[out - 1])) --out;
    PathNorm[out] = '\0';
    return PathNorm;
}

const char *PathTail(const char *path)
{
    const char *p = strrchr(path, '/');
    if (p == nullptr) p = strrchr(path, '\\');
    return p != nullptr ? p + 1 : path;
}

char *PathDirName(const char *path)
{
    free(DirNamePath);
    size_t n = strlen(path);
    DirNamePath = (char *)malloc(n + 2);
    if (DirNamePath == nullptr) return nullptr;
    memcpy(DirNamePath, path, n + 1);
    if (n == 1 && isSep(path[0])) return DirNamePath;
    for (ptrdiff_t k = (ptrdiff_t)n - 2; k >= 0; --k) {
        if (isSep(DirNamePath[k])) {
            DirNamePath[k] = '\0';
            break;
        }
    }
    if (DirNamePath[0] == '\0' || strlen(DirNamePath) == n) strcpy(DirNamePath, ".");
    return DirNamePath;
}

// Linux file names are case-sensitive: "Demo" and "demo" are two files, so the texts must be
// equal as they stand (a case-blind compare would take a switch to the other file for none).
int PathIsSameFile(const char *path1, const char *path2)
{
    if (path1 == nullptr || path2 == nullptr) return 0;
    return strcmp(path1, path2) == 0;
}

int PathStaysBelow(const char *path)
{
    if (path == nullptr) return 1;
    if (path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':')) return 0;
    for (const char *p = path; *p;) {
        const size_t n = strcspn(p, "/\\");
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        p += n;
        if (*p) p++;
    }
    return 1;
}

int PathStaysBelowDir(const char *path, const char *dir)
{
    if (path == nullptr) return 1;
    const char *pd = dir != nullptr ? dir : "";
    size_t n = strlen(pd);
    while (n > 1 && pd[n - 1] == '/') n--;
    if (path[0] == '/' && n > 0 && strncmp(path, pd, n) == 0 && (path[n] == '/' || n == 1))
        return PathStaysBelow(path + n + (n > 1));
    return PathStaysBelow(path);
}

// ---- file system ----

int PathCreate(const char *path)
{
    if (path == nullptr) return -1;
    std::string copy(path);
    for (size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] != '/' || copy[i - 1] == ':') continue;
        copy[i] = '\0';
        bool ok = ensureDir(copy.c_str());
        copy[i] = '/';
        if (!ok) return -1;
    }
    return ensureDir(copy.c_str()) ? 0 : -1;
}

int PathCreateWOFN(const char *path)
{
    const char *slash = path != nullptr ? strrchr(path, '/') : nullptr;
    if (slash == nullptr || slash == path) return 0; // no directory part, or the root
    return PathCreate(std::string(path, slash).c_str());
}

int PathIsDir(const char *path)
{
    struct stat st;
    return QOR_U8_stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int PathIsFile(const char *path)
{
    struct stat st;
    return QOR_U8_stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t PathModTime(const char *path)
{
    struct stat st;
    return QOR_U8_stat(path, &st) == 0 ? (int64_t)st.st_mtime : 0;
}

int64_t PathFileSize(const char *path)
{
    struct stat st;
    return QOR_U8_stat(path, &st) == 0 ? (int64_t)st.st_size : -1;
}

int PathOfExecutable(char *buf, int size)
{
    if (buf == nullptr || size <= 0) return -1;
    char path[PathMax + 2];
    int n = QOR_U8_GetModuleFileName(nullptr, path, (int)sizeof path);
    // A path that filled the work buffer may have been cut: treat it as not fitting.
    if (n <= 0 || n >= (int)sizeof path - 1 || n >= size) return -1;
    memcpy(buf, path, (size_t)n + 1);
    return 0;
}

// ---- installation ----

char *FindQORHome()
{
    std::string candidate;
    if (const char *env = QOR_U8_getenv("QORHOME")) {
        candidate = env;
    } else {
        unsigned char data[2048];
        unsigned size = sizeof data - 1, type = 0;
        if (QOR_U8_RegQueryValueEx(nullptr, "Home", nullptr, &type, data, &size) == 0) {
            data[size < sizeof data ? size : sizeof data - 1] = '\0';
            candidate = (const char *)data;
        }
    }
    if (!candidate.empty() && PathIsDir(candidate.c_str())) return strdup(candidate.c_str());
    return strdup(DefaultQORHome);
}

char *FindProductDir(const char *root, const char *executable, const char *platform,
                     const char *version)
{
    if (const char *env = QOR_U8_getenv("VK_HOME")) return strdup(env);

    if (executable != nullptr && executable[0] != '\0') {
        // <...>/<platform>-<version>/bin/<program>: an installed product.
        std::string dir = PathDirName(PathNormalize(executable));
        size_t cut = dir.find_last_of("/\\");
        if (cut != std::string::npos && cut > 0) {
            std::string last = dir.substr(cut + 1);
            std::string upper = dir.substr(0, cut);
            size_t cut2 = upper.find_last_of("/\\");
            std::string above = cut2 != std::string::npos ? upper.substr(cut2 + 1) : upper;
            if (startsWith(last, "bin") &&
                (startsWith(above, "win64") || startsWith(above, "linux64")))
                return strdup(upper.c_str());
        }
    }

    if (root == nullptr || platform == nullptr) return nullptr;
    std::string candidates[4];
    int n = 0;
    int major, minor;
    if (version != nullptr) {
        candidates[n++] = formatStr("%s/%s/%s-%s", root, ProductName, platform, version);
        if (sscanf(version, "%d.%d", &major, &minor) == 2)
            candidates[n++] =
                formatStr("%s/%s/%s-devel%d", root, ProductName, platform, major * 10 + minor);
    }
    candidates[n++] = formatStr("%s/%s/%s-devel", root, ProductName, platform);
    candidates[n++] = formatStr("%s/%s/%s", root, ProductName, platform);
    for (int i = 0; i < n; ++i)
        if (PathIsDir(candidates[i].c_str())) return strdup(candidates[i].c_str());
    return nullptr;
}

// ---- libraries and environment ----

void *VK_LoadLibrary(const char *path)
{
    LoadErr = nullptr;
    errno = 0;
    void *handle = QOR_U8_LoadLibrary(path);
    if (handle != nullptr) return handle;
    long code = errno;
    // The loader's own reason says far more than the error code on this platform.
    const char *reason = dlerror();
    snprintf(LoadErrBuf, sizeof LoadErrBuf, "LoadLibrary() failed (error code %ld)%s%s", code,
             reason != nullptr ? ": " : "", reason != nullptr ? reason : "");
    LoadErr = LoadErrBuf;
    if (_EnvUtilsDebug) {
        char dir[DebugDirSize];
        if (QOR_U8_GetCurrentDirectory(sizeof dir, dir) == 0) dir[0] = '\0';
        Log("EnvUtils: Current Directory: %s\n", dir);
        if (QOR_U8_GetDllDirectory(sizeof dir, dir) == 0) dir[0] = '\0';
        Log("EnvUtils: DLL search path: %s\n", dir);
    }
    return nullptr;
}

const char *VK_LoadingErrMsg()
{
    return LoadErr;
}

static std::atomic<bool> sKeepLibrariesLoaded{false};

void VK_KeepLibrariesLoaded(void)
{
    sKeepLibrariesLoaded.store(true, std::memory_order_relaxed);
}

int VK_UnloadLibrary(void *handle)
{
    if (handle != nullptr && sKeepLibrariesLoaded.load(std::memory_order_relaxed)) return 1;
    return handle != nullptr && dlclose(handle) == 0;
}

void *VK_GetSymbol(void *handle, const char *name)
{
    if (handle == nullptr || name == nullptr) return nullptr;
    return dlsym(handle, name);
}

int VK_PutEnv(const char *name, const char *value)
{
    if (name == nullptr) return -1;
    if (value == nullptr && strchr(name, '=') != nullptr) return QOR_U8_putenv(name);
    std::string text = std::string(name) + "=" + (value != nullptr ? value : "");
    return QOR_U8_putenv(text.c_str());
}

int HostIsBigEndian()
{
    return std::endian::native == std::endian::big;
}

void EnvUtils_Cleanup()
{
    free(PathDest);
    PathDest = nullptr;
    free(DirNamePath);
    DirNamePath = nullptr;
}
