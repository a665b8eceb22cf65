// Tire kind "TameTire": the adapter to the outside TameTire library. The process-wide library
// state (handle, entry points, tire count), the creation of a library tire from its property
// file, the cycle that hands the library the tire interface record and takes its forces,
// moments and temperatures, and the quantities. New and Delete: test-run start and end thread.
#include "vehicle/tire/Tire_TameTire.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/tire/Tire_Ext.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Compared with the kind in the tire file's FileIdent, used as the registration name, and quoted
// in the messages, so a change here alters which tire files are accepted.
const char *const KindName = "TameTire";

// Entry points, all required.
typedef int (*tInit)(const char *path, int side);
// The pointers share one handle, the non-negative number that tametire_init returned; each tire
// keeps its own.
typedef int (*tReinit)(int h, double air, double coreAvg, double surf, double core, double press);
// The interface record goes over untyped: the library reads the record's layout itself.
typedef int (*tUse)(int h, double dt, void *tif, double rotv, double tempRim, double fz,
                    double incl, double mu, double tempTrack, double ambient, double time,
                    double integral, double *out);
typedef int (*tEnd)(int h);
typedef int (*tVersion)(char *buf);
typedef double (*tFileVersion)(const char *path);
typedef const char *(*tErrStr)();

// Non-null exactly while the library is loaded; the entry points below may be called only then.
void *Lib = nullptr;
// Raised by New once the library is loaded and lowered by each Delete; the Delete that brings it
// to zero unloads the library.
int nTameTire_Tires = 0;
// Read again by each New, so the latest New decides the debug output for all tires.
int _TameTireDebug = 0;
tInit p_tametire_init;
tReinit p_tametire_reinit;
tUse p_tametire_use;
tEnd p_tametire_end;
tVersion p_tametire_version;
tFileVersion p_tametire_get_tirefile_version;
tErrStr p_tametire_errstr;

// One tire's state, made by calloc and released with free, so members must work from all-zero
// bytes and need no constructor or destructor.
struct tTire_TameTire {
    tTireHead Head;
    char *PropFile;
    // Initialised is a separate flag because 0 is an accepted handle; without it Delete could not
    // tell a library tire from one that failed earlier.
    int Handle, Initialised;
    double TempAir, TempCore, TempCoreAvg, TempSurf;
    double InfPress;
    double TempTrack;
    double TempAmb;
    // Running sum of Rim_turnv * dt, handed to the library as its integral argument; it starts at
    // zero and grows only in TireCalcSim cycles.
    double Integral;
    // Results copied from the library's output array after each successful cycle; the start values
    // live in the members above.
    double Press, OutTempCore, OutTempCoreAvg, OutTempSurf, IntAirTemp;
    double TempRim;
    double Wear, Deg;
};

tTire_TameTire TameTire_Dummy; // the quantities of deleted tires point here



// Clears the entry points together with the handle, so none is left pointing into unmapped code.
// It also serves load() when only some symbols were found.
void unload()
{
    if (Lib != nullptr) VK_UnloadLibrary(Lib);
    Lib = nullptr;
    p_tametire_init = nullptr;
    p_tametire_reinit = nullptr;
    p_tametire_use = nullptr;
    p_tametire_end = nullptr;
    p_tametire_version = nullptr;
    p_tametire_get_tirefile_version = nullptr;
    p_tametire_errstr = nullptr;
}

// Looks up one symbol in the loaded library and stores it in a typed slot; false means it is
// missing, which is logged by name.
template <class F>
bool resolve(F &slot, const char *name)
{
    void *p = VK_GetSymbol(Lib, name);
    // Copies the pointer's bytes because a static_cast from void * to a function pointer is not
    // allowed; this relies on both having the same size.
    memcpy(&slot, &p, sizeof p);
    if (p == nullptr) LogErrF(EC_Init, "TameTire: can't get %s symbol from given library.", name);
    return p != nullptr;
}

