// Shared helpers of the stand-in: last error, wide/narrow paths.
#include <windows.h>

#include "win32_internal.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }
