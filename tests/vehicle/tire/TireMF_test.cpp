// Tests of the Magic Formula kinds "MF52" and "MF61": forces and moments at operating points
// against a straight transcription of the equations written here apart from the kind's code
// (it reads the coefficients by key name), physical properties over slip sweeps (odd curves
// about their shifts, peaks at friction times load, combined slip, the aligning moment's sign
// change), the calculation step (mirroring, range limits, calc modes, rolling direction, no
// allocation), two tires side by side and the kinds' tires together against each tire alone,
// and the rejection of parameter sets that would divide by zero.
#include "tests/common/SharedData_TestUtil.h"
#include "vehicle/tire/Tire_MF.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/tire/Tire_MF_Internal.h"
#include "vehicle/tire/Tire_StandStill.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using tKeys = std::vector<std::pair<std::string, std::string>>;

// Coefficients of externdata_sample_mf61.tir (../shared/data/tires/SOURCES.md), section by section
// under the tire parameter keys; "Model.USE_MODE" 4 instead of the file's 14, whose relaxation
// keys (STRUCTURAL) the file does not have.
const tKeys MF61Keys = {
    {"FileIdent", "Vantorix-Tire-MF61 1"},
    {"Model.PROPERTY_FILE_FORMAT", "MF-TYRE"},
    {"Model.FITTYP", "61"},
    {"Model.USE_MODE", "4"},
    {"Model.VXLOW", "1"},
    {"Model.LONGVL", "16.7"},
    {"Dim.UNLOADED_RADIUS", "0.3135"},
    {"Dim.WIDTH", "0.205"},
    {"Dim.ASPECT_RATIO", "0.60"},
    {"Dim.RIM_RADIUS", "0.1905"},
    {"Dim.RIM_WIDTH", "0.195"},
    {"OperCond.INFLPRES", "200000"},
    {"OperCond.NOMPRES", "200000"},
    {"Vertical.FNOMIN", "4000"},
    {"Vertical.VERTICAL_STIFFNESS", "209651"},
    {"Vertical.VERTICAL_DAMPING", "50"},
    {"Vertical.BREFF", "8.386"},
    {"Vertical.DREFF", "0.25826"},
    {"Vertical.FREFF", "0.07394"},
    {"Range.PRESMIN", "170000"},
    {"Range.PRESMAX", "230000"},
    {"Range.KPUMIN", "-1"},
    {"Range.KPUMAX", "1"},
    {"Range.ALPMIN", "-0.5"},
    {"Range.ALPMAX", "0.5"},
    {"Range.CAMMIN", "-0.2"},
    {"Range.CAMMAX", "0.2"},
    {"Range.FZMIN", "100"},
    {"Range.FZMAX", "10000.0"},
    {"Scale.LFZO", "1"},
    {"Scale.LCX", "1"},
    {"Scale.LMUX", "1"},
    {"Scale.LEX", "1"},
    {"Scale.LKX", "1"},
    {"Scale.LHX", "1"},
    {"Scale.LVX", "1"},
    {"Scale.LXAL", "1"},
    {"Scale.LGAX", "1"},
    {"Scale.LCY", "1"},
    {"Scale.LMUY", "1"},
    {"Scale.LEY", "1"},
    {"Scale.LKY", "1"},
    {"Scale.LKYC", "1"},
    {"Scale.LKZC", "1"},
    {"Scale.LHY", "1"},
    {"Scale.LVY", "1"},
    {"Scale.LGAY", "1"},
    {"Scale.LTR", "1"},
    {"Scale.LRES", "1"},
    {"Scale.LGAZ", "1"},
    {"Scale.LYKA", "1"},
    {"Scale.LVYKA", "1"},
    {"Scale.LS", "1"},
    {"Scale.LSGKP", "1"},
    {"Scale.LSGAL", "1"},
    {"Scale.LGYR", "1"},
    {"Scale.LMX", "1"},
    {"Scale.LVMX", "1"},
    {"Scale.LMY", "1"},
    {"Scale.LMP", "1"},
    {"Long.PCX1", "1.579"},
    {"Long.PDX1", "1.0422"},
    {"Long.PDX2", "-0.08285"},
    {"Long.PDX3", "0"},
    {"Long.PEX1", "0.11113"},
    {"Long.PEX2", "0.3143"},
    {"Long.PEX3", "-0.0"},
    {"Long.PEX4", "0.001719"},
    {"Long.PKX1", "21.687"},
    {"Long.PKX2", "13.728"},
    {"Long.PKX3", "-0.4098"},
    {"Long.PHX1", "2.1615e-04"},
    {"Long.PHX2", "0.0011598"},
    {"Long.PVX1", "2.20283e-5"},
    {"Long.PVX2", "1.0568e-4"},
    {"Long.RBX1", "13.046"},
    {"Long.RBX2", "9.718"},
    {"Long.RBX3", "0"},
    {"Long.RCX1", "0.9995"},
    {"Long.REX1", "-0.4403"},
    {"Long.REX2", "-0.4663"},
    {"Long.RHX1", "-9.968e-5"},
    {"Long.PPX1", "-0.3485"},
    {"Long.PPX2", "0.37824"},
    {"Long.PPX3", "-0.09603"},
    {"Long.PPX4", "0.06518"},
    {"Long.PTX1", "1.98"},
    {"Long.PTX2", "0.0003"},
    {"Long.PTX3", "-0.31"},
    {"Lat.PCY1", "1.337"},
    {"Lat.PDY1", "0.8785"},
    {"Lat.PDY2", "-0.06452"},
    {"Lat.PDY3", "0"},
    {"Lat.PEY1", "-0.8057"},
    {"Lat.PEY2", "-0.6046"},
    {"Lat.PEY3", "0.09854"},
    {"Lat.PEY4", "-6.697"},
    {"Lat.PEY5", "0"},
    {"Lat.PKY1", "-15.324"},
    {"Lat.PKY2", "1.715"},
    {"Lat.PKY3", "0.3695"},
    {"Lat.PKY4", "2.0005"},
    {"Lat.PKY5", "0"},
    {"Lat.PKY6", "-0.8987"},
    {"Lat.PKY7", "-0.23303"},
    {"Lat.PHY1", "-0.001806"},
    {"Lat.PHY2", "0.00352"},
    {"Lat.PVY1", "-0.00661"},
    {"Lat.PVY2", "0.03592"},
    {"Lat.PVY3", "-0.162"},
    {"Lat.PVY4", "-0.4864"},
    {"Lat.RBY1", "10.622"},
    {"Lat.RBY2", "7.82"},
    {"Lat.RBY3", "0.002037"},
    {"Lat.RBY4", "0"},
    {"Lat.RCY1", "1.0587"},
    {"Lat.REY1", "0.3148"},
    {"Lat.REY2", "0.004867"},
    {"Lat.RHY1", "0.009472"},
    {"Lat.RHY2", "0.009754"},
    {"Lat.RVY1", "0.05187"},
    {"Lat.RVY2", "4.853e-4"},
    {"Lat.RVY3", "0"},
    {"Lat.RVY4", "94.63"},
    {"Lat.RVY5", "1.8914"},
    {"Lat.RVY6", "23.8"},
    {"Lat.PPY1", "-0.6255"},
    {"Lat.PPY2", "-0.06523"},
    {"Lat.PPY3", "-0.16666"},
    {"Lat.PPY4", "-0.2811"},
    {"Lat.PPY5", "0"},
    {"Lat.PTY1", "1.8"},
    {"Lat.PTY2", "1.8"},
    {"OverTurn.QSX1", "-0.007764"},
    {"OverTurn.QSX2", "1.1915"},
    {"OverTurn.QSX3", "0.013948"},
    {"OverTurn.QSX4", "4.912"},
    {"OverTurn.QSX5", "1.02"},
    {"OverTurn.QSX6", "22.83"},
    {"OverTurn.QSX7", "0.7104"},
    {"OverTurn.QSX8", "-0.023393"},
    {"OverTurn.QSX9", "0.6581"},
    {"OverTurn.QSX10", "0.2824"},
    {"OverTurn.QSX11", "5.349"},
    {"OverTurn.QSX12", "0"},
    {"OverTurn.QSX13", "0"},
    {"OverTurn.QSX14", "0"},
    {"OverTurn.PPMX1", "0"},
    {"Roll.QSY1", "0.00702"},
    {"Roll.QSY2", "0"},
    {"Roll.QSY3", "0.001515"},
    {"Roll.QSY4", "8.514e-5"},
    {"Roll.QSY5", "0"},
    {"Roll.QSY6", "0"},
    {"Roll.QSY7", "0.9008"},
    {"Roll.QSY8", "-0.4089"},
    {"Align.QBZ1", "12.035"},
    {"Align.QBZ2", "-1.33"},
    {"Align.QBZ3", "0"},
    {"Align.QBZ4", "0.176"},
    {"Align.QBZ5", "-0.14853"},
    {"Align.QBZ9", "34.5"},
    {"Align.QBZ10", "0"},
    {"Align.QCZ1", "1.2923"},
    {"Align.QDZ1", "0.09068"},
    {"Align.QDZ2", "-0.00565"},
    {"Align.QDZ3", "0.3778"},
    {"Align.QDZ4", "0"},
    {"Align.QDZ6", "0.0017015"},
    {"Align.QDZ7", "-0.002091"},
    {"Align.QDZ8", "-0.1428"},
    {"Align.QDZ9", "0.00915"},
    {"Align.QDZ10", "0"},
    {"Align.QDZ11", "0"},
    {"Align.QEZ1", "-1.7924"},
    {"Align.QEZ2", "0.8975"},
    {"Align.QEZ3", "0"},
    {"Align.QEZ4", "0.2895"},
    {"Align.QEZ5", "-0.6786"},
    {"Align.QHZ1", "0.0014333"},
    {"Align.QHZ2", "0.0024087"},
    {"Align.QHZ3", "0.24973"},
    {"Align.QHZ4", "-0.21205"},
    {"Align.SSZ1", "0.00918"},
    {"Align.SSZ2", "0.03869"},
    {"Align.SSZ3", "0"},
    {"Align.SSZ4", "0"},
    {"Align.PPZ1", "-0.4408"},
    {"Align.PPZ2", "0"},
    {"Align.QTZ1", "0"},
    {"Align.MBELT", "7.247"},
    {"Vertical.Q_RE0", "0.9974"},
    {"Vertical.Q_V1", "7.742e-4"},
    {"Vertical.Q_V2", "0.04667"},
    {"Vertical.Q_FCX", "0"},
    {"Vertical.Q_FCY", "0"},
    {"Vertical.QFCG", "7.742e-4"},
    {"Vertical.Q_FZ1", "0"},
    {"Vertical.Q_FZ2", "15.4"},
    {"Vertical.PFZ1", "0.7098"},
};

// Coefficients of chrono_feda_335_65R22_5_G275MSA_60psi.tir (an MF 5.x truck tire); the keys the
// file does not have and the equations need are 0 (PDX3, QSY3, QSY4, REX1, REX2, REY1, REY2,
// RHY2, QBZ10).
const tKeys MF52Keys = {
    {"FileIdent", "Vantorix-Tire-MF52 3"},
    {"Model.PROPERTY_FILE_FORMAT", "MF_05"},
    {"Model.USE_MODE", "4"},
    {"Model.FITTYP", "5"},
    {"Model.VXLOW", "1"},
    {"Model.LONGVL", "16.5"},
    {"Dim.UNLOADED_RADIUS", "0.4987"},
    {"Dim.WIDTH", "0.3350"},
    {"Dim.ASPECT_RATIO", "0.6500"},
    {"Dim.RIM_RADIUS", "0.2858"},
    {"Dim.RIM_WIDTH", "0.2286"},
    {"Vertical.VERTICAL_STIFFNESS", "5.6519e+005"},
    {"Vertical.VERTICAL_DAMPING", "50"},
    {"Vertical.BREFF", "8.400"},
    {"Vertical.DREFF", "0.199"},
    {"Vertical.FREFF", "0.002"},
    {"Vertical.FNOMIN", "21674"},
    {"Range.KPUMIN", "-0.80000"},
    {"Range.KPUMAX", "0.00000"},
    {"Range.ALPMIN", "-0.19499"},
    {"Range.ALPMAX", "0.19769"},
    {"Range.CAMMIN", "-0.12166"},
    {"Range.CAMMAX", "0.12250"},
    {"Range.FZMIN", "10752"},
    {"Range.FZMAX", "30578"},
    {"Scale.LFZO", "1"},
    {"Scale.LCX", "1"},
    {"Scale.LMUX", "1"},
    {"Scale.LEX", "1"},
    {"Scale.LKX", "1"},
    {"Scale.LHX", "1"},
    {"Scale.LVX", "1"},
    {"Scale.LCY", "1"},
    {"Scale.LMUY", "1"},
    {"Scale.LEY", "1"},
    {"Scale.LKY", "1"},
    {"Scale.LHY", "1"},
    {"Scale.LVY", "1"},
    {"Scale.LGAY", "1"},
    {"Scale.LTR", "1"},
    {"Scale.LRES", "1"},
    {"Scale.LGAZ", "1"},
    {"Scale.LXAL", "1"},
    {"Scale.LYKA", "1"},
    {"Scale.LVYKA", "1"},
    {"Scale.LS", "1"},
    {"Scale.LSGKP", "1"},
    {"Scale.LSGAL", "1"},
    {"Scale.LGYR", "1"},
    {"Scale.LMX", "1"},
    {"Scale.LMY", "1"},
    {"Long.PCX1", "1.4000e+000"},
    {"Long.PDX1", "9.3385e-001"},
    {"Long.PDX2", "-4.3779e-002"},
    {"Long.PEX1", "-5.8966e+000"},
    {"Long.PEX2", "-7.0247e+000"},
    {"Long.PEX3", "-2.1695e-001"},
    {"Long.PEX4", "0.0000e+000"},
    {"Long.PKX1", "7.5991e+000"},
    {"Long.PKX2", "2.0158e-005"},
    {"Long.PKX3", "-1.1869e-001"},
    {"Long.PHX1", "0.0000e+000"},
    {"Long.PHX2", "0.0000e+000"},
    {"Long.PVX1", "-0.0000e+000"},
    {"Long.PVX2", "0.0000e+000"},
    {"Long.RBX1", "1.0000e+001"},
    {"Long.RBX2", "6.0000e+000"},
    {"Long.RCX1", "1.0000e+000"},
    {"Long.RHX1", "0.0000e+000"},
    {"Long.PTX1", "0.0000e+000"},
    {"Long.PTX2", "0.0000e+000"},
    {"Long.PTX3", "0.0000e+000"},
    {"OverTurn.QSX1", "0.0000e+000"},
    {"OverTurn.QSX2", "0.0000e+000"},
    {"OverTurn.QSX3", "0.0000e+000"},
    {"Lat.PCY1", "1.2742e+000"},
    {"Lat.PDY1", "-7.3151e-001"},
    {"Lat.PDY2", "1.0076e-001"},
    {"Lat.PDY3", "-1.6121e+000"},
    {"Lat.PEY1", "6.9355e-002"},
    {"Lat.PEY2", "-4.5834e-002"},
    {"Lat.PEY3", "2.3519e-001"},
    {"Lat.PEY4", "8.9965e+001"},
    {"Lat.PKY1", "-1.2265e+001"},
    {"Lat.PKY2", "2.3291e+000"},
    {"Lat.PKY3", "3.9846e-001"},
    {"Lat.PHY1", "4.1814e-003"},
    {"Lat.PHY2", "1.9571e-003"},
    {"Lat.PHY3", "-3.8875e-002"},
    {"Lat.PVY1", "7.8979e-003"},
    {"Lat.PVY2", "-3.3858e-003"},
    {"Lat.PVY3", "-2.1044e-001"},
    {"Lat.PVY4", "-1.3928e-001"},
    {"Lat.RBY1", "0.0000e+000"},
    {"Lat.RBY2", "0.0000e+000"},
    {"Lat.RBY3", "0.0000e+000"},
    {"Lat.RCY1", "0.0000e+000"},
    {"Lat.RHY1", "0.0000e+000"},
    {"Lat.RVY1", "0.0000e+000"},
    {"Lat.RVY2", "0.0000e+000"},
    {"Lat.RVY3", "0.0000e+000"},
    {"Lat.RVY4", "0.0000e+000"},
    {"Lat.RVY5", "0.0000e+000"},
    {"Lat.RVY6", "0.0000e+000"},
    {"Lat.PTY1", "0.0000e+000"},
    {"Lat.PTY2", "0.0000e+000"},
    {"Roll.QSY1", "0.0000e+000"},
    {"Roll.QSY2", "0.0000e+000"},
    {"Align.QBZ1", "1.0231e+001"},
    {"Align.QBZ2", "-2.8746e+000"},
    {"Align.QBZ3", "-9.9609e+000"},
    {"Align.QBZ4", "5.8091e-001"},
    {"Align.QBZ5", "-5.2975e-001"},
    {"Align.QBZ9", "5.0000e-001"},
    {"Align.QCZ1", "1.4000e+000"},
    {"Align.QDZ1", "7.9179e-002"},
    {"Align.QDZ2", "-2.4616e-002"},
    {"Align.QDZ3", "-3.1977e-002"},
    {"Align.QDZ4", "1.3990e-001"},
    {"Align.QDZ6", "-2.2134e-003"},
    {"Align.QDZ7", "-1.0696e-003"},
    {"Align.QDZ8", "-1.7916e-002"},
    {"Align.QDZ9", "2.3003e-002"},
    {"Align.QEZ1", "-2.0626e-001"},
    {"Align.QEZ2", "-5.8411e-001"},
    {"Align.QEZ3", "-3.2451e+000"},
    {"Align.QEZ4", "4.5327e-001"},
    {"Align.QEZ5", "7.8689e+000"},
    {"Align.QHZ1", "1.2666e-003"},
    {"Align.QHZ2", "-6.9367e-003"},
    {"Align.QHZ3", "9.0016e-002"},
    {"Align.QHZ4", "1.6710e-001"},
    {"Align.SSZ1", "0.0000e+000"},
    {"Align.SSZ2", "0.0000e+000"},
    {"Align.SSZ3", "0.0000e+000"},
    {"Align.SSZ4", "0.0000e+000"},
    {"Align.QTZ1", "0.0000e+000"},
    {"Align.MBELT", "0.0000e+000"},
    {"Long.PDX3", "0"},
    {"Roll.QSY3", "0"},
    {"Roll.QSY4", "0"},
    {"Long.REX1", "0"},
    {"Long.REX2", "0"},
    {"Lat.REY1", "0"},
    {"Lat.REY2", "0"},
    {"Lat.RHY2", "0"},
    {"Align.QBZ10", "0"},
};