// Returns 0 with every entry point set, or -1 with nothing loaded, so callers never see a
// half-resolved library. Later tires find Lib set and return at once.
int load()
{
    if (Lib != nullptr) return 0;
    TireExt_Debug(_TameTireDebug, ":::     Loading Michelin TameTire library\n");
    const char *lp =
        SimCore.SimParam != nullptr ? iGetStrAOpt(SimCore.SimParam, "TameTire.LibPath", nullptr) : nullptr;
    const std::string path = TireExt_LibPath(lp, "tametire.dll");
    TireExt_Debug(_TameTireDebug, "::: *** Load Library '%s'\n", path.c_str());
    Lib = VK_LoadLibrary(path.c_str());
    if (Lib == nullptr) {
        const char *why = VK_LoadingErrMsg();
        LogErrF(EC_Init, "TameTire: Could not load library '%s': %s", path.c_str(),
                why != nullptr ? why : "");
        return -1;
    }
    bool ok = resolve(p_tametire_init, "tametire_init");
    // The call stands left of "&& ok" so that it runs even after an earlier failure; one attempt
    // then reports all missing symbols.
    ok = resolve(p_tametire_reinit, "tametire_reinit") && ok;
    ok = resolve(p_tametire_use, "tametire_use") && ok;
    ok = resolve(p_tametire_end, "tametire_end") && ok;
    ok = resolve(p_tametire_version, "tametire_version") && ok;
    ok = resolve(p_tametire_get_tirefile_version, "tametire_get_tirefile_version") && ok;
    ok = resolve(p_tametire_errstr, "tametire_errstr") && ok;
    if (!ok) {
        unload();
        return -1;
    }
    return 0;
}

// Declares the tire's quantities under its prefix. With rebind set, the same names are declared on
// the static dummy record, so that they no longer refer to memory Delete is about to free.
void declQuantsDyn(tTire_TameTire *t, int rebind)
{
    tTire_TameTire *rec = t;
    if (rebind) {
        // Cleared on each rebind, so the quantities of a deleted tire read zero instead of its
        // last values.
        TameTire_Dummy = tTire_TameTire{};
        TameTire_Dummy.Head.TireNo = t->Head.TireNo;
        TameTire_Dummy.Head.Twin = t->Head.Twin;
        rec = &TameTire_Dummy;
    }
    const std::string pre = TireExt_QuantPrefix("TameTire", t->Head.TireNo, t->Head.Twin);
    tDDefault *def = DDefaultCreate("%s", pre.c_str());
    DDefDouble4(def, "TempCore", "degC", &rec->OutTempCore, DDictPlace_None);
    DDefDouble4(def, "TempCoreAvg", "degC", &rec->OutTempCoreAvg, DDictPlace_None);
    DDefDouble4(def, "TempSurf", "degC", &rec->OutTempSurf, DDictPlace_None);
    DDefDouble4(def, "IntAirTemp", "degC", &rec->IntAirTemp, DDictPlace_None);
    DDefDouble4(def, "Press", "bar", &rec->Press, DDictPlace_None);
    DDefDouble4(def, "Wear", "-", &rec->Wear, DDictPlace_None);
    DDefDouble4(def, "Deg", "-", &rec->Deg, DDictPlace_None);
    DDefDouble4(def, "TempRim", "degC", &rec->TempRim, DDictPlace_IO_Out);
    DDefDouble4(def, "TempTrack", "degC", &rec->TempTrack, DDictPlace_IO_Out);
    DDefaultDelete(def);
}

} // namespace

int Tire_TameTire_Count(void)
{
    return nTameTire_Tires;
}

