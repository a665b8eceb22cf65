// libFuzzer target of the ASAP2Parameters reader: any bytes, read as a parameter file, must
// give an A2L project without crash, leak or undefined behaviour, and every record it holds must
// be one the master can use: conversion methods and mirrored characteristics that exist, data
// types the quantity types cover, conversions that compute.
#include "core/rt/Log.h"
#include "cosim/a2l/a2l.h"
#include "cosim/a2l/a2l_Info.h"
#include "infofile/Info.h"
#include "tests/common/FuzzLog_TestUtil.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct tSetup {
    tSetup()
    {
        fuzzLogQuietly();
        a2l_Init();
    }
};

void checkModule(tA2L_Module *m)
{
    if ((m->nMeasurement > 0 && m->Measurement == nullptr) || (m->nCharacteristic > 0 && m->Characteristic == nullptr) ||
        (m->nCompuMethod > 0 && m->CompuMethod == nullptr) || (m->nRecordLayout > 0 && m->RecordLayout == nullptr))
        abort();
    for (int i = 0; i < m->nMeasurement; i++) {
        tA2L_Measurement *ms = &m->Measurement[i];
        if (ms->Name == nullptr || ms->CompuMethod < 0 || ms->CompuMethod >= m->nCompuMethod ||
            ms->CharIndex < -1 || ms->CharIndex >= m->nCharacteristic)
            abort();
        int size = 0, states = 0;
        const int t = a2l_GetDataTypePtrMode(m, ms, &size);
        a2l_GetDDTypePtrMode(&m->CompuMethod[ms->CompuMethod], t, ms->DataType, ms->BitMask, &size, &states);
        if (size < 0 || states < 0) abort();
        a2l_MaxRefreshToMs(&ms->MaxRefresh);
    }
    for (int i = 0; i < m->nCharacteristic; i++) {
        tA2L_Characteristic *ch = &m->Characteristic[i];
        if (ch->Name == nullptr || ch->CompuMethod < 0 || ch->CompuMethod >= m->nCompuMethod) abort();
        int size = 0;
        a2l_GetDataTypeCharPtrMode(m, ch, &size);
    }
    for (int i = 0; i < m->nCompuMethod; i++) {
        const tA2L_CompuMethod *c = &m->CompuMethod[i];
        for (double x : {-1e9, -1.0, 0.0, 0.5, 1e9}) {
            a2l_invRAT_FUNC(c, x);
            a2l_invRAT_FUNC_Inv(c, x);
            a2l_excRAT_FUNC(c, x);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tSetup setup;
    if (size > 1 << 16) return 0;
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, reinterpret_cast<const char *>(data), (int)size);
    tA2L *a2l = a2linfo_RdProject(inf, nullptr);
    if (a2l == nullptr || (a2l->nModule > 0 && a2l->Module == nullptr)) abort();
    for (int i = 0; i < a2l->nModule; i++) checkModule(&a2l->Module[i]);
    a2l_FreeVariables(a2l);
    InfoDelete(inf);
    LogEmpty();
    return 0;
}
