// The brake kind "Hyd" of model class 49: a hydraulic system (class 50) and a hydraulic control
// unit (class 51) wired through the interfaces inside the brake record, each optionally in a
// parallel job of its own. Main thread (set-up and cycle); the cycle allocates nothing.
#include "vehicle/brake/HydBrake.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/brake/Brake_SubModel.h"
#include "vehicle/records/TireNo.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <cstdlib>

// The word layout the jobs and the FMU proxies rely on: one 8-byte word per field.
static_assert(offsetof(tHydBrakeSys_IF, Pedal) == 3 * 8);
// The system's inputs begin at word 3 and end before Rel_SW at word 36. step() splits its block
// copy there, so a field moved across this border would be copied in the wrong direction.
static_assert(offsetof(tHydBrakeSys_IF, Rel_SW) == 36 * 8);
static_assert(offsetof(tHydBrakeSys_IF, CtrlOut) == 84 * 8);
static_assert(sizeof(tHydBrakeSys_IF) == 109 * 8);
// Rel_SW is an output of the system at word 36 but an input of the control unit at word 52. The
// two layouts differ, so HydBrake_Calc couples them field by field and not as one block.
static_assert(offsetof(tHydBrakeCU_IF, Rel_SW) == 52 * 8);
static_assert(offsetof(tHydBrakeCU_IF, CtrlIn) == 76 * 8);
static_assert(offsetof(tHydBrakeCU_IF, Trq_Reg_trg) == 101 * 8);
static_assert(sizeof(tHydBrakeCU_IF) == 155 * 8);