// Scans the property file for the few values needed on this side, and writes the tire's head data
// to inf. Problems are only logged, as there is no return value; *pressure changes only when a
// valid InfPress is found, so the caller must preset it.
void Tire_TameTire_readTir(tInfo *inf, const char *path, int tireNo, double *pressure)
{
    FILE *f = QOR_U8_fopen(path, "r");
    if (f == nullptr) {
        LogErrF(EC_Init, "Tire %d '%s': Can't read Tire Property File '%s'.", tireNo, KindName, path);
        return;
    }
    int solver = 0, frame = 0;
    bool haveSolver = false, haveFrame = false;
    // Values that hold when a key is absent or its value is rejected.
    float stiff = 55000, r0 = 0, width = 0, aspect = 0, rim = 0;
    char line[256];
    bool stop = false;
    int lineNo = 0;
    while (!stop && fgets(line, sizeof line, f) != nullptr) {
        lineNo++;
        // Matches only at the very start of the line and is case-sensitive, so indented or
        // commented-out keys are skipped.
        auto key = [&](const char *k) { return strncmp(line, k, strlen(k)) == 0; };
        // "KEY = value": the value is the third word, up to a comment ('$' or '!'), a number as
        // a whole; one with a tail ("1x") is none (it was read as its leading digits).
        auto value = [&](bool whole, float *fv, int *iv) {
            // For "WIDTH = 0.245$m" the words are "WIDTH", "=" and "0.245$m", and the cut at '$'
            // leaves 0.245. With fewer than three words the result is false without a message.
            std::istringstream words(line);
            std::string k, eq, w;
            if (!(words >> k >> eq >> w)) return false;
            w = w.substr(0, w.find_first_of("$!"));
            double d = 0;
            long n = 0;
            const bool ok = whole ? iTextWhole(w.c_str(), INT_MIN, INT_MAX, &n) == 1
                                  : iTextNumber(w.c_str(), &d) == 1;
            if (!ok) {
                LogErrF(EC_Init,
                        "Tire %d '%s': value '%s' of %s is no %snumber, line %d of Tire Property "
                        "File '%s'.",
                        tireNo, KindName, w.c_str(), k.c_str(), whole ? "whole " : "", lineNo,
                        path);
                return false;
            }
            if (whole)
                *iv = static_cast<int>(n);
            else // in single precision as the library takes it
                *fv = std::strtof(w.c_str(), nullptr);
            return true;
        };
        int iv = 0;
        float fv = 0;
        if (key("SolverMode") && value(true, &fv, &iv)) {
            haveSolver = true;
            solver = iv;
            if (iv > 2) {
                LogErrF(EC_Init, "Tire %d '%s': supports only solvermode 1 and 2", tireNo, KindName);
                stop = true;
            }
        } else if (key("CalcFrame") && value(true, &fv, &iv)) {
            haveFrame = true;
            frame = iv;
            if (iv != 1) {
                LogErrF(EC_Init, "Tire %d '%s': supports only the calculation frame 1", tireNo,
                        KindName);
                stop = true;
            }
        } else if (key("InfPress") && value(false, &fv, &iv)) {
            *pressure = fv;
        } else if (key("VERTICAL_STIFFNESS") && value(false, &fv, &iv)) {
            stiff = fv;
        } else if (key("UNLOADED_RADIUS") && value(false, &fv, &iv)) {
            r0 = fv;
        } else if (key("WIDTH") && value(false, &fv, &iv)) {
            width = fv;
        } else if (key("ASPECT_RATIO") && value(false, &fv, &iv)) {
            aspect = fv;
        } else if (key("RIM_RADIUS") && value(false, &fv, &iv)) {
            rim = fv;
        }
    }
    fclose(f);
    // An unsupported mode has already been logged, so the missing-key messages and the head data
    // are skipped.
    if (stop) return;
    // A mode of 0 counts as not specified, the same as an absent key.
    if (!haveSolver || solver == 0)
        LogErrF(EC_Init, "Tire %d '%s': SolverMode not specified in Tire Property File '%s'.",
                tireNo, KindName, path);
    if (!haveFrame)
        LogErrF(EC_Init, "Tire %d '%s': CalcFrame not specified in Tire Property File '%s'.",
                tireNo, KindName, path);
    // Written only when both modes were given and non-zero. The first radius is 98 % of the
    // unloaded one: 0.33 gives 0.3234.
    if (haveSolver && solver != 0 && haveFrame && frame != 0)
        Tire_WriteInf_Head(inf, 0.98 * r0, stiff, 0.0, -1, width, r0, aspect, rim);
}

void Tire_TameTire_DeclQuants(void *instance)
{
    if (instance != nullptr) declQuantsDyn(static_cast<tTire_TameTire *>(instance), 0);
}

// Undoes New, also for a half-built tire. The order matters: quantities are moved off the record
// first, the library tire is ended while the library is still loaded, then the memory goes, and
// unloading comes last.
void Tire_TameTire_Delete(void *instance)
{
    auto *t = static_cast<tTire_TameTire *>(instance);
    TireExt_Debug(_TameTireDebug, "::: *** Delete TameTire\n");
    // Lowered even for a null instance, because New passes null after it has counted a tire whose
    // allocation failed.
    if (nTameTire_Tires > 0) nTameTire_Tires--;
    if (t != nullptr) {
        declQuantsDyn(t, 1);
        if (t->Initialised && p_tametire_end != nullptr) p_tametire_end(t->Handle);
        free(t->PropFile);
        CPMod_Delete(t->Head.CPMod);
        t->Head.CPMod = nullptr;
        Tire_Head_Init(&t->Head);
        free(t);
    }
    if (nTameTire_Tires == 0 && Lib != nullptr) unload();
}

