// What the tests of the follow-trajectory step share: test-run keys read into a parameter file
// and the configuration of a step (LongStep and LatStep 2 of maneuver 1) read from them, with a
// fixture that holds the step and the simulation parameters in place of the program's; and a
// step of the ego vehicle on a table of global rows with absolute headings that the test fills
// itself, its errors caught and its ring buffer gone with the test.
#pragma once

#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/driver/maneuver/Driver_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using FollowTrajKeys = std::map<std::string, std::string>;

// The keys as test-run text read into inf: "key = value", or "key:" with the lines of a value
// that begins with a new line (a table).
inline void readFollowTrajKeys(tInfo *inf, const FollowTrajKeys &keys)
{
    std::string text;
    for (const auto &[k, v] : keys)
        text += v.size() > 0 && v[0] == '\n' ? k + ":" + v : k + " = " + v + "\n";
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), (int)text.size());
}

// The configuration of a step of the ego vehicle (or else of the object "Car1") from the keys
// of inf, the lateral ones under "L.", the longitudinal ones under "G.", with the control point
// and the centre of mass at ctrl.
inline tManFollowTrajCfg followTrajCfg(tInfo *inf, int isEgo, const double *ctrl)
{
    tManFollowTrajCfg cfg{};
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s", isEgo ? "Ego vehicle" : "Car1");
    cfg.ManNo = 1;
    cfg.StepNo = 2;
    cfg.Inf = inf;
    cfg.IsEgo = isEgo;
    cfg.LatPrefix = "L.";
    cfg.LongPrefix = "G.";
    cfg.CtrlPos = ctrl;
    cfg.CoMPos = ctrl;
    return cfg;
}

// A step made from test-run keys (inf): the simulation parameters sim take the place of the
// program's, in the state of a test run's start, while the test runs; the step, the keys and
// the parameters go with the test.
class FollowTrajKeysTest : public LogLinesFixture {
  protected:
    tInfo *inf = nullptr;
    tInfo *sim = nullptr;
    tManFollowTraj *ft = nullptr;

    void SetUp() override
    {
        LogLinesFixture::SetUp();
        savedSimParam = SimCore.SimParam;
        savedState = SimCore.State;
        sim = InfoNew();
        SimCore.SimParam = sim;
        SimCore.State = SCState_StartSim;
    }
    void TearDown() override
    {
        Man_FollowTraj_Delete(ft);
        InfoDelete(inf);
        InfoDelete(sim);
        SimCore.SimParam = savedSimParam;
        SimCore.State = savedState;
        LogLinesFixture::TearDown();
    }

  private:
    tInfo *savedSimParam = nullptr;
    int savedState = 0;
};

class FollowTrajTableTest : public ::testing::Test {
  protected:
    tManFollowTraj ft{};
    std::vector<double> table; // column-major, what ft.Table points at

    void SetUp() override
    {
        LogCatch::start();
        std::strcpy(ft.Name, "Ego vehicle");
        ft.ManNo = 1;
        ft.StepNo = 2;
        ft.IsEgo = 1;
        ft.Pos.Kind = PosKind_Global;
        ft.Orient.Type = 2; // absolute
    }
    void TearDown() override
    {
        p_ManFolTrj_RingBuf_Delete(ft.RingBuf);
        LogOutputHook = nullptr;
    }
    // The Newton iteration of the arc-length inversion as the step's readers default it.
    void newtonDefaults()
    {
        ft.NewtonMaxIter = 10;
        ft.NewtonEpsFcn = 0.01;
        ft.NewtonEpsStep = 1e-7;
    }
};
