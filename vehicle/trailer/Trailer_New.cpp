// Set-up of one trailer from its parameter file and the test run: model kind and body
// equations, tires, bodies and loads, dimensions, hitch and virtual hitch, start-condition steps;
// and its deletion. Test-run start and end threads; a refused parameter is logged naming the
// trailer's file and key.
#include "vehicle/trailer/Trailer_Internal.h"
#include "vehicle/trailer/Trailer_Anim.h"

#include "core/dict/DataDict.h"
#include "core/num/Mi.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/VhclUtils.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/tire/TireJob.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstddef>
#include <cctype>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

namespace {

struct tModelRow {
    const char *name; // value of VehicleModel
    int kind;         // tTrailerModelKind
    int nAxle;
};
constexpr tModelRow ModelRows[] = {{"Semi_1Axle", TrailerMdl_Semi1Axle, 1},
                                   {"Semi_2Axle", TrailerMdl_Semi2Axle, 2},
                                   {"Semi_3Axle", TrailerMdl_Semi3Axle, 3},
                                   {"Drawbar_2Axle", TrailerMdl_Drawbar2Axle, 2},
                                   {"Drawbar_3Axle", TrailerMdl_Drawbar3Axle, 3}};

const char *fileOf(tInfo *inf)
{
    const char *f = inf != nullptr ? iGetFilename(inf) : "";
    return f[0] != '\0' ? f : "(no file)";
}

// A vector key reduced by the input system's origin (3 numbers; missing: def).
void readPos(tInfo *inf, const char *key, const double def[3], const double ref[3], double out[3])
{
    double v[3] = {def[0], def[1], def[2]};
    trailer_VecOpt(inf, key, v);
    for (int j = 0; j < 3; j++) out[j] = v[j] - ref[j];
}

// The three loads of the test run ("<Trailer>Load.<n>"): whole ones join Load.
void readLoads(tInfo *testRun, const char *longPfx, tTrailer *pub, tTrailerData *tr)
{
    tBdy *const slot[Trailer_nLoad] = {&tr->Load0, &tr->Load1, &tr->Load2};
    if (testRun == nullptr) return;
    char key[64];
    for (int n = 0; n < Trailer_nLoad; n++) {
        snprintf(key, sizeof key, "%sLoad.%d", longPfx, n);
        tBdy b{};
        const int rc = iGetBdyOpt(testRun, key, &b);
        if (rc < 0) {
            LogErrF(EC_Init, "%s failed", key);
            return;
        }
        if (rc == 1 || b.mass == 0) continue;
        // A load of negative mass, of a value that is not a number or of an inertia no body has
        // would reach the body equations unseen (and the start blamed on the equilibrium).
        if (car_CheckBdy(&b, key, 1, 1, testRun) < 0) continue;
        *slot[n] = b;
        Bdy_Add(&tr->Load, &b);
        Bdy_ExaminInert(&tr->Load, 1e-10);
        pub->Load[n] = tTrailerLoad{b.mass, b.pos[0], b.pos[1], b.pos[2]};
    }
}

// Trim loads while "TrimLoad.<n>.mass" exists; positions reduced by the reference point.
void readTrimLoads(tInfo *inf, tTrailerData *tr)
{
    char key[48], massKey[56];
    for (int n = 0;; n++) {
        snprintf(key, sizeof key, "TrimLoad.%d", n);
        snprintf(massKey, sizeof massKey, "%s.mass", key);
        if (!iEntryExists(inf, massKey)) return;
        tBdy b{};
        const int rc = iGetBdyOpt(inf, key, &b);
        if (rc < 0) {
            LogErrF(EC_Init, "TrimLoad '%s' failed", key);
            continue;
        }
        if (rc == 1 || b.mass == 0) continue;
        if (car_CheckBdy(&b, key, 1, 1, inf) < 0) continue;
        for (int j = 0; j < 3; j++) b.pos[j] -= tr->RefPointInputSystem[j];
        Bdy_Add(&tr->TrimLoad, &b);
        Bdy_ExaminInert(&tr->TrimLoad, 1e-10);
    }
}

// The tires of the wheels below nWheel; an empty tire key is an error after the loop.
void newTires(const tTrailerChainEnv *env, tInfo *inf, tTrailerData *tr)
{
    // "Tire.Parallelization" of the test run, else of the trailer's file; the processors from
    // the handle that gave it.
    tInfo *src = env->testRun;
    int mode = src != nullptr ? iGetIntOpt(src, "Tire.Parallelization", -1) : -1;
    if (mode == -1) {
        src = inf;
        mode = iGetIntOpt(inf, "Tire.Parallelization", -1);
    }
    int cpu[TireJob_nCPU];
    for (int &c : cpu) c = -1;
    if (mode != -1)
        GetAffinityInfo(src, &mode, cpu);
    else
        mode = 0;
    char key[16];
    for (int k = 0; k < tr->nWheel; k++) {
        for (tTire *t : {tr->Tire[k], tr->TireTwin[k]}) {
            t->Parallelization = mode;
            t->CPU = cpu[k];
        }
        const int tireNo = Tire_TireId(4, tr->TrailerNo, k);
        const int side = k % 2 == 0 ? 1 : -1;
        snprintf(key, sizeof key, "Tire.%d", k);
        const char *name = iGetStrOpt(inf, key, "");
        if (name[0] == '\0') {
            iFileError(inf, "Trailer: No key '%s' or empty entry", key);
            continue;
        }
        // Where the car's tires are; a copy, since a tire kind's set-up may join paths itself.
        const std::string path =
            PathJoin(4, env->projectDir != nullptr ? env->projectDir : "",
                     env->dataDir != nullptr ? env->dataDir : "Data", "Tire", name);
        Tire_New(tr->Tire[k], path.c_str(), tireNo, side, 0);
        if (tr->TwinTiresOn[k < 2 ? 0 : k < 4 ? 1 : 2]) {
            Tire_New(tr->TireTwin[k], path.c_str(), tireNo, side, 1);
        }
    }
}

// Hitch points, kind, spring-damper, kind parameters. 0 or -1.
int newHitch(tInfo *inf, const char *longPfx, tTrailerData *tr, double towMass)
{
    const bool drawbar = tr->ModelKind > TrailerMdl_Semi3Axle;
    const char *kindName = iGetStrOpt(inf, "Hitch.Kind", "");
    int kind = Trailer_HitchKind(kindName);
    if (kind < 0)
        return iValueError(inf, "Hitch.Kind", "Trailer: Unknown hitch kind '%s' (\"Ball\", "
                           "\"BallFric\", \"BallDamp\", \"Trapez\" or \"FifthWheel\")", kindName);
    if (drawbar && kind != TrailerHitch_FifthWheel) {
        LogWarnF(EC_Init, "Drawbar-Trailer supports only the hitch model 'FifthWheel'");
        kind = TrailerHitch_FifthWheel;
    }
    tr->HitchKind = kind;
    double hp[3] = {0, 0, 0};
    if (MiGetDblVec(inf, "Hitch.pos", hp, 3) != 3 || !std::isfinite(hp[0] + hp[1] + hp[2])) {
        LogErrF(EC_Init, "Trailer '%s': key 'Hitch.pos' needs three numbers ('%s')", fileOf(inf),
                iValueText(inf, "Hitch.pos"));
        return -1;
    }
    // A drawbar trailer's hitch point is the drawbar's: from its joint, on its axis.
    for (int j = 0; j < 3; j++) {
        tr->Hitch.pos[j] = hp[j] - tr->RefPointInputSystem[j];
        if (drawbar) tr->Hitch.pos[j] -= tr->Pvt.Joint.pos[j] + tr->Drw.Joint.pos[j];
    }
    // Off the drawbar's axis by more than the rounding of the subtraction: said, then put on it.
    if (drawbar) {
        if (std::fabs(tr->Hitch.pos[2]) > 1e-9)
            LogWarnF(EC_Init, "Drawbar-Trailer: Hitch-Position z is outside drawbar");
        tr->Hitch.pos[2] = 0;
    }
    memcpy(tr->Hitch.FrcPos, tr->Hitch.pos, sizeof tr->Hitch.pos);
    const double zero[3] = {0, 0, 0};
    readPos(inf, "Hitch2.pos", zero, tr->RefPointInputSystem, tr->Hitch2.pos);
    memcpy(tr->Hitch2.FrcPos, tr->Hitch2.pos, sizeof tr->Hitch2.pos);
    if (trailer_HitchX(tr) < tr->Hitch2.pos[0])
        LogWarnF(EC_Init,
                 "%s: Hitch2 is located in front of Hitch. Please select a meaningful value for the "
                 "Hitch2 position, as this value has an influence on the trailer start "
                 "orientation. (See Info File Key 'StartCond.POI_Orientation'.",
                 longPfx);
    if (Trailer_Hitch_SpringDamper(inf, tr, tr->ConBdy1.mass, towMass) < 0) return -1;
    return Trailer_Hitch_KindParams(inf, tr);
}

// Each tire's road friction takes a direct write of its quantity ("<pfx>muRoad<wheel>",
// "<pfx>muRoadTwin<wheel>") as the car's tires do; a name the dictionary lacks binds nothing.
void bindMuRoad(tTrailerData *tr, const char *pfx)
{
    char name[48];
    for (int k = 0; k < tr->nWheel && k < Trailer_nWheelMax; k++) {
        for (int twin = 0; twin < 2; twin++) {
            tTire *t = twin ? tr->TireTwin[k] : tr->Tire[k];
            if (t == nullptr || t->Model == nullptr) continue;
            snprintf(name, sizeof name, twin ? "%smuRoadTwin%s" : "%smuRoad%s", pfx,
                     Trailer_TireNo_Str(k));
            if (tDDictEntry *e = DDictGetEntry(name))
                static_cast<tTireHead *>(t->Model)->muRoadEntry = e;
        }
    }
}

// The trailer stands on its axles and, a semitrailer, on its hitch: the centre of mass of its
// body, trim loads and the test run's loads must lie between its rearmost axle and its hitch
// (a drawbar trailer's between its axles, its drawbar carries no weight), or the start would
// tip it off its hitch or its axles. Refused naming the load furthest out (the body when no
// load lies beyond); 0 or -1.
int checkBalance(tInfo *inf, tInfo *testRun, const char *longPfx, const tTrailerData *tr)
{
    const tBdy &b = tr->ConBdy1Sum, &l = tr->Load;
    const double m = b.mass + l.mass;
    if (!(m > 0)) return 0; // a trailer without mass is the body check's
    const double x = (b.mass * b.pos[0] + l.mass * l.pos[0]) / m;
    const auto axleX = [tr](int a) {
        return 0.5 * (tr->SuspMod[2 * a].WhlDesign_1[0] + tr->SuspMod[2 * a + 1].WhlDesign_1[0]);
    };
    double rear = axleX(0), front = axleX(0);
    for (int a = 1; a < tr->nAxle; a++) rear = std::min(rear, axleX(a)), front = std::max(front, axleX(a));
    const bool drawbar = tr->ModelKind > TrailerMdl_Semi3Axle;
    if (!drawbar) front = trailer_HitchX(tr);
    if (x >= rear && x <= front) return 0;
    const bool behind = x < rear;
    const double limit = behind ? rear : front;
    // the load that lies furthest beyond the limit carries the blame
    const tBdy *const loads[Trailer_nLoad] = {&tr->Load0, &tr->Load1, &tr->Load2};
    int worst = -1;
    for (int n = 0; n < Trailer_nLoad; n++) {
        const double over = behind ? limit - loads[n]->pos[0] : loads[n]->pos[0] - limit;
        if (loads[n]->mass > 0 && over > 0 &&
            (worst < 0 || over > (behind ? limit - loads[worst]->pos[0] : loads[worst]->pos[0] - limit)))
            worst = n;
    }
    char key[48];
    tInfo *src = worst >= 0 ? testRun : inf;
    if (worst >= 0)
        snprintf(key, sizeof key, "%sLoad.%d.pos", longPfx, worst);
    else
        snprintf(key, sizeof key, "Body.pos");
    const char *what = behind ? "behind its rearmost axle" : drawbar ? "ahead of its front axle" : "ahead of its hitch";
    const char *then = behind ? (drawbar ? "lift its front axle and tip back" : "lift its hitch and tip back")
                              : (drawbar ? "lift its rear axle and tip forward" : "lift its axles and tip forward");
    return iValueError(src, key, "Trailer: the centre of mass of the trailer and its loads (x = %g m) "
                       "lies %s (x = %g m): the trailer would %s ('%s')",
                       x, what, limit, then, iValueText(src, key));
}

// The body composites (with a drawbar trailer's turntable and drawbar as read, at their own
// centres of mass), total mass, wheelbase, axle distances and track widths.
void deriveBodies(tTrailer *pub, tTrailerData *tr, const tBdy *pvtRead, const tBdy *drwRead)
{
    tBdy sum = tr->Bdy1;
    sum.pos[0] = tr->Bdy1.pos[0], sum.pos[1] = tr->Bdy1.pos[1], sum.pos[2] = tr->Bdy1.pos[2];
    Bdy_Add(&sum, &tr->TrimLoad);
    if (tr->ModelKind > TrailerMdl_Semi3Axle) {
        Bdy_Add(&sum, pvtRead);
        Bdy_Add(&sum, drwRead);
    }
    tr->ConBdy1Sum = sum;
    trailer_Composites_Calc(tr);
    pub->MassTotal = tr->GenBdy1.mass;
    tr->ConBdy1Sensor.mount = MountFrame_Fr1A;
    tr->GenBdy1Sensor.mount = MountFrame_Fr1A;

    const double *c[Trailer_nWheelMax];
    for (int k = 0; k < Trailer_nWheelMax; k++) c[k] = tr->SuspMod[k].CoM_Design_1;
    tr->WheelBase = tr->nAxle == 1 ? 0
                                   : 0.5 * (std::sqrt(vec3::distSq(c[0], c[2])) +
                                            std::sqrt(vec3::distSq(c[1], c[3])));
    const double xG = tr->GenBdy1.pos[0];
    tr->LengthF = std::fabs(0.5 * (c[0][0] + c[1][0]) - xG);
    tr->LengthR = std::fabs(0.5 * (c[2][0] + c[3][0]) - xG);
    double sumTrack = 0;
    for (int a = 0; a < tr->nAxle; a++) sumTrack += std::fabs(c[2 * a][1] - c[2 * a + 1][1]);
    tr->TrackWidthMean = sumTrack / tr->nAxle;
}

// A drawbar trailer's turntable and drawbar: their bodies as read ("Pvt.Bdy", "Drw.Bdy", less
// the reference point) into pvtRead, drwRead; their joints, the drawbar's from the turntable's;
// each body's mass and inertia at its joint with its weight at its centre of mass from there.
// A drawbar without inertia about its axis would leave its coordinate without a pivot. 0 or -1.
int readJoints(tInfo *inf, tTrailerData *tr, tBdy *pvtRead, tBdy *drwRead)
{
    const double zero[3] = {0, 0, 0}, *ref = tr->RefPointInputSystem;
    const int nRead = GetInfoErrorCount();
    if (iGetBdy(inf, "Pvt.Bdy", pvtRead) < 0 || iGetBdy(inf, "Drw.Bdy", drwRead) < 0 ||
        GetInfoErrorCount() != nRead)
        return -1;
    for (int j = 0; j < 3; j++) pvtRead->pos[j] -= ref[j], drwRead->pos[j] -= ref[j];
    readPos(inf, "Pvt.Joint.pos", zero, ref, tr->Pvt.Joint.pos);
    readPos(inf, "Drw.Joint.pos", zero, ref, tr->Drw.Joint.pos);
    for (int j = 0; j < 3; j++) tr->Drw.Joint.pos[j] -= tr->Pvt.Joint.pos[j];
    static_cast<tBdy &>(tr->Pvt) = *pvtRead;
    static_cast<tBdy &>(tr->Drw) = *drwRead;
    for (int j = 0; j < 3; j++) {
        tr->Pvt.pos[j] -= tr->Pvt.Joint.pos[j];
        tr->Drw.pos[j] -= tr->Pvt.Joint.pos[j] + tr->Drw.Joint.pos[j];
    }
    // The joints' stiffness and damping hold them, none may drive them (refusals counted).
    iGetNumIn(inf, "Pvt.Joint.c", 0, 0, HUGE_VAL, &tr->Pvt.Joint.c);
    iGetNumIn(inf, "Pvt.Joint.k", 0, 0, HUGE_VAL, &tr->Pvt.Joint.k);
    iGetNumIn(inf, "Drw.Joint.c", 0, 0, HUGE_VAL, &tr->Drw.Joint.c);
    iGetNumIn(inf, "Drw.Joint.k", 0, 0, HUGE_VAL, &tr->Drw.Joint.k);
    if (GetInfoErrorCount() != nRead) return -1;
    for (const auto &[key, b] : {std::pair{"Pvt.Bdy", pvtRead}, std::pair{"Drw.Bdy", drwRead}})
        if (car_CheckBdy(b, key, 0, 0, inf) < 0) return -1;
    if (!(tr->Drw.I[1][1] > 0)) {
        LogErrF(EC_Init,
                "Trailer '%s': key 'Drw.Bdy.I': the drawbar has no inertia about its axis (y)",
                fileOf(inf));
        return -1;
    }
    return 0;
}

// The start's step sizes: a step of no size would settle without end, so they must be positive.
int readStartCond(tInfo *inf, tTrailerData *tr)
{
    int rc = 0;
    const int nRead = GetInfoErrorCount();
    iGetNumOpt(inf, "StartCond.dz", 0.1, &tr->StartCond.dz);
    iGetNumOpt(inf, "StartCond.dF", 5000, &tr->StartCond.dF);
    if (GetInfoErrorCount() != nRead) return -1; // no number: said there
    for (const auto &[key, v] : {std::pair{"StartCond.dz", tr->StartCond.dz},
                                 std::pair{"StartCond.dF", tr->StartCond.dF}})
        if (!(v > 0)) {
            LogErrF(EC_Init, "Trailer '%s': key '%s' has to be greater than 0 (%g)", fileOf(inf),
                    key, v);
            rc = -1;
        }
    tr->StartCond.SkipCombined = iGetIntOpt(inf, "StartCond.SkipCombined", 0);
    // The start orientation's point between hitch and rear coupling, as a share of the way: one
    // beyond it would align the trailer with road it does not stand on.
    const char *poi = "StartCond.POI_Orientation";
    if (iGetNumOpt(inf, poi, 0.5, &tr->StartCond.POI_Orientation) > 0 &&
        !(tr->StartCond.POI_Orientation >= 0 && tr->StartCond.POI_Orientation <= 1)) {
        iValueError(inf, poi,
                    "Value '%s' lies outside 0 .. 1, the share of the way from 'Hitch.pos' to "
                    "'Hitch2.pos' at which the start aligns the trailer with the road",
                    iValueText(inf, poi));
        tr->StartCond.POI_Orientation = 0.5;
    }
    // Beyond a half turn the trailer would fold into its towing unit.
    double amax = 70;
    iGetNumIn(inf, "ArticulationAngle_max", 70, 0, 180, &amax);
    tr->ArticulationAngle_max = amax * num::Deg2RadShort;
    return GetInfoErrorCount() != nRead ? -1 : rc;
}

} // namespace

