// Tire kind "TASS_MF": the adapter to the outside MF-Tyre/MF-Swift library. The process-wide
// library state (handle, entry points, simulation object, tire count), the creation of a tire
// and its library objects, the substitute vertical force of the preparation, the cycle with its
// oversampling and model-check settling, the road callback and message handler the library
// calls (from the tire job threads too: they keep no shared buffer), state saving, parameter
// overrides and quantities. New, Delete, state operations: test-run start and end thread.
#include "vehicle/tire/Tire_TASS_MF.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "core/num/MathUtils.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "vehicle/tire/Tire_Ext.h"
#include "vehicle/tire/Tire_TirFile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// New compares this with the kind in the file's ident and the registration uses the same string,
// so a change here also changes which tire files are accepted.
const char *const KindName = "TASS_MF";
// New accepts exactly this version: a file with a lower or a higher number is refused with a
// message.
const int KindVersion = 1;
const char *const Who = "MF-Tyre/MF-Swift";

// ---- the library's entry points ----

struct tMFS_OptParam { // one optional input parameter of the library (24 bytes)
    // The optional-parameter list is the library's own array, indexed here as OptList[i]. The
    // order and width of these three fields are therefore part of the interface: a changed size
    // would make every entry after the first read wrong memory.
    const char *name;
    int64_t id;
    double reserved;
};
struct tTASS_MF_Override {
    // The list of these pairs goes to the library as an untyped pointer with a count, so the
    // compiler can't notice a changed layout.
    int64_t id;   // parameter id
    double value; // value handed to the library
};
typedef void (*tMsgHandler)(int level, const char *text);
// Returns 1 with height and friction filled in, 0 when the road could not be evaluated. xy holds
// two coordinates, friction three values, and block is the pointer given at registration.
typedef int (*tRoadFunc)(void *a, void *b, const double *xy, double *height, double *friction,
                         void *block);

// Apart from the version getters, an int result of 0 means failure here, the opposite of this
// file's own functions, which return 0 on success. The slots are filled by name through byte
// offsets, so the compiler does not compare these signatures with the library's; a wrong one shows
// up only when it is called.
struct tAPI {
    int (*get_major_version)();
    int (*get_minor_version)();
    int (*get_patch_version)();
    void *(*simulation_create)();
    int (*simulation_terminate)(void *);
    int (*simulation_set_log_handler)(void *, tMsgHandler);
    int (*simulation_set_solver_frequency)(void *, int64_t);
    int (*simulation_get_varinf_size)(void *, int64_t *);
    // The lists are handed as untyped pointers, as the library's C interface has them.
    int (*simulation_get_optional_input_parameters)(void *, const void **, int64_t *);
    void *(*tire_create)(void *);
    // It still stands in the table of entries, so a library without this symbol is refused.
    void *tire_initialize_simulation_mode; // resolved, never called
    int (*tire_initialize_road_type)(void *, int);
    int (*tire_initialize_tire_side)(void *, int);
    int (*tire_initialize_contact_mode)(void *, int);
    int (*tire_initialize_dynamics_mode)(void *, int);
    int (*tire_initialize_magic_formula_mode)(void *, int);
    int (*tire_initialize_temperature_and_velocity_mode)(void *, int);
    int (*tire_initialize_solver_mode)(void *, int);
    int (*tire_initialize_tire_property_file)(void *, const char *);
    int (*tire_initialize_external_road_callback)(void *, tRoadFunc, int, void *);
    int (*tire_init)(void *);
    int (*tire_initialize_outputs)(void *, const double *, const double *);
    int (*tire_get_state_size)(void *, int64_t *);
    int (*tire_get_required_internal_state_size)(void *, int64_t *);
    int (*tire_set_input)(void *, const double *);
    int (*tire_override_parameters)(void *, const void *, int64_t);
    int (*tire_get_initial_condition)(void *, double *, int64_t, void *, int64_t);
    int (*tire_set_state)(void *, const double *, int64_t);
    int (*tire_get_state_derivative)(void *, double *, int64_t);
    int (*tire_set_internal_state)(void *, const void *, int64_t);
    int (*tire_get_internal_state)(void *, void *, int64_t);
    int (*tire_update)(void *);
    int (*tire_get_output)(void *, double *, double *, double *, int64_t);
    int (*tire_get_loaded_radius)(void *, double *);
    int (*tire_terminate)(void *);
    int (*tire_get_property_value)(void *, const char *, double *);
};

// Names and slots in table order.
#define MFS_ENTRY(n) {"mfs_api_" #n, offsetof(tAPI, n)}
// Pairs each exported name with the place of its pointer in tAPI. MFS_ENTRY builds both from one
// word, so the member name must equal the export without its "mfs_api_" prefix. A member added to
// tAPI without a line here stays null, and no check reports it.
const struct {
    const char *name;
    size_t offset;
} Entries[] = {MFS_ENTRY(get_major_version),
               MFS_ENTRY(get_minor_version),
               MFS_ENTRY(get_patch_version),
               MFS_ENTRY(simulation_create),
               MFS_ENTRY(simulation_terminate),
               MFS_ENTRY(simulation_set_log_handler),
               MFS_ENTRY(simulation_set_solver_frequency),
               MFS_ENTRY(simulation_get_varinf_size),
               MFS_ENTRY(simulation_get_optional_input_parameters),
               MFS_ENTRY(tire_create),
               MFS_ENTRY(tire_initialize_simulation_mode),
               MFS_ENTRY(tire_initialize_road_type),
               MFS_ENTRY(tire_initialize_tire_side),
               MFS_ENTRY(tire_initialize_contact_mode),
               MFS_ENTRY(tire_initialize_dynamics_mode),
               MFS_ENTRY(tire_initialize_magic_formula_mode),
               MFS_ENTRY(tire_initialize_temperature_and_velocity_mode),
               MFS_ENTRY(tire_initialize_solver_mode),
               MFS_ENTRY(tire_initialize_tire_property_file),
               MFS_ENTRY(tire_initialize_external_road_callback),
               MFS_ENTRY(tire_init),
               MFS_ENTRY(tire_initialize_outputs),
               MFS_ENTRY(tire_get_state_size),
               MFS_ENTRY(tire_get_required_internal_state_size),
               MFS_ENTRY(tire_set_input),
               MFS_ENTRY(tire_override_parameters),
               MFS_ENTRY(tire_get_initial_condition),
               MFS_ENTRY(tire_set_state),
               MFS_ENTRY(tire_get_state_derivative),
               MFS_ENTRY(tire_set_internal_state),
               MFS_ENTRY(tire_get_internal_state),
               MFS_ENTRY(tire_update),
               MFS_ENTRY(tire_get_output),
               MFS_ENTRY(tire_get_loaded_radius),
               MFS_ENTRY(tire_terminate),
               MFS_ENTRY(tire_get_property_value)};
#undef MFS_ENTRY

// Shared by all tires of this kind. The option fields are read again by every New, so the tire
// made last decides them for the earlier ones too. Lib, API and Sim are made with the first tire
// and live until nTires is back at 0.
struct tMFSSim {
    int Debug;
    int DummyRoad;
    int LogGenMsg;
    // Raised in New before the instance is allocated and lowered in Delete, also when Delete gets
    // NULL. The two must stay paired, since reaching 0 closes the library under any tire still
    // left.
    int nTires;
    int Force_SteadyState;
    int Force_SmoothRoad;
    int SubstMod_CompatMode;
    void *Lib;  // library handle, NULL when not loaded
    tAPI API;   // resolved entry points
    void *Sim;  // the library's simulation object
} MFSSim{};

// nParams bounds the overridable parameters: New warns when the library offers more and leaves the
// rest alone. nInputs is the length of the input vector, whose layout stands at Input below.
enum { nParams = 16, nInputs = 21 };
// With SolverLibrary the library advances its states inside tire_update. With SolverOwn this file
// keeps the states and integrates them in integrateStep.
enum { SolverLibrary = 0, SolverOwn = 1 }; // codes of SolverMode
// These must equal the codes in New's option tables for "external", "rigid_ring" and "non_linear",
// because later code tests the stored option against them.
enum { RoadExternal = 3, DynRigidRing = 3, DynNonLinear = 2 };