// ---- the standard's steady-state equations, written out here apart from the kind's code ----

// Coefficients by key ("Long.PCX1") or by their name in a property file ("PCX1"); a missing
// scale factor is 1, any other missing coefficient 0.
class Coef {
  public:
    explicit Coef(const tKeys &keys, const tKeys &over = {})
    {
        for (const tKeys *t : {&keys, &over})
            for (const auto &kv : *t) set(kv.first, atof(kv.second.c_str()));
    }
    explicit Coef(const std::map<std::string, double> &names) : m(names) {}
    void set(const std::string &key, double v)
    {
        m[key] = v;
        const size_t dot = key.find('.');
        if (dot != std::string::npos) m[key.substr(dot + 1)] = v;
    }
    double operator()(const std::string &k) const
    {
        auto it = m.find(k);
        if (it != m.end()) return it->second;
        const std::string name = k.substr(k.find('.') + 1);
        return name.size() > 1 && name[0] == 'L' && name != "LONGVL" ? 1.0 : 0.0;
    }

  private:
    std::map<std::string, double> m;
};

struct tPoint {
    double Fz, kappa, alpha, gamma, vx, p, mu; // alpha, gamma: angles [rad]; p [bar], mu road friction
};
struct tFM {
    double Fx, Fy, Mz, Mx, My;
};

// Magic Formula 6.1 (mf61) and 5.2 steady state as the property files are fitted: Pacejka, Tire
// and Vehicle Dynamics, 3rd ed., 4.3.2 (with Besselink's pressure terms) and the 5.2 forms, in
// the standard's variables alpha* = tan(alpha) and gamma* = sin(gamma) (4.E3, 4.E4); the combined
// weights over their values at the shift (4.E51, 4.E59) and the trail stiffnesses over the
// friction scale (4.E40, 4.E45) without an added constant; the overturning moment and the
// rolling resistance on the combined forces (4.E69, 4.E70); the aligning moment's Fy' weighted
// as the force (RBY4 kept). The system's own choices where the standard leaves one (Part of the
// kind's documentation): the 5.2 forms of the trail (QBZ4, QBZ5; signed camber in Dt) and of
// the equivalent slip angles, the nominal load unscaled in Dt and Mx, and the rolling
// resistance R0 (Kxk SHx + SVx) of files without QSY1 and QSY2. No turn slip.
tFM standard(const Coef &c, bool mf61, bool combined, const tPoint &pt)
{
    const double PI = 3.14159265358979323846, eps = 1e-6;
    auto sgn = [](double x) { return x < 0.0 ? -1.0 : 1.0; };
    auto atan_ = [](double x) { return std::atan(x); };
    // D sin(C atan(B x - E (B x - atan(B x)))) and its cosine form
    auto curveS = [&](double B, double C, double D, double E, double x) {
        return D * std::sin(C * atan_(B * x - E * (B * x - atan_(B * x))));
    };
    auto curveC = [&](double B, double C, double E, double x) {
        return std::cos(C * atan_(B * x - E * (B * x - atan_(B * x))));
    };
    const double as = std::tan(pt.alpha), gs = std::sin(pt.gamma), cosAlpha = std::cos(pt.alpha);
    const double Fz = pt.Fz, k = pt.kappa;
    const double R0 = c("UNLOADED_RADIUS"), Fz0 = c("FNOMIN"), Fz0p = Fz0 * c("LFZO");
    const double dfz = (Fz - Fz0p) / Fz0p;
    const double p0 = c("NOMPRES") * 1e-5, dpi = mf61 ? (pt.p - p0) / p0 : 0.0;
    const double LMUX = c("LMUX") * pt.mu, LMUY = c("LMUY") * pt.mu; // road over test friction (1)
    const double gx = gs * c("LGAX"), gy = gs * c("LGAY"), gz = gs * c("LGAZ");

    // pure longitudinal slip (4.E9 .. 4.E18)
    const double SHx = (c("PHX1") + c("PHX2") * dfz) * c("LHX"), kx = k + SHx;
    const double Cx = c("PCX1") * c("LCX");
    const double mux = (c("PDX1") + c("PDX2") * dfz) * (1 + c("PPX3") * dpi + c("PPX4") * dpi * dpi) *
                       (1 - c("PDX3") * gx * gx) * LMUX;
    const double Dx = mux * Fz;
    const double Ex = std::min(1.0, (c("PEX1") + c("PEX2") * dfz + c("PEX3") * dfz * dfz) *
                                        (1 - c("PEX4") * sgn(kx)) * c("LEX"));
    const double Kxk = Fz * (c("PKX1") + c("PKX2") * dfz) * std::exp(c("PKX3") * dfz) *
                       (1 + c("PPX1") * dpi + c("PPX2") * dpi * dpi) * c("LKX");
    const double Bx = Kxk / (Cx * Dx + eps);
    const double SVx = Fz * (c("PVX1") + c("PVX2") * dfz) * c("LVX") * LMUX;
    const double Fx0 = curveS(Bx, Cx, Dx, Ex, kx) + SVx;

    // combined longitudinal (4.E50 .. 4.E57)
    double Fx = Fx0;
    if (combined) {
        const double Bxa = std::max(1e-10, (c("RBX1") + c("RBX3") * gs * gs) *
                                               std::cos(atan_(c("RBX2") * k)) * c("LXAL"));
        const double Cxa = c("RCX1"), Exa = std::min(1.0, c("REX1") + c("REX2") * dfz);
        const double SHxa = c("RHX1");
        Fx = curveC(Bxa, Cxa, Exa, as + SHxa) / curveC(Bxa, Cxa, Exa, SHxa) * Fx0;
    }

    // pure lateral slip (4.E19 .. 4.E30; 5.2: sin(2 atan), PHY3, camber shift in SVy)
    auto lateral = [&](double g, double *KyaOut, double *SVyOut, double *SHyOut, double *ByCy) {
        const double gyl = g * c("LGAY");
        double Kya, SHy, SVy, Ey;
        const double mu = (c("PDY1") + c("PDY2") * dfz) *
                          (mf61 ? 1 + c("PPY3") * dpi + c("PPY4") * dpi * dpi : 1.0) *
                          (1 - c("PDY3") * gyl * gyl) * LMUY;
        const double SVyg = Fz * (c("PVY3") + c("PVY4") * dfz) * gyl * c("LKYC") * LMUY;
        SVy = Fz * (c("PVY1") + c("PVY2") * dfz) * c("LVY") * LMUY + SVyg;
        if (mf61) {
            Kya = c("PKY1") * Fz0p * (1 + c("PPY1") * dpi) * (1 - c("PKY3") * std::fabs(gyl)) *
                  std::sin(c("PKY4") * atan_(Fz / ((c("PKY2") + c("PKY5") * gyl * gyl) *
                                                   (1 + c("PPY2") * dpi) * Fz0p))) *
                  c("LKY");
            const double Kyg0 = Fz * (c("PKY6") + c("PKY7") * dfz) * (1 + c("PPY5") * dpi) * c("LKYC");
            SHy = (c("PHY1") + c("PHY2") * dfz) * c("LHY") + (Kyg0 * gyl - SVyg) / (Kya + eps);
        } else {
            Kya = c("PKY1") * Fz0p * std::sin(2 * atan_(Fz / (c("PKY2") * Fz0p))) *
                  (1 - c("PKY3") * std::fabs(gyl)) * c("LKY");
            SHy = (c("PHY1") + c("PHY2") * dfz) * c("LHY") + c("PHY3") * gyl;
        }
        const double ay = as + SHy;
        Ey = std::min(1.0, (c("PEY1") + c("PEY2") * dfz) *
                               ((mf61 ? 1 + c("PEY5") * gyl * gyl : 1.0) -
                                (c("PEY3") + c("PEY4") * gyl) * sgn(ay)) *
                               c("LEY"));
        const double Cy = c("PCY1") * c("LCY"), Dy = mu * Fz, By = Kya / (Cy * Dy + eps);
        if (KyaOut) *KyaOut = Kya;
        if (SVyOut) *SVyOut = SVy;
        if (SHyOut) *SHyOut = SHy;
        if (ByCy) *ByCy = By * Cy;
        return curveS(By, Cy, Dy, Ey, ay) + SVy;
    };
    double Kya, SVy, SHy, ByCy;
    const double Fy0 = lateral(gs, &Kya, &SVy, &SHy, &ByCy);
    const double muy = (c("PDY1") + c("PDY2") * dfz) *
                       (mf61 ? 1 + c("PPY3") * dpi + c("PPY4") * dpi * dpi : 1.0) *
                       (1 - c("PDY3") * gy * gy) * LMUY;

    // combined lateral (4.E58 .. 4.E67)
    double Fy = Fy0, Gyk = 1.0, SVyk = 0.0;
    if (combined) {
        const double Byk = std::max(1e-10, (c("RBY1") + c("RBY4") * gs * gs) *
                                               std::cos(atan_(c("RBY2") * (as - c("RBY3")))) *
                                               c("LYKA"));
        const double Cyk = c("RCY1"), Eyk = std::min(1.0, c("REY1") + c("REY2") * dfz);
        const double SHyk = c("RHY1") + c("RHY2") * dfz;
        Gyk = curveC(Byk, Cyk, Eyk, k + SHyk) / curveC(Byk, Cyk, Eyk, SHyk);
        const double DVyk = muy * Fz * (c("RVY1") + c("RVY2") * dfz + c("RVY3") * gs) *
                            std::cos(atan_(c("RVY4") * as));
        SVyk = DVyk * std::sin(c("RVY5") * atan_(c("RVY6") * k)) * c("LVYKA");
        Fy = Gyk * Fy0 + SVyk;
    }

    // overturning moment (4.E69) on the combined Fy
    double Mx;
    if (mf61) {
        Mx = R0 * Fz * c("LMX") *
                 (c("QSX1") * c("LVMX") - c("QSX2") * gs * (1 + c("PPMX1") * dpi) -
                  c("QSX12") * gs * std::fabs(gs) + c("QSX3") * Fy / Fz0 +
                  c("QSX4") * std::cos(c("QSX5") * atan_(std::pow(c("QSX6") * Fz / Fz0, 2))) *
                      std::sin(c("QSX7") * gs + c("QSX8") * atan_(c("QSX9") * Fy / Fz0)) +
                  c("QSX10") * atan_(c("QSX11") * Fz / Fz0) * gs) +
             R0 * Fy * c("LMX") * (c("QSX13") + c("QSX14") * std::fabs(gs));
    } else {
        Mx = R0 * Fz * (c("QSX1") * c("LVMX") + (c("QSX3") * Fy / Fz0 - c("QSX2") * gs) * c("LMX"));
    }

    // rolling resistance (4.E70) on the combined Fx
    double My;
    if (c("QSY1") == 0 && c("QSY2") == 0) {
        My = R0 * (Kxk * SHx + SVx);
    } else {
        const double V0 = c("LONGVL"), vr = pt.vx / V0;
        const double b = c("QSY1") + c("QSY2") * Fx / Fz0 + c("QSY3") * std::fabs(vr) +
                         c("QSY4") * std::pow(vr, 4);
        if (mf61)
            My = R0 * Fz0 * c("LMY") * (b + (c("QSY5") + c("QSY6") * Fz / Fz0) * gs * gs) *
                 std::pow(Fz / Fz0, c("QSY7")) * std::pow(pt.p / p0, c("QSY8"));
        else
            My = R0 * Fz * c("LMY") * b;
    }

    // aligning moment (4.E31 .. 4.E49, 4.E71 .. 4.E78)
    const double SHt = c("QHZ1") + c("QHZ2") * dfz + (c("QHZ3") + c("QHZ4") * dfz) * gz;
    const double at = as + SHt;
    const double Bt = (c("QBZ1") + c("QBZ2") * dfz + c("QBZ3") * dfz * dfz) *
                      (1 + c("QBZ4") * gz + c("QBZ5") * std::fabs(gz)) * c("LKY") / LMUY;
    const double Ct = c("QCZ1");
    const double Dt = (c("QDZ1") + c("QDZ2") * dfz) * (R0 * Fz / Fz0) * c("LTR") *
                      (1 - c("PPZ1") * dpi) * (1 + c("QDZ3") * gz + c("QDZ4") * gz * gz);
    const double Et = std::min(1.0, (c("QEZ1") + c("QEZ2") * dfz + c("QEZ3") * dfz * dfz) *
                                        (1 + (c("QEZ4") + c("QEZ5") * gz) * (2 / PI) *
                                                 atan_(Bt * Ct * at)));
    const double ar = as + SHy + SVy / (Kya + eps);
    const double Br = c("QBZ9") * c("LKY") / LMUY + c("QBZ10") * ByCy;
    const double Dr = ((c("QDZ6") + c("QDZ7") * dfz) * c("LRES") +
                       (c("QDZ8") + c("QDZ9") * dfz) * (1 + c("PPZ2") * dpi) * gz * c("LKZC") +
                       (c("QDZ10") + c("QDZ11") * dfz) * gz * std::fabs(gz) * c("LKZC")) *
                      LMUY * R0 * Fz;
    // MF 6.1: the aligning moment's lateral force is the one at zero camber.
    const double Fy0g0 = mf61 ? lateral(0.0, nullptr, nullptr, nullptr, nullptr) : Fy0;
    double Mz;
    if (!combined) {
        const double t = Dt * curveC(Bt, Ct, Et, at) * cosAlpha;
        Mz = -t * Fy0g0 + Dr * std::cos(atan_(Br * ar)) * cosAlpha;
    } else {
        const double kk = Kxk * k / (Kya + eps);
        const double ate = atan_(std::sqrt(std::tan(at) * std::tan(at) + kk * kk)) * sgn(at);
        const double are = atan_(std::sqrt(std::tan(ar) * std::tan(ar) + kk * kk)) * sgn(ar);
        const double t = Dt * curveC(Bt, Ct, Et, ate) * cosAlpha;
        const double Mzr = Dr * std::cos(atan_(Br * are)) * cosAlpha;
        const double Fyp = mf61 ? Gyk * Fy0g0 : Fy - SVyk;
        const double s = R0 * (c("SSZ1") + c("SSZ2") * Fy / Fz0 + (c("SSZ3") + c("SSZ4") * dfz) * gs) *
                         c("LS");
        Mz = -t * Fyp + Mzr + s * Fx;
    }
    return {Fx, Fy, Mz, Mx, My};
}