namespace {

// Byte lengths of the input parts: 36 * 8 = 288 for the system and 101 * 8 = 808 for the control
// unit. The rest is output: 872 - 288 = 584 bytes and 1240 - 808 = 432 bytes.
enum { SysInEnd = offsetof(tHydBrakeSys_IF, Rel_SW), CUInEnd = offsetof(tHydBrakeCU_IF, Trq_Reg_trg) };

// A sub-model (system or control unit) with its configuration, interface, job and instance.
template <class IF>
struct tWrapper {
    // Its address is handed out as If->CfgIF as well, so a wrapper must stay at its place on the
    // heap until deleteWrapper has cleared that pointer.
    tHydBrakeCfgIF Cfg; // handed to the sub-model's New
    IF *If;             // its interface inside the brake record
    tModelClassDesc Desc;
    // NULL means that step() calls the sub-model directly in the cycle.
    tVKJob *Job;
    tVKJobCallback *JobCb;
    void *Handle;
};

// Takes a sub-model down in the order job, instance, maps, interface pointer, wrapper. ownsPed2pMC
// is true for the control unit, whose pedal map is a copy made in HydBrake_New. NULL is accepted,
// so a half-built brake can be deleted too.
template <class IF>
void deleteWrapper(tWrapper<IF> *w, bool ownsPed2pMC)
{
    if (w == nullptr) return;
    const bool left = brake_JobDelete<IF>(&w->Job, &w->JobCb);
    // The job goes first because it works with the same handle. If brake_JobDelete returns true,
    // the instance is not deleted here.
    if (!left && w->Handle != nullptr && w->Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(w->Desc.Delete)(w->Handle);
    // Set for maps that HydBrakeSystem_GetCfgOutIF has put into the configuration. A PresDistrib
    // instance keeps its maps itself and frees them in its own Delete; with the flag at 0 they are
    // not freed a second time here.
    if (w->Cfg.MapsOwned) {
        for (tLinMap *&m : w->Cfg.Trq_stat) LMDelete(m);
        if (!ownsPed2pMC) LMDelete(w->Cfg.Ped2pMC);
        w->Cfg.Ped2pMC = nullptr;
    }
    if (ownsPed2pMC) LMDelete(w->Cfg.Ped2pMC);
    // CfgIF points into the wrapper, while the interface lives on in the brake record. Without
    // this line it would dangle after the delete.
    if (w->If != nullptr) w->If->CfgIF = nullptr;
    delete w;
}

// Sets up the job of a sub-model when "<prefix>.Parallelization" asks for one; 0 or -1.
template <class IF>
int newJob(tWrapper<IF> *w, tInfo *inf, const char *prefix, const char *cbName)
{
    return brake_JobNew(&w->Job, &w->JobCb, w->Desc, w->Handle, *w->If, inf, prefix, cbName);
}

// One step of a sub-model: directly, or the exchange with its job (inputs up to inEnd, outputs
// after). CU: the control unit's Pedal and Park come back as the job's unit left them. 0 or -1.
template <class IF>
int step(tWrapper<IF> *w, size_t inEnd, double dt, bool isCU)
{
    // Without a job the sub-model works on the interface itself, so its outputs are there when
    // this call returns.
    if (w->Job == nullptr) return brake_CalcOf<IF>(w->Desc)(w->Handle, w->If, dt) < 0 ? -1 : 0;
    int status = 0;
    // If the job is not ready, nothing is exchanged and the interface keeps the outputs of an
    // earlier exchange. The cycle does not wait here, but a negative status still ends the step
    // with -1.
    if (VKJob_IsReady(w->Job, &status)) {
        auto *a = static_cast<tBrakeJobArgs<IF> *>(VKJob_Callback_GetArgs(w->JobCb));
        // Pedal and Park lie in the input part, which the first memcpy below overwrites in the
        // job's copy. What the control unit made of them has to be saved before that.
        double produced[2] = {0, 0};
        if constexpr (std::is_same_v<IF, tHydBrakeCU_IF>) {
            produced[0] = a->Copy.Pedal;
            produced[1] = a->Copy.Park;
        }
        a->dt = dt;
        a->Handle = w->Handle;
        char *cp = reinterpret_cast<char *>(&a->Copy);
        char *ip = reinterpret_cast<char *>(w->If);
        // Inputs go into the copy and outputs come out of it. The outputs fetched here belong to
        // the inputs of the previous exchange, so a sub-model with a job answers at least one
        // exchange late.
        std::memcpy(cp, ip, inEnd);
        std::memcpy(ip + inEnd, cp + inEnd, sizeof(IF) - inEnd);
        if constexpr (std::is_same_v<IF, tHydBrakeCU_IF>) {
            if (isCU) {
                w->If->Pedal = produced[0];
                w->If->Park = produced[1];
            }
        }
        // Must come last: from here on the job may use the copy, so the exchange has to be
        // complete.
        VKJob_Continue(w->Job, dt);
    }
    return status < 0 ? -1 : 0;
}

// Expects the name after lookupSub has changed it. A trailer's "PresDistrib" arrives as
// "TrPresDistrib" and therefore gives HydSysKind_Other.
int sysKindOf(const char *name)
{
    if (std::strcmp(name, "PresDistrib") == 0) return HydSysKind_PresDistrib;
    if (std::strcmp(name, "HydESP") == 0) return HydSysKind_HydESP;
    if (std::strcmp(name, "HydIPB") == 0) return HydSysKind_HydIPB;
    return HydSysKind_Other;
}

// The brake record that holds the interfaces: the car's, or trailer VhclNo's.
tBrake *recordOf(const tBrakeCfgIF *cfg)
{
    // Class ids up to VhclClass_Truck share the one global record. Trailers are numbered 0 to 19;
    // a number outside that range or a missing list gives NULL, on which HydBrake_New fails.
    if (cfg->VehicleClassId <= VhclClass_Truck) return &Brake;
    if (Brake_Vehicle.TrBrakeList == nullptr || cfg->VhclNo < 0 || cfg->VhclNo >= 20) return nullptr;
    return Brake_Vehicle.TrBrakeList[cfg->VhclNo];
}

} // namespace

struct tHydBrake {
    // Both entries stay NULL until HydBrake_DeclQuants has run; HydBrake_Calc skips the private
    // write for a NULL entry.
    tDDictEntry *UsePMCInputEntry; // "Sys.Use_pMCInput"
    tDDictEntry *pMCInEntry;       // "Sys.pMC_in"
    tWrapper<tHydBrakeSys_IF> *Sys;
    tWrapper<tHydBrakeCU_IF> *CU;
    tBrake *Rec; // the brake record whose interfaces the sub-models use
};

namespace {

// The model descriptor works with untyped handles; these four adapters restore the tHydBrake type
// and pass the call on.
void *hydNew(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey)
{
    return HydBrake_New(inf, cfg, kindKey);
}
int hydCalc(void *h, tBrake *b, double dt)
{
    return HydBrake_Calc(static_cast<tHydBrake *>(h), b, dt);
}
void hydDelete(void *h)
{
    HydBrake_Delete(static_cast<tHydBrake *>(h));
}
void hydDeclQuants(void *h)
{
    HydBrake_DeclQuants(static_cast<tHydBrake *>(h));
}

// Identifies, binds and looks up a sub-model; the handle (to be marked when external) or NULL.
const tModelClassDesc *lookupSub(tInfo *inf, int modelClass, const char *prefix,
                                 const char *defaultKind, int fileId, bool trailer, tParamIdent &id,
                                 std::string &kind)
{
    if (brake_IdentifySub(inf, modelClass, prefix, defaultKind, fileId, id) < 0) return nullptr;
    kind = id.kind;
    // The trailer has a system kind of its own behind the same parameter name. Other names are
    // looked up as they stand, and the control unit is looked up with trailer false, so its name
    // is not changed.
    if (trailer && kind == "PresDistrib") kind = "TrPresDistrib";
    return brake_LookupSub(modelClass, prefix, kind.c_str(), id);
}

} // namespace

int Brake_Register_Hyd(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hydNew);
    d.Calc = Model_Op(hydCalc);
    d.Delete = Model_Op(hydDelete);
    d.DeclQuants = hydDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_Brake, "Hyd", &d, 0);
}

