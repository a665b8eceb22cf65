// The maneuver layer without a car (DrivManRig) as a test fixture that also catches every log
// line; everything it touches is given back in TearDown.
#pragma once

#include "tests/driver/maneuver/DrivManRig_TestUtil.h"
#include "tests/driver/maneuver/Driver_TestUtil.h"

class DrivManFixture : public LogLinesFixture, public DrivManRig {
  protected:
    void SetUp() override
    {
        LogLinesFixture::SetUp();
        open();
    }
    void TearDown() override
    {
        close();
        LogLinesFixture::TearDown();
    }
};
