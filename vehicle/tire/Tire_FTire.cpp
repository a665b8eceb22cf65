// Tire kind "FTire": the loader layer (ctidl: find the installation, load the FTire library,
// resolve its entry points) and the adapter: creation of an FTire tire per wheel, the cycle that
// hands FTire the wheel's motion and takes its forces and TYDEX signals, the road callback
// FTire calls (from the tire job threads too; one road block per tire), the quantities and the
// release of FTire with the last tire. New and Delete: test-run start and end thread.
#include "vehicle/tire/Tire_FTire.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/tire/Tire_Ext.h"
#include "vehicle/tire/Tire_StandStill.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

// Runs the FTire library behind the simulator's tire interface. The first New finds and loads the
// library and fills the entry table; from then on a tire is addressed by its index, in library
// calls as well as in the table of road blocks. In a cycle, Calc puts the calc mode and a start
// height into the tire's road block and hands over the wheel motion; the road callback reads the
// block during that call and leaves the on-road flag there for Calc. Library handle, entry table,
// installation folder, tire count and additional output names are shared by the tires. New and
// Delete must therefore stay paired: the Delete that brings the count to zero closes and unloads
// the library.
const char *const KindName = "FTire";
const char *const InstallPrefix = "_CosinInstallFolder_";
// nBlocks is twice nFlat: indices 0 to 131 belong to main tires and 132 to 263 to their twins.
// AddOutLen includes the terminating zero, so an output name has at most 127 characters.
enum { nBlocks = 264, nFlat = 132, nAddOut = 10, AddOutLen = 128 };

typedef void (*tMsgFunc)(int level, const char *text);
typedef void (*tRoadFunc)(int i, double t, double x, double y, double *height, double *o1,
                          double *o2, double *o3, double *friction, int *err);

// The FTire entry points the adapter calls.
struct tCti {
    void (*ctiGetInstallationInfo)(int, char *, int);
    void (*ctiInit)(void *);
    void (*ctiSetMultiThreadedCallFlag)();
    void (*ctiLoadTireData)(int, int *, const char *);
    void (*ctiSetURM)(int, int *, tRoadFunc, const char *);
    void (*ctiVerbose)(int, int);
    void (*ctiAnimate)(int, int);
    void (*ctiWriteAdditionalOutput)(int, int);
    void (*ctiSetRunTimeMode)(int);
    void (*ctiGetTireKeyData)(int, double *, int *);
    void (*ctiGetTireDimensionData)(int, int, double *);
    void (*ctiGetRimProperties)(int, double *, double *, int *);
    void (*ctiSetInitialTemperature)(int, double);
    void (*ctiSetRoadTemperature)(int, double);
    void (*ctiSetAmbientTemperature)(int, double);
    void (*ctiSetInflationPressure)(int, double);
    void (*ctiFindOutputSignalNumber)(int, int *, const char *);
    void (*ctiComputeForces)(int, double, const double *, const double *, const double *,
                             const double *, int, double *, double *, int *);
    void (*ctiGetTydexSignals)(int, int, double *);
    void (*ctiGetOutputSignalNumber)(int, double *, int);
    void (*ctiCloseTire)(int);
    void (*ctiClose)();
};
#define CTI(n) {#n, offsetof(tCti, n)}
// Pairs each entry name with the byte offset of its pointer in tCti, so that one loop can resolve
// them. A pointer added to tCti needs a line here too, or it stays null without any message.
const struct {
    const char *name;
    size_t offset;
} CtiEntries[] = {CTI(ctiGetInstallationInfo), CTI(ctiInit), CTI(ctiSetMultiThreadedCallFlag),
                  CTI(ctiLoadTireData), CTI(ctiSetURM), CTI(ctiVerbose), CTI(ctiAnimate),
                  CTI(ctiWriteAdditionalOutput), CTI(ctiSetRunTimeMode), CTI(ctiGetTireKeyData),
                  CTI(ctiGetTireDimensionData), CTI(ctiGetRimProperties),
                  CTI(ctiSetInitialTemperature), CTI(ctiSetRoadTemperature),
                  CTI(ctiSetAmbientTemperature), CTI(ctiSetInflationPressure),
                  CTI(ctiFindOutputSignalNumber), CTI(ctiComputeForces), CTI(ctiGetTydexSignals),
                  CTI(ctiGetOutputSignalNumber), CTI(ctiCloseTire), CTI(ctiClose)};
#undef CTI

// ---- loader layer ----

void *KitLib = nullptr;
// The pointers are valid only while KitLib is set; failed loading and ctidlClose reset both
// together.
tCti Cti{};

// The installation folder: $COSIN_INSTALL_FOLDER when it names a directory. err 1: none.
void ctidlGetCosinInstallFolder(char *buf, int size, int *err)
{
    const char *v = getenv("COSIN_INSTALL_FOLDER");
    struct stat st;
    // The length test leaves room for the terminating zero: with the 256-byte buffer of initFTire,
    // a path of 255 characters passes and one of 256 counts as not found.
    if (v == nullptr || QOR_U8_stat(v, &st) != 0 || !S_ISDIR(st.st_mode) || (int)strlen(v) >= size) {
        *err = 1;
        return;
    }
    snprintf(buf, size, "%s", v);
    *err = 0;
}