// Builds the system first and the control unit second, because the control unit's configuration
// starts as a copy of the system's, including the maps that the system's New has filled in. Each
// error leaves through fail(), which returns NULL.
tHydBrake *HydBrake_New(tInfo *inf, tBrakeCfgIF *cfg, const char *)
{
    const char *label = "Brake Hyd";
    if (inf == nullptr || cfg == nullptr) return nullptr;
    auto *hb = new (std::nothrow) tHydBrake{};
    if (hb == nullptr) return nullptr;
    const bool trailer = cfg->VehicleClassId > VhclClass_Truck;
    hb->Rec = recordOf(cfg);
    const int sysFileId = brake_SubFileId(trailer, cfg->VhclNo, false);
    const int cuFileId = brake_SubFileId(trailer, cfg->VhclNo, true);
    bool sysExternal = false, cuExternal = false;
    // Usable at each stage from here on: hb starts zeroed and HydBrake_Delete accepts missing
    // sub-models and a missing record. An external parameter file is marked only while its flag is
    // still set.
    auto fail = [&]() -> tHydBrake * {
        if (sysExternal) InfoParam_MarkForDeletion(sysFileId);
        if (cuExternal) InfoParam_MarkForDeletion(cuFileId);
        HydBrake_Delete(hb);
        return nullptr;
    };
    if (hb->Rec == nullptr) return fail();
    char trName[32] = "Car";
    if (trailer) Gen_No2Prefix(trName, sizeof trName, ObjIdType_Trailer, cfg->VhclNo, ObjIdPrefix_ShortCap);

    // The system.
    tParamIdent id{};
    std::string kind;
    const tModelClassDesc *d = lookupSub(inf, ModelClass_HydBrakeSystem, "Brake.System", nullptr,
                                         sysFileId, trailer, id, kind);
    // Taken before the test of d, so that an external file is also marked for deletion when the
    // lookup fails.
    sysExternal = id.inf != nullptr && id.isExternal;
    if (d == nullptr) return fail();
    auto *sys = new (std::nothrow) tWrapper<tHydBrakeSys_IF>{};
    if (sys == nullptr) return fail();
    hb->Sys = sys;
    sys->Desc = *d;
    sys->If = &hb->Rec->HydSys;
    sys->If->CfgIF = &sys->Cfg;
    sys->Cfg.VehicleClassId = cfg->VehicleClassId;
    sys->Cfg.VhclNo = cfg->VhclNo;
    sys->Cfg.nWheels = cfg->nWheels;
    sys->Cfg.BrakeKind = BrakeKind_Hyd;
    sys->Cfg.BrakeKindName = "Hyd";
    sys->Cfg.SysKind = sysKindOf(kind.c_str());
    // The system's New may fill Cfg with its static maps, as PresDistrib does. The shared Ped2pMC
    // pointer and the control unit's copy below depend on this having run.
    if (brake_NewSub(*d, id, sysFileId, "Brake.System.Kind", &sys->Cfg, &sys->Handle) < 0)
        return fail();
    if (d->New != nullptr) Brake_HydSys_Ped2pMC = sys->Cfg.Ped2pMC;
    if (newJob(sys, id.inf, "Brake.System", trName) < 0) return fail();
    // The job set-up above still reads from id.inf, so the file is given up after it. Clearing the
    // flag then keeps a later fail() from marking it again.
    if (sysExternal) InfoParam_MarkForDeletion(sysFileId);
    sysExternal = false;

    // The control unit.
    id = tParamIdent{};
    d = lookupSub(inf, ModelClass_HydBrakeControl, "Brake.Control", "HydBasic 1", cuFileId, false,
                  id, kind);
    cuExternal = id.inf != nullptr && id.isExternal;
    if (d == nullptr) return fail();
    auto *cu = new (std::nothrow) tWrapper<tHydBrakeCU_IF>{};
    if (cu == nullptr) return fail();
    hb->CU = cu;
    cu->Desc = *d;
    cu->If = &hb->Rec->HydCU;
    cu->If->CfgIF = &cu->Cfg;
    if (d->New != nullptr) {
        // The control unit sees the same wheel count, vehicle and torque maps as the system. If
        // MapsOwned were copied too, deleteWrapper would free the torque maps once for each
        // sub-model.
        cu->Cfg = sys->Cfg;
        cu->Cfg.MapsOwned = 0; // the static torque maps stay the system's
        // A copy of its own, which deleteWrapper frees for the control unit whatever happens to
        // the system's map.
        cu->Cfg.Ped2pMC = sys->Cfg.Ped2pMC != nullptr ? LMCopy(sys->Cfg.Ped2pMC) : nullptr;
    }
    if (brake_NewSub(*d, id, cuFileId, "Brake.Control.Kind", &cu->Cfg, &cu->Handle) < 0)
        return fail();
    if (newJob(cu, id.inf, "Brake.Control", trName) < 0) return fail();
    if (cuExternal) InfoParam_MarkForDeletion(cuFileId);
    cuExternal = false;

    // The configuration copied from the system carries BrakeKind_Hyd, so a control model that
    // changes it in its New is refused here.
    if (cu->Cfg.BrakeKind != BrakeKind_Hyd) {
        LogErrF(EC_Init, "%s: Control model must be of type 'HydBrake'", label);
        return fail();
    }
    const int n = cfg->nWheels < 12 ? cfg->nWheels : 12;
    for (int i = 0; i < n; i++) {
        // Start values for the time before the first step; HydBrake_Calc overwrites them for the
        // same wheels from the brake record.
        cu->If->Trq_Reg_max[i] = 1000000.0;
        cu->If->Trq_Reg[i] = 0.0;
    }
    return hb;
}

