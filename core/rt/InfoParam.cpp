// Parameter-file ids: the numbering of global, vehicle and trailer files, the flat binding
// numbers, and the conversions between ids and file names. Pure functions over the three
// constant name tables.
#include "core/rt/InfoParam.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char *const GlobalNames[InfoParam_nGlobalKinds] = {
    "SimParameters", "ECUParameters",     "TestRun",       "Environment",
    "Road",          "RadarSensor",       "Radar_AntGain", "CollisionSensor",
    "GNavSensor",    "TSignSensor",       "ObjectSensor",  "LineSensor",
    "RoadSensor",    "GroundTruthSensor", "CameraSensor",  "ObjByLaneSensor",
    "FSpaceSensor",  "RSI_MatLib",        "LidarRSI",      "LidarRSI_Beams",
    "UsonicRSI",     "USonicRSI_SLobe",   "RadarRSI",      "RadarRSI_AntGain",
    "CameraRSI",     "TestBedParameters",
};

const char *const VhclNames[InfoParam_nVhclKinds] = {
    "Vehicle",
    "VehicleExtraData",
    "Aero",
    "Brake",
    "BrakeSystem",
    "BrakeControl",
    "Steering",
    "SuspF",
    "SuspR",
    "SuspR2",
    "SuspF2",
    "SuspR3",
    "SuspR4",
    "Susp_FrcSystem",
    "Susp_SpringSystem",
    "Susp_SpringF",
    "Susp_SpringR",
    "Susp_SpringR2",
    "Susp_SpringF2",
    "Susp_SpringR3",
    "Susp_SpringR4",
    "Susp_ParasiticStiffnessF",
    "Susp_ParasiticStiffnessR",
    "Susp_ParasiticStiffnessR2",
    "Susp_ParasiticStiffnessF2",
    "Susp_ParasiticStiffnessR3",
    "Susp_ParasiticStiffnessR4",
    "Susp_ParasiticFrictionF",
    "Susp_ParasiticFrictionR",
    "Susp_ParasiticFrictionR2",
    "Susp_ParasiticFrictionF2",
    "Susp_ParasiticFrictionR3",
    "Susp_ParasiticFrictionR4",
    "Susp_TopMountF",
    "Susp_TopMountR",
    "Susp_TopMountR2",
    "Susp_TopMountF2",
    "Susp_TopMountR3",
    "Susp_TopMountR4",
    "Susp_DamperSystem",
    "Susp_DamperF",
    "Susp_DamperR",
    "Susp_DamperR2",
    "Susp_DamperF2",
    "Susp_DamperR3",
    "Susp_DamperR4",
    "Susp_BufferSystem",
    "Susp_BufferF",
    "Susp_BufferR",
    "Susp_BufferR2",
    "Susp_BufferF2",
    "Susp_BufferR3",
    "Susp_BufferR4",
    "Susp_StabiSystem",
    "Susp_StabiF",
    "Susp_StabiR",
    "Susp_StabiR2",
    "Susp_StabiF2",
    "Susp_StabiR3",
    "Susp_StabiR4",
    "SuspControl",
    "SuspExtFrcs",
    "SuspEF_Spring",
    "SuspEF_Damper",
    "SuspEF_Buffer",
    "SuspEF_Stabi",
    "TireFL",
    "TireFR",
    "TireRL",
    "TireRR",
    "TireRL2",
    "TireRR2",
    "TireFL2",
    "TireFR2",
    "TireRL3",
    "TireRR3",
    "TireRL4",
    "TireRR4",
    "PTControl",
    "PTControlOSM",
    "PowerTrain",
    "PowerTrainXWD",
    "PTEngineCU",
    "PTEngine",
    "PTMotorCU",
    "PTMotorISG",
    "PTMotor",
    "PTMotor1",
    "PTMotor2",
    "PTMotor3",
    "PTMotor4",
    "PTMotor5",
    "PTMotor6",
    "PTMotor7",
    "PTMotor8",
    "PTMotor9",
    "PTMotor10",
    "PTMotor11",
    "PTTransmCU",
    "PTClutch",
    "PTClutch1",
    "PTClutch2",
    "PTClutch3",
    "PTClutch4",
    "PTClutch5",
    "PTClutch6",
    "PTClutch7",
    "PTClutch8",
    "PTClutch9",
    "PTClutch10",
    "PTClutch11",
    "PTGearBox",
    "PTGearBox1",
    "PTGearBox2",
    "PTGearBox3",
    "PTGearBox4",
    "PTGearBox5",
    "PTGearBox6",
    "PTGearBox7",
    "PTGearBox8",
    "PTGearBox9",
    "PTGearBox10",
    "PTGearBox11",
    "PTInverter_ISG",
    "PTInverter",
    "PTInverter1",
    "PTInverter2",
    "PTInverter3",
    "PTInverter4",
    "PTInverter5",
    "PTInverter6",
    "PTInverter7",
    "PTInverter8",
    "PTInverter9",
    "PTInverter10",
    "PTInverter11",
    "PTDriveLine",
    "PTDriveLineXWD",
    "PTBatteryLV",
    "PTBatteryHV",
    "PTBatteryCU",
    "PTPowerSupply",
    "PTGenCoupling_Front",
    "PTGenCoupling_Rear",
    "PTGenCoupling_Center",
    "PTGenCoupling_Rear2",
    "PTGenCoupling_Front2",
    "PTGenCoupling_Rear3",
    "PTGenCoupling_Rear4",
    "PTGenCoupling_HangOn",
    "PTGenCoupling_CenterFront",
    "PTGenCoupling_CenterRear",
    "PTUniversalMC",
    "UserDriver",
    "VehicleControl",
    "VhclOperator",
    "SelectorCtrlMapping",
};

