/* State and control of the recording plugin: the call log, the results the
   test chose and the handle that session-creating entries write. */
#include "RecordingPluginCore.h"

#include <pthread.h>
#include <stdlib.h>

#include "ivi_engine.h"

#ifndef RP_CLOSE_POINTER_RESULT
/* The status the close-pointer entry returns after every reset unless the build defines another;
   tests can still override it with setResult. */
#define RP_CLOSE_POINTER_RESULT 0
#endif

/* Capacity of gResults; resetResults aborts when the entry tables hold more names than this, so
   the tables must stay within 512 entries. */
#define RP_MAX_ENTRIES 512

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static RecordingPluginCall gLog[RECORDING_PLUGIN_LOG_CAPACITY];
/* Counts every call since the last reset, including calls past the log's capacity that were not
   stored. */
static int gCallCount;
static ViStatus gResults[RP_MAX_ENTRIES];
/* Zero until the first resetResults. Zero-initialised storage alone would leave the close-pointer
   entry at 0, so rp_record and controlSetResult fill the table lazily on first use. */
static int gResultsReady;
static ViSession gNextHandle = RECORDING_PLUGIN_DEFAULT_HANDLE;
static void* gCloseFunction;
static void (*gLoadHook)(void*);
static void* gLoadHookContext;
static void (*gCallHook)(const char*, void*);
static void* gCallHookContext;

/* fork(): the lock is held while the process is copied, so the child never
   finds it taken by a thread it does not have. */
static void holdForFork(void) { pthread_mutex_lock(&gLock); }
static void releaseAfterFork(void) { pthread_mutex_unlock(&gLock); }
/* Runs when the library loads. The prepare handler takes gLock; the parent and child handlers both
   release it. */
__attribute__((constructor)) static void registerForkHandlers(void) {
  pthread_atfork(holdForFork, releaseAfterFork, releaseAfterFork);
}

/* Linear search over the static name table; gives the entry's index, or -1 for a null or unknown
   name. */
static int findEntry(const char* name) {
  int index;
  if (!name) return -1;
  for (index = 0; index < rp_entryCount; ++index) {
    if (strcmp(rp_entryNames[index], name) == 0) return index;
  }
  return -1;
}

/* Under gLock. */
static void resetResults(void) {
  /* Is -1 when the tables have no close-pointer entry; the table is then left all zero. */
  int closePointer = findEntry(rp_closePointerEntry);
  if (rp_entryCount > RP_MAX_ENTRIES) abort();
  memset(gResults, 0, sizeof gResults);
  if (closePointer >= 0) gResults[closePointer] = RP_CLOSE_POINTER_RESULT;
  gResultsReady = 1;
}

ViStatus rp_record(int entry, const RecordingPluginArg* args, int argCount) {
  ViStatus result;
  void (*hook)(const char*, void*);
  void* context;
  pthread_mutex_lock(&gLock);
  if (!gResultsReady) resetResults();
  /* Past the capacity, a call is counted but not stored, and it still returns its chosen result. */
  if (gCallCount < RECORDING_PLUGIN_LOG_CAPACITY) {
    RecordingPluginCall* call = &gLog[gCallCount];
    call->entry = rp_entryNames[entry];
    call->argCount = (uint32_t)argCount;
    if (argCount > 0) memcpy(call->args, args, (size_t)argCount * sizeof *args);
  }
  ++gCallCount;
  /* The result and the hook pair are read under the lock, so a concurrent setCallHook never yields
     a hook with another hook's context. */
  result = gResults[entry];
  hook = gCallHook;
  context = gCallHookContext;
  pthread_mutex_unlock(&gLock);
  /* gLock is not recursive, so a hook that called an entry while the lock was held would deadlock. */
  if (hook) hook(rp_entryNames[entry], context); /* unlocked: it may block */
  return result;
}

void rp_closeFunctionReceived(ViAddr closeFunction) {
  void (*hook)(void*);
  void* context;
  pthread_mutex_lock(&gLock);
  gCloseFunction = closeFunction;
  hook = gLoadHook;
  context = gLoadHookContext;
  pthread_mutex_unlock(&gLock);
  /* Without the unlock, a hook calling rp_record would deadlock on gLock. */
  if (hook) hook(context); /* unlocked: the hook may call entries */
}

/* With RECORDING_PLUGIN_ENGINE_SESSIONS set in the environment, sessions
 * that no test chose a handle for are real engine sessions, as a device
 * plugin's are (the demo runs this way). */
