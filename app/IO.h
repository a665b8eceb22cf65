// I/O configurations and calibration helpers: which hardware connections run ("none", "can",
// "flexray", chosen by name at start-up with "-io"), the I/O hooks the main loop calls at fixed
// points, and the conversion of raw channel values to physical values and back with limits
// from a parameter file. Main thread.
#pragma once

struct tInfo;

// ---- configuration tables ----

// One row: the flag the row selects, its name and description. A table ends with a row whose
// flag and name are NULL. Names compare exactly.
typedef struct tIOConfiguration {
    int *Flag;
    const char *Name;
    const char *Description;
} tIOConfiguration;

extern int IO_None;    // set: no I/O is active (1 at program load)
extern int IO_CAN_IF;  // the CAN interface is active
extern int IO_FlexRay; // the FlexRay interface is active

extern tIOConfiguration IOConfiguration[];  // the user project's table: none, can, flexray
extern tIOConfiguration IOConfigsDefault[]; // the core's own table: none

// The I/O module's record; nothing else in the program reads it.
typedef struct tIO {
    double Reserved[2];
} tIO;
extern tIO IO;

// ---- selection ----

// Makes table current (NULL: IOConfigsDefault) and resets the whole selection.
void IO_SetConfigurations(tIOConfiguration *table);
tIOConfiguration *IO_GetConfigurations(void);
tIOConfiguration *IO_LookupConfig(const char *name); // the row, or NULL
int IO_CountSelected(void); // selected rows other than "none"; 0 while IO_None is set
void IO_SelectNone(void);
// Comma-separated names added to the selection ("default", "none", a row's name): 0, or 1 after
// an unknown name (logged; nothing stays selected).
int IO_Select(const char *list);
// Remembers the default selection and applies it unless a selection was made: 0, or 1.
int IO_SelectDefault(const char *list);
const char *IO_GetDefault(void);
// Names of the rows (only the selected with selectedOnly) joined by blanks into buf, or into a
// static buffer of 256 bytes when buf is NULL; there an empty selection reads "default".
char *IO_ListNames(char *buf, int selectedOnly);

// ---- hooks of the main loop ----

int IO_Init_First(void);
int IO_Init(void);
int IO_Param_Get(void);
int IO_Init_Finalize(void);
void IO_BeginCycle(void);
void IO_In(unsigned cycle);
void IO_Out(unsigned cycle);
void IO_Cleanup(void);

// ---- the CCP master's CAN access ----

struct tCAN_Msg;
// The CCP master's send function: the frame on the interface IO_CcpAttach chose (the slot
// argument is not used); -1 while none is chosen.
int IO_CcpCanSend(int slot, int channel, struct tCAN_Msg *msg);
// Chooses the interface named by "CCP.CANIf" of the ECU parameters and offers its received
// frames to the CCP master; a missing key keeps the choice. 0, or -1 for an unknown alias.
int IO_CcpAttach(tInfo *ecuParam);

// ---- calibration ----

typedef struct tCal {
    float ObsMin, ObsMax; // range of the values seen so far
    float LimMin, LimMax; // limits of the physical value
    float Factor;
    float Offset;
    int Inverse; // 1: the physical value is the reciprocal
} tCal;

// Fills cal from "<LimMin> <LimMax> <Factor> <Offset> <Inverse>" of key: 5 when complete; a
// missing optional key gives no limits and the identity (0).
int iGetCal(tInfo *inf, const char *key, tCal *cal, int optional);
float CalInF(tCal *cal, float raw); // raw input => physical value
float CalIn(tCal *cal, int raw);
float CalOutF(tCal *cal, float value); // physical value => raw output
int CalOut(tCal *cal, float value);
int LimitInt(double x, int lo, int hi);