// The coefficients of a property file as this test reads it: every "NAME = number" line
// under its plain name (the first one wins), sections and comments ignored, numbers in quotes
// taken too.
std::map<std::string, double> readTir(const std::string &path)
{
    std::map<std::string, double> m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.empty() || std::strchr("$!#[{(", line[0]) != nullptr)
            continue;
        std::istringstream key(line.substr(0, eq));
        std::string name;
        key >> name;
        std::string v = line.substr(eq + 1);
        v.erase(0, v.find_first_not_of(" \t'\""));
        char *end = nullptr;
        const double d = strtod(v.c_str(), &end);
        if (end != v.c_str() && !name.empty()) m.emplace(name, d);
    }
    return m;
}

// ---- fixture: instances made from key tables, the log watched ----

class TireMF : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        for (tMagicFormula *m : made) MagicFormula_Delete(m);
        for (tInfo *inf : infs) InfoDelete(inf);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    tMagicFormula *make(bool mf61, const tKeys &over = {}, int side = 1, int tireNo = 0,
                        int twin = 0)
    {
        tInfo *inf = InfoNew();
        infs.push_back(inf);
        for (const auto &kv : mf61 ? MF61Keys : MF52Keys)
            InfoSetStr(inf, kv.first.c_str(), kv.second.c_str());
        for (const auto &kv : over) InfoSetStr(inf, kv.first.c_str(), kv.second.c_str());
        void *m = mf61 ? MagicFormula_New_61(inf, ".", tireNo, side, twin)
                       : MagicFormula_New_52(inf, ".", tireNo, side, twin);
        if (m != nullptr) made.push_back(static_cast<tMagicFormula *>(m));
        return static_cast<tMagicFormula *>(m);
    }

    // The equations at one point, as the calculation step hands it over (no turn slip).
    static tMFOutput eval(const tMagicFormula *mf, const tPoint &pt)
    {
        tMFInput in{};
        in.kappa = pt.kappa;
        in.alphaS = std::tan(pt.alpha);
        in.gamma = pt.gamma; // the equations take its sine
        in.Fz = pt.Fz;
        in.p = pt.p;
        in.dpi = mf->P.FitType == 61 ? (pt.p - mf->P.NomPres) / mf->P.NomPres : 0.0;
        in.vx = pt.vx;
        in.Omega = pt.vx / mf->P.R0;
        in.vBelt = pt.vx;
        in.CP_Dist = mf->P.R0;
        in.LMUXs = mf->P.LMUX * pt.mu;
        in.LMUYs = mf->P.LMUY * pt.mu;
        in.calcMode = TireCalcSim;
        tMFTurnState turn{0.0, 1.0};
        tMFOutput out{};
        magicFormula_Forces(&mf->P, &in, &turn, 0.001, &out);
        return out;
    }

    std::vector<tMagicFormula *> made;
    std::vector<tInfo *> infs;
};

void expectNear(double got, double want, const char *what, const std::string &where)
{
    EXPECT_NEAR(got, want, 1e-9 * std::max(std::fabs(want), 1e-3)) << what << " at " << where;
}

struct tTableCase {
    bool mf61;
    int useMode;
    tKeys over; // beside "Model.USE_MODE"
    std::vector<tPoint> points;
};

// The truck file has no overturning and no rolling resistance coefficients: its MF 5.2 forms
// get the car file's values of them.
const tKeys MF52MxMy = {{"OverTurn.QSX1", "-0.007764"}, {"OverTurn.QSX2", "1.1915"},
                        {"OverTurn.QSX3", "0.013948"},  {"Roll.QSY1", "0.00702"},
                        {"Roll.QSY2", "0.001"},         {"Roll.QSY3", "0.001515"},
                        {"Roll.QSY4", "8.514e-5"}};

const tKeys MF61Rby4Qsy2 = {{"Lat.RBY4", "20"}, {"Roll.QSY2", "0.05"}};

// (Fz, kappa, alpha, gamma, vx, pressure [bar], road friction)
const std::vector<tTableCase> TableCases = {
    {true,
     4,
     {},
     {{4000, 0, 0, 0, 16.7, 2.0, 1},          // nominal load, free rolling: the offsets only
      {3000, 0.05, 0, 0, 20, 2.0, 1},         // pure driving slip at a light load
      {5000, 0, 0.08, 0.03, 25, 2.2, 1},      // cornering with camber and raised pressure
      {4500, -0.1, -0.06, -0.02, 15, 1.8, 1}, // braking in a turn, lowered pressure
      {6000, 0.2, 0.15, 0.05, 30, 2.0, 0.7},  // large combined slip on a slippery road
      {2500, -0.4, 0.3, -0.1, 5, 2.3, 1}}},   // beyond both peaks
    {true, 3, {}, {{4500, -0.1, -0.06, -0.02, 15, 1.8, 1}, {5000, 0.05, 0.08, 0.03, 25, 2.2, 1}}},
    {false,
     4,
     {},
     {{21674, 0, 0, 0, 16.5, 0, 1},
      {15000, -0.05, 0.05, 0.02, 20, 0, 1},
      {25000, -0.2, -0.1, -0.05, 10, 0, 1},
      {21674, 0.03, 0.02, 0, 25, 0, 0.8},
      {30000, -0.6, 0.18, 0.1, 8, 0, 1}}},
    {false, 3, {}, {{25000, -0.2, -0.1, -0.05, 10, 0, 1}}},
    {false, 4, MF52MxMy, {{18000, 0.1, -0.08, 0.06, 22, 0, 1}, {21674, 0, 0, 0, -12, 0, 1}}},
    // The sample's RBY4 and QSY2 are 0: with them the camber in the combined weight of the
    // aligning moment's Fy' and the combined Fx in the rolling resistance show.
    {true, 4, MF61Rby4Qsy2, {{4500, -0.1, -0.06, -0.05, 15, 1.8, 1}, {5000, 0.15, 0.08, 0.08, 25, 2.2, 1}}},
};

TEST_F(TireMF, ForcesAndMomentsAgreeWithTheEquationsAtOperatingPoints)
{
    for (const tTableCase &tc : TableCases) {
        tKeys over = tc.over;
        over.push_back({"Model.USE_MODE", std::to_string(tc.useMode)});
        tMagicFormula *mf = make(tc.mf61, over);
        ASSERT_NE(mf, nullptr);
        const Coef c(tc.mf61 ? MF61Keys : MF52Keys, over);
        for (const tPoint &pt : tc.points) {
            const std::string where =
                std::string(tc.mf61 ? "MF61" : "MF52") + " mode " + std::to_string(tc.useMode) +
                " Fz " + std::to_string(pt.Fz) + " kappa " + std::to_string(pt.kappa) + " alpha " +
                std::to_string(pt.alpha) + " gamma " + std::to_string(pt.gamma);
            const tFM want = standard(c, tc.mf61, tc.useMode >= 4, pt);
            const tMFOutput got = eval(mf, pt);
            expectNear(got.Fx, want.Fx, "Fx", where);
            expectNear(got.Fy, want.Fy, "Fy", where);
            expectNear(got.Mz, want.Mz, "Mz", where);
            expectNear(got.Mx, want.Mx, "Mx", where);
            expectNear(got.My, want.My, "My", where);
            if (tc.useMode == 3) {
                EXPECT_EQ(got.Fx, got.Fx0) << where;
                EXPECT_EQ(got.Fy, got.Fy0) << where;
                EXPECT_EQ(got.Mz, got.Mz0) << where;
            }
        }
    }
}

// ---- physical properties over sweeps ----

struct tKind {
    bool mf61;
    const char *name;
};
const tKind Kinds[] = {{true, "MF61"}, {false, "MF52"}};

TEST_F(TireMF, LongitudinalForceIsOddAboutItsShiftsAndPeaksAtFrictionTimesLoad)
{
    for (const tKind &k : Kinds) {
        const tMagicFormula *mf = make(k.mf61);
        ASSERT_NE(mf, nullptr);
        const Coef c(k.mf61 ? MF61Keys : MF52Keys);
        const double Fz = c("Vertical.FNOMIN"), p = mf->P.NomPres; // dfz = 0, dpi = 0
        const double SHx = c("Long.PHX1"), SVx = Fz * c("Long.PVX1");
        const double Dx = c("Long.PDX1") * Fz; // mu_x times load
        auto fx = [&](double kappa) {
            return eval(mf, {Fz, kappa - SHx, 0, 0, 20, p, 1}).Fx0 - SVx;
        };
        // Odd but for the curvature, which differs by side: at nominal load and pressure the
        // formula by hand, Dx sin(Cx atan(Bx k - Ex (Bx k - atan(Bx k)))), Bx = Kx / (Cx Dx),
        // Kx = PKX1 Fz, Ex = PEX1 (1 - PEX4 sgn k).
        const double Cx = c("Long.PCX1"), Bx = c("Long.PKX1") * Fz / (Cx * Dx);
        auto byHand = [&](double kx) {
            const double Ex = c("Long.PEX1") * (1 - c("Long.PEX4") * (kx > 0 ? 1 : -1));
            const double b = Bx * kx;
            return Dx * std::sin(Cx * std::atan(b - Ex * (b - std::atan(b))));
        };
        for (double d : {0.005, 0.02, 0.1, 0.3}) {
            const double up = fx(d), down = fx(-d);
            EXPECT_GT(up, 0.0) << k.name << " d " << d;
            EXPECT_LT(down, 0.0) << k.name << " d " << d;
            EXPECT_NEAR(up, byHand(d), 1e-9 * std::fabs(Dx)) << k.name << " d " << d;
            EXPECT_NEAR(down, byHand(-d), 1e-9 * std::fabs(Dx)) << k.name << " d " << d;
        }
        double peak = 0.0;
        for (double kappa = -1.0; kappa <= 1.0; kappa += 0.0005)
            peak = std::max(peak, std::fabs(fx(kappa)));
        EXPECT_LE(peak, std::fabs(Dx) * (1 + 1e-12)) << k.name;
        EXPECT_NEAR(peak, std::fabs(Dx), 2e-3 * std::fabs(Dx)) << k.name;
        EXPECT_NEAR(eval(mf, {Fz, 0.1, 0, 0, 20, p, 1}).Dx, Dx, 1e-9 * std::fabs(Dx)) << k.name;
        // Half the road friction halves the peak.
        EXPECT_NEAR(eval(mf, {Fz, 0.1, 0, 0, 20, p, 0.5}).Dx, 0.5 * Dx, 1e-9 * std::fabs(Dx))
            << k.name;
    }
}

TEST_F(TireMF, LateralForceIsOddAboutItsShiftsAndPeaksAtFrictionTimesLoad)
{
    for (const tKind &k : Kinds) {
        const tMagicFormula *mf = make(k.mf61);
        ASSERT_NE(mf, nullptr);
        const Coef c(k.mf61 ? MF61Keys : MF52Keys);
        const double Fz = c("Vertical.FNOMIN"), p = mf->P.NomPres;
        const double SHy = c("Lat.PHY1"), SVy = Fz * c("Lat.PVY1");
        const double Dy = c("Lat.PDY1") * Fz;
        // The force has the sign of the cornering stiffness (negative in these files' axes).
        const double sK = c("Lat.PKY1") < 0 ? -1.0 : 1.0;
        auto fy = [&](double alpha) {
            return eval(mf, {Fz, 0, alpha - SHy, 0, 20, p, 1}).Fy0 - SVy;
        };
        // Odd but for the curvature, by hand at nominal load and pressure without camber:
        // Dy sin(Cy atan(By a - Ey (By a - atan(By a)))), By = Ky / (Cy Dy), Ky = PKY1 Fz0
        // sin(PKY4 atan(1 / PKY2)) (PKY4 2 in 5.2), Ey = PEY1 (1 - PEY3 sgn a), of the slip
        // angle's tangent shifted, a = tan(d - SHy) + SHy.
        const double Cy = c("Lat.PCY1"), pky4 = k.mf61 ? c("Lat.PKY4") : 2.0;
        const double Ky = c("Lat.PKY1") * Fz * std::sin(pky4 * std::atan(1 / c("Lat.PKY2")));
        const double By = Ky / (Cy * Dy);
        auto byHand = [&](double a) {
            const double Ey = c("Lat.PEY1") * (1 - c("Lat.PEY3") * (a > 0 ? 1 : -1));
            const double b = By * a;
            return Dy * std::sin(Cy * std::atan(b - Ey * (b - std::atan(b))));
        };
        for (double d : {0.002, 0.01, 0.03}) {
            const double up = fy(d), down = fy(-d);
            EXPECT_GT(sK * up, 0.0) << k.name << " d " << d;
            EXPECT_LT(sK * down, 0.0) << k.name << " d " << d;
            auto a = [&](double x) { return std::tan(x - SHy) + SHy; };
            EXPECT_NEAR(up, byHand(a(d)), 1e-9 * std::fabs(Dy)) << k.name << " d " << d;
            EXPECT_NEAR(down, byHand(a(-d)), 1e-9 * std::fabs(Dy)) << k.name << " d " << d;
        }
        double peak = 0.0;
        for (double alpha = -0.6; alpha <= 0.6; alpha += 0.0002)
            peak = std::max(peak, std::fabs(fy(alpha)));
        EXPECT_LE(peak, std::fabs(Dy) * (1 + 1e-12)) << k.name;
        EXPECT_NEAR(peak, std::fabs(Dy), 2e-3 * std::fabs(Dy)) << k.name;
        EXPECT_NEAR(eval(mf, {Fz, 0, 0.1, 0, 20, p, 1}).Dy, Dy, 1e-9 * std::fabs(Dy)) << k.name;
    }
}

