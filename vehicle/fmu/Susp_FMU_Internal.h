// What the FMU proxies of the suspension classes share: declaring a record's doubles and the
// vehicle frame block, documenting configuration keys with help lines, the instance with its
// context record of bound configuration values, the step from StartSim on and the deletion.
// Registration and New run in the start-up and test-run start threads; Calc allocates nothing.
#pragma once

#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

struct tInfo;

// The wheel slots of every per-wheel name ("FL" .. "RR4"), the same for the car and the trailers.
enum { SuspFMU_nSlot = 12 };
const char *suspFMU_Slot(int slot);

// A double of the class's interface record at offset, declared with the direction bits dir
// (FMU_IFVar_In, FMU_IFVar_Out or both): "name" or, with a slot >= 0, the name formed with the
// slot's name for its %s.
void suspFMU_Var(int modelClass, int dir, const char *name, const char *unit, size_t offset,
                 int slot = -1);
// A double of a record declared by a table row: name (with %s for a slot's name), direction,
// unit and the offset of the field (of the slot 0 element of its array).
struct tSuspFMUVar {
    const char *name;
    int dir;
    const char *unit;
    size_t offset;
};
// The rows as fields of the record.
void suspFMU_Fields(int modelClass, const tSuspFMUVar *rows, int n);
// The rows slot by slot (all rows of slot 0, then of slot 1 ...), each on its slot's element.
void suspFMU_SlotVars(int modelClass, const tSuspFMUVar *rows, int n);
// The 27 inputs of the vehicle frame block (tSusp_VhclFr1) at offset: "Vhcl_Fr1.t_0.x" to
// "Vhcl_Fr1.ra_zyx.z", the matrix after the accelerations.
void suspFMU_VhclFr1(int modelClass, size_t offset);
// Configuration parameters of type Int, unit "", without address (New binds them).
void suspFMU_Params(int modelClass, std::initializer_list<const char *> names);
// A documented configuration key: kind 1 a one-line value (FMU_AddConfigStr), 2 a text
// (FMU_AddConfigTxt); the help lines as given.
void suspFMU_Config(int modelClass, int kind, const std::string &key,
                    const std::vector<std::string> &help);

// Registers the proxy of the class with New, the one-step Calc on the interface record IF and
// suspFMU_Delete; false when the class was registered before (nothing declared then).
template <class IF>
int suspFMU_Calc(void *instance, IF *record, double dt);
void suspFMU_Delete(void *instance);
template <class IF>
bool suspFMU_Register(int modelClass, tModelFunc newFn)
{
    if (FMU_ProxyRegistered(modelClass)) return false;
    tModelClassDesc d{};
    d.New = newFn;
    d.Calc = Model_Op(suspFMU_Calc<IF>);
    d.Delete = Model_Op(suspFMU_Delete);
    FMU_RegisterProxy(modelClass, &d);
    return true;
}

// true when the FMU's plug-in info file maps one of its parameters to key.
bool suspFMU_KeyMapped(tFMU *fmu, const char *key);
// The instance of fmu under the parameter prefix (step: the simulation's), with a context
// record holding a copy of values bound to the parameters of the same index in names (an FMU
// parameter mapped to a key that inf lacks refuses the instance). When the context record cannot be
// allocated, the instance is not left to run with its parameters unbound: oom is logged, the
// instance deleted and NULL returned. NULL also when the instance cannot be made (the instance
// layer said why).
tFMUSlave *suspFMU_NewBound(tFMU *fmu, const char *prefix, tInfo *inf,
                            std::initializer_list<const char *> names,
                            std::initializer_list<int> values, const char *oom);

// One FMU step on the caller's record from the simulation state StartSim on: 0, or -1 when the
// step failed; before StartSim 0 without a step (the record keeps its values).
template <class IF>
int suspFMU_Calc(void *instance, IF *record, double dt)
{
    if (SimCore.State < SCState_StartSim) return 0;
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), record, dt);
}
