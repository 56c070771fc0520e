// The parts of the host stand-in's scene model that the host services use.
#pragma once

#include "animatable.h"
#include "maxtypes.h"
#include "strclass.h"