// For an overridden parameter, value here and Overrides[index].value hold the same number.
// integrateStep updates both together; the dictionary quantity points at this one, the library
// gets the other.
struct tTASS_MF_Param {
    const char *name;   // owned by the library
    int override;       // 1: overridden by the parameter file
    int id;             // parameter id
    double value;       // current value (starts as the start value)
    tDDictEntry *entry; // quantity "Param.<name>_override", or NULL
    int index;          // into the override list, -1 when not overridden
};

// Allocated with calloc, so it has to stay plain data without constructors. All pointers start as
// NULL and all counts as 0, which is what lets Delete take an instance that New gave up half way.
struct tTire_TASS_MF {
    tTireHead Head;
    char *PropFile;        // located property file (local code page after initialisation)
    int ActiveObj;         // 0 main object, 1 the model-check object
    tLinMap *SubstMap;     // vertical force over loaded radius
    tPseudoTanH SubstBlend;
    // SubstRMin is the loaded radius at the table's largest load and SubstRMax the one at zero
    // load. SubstWidth is a tenth of the span between them, over which the preparation changes
    // from library force to table force.
    double SubstWidth, SubstRMin, SubstRMax;
    double VertStiffness;  // [N/m]
    void *Obj;             // main library tire object
    // Its address is registered with the library for the main object and the model-check object,
    // so the instance must not move and must outlive both.
    tRoad_WrapParams Road; // user pointer of the road callback
    int RoadMethod, TyreSide, ContactMethod, Dynamics, TempVelMode, SlipForces, SolverMode;
    const tMFS_OptParam *OptList;
    int64_t nOpt;
    tTASS_MF_Override *Overrides;
    int64_t nOverrides;
    tTASS_MF_Param Params[nParams];
    // Element 0 is the time, 1 to 3 the wheel centre position, 4 to 6 its velocity, 7 to 9 the
    // angular velocity, 10 to 18 the rotation matrix column by column, 19 the rim angle and 20 the
    // rim speed.
    double Input[nInputs];
    double Frc[3], Trq[3];
    // The declared output quantities point straight into this array. It must keep its address
    // until declQuantsDyn has redirected them.
    double *Outputs;
    int64_t nOutputs;
    // Allocated for SolverOwn only; otherwise both stay NULL with nStates 0.
    double *States, *dStates;
    int64_t nStates;
    void *IntState;
    int64_t IntStateSize;
    int nSub, OSRate;
    double hSub;
    void *ObjMC;         // model-check object
    void *SavedState;    // saved internal state (owned)
    int64_t SavedSize;
};

// The dummy the output quantities of a deleted tire point at.
struct {
    int TireNo = -1, Twin = 0;
    std::vector<double> Outputs;
} TASS_Dummy;


// Also clears the entry points, so no pointer into the unloaded library remains. The simulation
// object has to be ended before this, since the function that ends it lives in the library.
void unloadLibrary()
{
    if (MFSSim.Lib != nullptr) VK_UnloadLibrary(MFSSim.Lib);
    MFSSim.Lib = nullptr;
    MFSSim.API = tAPI{};
}

// Goes through the whole table even after a miss, so the debug output names every absent symbol at
// once. Returns how many are missing; the caller treats any number above 0 as a failed load.
int getAPISymbols()
{
    int missing = 0;
    for (const auto &e : Entries) {
        void *p = VK_GetSymbol(MFSSim.Lib, e.name);
        if (p == nullptr) {
            TireExt_Debug(MFSSim.Debug, ":::     Can't get symbol %s from lib\n", e.name);
            missing++;
        }
        // The slots have different function pointer types, so the address is copied as bytes to
        // its offset. A missing symbol is stored as null.
        memcpy(reinterpret_cast<char *>(&MFSSim.API) + e.offset, &p, sizeof p);
    }
    return missing;
}

// Given to the library as its log handler. Level 3 and above becomes a simulation error; lower
// levels reach the log only with LogGenMsg set. A null text is dropped.
void MessageHandler_Wrap(int level, const char *text)
{
    if (text == nullptr) return;
    char cut[1024];
    // The text is passed as an argument and not as the format, so a percent sign in a library
    // message is printed as it is.
    snprintf(cut, sizeof cut, "%s", text); // at most 1023 characters
    if (level > 2)
        LogErrF(EC_Sim, "%s: %s", Who, cut);
    else if (MFSSim.LogGenMsg)
        Log("%s\n", cut);
}

// The library calls this while it works on a tire, and blk is that tire's Road block. Calc must
// therefore have set calcMode and zGuess before it steps the tire, because they choose the branch
// and the starting height here.
int RoadEval_Wrap(void *, void *, const double *xy, double *height, double *friction, void *blk)
{
    auto *b = static_cast<tRoad_WrapParams *>(blk);
    // The model check runs on a flat road at height 0 with a fixed friction. Wheel centre height
    // is then directly the height above the road, which modelCheck relies on when it moves the
    // wheel to reach its load.
    if (b->calcMode == TireCalcModelCheck) {
        *height = 0.0;
        friction[0] = friction[1] = b->muModelCheck;
        friction[2] = 0.0;
        b->onRoad = 1;
        return 1;
    }
    // New fills only the slot that belongs to its own twin flag, so the same flag has to pick the
    // slot here.
    const int s = b->twin ? 1 : 0;
    tTireRoadRes res;
    // On a failed evaluation height, friction and onRoad keep their old contents and the 0 tells
    // the library that there is no result.
    if (RoadEval_VK_Wrap(&res, xy[0], xy[1], b->zGuess, b->roadEval[s], b->cpModel[s],
                         b->calcMode) < 0)
        return 0;
    double mu = res.muFric;
    // muOverride stays NULL until the first preparation call takes it from the head. From then on
    // a value written to that quantity from outside replaces the road's friction.
    if (b->muOverride != nullptr) mu = DVA_HandlePrivateWrite(b->muOverride, mu);
    b->onRoad = res.onRoad;
    *height = res.xyz[2];
    friction[0] = friction[1] = mu;
    friction[2] = 0.0;
    return 1;
}

// Stands in for the road when TASS_MF.DummyRoad is set: height 0 and friction 1 everywhere. It
// still sets onRoad, because writeResults copies that flag to the tire interface.
int RoadEval_Wrap_Dummy(void *, void *, const double *, double *height, double *friction,
                        void *blk)
{
    *height = 0.0;
    friction[0] = friction[1] = 1.0;
    friction[2] = 0.0;
    static_cast<tRoad_WrapParams *>(blk)->onRoad = 1;
    return 1;
}

// Loads the library and makes the simulation object when needed; 0, or -1 after the message.
int loadAndCreate()
{
    // Library and simulation object are tested separately and each is kept if it exists, so a
    // second tire passes straight through. After a failure New calls Delete with NULL, which
    // closes whatever had been opened here.
    if (MFSSim.Lib == nullptr) {
        TireExt_Debug(MFSSim.Debug, ":::     Loading MF-Tire/MF-Swift library\n");
        const char *lp = SimCore.SimParam != nullptr
                             ? iGetStrAOpt(SimCore.SimParam, "TASS_MF.LibPath", nullptr)
                             : nullptr;
        const std::string path = TireExt_LibPath(lp, "mfswift_tire_interface.dll");
        TireExt_Debug(MFSSim.Debug, "::: *** Load Library '%s'\n", path.c_str());
        MFSSim.Lib = VK_LoadLibrary(path.c_str());
        if (MFSSim.Lib == nullptr) {
            const char *why = VK_LoadingErrMsg();
            LogErrF(EC_Init, "%s: Could not load library '%s': %s", Who, path.c_str(),
                    why != nullptr ? why : "");
            return -1;
        }
        // One missing symbol is enough to refuse the library. That is why the rest of the file
        // calls the entry points without testing them for null.
        if (getAPISymbols() > 0) {
            LogErrF(EC_Init, "%s: Problem loading MF-Tire/MF-Swift library API.", Who);
            unloadLibrary();
            return -1;
        }
    }
    if (MFSSim.Sim == nullptr) {
        const tAPI &a = MFSSim.API;
        TireExt_Debug(MFSSim.Debug, "::: Using MF-Tire/MF-Swift %i.%i.%i\n", a.get_major_version(), a.get_minor_version(),
              a.get_patch_version());
        MFSSim.Sim = a.simulation_create();
        if (MFSSim.Sim == nullptr) {
            LogErrF(EC_Init, "%s: Error creating global simulation object", Who);
            return -1;
        }
        if (a.simulation_set_log_handler(MFSSim.Sim, MessageHandler_Wrap) == 0) {
            LogErrF(EC_Init, "%s: Error creating MessageHandler_Wrap", Who);
            return -1;
        }
    }
    return 0;
}

