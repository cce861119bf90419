/* A program whose threads share one session and see each other's work:
 * each thread fails to open a session of its own, in a way of its own, and
 * reads that error back (the driver keeps the errors of session 0 per
 * thread), and one thread plays the waveforms the other creates. The
 * threads take turns, so that every run makes the same calls in the same
 * order. Exit status 0 when every call behaved as expected. */
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>

#include <tovik/tovik.h>

enum { kRounds = 3 };

static ViSession vi;
static sem_t turnOfWriter, turnOfPlayer;
static ViInt32 waveform;
static int failures;

static void expect(int good, const char* what) {
  if (!good) {
    fprintf(stderr, "unexpected: %s\n", what);
    __atomic_add_fetch(&failures, 1, __ATOMIC_SEQ_CST);
  }
}

/* Fails to open a session with `options`; the error stays pending on this
 * thread. */
static ViStatus failToOpen(const char* options) {
  ViSession other = 0;
  const ViStatus status = tovik_InitWithOptions("Dev1", VI_FALSE, VI_FALSE, options, &other);
  expect(status < 0, options);
  return status;
}

/* The error this thread left pending on session 0: its code. */
static ViStatus ownError(void) {
  ViStatus code = 0;
  ViChar text[1024];
  expect(tovik_GetError(0, &code, sizeof text, text) == VI_SUCCESS, "tovik_GetError");
  return code;
}

static void* writer(void* unused) {
  (void)unused;
  static ViReal64 ramp[64];
  for (int i = 0; i < 64; ++i) ramp[i] = i / 64.0;
  for (int round = 0; round < kRounds; ++round) {
    const ViStatus mine = failToOpen("Simulate=1, DriverSetup=Model:XX");
    expect(tovik_CreateWaveformF64(vi, "0", 64, ramp, &waveform) == VI_SUCCESS, "CreateWaveformF64");
    sem_post(&turnOfPlayer);
    sem_wait(&turnOfWriter);
    expect(ownError() == mine, "the writer reads its own error");
  }
  return NULL;
}

static void* player(void* unused) {
  (void)unused;
  for (int round = 0; round < kRounds; ++round) {
    sem_wait(&turnOfPlayer);
    const ViStatus mine = failToOpen("Simulate=1, Bogus=1");
    expect(tovik_ConfigureArbWaveform(vi, "0", waveform, 1.0, 0.0) == VI_SUCCESS, "ConfigureArbWaveform");
    expect(ownError() == mine, "the player reads its own error");
    sem_post(&turnOfWriter);
  }
  return NULL;
}

int main(void) {
  if (tovik_InitWithOptions("Dev1", VI_FALSE, VI_TRUE, "Simulate=1, DriverSetup=Model:GH", &vi) < 0) return 2;
  expect(tovik_ConfigureOutputMode(vi, IVIFGEN_VAL_OUTPUT_ARB) == VI_SUCCESS, "ConfigureOutputMode");
  sem_init(&turnOfWriter, 0, 0);
  sem_init(&turnOfPlayer, 0, 0);
  pthread_t threads[2];
  pthread_create(&threads[0], NULL, writer, NULL);
  pthread_create(&threads[1], NULL, player, NULL);
  pthread_join(threads[0], NULL);
  pthread_join(threads[1], NULL);
  expect(tovik_close(vi) == VI_SUCCESS, "tovik_close");
  return failures != 0;
}
