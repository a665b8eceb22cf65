// The messages of the start-position code caught for the tests: three message functions that
// collect errors, warnings and information, a search for a text among them and a join for the
// failure output. Each test file has its own lists; a test clears them in its set-up. With them
// the ego vehicle's geometry and a handle readied for a placement at the test-run start.
#pragma once

#include "driver/startpos/StartPosition.h"
#include "infofile/Info.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> Errs, Warns, Infos;
int logErr(const char *t)
{
    Errs.push_back(t);
    return 0;
}
int logWarn(const char *t)
{
    Warns.push_back(t);
    return 0;
}
[[maybe_unused]] int logInfo(const char *t)
{
    Infos.push_back(t);
    return 0;
}
[[maybe_unused]] bool has(const std::vector<std::string> &v, const std::string &text)
{
    for (const std::string &s : v)
        if (s.find(text) != std::string::npos) return true;
    return false;
}
[[maybe_unused]] std::string all(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v) s += x + " | ";
    return s;
}

// A four-wheel ego vehicle: its frame origin under the rear axle, wheels 2.8 m ahead and 0.8 m
// each side, the body's centre 1.5 m ahead and 0.5 m up.
[[maybe_unused]] void setEgoGeometry(tInfo *veh)
{
    InfoSetStr(veh, "RefPointInputSystem", "0 0 0");
    InfoSetStr(veh, "Body.pos", "1.5 0 0.5");
    InfoSetStr(veh, "Wheel.fl.pos", "2.8 0.8 0.3");
    InfoSetStr(veh, "Wheel.fr.pos", "2.8 -0.8 0.3");
    InfoSetStr(veh, "Wheel.rl.pos", "0 0.8 0.3");
    InfoSetStr(veh, "Wheel.rr.pos", "0 -0.8 0.3");
}
// The handle readied for a placement at the test-run start: the run's and the ego vehicle's
// parameters, the road, the message functions above.
[[maybe_unused]] void readyForStart(tStartPosEval *h, tInfo *run, tInfo *veh, tRoadInst *road)
{
    StartPos_Set_Inf(h, run);
    StartPos_Set_InfVeh(h, veh);
    StartPos_Set_Road(h, road);
    StartPos_Set_LogErrF(h, logErr);
    StartPos_Set_LogWarnF(h, logWarn);
    StartPos_Set_LogF(h, logInfo);
    h->RoutingFromStart = 1;
}

} // namespace
