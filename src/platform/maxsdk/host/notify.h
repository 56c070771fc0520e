// Host notifications: plug-ins register a procedure for a code; the host
// broadcasts the code with a call parameter.
#pragma once

#include "maxtypes.h"

struct NotifyInfo {
  int intcode;
  void* callParam;
};

typedef void (*NOTIFYPROC)(void* param, NotifyInfo* info);

// Codes the host sends around its menus.
constexpr int NOTIFY_CLASSIC_MENUS_REMOVE = 240;   // the menu bar is about to be rebuilt
constexpr int NOTIFY_CLASSIC_MENUS_REBUILT = 241;  // the menu bar was rebuilt
constexpr int NOTIFY_CLASSIC_MENUS_READY = 245;    // the menu system has started
constexpr int NOTIFY_CUI_MENUS_UPDATED = 0x120;    // 2025: call parameter is the menu manager

// Registering the same procedure, parameter and code twice keeps one registration.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
int BroadcastNotification(int code);
int BroadcastNotification(int code, void* callParam);
