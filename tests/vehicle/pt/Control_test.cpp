// Tests of the operation state machine "Generic" (the states that key, start button, pedals
// and speed lead to, and the dwell times on the way, with a control that carries out every
// request at once) and of the dynamic sub-step rate.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/driveline/PT_Generic.h"

#include <gtest/gtest.h>


namespace {

typedef void *tOSMNew(tInfo *, tPTControlOSMCfgIF *, const char *);
typedef int tOSMCalc(void *, tPTControlOSMIF *, double);
typedef void tOSMDelete(void *);

// What the driver does for a while.
struct tSegment {
    int Key, SST;
    double Clutch, Brake, Velocity, Duration;
};

class OperationStateTest : public PTFixture {
  protected:
    // Runs the state machine through the segments (a manual gear box in neutral) and returns
    // each change of state with its time; the control answers every request with success, the
    // drive request with failure once the engine has stalled (from time stallAt on).
    std::vector<std::pair<int, double>> run(const std::vector<tSegment> &segs, int sst,
                                            double stallAt = 1e9)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_PTControlOSM, "Generic");
        EXPECT_NE(d, nullptr);
        tPTControlOSMCfgIF cfg{};
        cfg.GBKind = GBKind_Manual;
        cfg.StartEngineWithSST = sst;
        for (int f = 1; f < OSMFunc_n; f++) cfg.Func_used[f] = 1;
        void *h = Model_OpAs<tOSMNew>(d->New)(info(""), &cfg, "PowerTrain.ControlOSM.Kind");
        EXPECT_NE(h, nullptr);
        tPTControlOSMIF f{};
        f.CfgIF = &cfg;
        std::vector<std::pair<int, double>> entered;
        double t = 0;
        for (const tSegment &s : segs) {
            for (int k = 0; k < static_cast<int>(std::lround(s.Duration / Dt)); k++) {
                f.Key = s.Key;
                f.SST = s.SST;
                f.Clutch = s.Clutch;
                f.Brake = s.Brake;
                f.Velocity = s.Velocity;
                f.GearNoTrg = 0;
                Model_OpAs<tOSMCalc>(d->Calc)(h, &f, Dt);
                t += Dt;
                f.FuncReturn = f.OSMFunc == OSMFunc_None ? 0
                               : f.OSMFunc == OSMFunc_Drive && t >= stallAt ? -1
                                                                       : 1;
                if (entered.empty() || entered.back().first != f.OperationState)
                    entered.emplace_back(f.OperationState, t);
            }
        }
        Model_OpAs<tOSMDelete>(d->Delete)(h);
        last = f.OperationState;
        return entered;
    }
    int last = -1;
};

// Whether the changes hold one into state at t (within 20 ms: each change waits a few cycles
// for the answers to its requests).
bool enters(const std::vector<std::pair<int, double>> &e, int state, double t)
{
    for (const auto &[s, at] : e)
        if (s == state && std::fabs(at - t) < 0.02) return true;
    return false;
}
std::string text(const std::vector<std::pair<int, double>> &e)
{
    std::string s;
    for (const auto &[st, at] : e) s += std::to_string(st) + " at " + std::to_string(at) + "; ";
    return s;
}