// Loads lib/libcosin_ftire.so of the folder at byte 16 of the loader record. err 1: the library
// cannot be opened; 2: an entry point is missing (the library is unloaded again).
void ctidlInit(const unsigned char *loader, int *err)
{
    const char *folder = reinterpret_cast<const char *>(loader + 16);
    const std::string path = PathJoin(3, folder, "lib", "libcosin_ftire.so");
    KitLib = VK_LoadLibrary(path.c_str());
    if (KitLib == nullptr) {
        *err = 1;
        return;
    }
    // Resolving is all or nothing: at the first missing name the library is unloaded and the table
    // cleared, so a half-filled table is never left behind for a later call.
    for (const auto &e : CtiEntries) {
        void *p = VK_GetSymbol(KitLib, e.name);
        if (p == nullptr) {
            LogErrF(EC_Init, "FTire: can't get %s from '%s'", e.name, path.c_str());
            VK_UnloadLibrary(KitLib);
            KitLib = nullptr;
            Cti = tCti{};
            *err = 2;
            return;
        }
        // Copies the bytes of the pointer, because the members have different function types and
        // the table knows only their offsets.
        memcpy(reinterpret_cast<char *>(&Cti) + e.offset, &p, sizeof p);
    }
    *err = 0;
}

// May be called with no library loaded. The Delete of the last tire calls ctiClose first, since
// that function lives in the library unloaded here.
void ctidlClose()
{
    if (KitLib != nullptr) VK_UnloadLibrary(KitLib);
    KitLib = nullptr;
    Cti = tCti{};
}

// ---- adapter state ----

int nFTires = 0;
int _FTireDebug = 0, _useDummyRoad = 0;
char cosin_install_folder_U8[1024];
// Indexed by tTire_FTire::Index. The road callback receives nothing but that index, so this table
// is its only way to the tire's road handles. New allocates a block, Delete frees it and sets the
// slot back to null.
tRoad_WrapParams *Road_WrapParams[nBlocks];
char addOutputName[nAddOut][AddOutLen];
int signalNumber[nAddOut];
int nAddOutNames = 0;

// Allocated with calloc and released with free, so no constructor or destructor runs: members have
// to stay plain data for which all zero bytes are a valid start.
struct tTire_FTire {
    tTireHead Head;
    int Index;
    int Verbose, Animation, AdditionalOutput, nAdd;
    char *PropFile;
    // RoadTemp is kept in kelvin, although the parameter and the library use degrees Celsius. A
    // PressureSetFromExt of -99999 means that no pressure is handed to the library.
    double RoadTemp, PressureSetFromExt;
    double RimRadius, UnloadedRadius;
    // c1 and c2 are the linear and quadratic coefficients of the radial spring law that Calc uses
    // in the first two preparation modes.
    double c1, c2, FreeMass;
    double P[3], tire_defelction, C_v_y, P_v_longslip, P_v_latslip, C_v_x, belt_rmax_inflation,
        rim_rotv_2WC, friction, Frc_C[3], Trq_C[3], rollingloss, belt2rim_intrusion, dynradius,
        Frc_ISO[3], Trq_ISO[3];
    int Mode[5]; // FTire mode values of the calc modes 2 .. 6
    double Add[nAddOut];
    // The size must match the count of 100 passed to ctiGetTydexSignals; the highest element Calc
    // reads is 95.
    double s[100]; // TYDEX signals of the last step
};

tTire_FTire FTire_Dummy; // the quantities of deleted tires point here



// Levels up to 1 go to the log and higher ones to the error log; a null text is dropped.
void MessageHandler_FTire_Wrap(int level, const char *text)
{
    if (text == nullptr) return;
    if (level <= 1)
        Log("FTire: %s\n", text);
    else
        LogErrF(EC_General, "FTire: %s", text);
}

void RoadEval_FTire_Wrap(int i, double t, double x, double y, double *height, double *o1,
                         double *o2, double *o3, double *friction, int *err)
{
    // An index without a block returns with the outputs untouched. This covers the time in New
    // between registering the callback and creating the block, and the time after Delete has
    // cleared the slot.
    if (t >= 1e60 || i < 0 || i >= nBlocks || Road_WrapParams[i] == nullptr) return;
    tRoad_WrapParams *b = Road_WrapParams[i];
    *o1 = *o2 = *o3 = 0.0;
    // In this mode the road is flat at height zero and the road handles are not used.
    if (b->calcMode == TireCalcModelCheck) {
        *height = 0.0;
        *friction = b->muModelCheck;
        b->onRoad = 1;
        return;
    }
    // New fills only the slot that matches the twin flag; the other one stays null, so handles
    // must be picked by the same flag.
    const int s = b->twin ? 1 : 0;
    tTireRoadRes res;
    if (RoadEval_VK_Wrap(&res, x, y, b->zGuess, b->roadEval[s], b->cpModel[s], b->calcMode) < 0)
        *err = 1;
    double mu = res.muFric;
    // With an override entry present, the friction passes through it and its result is what the
    // library gets; without one, the value of the road evaluation is used.
    if (b->muOverride != nullptr) mu = DVA_HandlePrivateWrite(b->muOverride, mu);
    b->onRoad = res.onRoad;
    // The height just found is the start of the tire's next road evaluation. Calc sets it back to
    // the wheel centre height before each force computation, so the search starts above the road
    // again.
    b->zGuess = res.xyz[2];
    *height = res.xyz[2];
    *friction = mu;
}