// One step runs the control unit on the driver's inputs and the system's previous outputs, then
// the system on the control unit's new outputs. The loop between the two is thus closed with a
// delay of one step. If either fails, -1 is returned and the wheel torques in b keep their
// previous values.
int HydBrake_Calc(tHydBrake *hb, tBrake *b, double dt)
{
    if (hb == nullptr || hb->Sys == nullptr || hb->CU == nullptr) return -1;
    tHydBrakeCU_IF &cu = *hb->CU->If;
    tHydBrakeSys_IF &sys = *hb->Sys->If;
    const int n0 = hb->Sys->Cfg.nWheels;
    // The wheel arrays hold 12 entries: a count of 14 gives 12, and a negative one gives 0.
    const int n = n0 < 0 ? 0 : n0 > 12 ? 12 : n0;

    cu.Pedal = b->Pedal;
    cu.Park = b->Park;
    cu.T_env = b->T_env;
    // Per wheel the regeneration inputs and the feedback of the system's previous step (one
    // pass: the fields are all apart).
    for (int i = 0; i < n; i++) {
        cu.Trq_Reg_max[i] = b->Trq_Reg_max[i];
        cu.Trq_Reg[i] = b->Trq_Reg[i];
        cu.pWB[i] = sys.pWB[i];
        cu.Trq_WB[i] = sys.Trq_WB[i];
        cu.Trq_PB[i] = sys.Trq_PB[i];
    }
    cu.Rel_SW = sys.Rel_SW;
    cu.pMC = sys.pMC;
    cu.pMC_2nd = sys.pMC_2nd;
    cu.PuRetVolt = sys.PuRetVolt;
    cu.PedFrc = sys.PedFrc;
    cu.PedTravel = sys.PedTravel;
    cu.PistTravel = sys.PistTravel;
    cu.DiaphTravel = sys.DiaphTravel;
    cu.rot = sys.rot;
    cu.rotv = sys.rotv;
    cu.Trq = sys.Trq;
    cu.p_PresBooster = sys.p_PresBooster;
    std::memcpy(cu.CtrlIn, sys.CtrlOut, sizeof cu.CtrlIn);
    // Reserved words: system 94..101 to control 86..93, system 106..108 to control 98..100.
    std::memcpy(&cu.Reserved[0], &sys.Reserved[0], 8 * sizeof(double));
    // Index 12 is word 94 + 12 = 106 in the system and 86 + 12 = 98 in the control unit. Control
    // words 94 to 97 are not filled. The targets lie below word 101, so a job receives them as
    // inputs.
    std::memcpy(&cu.Reserved[12], &sys.Reserved[12], 3 * sizeof(double));

    if (step(hb->CU, CUInEnd, dt, true) < 0) return -1;
    for (int i = 0; i < n; i++) {
        b->Trq_Reg_trg[i] = cu.Trq_Reg_trg[i];
        b->Trq_DriveSrc_trg[i] = cu.Trq_DriveSrc_trg[i];
    }

    // Has to stay between the two sub-models: the control unit has written its outputs and the
    // system has not yet taken them, so a value changed at this point still acts in the same step.
    brake_AccessPointBC(dt);

    // Pedal and Park come from the control unit, not from b, so a control unit can alter the
    // driver's request before the system sees it.
    sys.Pedal = cu.Pedal;
    sys.Park = cu.Park;
    sys.PumpCtrl = cu.PumpCtrl;
    sys.BooSignal = cu.BooSignal;
    sys.p_trg = cu.p_trg;
    sys.Trq_trg = cu.Trq_trg;
    std::memcpy(sys.CtrlIn, cu.CtrlOut, sizeof sys.CtrlIn);
    std::memcpy(sys.Valve, cu.Valve, sizeof sys.Valve);
    sys.T_env = b->T_env;
    // The control unit has already read the previous values above. A directly called system that
    // does not write a park torque now reports 0 and not an old value.
    for (int i = 0; i < n; i++) sys.Trq_PB[i] = 0.0;
    // A replayed master-cylinder pressure replaces the pedal's (the car's, not a trailer's).
    if (ExtInp_IF.Slot[ExtInpSlot_pMC].Active && hb->Sys->Cfg.VehicleClassId <= VhclClass_Truck) {
        // PresDistrib then uses pMC_in in place of the pressure it worked out from the pedal,
        // while its pedal force still follows the pedal.
        sys.Use_pMCInput = 1;
        sys.pMC_in = ExtInp_IF.Slot[ExtInpSlot_pMC].Value;
    }
    // Comes after the replay, so a private write has the last word over a replayed pressure. The
    // value so far is passed in, and the system gets what the call returns.
    if (hb->UsePMCInputEntry != nullptr)
        sys.Use_pMCInput =
            static_cast<int>(DVA_HandlePrivateWrite(hb->UsePMCInputEntry, sys.Use_pMCInput));
    if (hb->pMCInEntry != nullptr) sys.pMC_in = DVA_HandlePrivateWrite(hb->pMCInEntry, sys.pMC_in);

    if (step(hb->Sys, SysInEnd, dt, false) < 0) return -1;
    for (int i = 0; i < n; i++) {
        b->Trq_WB[i] = sys.Trq_WB[i];
        b->Trq_PB[i] = sys.Trq_PB[i];
    }
    return 0;
}

