// A2L project records: the modules of a parsed A2L description (ASAM MCD-2 MC) with their
// measurements, characteristics, conversion methods and record layouts, in file order. The
// calibration layer's A2L reader fills them; its XCP master, the A2L dictionary and the MDF
// writer read them. They live with the result storage, below the calibration layer (co-simulation),
// so that the MDF writer can turn them into channels. Every record of a module array begins
// with its name.
#pragma once

#include <cstdint>

struct tA2LDict;

// ---- codes ----

// Data types of measurements and characteristics (DataType).
enum {
    A2LType_Unknown = 0,
    A2LType_UByte = 1,
    A2LType_SByte = 2,
    A2LType_UWord = 3,
    A2LType_SWord = 4,
    A2LType_ULong = 5,
    A2LType_SLong = 6,
    A2LType_Float32 = 7, // FLOAT32_IEEE
    A2LType_Float64 = 8, // FLOAT64_IEEE
    A2LType_Bit = 9
};

// Byte orders (ByteOrder).
enum {
    A2LOrder_MsbLast = 0, // little-endian (Intel)
    A2LOrder_MsbFirst = 1 // big-endian (Motorola)
};

// Kinds of conversion methods (tA2L_CompuMethod.Kind).
enum {
    A2LCompu_Identical = 0,
    A2LCompu_TabIntp = 1,
    A2LCompu_TabNoIntp = 2,
    A2LCompu_TabVerb = 3,
    A2LCompu_RatFunc = 4,
    A2LCompu_Form = 5,
    A2LCompu_Linear = 6
};

// Reduced forms of a rational-function conversion (tA2L_CompuMethod.RatForm).
enum {
    A2LRat_Reciprocal = 0, // phys = K1 / raw + K2
    A2LRat_Linear = 1,     // phys = K1 * raw + K2
    A2LRat_Constant = 2    // phys = K2
};

// ---- records ----

// How often a measurement is refreshed in the ECU (MAX_REFRESH).
typedef struct tA2L_Refresh {
    int ScalingUnit; // ASAM scaling-unit code of Rate, < 0: no refresh given
    int Rate;        // refresh period in units of ScalingUnit
} tA2L_Refresh;

// One measurement (MEASUREMENT).
typedef struct tA2L_Measurement {
    char *Name;           // identifier (may be NULL)
    char *LongId;         // long identifier, a description (may be NULL)
    uint32_t Address;     // ECU address of the value (ECU_ADDRESS)
    uint8_t AddrExt;      // address extension (ECU_ADDRESS_EXTENSION)
    uint32_t BitMask;     // BIT_MASK; 0 or all ones: the whole value
    int ByteOrder;        // A2LOrder_*
    int DataType;         // A2LType_*
    int Size;             // size override [bytes]; 0: the data type's size
    int iCompuMethod;     // index of its conversion in the module's CompuMethod, -1: none
    double LowerLimit;    // physical limits
    double UpperLimit;    //
    tA2L_Refresh Refresh; // refresh description
    void *Value;          // value buffer, NULL when not declared as a quantity
    int ValueType;        // quantity type code (tDDictType) of Value
    void **Map;           // mapping pointers, written by the XCP master (owned array)
    int nMap;             // entries in Map
} tA2L_Measurement;

// One characteristic (CHARACTERISTIC): the fields the masters use, as for measurements.
typedef struct tA2L_Characteristic {
    char *Name;        // identifier (may be NULL)
    char *LongId;      // long identifier, a description (may be NULL)
    uint32_t Address;  // ECU address of the value
    uint8_t AddrExt;   // address extension
    uint32_t BitMask;  // BIT_MASK; 0 or all ones: the whole value
    int ByteOrder;     // A2LOrder_*
    int DataType;      // A2LType_* (from its record layout)
    int Size;          // size override [bytes]; 0: the data type's size
    int iCompuMethod;  // index of its conversion in the module's CompuMethod, -1: none
    double LowerLimit; // physical limits
    double UpperLimit; //
    void *Value;       // value buffer, NULL when not declared as a quantity
    int ValueType;     // quantity type code (tDDictType) of Value
    void **Map;        // mapping pointers, written by the XCP master (owned array)
    int nMap;          // entries in Map
} tA2L_Characteristic;

// One conversion method (COMPU_METHOD).
typedef struct tA2L_CompuMethod {
    char *Name;       // identifier (may be NULL)
    int Kind;         // A2LCompu_*
    char *Unit;       // physical unit (may be NULL)
    char *Formula;    // A2LCompu_Form: the formula text
    double A, B;      // A2LCompu_Linear: phys = A * raw + B
    double Coeffs[6]; // A2LCompu_RatFunc: coefficients a to f as given (COEFFS)
    int RatForm;      // A2LCompu_RatFunc reduced by the reader: A2LRat_*
    double K1, K2;    // coefficients of the reduced form
} tA2L_CompuMethod;

// One record layout (RECORD_LAYOUT).
typedef struct tA2L_RecordLayout {
    char *Name; // identifier (may be NULL)
} tA2L_RecordLayout;

// One module of a project, its arrays in file order.
typedef struct tA2L_Module {
    char *Name;                          // module name
    tA2L_Measurement *Measurement;       // measurements (owned)
    int nMeasurement;                    //
    tA2L_Characteristic *Characteristic; // characteristics (owned)
    int nCharacteristic;                 //
    tA2L_CompuMethod *CompuMethod;       // conversion methods (owned)
    int nCompuMethod;                    //
    tA2L_RecordLayout *RecordLayout;     // record layouts (owned)
    int nRecordLayout;                   //
    struct tA2LDict *Dict;               // sorted look-up tables (owned), NULL before built
} tA2L_Module;

// A parsed A2L project.
typedef struct tA2L {
    int nModule;         // number of modules
    tA2L_Module *Module; // the modules (owned)
} tA2L;
