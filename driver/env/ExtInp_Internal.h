// What the external-input module's files and its tests share: the loaded-file record and the
// load from a text held in memory (the file reader's whole parse, without the file look-up).
// Start thread.
#pragma once

#include "driver/env/ExtInp.h"

#include <cstddef>
#include <vector>

struct tInfo;

// One channel of the loaded file.
struct tExtInpFileCh {
    char Loaded;                 // 1 when the channel is read (and thus replayed)
    char Name[64];               // column name in the file
    int FilterKind;              // 0 none, 1 moving average
    int FilterLen;               // samples of the moving average, at least 1
    double Offset;               // subtracted from each raw value
    double Factor;               // applied after the offset
    double LimitLow;             // lower clamp; for the reference channel the start of the window
    double LimitHigh;            // upper clamp; for the reference channel the end of the window
    std::vector<double> Samples; // nSample values and the guard behind them
    tExtInpSlot *Slot;           // its slot of ExtInp_IF; NULL for Time
    int Column;                  // column of the file that feeds it; -1 none
};

// The loaded file.
struct tExtInpFile {
    double StartVelocity;   // start speed for the maneuver layer [m/s]
    double StartStWhlAngle; // first sample of StWhlAngle [rad]
    double StartBrakePark;  // first sample of BrakePark
    double GasMax;          // upper limit of a starting step's speed controller, 0..1
    int StartGearNo;
    int nSample; // samples per channel (the first guard sample included)
    tExtInpFileCh Ch[ExtInpCh_n];
    int nReplay;                         // channels replayed each cycle
    int ReplayCh[ExtInpCh_LastReplayed]; // their numbers, ascending, 1 .. 59
    double RefStart;                     // simulation time at which the time replay starts [s]
    int ReplayActive;                    // 1 while the slots are marked active
};

// The record of the running test run (empty when nothing is loaded).
const tExtInpFile &extInp_File(void);
// As ExtInp_File_New with the file's text given (fname only names it in messages).
int extInp_File_NewFromText(tInfo *inf, const char *text, size_t len, const char *fname);
// Moving average of n samples over windows of len samples (see the load), in place.
void extInp_MovingAverage(double *samples, int n, int len);
