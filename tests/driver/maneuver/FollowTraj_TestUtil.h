// What the tests of the follow-trajectory step share: a step of the ego vehicle ("Ego vehicle",
// LongStep and LatStep 2 of maneuver 1) on a table of global rows with absolute headings, that
// the test fills itself; errors are caught, and the ring buffer goes with the test.
#pragma once

#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
