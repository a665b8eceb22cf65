// Vehicle control: owns the actuator record VehicleControl, the chain of up to ten class-46
// models of the test run and the ego vehicle's light object. Each cycle the record takes the
// maneuver layer's demands, the light logic's elements and then each model's changes; the post
// step hands the final light elements back and packs the bitmask. Set-up in the start thread;
// the cycle allocates nothing.
#include "driver/maneuver/VehicleControl.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/Vehicle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Runs the actuator side of a cycle over state shared by the whole file: the slot array, the light
// object, the pedal holder and the record. VehicleControl_New fills the chain and then makes the
// light object; VehicleControl_Delete empties both and also runs first in every New. In
// VehicleControl_Calc the demands are copied before the chain runs, so a model's change to a
// demand lasts until the next copy, and a later slot sees what an earlier one wrote.
// VehicleControl_CalcPost has to follow Calc, because it reads the lights that Calc and the models
// left in the record.
int VehicleControlDisabled;
int _VehicleControlDebug;

namespace {

// Desc points to the registered class description and is not freed here. Handle is what the kind's
// New returned; it stays NULL for a kind without New and is passed on to Calc, DeclQuants and
// Delete as it is.
struct tVCSlot {
    const tModelClassDesc *Desc; // NULL: empty slot
    void *Handle;
};

tVCSlot VC[VehicleControl_nSlots];
// Non-zero keeps VehicleControl_Calc from deriving that light, so the value a model wrote into the
// record stands.
int VCL_Brake_SetManual, VCL_Reverse_SetManual;
// NULL outside a run; Calc then leaves out the light logic and CalcPost returns at once.
tLights *lp;
const void *PedalHolder; // the model that holds the pedals, NULL none

// The maneuver layer's demands into the record; the light elements stay.
void transfer_dm2vc()
{
    tVehicleControl &vc = VehicleControl;
    const tDrivMan &dm = DrivMan;
    vc.SST = dm.SST;
    vc.Key = (int)dm.Key;
    // The length is that of the destination, so the array in DrivMan must be at least as long as
    // the one in the record.
    std::memcpy(vc.UserSignal, dm.UserSignal, sizeof vc.UserSignal);
    vc.GearNo = dm.GearNo;
    vc.SelectorCtrl = dm.SelectorCtrl;
    std::memcpy(vc.DigitalSelectorCtrl, dm.DigitalSelectorCtrl, sizeof vc.DigitalSelectorCtrl);
    vc.Brake = dm.Brake;
    vc.BrakePark = dm.BrakePark;
    vc.BrakeLever = dm.BrakeLever;
    vc.Clutch = dm.Clutch;
    vc.Gas = dm.Gas;
    vc.Steering.Ang = dm.Steer.Ang;
    vc.Steering.AngVel = dm.Steer.AngVel;
    vc.Steering.AngAcc = dm.Steer.AngAcc;
    vc.Steering.Trq = dm.Steer.Trq;
    vc.Rider.RollAng = dm.Rider.RollAng;
    vc.Rider.RollAngVel = dm.Rider.RollVel;
}

// The debug kind "__dummy__": logs its description, does nothing.
void *dummyNew(tInfo *inf, const char *)
{
    if (_VehicleControlDebug) Log("dummy_New()\n");
    const char **lines = inf ? iGetTxtOpt(inf, "Description") : nullptr;
    for (int i = 0; lines && lines[i]; i++) Log("--> %s\n", lines[i]);
    std::free(lines);
    // Not an object, just a non-NULL value: newSlot takes NULL from New as a failure. dummyCalc
    // and dummyDelete never follow the pointer.
    return reinterpret_cast<void *>(1);
}

int dummyCalc(void *, double)
{
    return 0;
}

void dummyDelete(void *)
{
    if (_VehicleControlDebug) Log("dummy_Delete()\n");
}

// The vehicle data set makes every slot of the chain once it is there: a slot that the test run
// names as well is not taken from it, and the user is told so rather than left to wonder why
// the controller does not act.
void warnTestRunSlotUnused(int i, tInfo *tr, const char *vhclKind)
{
    // Both keys are looked up, so a slot with Kind and FName set gives two warnings.
    for (const char *what : {"Kind", "FName"}) {
        char key[48];
        snprintf(key, sizeof key, "VehicleControl.%d.%s", i, what);
        const char *value = iGetStrOpt(tr, key, nullptr);
        if (value == nullptr) continue;
        LogWarnF(EC_Init,
                 "VehicleControl: '%s = %s' of the test run '%s' is not used: the vehicle data "
                 "set '%s' makes the chain (its slot %d: '%s')",
                 key, value, SimCore.TestRunName ? SimCore.TestRunName : "",
                 iGetStrOpt(tr, "Vehicle", ""), i, vhclKind ? vhclKind : "null");
    }
}

// Slot i of the chain; 0, 1 nothing more to do for this slot, -1 failure.
int newSlot(int i, tInfo *vhcl, tInfo *tr)
{
    char name[32];
    snprintf(name, sizeof name, "VehicleControl.%d", i);
    // Error counts before the slot is made. The comparison at the end also catches a kind that
    // logged an error but still returned a handle.
    const int err0 = GetInfoErrorCount() + Log_nError;
    const int fileId = InfoParam_Str2FileId("VehicleControl");
    tParamIdent id{};
    tInfo *h = vhcl ? SimCore_Identify_VhclParams(&id, vhcl, ModelClass_VehicleControl, name,
                                                  "null 1")
                    : nullptr;
    if (h != nullptr && tr != nullptr && tr != vhcl) warnTestRunSlotUnused(i, tr, id.kind);
    // The test run is asked only if the vehicle data set has no entry for this slot, so the
    // vehicle's entry wins.
    if (h == nullptr && tr)
        h = SimCore_Identify_TestrunParams(&id, tr, ModelClass_VehicleControl, name, "null 1");
    // Last choice is the vehicle's key without an index. The name is rewritten along with it,
    // because the unknown-kind message and the key handed to New are built from it.
    if (h == nullptr && vhcl) {
        snprintf(name, sizeof name, "VehicleControl");
        h = SimCore_Identify_VhclParams(&id, vhcl, ModelClass_VehicleControl, name, "null 1");
    }
    // The slot stays empty. VehicleControl_New stops on negative results only, so gaps in the
    // numbering are allowed.
    if (h == nullptr) return 1;
    if (i == 0) InfoParam_Bind(fileId, h);
    // Emptying the slot keeps VehicleControl_Delete from calling the kind's Delete after its New
    // returned NULL. A parameter file of the slot's own is released here too, since the normal
    // release further down is not reached.
    auto fail = [&]() {
        VC[i] = tVCSlot{};
        if (i == 0 && id.isExternal)
            InfoParam_MarkForDeletion(fileId);
        else if (id.isExternal)
            InfoDelete(h);
        return -1;
    };
    // With the chain disabled the slot is still identified and its file released; no model is
    // looked up or created.
    if (!VehicleControlDisabled) {
        if (id.kind == nullptr) return fail();
        if (_VehicleControlDebug) Log("VehicleControl_New(#%d): Selected model is '%s'\n", i, id.kind);
        // The kind "null" is valid and leaves the slot empty, so Calc skips it.
        if (std::strcmp(id.kind, "null") != 0) {
            const tModelClassDesc *desc = Model_Lookup(ModelClass_VehicleControl, id.kind);
            if (desc == nullptr) {
                Model_LogUnknownKind(h, Model_KindKey(&id, name), "VehicleControl", id.kind,
                                     id.version);
                return fail();
            }
            VC[i].Desc = desc;
            auto fnew = Model_OpAs<void *(tInfo *, const char *)>(desc->New);
            // A kind may come without New; its functions then work with a NULL handle.
            if (fnew != nullptr) {
                const std::string key = std::string(name) + ".Kind";
                // The key tells New where its parameters begin: "FileIdent" in a file of its own,
                // otherwise for example "VehicleControl.3.Kind" for slot 3.
                VC[i].Handle = fnew(h, id.isExternal ? "FileIdent" : key.c_str());
                if (VC[i].Handle == nullptr) return fail();
                if (i == 0) InfoParam_GetModelDescr(fileId, desc, VC[i].Handle);
            }
            if (desc->DeclQuants != nullptr) desc->DeclQuants(VC[i].Handle);
        }
    }
    if (id.isExternal) {
        if (i == 0)
            InfoParam_MarkForDeletion(fileId);
        else
            InfoDelete(h); // only slot 0 is bound: the others' own files are theirs to free
    }
    // On this failure the slot stays filled, unlike in fail(), so the next VehicleControl_Delete
    // still runs the kind's Delete on the handle.
    return GetInfoErrorCount() + Log_nError != err0 ? -1 : 0;
}

} // namespace

