// UTF-8 wrappers of operating-system calls on POSIX: names pass through unchanged, calls that
// Linux lacks map to their nearest POSIX service, and the UTF-8/UTF-16 conversions and the
// character-boundary truncation serve every text that has to fit a fixed buffer.
#include "sys/QOR_U8.h"
#include "infofile/Info.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netdb.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kStaticBufSize = 2048; // result buffers of getenv and gai_strerror
constexpr int kMaxModuleName = 2048; // longest module or DLL directory name we report
constexpr int kMaxUserName = 256;    // longest user name (bytes, terminator included)

char valbuf[kStaticBufSize]; // QOR_U8_getenv
char errmsg[kStaticBufSize]; // QOR_U8_gai_strerror

std::mutex dllDirLock;
std::string dllDirectory; // "" when none is set

// Decodes one UTF-8 character strictly (no overlong forms, surrogates or values above
// U+10FFFF). Returns its length in bytes, -1 when invalid.
int decodeU8(const unsigned char *s, char32_t *cp)
{
    unsigned c = s[0];
    int n;
    char32_t v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1; // also stops at the terminator
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    *cp = v;
    return n;
}

// UTF-8 => UTF-16 with terminator; writes into out when given (cap units). Returns the units
// needed, -1 for invalid text, -2 when out is too small.
int u8ToU16(const char *text, char16_t *out, int cap)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    long n = 0;
    for (;;) {
        char32_t cp;
        int len = decodeU8(s, &cp);
        if (len < 0) return -1;
        int units = cp >= 0x10000 ? 2 : 1;
        if (n + units > INT_MAX) return -1;
        if (out) {
            if (n + units > cap) return -2;
            if (units == 2) {
                out[n] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                out[n + 1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out[n] = char16_t(cp);
            }
        }
        n += units;
        if (cp == 0) return int(n);
        s += len;
    }
}

// UTF-16 => UTF-8 with terminator; as u8ToU16.
int u16ToU8(const char16_t *wide, char *out, int cap)
{
    long n = 0;
    for (;; ++wide) {
        char32_t cp = *wide;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (wide[1] < 0xDC00 || wide[1] > 0xDFFF) return -1;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[1] - 0xDC00);
            ++wide;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return -1;
        }
        unsigned char b[4];
        int len;
        if (cp < 0x80) {
            b[0] = (unsigned char)cp, len = 1;
        } else if (cp < 0x800) {
            b[0] = (unsigned char)(0xC0 | (cp >> 6)), len = 2;
        } else if (cp < 0x10000) {
            b[0] = (unsigned char)(0xE0 | (cp >> 12)), len = 3;
        } else {
            b[0] = (unsigned char)(0xF0 | (cp >> 18)), len = 4;
        }
        for (int i = len - 1; i > 0; --i, cp >>= 6) b[i] = (unsigned char)(0x80 | (cp & 0x3F));
        if (n + len > INT_MAX) return -1;
        if (out) {
            if (n + len > cap) return -2;
            memcpy(out + n, b, len);
        }
        n += len;
        if (*wide == 0) return int(n);
    }
}

// Hands a result to the caller following the local-conversion rules: dst given => it must hold
// needed bytes; dst NULL => new buffer of needed bytes (size <= 0) or of size bytes.
char *placeResult(const std::string &result, char *dst, int size)
{
    auto needed = result.size() + 1;
    if (needed > INT_MAX) return nullptr;
    if (dst) {
        if (size < int(needed)) return nullptr;
    } else {
        if (size > 0 && size < int(needed)) return nullptr;
        dst = static_cast<char *>(malloc(size > 0 ? size_t(size) : needed));
        if (!dst) return nullptr;
    }
    memcpy(dst, result.c_str(), needed);
    return dst;
}

// Both directions are the same on this platform: the local code page is UTF-8. Forced, the
// text makes the UTF-16 round trip, which rejects invalid UTF-8 as a real conversion would.
char *convertLocal(const char *text, char *dst, int size, int force)
{
    if (!text) return nullptr;
    if (!force) return placeResult(text, dst, size);
    int units = u8ToU16(text, nullptr, 0);
    if (units <= 0) return nullptr;
    std::vector<char16_t> wide(units);
    u8ToU16(text, wide.data(), units);
    int bytes = u16ToU8(wide.data(), nullptr, 0);
    if (bytes <= 0) return nullptr;
    std::string back(bytes - 1, '\0');
    u16ToU8(wide.data(), back.data(), bytes);
    return placeResult(back, dst, size);
}