// The truck file has no combined-slip coefficients for the lateral force; it gets the car
// file's.
const tKeys MF52Combined = {{"Lat.RBY1", "10.622"},
                            {"Lat.RBY2", "7.82"},
                            {"Lat.RBY3", "0.002037"},
                            {"Lat.RCY1", "1.0587"},
                            {"Lat.REY1", "0.3148"}};

TEST_F(TireMF, LateralForceFallsAsLongitudinalSlipGrowsAndTheReverse)
{
    for (const tKind &k : Kinds) {
        const tMagicFormula *mf = make(k.mf61, k.mf61 ? tKeys{} : MF52Combined);
        ASSERT_NE(mf, nullptr);
        const double Fz = mf->P.Fz0, p = mf->P.NomPres;
        for (double sign : {1.0, -1.0}) {
            double last = std::fabs(eval(mf, {Fz, 0, 0.05, 0, 20, p, 1}).Fy);
            for (double kappa : {0.03, 0.06, 0.1, 0.2, 0.4, 0.8}) {
                const double fy = std::fabs(eval(mf, {Fz, sign * kappa, 0.05, 0, 20, p, 1}).Fy);
                EXPECT_LT(fy, last) << k.name << " kappa " << sign * kappa;
                last = fy;
            }
        }
        double last = std::fabs(eval(mf, {Fz, 0.1, 0, 0, 20, p, 1}).Fx);
        for (double alpha : {0.02, 0.05, 0.1, 0.2, 0.4}) {
            const double fx = std::fabs(eval(mf, {Fz, 0.1, alpha, 0, 20, p, 1}).Fx);
            EXPECT_LT(fx, last) << k.name << " alpha " << alpha;
            last = fx;
        }
    }
}

TEST_F(TireMF, AligningMomentChangesSignPastItsPeak)
{
    for (const tKind &k : Kinds) {
        for (const char *mode : {"3", "4"}) {
            const tMagicFormula *mf = make(k.mf61, {{"Model.USE_MODE", mode}});
            ASSERT_NE(mf, nullptr);
            const double Fz = mf->P.Fz0, p = mf->P.NomPres;
            auto mz = [&](double alpha) { return eval(mf, {Fz, 0, alpha, 0, 20, p, 1}).Mz; };
            // The moment turns the wheel towards the slip: the sign the force has not.
            const double s = mz(0.02) > 0 ? 1.0 : -1.0;
            EXPECT_LT(s * eval(mf, {Fz, 0, 0.02, 0, 20, p, 1}).Fy, 0.0) << k.name;
            double peak = 0.0, aPeak = 0.0;
            for (double a = 0.0; a <= 0.6; a += 0.001)
                if (s * mz(a) > peak) peak = s * mz(a), aPeak = a;
            EXPECT_GT(aPeak, 0.01) << k.name << " mode " << mode;
            double aCross = -1;
            for (double a = aPeak; a <= 0.6 && aCross < 0; a += 0.001)
                if (s * mz(a) < 0) aCross = a;
            EXPECT_GT(aCross, aPeak)
                << k.name << " mode " << mode << ": no sign change up to 0.6 rad";
        }
    }
}

// ---- the calculation step ----

// A tire on a flat road: carrier speed vx, lateral contact speed vy, wheel turning so that the
// belt runs at (1 + slip) vx, load Fz from the contact-point step.
void setIF(tTireIF &tif, const tMagicFormula *mf, double vx, double vy, double slip, double Fz)
{
    tif = tTireIF{};
    tif.P_v0_W[0] = vx;
    tif.P_v0_W[1] = vy;
    tif.Rim_rotv = (1 + slip) * vx / mf->Re;
    tif.muRoad = 1.0;
    tif.Frc_W[2] = Fz;
    tif.CP_Dist = mf->P.R0 * 2; // lifted from the MF61 vertical force: the record's load counts
    tif.TireCalcMode = TireCalcSim;
}

TEST_F(TireMF, CalcStepHandsTheSlipsOfTheRollingWheelToTheEquations)
{
    for (const tKind &k : Kinds) {
        tMagicFormula *mf = make(k.mf61);
        ASSERT_NE(mf, nullptr);
        tTireIF tif;
        setIF(tif, mf, 20.0, -0.8, -0.04, 0.9 * mf->P.Fz0); // inside both files' ranges
        tif.InclinAngle = 0.02;
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
        const tMFPar &P = mf->P;
        const double Fz = 0.9 * P.Fz0, fzr = Fz / P.Fz0;
        const double rOmega =
            k.mf61 ? P.R0 * (P.Q_RE0 + P.Q_V1 * std::pow(tif.Rim_rotv * P.R0 / P.V0, 2)) : P.R0;
        const double Re =
            rOmega - P.Fz0 / P.Cz * (P.DREFF * std::atan(P.BREFF * fzr) + P.FREFF * fzr);
        EXPECT_NEAR(tif.rBelt_eff, Re, 1e-12) << k.name;
        EXPECT_NEAR(tif.vBelt, Re * tif.Rim_rotv, 1e-12) << k.name;
        EXPECT_NEAR(tif.Slp, (tif.vBelt - 20.0) / 20.0, 1e-12) << k.name;
        EXPECT_NEAR(tif.Alpha, std::atan2(-0.8, 20.0), 1e-12) << k.name;
        const tMFOutput o = eval(mf, {Fz, tif.Slp, tif.Alpha, 0.02, 20.0, P.InflPres, 1});
        EXPECT_DOUBLE_EQ(tif.Frc_W[0], o.Fx) << k.name;
        EXPECT_DOUBLE_EQ(tif.Frc_W[1], o.Fy) << k.name;
        EXPECT_DOUBLE_EQ(tif.Trq_W[0], o.Mx) << k.name;
        EXPECT_DOUBLE_EQ(tif.Trq_W[1], -o.My) << k.name << ": against forward rolling";
        EXPECT_DOUBLE_EQ(tif.Trq_W[2], o.Mz) << k.name;

        // Rolling backwards, the rolling resistance turns round.
        setIF(tif, mf, -10.0, 0.0, 0.0, P.Fz0);
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
        EXPECT_LT(tif.vBelt, 0.0);
        EXPECT_EQ(tif.Trq_W[1], mf->Out.My) << k.name;
    }
}

// The pressure may be set from outside between any two cycles: the step's rolling resistance and
// forces follow it at once, and stay when it stays.
TEST_F(TireMF, Mf61CalcStepFollowsEveryChangeOfThePressure)
{
    tMagicFormula *mf = make(true);
    ASSERT_NE(mf, nullptr);
    const tMFPar &P = mf->P;
    const double Fz = 0.9 * P.Fz0;
    const double p0 = P.InflPres, p1 = 0.5 * (P.InflPres + (P.RangeConsider ? P.PRESMAX : 1.2 * p0));
    ASSERT_NE(p0, p1);
    double my0 = 0.0;
    int n = 0;
    for (double press : {p0, p0, p1, p1, p0}) {
        mf->Press = press;
        tTireIF tif;
        setIF(tif, mf, 20.0, -0.4, 0.03, Fz);
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
        const tMFOutput o = eval(mf, {Fz, tif.Slp, tif.Alpha, 0.0, 20.0, mf->Press, 1});
        EXPECT_DOUBLE_EQ(tif.Trq_W[1], -o.My) << "cycle " << n << ", pressure " << press;
        EXPECT_DOUBLE_EQ(tif.Frc_W[0], o.Fx) << "cycle " << n << ", pressure " << press;
        if (n == 0) my0 = o.My;
        if (press != p0) {
            EXPECT_NE(o.My, my0) << "the pressure enters the rolling resistance";
        }
        n++;
    }
}

TEST_F(TireMF, Mf61VerticalForceReplacesTheSpringOfTheContactStep)
{
    tMagicFormula *mf = make(true);
    ASSERT_NE(mf, nullptr);
    const tMFPar &P = mf->P;
    tTireIF tif;
    setIF(tif, mf, 15.0, 0.0, 0.0, 1234.0);
    tif.CP_Dist = P.R0 - 0.02;
    ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
    const double W = tif.Rim_rotv;
    const double rOmega = P.R0 * (P.Q_RE0 + P.Q_V1 * std::pow(W * P.R0 / P.V0, 2));
    const double r = (rOmega - tif.CP_Dist) / P.R0;
    // No forces in the first cycle, nominal pressure.
    const double want =
        (1 + P.Q_V2 * P.R0 / P.V0 * std::fabs(W)) * (P.Q_FZ1 * r + P.Q_FZ2 * r * r) * P.Fz0;
    EXPECT_NEAR(tif.Frc_W[2], want, 1e-9 * want);

    // In calc mode 2 the vertical force is still computed, all others are 0.
    tif.TireCalcMode = TireCalcPrepModel;
    tif.Frc_W[0] = tif.Frc_W[1] = tif.Trq_W[0] = tif.Trq_W[1] = tif.Trq_W[2] = 99.0;
    ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
    EXPECT_GT(tif.Frc_W[2], 0.0);
    for (double v : {tif.Frc_W[0], tif.Frc_W[1], tif.Trq_W[0], tif.Trq_W[1], tif.Trq_W[2]})
        EXPECT_EQ(v, 0.0);
}

// Where the owner gives the load (the tire spring of a force-coupled axle carries the wheel, and
// the contact step made it the radial force), the step keeps it: its horizontal forces are the
// equations' at that load, not at the one its own vertical law finds at the deflection (well
// under half of it here), which the same tire left alone takes.
TEST_F(TireMF, Mf61GivenLoadIsTheLoadOfItsForces)
{
    tMagicFormula *given = make(true), *own = make(true);
    ASSERT_NE(given, nullptr);
    ASSERT_NE(own, nullptr);
    const tMFPar &P = given->P;
    const double Fz = 0.9 * P.Fz0;
    tTireIF g, o;
    for (auto [tif, mf] : {std::pair{&g, given}, std::pair{&o, own}}) {
        setIF(*tif, mf, 20.0, -0.8, -0.04, Fz);
        tif->CP_Dist = P.R0 - 0.045;
    }
    g.LoadGiven = 1;
    g.FzGiven = Fz;
    ASSERT_EQ(MagicFormula_Calc(given, &g, 0.001), 0);
    ASSERT_EQ(MagicFormula_Calc(own, &o, 0.001), 0);
    EXPECT_EQ(g.Frc_W[2], Fz);
    const tMFOutput at = eval(given, {Fz, g.Slp, g.Alpha, 0.0, 20.0, P.InflPres, 1});
    EXPECT_DOUBLE_EQ(g.Frc_W[0], at.Fx);
    EXPECT_DOUBLE_EQ(g.Frc_W[1], at.Fy);
    EXPECT_LT(o.Frc_W[2], 0.5 * Fz) << "its own law at the deflection";
    EXPECT_LT(std::fabs(o.Frc_W[1]), 0.5 * std::fabs(g.Frc_W[1]));
}

TEST_F(TireMF, MirroredTireAndRangeLimits)
{
    tMagicFormula *plain = make(true);
    tMagicFormula *mirrored = make(true, {{"Side", "left"}}, -1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(plain->Mirror, 0);
    EXPECT_EQ(mirrored->Mirror, 1);
    tTireIF a, b;
    setIF(a, plain, 20.0, -1.0, 0.02, 4000.0);
    setIF(b, mirrored, 20.0, 1.0, 0.02, 4000.0);
    a.InclinAngle = -0.03;
    b.InclinAngle = 0.03;
    ASSERT_EQ(MagicFormula_Calc(plain, &a, 0.001), 0);
    ASSERT_EQ(MagicFormula_Calc(mirrored, &b, 0.001), 0);
    EXPECT_DOUBLE_EQ(b.Alpha, -a.Alpha);
    EXPECT_DOUBLE_EQ(b.Frc_W[0], a.Frc_W[0]);
    EXPECT_DOUBLE_EQ(b.Frc_W[1], -a.Frc_W[1]);
    EXPECT_DOUBLE_EQ(b.Trq_W[0], -a.Trq_W[0]);
    EXPECT_DOUBLE_EQ(b.Trq_W[2], -a.Trq_W[2]);

    // Beyond "Range.ALPMAX" (0.5 rad) the slip output stays unlimited, the force does not grow.
    setIF(a, plain, 10.0, 10.0 * std::tan(0.7), 0.0, 4000.0);
    ASSERT_EQ(MagicFormula_Calc(plain, &a, 0.001), 0);
    EXPECT_NEAR(a.Alpha, 0.7, 1e-12);
    const tMFOutput at = eval(plain, {4000.0, a.Slp, 0.5, 0, 10.0, plain->P.InflPres, 1});
    EXPECT_DOUBLE_EQ(a.Frc_W[1], at.Fy);
}

// A scale factor scales its own term: LKY the cornering stiffness, LMUX and LMUY the peak
// forces, each by its value, over loads, slips, camber and road friction.
TEST_F(TireMF, Mf61ScaleFactorsScaleTheirTerms)
{
    tMagicFormula *plain = make(true);
    ASSERT_NE(plain, nullptr);
    const struct {
        const char *key;
        double f;
        double tMFOutput::*out;
    } scales[] = {{"Scale.LKY", 1.1, &tMFOutput::Kya0},
                  {"Scale.LMUX", 0.9, &tMFOutput::Dx},
                  {"Scale.LMUY", 0.8, &tMFOutput::Dy}};
    struct {
        double vx, vy, slip, Fz, camber, mu;
    } const cases[] = {
        {20.0, -0.8, -0.04, 3600.0, 0.02, 1.0}, {25.0, 1.5, 0.1, 5200.0, -0.05, 1.0},
        {12.0, 0.3, -0.2, 1500.0, 0.0, 0.6},    {30.0, -4.0, 0.02, 7000.0, 0.08, 0.9},
        {8.0, 2.5, 0.6, 2500.0, -0.1, 0.3},
    };
    for (const auto &sc : scales) {
        tMagicFormula *scaled = make(true, {{sc.key, std::to_string(sc.f)}});
        ASSERT_NE(scaled, nullptr);
        for (const auto &c : cases) {
            tTireIF a, b;
            setIF(a, plain, c.vx, c.vy, c.slip, c.Fz);
            setIF(b, scaled, c.vx, c.vy, c.slip, c.Fz);
            a.InclinAngle = b.InclinAngle = c.camber;
            a.muRoad = b.muRoad = c.mu;
            ASSERT_EQ(MagicFormula_Calc(plain, &a, 0.001), 0);
            ASSERT_EQ(MagicFormula_Calc(scaled, &b, 0.001), 0);
            const double want = sc.f * (plain->Out.*sc.out);
            EXPECT_NE(want, 0.0) << sc.key;
            EXPECT_NEAR(scaled->Out.*sc.out, want, 1e-12 * std::fabs(want))
                << sc.key << " at vy " << c.vy << ", slip " << c.slip;
        }
    }
}

TEST_F(TireMF, CalcAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tMagicFormula *mf = make(true);
    ASSERT_NE(mf, nullptr);
    tTireIF tif;
    setIF(tif, mf, 20.0, 0.5, 0.05, 4000.0);
    // Alone, and three tires together (a pair and one alone).
    tMagicFormula *more[3] = {mf, make(true), make(true)};
    void *inst[3] = {more[0], more[1], more[2]};
    void *group = MagicFormula_BatchOps.New(inst, 3);
    ASSERT_NE(group, nullptr);
    tTireIF tifs[3] = {tif, tif, tif};
    tTireIF *tp[3] = {&tifs[0], &tifs[1], &tifs[2]};
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 1000; i++) MagicFormula_Calc(mf, &tif, 0.001);
    for (int i = 0; i < 1000; i++) MagicFormula_BatchOps.Calc(group, tp, 3, 0.001);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    MagicFormula_BatchOps.Delete(group);
}