const char *const TrailerNames[InfoParam_nTrailerKinds] = {
    "Trailer",
    "Aero",
    "Brake",
    "BrakeSystem",
    "BrakeControl",
    "SuspF",
    "SuspR",
    "SuspM",
    "Susp_FrcSystem",
    "Susp_SpringSystem",
    "Susp_SpringF",
    "Susp_SpringR",
    "Susp_SpringM",
    "Susp_ParasiticStiffnessF",
    "Susp_ParasiticStiffnessR",
    "Susp_ParasiticStiffnessM",
    "Susp_ParasiticFrictionF",
    "Susp_ParasiticFrictionR",
    "Susp_ParasiticFrictionM",
    "Susp_TopMountF",
    "Susp_TopMountR",
    "Susp_TopMountM",
    "Susp_DamperSystem",
    "Susp_DamperF",
    "Susp_DamperR",
    "Susp_DamperM",
    "Susp_BufferSystem",
    "Susp_BufferF",
    "Susp_BufferR",
    "Susp_BufferM",
    "Susp_StabiSystem",
    "Susp_StabiF",
    "Susp_StabiR",
    "Susp_StabiM",
    "SuspControl",
    "SuspExtFrcs",
    "SuspEF_Spring",
    "SuspEF_Damper",
    "SuspEF_Buffer",
    "SuspEF_Stabi",
    "TireFL",
    "TireFR",
    "TireRL",
    "TireRR",
    "TireML",
    "TireMR",
};

constexpr int nVehicles = 100; // vehicles 0..99
constexpr int nTrailers = 300; // trailers 0..299
constexpr int IdsPerInstance = 1000;

// Index of name in table, -1 when absent.
template <int N>
int findName(const char *const (&table)[N], const char *name)
{
    for (int i = 0; i < N; i++)
        if (strcmp(table[i], name) == 0) return i;
    return -1;
}

// Up to three decimal digits at *s; *s advances behind them. -1 when there is none.
int scanTrailerNo(const char **s)
{
    int n = -1;
    for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(**s)); i++, (*s)++)
        n = (n < 0 ? 0 : n * 10) + (**s - '0');
    return n;
}

} // namespace

