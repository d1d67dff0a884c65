// Two service paths with no test before: a stop without stop arguments,
// which calls main again with the application's arguments, and a runtime
// that refuses to attach the stopper thread.
#include <gtest/gtest.h>

#include "paths.h"
#include "service_support.h"

namespace corvane {
namespace {

class ServiceEdgesWine : public test::ServiceTest {
 protected:
  void installAndStart(const std::string& exe) {
    EXPECT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
    test::wine({"net", "start", service}, 90);
    ASSERT_TRUE(test::waitFor([&] { return serviceTrace().find("arg 0: start-arg") != std::string::npos; }, 30))
        << serviceTrace();
  }
};

TEST_P(ServiceEdgesWine, AStopWithoutStopArgumentsPassesTheApplicationArguments) {
  std::string exe = configure("serviceManualStart = 1\nserviceStartArguments = start-arg\nappArguments = app-one app-two\n",
                              "main if-arg0 start-arg block\nmain if-arg0 app-one exit 0\n");
  installAndStart(exe);
  test::wine({"net", "stop", service}, 90);
  ASSERT_TRUE(test::waitFor([&] { return test::scField(query(), "STATE") == 1; }, 40)) << query();
  std::string t = serviceTrace();
  size_t stopper = t.find("main thread=Corvane stopper thread");
  ASSERT_NE(stopper, std::string::npos) << t;
  size_t call = t.rfind("main args=", stopper);
  ASSERT_NE(call, std::string::npos) << t;
  std::string stopCall = t.substr(call, stopper - call);
  EXPECT_NE(stopCall.find("main args=2\n"), std::string::npos) << stopCall;
  EXPECT_NE(stopCall.find("arg 0: app-one "), std::string::npos) << stopCall;
  EXPECT_NE(stopCall.find("arg 1: app-two "), std::string::npos) << stopCall;
  EXPECT_EQ(test::scField(query(), "WIN32_EXIT_CODE"), 0) << query();
}

TEST_P(ServiceEdgesWine, AThreadTheRuntimeRefusesToAttachIsReportedAndTheStopTimesOut) {
  std::string exe = configure("serviceManualStart = 1\nserviceStartArguments = start-arg\nserviceStopArguments = stop-now\n",
                              "attach refuse\nmain if-arg0 start-arg block\nmain if-arg0 stop-now exit 0\n");
  installAndStart(exe);
  test::wine({"net", "stop", service}, 90);
  // The stop call cannot run: the time-out ends the service.
  ASSERT_TRUE(test::waitFor([&] { return test::scField(query(), "STATE") == 1; }, 90)) << query();
  std::string e = events();
  size_t refused = e.find("Unable to attach thread to the JVM.");
  ASSERT_NE(refused, std::string::npos) << "msgAttachThreadFailed in the event log: " << e;
  EXPECT_NE(e.find("The " + service + " service has timed out during a stop request"), std::string::npos) << e;
  std::string t = serviceTrace();
  EXPECT_NE(t.find("attach refused"), std::string::npos) << t;
  EXPECT_EQ(t.find("arg 0: stop-now"), std::string::npos) << "main is not called again: " << t;
}

CORVANE_FOR_BOTH_WIDTHS(ServiceEdgesWine);

}  // namespace
}  // namespace corvane
