// The FMU proxy of an axle's kinematics and compliance (class SuspKnC): what an FMU instance
// exchanges in one step, and the contract of the auxiliary class-SuspKnC model that runs beside
// the FMU, before each step and on request after it. Plain records only.
#pragma once

#include "core/num/Bdy.h"
#include "vehicle/records/SuspKnCRecords.h"

// The exchange record of one FMU instance (its context, and the record of every step): the
// configuration with its six bodies copied at New, both sides' interface records copied in
// before the step and back after it, and the sides' tire contact points [m, Fr0].
struct tSuspKnC_FMUIF {
    tSuspKnC_CfgIF Cfg; // its body references point at the copies below (NULL stays NULL)
    tBdy WheelBdy, TwinWheelBdy, WCBdy, WheelBdyOpp, TwinWheelBdyOpp, WCBdyOpp;
    tSuspKnC_IF Main;        // the side the instance computes for
    tSuspKnC_IF Opp;         // the other side of the axle
    double MainTire_P_0[3];  // contact point of Main's tire, Fr0 [m]
    double OppTire_P_0[3];   // the same of Opp's
};

// The auxiliary model: any class-SuspKnC kind registered under a name that begins with an
// underscore, named by the FMU's "FMU.AuxiliaryModel". Its instance record begins with an int
// that the proxy sets before each call: the phase.
enum { SuspKnC_AuxBeforeStep = 42, SuspKnC_AuxAfterStep = 43 };
// What its Calc answers in the phase before the step: negative an error; SuspKnC_AuxStepSim
// lets the FMU step only in the simulation proper (SCState_Simulate); SuspKnC_AuxStepAndAfter
// lets it step in every state and calls the model again after the step; any other positive
// value lets it step in every state.
enum { SuspKnC_AuxStepSim = 0, SuspKnC_AuxStepAndAfter = 2 };