// The states the driver's sequences lead to and when (dwell times of the data set's defaults:
// 0.3 s for each key step, with the start button 0.3 s to accessory and on again, 0.8 s from
// off straight to drive with brake and clutch pressed, 3 s to switch off a standing car, 5 s a
// rolling one).
TEST_F(OperationStateTest, KeyAndButtonSequencesGiveTheStatesAfterTheirDwellTimes)
{
    const tSegment pedals{4, 0, 1, 0.5, 0, 1}; // key at start, clutch and brake pressed
    const int Off = OperState_PowerOff, Acc = OperState_PowerAcc, On = OperState_PowerOn,
              Drive = OperState_Drive, Absent = OperState_Absent;
    const struct {
        const char *name;
        int sst;
        std::vector<tSegment> segs;
        std::vector<std::pair<int, double>> entered; // state, time of entry [s]
        int final;
    } cases[] = {
        {"key to accessory", 0, {{2, 0, 0, 0, 0, 1}}, {{Off, 0}, {Acc, 0.3}}, Acc},
        {"key on", 0, {{3, 0, 0, 0, 0, 1}}, {{Off, 0}, {Acc, 0.3}, {On, 0.6}}, On},
        {"key to start, pedals pressed", 0, {pedals}, {{Acc, 0.3}, {On, 0.6}, {Drive, 0.6}}, Drive},
        {"key to start, clutch released", 0, {{4, 0, 0, 0.5, 0, 1}}, {{On, 0.6}}, On},
        {"key to start, no brake", 0, {{4, 0, 1, 0, 0, 1}}, {{On, 0.6}}, On},
        {"key back to off, standing", 0, {pedals, {1, 0, 0, 0, 0, 1}}, {{Drive, 0.6}, {Off, 1.3}},
         Off},
        {"key back to off, rolling", 0, {pedals, {1, 0, 0, 0, 10, 1}}, {{Off, 1.3}}, Off},
        {"key back to accessory", 0, {pedals, {2, 0, 0, 0, 0, 1}}, {{Acc, 1.3}}, Acc},
        {"key pulled", 0, {{1, 0, 0, 0, 0, 0.5}, {0, 0, 0, 0, 0, 0.1}}, {{Off, 0}, {Absent, 0.5}},
         Absent},
        {"button with brake and clutch", 1, {{1, 1, 1, 0.5, 0, 1}}, {{Off, 0}, {Drive, 0.8}}, Drive},
        {"button alone", 1, {{1, 1, 0, 0, 0, 1}}, {{Acc, 0.3}, {On, 0.6}}, On},
        {"button again in drive, standing", 1,
         {{1, 1, 1, 0.5, 0, 1}, {1, 0, 0, 0, 0, 1}, {1, 1, 1, 0.5, 0, 3.5}},
         {{Drive, 0.8}, {Off, 5.0}}, Off},
        {"button again in drive, rolling", 1,
         {{1, 1, 1, 0.5, 0, 1}, {1, 0, 0, 0, 10, 1}, {1, 1, 0, 0, 10, 5.1}},
         {{Drive, 0.8}, {Off, 7.0}}, Off},
        {"button released early while rolling", 1,
         {{1, 1, 1, 0.5, 0, 1}, {1, 0, 0, 0, 10, 1}, {1, 1, 0, 0, 10, 4}, {1, 0, 0, 0, 10, 1}},
         {{Drive, 0.8}}, Drive},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::pair<int, double>> e = run(c.segs, c.sst);
        for (const auto &[state, t] : c.entered)
            EXPECT_TRUE(enters(e, state, t)) << "state " << state << " at " << t << ": " << text(e);
        EXPECT_EQ(last, c.final) << text(e);
    }
}

// The state machine's switches are whole numbers as the parameter reader takes them: "0.5" and
// "1.5" were cut to 0 and 1; refused by key and file (the machine is made with the defaults).
TEST_F(OperationStateTest, SwitchesAreWholeNumbers)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_PTControlOSM, "Generic");
    ASSERT_NE(d, nullptr);
    tPTControlOSMCfgIF cfg{};
    cfg.GBKind = GBKind_Manual;
    for (int f = 1; f < OSMFunc_n; f++) cfg.Func_used[f] = 1;
    for (const char *key :
         {"PowerTrain.ControlOSM.SST.NoPedalsDrive2Off", "PowerTrain.ControlOSM.tObserveSkipIdle"})
        for (const char *value : {"0.5", "1.5"}) {
            SCOPED_TRACE(std::string(key) + " = " + value);
            void *h = Model_OpAs<tOSMNew>(d->New)(info(std::string(key) + " = " + value + "\n"),
                                                  &cfg, "PowerTrain.ControlOSM.Kind");
            if (h != nullptr) Model_OpAs<tOSMDelete>(d->Delete)(h);
            EXPECT_EQ(takeReports(), std::vector<std::string>{std::string("1: Value '") + value +
                                                              "' is no whole number, key '" + key +
                                                              "', file '(memory block)'"});
        }
}

// A drive request the control cannot carry out (the engine has stalled at 1.5 s) takes the
// state machine from drive back to power on at once, where it stays while the key is held at
// start and the start condition (clutch pressed) is not met.
TEST_F(OperationStateTest, StalledEngineReturnsDriveToPowerOn)
{
    const std::vector<std::pair<int, double>> e =
        run({{4, 0, 1, 0.5, 0, 1}, {4, 0, 0, 0, 0, 1}}, 0, /*stallAt=*/1.5);
    EXPECT_TRUE(enters(e, OperState_Drive, 0.6)) << text(e);
    EXPECT_EQ(last, OperState_PowerOn) << text(e);
    ASSERT_EQ(e.size(), 6u) << text(e);
    EXPECT_EQ(e.back().first, OperState_PowerOn);
    EXPECT_NEAR(e.back().second, 1.5, 0.005) << "at once after the failed request";
}

using DynOSRateTest = PTFixture;

