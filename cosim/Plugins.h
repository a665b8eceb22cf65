// Plug-ins: generic models (model class 58) that run at the direct-access places of the cycle.
// So far no plug-in is configured: every place runs nothing.
#pragma once

// Data-access places at which plug-ins run.
enum {
    Plugins_PlaceIn = 1,      // input phase
    Plugins_PlaceTraffic = 2, // after traffic
    Plugins_PlaceVC = 3,      // after vehicle control
    Plugins_PlaceOut = 6      // output phase
};

int Plugins_Init(void); // once at start-up; 0
int Plugins_New(void);  // at every test-run start; 0, or -1 (the start then fails)
void Plugins_CalcBefore(int place, double dt); // the plug-ins of place, before its DVA writes
void Plugins_CalcAfter(int place, double dt);  // the same, after them
void Plugins_Cleanup(void);
