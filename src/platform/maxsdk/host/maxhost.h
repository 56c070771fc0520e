// Host services of the stand-in: the host interface, the plug-in library
// protocol, actions, menus, notifications and scene events.
#pragma once

#include "ISceneEventManager.h"
#include "actiontable.h"
#include "cuimenus.h"
#include "gup.h"
#include "imenus.h"
#include "maxapi.h"
#include "notify.h"
#include "plugapi.h"