// Registers addresses inside the brake record, not in a job's copy, so the quantities show the
// values as exchanged in the cycle. Both sub-models must exist; otherwise nothing is declared.
void HydBrake_DeclQuants(tHydBrake *hb)
{
    if (hb == nullptr || hb->Sys == nullptr || hb->CU == nullptr) return;
    tHydBrakeCU_IF &cu = *hb->CU->If;
    tHydBrakeSys_IF &sys = *hb->Sys->If;
    const tHydBrakeCfgIF &cfg = hb->Sys->Cfg;
    const std::string pre =
        brake_QuantPrefix(cfg.VehicleClassId > VhclClass_Truck, cfg.VhclNo, "Brake.Hyd.");
    auto dbl = [&](const std::string &name, const char *unit, double *addr, tDDictPlace place) {
        return DDefDouble4(nullptr, (pre + name).c_str(), unit, addr, place);
    };
    dbl("CU.Pedal", "", &cu.Pedal, DDictPlace_BC);
    dbl("CU.Park", "", &cu.Park, DDictPlace_BC);
    for (int k = 0; k < HydBrake_nValve; k++)
        dbl("CU.Valve_" + std::to_string(k), "", &cu.Valve[k], DDictPlace_BC);
    for (int k = 0; k < HydBrake_nCtrl; k++)
        dbl("CU.CtrlOut_" + std::to_string(k), "", &cu.CtrlOut[k], DDictPlace_BC);
    dbl("CU.p_trg", "bar", &cu.p_trg, DDictPlace_None);
    dbl("CU.Trq_trg", "Nm", &cu.Trq_trg, DDictPlace_None);
    dbl("CU.PumpCtrl", "", &cu.PumpCtrl, DDictPlace_BC);
    dbl("CU.BooSignal", "", &cu.BooSignal, DDictPlace_BC);
    DDefStates(DDefInt(nullptr, (pre + "Sys.Rel_SW").c_str(), "", &sys.Rel_SW, DDictPlace_None), 2,
               0);
    const struct {
        const char *name, *unit;
        double *addr;
    } sysQ[] = {{"Sys.PuRetVolt", "V", &sys.PuRetVolt}, {"Sys.PedFrc", "N", &sys.PedFrc},
                {"Sys.PedTravel", "m", &sys.PedTravel},  {"Sys.PistTravel", "m", &sys.PistTravel},
                {"Sys.DiaphTravel", "m", &sys.DiaphTravel}, {"Sys.rot", "rad", &sys.rot},
                {"Sys.rotv", "rad/s", &sys.rotv}};
    for (const auto &q : sysQ) dbl(q.name, q.unit, q.addr, DDictPlace_None);
    for (int k = 0; k < HydBrake_nCtrl; k++)
        dbl("Sys.CtrlOut_" + std::to_string(k), "", &sys.CtrlOut[k], DDictPlace_IO_In);
    // Kept for HydBrake_Calc, which looks for private writes to these two inputs just before the
    // system's step.
    hb->UsePMCInputEntry = DDefInt(nullptr, (pre + "Sys.Use_pMCInput").c_str(), "",
                                   &sys.Use_pMCInput, DDictPlace_Private);
    if (hb->UsePMCInputEntry != nullptr) DDefStates(hb->UsePMCInputEntry, 2, 0);
    hb->pMCInEntry = dbl("Sys.pMC_in", "bar", &sys.pMC_in, DDictPlace_Private);
    dbl("Sys.pMC", "bar", &sys.pMC, DDictPlace_None);
    dbl("Sys.pMC_2nd", "bar", &sys.pMC_2nd, DDictPlace_None);
    const int n = cfg.nWheels < 12 ? cfg.nWheels : 12;
    for (int i = 0; i < n; i++)
        dbl(std::string("Sys.pWB_") + Vehicle_TireNo_StrC(cfg.VehicleClassId, i), "bar",
            &sys.pWB[i], DDictPlace_None);
}

