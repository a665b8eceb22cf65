// Fixture of the damper, buffer and stabilizer tests: the registry with the force-element kinds,
// an empty vehicle data set, the car's wheel records linked to front-end records of their own,
// and a linear axle kinematics for the buffer positions (carrier height = q0, buffer length
// 0.30 m - q0). Restores every global it changes; fails on any error the test did not take.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_DamperBufferStabi.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class SuspFrcKindsTest : public ::testing::Test {
  protected:
    // Buffer length of the test kinematics at q0 = 0 [m].
    static constexpr double LBuf0 = 0.30;

    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        DDictInit();
        Model_Init();
        ASSERT_EQ(Susp_FrcEl_Register(), 0);
        inf = InfoNew();
        savedKin = Susp_AxleKin_Calc;
        Susp_AxleKin_Calc = linearKin;
        saved = std::make_unique<tSuspMod[]>(CarModel_nSuspMod);
        wheels = std::make_unique<tSusp_FrcElWheel[]>(CarModel_nSuspMod);
        for (int i = 0; i < CarModel_nSuspMod; i++) {
            saved[i] = car.SuspMod[i];
            car.SuspMod[i] = tSuspMod{};
            car.SuspMod[i].iTire = i;
            car.SuspMod[i].FrcEl.Wheel = &wheels[i];
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < CarModel_nSuspMod; i++) {
            Susp_Damper_Delete(&car.SuspMod[i]);
            Susp_Buffer_Delete(&car.SuspMod[i]);
            Susp_Stabi_Delete(&car.SuspMod[i]);
            car.SuspMod[i] = saved[i];
        }
        Susp_AxleKin_Calc = savedKin;
        InfoDelete(inf);
        Model_Cleanup();
        DDictCleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    // Carrier height q0, buffer length LBuf0 - q0: the buffer engages at LBuf0 - tz0.
    static int linearKin(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf)
    {
        *tz = mod->q0;
        *dtz_dq0 = 1.0;
        *lBuf = LBuf0 - mod->q0;
        return 0;
    }

  public:
    // A value with line breaks becomes a table, as the vehicle data set writes it.
    void set(const char *key, const char *value)
    {
        std::vector<std::string> lines;
        for (std::string v = value;;) {
            const auto nl = v.find('\n');
            lines.push_back(v.substr(0, nl));
            if (nl == std::string::npos) break;
            v = v.substr(nl + 1);
        }
        if (lines.size() == 1) {
            ASSERT_EQ(InfoSetStr(inf, key, value), 0);
            return;
        }
        std::vector<const char *> txt;
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        ASSERT_EQ(InfoSetTxt(inf, key, txt.data()), 0);
    }

  protected:
    // Errors logged since the last call, without their class.
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    static tSuspMod *mod(int pos) { return &car.SuspMod[pos]; }
    tSusp_FrcElWheel *wheel(int pos) { return &wheels[pos]; }

    tInfo *inf = nullptr;

  private:
    int (*savedKin)(tSuspMod *, double *, double *, double *) = nullptr;
    std::unique_ptr<tSuspMod[]> saved;
    std::unique_ptr<tSusp_FrcElWheel[]> wheels;
};