// A flat road at height zero with friction 1, whatever the position. It is registered instead of
// the real callback when "FTire.DummyRoad" is nonzero.
void RoadEval_Dummy_FTire_Wrap(int, double, double, double, double *height, double *o1, double *o2,
                               double *o3, double *friction, int *)
{
    *height = *o1 = *o2 = *o3 = 0.0;
    *friction = 1.0;
}

// With rebind set, the same names are declared again on FTire_Dummy, so that the dictionary stops
// pointing into a struct about to be freed. The prefix and the number of additional outputs still
// come from t, which must therefore be intact at the call.
void declQuantsDyn(tTire_FTire *t, int rebind)
{
    tTire_FTire *r = t;
    if (rebind) {
        FTire_Dummy = tTire_FTire{};
        FTire_Dummy.Head.TireNo = t->Head.TireNo;
        FTire_Dummy.Head.Twin = t->Head.Twin;
        FTire_Dummy.nAdd = t->nAdd;
        r = &FTire_Dummy;
    }
    const std::string pre = TireExt_QuantPrefix(KindName, t->Head.TireNo, t->Head.Twin);
    tDDefault *def = DDefaultCreate("%s", pre.c_str());
    DDefDouble4(def, "RoadTemp", "K", &r->RoadTemp, DDictPlace_None);
    DDefDouble4(def, "PressureSetFromExt", "bar", &r->PressureSetFromExt, DDictPlace_IO_In);
    DDefDouble4(def, "P_x", "m", &r->P[0], DDictPlace_None);
    DDefDouble4(def, "P_y", "m", &r->P[1], DDictPlace_None);
    DDefDouble4(def, "P_z", "m", &r->P[2], DDictPlace_None);
    DDefDouble4(def, "tire_defelction", "m", &r->tire_defelction, DDictPlace_None);
    DDefDouble4(def, "C_v_y", "m/s", &r->C_v_y, DDictPlace_None);
    DDefDouble4(def, "P_v_longslip", "m/s", &r->P_v_longslip, DDictPlace_None);
    DDefDouble4(def, "P_v_latslip", "m/s", &r->P_v_latslip, DDictPlace_None);
    DDefDouble4(def, "C_v_x", "m/s", &r->C_v_x, DDictPlace_None);
    DDefDouble4(def, "belt_rmax_inflation", "m", &r->belt_rmax_inflation, DDictPlace_None);
    DDefDouble4(def, "rim_rotv_2WC", "rad/s", &r->rim_rotv_2WC, DDictPlace_None);
    DDefDouble4(def, "friction", "", &r->friction, DDictPlace_None);
    DDefDouble4_3x1(def, "Frc_C", "N", r->Frc_C, DDictPlace_None);
    DDefDouble4_3x1(def, "Trq_C", "Nm", r->Trq_C, DDictPlace_None);
    DDefDouble4(def, "rollingloss", "N", &r->rollingloss, DDictPlace_None);
    DDefDouble4(def, "belt2rim_intrusion", "m", &r->belt2rim_intrusion, DDictPlace_None);
    DDefDouble4(def, "dynradius", "m", &r->dynradius, DDictPlace_None);
    DDefDouble4_3x1(def, "Frc_ISO", "N", r->Frc_ISO, DDictPlace_None);
    DDefDouble4_3x1(def, "Trq_ISO", "Nm", r->Trq_ISO, DDictPlace_None);
    for (int j = 0; j < t->nAdd; j++) {
        std::string n = addOutputName[j];
        // Trailing blanks go and inner ones become underscores: "belt temp  " is declared as
        // "belt_temp". A name of blanks only becomes empty and is not declared, but keeps its slot
        // j.
        n.erase(n.find_last_not_of(' ') + 1);
        for (char &c : n)
            if (c == ' ') c = '_';
        if (!n.empty()) DDefDouble4(def, n.c_str(), "", &r->Add[j], DDictPlace_None);
    }
    DDefaultDelete(def);
}

