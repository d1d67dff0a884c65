// The page the no-runtime report offers: Yes opens it with the shell, No
// opens nothing, the console launcher writes it after the message. Wine's
// shell hands an https address to winebrowser, which starts the programs
// HKCU\Software\Wine\WineBrowser "Browsers" names: here a script that
// records what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

const char kNoRuntime[] = "Unable to locate suitable Java Runtime Environment on this machine.";
const char kPage[] = "https://example.com/get-java?v=17&os=windows";

class DownloadPageWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-download-page");
    std::string script = dir + "/browser.sh";
    test::writeTextFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + dir + "/opened.txt'\n");
    chmod(script.c_str(), 0755);
    test::ProcessResult set = test::wine(
        {"reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/t", "REG_SZ", "/d", script, "/f"}, 60);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  }
  void TearDown() override {
    if (!dir.empty()) test::wine({"reg", "delete", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/f"}, 60);
  }
  // An executable whose runtime is missing, with the download page set.
  std::string build(const std::string& templateName = "corvane.exe") {
    return test::configureExecutable(arch(), dir, "NoJava",
                                     std::string("[settings]\nmainClass = com.example.NoJava\njreSearchOrder = 0\n"
                                                 "jvmPath = missing\\jvm.dll\ndownloadUrl = ") +
                                         kPage + "\n",
                                     templateName);
  }
  std::string opened() { return test::readTextFile(dir + "/opened.txt"); }
  std::string dir;
};

TEST_P(DownloadPageWine, YesOpensThePageNoOpensNothing) {
  std::string exe = build();
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    std::vector<std::string> environment = {"CORVANE_TRACE=" + test::windowsPath(dir + "/trace-" + answer + ".txt")};
    test::RunningExe launcher(arch(), exe, "", 120, environment);
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, answer);
    EXPECT_TRUE(box.found) << box.output;
    EXPECT_EQ(box.boxText(), std::string(kNoRuntime) + "\\n\\nOpen " + kPage + "?") << box.output;
    EXPECT_TRUE(box.hasControlText("Yes") && box.hasControlText("No")) << box.output;
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, -1);
    std::string trace = test::readTextFile(dir + "/trace-" + answer + ".txt");
    if (std::string(answer) == "no") {
      EXPECT_NE(trace.find("download page: not opened (No)\n"), std::string::npos) << trace;
      // The launcher has ended: a page it had opened would be on its way.
      EXPECT_EQ(opened(), "");
    } else {
      EXPECT_NE(trace.find(std::string("download page: opened ") + kPage + "\n"), std::string::npos) << trace;
      EXPECT_TRUE(test::waitFor([&] { return !opened().empty(); }, 60)) << "the browser was started";
      EXPECT_EQ(opened(), std::string(kPage) + "\n");
    }
  }
}

TEST_P(DownloadPageWine, TheConsoleLauncherWritesThePageAfterTheMessage) {
  std::string exe = build("corvane-console.exe");
  test::ConsoleRun run = test::runConsole(arch(), exe, "", 60);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.err, std::string("NoJava: ") + kNoRuntime + "\r\nNoJava: " + kPage + "\r\n");
  EXPECT_EQ(opened(), "");
}

CORVANE_FOR_BOTH_WIDTHS(DownloadPageWine);

}  // namespace
}  // namespace corvane
