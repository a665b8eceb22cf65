// A stand-in for the objects-by-lane evaluator behind the hook table Env_ObjByLane: it keeps what
// the driver's perception configures and sets, and answers each evaluation with a picture the
// test wrote by hand (Picture, its objects in ObjF / ObjR). install() fills the table, the
// destructor gives the old one back.
#pragma once

#include "driver/env/ObjByLaneIF.h"

#include <cstring>
#include <string>
#include <vector>

// Hooks installed in the global table write the caller's arguments into Seen, and Eval answers
// from Picture, ObjF and ObjR. The lambdas capture nothing, so this data is static and shared by
// every instance; constructing another one clears it. The order is construct, fill Picture and the
// object vectors, call install(), then run the code under test.
struct ObjByLaneStandIn {
    struct tSeen {
        int nCreate, nDelete, nEval, nDecl, nDeclDummy, Kind, ObjId;
        std::string Name;
        int nLanesMax[3], nObjMax[3], nLanes[3];
        double Rate, UpdDist, WidthMin, WidthFac;
        int On[11], Over[11];
        double s, t;
        int Front[10], Rear[10];
        double rMin[3], rMax[3];
    };
    static inline tSeen Seen{};
    static inline tObjByLaneOut Picture{};           // copied without its object pointers
    static inline std::vector<tObjByLaneObjOut> ObjF[3][3], ObjR[3][3];
    // Return codes a test can preset: EvalRc for Eval, CfgRc for Cfg_nLanesMax alone. The other
    // hooks that return a status give 0.
    static inline int EvalRc = 0, CfgRc = 0;
    // Only its address is used, as a non-null handle; the hooks never read through it.
    static inline char Handle;

    tEnvObjByLane saved;

    // The table is copied before anything changes it, so the destructor restores the entries found
    // here even after repeated install() calls. The hooks are not active yet.
    ObjByLaneStandIn() : saved(Env_ObjByLane) { reset(); }
    ~ObjByLaneStandIn() { Env_ObjByLane = saved; }
    static void reset()
    {
        Seen = tSeen{};
        Picture = tObjByLaneOut{};
        for (auto &side : ObjF)
            for (auto &v : side) v.clear();
        for (auto &side : ObjR)
            for (auto &v : side) v.clear();
        EvalRc = CfgRc = 0;
    }
    static tObjByLane *h() { return reinterpret_cast<tObjByLane *>(&Handle); }

    void install()
    {
        tEnvObjByLane &t = Env_ObjByLane;
        t.Create = [](int *err, int kind) {
            Seen.nCreate++, Seen.Kind = kind;
            *err = 0;
            return h();
        };
        t.Delete = [](tObjByLane *p) {
            // Deleting a null handle is accepted but not counted, so nDelete can be compared with
            // nCreate.
            Seen.nDelete += p != nullptr;
            return 0;
        };
        // The size comes from the Seen member because the parameter n is really a pointer, whose
        // sizeof would not cover three ints. The values are recorded even when CfgRc reports
        // failure.
        t.Cfg_nLanesMax = [](tObjByLane *, const int n[3]) { return std::memcpy(Seen.nLanesMax, n, sizeof Seen.nLanesMax), CfgRc; };
        t.Cfg_nObjMax = [](tObjByLane *, const int n[3]) { return std::memcpy(Seen.nObjMax, n, sizeof Seen.nObjMax), 0; };
        t.Cfg_UpdRate = [](tObjByLane *, double r) { return Seen.Rate = r, 0; };
        t.Cfg_UpdDist = [](tObjByLane *, double d) { return Seen.UpdDist = d, 0; };
        t.Cfg_LaneWidthMin = [](tObjByLane *, double w) { return Seen.WidthMin = w, 0; };
        t.Cfg_LaneWidthFac = [](tObjByLane *, double f) { return Seen.WidthFac = f, 0; };
        t.Cfg_LTDrvOnOver = [](tObjByLane *, const int on[11], const int over[11]) {
            std::memcpy(Seen.On, on, sizeof Seen.On);
            std::memcpy(Seen.Over, over, sizeof Seen.Over);
            return 0;
        };
        t.Cfg_Name = [](tObjByLane *, const char *n) { return Seen.Name = n, 0; };
        t.Cfg_DetectObjSamePos = [](tObjByLane *, int) { return 0; };
        t.Cfg_ObjId = [](tObjByLane *, int id) { return Seen.ObjId = id, 0; };
        t.Set_stPOI = [](tObjByLane *, double s, double tt) { return Seen.s = s, Seen.t = tt, 0; };
        t.Set_FrontPaths = [](tObjByLane *, const int p[10]) { return std::memcpy(Seen.Front, p, sizeof Seen.Front), 0; };
        t.Set_RearPaths = [](tObjByLane *, const int p[10]) { return std::memcpy(Seen.Rear, p, sizeof Seen.Rear), 0; };
        t.Set_Range = [](tObjByLane *, const double mn[3], const double mx[3]) {
            std::memcpy(Seen.rMin, mn, sizeof Seen.rMin);
            std::memcpy(Seen.rMax, mx, sizeof Seen.rMax);
            return 0;
        };
        t.Set_nLanes = [](tObjByLane *, const int n[3]) { return std::memcpy(Seen.nLanes, n, sizeof Seen.nLanes), 0; };
        t.Eval = [](tObjByLane *, tObjByLaneOut *out) {
            Seen.nEval++;
            // A failed evaluation still counts in nEval, but leaves the caller's output untouched.
            if (EvalRc != 0) return EvalRc;
            // The assignment of Picture also overwrites the object pointers, so the caller's are
            // saved first and put back lane by lane.
            tObjByLaneOut keep = *out;
            *out = Picture;
            for (int k = 0; k < 3; k++)
                for (int n = 0; n < 3; n++) {
                    tObjByLaneLaneOut &l = out->Lanes[k][n];
                    l.ObjF = keep.Lanes[k][n].ObjF, l.ObjR = keep.Lanes[k][n].ObjR;
                    // Objects go into the caller's own arrays, which must have room for them. With
                    // two entries in ObjF[1][0], elements 0 and 1 are written and later ones keep
                    // their old contents. No other field is derived from the vector sizes; those
                    // come from Picture.
                    for (size_t i = 0; i < ObjF[k][n].size(); i++) l.ObjF[i] = ObjF[k][n][i];
                    for (size_t i = 0; i < ObjR[k][n].size(); i++) l.ObjR[i] = ObjR[k][n][i];
                }
            return 0;
        };
        t.DeclQuants = [](tObjByLaneOut *, int dummy, const char *, const int *, const int *) {
            Seen.nDecl++;
            // Dummy declarations are counted in nDecl too, so real ones are nDecl minus
            // nDeclDummy.
            Seen.nDeclDummy += dummy != 0;
        };
    }
};