// ---- life cycle ----

int VehicleControl_Init(void)
{
    if (_VehicleControlDebug) Log("VehicleControl_Init()\n");
    // The slots are cleared without calling any Delete, so no models may be alive at this point.
    for (tVCSlot &s : VC) s = tVCSlot{};
    VehicleControl = tVehicleControl{};
    transfer_dm2vc();
    VehicleControl_Register_FMU();
    // The debug flag must be set before this call; setting it later gives trace lines but no
    // "__dummy__" kind.
    if (_VehicleControlDebug) {
        Log("VehicleControl: register_dummy()\n");
        tModelClassDesc d{};
        d.New = Model_Op(dummyNew);
        d.Calc = Model_Op(dummyCalc);
        d.Delete = Model_Op(dummyDelete);
        d.ParamsChanged = ParamsChanged_IgnoreCheck;
        Model_RegisterQOR(ModelClass_VehicleControl, "__dummy__", &d);
    }
    return 0;
}

// The quantities are bound to the addresses of the record's fields. Assigning a fresh record, as
// VehicleControl_Init does, changes the values but keeps these addresses valid.
int VehicleControl_DeclQuants(void)
{
    tVehicleControl &vc = VehicleControl;
    tDDefault *df = DDefaultCreate("VC.");
    DDefStates(DDefInt(df, "Key", "", &vc.Key, DDictPlace_VC), 5, 0);
    DDefStates(DDefInt(df, "SST", "", &vc.SST, DDictPlace_VC), 2, 0);
    DDefInt(df, "SelectorCtrl", "", &vc.SelectorCtrl, DDictPlace_VC);
    DDefInt(df, "GearNo", "", &vc.GearNo, DDictPlace_VC);
    char name[32];
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof name, "UserSignal_%d", i);
        DDefStates(DDefInt(df, name, "", &vc.UserSignal[i], DDictPlace_VC), 2, 0);
    }
    DDefDouble4(df, "Brake", "", &vc.Brake, DDictPlace_VC);
    DDefDouble4(df, "BrakePark", "", &vc.BrakePark, DDictPlace_VC);
    DDefDouble4(df, "Clutch", "", &vc.Clutch, DDictPlace_VC);
    DDefDouble4(df, "Gas", "", &vc.Gas, DDictPlace_VC);
    DDefDouble4(df, "Steer.Ang", "rad", &vc.Steering.Ang, DDictPlace_VC);
    DDefDouble4(df, "Steer.AngVel", "rad/s", &vc.Steering.AngVel, DDictPlace_VC);
    DDefDouble4(df, "Steer.AngAcc", "rad/s^2", &vc.Steering.AngAcc, DDictPlace_VC);
    DDefDouble4(df, "Steer.Trq", "Nm", &vc.Steering.Trq, DDictPlace_VC);
    // The vehicle class must be known by now, since these three quantities exist for motorcycles
    // only.
    if (SimCore.VhclClass == VhclClass_MCycle) {
        DDefDouble4(df, "BrakeLever", "", &vc.BrakeLever, DDictPlace_VC);
        DDefDouble4(df, "Rider.RollAng", "rad", &vc.Rider.RollAng, DDictPlace_VC);
        DDefDouble4(df, "Rider.RollVel", "rad/s", &vc.Rider.RollAngVel, DDictPlace_VC);
    }
    struct {
        const char *name;
        int *var;
        int nStates;
    } const lights[] = {
        {"LowBeam", &vc.Lights.LowBeam, 2},     {"HighBeam", &vc.Lights.HighBeam, 2},
        {"Daytime", &vc.Lights.Daytime, 2},     {"ParkL", &vc.Lights.ParkL, 2},
        {"ParkR", &vc.Lights.ParkR, 2},         {"IndL", &vc.Lights.IndL, 3},
        {"IndR", &vc.Lights.IndR, 3},           {"FogFrontL", &vc.Lights.FogFrontL, 2},
        {"FogFrontR", &vc.Lights.FogFrontR, 2}, {"FogRear", &vc.Lights.FogRear, 2},
        {"Brake", &vc.Lights.Brake, 2},         {"Reverse", &vc.Lights.Reverse, 2},
    };
    // From here on a name such as "LowBeam" is declared as "VC.Lights.LowBeam".
    DDefPrefix(df, "VC.Lights.");
    for (const auto &l : lights)
        DDefStates(DDefInt(df, l.name, "", l.var, DDictPlace_VC), l.nStates, 0);
    DDefaultDelete(df);
    return 0;
}

