// Suspension: registration of the kinematics and force-element kinds at start-up, and the
// wheel names the kinds read their keys under. Start-up thread.
#include "vehicle/susp/Susp.h"

#include "vehicle/susp/Susp_KnC_MapNL.h"

#include "vehicle/susp/Susp_KnC_Com.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_FourLink_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone_FrcCpl.h"

// Maps wheel numbers, suspension ids and component indices to fixed names, and registers the axle
// kinds. The lookups return pointers to static strings that the caller must not free, and answer a
// number out of range with "" rather than null. Wheel numbers run in left-right pairs, so half the
// number selects the axle's key prefix. A suspension id is first split into class, vehicle and
// position, and only a trailer's position uses a table of its own.
const char *SuspMod_GetKinName(int i)
{
    // Sized by SuspKin_n: raising that constant without adding a name here leaves a null entry
    // that the range check lets through.
    static const char *const Name[SuspKin_n] = {"tx", "ty", "tz", "rx", "ry",
                                                "rz", "lSpring", "lDamp", "lBuf", "lStabi"};
    return i >= 0 && i < SuspKin_n ? Name[i] : "";
}

const char *SuspMod_Str(int suspNo)
{
    // Must keep the pair order of Pre in SuspMod_SuspPre: wheel 6 is "front2 left", and 6 / 2 = 3
    // gives "SuspF2".
    static const char *const Name[12] = {
        "front left",  "front right",  "rear left",  "rear right",  "rear2 left",  "rear2 right",
        "front2 left", "front2 right", "rear3 left", "rear3 right", "rear4 left", "rear4 right"};
    return suspNo >= 0 && suspNo < 12 ? Name[suspNo] : "";
}

const char *SuspMod_SuspPre(int suspNo)
{
    static const char *const Pre[6] = {"SuspF", "SuspR", "SuspR2", "SuspF2", "SuspR3", "SuspR4"};
    // The wheel number is tested, not the quotient, since -1 / 2 is 0 and would pass as "SuspF".
    return suspNo >= 0 && suspNo < 12 ? Pre[suspNo / 2] : "";
}

const char *SuspMod_SuspPreOfId(int suspModId)
{
    // A trailer's axles are front, rear and, with three, the middle one between them.
    static const char *const TrailerPre[3] = {"SuspF", "SuspR", "SuspM"};
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspModId, &vclass, &vhclNo, &pos);
    // Position 4 gives "SuspM" on a trailer, but "SuspR2" on a car.
    if (vclass == 4) return pos >= 0 && pos < 6 ? TrailerPre[pos / 2] : "";
    return SuspMod_SuspPre(pos);
}

// A failure doesn't stop the sequence: the remaining kinds are still registered, and -1 says that
// at least one failed, not which.
int Susp_KnC_Register(void)
{
    int rv = 0;
    if (KnC_Register_Kin_Dummy() < 0) rv = -1;
    if (KnC_Register_Kin_Linear() < 0) rv = -1;
    if (KnC_Register_Kin_Linear2D() < 0) rv = -1;
    if (KnC_Register_Kin_Linear3D() < 0) rv = -1;
    if (KnC_Register_Kin_MapNL() < 0) rv = -1;
    if (KnC_Register_Kin_Sleeve() < 0) rv = -1;
    if (KnC_Register_Kin_Crank() < 0) rv = -1;
    if (KnC_Register_Kin_SemiTrailingArm() < 0) rv = -1;
    if (KnC_Register_McPherson() < 0) rv = -1;
    if (KnC_Register_DoubleWishbone() < 0) rv = -1;
    if (KnC_Register_TwistBeam() < 0) rv = -1;
    if (KnC_Register_TwistBeamExtend() < 0) rv = -1;
    if (KnC_Register_FourLink() < 0) rv = -1;
    if (KnC_Register_McPhersonExtend() < 0) rv = -1;
    if (KnC_Register_DoubleWishboneExtend() < 0) rv = -1;
    if (KnC_Register_FourLinkExtend() < 0) rv = -1;
    if (KnC_Register_FourLinkModExtend() < 0) rv = -1;
    if (KnC_Register_McPherson_FrcCpl() < 0) rv = -1;
    if (KnC_Register_FourLink_FrcCpl() < 0) rv = -1;
    if (KnC_Register_DoubleWishbone_FrcCpl() < 0) rv = -1;
    if (KnC_Register_Com_Dummy() < 0) rv = -1;
    if (KnC_Register_Com_SetZero() < 0) rv = -1;
    if (KnC_Register_Com_CoeffConst_Fr1() < 0) rv = -1;
    if (KnC_Register_Com_CoeffConst_Fr2() < 0) rv = -1;
    if (KnC_Register_Com_CoeffLin_Fr1() < 0) rv = -1;
    if (KnC_Register_Com_CoeffLin_Fr2() < 0) rv = -1;
    if (KnC_Register_Com_DisplaceLin_Fr1() < 0) rv = -1;
    if (KnC_Register_Com_DisplaceLin_Fr2() < 0) rv = -1;
    if (KnC_Register_Com_Displace2D_Fr1() < 0) rv = -1;
    if (KnC_Register_Com_Displace2D_Fr2() < 0) rv = -1;
    return rv;
}
