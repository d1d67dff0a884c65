// Authenticode: a configured executable signed with osslsigncode (with a
// certificate made for the test) verifies, and still starts.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class SigningWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-signing");
  }
  std::string dir;
};

TEST_P(SigningWine, ASignedExecutableVerifiesAndStarts) {
  test::ProcessResult made = test::runProcess(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem",
       "-subj", "/CN=Corvane test signer", "-days", "2"},
      120);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  test::writeTextFile(dir + "/scenario.txt", "main-class Main\nmain out signed and running\n");
  for (const char* templateName : {"corvane.exe", "corvane-unstripped.exe"}) {
    SCOPED_TRACE(templateName);
    std::string name = std::string(templateName) == "corvane.exe" ? "App" : "Unstripped";
    std::string exe = test::configureExecutable(
        arch(), dir, name,
        "[settings]\nmainClass = Main\njreSearchOrder = 0\njvmPath = " + test::windowsPath(test::testRuntime(arch())) +
            "\n[version]\nFileVersion = 1.0\nProductName = Signed\n",
        templateName);
    ASSERT_FALSE(exe.empty());
    std::string signedExe = dir + "/" + name + "-signed.exe";
    test::ProcessResult signedRun = test::runProcess({"osslsigncode", "sign", "-certs", dir + "/cert.pem", "-key",
                                                      dir + "/key.pem", "-n", "Corvane test", "-h", "sha256", "-in", exe,
                                                      "-out", signedExe},
                                                     120);
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.out << signedRun.err;
    test::ProcessResult verified =
        test::runProcess({"osslsigncode", "verify", "-CAfile", dir + "/cert.pem", "-in", signedExe}, 120);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Signature verification: ok"), std::string::npos) << verified.out;
    test::RunningExe launcher(arch(), signedExe, "", 180, test::testRuntimeEnvironment(dir));
    int code = 12345;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, 0);
  }
  EXPECT_NE(test::readTextFile(dir + "/trace.txt").find("main return"), std::string::npos);
}

CORVANE_FOR_BOTH_WIDTHS(SigningWine);

}  // namespace
}  // namespace corvane