int VehicleControl_New(tInfo *tr)
{
    // Releases the models and lights of an earlier run, including a chain left half built by a
    // failed start.
    VehicleControl_Delete();
    if (_VehicleControlDebug) Log("VehicleControl_New()\n");
    // Done before the slots so that a model's New finds the current demands in the record.
    transfer_dm2vc();
    tInfo *vhcl = SimCore.VhclInf;
    for (int i = 0; i < VehicleControl_nSlots; i++)
        if (newSlot(i, vhcl, tr) < 0) return -1;
    VCL_Reverse_SetManual =
        vhcl ? iGetIntOpt(vhcl, "VehicleControl.Lights.Reverse.SetManual", 0) : 0;
    VCL_Brake_SetManual = vhcl ? iGetIntOpt(vhcl, "VehicleControl.Lights.Brake.SetManual", 0) : 0;
    // The test run overrides the vehicle, with the vehicle's value as default: vehicle 1 and no
    // entry in the test run gives 1, while an entry of 0 gives 0.
    if (tr) {
        VCL_Reverse_SetManual =
            iGetIntOpt(tr, "VehicleControl.Lights.Reverse.SetManual", VCL_Reverse_SetManual);
        VCL_Brake_SetManual =
            iGetIntOpt(tr, "VehicleControl.Lights.Brake.SetManual", VCL_Brake_SetManual);
    }
    // Created after the chain, so VehicleControl_Lights still returns NULL while the models' New
    // functions run.
    lp = Lights_Create("VehicleControl");
    if (lp == nullptr) return -1;
    Lights_DeclQuants_Bitmask(lp, "VC.", 0, DDictPlace_None);
    return 0;
}

