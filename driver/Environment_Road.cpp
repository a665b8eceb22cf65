// The test run's road: read at the start of every test run into a road instance of the
// environment, kept in Env.Road, and deleted at its end. Runs in the test-run start thread.
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/Environment_Internal.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/RoadBuilder.h"
#include "road/RoadError.h"
#include "road/RoadFile.h"
#include "road/RoadJunction.h"
#include "road/RoadLink.h"

#include <string>

namespace {

// The road the environment made for the running test run (Env.Road may be set from outside).
tRoadInst *OwnRoad = nullptr;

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

// The road's description, counts and stored warnings and infos into the log.
void logRoad(tRoadInst *road)
{
    for (char **d = road->Description; d && *d; d++) Log("Road: %s\n", *d);
    Log("Road: %d links, %d junctions, %d objects\n", RoadGetLinkCount(road),
        RoadGetJunctionCount(road), RoadGetObjectCount(road));
    tRoadMsgList list{};
    const int n = RoadGetMessageList(road, ROAD_MSG_WARNING | ROAD_MSG_INFO, &list);
    for (int i = 0; i < n; i++) Log("Road: %s\n", list.Msg[i].Text);
    RoadDeleteMessageList(road, &list);
}

} // namespace

int env_Road_New(tInfo *testRun)
{
    env_Road_Delete();
    if (!testRun) return 1;
    tRoadInst *road = RoadNew();
    if (!road) {
        LogErrF(EC_General, "Environment: failed to create road instance");
        return -3;
    }
    RoadSetApplication(road, 2);
    // A road file named by the test run lies in the data directory's "Road" folder unless its
    // name is absolute; without one the test run's own road keys are read.
    const char *fname = nullptr;
    int rc;
    if (InfoGetStr(&fname, testRun, "Road.FName") == 0 && fname[0] != '/') {
        std::string path =
            std::string(SimCore.DataDir ? SimCore.DataDir : "Data") + "/Road/" + fname;
        if (SimCore.ProjectDir && *SimCore.ProjectDir)
            path = std::string(SimCore.ProjectDir) + "/" + path;
        rc = RoadReadInfoFile(road, path.c_str());
    } else {
        rc = RoadReadInf(road, testRun);
    }
    if (rc == ROAD_ERR_NOROAD) {
        // Until the start positions can place the car on a road, a test run without road keys
        // still runs on the flat ground.
        RoadDelete(road);
        return 1;
    }
    OwnRoad = Env.Road = road;
    // The reader's finish updates the road; its evaluation needs the builder's finish as well
    // (boxes and the look-up grid), which runs once more over the whole road.
    if (rc >= 0 && RoadIsValid(road) == 1) {
        RoadSetInvalid(road);
        const int fin = RoadBuilderFinish(road);
        if (fin < 0 && fin != ROAD_FINISH_EMPTY) rc = fin;
    }
    if (rc < 0 || RoadIsValid(road) != 1) {
        logRoadErrors(road);
        return -3;
    }
    logRoad(road);
    return 0;
}

void env_Road_Delete(void)
{
    if (!OwnRoad) return;
    if (Env.Road == OwnRoad) Env.Road = nullptr;
    RoadDelete(OwnRoad);
    OwnRoad = nullptr;
}
