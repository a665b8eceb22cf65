// A class's FMU vocabulary as the tests write it from the class's interface tables: every
// variable by name with its direction, type, unit and the field it stands for (its byte offset
// in the interface record; a parameter's in the configuration record the instance copies), and
// the checks that a proxy declares exactly that vocabulary and binds its parameters where their
// names say. A misspelt, missing, extra, swapped or wrongly mapped variable fails them.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMUSlave.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

struct tWantVar {
    std::string name;
    int dir;          // FMU_IFVar_* bits
    int type;         // dictionary type
    std::string unit; // "" when none
    int offset;       // byte offset of the field
};

// The names of the 12 wheel slots, as the classes' tables give them.
inline const char *const WantSlot[12] = {"FL", "FR", "RL", "RR", "RL2", "RR2", "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

struct tVocabulary {
    std::vector<tWantVar> vars;

    tVocabulary &add(int dir, const std::string &name, int type, const char *unit, int offset)
    {
        vars.push_back({name, dir, type, unit, offset});
        return *this;
    }
    tVocabulary &in(const std::string &name, int type, const char *unit, int offset)
    {
        return add(FMU_IFVar_In, name, type, unit, offset);
    }
    tVocabulary &out(const std::string &name, int type, const char *unit, int offset)
    {
        return add(FMU_IFVar_Out, name, type, unit, offset);
    }
    tVocabulary &inOut(const std::string &name, int type, const char *unit, int offset)
    {
        return add(FMU_IFVar_In | FMU_IFVar_Out, name, type, unit, offset);
    }
    tVocabulary &par(const std::string &name, int type, const char *unit, int offset)
    {
        return add(FMU_IFVar_Param, name, type, unit, offset);
    }
    // "<head><slot><tail>" for each wheel slot s, at offset + s x stride.
    tVocabulary &slots(int dir, const std::string &head, const std::string &tail, int type, const char *unit,
                       int offset, int stride)
    {
        for (int s = 0; s < 12; ++s) add(dir, head + WantSlot[s] + tail, type, unit, offset + s * stride);
        return *this;
    }
    // "<head><i><tail>" for i = 0 .. n - 1, at offset + i x stride.
    tVocabulary &each(int dir, const std::string &head, int n, const std::string &tail, int type, const char *unit,
                      int offset, int stride)
    {
        for (int i = 0; i < n; ++i) add(dir, head + std::to_string(i) + tail, type, unit, offset + i * stride);
        return *this;
    }
};

// The proxy of modelClass declares exactly want: every name once, none missing and none more,
// each with its direction, type, unit and (inputs and outputs) offset.
inline ::testing::AssertionResult declaresExactly(int modelClass, const tVocabulary &want)
{
    std::ostringstream why;
    std::map<std::string, const tWantVar *> wanted;
    for (const tWantVar &w : want.vars)
        if (!wanted.emplace(w.name, &w).second) why << "\n  the test names '" << w.name << "' twice";
    const tFMUProxy *p = FMU_GetProxy(modelClass);
    std::map<std::string, int> seen;
    for (int i = 0; p != nullptr && i < p->vars.nIFVars; ++i) {
        const tFMUIFVar &v = p->vars.ifVars[i];
        if (seen[v.name]++ != 0) why << "\n  '" << v.name << "' declared twice";
        const auto w = wanted.find(v.name);
        if (w == wanted.end()) {
            why << "\n  '" << v.name << "' is no variable of the class";
            continue;
        }
        const tWantVar &e = *w->second;
        if (v.dir != e.dir) why << "\n  '" << v.name << "': direction " << v.dir << ", not " << e.dir;
        if (v.type != e.type) why << "\n  '" << v.name << "': type " << v.type << ", not " << e.type;
        if (e.unit != v.unit) why << "\n  '" << v.name << "': unit '" << v.unit << "', not '" << e.unit << "'";
        if (e.dir != FMU_IFVar_Param && (v.addr != nullptr || v.offset != e.offset))
            why << "\n  '" << v.name << "': at offset " << v.offset << ", not " << e.offset;
    }
    for (const tWantVar &w : want.vars)
        if (seen.count(w.name) == 0) why << "\n  '" << w.name << "' is missing";
    if (p == nullptr || !p->registered) why << "\n  the class has no proxy";
    if (why.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Model_Class2Str(modelClass) << ":" << why.str();
}

// Each parameter of want is bound in the instance to its field of the configuration record the
// instance copied (its context), bytes 0 .. cfgSize - 1 of it.
inline ::testing::AssertionResult bindsParams(void *slave, const tVocabulary &want, size_t cfgSize)
{
    std::ostringstream why;
    const char *ctx = static_cast<const char *>(FMUSlave_GetContext(static_cast<tFMUSlave *>(slave)));
    if (ctx == nullptr) return ::testing::AssertionFailure() << "the instance has no configuration copy";
    const tFMUIFVarTable &t = reinterpret_cast<tFMU2Slave *>(slave)->ifVars;
    for (const tWantVar &w : want.vars) {
        if (w.dir != FMU_IFVar_Param) continue;
        const tFMUIFVar *b = FMU_LookupIFVar(&t, w.name.c_str(), FMU_IFVar_Param);
        if (b == nullptr || b->addr == nullptr) {
            why << "\n  '" << w.name << "' is not bound";
            continue;
        }
        const long at = static_cast<const char *>(b->addr) - ctx;
        if (at != w.offset || at < 0 || at + DDTypeInfo[w.type].Size > (long)cfgSize)
            why << "\n  '" << w.name << "' bound at byte " << at << " of the copy, not " << w.offset;
    }
    if (why.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str();
}
