/* A test program that drives a session a tovik-server holds, as a user's
 * program would, while the panel watches it read-only.
 *
 *   remote_driver PORT RESOURCE
 *
 * Opens "panel-watched" on the server at 127.0.0.1:PORT for RESOURCE (a
 * simulated GH), prints "ready", then obeys one command per line of its
 * standard input and answers each with a line:
 *   frequency HZ   ConfigureFrequency on channel "0": the status
 *   initiate       InitiateGeneration: the status
 *   get            channel "0"'s frequency
 * and closes the session at the end of its input. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tovik/tovik.h>
#include <tovik/tovik_remote.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: remote_driver PORT RESOURCE\n", stderr);
    return 2;
  }
  ViSession vi;
  ViChar why[1024];
  ViStatus status = tovik_OpenRemoteSession(argv[2], "0,1", VI_FALSE, "Simulate=1, DriverSetup=Model:GH",
                                            "panel-watched", "127.0.0.1", (ViUInt32)atoi(argv[1]), &vi,
                                            sizeof why, why);
  if (status < 0) {
    printf("failed %d %s\n", (int)status, why);
    return 1;
  }
  puts("ready");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    double hertz;
    if (sscanf(line, "frequency %lf", &hertz) == 1) {
      printf("%d\n", (int)tovik_ConfigureFrequency(vi, "0", hertz));
    } else if (strncmp(line, "initiate", 8) == 0) {
      printf("%d\n", (int)tovik_InitiateGeneration(vi));
    } else if (strncmp(line, "get", 3) == 0) {
      status = tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &hertz);
      printf("%g\n", status < 0 ? -1.0 : hertz);
    } else {
      puts("?");
    }
    fflush(stdout);
  }
  return tovik_close(vi) < 0;
}