// Turns the text of a key into the library's code by looking it up in codes. An unknown text gets
// a message, sets bad when the caller gave one, and returns 0. Since 0 can also be a valid code,
// the caller has to look at bad and not at the result.
int option(tInfo *inf, const char *key, const char *name, const char *def,
           const std::vector<std::pair<const char *, int>> &codes, int tireNo, bool *bad)
{
    const char *v = def != nullptr ? iGetStrOpt(inf, key, def) : iGetStr(inf, key);
    if (v == nullptr) return 0;
    // Even tire numbers are left and odd ones right: tire 0 gives 1, tire 1 gives 2, tire 2 gives
    // 1 again.
    if (strcmp(key, "TyreSide") == 0 && strcmp(v, "auto") == 0) return tireNo % 2 == 0 ? 1 : 2;
    for (const auto &c : codes)
        if (strcmp(v, c.first) == 0) return c.second;
    iValueError(inf, key, "%s: %s = %s is not valid", Who, name, v);
    if (bad != nullptr) *bad = true;
    return 0;
}

// Creates and initialises the main (which 0) or model-check (1) library object. 0 or -1.
int MFS_API_TIREInit(tTire_TASS_MF *t, int which)
{
    // The modes, the road callback and the property file are all set between tire_create and
    // tire_init, which then builds the tire from them. The object is stored in the instance right
    // after its creation, so Delete ends it if a later step fails.
    const tAPI &a = MFSSim.API;
    void *o = a.tire_create(MFSSim.Sim);
    if (o == nullptr) {
        LogErrF(EC_Init, "%s: Error creating tire object", Who);
        return -1;
    }
    (which == 0 ? t->Obj : t->ObjMC) = o;
    // Only logs a refused setting and lets the initialisation go on. The steps that must succeed
    // (temperature mode, property file, tire_init and the size queries) return -1 themselves.
    auto check = [&](int ok, const char *fn) {
        if (ok == 0) LogErrF(EC_Init, "%s: Error in %s", Who, fn);
    };
    check(a.tire_initialize_solver_mode(o, t->SolverMode), "mfs_api_tire_initialize_solver_mode");
    check(a.tire_initialize_road_type(o, t->RoadMethod), "mfs_api_tire_initialize_road_type");
    // The library needs the callback only for the external road. The Road block is passed along
    // and comes back as the callback's last argument.
    if (t->RoadMethod == RoadExternal) {
        if (MFSSim.DummyRoad) TireExt_Debug(MFSSim.Debug, "::: *** Using Dummy Road\n");
        if (a.tire_initialize_external_road_callback(
                o, MFSSim.DummyRoad ? RoadEval_Wrap_Dummy : RoadEval_Wrap, 1, &t->Road) == 0)
            LogErrF(EC_Init, "%s: Error in mfs_api_tire_initialize_external_road_callback: the "
                             "library refused the road callback", Who);
    }
    check(a.tire_initialize_tire_side(o, t->TyreSide), "mfs_api_tire_initialize_tire_side");
    // The main object takes the file's settings as they are. The model-check object may get
    // simpler ones: with both Force options at 1, rigid ring on a 3D contact becomes steady state
    // on a smooth road, and slip mode 5 (combined with turn slip) becomes 4 (combined).
    int contact = t->ContactMethod, dyn = t->Dynamics, slip = t->SlipForces, rv = 0;
    if (which == 1) {
        contact = MFSSim.Force_SmoothRoad ? 1 : t->ContactMethod;
        dyn = MFSSim.Force_SteadyState ? 0 : t->Dynamics;
        slip = MFSSim.Force_SteadyState && t->SlipForces == 5 ? 4 : t->SlipForces;
        if (t->SolverMode == SolverOwn && (contact != 1 || dyn != 0)) {
            LogErrF(EC_Init, "%s: Model Check for solver mode 'Vantorix with oversampling' only "
                             "supported for Contact method 'Smooth road' and Dynamics 'Steady "
                             "state'. Please consider to run Model Check with those modes by "
                             "setting the corresponding parameters in the SimParameters Info File.",
                    Who);
            rv = -1;
        } else if (t->SolverMode == SolverLibrary && (contact != 1 || dyn != 0)) {
            LogWarnF(EC_Init, "%s: Model Check for solver mode 'Default MF-Tyre/MF-Swift' is "
                              "recommended with Contact method 'Smooth road' and Dynamics 'Steady "
                              "state'. Please consider to run Model Check with the recommended "
                              "modes by setting the corresponding parameters in the SimParameters "
                              "Info File.",
                     Who);
        }
    }
    check(a.tire_initialize_contact_mode(o, contact), "mfs_api_tire_initialize_contact_mode");
    check(a.tire_initialize_dynamics_mode(o, dyn), "mfs_api_tire_initialize_dynamics_mode");
    check(a.tire_initialize_magic_formula_mode(o, slip), "mfs_api_tire_initialize_magic_formula_mode");
    if (a.tire_initialize_temperature_and_velocity_mode(o, t->TempVelMode) == 0) {
        LogErrF(EC_Init, "%s: Error in mfs_api_tire_initialize_temperature_and_velocity_mode", Who);
        return -1;
    }
    // Converts the path to the local code page once, with the main object. The model-check object
    // is made later and uses the converted path; converting again would treat local text as UTF-8.
    // If the conversion returns NULL the path stays as it was.
    if (which == 0) {
        char *local = QOR_U8_to_local(t->PropFile, nullptr, 0, 0);
        if (local != nullptr) {
            free(t->PropFile);
            t->PropFile = local;
        }
    }
    if (a.tire_initialize_tire_property_file(o, t->PropFile) == 0) {
        LogErrF(EC_Init, "%s: Error in mfs_api_tire_initialize_tire_property_file", Who);
        return -1;
    }
    if (a.tire_init(o) == 0) {
        LogErrF(EC_Init, "%s: Error initializing tire", Who);
        (which == 0 ? t->Obj : t->ObjMC) = nullptr;
        // The instance's pointer was cleared just before, so Delete will not end this object a
        // second time.
        a.tire_terminate(o);
        return -1;
    }
    if (rv != 0) return rv;
    // The main object's sizes are read by New after this function has returned for it, and its
    // arrays are allocated from them. For the model-check object those arrays already exist, so
    // its needs are compared with them here.
    if (which == 1) {
        int64_t ns = 0, is = 0;
        if (a.tire_get_state_size(o, &ns) == 0) {
            LogErrF(EC_Init, "%s: Error in mfs_api_tire_get_state_size", Who);
            return -1;
        }
        if (a.tire_get_required_internal_state_size(o, &is) == 0) {
            LogErrF(EC_Init, "%s: Error in mfs_api_tire_get_required_internal_state_size", Who);
            return -1;
        }
        // The model-check object works with the main object's arrays: refuse larger ones.
        if ((t->SolverMode == SolverOwn && ns > t->nStates) || is > t->IntStateSize) {
            LogErrF(EC_Init, "%s: Tire %d: the model-check tire needs larger state arrays than "
                             "the tire (%lld states, %lld bytes)",
                    Who, t->Head.TireNo, (long long)ns, (long long)is);
            return -1;
        }
    }
    return 0;
}

