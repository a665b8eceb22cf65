// Front end of the FMU instances: the version-independent operations, the constructor that
// dispatches on the FMI version, the mapping of FMI components (and instance records) to their
// instances and FMUs, and the test for excluded log categories. Tables change only between test
// runs; the log callbacks read them from whatever thread an FMU calls them in.
#include "cosim/fmi/FMUSlave.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/Txt.h"
#include "cosim/fmi/FMU1Slave.h"
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMU3Slave.h"
#include "cosim/fmi/FMU_Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct tMapping {
    void *component;
    tFMUSlave *slave;
};
tMapping *FMUInstances = nullptr;
int nFMUInstances = 0, maxFMUInstances = 0;

struct tLive {
    const void *slave;
    tFMU *fmu;
};
std::vector<tLive> Live;

} // namespace

tFMUSlave *FMUSlave_New(tFMU *fmu, const char *instanceName, const char *prefix, tInfo *inf,
                        double dt)
{
    if (fmu == nullptr) return nullptr;
    if (FMU_Is2x(fmu->fmiVersion)) return FMU2Slave_New(fmu, instanceName, prefix, inf, dt);
    if (FMU_Is3x(fmu->fmiVersion)) return FMU3Slave_New(fmu, instanceName, prefix, inf, dt);
    if (FMU_Is1x(fmu->fmiVersion)) return FMU1Slave_New(fmu, instanceName, prefix, inf, dt);
    LogErrF(EC_Init, "FMU '%s': FMI %s co-simulation instances are not supported",
            fmu->name.c_str(), FMU_FMIVersion2Str(fmu->fmiVersion));
    return nullptr;
}

int FMUSlave_Calc(tFMUSlave *slave, double dt, void *record)
{
    // Marked while it runs: a step that holds the run is named when the program must end.
    const int mark = Model_StepBegin(slave, [](const void *s) {
        const tFMU *fmu = FMU_LiveInstanceFMU(s);
        return fmu != nullptr ? fmu->name.c_str() : nullptr;
    });
    const int rc = slave->calc(slave, dt, record);
    Model_StepEnd(mark);
    return rc;
}
void FMUSlave_Delete(tFMUSlave *slave)
{
    if (slave != nullptr) slave->del(slave, 0);
}
void FMUSlave_SetContext(tFMUSlave *slave, void *context)
{
    slave->setContext(slave, context);
}
void *FMUSlave_GetContext(tFMUSlave *slave)
{
    return slave->getContext(slave);
}
int FMUSlave_SetAddr(tFMUSlave *slave, const char *name, void *addr)
{
    return slave->setAddr(slave, name, addr);
}

// ---- instance mapping ----

void FMU_AddInstanceMapping(void *component, tFMUSlave *slave)
{
    if (nFMUInstances == maxFMUInstances) {
        const int room = maxFMUInstances > 0 ? 2 * maxFMUInstances : 4;
        auto *grown = static_cast<tMapping *>(realloc(FMUInstances, room * sizeof(tMapping)));
        if (grown == nullptr) {
            LogErrF(EC_Init, "FMU instance mapping: Out of memory");
            return;
        }
        FMUInstances = grown;
        maxFMUInstances = room;
    }
    FMUInstances[nFMUInstances++] = tMapping{component, slave};
}

void FMU_DelInstanceMapping(void *component)
{
    for (int i = 0; i < nFMUInstances; ++i)
        if (FMUInstances[i].component == component) {
            FMUInstances[i] = FMUInstances[--nFMUInstances];
            return;
        }
    LogErrF(EC_Init, "Internal error, FMU instance not found\n");
}

tFMUSlave *FMU_MapInstance(const void *component)
{
    for (int i = 0; i < nFMUInstances; ++i)
        if (FMUInstances[i].component == component) return FMUInstances[i].slave;
    return nullptr;
}

void FMU_InstanceMapping_Reset(int capacity)
{
    free(FMUInstances);
    FMUInstances = nullptr;
    nFMUInstances = maxFMUInstances = 0;
    if (capacity > 0) {
        FMUInstances = static_cast<tMapping *>(calloc(capacity, sizeof(tMapping)));
        if (FMUInstances != nullptr) maxFMUInstances = capacity;
    }
    Live.clear();
}

