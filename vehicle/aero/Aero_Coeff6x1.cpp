// Aerodynamics kind "Coeff6x1" (also "QORCar"): six coefficients over the flow angle, read as a
// table and turned into a linear map at creation; each cycle force and torque from the dynamic
// pressure of the horizontal air speed. Its functions are reached only through its registry
// descriptor. Calc runs in the cycle thread or in the aerodynamics job and allocates nothing.
#include "vehicle/aero/Aero.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/aero/Aero_Internal.h"

#include <cmath>
#include <cstdlib>

namespace {

const int nCoeff = 6;       // cDragF, cSideF, cLiftF, cRollTrq, cPitchTrq, cYawTrq
const int nColumn = 7;      // tau [deg], then the six coefficients
const int maxNumbers = 512; // numbers a coefficient table may hold (73 rows)

struct tAeroCoeff6x1 {
    double pos[3];     // point of attack, Fr1 [m]
    double Ax;         // reference area [m^2]
    double lReference; // reference length [m]
    double tauMin;     // first breakpoint [rad]
    double tauMax;     // last breakpoint [rad]
    tLinMap *Map;      // six coefficients over tau
};

bool finite3(const double v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The table of the six coefficients over tau [rad], with drag, side force, pitch and yaw torque
// negated so that positive coefficients of the table give the forces of the body's axes; NULL
// (logged) when the breakpoints fall or a value is not finite.
tLinMap *readMap(tInfo *inf, double *tauMin, double *tauMax)
{
    double table[maxNumbers];
    int rows = 0;
    if (iGetTable(inf, "Aero.Coeff", table, maxNumbers, -nColumn, &rows) != 0) return nullptr;
    tLinMap *map = nullptr;
    if (rows > 0) {
        double tau[maxNumbers / nColumn];
        float values[maxNumbers / nColumn * nCoeff];
        const double sign[nCoeff] = {-1, -1, 1, 1, -1, -1};
        for (int i = 0; i < rows; i++) {
            tau[i] = table[i * nColumn] * num::Deg2RadShort;
            for (int k = 0; k < nCoeff; k++)
                values[i * nCoeff + k] = (float)(sign[k] * table[i * nColumn + 1 + k]);
        }
        *tauMin = tau[0];
        *tauMax = tau[rows - 1];
        map = LMVInit2(tau, rows, values, nCoeff, LM_FORM_BREAKPOINTS);
    }
    if (map == nullptr) iValueError(inf, "Aero.Coeff", "Can't generate aero mapping");
    return map;
}

void MyAero_Delete(void *model)
{
    auto *m = static_cast<tAeroCoeff6x1 *>(model);
    if (m == nullptr) return;
    LMDelete(m->Map);
    free(m);
}

void *MyAero_New(tInfo *inf, const char *)
{
    const int nError0 = Log_nError;
    const int nInfoError0 = GetInfoErrorCount();
    auto *m = static_cast<tAeroCoeff6x1 *>(calloc(1, sizeof(tAeroCoeff6x1)));
    if (m == nullptr) return nullptr;

    double r[3] = {0, 0, 0};
    int rows = 0;
    if (iGetTableOpt(inf, "RefPointInputSystem", r, 3, -3, &rows) == 0 && rows != 1)
        iFileError(inf, "Aero Coeff6x1: 'RefPointInputSystem' needs 3 values");
    m->Ax = iGetDbl(inf, "Aero.Ax");
    double pos[3] = {0, 0, 0};
    if (iGetTable(inf, "Aero.pos", pos, 3, -3, &rows) == 0 && rows != 1)
        iFileError(inf, "Aero Coeff6x1: 'Aero.pos' needs 3 values");
    for (int i = 0; i < 3; i++) m->pos[i] = pos[i] - r[i];
    // Values that would turn every force into NaN are refused here, not met in the cycle.
    if (!std::isfinite(m->Ax)) iFileError(inf, "Aero Coeff6x1: Invalid value for 'Aero.Ax'");
    // A negative area would turn the drag into a force that pushes the car; 0 is a body
    // without aerodynamic forces.
    if (m->Ax < 0)
        iValueError(inf, "Aero.Ax", "Aero Coeff6x1: Frontal area out of range (Ax=%g < 0)", m->Ax);
    if (!finite3(r) || !finite3(pos))
        iFileError(inf, "Aero Coeff6x1: Invalid value for 'Aero.pos' or 'RefPointInputSystem'");

    m->lReference = iGetDbl(inf, "Aero.lReference");
    if (m->lReference < 0) {
        iValueError(inf, "Aero.lReference", "Aero %s: Reference length out of range (l=%g < 0)",
                    "Coeff6x1", m->lReference);
        m->lReference = 0;
    } else if (!std::isfinite(m->lReference)) {
        iFileError(inf, "Aero Coeff6x1: Invalid value for 'Aero.lReference'");
    }

    m->Map = readMap(inf, &m->tauMin, &m->tauMax);
    if (m->Map == nullptr || Log_nError != nError0 || GetInfoErrorCount() != nInfoError0) {
        MyAero_Delete(m);
        return nullptr;
    }
    return m;
}

// Clips tau to the table and evaluates the six coefficients.
void coefficients(const tAeroCoeff6x1 *m, tAeroIF *IF, double k[nCoeff])
{
    if (IF->tau_1 < m->tauMin) IF->tau_1 = m->tauMin;
    if (IF->tau_1 > m->tauMax) IF->tau_1 = m->tauMax;
    LMVEval(m->Map, IF->tau_1, k);
}

int MyAero_Calc(void *model, tAeroIF *IF, double)
{
    const auto *m = static_cast<const tAeroCoeff6x1 *>(model);
    for (int i = 0; i < 3; i++) {
        IF->PoA_1[i] = m->pos[i];
        IF->Frc_1[i] = IF->Trq_1[i] = 0.0;
    }
    double k[nCoeff];
    coefficients(m, IF, k);
    // The vertical air speed is left out: the coefficients hold for horizontal flow.
    // An air speed, far from overflow: the plain root rather than the C library's hypot.
    const double V = std::sqrt(IF->ApproachVel_1[0] * IF->ApproachVel_1[0] +
                               IF->ApproachVel_1[1] * IF->ApproachVel_1[1]);
    const double q = 0.5 * Env.AirDensity * m->Ax * V * V;
    for (int i = 0; i < 3; i++) {
        IF->Frc_1[i] = q * k[i];
        IF->Trq_1[i] = q * m->lReference * k[3 + i];
    }
    return 0;
}

void MyAero_DeclQuants(void *) {}

} // namespace

int Aero_Coeff6x1_Calc(void *model, tAeroIF *IF, double coef[6])
{
    if (model == nullptr) return -1;
    coefficients(static_cast<const tAeroCoeff6x1 *>(model), IF, coef);
    return 0;
}

int Aero_Register_Coeff6x1(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(MyAero_New);
    d.Calc = Model_Op(MyAero_Calc);
    d.Delete = Model_Op(MyAero_Delete);
    d.DeclQuants = MyAero_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    const int rc = aero_RegisterQOR("QORCar", &d);
    const int rc2 = aero_RegisterQOR("Coeff6x1", &d);
    return rc != 0 ? rc : rc2;
}
