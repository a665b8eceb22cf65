// The least maneuver definition with which a test run starts, for the tests that build their
// own test runs: one maneuver with one step on each side that leaves the pedals alone and holds
// the steering wheel straight until the run ends, and the vehicle operator switched off (the
// test vehicles have no power train that would take them to "drive", and the start would wait
// for it).
#pragma once

#include "infofile/Info.h"

// As lines of a test-run file.
inline constexpr const char TestRun_OneManeuver[] = "DrivMan.Man.Start.OperatorActive = 0\n"
                                                    "DrivMan.nMan = 1\n"
                                                    "DrivMan.Man.0.nLongSteps = 1\n"
                                                    "DrivMan.Man.0.nLatSteps = 1\n"
                                                    "DrivMan.Man.0.LongStep.0.Dyn = Manual\n"
                                                    "DrivMan.Man.0.LatStep.0.Dyn = Step 0 0 0 abs\n";

// The same keys into a test run held in memory.
inline void TestRun_SetOneManeuver(tInfo *inf)
{
    InfoSetStr(inf, "DrivMan.Man.Start.OperatorActive", "0");
    InfoSetStr(inf, "DrivMan.nMan", "1");
    InfoSetStr(inf, "DrivMan.Man.0.nLongSteps", "1");
    InfoSetStr(inf, "DrivMan.Man.0.nLatSteps", "1");
    InfoSetStr(inf, "DrivMan.Man.0.LongStep.0.Dyn", "Manual");
    InfoSetStr(inf, "DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs");
}

// The least road a test run starts on, for the tests that build their own test runs (a test run
// without road fails its start with "No road specified"): the road keys of the example project's
// flat test area (a straight link of 20 km along x from x = -1000 m, at height 0, one lane of
// 500 m on each side) and the ego start at the origin on its reference line, heading along x,
// without a route.
inline constexpr const char TestRun_FlatRoad[] = "Road.FileIdent = QORRoad 14.0\n"
                                                 "Road.Link.0.ID = 0\n"
                                                 "Road.Link.0.Node0 = -1000 0 0 0\n"
                                                 "Road.Link.0.RL.ID = 1\n"
                                                 "Road.Link.0.Seg.0.ID = 2\n"
                                                 "Road.Link.0.Seg.0.Type = Straight\n"
                                                 "Road.Link.0.Seg.0.Param = 20000 0 0 0 0 0 0 0\n"
                                                 "Road.Link.0.LaneSection.0.ID = 3\n"
                                                 "Road.Link.0.LaneSection.0.Start = 0\n"
                                                 "Road.Link.0.LaneSection.0.LaneL.0.ID = 4\n"
                                                 "Road.Link.0.LaneSection.0.LaneL.0 = 1 500 500 0 0 0 0\n"
                                                 "Road.Link.0.LaneSection.0.LaneR.0.ID = 5\n"
                                                 "Road.Link.0.LaneSection.0.LaneR.0 = 1 500 500 0 0 0 0\n"
                                                 "Road.MaxUsedObjId = 5\n"
                                                 "Vehicle.StartPos.Type = Link\n"
                                                 "Vehicle.StartPos.ObjId = 0\n"
                                                 "Vehicle.StartPos = 1000 0\n"
                                                 "Vehicle.Routing.Type = NotSpecified\n";

// The same keys into a test run held in memory.
inline void TestRun_SetFlatRoad(tInfo *inf)
{
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, TestRun_FlatRoad, int(sizeof TestRun_FlatRoad - 1));
}
