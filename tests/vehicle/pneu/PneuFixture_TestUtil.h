// Fixture of the pneumatic toolbox tests: a fresh registry and slot table, hooks that keep every
// error, warning and information line and every declaration, the owner's inputs and outputs as
// arrays of the fixture, systems made from inline descriptions and deleted afterwards, and the
// toolbox's globals put back at the end. Helpers: the air mass of a system, stepping for a time.
#pragma once

#include "vehicle/pneu/Pneu.h"
#include "vehicle/pneu/Pneu_Internal.h"

#include "infofile/Info.h"

#include "tests/common/Rows_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

const tPneuVolume *pneu_AirSpring_Bellows(const tPneuComp *c);

class PneuFixture : public ::testing::Test {
  protected:
    static inline std::vector<std::string> Errors, Warnings, Infos;
    // Declarations seen: name -> (unit, address); the address of the last declaration.
    struct tDecl {
        std::string unit;
        const void *addr;
        int nStates;
    };
    static inline std::map<std::string, tDecl> Decls;

    static std::string vfmt(const char *fmt, va_list ap)
    {
        char buf[2048];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        return buf;
    }
    static void logErr(unsigned c, const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        Errors.push_back(std::to_string(c) + ": " + vfmt(fmt, ap));
        va_end(ap);
    }
    static void logWarn(unsigned c, const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        Warnings.push_back(std::to_string(c) + ": " + vfmt(fmt, ap));
        va_end(ap);
    }
    static void logInfo(const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        Infos.push_back(vfmt(fmt, ap));
        va_end(ap);
    }
    static tDDictEntry *defDbl(tDDefault *, const char *name, const char *unit, double *a, int)
    {
        Decls[name] = {unit, a, 0};
        return reinterpret_cast<tDDictEntry *>(a);
    }
    static tDDictEntry *defInt(tDDefault *, const char *name, const char *unit, int *a, int)
    {
        Decls[name] = {unit, a, 0};
        LastIntName = name;
        return reinterpret_cast<tDDictEntry *>(a);
    }
    static tDDictEntry *defLong(tDDefault *, const char *name, const char *unit, int32_t *a, int)
    {
        Decls[name] = {unit, a, 0};
        LastIntName = name;
        return reinterpret_cast<tDDictEntry *>(a);
    }
    static tDDictEntry *defStates(tDDictEntry *e, int n, int)
    {
        Decls[LastIntName].nStates = n;
        return e;
    }
    static inline std::string LastIntName;

