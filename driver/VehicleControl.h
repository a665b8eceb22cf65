// Vehicle control: the actuator record handed to the vehicle each cycle, filled from the
// maneuver layer's output and changed by a chain of vehicle-control models. So far the chain is
// empty: the record carries the maneuver layer's demands unchanged.
#pragma once

struct tInfo;

struct tVehicleControl {
    int SST;                    // starter switch (0, 1)
    int Key;                    // ignition key position (0 .. 4)
    int UserSignal[5];          // free user signals
    int GearNo;                 // gear of a manual gearbox; negative is reverse
    int SelectorCtrl;           // selector lever: -9 P, -1 R, 0 N, 1 D, 2 M, 3 S
    int DigitalSelectorCtrl[3]; // digital selector-control lines
    double Brake;               // brake pedal 0..1 ("VC.Brake")
    double BrakePark;           // park brake 0..1 ("VC.BrakePark")
    double BrakeLever;          // brake lever (motorcycles)
    double Clutch;              // clutch pedal 0..1 ("VC.Clutch")
    double Gas;                 // gas pedal 0..1 ("VC.Gas")
    struct {
        double Ang;    // steering-wheel angle [rad] ("VC.Steer.Ang")
        double AngVel; // [rad/s]
        double AngAcc; // [rad/s^2]
        double Trq;    // steering-wheel torque [Nm]
    } Steering;
    struct {
        double RollAng;    // rider roll angle [rad] (motorcycles)
        double RollAngVel; // [rad/s]
    } Rider;
    struct {
        int LowBeam, HighBeam, Daytime, ParkL, ParkR, IndL, IndR, FogFrontL, FogFrontR, FogRear,
            Brake, Reverse; // light elements ("VC.Lights.")
    } Lights;
};

extern tVehicleControl VehicleControl;
extern int VehicleControlDisabled; // non-zero: VehicleControl_New leaves the chain empty

// ---- life cycle ----

int VehicleControl_Init(void);             // once at start-up; 0
int VehicleControl_DeclQuants(void);       // the "VC." quantities
int VehicleControl_New(tInfo *testRunInf); // at every test-run start; 0 or -1
int VehicleControl_Calc(double dt);        // copies the maneuver layer's demands; 0 or -1
int VehicleControl_CalcPost(double dt);    // after the user hook, before the vehicle; 0
int VehicleControl_Delete(void);

// ---- commands from outside ----

// Terminal 15 (ignition) from outside: 1 on, 0 off.
void SetKl15(int on);

// ---- model kinds of the chain and of the operator ----

int VC_Register_AccelCtrl(void);
int VC_Register_GenLatCtrl(void);
int VC_Register_GenLongCtrl(void);
int VhclOperator_Register_QOROperator(void);
int SelectorCtrlMapping_Register_Generic(void);
