// A2L project records: the project of a parsed ECU description (ASAM MCD-2 MC) with its
// modules and, in each module, the measurements, characteristics, conversion methods, record
// layouts and system constants in file order. The calibration layer's readers fill them and
// declare their variables as quantities; its masters, the A2L dictionary and the MDF writer read
// them. They live with the result storage, below the calibration layer, so that the MDF writer
// can turn them into channels. Every record of a module array begins with its name; every text
// and array is owned by the record that holds it (released by the calibration layer's a2l).
#pragma once

#include <cstdint>

struct tA2LDict;
struct tA2lMapping;

// ---- codes ----

// Data types of measurements and characteristics (DataType); 0 when not given.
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

// Conversion types of conversion methods (tA2L_CompuMethod.ConvType).
enum {
    A2LCompu_Undefined = -1, // no known conversion type
    A2LCompu_Identical = 0,
    A2LCompu_TabIntp = 1,
    A2LCompu_TabNoIntp = 2,
    A2LCompu_TabVerb = 3,
    A2LCompu_RatFunc = 4,
    A2LCompu_Form = 5,
    A2LCompu_Linear = 6
};

// Inverse functions of a rational-function conversion (tA2L_CompuMethod.InvFunc), with p1 and
// p2 the two InvCoeffs: the physical value of a raw value x.
enum {
    A2LInv_Hyperbolic = 0, // p2 + p1 / x
    A2LInv_Straight = 1,   // p2 + p1 * x
    A2LInv_Const = 2       // p2
};

// Index modes of record layouts (FncIndexMode).
enum { A2LIndex_ColumnDir = 0, A2LIndex_RowDir = 1 };

// Address types of record layouts (FncAddrType); only Direct gives a data type.
enum { A2LAddr_PByte = 0, A2LAddr_PWord = 1, A2LAddr_PLong = 2, A2LAddr_Direct = 3 };

// ---- records ----

// One system constant of a module (SYSTEM_CONSTANT).
typedef struct tA2L_SysConst {
    char *Name;   // identifier
    double Value; // its value
} tA2L_SysConst;

// The common part of a module (MOD_COMMON).
typedef struct tA2L_ModCommon {
    char *Comment; // comment text
    int ByteOrder; // A2LOrder_*, default A2LOrder_MsbLast
} tA2L_ModCommon;

// The parameters of a module (MOD_PAR).
typedef struct tA2L_ModPar {
    char *Comment;          // comment text
    int nSysConst;          // number of system constants
    tA2L_SysConst *SysConst; // the system constants (owned)
} tA2L_ModPar;

// How often a value is refreshed in the ECU (MAX_REFRESH).
typedef struct tA2L_MaxRefresh {
    int ScalingUnit; // ASAM scaling-unit code of Rate, -1: not given
    int Rate;        // refresh period in units of ScalingUnit, 1 when not given
} tA2L_MaxRefresh;

// One record layout (RECORD_LAYOUT).
typedef struct tA2L_RecordLayout {
    char *Name;       // identifier
    int FncPosition;  // position of the values
    int FncDataType;  // A2LType_* of the values
    int FncIndexMode; // A2LIndex_*
    int FncAddrType;  // A2LAddr_*
} tA2L_RecordLayout;

// One conversion method (COMPU_METHOD).
typedef struct tA2L_CompuMethod {
    char *Name;          // identifier
    char *LongId;        // long identifier (may be NULL)
    int ConvType;        // A2LCompu_*
    char *Format;        // display format, "" when none
    char *Unit;          // physical unit, "" when none; the unit of the declared quantities
    char *Formula;       // A2LCompu_Form: the formula, else NULL
    double Coeffs[6];    // RAT_FUNC: a to f (internal = (a x^2 + b x + c) / (d x^2 + e x + f));
                         // LINEAR: factor and offset (physical = Coeffs[0] raw + Coeffs[1])
    int InvFunc;         // A2LInv_* of a RAT_FUNC
    double InvCoeffs[2]; // p1, p2 of the inverse function
    int Used;            // 1 when a measurement or characteristic refers to it
} tA2L_CompuMethod;