// Also clears up after a failed HydBrake_New. The wrappers go first because they still write to
// the interfaces in the record; the record is reset after that.
void HydBrake_Delete(tHydBrake *hb)
{
    if (hb == nullptr) return;
    deleteWrapper(hb->Sys, false);
    deleteWrapper(hb->CU, true);
    if (hb->Rec != nullptr) {
        hb->Rec->HydSys = tHydBrakeSys_IF{};
        hb->Rec->HydCU = HydBrakeCU_IFDefault;
    }
    // This pointer was taken from the system's configuration, and its map may have been freed with
    // the system above.
    Brake_HydSys_Ped2pMC = nullptr;
    delete hb;
}

// Reads the optional static maps from the parameters into cfg. A missing table leaves its pointer
// as it was. Returns 0, or -1 if a map cannot be built or an error was counted on the way.
int HydBrakeSystem_GetCfgOutIF(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindName)
{
    const int nErr0 = GetInfoErrorCount() + Log_nError;
    const std::string label = std::string("Brake.System ") + (kindName != nullptr ? kindName : "");
    char key[64];
    for (int i = 0; i < 12; i++) {
        std::snprintf(key, sizeof key, "Brake.System.Wheel.%i.Trq_stat", i);
        int rows = 0;
        float *t = iGetTableFltOpt2(inf, key, nullptr, 2, &rows);
        if (t == nullptr) continue;
        // The table lies column by column: with 3 rows, t[0..2] are the breakpoints and t[3..5]
        // the torques. The map keeps no reference to t, which is freed right after.
        cfg->Trq_stat[i] = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
        free(t);
        if (cfg->Trq_stat[i] == nullptr) {
            iFileError(inf, "%s: Can't initalize static brake torque map for Tire %i '%s'",
                       label.c_str(), i, key);
            return -1;
        }
        // Set with the first map made, so that deleteWrapper also frees the earlier maps when a
        // later table fails.
        cfg->MapsOwned = 1;
    }
    int rows = 0;
    float *t = iGetTableFltOpt2(inf, "Brake.System.Ped2pMC", nullptr, 2, &rows);
    if (t != nullptr) {
        cfg->Ped2pMC = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
        free(t);
        if (cfg->Ped2pMC == nullptr) {
            iFileError(inf, "%s: Can't initalize static map for master cylinder pressure '%s'",
                       label.c_str(), "Brake.System.Ped2pMC");
            return -1;
        }
        cfg->MapsOwned = 1;
    }
    // Compares the sum of parameter and log errors with that at the start. A faulty table that
    // came back as NULL and was skipped like a missing one still gives -1 if its error was
    // counted.
    return GetInfoErrorCount() + Log_nError == nErr0 ? 0 : -1;
}
