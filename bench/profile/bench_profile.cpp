// What loading the export options costs (ten keys read one by one) for INI files of
// growing size: the first load, which reads and parses the file, and the loads after
// it, which find the file unchanged. Files over the size bound are not read at all.
#include <windows.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace {

const wchar_t* const keys[] = {L"HairAndFur", L"GeneralCurves", L"PhotometricLights", L"SkyLights", L"Bones",
                               L"TransformAnimations", L"CameraAnimations", L"Deformable", L"cameras", L"Layers"};

// Ten keys, then comment lines up to the size.
void writeProfile(const bench::fs::path& file, std::uintmax_t size) {
  std::ofstream out(file, std::ios::binary);
  std::string head = "[General]\r\n";
  for (const wchar_t* k : keys) head += bench::fs::path(k).string() + "=1\r\n";
  out << head;
  const std::string comment = "; " + std::string(76, '-') + "\r\n";
  for (std::uintmax_t written = head.size(); written + comment.size() <= size; written += comment.size()) out << comment;
}

double loadOptions(const std::wstring& file) {
  const auto start = bench::Clock::now();
  for (const wchar_t* k : keys) {
    wchar_t value[260];
    GetPrivateProfileStringW(L"General", k, L"0", value, 260, file.c_str());
  }
  return bench::seconds(start, bench::Clock::now());
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_profile SCRATCH_FOLDER\n");
    return 2;
  }
  const bench::fs::path dir = bench::fs::path(argv[1]) / "bench_profile";
  bench::fs::create_directories(dir);
  std::printf("%12s %14s %16s %14s\n", "file bytes", "first load ms", "later loads us", "peak RSS MiB");
  for (std::uintmax_t size : {std::uintmax_t{1} << 10, std::uintmax_t{1} << 20, (std::uintmax_t{4} << 20) - 4096,
                              std::uintmax_t{100} << 20}) {
    const bench::fs::path file = dir / ("options" + std::to_string(size) + ".ini");
    if (size > (std::uintmax_t{4} << 20)) {
      writeProfile(file, 4096);
      bench::fs::resize_file(file, size);  // over the bound: its content is never read
    } else {
      writeProfile(file, size);
    }
    // An old file: its time alone shows that it did not change.
    bench::fs::last_write_time(file, bench::fs::file_time_type::clock::now() - std::chrono::hours(1));
    const double first = loadOptions(file.wstring());
    std::vector<double> later;
    for (int i = 0; i < 50; ++i) later.push_back(loadOptions(file.wstring()));
    std::printf("%12ju %14.3f %16.1f %14.1f\n", static_cast<uintmax_t>(bench::fs::file_size(file)), first * 1e3,
                bench::median(later) * 1e6, static_cast<double>(peakKiB()) / 1024.0);
  }
  bench::fs::remove_all(dir);
  return 0;
}
