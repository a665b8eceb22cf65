// Fixture of the multibody axles' shared operations (bushings, plungers, sub-step helpers):
// parameters read from inline text, the log caught, markers moved by hand (no axle exists to move
// them) and the simulation state set for a case and taken back. Fails a test on any error it did
// not take.
#pragma once

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/susp/SuspMBS_Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace suspmbs_test {

// Rotation matrices about the axes by a [rad], row-major.
struct tMat {
    double m[3][3];
};
inline tMat rotX(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
inline tMat rotY(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
inline tMat rotZ(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}
inline tMat mul(const tMat &a, const tMat &b)
{
    tMat r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
inline tMat transpose(const tMat &a)
{
    tMat r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.m[i][j] = a.m[j][i];
    return r;
}
inline const tMat Identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// A marker on a body whose rotation is the given matrix (kept by the marker's owner).
inline tMBSMarker marker(const tMat &R, const double t[3] = nullptr, const double v[3] = nullptr)
{
    tMBSMarker m{};
    m.Tr2Fr0 = R.m;
    for (int i = 0; i < 3; i++) {
        m.t_0[i] = t != nullptr ? t[i] : 0;
        m.v_0[i] = v != nullptr ? v[i] : 0;
    }
    return m;
}

} // namespace suspmbs_test

class SuspMBSTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        for (tInfo *inf : infs) InfoDelete(inf);
        SimCore.State = savedState;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }

    // A parameter handle read from text as a file holds it (freed with the fixture).
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        infs.push_back(inf);
        EXPECT_EQ(InfoReadMem(nullptr, inf, text.data(), static_cast<int>(text.size())), 0);
        return inf;
    }

    // Errors logged since the last call as "<class>: <text>".
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, true); }
    // Information text logged since the last call, joined, without the indentation of two tabs
    // the log gives every information line.
    static std::string infoText()
    {
        std::string s;
        for (const std::string &t : LogCatch::take(LogKind_Info, false)) {
            EXPECT_EQ(t.rfind("\t\t", 0), 0u) << t;
            s += t.substr(t.rfind("\t\t", 0) == 0 ? 2 : 0);
        }
        return s;
    }

    void setState(tSimCoreState s) { SimCore.State = s; }

  private:
    std::vector<tInfo *> infs;
    int savedState = SimCore.State;
};
