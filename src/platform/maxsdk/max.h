// Umbrella header of the host SDK stand-in: everything a plug-in's scene
// conversion reaches. The host version follows VXP_HOST_YEAR (maxversion.h).
#pragma once

#include "maxversion.h"

#include "animatable.h"
#include "bitmap.h"
#include "geom.h"
#include "imtl.h"
#include "inode.h"
#include "layers.h"
#include "maxpath.h"
#include "maxscript.h"
#include "maxtypes.h"
#include "mesh.h"
#include "object.h"
#include "spline3d.h"
#include "strclass.h"
#include "units.h"

#if __has_include("host/maxhost.h")
#include "host/maxhost.h"
#endif
