// Stands in for the TWAIN data source that starts the front end:
//   kestra_datasource_standin [--handoff NAME] [--key KEY] -- PROGRAM [ARGUMENTS...]
// It writes NAME enciphered as "CheckValue" into the front end's settings (with KEY, by default the
// front end's hand-off key), shows the data source's window, runs PROGRAM, waits for it, closes its window
// and ends with PROGRAM's exit status.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Registry.h"
#include "StandInCipher.h"
#include "StandInLog.h"
#include "StandInNames.h"
#include "StandInWindow.h"

extern char** environ;

int main(int argc, char** argv) {
  LogStart("datasource", argc, argv);
  std::string handOff;
  bool handOffGiven = false;
  std::string key = StandInDefaultHandOffKey;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--handoff" && i + 1 < argc) {
      handOff = argv[++i];
      handOffGiven = true;
    } else if (a == "--key" && i + 1 < argc) {
      key = argv[++i];
    } else {
      std::fprintf(stderr, "datasource stand-in: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "datasource stand-in: no program to run after --\n");
    return 2;
  }
  if (handOffGiven) {
    try {
      TRegistry store;
      if (!store.OpenKey(StandInSettingsKey, true))
        throw ERegistryException("the settings key cannot be opened");
      store.WriteString("CheckValue", StandInEncipher(handOff, key));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "datasource stand-in: %s\n", e.what());
      return 2;
    }
  }
  const TStandInWindow window(StandInTwainWindowTitle, false);

  pid_t pid = 0;
  if (posix_spawn(&pid, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
    std::fprintf(stderr, "datasource stand-in: %s cannot be started\n", argv[i]);
    return 2;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