// Initialises the loader and FTire for the first tire. 0, or -1 after the message.
int initFTire()
{
    char local[256] = "";
    int err = 0;
    ctidlGetCosinInstallFolder(local, sizeof local, &err);
    // A folder given in the simulation parameters wins over the environment variable, and an error
    // from looking up the variable then no longer matters.
    const char *fromParam =
        SimCore.SimParam != nullptr ? iGetStrAOpt(SimCore.SimParam, "FTire.InstallationDir", nullptr) : nullptr;
    if (fromParam != nullptr && fromParam[0] != '\0') {
        if (strlen(fromParam) > 1023) {
            LogErrF(EC_Init, "FTire: installation folder '%.60s...' longer than 1023 characters",
                    fromParam);
            return -1;
        }
        snprintf(cosin_install_folder_U8, sizeof cosin_install_folder_U8, "%s", fromParam);
        TireExt_Debug(_FTireDebug, "::: *** Use FTire install folder from SimParameter instead: %s\n", cosin_install_folder_U8);
    } else if (err != 0) {
        if (err == 1)
            LogErrF(EC_Init, "FTire: Could not find FTire Home folder");
        else
            LogErrF(EC_Init, "FTire: Error in ctidlGetInstallFolder (error-code = %d)", err);
        return -1;
    } else {
        if (QOR_U8_from_local(local, cosin_install_folder_U8, sizeof cosin_install_folder_U8, 0) == nullptr)
            cosin_install_folder_U8[0] = '\0';
        TireExt_Debug(_FTireDebug, "::: *** FTire install folder: %s\n", cosin_install_folder_U8);
    }
    // Raw record read by ctidlInit: the message callback lies at byte 0, an integer at byte 12 and
    // the folder from byte 16, which leaves 272 - 16 = 256 bytes for the path.
    unsigned char loader[272] = {0};
    const tMsgFunc cb = MessageHandler_FTire_Wrap;
    memcpy(loader, &cb, sizeof cb);
    const int32_t one = 1;
    memcpy(loader + 12, &one, 4);
    // This limit is tighter than the 1023 characters accepted above: in local encoding the folder
    // and its terminating zero must fit into 256 bytes, else the first tire fails here.
    if (QOR_U8_to_local(cosin_install_folder_U8, reinterpret_cast<char *>(loader + 16), 256, 0) == nullptr) {
        LogErrF(EC_Init, "FTire: installation folder '%s' does not fit the loader", cosin_install_folder_U8);
        return -1;
    }
    // err is written on each path through ctidlInit, so what the folder lookup left in it has no
    // effect on the tests below.
    ctidlInit(loader, &err);
    if (err == 1) {
        LogErrF(EC_Init, "FTire: Could not open FTire shared library");
        return -1;
    }
    if (err != 0) {
        LogErrF(EC_Init, "FTire: Error in ctidlInit (error-code = %d)", err);
        return -1;
    }
    char ver[1024] = "";
    Cti.ctiGetInstallationInfo(0, ver, sizeof ver);
    TireExt_Debug(_FTireDebug, "::: *** FTire major version: %s\n", ver);
    // The versions are compared as text, character by character, which orders them properly while
    // the year has four digits and the release one. "2023-3" and "2024-3" themselves give no
    // message, and neither message stops the start.
    if (strcmp(ver, "2023-3") < 0)
        LogWarnF(EC_General, "This version (%s) of the FTire library is not officially supported by Vantorix.", ver);
    else if (strcmp(ver, "2024-3") > 0)
        Log("FTire: Interface developed and verified on base of CoSin FTire 2024-3\n");
    Cti.ctiGetInstallationInfo(1, ver, sizeof ver);
    TireExt_Debug(_FTireDebug, "::: *** FTire revision version: %s\n", ver);
    unsigned char ifrec[864] = {0};
    // The values are copied in bytewise because the record is a plain byte array at fixed offsets,
    // with no struct behind it; the last integer ends at byte 860 of 864.
    memcpy(ifrec, &cb, sizeof cb);
    const int32_t a = 72, b = 1, c = 20172;
    memcpy(ifrec + 328, &a, 4);
    memcpy(ifrec + 332, &b, 4);
    memcpy(ifrec + 856, &c, 4);
    Cti.ctiInit(ifrec);
    Cti.ctiSetMultiThreadedCallFlag();
    return 0;
}

} // namespace

int Tire_FTire_Count(void)
{
    return nFTires;
}

// Reports a change at each call without looking at the instance, so no file time or parameter is
// compared.
int Tire_FTire_ParamsChanged(void *)
{
    return 1;
}

void Tire_FTire_DeclQuants(void *instance)
{
    if (instance != nullptr) declQuantsDyn(static_cast<tTire_FTire *>(instance), 0);
}

// Also the way out for a failed New, so it accepts null and half-built tires: the count is taken
// back even without an instance, and members still null are passed over or freed as null.
void Tire_FTire_Delete(void *instance)
{
    auto *t = static_cast<tTire_FTire *>(instance);
    TireExt_Debug(_FTireDebug, "::: *** Delete FTire\n");
    if (nFTires > 0) nFTires--;
    if (t != nullptr) {
        if (KitLib != nullptr) Cti.ctiCloseTire(t->Index);
        // Must run before Tire_Head_Init and free, because it takes tire number and twin flag from
        // the head to build the names that it moves to the dummy.
        declQuantsDyn(t, 1);
        free(t->PropFile);
        TireTool_Delete(t->Head.StandStill);
        t->Head.StandStill = nullptr;
        // A tire refused for its number has index -1 and owns no block.
        if (t->Index >= 0 && t->Index < nBlocks) {
            free(Road_WrapParams[t->Index]);
            Road_WrapParams[t->Index] = nullptr;
        }
        CPMod_Delete(t->Head.CPMod);
        t->Head.CPMod = nullptr;
        Tire_Head_Init(&t->Head);
        free(t);
    }
    // Only after the last tire: the output names are cleared here because declQuantsDyn above
    // still needs them, and ctiClose has to run while its code is still loaded.
    if (nFTires == 0) {
        memset(addOutputName, 0, sizeof addOutputName);
        nAddOutNames = 0;
        if (KitLib != nullptr) Cti.ctiClose();
        ctidlClose();
    }
}

