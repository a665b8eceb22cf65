// Micro-benchmark of one step of a Magic Formula 6.1 tire (the public sample car tire, combined
// slip with overturning and rolling resistance moments, pressure terms): MagicFormula_Calc as the
// tire front end calls it every cycle, with the slips changing from step to step.
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/tire/Tire_MF_Internal.h"

#include "bench/BenchHash.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

// Coefficients of externdata_sample_mf61.tir (../shared/data/tires/SOURCES.md), use mode 4.
const char *const Params = "FileIdent = Vantorix-Tire-MF61 1\n"
                           "Model.PROPERTY_FILE_FORMAT = MF-TYRE\n"
                           "Model.FITTYP = 61\n"
                           "Model.USE_MODE = 4\n"
                           "Model.VXLOW = 1\n"
                           "Model.LONGVL = 16.7\n"
                           "Dim.UNLOADED_RADIUS = 0.3135\n"
                           "Dim.WIDTH = 0.205\n"
                           "Dim.ASPECT_RATIO = 0.60\n"
                           "Dim.RIM_RADIUS = 0.1905\n"
                           "Dim.RIM_WIDTH = 0.195\n"
                           "OperCond.INFLPRES = 200000\n"
                           "OperCond.NOMPRES = 200000\n"
                           "Vertical.FNOMIN = 4000\n"
                           "Vertical.VERTICAL_STIFFNESS = 209651\n"
                           "Vertical.VERTICAL_DAMPING = 50\n"
                           "Vertical.BREFF = 8.386\n"
                           "Vertical.DREFF = 0.25826\n"
                           "Vertical.FREFF = 0.07394\n"
                           "Range.PRESMIN = 170000\n"
                           "Range.PRESMAX = 230000\n"
                           "Range.KPUMIN = -1\n"
                           "Range.KPUMAX = 1\n"
                           "Range.ALPMIN = -0.5\n"
                           "Range.ALPMAX = 0.5\n"
                           "Range.CAMMIN = -0.2\n"
                           "Range.CAMMAX = 0.2\n"
                           "Range.FZMIN = 100\n"
                           "Range.FZMAX = 10000.0\n"
                           "Scale.LFZO = 1\n"
                           "Scale.LCX = 1\n"
                           "Scale.LMUX = 1\n"
                           "Scale.LEX = 1\n"
                           "Scale.LKX = 1\n"
                           "Scale.LHX = 1\n"
                           "Scale.LVX = 1\n"
                           "Scale.LXAL = 1\n"
                           "Scale.LGAX = 1\n"
                           "Scale.LCY = 1\n"
                           "Scale.LMUY = 1\n"
                           "Scale.LEY = 1\n"
                           "Scale.LKY = 1\n"
                           "Scale.LKYC = 1\n"
                           "Scale.LKZC = 1\n"
                           "Scale.LHY = 1\n"
                           "Scale.LVY = 1\n"
                           "Scale.LGAY = 1\n"
                           "Scale.LTR = 1\n"
                           "Scale.LRES = 1\n"
                           "Scale.LGAZ = 1\n"
                           "Scale.LYKA = 1\n"
                           "Scale.LVYKA = 1\n"
                           "Scale.LS = 1\n"
                           "Scale.LSGKP = 1\n"
                           "Scale.LSGAL = 1\n"
                           "Scale.LGYR = 1\n"
                           "Scale.LMX = 1\n"
                           "Scale.LVMX = 1\n"
                           "Scale.LMY = 1\n"
                           "Scale.LMP = 1\n"
                           "Long.PCX1 = 1.579\n"
                           "Long.PDX1 = 1.0422\n"
                           "Long.PDX2 = -0.08285\n"
                           "Long.PDX3 = 0\n"
                           "Long.PEX1 = 0.11113\n"
                           "Long.PEX2 = 0.3143\n"
                           "Long.PEX3 = -0.0\n"
                           "Long.PEX4 = 0.001719\n"
                           "Long.PKX1 = 21.687\n"
                           "Long.PKX2 = 13.728\n"
                           "Long.PKX3 = -0.4098\n"
                           "Long.PHX1 = 2.1615e-04\n"
                           "Long.PHX2 = 0.0011598\n"
                           "Long.PVX1 = 2.20283e-5\n"
                           "Long.PVX2 = 1.0568e-4\n"
                           "Long.RBX1 = 13.046\n"
                           "Long.RBX2 = 9.718\n"
                           "Long.RBX3 = 0\n"
                           "Long.RCX1 = 0.9995\n"
                           "Long.REX1 = -0.4403\n"
                           "Long.REX2 = -0.4663\n"
                           "Long.RHX1 = -9.968e-5\n"
                           "Long.PPX1 = -0.3485\n"
                           "Long.PPX2 = 0.37824\n"
                           "Long.PPX3 = -0.09603\n"
                           "Long.PPX4 = 0.06518\n"
                           "Long.PTX1 = 1.98\n"
                           "Long.PTX2 = 0.0003\n"
                           "Long.PTX3 = -0.31\n"
                           "Lat.PCY1 = 1.337\n"
                           "Lat.PDY1 = 0.8785\n"
                           "Lat.PDY2 = -0.06452\n"
                           "Lat.PDY3 = 0\n"
                           "Lat.PEY1 = -0.8057\n"
                           "Lat.PEY2 = -0.6046\n"
                           "Lat.PEY3 = 0.09854\n"
                           "Lat.PEY4 = -6.697\n"
                           "Lat.PEY5 = 0\n"
                           "Lat.PKY1 = -15.324\n"
                           "Lat.PKY2 = 1.715\n"
                           "Lat.PKY3 = 0.3695\n"
                           "Lat.PKY4 = 2.0005\n"
                           "Lat.PKY5 = 0\n"
                           "Lat.PKY6 = -0.8987\n"
                           "Lat.PKY7 = -0.23303\n"
                           "Lat.PHY1 = -0.001806\n"
                           "Lat.PHY2 = 0.00352\n"
                           "Lat.PVY1 = -0.00661\n"
                           "Lat.PVY2 = 0.03592\n"
                           "Lat.PVY3 = -0.162\n"
                           "Lat.PVY4 = -0.4864\n"
                           "Lat.RBY1 = 10.622\n"
                           "Lat.RBY2 = 7.82\n"
                           "Lat.RBY3 = 0.002037\n"
                           "Lat.RBY4 = 0\n"
                           "Lat.RCY1 = 1.0587\n"
                           "Lat.REY1 = 0.3148\n"
                           "Lat.REY2 = 0.004867\n"
                           "Lat.RHY1 = 0.009472\n"
                           "Lat.RHY2 = 0.009754\n"
                           "Lat.RVY1 = 0.05187\n"
                           "Lat.RVY2 = 4.853e-4\n"
                           "Lat.RVY3 = 0\n"
                           "Lat.RVY4 = 94.63\n"
                           "Lat.RVY5 = 1.8914\n"
                           "Lat.RVY6 = 23.8\n"
                           "Lat.PPY1 = -0.6255\n"
                           "Lat.PPY2 = -0.06523\n"
                           "Lat.PPY3 = -0.16666\n"
                           "Lat.PPY4 = -0.2811\n"
                           "Lat.PPY5 = 0\n"
                           "Lat.PTY1 = 1.8\n"
                           "Lat.PTY2 = 1.8\n"
                           "OverTurn.QSX1 = -0.007764\n"
                           "OverTurn.QSX2 = 1.1915\n"
                           "OverTurn.QSX3 = 0.013948\n"
                           "OverTurn.QSX4 = 4.912\n"
                           "OverTurn.QSX5 = 1.02\n"
                           "OverTurn.QSX6 = 22.83\n"
                           "OverTurn.QSX7 = 0.7104\n"
                           "OverTurn.QSX8 = -0.023393\n"
                           "OverTurn.QSX9 = 0.6581\n"
                           "OverTurn.QSX10 = 0.2824\n"
                           "OverTurn.QSX11 = 5.349\n"
                           "OverTurn.QSX12 = 0\n"
                           "OverTurn.QSX13 = 0\n"
                           "OverTurn.QSX14 = 0\n"
                           "OverTurn.PPMX1 = 0\n"
                           "Roll.QSY1 = 0.00702\n"
                           "Roll.QSY2 = 0\n"
                           "Roll.QSY3 = 0.001515\n"
                           "Roll.QSY4 = 8.514e-5\n"
                           "Roll.QSY5 = 0\n"
                           "Roll.QSY6 = 0\n"
                           "Roll.QSY7 = 0.9008\n"
                           "Roll.QSY8 = -0.4089\n"
                           "Align.QBZ1 = 12.035\n"
                           "Align.QBZ2 = -1.33\n"
                           "Align.QBZ3 = 0\n"
                           "Align.QBZ4 = 0.176\n"
                           "Align.QBZ5 = -0.14853\n"
                           "Align.QBZ9 = 34.5\n"
                           "Align.QBZ10 = 0\n"
                           "Align.QCZ1 = 1.2923\n"
                           "Align.QDZ1 = 0.09068\n"
                           "Align.QDZ2 = -0.00565\n"
                           "Align.QDZ3 = 0.3778\n"
                           "Align.QDZ4 = 0\n"
                           "Align.QDZ6 = 0.0017015\n"
                           "Align.QDZ7 = -0.002091\n"
                           "Align.QDZ8 = -0.1428\n"
                           "Align.QDZ9 = 0.00915\n"
                           "Align.QDZ10 = 0\n"
                           "Align.QDZ11 = 0\n"
                           "Align.QEZ1 = -1.7924\n"
                           "Align.QEZ2 = 0.8975\n"
                           "Align.QEZ3 = 0\n"
                           "Align.QEZ4 = 0.2895\n"
                           "Align.QEZ5 = -0.6786\n"
                           "Align.QHZ1 = 0.0014333\n"
                           "Align.QHZ2 = 0.0024087\n"
                           "Align.QHZ3 = 0.24973\n"
                           "Align.QHZ4 = -0.21205\n"
                           "Align.SSZ1 = 0.00918\n"
                           "Align.SSZ2 = 0.03869\n"
                           "Align.SSZ3 = 0\n"
                           "Align.SSZ4 = 0\n"
                           "Align.PPZ1 = -0.4408\n"
                           "Align.PPZ2 = 0\n"
                           "Align.QTZ1 = 0\n"
                           "Align.MBELT = 7.247\n"
                           "Vertical.Q_RE0 = 0.9974\n"
                           "Vertical.Q_V1 = 7.742e-4\n"
                           "Vertical.Q_V2 = 0.04667\n"
                           "Vertical.Q_FCX = 0\n"
                           "Vertical.Q_FCY = 0\n"
                           "Vertical.QFCG = 7.742e-4\n"
                           "Vertical.Q_FZ1 = 0\n"
                           "Vertical.Q_FZ2 = 15.4\n"
                           "Vertical.PFZ1 = 0.7098\n";