// Turn slip coefficients of the order of those published for a car tire (the sample file has
// none).
const tKeys TurnKeys = {{"Model.USE_MODE", "5"}, {"Turn.PECP1", "0.5"}, {"Turn.PECP2", "0"},
                        {"Turn.PDXP1", "0.4"},   {"Turn.PDXP2", "0"},   {"Turn.PDXP3", "0"},
                        {"Turn.PKYP1", "1"},     {"Turn.PDYP1", "0.4"}, {"Turn.PDYP2", "0"},
                        {"Turn.PDYP3", "0"},     {"Turn.PDYP4", "0"},   {"Turn.PHYP1", "1"},
                        {"Turn.PHYP2", "0.15"},  {"Turn.PHYP3", "0"},   {"Turn.PHYP4", "-4"},
                        {"Turn.QDTP1", "10"},    {"Turn.QBRP1", "0.1"}, {"Turn.QCRP1", "0.2"},
                        {"Turn.QCRP2", "0.1"},   {"Turn.QDRP1", "1"},   {"Turn.QDRP2", "-1.5"}};

TEST_F(TireMF, TurnSlipAtStandstillStaysFiniteAndBounded)
{
    tMagicFormula *mf = make(true, TurnKeys);
    ASSERT_NE(mf, nullptr);
    tTireIF tif;
    setIF(tif, mf, 0.0, 0.0, 0.0, 4000.0);
    tif.Rim_turnv = 1.0; // turning on the spot
    for (int i = 0; i < 5000; i++) {
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
        for (double v : {tif.Frc_W[0], tif.Frc_W[1], tif.Trq_W[0], tif.Trq_W[1], tif.Trq_W[2]})
            ASSERT_TRUE(std::isfinite(v)) << "cycle " << i;
        ASSERT_LE(std::fabs(mf->Turn.phiI), 10.0);
    }
    // The bore torque holds against the turning.
    EXPECT_NE(tif.Trq_W[2], 0.0);
    EXPECT_GT(tif.TurnSlp, 0.0);
}

// The longitudinal force's sensitivities that the step hands to the wheel-spin step are those
// of the step itself (central differences of the same step, the standstill model's state
// restored in between): dFx_dRotv the rise of Frc_W x with the rim's speed, dFx_dt its change
// with the contact point's speed at the same rim speed times that speed's change since the last
// step over dt; rolling, blended below 2 m/s, on the standstill spring, for a wheel sliding
// beyond the force's peak (where the rise counts as 0), and for braked wheels handing their
// force over to the springs near rest (the sum of the two curves' shares, and the share's
// move with the speed).
TEST_F(TireMF, StepGivesTheSensitivitiesOfItsLongitudinalForce)
{
    tMagicFormula *mf = make(true);
    ASSERT_NE(mf, nullptr);
    const double dt = 0.001, dv = -0.004; // the contact point's change since the last step
    struct tCase {
        double vx, slip; // contact speed, belt speed / vx - 1
        bool rises;
    } const cases[] = {{12.0, -0.03, true}, {25.0, 0.05, true}, {1.5, -0.02, true},
                       {0.3, -0.05, true},  {8.0, -0.5, false}, {0.03, -0.5, true},
                       {0.04, -0.999, true}, {0.04, -0.9999, true}};
    for (const tCase &c : cases) {
        const std::string where = "vx " + std::to_string(c.vx) + " slip " + std::to_string(c.slip);
        auto step = [&](double vx, double rotv, tTireIF &t) {
            setIF(t, mf, vx, 0.0, 0.0, 4000.0);
            t.Rim_rotv = rotv;
            MagicFormula_Calc(mf, &t, dt);
        };
        const double rotv = (1 + c.slip) * c.vx / mf->Re;
        tTireIF tif;
        step(c.vx - dv, rotv, tif); // the last step
        const tTireTool last = *mf->Head.StandStill;
        step(c.vx, rotv, tif); // the step proper
        auto fx = [&](double vx, double w) {
            *mf->Head.StandStill = last;
            tTireIF t;
            step(vx, w, t);
            return t.Frc_W[0];
        };
        const double h = 1e-6 * rotv, e = 1e-6;
        const double dFdw = (fx(c.vx, rotv + h) - fx(c.vx, rotv - h)) / (2 * h);
        const double dFdv = (fx(c.vx + e, rotv) - fx(c.vx - e, rotv)) / (2 * e);
        if (c.rises) {
            EXPECT_GT(tif.dFx_dRotv, 0.0) << where;
            EXPECT_NEAR(tif.dFx_dRotv, dFdw, 1e-4 * dFdw) << where;
            EXPECT_NEAR(tif.dFx_dt, dFdv * dv / dt, 1e-4 * std::fabs(dFdv * dv / dt)) << where;
        } else {
            EXPECT_LT(dFdw, 0.0) << where << ": beyond the peak";
            EXPECT_EQ(tif.dFx_dRotv, 0.0) << where;
            EXPECT_EQ(tif.dFx_dt, 0.0) << where;
        }
    }
}

// The lateral force's sensitivities that a force-coupled axle's sub-steps take are those of the
// same step (central differences, the standstill state restored in between): dFy_dy the change of
// Frc_W y with the side spring's state (the contact point moved sideways winds it by as much),
// dFy_dvy that with the lateral speed less the spring's wind over the step (dFy_dy dt, which
// the displacement carries in the sub-steps). Near rest the side spring holds the contact; above
// its speed (creeping at 1 and 2 m/s, rolling at 25 m/s, in the linear range and near the peak)
// only the lateral speed moves the slip, through the relaxation filter's share, and there is no
// displacement slope. Every slope opposes the motion; cambered and mirrored alike. The law's
// slope is taken at the present slip: within 0.1 % without camber at rest, within 1 % where
// camber shifts the curve and a creeping tire's slips weigh it.
TEST_F(TireMF, StepGivesTheSensitivitiesOfItsLateralForce)
{
    const double dt = 0.001;
    struct tCase {
        double vx, vy, camber;
        int side;
        bool spring; // the side spring holds the contact
    } const cases[] = {{0.0, 0.002, 0.0, 1, true},    {0.0, -0.01, 0.02, 1, true},
                       {0.1, 0.004, -0.017, -1, true}, {0.0, 0.0, 0.0, -1, true},
                       {1.0, 0.01, 0.0, 1, false},     {1.0, -0.05, 0.03, -1, false},
                       {2.0, 0.03, 0.0, 1, false},     {2.0, 0.05, -0.02, 1, false},
                       {12.0, 0.2, 0.0, 1, false},     {25.0, 0.3, 0.0, 1, false},
                       {25.0, -0.5, 0.03, -1, false},  {25.0, 1.5, 0.0, 1, false}};
    for (const tCase &c : cases) {
        const std::string where = "vx " + std::to_string(c.vx) + " vy " + std::to_string(c.vy) +
                                  " camber " + std::to_string(c.camber) + " side " +
                                  std::to_string(c.side);
        tMagicFormula *mf = make(true, {}, c.side);
        ASSERT_NE(mf, nullptr);
        auto step = [&](double vy, double dx, tTireIF &t, int wanted = 1) {
            setIF(t, mf, c.vx, vy, 0.0, 4000.0);
            t.InclinAngle = c.camber;
            t.FySlopes = wanted;
            mf->Head.StandStill->xLat += dx;
            MagicFormula_Calc(mf, &t, dt);
        };
        tTireIF tif;
        for (int i = 0; i < 20; i++) step(c.vy, 0.0, tif); // a wound side spring
        const tTireTool last = *mf->Head.StandStill;
        double slip[4]; // the relaxed slips, the last output and the turn state as well
        std::memcpy(slip, mf->Slip, sizeof slip);
        const tMFOutput out = mf->Out;
        const tMFTurnState turn = mf->Turn;
        step(c.vy, 0.0, tif); // the step proper
        auto restore = [&] {
            std::memcpy(mf->Slip, slip, sizeof slip);
            mf->Out = out;
            mf->Turn = turn;
            *mf->Head.StandStill = last;
        };
        auto fy = [&](double vy, double dx) {
            restore();
            tTireIF t;
            step(vy, dx, t);
            return t.Frc_W[1];
        };
        // Where no one reads the slopes the step gives none, and the same forces to the bit.
        restore();
        tTireIF unread;
        step(c.vy, 0.0, unread, 0);
        EXPECT_EQ(unread.dFy_dvy, 0.0) << where;
        EXPECT_EQ(unread.dFy_dy, 0.0) << where;
        EXPECT_EQ(std::memcmp(unread.Frc_W, tif.Frc_W, sizeof tif.Frc_W), 0) << where;
        EXPECT_EQ(std::memcmp(unread.Trq_W, tif.Trq_W, sizeof tif.Trq_W), 0) << where;
        const double e = 1e-7, d = 1e-7;
        const double dFdv = (fy(c.vy + e, 0) - fy(c.vy - e, 0)) / (2 * e);
        const double dFdx = (fy(c.vy, d) - fy(c.vy, -d)) / (2 * d);
        const double tol = c.camber == 0 && c.vx == 0 ? 1e-3 : 1e-2;
        EXPECT_LT(tif.dFy_dvy, 0.0) << where;
        EXPECT_NEAR(tif.dFy_dvy + tif.dFy_dy * dt, dFdv, tol * std::fabs(dFdv)) << where;
        if (c.spring) {
            EXPECT_LT(tif.dFy_dy, 0.0) << where;
            EXPECT_NEAR(tif.dFy_dy, dFdx, tol * std::fabs(dFdx)) << where;
        } else {
            EXPECT_EQ(tif.dFy_dy, 0.0) << where;
            EXPECT_EQ(dFdx, 0.0) << where;
        }
    }
}

TEST_F(TireMF, StandingTireOnRelaxedSpringsHasNoForceAndNoMoment)
{
    for (int variant = 0; variant < 2; variant++) {
        for (double camber : {0.0, 0.03, -0.05}) {
            // a new tire each: the turn slip integrated while rolling would hold a spin moment
            tMagicFormula *mf = variant == 0 ? make(true) : make(true, TurnKeys);
            ASSERT_NE(mf, nullptr);
            tTireIF tif;
            setIF(tif, mf, 0.0, 0.0, 0.0, 4000.0);
            tif.InclinAngle = camber;
            ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.0), 0); // dt 0 relaxes the springs
            setIF(tif, mf, 0.0, 0.0, 0.0, 4000.0);
            tif.InclinAngle = camber;
            ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
            const std::string where = (variant ? "turn slip, " : "") + std::string("camber ") + std::to_string(camber);
            EXPECT_NEAR(tif.Frc_W[0], 0.0, 1e-3) << where;
            EXPECT_NEAR(tif.Frc_W[1], 0.0, 1e-2) << where;
            EXPECT_NEAR(tif.Trq_W[2], 0.0, 1e-4) << where;
            // The same tire rolling at 1 m/s, free: the shifts' forces are there again.
            setIF(tif, mf, 1.0, 0.0, 0.0, 4000.0);
            tif.InclinAngle = camber;
            ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.001), 0);
            EXPECT_GT(std::fabs(tif.Frc_W[1]), 10.0) << where << ": rolling";
        }
    }
}

// Below the standstill speeds, on a relaxed standstill spring (a step with dt 0 takes the
// damper's force alone: F = DampLong r with r = smoothed sign (1 - e) / DampLong + dv e within
// +-0.15 m/s), for a wheel rolling free and slowly braked and for a locked one. The slips by
// hand from the standstill law with the default keys (vMax 2, vMaxLong 0.5 m/s, 125000 N per
// unit slip); below vMaxLong (vMaxLat) the law takes the curve from its zero-force slip (and
// angle) on, by its weight (vMaxLong - ax) / vMaxLong (with vMaxLat 0.25 m/s). The rolling wheel's slip ax dv / vMax^2 is small, and its force
// that of the equations there. The locked wheel keeps its sliding slip -1 (and its sliding
// force) down to 0.05 m/s; below, the forces are its share (ax / 0.05)^2 of those at -1 and the
// rest those at the springs' slip ax dv / vMax^2, never more than the sliding force: the blended
// slip would have passed the peak, some 30 % above.
TEST_F(TireMF, LowSpeedForcesOfAFreeRollingAndALockedWheel)
{
    tMagicFormula *mf = make(true);
    ASSERT_NE(mf, nullptr);
    const Coef c(MF61Keys);
    const double Fz = 4000.0;
    auto fm = [&](double kappa, double tanAlpha) {
        return standard(c, true, true,
                        {Fz, kappa, std::atan(tanAlpha), 0.0, 1.0, mf->P.InflPres, 1.0});
    };
    auto fx = [&](double kappa) { return fm(kappa, 0.0).Fx; };
    // The slips of no force (kappa0, tan alpha0) of the equations, by bisection in turn.
    auto zero = [](auto f) {
        double lo = -0.05, hi = 0.05;
        const bool rises = f(hi) > f(lo);
        for (int i = 0; i < 100; i++)
            ((f(0.5 * (lo + hi)) > 0.0) == rises ? hi : lo) = 0.5 * (lo + hi);
        return 0.5 * (lo + hi);
    };
    double kappa0 = 0.0, tan0 = 0.0;
    for (int i = 0; i < 4; i++) {
        kappa0 = zero([&](double k) { return fm(k, tan0).Fx; });
        tan0 = zero([&](double t) { return fm(kappa0, t).Fy; });
    }
    // the damper's slip on a relaxed spring at slip speed dv and its weight
    auto springSlip = [](double ax, double dv) {
        if (!(ax < 0.5)) return 0.0;
        const double u = 100.0 * std::fabs(dv);
        const double sign = u >= 1.0 ? (dv < 0 ? -1.0 : 1.0) : 100.0 * dv * (1.5 * u - 0.5 * u * u * u);
        const double e = std::exp(-dv * dv / 100.0);
        const double r = std::clamp(sign / 10000.0 * (1.0 - e) + dv * e, -0.15, 0.15);
        return (0.5 - ax) / 0.5 * 10000.0 * r / 125000.0;
    };
    const double fxSlide = fx(-1.0);
    EXPECT_LT(fxSlide, 0.0);
    EXPECT_GT(std::fabs(fx(-0.12)), 1.25 * std::fabs(fxSlide)) << "a peak above sliding";
    struct tCase {
        double vx, belt; // contact speed [m/s], belt speed over it (0: locked)
    } const cases[] = {{1.0, 1.0},  {0.3, 1.0},  {0.03, 1.0}, {1.0, 0.98}, {0.3, 0.98},
                       {1.5, 0.0},  {0.3, 0.0},  {0.1, 0.0},  {0.06, 0.0}, {0.04, 0.0},
                       {0.02, 0.0}, {0.005, 0.0}};
    for (const tCase &k : cases) {
        const std::string where = "vx " + std::to_string(k.vx) + " belt " + std::to_string(k.belt);
        tTireIF tif;
        setIF(tif, mf, k.vx, 0.0, 0.0, Fz);
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.0), 0); // the radius at this load
        setIF(tif, mf, k.vx, 0.0, 0.0, Fz);
        tif.Rim_rotv = k.belt * k.vx / mf->Re;
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, 0.0), 0);
        const double ax = k.vx, dv = tif.vBelt - k.vx;
        const double f = springSlip(ax, dv), wl = ax < 0.5 ? (0.5 - ax) / 0.5 : 0.0;
        // A wheel slower than the road slides, at dv / D, D = max(ax, vMax^2 b / ax^2) (a
        // locked one at -1), by its share ax / D, times (|dv| / 0.05)^2 below 0.05 m/s; the
        // rest stands on the springs.
        // The force law takes each slip within the file's range (-1 .. 1).
        const double stick = ax * dv / 4.0 + f;
        const double wy = ax < 0.25 ? (0.25 - ax) / 0.25 : 0.0; // below vMaxLat, likewise
        auto fxAt = [&](double kappa) {
            return fm(std::clamp(kappa, -1.0, 1.0) + wl * kappa0, wy * tan0).Fx;
        };
        double slip = stick, force = fxAt(stick);
        if (k.belt < 1.0) {
            const double D = std::max(ax, 4.0 * tif.vBelt / (ax * ax));
            const double slide = dv / D + f;
            const double w = ax / D * std::pow(std::min(1.0, std::fabs(dv) / 0.05), 2);
            slip = w * slide + (1.0 - w) * stick;
            force = w * fxAt(slide) + (1.0 - w) * force;
        }
        if (k.belt == 0.0) {
            EXPECT_LE(std::fabs(tif.Frc_W[0]), std::fabs(fxSlide) * 1.001) << where;
            if (ax >= 0.05) {
                EXPECT_NEAR(tif.Frc_W[0], fxSlide, 0.001 * std::fabs(fxSlide)) << where;
            }
        }
        EXPECT_NEAR(tif.Slp, slip, 1e-12) << where;
        EXPECT_NEAR(tif.Frc_W[0], force, 1e-6 * Fz) << where;
    }
}

