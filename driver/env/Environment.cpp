// Environment model: the record Env from the test run's date, time, air, precipitation and
// wind keys at every start, kept current every cycle (time of day, wind at the vehicle and its
// trailers), with the environment kind and its parallel job, the observers of user extensions
// and the object-id classification; it starts, steps and removes the events
// (Environment_Event.cpp) and the road assets' quantities (Environment_Asset.cpp) and publishes
// the animation message (Environment_Anim.cpp). Env_New
// runs in the test-run start thread, Env_Calc in the cycle, allocating nothing and taking no
// lock. The road, the start position and the route list are set up in Environment_Start.cpp.
#include "driver/env/Environment.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/EnvAssetInfo.h"
#include "driver/env/Environment_Internal.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/startpos/StartPosition.h"
#include "road/core/RoadError.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

tEnvPrivate env;
int ObjId_Offset[5];

namespace {

// Default image: what the record holds outside a test run (the air in the units of the
// parameters; Env_New publishes them in K and as a fraction before any model reads them).
tEnv defaultImage()
{
    tEnv e{};
    e.Road = nullptr;
    e.StartRouteObjId = -1;
    e.StartLinkObjId = -1;
    e.StartTimeOfDay = 50400;
    e.StartYearDay = 1;
    e.StartYear = 2014;
    e.StartMonth = 1;
    e.StartDay = 1;
    e.Temperature = 20.0;
    e.AirDensity = 1.205;
    e.AirPressure = 1.013;
    e.AirHumidity = 60.0;
    e.SpeedOfSound = 343.3;
    e.SolarRadiation = 400.0;
    e.VisRangeInFog = 1000.0;
    return e;
}
const tEnv DefAmb = defaultImage();

// Days before each month, common and leap years.
const int DaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

bool isLeapYear(int year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// ---- observers ----

struct tObserver {
    tEnvObserverFunc Fn;
    void *User;
    bool operator==(const tObserver &o) const { return Fn == o.Fn && User == o.User; }
};
std::vector<tObserver> Observers;

void notifyObservers(int phase)
{
    for (const tObserver &o : Observers) o.Fn(o.User, phase);
}

// ---- start steps ----

// Start date and time into Env; 0, or -1 for a month outside 1 to 12, which has no day table.
int readStartTime(tInfo *inf)
{
    const int year = iGetIntOpt(inf, "Env.StartTime.Year", 2014);
    const int month = iGetIntOpt(inf, "Env.StartTime.Month", 1);
    const int day = iGetIntOpt(inf, "Env.StartTime.Day", 1);
    const int hour = iGetIntOpt(inf, "Env.StartTime.Hour", 12);
    const int min = iGetIntOpt(inf, "Env.StartTime.Min", 0);
    const double sec = iGetDblOpt(inf, "Env.StartTime.Sec", 0.0);
    if (month < 1 || month > 12) {
        LogErrF(EC_Init, "Invalid Env.StartTime.Month value '%d'. Must be in range [1,12].",
                month);
        return -1;
    }
    Env.StartYear = year;
    Env.StartMonth = month;
    Env.StartDay = day;
    Env.StartTimeOfDay = hour * 3600 + min * 60 + (int)std::trunc(sec);
    Env.StartYearDay = DaysBefore[isLeapYear(year)][month - 1] + day;
    Env.DeltaUTC = iGetDblOpt(inf, "Env.StartTime.DeltaUTC", 0.0);
    Env.DST = iGetDblOpt(inf, "Env.StartTime.DST", 0.0);
    return 0;
}

void readAir(tInfo *inf)
{
    env.Temperature = iGetDblOpt(inf, "Env.Temperature", 20.0) + 273.15;
    env.AirDensity = iGetDblOpt(inf, "Env.AirDensity", 1.205);
    env.AirPressure = iGetDblOpt(inf, "Env.AirPressure", 1.013);
    env.AirHumidity = iGetDblOpt(inf, "Env.AirHumidity", 60.0) / 100.0;
    env.SpeedOfSound = iGetDblOpt(inf, "Env.SpeedOfSound", 343.3);
    env.SolarRadiation = iGetDblOpt(inf, "Env.SolarRadiation", 400.0);
    env.VisRangeInFog = iGetDblOpt(inf, "Env.VisRangeInFog", 1000.0);
}

// Precipitation into env: 0; 1 when intensity or coverage lie outside [0, 1] (logged; the start
// fails only after the road has been read); -1 for an unknown type (logged).
int readPrecipitation(tInfo *inf)
{
    const char *type = iGetStrOpt(inf, "Env.Precipitation.Type", "Undefined");
    if (std::strcmp(type, "Undefined") == 0 || std::strcmp(type, "None") == 0) {
        env.PrecipitationType = 0;
    } else if (std::strcmp(type, "Rain") == 0) {
        env.PrecipitationType = 1;
    } else if (std::strcmp(type, "Snow") == 0) {
        env.PrecipitationType = 2;
    } else {
        LogErrF(EC_Init, "Invalid Env.Precipitation.Type value '%s'. Expected None, Rain or Snow",
                type);
        return -1;
    }
    int bad = 0;
    env.PrecipitationIntensity = iGetDblOpt(inf, "Env.Precipitation.Intensity", 0.8);
    if (!(env.PrecipitationIntensity >= 0.0 && env.PrecipitationIntensity <= 1.0)) {
        LogErrF(EC_Init,
                "Invalid Env.Precipitation.Intensity value '%f' invalid. Must be in range [0,1].",
                env.PrecipitationIntensity);
        bad = 1;
    }
    env.PrecipitationCoverage = iGetDblOpt(inf, "Env.Precipitation.Coverage", 1.0);
    if (!(env.PrecipitationCoverage >= 0.0 && env.PrecipitationCoverage <= 1.0)) {
        LogErrF(EC_Init,
                "Invalid Env.Precipitation.Coverage value '%f' invalid. Must be in range [0,1].",
                env.PrecipitationCoverage);
        bad = 1;
    }
    env.RainRate = env.PrecipitationType == 1 ? 25.0 * env.PrecipitationIntensity : 0.0;
    return bad;
}

// The start's ambient values, as the models read them from here on.
void publishAmbient()
{
    Env.YearDay = Env.StartYearDay;
    Env.Time = Env.StartTimeOfDay / 3600.0;
    Env.Temperature = env.Temperature;
    Env.AirDensity = env.AirDensity;
    Env.AirPressure = env.AirPressure;
    Env.AirHumidity = env.AirHumidity;
    Env.SpeedOfSound = env.SpeedOfSound;
    Env.SolarRadiation = env.SolarRadiation;
    Env.RainRate = env.RainRate;
    Env.VisRangeInFog = env.VisRangeInFog;
}

// The constant wind of "Env.Wind.Kind"; 0, or -1 for an unknown kind (refused by key and file,
// listing the kinds).
int readConstWind(tInfo *inf)
{
    static const tInfoChoice kinds[] = {{"none", 0, nullptr}, {"const", 1, nullptr}};
    int kind = 0;
    env.WindConst[0] = env.WindConst[1] = env.WindConst[2] = 0.0;
    if (iGetChoice(inf, "Env.Wind.Kind", kinds, 0, &kind) < 0) return -1;
    if (kind == 0) return 0;
    const double v = iGetDbl(inf, "Env.Wind.Velocity") * num::Kmh2Ms;    // km/h => m/s
    const double a = iGetDbl(inf, "Env.Wind.Angle") * num::Deg2RadShort; // deg => rad
    env.WindConst[0] = -v * std::cos(a);
    env.WindConst[1] = v * std::sin(a);
    return 0;
}

// ---- environment kind ----

tEnvKindCalcFunc kindCalc()
{
    return Model_OpAs<int(void *, tEnvironmentIF *, double)>(env.Kind->Calc);
}

// The kind's job with its argument block; 0, or -1 with nothing left behind.
int newJob(tInfo *inf)
{
    auto *args = static_cast<tEnvJobArgs *>(calloc(1, sizeof(tEnvJobArgs)));
    if (args == nullptr) return -1;
    args->Calc = kindCalc();
    args->Handle = env.KindHandle;
    args->dt = SimCore.DeltaT;
    args->StepsOnce = env.KindStepsOnce;
    tVKJob *job = VKJob_New(inf, SimCore.DeltaT, "Env", nullptr);
    tVKJobCallback *cb =
        job != nullptr ? VKJob_AddCallback(
                             job, VKJob_Calc, nullptr,
                             [](void *a) -> int32_t { return Env_JobFunc(a); }, args)
                       : nullptr;
    if (cb == nullptr) {
        VKJob_Delete(job);
        free(args);
        return -1;
    }
    env.Job = job;
    env.JobCallback = cb;
    env.JobArgs = args;
    return 0;
}

// The kind found and created from handle (kind name and version as identified); 0, or -1 when
// its job cannot be set up.
int createKind(tInfo *handle, const tParamIdent &id)
{
    const tModelClassDesc *desc =
        Model_Lookup_Log(ModelClass_Environment, "Environment", id.kind, id.version, nullptr,
                         handle, Model_KindKey(&id, "Env"));
    if (desc == nullptr) return 0; // the run goes on without a kind
    env.Kind = desc;
    env.KindStepsOnce = Env_KindIsFMU(desc);
    if (desc->New != nullptr) {
        env.KindHandle = Model_OpAs<void *(tInfo *, const char *)>(desc->New)(
            handle, id.isExternal ? "FileIdent" : "Env.Kind");
        if (env.KindHandle == nullptr || desc->Delete == nullptr) {
            env.Kind = nullptr; // a handle without Delete is the kind's to keep
            env.KindHandle = nullptr;
            return 0;
        }
    }
    if (desc->Calc == nullptr) {
        env_Kind_Delete();
        return 0;
    }
    if (desc->DeclQuants != nullptr) desc->DeclQuants(env.KindHandle);
    if (VKJob_IsEnabled(handle, "Env") && newJob(handle) < 0) {
        LogErrF(EC_Init, "Environment: Can't create parallel job");
        env_Kind_Delete();
        return -1;
    }
    return 0;
}

// ---- cycle ----

// The kind's air data (vehicle pass only) and wind of record r taken over for entity e.
void takeKindResult(int e, const tEnvironmentIF &r, double wind[3])
{
    if (e == 0) {
        Env.Temperature = r.Temperature;
        Env.AirDensity = r.AirDensity;
        Env.AirPressure = r.AirPressure;
        Env.AirHumidity = r.AirHumidity;
        Env.SpeedOfSound = r.SpeedOfSound;
        Env.SolarRadiation = r.SolarRadiation;
    }
    wind[0] = r.WindVel_0.x;
    wind[1] = r.WindVel_0.y;
    wind[2] = r.WindVel_0.z;
}

void fillKindRecord(tEnvironmentIF &io, const tEnvWindMarker &m, const double wind[3])
{
    io.YearDay = Env.YearDay;
    io.Time = Env.Time;
    io.PoI_GCS.Long = Vehicle.PoI.GCS.Long;
    io.PoI_GCS.Lat = Vehicle.PoI.GCS.Lat;
    io.PoI_GCS.Elev = Vehicle.PoI.GCS.Elev;
    io.sRoad = m.sRoute;
    io.AeroMarker_0 = {m.Pos[0], m.Pos[1], m.Pos[2]};
    io.Temperature = Env.Temperature;
    io.AirDensity = Env.AirDensity;
    io.AirPressure = Env.AirPressure;
    io.AirHumidity = Env.AirHumidity;
    io.SpeedOfSound = Env.SpeedOfSound;
    io.SolarRadiation = Env.SolarRadiation;
    io.WindVel_0 = {wind[0], wind[1], wind[2]};
}

// The kind refines the air data and the wind of the n entities, directly or through its job.
// The job computes all entities of a cycle on their own working records and delivers them one
// job cycle late; until its first cycle has finished each entity keeps its own values.
void calcKind(int n, double wind[][3], double dt)
{
    if (env.Job == nullptr) {
        const tEnvKindCalcFunc calc = kindCalc();
        for (int e = 0; e < n; e++) {
            tEnvironmentIF io;
            fillKindRecord(io, env.WindMarker[e], wind[e]);
            // a kind's failure leaves the air as it computed it
            calc(env.KindHandle, &io, env_KindStep(e, dt, env.KindStepsOnce));
            takeKindResult(e, io, wind[e]);
        }
        return;
    }
    tEnvJobArgs &a = *env.JobArgs;
    if (VKJob_IsReady(env.Job, nullptr)) {
        for (int e = 0; e < a.nEntity; e++) {
            const tEnvironmentIF &w = a.IF[e];
            tEnvironmentIF &r = a.IF_Result[e];
            r.Temperature = w.Temperature;
            r.AirDensity = w.AirDensity;
            r.AirPressure = w.AirPressure;
            r.AirHumidity = w.AirHumidity;
            r.SpeedOfSound = w.SpeedOfSound;
            r.SolarRadiation = w.SolarRadiation;
            r.WindVel_0 = w.WindVel_0;
        }
        a.Calc = kindCalc();
        a.Handle = env.KindHandle;
        a.dt = dt;
        a.StepsOnce = env.KindStepsOnce;
        a.nEntity = n;
        for (int e = 0; e < n; e++) fillKindRecord(a.IF[e], env.WindMarker[e], wind[e]);
        VKJob_Continue(env.Job, dt);
    }
    for (int e = 0; e < n; e++)
        if (a.IF_Result[e].Temperature > 0.0) takeKindResult(e, a.IF_Result[e], wind[e]);
}

} // namespace

// ---- life cycle ----

int Env_Init(void)
{
    Env = DefAmb;
    env = tEnvPrivate{};
    std::fill(std::begin(ObjId_Offset), std::end(ObjId_Offset), 0);
    return Env_Register_FMU();
}

int Env_DeclQuants(void)
{
    tDDefault *df = DDefaultCreate("Env.");
    DDefDouble4(df, "Time", "h", &Env.Time, DDictPlace_DM);
    DDefInt(df, "YearDay", "d", &Env.YearDay, DDictPlace_DM);
    DDefDouble4(df, "Temperature", "K", &Env.Temperature, DDictPlace_DM);
    DDefDouble4(df, "AirDensity", "kg/m^3", &Env.AirDensity, DDictPlace_DM);
    DDefDouble4(df, "AirPressure", "bar", &Env.AirPressure, DDictPlace_DM);
    DDefDouble4(df, "AirHumidity", "", &Env.AirHumidity, DDictPlace_DM);
    DDefDouble4(df, "SpeedOfSound", "m/s", &Env.SpeedOfSound, DDictPlace_DM);
    DDefDouble4(df, "SolarRadiation", "W/m^2", &Env.SolarRadiation, DDictPlace_DM);
    DDefDouble4(df, "RainRate", "mm/h", &Env.RainRate, DDictPlace_None);
    DDefDouble4(df, "VisRangeInFog", "m", &Env.VisRangeInFog, DDictPlace_DM);
    DDefDouble4_3x1(df, "WindVel_ext", "m/s", Env.WindVel_ext, DDictPlace_DM);
    DDefDouble4_3x1(df, "WindVel_tot", "m/s", Env.WindVel_tot, DDictPlace_None);
    DDefaultDelete(df);
    return 0;
}

int Env_New(void)
{
    if (!SimCore.VhclReconfig) {
        // Without a test run every key takes its default.
        tInfo *inf = SimCore.TestRunInf;
        tInfo *noTestRun = inf == nullptr ? InfoNew() : nullptr;
        if (noTestRun != nullptr) inf = noTestRun;
        struct Release {
            tInfo *inf;
            ~Release() { InfoDelete(inf); }
        } release{noTestRun};

        Env = DefAmb;
        Env_Events_Delete(); // events left by a start that was not ended
        p_Env_AssetInfo_Delete();
        env = tEnvPrivate{};
        for (tEnvWindMarker &m : env.WindMarker) m.sRoute = -1.0;
        if (readStartTime(inf) < 0) return -1;
        readAir(inf);
        const int precipitation = readPrecipitation(inf);
        if (precipitation < 0) return -1;
        publishAmbient();

        // The road library reports into the program's log.
        RoadLogInfo = Log;
        RoadLogWarn = LogWarnF;
        RoadLogErr = LogErrF;
        if (const int rv = env_RoadNew(inf); rv < 0) return rv;
        if (precipitation > 0) return -1;

        ObjId_Offset[ObjIdType_RoadObj] = 0;
        ObjId_Offset[ObjIdType_Vehicle] = Vhcl_No2ObjId(0);
        ObjId_Offset[ObjIdType_Trailer] = Tr_No2ObjId(0);
        ObjId_Offset[ObjIdType_Traffic] = ObjId_TrafficBase;

        if (const int rv = Env_Events_New(inf); rv < 0) return rv;
        if (p_Env_AssetInfo_New() < 0) return -1;
        p_Env_AssetInfo_DeclQuants();

        if (Env.Road) {
            if (const int rv = env_VehicleStartPos(inf); rv < 0) return rv;
            if (RU_PrepareRouteList() < 0) return -1;
        }

        if (readConstWind(inf) < 0) return -1;
        if (Env.Road) {
            if (Env_New_RoadWindMarker(&env.WindMarker[0], "vehicle") < 0) return -4;
            const int nTrailer = std::clamp(Vehicle_nTrailer, 0, Env_nEntityMax - 1);
            for (int i = 0; i < nTrailer; i++) {
                char entity[32];
                std::snprintf(entity, sizeof entity, "trailer %d", i);
                if (Env_New_RoadWindMarker(&env.WindMarker[1 + i], entity) < 0) return -5;
            }
        }
        env_GCS_New();
        if (env_Kind_New(inf) < 0) return -1;
    }
    // Also at a vehicle-reconfiguration start: the visualisation starts its scene again.
    const int rc = Env_CreateAnimMsg();
    notifyObservers(0);
    env.Created = 1;
    return rc;
}

int Env_Calc(double dt)
{
    Env_Events_Calc(dt); // in every state: the events' life cycle starts in the last start cycle
    if (SimCore.State != SCState_Simulate) return 0;

    const double t = Env.StartTimeOfDay + SimCore.Time; // [s after midnight of the start day]
    Env.YearDay = Env.StartYearDay + (int)(t / 86400.0);
    Env.Time = std::fmod(t / 3600.0, 24.0);

    // The wind at the vehicle (entity 0) and at each trailer.
    const int n = 1 + std::clamp(Vehicle_nTrailer, 0, Env_nEntityMax - 1);
    double wind[Env_nEntityMax][3];
    for (int e = 0; e < n; e++) {
        tEnvWindMarker &m = env.WindMarker[e];
        const double *point = e == 0 ? Vehicle.Wind.t : VehicleTr[e - 1].Wind.t;
        for (int i = 0; i < 3; i++) m.Pos[i] = point[i];
        Env_Calc_RoadWindMarker(&m);
        for (int i = 0; i < 3; i++) wind[e][i] = m.Wind[i] + env.WindConst[i] + Env.WindVel_ext[i];
    }
    if (env.Kind != nullptr) calcKind(n, wind, dt);
    for (int i = 0; i < 3; i++) Env.WindVel_tot[i] = Vehicle.Wind.v[i] = wind[0][i];
    for (int e = 1; e < n; e++)
        for (int i = 0; i < 3; i++)
            Env.WindVel_tot_Trailer[e - 1][i] = VehicleTr[e - 1].Wind.v[i] = wind[e][i];
    return 0;
}

int Env_Delete(void)
{
    if (env.Created) notifyObservers(1);
    env.Created = 0; // told once, however often the program deletes the environment
    env_RoadWindMarker_Delete();
    env_RoadDelete();
    env_Kind_Delete();
    StartPos_DeleteStartPosEval(env.StartPos);
    env.StartPos = nullptr;
    Env_Events_Delete();
    GCSOn = 0; // the road and its projection are gone
    return 0;
}

int Env_Cleanup(void)
{
    Env_Delete();
    p_Env_AssetInfo_Delete();
    env_RoadLeftFree();
    Observers.clear();
    Observers.shrink_to_fit();
    Env = DefAmb;
    env = tEnvPrivate{};
    return 0;
}

// ---- environment kind ----

int env_Kind_New(tInfo *inf)
{
    tParamIdent id;
    tInfo *handle =
        SimCore_Identify_TestrunParams(&id, inf, ModelClass_Environment, "Env", "null 1");
    if (handle == nullptr) return 0; // the settings could not be read (logged)
    if (id.kind == nullptr || std::strcmp(id.kind, "null") == 0) {
        if (id.isExternal) InfoDelete(handle); // never bound: nobody else would free it
        return 0;
    }
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 3);
    InfoParam_Bind(fileId, handle);
    const int rc = createKind(handle, id);
    if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    return rc;
}

