// A road with the stand-in kinds registered, for one test; the kinds leave again with it, so
// that every test finds the kind table as it was.
#pragma once

#include "tests/road/RoadTestKind.h"

#include <gtest/gtest.h>

#include <string>

class RoadWithTestKinds : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    void SetUp() override
    {
        testKindsRegister();
        road = RoadNew();
    }
    void TearDown() override
    {
        RoadDelete(road);
        testKindsUnregister();
    }
    // The text of the message stored last ("" when there is none).
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
};
