// The conventional power train, kind "Generic" of class 11: creates engine with its control
// unit, clutch, gear box with its transmission control, driveline, starter-generator with its
// control unit and inverter, power supply, battery control and power-train control through
// the component wrappers, wires them with signal links, and runs them in sub-steps every
// cycle (with an optional retarder and the driveline's dynamic sub-step rate). Main thread at
// creation; the cycle allocates nothing.
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/driveline/DL_Generic.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/pt/arch/PT_Control.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- kind "Generic" ----

namespace {

// Single global state, which PT_Hybrid.cpp uses under the same alias. The handle returned by
// genNew is its address, and just one power train can exist at a time.
tPTGeneric &P = MyPTGeneric;

// Also called when genNew fails at any point, so it covers components that may not have been
// created yet. The controls go first, before the components they act on.
void deleteAll()
{
    PTControl_Delete(-1);
    EngineCU_Delete(-1);
    Engine_Delete(-1);
    MotorCU_Delete(-1);
    Motor_Delete(-1);
    Inverter_Delete(-1);
    TransmCU_Delete(-1);
    Clutch_Delete(0);
    GearBox_Delete(0);
    DriveLine_Delete();
    BatteryCU_Delete(-1);
    PowerSupply_Delete(-1);
    DynOSRate_Delete(&P.DynOSRate);
    LM2DDelete(P.Retarder.Map);
    // Cleared because the next genNew deletes the map once more before it resets P.
    P.Retarder.Map = nullptr;
}

// The dictionary receives addresses inside global records, which stay valid between power trains.
// The retarder's quantities exist only if it is active.
void declQuants()
{
    DDefInt(nullptr, "PT.OSRate", "", &P.DynOSRate.OSRate, DDictPlace_None);
    if (!P.Retarder.Active) return;
    tPTRetarderIF &r = PowerTrain.GearBox.Retarder;
    tDDefault *df = DDefaultCreate("PT.Retarder.");
    DDefInt(df, "Stage", "", &r.Stage, DDictPlace_VC);
    DDefDouble4(df, "Trq_R2GB_In", "Nm", &r.Trq_R2GB_In, DDictPlace_None);
    DDefDouble4(df, "Trq_R2GB_Out", "Nm", &r.Trq_R2GB_Out, DDictPlace_None);
    DDefaultDelete(df);
}

// Returns 0 for an inactive retarder and after a successful read, and -1 if the data text is
// missing or gives no map. The speed axis is converted from rpm, so genCalc can look up the map in
// rad/s.
int readRetarder(tInfo *inf)
{
    P.Retarder.Active = static_cast<int>(iGetLongOpt(inf, "PowerTrain.Retarder.Active", 0));
    if (!P.Retarder.Active) return 0;
    P.Retarder.Secondary =
        std::strcmp(iGetStrOpt(inf, "PowerTrain.Retarder.Mounting", "Secondary"), "Secondary") == 0;
    P.Retarder.Ratio = iGetDblOpt(inf, "PowerTrain.Retarder.Ratio", 1.0);
    const double amp = iGetDblOpt(inf, "PowerTrain.Retarder.Amplify", 1.0);
    const char **txt = iGetTxt(inf, "PowerTrain.Retarder.Data");
    const tPTText ownTxt(txt);
    if (txt == nullptr || txt[0] == nullptr) return -1; // reported by the reader
    tMData *t = GetAquiMap2D_f(txt, "Retarder map", "shaft speed", "stage", nullptr, PT_Rpm2Rad, 1.0,
                               amp, 0.01);
    if (t != nullptr) {
        P.Retarder.Map = LM2DInitMD(t, 1, 1);
        // The table is just the step between text and map and is not needed once the map is built.
        MDataDelete_f(t);
    }
    // A table that could not be read and a map that could not be built both end here.
    if (P.Retarder.Map == nullptr) {
        iValueError(inf, "PowerTrain.Retarder.Data", "Retarder: can't initialize map '%s'", "PowerTrain.Retarder");
        return -1;
    }
    return 0;
}

// Torque ratio of a clutch kind for the ISG-to-wheel ratios.
double clutchFactor(int clKind, double iTrq)
{
    return clKind == ClKind_Open ? 0.0 : clKind == ClKind_Converter ? iTrq : 1.0;
}

// The links a cycle's first sub-step copies alone: the sub-steps set the ISG's rotation from
// clutch 0's input right after the clutch, and the gear box's output rotation from the
// driveline's right after it, so that their links find them so in the later sub-steps; without
// an electric component nothing steps the ISG's inverter, which its first links read, and an
// inverter without a kind passes the load alone, never writing its voltages.
void onceCycleLinks()
{
    tPTLinkList *isg = &powerTrain.ISG.Links, *gb = &powerTrain.GearBox[0].K.Links;
    const tPTClutchIF &c = PowerTrain.Clutch[0];
    pt_LinkOncePerCycle(isg, &PowerTrain.ISG.rot, &c.rot_in);
    pt_LinkOncePerCycle(isg, &PowerTrain.ISG.rotv, &c.rotv_in);
    const auto &drv = PowerTrain.DriveLine.DriveOut[0];
    pt_LinkOncePerCycle(gb, &PowerTrain.GearBox.IF[0].rot_out, &drv.rot_in);
    pt_LinkOncePerCycle(gb, &PowerTrain.GearBox.IF[0].rotv_out, &drv.rotv_in);
    const tPTInverterIF &inv = PowerTrain.ISGInverter;
    const bool voltagesAlone = P.Electric && powerTrain.ISGInverter.Desc.Calc == nullptr;
    if (!P.Electric || voltagesAlone)
        pt_MotorInverterLinks(PowerTrain.ISG, inv, [&](auto &dst, const auto &src) {
            const void *s = &src;
            if (voltagesAlone && (s == &inv.Load_out || s == &inv.Volt_Batt)) return;
            pt_LinkOncePerCycle(isg, &dst, &src);
        });
}

// Creates the components in order of dependence, filling in each configuration before the call
// that needs it, and wires each one after its creation. Returns the global state, or nullptr after
// releasing everything.
void *genNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    // Compared again at the end, because a step can report an error and still return success.
    const int err0 = pt_ErrCount();
    // The old detector and map must go before P is overwritten, otherwise their pointers would be
    // lost.
    DynOSRate_Delete(&P.DynOSRate);
    LM2DDelete(P.Retarder.Map);
    P = tPTGeneric{};
    P.Temp_init = Env.Temperature;
    P.nWheels = cfg->nWheels;
    cfg->PTKind = 0;
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    P.nGearbox = iGetIntOpt(inf, "PowerTrain.nGearbox", 1);
    P.nClutch = iGetIntOpt(inf, "PowerTrain.nClutch", 1);
    auto fail = []() -> void * {
        deleteAll();
        return nullptr;
    };
    if (PowerSupply_New(inf, -1) != 0) return fail();
    PowerSupply_TransferToPTCfgIF_AddBdy(cfg, &powerTrain.PowerSupply.CfgIF);
    if (BatteryCU_New(inf, -1) != 0) return fail();
    // Starts from the sub-step count of the power train record, where genCalc writes the adapted
    // rate back.
    P.DynOSRate.OSRate = PowerTrain.nOS;
    tPTDriveLineCfgIF &dl = powerTrain.DriveLine.CfgIF;
    dl.nWheels = cfg->nWheels;
    // Entries beyond the vehicle's wheels are zeroed so that no inertia of an earlier setup
    // remains.
    for (int i = 0; i < PT_nWheelMax; i++) dl.Wheel_Iyy[i] = i < cfg->nWheels ? cfg->Iyy[i] : 0;
    if (DriveLine_New(inf) != 0) return fail();
    SetupDrivelineLinks(&powerTrain.DriveLine, &PowerTrain.DriveLine, cfg->PTKind);
    DriveLine_TransferToPTCfgIF(cfg, &dl);
    if (readRetarder(inf) < 0) return fail();
    if (GearBox_New(inf, 0) != 0) return fail();
    SetupGearBoxLinks(&powerTrain.GearBox[0], &PowerTrain.GearBox.IF[0],
                      &PowerTrain.DriveLine.DriveOut[0], &PowerTrain.TransmCU.GearboxOut[0], nullptr,
                      cfg->PTKind, 0);
    GearBox_TransferToPTCfgIFAddBdy(cfg, &powerTrain.GearBox[0].CfgIF);
    if (Clutch_New(inf, 0) != 0) return fail();
    SetupClutchLinks(&powerTrain.Clutch[0], cfg->PTKind);
    // The one clutch: the other records stay as the front end cleared them, and so do their
    // power terms (0 - 0 every cycle).
    powerTrain.nClutchRec = 1;
    for (int k = 1; k < PT_nCompMax; k++) PowerDelta.PT.Clutch[k] = 0;
    if (Engine_New(inf, -1) != 0) return fail();
    SetupEngineLinks(&powerTrain.Engine, cfg->PTKind);
    Engine_TransferToPTCfgIF_AddBdy(cfg, &powerTrain.Engine.CfgIF);
    if (Motor_New(inf, -1) != 0) return fail();
    SetupISGLinks(&powerTrain.ISG, &PowerTrain.ISG, cfg->PTKind);
    // The ISG's voltage level is known once Motor_New has read it, and the inverter needs it, so
    // this order is fixed.
    powerTrain.ISGInverter.CfgIF.Level = powerTrain.ISG.CfgIF.Level;
    if (Inverter_New(inf, -1) != 0) return fail();
    SetupInverterLinks(&powerTrain.ISGInverter, &PowerTrain.ISGInverter, &PowerTrain.MotorCU.ISGOut,
                       &PowerTrain.ISG, cfg->PTKind);
    powerTrain.TransmCU.CfgIF.nGearbox = P.nGearbox;
    powerTrain.TransmCU.CfgIF.nClutch = P.nClutch;
    if (TransmCU_New(inf, -1) != 0) return fail();
    TransmCU_TransferToPTCfgIF(cfg, &powerTrain.TransmCU.CfgIF);
    // The power-train control comes last, as it checks and uses the data of the engine, motors and
    // gear boxes.
    if (EngineCU_New(inf, -1) != 0 || MotorCU_New(inf, -1) != 0 || PTControl_New(inf, -1) != 0)
        return fail();
    // Without any electric component the inverter, battery control and supply steps have
    // nothing to do: the sub-steps leave them out.
    P.Electric = powerTrain.ISGInverter.Desc.Calc != nullptr || powerTrain.ISG.Desc.Calc != nullptr ||
                 powerTrain.BatteryCU.S.Desc.Calc != nullptr ||
                 powerTrain.PowerSupply.Desc.Calc != nullptr;
    onceCycleLinks();
    cfg->StartEngineWithSST = powerTrain.Control.CfgIF.StartEngineWithSST;
    cfg->Velocity_max = powerTrain.Control.CfgIF.Velocity_max;
    declQuants();
    if (pt_ErrCount() != err0) return fail();
    return &P;
}

