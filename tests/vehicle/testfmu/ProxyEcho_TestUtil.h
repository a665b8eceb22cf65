// One step of a class's proxy on the test FMU EchoClass (EchoClass_TestUtil.h), checked the same
// way for every class: the FMU receives every value put into an input field of the owner's
// record (no other field's) and every parameter's bound copy, each output lands in its own field
// of the record and no other byte of the record changes, and the step allocates nothing.
#pragma once

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/testfmu/EchoClass_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// A record of n bytes, aligned for any field, every byte fill.
struct tEchoRecord {
    std::vector<double> words;
    explicit tEchoRecord(size_t n, unsigned char fill) : words((n + 7) / 8)
    {
        std::memset(words.data(), fill, words.size() * 8);
    }
    char *base() { return reinterpret_cast<char *>(words.data()); }
};

// calc(record) runs one step of the instance h of the class on a record of ifSize bytes; 0 on
// success. Checks as above (the allocations only where the counting works).
inline void expectEchoStep(int modelClass, void *h, size_t ifSize, const std::function<int(char *record)> &calc)
{
    const std::vector<tEchoVar> vars = echoVars(modelClass);
    // Every parameter is bound, each to a place of its own.
    std::vector<const void *> bound;
    for (const tEchoVar &e : vars)
        if (e.var->dir == FMU_IFVar_Param) {
            const tFMUIFVar *b = echoBound(h, e.var->name);
            ASSERT_NE(b->addr, nullptr) << e.var->name << " unbound";
            for (const void *a : bound) ASSERT_NE(a, b->addr) << e.var->name << " shares its place";
            bound.push_back(b->addr);
        }

    // A distinct value in every input field of a record whose other bytes are a pattern.
    tEchoRecord rec(ifSize, 0xA5);
    std::vector<double> sent(vars.size());
    for (size_t i = 0; i < vars.size(); ++i) {
        const tEchoVar &e = vars[i];
        if (!(e.var->dir & FMU_IFVar_In)) continue;
        // Within every type's range, and for chars distinct among the first 100.
        sent[i] = e.integer ? (e.var->type == DDict_Char || e.var->type == DDict_UChar ? 1.0 + i : 100.0 + i)
                            : 1000.25 + i;
        e.var->set(sent[i], rec.base() + e.var->offset);
    }
    const std::vector<double> before = rec.words;
    ASSERT_EQ(calc(rec.base()), 0);

    std::vector<bool> written(ifSize, false);
    for (size_t i = 0; i < vars.size(); ++i) {
        const tEchoVar &e = vars[i];
        const char *name = e.var->name;
        if (e.in >= 0) {
            // What the FMU received: the value put into the input field (no other field's
            // value), or the parameter's bound copy.
            const tFMUIFVar *b = echoBound(h, name);
            const double want = e.var->dir & FMU_IFVar_In ? sent[i] : b->get(b->addr);
            EXPECT_EQ(echoValue(h, FMUVarClass_Local, std::string("local.") + name), want) << name;
        }
        if (e.out >= 0) {
            EXPECT_EQ(e.var->get(rec.base() + e.var->offset), echoOutValue(e)) << name;
            for (int b = 0; b < DDTypeInfo[e.var->type].Size; ++b) written[e.var->offset + b] = true;
        }
    }
    const auto *now = reinterpret_cast<const unsigned char *>(rec.words.data());
    const auto *was = reinterpret_cast<const unsigned char *>(before.data());
    for (size_t b = 0; b < ifSize; ++b)
        if (!written[b]) {
            ASSERT_EQ(now[b], was[b]) << "byte " << b << " is no output's, yet changed";
        }
    // The cycle allocates nothing.
    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
        for (int i = 0; i < 10; ++i) calc(rec.base());
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs.exchange(0), 0) << "allocations in 10 cycles";
    }
}
