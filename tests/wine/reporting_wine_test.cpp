// The launcher's real reporting code under Wine (through the reportdemo
// fixture): boxes, the error dialog and event-log entries.
#include <gtest/gtest.h>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

class Reporting : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
  }
  std::string demo() { return test::testTool(arch(), "reportdemo"); }
};

TEST_P(Reporting, MessageBoxesCarryCaptionTextAndIcon) {
  struct Row {
    std::vector<std::string> args;
    const char* caption;
    const char* text;
  } rows[] = {
      {{"info", "Service installed: %s", "Billing"}, "Information", "Service installed: Billing"},
      {{"error", "Error accessing file/directory: %s", "C:\\100%\\x"}, "Error", "Error accessing file/directory: C:\\100%\\x"},
      {{"error", "50%d done %s"}, "Error", "50%d done "},
      {{"reason", "2", "Internal error RC000001"}, "Error", "Internal error RC000001\n\nReason: File not found."},
      {{"lasterror", "5"}, "Error", "Access denied."},
  };
  // The probe looks for each box by a piece of its text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<std::string> args = {"wine", demo()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    test::BackgroundProcess reporter(args, 60);
    test::ProbedWindow box = test::probeWindow(arch(), {"--title", row.caption, "--text", std::string(row.text).substr(0, 6)}, "ok");
    EXPECT_TRUE(box.found) << box.output;
    EXPECT_EQ(box.caption, row.caption);
    EXPECT_TRUE(box.foreground) << "MB_SETFOREGROUND";
    // Wine shows the static's line ends as \r\n in the probe's escape.
    std::string expected = row.text;
    std::string shown = box.boxText();
    std::string unescaped;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == '\\' && i + 1 < shown.size() && (shown[i + 1] == 'n' || shown[i + 1] == 'r')) {
        unescaped.push_back(shown[i + 1] == 'n' ? '\n' : '\r');
        ++i;
      } else {
        unescaped.push_back(shown[i]);
      }
    }
    unescaped.erase(std::remove(unescaped.begin(), unescaped.end(), '\r'), unescaped.end());
    while (!unescaped.empty() && unescaped.back() == '\n') unescaped.pop_back();
    EXPECT_EQ(unescaped, expected) << box.output;
    EXPECT_TRUE(box.hasControlText("OK"));
    test::ProcessResult done = reporter.wait();
    EXPECT_EQ(done.exitCode, 0);
  }
}

TEST_P(Reporting, ErrorDialogShowsMessageAndDetailsAndEndsEveryWay) {
  for (const char* way : {"ok", "enter", "esc", "close", "altf4"}) {
    SCOPED_TRACE(way);
    test::BackgroundProcess reporter(
        {"wine", demo(), "details", "first line\\r\\nsecond line 100%", "Unable to create JVM instance using %s",
         "C:\\100%\\bin\\client\\jvm.dll"},
        60);
    test::ProbedWindow dialog = test::probeWindow(arch(), {"--title", "Error", "--text", "Details:"}, way);
    ASSERT_TRUE(dialog.found) << dialog.output;
    EXPECT_TRUE(dialog.hasControlText("1001 Static Unable to create JVM instance using C:\\100%\\bin\\client\\jvm.dll"))
        << dialog.output;
    EXPECT_TRUE(dialog.hasControlText("1002 Edit first line\\r\\nsecond line 100%")) << dialog.output;
    // Centred on the 1280 x 1024 screen of the suite.
    EXPECT_EQ(dialog.left, (1280 - dialog.width) / 2) << dialog.output;
    EXPECT_EQ(dialog.top, (1024 - dialog.height) / 2) << dialog.output;
    EXPECT_TRUE(dialog.foreground);
    EXPECT_TRUE(dialog.dismissed) << dialog.output;
    test::ProcessResult done = reporter.wait();
    EXPECT_NE(done.out.find("errorDialogWindow: null"), std::string::npos) << done.out;
  }
}

TEST_P(Reporting, AsAServiceMessagesBecomeEvents) {
  struct Row {
    std::vector<std::string> args;
    const char* type;        // as Wine's ReportEventA stub prints it
    const char* identifier;
    const char* text;        // as the eventlog channel prints it
  } rows[] = {
      {{"info", "The %s service has started.", "Billing"}, "0x0004", "0x40000001", "trace:eventlog:ReportEventW L\"The Billing service has started.\""},
      {{"error", "Bad %s", "C:\\50%\\x"}, "0x0001", "0xc0000002", "err:eventlog:ReportEventW L\"Bad C:\\\\50%\\\\x\""},
      {{"details", "line one\\r\\nline two", "Error locating class: %s", "a/B"}, "0x0001", "0xc0000002",
       "err:eventlog:ReportEventW L\"Error locating class: a/B\\n\\nDetails:\\nline one\\r\\nline two\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<std::string> args = {"env", "WINEDEBUG=err+eventlog,trace+eventlog,fixme+advapi", "wine", demo(),
                                     "--service", "CorvaneReportTest"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    test::ProcessResult result = test::runProcess(args, 60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(std::string("ReportEventA (") ), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::string(",") + row.type + ",0x0000," + row.identifier + ","), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(row.text), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("errorDialogWindow: null"), std::string::npos) << "no dialog in service mode";
  }
}

TEST_P(Reporting, MessageTableGivesTheWholeReportForBothEvents) {
  test::ProcessResult result = test::wine({test::testTool(arch(), "loadstrings"), "--message",
                                           test::windowsPath(test::windowsArtefact(arch(), "corvane.exe")),
                                           "0x40000001", "0xC0000002"},
                                          60);
  EXPECT_NE(result.out.find("0x40000001 4 25310d0a"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("0xc0000002 4 25310d0a"), std::string::npos) << result.out;
}

CORVANE_FOR_BOTH_WIDTHS(Reporting);

}  // namespace
}  // namespace corvane
