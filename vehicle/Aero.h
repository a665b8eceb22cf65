// Aerodynamics of the vehicle: kinds registered at start-up. So far none is registered.
#pragma once

int Aero_Register_Dummy(void);
int Aero_Register_Coeff6x1(void);
