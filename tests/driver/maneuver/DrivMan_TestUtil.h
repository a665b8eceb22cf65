// The maneuver layer without a car (DrivManRig) as a test fixture that also catches every log
// line; everything it touches is given back in TearDown.
#pragma once

#include "tests/driver/maneuver/DrivManRig_TestUtil.h"
#include "tests/driver/maneuver/Driver_TestUtil.h"
#include "tests/driver/maneuver/ObjByLaneStandIn_TestUtil.h"
#include "driver/maneuver/Driver.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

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

// The driver model's adapter on a car it can drive (a power train, axle distances, mass, the car
// class): driverOn() keeps the adapter's record and gives the driver's files a project directory
// of their own and its perception an evaluator stand-in; driverOff() gives the record back and
// removes the directory.
struct DriverRigCar {
    tDriver savedDriver{};
    std::filesystem::path dir;
    ObjByLaneStandIn obl; // the perception's evaluator, so that its set-up succeeds

    void driverOn()
    {
        savedDriver = driver;
        obl.install();
        Driver_Init();
        tVhclCfg &c = Vehicle.Cfg;
        c.PTPresent = 1;
        c.lFront = 1.1, c.lRear = 1.6, c.Mass = 1400;
        c.PTKind = 0;
        Vehicle.iDiff_mean = 4;
        SimCore.VhclClass = VhclClass_Car;
        char tmpl[] = "/tmp/drvrigXXXXXX";
        dir = mkdtemp(tmpl);
        SimCore.ProjectDir = strdup(dir.c_str());
        SimCore.OutputDir = strdup("SimOutput");
        SimCore.SubProject = nullptr;
    }
    void driverOff()
    {
        Driver_Cleanup(); // also the template name a test run leaves for the next
        free(SimCore.ProjectDir);
        free(SimCore.OutputDir);
        Env.Road = nullptr;
        driver = savedDriver;
        std::filesystem::remove_all(dir);
    }
};

// The maneuver layer with the driver model's adapter on that car.
class DriverRigFixture : public DrivManFixture, public DriverRigCar {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        driverOn();
    }
    void TearDown() override
    {
        driverOff();
        DrivManFixture::TearDown();
    }
};
