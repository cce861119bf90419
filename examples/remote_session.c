/* A simulated generator held by tovik-server, driven from here: opens a
 * session on the server, plays a 1 kHz sine and reads the settings back,
 * shares the session through a second handle, makes one mistake and reads
 * the server's description of it, and closes the session.
 *
 * Usage: remote_session [ADDRESS [PORT]]   (default 127.0.0.1 50551)
 * With libtovikgrpc.so on the library path; the server needs the simulated
 * generator on its own. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tovik/tovik.h>
#include <tovik/tovik_remote.h>

static int failures = 0;

static void check(const char* step, ViStatus status, ViSession vi) {
  ViChar description[512];
  ViStatus code = 0;
  if (status == VI_SUCCESS) {
    printf("  %-52s ok\n", step);
    return;
  }
  ++failures;
  tovik_GetError(vi, &code, (ViInt32)sizeof description, description);
  printf("  %-52s failed: %ld\n    %s\n", step, (long)status, description);
}

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "127.0.0.1";
  const ViUInt32 port = argc > 2 ? (ViUInt32)strtoul(argv[2], NULL, 10) : 50551u;
  ViSession vi = 0;
  ViSession shared = 0;
  ViChar description[512] = "";
  ViReal64 frequency = 0;
  ViReal64 amplitude = 0;
  ViStatus status;
  ViStatus code = 0;

  printf("A simulated GH generator held by tovik-server at %s:%lu\n", address, (unsigned long)port);
  status = tovik_OpenRemoteSession("Dev1", "0,1", VI_FALSE, "Simulate=1, DriverSetup=Model:GH", "demo", address,
                                   port, &vi, (ViInt32)sizeof description, description);
  if (status != VI_SUCCESS) {
    printf("  cannot open the session: %ld\n    %s\n", (long)status, description);
    return 1;
  }
  printf("  %-52s ok\n", "opened the server session \"demo\"");

  check("a 1 kHz sine of 2 V on channel \"0\"",
        tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 2.0, 0.0, 1000.0, 0.0), vi);
  check("generation started", tovik_InitiateGeneration(vi), vi);
  check("frequency read back", tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), vi);
  check("amplitude read back", tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_AMPLITUDE, &amplitude), vi);
  printf("    channel \"0\": %g Hz, %g V peak to peak\n", frequency, amplitude);
  if (frequency != 1000.0 || amplitude != 2.0) ++failures;

  /* A second handle on the same session, as another process would attach. */
  check("attached a second handle to \"demo\"", tovik_AttachRemoteSession("demo", address, port, &shared), 0);
  frequency = 0;
  check("the second handle reads the same frequency",
        tovik_GetAttributeViReal64(shared, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency), shared);
  if (frequency != 1000.0) ++failures;
  check("detached it: the session stays open", tovik_DetachRemoteSession(shared), 0);

  /* One mistake: the server describes it, the description comes back. */
  status = tovik_ConfigureFrequency(vi, "0", -5.0);
  tovik_GetError(vi, &code, (ViInt32)sizeof description, description);
  printf("  %-52s refused: %ld\n    %s\n", "a frequency of -5 Hz", (long)status, description);
  if (status >= 0 || code != status) ++failures;

  check("closed the session for every client", tovik_close(vi), 0);
  if (failures == 0) printf("every step behaved as expected\n");
  return failures == 0 ? 0 : 1;
}