// ---- rejection of parameter sets that would divide by zero ----

struct tRejectCase {
    bool mf61;
    tKeys over;
    const char *key; // named in the message
};

const tKeys Relax61 = {{"Model.USE_MODE", "14"}, {"Structur.LONGITUDINAL_STIFFNESS", "300000"},
                       {"Structur.PCFX1", "0"},  {"Structur.PCFX2", "0"},
                       {"Structur.PCFX3", "0"},  {"Structur.LATERAL_STIFFNESS", "100000"},
                       {"Structur.PCFY1", "0"},  {"Structur.PCFY2", "0"},
                       {"Structur.PCFY3", "0"}};

tKeys with(tKeys a, const tKeys &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TireMF, RelaxationTimeConstantsAtLowSpeed)
{
    const double dt = 0.001, alpha = std::atan2(0.05, 1.0);
    for (int ramp : {0, 1}) {
        tMagicFormula *mf =
            make(true, with(Relax61, {{"RelaxL2T.WithRamp", std::to_string(ramp)}}));
        ASSERT_NE(mf, nullptr);
        tTireIF tif;
        setIF(tif, mf, 1.0, 0.05, 0.0, mf->P.Fz0);
        // The first cycle has no slip stiffness yet: its slips pass unfiltered.
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, dt), 0);
        EXPECT_NEAR(tif.Alpha, alpha, 1e-12);
        const double sigma = std::fabs(mf->Out.Kya0) / 100000.0; // LATERAL_STIFFNESS, no load terms
        setIF(tif, mf, 1.0, 0.05, 0.0, mf->P.Fz0);
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, dt), 0);
        // Without the ramp the time constant is sigma / v_switch (10 m/s), with it t_zero at
        // 1 m/s (below v_zero).
        const double T = ramp ? 0.005 : sigma / 10.0;
        EXPECT_NEAR(tif.Alpha, dt / (T + dt) * alpha, 1e-12) << "ramp " << ramp;
    }
}

TEST_F(TireMF, ParameterSetsThatDivideByZeroAreRejectedNamingTheKey)
{
    const std::vector<tRejectCase> cases = {
        {true, with(TurnKeys, {{"Model.VXLOW", "0"}}), "Model.VXLOW"},
        {true, with(Relax61, {{"RelaxL2T.v_switch", "0"}}), "RelaxL2T.v_switch"},
        {true, with(Relax61, {{"RelaxL2T.WithRamp", "1"}, {"RelaxL2T.v_switch", "5"}}),
         "RelaxL2T.v_switch"},
        {true, with(TurnKeys, {{"Turn.QDRP1", "2"}}), "Turn.QDRP1"},
        {true, {{"Model.LONGVL", "0"}}, "Model.LONGVL"},
        {false, {{"Model.LONGVL", "0"}}, "Model.LONGVL"},
        {false, {{"Lat.PKY2", "0"}}, "Lat.PKY2"},
        {true, {{"Lat.PKY2", "0"}}, "Lat.PKY2"},
        {true, {{"muRoad", "0"}}, "muRoad"},
        {true, {{"Vertical.FNOMIN", "0"}}, "Vertical.FNOMIN"},
        {false, {{"Vertical.VERTICAL_STIFFNESS", "0"}}, "Vertical.VERTICAL_STIFFNESS"},
        {true, {{"OperCond.NOMPRES", "0"}}, "OperCond.NOMPRES"},
        {true, {{"OperCond.INFLPRES", "0"}}, "OperCond.INFLPRES"},
        {true, {{"Scale.LFZO", "0"}}, "Scale.LFZO"},
        {false, {{"Scale.LMUY", "0"}}, "Scale.LMUY"},
        {false, {{"Dim.UNLOADED_RADIUS", "0"}}, "Dim.UNLOADED_RADIUS"},
        {false, {{"Roll.Kind", "TrqLoadVel"}, {"Roll.Press", "0"}}, "Roll.Press"},
        {false, {{"Roll.LONGVL", "0"}}, "Roll.LONGVL"},
        {false, {{"Model.USE_MODE", "14"}, {"Lat.PTY2", "0"}}, "Lat.PTY2"},
        {true, with(Relax61, {{"Structur.LATERAL_STIFFNESS", "0"}}), "Structur.LATERAL_STIFFNESS"},
    };
    for (const tRejectCase &rc : cases) {
        EXPECT_EQ(make(rc.mf61, rc.over), nullptr) << rc.key;
        const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
        bool named = false, failed = false;
        const std::string quoted = std::string("'") + rc.key + "'";
        for (const std::string &e : errs) {
            named |= e.find(quoted) != std::string::npos;
            failed |= e.find("Initialization failed, file ''") != std::string::npos;
            // a text that names the key itself gets the file only, not the key again
            const size_t at = e.find(quoted);
            EXPECT_TRUE(at == std::string::npos || e.find(quoted, at + 1) == std::string::npos) << e;
        }
        EXPECT_TRUE(named) << rc.key << " not named in the messages";
        EXPECT_TRUE(failed) << rc.key;
    }
    // The same sets with usable values load.
    EXPECT_NE(make(true, with(TurnKeys, {{"Turn.QDRP1", "1"}})), nullptr);
    EXPECT_NE(make(true, Relax61), nullptr);
    EXPECT_NE(make(false, {{"Roll.Kind", "TrqLoadVel"}}), nullptr);
}

// The use mode is a whole number as the parameter reader takes one: "4.0" and "0x4" are 4 (the
// reader of its own refused them), "4x" is refused naming key and file.
TEST_F(TireMF, UseModeIsAWholeNumberOfTheReadersGrammar)
{
    for (const char *text : {"4.0", "0x4"}) {
        const tMagicFormula *mf = make(true, {{"Model.USE_MODE", text}});
        ASSERT_NE(mf, nullptr) << text;
        EXPECT_EQ(mf->P.UseMode, 4) << text;
    }
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    EXPECT_EQ(make(true, {{"Model.USE_MODE", "4x"}}), nullptr);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs[0], "Tire 0 'MF61': use mode '4x' is no whole number, key 'Model.USE_MODE', file ''");
}

TEST_F(TireMF, CreationChecksIdentFitTypeAndFormat)
{
    EXPECT_EQ(make(true, {{"FileIdent", "Vantorix-Tire-MF52 3"}}), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Tire 0: Wrong Kind (got 'MF52', expected 'MF61'), key 'FileIdent', file ''"});
    EXPECT_NE(make(false, {{"FileIdent", "Vantorix-Tire-MF52"}}), nullptr) << "no version passes";
    EXPECT_EQ(make(false, {{"FileIdent", "Vantorix-Tire-MF52 4"}}), nullptr);
    LogCatch::take(LogKind_Err, false);
    EXPECT_NE(make(false, {{"Model.FITTYP", "5"}}), nullptr);
    EXPECT_EQ(make(true, {{"Model.FITTYP", "5"}}), nullptr);
    std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs[0], "Tire 0 'MF61': Wrong fit type (got 6, expected 61), key 'Model.FITTYP', file ''");
    EXPECT_EQ(make(true, {{"Model.PROPERTY_FILE_FORMAT", "PAC2002"}}), nullptr);
    errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs[0].rfind("Tire 0 'MF61': Unsupported property file format 'PAC2002', file '", 0),
              0u)
        << errs[0];
    // Zero QSY1 and QSY2 select the rolling resistance of the curve's shifts.
    const tMagicFormula *mf = make(false);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->P.RollKind, 1);
    EXPECT_EQ(make(true)->P.RollKind, 0);
}

// The quantities of a tire are named after its wheel ("MFTire.RL.Dx"), a twin tire's with
// ".Twin", a trailer tire's after the trailer ("Tr" for the first, "Tr2" for the second); the
// pressure only for MF 6.1.
TEST_F(TireMF, QuantitiesAreNamedAfterTheWheel)
{
    ASSERT_EQ(DDictInit(), 0);
    struct tCase {
        bool mf61;
        int tireNo, twin;
        const char *pre;
    } cases[] = {{true, 2, 0, "MFTire.RL."},
                 {true, 5, 1, "MFTire.RR2.Twin."},
                 {false, 1001, 0, "MFTire.Tr.FR."},
                 {true, 2003, 0, "MFTire.Tr2.RR."}};
    for (const tCase &c : cases) {
        tMagicFormula *mf = make(c.mf61, {}, 1, c.tireNo, c.twin);
        ASSERT_NE(mf, nullptr) << c.pre;
        MagicFormula_DeclQuants(mf);
        const std::string p = c.pre;
        EXPECT_NE(DDictGetEntry((p + "Dx").c_str()), nullptr) << p;
        EXPECT_NE(DDictGetEntry((p + "Dy").c_str()), nullptr) << p;
        EXPECT_EQ(DDictGetEntry((p + "Press").c_str()) != nullptr, c.mf61) << p;
    }
    for (tMagicFormula *m : made) MagicFormula_Delete(m);
    made.clear();
    DDictUninit();
}

// ---- tire parameter files that name a property file ----

// The .tir lies beside a small tire file in a temporary directory; the tire is made through the
// tire front end. The keys of the tire file win over those of the .tir.
struct tPropCase {
    const char *tir;      // in the shared data's tires/
    const char *tireKeys; // the tire file beside "AdamsPropertyFile"
    bool mf61;
    const tKeys *sameAs; // key table of the same tire (nullptr: none here)
    double R0, Fz0;      // from the .tir
};

// The truck files leave out coefficients the equations need (../shared/data/tires/SOURCES.md);
// the 60 psi file names the format 'PAC2002', which the kind does not take by that name.
const char *const TruckKeys = "FileIdent = Vantorix-Tire-MF52 3\n"
                              "Model.PROPERTY_FILE_FORMAT = MF_05\n"
                              "Long.PDX3 = 0\nRoll.QSY3 = 0\nRoll.QSY4 = 0\n"
                              "Long.REX1 = 0\nLong.REX2 = 0\nLat.REY1 = 0\nLat.REY2 = 0\n"
                              "Lat.RHY2 = 0\nAlign.QBZ10 = 0\n";
// The MF 6.1 sample names use mode 14 (relaxation), but has no STRUCTURAL section with the
// relaxation keys that mode needs: the tire file sets 4. It names no format either.
const char *const SampleKeys = "FileIdent = Vantorix-Tire-MF61 1\n"
                               "Model.PROPERTY_FILE_FORMAT = MF-TYRE\n"
                               "Model.USE_MODE = 4\n";

