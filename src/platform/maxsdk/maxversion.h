// The host version this stand-in is built as, derived from VXP_HOST_YEAR
// (2022 to 2025), which every maxsdk_r<year> target defines.
#pragma once

#ifndef VXP_HOST_YEAR
#error "VXP_HOST_YEAR must name the host version (2022 to 2025); link one of the maxsdk_r<year> targets"
#endif

#define MAX_PRODUCT_YEAR_NUMBER VXP_HOST_YEAR

#if VXP_HOST_YEAR == 2025
#define MAX_RELEASE 27000
#define MAX_API_NUM 66
#elif VXP_HOST_YEAR == 2024
#define MAX_RELEASE 26000
#define MAX_API_NUM 64
#elif VXP_HOST_YEAR == 2023
#define MAX_RELEASE 25000
#define MAX_API_NUM 62
#elif VXP_HOST_YEAR == 2022
#define MAX_RELEASE 24000
#define MAX_API_NUM 60
#else
#error "unsupported VXP_HOST_YEAR"
#endif

#define MAX_SDK_REV 0
// The version word a plug-in library reports: (release << 16) + (API number << 8) + SDK revision.
#define VERSION_3DSMAX ((MAX_RELEASE << 16) + (MAX_API_NUM << 8) + MAX_SDK_REV)
// The host's release number as its version text shows it (2025.27.0.0 and so on).
#define MAX_VERSION_MAJOR (MAX_RELEASE / 1000)

// Host 2025 has the GUID menu system and start-up through LibInitialize; the
// older hosts have the classic menus.
#define VXP_HOST_HAS_MENU_MANAGER (VXP_HOST_YEAR >= 2025)
