// Suspension: registration of the kinematics and force-element kinds at start-up, and the
// wheel names the kinds read their keys under. Start-up thread.
#include "vehicle/susp/Susp.h"

const char *SuspMod_GetKinName(int i)
{
    static const char *const Name[SuspKin_n] = {"tx", "ty", "tz", "rx", "ry",
                                                "rz", "lSpring", "lDamp", "lBuf", "lStabi"};
    return i >= 0 && i < SuspKin_n ? Name[i] : "";
}

const char *SuspMod_SuspPre(int suspNo)
{
    static const char *const Pre[6] = {"SuspF", "SuspR", "SuspR2", "SuspF2", "SuspR3", "SuspR4"};
    return suspNo >= 0 && suspNo < 12 ? Pre[suspNo / 2] : "";
}

int Susp_KnC_Register(void)
{
    int rv = 0;
    if (KnC_Register_Kin_Dummy() < 0) rv = -1;
    if (KnC_Register_Kin_Linear() < 0) rv = -1;
    if (KnC_Register_Kin_Linear2D() < 0) rv = -1;
    if (KnC_Register_Kin_Linear3D() < 0) rv = -1;
    return rv;
}

int Susp_FrcEl_Register(void)
{
    int rv = 0;
    if (Susp_SpringSystem_Register_Dummy() < 0) rv = -1;
    if (Susp_SpringSystem_Register_HookeanSpringSystem() < 0) rv = -1;
    if (Susp_Spring_Register_HookeanSpring() < 0) rv = -1;
    return rv;
}
