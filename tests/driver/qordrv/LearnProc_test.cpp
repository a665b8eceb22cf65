// Learning support, identification of the acceleration limits and the power map, by hand.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"
