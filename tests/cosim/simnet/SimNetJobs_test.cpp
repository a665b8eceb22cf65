// The distributed simulation's cycle jobs and the extrapolation of remote bodies.

#include "cosim/simnet/SimNetParams.h"
#include "cosim/simnet/SimNet_ExPol.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Jobs {
    tSimNetJob *in = VKCJob_SimNet_Create("Sim_In");
    tSimNetJob *out = VKCJob_SimNet_Create("Sim_Out");
    ~Jobs()
    {
        VKCJob_SimNet_Delete(in);
        VKCJob_SimNet_Delete(out);
    }
};

// A run's cycles as the program takes them: the synchronisation asks Sim_In, the traffic step
// asks Sim_Out and completes Sim_In, the output step completes Sim_Out and stamps its data
// with the next due cycle of Sim_In.
TEST(SimNetJobs, ScheduleOfARun)
{
    Jobs j;
    ASSERT_EQ(VKCJob_SimNet_InitPair(j.in, j.out, 1, 10), 1);
    std::vector<int> sync, keepRef, take, publish, cycleUse;
    for (uint32_t c = 0; c <= 25; c++) {
        if (VKCJob_SimNet_DoJob(j.in, c, 0, nullptr, nullptr) == VKCJob_DoSomething)
            sync.push_back((int)c);
        int ref = VKCJob_SimNet_DoJob(j.out, c, 0, nullptr, nullptr);
        int in = VKCJob_SimNet_DoJob(j.in, c, 1, nullptr, nullptr);
        int out = VKCJob_SimNet_DoJob(j.out, c, 1, nullptr, nullptr);
        ASSERT_GE(ref, 0);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        if (ref == VKCJob_DoSomething)
            keepRef.push_back((int)c);
        if (in == VKCJob_DoSomething)
            take.push_back((int)c);
        if (out == VKCJob_DoSomething) {
            publish.push_back((int)c);
            cycleUse.push_back((int)VKCJob_SimNet_DoJob_GetNext(j.in));
        }
    }
    EXPECT_EQ(publish, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(keepRef, publish);
    EXPECT_EQ(sync, (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(take, sync);
    EXPECT_EQ(cycleUse, (std::vector<int>{1, 11, 21})); // data of cycle 10 are used in 11
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetLastDone(j.in), 21);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetStep(j.out), 10);
}

TEST(SimNetJobs, ResultsOfOneJob)
{
    Jobs j;
    EXPECT_EQ(VKCJob_SimNet_Create(nullptr), nullptr);
    EXPECT_STREQ(VKCJob_SimNet_GetName(j.in), "Sim_In");
    // Refused set-ups leave the job uninitialised.
    for (auto [step, mode] : {std::pair{0, 1}, {-10, 1}, {10, 3}}) {
        EXPECT_EQ(VKCJob_SimNet_Init(j.in, 1, step, mode), -1);
        EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 1, 1, nullptr, nullptr), VKCJob_ErrInvalid);
        EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(j.in), VKCJob_ErrInvalid);
        EXPECT_EQ(VKCJob_SimNet_DoJob_SetDone(j.in, 1), VKCJob_ErrInvalid);
    }
    EXPECT_EQ(VKCJob_SimNet_Init(nullptr, 1, 10, 1), -1);

    ASSERT_EQ(VKCJob_SimNet_Init(j.in, 5, 10, 1), 1);
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 4, 1, nullptr, nullptr), VKCJob_DoNothing);
    // Asked without completing: due every time in its cycle; completed: not due until 15.
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 5, 0, nullptr, nullptr), VKCJob_DoSomething);
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 5, 0, nullptr, nullptr), VKCJob_DoSomething);
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 5, 1, nullptr, nullptr), VKCJob_DoSomething);
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 5, 1, nullptr, nullptr), VKCJob_DoNothing);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(j.in), 15);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetLastDone(j.in), 5);
    // Cycle 15 passes unserved.
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 16, 1, nullptr, nullptr), VKCJob_ErrTime);
    EXPECT_EQ(VKCJob_SimNet_DoJob_LogErr(j.in, 16, 1, nullptr, nullptr, "SimNet00"), -1);
    EXPECT_EQ(VKCJob_SimNet_DoJob_SetDone(j.in, 16), VKCJob_ErrTime);

    // Set done by hand in its due cycle: moves on like a completion.
    ASSERT_EQ(VKCJob_SimNet_Init(j.out, 0, 3, 1), 1);
    EXPECT_EQ(VKCJob_SimNet_DoJob_LogErr(j.out, 0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(VKCJob_SimNet_DoJob_SetDone(j.out, 0), 1);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(j.out), 3);
    EXPECT_EQ(VKCJob_SimNet_DoJob_LogErr(j.out, 1, 1, nullptr, nullptr, nullptr), 0);
}