int InfoParam_GetFileId(int type, int instance, int kind)
{
    if (kind < 0) return -1;
    switch (type) {
    case InfoParam_FileType_Vhcl:
        if (instance < 0 || instance >= nVehicles) return -1;
        if (kind < InfoParam_VhclKind0 || kind >= InfoParam_VhclKind0 + InfoParam_nVhclKinds)
            return -1;
        return IdsPerInstance * instance + (kind - InfoParam_VhclKind0);
    case InfoParam_FileType_Trailer:
        if (instance < 0 || instance >= nTrailers) return -1;
        if (kind < InfoParam_TrailerKind0 ||
            kind >= InfoParam_TrailerKind0 + InfoParam_nTrailerKinds)
            return -1;
        return InfoParam_TrailerIdBase + IdsPerInstance * instance +
               (kind - InfoParam_TrailerKind0);
    case InfoParam_FileType_Global:
        if (instance != 0 || kind >= InfoParam_nGlobalKinds) return -1;
        return InfoParam_GlobalIdBase + kind;
    default:
        return -1;
    }
}

int InfoParam_No2FileId(int n)
{
    if (n < 0) return -1;
    if (n < InfoParam_nGlobalKinds) return InfoParam_GlobalIdBase + n;
    n -= InfoParam_nGlobalKinds;
    if (n < InfoParam_nVhclKinds) return n;
    n -= InfoParam_nVhclKinds;
    int t = n / InfoParam_nTrailerKinds, i = n % InfoParam_nTrailerKinds;
    if (t >= InfoParam_nBoundTrailers) return -1;
    return InfoParam_TrailerIdBase + IdsPerInstance * t + i;
}

int InfoParam_No2FileId_Type(int type, int instance, int index)
{
    if (instance < 0 || index < 0) return -1;
    switch (type) {
    case InfoParam_FileType_Vhcl:
        return instance == 0 && index < InfoParam_nVhclKinds ? index : -1;
    case InfoParam_FileType_Trailer:
        if (instance >= InfoParam_nBoundTrailers || index >= InfoParam_nTrailerKinds) return -1;
        return InfoParam_TrailerIdBase + IdsPerInstance * instance + index;
    case InfoParam_FileType_Global:
        return instance == 0 && index < InfoParam_nGlobalKinds ? InfoParam_GlobalIdBase + index
                                                               : -1;
    default:
        return -1;
    }
}

int InfoParam_Id2No(int id)
{
    if (id < 0) return -1;
    if (id < InfoParam_TrailerIdBase) {
        if (id >= InfoParam_nVhclKinds) return -1; // another vehicle, or no such kind
        return InfoParam_nGlobalKinds + id;
    }
    if (id < InfoParam_GlobalIdBase) {
        int t = (id - InfoParam_TrailerIdBase) / IdsPerInstance;
        int i = (id - InfoParam_TrailerIdBase) % IdsPerInstance;
        if (t >= InfoParam_nBoundTrailers || i >= InfoParam_nTrailerKinds) return -1;
        return InfoParam_nBaseBindings + InfoParam_nTrailerKinds * t + i;
    }
    int g = id - InfoParam_GlobalIdBase;
    return g < InfoParam_nGlobalKinds ? g : -1;
}

int InfoParam_FileId2Type(int id)
{
    if (id < 0) return InfoParam_FileType_None;
    if (id < InfoParam_TrailerIdBase) return InfoParam_FileType_Vhcl;
    if (id < InfoParam_GlobalIdBase) return InfoParam_FileType_Trailer;
    return InfoParam_FileType_Global;
}

int InfoParam_FileId2Instance(int id)
{
    switch (InfoParam_FileId2Type(id)) {
    case InfoParam_FileType_Vhcl:
        return id / IdsPerInstance;
    case InfoParam_FileType_Trailer:
        return (id - InfoParam_TrailerIdBase) / IdsPerInstance;
    default:
        return -1;
    }
}

