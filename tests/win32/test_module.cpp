// A module for the LoadLibraryW tests.
#ifdef _WIN32
#define VXP_TEST_EXPORT __declspec(dllexport)
#else
#define VXP_TEST_EXPORT __attribute__((visibility("default")))
#endif
extern "C" VXP_TEST_EXPORT int vxp_test_module_answer() { return 42; }
