/* Remote sessions: a generator session that a tovik-server holds, driven
 * from this process through the GRPC plugin family (libtovikgrpc.so), and
 * the Remote family's (libtovikremote.so) meaning of the server-management
 * exports. Wrappers with types over exports of tovik_internal.h.
 *
 * A remote session's handle is used like any other: every function of
 * tovik.h forwards its call to the server, which makes it on the session
 * it holds, and returns the server's status with the output arguments and
 * buffers written under the same IVI rules as a local call. A failed call's
 * description comes back with it: tovik_GetError(vi, ...) gives the
 * server's text. A call that cannot reach the server fails with a
 * TOVIK_ERROR_REMOTE_... status (tovik_status.h) whose description names
 * the server's address, within the call's deadline (TOVIK_GRPC_DEADLINE
 * seconds, default 5). The process finds libtovikgrpc.so on its library
 * path, or loads it by its path first (RTLD_NOW | RTLD_GLOBAL).
 *
 * The calibration adjustments (tovik_CalAdjust..., tovik_CalAdjustCalADC)
 * take their arrays without a count: they are two-point adjustments, which
 * read two values of each array, one per calibration point, and a remote
 * session sends those two. A text argument may hold up to 1 MiB, the
 * arrays of one call up to 1 GiB together. */
#ifndef TOVIK_REMOTE_H
#define TOVIK_REMOTE_H

#include "tovik_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a session on the server at serverAddress:serverPort under the name
 * serverSessionName (the server's InitializeSessionForServer with
 * resourceName, optionString and channelName as its additional options).
 * A name the server already holds is refused (TOVIK_ERROR_REMOTE_SESSION_EXISTS).
 * The plugin's description of a failure goes to errorDescription (IVI
 * buffer rules; size 0 and a null buffer: none). */
static inline ViStatus tovik_OpenRemoteSession(ViConstString resourceName, ViConstString channelName,
                                               ViBoolean resetDevice, ViConstString optionString,
                                               ViConstString serverSessionName, ViConstString serverAddress,
                                               ViUInt32 serverPort, ViSession* vi, ViInt32 errorDescriptionBufferSize,
                                               ViChar errorDescription[]) {
  return YM_tovik_InitializeWithChannelsForGrpcSession(resourceName, channelName, resetDevice, optionString,
                                                        serverSessionName, serverAddress, serverPort, vi,
                                                        errorDescriptionBufferSize, errorDescription);
}

/* Shares a session the server holds, from this or another process: both
 * handles reach the same generator, and the server runs their calls one
 * after the other. */
static inline ViStatus tovik_AttachRemoteSession(ViConstString serverSessionName, ViConstString serverAddress,
                                                 ViUInt32 serverPort, ViSession* vi) {
  return YM_tovik_AttachGrpcSession(serverSessionName, serverAddress, serverPort, vi, 0, VI_NULL);
}

/* Ends this handle and leaves the session open for its other clients.
 * tovik_close ends the session for every client instead; their calls then
 * return TOVIK_ERROR_INVALID_SESSION_HANDLE. */
static inline ViStatus tovik_DetachRemoteSession(ViSession vi) { return YM_tovik_DetachGrpcSession(vi, 0, VI_NULL); }

/* The Remote family's server management. These exports reach
 * libtovikremote.so. tovik_GetOpenSessionsInformation and
 * tovik_IsSessionInitialized reach it through the family of the device the
 * resource names: resourceName must be a device the library finds (one of
 * the system configuration's, or an IVI logical name, which is how a
 * simulated session's resource such as "Dev1" is named: OptionString
 * Simulate=1, DriverSetup=Model:...), and a simulated device's plugin passes
 * both calls on to libtovikremote.so, loaded from the library path, else from
 * beside the simulator's folder (lib/tovik/remote in an install, plugins/
 * in the build tree). Where it finds none, they return
 * TOVIK_ERROR_NO_PLUGIN_INSTALLED, described with the places it tried.
 *
 *   tovik_AllocateServer(ViInt32* port, ViInt32 requestedPort)
 *     starts a tovik-server of this process on 127.0.0.1:requestedPort
 *     (0: a free port) and writes the port it listens on; the server is
 *     TOVIK_SERVER_PROGRAM, else the one installed beside the library,
 *     else tovik-server on PATH; it stops when this process ends.
 *   tovik_FreeServer(ViInt32 port)
 *     stops that server: it releases its sessions and exits.
 *   tovik_RevokeControl(ViSession vi, const ViUInt32* client)
 *     takes the server session of remote session vi away from its client
 *     with that id; its later calls return TOVIK_ERROR_INVALID_SESSION_HANDLE.
 *     vi's own attachment authorizes it: a client of that session, not a
 *     read-only one, revokes only clients of that session.
 *   tovik_GetOpenSessionsInformation(resourceName, ViConstString server,
 *                                    ViInt32* bufferSize, ViChar buffer[])
 *     the sessions server ("ADDRESS:PORT"; null or "": TOVIK_REMOTE_SERVER,
 *     else 127.0.0.1:50551) holds for resourceName, a line each: name TAB
 *     resource TAB clients, a client as ID@PEER with "/read-only" after a
 *     debug session's (as "-" to a process none of whose sessions is
 *     attached to that session: ids are random and private); IVI buffer rules (*bufferSize 0: returns the size
 *     needed, the terminating NUL included). The Remote family's own entry,
 *     tovikRemote_GetOpenSessionsInformation, lists every session for a
 *     null or empty resourceName.
 *   tovik_IsSessionInitialized(resourceName, ViConstString server,
 *                              ViBoolean* initialized)
 *     whether server holds a session for resourceName.
 *
 * An opening call on a device whose DriverSetup says DebugSession:1 comes
 * to the Remote family too: it attaches read-only to the session the server
 * TOVIK_REMOTE_SERVER holds for that resource. Such a handle calls only the
 * functions that read (others return TOVIK_ERROR_REMOTE_READ_ONLY), and
 * closing it only detaches. */
static inline ViStatus tovik_StartLocalServer(ViInt32 requestedPort, ViInt32* port) {
  return tovik_AllocateServer(port, requestedPort);
}

static inline ViStatus tovik_StopLocalServer(ViInt32 port) { return tovik_FreeServer(port); }

static inline ViStatus tovik_RevokeRemoteClient(ViSession vi, ViUInt32 client) {
  return tovik_RevokeControl(vi, &client);
}

#ifdef __cplusplus
}
#endif

#endif
