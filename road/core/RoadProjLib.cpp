// Road library: PROJ opened at run time (see RoadProjLib.h): the shared library by its name at
// link time (VTX_PROJ_SONAME, found when the build is configured) and its functions looked up
// once. Any thread; the one opening is guarded, what it fills is only read afterwards.
#include "road/core/RoadProjLib.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#ifndef VTX_PROJ_SONAME
#define VTX_PROJ_SONAME "libproj.so"
#endif

namespace {

tRoadProjLib Lib;
const tRoadProjLib *Opened = nullptr;
char Error[512] = "";
std::once_flag Once;

template <class F>
bool find(void *h, const char *name, F *f)
{
    *f = reinterpret_cast<F>(dlsym(h, name));
    if (*f != nullptr) return true;
    std::snprintf(Error, sizeof Error, "%s has no function %s", VTX_PROJ_SONAME, name);
    return false;
}

void open()
{
    // Kept open for the process: projections made from it live as long as their roads.
    void *h = dlopen(VTX_PROJ_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        std::snprintf(Error, sizeof Error, "%s could not be opened: %s", VTX_PROJ_SONAME, why != nullptr ? why : "");
        return;
    }
    tRoadProjLib l{};
    if (find(h, "proj_context_create", &l.context_create) && find(h, "proj_context_destroy", &l.context_destroy) &&
        find(h, "proj_log_func", &l.log_func) &&
        find(h, "proj_context_set_enable_network", &l.context_set_enable_network) &&
        find(h, "proj_create", &l.create) && find(h, "proj_destroy", &l.destroy) &&
        find(h, "proj_trans", &l.trans) && find(h, "proj_angular_input", &l.angular_input) &&
        find(h, "proj_angular_output", &l.angular_output)) {
        Lib = l;
        Opened = &Lib;
        return;
    }
    dlclose(h);
}

} // namespace

const tRoadProjLib *roadProjLib(void)
{
    std::call_once(Once, open);
    return Opened;
}

const char *roadProjLibError(void)
{
    return Opened != nullptr ? "" : Error;
}
