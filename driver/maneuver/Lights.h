// Light logic: a light object turns the driver's control elements (main light switch, high
// beam, indicator lever, fog switches, hazard switch, ignition) into the states of the lamps,
// blinks the indicators, runs up to four custom lights with a rhythm of their own, and packs the
// lamps into a bitmask. The ego vehicle's vehicle control owns one, every traffic object one.
// Simulation thread; evaluation allocates nothing; every function accepts a NULL object.
#pragma once

struct tInfo;

enum { Lights_nCustomMax = 4 };

struct tLightsCustom {
    int Ctrl;        // switched on (0, 1)
    int Running;     // the rhythm runs (0, 1)
    int Idx;         // index of the current time stamp
    int Out;         // lamp lit (0, 1)
    int nStamps;     // number of time stamps
    double Stamp;    // current time stamp [s]
    double tStart;   // start of the rhythm [s]
    double *Stamps;  // time stamps of the rhythm [s] (owned)
};

struct tLights {
    // control elements
    int MainLight; // 0 off, 1 parking light, 2 and 3 low beam
    int HighBeamSw; // high-beam switch
    int Indicator; // 1 left, -1 right, 0 off
    int FogFrontSw, FogRearSw, Hazard, Ignition;
    int nCustom;   // custom lights (0 .. 4)
    // light elements; IndL, IndR: 0 not blinking, 1 blinking dark, 2 blinking lit
    int LowBeam, HighBeam, Daytime, ParkL, ParkR, IndL, IndR, FogFrontL, FogFrontR, FogRear, Brake,
        Reverse;
    tLightsCustom *Custom; // nCustom entries (owned)
    int BlinkState;        // 0 idle, 1 left, 2 right, 3 hazard
    double BlinkStart;     // start of the current blink phase [s]
    unsigned bm;           // the bitmask
};

// ---- life cycle ----

// A zeroed object; NULL after "%s: failed to allocate memory for lighting variables".
tLights *Lights_Create(const char *name);
void Lights_Delete(tLights *l);
// Custom lights from "<prefix>Lights.Custom.<n>" (time stamps in s) while the keys exist.
void Lights_Create_Custom(tLights *l, tInfo *inf, const char *prefix);
void Lights_Create_Custom_CopyFromObj(const tLights *src, tLights *dst);

// ---- quantities under "<prefix>Lights."; dummy: on one shared placeholder ----

void Lights_DeclQuants_CtrlElem(tLights *l, const char *prefix, int dummy, int place);
void Lights_DeclQuants_CtrlElem_Custom(tLights *l, const char *prefix, int dummy, int place);
void Lights_DeclQuants_LightElem(tLights *l, const char *prefix, int dummy, int place);
void Lights_DeclQuants_LightElem_BrakeReverse(tLights *l, const char *prefix, int dummy,
                                              int place);
void Lights_DeclQuants_Bitmask(tLights *l, const char *prefix, int dummy, int place);

// ---- control elements (values limited to their range) ----

void Lights_Set_CtrlElem_MainLight(tLights *l, int v); // 0 .. 3
void Lights_Set_CtrlElem_HighBeam(tLights *l, int v);
void Lights_Set_CtrlElem_Indicator(tLights *l, int v); // -1 .. 1
void Lights_Set_CtrlElem_FogFront(tLights *l, int v);
void Lights_Set_CtrlElem_FogRear(tLights *l, int v);
void Lights_Set_CtrlElem_Hazard(tLights *l, int v);
void Lights_Set_CtrlElem_Ignition(tLights *l, int v);
void Lights_Set_CtrlElem_Custom(tLights *l, int index, int v);
int Lights_Get_CtrlElem_MainLight(const tLights *l);
int Lights_Get_CtrlElem_HighBeam(const tLights *l);
int Lights_Get_CtrlElem_Indicator(const tLights *l);
int Lights_Get_CtrlElem_FogFront(const tLights *l);
int Lights_Get_CtrlElem_FogRear(const tLights *l);
int Lights_Get_CtrlElem_Hazard(const tLights *l);
int Lights_Get_CtrlElem_Ignition(const tLights *l);
int Lights_Get_CtrlElem_Custom(const tLights *l, int index); // -1 for a bad index
int Lights_Get_nCustom(const tLights *l);

// ---- light elements (0 .. 1; indicators 0 .. 2) ----

void Lights_Set_LightElem_LowBeam(tLights *l, int v);
void Lights_Set_LightElem_HighBeam(tLights *l, int v);
void Lights_Set_LightElem_Daytime(tLights *l, int v);
void Lights_Set_LightElem_ParkL(tLights *l, int v);
void Lights_Set_LightElem_ParkR(tLights *l, int v);
void Lights_Set_LightElem_IndL(tLights *l, int v);
void Lights_Set_LightElem_IndR(tLights *l, int v);
void Lights_Set_LightElem_FogFrontL(tLights *l, int v);
void Lights_Set_LightElem_FogFrontR(tLights *l, int v);
void Lights_Set_LightElem_FogRear(tLights *l, int v);
void Lights_Set_LightElem_Brake(tLights *l, int v);
void Lights_Set_LightElem_Reverse(tLights *l, int v);
int Lights_Get_LightElem_LowBeam(const tLights *l);
int Lights_Get_LightElem_HighBeam(const tLights *l);
int Lights_Get_LightElem_Daytime(const tLights *l);
int Lights_Get_LightElem_ParkL(const tLights *l);
int Lights_Get_LightElem_ParkR(const tLights *l);
int Lights_Get_LightElem_IndL(const tLights *l);
int Lights_Get_LightElem_IndR(const tLights *l);
int Lights_Get_LightElem_FogFrontL(const tLights *l);
int Lights_Get_LightElem_FogFrontR(const tLights *l);
int Lights_Get_LightElem_FogRear(const tLights *l);
int Lights_Get_LightElem_Brake(const tLights *l);
int Lights_Get_LightElem_Reverse(const tLights *l);
unsigned Lights_Get_Bitmask(const tLights *l);

// ---- evaluation ----

int Lights_Eval(tLights *l);              // control elements => light elements, at SimCore.Time
int Lights_Eval_Lights2Bitmask(tLights *l); // light elements and custom outputs => bm
// Copies the control elements (and the brake light element), respectively the custom controls.
void Lights_CopyCtrlElem(const tLights *src, tLights *dst);
void Lights_CopyCtrlElemCustom(const tLights *src, tLights *dst);