// Both kinds registered and a temporary directory for tire files and the property files they
// name, for tires made through the tire front end; all given back at the end of the scope.
struct tTireFilesDir {
    explicit tTireFilesDir(const char *name)
        : dir(std::filesystem::temp_directory_path() / (name + std::to_string(getpid())))
    {
        Model_Init();
        ok = Tire_Register_MagicFormula_52() == 0 && Tire_Register_MagicFormula_61() == 0;
        Tire_New_Forget();
        std::filesystem::create_directories(dir);
    }
    ~tTireFilesDir()
    {
        Tire_New_Forget();
        Model_Cleanup();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    bool ok = false;
};

TEST_F(TireMF, PropertyFileNamedByTheTireFileIsConverted)
{
    const tPropCase cases[] = {
        {"externdata_sample_mf61.tir", SampleKeys, true, &MF61Keys, 0.3135, 4000},
        {"chrono_feda_335_65R22_5_G275MSA_60psi.tir", TruckKeys, false, &MF52Keys, 0.4987, 21674},
        {"chrono_feda_335_65R22_5_G275MSA_95psi.tir", TruckKeys, false, nullptr, 0.499, 29912},
    };
    const tTireFilesDir files("vtx_mftir_");
    ASSERT_TRUE(files.ok);
    const std::filesystem::path &dir = files.dir;
    for (const tPropCase &c : cases) {
        const std::filesystem::path tir = dir / c.tir;
        VTX_REQUIRE_SHARED_DATA(std::string(VTX_TIRE_SAMPLES "/") + c.tir);
        std::filesystem::copy_file(std::string(VTX_TIRE_SAMPLES "/") + c.tir, tir,
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string tireFile = (dir / "tire").string();
        std::ofstream(tireFile) << c.tireKeys << "AdamsPropertyFile = " << c.tir << "\n";
        tTire tire{};
        tire.CPU = -1;
        ASSERT_EQ(Tire_New(&tire, tireFile.c_str(), 0, 1, 0), 0) << c.tir;
        auto *mf = static_cast<tMagicFormula *>(tire.Model);
        ASSERT_NE(mf, nullptr) << c.tir;
        EXPECT_EQ(mf->PropFile, 1);
        EXPECT_EQ(mf->PropPath, tir.string());
        EXPECT_EQ(mf->P.FitType, c.mf61 ? 61 : 6) << c.tir;
        EXPECT_EQ(mf->P.UseMode, 4) << c.tir << ": the tire file's use mode";
        EXPECT_EQ(mf->P.R0, c.R0) << c.tir;
        EXPECT_EQ(mf->P.Fz0, c.Fz0) << c.tir;
        // The head carries the Magic Formula values (unrounded), the standstill model is there.
        EXPECT_EQ(mf->Head.KinRollRadius, mf->Re) << c.tir;
        EXPECT_NEAR(iGetDblOpt(tire.Inf, "KinRollRadius", 0), mf->Re, 1e-6 * mf->Re)
            << c.tir << ": the handle holds the head keys, as text";
        EXPECT_EQ(mf->Head.RadialStiffness, mf->P.Cz) << c.tir;
        EXPECT_EQ(mf->Head.RoadEval, nullptr); // no road in the test: no handle
        EXPECT_NE(mf->Head.StandStill, nullptr);
        if (c.mf61) {
            EXPECT_GT(mf->P.Q_FZ1, 0.0) << "derived from the stiffness where the file has 0";
        }
        // The same coefficients as the key table of that tire: the same forces.
        const tPoint pts[] = {{0.9 * c.Fz0, 0.05, 0.04, 0.02, 20, 2.1, 1},
                              {1.2 * c.Fz0, -0.1, -0.08, -0.01, 12, 1.9, 0.8}};
        const tMagicFormula *ref = c.sameAs != nullptr ? make(c.mf61) : nullptr;
        for (const tPoint &pt : pts) {
            const tMFOutput got = eval(mf, pt);
            EXPECT_GT(pt.kappa * got.Fx, 0.0) << c.tir << ": force along the slip";
            EXPECT_GT(std::fabs(got.Fy), 0.0) << c.tir;
            if (ref != nullptr) {
                const tMFOutput want = eval(ref, pt);
                EXPECT_DOUBLE_EQ(got.Fx, want.Fx) << c.tir;
                EXPECT_DOUBLE_EQ(got.Fy, want.Fy) << c.tir;
                EXPECT_DOUBLE_EQ(got.Mz, want.Mz) << c.tir;
                EXPECT_DOUBLE_EQ(got.Mx, want.Mx) << c.tir;
                EXPECT_DOUBLE_EQ(got.My, want.My) << c.tir;
            }
        }
        // A changed property file is a changed tire.
        EXPECT_EQ(tire.Desc.ParamsChanged(tire.Model), 0) << c.tir;
        std::filesystem::last_write_time(tir, std::filesystem::last_write_time(tir) +
                                                  std::chrono::seconds(5));
        EXPECT_EQ(tire.Desc.ParamsChanged(tire.Model), 1) << c.tir;
        Tire_Delete(&tire);
    }
    // A property file that cannot be read fails the tire.
    std::ofstream((dir / "tire").string()) << SampleKeys << "AdamsPropertyFile = none.tir\n";
    tTire tire{};
    tire.CPU = -1;
    EXPECT_EQ(Tire_New(&tire, (dir / "tire").string().c_str(), 1, 1, 0), -3);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    bool named = false;
    for (const std::string &e : errs)
        named |= e.find("Tire 1 'MF61': Error when trying to read Info File") != std::string::npos;
    EXPECT_TRUE(named);
    Tire_Delete(&tire);
}

// The three public property files (../shared/data/tires/SOURCES.md) made into tires through the
// tire front end and evaluated at a table of operating points - pure longitudinal and lateral
// slip, combined slip, camber of both signs, loads, road friction and (MF 6.1) pressure - give
// the forces and moments of the standard's equations (standard(), fed by the test's own reading
// of the file) to 1e-6 of their value (of 1e-3 Fz0 or 1e-3 Fz0 R0 for values near zero). With
// use mode 3 the sample also takes the pure-slip forms.
TEST_F(TireMF, PublicPropertyFilesGiveTheStandardsForcesAndMoments)
{
    struct tFile {
        const char *tir, *tireKeys;
        bool mf61;
    } const files[] = {
        {"externdata_sample_mf61.tir", SampleKeys, true},
        {"chrono_feda_335_65R22_5_G275MSA_60psi.tir", TruckKeys, false},
        {"chrono_feda_335_65R22_5_G275MSA_95psi.tir", TruckKeys, false},
    };
    // (load / Fz0, kappa, alpha, gamma, vx, pressure / nominal, road friction)
    const double pts[][7] = {
        {1.0, 0.0, 0.0, 0.0, 20, 1.0, 1},       {0.8, 0.04, 0.0, 0.0, 20, 1.0, 1},
        {1.2, -0.15, 0.0, 0.0, 15, 1.0, 1},     {1.0, 0.0, 0.05, 0.0, 25, 1.0, 1},
        {0.7, 0.0, -0.12, 0.0, 25, 1.0, 1},     {1.1, -0.08, 0.06, 0.0, 20, 1.0, 1},
        {0.9, 0.12, -0.1, 0.0, 30, 1.0, 0.8},   {1.0, 0.0, 0.04, 0.05, 20, 1.0, 1},
        {1.3, -0.05, -0.08, -0.08, 12, 1.0, 1}, {1.0, 0.03, 0.02, 0.03, 20, 0.9, 1},
        {0.9, -0.1, -0.07, -0.02, 18, 1.1, 1},  {1.0, 0.2, 0.15, 0.1, 10, 1.15, 0.7},
    };
    const tTireFilesDir tmp("vtx_mfstd_");
    ASSERT_TRUE(tmp.ok);
    const std::filesystem::path &dir = tmp.dir;
    for (const tFile &f : files) {
        const std::string src = std::string(VTX_TIRE_SAMPLES "/") + f.tir;
        VTX_REQUIRE_SHARED_DATA(src);
        std::filesystem::copy_file(src, dir / f.tir,
                                   std::filesystem::copy_options::overwrite_existing);
        for (int mode : {4, 3}) {
            if (mode == 3 && !f.mf61) continue;
            const std::string tireFile = (dir / "tire").string();
            std::string keys = f.tireKeys; // with the use mode of this round
            const size_t um = keys.find("Model.USE_MODE");
            if (um != std::string::npos) keys.erase(um, keys.find('\n', um) + 1 - um);
            std::ofstream(tireFile) << keys << "Model.USE_MODE = " << mode
                                    << "\nAdamsPropertyFile = " << f.tir << "\n";
            tTire tire{};
            tire.CPU = -1;
            ASSERT_EQ(Tire_New(&tire, tireFile.c_str(), 0, 1, 0), 0) << f.tir;
            const auto *mf = static_cast<const tMagicFormula *>(tire.Model);
            ASSERT_NE(mf, nullptr);
            const Coef c(readTir(src));
            const double Fz0 = c("FNOMIN"), R0 = c("UNLOADED_RADIUS");
            ASSERT_GT(Fz0, 0.0) << f.tir;
            const double pNom = f.mf61 ? c("NOMPRES") * 1e-5 : 0.0;
            for (const auto &q : pts) {
                const tPoint pt{q[0] * Fz0, q[1], q[2], q[3], q[4], q[5] * pNom, q[6]};
                const tFM want = standard(c, f.mf61, mode >= 4, pt);
                const tMFOutput got = eval(mf, pt);
                const std::string where = std::string(f.tir) + " mode " + std::to_string(mode) +
                                          " Fz " + std::to_string(pt.Fz) + " kappa " +
                                          std::to_string(pt.kappa) + " alpha " +
                                          std::to_string(pt.alpha) + " gamma " +
                                          std::to_string(pt.gamma) + " p " + std::to_string(pt.p);
                auto near = [&](double g, double w, double floor, const char *what) {
                    EXPECT_NEAR(g, w, 1e-6 * std::max(std::fabs(w), floor)) << what << " at " << where;
                };
                near(got.Fx, want.Fx, 1e-3 * Fz0, "Fx");
                near(got.Fy, want.Fy, 1e-3 * Fz0, "Fy");
                near(got.Mz, want.Mz, 1e-3 * Fz0 * R0, "Mz");
                near(got.Mx, want.Mx, 1e-3 * Fz0 * R0, "Mx");
                near(got.My, want.My, 1e-3 * Fz0 * R0, "My");
            }
            Tire_Delete(&tire);
        }
    }
}

// ---- property files in other units ----

// The sample's keys with a dimension, as exponents of length, force, mass and time; the angle
// ranges in radians.
struct tDimKey {
    const char *name;
    int L, F, M, T;
};
const tDimKey SampleDimKeys[] = {
    {"LONGVL", 1, 0, 0, -1},        {"VXLOW", 1, 0, 0, -1},         {"UNLOADED_RADIUS", 1, 0, 0, 0},
    {"WIDTH", 1, 0, 0, 0},          {"RIM_RADIUS", 1, 0, 0, 0},     {"RIM_WIDTH", 1, 0, 0, 0},
    {"INFLPRES", -2, 1, 0, 0},      {"NOMPRES", -2, 1, 0, 0},       {"MASS", 0, 0, 1, 0},
    {"IXX", 2, 0, 1, 0},            {"IYY", 2, 0, 1, 0},            {"BELT_MASS", 0, 0, 1, 0},
    {"BELT_IXX", 2, 0, 1, 0},       {"BELT_IYY", 2, 0, 1, 0},       {"GRAVITY", 1, 0, 0, -2},
    {"FNOMIN", 0, 1, 0, 0},         {"VERTICAL_STIFFNESS", -1, 1, 0, 0},
    {"VERTICAL_DAMPING", -1, 1, 0, 1}, {"BOTTOM_OFFST", 1, 0, 0, 0}, {"BOTTOM_STIFF", -1, 1, 0, 0},
    {"PRESMIN", -2, 1, 0, 0},       {"PRESMAX", -2, 1, 0, 0},       {"FZMIN", 0, 1, 0, 0},
    {"FZMAX", 0, 1, 0, 0},          {"MBELT", 0, 0, 1, 0},
};
const char *const SampleAngleKeys[] = {"ALPMIN", "ALPMAX", "CAMMIN", "CAMMAX"};

// The sample written as in other units: the [UNITS] lines named, each value with a dimension
// given in units of `length` m, `force` N, `mass` kg and `time` s (the angle ranges in degrees
// where deg is set). The text of the file otherwise as it is.
std::string sampleInUnits(const tKeys &units, double length, double force, double mass,
                          double time, bool deg)
{
    std::ifstream in(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir");
    std::string line, out;
    bool unitsSection = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        ls >> name;
        if (!name.empty() && name[0] == '[') unitsSection = name == "[UNITS]";
        if (unitsSection) {
            for (const auto &u : units)
                if (name == u.first) line = " " + u.first + " = '" + u.second + "'";
            out += line + "\n";
            continue;
        }
        const size_t eq = line.find('=');
        double factor = 0.0;
        for (const tDimKey &d : SampleDimKeys)
            if (name == d.name)
                factor = std::pow(length, -d.L) * std::pow(force, -d.F) * std::pow(mass, -d.M) *
                         std::pow(time, -d.T);
        for (const char *a : SampleAngleKeys)
            if (deg && name == a) factor = 180.0 / M_PI;
        if (factor != 0.0 && eq != std::string::npos) {
            char v[40];
            snprintf(v, sizeof v, "%.17g", atof(line.c_str() + eq + 1) * factor);
            line = name + " = " + v + " $ in the file's units";
        }
        out += line + "\n";
    }
    return out;
}

// The sample in mm and kN (and in other units and spellings seen in the field, upper case and
// quoted too) makes the tire of the SI file: the same parameters and the same forces and
// moments at operating points. A unit that is not known refuses the file, naming file, line and
// key: the values would otherwise be taken for SI.
TEST_F(TireMF, PropertyFileInOtherUnitsGivesTheForcesOfTheSIFile)
{
    VTX_REQUIRE_SHARED_DATA(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir");
    struct tCase {
        tKeys units;
        double length, force, mass, time;
        bool deg;
        const char *refusedKey; // nullptr: converts
    } const cases[] = {
        {{{"LENGTH", "mm"}, {"FORCE", "kN"}}, 1e-3, 1e3, 1, 1, false, nullptr},
        {{{"LENGTH", "millimeter"}, {"FORCE", "newton"}, {"MASS", "g"}, {"TIME", "ms"}},
         1e-3, 1, 1e-3, 1e-3, false, nullptr},
        {{{"LENGTH", "METER"}, {"FORCE", "Newton"}, {"ANGLE", "RADIANS"}, {"MASS", "KG"},
          {"TIME", "Second"}}, 1, 1, 1, 1, false, nullptr},
        {{{"LENGTH", "inch"}, {"FORCE", "lbf"}, {"ANGLE", "degrees"}, {"MASS", "pound_mass"}},
         0.0254, 4.4482216152605, 0.45359237, 1, true, nullptr},
        {{{"LENGTH", "kilometre"}, {"FORCE", "kilo_newton"}, {"ANGLE", "deg"}, {"TIME", "hour"}},
         1e3, 1e3, 1, 3600, true, nullptr},
        {{{"LENGTH", "furlong"}}, 1, 1, 1, 1, false, "Units.LENGTH"},
        {{{"FORCE", "pound"}}, 1, 1, 1, 1, false, "Units.FORCE"},
        {{{"ANGLE", "grad"}}, 1, 1, 1, 1, false, "Units.ANGLE"},
        {{{"TIME", "fortnight"}}, 1, 1, 1, 1, false, "Units.TIME"},
    };
    const tTireFilesDir tmp("vtx_mfunits_");
    ASSERT_TRUE(tmp.ok);
    const std::filesystem::path &dir = tmp.dir;
    auto makeTire = [&](tTire &tire, const std::string &tirText, int no) {
        const std::string tir = "t" + std::to_string(no) + ".tir";
        std::ofstream(dir / tir) << tirText;
        const std::string tireFile = (dir / ("tire" + std::to_string(no))).string();
        std::ofstream(tireFile) << SampleKeys << "AdamsPropertyFile = " << tir << "\n";
        tire.CPU = -1;
        return Tire_New(&tire, tireFile.c_str(), 0, 1, 0);
    };
    tTire si{};
    ASSERT_EQ(makeTire(si, sampleInUnits({}, 1, 1, 1, 1, false), 0), 0);
    const auto *ref = static_cast<const tMagicFormula *>(si.Model);
    int no = 1;
    for (const tCase &c : cases) {
        std::string name;
        for (const auto &u : c.units) name += u.first + "=" + u.second + " ";
        tTire tire{};
        const int rc = makeTire(tire, sampleInUnits(c.units, c.length, c.force, c.mass, c.time, c.deg), no);
        const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
        if (c.refusedKey != nullptr) {
            EXPECT_EQ(rc, -3) << name << "refused";
            bool named = false;
            for (const std::string &e : errs)
                named |= e.find("t" + std::to_string(no) + ".tir:") != std::string::npos &&
                         e.find(std::string("'") + c.refusedKey + "': unknown unit") != std::string::npos;
            EXPECT_TRUE(named) << name << ": the file and the key are named";
        } else {
            ASSERT_EQ(rc, 0) << name << (errs.empty() ? "" : errs[0]);
            const auto *mf = static_cast<const tMagicFormula *>(tire.Model);
            const tMFPar &P = mf->P, &R = ref->P;
            for (auto [got, want] : {std::pair{P.R0, R.R0}, {P.Fz0, R.Fz0}, {P.Cz, R.Cz},
                                     {P.Damping, R.Damping}, {P.NomPres, R.NomPres},
                                     {P.V0, R.V0}, {P.VXLOW, R.VXLOW}, {P.FZMAX, R.FZMAX},
                                     {P.PRESMAX, R.PRESMAX}, {P.RimRadius, R.RimRadius}})
                EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << name;
            // The kind turns ranges in degrees with its factor 0.017453292 (pi/180 to 3e-8).
            for (auto [got, want] : {std::pair{P.ALPMAX, R.ALPMAX}, {P.CAMMIN, R.CAMMIN}})
                EXPECT_NEAR(got, want, 5e-8 * std::fabs(want)) << name;
            for (const tPoint &pt : {tPoint{4400, -0.06, 0.05, 0.02, 20, 2.1, 1},
                                     tPoint{3000, 0.1, -0.1, -0.04, 8, 1.9, 0.9}}) {
                const tMFOutput g = eval(mf, pt), w = eval(ref, pt);
                for (auto [a, b] : {std::pair{g.Fx, w.Fx}, {g.Fy, w.Fy}, {g.Mz, w.Mz}, {g.Mx, w.Mx},
                                    {g.My, w.My}})
                    EXPECT_NEAR(a, b, 1e-9 * std::max(std::fabs(b), 1.0)) << name;
            }
        }
        Tire_Delete(&tire);
        no++;
    }
    Tire_Delete(&si);
}

// ---- two tires side by side, the kinds' tires together ----

// Two tires side by side: each lane gives what the tire's own equations give, bit for bit, for
// every kind, use mode and rolling-resistance law, over grids of load, slip, slip angle, camber,
// pressure and road friction that reach the range limits and beyond (no load, no friction, the
// largest slips), each lane at another point and the second tire with other scale factors; the
// turn slip's state too, in the cycle's and the model check's calc mode.
TEST_F(TireMF, PairOfTiresIsEachTireAloneBitForBit)
{
    const struct {
        bool mf61;
        int useMode;
        tKeys over;
    } cases[] = {{true, 1, {}},  {true, 2, {}},  {true, 3, {}},  {true, 4, {}},  {true, 5, TurnKeys},
                 {true, 4, MF61Rby4Qsy2},        {true, 4, {{"Roll.Kind", "TrqLoadVel"}}},
                 {false, 1, {}}, {false, 2, {}}, {false, 3, {}}, {false, 4, {}}, {false, 5, TurnKeys},
                 {false, 4, MF52MxMy},           {false, 4, {{"Roll.Kind", "TrqLoadVel"}}}};
    const tKeys otherScales = {{"Scale.LMUY", "0.9"}, {"Scale.LKY", "1.1"}, {"Scale.LMUX", "0.8"},
                               {"Scale.LMX", "1.2"},  {"Scale.LRES", "0.7"}};
    const auto sameBits = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    double tMFOutput::*const fields[] = {
        &tMFOutput::Fx0, &tMFOutput::Fx,  &tMFOutput::Fy0, &tMFOutput::Fy,   &tMFOutput::Mx,
        &tMFOutput::My,  &tMFOutput::Mz0, &tMFOutput::Mz,  &tMFOutput::Dx,   &tMFOutput::Dy,
        &tMFOutput::Kxk, &tMFOutput::Kya0, &tMFOutput::Kya, &tMFOutput::dFx_dkappa,
        &tMFOutput::dFy_dalpha, &tMFOutput::vRoll};
    for (const auto &c : cases) {
        tKeys over = c.over, over2 = c.over;
        over.push_back({"Model.USE_MODE", std::to_string(c.useMode)});
        over2.push_back({"Model.USE_MODE", std::to_string(c.useMode)});
        over2.insert(over2.end(), otherScales.begin(), otherScales.end());
        const tMagicFormula *a = make(c.mf61, over), *b = make(c.mf61, over2);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        ASSERT_TRUE(magicFormula_Pairs(&a->P, &b->P));
        auto *pair = new tMFPair;
        magicFormula_PairPar(&a->P, &b->P, pair);
        std::vector<tMFInput> pts;
        for (double Fz : {1e-8, 100.0, 4000.0, 10000.0, 30000.0})
            for (double kappa : {-1.0, -0.3, 0.0, 0.02, 0.4, 1.0})
                for (double alpha : {-0.5, -0.1, 0.0, 0.05, 0.5})
                    for (double gamma : {-0.2, 0.0, 0.1})
                        for (double p : c.mf61 ? std::vector<double>{1.7, 2.0, 2.3} : std::vector<double>{2.0})
                            for (double mu : {0.0, 1.0}) {
                                tMFInput in{};
                                const double vx = pts.size() % 3 == 0 ? 20.0 : pts.size() % 3 == 1 ? -5.0 : 0.2;
                                in.kappa = kappa;
                                in.alphaS = std::tan(alpha);
                                in.gamma = gamma;
                                in.Fz = Fz;
                                in.p = p;
                                in.dpi = c.mf61 ? (p - a->P.NomPres) / a->P.NomPres : 0.0;
                                in.vx = vx;
                                in.Omega = vx / a->P.R0;
                                in.vBelt = vx;
                                in.CP_Dist = a->P.R0 * 0.97;
                                in.psiDot = 0.5 * alpha - 0.2 * gamma;
                                in.phit = in.psiDot / std::max(std::fabs(vx), a->P.VXLOW);
                                in.phi = in.phit - 0.3 * gamma;
                                in.a = 0.06;
                                in.epsGam1 = 0.6;
                                in.LMUXs = a->P.LMUX * mu;
                                in.LMUYs = a->P.LMUY * mu;
                                pts.push_back(in);
                            }
        int mismatches = 0;
        for (int mode : {int(TireCalcSim), int(TireCalcModelCheck)}) {
            if (mode == TireCalcModelCheck && c.useMode != 5) continue;
            for (size_t i = 0; i < pts.size(); i++) {
                tMFInput in[2] = {pts[i], pts[(i * 37 + 11) % pts.size()]};
                in[0].calcMode = in[1].calcMode = mode;
                in[0].slopes = i % 3 != 1; // the lateral slope wanted in one lane, both or none
                in[1].slopes = i % 2 == 0;
                const tMFTurnState turn0[2] = {{0.1, 1.0}, {-0.2, 0.95}};
                tMFTurnState turn[2] = {turn0[0], turn0[1]}, alone[2] = {turn0[0], turn0[1]};
                tMFOutput out[2], want[2];
                for (int l = 0; l < 2; l++)
                    for (size_t f = 0; f < std::size(fields); f++)
                        out[l].*fields[f] = want[l].*fields[f] = 100.0 * l + f; // as left before
                const tMFInput *inp[2] = {&in[0], &in[1]};
                tMFTurnState *turnp[2] = {&turn[0], &turn[1]};
                tMFOutput *outp[2] = {&out[0], &out[1]};
                magicFormula_ForcesPair(pair, inp, turnp, 0.001, outp);
                magicFormula_Forces(&a->P, &in[0], &alone[0], 0.001, &want[0]);
                magicFormula_Forces(&b->P, &in[1], &alone[1], 0.001, &want[1]);
                bool ok = true;
                for (int l = 0; l < 2; l++) {
                    for (double tMFOutput::*f : fields) ok = ok && sameBits(out[l].*f, want[l].*f);
                    ok = ok && sameBits(turn[l].phiI, alone[l].phiI) &&
                         sameBits(turn[l].zeta8, alone[l].zeta8);
                }
                if (!ok && ++mismatches <= 3)
                    ADD_FAILURE() << (c.mf61 ? "MF61" : "MF52") << " mode " << c.useMode
                                  << " calc mode " << mode << " point " << i << ": Fz "
                                  << in[0].Fz << " kappa " << in[0].kappa << " alpha "
                                  << in[0].alphaS << " gamma " << in[0].gamma;
            }
        }
        EXPECT_EQ(mismatches, 0) << (c.mf61 ? "MF61" : "MF52") << " mode " << c.useMode;
        delete pair;
    }
}

// The kinds' tires together: the batch pairs tires of one use mode in their order (a tire of
// another mode waits for its own partner, one left over computes alone) and gives every tire,
// cycle by cycle, what its own Calc gives: rolling, braked to a locked wheel near rest (the
// standstill springs and the sliding share's hand-over), in the preparation's calc mode, and
// with the two tires of a pair in different calc modes.
TEST_F(TireMF, TiresTogetherGiveEachTiresOwnCalcBitForBit)
{
    const tKeys modes[5] = {{{"Model.USE_MODE", "4"}},
                            {{"Model.USE_MODE", "4"}, {"Scale.LMUY", "0.9"}, {"Scale.LKX", "1.2"}},
                            {{"Model.USE_MODE", "3"}},
                            Relax61,
                            {{"Model.USE_MODE", "3"}, {"Scale.LMUX", "0.8"}}};
    tMagicFormula *batched[5], *own[5];
    for (int k = 0; k < 5; k++) {
        batched[k] = make(true, modes[k], k % 2 ? -1 : 1, k);
        own[k] = make(true, modes[k], k % 2 ? -1 : 1, k);
        ASSERT_TRUE(batched[k] != nullptr && own[k] != nullptr);
    }
    void *inst[5];
    for (int k = 0; k < 5; k++) inst[k] = batched[k];
    void *group = MagicFormula_BatchOps.New(inst, 5);
    ASSERT_NE(group, nullptr);
    tTireIF tifB[5], tifO[5];
    tTireIF *tifs[5];
    for (int k = 0; k < 5; k++) tifs[k] = &tifB[k];
    for (int n = 0; n < 3000; n++) {
        // Rolling at 20 m/s, braking from the 1000th cycle to rest by the 2000th, locked.
        const double vx = n < 1000 ? 20.0 : n < 2000 ? 20.0 * (2000 - n) / 1000.0 : 0.0;
        for (int k = 0; k < 5; k++) {
            tTireIF &t = tifB[k];
            const double slip = n < 1000 ? 0.02 * std::sin(0.01 * n + k) : -1.0;
            setIF(t, batched[k], vx, 0.3 * std::sin(0.013 * n + k), slip, 3000.0 + 200.0 * k);
            if (n >= 1000) t.Rim_rotv = 0.0;
            t.InclinAngle = 0.01 * (k - 2);
            t.Rim_turnv = 0.1 * std::cos(0.007 * n);
            t.TireCalcMode = n == 0 ? TireCalcPrepModel : TireCalcSim;
            if (n % 100 == 50 && k == 1) t.TireCalcMode = TireCalcModelCheck; // the pair splits
            tifO[k] = t;
        }
        ASSERT_EQ(MagicFormula_BatchOps.Calc(group, tifs, 5, 0.001), 0);
        for (int k = 0; k < 5; k++) {
            ASSERT_EQ(MagicFormula_Calc(own[k], &tifO[k], 0.001), 0);
            SCOPED_TRACE(testing::Message() << "cycle " << n << " tire " << k);
            ASSERT_EQ(memcmp(&tifB[k], &tifO[k], sizeof(tTireIF)), 0);
            ASSERT_EQ(memcmp(&batched[k]->Out, &own[k]->Out, sizeof(tMFOutput)), 0);
            ASSERT_EQ(memcmp(batched[k]->Slip, own[k]->Slip, sizeof own[k]->Slip), 0);
        }
    }
    EXPECT_EQ(own[0]->Head.StandStill->Mode, TireTool_StandStill) << "ends at rest";
    EXPECT_NE(tifO[0].Frc_W[0], 0.0);
    MagicFormula_BatchOps.Delete(group);
}

// ---- the standstill model holds a braked tire ----

// One MF 6.1 tire under its nominal load on a 10 % grade, the wheel locked: the downhill pull
// (a tenth of the load) acts on the carrier, whose mass moves along the slope with the
// tire's longitudinal force. After settling the carrier stands and the tire carries the pull.
TEST_F(TireMF, StandstillModelHoldsALockedWheelOnAGrade)
{
    tMagicFormula *mf = make(true);
    ASSERT_NE(mf, nullptr);
    ASSERT_NE(mf->Head.StandStill, nullptr);
    const double g = 9.81, grade = 0.1, dt = 0.001;
    const double Fz = mf->P.Fz0, pull = grade * Fz;
    const double cosT = 1.0 / std::sqrt(1.0 + grade * grade), sinT = grade * cosT;
    const double m = Fz / (g * cosT); // the load is the normal share of the weight
    double x = 0.0, v = 0.0;          // carrier along the slope [m], [m/s]
    tTireIF tif{};
    auto step = [&](double h) {
        tif.P_v0_W[0] = v;
        tif.P_v0_W[1] = 0.0;
        tif.Rim_rotv = 0.0; // locked
        tif.muRoad = 1.0;
        tif.Frc_W[2] = Fz;
        tif.CP_Dist = 2.0 * mf->P.R0; // the load of the record, not the MF 6.1 deflection
        tif.Nev_0[0] = -sinT;         // the road normal leans against the slope
        tif.Nev_0[2] = cosT;
        tif.TireCalcMode = TireCalcSim;
        ASSERT_EQ(MagicFormula_Calc(mf, &tif, h), 0);
        v += h * (pull + tif.Frc_W[0]) / m;
        x += h * v;
    };
    step(0.0);                                // the first call relaxes the springs
    for (int i = 0; i < 20000; i++) step(dt); // 20 s
    const double x20 = x;
    double vMax = 0.0;
    for (int i = 0; i < 10000; i++) { // 10 s more
        step(dt);
        vMax = std::max(vMax, std::fabs(v));
    }
    EXPECT_LT(std::fabs(x - x20), 1e-9) << "the carrier creeps";
    EXPECT_LT(vMax, 1e-9);
    EXPECT_GT(x, 0.0) << "it gave way downhill into the standstill spring";
    EXPECT_LT(x, 0.05) << "held within a few centimetres of where it stood";
    EXPECT_NEAR(tif.Frc_W[0], -pull, 1e-3 * pull) << "the tire carries the pull";
    EXPECT_EQ(mf->Head.StandStill->Mode, TireTool_StandStill);
    EXPECT_EQ(tif.Trq_W[1], 0.0) << "no rolling resistance on a standing wheel";
}

TEST(TireMFRegister, BothKindsRegisterOnceAndAgain)
{
    Model_Init();
    EXPECT_EQ(Tire_Register_MagicFormula_52(), 0);
    EXPECT_EQ(Tire_Register_MagicFormula_61(), 0);
    EXPECT_EQ(Tire_Register_MagicFormula_61(), 0) << "a second registration is no conflict";
    const tModelClassDesc *d52 = Model_Lookup(ModelClass_Tire, "MF52");
    const tModelClassDesc *d61 = Model_Lookup(ModelClass_Tire, "MF61");
    ASSERT_NE(d52, nullptr);
    ASSERT_NE(d61, nullptr);
    EXPECT_EQ(d52->VersionId, 3);
    EXPECT_EQ(d52->CompatVersionId, 2);
    EXPECT_EQ(d61->VersionId, 1);
    EXPECT_EQ(d61->Calc, d52->Calc);
    EXPECT_NE(d61->New, d52->New);
    EXPECT_EQ(d61->ParamsChanged, MagicFormula_ParamsChanged);
    Model_Cleanup();
}

} // namespace