int VehicleControl_Calc(double dt)
{
    // The optional hook runs before the copy, so what it changes in DrivMan reaches the record in
    // the same cycle.
    if (DrivMan_SimCore.SimLoad) DrivMan_SimCore.SimLoad();
    transfer_dm2vc();
    tVehicleControl &vc = VehicleControl;
    if (lp != nullptr) {
        const tDrivMan &dm = DrivMan;
        Lights_Set_CtrlElem_MainLight(lp, dm.Lights.MainLight);
        Lights_Set_CtrlElem_HighBeam(lp, dm.Lights.HighBeam);
        Lights_Set_CtrlElem_Indicator(lp, dm.Lights.Indicator);
        Lights_Set_CtrlElem_FogFront(lp, dm.Lights.FogFront);
        Lights_Set_CtrlElem_FogRear(lp, dm.Lights.FogRear);
        Lights_Set_CtrlElem_Hazard(lp, dm.Lights.Hazard);
        Lights_Set_CtrlElem_Ignition(lp, Vehicle.Ignition);
        Lights_Eval(lp);
        // Copied before the chain runs, so that models can override these elements. Brake and
        // reverse are left out because they depend on the chain's result.
        vc.Lights.LowBeam = lp->LowBeam;
        vc.Lights.HighBeam = lp->HighBeam;
        vc.Lights.Daytime = lp->Daytime;
        vc.Lights.ParkL = lp->ParkL;
        vc.Lights.ParkR = lp->ParkR;
        vc.Lights.IndL = lp->IndL;
        vc.Lights.IndR = lp->IndR;
        vc.Lights.FogFrontL = lp->FogFrontL;
        vc.Lights.FogFrontR = lp->FogFrontR;
        vc.Lights.FogRear = lp->FogRear;
    }
    for (tVCSlot &s : VC) {
        if (s.Desc == nullptr) continue;
        auto calc = Model_OpAs<int(void *, double)>(s.Desc->Calc);
        // The first failing model ends the cycle: later slots do not run, brake and reverse lights
        // are not derived, and changes already made to the record stay.
        if (calc != nullptr && calc(s.Handle, dt) < 0) return -1;
    }
    if (Vehicle.Ignition == 0) return 0; // brake and reverse lights keep their values
    // The small threshold keeps a trace of pedal from lighting the lamp: 0.005 gives 0, 0.02 gives
    // 1, and exactly 0.01 is still 0.
    if (!VCL_Brake_SetManual) vc.Lights.Brake = vc.Brake > 0.01 ? 1 : 0;
    if (!VCL_Reverse_SetManual)
        vc.Lights.Reverse = Vehicle.Cfg.GearBoxKind == 1 ? vc.GearNo < 0 : vc.SelectorCtrl == -1;
    return 0;
}