// Builds a tire or returns null. Failures before the count is raised simply return; every later
// one goes through Delete, which takes back the count and, for the only tire, unloads the library.
void *Tire_TameTire_New(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    _TameTireDebug = SimCore.SimParam != nullptr ? iGetIntOpt(SimCore.SimParam, "TameTire.Debug", 0) : 0;
    TireExt_Debug(_TameTireDebug, "::: *** TameTire Tire %i New\n", tireNo);
    int version = 0;
    const char *kind = SimCore_ParseExtFileIdent(inf, "Tire", -1, -1, &version);
    if (kind == nullptr || strcmp(kind, KindName) != 0) {
        iValueError(inf, "FileIdent", "Tire %d: Wrong Kind (got '%s', expected '%s %d')", tireNo,
                    kind != nullptr ? kind : "", KindName, 1);
        return nullptr;
    }
    // A version of 0 is accepted like version 1.
    if (version != 0 && version != 1) {
        iValueError(inf, "FileIdent", "Tire %d '%s': Wrong version (got %d, expected %d)", tireNo,
                    KindName, version, 1);
        return nullptr;
    }
    if (load() != 0) return nullptr;
    if (_TameTireDebug) {
        char v[16] = "";
        p_tametire_version(v);
        v[15] = '\0';
        TireExt_Debug(_TameTireDebug, "::: TameTire Version %s\n", v);
    }
    nTameTire_Tires++;
    // The zeroed record lets Delete run at any later point: Initialised is 0 and PropFile is null
    // until they are set.
    auto *t = static_cast<tTire_TameTire *>(calloc(1, sizeof(tTire_TameTire)));
    if (t == nullptr) {
        LogErrF(EC_Init, "TameTire: Out of memory");
        Tire_TameTire_Delete(nullptr);
        return nullptr;
    }
    Tire_Head_Init(&t->Head);
    // Set ahead of Tire_New_Head because Delete builds the quantity prefix from these two, even
    // when creation fails early.
    t->Head.TireNo = tireNo;
    t->Head.Twin = twin;
    auto fail = [&]() -> void * {
        Tire_TameTire_Delete(t);
        return nullptr;
    };
    const char *prop = iGetStrOpt(inf, "PropertyFile", nullptr);
    if (prop == nullptr) {
        TireExt_Debug(_TameTireDebug, ":::     Error when trying to read Info File\n");
        iFileError(inf, "Tire %d '%s': no entry 'PropertyFile'", tireNo, KindName);
        return fail();
    }
    {
        const std::string joined = PathJoin(2, dir != nullptr ? dir : "", prop);
        char *located = InfoLocateFile(joined.c_str(), 1);
        // Falls back to the joined path when the file is not located; opening it then fails in
        // readTir, which logs the path. The copy is owned by the tire.
        t->PropFile = strdup(located != nullptr ? located : joined.c_str());
        free(located);
        if (t->PropFile == nullptr) return fail();
    }
    const double amb = TireExt_AmbientC();
    t->TempAir = iGetDblOpt(inf, "Init.TempInternalAir", amb);
    t->TempCore = iGetDblOpt(inf, "Init.TempCore", amb);
    t->TempSurf = iGetDblOpt(inf, "Init.TempSurf", amb);
    t->TempCoreAvg = t->TempCore;
    t->TempTrack = iGetDblOpt(inf, "Init.TempTrack", amb);
    t->TempRim = amb;
    double press = 0;
    Tire_TameTire_readTir(inf, t->PropFile, tireNo, &press);
    // The tire file's own entry wins over the property file's InfPress; with neither, the pressure
    // is 0.
    t->InfPress = iGetDblOpt(inf, "Init.InfPress", press);
    TireExt_Debug(_TameTireDebug, ":::     Initialisation of Tire %i\n", tireNo);
    TireExt_Debug(_TameTireDebug, "::: TameTire Tire Version %f\n", p_tametire_get_tirefile_version(t->PropFile));
    // Comes after readTir, which has by then written the head data to the same inf.
    if (Tire_New_Head(&t->Head, inf, tireNo, side, twin) != 0) return fail();
    // Done only after readTir, which opens the unconverted path with QOR_U8_fopen. If the
    // conversion returns null, the path stays as it was.
    char *local = QOR_U8_to_local(t->PropFile, nullptr, 0, 0);
    if (local != nullptr) {
        free(t->PropFile);
        t->PropFile = local;
    }
    // The side comes from the tire number, not from the side parameter: tires 0 and 2 give 0,
    // tires 1 and 3 give 1.
    t->Handle = p_tametire_init(t->PropFile, tireNo % 2);
    if (t->Handle < 0) {
        const char *e = p_tametire_errstr();
        LogErrF(EC_Init, "TameTire %s returns error %d:\n%s", Tire_TireNo_Str(tireNo), t->Handle,
                e != nullptr ? e : "");
        return fail();
    }
    // From here on Delete must end the library tire.
    t->Initialised = 1;
    p_tametire_reinit(t->Handle, t->TempAir, t->TempCoreAvg, t->TempSurf, t->TempCore, t->InfPress);
    return t;
}

