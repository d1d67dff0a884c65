// The output capture's text handling, the runtime output hook and the
// option list handed to the virtual machine.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

#include "capture_buffer.h"
#include "class_path.h"
#include "fake_platform.h"
#include "launcher_config.h"
#include "launcher_state.h"
#include "vm_hooks.h"
#include "vm_options.h"

namespace {

struct Capture {
  char buffer[kCaptureBufferSize];
  int held = 0;
  void fill(const std::string& text) {
    memcpy(buffer, text.data(), text.size());
    held = static_cast<int>(text.size());
    buffer[held] = '\0';
  }
};

TEST(CaptureBuffer, DropsTheOldestLinesWhenFull) {
  // 8150 characters whose first line feed at or after index 99 is at 120.
  std::string held = std::string(50, 'a') + "\n" + std::string(69, 'b') + "\n" + std::string(8029, 'c');
  ASSERT_EQ(held.size(), 8150u);
  ASSERT_EQ(held.find('\n', 99), 120u);
  Capture c;
  c.fill(held);
  std::string added(100, 'n');
  appendToCapture(c.buffer, &c.held, added.data(), 100);
  EXPECT_EQ(c.held, 8129);
  EXPECT_EQ(std::string(c.buffer), std::string(8029, 'c') + added);

  // No line feed at or after length - 1: everything held goes.
  c.fill(std::string(8150, 'x'));
  appendToCapture(c.buffer, &c.held, added.data(), 100);
  EXPECT_EQ(std::string(c.buffer), added);

  // What fits is simply appended.
  c.fill("one\n");
  appendToCapture(c.buffer, &c.held, "two\n", 4);
  EXPECT_EQ(std::string(c.buffer), "one\ntwo\n");
}

void collect(const char* text, int length, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text, static_cast<size_t>(length));
}

TEST(PipeLines, ForwardsWholeLinesAndLongOnesInPieces) {
  struct Row {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> forwarded;
    std::string left;
  } rows[] = {
      {"two lines in one read", {"first\nsecond\n"}, {"first\n", "second\n"}, ""},
      {"a line across reads", {"fir", "st\nsec"}, {"first\n"}, "sec"},
      {"the unterminated last line stays behind", {"a\nb\nc"}, {"a\n", "b\n"}, "c"},
      {"a line over 1024 bytes", {std::string(1024, 'x'), std::string(10, 'y') + "\n"},
       {std::string(1024, 'x'), std::string(10, 'y') + "\n"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char line[kPipeLineSize];
    int held = 0;
    std::vector<std::string> forwarded;
    for (const std::string& read : row.reads) {
      size_t at = 0;
      while (at < read.size()) {
        size_t n = std::min(read.size() - at, static_cast<size_t>(kPipeLineSize - held));
        memcpy(line + held, read.data() + at, n);
        held += static_cast<int>(n);
        at += n;
        forwardCapturedLines(line, &held, collect, &forwarded);
      }
    }
    EXPECT_EQ(forwarded, row.forwarded);
    EXPECT_EQ(std::string(line, static_cast<size_t>(held)), row.left);
  }
}

jint callOutputHook(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  jint result = vmOutputHook(stderr, format, arguments);
  va_end(arguments);
  return result;
}

TEST(OutputHook, TakesTheWholeTextAndEndsLinesWithCarriageReturns) {
  fake::reset();
  launcherState.isWin9x = false;
  std::string longText(5000, 'z');
  EXPECT_EQ(callOutputHook("%s", longText.c_str()), 5000);
  ASSERT_EQ(fake::platform().appended.size(), 1u);
  EXPECT_EQ(fake::platform().appended[0], longText) << "never cut to a buffer of its own";

  EXPECT_EQ(callOutputHook("%s\n%s\n", "one", "two"), 8);
  EXPECT_EQ(fake::platform().appended[1], "one\r\ntwo\r\n");
  callOutputHook("100%% %d%%s\n", 5);
  EXPECT_EQ(fake::platform().appended[2], "100% 5%s\r\n");

  // Whole at the sizes where the formatting buffer grows.
  for (size_t length : {1023u, 1024u, 1025u, 2047u, 2048u}) {
    std::string text(length, 'q');
    EXPECT_EQ(callOutputHook("%s", text.c_str()), static_cast<jint>(length));
    EXPECT_EQ(fake::platform().appended.back(), text) << length;
  }
}

std::vector<std::string> optionStrings(const char* text, std::vector<void*>* hooks = nullptr) {
  int count = 0;
  JavaVMOption* options = buildVmOptions(text, &count);
  std::vector<std::string> strings;
  for (int i = 0; i < count; ++i) {
    strings.push_back(options[i].optionString);
    if (hooks) hooks->push_back(options[i].extraInfo);
  }
  return strings;
}

TEST(VmOptions, HooksFirstThenOneOptionPerToken) {
  std::vector<void*> hooks;
  EXPECT_EQ(optionStrings("", &hooks), (std::vector<std::string>{"vfprintf", "abort", "exit"}));
  EXPECT_EQ(hooks[0], reinterpret_cast<void*>(&vmOutputHook));
  EXPECT_EQ(hooks[1], reinterpret_cast<void*>(&vmAbortHook));
  EXPECT_EQ(hooks[2], reinterpret_cast<void*>(&vmExitHook));
  EXPECT_EQ(optionStrings("   "), (std::vector<std::string>{"vfprintf", "abort", "exit", ""}));

  // -Xmx256m with the class path "." of a directory without archives.
  fake::reset();
  fake::platform().addDirectory(".");
  fake::platform().addFile("notes.txt");
  launcherConfig = LauncherConfig();
  launcherConfig.jvmOptions = strdup("-Xmx256m");
  launcherConfig.classPath = strdup(".");
  ASSERT_TRUE(buildClassPathOption());
  EXPECT_EQ(optionStrings(launcherConfig.jvmOptions),
            (std::vector<std::string>{"vfprintf", "abort", "exit", "-Xmx256m", "-Djava.class.path=."}));
}

}  // namespace
