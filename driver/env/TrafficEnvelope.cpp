#include "driver/env/TrafficObj.h"
