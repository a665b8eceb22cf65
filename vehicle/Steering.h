// Steering systems of the vehicle: kinds registered at start-up. So far none is registered.
#pragma once

int Steering_Register_Dummy(void);
int Steering_Register_GenAngle(void);
int Steering_Register_GenTorque(void);
int Steering_Register_Pfeffer(void);
int Steering_Register_TruckSteer(void);