// Builds the table from loaded radius to vertical force by asking the library for the radius at 50
// loads, from 50 kN down to 0. Needs an initialised main object, and must run after the start
// overrides are handed over so that they count in the table.
int setSubstituteModel(tTire_TASS_MF *t)
{
    const tAPI &a = MFSSim.API;
    float F[50];
    F[0] = 50000.0f;
    // 49 steps of about 1020.4 N: the loads run 50000, 48979.6, 47959.2 and so on. The last one is
    // set to exactly 0 below, because repeated subtraction in float would leave a small remainder.
    const float step = 50000.0f / 49.0f;
    for (int i = 1; i < 49; i++) F[i] = F[i - 1] - step;
    F[49] = 0.0f;
    double in[nInputs] = {0};
    // Wheel centre height and forward speed of the probe. Ones at 10, 14 and 18 are the diagonal
    // of the rotation matrix, so the wheel stands upright and unturned.
    in[3] = 0.19, in[4] = 10.0;
    in[10] = in[14] = in[18] = 1.0;
    double R[50];
    for (int i = 0; i < 50; i++) {
        const double f[3] = {0, 0, F[i]}, m[3] = {0, 0, 0};
        // Hands the load to the library as if it were the last computed force. The loaded radius
        // asked for below belongs to this force, so the call has to come first.
        a.tire_initialize_outputs(t->Obj, f, m);
        a.tire_set_input(t->Obj, in);
        R[i] = 0.0;
        a.tire_get_loaded_radius(t->Obj, &R[i]);
    }
    t->SubstMap = LMInit2(R, F, 50, LM_FORM_BREAKPOINTS);
    if (t->SubstMap == nullptr) {
        LogErrF(EC_Init, "Can't initalize MF-Tyre/MF-Swift substitute model");
        return -1;
    }
    t->SubstRMin = R[0];
    t->SubstRMax = R[49];
    // For radii from 0.25 m to 0.35 m the width is 0.01 m and the slope handed to the blend 2 /
    // 0.01 = 200. A zero width gives slope 0 instead of a division by zero.
    t->SubstWidth = 0.1 * (t->SubstRMax - t->SubstRMin);
    Init_PseudoTanH(&t->SubstBlend, t->SubstWidth > 0 ? 2.0 / t->SubstWidth : 0.0, 0.5);
    return 0;
}

// With rebind 0 the quantities are declared on the instance's memory. With rebind 1 the same names
// are declared again on the dummy, so readers of the dictionary keep a valid address after the
// instance is freed. Delete must therefore call it before freeing Outputs.
void declQuantsDyn(tTire_TASS_MF *t, int rebind)
{
    static const struct {
        const char *name, *unit;
        // Index into the library's output vector; the same numbering is used by out() in
        // writeResults.
        int out;
    } Q[] = {{"contact_point_force_longitudinal", "N", 0}, {"contact_point_force_lateral", "N", 1},
             {"contact_point_force_vertical", "N", 2},     {"contact_point_moment_roll", "Nm", 3},
             {"contact_point_moment_pitch", "Nm", 4},      {"contact_point_moment_yaw", "Nm", 5},
             {"slip_ratio_longitudinal", "", 6},           {"slip_angle_lateral", "rad", 7},
             {"inclination_angle", "rad", 8},              {"turn_slip", "1/m", 9},
             {"contact_point_velocity_longitudinal", "m/s", 10}, {"loaded_radius", "m", 11},
             {"effective_rolling_radius", "m", 12},        {"deflection_vertical", "m", 13},
             {"contact_patch_length", "m", 14},            {"pneumatic_trail", "m", 15},
             {"peak_friction_longitudinal", "", 16},       {"peak_friction_lateral", "", 17},
             {"relaxation_length_longitudinal", "m", 18},  {"relaxation_length_lateral", "m", 19},
             {"slip_velocity_longitudinal", "m/s", 20},    {"slip_velocity_lateral", "m/s", 21},
             {"compression_velocity_vertical", "m/s", 22}, {"angular_velocity_yaw", "m/s", 23},
             {"contact_point_coordinate_x", "m", 30},      {"contact_point_coordinate_y", "m", 31},
             {"contact_point_coordinate_z", "m", 32},      {"road_normal_component_x", "", 33},
             {"road_normal_component_y", "", 34},          {"road_normal_component_z", "", 35},
             {"effective_road_height", "m", 36},           {"effective_road_slope", "rad", 37},
             {"effective_road_curvature", "1/m", 38},      {"effective_road_banking", "rad", 39},
             {"tread_surface_temperature", "K", 50},       {"bulk_temperature", "K", 51},
             {"liner_temperature", "K", 52},               {"core_air_temperature", "K", 53},
             {"inflation_pressure", "N/m^2", 54}};
    const std::string pre = TireExt_QuantPrefix("MFSwift", t->Head.TireNo, t->Head.Twin);
    double *out = t->Outputs;
    if (rebind) {
        TASS_Dummy.TireNo = t->Head.TireNo;
        TASS_Dummy.Twin = t->Head.Twin;
        // The dummy gets as many zeros as the tire had outputs. A tire that failed before its
        // output count was read has 0, and then no output quantity is redirected.
        TASS_Dummy.Outputs.assign((size_t)std::max<int64_t>(t->nOutputs, 0), 0.0);
        out = TASS_Dummy.Outputs.data();
    }
    tDDefault *def = DDefaultCreate("%s", pre.c_str());
    // Outputs beyond the library's count are not declared: with 50 outputs the temperatures and
    // the pressure, at 50 to 54, are left out.
    for (const auto &q : Q)
        if (q.out < t->nOutputs) DDefDouble4(def, q.name, q.unit, out + q.out, DDictPlace_None);
    for (int i = 0; i < nParams; i++) {
        tTASS_MF_Param &p = t->Params[i];
        if (!p.override) continue;
        char name[160];
        snprintf(name, sizeof name, "Param.%s_override", p.name);
        if (rebind) {
            // The override quantities point into the instance: off the dictionary with it.
            DDictUndef(DDefFullname(def, name));
            // A null entry also makes integrateStep skip the parameter.
            p.entry = nullptr;
        } else {
            // Declared as private so that a value written from outside does not land in the
            // parameter unseen: integrateStep fetches it, compares it with the current one and
            // then informs the library.
            p.entry = DDefDouble4(def, name, strcmp(p.name, "INFLPRES") == 0 ? "Pa" : " ", &p.value,
                                  DDictPlace_Private);
        }
    }
    DDefaultDelete(def);
}

// Advances one library object by one step: changed overrides first, then the inputs, the update
// and the outputs. The caller has already set the time in Input[0]. Returns -1 as soon as a call
// fails, which ends the caller's loop as well.
int integrateStep(tTire_TASS_MF *t, double h, int which)
{
    const tAPI &a = MFSSim.API;
    void *o = which == 0 ? t->Obj : t->ObjMC;
    bool changed = false;
    for (int i = 0; i < nParams; i++) {
        tTASS_MF_Param &p = t->Params[i];
        if (!p.override || p.entry == nullptr) continue;
        // Gives the value written from outside, or the current one if there is none. The library
        // is told only when a value has moved, so a run without such writes costs no extra call.
        const double v = DVA_HandlePrivateWrite(p.entry, p.value);
        if (v != p.value || std::isnan(v)) {
            p.value = v;
            if (p.index >= 0) t->Overrides[p.index].value = v;
            changed = true;
        }
    }
    // The whole list goes over, including unchanged entries, which simply repeat their values.
    if (changed) a.tire_override_parameters(o, t->Overrides, t->nOverrides);
    if (a.tire_set_input(o, t->Input) == 0) return -1;
    if (t->SolverMode == SolverLibrary) {
        if (a.tire_update(o) == 0) return -1;
        if (a.tire_get_output(o, t->Frc, t->Trq, t->Outputs, t->nOutputs) == 0) return -1;
    } else {
        // A time of 0 or less asks for fresh starting states. The preparation sets the time to -1,
        // so each of its calls starts anew. In the simulation the time is raised before this
        // point, so the first step continues from the states the preparation left. The model check
        // asks for its starting states itself.
        if (which == 0 && t->Input[0] <= 0.0 &&
            a.tire_get_initial_condition(o, t->States, t->nStates, t->IntState, t->IntStateSize) == 0)
            return -1;
        // The library works on copies, so states and internal state go in before the update, and
        // outputs, derivatives and the new internal state are read after it. Reading earlier would
        // return values of the step before.
        if (a.tire_set_state(o, t->States, t->nStates) == 0) return -1;
        if (a.tire_set_internal_state(o, t->IntState, t->IntStateSize) == 0) return -1;
        if (a.tire_update(o) == 0) return -1;
        if (a.tire_get_output(o, t->Frc, t->Trq, t->Outputs, t->nOutputs) == 0) return -1;
        if (a.tire_get_state_derivative(o, t->dStates, t->nStates) == 0) return -1;
        if (a.tire_get_internal_state(o, t->IntState, t->IntStateSize) == 0) return -1;
        // Explicit Euler: a derivative of 3 with h = 0.0002 s adds 0.0006. The forces read above
        // belong to the states before this addition. The method gets unstable with large steps on
        // stiff dynamics, which is what OSRate is there for.
        for (int64_t i = 0; i < t->nStates; i++) t->States[i] += h * t->dStates[i];
    }
    // A force that is no number would poison the car's state: the run stops here.
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(t->Frc[i]) || !std::isfinite(t->Trq[i])) {
            LogErrF(EC_Sim, "%s: Tire %d: the library returned a force or moment that is not a "
                            "number", Who, t->Head.TireNo);
            return -1;
        }
    }
    return 0;
}

