// MAXScript as the plug-in uses it: the host runs the Hair and Fur conversion
// script and its clean-up on the current scene; any other text is a script error.
#pragma once

#include "maxtypes.h"

class FPValue;

namespace MAXScript {
enum class ScriptSource { NotSpecified = 0, Embedded = 1, NonEmbedded = 2, Dynamic = 3 };
}

// TRUE when the script ran. Errors that are not quiet are shown on standard
// error; errors are recorded on the current scene unless quiet and not logged.
BOOL ExecuteMAXScriptScript(const MCHAR* s, MAXScript::ScriptSource scriptSource, BOOL quietErrors = FALSE,
                            FPValue* fpv = nullptr, BOOL logQuietErrors = TRUE);