void *Tire_FTire_New(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    tInfo *sp = SimCore.SimParam;
    _FTireDebug = sp != nullptr ? iGetIntOpt(sp, "FTire.Debug", 0) : 0;
    _useDummyRoad = sp != nullptr ? iGetIntOpt(sp, "FTire.DummyRoad", 0) : 0;
    TireExt_Debug(_FTireDebug, "::: *** FTire Tire %i New\n", tireNo);
    int version = 0;
    // Passes -1 for both limits and checks kind and version itself, so that each mismatch gets its
    // own message with the tire number.
    const char *kind = SimCore_ParseExtFileIdent(inf, "Tire", -1, -1, &version);
    if (kind == nullptr || strcmp(kind, KindName) != 0) {
        iValueError(inf, "FileIdent", "Tire %d: Wrong Kind (got '%s', expected '%s %d')", tireNo,
                    kind != nullptr ? kind : "", KindName, 1);
        return nullptr;
    }
    if (version != 1) {
        iValueError(inf, "FileIdent", "Tire %d '%s': Wrong version (got %d, expected %d)", tireNo,
                    KindName, version, 1);
        return nullptr;
    }
    // Runs before the tire is counted, so a failed start returns directly and leaves nothing for
    // Delete to take back.
    if (nFTires == 0 && KitLib == nullptr && initFTire() != 0) return nullptr;
    // Counted before anything else can fail: each error exit from here on goes through
    // Tire_FTire_Delete, which counts down again and closes the library if this was the only tire.
    nFTires++;
    auto *t = static_cast<tTire_FTire *>(calloc(1, sizeof(tTire_FTire)));
    if (t == nullptr) {
        LogErrF(EC_Init, "FTire: Out of memory");
        Tire_FTire_Delete(nullptr);
        return nullptr;
    }
    Tire_Head_Init(&t->Head);
    t->Head.TireNo = tireNo;
    t->Head.Twin = twin;
    t->PressureSetFromExt = -99999;
    const int flat = Tire_TireNoGlobal(tireNo);
    // Tire number 3 gets index 3 as a main tire and 3 + 132 = 135 as a twin; numbers outside 0 to
    // 131 get -1 and are refused below.
    t->Index = flat < 0 || flat >= nFlat ? -1 : flat + (twin ? nFlat : 0);
    auto fail = [&]() -> void * {
        Tire_FTire_Delete(t);
        return nullptr;
    };
    if (t->Index < 0) {
        LogErrF(EC_Init, "FTire: Tire %d has no FTire tire index", tireNo);
        return fail();
    }
    const char *prop = iGetStr(inf, "TirePropertyFile");
    if (prop == nullptr) return fail();
    std::string joined;
    const bool fromInstall = strncmp(prop, InstallPrefix, strlen(InstallPrefix)) == 0;
    if (fromInstall) {
        const char *rest = prop + strlen(InstallPrefix);
        // Skips one character after the prefix, whatever it is: "_CosinInstallFolder_/a/b.tir"
        // becomes "ftire/param/a/b.tir" below the installation folder.
        if (*rest != '\0') rest++; // the separator after the prefix
        joined = PathJoin(4, cosin_install_folder_U8, "ftire", "param", rest);
    } else {
        joined = PathJoin(2, dir != nullptr ? dir : "", prop);
    }
    char *located = InfoLocateFile(joined.c_str(), 1);
    // If the file is not located, the joined path is kept, so that the library reports the failure
    // and the message below shows the path that was tried.
    t->PropFile = strdup(located != nullptr ? located : joined.c_str());
    free(located);
    if (t->PropFile == nullptr) return fail();
    TireExt_Debug(_FTireDebug, "::: *** Used Tire file: %s\n", t->PropFile);
    int err = 0;
    {
        // The library gets the path in local encoding; if the conversion fails, the unconverted
        // path is tried.
        char *local = QOR_U8_to_local(t->PropFile, nullptr, 0, 0);
        Cti.ctiLoadTireData(t->Index, &err, local != nullptr ? local : t->PropFile);
        free(local);
    }
    if (err != 0) {
        if (fromInstall)
            LogErrF(EC_Init, "FTire: Error occurred when trying to reference data file from COSIN "
                             "install directory: %s.Please consider using absolute path.", t->PropFile);
        else
            LogErrF(EC_Init, "FTire: Error occurred when loading data file %s", t->PropFile);
        return fail();
    }
    // The order of the keys is that of the cases in Calc: element 0 serves TireCalcPrepModel and
    // element 4 TireCalcSim. Keys and defaults must be reordered together.
    static const char *const ModeKeys[5] = {"PrepNoRoad", "PrepWithRoad", "PrepWhlNoRoad",
                                            "PrepWhlWithRoad", "Simulate"};
    static const int ModeDefaults[5] = {2, 2, 2, 12, 11};
    for (int i = 0; i < 5; i++) t->Mode[i] = iGetIntOpt(inf, ModeKeys[i], ModeDefaults[i]);
    if (_useDummyRoad) TireExt_Debug(_FTireDebug, "::: *** Using Dummy Road\n");
    Cti.ctiSetURM(t->Index, &err, _useDummyRoad ? RoadEval_Dummy_FTire_Wrap : RoadEval_FTire_Wrap, "void");
    t->Verbose = iGetIntOpt(inf, "Verbose", -1);
    t->Animation = iGetIntOpt(inf, "Animation", -1);
    t->AdditionalOutput = iGetIntOpt(inf, "AdditionalOutput", 0);
    Cti.ctiVerbose(t->Index, t->Verbose);
    Cti.ctiAnimate(t->Index, t->Animation);
    Cti.ctiWriteAdditionalOutput(t->Index, t->AdditionalOutput);
    Cti.ctiSetRunTimeMode(-9);
    double key[11] = {0};
    err = 0;
    Cti.ctiGetTireKeyData(t->Index, key, &err);
    if (err != 0) {
        LogErrF(EC_Init, "FTire: Tire key data not okay, tire data can not be used.");
        return fail();
    }
    // One element more than the 16 items, so that the item number is the array index; element 0
    // stays unused.
    double dim[17] = {0};
    for (int item = 1; item <= 16; item++) Cti.ctiGetTireDimensionData(t->Index, item, &dim[item]);
    double rimInertia = 0;
    err = 0;
    Cti.ctiGetRimProperties(t->Index, &t->RimRadius, &rimInertia, &err);
    if (err != 0) {
        LogErrF(EC_Init, "FTire: Tire data can not be used");
        return fail();
    }
    t->UnloadedRadius = key[0];
    t->FreeMass = key[6];
    t->c1 = key[9];
    t->c2 = key[10];
    // Writes the library's data into the parameter handle, so it has to come before Tire_New_Head,
    // which gets the same handle. The divisions change the scale: an item of 205 becomes 0.205, an
    // item of 55 becomes 0.55.
    Tire_WriteInf_Head(inf, key[1], t->c1, 0.0, -1, dim[1] / 1000, key[0], dim[2] / 100, t->RimRadius);
    if (Tire_New_Head(&t->Head, inf, tireNo, side, twin) != 0) {
        LogErrF(EC_Init, "FTire: Failed to initialize the tire %i header struct.", tireNo);
        return fail();
    }
    auto *blk = static_cast<tRoad_WrapParams *>(calloc(1, sizeof(tRoad_WrapParams)));
    if (blk == nullptr) return fail();
    Road_WrapParams[t->Index] = blk;
    blk->twin = twin ? 1 : 0;
    // The handles exist only after Tire_New_Head has succeeded. The block borrows them: Delete
    // releases the contact model through the head and frees just the block.
    blk->roadEval[blk->twin] = t->Head.RoadEval;
    blk->cpModel[blk->twin] = t->Head.CPMod;
    // Takes the tire's share out of the wheel mass in the handle: 20 kg with a FreeMass of 6 kg
    // leaves 14 kg. Running this twice on one handle would subtract it twice.
    InfoSetDbl(inf, "Wheel.mass", iGetDblOpt(inf, "Wheel.mass", 0) - t->FreeMass);
    double I[3] = {0, 0, 0};
    // Three numbers as the parameter reader takes them, else none ("1 2 3x" is not 1 2 3).
    if (iTextNumbers(iGetStrOpt(inf, "Wheel.I", ""), I, 3) < 3) I[0] = I[1] = I[2] = 0;
    // The y value is reduced by key[7], x and z both by key[8]: "0.9 1.6 0.9" with key[7] = 1.0
    // and key[8] = 0.5 gives "0.4000 0.6000 0.4000".
    InfoSetStrF(inf, "Wheel.I", "%.4f %.4f %.4f", I[0] - key[8], I[1] - key[7], I[2] - key[8]);
    const double amb = TireExt_AmbientC();
    Cti.ctiSetInitialTemperature(t->Index, iGetDblOpt(inf, "InitialTireTemp", amb));
    const double road = iGetDblOpt(inf, "RoadTemp", amb);
    // The parameter is in degrees Celsius, the quantity in kelvin: 20 is stored as 293.15. Calc
    // converts it back in each cycle, so after creation this member decides the road temperature.
    t->RoadTemp = road + 273.15;
    Cti.ctiSetRoadTemperature(t->Index, road);
    Cti.ctiSetAmbientTemperature(t->Index, amb);
    t->PressureSetFromExt = iGetDblOpt(inf, "TirePressure", -99999);
    if (t->PressureSetFromExt != -99999) Cti.ctiSetInflationPressure(t->Index, t->PressureSetFromExt);
    const char **names = iGetTxtOpt(inf, "AdditionalOutputNames");
    if (names != nullptr) {
        int n = 0;
        // n counts accepted names and k the lines read: a name that is too long uses up no slot,
        // while an unknown one keeps its slot with signal number 0. Reading stops after ten
        // accepted names.
        for (int k = 0; names[k] != nullptr && n < nAddOut; k++) {
            const size_t len = strlen(names[k]);
            if (len >= AddOutLen) {
                // Cut, it could name another signal: refused.
                LogErrF(EC_Init, "FTire: Outputsignal name '%.40s...' longer than %d characters",
                        names[k], AddOutLen - 1);
                continue;
            }
            memcpy(addOutputName[n], names[k], len + 1);
            signalNumber[n] = 0;
            Cti.ctiFindOutputSignalNumber(t->Index, &signalNumber[n], addOutputName[n]);
            if (signalNumber[n] == 0) LogErrF(EC_Sim, "FTire: Outputsignal '%s' not found.", addOutputName[n]);
            n++;
        }
        nAddOutNames = n;
        t->nAdd = n;
        free(names); // the array only: its lines belong to the parameter handle
    }
    return t;
}

