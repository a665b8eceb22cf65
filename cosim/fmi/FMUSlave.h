// FMU instances, whatever the FMI version: the head that every instance record begins with,
// the operations the proxies and plug-ins call through it, the constructor that dispatches on
// the fetched FMU's version, and the table that maps an FMI component back to its instance (for
// the log callbacks and the test-run end). Instances are made and deleted in the thread that
// prepares and ends a test run; FMUSlave_Calc runs in the owner's cycle thread, allocates
// nothing (but the copies of String values) and takes only the instance's own lock.
#pragma once

#include "cosim/fmi/FMU.h"

#include <cstddef>

struct tInfo;
struct tTxt;
typedef struct tFMUSlave tFMUSlave;

// The operations of an instance, the first fields of every instance record.
struct tFMUSlave {
    // One communication step of size dt [s]; record is the base of the interface variables
    // given as offsets. 0, or -1 on failure.
    int (*calc)(tFMUSlave *slave, double dt, void *record);
    // atTestRunEnd 0: terminate if still running and free the instance; 1: the test-run end
    // call (terminates and releases the FMU when its plug-in info file asks for it).
    void (*del)(tFMUSlave *slave, int atTestRunEnd);
    void (*setContext)(tFMUSlave *slave, void *context);
    void *(*getContext)(tFMUSlave *slave);
    // Binds the interface variable name of the instance's copy of the class's table to an
    // address of the caller's; 0, or -1 after logging.
    int (*setAddr)(tFMUSlave *slave, const char *name, void *addr);
    // Direct-access place (1 .. 6) whose quantities the instance's links write at once, not by
    // a direct-access job; 0 none. Set for an instance that runs at that place after its writes
    // (a generic plug-in): a job made there would be applied at the next cycle's writes of the
    // place and hand the plug-in its own stale output back. Quantities of other places still
    // get their job, applied where they belong.
    unsigned char atOncePlace;
};

// An instance of the fetched fmu: instanceName NULL (the FMU's name, with ".1", ".2" ... for
// further instances) or a suffix; prefix the model's parameter-key prefix ("Aero"); inf the
// model's parameter handle; dt the step size [s] with which Calc will be called. NULL after
// logging why.
tFMUSlave *FMUSlave_New(tFMU *fmu, const char *instanceName, const char *prefix, tInfo *inf,
                        double dt);
int FMUSlave_Calc(tFMUSlave *slave, double dt, void *record);
void FMUSlave_Delete(tFMUSlave *slave); // terminates when running and frees the instance
void FMUSlave_SetContext(tFMUSlave *slave, void *context);
void *FMUSlave_GetContext(tFMUSlave *slave);
int FMUSlave_SetAddr(tFMUSlave *slave, const char *name, void *addr);

// ---- instance mapping (FMI components of the live instances) ----

void FMU_AddInstanceMapping(void *component, tFMUSlave *slave);
// Removes the first pair of the component ("Internal error, FMU instance not found" when none).
void FMU_DelInstanceMapping(void *component);
tFMUSlave *FMU_MapInstance(const void *component); // NULL when not mapped
// Empties the table with room for capacity pairs (0: frees it).
void FMU_InstanceMapping_Reset(int capacity);
// The test-run end call of every instance mapped when it begins, once each.
void FMU_InstanceMapping_EndTestRun();

// The instance records of every FMI version register themselves, with their FMU, from before
// their FMU is instantiated until they are freed: the log callbacks find the FMU of a message
// by the pointer the FMU hands back (its component or its component environment).
void FMU_AddLiveInstance(const void *slave, tFMU *fmu);
void FMU_DelLiveInstance(const void *slave);
// The FMU of a live instance, found by the instance's record or its mapped component; NULL.
tFMU *FMU_LiveInstanceFMU(const void *slaveOrComponent);

// 1 when category equals one of the lines of list exactly, else 0.
int FMU_IsMatchingLoggingCateg(const tTxt *list, const char *category);

// ---- what the proxies' New, Calc and Delete share ----

// The FMU the registry's fall-back has just fetched for kind; NULL after "Internal error, FMU
// lookup failed: <prefix>::<kind>" when it is not in the cache (or kind is NULL, when the kind's
// reader has reported why).
tFMU *FMU_LookupFetched(int modelClass, const char *kind, const char *prefix);
// The same for the kind that the kind key names in inf (SimCore_GetKindInfo, no version check).
tFMU *FMU_LookupFetchedKind(tInfo *inf, int modelClass, const char *kindKey, const char *prefix);
// FMUSlave_Calc with the class's argument order: 0, or -1 when the step failed.
int FMUSlave_ProxyCalc(tFMUSlave *slave, void *record, double dt);
// Frees the instance's context (allocated with operator new, may be NULL), clears it, deletes
// the instance.
void FMUSlave_DeleteWithContext(tFMUSlave *slave);
// A proxy's Calc of a class whose owners hand it a record of type R (their function type
// exactly, as they call it): one FMU step, FMUSlave_ProxyCalc.
template <class R>
int FMUSlave_CalcProxy(void *instance, R *record, double dt)
{
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), record, dt);
}
// A proxy's Delete as the owners call it: FMUSlave_DeleteWithContext.
void FMUSlave_DeleteProxy(void *instance);
// Registers the proxy of modelClass with New newOp, Calc calcOp and Delete deleteOp (NULL:
// FMUSlave_DeleteProxy). 1 when the class has its proxy already (nothing done: a registration
// holds until the layer's clean-up), else 0.
int FMUSlave_RegisterProxy(int modelClass, void (*newOp)(), void (*calcOp)(), void (*deleteOp)() = nullptr);

// Binds the parameters "<prefix><name><suffix>" of the n rows to base + the row's offset.
void FMUSlave_BindFields(tFMUSlave *slave, const char *prefix, const char *suffix, void *base,
                         const tFMUField *rows, int n);
template <int N>
inline void FMUSlave_BindFields(tFMUSlave *slave, const char *prefix, const char *suffix, void *base,
                                const tFMUField (&rows)[N])
{
    FMUSlave_BindFields(slave, prefix, suffix, base, rows, N);
}
// The instance of a proxy's New that hands the owner's configuration to the FMU: FMUSlave_New
// (fmu, no instance name, prefix, inf, dt), a context record holding a copy of the size bytes
// at cfg attached to it, and bind called with the instance and that copy to bind the class's
// parameters to it. NULL when the instance cannot be made, and when the context cannot be
// allocated: then oomText is logged and the instance deleted (an FMU running on configuration
// values it never received would compute garbage without a word).
tFMUSlave *FMUSlave_NewWithCopy(tFMU *fmu, const char *prefix, tInfo *inf, double dt, const void *cfg,
                                size_t size, const char *oomText,
                                void (*bind)(tFMUSlave *slave, void *copy));