void genDelete(void *)
{
    deleteAll();
}

void genDeclQuants(void *h)
{
    if (h == nullptr) return;
    declQuants();
    EngineCU_DeclQuants(-1);
    Engine_DeclQuants(-1);
    Clutch_DeclQuants(0);
    GearBox_DeclQuants(0);
    DriveLine_DeclQuants();
}

// Refreshes the ISG-to-wheel ratios, runs the power-train control once with the full dt, then
// steps the components n times. The ratios come from the state the previous cycle left behind.
int genCalc(void *, tPowerTrainIF *, double dt)
{
    tPTControlIF &c = PowerTrain.Control;
    const int nW = P.nWheels < PT_nWheelMax ? P.nWheels : PT_nWheelMax;
    if (nW > 0) {
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
        // Path from the ISG to the driveline: a closed friction clutch (1), a converter at 1.8 and
        // a gear ratio of 3 give 5.4, and a driveline ratio of 2 then makes 10.8 at the wheel.
        const double h = clutchFactor(powerTrain.Clutch[0].CfgIF.ClKind, PowerTrain.Clutch[0].i_TrqIn2Out) *
                         clutchFactor(powerTrain.GearBox[0].CfgIF.ClKind, gb.ClutchOut.i_TrqIn2Out) *
                         gb.i_TrqIn2Out;
        for (int w = 0; w < nW; w++) c.ISGIn.i_M2W[w] = h * PowerTrain.DriveLine.DriveOut[0].i_D2W[w];
    }
    PTControl_Calc(dt, -1);

    // Fixed for the whole cycle; the rate is adapted after the loop and takes effect in the next
    // cycle. With dt = 0.001 and n = 4 a sub-step is 0.00025 s, and with n = 0 no component is
    // stepped.
    const int n = P.DynOSRate.OSRate;
    const double h = n > 0 ? dt * (1.0 / n) : 0.0;
    const bool running = pt_SimRunning();
    tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    tPTRetarderIF &ret = PowerTrain.GearBox.Retarder;
    double x[PTGen_nDofMax];
    // The mountings do not change during a run, so the targets of the support torques are looked
    // up once, outside the loop.
    double *suppEngine = Supp2Bdy_Target(powerTrain.Engine.CfgIF.Mounting);
    double *suppGearBox = Supp2Bdy_Target(powerTrain.GearBox[0].CfgIF.Mounting);
    for (int i = 0; i < n; i++) {
        // The sums are built up anew by the components in every sub-step, so they have to start
        // from zero.
        Supp2Bdy_Reset();
        DriveTrq_Reset();
        // The control unit runs before the engine's links are copied, so the engine sees the
        // demands of the same sub-step.
        EngineCU_Calc(h, -1);
        SetInputViaLinks(&powerTrain.Engine.K.Links);
        Engine_Calc(h, -1);
        MotorCU_Calc(h, -1);
        if (P.Electric) {
            pt_InverterInputs(powerTrain.ISGInverter, i);
            Inverter_Calc(h, -1);
        }
        SetInputViaLinksOfSubStep(&powerTrain.ISG.Links, i);
        Motor_Calc(h, -1);
        TransmCU_Calc(h, -1);
        SetInputViaLinks(&powerTrain.Clutch[0].K.Links);
        Clutch_Calc(h, 0);
        // The ISG turns with the clutch's input side. onceCycleLinks relies on this update,
        // because the matching links are not copied again in later sub-steps.
        UpdateRotationalQuantities(&PowerTrain.ISG.rot, &PowerTrain.ISG.rotv,
                                   PowerTrain.Clutch[0].rot_in, PowerTrain.Clutch[0].rotv_in);
        SetInputViaLinksOfSubStep(&powerTrain.GearBox[0].K.Links, i);
        GearBox_Calc(h, 0);
        SetInputViaLinks(&powerTrain.DriveLine.K.Links);
        DriveLine_CalcSubStep(h, i == 0);
        // Must stay between the driveline and the next gear box step: the gear box's links for
        // these two values are copied in the first sub-step alone.
        gb.rot_out = PowerTrain.DriveLine.DriveOut[0].rot_in;
        gb.rotv_out = PowerTrain.DriveLine.DriveOut[0].rotv_in;
        if (P.Retarder.Active) {
            // No torque without a stage and at standstill: a retarder only brakes a turning
            // shaft, it never drives a standing one.
            const int s = ret.Stage;
            // A secondary retarder turns with the output shaft, a primary one with the input
            // shaft.
            const double u = P.Retarder.Secondary ? gb.rotv_out : gb.rotv_in;
            const double w = std::fabs(P.Retarder.Ratio * u);
            double T = 0;
            if (s > 0 && w > 0)
                T = LM2DEval(P.Retarder.Map, w, s) * (u < 0 ? 1.0 : -1.0) * P.Retarder.Ratio;
            if (P.Retarder.Secondary)
                ret.Trq_R2GB_Out = T;
            else
                ret.Trq_R2GB_In = T;
        }
        if (P.Electric) {
            BatteryCU_Calc(h, -1);
            PowerSupply_Calc(h, -1);
        }
        if (P.CalcSupp2Bdy_Trq) Calc_Supp2Bdy_TrqTo(suppEngine, suppGearBox);
        if (running && P.nDof > 0) {
            // Takes a snapshot of the watched states through their pointers, so the detector can
            // look for oscillation between sub-steps.
            for (int k = 0; k < P.nDof; k++) x[k] = *P.DofState[k];
            DynOSRate_DetectOsc(&P.DynOSRate, x);
        }
    }
    if (running) DynOSRate_AdaptOSRate(&P.DynOSRate);
    PowerTrain.nOS = P.DynOSRate.OSRate;
    return 0;
}