static ViSession engineSession(void) {
  ViSession vi = RECORDING_PLUGIN_DEFAULT_HANDLE;
  const char* wanted = getenv("RECORDING_PLUGIN_ENGINE_SESSIONS");
  /* Any non-empty value whose first character is not '0' turns engine sessions on: "1" or "yes"
     do, "0" and "" do not. */
  if (wanted && wanted[0] && wanted[0] != '0') {
    /* If the engine refuses the session, the entry falls back to the default handle. */
    if (Ivi_SpecificDriverNew("tovik", "Simulate=1", &vi) < 0) vi = RECORDING_PLUGIN_DEFAULT_HANDLE;
  }
  return vi;
}

ViSession rp_nextHandle(void) {
  /* Advanced only under gLock, and never reset by controlReset, so fresh handles keep counting up
     across resets: 0x10000, 0x10001, and so on. */
  static ViSession lastFresh = RECORDING_PLUGIN_FIRST_FRESH_HANDLE - 1;
  ViSession handle;
  pthread_mutex_lock(&gLock);
  handle = gNextHandle == RECORDING_PLUGIN_FRESH_HANDLES ? ++lastFresh : gNextHandle;
  pthread_mutex_unlock(&gLock);
  /* Only handle 1 is replaced by an engine session, so an explicit setNextHandle(1) behaves like
     the default. */
  return handle == RECORDING_PLUGIN_DEFAULT_HANDLE ? engineSession() : handle;
}

static void controlReset(void) {
  pthread_mutex_lock(&gLock);
  gCallCount = 0;
  /* gCloseFunction is not cleared here, so closeFunction still returns the last received address
     after a reset. */
  resetResults();
  gNextHandle = RECORDING_PLUGIN_DEFAULT_HANDLE;
  gLoadHook = 0;
  gLoadHookContext = 0;
  gCallHook = 0;
  gCallHookContext = 0;
  pthread_mutex_unlock(&gLock);
}

static int controlSetResult(const char* entry, ViStatus result) {
  /* Looked up before locking, since findEntry reads only the constant name table. */
  int index = findEntry(entry);
  if (index < 0) return -1;
  pthread_mutex_lock(&gLock);
  if (!gResultsReady) resetResults();
  gResults[index] = result;
  pthread_mutex_unlock(&gLock);
  return 0;
}

static void controlSetNextHandle(ViSession handle) {
  pthread_mutex_lock(&gLock);
  gNextHandle = handle;
  pthread_mutex_unlock(&gLock);
}

static int controlCallCount(void) {
  int count;
  pthread_mutex_lock(&gLock);
  count = gCallCount;
  pthread_mutex_unlock(&gLock);
  return count;
}

static int controlGetCall(int index, RecordingPluginCall* call) {
  int found = 0;
  pthread_mutex_lock(&gLock);
  /* An index must be both counted and stored: after 300 calls, index 280 gives -1. */
  if (call && index >= 0 && index < gCallCount && index < RECORDING_PLUGIN_LOG_CAPACITY) {
    *call = gLog[index];
    found = 1;
  }
  pthread_mutex_unlock(&gLock);
  return found ? 0 : -1;
}

static int controlCountOf(const char* entry) {
  int index, count = 0;
  pthread_mutex_lock(&gLock);
  /* Only stored calls are scanned, so after more than 256 calls the sum of countOf can fall short
     of callCount. */
  for (index = 0; index < gCallCount && index < RECORDING_PLUGIN_LOG_CAPACITY; ++index) {
    if (entry && strcmp(gLog[index].entry, entry) == 0) ++count;
  }
  pthread_mutex_unlock(&gLock);
  return count;
}

static void controlSetLoadHook(void (*hook)(void*), void* context) {
  pthread_mutex_lock(&gLock);
  gLoadHook = hook;
  gLoadHookContext = context;
  pthread_mutex_unlock(&gLock);
}

static void* controlCloseFunction(void) {
  void* closeFunction;
  pthread_mutex_lock(&gLock);
  closeFunction = gCloseFunction;
  pthread_mutex_unlock(&gLock);
  return closeFunction;
}

static void controlSetCallHook(void (*hook)(const char*, void*), void* context) {
  pthread_mutex_lock(&gLock);
  gCallHook = hook;
  gCallHookContext = context;
  pthread_mutex_unlock(&gLock);
}

/* Positional initialisers: their order must match the fields of RecordingPluginControl. */
static const RecordingPluginControl kControl = {
    controlReset,   controlSetResult, controlSetNextHandle, controlCallCount,    controlGetCall,
    controlCountOf, controlSetLoadHook, controlCloseFunction, controlSetCallHook};

/* Exported under the name RecordingPlugin_find looks up with dlsym. */
RP_EXPORT const RecordingPluginControl* RecordingPlugin_control(void) { return &kControl; }