// Reads an output by index and gives 0 for one beyond the library's count, so writeResults works
// with a shorter output vector too.
double out(const tTire_TASS_MF *t, int i)
{
    return i < t->nOutputs ? t->Outputs[i] : 0.0;
}

// Copies the last library results into the tire interface. The forces at the wheel centre come
// from Frc and Trq, everything at the contact point from Outputs, so integrateStep must have
// succeeded before.
void writeResults(tTire_TASS_MF *t, tTireIF *f, int m)
{
    f->onRoad = t->Road.onRoad;
    for (int i = 0; i < 3; i++) {
        f->Frc_C[i] = t->Frc[i];
        f->Trq_C[i] = t->Trq[i];
    }
    // A twin wheel sitting more than 1 cm to the side adds the moment r x F about the common
    // centre. With r = (0, 0.15, 0) m and 4000 N vertical force, the x moment grows by 0.15 * 4000
    // = 600 Nm.
    if (std::fabs(f->Twin_t_C[1]) > 0.01) {
        const double *r = f->Twin_t_C, *F = t->Frc;
        f->Trq_C[0] += r[1] * F[2] - r[2] * F[1];
        f->Trq_C[1] += r[2] * F[0] - r[0] * F[2];
        f->Trq_C[2] += r[0] * F[1] - r[1] * F[0];
    }
    // In the model check the vertical force and the friction are given by the caller, so the
    // library's values must not replace them.
    if (m != TireCalcModelCheck) {
        f->Frc_W[2] = out(t, 2);
        f->muRoad = out(t, 16);
    }
    f->Frc_W[0] = out(t, 0);
    f->Frc_W[1] = out(t, 1);
    f->Trq_W[0] = out(t, 3), f->Trq_W[1] = out(t, 4), f->Trq_W[2] = out(t, 5);
    f->Slp = out(t, 6);
    f->Alpha = out(t, 7);
    f->InclinAngle = out(t, 8);
    f->TurnSlp = out(t, 9);
    f->P_v0_W[0] = out(t, 10);
    f->CP_Dist = out(t, 11);
    f->rBelt_eff = out(t, 12);
    // Belt speed is effective radius times rim speed: 0.3 m at 50 rad/s gives 15 m/s.
    f->vBelt = out(t, 12) * f->Rim_rotv;
    f->P_v0_W[1] = out(t, 21);
    f->P_v0_W[2] = out(t, 22);
    f->Rim_turnv = out(t, 23);
    for (int i = 0; i < 3; i++) {
        f->CP_0[i] = out(t, 30 + i);
        // Outputs 30 to 32 are the contact point in the global frame; taking off the wheel centre
        // leaves the vector from the wheel centre to the contact point.
        f->CP_WC_0[i] = out(t, 30 + i) - f->WC_t_0[i];
        f->Nev_0[i] = out(t, 33 + i);
    }
    // The second column of the rotation matrix is the wheel's y axis in the global frame, its spin
    // axis. Together with the road normal it fixes the contact frame, so Nev_0 has to be filled
    // before this. xW and yW are not used afterwards.
    const double axis[3] = {f->FrC_Tr2Fr0[0][1], f->FrC_Tr2Fr0[1][1], f->FrC_Tr2Fr0[2][1]};
    double xW[3], yW[3];
    Calc_FrW_Tr2Fr0(f, axis, xW, yW, f->Nev_0);
}

// Fills every input except the time in element 0, which Calc keeps itself.
void fillInput(tTire_TASS_MF *t, const tTireIF *f)
{
    double *in = t->Input;
    for (int i = 0; i < 3; i++) {
        in[1 + i] = f->WC_t_0[i];
        in[4 + i] = f->WC_v_C[i];
        in[7 + i] = f->C_omega_C[i];
    }
    // The matrix goes over column by column: row 2 of column 1 lands at 10 + 3 + 2 = 15.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) in[10 + 3 * c + r] = f->FrC_Tr2Fr0[r][c];
    in[19] = f->Rim_rot;
    in[20] = f->Rim_rotv;
}

// Finds the wheel height at which the tire carries the wanted vertical force at the given slip
// state, then reports the forces there. It uses an object of its own with the simpler modes, but
// shares the input, output and state arrays with the main object.
int modelCheck(tTire_TASS_MF *t, tTireIF *f, double dt)
{
    const tAPI &a = MFSSim.API;
    // The object is made at the first model check only, so a plain simulation does not pay for it.
    if (t->ObjMC == nullptr && MFS_API_TIREInit(t, 1) < 0) return -1;
    // From here on SaveState and LoadState work on the model-check object.
    t->ActiveObj = 1;
    // RoadEval_Wrap returns this friction in the model check, so it must be set before the first
    // step.
    t->Road.muModelCheck = f->muRoad;
    const double g = f->InclinAngle, cg = std::cos(g), sg = std::sin(g);
    const double k = t->Head.RadialStiffness;
    // A zero or negative load is raised to 0.001 N, also in the caller's interface, so that the
    // search always has a positive target.
    if (f->Frc_W[2] <= 0.0) f->Frc_W[2] = 0.001;
    const double target = f->Frc_W[2];
    // First guess from a linear spring: a radius of 0.32 m, 4000 N and 200000 N/m give 0.32 - 0.02
    // = 0.30 m for an upright wheel. The cosine turns the radius along the inclined wheel into a
    // height.
    double z = (t->Head.NomRadius - target / k) * cg;
    double *in = t->Input;
    in[1] = in[2] = 0.0, in[3] = z;
    in[4] = f->P_v0_W[0], in[5] = f->P_v0_W[1], in[6] = 0.0;
    in[7] = in[8] = in[9] = 0.0;
    const double rot[9] = {1, 0, 0, 0, cg, sg, 0, -sg, cg}; // columns of Rx(g)
    for (int i = 0; i < 9; i++) in[10 + i] = rot[i];
    in[19] = 0.0;
    in[20] = f->Rim_rotv;
    // With the own solver the states must start from values that fit this operating point, or
    // those of the previous one would be carried in. With the library's solver the object holds
    // its states itself.
    if (t->SolverMode == SolverOwn &&
        (a.tire_set_input(t->ObjMC, in) == 0 ||
         a.tire_get_initial_condition(t->ObjMC, t->States, t->nStates, t->IntState,
                                      t->IntStateSize) == 0))
        return -1;
    // Each pass steps the tire and corrects the height. It stops within 0.01 N of the target, at
    // the latest after 1000 passes, and the results of the last pass are then written.
    for (int i = 0; i < 1000; i++) {
        t->Road.zGuess = z;
        in[3] = z;
        in[0] += 0.001;
        if (integrateStep(t, dt, 1) < 0) return -1;
        const double d = target - t->Frc[2];
        if (std::fabs(d) <= 0.01) break;
        // Too little force lowers the wheel, too much raises it. With 200 N missing and 200000
        // N/m, an upright wheel goes down by 0.001 m.
        z -= d / k * cg;
    }
    writeResults(t, f, TireCalcModelCheck);
    return 0;
}

} // namespace

int Tire_TASS_MF_Count(void)
{
    return MFSSim.nTires;
}

