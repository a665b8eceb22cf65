// Vehicle operator (least form): while the maneuver layer's operator is active, works the
// ignition key and the start button towards the target operation state, one state at a time,
// as the power train reports its state. Pedals, gear and steering are left to the maneuver
// layer and vehicle control. Simulation thread; nothing allocates.
#pragma once

// At the test-run start: the operator's flag and target state from the start values.
int VhclOperator_New(void);
// One step on DrivMan's key and start button, after the maneuver steps.
void VhclOperator_Calc(double dt);
// The key towards target from current (operation states 0 absent .. 4 drive) when the engine
// starts with the key; -1 when it keeps what it has (states outside 0 .. 4).
int VhclOperator_Key(int current, int target);