// Copies text into the caller's buffer the way the Get... wrappers do: cut at a character
// boundary; the length copied, 0 without buffer or room.
int copyOut(const char *text, int size, char *buffer)
{
    if (!text || !buffer || size <= 0) return 0;
    QOR_U8_maxcpy(buffer, text, size);
    return int(strlen(buffer));
}

bool currentDir(std::string &dir)
{
    std::vector<char> buf(256);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) {
            dir = buf.data();
            return true;
        }
        if (errno != ERANGE || buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

// Splits a Windows command line into arguments: blanks and tabs separate; double quotes
// group; 2n backslashes before a quote give n backslashes and a quote that groups, 2n+1 give
// n backslashes and a literal quote; "" inside quotes is a literal quote; other backslashes
// are literal.
std::vector<std::string> splitCommandLine(const char *line)
{
    std::vector<std::string> args;
    const char *p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        std::string arg;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') ++n, ++p;
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) arg += '"', ++p;
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::vector<char *> argPointers(std::vector<std::string> &args)
{
    std::vector<char *> ptrs;
    for (auto &a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// RAII owners of the posix_spawn records.
struct SpawnAttr {
    posix_spawnattr_t a;
    bool ok;
    SpawnAttr() { ok = posix_spawnattr_init(&a) == 0; }
    ~SpawnAttr()
    {
        if (ok) posix_spawnattr_destroy(&a);
    }
};
struct SpawnActions {
    posix_spawn_file_actions_t a;
    bool ok;
    SpawnActions() { ok = posix_spawn_file_actions_init(&a) == 0; }
    ~SpawnActions()
    {
        if (ok) posix_spawn_file_actions_destroy(&a);
    }
};

uint64_t fileTime(const struct timespec &t)
{
    // seconds from 1601-01-01 to 1970-01-01
    constexpr int64_t kEpochDiff = 11644473600LL;
    return uint64_t((int64_t(t.tv_sec) + kEpochDiff) * 10000000LL + t.tv_nsec / 100);
}

} // namespace

// ---- conversions ----

int QOR_U8_MultiByteToWideChar_Size(const char *text)
{
    if (!text) return 0;
    int n = u8ToU16(text, nullptr, 0);
    return n > 0 ? n : 0;
}

int QOR_U8_MultiByteToWideChar(const char *text, char16_t *out, int size)
{
    if (!text || !out || size <= 0) return 0;
    int n = u8ToU16(text, out, size);
    return n > 0 ? n : 0;
}

int QOR_U8_WideCharToMultiByte_Size(const char16_t *wide)
{
    if (!wide) return 0;
    int n = u16ToU8(wide, nullptr, 0);
    return n > 0 ? n : 0;
}

int QOR_U8_WideCharToMultiByte(const char16_t *wide, char *out, int size)
{
    if (!wide || !out || size <= 0) return 0;
    int n = u16ToU8(wide, out, size);
    return n > 0 ? n : 0;
}

int QOR_U8_fix_maxlen(const char *text, int len, int pos)
{
    if (len < 0) len = text ? int(strnlen(text, INT_MAX)) : 0;
    if (pos <= 0) return 0;
    if (pos >= len) return len;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    if ((s[pos] & 0xC0) != 0x80) return pos;
    for (int back = 1; back <= 3 && pos - back >= 0; ++back) {
        unsigned c = s[pos - back];
        if ((c & 0xC0) == 0x80) continue; // still inside the continuation run
        int charLen = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        return charLen > back ? pos - back : pos;
    }
    return pos; // malformed: no lead byte within reach
}

char *QOR_U8_maxcpy(char *dst, const char *text, int size)
{
    if (!text) return nullptr;
    int n = 0;
    if (size > 1) {
        int len = int(strnlen(text, size_t(size)));
        n = QOR_U8_fix_maxlen(text, len, std::min(len, size - 1));
    }
    if (!dst) {
        dst = static_cast<char *>(malloc(size_t(n) + 1));
        if (!dst) return nullptr;
    } else if (size <= 0) {
        return dst; // no room even for the terminator
    }
    memmove(dst, text, size_t(n));
    dst[n] = '\0';
    return dst;
}

char *QOR_U8_to_local(const char *text, char *dst, int size, int force)
{
    return convertLocal(text, dst, size, force);
}

char *QOR_U8_from_local(const char *text, char *dst, int size, int force)
{
    return convertLocal(text, dst, size, force);
}

int QOR_U8_initlocale()
{
    return InfoSetupLocale();
}

// ---- files and directories ----

int QOR_U8_access(const char *path, int mode)
{
    if (!path) return errno = EINVAL, -1;
    return access(path, mode);
}

FILE *QOR_U8_fopen(const char *path, const char *mode)
{
    if (!path || !mode) return errno = EINVAL, nullptr;
    return fopen(path, mode);
}

int QOR_U8_open(const char *path, int flags, int permission)
{
    if (!path) return errno = EINVAL, -1;
    return open(path, flags, permission);
}

int QOR_U8_stat(const char *path, struct stat *status)
{
    if (!path || !status) return errno = EINVAL, -1;
    return stat(path, status);
}

int QOR_U8_mkdir(const char *path)
{
    if (!path) return errno = EINVAL, -1;
    return mkdir(path, 0777);
}

int QOR_U8_remove(const char *path)
{
    if (!path) return errno = EINVAL, -1;
    return remove(path);
}

int QOR_U8_rename(const char *oldPath, const char *newPath)
{
    if (!oldPath || !newPath) return errno = EINVAL, -1;
    return rename(oldPath, newPath);
}

char *QOR_U8_getcwd(char *buffer, int size)
{
    std::string dir;
    if (size < 0) return errno = EINVAL, nullptr;
    if (!currentDir(dir)) return nullptr;
    size_t needed = dir.size() + 1;
    if (buffer || size > 0) {
        if (size_t(size) < needed) return errno = ERANGE, nullptr;
    }
    if (!buffer) {
        buffer = static_cast<char *>(malloc(size > 0 ? size_t(size) : needed));
        if (!buffer) return errno = ENOMEM, nullptr;
    }
    memcpy(buffer, dir.c_str(), needed);
    return buffer;
}

int QOR_U8_GetCurrentDirectory(int size, char *buffer)
{
    std::string dir;
    if (!buffer || size <= 0 || !currentDir(dir)) return 0;
    return copyOut(dir.c_str(), size, buffer);
}

int QOR_U8_GetFileAttributesEx(const char *path, int level, tQOR_U8_FileAttrData *information)
{
    if (!path || !information || level != QOR_U8_GetFileExInfoStandard) {
        errno = EINVAL;
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= QOR_U8_FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & 0222) == 0) attr |= QOR_U8_FILE_ATTRIBUTE_READONLY; // nobody may write
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (base[0] == '.' && strcmp(base, ".") != 0 && strcmp(base, "..") != 0)
        attr |= QOR_U8_FILE_ATTRIBUTE_HIDDEN;
    if (attr == 0) attr = QOR_U8_FILE_ATTRIBUTE_NORMAL;
    information->Attributes = attr;
    information->CreationTime = fileTime(st.st_ctim);
    information->LastAccessTime = fileTime(st.st_atim);
    information->LastWriteTime = fileTime(st.st_mtim);
    uint64_t fileSize = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    information->FileSizeHigh = uint32_t(fileSize >> 32);
    information->FileSizeLow = uint32_t(fileSize);
    return 1;
}

// ---- environment, user, host ----

int QOR_U8_putenv(const char *text)
{
    const char *eq = text ? strchr(text, '=') : nullptr;
    if (!eq || eq == text) return errno = EINVAL, -1;
    std::string name(text, eq);
    // An empty value removes the variable, as the program's callers expect from Windows.
    int rc = eq[1] == '\0' ? unsetenv(name.c_str()) : setenv(name.c_str(), eq + 1, 1);
    return rc == 0 ? 0 : -1;
}

const char *QOR_U8_getenv(const char *name)
{
    if (!name) return nullptr;
    const char *value = getenv(name);
    if (!value || strlen(value) >= sizeof valbuf) return nullptr;
    strcpy(valbuf, value);
    return valbuf;
}

int QOR_U8_GetUserName(char *buffer, unsigned *size)
{
    if (!size) return errno = EINVAL, 0;
    long bufLen = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> work(bufLen > 0 ? size_t(bufLen) : 16384);
    struct passwd pw, *found = nullptr;
    int rc;
    while ((rc = getpwuid_r(geteuid(), &pw, work.data(), work.size(), &found)) == ERANGE &&
           work.size() < (1u << 20))
        work.resize(work.size() * 2);
    if (rc != 0 || !found) {
        errno = rc != 0 ? rc : ENOENT;
        return 0;
    }
    // Names longer than the Windows limit are cut at a character boundary.
    char name[kMaxUserName];
    QOR_U8_maxcpy(name, found->pw_name, sizeof name);
    unsigned needed = unsigned(strlen(name)) + 1;
    if (!buffer || *size < needed) {
        *size = needed;
        errno = ERANGE;
        return 0;
    }
    memcpy(buffer, name, needed);
    *size = needed;
    return 1;
}

int QOR_U8_gethostname(char *buffer, int size)
{
    if (!buffer || size <= 0) return errno = EINVAL, -1;
    if (gethostname(buffer, size_t(size)) != 0 || memchr(buffer, '\0', size_t(size)) == nullptr) {
        buffer[0] = '\0';
        return -1;
    }
    return 0;
}

const char *QOR_U8_gai_strerror(int code)
{
    const char *text = gai_strerror(code);
    if (text)
        QOR_U8_maxcpy(errmsg, text, sizeof errmsg);
    else
        snprintf(errmsg, sizeof errmsg, "unable to convert gai_strerror(%d) to UTF-8", code);
    return errmsg;
}

// ---- libraries and the running program ----

int QOR_U8_SetDllDirectory(const char *path)
{
    if (path && strlen(path) >= size_t(kMaxModuleName)) return errno = ENAMETOOLONG, 0;
    std::lock_guard<std::mutex> guard(dllDirLock);
    dllDirectory = path ? path : "";
    return 1;
}

int QOR_U8_GetDllDirectory(int size, char *buffer)
{
    if (!buffer || size <= 0) return 0;
    std::lock_guard<std::mutex> guard(dllDirLock);
    if (dllDirectory.empty()) {
        buffer[0] = '\0';
        return 0;
    }
    return copyOut(dllDirectory.c_str(), size, buffer);
}

void *QOR_U8_LoadLibrary(const char *path)
{
    if (!path) return errno = EINVAL, nullptr;
    if (!strchr(path, '/')) {
        std::string candidate;
        {
            std::lock_guard<std::mutex> guard(dllDirLock);
            if (!dllDirectory.empty()) candidate = dllDirectory + "/" + path;
        }
        if (!candidate.empty()) {
            if (void *h = dlopen(candidate.c_str(), RTLD_NOW)) return h;
        }
    }
    return dlopen(path, RTLD_NOW);
}

int QOR_U8_GetModuleFileName(void *module, char *buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    if (module) {
        struct link_map *map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return errno = EINVAL, 0;
        if (map->l_name && map->l_name[0] != '\0') return copyOut(map->l_name, size, buffer);
        // the handle of the program itself has no name in its link map: fall through
    }
    char path[kMaxModuleName + 1];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return copyOut(path, size, buffer);
}

// ---- system messages and registry ----

int QOR_U8_FormatMessage(unsigned flags, const void *source, unsigned id, unsigned language,
                         char *buffer, unsigned size, va_list *arguments)
{
    (void)source, (void)language;
    if (arguments || (flags & QOR_U8_FORMAT_MESSAGE_FROM_STRING) ||
        !(flags & QOR_U8_FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || id > unsigned(INT_MAX)) {
        errno = EINVAL;
        return 0;
    }
    char text[512];
    const char *msg = strerror_r(int(id), text, sizeof text); // GNU form
    size_t len = strlen(msg);
    if (flags & QOR_U8_FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        char *copy = static_cast<char *>(malloc(len + 1));
        if (!copy) return errno = ENOMEM, 0;
        memcpy(copy, msg, len + 1);
        memcpy(buffer, &copy, sizeof copy); // buffer is really a char **
        return int(len);
    }
    if (len + 1 > size) return errno = ERANGE, 0;
    memcpy(buffer, msg, len + 1);
    return int(len);
}

long QOR_U8_RegQueryValueEx(void *key, const char *valueName, unsigned *reserved, unsigned *type,
                            unsigned char *data, unsigned *size)
{
    (void)key, (void)valueName, (void)reserved, (void)type, (void)data, (void)size;
    return QOR_U8_ERROR_FILE_NOT_FOUND;
}

// ---- processes ----

int QOR_U8_CreateProcess(const char *application, const char *commandLine, void *processAttributes,
                         void *threadAttributes, int inheritHandles, unsigned creationFlags,
                         void *environment, const char *directory,
                         const tQOR_U8_StartupInfo *startup, tQOR_U8_ProcessInfo *processInfo)
{
    (void)processAttributes, (void)threadAttributes;
    static const tQOR_U8_StartupInfo zero{};
    bool startupZero =
        !startup ||
        (startup->cb == zero.cb && !startup->Desktop && !startup->Title && startup->Flags == 0 &&
         startup->StdInput == 0 && startup->StdOutput == 0 && startup->StdError == 0);
    if (environment || !startupZero || (creationFlags & QOR_U8_CREATE_SUSPENDED) || !processInfo ||
        (!application && !commandLine)) {
        errno = EINVAL;
        return 0;
    }
    auto args = splitCommandLine(commandLine ? commandLine : "");
    if (args.empty()) args.emplace_back(application);
    auto argv = argPointers(args);

    SpawnAttr attr;
    SpawnActions actions;
    if (!attr.ok || !actions.ok) return errno = ENOMEM, 0;
    short spawnFlags = 0;
    if (creationFlags & (QOR_U8_DETACHED_PROCESS | QOR_U8_CREATE_NEW_CONSOLE))
        spawnFlags |= POSIX_SPAWN_SETSID;
    else if (creationFlags & QOR_U8_CREATE_NEW_PROCESS_GROUP)
        spawnFlags |= POSIX_SPAWN_SETPGROUP; // process group 0: the child's own
    if (spawnFlags && posix_spawnattr_setflags(&attr.a, spawnFlags) != 0) return errno = EINVAL, 0;
    if (directory && posix_spawn_file_actions_addchdir_np(&actions.a, directory) != 0)
        return errno = ENOMEM, 0;
    if (!inheritHandles && posix_spawn_file_actions_addclosefrom_np(&actions.a, 3) != 0)
        return errno = ENOMEM, 0;

    pid_t pid;
    int rc = application ? posix_spawn(&pid, application, &actions.a, &attr.a, argv.data(), environ)
                         : posix_spawnp(&pid, argv[0], &actions.a, &attr.a, argv.data(), environ);
    if (rc != 0) return errno = rc, 0;
    processInfo->ProcessId = pid;
    processInfo->ThreadId = pid;
    return 1;
}

int QOR_U8_spawnv(int mode, const char *path, const char *const *argv)
{
    if (!path || !argv) return errno = EINVAL, -1;
    char *const *args = const_cast<char *const *>(argv); // the exec family never writes them
    if (mode == QOR_U8_P_OVERLAY) return execv(path, args), -1;
    if (mode != QOR_U8_P_WAIT && mode != QOR_U8_P_NOWAIT && mode != QOR_U8_P_NOWAITO &&
        mode != QOR_U8_P_DETACH)
        return errno = EINVAL, -1;

    SpawnAttr attr;
    if (!attr.ok) return errno = ENOMEM, -1;
    if (mode == QOR_U8_P_DETACH && posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSID) != 0)
        return errno = EINVAL, -1;
    pid_t pid;
    int rc = posix_spawn(&pid, path, nullptr, &attr.a, args, environ);
    if (rc != 0) return errno = rc, -1;
    if (mode != QOR_U8_P_WAIT) return int(pid);

    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