int Tire_TASS_MF_ParamsChanged(void *)
{
    return 1;
}

void Tire_TASS_MF_DeclQuants(void *instance)
{
    // Rebind 0 places the quantities on the live instance; Delete later moves them to the dummy.
    if (instance != nullptr) declQuantsDyn(static_cast<tTire_TASS_MF *>(instance), 0);
}

// NULL is allowed: New uses it after a failed load or allocation, to take back the count and close
// the library if no other tire needs it. The order matters: quantities and hooks let go of the
// instance first, then the library objects end, and only then is the memory freed.
void Tire_TASS_MF_Delete(void *instance)
{
    auto *t = static_cast<tTire_TASS_MF *>(instance);
    TireExt_Debug(MFSSim.Debug, "::: *** Delete MF-Tire/MF-Swift Tire\n");
    if (MFSSim.nTires > 0) MFSSim.nTires--;
    if (t != nullptr) {
        TireExt_Debug(MFSSim.Debug, ":::     MF-Tire/MF-Swift Terminate Tire %i\n", t->Head.TireNo);
        declQuantsDyn(t, 1);
        const int no = t->Head.TireNo;
        // The hooks are removed only if they still are this kind's, so a tire of another kind that
        // has taken over the number keeps its own.
        if (no >= 0 && no < Tire_nStateHooks && Tire_StateHooks[no].SaveState == Tire_TASS_MF_SaveState)
            Tire_SetStateHooks(no, nullptr, nullptr);
        // Both objects hold the address of the Road block, so they have to end before the instance
        // is freed. Either may be NULL if it was not made.
        for (void *o : {t->Obj, t->ObjMC})
            if (o != nullptr && MFSSim.API.tire_terminate(o) == 0)
                TireExt_Debug(MFSSim.Debug, "::: MF-Tyre/MF-Swift: Error terminating tire object\n");
        LMDelete(t->SubstMap);
        free(t->PropFile);
        free(t->Outputs);
        free(t->States);
        free(t->dStates);
        free(t->IntState);
        free(t->Overrides);
        free(t->SavedState);
        CPMod_Delete(t->Head.CPMod);
        t->Head.CPMod = nullptr;
        Tire_Head_Init(&t->Head);
        free(t);
    }
    // The last tire closes everything. The simulation object goes before the library, because its
    // terminate function is part of that library.
    if (MFSSim.nTires == 0) {
        TireExt_Debug(MFSSim.Debug, "::: ** MF-Tire/MF-Swift Closing Simulation Object\n");
        if (MFSSim.Sim != nullptr && MFSSim.API.simulation_terminate(MFSSim.Sim) == 0)
            TireExt_Debug(MFSSim.Debug, "::: MF-Tyre/MF-Swift: Error terminating simulation object\n");
        MFSSim.Sim = nullptr;
        TireExt_Debug(MFSSim.Debug, "::: ** Unload Library\n");
        unloadLibrary();
    }
}