int InfoParam_FileId2Kind(int id)
{
    switch (InfoParam_FileId2Type(id)) {
    case InfoParam_FileType_Vhcl: {
        int k = id % IdsPerInstance;
        return k < InfoParam_nVhclKinds ? InfoParam_VhclKind0 + k : -1;
    }
    case InfoParam_FileType_Trailer: {
        int k = (id - InfoParam_TrailerIdBase) % IdsPerInstance;
        return k < InfoParam_nTrailerKinds ? InfoParam_TrailerKind0 + k : -1;
    }
    case InfoParam_FileType_Global: {
        int k = id - InfoParam_GlobalIdBase;
        return k < InfoParam_nGlobalKinds ? k : -1;
    }
    default:
        return -1;
    }
}

const char *InfoParam_Kind2Str(int type, int kind)
{
    switch (type) {
    case InfoParam_FileType_Vhcl:
        kind -= InfoParam_VhclKind0;
        return kind >= 0 && kind < InfoParam_nVhclKinds ? VhclNames[kind] : "";
    case InfoParam_FileType_Trailer:
        kind -= InfoParam_TrailerKind0;
        return kind >= 0 && kind < InfoParam_nTrailerKinds ? TrailerNames[kind] : "";
    case InfoParam_FileType_Global:
        return kind >= 0 && kind < InfoParam_nGlobalKinds ? GlobalNames[kind] : "";
    default:
        return "";
    }
}

int InfoParam_FileId2Str(char *buf, int id)
{
    const int size = InfoParam_FileNameSize;
    int type = InfoParam_FileId2Type(id);
    switch (type) {
    case InfoParam_FileType_Vhcl:
        if (id >= IdsPerInstance) break; // only vehicle 0 has file names
        snprintf(buf, size, "%s", InfoParam_Kind2Str(type, InfoParam_VhclKind0 + id));
        return 0;
    case InfoParam_FileType_Trailer: {
        int t = (id - InfoParam_TrailerIdBase) / IdsPerInstance;
        int i = (id - InfoParam_TrailerIdBase) % IdsPerInstance;
        if (t >= nTrailers) break;
        const char *name = InfoParam_Kind2Str(type, InfoParam_TrailerKind0 + i);
        if (i == 0 && t == 0) // the trailer's main file: "Trailer", "Trailer2", ...
            snprintf(buf, size, "%s", name);
        else if (i == 0)
            snprintf(buf, size, "%s%d", name, t + 1);
        else if (t == 0) // a component file: "TrBrake", "Tr2Brake", ...
            snprintf(buf, size, "Tr%s", name);
        else
            snprintf(buf, size, "Tr%d%s", t + 1, name);
        return 0;
    }
    case InfoParam_FileType_Global:
        snprintf(buf, size, "%s", InfoParam_Kind2Str(type, id - InfoParam_GlobalIdBase));
        return 0;
    default:
        break;
    }
    snprintf(buf, size, "invalid");
    return 0;
}

int InfoParam_Str2FileId(const char *name)
{
    if (name == nullptr) return -1;
    int k = findName(GlobalNames, name);
    if (k >= 0) return InfoParam_GlobalIdBase + k;
    k = findName(VhclNames, name);
    if (k >= 0) return k;

    if (strncmp(name, "Trailer", 7) == 0) {
        const char *s = name + 7;
        int n = scanTrailerNo(&s);
        if (n < 0) return InfoParam_TrailerIdBase; // "Trailer" and "Trailer<no digit>..."
        if (n < 1 || n > nTrailers) return -1;
        return InfoParam_TrailerIdBase + IdsPerInstance * (n - 1);
    }
    if (strncmp(name, "Tr", 2) == 0) {
        const char *s = name + 2;
        int n = scanTrailerNo(&s);
        if (n < 0) n = 1;
        k = findName(TrailerNames, s);
        if (n < 1 || n > nTrailers || k < 0) return -1;
        return InfoParam_TrailerIdBase + IdsPerInstance * (n - 1) + k;
    }
    return -1;
}

int InfoParam_DefinesSensorInstances(int id)
{
    switch (InfoParam_FileId2Type(id)) {
    case InfoParam_FileType_Vhcl:
        return id % IdsPerInstance == 0;
    case InfoParam_FileType_Trailer:
        return (id - InfoParam_TrailerIdBase) % IdsPerInstance == 0;
    default:
        return 0;
    }
}
