// Surrounding objects: the objects around the vehicle that the sensors observe. So far no
// sensor observes anything, so nothing is collected.
#pragma once

int Surrounding_New(void);      // at every test-run start, after the assembly; negative on failure
int Surrounding_Allocate(void); // after the static equilibrium; negative on failure
int Surrounding_Cleanup(void);  // at test-run end and shut-down
