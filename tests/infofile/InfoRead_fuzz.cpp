// libFuzzer target of the parameter-file reader: any bytes must read without crash, leak or
// undefined behaviour; every key must answer its getters; written text must be stable: a 1.1
// file writes back to bytes that write back to themselves. A 1.0 file is rewritten once in the
// 1.1 forms (its unknown lines stay raw and may read differently), so it is stable from then on.
#include "infofile/Info.h"
#include "infofile/Info_Internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void touchValues(tInfo *inf)
{
    char **keys = InfoListKeys(inf, "", 3);
    if (keys == nullptr) abort();
    for (char **k = keys; *k != nullptr; ++k) {
        const char *s;
        const char **txt;
        double d;
        switch (InfoKeyKind(inf, *k)) {
        case 1:
            if (InfoGetStr(&s, inf, *k) != 0 || InfoGetDbl(&d, inf, *k) != 0) abort();
            break;
        case 2:
            if (InfoGetTxt(&txt, inf, *k) != 0) abort();
            free(txt);
            break;
        default:
            abort(); // mode 3 lists only keys with a line
        }
    }
    InfoFreeTxt(keys);
    InfoFreeTxt(InfoListValueNames(inf));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20) return 0;
    tInfo *inf = InfoNew();
    tInfoError *errors;
    InfoReadMem(&errors, inf, (const char *)data, (int)size);
    for (tInfoError *e = errors; e != nullptr; e = e->Next)
        if (e->Msg == nullptr || e->LineText == nullptr) abort();
    touchValues(inf);

    // Rewrites the handle's text through a fresh handle; returns the new text.
    auto rewrite = [](const char *text, int n, int *nOut) {
        tInfo *h = InfoNew();
        tInfoError *errs;
        InfoReadMem(&errs, h, text, n);
        touchValues(h);
        char *out = InfoWriteMem(h, nOut);
        InfoDelete(h);
        return out;
    };
    int n1 = 0, n2 = 0, n3 = 0;
    char *out1 = InfoWriteMem(inf, &n1);
    char *out2 = rewrite(out1, n1, &n2);
    const char *a = out1, *b = out2;
    int na = n1, nb = n2;
    char *out3 = nullptr;
    if (inf->Version <= 1000) {
        out3 = rewrite(out2, n2, &n3);
        a = out2, na = n2, b = out3, nb = n3;
    }
    if (na != nb || memcmp(a, b, na) != 0) {
        fprintf(stderr, "written text is not stable\n--- first\n%.*s\n--- second\n%.*s\n", na, a,
                nb, b);
        abort();
    }
    free(out1);
    free(out2);
    free(out3);
    InfoDelete(inf);
    InfoClearUnresolved();
    return 0;
}
