// The driver adapter's quantities and configuration export: its own demands and reaction-control
// values under "Driver.", once at program start, and the values that live inside the library
// object, declared again whenever an object comes or goes so that they point at it while it
// exists and at dummies otherwise (no quantity may point into a freed object). Start and end
// threads only.
#include "driver/maneuver/Driver.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include <utility>

namespace {

// These two cells are shared by every quantity declared while it has no object behind it. As
// statics they start at 0 and live as long as the program, so an entry pointing here never
// dangles. A write through one such entry shows up in the others of the same type: with no object,
// setting Driver.WaitFlag also changes what Driver.Long.passive reads.
int IntDummy;
double DblDummy;

// One row of a value table. Id is the number passed to QORDrv_GetValsAdr, and Name is appended to
// the prefix of the group. The row does not say whether the value is an int or a double; that
// follows only from the table it stands in, so a row must not move between an Int and a Dbl table.
struct tValRow {
    int Id;
    const char *Name;
    const char *Unit;
};
// Closes each table. The loops in declRows stop at the first negative Id, so a table without this
// row would be read past its end, and a real value can't have a negative number.
constexpr tValRow End = {-1, nullptr, nullptr};

// Declared on each call of driver_AddDynQuant, whatever the debug settings are.
constexpr tValRow AddValues[] = {{1, "Lat.dy", "m"}, {2, "Long.dv", "m/s"}, End};

// The numbers 300 to 342 are split between this table and ReConDbl by type, not by range: 313 and
// 314 are ints, 315 is a double, 316 and 317 are ints again. A new value goes into the table of
// its type, and its neighbours' place says nothing about it.
constexpr tValRow ReConInt[] = {
    {300, "LaneL", ""}, {301, "LaneM", ""}, {302, "LaneR", ""}, {313, "ShiftActPath", ""},
    {314, "ShiftActPath.nLane", ""}, {316, "LaneChange0", ""}, {317, "RouteLC.n", ""},
    {320, "DeadEnd.dLanes", ""}, {321, "DriveMode", ""}, {335, "Accel_active", ""},
    {336, "Traffic_active", ""}, {338, "ONG_Overtake", ""}, {339, "ActPathId", ""},
    {340, "ONGused", ""}, End};

constexpr tValRow ReConDbl[] = {
    {303, "LaneWidth", "m"}, {304, "LaneOffset", "m"}, {305, "tLaneChange", "s"},
    {306, "sLaneChange", "m"}, {307, "tOvertake", "s"}, {308, "sOvertake", "m"},
    {309, "dvOvertake", "m/s"}, {310, "SDVOffset", "m/s"}, {311, "SDCOffset_trgt", "m"},
    {312, "SDCOffset_f", "m"}, {315, "ShiftActPath.Offset", "m"}, {318, "RouteLC.Offset", "m"},
    {319, "DeadEnd.s", "m"}, {322, "Speed", "m/s"}, {323, "Accel", "m/s^2"},
    {324, "Decel", "m/s^2"}, {325, "StopDist", "m"}, {326, "sDecel", "m"},
    {327, "dsDecel", "m"}, {328, "vObs", "m/s"}, {329, "aObs", "m/s^2"},
    {330, "daObs", "m/s^2"}, {331, "Vel", "m/s"}, {332, "ax", "m/s^2"}, {333, "deltads", "m"},
    {334, "DesrDistMin", "m"}, {337, "v_Obs", "m/s"}, {341, "SDCOffset", "m"},
    {342, "SDCOffset_all", "m"}, End};

constexpr tValRow LatInt[] = {{257, "Reaction", ""}, {258, "Concentration", ""},
                              {259, "iLimitSideSlip", ""}, {260, "OffCourse", ""}, End};

// DriverType is read as a double here, as it is in LongDbl, although its name suggests a whole
// number. Moving it to LatInt would make the dictionary read only part of the double as an int.
constexpr tValRow LatDbl[] = {
    {200, "tPreview", "s"}, {201, "tPreviewDDC", "s"}, {202, "tPreviewDDC_Corr", "s"},
    {203, "tPreCorr", "s"}, {204, "tPreDyn", "s"}, {205, "tPreDynCorr", "s"},
    {206, "tYawPro", "s"}, {207, "tYawProCorr", "s"}, {208, "tYawProRedFac", "s"},
    {209, "tPreCorrCurv", "s"}, {210, "tPreCorrCurvAve", "s"}, {211, "sPreview", "m"},
    {212, "dsPreview", "m"}, {213, "pik0", ""}, {214, "pik0v", ""}, {215, "pik0k", ""},
    {216, "pik0l", ""}, {217, "constp", ""}, {218, "DriverType", ""}, {219, "SDC.x", "m"},
    {220, "SDC.y", "m"}, {221, "xProDDC", "m"}, {222, "yProDDC", "m"}, {223, "xProDDC_l", "m"},
    {224, "yProDDC_l", "m"}, {225, "Trgt.x", "m"}, {226, "Trgt.y", "m"},
    {227, "LatDevPro", "m"}, {228, "LatDevVelPro", "m/s"}, {229, "LatDevLimit", "m"},
    {230, "LatAbsDevPro", "m"}, {231, "dtReaction", "s"}, {232, "aypsi_ls", "m/s^2"},
    {233, "Devay", "m/s^2"}, {234, "vDevay", "m/s^3"}, {235, "s_Offset", "m"},
    {236, "AlphaCourse", "rad"}, {237, "dAlphaCourse", "rad"}, {238, "SSLimit", ""},
    {239, "St_LimitSideSlip", "rad"}, {240, "CurvDDC", "1/m"}, {241, "vCurvDDC", "1/(m*s)"},
    {242, "Curv", "1/m"}, {243, "vCurv", "1/(m*s)"}, {244, "StWhlAngleMax", "rad"},
    {245, "StWhlAngleMax_v", "rad"}, {246, "StWhlAngleControl", "rad"},
    {247, "AccuracyCoef_dyn", ""}, {248, "AccuracyCoef_corr", ""},
    {249, "StWhlAngleUnbound", "rad"}, {250, "StWhlAngleVelUnbound", "rad/s"},
    {251, "StWhlAngleAccUnbound", "rad/s^2"}, {252, "cDeltaStWhlAngle", "rad"},
    {253, "DeltaStWhlAngle", "rad"}, {254, "MC_stab", ""}, {255, "MC_constp", ""},
    {256, "StWhlTorqueControl", "rad"}, End};

// Ints 132 to 139 sit in the middle of the range that LongDbl covers on both sides, with 100 to
// 131 below and 140 and 141 above.
constexpr tValRow LongInt[] = {
    {132, "ControlMode", ""}, {133, "DriveMode", ""}, {134, "axControlled", ""},
    {135, "DriveDir", ""}, {136, "StopDir", ""}, {137, "Reaction", ""},
    {138, "Concentration", ""}, {139, "WaitFlag", ""}, End};

constexpr tValRow LongDbl[] = {
    {100, "tPreview_corr", "s"}, {101, "tPreviewDDC", "s"}, {102, "tPreviewDDC_AB", "s"},
    {103, "tPreEBDyn", "s"}, {104, "DriveCycle_tPre", "s"}, {105, "sPreview", "m"},
    {106, "dsPreview", "m"}, {107, "constp", ""}, {108, "vx_l_Pro", "m/s"},
    {109, "vPro", "m/s"}, {110, "aPro", "m/s^2"}, {111, "DevVelPro", "m/s"},
    {112, "jerk_axPro", "m/s^3"}, {113, "axAmax", "m/s^2"}, {114, "axBmax", "m/s^2"},
    {115, "aymax", "m/s^2"}, {116, "vactTarget", "m/s"}, {117, "DriveCycle_Tol_corr", "m/s"},
    {118, "DriverType", ""}, {119, "vTarget", "m/s"}, {120, "vOffset", "m/s"},
    {121, "axPro", "m/s^2"}, {122, "Devax", "m/s^2"}, {123, "vDevax", "m/s^3"},
    {124, "DevLimit", "m/s"}, {125, "AccBrakeControl", ""}, {126, "CU", ""},
    {127, "vCU", "1/s"}, {128, "aCU", "1/s^2"}, {129, "c", ""}, {130, "cV", "1/s"},
    {131, "cA", "1/s^2"}, {140, "axAlimit", "m/s^2"}, {141, "axBlimit", "m/s^2"}, End};

constexpr tValRow DecShiftInt[] = {{186, "Start", ""}, {187, "DecShiftState", ""}, End};

constexpr tValRow DecShiftDbl[] = {
    {170, "tPreview", "s"}, {171, "tPro", "s"}, {172, "sPreview", "m"}, {173, "vPro", "m/s"},
    {174, "axPro", "m/s^2"}, {175, "dvPro", "m/s"}, {176, "nEnginePro", "rad/s"},
    {177, "vnEngine", "rad/s^2"}, {178, "nEngineVact", "m/s"}, {179, "nEngineVactPro", "m/s"},
    {180, "nClutchInOut", "rad/s"}, {181, "vStart", "m/s"}, {182, "dnEngineGoal", "rad/s"},
    {183, "StartnEngine", "rad/s"}, {184, "kpsvm", ""}, {185, "kpsvf", ""}, End};

// This group has no int table, so its call of declRows passes a null pointer for the ints.
constexpr tValRow ActSitDbl[] = {
    {400, "vx_l_fzg", "m/s"}, {401, "vy_l_fzg", "m/s"}, {402, "vact", "m/s"},
    {403, "DrivDirAng", "rad"}, {404, "SideSlipAng", "rad"}, {405, "SideSlipAngPro", "rad"},
    {406, "vx_l", "m/s"}, {407, "vy_l", "m/s"}, {408, "ax_l", "m/s^2"}, {409, "ay_l", "m/s^2"},
    {410, "jx", "m/s^3"}, {411, "jy", "m/s^3"}, {412, "jyaw", "rad/s^3"},
    {413, "ayaw", "rad/s^2"}, {414, "vyawPro", "rad/s"}, {415, "axYaw", "m/s^2"},
    {416, "ayYaw", "m/s^2"}, {417, "axYaw_l", "m/s^2"}, {418, "ayYaw_l", "m/s^2"},
    {419, "sact0", "m"}, {420, "sact1", "m"}, {421, "sact2", "m"}, End};

constexpr tValRow SumCheckDbl[] = {
    {25, "all", ""}, {26, "all_lon", ""}, {27, "all_lat", ""}, {28, "all_Dev", ""}, End};

// The library's value of id, or the dummy while there is no object (or for a number that names
// no value).
template <class T> T *valueAdr(tQORDrvDr *drv, int id, T *dummy)
{
    // The library is asked only when there is an object, so it never receives a null one from
    // here.
    void *p = drv ? QORDrv_GetValsAdr(drv, id) : nullptr;
    // The cast is unchecked: T comes from the type of the dummy the caller passes. Passing
    // &DblDummy with the number of an int would let the dictionary read and write eight bytes at a
    // four-byte value.
    return p ? static_cast<T *>(p) : dummy;
}

// Declares all rows of one group under a common prefix. With "Driver.SumCheck." and SumCheckDbl,
// the first row becomes Driver.SumCheck.all at the address of value 25, or at DblDummy when drv is
// null. The table of doubles is required, whereas ints may be null.
void declRows(tQORDrvDr *drv, const char *prefix, const tValRow *dbl, const tValRow *ints)
{
    // The prefix is passed as an argument and not as the format itself, so a percent sign in it
    // would be taken literally.
    tDDefault *df = DDefaultCreate("%s", prefix);
    for (const tValRow *r = dbl; r->Id >= 0; r++)
        DDefDouble4(df, r->Name, r->Unit, valueAdr(drv, r->Id, &DblDummy), DDictPlace_None);
    // The test of r comes before r->Id, so a null table ends the loop before anything is read.
    for (const tValRow *r = ints; r && r->Id >= 0; r++)
        DDefInt(df, r->Name, r->Unit, valueAdr(drv, r->Id, &IntDummy), DDictPlace_None);
    DDefaultDelete(df);
}

} // namespace