// One measurement (MEASUREMENT).
typedef struct tA2L_Measurement {
    char *Name;                  // identifier
    char *LongId;                // long identifier, a description (may be NULL)
    int DataType;                // A2LType_*; 0: from the mirrored characteristic's layout
    int DDType;                  // quantity type (tDDictType) of the declared quantities
    int CompuMethod;             // index of its conversion in the module's CompuMethod, -1 none
    int Resolution;              //
    double Accuracy;             //
    double LowerLimit;           // physical limits
    double UpperLimit;           //
    int ArraySize;               // number of elements, 1 by default
    int ByteOrder;               // A2LOrder_*, default the module's
    tA2L_MaxRefresh MaxRefresh;  // refresh description
    uint32_t EcuAddress;         // ECU address of the value
    uint32_t BitMask;            // BIT_MASK, 0 when none
    uint8_t AddrExt;             // address extension
    int nDDValue;                // number of declared quantity elements
    void *DDValue;               // their values, nDDValue elements of DDType (owned)
    char *DDName;                // full quantity name without element index (owned)
    int CharIndex;               // characteristic this mirrors (ASAP1B twin), -1 for none
    int nFixedEvent;             // XCP fixed event channels
    int16_t *FixedEvent;         //
    int nAvailEvent;             // XCP available event channels
    int16_t *AvailEvent;         //
    int nDefaultEvent;           // XCP default event channels
    int16_t *DefaultEvent;       //
    int nMap;                    // mappings of this variable to quantities
    struct tA2lMapping **Map;    // (owned, each record owned)
    uint8_t Size;                // element size [bytes] when it differs from the data type's
} tA2L_Measurement;

// One characteristic (CHARACTERISTIC); only the kind VALUE is kept.
typedef struct tA2L_Characteristic {
    char *Name;                 // identifier
    char *LongId;               // long identifier, a description (may be NULL)
    int Type;                   // 0 VALUE
    uint32_t EcuAddress;        // ECU address of the value
    char *Deposit;              // name of its record layout
    int Number;                 //
    int ExtUpperLimit;          // extended limits, truncated
    int ExtLowerLimit;          //
    char *SymbolLink;           // symbol name
    int SymbolOffset;           //
    char *CalibAccess;          //
    char *Encoding;             //
    char *PhysUnit;             //
    uint8_t ReadOnly;           // 1 when READ_ONLY
    double MaxDiff;             //
    int CompuMethod;            // index of its conversion in the module's CompuMethod, -1 none
    double LowerLimit;          // physical limits
    double UpperLimit;          //
    int ByteOrder;              // A2LOrder_*, default the module's
    int *MatrixDim;             // matrix dimensions (owned)
    int nMatrixDim;             //
    tA2L_MaxRefresh MaxRefresh; // refresh description
    uint32_t BitMask;           // BIT_MASK, 0 when none
    uint8_t AddrExt;            // address extension
    int nDDValue;               // number of declared quantity elements
    void *DDValue;              // their values, nDDValue elements of DDType (owned)
    char *DDName;               // full quantity name without element index (owned)
    int DDType;                 // quantity type (tDDictType) of the declared quantities
    uint32_t nMap;              // mappings of this variable to quantities
    struct tA2lMapping **Map;   // (owned, each record owned)
    uint8_t Size;               // element size [bytes] when it differs from the data type's
    int DataType;               // A2LType_* when a parameter file gives it, else 0 (the layout's)
    int Count;                  // elements to declare (1 from a parameter file, 0 from A2L)
} tA2L_Characteristic;

// One module of a project, its arrays in file order.
typedef struct tA2L_Module {
    char *Name;                          // module name
    char *LongId;                        // long identifier
    tA2L_ModCommon ModCommon;            // common part (byte order)
    tA2L_ModPar ModPar;                  // parameters (system constants)
    int nCharacteristic;                 //
    tA2L_Characteristic *Characteristic; // characteristics (owned)
    int nMeasurement;                    //
    tA2L_Measurement *Measurement;       // measurements (owned)
    int nCompuMethod;                    //
    tA2L_CompuMethod *CompuMethod;       // conversion methods (owned)
    int nRecordLayout;                   //
    tA2L_RecordLayout *RecordLayout;     // record layouts (owned)
    struct tA2LDict *Dict;               // sorted look-up tables (owned), NULL until declared
} tA2L_Module;

// A parsed A2L project.
typedef struct tA2L {
    char *Name;          // PROJECT name
    char *LongName;      // PROJECT long identifier
    char *Comment;       // HEADER comment
    char *Version;       // HEADER VERSION
    char *ProjectNo;     // HEADER PROJECT_NO
    int nModule;         // number of modules
    tA2L_Module *Module; // the modules (owned)
} tA2L;