int Tire_FTire_Calc(void *instance, tTireIF *f, double dt)
{
    auto *t = static_cast<tTire_FTire *>(instance);
    tRoad_WrapParams *b = Road_WrapParams[t->Index];
    const int m = f->TireCalcMode;
    // Set before the force computation, because the road callback reads the mode from the block
    // while the library is running.
    b->calcMode = m;
    if (m == TireCalcModelCheck) {
        LogErrF(EC_General, "Model Check not possible for FTire tires, please refer to the analyze "
                            "tab of the cosin/tools dialog for information about the used tires.");
        return -1;
    }
    // The rim angle counts only in the simulation; the preparation modes use a wheel that is not
    // turned.
    const double phi = m == TireCalcSim ? f->Rim_rot : 0.0, c = std::cos(phi), s = std::sin(phi);
    const double(*M)[3] = f->FrC_Tr2Fr0;
    double R[9], vel[3], om[3];
    // The rim speed is added about the y axis, the wheel's spin axis, before the loop turns the
    // velocity and the angular velocity with M into the global frame.
    const double w[3] = {f->C_omega_C[0], f->C_omega_C[1] + f->Rim_rotv, f->C_omega_C[2]};
    for (int r = 0; r < 3; r++) {
        // M Ry(phi): columns (c, 0, -s), (0, 1, 0), (s, 0, c); handed over column by column.
        R[r] = M[r][0] * c - M[r][2] * s;
        R[3 + r] = M[r][1];
        R[6 + r] = M[r][0] * s + M[r][2] * c;
        vel[r] = M[r][0] * f->WC_v_C[0] + M[r][1] * f->WC_v_C[1] + M[r][2] * f->WC_v_C[2];
        om[r] = M[r][0] * w[0] + M[r][1] * w[1] + M[r][2] * w[2];
    }
    Cti.ctiSetRoadTemperature(t->Index, t->RoadTemp - 273.15);
    Cti.ctiSetAmbientTemperature(t->Index, TireExt_AmbientC());
    if (t->PressureSetFromExt != -99999) Cti.ctiSetInflationPressure(t->Index, t->PressureSetFromExt);
    int mode;
    double time = 0.0;
    switch (m) {
    case TireCalcPrepModel:
        mode = t->Mode[0];
        // Until a cycle in this mode has run, the entry in the block is null from calloc and the
        // callback returns the road's own friction.
        b->muOverride = t->Head.muRoadEntry;
        break;
    case TireCalcPrepOrientation:
        mode = t->Mode[1];
        break;
    case TireCalcPrepWhlPlane:
        mode = t->Mode[2];
        break;
    case TireCalcPrepWhlRoad:
        mode = t->Mode[3];
        TireExt_Debug(_FTireDebug, "::: *** FTire Tire %i Preperation\n", t->Head.TireNo);
        break;
    case TireCalcSim:
        mode = t->Mode[4];
        // Only the simulation passes the running time; the preparation modes call the library with
        // time 0.
        time = SimCore.Time;
        break;
    default:
        // Any other mode leaves forces and signals as they were and does not call the library's
        // force computation.
        return 0;
    }
    b->zGuess = f->WC_t_0[2];
    double F[3], T[3];
    int err = 0;
    Cti.ctiComputeForces(t->Index, time, f->WC_t_0, R, vel, om, mode, F, T, &err);
    if (err != 0) {
        LogErrF(EC_Sim, "Error in Calculation of FTire (mode %i, error code %i)", mode, err);
        return -1;
    }
    // A force that is no number would poison the car's state: the run stops here.
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(F[i]) || !std::isfinite(T[i])) {
            LogErrF(EC_Sim, "FTire: Tire %d: the library returned a force or moment that is not a "
                            "number", t->Head.TireNo);
            return -1;
        }
    }
    double *sg = t->s;
    // Must follow the force computation, since the signals describe the last step; the outputs
    // below are taken from this array.
    Cti.ctiGetTydexSignals(t->Index, 100, sg);
    // Written by the road callback during the force computation; if the library did not evaluate
    // the road in this mode, it is the flag of an earlier call.
    f->onRoad = b->onRoad;
    for (int i = 0; i < 3; i++) {
        // Uses the columns of M, its transpose, to turn force and torque from the global frame
        // back into the carrier frame.
        f->Frc_C[i] = M[0][i] * F[0] + M[1][i] * F[1] + M[2][i] * F[2];
        f->Trq_C[i] = M[0][i] * T[0] + M[1][i] * T[1] + M[2][i] * T[2];
    }
    // Adds the moment r x F of a tire that sits off the carrier centre: with r = (0, 0.3, 0) m and
    // a vertical force of 4000 N, Trq_C[0] grows by 0.3 * 4000 = 1200 Nm. Lateral offsets up to
    // 0.01 m add nothing.
    if (std::fabs(f->Twin_t_C[1]) > 0.01) {
        const double *r = f->Twin_t_C, *Fc = f->Frc_C;
        f->Trq_C[0] += r[1] * Fc[2] - r[2] * Fc[1];
        f->Trq_C[1] += r[2] * Fc[0] - r[0] * Fc[2];
        f->Trq_C[2] += r[0] * Fc[1] - r[1] * Fc[0];
    }
    for (int j = 0; j < t->nAdd; j++) {
        double v = 0;
        Cti.ctiGetOutputSignalNumber(t->Index, &v, signalNumber[j]);
        // A value this large is taken as "no such signal"; zero is stored instead, so the quantity
        // stays usable, and the cycle goes on.
        if (v >= 1e60) {
            v = 0;
            LogErrF(EC_Sim, "FTire: Outputsignal '%s' not found by Number.", addOutputName[j]);
        }
        t->Add[j] = v;
    }
    f->muRoad = sg[77];
    f->Frc_W[2] = sg[2];
    f->TurnSlp = 0;
    f->Trq_W[0] = sg[3], f->Trq_W[1] = sg[4], f->Trq_W[2] = sg[5];
    f->Slp = sg[7];
    f->Frc_W[0] = sg[0], f->Frc_W[1] = sg[1];
    f->InclinAngle = sg[8];
    f->Alpha = sg[6];
    // Unloaded radius less deflection: 0.32 m with 0.02 m of deflection gives 0.30 m.
    f->CP_Dist = t->UnloadedRadius - sg[43];
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++) f->FrW_Tr2Fr0[r][col] = sg[28 + 3 * col + r];
    f->rBelt_eff = t->Head.KinRollRadius;
    f->vBelt = t->Head.KinRollRadius * f->Rim_rotv;
    // The belt speed plus the longitudinal slip speed: a radius of 0.3 m at 50 rad/s gives 15 m/s,
    // and with a slip speed of 0.2 m/s the result is 15.2 m/s.
    f->P_v0_W[0] = f->vBelt + sg[45];
    f->P_v0_W[1] = sg[46];
    f->P_v0_W[2] = 0;
    f->CP_0[0] = sg[25], f->CP_0[1] = sg[26], f->CP_0[2] = sg[27];
    t->P[0] = sg[25], t->P[1] = sg[26], t->P[2] = sg[27];
    t->tire_defelction = sg[43];
    t->C_v_y = sg[44];
    t->P_v_longslip = sg[45];
    t->P_v_latslip = sg[46];
    t->C_v_x = sg[47];
    t->belt_rmax_inflation = sg[48];
    t->rim_rotv_2WC = sg[49];
    t->friction = sg[77];
    for (int i = 0; i < 3; i++) {
        t->Frc_C[i] = sg[81 + i];
        t->Trq_C[i] = sg[84 + i];
        t->Frc_ISO[i] = sg[90 + i];
        t->Trq_ISO[i] = sg[93 + i];
    }
    t->rollingloss = sg[87];
    t->belt2rim_intrusion = sg[88];
    t->dynradius = sg[89];
    // These two modes replace the library's contact forces with a plain radial spring, without
    // longitudinal force, lateral force or torque. Tire_Calc_Frc2WC comes last because it needs
    // the finished values in the contact frame.
    if (m == TireCalcPrepModel || m == TireCalcPrepOrientation) {
        Tire_Calc_CP(&t->Head, f, 0);
        const double d = t->UnloadedRadius - f->CP_Dist;
        // With d = 0.02 m, c1 = 200000, c2 = 1000000 and a FreeMass of 5 kg the force is 4000 +
        // 400 + 49.03 = 4449.03 N. Without deflection only the linear term is left, which is zero
        // or negative for a positive c1.
        f->Frc_W[2] = d > 0 ? t->c1 * d + t->c2 * d * d + 9.806 * t->FreeMass : t->c1 * d;
        f->Frc_W[0] = f->Frc_W[1] = 0;
        f->Trq_W[0] = f->Trq_W[1] = f->Trq_W[2] = 0;
        Tire_Calc_Frc2WC(&t->Head, f, dt);
    }
    return 0;
}

int Tire_Register_FTire(void)
{
    tModelClassDesc d{};
    // Has to agree with the version that New accepts, which is 1.
    d.VersionId = 1;
    d.New = Model_Op(Tire_FTire_New);
    d.Calc = Model_Op(Tire_FTire_Calc);
    d.Delete = Model_Op(Tire_FTire_Delete);
    d.DeclQuants = Tire_FTire_DeclQuants;
    d.ParamsChanged = Tire_FTire_ParamsChanged;
    d.Tire_OwnContact = 1;
    return Model_RegisterQOROnce(ModelClass_Tire, KindName, &d);
}
