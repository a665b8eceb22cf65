// Steering systems of the vehicle: the steering's life cycle in the car model and the kinds
// registered at start-up. So far no kind is built: a configured steering is refused.
#pragma once

struct tInfo;

int Steering_Init(void);                   // once at start-up; 0
int Steering_New(tInfo *vhclInf);          // the steering of the data set; negative on failure
int Steering_New_Disabled(tInfo *vhclInf); // the pre step only (steering absent); 0
int Steering_Delete(void);
int Steering_Calc(double dt);    // pre step, then the kind; negative on failure
int Steering_CalcPre(double dt); // the pre step only; non-zero on failure

int Steering_Register_Dummy(void);
int Steering_Register_GenAngle(void);
int Steering_Register_GenTorque(void);
int Steering_Register_Pfeffer(void);
int Steering_Register_TruckSteer(void);