// Builds one tire in a fixed order: ident check, library, instance, options, overrides, library
// object, arrays, substitute model, head. Each failure after the allocation goes through fail,
// where Delete clears up. Returns NULL on failure, with the library closed again if no tire is
// left.
void *Tire_TASS_MF_New(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    tInfo *sp = SimCore.SimParam;
    MFSSim.Debug = sp != nullptr ? iGetIntOpt(sp, "TASS_MF.Debug", 0) : 0;
    MFSSim.DummyRoad = sp != nullptr ? iGetIntOpt(sp, "TASS_MF.DummyRoad", 0) : 0;
    MFSSim.LogGenMsg = sp != nullptr ? iGetIntOpt(sp, "TASS_MF.LogGenMsg", 1) : 1;
    MFSSim.SubstMod_CompatMode = sp != nullptr ? iGetIntOpt(sp, "TASS_MF.SubstMod_CompatMode", 0) : 0;
    MFSSim.Force_SteadyState =
        sp != nullptr ? iGetIntOpt(sp, "TASS_MF.ModelCheck.Force_SteadyState", 1) : 1;
    MFSSim.Force_SmoothRoad =
        sp != nullptr ? iGetIntOpt(sp, "TASS_MF.ModelCheck.Force_SmoothRoad", 1) : 1;
    TireExt_Debug(MFSSim.Debug, "::: *** MF-Tire/MF-Swift Tire %i New\n", tireNo);

    int version = 0;
    // Checked before the library is loaded, so a file of another kind or version has no side
    // effect beyond the options above.
    const char *kind = SimCore_ParseExtFileIdent(inf, "Tire", -1, -1, &version);
    if (kind == nullptr || strcmp(kind, KindName) != 0) {
        iValueError(inf, "FileIdent", "Tire %d: Wrong Kind (got '%s', expected '%s %d')", tireNo,
                    kind != nullptr ? kind : "", KindName, KindVersion);
        return nullptr;
    }
    if (version != KindVersion) {
        iValueError(inf, "FileIdent", "Tire %d '%s': Wrong version (got %d, expected %d)", tireNo,
                    KindName, version, KindVersion);
        return nullptr;
    }
    if (loadAndCreate() != 0) {
        Tire_TASS_MF_Delete(nullptr);
        return nullptr;
    }
    // Counted before the allocation, because Delete takes one off in the failure path of calloc as
    // well.
    MFSSim.nTires++;
    auto *t = static_cast<tTire_TASS_MF *>(calloc(1, sizeof(tTire_TASS_MF)));
    if (t == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory", Who);
        Tire_TASS_MF_Delete(nullptr);
        return nullptr;
    }
    Tire_Head_Init(&t->Head);
    t->Head.TireNo = tireNo;
    t->Head.Twin = twin;
    const tAPI &a = MFSSim.API;
    // fromParams only adds a debug line for errors met while reading the file; the clean-up is the
    // same either way.
    auto fail = [&](bool fromParams) -> void * {
        if (fromParams) TireExt_Debug(MFSSim.Debug, ":::     Error when trying to read Info File\n");
        Tire_TASS_MF_Delete(t);
        return nullptr;
    };
    if (tireNo >= 0 && tireNo < 1000 && twin == 0)
        Tire_SetStateHooks(tireNo, Tire_TASS_MF_SaveState, Tire_TASS_MF_LoadState);
    {
        // Without a list the count is forced to 0, so the loop over the optional parameters does
        // not touch the null pointer.
        const void *list = nullptr;
        if (a.simulation_get_optional_input_parameters(MFSSim.Sim, &list, &t->nOpt) == 0 ||
            list == nullptr)
            t->nOpt = 0;
        t->OptList = static_cast<const tMFS_OptParam *>(list);
    }

    const char *prop = iGetStr(inf, "AdamsPropertyFile");
    if (prop == nullptr) return fail(true);
    {
        const std::string joined = PathJoin(2, dir != nullptr ? dir : "", prop);
        char *located = InfoLocateFile(joined.c_str(), 1);
        // A private copy, since MFS_API_TIREInit may free and replace it. A file that was not
        // located keeps the joined path.
        t->PropFile = strdup(located != nullptr ? located : joined.c_str());
        free(located);
        if (t->PropFile == nullptr) return fail(true);
    }
    // Collects invalid options so that all of them are reported in one go before New gives up.
    bool bad = false;
    t->RoadMethod = option(inf, "RoadMethod", "road_method", "external",
                           {{"default_flat", 1}, {"internal", 2}, {"external", 3}}, tireNo, nullptr);
    t->TyreSide = option(inf, "TyreSide", "tire_side", nullptr,
                         {{"left", 1}, {"right", 2}, {"symmetric", 3}, {"mirror", 4}}, tireNo, &bad);
    t->ContactMethod = option(inf, "ContactMethod", "contact_method", nullptr,
                              {{"smooth_road", 1}, {"moving_road", 3}, {"3D", 5}}, tireNo, &bad);
    t->Dynamics = option(inf, "Dynamics", "dynamics", nullptr,
                         {{"steady_state", 0}, {"linear", 1}, {"non_linear", 2}, {"rigid_ring", 3}},
                         tireNo, &bad);
    t->TempVelMode = option(inf, "TemperatureAndVelocityMode", "TemperatureAndVelocityModel",
                            nullptr,
                            {{"disabled", 0}, {"static", 1}, {"dynamic_withoutIP", 2},
                             {"dynamic_withIP", 3}},
                            tireNo, &bad);
    t->SlipForces = option(inf, "SlipForces", "slip_forces", nullptr,
                           {{"no_MagicFormular", 0}, {"long_only", 1}, {"lat_only", 2},
                            {"uncombined", 3}, {"combined", 4}, {"combined_turnslip", 5}},
                           tireNo, &bad);
    // The text is kept beside the code because two of the three modes share code 0; only the text
    // tells whether oversampling was asked for.
    const char *sm = iGetStrOpt(inf, "SolverMode", "Default_MF-Tyre_MF-Swift");
    t->SolverMode = option(inf, "SolverMode", "solver_mode", "Default_MF-Tyre_MF-Swift",
                           {{"Default_MF-Tyre_MF-Swift", 0},
                            {"Default_MF-Tyre_MF-Swift_withOversampling", 0},
                            {"Vantorix_withOversampling", 1}},
                           tireNo, &bad);
    if (bad) return fail(true);
    const bool oversampling = strcmp(sm, "Default_MF-Tyre_MF-Swift") != 0;
    // Without an oversampling mode OSRate from the file is ignored and 1 is used; values below 1
    // are raised to 1.
    t->OSRate = oversampling ? std::max(1, iGetIntOpt(inf, "OSRate", 1)) : 1;
    if (t->SolverMode == SolverLibrary) {
        const double dtSim = SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;
        // A step of 0.001 s with OSRate 5 gives 1000 * 5 = 5000 Hz. The small subtraction keeps a
        // quotient that rounding left just above a whole number from being raised to the next one.
        // The frequency belongs to the simulation object, which all tires share.
        const int64_t freq = (int64_t)std::ceil(1.0 / dtSim - 1e-9) * t->OSRate;
        if (a.simulation_set_solver_frequency(MFSSim.Sim, freq) == 0) {
            LogErrF(EC_Init, "%s: Error in mfs_api_simulation_set_solver_frequency", Who);
            return fail(true);
        }
    } else {
        if (t->OSRate <= 2 && t->Dynamics == DynNonLinear)
            Log("%s: For Dynamics mode non_linear OSRate >= 3 is recommended.\n", Who);
        if (t->Dynamics == DynRigidRing && t->OSRate <= 4)
            Log("%s: For Dynamics mode rigid_ring OSRate >= 5 is recommended.\n", Who);
    }
    if (t->RoadMethod != RoadExternal) LogWarnF(EC_Init, "Road Method not set to external Road");

    // Optional parameters: override flags and start values.
    int nOver = 0;
    for (int64_t i = 0; i < t->nOpt && i < nParams; i++) {
        tTASS_MF_Param &p = t->Params[i];
        p.name = t->OptList[i].name != nullptr ? t->OptList[i].name : "";
        p.id = (int)t->OptList[i].id;
        p.index = -1;
        char key[128];
        if (snprintf(key, sizeof key, "%s.Override", p.name) >= (int)sizeof key) {
            // A name that does not fit would read another parameter's key.
            LogErrF(EC_Init, "%s: Tire %d: parameter name '%.40s...' too long, not overridable",
                    Who, tireNo, p.name);
            // override is still 0 from calloc, so the parameter counts as not overridden.
            continue;
        }
        p.override = iGetIntOpt(inf, key, 0) != 0;
        if (p.override) {
            snprintf(key, sizeof key, "%s.StartVal", p.name);
            p.value = iGetDbl(inf, key);
            nOver++;
        }
    }
    if (t->nOpt > nParams)
        LogWarnF(EC_Init, "%s: Tire %d: only the first %d of %lld optional parameters can be "
                          "overridden", Who, tireNo, (int)nParams, (long long)t->nOpt);
    // At least one element is asked for, because calloc may return NULL for a size of 0, which
    // would look like a lack of memory.
    t->Overrides = static_cast<tTASS_MF_Override *>(calloc(std::max(nOver, 1), sizeof(tTASS_MF_Override)));
    if (t->Overrides == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory", Who);
        return fail(true);
    }
    // Packs the overridden parameters into a dense list and notes the place of each: if parameters
    // 2 and 5 are overridden, they get the indices 0 and 1.
    for (int i = 0; i < nParams; i++) {
        tTASS_MF_Param &p = t->Params[i];
        if (!p.override) continue;
        p.index = (int)t->nOverrides;
        t->Overrides[t->nOverrides++] = tTASS_MF_Override{p.id, p.value};
    }
    // Comes before the library object is made, while PropFile still holds the path as located and
    // not yet in the local code page. The stiffness and pressure keys read further down are looked
    // up in the same inf.
    if (Tire_MagicFormula_Adams2Inf(inf, t->PropFile) != 0) return fail(true);

    TireExt_Debug(MFSSim.Debug, ":::     Initialisation of Tire %i\n", tireNo);
    if (a.simulation_get_varinf_size(MFSSim.Sim, &t->nOutputs) == 0 || t->nOutputs < 0) {
        LogErrF(EC_Init, "%s: Error in mfs_api_simulation_get_varinf_size", Who);
        return fail(false);
    }
    t->Outputs = static_cast<double *>(calloc((size_t)std::max<int64_t>(t->nOutputs, 1), sizeof(double)));
    if (t->Outputs == nullptr || MFS_API_TIREInit(t, 0) != 0) return fail(false);
    if (a.tire_get_required_internal_state_size(t->Obj, &t->IntStateSize) == 0 || t->IntStateSize < 0) {
        LogErrF(EC_Init, "%s: Error in mfs_api_tire_get_required_internal_state_size", Who);
        return fail(false);
    }
    t->IntState = calloc((size_t)std::max<int64_t>(t->IntStateSize, 1), 1);
    if (t->IntState == nullptr) return fail(false);
    if (t->SolverMode == SolverOwn) {
        if (a.tire_get_state_size(t->Obj, &t->nStates) == 0 || t->nStates < 0) {
            LogErrF(EC_Init, "%s: Error in mfs_api_tire_get_state_size", Who);
            return fail(false);
        }
        t->States = static_cast<double *>(calloc((size_t)std::max<int64_t>(t->nStates, 1), sizeof(double)));
        t->dStates = static_cast<double *>(calloc((size_t)std::max<int64_t>(t->nStates, 1), sizeof(double)));
        if (t->States == nullptr || t->dStates == nullptr) return fail(false);
    }
    // The start values must reach the library before the substitute model is sampled, or its table
    // would describe the tire without the overrides.
    a.tire_override_parameters(t->Obj, t->Overrides, t->nOverrides);
    if (setSubstituteModel(t) != 0) return fail(false);

    double R0 = 0, width = 0, rim = 0, aspect = 0;
    a.tire_get_property_value(t->Obj, "tire_properties/DIMENSION/UNLOADED_RADIUS", &R0);
    a.tire_get_property_value(t->Obj, "tire_properties/DIMENSION/WIDTH", &width);
    a.tire_get_property_value(t->Obj, "tire_properties/DIMENSION/RIM_RADIUS", &rim);
    a.tire_get_property_value(t->Obj, "tire_properties/DIMENSION/ASPECT_RATIO", &aspect);
    const double vs = iGetDblOpt(inf, "Vertical.VERTICAL_STIFFNESS", -1);
    const double ip = iGetDblOpt(inf, "OperCond.INFLPRES", -1), np = iGetDblOpt(inf, "OperCond.NOMPRES", -1);
    const double pfz1 = iGetDblOpt(inf, "Vertical.PFZ1", -1);
    if (vs != -1) {
        // The file's stiffness is corrected for pressure if all values are there. With 200000 N/m,
        // PFZ1 = 0.7 and a pressure 10 % above nominal the factor is 1 + 0.7 * 0.1 = 1.07, giving
        // 214000 N/m. The value -1 marks a missing key.
        t->VertStiffness = vs;
        if (ip != -1 && np != -1 && pfz1 != -1 && np != 0) t->VertStiffness *= 1 + pfz1 * (ip - np) / np;
    } else {
        // Without a stiffness in the file the table's slope near the unloaded radius is taken.
        // Force falls as the radius grows, so the slope is negative and the sign is turned.
        t->VertStiffness = -LMEvalDerive(t->SubstMap, 0.98 * R0);
    }
    Tire_Head_Init(&t->Head);
    // Writes the geometry and stiffness found above into inf, from which Tire_New_Head then reads
    // the header, so the two calls can't change places.
    Tire_WriteInf_Head(inf, 0.98 * R0, t->VertStiffness, 0.0, -1, width, R0, aspect, rim);
    if (Tire_New_Head(&t->Head, inf, tireNo, side, twin) != 0) {
        LogErrF(EC_Init, "%s: Failed to initialize the tire %i header struct.", Who, tireNo);
        return fail(false);
    }
    t->Road.onRoad = 0;
    t->Road.muModelCheck = 0;
    t->Road.twin = twin ? 1 : 0;
    // Only this tire's slot is set, and only now, because the road evaluation and contact model
    // come from the finished head.
    t->Road.roadEval[t->Road.twin] = t->Head.RoadEval;
    t->Road.cpModel[t->Road.twin] = t->Head.CPMod;
    // With the rigid ring the library models the belt as a body of its own. Its share is taken off
    // the wheel so that it does not count twice: a 20 kg wheel with a 7 kg belt leaves 13 kg. The
    // x inertia of the belt serves for z as well, the ring being symmetric.
    if (t->Dynamics == DynRigidRing) {
        double bm = 0, bxx = 0, byy = 0;
        a.tire_get_property_value(t->Obj, "tire_properties/INERTIA/BELT_MASS", &bm);
        a.tire_get_property_value(t->Obj, "tire_properties/INERTIA/BELT_IXX", &bxx);
        a.tire_get_property_value(t->Obj, "tire_properties/INERTIA/BELT_IYY", &byy);
        InfoSetDbl(inf, "Wheel.mass", iGetDblOpt(inf, "Wheel.mass", 0) - bm);
        double I[3] = {0, 0, 0};
        const char *s = iGetStrOpt(inf, "Wheel.I", "");
        // Three numbers as the parameter reader takes them, else none.
        if (iTextNumbers(s, I, 3) < 3) I[0] = I[1] = I[2] = 0;
        InfoSetStrF(inf, "Wheel.I", "%.4f %.4f %.4f", I[0] - bxx, I[1] - byy, I[2] - bxx);
    }
    return t;
}

