// The class-data archive's figures: the second start of an application
// (its archive mapped) against the same start without the archive, the
// two alternating. The application is the JDK's own compiler compiling a
// small file, a few thousand classes; each start is a child process that
// runs the launcher's own createJavaVirtualMachine, runMainClass and
// releaseJavaVirtualMachine. The parent alone measures both ends.
//
// Built against OpenJDK 25 (CORVANE_BENCH_AOT_CACHE), the same for the
// ahead-of-time cache: its second start against none and against a
// dynamic archive on the same runtime, and the first start, which records,
// against the same start without a cache. The cache is made after each
// recording by the launcher's creation copy (this program again), which is
// awaited outside the measured time. For reference, in the same rounds, the
// same pair of starts through the JDK's own java, its cache made by its own
// two steps.
//
//   class_data_archive_bench WORKDIR [ROUNDS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "jvm/class_data_archive.h"
#include "jvm/jvm_host.h"
#include "native_platform.h"

namespace {

// One start in this process; javac ends it through System.exit.
int oneStart(const std::string& work, bool archive, const std::string& options) {
  if (chdir(work.c_str()) != 0) return 90;
  std::string classPath = work + "/none.jar";  // no folder of classes: the runtime archives with that
  native::configureLauncher("com/sun/tools/javac/Main", options, classPath);
  launcherConfig.classDataArchive = archive;
  native::setSpecialFolder(work + "/local");
  if (!createJavaVirtualMachine()) return 10;
  char* arguments[] = {strdup("-d"), strdup("out"), strdup("Hello.java")};
  bool ran = runMainClass(3, arguments, false);
  releaseJavaVirtualMachine();
  return ran ? 0 : 11;
}

// Seconds |body| took in a child process, as this process saw it; negative
// when it failed. |body| returns the child's exit code.
template <typename Body>
double timedChild(Body body) {
  auto begin = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The compiler's own output stays out of the figures' lines.
    freopen("/dev/null", "w", stdout);
    _exit(body());
  }
  int status = 0;
  // A start that hangs is ended: no wait here is unbounded.
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited > 120000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(1000);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Seconds one start took; negative when it failed.
double timedStart(const std::string& work, bool archive, const std::string& options = "") {
  return timedChild([&] { return oneStart(work, archive, options); });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printRow(const char* name, const std::vector<double>& values) {
  printf("%-42s median %.3f s  min %.3f s  max %.3f s  (%zu runs)\n", name, median(values),
         *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()), values.size());
}

void printRatio(const char* name, double ratio, double goal) {
  if (goal > 0)
    printf("%s %.2f x (goal at most %.2f x): %s\n", name, ratio, goal, ratio <= goal ? "met" : "missed");
  else
    printf("%s %.2f x\n", name, ratio);
}

// The pairs of |first| and |second| starts, alternating; false when one failed.
template <typename First, typename Second>
bool alternate(int rounds, std::vector<double>* a, std::vector<double>* b, First first, Second second) {
  for (int i = 0; i < rounds; ++i) {
    double x = first(), y = second();
    if (x < 0 || y < 0) {
      fprintf(stderr, "a start failed in round %d\n", i + 1);
      return false;
    }
    a->push_back(x);
    b->push_back(y);
  }
  return true;
}

#ifdef CORVANE_BENCH_AOT_CACHE
namespace fs = std::filesystem;

// Until the creation copy has published the cache and left nothing else:
// outside every measured time.
bool awaitCache(const std::string& work) {
  for (int waited = 0; waited < 12000; ++waited) {
    bool cache = false, pending = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(work + "/local/Corvane/ClassData", error)) {
      std::string name = entry.path().filename();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".aot") == 0) cache = true;
      else pending = true;
    }
    if (cache && !pending) return true;
    usleep(10000);
  }
  return false;
}

// The JDK's own java compiling the same file with |options|, through the
// runtime tree's loader (its run script); in the child, so it never returns
// unless the program could not be started.
int javaStart(const std::string& work, const std::vector<std::string>& options) {
  if (chdir(work.c_str()) != 0) return 90;
  std::vector<std::string> words = {CORVANE_JDK25_RUN, CORVANE_JAVA25};
  words.insert(words.end(), options.begin(), options.end());
  for (const char* word : {"-cp", "none.jar", "com.sun.tools.javac.Main", "-d", "out", "Hello.java"}) words.push_back(word);
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(&word[0]);
  arguments.push_back(nullptr);
  execv(arguments[0], arguments.data());
  return 91;
}

