// The car's signal transfer with the vehicle record: power-train and trailer signals into the
// car state before the body dynamics, and the public records `Car` and `Vehicle` from the car
// state at the end of each car cycle. Simulation thread; nothing here allocates or logs.
#pragma once

// Brake and drive-line torques on the carriers and the power-train support torques; car
// phases after PrepWhlRoad only.
void car_PowerTrain2car(void);
// The first trailer's force and torque at the hitch into `Car` and the car state; car phases
// after PrepWhlRoad and only with a trailer.
void car_Trailer2car(void);
// Frames (car phase Sim), `Car` from the car state, then `Vehicle` and its wheels.
void Car_UpdateOutputs(void);
