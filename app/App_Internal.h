// The conductor's table of modules inside app/: one row per module of the sensor stage (the body
// frames, the sensor assembly, the surrounding sets, pylon detection and every sensor, and the
// ADTF link, whose start-up stands among theirs), and the walks of the start-up, the test-run
// start, the cycle, the end and the shut-down over it. The start-up, the cycle and the
// shut-down walk on the main thread, the start and the end in their threads or inline; the
// cycle's walk allocates nothing.
#pragma once

// One module: its life-cycle functions, the codes its failures give, and its place in each
// phase but the start, which creates the modules in table order.
struct tAppModule {
    const char *Name;
    int (*Init)(void);      // once at start-up, its result not checked; NULL: none
    int (*New)(void);       // at every test-run start; NULL: none
    int NewFails;           // the start's failure code when New returns a negative value
    int (*Calc)(double dt); // every cycle; NULL: none
    int CalcFails;          // the cycle's code when Calc returns a negative value
    int (*Delete)(void);    // at the end of every run: what the run created goes; NULL: none
    int (*Cleanup)(void);   // at shut-down; NULL: none
    // Places (1 first, 0 not in the phase) in the start-up, the cycle, the end of a run (and the
    // shut-down's deletes) and the shut-down's clean-ups.
    unsigned char InitAt, CycleAt, EndAt, CleanupAt;
};

// ---- what a sound table is (checked on the program's table when it is compiled) ----

// Every row created (a module at the start, a unit by the vehicle's build) is deleted again (at
// the end of the run, by the next full build or the vehicle's end).
template <class Row> constexpr bool appRows_DeletedAtEnd(const Row *rows, int n)
{
    for (int i = 0; i < n; i++)
        if (rows[i].New != nullptr && rows[i].Delete == nullptr) return false;
    return true;
}

// The rows of a table that take part in one phase, in the order of their places there.
template <int N> struct tAppRowOrder {
    int n;
    int Row[N];
};

template <class Row, int N>
constexpr tAppRowOrder<N> appRows_Order(const Row (&rows)[N], unsigned char Row::*at)
{
    tAppRowOrder<N> o{};
    for (int i = 0; i < N; i++) {
        if (rows[i].*at == 0) continue;
        int k = o.n++;
        for (; k > 0 && rows[o.Row[k - 1]].*at > rows[i].*at; k--) o.Row[k] = o.Row[k - 1];
        o.Row[k] = i;
    }
    return o;
}

// Each failure has a code of its own, and a module has one exactly where it can fail.
constexpr bool appModules_CodesOwn(const tAppModule *rows, int n)
{
    for (int i = 0; i < n; i++) {
        if ((rows[i].New != nullptr) != (rows[i].NewFails < 0)) return false;
        if ((rows[i].Calc != nullptr) != (rows[i].CalcFails < 0)) return false;
        for (int k = 0; k < i; k++) {
            if (rows[i].New != nullptr && rows[k].NewFails == rows[i].NewFails) return false;
            if (rows[i].Calc != nullptr && rows[k].CalcFails == rows[i].CalcFails) return false;
        }
    }
    return true;
}

// A module has a place in a phase exactly when it has that phase's function, and no two
// modules share a place.
constexpr bool appModules_PlacesOwn(const tAppModule *rows, int n)
{
    for (int i = 0; i < n; i++) {
        const tAppModule &r = rows[i];
        if ((r.Init != nullptr) != (r.InitAt > 0) || (r.Calc != nullptr) != (r.CycleAt > 0) ||
            (r.Delete != nullptr) != (r.EndAt > 0) || (r.Cleanup != nullptr) != (r.CleanupAt > 0))
            return false;
        for (int k = 0; k < i; k++) {
            const tAppModule &q = rows[k];
            if ((r.InitAt > 0 && q.InitAt == r.InitAt) ||
                (r.CycleAt > 0 && q.CycleAt == r.CycleAt) || (r.EndAt > 0 && q.EndAt == r.EndAt) ||
                (r.CleanupAt > 0 && q.CleanupAt == r.CleanupAt))
                return false;
        }
    }
    return true;
}

// ---- the table and its walks ----

extern const tAppModule *const app_Modules; // the program's table, app_nModules rows
extern const int app_nModules;

// The phases the walks report to app_ModuleStepSeen.
enum tAppPhase { AppPhase_Init, AppPhase_New, AppPhase_Delete, AppPhase_Cleanup };

// Called, when set, before each module's step of the start-up, the start, the end and the
// shut-down (never in the cycle), with its row and the phase. NULL: nothing is told.
extern void (*app_ModuleStepSeen)(const tAppModule *module, int phase);

