// Fixture of the force-coupled axle kinds' tests: the axle kind's fixture on an example axle of
// its place (the front one unless told), its maps on a coarse grid, a test run of 1 s read with the
// simulation idle (the test run the fixture found is put back at the end), and the interface
// records of a body at rest.
#pragma once

#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "vehicle/susp/Susp_KnC.h"

#include <initializer_list>
#include <string>
#include <vector>

// Every body a force-coupled axle moves, with its mass at its design centre: each side's wheel,
// then the bodies parts(half) lists of that side's half.
template <class tModel, class tParts>
std::vector<const tBdy *> FrcCplAxleBodies(const tModel *m, tParts parts)
{
    std::vector<const tBdy *> l;
    for (int s = 0; s < 2; s++) {
        l.push_back(&m->Side[s].Wheel);
        for (const tBdy *b : parts(s == 0 ? m->L : m->R)) l.push_back(b);
    }
    return l;
}

template <class tModel, tModel *(*New)(tInfo *, tSuspKnC_CfgIF *), void (*Delete)(tModel *)>
class SuspFrcCplAxleTest : public SuspAxleTest<tModel, New, Delete> {
    using Base = SuspAxleTest<tModel, New, Delete>;

  protected:
    // example: the axle's parameter text; smallGrid: the lines that make its maps coarse.
    SuspFrcCplAxleTest(const std::string &example, const char *smallGrid,
                       const suspaxle_test::tAxlePlace &place = suspaxle_test::FrontAxle)
        : Base(example, place), smallGrid(smallGrid)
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
    virtual tModel *make(const std::string &extra = "") { return this->makeFrom(edited(extra)); }
    // Each case's lines refuse the axle with one error, which holds the case's message.
    struct tRefusal {
        const char *extra;
        const char *msg;
    };
    void expectRefused(std::initializer_list<tRefusal> cases)
    {
        for (const tRefusal &c : cases) {
            EXPECT_EQ(make(c.extra), nullptr) << c.extra;
            const std::vector<std::string> e = this->errors();
            ASSERT_EQ(e.size(), 1u) << c.extra;
            EXPECT_NE(e[0].find(c.msg), std::string::npos) << e[0];
        }
    }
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
