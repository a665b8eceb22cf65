// Fixture of the force-coupled front axle kinds' tests: the axle kind's fixture on an example
// axle of the front place, its maps on a coarse grid, a test run of 1 s read with the simulation
// idle (the test run the fixture found is put back at the end), and the interface records of a
// body at rest.
#pragma once

#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "vehicle/susp/Susp_KnC.h"

#include <string>

template <class tModel, tModel *(*New)(tInfo *, tSuspKnC_CfgIF *), void (*Delete)(tModel *)>
class SuspFrcCplAxleTest : public SuspAxleTest<tModel, New, Delete> {
    using Base = SuspAxleTest<tModel, New, Delete>;

  protected:
    // example: the axle's parameter text; smallGrid: the lines that make its maps coarse.
    SuspFrcCplAxleTest(const std::string &example, const char *smallGrid)
        : Base(example, suspaxle_test::FrontAxle), smallGrid(smallGrid)
    {
    }
    void SetUp() override
    {
        Base::SetUp();
        savedTR = SimCore.TestRunInf;
        SimCore.State = SCState_Idle;
        SimCore.TestRunInf = this->info("TStop = 1\n");
    }
    void TearDown() override
    {
        SimCore.TestRunInf = savedTR;
        Base::TearDown();
    }
    // The example axle on the coarse grid with the lines of extra in place of its own lines of
    // those keys.
    std::string edited(const std::string &extra) const
    {
        return Base::edited(std::string(smallGrid) + extra);
    }
    tModel *make(const std::string &extra = "") { return this->makeFrom(edited(extra)); }
    // Interface records of a body at rest with its frame on the global one.
    struct tIF {
        tSuspKnC_IF L{}, R{};
    };
    static tIF atRest(const tModel *m)
    {
        tIF f;
        for (int i = 0; i < 3; i++) {
            f.L.FrcCpl.AF.t_0[i] = m->RefPointInputSystem[i];
            f.L.FrcCpl.AF.Tr2Fr0[i][i] = 1.0;
        }
        return f;
    }

  private:
    const char *smallGrid;
    tInfo *savedTR = nullptr;
};