void FMU_InstanceMapping_EndTestRun()
{
    // A call may remove its own pair; every instance mapped now gets exactly one call.
    std::vector<tFMUSlave *> slaves;
    for (int i = 0; i < nFMUInstances; ++i) slaves.push_back(FMUInstances[i].slave);
    for (tFMUSlave *s : slaves)
        if (s->del != nullptr) s->del(s, 1);
}

void FMU_AddLiveInstance(const void *slave, tFMU *fmu)
{
    Live.push_back(tLive{slave, fmu});
}

void FMU_DelLiveInstance(const void *slave)
{
    Live.erase(std::remove_if(Live.begin(), Live.end(),
                              [slave](const tLive &l) { return l.slave == slave; }),
               Live.end());
}

tFMU *FMU_LiveInstanceFMU(const void *p)
{
    if (p == nullptr) return nullptr;
    const void *slave = FMU_MapInstance(p);
    if (slave == nullptr) slave = p;
    for (const tLive &l : Live)
        if (l.slave == slave) return l.fmu;
    return nullptr;
}

int FMU_IsMatchingLoggingCateg(const tTxt *list, const char *category)
{
    if (list == nullptr || category == nullptr) return 0;
    for (char **l = list->Lines; l != nullptr && *l != nullptr; ++l)
        if (std::strcmp(*l, category) == 0) return 1;
    return 0;
}

// ---- proxies ----

tFMU *FMU_LookupFetched(int modelClass, const char *kind, const char *prefix)
{
    if (kind == nullptr) return nullptr;
    tFMU *fmu = FMU_Lookup(modelClass, kind);
    if (fmu == nullptr) LogErrF(EC_Init, "Internal error, FMU lookup failed: %s::%s", prefix, kind);
    return fmu;
}

tFMU *FMU_LookupFetchedKind(tInfo *inf, int modelClass, const char *kindKey, const char *prefix)
{
    const char *k = SimCore_GetKindInfo(inf, modelClass, kindKey, -1, -1, nullptr);
    if (k == nullptr) return nullptr;
    const std::string kind = k; // the service's buffer is shared
    return FMU_LookupFetched(modelClass, kind.c_str(), prefix);
}

int FMUSlave_ProxyCalc(tFMUSlave *slave, void *record, double dt)
{
    return FMUSlave_Calc(slave, dt, record) == 0 ? 0 : -1;
}

void FMUSlave_DeleteWithContext(tFMUSlave *slave)
{
    if (slave == nullptr) return;
    ::operator delete(FMUSlave_GetContext(slave));
    FMUSlave_SetContext(slave, nullptr);
    FMUSlave_Delete(slave);
}

void FMUSlave_DeleteProxy(void *instance)
{
    FMUSlave_DeleteWithContext(static_cast<tFMUSlave *>(instance));
}

int FMUSlave_RegisterProxy(int modelClass, void (*newOp)(), void (*calcOp)(), void (*deleteOp)())
{
    if (FMU_ProxyRegistered(modelClass)) return 1;
    tModelClassDesc d{};
    d.New = newOp;
    d.Calc = calcOp;
    d.Delete = deleteOp != nullptr ? deleteOp : Model_Op(FMUSlave_DeleteProxy);
    FMU_RegisterProxy(modelClass, &d);
    return 0;
}

void FMUSlave_BindFields(tFMUSlave *slave, const char *prefix, const char *suffix, void *base,
                         const tFMUField *rows, int n)
{
    // Without allocation: the context record a proxy's New takes before binding stays the last
    // thing it allocates.
    char name[256];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "%s%s%s", prefix, rows[i].name, suffix);
        FMUSlave_SetAddr(slave, name, static_cast<char *>(base) + rows[i].offset);
    }
}

tFMUSlave *FMUSlave_NewWithCopy(tFMU *fmu, const char *prefix, tInfo *inf, double dt, const void *cfg,
                                size_t size, const char *oomText,
                                void (*bind)(tFMUSlave *slave, void *copy))
{
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, prefix, inf, dt);
    if (s == nullptr) return nullptr;
    void *copy = ::operator new(size, std::nothrow);
    if (copy == nullptr) {
        LogErrF(EC_Init, "%s", oomText);
        FMUSlave_Delete(s);
        return nullptr;
    }
    std::memcpy(copy, cfg, size);
    FMUSlave_SetContext(s, copy);
    bind(s, copy);
    return s;
}
