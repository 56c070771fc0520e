// vxphost: runs the stand-in host of the host version chosen by --host-year
// (2025 when not given); each version is a program of its own beside this one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
  std::string year = "2025";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--host-year") == 0) year = argv[i + 1];
  if (year != "2022" && year != "2023" && year != "2024" && year != "2025") {
    std::fprintf(stderr, "vxphost: unknown host year \"%s\" (2022, 2023, 2024 or 2025)\n", year.c_str());
    return 2;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "vxphost: cannot find my own folder\n");
    return 1;
  }
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/') + 1);
  std::string program = dir + "vxphost_r" + year;
  std::vector<char*> args(argv, argv + argc);
  args[0] = program.data();
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::fprintf(stderr, "vxphost: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
