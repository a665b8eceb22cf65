// Sensor-model FMUs that exchange whole serialised messages (sensor view, sensor data, sensor
// view configuration) through triples of Integer variables <prefix>.base.lo, <prefix>.base.hi and
// <prefix>.size: the low and high 32 bits of a buffer's address and its length in bytes. On the
// program's side extension code registers, at start-up and before any FMU is fetched, the
// functions that create and release the messages handed to an FMU (inputs and configs) and the
// functions that receive what an FMU hands back (outputs), each under an identifier; the FMU's
// plug-in info file connects its triples to these identifiers by number (OSMP.Inputs,
// OSMP.Outputs, OSMP.Configs and <identifier>.Index). The registry is filled in the main thread
// before the test runs and read, not changed, while they run.
#pragma once

#include <cstdint>

struct tFMU;

// ---- the extension interface ----

// Fills *data and *size with a serialised message that stays valid until release gets it.
typedef void (*tFMUOSMPCreateFunc)(void **data, int *size);
typedef void (*tFMUOSMPReleaseFunc)(void *data);
// Gets the bytes an FMU handed back; they are the FMU's and valid only during the call.
typedef void (*tFMUOSMPReceiveFunc)(const void *data, int size);

// Registers an input (message created for the FMU before each step), an output (message the FMU
// hands back after each step) or a config (created once, when a 1.0.0 FMU enters its
// initialisation) under an identifier unique across the three lists. 0, or -1 after an error of
// class 1 (a NULL function, an identifier taken, a create function registered before with another
// release function); a refused registration leaves the registry as it was.
int FMU_Register_OSMP_Input(tFMUOSMPCreateFunc create, tFMUOSMPReleaseFunc release, const char *name);
int FMU_Register_OSMP_Output(tFMUOSMPReceiveFunc receive, const char *name);
int FMU_Register_OSMP_Config(tFMUOSMPCreateFunc create, tFMUOSMPReleaseFunc release, const char *name);

// ---- the FMU layer's side (cosim/fmi only) ----

// The cells of an entry as the FMU sees them: low and high half of the address, size.
enum { OSMPCell_Lo = 0, OSMPCell_Hi = 1, OSMPCell_Size = 2 };

// An input or config: the message last created and its cells.
struct tFMUOSMPEntry {
    tFMUOSMPCreateFunc create;
    tFMUOSMPReleaseFunc release;
    void *data; // NULL when none is held
    int size;
    char *name; // own copy
    int32_t cell[3];
};

// An output: the cells the FMU's output variables are copied into after each step.
struct tFMUOSMPOutEntry {
    tFMUOSMPReceiveFunc receive;
    int32_t cell[3];
    char *name; // own copy
};

// The connections of a fetched FMU: entries by 1-based index (position i-1), NULL where no
// entry is connected; each count is the highest index connected.
struct tFMUOSMPConn {
    int nInputs;
    tFMUOSMPEntry **inputs;
    int nOutputs;
    tFMUOSMPOutEntry **outputs;
    int nConfigs;
    tFMUOSMPEntry **configs;
    unsigned char version[4]; // major, minor, patch, build
    int maxSize;              // "FMU.OSMP.MaxSize": the most bytes an FMU may announce
};

// Default of FMU.OSMP.MaxSize [bytes].
constexpr int FMU_OSMP_DefaultMaxSize = 64 << 20;

// Empties the registry (layer start); frees it with every entry (layer end).
void FMU_Init_OSMP();
void FMU_Cleanup_OSMP();

// Connects the entry registered as name (looked for among the inputs, the outputs, the configs)
// at the 1-based index of the array of its own list, growing the array with NULL positions; the
// record is made on first use. 0, or -1 after an error.
int FMU_Connect_OSMP(tFMUOSMPConn **conn, const char *name, int index);
void FMU_OSMPConn_Free(tFMUOSMPConn *conn);

// Up to four decimal numbers separated by points, the low byte of each (missing ones 0). 0, or
// -1 when not even the first number can be read.
int FMU_StrToOSMPVersion(const char *text, unsigned char version[4]);
// 1 when a is the later version, -1 when the earlier, 0 when equal (byte by byte from major).
int FMU_CompareVersions(const unsigned char a[4], const unsigned char b[4]);

// The fetch's part for an FMI 2.x FMU whose variables are read: when one of the model
// description's Tool annotations is the OSMP one, checks the message triples and connects them
// from the plug-in info file into fmu->osmp. 0 (also for an FMU that is no OSMP FMU), or -1
// after an error, which fails the fetch.
int fmu_osmp_setup(tFMU *fmu);

// The 64-bit address the two halves make.
inline const void *FMU_OSMPAddress(const int32_t cell[3])
{
    const uint64_t a = (uint64_t)(uint32_t)cell[OSMPCell_Hi] << 32 | (uint32_t)cell[OSMPCell_Lo];
    return reinterpret_cast<const void *>((uintptr_t)a);
}
// Sets the cells of an input or config from its data and size.
inline void FMU_OSMPSetCells(tFMUOSMPEntry *e)
{
    const uint64_t a = (uint64_t)(uintptr_t)e->data;
    e->cell[OSMPCell_Lo] = (int32_t)(uint32_t)(a & 0xffffffffu);
    e->cell[OSMPCell_Hi] = (int32_t)(uint32_t)(a >> 32);
    e->cell[OSMPCell_Size] = e->size;
}