// Called with an object, it points the quantities into it; called with null, it points the same
// names at the dummies. The second call has to come before the object is freed. It reaches only
// the groups that driver.Debug and driver.DebugGroups select at that moment, so both must hold the
// same values as in the call with the object; a bit cleared in between would leave that group's
// entries on the old addresses.
void driver_AddDynQuant(tQORDrvDr *drv)
{
    declRows(drv, "Driver.", AddValues, nullptr);

    // These flags are fields of the object's struct and are addressed directly, not by number. The
    // test of drv is needed for each one, since forming a member's address from a null pointer is
    // not valid.
    int *wait = drv ? &drv->WaitFlag : &IntDummy;
    int *pLong = drv ? &drv->passive_long : &IntDummy;
    int *pLat = drv ? &drv->passive_lat : &IntDummy;
    int *liteLong = drv ? &drv->Drvlite_long : &IntDummy;
    int *liteLat = drv ? &drv->Drvlite_lat : &IntDummy;
    DDefStates(DDefInt(nullptr, "Driver.WaitFlag", "", wait, DDictPlace_DM), 2, 0);
    DDefStates(DDefInt(nullptr, "Driver.Long.passive", "", pLong, DDictPlace_DM), 2, 0);
    DDefStates(DDefInt(nullptr, "Driver.Lat.passive", "", pLat, DDictPlace_DM), 2, 0);
    DDefStates(DDefInt(nullptr, "Driver.Lite.Long.Active", "", liteLong, DDictPlace_None), 2, 0);
    DDefStates(DDefInt(nullptr, "Driver.Lite.Lat.Active", "", liteLat, DDictPlace_None), 2, 0);

    // Used by both the Debug block and the lateral group, which publish the same value under two
    // names.
    double *sSDC = drv ? &drv->sSDC : &DblDummy;
    // The numbers 219, 220, 225 and 226 are also rows of LatDbl. With Debug and bit 2 both set,
    // Driver.SDC.x and Driver.Debug.Lat.SDC.x therefore refer to one and the same address.
    if (driver.Debug) {
        tDDefault *df = DDefaultCreate("Driver.");
        DDefDouble(df, "SDC.s", "m", sSDC, DDictPlace_None);
        DDefDouble(df, "SDC.x", "m", valueAdr(drv, 219, &DblDummy), DDictPlace_None);
        DDefDouble(df, "SDC.y", "m", valueAdr(drv, 220, &DblDummy), DDictPlace_None);
        DDefDouble(df, "Trgt.x", "m", valueAdr(drv, 225, &DblDummy), DDictPlace_None);
        DDefDouble(df, "Trgt.y", "m", valueAdr(drv, 226, &DblDummy), DDictPlace_None);
        // This value belongs to the adapter's own global and not to the library object, so its
        // address stays valid without an object and needs no dummy.
        DDefDouble(df, "SDV.v", "m/s", &driver.SDV_v, DDictPlace_None);
        DDefaultDelete(df);
    }
    // A bit mask in which each bit switches its groups independently of driver.Debug. A value of
    // 5, which is 4 + 1, declares Driver.Debug.ReCon., Driver.Debug.Long. and
    // Driver.Debug.DecShift. and leaves out the rest.
    const int g = driver.DebugGroups;
    if (g & 4) declRows(drv, "Driver.Debug.ReCon.", ReConDbl, ReConInt);
    if (g & 1) {
        DDefDouble(nullptr, "Driver.Debug.Long.SDV.v", "m/s", &driver.SDV_v, DDictPlace_None);
        declRows(drv, "Driver.Debug.Long.", LongDbl, LongInt);
        declRows(drv, "Driver.Debug.DecShift.", DecShiftDbl, DecShiftInt);
    }
    if (g & 2) {
        DDefDouble(nullptr, "Driver.Debug.Lat.SDC.s", "m", sSDC, DDictPlace_None);
        declRows(drv, "Driver.Debug.Lat.", LatDbl, LatInt);
    }
    if (g & 16) declRows(drv, "Driver.Debug.ActSit.", ActSitDbl, nullptr);
    if (g & 64) declRows(drv, "Driver.SumCheck.", SumCheckDbl, nullptr);
    if (g & 8) {
        tDDefault *df = DDefaultCreate("Driver.Debug.In.");
        // The addresses stay null without an object, and the loop below replaces them with the
        // dummy in one place. A further double needs only one more row, with the same test of drv.
        // Names may contain dots: the last row becomes Driver.Debug.In.Lat.SteerAng.
        const struct {
            const char *Name, *Unit;
            double *Adr;
        } in[] = {{"x", "m", drv ? &drv->x : nullptr},
                  {"y", "m", drv ? &drv->y : nullptr},
                  {"vx", "m/s", drv ? &drv->vx : nullptr},
                  {"vy", "m/s", drv ? &drv->vy : nullptr},
                  {"vz", "m/s", drv ? &drv->vz : nullptr},
                  {"ax", "m/s^2", drv ? &drv->ax : nullptr},
                  {"ay", "m/s^2", drv ? &drv->ay : nullptr},
                  {"yaw", "rad", drv ? &drv->yaw : nullptr},
                  {"vyaw", "rad/s", drv ? &drv->vyaw : nullptr},
                  {"ayaw", "rad/s^2", drv ? &drv->ayaw : nullptr},
                  {"roll", "rad", drv ? &drv->roll : nullptr},
                  {"vroll", "rad/s", drv ? &drv->vroll : nullptr},
                  {"aroll", "rad/s^2", drv ? &drv->aroll : nullptr},
                  {"Lat.SteerAng", "rad", drv ? &drv->SteerAngWhl : nullptr}};
        for (const auto &q : in)
            DDefDouble4(df, q.Name, q.Unit, q.Adr ? q.Adr : &DblDummy, DDictPlace_None);
        DDefaultDelete(df);
    }
}

