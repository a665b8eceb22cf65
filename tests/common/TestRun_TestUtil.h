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
