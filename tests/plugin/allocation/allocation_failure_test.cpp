// Allocations that fail part-way: whatever was allocated before the failing one is
// freed again. The programme's operator new counts the bytes it hands out and can be
// told to fail the n-th allocation from now.
#include "Callback.h"
#include "MaxToVXP.h"
#include "VertexVariantTable.h"

#include "../../support/RecordedUi.h"
#include "../../support/TempFolder.h"

#include <filesystem>
#include <generators.h>
#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>

namespace {

std::atomic<long long> liveBytes{0};
// Allocations to let through before one fails; negative: none fails.
std::atomic<long> allocationsUntilFailure{-1};

// Each block carries its size in front, so that freeing can count it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  if (allocationsUntilFailure.load() >= 0 && allocationsUntilFailure.fetch_sub(1) == 0) throw std::bad_alloc();
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  liveBytes += static_cast<long long>(size);
  return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  liveBytes -= static_cast<long long>(size);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

struct Sweep {
  long failures = 0;  // runs that did not complete
  bool completed = false;
};

// Runs work once with the first allocation failing, then the second, and so on until
// it completes (returns true); after every run the bytes outstanding are those before it.
// A first run without failure lets what lives for the whole process be made.
Sweep sweepFailures(const std::function<bool()>& work, long limit = 100000) {
  Sweep sweep;
  EXPECT_TRUE(work());
  for (long n = 0; n < limit && !sweep.completed; ++n) {
    const long long before = liveBytes.load();
    allocationsUntilFailure = n;
    try {
      sweep.completed = work();
    } catch (const std::bad_alloc&) {
    }
    if (!sweep.completed) ++sweep.failures;
    allocationsUntilFailure = -1;
    EXPECT_EQ(liveBytes.load(), before) << "allocation " << n << " failed";
    if (liveBytes.load() != before) break;
  }
  return sweep;
}

TEST(AllocationFailure, VariantTableOfAMillionVerticesFreesWhatItMadeBefore) {
  const Sweep sweep = sweepFailures([] {
    VertexVariantTable table(1u << 20);
    return true;
  });
  EXPECT_TRUE(sweep.completed);
  // One allocation per array at the least.
  EXPECT_GE(sweep.failures, 4);
}

class AllocationFailureInExport : public ::testing::Test {
protected:
  AllocationFailureInExport() : use(scene) {
    Mesh mesh = standin::makeSphere(1.0f, 12, 6);
    for (int f = 0; f < mesh.getNumFaces(); ++f) mesh.getFace(f).setSmGroup(f % 5 == 0 ? 0u : 1u);
    node = scene.addMesh(L"Ball", mesh);
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    options->exportHairAndFur = false;
    // The host's window and its record of message boxes live as long as the host.
    MessageBoxW(GetCOREInterface()->GetMAXHWnd(), L"", L"", MB_OK);
    testsupport::ui::clearMessageBoxes();
  }

  standin::Scene scene;
  standin::CurrentScene use;
  INode* node = nullptr;
  std::shared_ptr<Orv::Options> options;
};

// Wherever it fails, a file export ends in its message box with the file and the
// cause, and leaves nothing allocated behind.
TEST_F(AllocationFailureInExport, FileExportTellsTheFileAndFreesWhatItMadeBefore) {
  testsupport::TempFolder dir;
  const std::string file = dir.file("scene.vxp");
  const std::wstring expected = L"could not write \"" + dir.wfile("scene.vxp") + L"\": out of memory";
  std::wstring unexpected;
  unexpected.reserve(4096);  // noting a wrong text allocates nothing
  bool escaped = false;
  const Sweep sweep = sweepFailures([&] {
    std::unique_ptr<MaxToVXP> run;
    std::string path;
    try {
      run = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::set<INode*>{});
      path = file;
    } catch (const std::bad_alloc&) {
      return false;  // before the export began: the caller's to report
    }
    bool whole = false;
    try {
      whole = run->exportScene(std::move(path), false, true, false);
    } catch (const std::bad_alloc&) {
      escaped = true;
    }
    run.reset();
    const auto boxes = testsupport::ui::messageBoxes();
    if (!whole && (boxes.size() != 1 || boxes[0].text != expected) && unexpected.empty())
      unexpected.assign(boxes.empty() ? std::wstring_view(L"no message box") : std::wstring_view(boxes[0].text).substr(0, 4000));
    testsupport::ui::clearMessageBoxes();
    return whole;
  });
  EXPECT_TRUE(sweep.completed);
  EXPECT_GT(sweep.failures, 100);
  EXPECT_FALSE(escaped);
  EXPECT_EQ(testsupport::ui::narrow(unexpected), "");
}

// Through the action the host calls: whatever allocation fails, nothing reaches the
// host, and a file that was chosen and not written is named with the cause.
TEST_F(AllocationFailureInExport, ExportActionNeverFailsIntoTheHost) {
  testsupport::TempFolder dir;
  const std::string file = dir.file("scene.vxp");
  const std::wstring named = L"could not write \"" + dir.wfile("scene.vxp") + L"\": out of memory";
  Callback callback(GetCOREInterface(), options);
  long failures = 0;
  for (long n = 0;; ++n) {
    std::filesystem::remove(file);
    standin::HostControl::get().clearSaveAsAnswers();
    standin::HostControl::get().queueSaveAsAnswer(dir.wfile("scene.vxp"));
    allocationsUntilFailure = n;
    bool escaped = false;
    try {
      callback.ExecuteAction(1038);
    } catch (...) {
      escaped = true;
    }
    allocationsUntilFailure = -1;
    ASSERT_FALSE(escaped) << "allocation " << n;
    const auto boxes = testsupport::ui::messageBoxes();
    testsupport::ui::clearMessageBoxes();
    if (std::filesystem::exists(file)) {
      EXPECT_TRUE(boxes.empty()) << "allocation " << n;
      break;
    }
    ++failures;
    ASSERT_EQ(boxes.size(), 1u) << "allocation " << n;
    // Before the dialog has answered there is no file to name.
    if (boxes[0].text != named) {
      EXPECT_EQ(testsupport::ui::narrow(boxes[0].text), "out of memory") << "allocation " << n;
    }
  }
  EXPECT_GT(failures, 100);
}

}  // namespace
