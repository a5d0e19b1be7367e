// GoogleTest's main for tests that make windows, on any backend: the toolkit is up for the whole
// run (drawing nowhere unless the environment asks for a display), and the program's settings
// are emptied before every test.
#include <gtest/gtest.h>

#include "platform/ui/seam/application.h"
#include "platform/ui/seam/settings_store.h"

namespace {

class FreshSettings final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { veskor::ui::SettingsStore("Veskor", "veskor").Clear(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
  veskor::ui::ApplicationInfo info;
  info.name = "Veskor";
  info.desktopName = "veskor";
  info.testRun = true;
  return veskor::ui::RunApplication(argc, argv, info, [](const std::vector<std::string>&) { return RUN_ALL_TESTS(); });
}
