// The splash screen under Wine and Xvfb, with the test runtime opening a
// window when its scenario says so; and the bitmap and icon the generator
// wrote, read back through Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bytes.h"
#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A 24-bit BMP of |width| x |height| in one colour.
void writeBmp(const std::string& path, int width, int height) {
  uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  Bytes file;
  file.push_back('B');
  file.push_back('M');
  appendU32(file, 54 + row * height);
  appendU32(file, 0);
  appendU32(file, 54);
  appendU32(file, 40);
  appendU32(file, static_cast<uint32_t>(width));
  appendU32(file, static_cast<uint32_t>(height));
  appendU16(file, 1);
  appendU16(file, 24);
  appendU32(file, 0);
  appendU32(file, row * height);
  for (int i = 0; i < 4; ++i) appendU32(file, 0);
  for (int y = 0; y < height; ++y)
    for (uint32_t x = 0; x < row; ++x) file.push_back(static_cast<uint8_t>(x % 3 == 0 ? 0xC0 : 0x40));
  test::writeTextFile(path, std::string(file.begin(), file.end()));
}

// An ICO with one 32 x 32, 32-bit image.
void writeIco(const std::string& path) {
  const uint32_t size = 32, pixels = size * size * 4, mask = size * 4;
  Bytes image;
  appendU32(image, 40);
  appendU32(image, size);
  appendU32(image, size * 2);  // colour and mask
  appendU16(image, 1);
  appendU16(image, 32);
  for (int i = 0; i < 6; ++i) appendU32(image, 0);
  for (uint32_t i = 0; i < pixels; ++i) image.push_back(i % 4 == 3 ? 0xFF : 0x80);
  image.resize(image.size() + mask, 0);
  Bytes file;
  appendU16(file, 0);
  appendU16(file, 1);
  appendU16(file, 1);
  file.push_back(32);
  file.push_back(32);
  file.push_back(0);
  file.push_back(0);
  appendU16(file, 1);
  appendU16(file, 32);
  appendU32(file, static_cast<uint32_t>(image.size()));
  appendU32(file, 22);
  file.insert(file.end(), image.begin(), image.end());
  test::writeTextFile(path, std::string(file.begin(), file.end()));
}

class SplashWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-splash");
    writeBmp(dir + "/splash.bmp", 240, 120);
    writeIco(dir + "/app.ico");
  }
  std::string configure(const std::string& settings, const std::string& scenario, bool withBitmap = true,
                        const std::string& bitmap = "splash.bmp") {
    test::writeTextFile(dir + "/scenario.txt", "main-class com/example/Splash\n" + scenario);
    std::string config = "[settings]\nmainClass = com.example.Splash\njreSearchOrder = 0\nsplashTitle = Splash Test\n";
    if (settings.find("jvmPath") == std::string::npos)
      config += "jvmPath = " + test::windowsPath(test::testRuntime(arch())) + "\n";
    config += settings;
    if (withBitmap) config += "[resources]\nsplashBitmap = " + dir + "/" + bitmap + "\nicon = " + dir + "/app.ico\n";
    return test::configureExecutable(arch(), dir, "Splash", config);
  }
  std::vector<std::string> environment() { return test::testRuntimeEnvironment(dir); }
  test::ProbedWindow splash(const test::RunningExe& launcher, double seconds = 15) {
    return test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Splash Test"}, "", seconds);
  }
  bool splashGone(const test::RunningExe& launcher, double seconds) {
    test::ProcessResult gone = test::wine({test::testTool(arch(), "probe"), "--pid", launcher.pid(), "--title", "Splash Test",
                                           "--gone", "--timeout", std::to_string(static_cast<int>(seconds * 1000))},
                                          seconds + 30);
    return gone.exitCode == 0;
  }
  std::string dir;
};

TEST_P(SplashWine, StaysUntilTheApplicationShowsAWindowWhichThenIsInFront) {
  // The application opens its window when the test says so, however slowly
  // the probes start on a loaded machine. The file is named relative to the
  // executable's folder, the application's working directory.
  const std::string goAhead = dir + "/window-go";
  std::string exe = configure("splashUntilWindow = 1\n", "main wait-file window-go\nmain window Application Window\n");
  test::RunningExe launcher(arch(), exe, "", 90, environment());
  test::ProbedWindow shown = splash(launcher);
  ASSERT_TRUE(shown.found) << shown.output;
  EXPECT_EQ(shown.width, 240);
  EXPECT_EQ(shown.height, 120);
  EXPECT_EQ(shown.left, (1280 - 240) / 2);
  EXPECT_EQ(shown.top, (1024 - 120) / 2);
  EXPECT_FALSE(splashGone(launcher, 1)) << "still there while the application has no window";
  test::writeTextFile(goAhead, "");

  test::ProbedWindow application =
      test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Application Window"}, "", 20);
  ASSERT_TRUE(application.found) << application.output;
  EXPECT_TRUE(splashGone(launcher, 5));
  test::ProbedWindow front = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Application Window"}, "close");
  EXPECT_TRUE(front.foreground) << front.output;
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 0);
}

