// Power-train front end and power flow: the life cycle the vehicle hooks call, and the
// power-train kinds of model class 11 (so far "Dummy": no drive torque, every output zero).
// The front end does not choose a kind yet: nothing drives the wheels; its post step hands the
// brakes' torques to the wheel carriers and answers their regeneration target with nothing.
#pragma once

struct tInfo;
struct tPowerTrainIF; // the power-train kind's interface (still to be built)

// Signatures of the kind operations of class 11.
typedef void *(*tPowerTrainNewFunc)(tInfo *inf, void *cfg, const char *kindKey);
typedef int (*tPowerTrainCalcFunc)(void *handle, tPowerTrainIF *pif, double dt);

extern int PowerCalcOn; // non-zero while the power-flow computation is on

// Where the power train meets the vehicle's wheels: the vehicle module (which lies above the
// power train) points these at its wheel records at each build; a NULL pointer is skipped. Until
// drivelines exist the post step passes each wheel's friction brake torque on to the wheel
// carrier as it is (the wheel model applies it as friction against the spin) and, with no
// electric drive, delivers and offers no regenerative torque.
struct tPowerTrainWheelLink {
    const double *Trq_Brake;        // read: the brake's total torque of the wheel [Nm]
    const double *Trq_BrakeReg_trg; // read: regenerative torque the brake asks for [Nm]
    double *Trq_B2WC;               // written: brake torque on the wheel carrier [Nm]
    double *Trq_BrakeReg;           // written: regenerative torque delivered [Nm]
    double *Trq_BrakeReg_max;       // written: regenerative torque available [Nm]
};
struct tPowerTrainVehicle {
    int nWheels;                    // the vehicle's wheel count (0..12)
    tPowerTrainWheelLink Wheel[12]; // by tire number
};
extern tPowerTrainVehicle PowerTrain_Vehicle;

// Power-flow terms of one tire [W] ("PwrD.Tire.<term><wheel>", twin "PwrD.Tire.<term>Twin<wheel>").
struct tPowerDeltaTire {
    double LongSlip;   // longitudinal slip
    double LatSlip;    // lateral slip
    double VertDefl;   // vertical deflection
    double CambDefl;   // camber deflection
    double RollResist; // rolling resistance
    double ToeSlip;    // toe (turn) slip
    double Total;      // the sum of the six
};

// The power-flow terms [W] that the chassis models write while PowerCalcOn is set; so far the
// tires' and the aerodynamics' ("PwrD." quantities, declared by the car).
struct tPowerDelta {
    tPowerDeltaTire Tire[12];    // per wheel slot
    tPowerDeltaTire TireTwin[8]; // per twin index (Car_GetTwinTireIndex)
    struct {
        double Drag, Side, Lift, Pitch, Roll, Yaw; // "PwrD.Aero.<term>"
        double Total;                              // "PwrD.Aero.Total": their sum
    } Aero;
};
extern tPowerDelta PowerDelta;

int PowerTrain_Init(void); // also zeroes PowerDelta and the wheel link
int PowerTrain_Register(void);       // the kinds below; the registry's result
int PowerTrain_Register_Dummy(void); // "Dummy": a handle that owns nothing, a Calc that writes nothing
int PowerTrain_New(tInfo *vhclInf);         // negative on failure
int PowerTrain_Reduced_New(tInfo *vhclInf); // for a vehicle without power train; negative
int PowerTrain_DeclQuants(void);
// The kind's step (none yet), then the post step; negative on failure.
int PowerTrain_Calc(double dt);
int PowerTrain_CalcPost(double dt); // the post step alone: the wheel outputs; 0
int PowerTrain_Delete(void);
int PowerTrain_Cleanup(void); // also zeroes PowerDelta and the wheel link
int PowerTrain_ModelCheck_BeforePre(tInfo *inf); // negative on failure
int PowerFlow_Calc(void);