TEST(SimNetJobs, CallbackAndTwoPhaseJob)
{
    Jobs j;
    ASSERT_EQ(VKCJob_SimNet_Init(j.in, 2, 4, 2), 1);
    int calls = 0;
    auto count = [](tSimNetJob *, void *arg) { ++*static_cast<int *>(arg); };
    EXPECT_EQ(VKCJob_SimNet_DoPrep(j.out, 2, 1, nullptr, nullptr), VKCJob_ErrInvalid); // not two-phase
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 2, 1, count, &calls), VKCJob_DoNothing);      // to be prepared
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(VKCJob_SimNet_DoPrep(j.in, 2, 1, count, &calls), VKCJob_DoSomething);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(VKCJob_SimNet_DoPrep_GetLastDone(j.in), 2);
    EXPECT_EQ(VKCJob_SimNet_DoPrep_SetDone(j.in, 2), VKCJob_Error); // prepared already
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.in, 2, 1, count, &calls), VKCJob_DoSomething);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(j.in), 6);
    EXPECT_EQ(VKCJob_SimNet_DoPrep_GetLastDone(j.out), VKCJob_ErrInvalid);

    // A callback that takes the job down ends the step without completing it.
    ASSERT_EQ(VKCJob_SimNet_Init(j.out, 0, 1, 1), 1);
    auto down = [](tSimNetJob *job, void *) { VKCJob_SimNet_Init(job, 0, 0, 1); };
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.out, 0, 1, down, nullptr), VKCJob_DoSomething);
    EXPECT_EQ(VKCJob_SimNet_DoJob(j.out, 0, 1, nullptr, nullptr), VKCJob_ErrInvalid);
}

TEST(SimNetJobs, ResultTexts)
{
    const std::pair<int, const char *> texts[] = {{0, "OK"},         {1, "Success"},     {2, "DoNothing"},
                                                  {3, "DoSomething"}, {-1, "Error"},     {-2, "ErrInvalid"},
                                                  {-3, "ErrTime"},    {4, "Unknown"},    {-4, "Unknown"}};
    for (auto [rv, text] : texts)
        EXPECT_STREQ(VKCJob_SimNet_RVStr(rv), text) << rv;
}

tSimNetExPolPar exPar(uint64_t dt, int64_t cycle)
{
    tSimNetExPolPar p{};
    p.dt = dt;
    p.DeltaT = 0.001;
    SimNetPar_Gains(0.1, 0.5, dt, &p.Kp, &p.Kv);
    p.cycleCtr = cycle;
    return p;
}

// A body moving at constant speed and yaw rate, in the state it has at the end of cycle c.
tSimNet_MainPos truth(int c)
{
    tSimNet_MainPos m{};
    const double t = 0.001 * c;
    m.v_0[0] = 20.0;
    m.v_0[1] = -3.0;
    m.rv_zyx[2] = 0.4;
    m.t_0[0] = 5.0 + 20.0 * t;
    m.t_0[1] = 1.0 - 3.0 * t;
    m.r_zyx[2] = 0.1 + 0.4 * t;
    return m;
}