void trailer_VecOpt(tInfo *inf, const char *key, double out[3])
{
    if (inf == nullptr || !iEntryHasValue(inf, key)) return;
    double v[3] = {out[0], out[1], out[2]};
    MiGetDblVecOpt(inf, key, v, 3);
    // a point or a size that is no number is refused (counted), the value kept
    if (iValuesFinite(inf, key, v, 3) == 0) memcpy(out, v, sizeof v);
}

int trailer_New(const tTrailerChainEnv *env, tTrailer **pubSlot, tTrailerData **privSlot, int no,
                double towMass)
{
    tInfo *inf = env->inf != nullptr ? env->inf[no] : nullptr;
    if (inf == nullptr) {
        LogErrF(EC_Init, "Trailer %d: no parameter file", no + 1);
        return -1;
    }
    const int nErr0 = Log_nError, nRead0 = GetInfoErrorCount();
    int version = 0;
    if (SimCore_ParseFileIdent(inf, "Trailer", 14, 14, &version) < 0) return -1;

    if (*pubSlot == nullptr) *pubSlot = new (std::nothrow) tTrailer{};
    if (*privSlot == nullptr) *privSlot = new (std::nothrow) tTrailerData{};
    if (*pubSlot == nullptr || *privSlot == nullptr) {
        LogErrF(EC_Init, "Trailer %d: out of memory", no + 1);
        return -1;
    }
    tTrailer *pub = *pubSlot;
    tTrailerData *tr = *privSlot;
    // What a record still holds of the last run (its tires, kinematics, friction element, its
    // frame in the registry) goes before the record is cleared.
    if (tr->ArraysInitialised) trailer_Delete(pub, tr);
    trailer_FramesUnregister(tr);
    *pub = tTrailer{};
    *tr = tTrailerData{};
    tr->TrailerNo = no;
    auto fail = [&]() {
        trailer_Delete(pub, tr);
        return -1;
    };
    if (Trailer_ArraysInit(tr) < 0) return fail();
    pub->HitchFrcFactor = 1.0;
    pub->SimPhase = TrailerSP_Init;
    char longPfx[32];
    Gen_No2Prefix(longPfx, sizeof longPfx, ObjIdType_Trailer, no, 3);

    tr->TwinTiresOn[0] = iGetIntOpt(inf, "AxleF.TwinTiresOn", 0) != 0;
    tr->TwinTiresOn[1] = iGetIntOpt(inf, "AxleR.TwinTiresOn", 0) != 0;
    tr->TwinTiresOn[2] = iGetIntOpt(inf, "AxleM.TwinTiresOn", 0) != 0;
    if (strcmp(iGetStrOpt(inf, "Aero.Kind", ""), "QORCar") == 0) InfoSetStr(inf, "Aero.Kind", "Coeff6x1");
    tr->TrqT2W_withEffRollRadius =
        env->simParam != nullptr ? iGetIntOpt(env->simParam, "Vehicle.Tire.TrqT2W_withEffRollRadius", 1) : 1;
    const double ctrl[CtrlPar_Count] = {
        iGetDblOpt(inf, "PowerTrain.GetIdle.k", 1),       iGetDblOpt(inf, "PowerTrain.GetIdle.p", 50),
        iGetDblOpt(inf, "PowerTrain.GetIdle.i", 0),       iGetDblOpt(inf, "PowerTrain.GetIdle.d", 0),
        iGetDblOpt(inf, "PowerTrain.GetIdle.Tol", 0),     iGetDblOpt(inf, "PowerTrain.GetIdle.LimitLow", -1000),
        iGetDblOpt(inf, "PowerTrain.GetIdle.LimitHigh", 1000)};
    for (tCtrl &c : tr->GetIdleCtrl) Ctrl_Init(&c, CtrlType_PID, CtrlPar_Count, ctrl);
    // The body's way to rest at the end of the run: a full build, which no soft start follows,
    // must not leave it with no deceleration (the end would never come).
    Vehicle_GetIdle_GetParam(env->simParam, &tr->GetIdle);

    // model kind and its body equations
    const char *model = iGetStrOpt(inf, "VehicleModel", "Semi_2Axle");
    const tModelRow *row = nullptr;
    for (const tModelRow &r : ModelRows)
        if (strcmp(model, r.name) == 0) row = &r;
    if (row == nullptr) {
        iValueError(inf, "VehicleModel", "Unknown trailer model '%s' (\"Semi_1Axle\" to "
                    "\"Semi_3Axle\", \"Drawbar_2Axle\" or \"Drawbar_3Axle\")", model);
        tr->nAxle = 1;
        return fail();
    }
    tr->ModelKind = row->kind;
    tr->nAxle = row->nAxle;
    tr->nWheel = 2 * row->nAxle;
    // The body frame "Trailer_Fr1A" ("Trailer<n>_Fr1A") for the sensors mounted on the trailer.
    if (Trailer_Sensors.BdyFrame_GenRegister != nullptr) {
        if (Trailer_Sensors.BdyFrame_GenRegister(no, MountFrame_Fr1A, &tr->FrameOut) < 0) return fail();
        memcpy(&tr->FrameOut, &tr->Fr1, offsetof(tFrameMotion, Ext));
        // Each wheel carrier's frame ("Trailer_Fr2FL" ...), for sensors on the wheels.
        for (int k = 0; k < tr->nWheel; k++) {
            tFrameMotion *f = &tr->CarrierFrameOut[k];
            if (Trailer_Sensors.BdyFrame_GenRegister(no, MountFrame_Fr2FL + k, f) < 0) return fail();
            memcpy(f, &tr->SuspMod[k].C, offsetof(tFrameMotion, Ext));
        }
    }
    if (env->setFcns == nullptr || env->carrierCheck == nullptr) {
        LogErrF(EC_Init, "Trailer: no body equations for model '%s'", model);
        return fail();
    }
    if (env->setFcns(tr, tr->ModelKind) < 0) {
        LogErrF(EC_Init, "Unknown trailer model '%s'", model);
        return fail();
    }

    newTires(env, inf, tr);
    if (Log_nError != nErr0 || GetInfoErrorCount() != nRead0) return fail();

    // bodies and loads
    const double zero[3] = {0, 0, 0};
    readPos(inf, "RefPointInputSystem", zero, zero, tr->RefPointInputSystem);
    const int nReadB = GetInfoErrorCount();
    tBdy body{};
    if (iGetBdy(inf, "Body", &body) >= 0) car_CheckBdy(&body, "Body", 1, 1, inf);
    const double bodyPosRead[3] = {body.pos[0], body.pos[1], body.pos[2]};
    static_cast<tBdy &>(tr->Bdy1) = body;
    for (int j = 0; j < 3; j++) tr->Bdy1.pos[j] -= tr->RefPointInputSystem[j];
    readLoads(env->testRun, longPfx, pub, tr);
    readTrimLoads(inf, tr);
    tBdy pvtRead{}, drwRead{};
    if (tr->ModelKind > TrailerMdl_Semi3Axle && readJoints(inf, tr, &pvtRead, &drwRead) < 0)
        return fail();
    if (Trailer_WheelBodies_New(inf, tr) < 0 || GetInfoErrorCount() != nReadB) return fail();
    readPos(inf, "Virtual.Frc.pos", bodyPosRead, tr->RefPointInputSystem, tr->Virtual.Frc.pos);
    memcpy(tr->Bdy1.pos_1, tr->Bdy1.pos, sizeof tr->Bdy1.pos);
    memcpy(tr->TrimLoad.pos_1, tr->TrimLoad.pos, sizeof tr->TrimLoad.pos);
    if (Trailer_Susp_New(inf, tr) < 0 || GetInfoErrorCount() != nReadB) return fail();
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        char key[40];
        snprintf(key, sizeof key, "Susp%s.CarrierFixed", Trailer_TireNo_Str(k));
        tr->SuspMod[k].CarrierFixed = iGetIntOpt(inf, key, 0);
    }
    deriveBodies(pub, tr, &pvtRead, &drwRead);
    trailer_Tire_TwinOffsets(tr);
    // The front carriers of a drawbar trailer ride on the turntable, given from its joint.
    if (tr->ModelKind > TrailerMdl_Semi3Axle)
        for (int k = 0; k < 2; k++)
            for (int j = 0; j < 3; j++) tr->SuspMod[k].CoM_Design_1[j] -= tr->Pvt.Joint.pos[j];
    // A carrier that its travel moves without mass leaves the body equations a zero pivot.
    const int still = env->carrierCheck(tr);
    if (still >= 0) {
        char w[4] = {0};
        for (int i = 0; i < 3 && Trailer_TireNo_Str(still)[i] != '\0'; i++)
            w[i] = (char)tolower((unsigned char)Trailer_TireNo_Str(still)[i]);
        LogErrF(EC_Init,
                "Trailer '%s': key 'WheelCarrier.%s.mass': the carrier of wheel %s moves no mass "
                "along its travel",
                fileOf(inf), w, Trailer_TireNo_Str(still));
        return fail();
    }

    if (readStartCond(inf, tr) < 0) return fail();
    if (newHitch(inf, longPfx, tr, towMass) < 0) return fail();
    if (checkBalance(inf, env->testRun, longPfx, tr) < 0) return fail();
    Trailer_Hitch_VirtualNew(env->testRun, longPfx, pub, tr);

    // outer dimensions: defaults from the hitch, the body and the track
    double dim[3] = {std::max(0.7, 2 * (trailer_HitchX(tr) - tr->Bdy1.pos[0]) - 1),
                     0.2 + tr->TrackWidthMean, std::max(0.5, 2 * tr->Bdy1.pos[2])};
    trailer_VecOpt(inf, "BasicDim.Length", dim);
    memcpy(tr->BasicDim_Length, dim, sizeof dim);

    // Aerodynamics at the marker, the reference length from the marker to the outer skin's
    // front ("Vehicle.OuterSkin", six numbers) or twice the axle count.
    double marker[3] = {0, 0, 0}, skin[6];
    trailer_VecOpt(inf, "Aero.Marker.pos", marker);
    const int nSkin = iEntryHasValue(inf, "Vehicle.OuterSkin") ? MiGetDblVecOpt(inf, "Vehicle.OuterSkin", skin, 6) : 0;
    tAero &aero = tr->Aero.Inst;
    Aero_Delete(&aero);
    aero.lRef = nSkin == 6 ? marker[0] - skin[0] : 2.0 * tr->nAxle;
    for (int j = 0; j < 3; j++) aero.MarkerPos_1[j] = marker[j] - tr->RefPointInputSystem[j];
    if (Aero_New(inf, &aero, Gen_No2ObjId(VhclClass_Trailer, no)) < 0) return fail();
    Trailer_CreateAnimMsg(inf, pub, tr);

    tr->MV_Kin_Calc(tr);

    char pfx[16];
    Gen_No2Prefix(pfx, sizeof pfx - 1, ObjIdType_Trailer, no, 1);
    strcat(pfx, ".");
    trailer_DeclQuants(pub, tr, pfx);
    bindMuRoad(tr, pfx);
    return 0;
}