int measureCache(const std::string& work, int rounds) {
  // A dynamic archive of the same start on the same runtime, the user's
  // own to the launcher (which then adds nothing).
  std::string dynamic = work + "/dynamic.jsa";
  if (timedStart(work, false, "-XX:ArchiveClassesAtExit=" + dynamic + " -Xlog:cds*=off") < 0 ||
      timedStart(work, true) < 0 || !awaitCache(work) || timedStart(work, false) < 0) {
    fprintf(stderr, "a start failed, or no cache was made\n");
    return 1;
  }
  // The JDK's own java on the same runtime, its cache made by its own two
  // steps from the same start: what the runtime itself gives on this
  // machine, the reference for the launcher's rows, in the same rounds.
  std::string javaConfiguration = "-XX:AOTConfiguration=" + work + "/java.aotconf";
  std::string javaCache = "-XX:AOTCache=" + work + "/java.aot";
  if (timedChild([&] { return javaStart(work, {"-XX:AOTMode=record", javaConfiguration}); }) < 0 ||
      timedChild([&] { return javaStart(work, {"-XX:AOTMode=create", javaConfiguration, javaCache}); }) < 0) {
    fprintf(stderr, "the JDK's java could not make its cache\n");
    return 1;
  }
  std::string mapDynamic = "-XX:SharedArchiveFile=" + dynamic + " -Xlog:cds*=off";
  std::vector<double> cached, without, dynamicMapped, javaCached, javaWithout;
  for (int i = 0; i < rounds; ++i) {
    double a = timedStart(work, true), b = timedStart(work, false), c = timedStart(work, false, mapDynamic);
    double d = timedChild([&] { return javaStart(work, {javaCache}); });
    double e = timedChild([&] { return javaStart(work, {}); });
    if (a < 0 || b < 0 || c < 0 || d < 0 || e < 0) {
      fprintf(stderr, "a start failed in round %d\n", i + 1);
      return 1;
    }
    cached.push_back(a);
    without.push_back(b);
    dynamicMapped.push_back(c);
    javaCached.push_back(d);
    javaWithout.push_back(e);
  }
  // The first start of a new key records; its cache is made afterwards.
  std::vector<double> recording, plain;
  bool ok = alternate(
      rounds, &recording, &plain,
      [&] {
        fs::remove_all(work + "/local/Corvane");
        double seconds = timedStart(work, true);
        return awaitCache(work) ? seconds : -1;
      },
      [&] { return timedStart(work, false); });
  if (!ok) return 1;
  printRow("25: second start, cache mapped", cached);
  printRow("25: the same start without a cache", without);
  printRow("25: the same start, dynamic archive mapped", dynamicMapped);
  printRow("25: first start, recording", recording);
  printRow("25: the same first start without a cache", plain);
  printRatio("25: cache / none", median(cached) / median(without), 0.45);
  printRatio("25: cache / dynamic archive", median(cached) / median(dynamicMapped), 0.85);
  printRatio("25: recording / none", median(recording) / median(plain), 0);
  printRow("25: the JDK's java, cache mapped", javaCached);
  printRow("25: the JDK's java, without a cache", javaWithout);
  printRatio("25: the JDK's java, cache / none", median(javaCached) / median(javaWithout), 0);
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  native::rememberInvocation(argc);
  // The launcher's creation copy and run, which the cache's first start
  // starts as this program again.
  if (argc >= 2 && strcmp(argv[1], "--launcher-copy") == 0)
    return isClassDataArchiveCopy(argc - 1, argv + 1) ? runClassDataArchiveCopy(argc - 1, argv + 1) : 64;
  if (argc < 2) {
    fprintf(stderr, "usage: %s WORKDIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::string work = argv[1];
  int rounds = argc > 2 ? atoi(argv[2]) : 10;
  if (rounds < 1) rounds = 1;
  std::ofstream(work + "/Hello.java") << "class Hello { public static void main(String[] args) { System.out.println(\"hi\"); } }\n";
  if (system(("mkdir -p '" + work + "/local' '" + work + "/out'").c_str()) != 0) return 3;
#ifdef CORVANE_BENCH_AOT_CACHE
  return measureCache(work, rounds);
#else
  // The first start writes the archive; one start without it warms the disk cache.
  if (timedStart(work, true) < 0 || timedStart(work, false) < 0) {
    fprintf(stderr, "a start failed\n");
    return 1;
  }
  std::vector<double> withArchive, without;
  if (!alternate(rounds, &withArchive, &without, [&] { return timedStart(work, true); },
                 [&] { return timedStart(work, false); }))
    return 1;
  printRow("second start, archive mapped", withArchive);
  printRow("the same start without the archive", without);
  double ratio = median(withArchive) / median(without);
  printf("ratio %.2f x (goal at most 0.70 x): %s\n", ratio, ratio <= 0.7 ? "met" : "missed");
  return 0;
#endif
}