void env_Kind_Delete(void)
{
    // The job first: a cycle it still runs works on the kind's handle and the argument block;
    // deleting the job waits for that cycle.
    // A job left running at the program's stop keeps both: its cycle may still return into them.
    const bool left = VKJob_Delete(env.Job) == 1;
    if (!left) free(env.JobArgs);
    env.Job = nullptr;
    env.JobCallback = nullptr;
    env.JobArgs = nullptr;
    if (!left && env.Kind != nullptr && env.KindHandle != nullptr && env.Kind->Delete != nullptr)
        Model_OpAs<void(void *)>(env.Kind->Delete)(env.KindHandle);
    env.Kind = nullptr;
    env.KindHandle = nullptr;
    env.KindStepsOnce = 0;
}

// ---- observers ----

int Env_Observers_Add(tEnvObserverFunc fn, void *user)
{
    const tObserver o{fn, user};
    if (std::find(Observers.begin(), Observers.end(), o) != Observers.end()) return 0;
    try {
        if (Observers.capacity() == 0) Observers.reserve(13);
        Observers.push_back(o);
    } catch (const std::bad_alloc &) {
        LogErrF(EC_General, "Env_Observers_Add: out of memory");
        return -1;
    }
    return 0;
}

int Env_Observers_Delete(tEnvObserverFunc fn, void *user)
{
    const auto it = std::find(Observers.begin(), Observers.end(), tObserver{fn, user});
    if (it == Observers.end()) return -1;
    Observers.erase(it);
    return 0;
}

// ---- object ids ----

int ObjId_GetTypeId(int objId, int *kind)
{
    const int no = Gen_ObjId2No(objId);
    switch (Gen_ObjId2Type(objId)) {
    case ObjIdType_RoadObj:
        *kind = ObjIdType_RoadObj;
        return objId;
    case ObjIdType_Vehicle:
        if (no != 0) return -1;
        *kind = ObjIdType_Vehicle;
        return 0;
    case ObjIdType_Trailer:
        if (no < 0 || no >= Vehicle_nTrailerMax) return -1;
        *kind = ObjIdType_Trailer;
        return no;
    case ObjIdType_Traffic: {
        const int idx = Traffic_GetInternalIndexByObjId(objId);
        if (idx < 0 || idx >= Traffic_GetNObj_Internal()) return -1;
        *kind = ObjIdType_Traffic;
        return idx;
    }
    default:
        return -1;
    }
}
