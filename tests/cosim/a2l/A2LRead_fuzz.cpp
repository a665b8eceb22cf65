// libFuzzer target of the A2L file reader: any bytes, read as an A2L file, must give a project
// without crash, leak or undefined behaviour, and every record it holds must be one the masters
// can use: names, conversion methods and mirrored characteristics that exist, data types the
// quantity types cover, conversions that compute.
#include "core/rt/Log.h"
#include "cosim/a2l/a2l.h"
#include "tests/common/FuzzLog_TestUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct tSetup {
    std::string Path = "/tmp/vtx-a2lread-fuzz-" + std::to_string(getpid()) + ".a2l";
    tSetup()
    {
        fuzzLogQuietly();
        a2l_Init();
    }
    ~tSetup() { unlink(Path.c_str()); }
};

void checkModule(tA2L_Module *m)
{
    if (m->Name == nullptr || (m->nMeasurement > 0 && m->Measurement == nullptr) ||
        (m->nCharacteristic > 0 && m->Characteristic == nullptr) || (m->nCompuMethod > 0 && m->CompuMethod == nullptr) ||
        (m->nRecordLayout > 0 && m->RecordLayout == nullptr))
        abort();
    for (int i = 0; i < m->nMeasurement; i++) {
        tA2L_Measurement *ms = &m->Measurement[i];
        if (ms->Name == nullptr || strlen(ms->Name) > 255 || ms->CompuMethod < 0 || ms->CompuMethod >= m->nCompuMethod ||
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
        if (c->Name == nullptr || c->Format == nullptr || c->Unit == nullptr) abort();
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
    // an include of a device or of the process's own files would read forever or read the host
    if (memmem(data, size, "/dev", 4) != nullptr || memmem(data, size, "/proc", 5) != nullptr) return 0;
    FILE *f = fopen(setup.Path.c_str(), "wb");
    if (f == nullptr) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    const int fuse = a2l_setFuseFlag(size > 0 && (data[0] & 1));
    const int scan = a2l_setConflictFlag(size > 0 && (data[0] & 2));
    tA2L *a2l = a2l_ImportVariablesOpt(setup.Path.c_str(), nullptr, size > 1 ? data[1] & 1 : 0);
    if (a2l == nullptr || (a2l->nModule > 0 && a2l->Module == nullptr)) abort();
    for (int i = 0; i < a2l->nModule; i++) checkModule(&a2l->Module[i]);
    a2l_FreeVariables(a2l);
    a2l_setFuseFlag(fuse);
    a2l_setConflictFlag(scan);
    LogEmpty();
    return 0;
}
