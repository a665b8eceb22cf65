// libFuzzer targets of the tire library's file readers: any bytes, read as a grid tire file
// (TIRELIB_FUZZ_GRID: JTInitTire, which hands measurement collections on) or as a measurement
// collection or measurement file (GetMeas), must read without crash, leak or undefined
// behaviour; a set that reads is evaluated, and a measured set's grid tire, written, must read
// back.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Formats every message (so that the texts are built) and drops it.
int sink(int, const char *format, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return 0;
}

const std::string &dir()
{
    static std::string d = [] {
        std::string t = "/tmp/vtx-tirefuzz-XXXXXX";
        if (mkdtemp(t.data()) == nullptr) abort();
        return t;
    }();
    return d;
}

void evaluate(tTireMeas *m)
{
    int32_t codes[4] = {};
    double timers[4] = {999, 999, 999, 999}, fx, fy, mz, mx;
    auto *calc = m->sourceKind == TireMeas_Measured ? JTCalcTpSTire : JTCalcFSTire;
    for (double s : {-0.3, 0.0, 0.05, 2.0})
        calc(m, 1, 1, 0.001, codes, timers, s, s / 2, 0.01, 3000 + 1e4 * s, &fx, &fy, &mz, &mx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0;
    const std::string file = dir() + "/in.tdx";
    FILE *f = fopen(file.c_str(), "wb");
    if (f == nullptr) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    TireErrorHandler = sink;
#ifdef TIRELIB_FUZZ_GRID
    tTireMeas *m = JTInitTire(file.c_str());
#else
    tTireMeas *m = GetMeas(file.c_str(), " ", 1);
    if (m != nullptr) m->sourceKind = TireMeas_Measured;
#endif
    if (m != nullptr) {
        evaluate(m);
        const int counts[3] = {3, 4, 3};
        if (m->sourceKind == TireMeas_Measured && JTMakeGridTire(m, counts) == 0 &&
            m->grid[TireChar_Mz] != nullptr) {
            bool finite = true;
            for (const tFSpline *g : m->grid)
                for (int i = 0; g != nullptr && i < g->nnodes; i++) finite = finite && std::isfinite(g->coef[i][0]);
            const std::string out = dir() + "/grid.tdx";
            FILE *w = fopen(out.c_str(), "w");
            if (w == nullptr) abort();
            PrintModel(w, m->model);
            JTStoreGridTire(w, m);
            fclose(w);
            tTireMeas *back = JTInitTire(out.c_str());
            if (back == nullptr && finite) {
                fprintf(stderr, "a written grid tire does not read back\n");
                abort();
            }
            if (back != nullptr) evaluate(back);
            JTEndTire(back);
        }
        JTEndTire(m);
    }
    EndMeas(nullptr);
    rho_input = 0;
    RADOVOD_ErrInd = 0;
    TireErrorHandler = nullptr;
    return 0;
}
