// GoogleTest's main for tests that make widgets: one offscreen QApplication for the run, with
// the settings in a folder of the run's own, emptied before every test.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class FreshSettings final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    QSettings(QStringLiteral("Veskor"), QStringLiteral("veskor")).clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString config = QDir::tempPath() + QStringLiteral("/veskor-test-config-%1").arg(::getpid());
  qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  QDir(config).removeRecursively();
  return result;
}