// The start-up: every Init in its order.
void app_InitModules(void);
// The start: every New in table order; 0, or the code of the first that failed (no later one
// runs).
int app_NewModules(void);
// The cycle: every Calc in its order, whatever the others returned; 0, or the code of the last
// that failed.
int app_CalcModules(double dt);
// The end of a run, and the shut-down: every Delete in its order.
void app_DeleteModules(void);
// The shut-down: every Cleanup in its order.
void app_CleanupModules(void);

// The distributed simulation's hooks on the vehicle and the traffic objects (at start-up).
void app_SimNetHooks_Set(void);

// ---- the vehicle's units ----

struct tInfo;

// One unit of the vehicle (the body of the vehicle's kind, the trailers, the brakes, the user's
// brake hook, the power train): its steps in the vehicle's phases, the codes its failures give
// and its place in each phase. A disabled part (a brake, a power train left out by the data set)
// is handled in the unit's own steps; Present, where set, leaves the unit out of the build, the
// quantities and the cycle (in the build and the quantities judged when first asked, then kept).
struct tVhclUnit {
    const char *Name;
    int (*Present)(void);    // NULL: always there
    int (*Init)(void);       // once at start-up; NULL: none
    int (*DeclQuants)(void); // after the build; NULL: none
    int (*New)(tInfo *inf);  // the full build; NULL: none
    int NewFails;            // the build's failure flag when New returns a negative value
    int DropsTrailers;       // 1: its failure leaves the run without trailers
    int (*Calc)(double dt);  // every cycle; NULL: none
    int CalcFails;           // the cycle's code when Calc returns a negative value
    int Section;             // CPU-time section stamped after its Calc; 0: none
    int (*Delete)(void);     // what the full build made goes; NULL: none
    int (*Cleanup)(void);    // at shut-down; NULL: none
    // Places (1 first, 0 not in the phase) in the start-up, the quantities, the build, the
    // cycle, the delete and the shut-down's clean-ups.
    unsigned char InitAt, QuantsAt, NewAt, CycleAt, DeleteAt, CleanupAt;
};

// Each failure has a flag or code of its own, and a unit has one exactly where it can fail.
constexpr bool vhclUnits_CodesOwn(const tVhclUnit *rows, int n)
{
    for (int i = 0; i < n; i++) {
        if ((rows[i].New != nullptr) != (rows[i].NewFails > 0)) return false;
        if ((rows[i].Calc != nullptr) != (rows[i].CalcFails < 0)) return false;
        for (int k = 0; k < i; k++) {
            if (rows[i].New != nullptr && (rows[k].NewFails & rows[i].NewFails) != 0) return false;
            if (rows[i].Calc != nullptr && rows[k].CalcFails == rows[i].CalcFails) return false;
        }
    }
    return true;
}

// A unit has a place in a phase exactly when it has that phase's step; no two share one.
constexpr bool vhclUnits_PlacesOwn(const tVhclUnit *rows, int n)
{
    for (int i = 0; i < n; i++) {
        const tVhclUnit &r = rows[i];
        if ((r.Init != nullptr) != (r.InitAt > 0) ||
            (r.DeclQuants != nullptr) != (r.QuantsAt > 0) || (r.New != nullptr) != (r.NewAt > 0) ||
            (r.Calc != nullptr) != (r.CycleAt > 0) || (r.Delete != nullptr) != (r.DeleteAt > 0) ||
            (r.Cleanup != nullptr) != (r.CleanupAt > 0))
            return false;
        for (int k = 0; k < i; k++) {
            const tVhclUnit &q = rows[k];
            if ((r.InitAt > 0 && q.InitAt == r.InitAt) ||
                (r.QuantsAt > 0 && q.QuantsAt == r.QuantsAt) ||
                (r.NewAt > 0 && q.NewAt == r.NewAt) || (r.CycleAt > 0 && q.CycleAt == r.CycleAt) ||
                (r.DeleteAt > 0 && q.DeleteAt == r.DeleteAt) ||
                (r.CleanupAt > 0 && q.CleanupAt == r.CleanupAt))
                return false;
        }
    }
    return true;
}

extern const tVhclUnit *const vhcl_Units; // the program's units, vhcl_nUnits rows
extern const int vhcl_nUnits;

// Called, when set, before each unit's step of the build (AppPhase_New) and of the delete
// (AppPhase_Delete), with its row. NULL: nothing is told.
extern void (*vhcl_UnitStepSeen)(const tVhclUnit *unit, int phase);
