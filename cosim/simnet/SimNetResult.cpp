// Distributed simulation: result names and the result info of a distributed run. Every
// application stores its result in the common path the master builds, its role appended, so
// that the results of one run lie side by side; each result's info file names the others'.

#include "cosim/simnet/SimNetResult.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/store/DStore.h"
#include "cosim/simnet/SimNet_Internal.h"
#include "infofile/Info.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

tDStoreInfoEndHook savedHook;  // the storage's hook before ours
bool hookInstalled;

const char *lastComponent(const char *path)
{
    const char *s = strrchr(path, '/');
    return s ? s + 1 : path;
}

// The info hook: the storage's own keys first, then those of the distributed run.
void storeInfo(tDStoreFile *file, tInfo *inf)
{
    if (savedHook)
        savedHook(file, inf);
    if (SimNet.AppType != SimNet_AppType_None && SimNet.SimParams.TestRun.Cfg != 0)
        SimNetResult_WriteInfo(&SimNet, file ? file->FName : "", SimCore.ProjectDir, inf);
}

} // namespace

int SimNetResult_CommonPath(const char *templ, const char *host, const char *resultName, int hour, int min,
                            int sec, char *dst, size_t size)
{
    char hms[16];
    snprintf(hms, sizeof hms, "%02d%02d%02d", hour, min, sec);
    std::string out;
    for (const char *p = templ ? templ : ""; *p; p++) {
        if (p[0] == '%' && (p[1] == 'r' || p[1] == 'f' || p[1] == 'T')) {
            out += p[1] == 'r' ? host : p[1] == 'f' ? lastComponent(resultName) : hms;
            p++;
        } else {
            out += *p;
        }
    }
    if (out.size() >= size) {
        if (size)
            dst[0] = '\0';
        return -1;
    }
    memcpy(dst, out.c_str(), out.size() + 1);
    return 0;
}

void SimNetResult_Name(const char *testRunName, const char *name, char *dst, size_t size)
{
    const char *tr = testRunName ? testRunName : "";
    if (strncmp(tr, "./", 2) == 0)
        tr += 2;
    if (!name || !*name)
        name = lastComponent(tr);
    const char *slash = strrchr(tr, '/');
    snprintf(dst, size, "%.*s%s", slash ? static_cast<int>(slash - tr + 1) : 0, tr, name);
}

void SimNetResult_WriteInfo(const tSimNetRec *r, const char *fname, const char *projectDir, tInfo *inf)
{
    const int own = static_cast<int>(r->AppID);
    const char *role = r->App[own].Role;
    char buf[64];
    snprintf(buf, sizeof buf, "%02d", own);
    InfoSetStr(inf, "SimNet.Result.AppID", buf);
    InfoSetStr(inf, "SimNet.Result.Role", role);

    // The own file, relative to the project when it lies below it.
    std::string path = fname ? fname : "";
    const size_t nDir = projectDir ? strlen(projectDir) : 0;
    if (nDir > 0 && path.compare(0, nDir, projectDir) == 0 && path.size() > nDir && path[nDir] == '/')
        path = path.substr(nDir + 1);
    if (path.compare(0, 2, "./") != 0 && (path.empty() || path[0] != '/'))
        path = "./" + path;
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    const std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
    const std::string base = path.substr(0, path.size() - ext.size());

    const std::string key = std::string("SimNet.Result.") + role + ".FPath";
    InfoSetStr(inf, key.c_str(), path.c_str());
    std::string roles;
    for (int k = 0; k < r->nEgoVhcls; k++) {
        if (!r->App[k].Role[0])
            continue;
        if (!roles.empty())
            roles += ' ';
        roles += r->App[k].Role;
    }
    InfoSetStr(inf, "SimNet.Result.Roles", roles.c_str());
    if (!r->SimParams.DStoreSlaves)
        return;
    // The others stored theirs beside it: the same path with their role at its end. Only the
    // role that ends the own name is replaced (the role's text may occur earlier in the path).
    const std::string suffix = std::string("_") + role;
    if (!role[0] || base.size() < suffix.size() || base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
    const std::string stem = base.substr(0, base.size() - strlen(role));
    for (int k = 0; k < r->nEgoVhcls; k++) {
        if (k == own || !r->App[k].Role[0])
            continue;
        const std::string other = std::string("SimNet.Result.") + r->App[k].Role + ".FPath";
        InfoSetStr(inf, other.c_str(), (stem + r->App[k].Role + ext).c_str());
    }
}

int SimNetResult_Prepare(tSimNetRec *r, tInfo *tr)
{
    char name[512];
    SimNetResult_Name(SimCore.TestRunName, iGetStrOpt(tr, "SimNet.TestRun.Name", nullptr), name, sizeof name);
    if (SimNet_Core.SetResultName)
        SimNet_Core.SetResultName(name);
    tSimNet_SimParams &sp = r->SimParams;
    const char *role = r->App[r->AppID].Role;
    if (r->AppType == SimNet_AppType_Master) {
        if (r->StartHandshake != 1)
            return 0;
        sp.TestRun.SaveMode = SimCore.SaveMode;
        char host[256] = "";
        if (gethostname(host, sizeof host) != 0)
            host[0] = '\0';
        host[sizeof host - 1] = '\0';
        const time_t t = static_cast<time_t>(SimCore.TestRunStartTime);
        tm lt{};
        localtime_r(&t, &lt);
        const char *def = "%o/%r/%D/%t/%f_%T%?_s";
        const char *templ = SimCore.SimParam ? iGetStrOpt(SimCore.SimParam, "DStore.OutPath", def) : def;
        if (SimNetResult_CommonPath(templ, host, name, lt.tm_hour, lt.tm_min, lt.tm_sec, sp.ResultPath,
                                    sizeof sp.ResultPath) != 0) {
            LogErrF(EC_Sim, "%s: Result path of '%s' too long for the applications' start data!", r->AppStr,
                    "DStore.OutPath");
            return -1;
        }
    } else {
        SimCore.SaveMode = sp.DStoreSlaves ? sp.TestRun.SaveMode : 1;
    }
    // The common path arrived with the start data (a slave): it must hold its terminator.
    if (!memchr(sp.ResultPath, '\0', sizeof sp.ResultPath) || !sp.ResultPath[0])
        return 0;
    const std::string own = std::string(sp.ResultPath) + "_" + role;
    if (SimCore.DStore)
        DStoreSetPath(SimCore.DStore, own.c_str());
    return 0;
}

void SimNetResult_InstallHook(void)
{
    if (hookInstalled || !SimCore.DStore)
        return;
    savedHook = DStoreSetStoreInfoEndHook(SimCore.DStore, storeInfo);
    hookInstalled = true;
}

void SimNetResult_Reset(void)
{
    if (!SimCore.DStore)
        return;
    if (hookInstalled) {
        DStoreSetStoreInfoEndHook(SimCore.DStore, savedHook);
        savedHook = nullptr;
        hookInstalled = false;
    }
    if (DStoreGetPath(SimCore.DStore) && *DStoreGetPath(SimCore.DStore))
        DStoreSetPath(SimCore.DStore, "");
}