void Driver_DeclQuants(void)
{
    tDriver &d = driver;
    const tDDictPlace P = DDictPlace_DM;
    tDDefault *df = DDefaultCreate("Driver.");
    DDefDouble(df, "Steer.Ang", "rad", &d.Steer.Ang, P);
    DDefDouble(df, "Steer.AngVel", "rad/s", &d.Steer.AngVel, P);
    DDefDouble(df, "Steer.AngAcc", "rad/s^2", &d.Steer.AngAcc, P);
    DDefDouble(df, "Steer.Trq", "Nm", &d.Steer.Trq, P);
    DDefDouble(df, "Gas", "", &d.Gas, P);
    DDefDouble(df, "Clutch", "", &d.Clutch, P);
    DDefDouble(df, "Brake", "", &d.Brake, P);
    DDefDouble(df, "BrakeLever", "", &d.BrakeLever, P);
    DDefDouble(df, "BrakePark", "", &d.BrakePark, P);
    DDefInt(df, "SelectorCtrl", "", &d.SelectorCtrl, P);
    DDefInt(df, "GearNo", "", &d.GearNo, P);
    DDefInt(df, "GearNoTrgt", "", &d.GearNoTrgt, P);
    DDefStates(DDefInt(df, "Shifting", "", &d.Shifting, P), 2, 0);
    DDefInt(df, "SetGearNo", "", &d.SetGearNo, P);
    DDefInt(df, "Adapt.Phase", "", &d.AdaptPhase, DDictPlace_None);
    DDefUInt(df, "ReCon.DriveMode", "", &d.ReCon.DriveMode, P);
    // Declared in km/h, while Driver.Debug.ReCon.Speed, value 322 of the library, is declared in
    // m/s. Going by these units, 36 here corresponds to 10 there.
    DDefDouble(df, "ReCon.Speed", "km/h", &d.ReCon.Speed, P);
    DDefDouble(df, "ReCon.Accel", "m/s^2", &d.ReCon.Accel, P);
    DDefDouble(df, "ReCon.Decel", "m/s^2", &d.ReCon.Decel, P);
    DDefDouble(df, "ReCon.StopDist", "m", &d.ReCon.StopDist, P);
    DDefDouble(df, "ReCon.StopTime", "s", &d.ReCon.StopTime, P);
    DDefInt(df, "ReCon.StopTask", "", &d.ReCon.StopTask, P);
    DDefInt(df, "ReCon.Task", "", &d.ReCon.Task, DDictPlace_None);
    DDefInt(df, "ReCon.Task_lat", "", &d.ReCon.Task_lat, DDictPlace_None);
    DDefInt(df, "ReCon.JunDir", "", &d.ReCon.JunDir, P);
    DDefDouble(df, "ReCon.ADAS_LD_Coef", "", &d.ReCon.ADAS_LD_Coef, P);
    DDefDouble(df, "ReCon.ADAS_LD_T", "", &d.ReCon.ADAS_LD_T, P);
    // The DriveChar values are named under ReCon but are stored in driver.DriveChar, next to
    // driver.ReCon and not inside it.
    DDefInt(df, "ReCon.DriveChar.iChange", "", &d.DriveChar.iChange, P);
    DDefDouble(df, "ReCon.DriveChar.CF_GGExp", "", &d.DriveChar.CF_GGExp, P);
    DDefDouble(df, "ReCon.DriveChar.CF_axy", "", &d.DriveChar.CF_axy, P);
    DDefInt(df, "ReCon.AddDrivOrder_active", "", &d.ReCon.AddDrivOrder_active, P);
    if (SimCore.VhclClass == VhclClass_MCycle) {
        DDefDouble(df, "Rider.RollAng", "rad", &d.Rider.RollAng, P);
        DDefDouble(df, "Rider.RollVel", "rad/s", &d.Rider.RollVel, P);
    }
    DDefaultDelete(df);

    // Makes the names of the library's values known before the first object exists, with the
    // dummies behind them. Later calls with an object only have to move the addresses.
    driver_AddDynQuant(nullptr);

    tDriverVision &v = d.Vision;
    tDDefault *rc = DDefaultCreate("Driver.ReCon.");
    const tDDictPlace N = DDictPlace_None;
    DDefStates(DDefInt(rc, "Trf_Consider", "", &v.Trf_Consider, N), 2, 0);
    DDefStates(DDefInt(rc, "Trf_Overtake", "", &v.Trf_Overtake, N), 2, 0);
    // Both targets have the same fields, so one body declares them and only the prefix changes,
    // giving for example Driver.ReCon.Trf_ONC.ObjId and Driver.ReCon.Trf_FOL.ObjId. DDefPrefix
    // changes rc itself, and the prefix of the last pass remains afterwards: a quantity meant to
    // sit directly under Driver.ReCon. must be declared before this loop.
    for (auto [name, t] : {std::pair{"Trf_ONC.", &v.Trf_ONC}, std::pair{"Trf_FOL.", &v.Trf_FOL}}) {
        DDefPrefix(rc, "Driver.ReCon.%s", name);
        DDefStates(DDefInt(rc, "Targ_Dtct", "", &t->Targ_Dtct, N), 2, 0);
        DDefInt(rc, "ObjId", "", &t->ObjId, N);
        DDefInt(rc, "State", "", &t->State, N);
        DDefDouble(rc, "dDist", "m", &t->dDist, N);
        DDefDouble(rc, "dSpeed", "m/s", &t->dSpeed, N);
    }
    DDefaultDelete(rc);
}