// Everything above the timed loop is set-up outside the measured time. The library may call this
// function several times while it looks for a suitable iteration count, so each call builds its
// own parameter set and tire and restarts the input sequence at zero. No state is carried from one
// call to the next through local variables.
void BM_MF61_Step(benchmark::State &state)
{
    tInfo *inf = InfoNew();
    // The length passed is that of the text without its terminating zero. The keys have to be in
    // the set before the tire is created, because the creation call below gets its coefficients
    // only through this handle.
    InfoReadMem(nullptr, inf, Params, (int)strlen(Params));
    LogInitSingleThread(LOG_BUFFER_NAME);
    // The creation function hands back an untyped pointer, hence the cast. The same pointer goes
    // to every calculation step and finally to MagicFormula_Delete.
    auto *mf = static_cast<tMagicFormula *>(MagicFormula_New_61(inf, ".", 0, 1, 0));
    if (mf == nullptr) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // explicit return is what keeps the null tire away from the steps below. At this point
        // only the parameter set exists, so it is the only thing to release.
        state.SkipWithError("creation failed");
        InfoDelete(inf);
        return;
    }
    // The empty braces zero the whole interface, so inputs not named here, such as the vertical
    // component of P_v0_W, stay at a defined 0 and repeated runs start from the same values.
    tTireIF tif{};
    // Has to be set explicitly, since the zeroed structure would otherwise present a road friction
    // of 0.
    tif.muRoad = 1.0;
    tif.CP_Dist = 0.5; // the load comes from the contact step
    tif.TireCalcMode = TireCalcSim;
    // Constant through the run and inside the CAMMIN to CAMMAX range of -0.2 to 0.2 given in the
    // parameters. The steps vary only speed, rim rotation and load.
    tif.InclinAngle = 0.02;
    // Step counter shared by the checking run and the timed loop. It is not reset between them, so
    // after a checking run the timed loop goes on at 10000.
    int i = 0;
    // One step sets the inputs and calls the tire. It captures by reference, so the counter, the
    // interface and the tire keep their state from call to call, and both loops below drive the
    // tire with exactly the same sequence rule. The cost of computing the inputs is part of the
    // measured time.
    const auto step = [&] {
        // The mask repeats the inputs every 256 steps, with s rising from 0 to 0.255 in increments
        // of 0.001. The counter is advanced here, after its old value has been used, so the
        // lateral speed below already sees the next value.
        const double s = 0.001 * (i++ & 255);
        tif.P_v0_W[0] = 20.0;
        // Sweeps from -1.0 to 1.04. The first step has s = 0 but a counter of 1, giving -0.992.
        // When s reaches 0.255 the counter is 256, its masked value is 0, and the speed is back at
        // -1.0 one step before s itself wraps. With 20 ahead, the slip angle stays near 0.05 rad
        // at most, well inside the ALPMIN to ALPMAX range. Moving the increment would shift this
        // phase and with it the hashed results.
        tif.P_v0_W[1] = -1.0 + 0.008 * (i & 255);
        // Rotation for rolling at 20 with a radius of 0.3, raised by up to 2.55 percent: from
        // 66.67 at s = 0 to about 68.37 at s = 0.255.
        tif.Rim_rotv = (1.0 + 0.1 * s) * 20.0 / 0.3;
        // Written anew before each calculation, as the load is an input in the same array whose
        // values are read as results afterwards. It runs from 3500 to 3755, below FNOMIN = 4000
        // and within the FZMIN to FZMAX range.
        tif.Frc_W[2] = 3500.0 + s * 1000.0;
        MagicFormula_Calc(mf, &tif, 0.001);
    };
    // Optional check of the results, kept ahead of the timed loop so that hashing does not count
    // as step time. When it is active the timed loop starts from a tire that has already made
    // 10000 steps.
    if (BenchHashWanted()) {
        BenchHash h("MF61 tire");
        // 10000 steps are 39 full input cycles of 256 and 16 steps more. The final step therefore
        // has s = 0.015, a lateral speed of -0.872 and a load of 3515.
        for (int k = 0; k < 10000; k++) {
            step();
            // Hashing after every step, not just at the end, makes a deviation in any intermediate
            // step count. The order of the two arrays is part of the sequence fed in, so changing
            // it can change the hash.
            h.add("Frc_W", tif.Frc_W, 3);
            h.add("Trq_W", tif.Trq_W, 3);
        }
        h.print(10000);
        // A second hash over the final step alone. The interface still holds that step's outputs
        // because nothing has called step() since the loop ended.
        BenchHash last("MF61 tire, last step", true); // its values into the dump
        last.add("Frc_W", tif.Frc_W, 3);
        last.add("Trq_W", tif.Trq_W, 3);
        last.print(10000);
    }
    // Only the body of this loop is timed, and the library decides how often it runs.
    for (auto _ : state) {
        step();
        // Marks the outputs as used, so that the compiler cannot drop work whose results are never
        // read here.
        benchmark::DoNotOptimize(tif.Trq_W);
        benchmark::DoNotOptimize(tif.Frc_W);
    }
    // The tire goes first and the parameter set after it, so the set outlives the tire throughout,
    // whether or not the tire still refers to it.
    MagicFormula_Delete(mf);
    InfoDelete(inf);
}
// Registered without a unit or a fixed iteration count, so times are reported in nanoseconds and
// the library chooses the number of iterations.
BENCHMARK(BM_MF61_Step);

} // namespace

// Expands to the program's main function, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
