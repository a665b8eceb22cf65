// Measurement files for the tests of the tire library's measured sets, generated from a known
// tire: the Magic Formula 6.1 tire of the shared data's tires/externdata_sample_mf61.tir evaluated by
// the program's own MF61 equations at pure slip (so every measured value is known), optionally
// with noise. Writes TYDEX-style measurement files with their channel lines in their columns, and
// the collection file that names them.
#pragma once

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/Tire_MF_Internal.h"
#include "vehicle/tire/Tire_TirFile.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// The known tire: pure-slip forces and moments of the MF 6.1 sample tire.
struct tKnownTire {
    tMFPar P{};
    bool ok = false;

    bool load()
    {
        tInfo *inf = InfoNew();
        InfoSetStr(inf, "Model.USE_MODE", "4"); // no relaxation keys needed
        const std::string path = std::string(VTX_TIRE_SAMPLES) + "/externdata_sample_mf61.tir";
        ok = Tire_MagicFormula_Adams2Inf(inf, path.c_str()) == 0 &&
             magicFormula_ReadPar(inf, &P, 61, 0, "MF61") == 0;
        InfoDelete(inf);
        return ok;
    }
    tMFOutput eval(double fz, double kappa, double alpha, double gamma) const
    {
        tMFInput in{};
        in.kappa = kappa;
        in.alphaS = std::tan(alpha); // the equations take the slip angle's tangent
        in.gamma = gamma;
        in.Fz = fz;
        in.p = P.InflPres;
        in.dpi = (P.InflPres - P.NomPres) / P.NomPres;
        in.vx = 20;
        in.Omega = 20 / P.R0;
        in.vBelt = 20;
        in.CP_Dist = P.R0;
        in.LMUXs = P.LMUX;
        in.LMUYs = P.LMUY;
        in.calcMode = TireCalcSim;
        tMFTurnState turn{0.0, 1.0};
        tMFOutput out{};
        magicFormula_Forces(&P, &in, &turn, 0.001, &out);
        return out;
    }
    // The tire in the library's convention, in which a positive slip angle gives a negative
    // lateral force: the MF slip angle of the opposite sign.
    double fx(double fz, double kappa, double gamma) const { return eval(fz, kappa, 0, gamma).Fx; }
    double fy(double fz, double alpha, double gamma) const { return eval(fz, 0, -alpha, gamma).Fy; }
    double mz(double fz, double alpha, double gamma) const { return eval(fz, 0, -alpha, gamma).Mz; }
};

// A channel line: name in 1-10, a comment, unit in 41-50, factor in 51-60 (when given).
inline std::string channelLine(const std::string &name, const std::string &unit,
                               const std::string &factor = "")
{
    char b[128];
    snprintf(b, sizeof b, "%-10s%-30s%-10s%s", name.c_str(), "measured", unit.c_str(),
             factor.empty() ? "" : (std::string(10 - std::min<size_t>(10, factor.size()), ' ') + factor).c_str());
    std::string s = b;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// One sweep set of a measurement file: every combination of loads, slips (deg for the lateral
// force) and inclinations (deg).
struct tMeasPlan {
    bool lateral = true;        // FY file (slip angle, FY, MZ) or FX file (LONGSLIP, FX)
    std::vector<double> loads;  // [kN] in the file
    std::vector<double> slips;  // [deg] or longitudinal slip [-]
    std::vector<double> incls;  // [deg]; empty: no inclination channel
    char frame = 'C';           // third letter of the force channels
    double noise = 0;           // standard deviation of added force noise [N]
    unsigned seed = 1;
};

// Writes the measurement file of plan from the known tire (in the library's convention). Forces
// in N, loads in kN, angles in deg. Returns the number of measured points, -1 when the file could not be written.
inline int writeMeasFile(const std::string &path, const tKnownTire &tire, const tMeasPlan &plan)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) return -1;
    std::mt19937 rng(plan.seed);
    std::normal_distribution<double> noise(0.0, plan.noise > 0 ? plan.noise : 1.0);
    const double deg = 0.017453292; // the files' unit factor of deg
    fprintf(f, "**HEADER\nRELEASE   written by a test\n**CONSTANTS\n**MEASURCHANNELS\n");
    fprintf(f, "%s\n", channelLine("FZ" + std::string(1, plan.frame), "kN").c_str());
    fprintf(f, "%s\n", channelLine(plan.lateral ? "SLIPANGL" : "LONGSLIP", plan.lateral ? "deg" : "").c_str());
    if (!plan.incls.empty()) fprintf(f, "%s\n", channelLine("INCLANGL", "deg").c_str());
    const std::string F = plan.lateral ? "FY" : "FX";
    fprintf(f, "%s\n", channelLine(F + plan.frame, "N").c_str());
    if (plan.lateral) fprintf(f, "%s\n", channelLine(std::string("MZ") + plan.frame, "Nm").c_str());
    fprintf(f, "**MEASURDATA\n");
    int n = 0;
    const std::vector<double> incls = plan.incls.empty() ? std::vector<double>{0.0} : plan.incls;
    for (double L : plan.loads)
        for (double g : incls)
            for (double s : plan.slips) {
                const double fz = L * 1000, gr = g * deg;
                const tMFOutput o = plan.lateral ? tire.eval(fz, 0, -s * deg, gr) : tire.eval(fz, s, 0, gr);
                double fv = plan.lateral ? o.Fy : o.Fx;
                if (plan.noise > 0) fv += noise(rng);
                fprintf(f, "%.9g %.9g", L, s);
                if (!plan.incls.empty()) fprintf(f, " %.9g", g);
                fprintf(f, " %.9g", fv);
                if (plan.lateral) fprintf(f, " %.9g", o.Mz);
                fprintf(f, "\n");
                n++;
            }
    fprintf(f, "**END\n");
    return fclose(f) == 0 ? n : -1;
}

// A collection file naming the measurement files of one row, with model parameter lines.
inline bool writeCollection(const std::string &path, const std::vector<std::string> &files,
                            const std::vector<std::string> &paramLines = {})
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    fprintf(f, "**HEADER\nRELEASE   collection written by a test\n**MODELPARAMETERS\n");
    for (const auto &l : paramLines) fprintf(f, "%s\n", l.c_str());
    fprintf(f, "**CHANNELS\n");
    for (size_t i = 0; i < files.size(); i++) fprintf(f, "FILE%zu\n", i + 1);
    fprintf(f, "**DATA\n");
    for (const auto &n : files) fprintf(f, "%s ", n.c_str());
    fprintf(f, "\n**END\n");
    return fclose(f) == 0;
}
