// Path mapping of the simulation core: reads the configuration file "PathMapping" at start and
// converts absolute paths between the origin host, on which test runs and data pools were
// written, and this host. Runs on the main thread.
#include "core/rt/SimCore.h"
#include "sys/QOR_U8.h"
#include "sys/QORPathMap.h"
#include "sys/QORUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int kPathBufSize = 4096; // result buffer of each conversion
constexpr int kHostNameSize = 256;

char HostName[kHostNameSize]; // this host, "" until first needed

const char *localHost()
{
    if (HostName[0] == '\0') {
        if (QOR_U8_gethostname(HostName, sizeof HostName) != 0)
            strcpy(HostName, "localhost");
        else if (HostName[0] == '\0')
            strcpy(HostName, "unknown");
    }
    return HostName;
}

// Begins with '/' or '\', or with a drive letter ("c:").
bool isAbsolute(const char *path)
{
    return path[0] == '/' || path[0] == '\\' ||
           (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

// Maps path from one host to the other into buf; the path unchanged when it cannot be mapped.
const char *convert(char (&buf)[kPathBufSize], const char *path, const char *target,
                    const char *source)
{
    if (!path) return nullptr;
    char *mapped = nullptr;
    const char *result = path;
    if (isAbsolute(path) && QORPathMap_Map(&mapped, target, path, source) == 0 &&
        strlen(mapped) < sizeof buf)
        result = mapped; // a mapped path that does not fit is as good as none
    const char *out = result;
    if (strlen(result) < sizeof buf) {
        memmove(buf, result, strlen(result) + 1); // path may be buf itself
        out = buf;
    }
    free(mapped);
    return out;
}

} // namespace

int SimCore_PathMapping_Init(const char *configDir)
{
    localHost();
    std::string fname = configDir && configDir[0] ? std::string(configDir) + "/PathMapping"
                                                  : std::string("PathMapping");
    char *text = nullptr;
    int length = 0;
    int rc = 0;
    if (QOR_U8_access(fname.c_str(), F_OK) == 0) {
        text = QORFile_Read(&length, fname.c_str());
        if (!text) {
            QORLog_Warn("Could not read %s: %s\n", fname.c_str(), strerror(errno));
            rc = -1;
        }
    }
    char **msgs = nullptr;
    int nProblems = QORPathMap_Init(&msgs, text, text ? length : 0);
    free(text);
    if (_QORPathMap_Debug && msgs) {
        QORLog_Msg("Warnings while reading %s:\n", fname.c_str());
        for (char **m = msgs; *m; ++m) QORLog_Msg("%s\n", *m);
    }
    QORStr_FreeTxt(msgs);
    return rc < 0 ? rc : nProblems;
}

void SimCore_PathMapping_Cleanup()
{
    QORPathMap_Cleanup();
}

const char *PathConvO2L(const char *path)
{
    static char buf[kPathBufSize];
    return convert(buf, path, localHost(), "ORIGIN");
}

const char *PathConvL2O(const char *path)
{
    static char buf[kPathBufSize];
    return convert(buf, path, "ORIGIN", localHost());
}
