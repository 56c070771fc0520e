// A module for the LoadLibraryW tests.
extern "C" __attribute__((visibility("default"))) int vxp_test_module_answer() { return 42; }