void trailer_FramesUnregister(tTrailerData *tr)
{
    if (Trailer_Sensors.BdyFrame_Unregister == nullptr) return;
    Trailer_Sensors.BdyFrame_Unregister(&tr->FrameOut);
    for (tFrameMotion &f : tr->CarrierFrameOut) Trailer_Sensors.BdyFrame_Unregister(&f);
}

void trailer_Delete(tTrailer *pub, tTrailerData *tr)
{
    pub->SimPhase = TrailerSP_End;
    for (int k = 0; k < tr->nWheel && k < Trailer_nWheelMax; k++) {
        for (tTrailerTireCont *c : {tr->WheelTire[k], tr->WheelTireTwin[k]})
            if (c != nullptr) c->FrcC[0] = c->FrcC[1] = c->FrcC[2] = 0;
        pub->Wheel[k].Fx = pub->Wheel[k].Fy = pub->Wheel[k].Fz = 0;
        pub->TwinWheel[k].Fx = pub->TwinWheel[k].Fy = pub->TwinWheel[k].Fz = 0;
    }
    for (int j = 0; j < 3; j++) {
        tr->Hitch.Frc2Tr_0[j] = tr->Hitch.Trq2Tr_0[j] = tr->Hitch.Frc2Tr_1[j] = tr->Hitch.Trq2Tr_1[j] = 0;
        tr->Hitch2.Frc2Tr_0[j] = tr->Hitch2.Trq2Tr_0[j] = 0;
        pub->Hitch.Frc2Tr[j] = pub->Hitch.Trq2Tr[j] = 0;
        pub->Coupling.Frc[j] = pub->Coupling.Trq[j] = 0;
        pub->Hitch2.Frc2Tr[j] = pub->Hitch2.Trq2Tr[j] = 0;
    }
    for (int k = 0; k < tr->nWheel && k < Trailer_nWheelMax; k++) {
        const int tireNo = Tire_TireId(4, tr->TrailerNo, k);
        if (tr->Tire[k] != nullptr && tr->Tire[k]->Model != nullptr) {
            Tire_Delete(tr->Tire[k]);
            Tire_SetHandle(tireNo, 0, nullptr);
        }
        if (tr->TireTwin[k] != nullptr && tr->TireTwin[k]->Model != nullptr) {
            Tire_Delete(tr->TireTwin[k]);
            Tire_SetHandle(tireNo, 1, nullptr);
        }
    }
    FricDelete(tr->HitchPar.Fric);
    tr->HitchPar.Fric = nullptr;
    for (int a = 0; a < tr->nAxle && a < Trailer_nAxleMax; a++) Susp_Delete(&tr->AxleKnC[a]);
    Trailer_SuspFrc_Delete(tr);
    Aero_Delete(&tr->Aero.Inst);
}