// Writes the library's identification to the configuration under "Driver.". It uses only global
// data of the library and no driver object, so it does not depend on one having been created.
void Driver_ExportConfig(void)
{
    tInfo *inf = SimCore.ConfigInf;
    // Without a configuration to write to, the export is skipped silently.
    if (!inf) return;
    InfoSetStr(inf, "Driver.Version", QORDrv_LibVersion);
    // The ids are written as decimal text. The casts give each argument the int type that %d
    // expects, since a variable argument list does not convert it to match the format.
    iSetFStr(inf, "Driver.ParamId", "%d", (int)QORDrv_Param_ID);
    iSetFStr(inf, "Driver.ErrorId", "%d", (int)QORDrv_EnumID_Ex);
    iSetFStr(inf, "Driver.LearnPhaseId", "%d", (int)QORDrv_EnumID_LearnPhase);
    InfoSetStr(inf, "Driver.Info", QORDrv_LibInfo);
    InfoSetStr(inf, "Driver.CompileTime", QORDrv_CompileTime);
    InfoSetStr(inf, "Driver.CompileBy", QORDrv_CompileBy);
    InfoSetStr(inf, "Driver.CompileSystem", QORDrv_CompileSystem);
    InfoSetStr(inf, "Driver.CompileFlags", QORDrv_CompileFlags);
    InfoSetStr(inf, "Driver.BuiltVersion", QORDrv_BuiltVersion);
}
