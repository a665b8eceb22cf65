// Environment of the test run: owns the global record Env. No environment model runs yet: the
// record holds the default image (no road, no route) with standard air, published in the
// units the models read, and every test run starts from that image again, with the road
// library's log hooks routed to the program's log.
#include "driver/Env.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/RoadError.h"
#include "road/RoadFile.h"
#include "road/RoadJunction.h"
#include "road/RoadLink.h"

#include <cmath>
#include <string>

namespace {

// Default image: what the record holds outside a test run.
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

// The default image with its ambient values in the units of a running test run (temperature
// in K, humidity as a fraction), as an environment without parameters publishes them.
tEnv runImage()
{
    tEnv e = defaultImage();
    e.YearDay = e.StartYearDay;
    e.Time = e.StartTimeOfDay / 3600.0;
    e.Temperature += 273.15;
    e.AirHumidity /= 100.0;
    return e;
}

// The road the environment made for the running test run (Env.Road may be set from outside).
tRoadInst *OwnRoad = nullptr;

void deleteOwnRoad()
{
    if (!OwnRoad) return;
    if (Env.Road == OwnRoad) Env.Road = nullptr;
    RoadDelete(OwnRoad);
    OwnRoad = nullptr;
}

// The road's error texts into the log, the last first ("No road specified" when it stored
// none), and the road's list of them emptied.
void logRoadErrors(tRoadInst *road)
{
    tRoadMsgList list{};
    const int n = RoadGetMessageList(road, ROAD_MSG_ERROR, &list);
    for (int i = n - 1; i >= 0; i--) LogErrF(EC_Init, "%s", list.Msg[i].Text);
    if (n <= 0) LogErrF(EC_Init, "No road specified");
    RoadDeleteMessageList(road, &list);
    RoadClearMessageBuffer(road, ROAD_MSG_ERROR);
}

// The road of the test run: a road file named by "Road.FName" (in the data directory's "Road"
// folder unless the name leads there itself), or the road keys of the test run. 0, 1 when the
// test run names no road, -3 when the road cannot be read (its errors logged).
int readRoad(tInfo *testRun)
{
    tRoadInst *road = RoadNew();
    if (!road) {
        LogErrF(EC_General, "Environment: failed to create road instance");
        return -3;
    }
    RoadSetApplication(road, 2);
    const char *fname = nullptr;
    int rc;
    if (InfoGetStr(&fname, testRun, "Road.FName") == 0 && fname[0] != '/') {
        std::string path = std::string(SimCore.DataDir ? SimCore.DataDir : "Data") + "/Road/" + fname;
        if (SimCore.ProjectDir && *SimCore.ProjectDir)
            path = std::string(SimCore.ProjectDir) + "/" + path;
        rc = RoadReadInfoFile(road, path.c_str());
    } else {
        rc = RoadReadInf(road, testRun);
    }
    if (rc == ROAD_ERR_NOROAD) {
        // Until start positions can place the car on a road, a test run without road keys
        // still runs on the flat ground.
        RoadDelete(road);
        return 1;
    }
    OwnRoad = road;
    Env.Road = road;
    if (rc < 0 || RoadIsValid(road) != 1) {
        logRoadErrors(road);
        return -3;
    }
    for (char **d = road->Description; d && *d; d++) Log("Road: %s", *d);
    Log("Road: %d links, %d junctions, %d objects", RoadGetLinkCount(road),
        RoadGetJunctionCount(road), RoadGetObjectCount(road));
    tRoadMsgList list{};
    const int n = RoadGetMessageList(road, ROAD_MSG_WARNING | ROAD_MSG_INFO, &list);
    for (int i = 0; i < n; i++) Log("Road: %s", list.Msg[i].Text);
    RoadDeleteMessageList(road, &list);
    return 0;
}

} // namespace

int Env_Init(void)
{
    Env = defaultImage();
    return 0;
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

int Env_Register_Generic(void)
{
    return 0;
}

int Env_New(void)
{
    Env = runImage();
    // The road library reports into the program's log.
    RoadLogInfo = Log;
    RoadLogWarn = LogWarnF;
    RoadLogErr = LogErrF;
    deleteOwnRoad();
    if (SimCore.TestRunInf && readRoad(SimCore.TestRunInf) < 0) return -3;
    return 0;
}

int Env_Calc(double)
{
    return 0;
}

int Env_Delete(void)
{
    deleteOwnRoad();
    Env = defaultImage();
    return 0;
}

int Env_Cleanup(void)
{
    return Env_Delete();
}

// ---- start pose ----

int GetStartPos(const char *prefix, double, double, double pos[3], double ex[3], double ey[3],
                double ez[3])
{
    if (!prefix) prefix = "";
    if (Env.Road) {
        // Route and link evaluation arrive with the road library's evaluation.
        if (Env.StartRouteObjId >= 0)
            LogErrF(EC_Init, "%sfailed to get start position on route with ObjId %d (s=%gm)",
                    prefix, Env.StartRouteObjId, Env.StartPos_s);
        else
            LogErrF(EC_Init, "%sfailed to get start position on road link %d", prefix,
                    Env.StartLinkObjId);
        return -1;
    }
    // No road: the road frame is Fr0 itself (tangent x, lateral y, normal z).
    const double c = std::cos(Env.StartPos_Heading), s = std::sin(Env.StartPos_Heading);
    const double x[3] = {c, s, 0}, y[3] = {-s, c, 0}, z[3] = {0, 0, 1};
    for (int i = 0; i < 3; i++) {
        if (pos) pos[i] = 0.0;
        if (ex) ex[i] = x[i];
        if (ey) ey[i] = y[i];
        if (ez) ez[i] = z[i];
    }
    return 0;
}

double CorrectStartPos_Route(double s, const char *reason)
{
    if (Env.StartRouteObjId < 0) return 0.0;
    if (s > Env.StartPos_s) {
        LogWarnF(EC_Init,
                 "Vehicle start position on route corrected from %.3fm to %.3fm because of %s",
                 Env.StartPos_s, s, reason ? reason : "");
        Env.StartPos_s = s;
        return s;
    }
    return Env.StartPos_s;
}
