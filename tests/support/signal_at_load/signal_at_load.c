// A library that sends its own process SIGTERM from its constructor: preloaded into the player,
// the signal comes while the libraries start, after the executable's pre-initialisation and
// before main. Programs that start the player (a shell, timeout) are left alone.
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <string.h>

__attribute__((constructor)) static void SignalAtLoad(void) {
  if (strcmp(program_invocation_short_name, "ostel") == 0) raise(SIGTERM);
}
