// The class-data archive's figure: the second start of an application
// (its archive mapped) against the same start without the archive, the
// two alternating. The application is the JDK's own compiler compiling a
// small file, a few thousand classes; each start is a child process that
// runs the launcher's own createJavaVirtualMachine, runMainClass and
// releaseJavaVirtualMachine. The parent alone measures both ends.
//
//   class_data_archive_bench WORKDIR [ROUNDS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "jvm/jvm_host.h"
#include "native_platform.h"

namespace {

// One start in this process; javac ends it through System.exit.
int oneStart(const std::string& work, bool archive) {
  if (chdir(work.c_str()) != 0) return 90;
  std::string classPath = work + "/none.jar";  // no folder of classes: the runtime archives with that
  native::configureLauncher("com/sun/tools/javac/Main", "", classPath);
  launcherConfig.classDataArchive = archive;
  native::setSpecialFolder(work + "/local");
  if (!createJavaVirtualMachine()) return 10;
  char* arguments[] = {strdup("-d"), strdup("out"), strdup("Hello.java")};
  bool ran = runMainClass(3, arguments, false);
  releaseJavaVirtualMachine();
  return ran ? 0 : 11;
}

// Seconds one start took, as this process saw it; negative when it failed.
double timedStart(const std::string& work, bool archive) {
  auto begin = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The compiler's own output stays out of the figures' lines.
    freopen("/dev/null", "w", stdout);
    _exit(oneStart(work, archive));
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printRow(const char* name, const std::vector<double>& values) {
  printf("%-34s median %.3f s  min %.3f s  max %.3f s  (%zu runs)\n", name, median(values),
         *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s WORKDIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::string work = argv[1];
  int rounds = argc > 2 ? atoi(argv[2]) : 10;
  if (rounds < 1) rounds = 1;
  std::ofstream(work + "/Hello.java") << "class Hello { public static void main(String[] args) { System.out.println(\"hi\"); } }\n";
  if (system(("mkdir -p '" + work + "/local' '" + work + "/out'").c_str()) != 0) return 3;
  // The first start writes the archive; one start without it warms the disk cache.
  if (timedStart(work, true) < 0 || timedStart(work, false) < 0) {
    fprintf(stderr, "a start failed\n");
    return 1;
  }
  std::vector<double> withArchive, without;
  for (int i = 0; i < rounds; ++i) {
    double a = timedStart(work, true), b = timedStart(work, false);
    if (a < 0 || b < 0) {
      fprintf(stderr, "a start failed in round %d\n", i + 1);
      return 1;
    }
    withArchive.push_back(a);
    without.push_back(b);
  }
  printRow("second start, archive mapped", withArchive);
  printRow("the same start without the archive", without);
  double ratio = median(withArchive) / median(without);
  printf("ratio %.2f x (goal at most 0.70 x): %s\n", ratio, ratio <= 0.7 ? "met" : "missed");
  return 0;
}