// The data of a send cycle arrive one cycle later; the reference is kept in the own send
// cycle. A body moving steadily is followed without error, the feedback staying at zero.
TEST(SimNetExPol, SteadyBodyIsFollowedExactly)
{
    for (int withLastRv : {0, 1}) {
        tSimNetExPolState st{};
        tSimNet_MainPos rcvd = truth(-1); // from the start's last cycle, used in cycle 0
        for (int c = 0; c <= 45; c++) {
            const tSimNetExPolPar par = exPar(10, c);
            const bool newData = c == 0 || c % 10 == 1;
            if (newData && c > 0)
                rcvd = truth(c - 1);
            const tSimNet_MainPos *pose = SimNet_ExPol_Pose(&par, &st, newData, c % 10 == 0, &rcvd, withLastRv);
            const tSimNet_MainPos want = truth(c);
            EXPECT_NEAR(pose->t_0[0], want.t_0[0], 1e-9) << c;
            EXPECT_NEAR(pose->t_0[1], want.t_0[1], 1e-9) << c;
            EXPECT_NEAR(pose->r_zyx[2], want.r_zyx[2], 1e-12) << c;
            EXPECT_NEAR(st.act.a_0[0], 0.0, 1e-6) << c;
        }
    }
}

// One step after new data that lie 1 mm and 0.1 m/s ahead of the reference, by hand:
// a = a_rcvd + 2000 0.001 + 50 0.1, then v += a 1 ms, x += v 1 ms.
TEST(SimNetExPol, FeedbackByHand)
{
    struct Case {
        int64_t cycle;
        int withLastRv;
        double a, raZ;
    } cases[] = {
        // From cycle 10 on the received 3 m/s^2 count; the vehicle sends its angular
        // acceleration (0), a trailer's is (0.2 - 0.1) / 10 ms.
        {20, 0, 3 + 2 + 5, 0 + 50 * 0.1},
        {20, 1, 3 + 2 + 5, 10 + 50 * 0.1},
        {5, 0, 0 + 2 + 5, 0 + 50 * 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cycle * 10 + c.withLastRv);
        const tSimNetExPolPar par = exPar(10, c.cycle);
        tSimNetExPolState st{};
        tSimNet_MainPos r0{};
        r0.rv_zyx[2] = 0.1;
        SimNet_ExPol_Step(&par, &st, 1, 0, &r0, c.withLastRv);
        EXPECT_DOUBLE_EQ(st.act.rv_zyx[2], 0.1);
        tSimNet_MainPos r1 = r0;
        r1.t_0[0] = 0.001;
        r1.v_0[0] = 0.1;
        r1.a_0[0] = 3.0;
        r1.rv_zyx[2] = 0.2;
        SimNet_ExPol_Step(&par, &st, 1, 0, &r1, c.withLastRv);
        EXPECT_NEAR(st.act.a_0[0], c.a, 1e-9);
        EXPECT_NEAR(st.act.v_0[0], c.a * 0.001, 1e-12);
        EXPECT_NEAR(st.act.t_0[0], c.a * 1e-6, 1e-15);
        EXPECT_NEAR(st.act.ra_zyx[2], c.raZ, 1e-9);
        EXPECT_NEAR(st.act.rv_zyx[2], 0.1 + c.raZ * 0.001, 1e-12);
        EXPECT_NEAR(st.act.r_zyx[2], 0.1 * 0.001 + (0.1 + c.raZ * 0.001) * 0.001, 1e-15);
        if (c.withLastRv) {
            EXPECT_DOUBLE_EQ(st.lastRv[2], 0.2);
        }
        // Without new data the accelerations stay and only integrate.
        SimNet_ExPol_Step(&par, &st, 0, 1, &r1, c.withLastRv);
        EXPECT_NEAR(st.act.v_0[0], 2 * c.a * 0.001, 1e-12);
        EXPECT_EQ(st.old.t_0[0], st.act.t_0[0]); // reference kept in the send cycle
    }
}

TEST(SimNetExPol, OneCycleExchangeTakesReceivedPoses)
{
    const tSimNetExPolPar par = exPar(1, 50);
    tSimNetExPolState st{};
    tSimNet_MainPos r = truth(7);
    r.a_0[0] = 9.0;
    for (int newData : {1, 0, 0}) {
        const tSimNet_MainPos *pose = SimNet_ExPol_Pose(&par, &st, newData, 1, &r, 1);
        EXPECT_EQ(pose->t_0[0], r.t_0[0]);
        EXPECT_EQ(pose->t_0[1], r.t_0[1]);
        EXPECT_EQ(pose->r_zyx[2], r.r_zyx[2]);
    }
    r.t_0[0] += 1.0;
    EXPECT_EQ(SimNet_ExPol_Pose(&par, &st, 1, 0, &r, 0)->t_0[0], r.t_0[0]);
}

} // namespace
