// A2L projects of the calibration masters: the measurements, characteristics and conversions
// of each ECU module, and the look-up of the objects in an address range that the result
// storage uses to measure ECU memory.
#pragma once

#include <cstdint>

// Data types of A2L objects.
enum tA2L_DataType {
    A2L_DT_Unknown = 0,
    A2L_DT_UBYTE = 1,
    A2L_DT_SBYTE = 2,
    A2L_DT_UWORD = 3,
    A2L_DT_SWORD = 4,
    A2L_DT_ULONG = 5,
    A2L_DT_SLONG = 6,
    A2L_DT_FLOAT32_IEEE = 7,
    A2L_DT_FLOAT64_IEEE = 8,
    A2L_DT_BIT = 9
};

// A measurement or characteristic.
struct tA2L_Object {
    const char *Name;
    const char *LongIdentifier;
    uint32_t Address;
    int AddressExtension;
    int ByteOrder; // 0 little-endian (Intel), 1 big-endian (Motorola)
    int DataType;  // tA2L_DataType
    int Size;      // size override in bytes, 0 none
    uint32_t BitMask;
    double LowerLimit, UpperLimit;
    int Conversion; // index in the module's conversion list, -1 none
};
typedef tA2L_Object tA2L_Measurement;
typedef tA2L_Object tA2L_Characteristic;

enum tA2L_CompuKind {
    A2L_CM_IDENTICAL,
    A2L_CM_TAB_INTP,
    A2L_CM_TAB_NOINTP,
    A2L_CM_TAB_VERB,
    A2L_CM_RAT_FUNC,
    A2L_CM_FORM,
    A2L_CM_LINEAR
};

// A conversion.
struct tA2L_CompuMethod {
    int Kind; // tA2L_CompuKind
    const char *Name;
    const char *Unit;
    const char *Formula; // FORM
    double a, b;         // LINEAR: a x + b
    int RatFuncForm;     // RAT_FUNC reduced to: 0 none, 1 k1 x, 2 k1 x + k2
    double k1, k2;
};

// Address-sorted dictionary of a module.
struct tA2LDict {
    tA2L_Measurement *Measurements; // sorted by address
    int nMeasurements;
    tA2L_Characteristic *Characteristics; // sorted by address
    int nCharacteristics;
};

struct tA2L_Module {
    const char *Name;
    tA2LDict Dict;
    tA2L_CompuMethod *CompuMethods;
    int nCompuMethods;
};

// A2L project: its modules.
struct tA2L {
    tA2L_Module *Modules;
    int nModules;
};

// The first measurement (characteristic) whose address is at least minAddress, with *n the
// number of entries from there whose address is below maxAddress (unsigned comparison); NULL
// (and *n 0) when there is none.
tA2L_Measurement *a2ldict_GetMeasurements(tA2LDict *dict, uint32_t minAddress, uint32_t maxAddress,
                                          int *n);
tA2L_Characteristic *a2ldict_GetCharacteristics(tA2LDict *dict, uint32_t minAddress,
                                                uint32_t maxAddress, int *n);