TEST_P(SplashWine, ForAFixedTimeWithoutAWindow) {
  // One observer for both ends: the probe, started before the splash
  // appears, measures from its first sighting to its disappearance. The
  // application outlives any late dismissal, so "never dismissed" shows.
  std::string exe = configure("splashUntilWindow = 0\nsplashSeconds = 3\n", "main sleep 20000\n");
  test::RunningExe launcher(arch(), exe, "", 90, environment());
  test::ProcessResult seen =
      test::wine({test::testTool(arch(), "probe"), "--pid", launcher.pid(), "--title", "Splash Test", "--timeout", "15000",
                  "--lifetime", "15000"},
                 60);
  size_t at = seen.out.find("seen: ");
  ASSERT_NE(at, std::string::npos) << "the splash was never seen: " << seen.out << seen.err;
  std::string value = seen.out.substr(at + 6, seen.out.find('\n', at) - at - 6);
  ASSERT_EQ(value.find("more than"), std::string::npos) << "the splash was still there after 15 s: not dismissed";
  long shown = std::stol(value);
  // Three seconds from its start; a loaded machine may see it late or take
  // it down late, by far less than the bounds allow.
  EXPECT_GE(shown, 1500) << "the splash was seen for " << shown << " ms only: dismissed before its three seconds";
  EXPECT_LE(shown, 8000) << "the splash was seen for " << shown << " ms: not dismissed on time";
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 0);
}

TEST_P(SplashWine, AFailureReportGoesInFrontOfTheSplash) {
  struct Row {
    const char* name;
    std::string settings;
    std::string scenario;
    std::vector<std::string> filter;
  } rows[] = {
      {"message box", "splashUntilWindow = 1\njvmPath = missing.dll\n", "", {"--title", "Error"}},
      {"error dialog", "splashUntilWindow = 1\n", "create print it failed\\n\ncreate fail -1\n", {"--text", "Details:"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string exe = configure(row.settings, row.scenario);
    test::RunningExe launcher(arch(), exe, "", 90, environment());
    std::vector<std::string> filter = {"--pid", launcher.pid()};
    filter.insert(filter.end(), row.filter.begin(), row.filter.end());
    const test::ProbedWindow seen = test::probeWindow(arch(), filter, "");
    ASSERT_TRUE(seen.found) << seen.output;
    EXPECT_TRUE(splashGone(launcher, 5));
    test::ProbedWindow report = test::probeWindow(arch(), filter, "ok");
    // What the first probe saw, for a report that went before it was dismissed.
    EXPECT_TRUE(report.foreground) << report.output << "--- first seen as:\n" << seen.output;
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, -1);
  }
}

TEST_P(SplashWine, ABitmapLargerThanTheScreenAndNoBitmapAtAll) {
  writeBmp(dir + "/huge.bmp", 1400, 1100);
  std::string exe = configure("splashUntilWindow = 0\nsplashSeconds = 2\n", "main sleep 4000\n", true, "huge.bmp");
  test::RunningExe large(arch(), exe, "", 90, environment());
  test::ProbedWindow shown = splash(large);
  ASSERT_TRUE(shown.found) << shown.output;
  EXPECT_EQ(shown.left, (1280 - 1400) / 2);
  EXPECT_EQ(shown.top, (1024 - 1100) / 2);
  int code = 0;
  ASSERT_TRUE(large.finish(code));
  EXPECT_EQ(code, 0);

  // Without bitmap 8000 the window stays hidden and the launch goes on.
  std::string plain = configure("splashUntilWindow = 1\n", "", false);
  test::RunningExe hidden(arch(), plain, "", 180, environment());
  ASSERT_TRUE(hidden.finish(code));
  EXPECT_EQ(code, 0);
  EXPECT_NE(test::readTextFile(dir + "/trace.txt").find("main return"), std::string::npos);
}

TEST_P(SplashWine, WindowsReadsBackTheBitmapAndTheIcon) {
  std::string exe = configure("", "");
  test::ProcessResult images = test::wine({test::testTool(arch(), "imagecheck"), test::windowsPath(exe)}, 60);
  EXPECT_NE(images.out.find("bitmap: 240 120"), std::string::npos) << images.out << images.err;
  EXPECT_NE(images.out.find("icons: 1"), std::string::npos) << images.out;
  EXPECT_NE(images.out.find("icon: 32 32"), std::string::npos) << images.out;
  test::ProcessResult none = test::wine({test::testTool(arch(), "imagecheck"),
                                         test::windowsPath(test::windowsArtefact(arch(), "corvane.exe"))},
                                        60);
  EXPECT_NE(none.out.find("bitmap: none"), std::string::npos) << none.out;
}

CORVANE_FOR_BOTH_WIDTHS(SplashWine);

}  // namespace
}  // namespace corvane