// One cycle: passes the record and the tire's inputs to the library and spreads its output array
// over the record, the head and the quantities. Returns -1 on an error, before any output is
// stored.
int Tire_TameTire_Calc(void *instance, tTireIF *f, double dt)
{
    auto *t = static_cast<tTire_TameTire *>(instance);
    const int m = f->TireCalcMode;
    if (m == TireCalcPrepModel || m == TireCalcPrepOrientation) return 0;
    double time = 0;
    // During a model check the library gets time 0 and an integral that stands still.
    if (AppStartInfo.ModelCheck == 0) {
        time = SimCore.Time;
        if (m == TireCalcSim) t->Integral += f->Rim_turnv * dt;
    }
    t->TempAmb = TireExt_AmbientC();
    // A negative vertical load is raised to zero in the record itself, since the library receives
    // both the record and this value.
    if (f->Frc_W[2] < 0) f->Frc_W[2] = 0;
    double o[18] = {0};
    const int rc = p_tametire_use(t->Handle, dt, f, f->Rim_rotv, t->TempRim, f->Frc_W[2],
                                  f->InclinAngle, f->muRoad, t->TempTrack, t->TempAmb, time,
                                  t->Integral, o);
    if (rc < 0) {
        const char *e = p_tametire_errstr();
        LogErrF(EC_Sim, "TameTire %s returns error %d:\n%s", Tire_TireNo_Str(t->Head.TireNo), rc,
                e != nullptr ? e : "");
        return -1;
    }
    // A force that is no number would poison the car's state: the run stops here.
    for (int i = 0; i < 5; i++) {
        // Covers o[0] to o[4], the three moments and two forces stored below; infinities are
        // rejected as well as NaN.
        if (!std::isfinite(o[i])) {
            LogErrF(EC_Sim, "TameTire %s: the library returned a force or moment that is not a "
                            "number", Tire_TireNo_Str(t->Head.TireNo));
            return -1;
        }
    }
    f->Frc_W[0] = o[0];
    f->Frc_W[1] = o[1];
    f->Trq_W[0] = o[2];
    // The sign of this moment is flipped when the wheel turns backwards: o[3] = -20 at Rim_rotv =
    // -5 is stored as 20.
    f->Trq_W[1] = f->Rim_rotv < 0 ? -o[3] : o[3];
    f->Trq_W[2] = o[4];
    f->rBelt_eff = o[10];
    // Signed like the rotation: a radius of 0.32 at 50 rad/s gives 16, at -50 rad/s it gives -16.
    f->vBelt = o[10] * f->Rim_rotv;
    f->Alpha = o[11];
    f->Slp = o[12];
    t->Head.RadialStiffness = o[13];
    t->Head.NomRadius = o[14];
    t->OutTempCore = o[5];
    t->OutTempCoreAvg = o[6];
    t->OutTempSurf = o[7];
    t->Press = o[8];
    t->IntAirTemp = o[15];
    t->Wear = o[16];
    t->Deg = o[17];
    return 0;
}

// Fills a zeroed descriptor, so operations not named here stay null, and registers it under
// KindName.
int Tire_Register_TameTire(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(Tire_TameTire_New);
    d.Calc = Model_Op(Tire_TameTire_Calc);
    d.Delete = Model_Op(Tire_TameTire_Delete);
    d.DeclQuants = Tire_TameTire_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    // Zero because Calc takes road friction, inclination and vertical load from the record and
    // does not find the contact itself.
    d.Tire_OwnContact = 0;
    return Model_RegisterQOROnce(ModelClass_Tire, KindName, &d);
}
