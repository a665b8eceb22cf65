// A road of the network's kinds (RoadNetTest) made the environment's road for one test: the
// route utilities read Env.Road. The environment's road and route list are restored after it.
#pragma once

#include "vehicle/records/DriverRecords.h"
#include "driver/env/RouteUtils.h"
#include "tests/road/RoadNetFixture.h"

class EnvRoadNetTest : public RoadNetTest {
  protected:
    tRoadInst *savedRoad = nullptr;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        savedRoad = Env.Road;
        Env.Road = road;
    }
    void TearDown() override
    {
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadNetTest::TearDown();
    }
};