// Spreads the wheel speeds through the power train before the simulation starts, beginning at the
// driveline and ending at the transmission control; the first failure stops the sequence.
int genPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    for (int w = 0; w < P.nWheels && w < PT_nWheelMax; w++) f->WheelOut[w].rotv = s->WheelRotv[w];
    if (DriveLine_PreSimSetup(s, P.nWheels) < 0) return -1;
    if (Clutch_PreSimSetup(s) < 0) return -1;
    if (GearBox_PreSimSetup(s, P.nGearbox, 0, s->GearNo, 0) < 0) return -1;
    if (TransmCU_PreSimSetup(s, P.nGearbox) < 0) return -1;
    return 0;
}

// Writes a heading to the design file and lets the components add their parts. A component without
// a check is passed over, and a missing design file is an error.
int genModelCheck(void *, tInfo *arg)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    fprintf(f, "\n### PowerTrain.Kind = Generic\n\n");
    const tPTKindSlot *slots[] = {&powerTrain.Engine.K, &powerTrain.Clutch[0].K,
                                  &powerTrain.GearBox[0].K, &powerTrain.DriveLine.K};
    for (const tPTKindSlot *k : slots) {
        auto mc = Model_OpAs<tKindModelCheck>(k->Desc.ModelCheck);
        if (mc != nullptr && mc(k->Handle, arg) < 0) return -1;
    }
    return 0;
}

} // namespace

int PowerTrain_Register_Generic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(genNew);
    d.Calc = Model_Op(genCalc);
    d.Delete = Model_Op(genDelete);
    d.DeclQuants = genDeclQuants;
    d.ModelCheck = Model_Op(genModelCheck);
    d.PreSimSetup = Model_Op(genPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "Generic", &d);
}
