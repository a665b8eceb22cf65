// Vehicle control: owns the actuator record VehicleControl. No vehicle-control model is in the
// chain yet, so each cycle the record carries the maneuver layer's demands unchanged; the
// light elements are left to whoever writes them.
#include "driver/VehicleControl.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "driver/DrivMan.h"

#include <cstdio>
#include <cstring>

// Passes the maneuver layer's demands on to the vehicle through one global record.
// VehicleControl_DeclQuants publishes the addresses of the record's fields, and
// VehicleControl_Calc refills them from DrivMan in each step. SetKl15 writes to DrivMan rather
// than to the record, so a key change arrives with the next VehicleControl_Calc.
// VehicleControl_Init and VehicleControl_Delete put the whole record back to its defaults.
int VehicleControlDisabled;

// ---- life cycle ----

int VehicleControl_Init(void)
{
    // Assigns in place: the record keeps its address, on which the declared quantities depend.
    VehicleControl = tVehicleControl{};
    return 0;
}

int VehicleControl_DeclQuants(void)
{
    tVehicleControl &vc = VehicleControl;
    tDDefault *df = DDefaultCreate("VC.");
    DDefStates(DDefInt(df, "Key", "", &vc.Key, DDictPlace_VC), 5, 0);
    DDefStates(DDefInt(df, "SST", "", &vc.SST, DDictPlace_VC), 2, 0);
    DDefInt(df, "SelectorCtrl", "", &vc.SelectorCtrl, DDictPlace_VC);
    DDefInt(df, "GearNo", "", &vc.GearNo, DDictPlace_VC);
    char name[32];
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof name, "UserSignal_%d", i);
        DDefStates(DDefInt(df, name, "", &vc.UserSignal[i], DDictPlace_VC), 2, 0);
    }
    DDefDouble4(df, "Brake", "", &vc.Brake, DDictPlace_VC);
    DDefDouble4(df, "BrakePark", "", &vc.BrakePark, DDictPlace_VC);
    DDefDouble4(df, "Clutch", "", &vc.Clutch, DDictPlace_VC);
    DDefDouble4(df, "Gas", "", &vc.Gas, DDictPlace_VC);
    DDefDouble4(df, "Steer.Ang", "rad", &vc.Steering.Ang, DDictPlace_VC);
    DDefDouble4(df, "Steer.AngVel", "rad/s", &vc.Steering.AngVel, DDictPlace_VC);
    DDefDouble4(df, "Steer.AngAcc", "rad/s^2", &vc.Steering.AngAcc, DDictPlace_VC);
    DDefDouble4(df, "Steer.Trq", "Nm", &vc.Steering.Trq, DDictPlace_VC);
    // The vehicle class must be known before this call, as it decides which quantities exist.
    // VehicleControl_Calc copies these fields for every class.
    if (SimCore.VhclClass == VhclClass_MCycle) {
        DDefDouble4(df, "BrakeLever", "", &vc.BrakeLever, DDictPlace_VC);
        DDefDouble4(df, "Rider.RollAng", "rad", &vc.Rider.RollAng, DDictPlace_VC);
        DDefDouble4(df, "Rider.RollVel", "rad/s", &vc.Rider.RollAngVel, DDictPlace_VC);
    }
    // nStates is the number of states declared for the light: three for the indicators, two for
    // the others.
    struct {
        const char *name;
        int *var;
        int nStates;
    } const lights[] = {
        {"LowBeam", &vc.Lights.LowBeam, 2},     {"HighBeam", &vc.Lights.HighBeam, 2},
        {"Daytime", &vc.Lights.Daytime, 2},     {"ParkL", &vc.Lights.ParkL, 2},
        {"ParkR", &vc.Lights.ParkR, 2},         {"IndL", &vc.Lights.IndL, 3},
        {"IndR", &vc.Lights.IndR, 3},           {"FogFrontL", &vc.Lights.FogFrontL, 2},
        {"FogFrontR", &vc.Lights.FogFrontR, 2}, {"FogRear", &vc.Lights.FogRear, 2},
        {"Brake", &vc.Lights.Brake, 2},         {"Reverse", &vc.Lights.Reverse, 2},
    };
    // Must follow the declarations above: the new prefix keeps the light "Brake" apart from the
    // pedal quantity "VC.Brake".
    DDefPrefix(df, "VC.Lights.");
    for (const auto &l : lights)
        DDefStates(DDefInt(df, l.name, "", l.var, DDictPlace_VC), l.nStates, 0);
    DDefaultDelete(df);
    return 0;
}

int VehicleControl_New(tInfo *)
{
    // Resets nothing: a new run starts with what VehicleControl_Init or VehicleControl_Delete left
    // in the record.
    return 0;
}

int VehicleControl_Calc(double)
{
    // Copied field by field, since assigning a whole new record would wipe the lights.
    tVehicleControl &vc = VehicleControl;
    const tDrivMan &dm = DrivMan;
    vc.SST = dm.SST;
    vc.Key = (int)dm.Key;
    // The size is that of the destination, so the array in DrivMan must have the same element type
    // and at least as many elements.
    std::memcpy(vc.UserSignal, dm.UserSignal, sizeof vc.UserSignal);
    vc.GearNo = dm.GearNo;
    vc.SelectorCtrl = dm.SelectorCtrl;
    std::memcpy(vc.DigitalSelectorCtrl, dm.DigitalSelectorCtrl, sizeof vc.DigitalSelectorCtrl);
    vc.Brake = dm.Brake;
    vc.BrakePark = dm.BrakePark;
    vc.BrakeLever = dm.BrakeLever;
    vc.Clutch = dm.Clutch;
    vc.Gas = dm.Gas;
    vc.Steering.Ang = dm.Steer.Ang;
    vc.Steering.AngVel = dm.Steer.AngVel;
    vc.Steering.AngAcc = dm.Steer.AngAcc;
    vc.Steering.Trq = dm.Steer.Trq;
    vc.Rider.RollAng = dm.Rider.RollAng;
    vc.Rider.RollAngVel = dm.Rider.RollVel;
    return 0;
}

int VehicleControl_CalcPost(double)
{
    // Leaves the record alone, so values written to it after VehicleControl_Calc pass this step
    // unchanged.
    return 0;
}

int VehicleControl_Delete(void)
{
    // Clears the lights too, which VehicleControl_Calc never does.
    VehicleControl = tVehicleControl{};
    return 0;
}

// ---- commands from outside ----

void SetKl15(int on)
{
    // With an active operator only a request is placed and Key is not touched here; otherwise the
    // key is set directly. Any non-zero value of on counts as on.
    if (DrivMan.OperatorActive)
        DrivMan.OperationState_trg = on ? 3 : 1; // power on / off
    else
        DrivMan.Key = on ? 3 : 1; // key on / off
}

// ---- model kinds: none is built yet, so none registers ----

int VC_Register_AccelCtrl(void)
{
    return 0;
}
int VC_Register_GenLatCtrl(void)
{
    return 0;
}
int VC_Register_GenLongCtrl(void)
{
    return 0;
}
int VhclOperator_Register_QOROperator(void)
{
    return 0;
}
int SelectorCtrlMapping_Register_Generic(void)
{
    return 0;
}
