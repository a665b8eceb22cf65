// Paths, installation directories and library loading. Inside the program paths use '/';
// '\' and drive letters are accepted on input. Results not owned by the caller live in static
// buffers that the next call of the same function overwrites (main thread). Every call to the
// operating system goes through the QOR_U8_ wrappers, so every path is UTF-8.
#pragma once

#include <cstdint>

// When non-zero, a failed library load also logs the current directory and the search path.
extern int _EnvUtilsDebug;

// ---- notation ----

char *PathConv2KVR(const char *path); // new copy (free) with '\' turned into '/'
char *PathConv2HS(const char *path);  // new copy (free) with '/' turned into '\'

// ---- building and normalising (static buffers, up to 4096 characters) ----

// Joins n parts with '/': empty parts skipped, an absolute part restarts, '\' becomes '/',
// runs of separators collapse. A result longer than 4096 characters is cut there.
char *PathJoin(int n, ...);
int PathIsAbsolute(const char *path); // begins with a separator, or a drive letter
// Absolute form: the current directory in front of a relative path. A result that does not
// fit into 4096 characters gives "" (never a cut path that names another file).
char *PathAbsolute(const char *path);
// Absolute form without "." and ".." steps and without trailing separators; "" when too long.
char *PathNormalize(const char *path);
// Pointer into path after its last '/' (or, without one, its last '\').
const char *PathTail(const char *path);
// Directory part of path ("." when it has none); valid until the next call.
char *PathDirName(const char *path);
// 1 when the texts are equal ignoring letter case (no normalisation).
int PathIsSameFile(const char *path1, const char *path2);

// ---- containment: paths taken from files, the GUI or clients (text only, no file access) ----

// 1 when the path stays below the directory it is joined to: relative (no separator, no drive
// letter in front) and without a ".." step; NULL counts as staying. Else 0.
int PathStaysBelow(const char *path);
// 1 when the path keeps below dir: relative without a ".." step, or absolute below dir and
// without a ".." step after it; NULL counts as staying. Else 0.
int PathStaysBelowDir(const char *path, const char *dir);

// ---- file system ----

int PathCreate(const char *path);       // creates every missing level; 0 or -1
int PathCreateWOFN(const char *path);   // PathCreate of the directory part of a file path
int PathIsDir(const char *path);        // 1: existing directory
int PathIsFile(const char *path);       // 1: existing regular file
int64_t PathModTime(const char *path);  // last write, seconds since 1970 UTC; 0 on failure
int64_t PathFileSize(const char *path); // bytes; -1 on failure
// The running program's full path into buf; 0, or -1 when it does not fit or cannot be read.
int PathOfExecutable(char *buf, int size);

// ---- installation ----

// Common installation root: $QORHOME when it names a directory, else "/opt/QOR". New copy (free).
char *FindQORHome();
// The product's installation directory (new copy, free) or NULL: $VK_HOME; the directory
// above "bin*" when the executable lies in <...>/{win64,linux64}*/bin*/; else the first
// existing of root/vantorix/<platform>-<version>, .../<platform>-devel<major*10+minor>,
// .../<platform>-devel, .../<platform>.
char *FindProductDir(const char *root, const char *executable, const char *platform,
                     const char *version);

// ---- libraries and environment ----

// Handle of the loaded library, or NULL with the reason kept for VK_LoadingErrMsg.
void *VK_LoadLibrary(const char *path);
const char *VK_LoadingErrMsg();     // NULL after a successful load
int VK_UnloadLibrary(void *handle); // non-zero on success
// From now on VK_UnloadLibrary leaves every library mapped (and reports success): set when the
// program's stop leaves a job running, whose code may lie in a library the stop would unload.
void VK_KeepLibrariesLoaded(void);
void *VK_GetSymbol(void *handle, const char *name);
// Sets name to value; value NULL and name "NAME=VALUE": the whole text. 0, or -1.
int VK_PutEnv(const char *name, const char *value);
int HostIsBigEndian(); // 0: this platform is little-endian

// Frees the buffers of PathJoin and PathDirName.
void EnvUtils_Cleanup();