int VehicleControl_CalcPost(double)
{
    if (lp == nullptr) return 0;
    const auto &l = VehicleControl.Lights;
    Lights_Set_LightElem_LowBeam(lp, l.LowBeam);
    Lights_Set_LightElem_HighBeam(lp, l.HighBeam);
    Lights_Set_LightElem_Daytime(lp, l.Daytime);
    Lights_Set_LightElem_ParkL(lp, l.ParkL);
    Lights_Set_LightElem_ParkR(lp, l.ParkR);
    Lights_Set_LightElem_IndL(lp, l.IndL);
    Lights_Set_LightElem_IndR(lp, l.IndR);
    Lights_Set_LightElem_FogFrontL(lp, l.FogFrontL);
    Lights_Set_LightElem_FogFrontR(lp, l.FogFrontR);
    Lights_Set_LightElem_FogRear(lp, l.FogRear);
    // Brake and reverse enter the light object only here, so the bitmask must be packed after
    // these calls.
    Lights_Set_LightElem_Brake(lp, l.Brake);
    Lights_Set_LightElem_Reverse(lp, l.Reverse);
    Lights_Eval_Lights2Bitmask(lp);
    return 0;
}

int VehicleControl_Delete(void)
{
    if (_VehicleControlDebug) Log("VehicleControl_Delete()\n");
    PedalHolder = nullptr;
    for (int i = 0; i < VehicleControl_nSlots; i++) {
        tVCSlot &s = VC[i];
        if (s.Desc != nullptr) {
            auto del = Model_OpAs<void(void *)>(s.Desc->Delete);
            // Delete is called even with a NULL handle, as a kind without New has one.
            if (del != nullptr) {
                if (_VehicleControlDebug) Log("VehicleControl_Delete(#%d)\n", i);
                del(s.Handle);
            }
        }
        s = tVCSlot{};
    }
    Lights_Delete(lp);
    lp = nullptr;
    return 0;
}

tLights *VehicleControl_Lights(void)
{
    return lp;
}

// ---- the pedals taken over by one model ----

void VehicleControl_HoldPedals(const void *holder, int hold)
{
    // The latest caller becomes the holder, even if another model held the pedals before; that
    // earlier holder's release then has no effect.
    if (hold)
        PedalHolder = holder;
    else if (PedalHolder == holder)
        PedalHolder = nullptr;
}

// Only the addresses are compared, so self must be the same pointer that the model passes to
// VehicleControl_HoldPedals.
int VehicleControl_PedalsHeldByOther(const void *self)
{
    return PedalHolder != nullptr && PedalHolder != self;
}