// A watched state that reverses its sign with growing magnitude more than three times in a
// row is an oscillation: the rate grows by 2 and may not fall back below the old rate + 1; a
// decaying swing is none; after more than StabCountReq calm cycles the rate falls by 1.
TEST_F(DynOSRateTest, GrowingSwingRaisesTheRateCalmLowersIt)
{
    tDynOSRate r{};
    ASSERT_EQ(DynOSRate_New(info("PowerTrain.DynOSRate.Active = 1\n"
                                 "PowerTrain.DynOSRate.StabCountReq = 2\n"),
                            "PowerTrain.", &r, 0, 1, 5),
              0);
    EXPECT_EQ(r.OSRate, 5);
    int osc = 0;
    for (double x : {2.0, -1.5, 1.2, -1.1, 1.05}) osc |= DynOSRate_DetectOsc(&r, &x);
    EXPECT_EQ(osc, 0) << "decaying";
    const double grow[] = {2, -3, 4, -5, 6};
    for (int k = 0; k < 5; k++) {
        osc = DynOSRate_DetectOsc(&r, &grow[k]);
        EXPECT_EQ(osc, k == 4 ? 1 : 0) << k;
    }
    DynOSRate_AdaptOSRate(&r);
    EXPECT_EQ(r.OSRate, 7);
    EXPECT_EQ(r.OSRateMin, 6);
    for (int k = 0; k < 3; k++) DynOSRate_AdaptOSRate(&r); // the third calm cycle is > 2
    EXPECT_EQ(r.OSRate, 6);
    for (int k = 0; k < 9; k++) DynOSRate_AdaptOSRate(&r);
    EXPECT_EQ(r.OSRate, 6) << "not below the minimum";
    DynOSRate_Delete(&r);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The pedal interpretation's refusals name their key in their own text, the file after it: a
// mode or reference point that is none, a curve that is missing or does not run from pedal 0 and
// torque 0 to pedal 1 and torque 1, one whose pedal values fall.
TEST_F(OperationStateTest, GasInterpretRefusalsNameTheirKeyOnce)
{
    const std::string lin = "P.GasInterpret.TrqFull = 100\nP.GasInterpret.TrqZero = -20\n";
    const std::string curve = lin + "P.GasInterpret.Mode = Curve\nP.GasInterpret.NormTrq:\n";
    const std::string curve2D =
        lin + "P.GasInterpret.Mode = Curve2D\nP.GasInterpret.VelAmp = 1\nP.GasInterpret.NormTrq:\n";
    const std::string N = "'P.GasInterpret.NormTrq'", F = ", file '(memory block)'", K = N + F;
    const struct {
        std::string keys, says;
    } cases[] = {
        {"P.GasInterpret.Mode = Bogus\n",
         "Ctl: P.GasInterpret.Mode = Bogus is not a valid gas interpreter mode., file '(memory block)'"},
        {lin + "P.GasInterpret.Mode = Linear\nP.GasInterpret.RefPoint = AtWheels\n",
         "Ctl: P.GasInterpret.RefPoint = AtWheels is only possible with GIMode_Curve2D and "
         "PTKind_HEV_AxleSplit., file '(memory block)'"},
        {lin + "P.GasInterpret.Mode = Linear\nP.GasInterpret.RefPoint = Middle\n",
         "Ctl: P.GasInterpret.RefPoint = Middle is not a valid reference point., file '(memory block)'"},
        {lin + "P.GasInterpret.Mode = Curve\n", "Ctl: failed to read " + K},
        {curve + "\t0.1 0\n\t1 1\n", "Ctl: first pedal value in curve " + N + " must be zero" + F},
        {curve + "\t0 0.1\n\t1 1\n", "Ctl: first normed torque value in curve " + N + " must be zero" + F},
        {curve + "\t0 0\n\t0.9 1\n", "Ctl: last pedal value in curve " + N + " must be one" + F},
        {curve + "\t0 0\n\t1 0.9\n", "Ctl: last normed torque value in curve " + N + " must be one" + F},
        {curve + "\t0 0\n\t0.5 0.5\n\t0.2 0.7\n\t1 1\n", "Ctl: can't initialize curve " + K},
        {lin + "P.GasInterpret.Mode = Curve2D\nP.GasInterpret.VelAmp = 1\n", "Ctl: failed to read " + K},
        {curve2D + "\t0 0.1 0\n\t0 1 1\n\t100 0.1 0\n\t100 1 1\n",
         "Ctl: first pedal value in curve " + N + " must be zero" + F},
        {curve2D + "\t0 0 0\n\t0 0.8 1\n\t100 0 0\n\t100 0.8 1\n",
         "Ctl: last pedal value in curve " + N + " must be one" + F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        tPTControlCfgIF cfg{};
        tGasInterpret g{};
        takeReports();
        EXPECT_EQ(GasInterpret_New(&g, info(c.keys), "P.", "Ctl", &cfg), -1);
        EXPECT_TRUE(anyReportHas(Reports, c.says)) << joined(Reports);
        GasInterpret_Delete(&g);
    }
    takeReports();
}

} // namespace