// Runs one cycle in the mode the interface asks for. Simulation steps the main object OSRate
// times, the preparations start it anew and replace its force by the substitute model, and the
// model check goes its own way. Returns 0, or -1 when the library or its results fail.
int Tire_TASS_MF_Calc(void *instance, tTireIF *f, double dt)
{
    auto *t = static_cast<tTire_TASS_MF *>(instance);
    const int m = f->TireCalcMode;
    int n = 1;
    double h = dt;
    // The road callback reads the mode from the Road block, so it is stored before any step.
    // Entering the simulation restarts the time at 0.
    if (m != t->Road.calcMode) {
        t->Road.calcMode = m;
        if (m == TireCalcSim) t->Input[0] = 0.0;
    }
    if (m == TireCalcPrepModel) TireExt_Debug(MFSSim.Debug, "::: *** MF-Tyre/MF-Swift Tire %i Preperation\n", t->Head.TireNo);
    if (m == TireCalcPrepModel || m == TireCalcPrepOrientation) t->Road.muOverride = t->Head.muRoadEntry;
    // A negative time makes integrateStep fetch starting states when the own solver is used.
    if (m != TireCalcSim && m != TireCalcModelCheck) t->Input[0] = -1.0;
    if (m == TireCalcSim && t->OSRate > 1) {
        n = t->OSRate;
        // With dt = 0.001 s and OSRate 5 there are 5 steps of 0.0002 s, and the time still moves
        // on by dt in total.
        h = dt / t->OSRate;
    }
    t->nSub = n;
    t->hSub = h;
    // Leaves before fillInput, since modelCheck builds its own input vector.
    if (m == TireCalcModelCheck) return modelCheck(t, f, dt);
    fillInput(t, f);
    // The wheel's position and speed stay the same over all substeps; only the time advances. The
    // results written afterwards are those of the last substep.
    for (int i = 0; i < n; i++) {
        if (m == TireCalcSim) t->Input[0] += h;
        t->Road.zGuess = f->WC_t_0[2];
        if (integrateStep(t, h, 0) < 0) return -1;
    }
    writeResults(t, f, m);
    if (m != TireCalcPrepModel && m != TireCalcPrepOrientation) return 0;
    const double R = f->CP_Dist, Fmap = LMEval(t->SubstMap, R), Flib = out(t, 2);
    double Fz;
    // For the rigid ring, or in the compatibility mode, the table alone gives the vertical force.
    if (t->Dynamics == DynRigidRing || MFSSim.SubstMod_CompatMode) {
        Fz = Fmap;
    } else {
        const double w = t->SubstWidth;
        // g weighs the library's force: near 1 well inside the table's radius range, falling
        // towards 0 at both ends, where the table takes over. With radii from 0.25 m to 0.35 m and
        // w = 0.01 m, R = 0.255 m makes the first argument 0, so g is about 0.5 and the two forces
        // count half each.
        Calc_PseudoTanH(&t->SubstBlend, R - t->SubstRMin - w / 2);
        const double lo = t->SubstBlend.y;
        Calc_PseudoTanH(&t->SubstBlend, R - t->SubstRMax + w / 2);
        const double hi = t->SubstBlend.y;
        const double g = (0.5 + lo) * (0.5 - hi);
        Fz = (1 - g) * Fmap + g * Flib;
    }
    // The preparation wants the vertical force alone, so the other contact loads are cleared. This
    // has to come after writeResults, which filled them in, and before the transfer to the wheel
    // centre, which works from them.
    f->Frc_W[2] = Fz;
    f->Frc_W[0] = f->Frc_W[1] = 0.0;
    f->Trq_W[0] = f->Trq_W[1] = f->Trq_W[2] = 0.0;
    Tire_Calc_Frc2WC(&t->Head, f, h);
    return 0;
}

// Takes the internal state of the object last in use and replaces the earlier copy, so only one
// state is kept. If memory is short nothing is saved, SavedSize is 0 and the result is still 0.
int Tire_TASS_MF_SaveState(void *instance, tTire *)
{
    auto *t = static_cast<tTire_TASS_MF *>(instance);
    if (t == nullptr) return -1;
    free(t->SavedState);
    t->SavedState = malloc((size_t)std::max<int64_t>(t->IntStateSize, 1));
    t->SavedSize = t->SavedState != nullptr ? t->IntStateSize : 0;
    if (t->SavedState == nullptr) return 0;
    MFSSim.API.tire_get_internal_state(t->ActiveObj ? t->ObjMC : t->Obj, t->SavedState,
                                       t->SavedSize);
    return 0;
}

// Hands the saved copy back and keeps it, so it can be loaded again. Without a saved state nothing
// changes and the result is 0; only a null instance gives -1.
int Tire_TASS_MF_LoadState(void *instance, tTire *)
{
    auto *t = static_cast<tTire_TASS_MF *>(instance);
    if (t == nullptr) return -1;
    if (t->SavedState != nullptr)
        MFSSim.API.tire_set_internal_state(t->ActiveObj ? t->ObjMC : t->Obj, t->SavedState,
                                           t->SavedSize);
    return 0;
}

int Tire_Register_TASS_MF(void)
{
    tModelClassDesc d{};
    d.VersionId = KindVersion;
    d.New = Model_Op(Tire_TASS_MF_New);
    d.Calc = Model_Op(Tire_TASS_MF_Calc);
    d.Delete = Model_Op(Tire_TASS_MF_Delete);
    d.DeclQuants = Tire_TASS_MF_DeclQuants;
    d.ParamsChanged = Tire_TASS_MF_ParamsChanged;
    // This kind finds its contact itself: the library asks for the road through the callback, and
    // writeResults fills in contact point, normal and contact speeds.
    d.Tire_OwnContact = 1;
    return Model_RegisterQOROnce(ModelClass_Tire, KindName, &d);
}