    void SetUp() override
    {
        savedIF = PneuIF;
        Errors.clear();
        Warnings.clear();
        Infos.clear();
        Decls.clear();
        Pneu_ResetHooks();
        Pneu_LogErr = logErr;
        Pneu_LogWarn = logWarn;
        Pneu_LogInfo = logInfo;
        Pneu_DDefDouble4 = defDbl;
        Pneu_DDefInt = defInt;
        Pneu_DDefLong = defLong;
        Pneu_DDefStates = defStates;
        pneu_ResetSystems();
        ASSERT_EQ(Pneu_Elements_Register(), 1);
        for (int i = 0; i < Pneu_nSlot; i++) in[i] = out[i] = 0.0;
    }
    void TearDown() override
    {
        for (auto it = systems.rbegin(); it != systems.rend(); ++it) Pneu_System_Delete(*it);
        systems.clear();
        for (tInfo *i : infos) InfoDelete(i);
        infos.clear();
        while (Pneu_Cleanup() > 0) {
        }
        Pneu_ResetHooks();
        pneu_ResetSystems();
        PneuIF = savedIF;
        PneuDebug = 0;
        EXPECT_EQ(Errors, std::vector<std::string>{}) << "unexpected errors";
    }

    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), int(text.size())), 0) << text;
        infos.push_back(inf);
        return inf;
    }

    // A new system named name with every In and Out slot bound to the fixture's arrays.
    tPneuSystem *newSystem(const char *name = "Sys")
    {
        tPneuSystem *s = Pneu_System_New(name);
        if (s == nullptr) return nullptr;
        systems.push_back(s);
        for (int i = 0; i < Pneu_nSlot; i++) {
            s->IF.In[i] = &in[i];
            s->IF.Out[i] = &out[i];
        }
        s->IF.FootValve.z[0] = Pneu_Unset; // the foot valve from the pedal
        return s;
    }
    // A system read from text; NULL (after the expectation) when the read fails.
    tPneuSystem *make(const std::string &text, double dt = 0.001, const char *name = "Sys")
    {
        tPneuSystem *s = newSystem(name);
        if (s == nullptr) return nullptr;
        const int rc = Pneu_System_Read(s, info(text), dt);
        EXPECT_EQ(rc, 0) << text;
        return rc == 0 ? s : nullptr;
    }
    void forget(tPneuSystem *s)
    {
        for (auto it = systems.begin(); it != systems.end(); ++it)
            if (*it == s) {
                systems.erase(it);
                return;
            }
    }

    // Steps the systems for a time [s] at dt; before every step the ambient state goes to
    // PneuIF as an owner writes it (the last deleted system leaves it at zero).
    void run(const std::vector<tPneuSystem *> &sys, double seconds, double dt = 0.001)
    {
        const long n = long(seconds / dt + 0.5);
        for (long k = 0; k < n; k++)
            for (tPneuSystem *s : sys) ASSERT_EQ(step(s, dt), 0);
    }
    int step(tPneuSystem *s, double dt = 0.001)
    {
        PneuIF.pAmb = pAmb;
        PneuIF.TAmb = TAmb;
        return Pneu_System_Calc(s, dt);
    }
    double pAmb = 101325.0, TAmb = 293.15; // the owner's ambient state

    static tPneuComp *comp(const tPneuSystem *s, const char *name)
    {
        for (int i = 0; i < s->nComp; i++)
            if (std::string(s->Comp[i]->Name) == name) return s->Comp[i];
        return nullptr;
    }
    static tPneuPipe *pipe(const tPneuSystem *s, const char *name)
    {
        for (int i = 0; i < s->nPipe; i++)
            if (std::string(s->Pipe[i]->Name) == name) return s->Pipe[i];
        return nullptr;
    }
    // The volume behind a port (as the reader maps port numbers).
    static tPneuVolume *vol(const tPneuSystem *s, const char *compName, int port)
    {
        tPneuComp *c = comp(s, compName);
        if (c == nullptr) return nullptr;
        const int i = c->Descr->Assign_PortDescr2PortVolume(port);
        const bool outlet = port == 2 || (port >= 20 && port <= 39);
        if (i < 0 || i >= (outlet ? c->nOutlet : c->nInlet)) return nullptr;
        return (outlet ? c->Outlet : c->Inlet)[i].Volume;
    }
    // What a row reads of the system the reader made: the volume behind a port, a pipe by its
    // name; where the reader made none, the row fails naming it.
    static const tPneuVolume &volOf(const tPneuSystem *s, const char *compName, int port)
    {
        return vtxtest::made(vol(s, compName, port),
                             "volume behind port " + std::to_string(port) + " of " + compName);
    }
    static const tPneuPipe &pipeOf(const tPneuSystem *s, const char *name)
    {
        return vtxtest::made(pipe(s, name), std::string("pipe ") + name);
    }
    static double gauge(const tPneuVolume *v) { return vtxtest::made(v, "volume").p - PneuIF.pAmb; }

    // The air in a system: every distinct port volume, the air springs' bellows and the long
    // pipes' segments [kg].
    static double airMass(const tPneuSystem *s)
    {
        std::set<const tPneuVolume *> seen;
        double m = 0.0;
        auto add = [&](const tPneuVolume *v) {
            if (v != nullptr && seen.insert(v).second) m += v->rho * v->V;
        };
        for (int i = 0; i < s->nComp; i++) {
            const tPneuComp *c = s->Comp[i];
            for (int k = 0; k < c->nInlet; k++) add(c->Inlet[k].Volume);
            for (int k = 0; k < c->nOutlet; k++) add(c->Outlet[k].Volume);
            add(pneu_AirSpring_Bellows(c));
        }
        for (int i = 0; i < s->nPipe; i++) {
            double rho[4], mm[4], E[4], V = 0;
            const int n = pneu_LongPipe_Segments(s->Pipe[i], rho, mm, E, &V);
            for (int k = 0; k < n; k++) m += rho[k] * V;
        }
        return m;
    }

    static bool anyHas(const std::vector<std::string> &v, const std::string &part)
    {
        for (const std::string &s : v)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    static std::vector<std::string> take(std::vector<std::string> &v)
    {
        std::vector<std::string> r;
        r.swap(v);
        return r;
    }

    double in[Pneu_nSlot]{};
    double out[Pneu_nSlot]{};
    std::vector<tPneuSystem *> systems;
    std::vector<tInfo *> infos;
    tPneuIF savedIF{};
};
