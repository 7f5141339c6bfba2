// The process-wide client, created when the library is loaded. The
// connection must stop (receive thread joined) before any static object of
// the library is destroyed: the thread reads the clock and the wire log,
// which are static objects too. Two hooks see to it:
//  - when the library is unloaded (dlclose), destructor functions run
//    before the static objects are destroyed;
//  - when the process exits with the library linked in, exit handlers
//    registered after the static objects were built run before those are
//    destroyed; the handler is registered at the first connect.
// The exit handler is registered for this library's own object
// (__dso_handle): unloading runs and removes it, so an unloaded library
// never leaves a handler behind for exit to call into unmapped code. Plain
// atexit() does the same only where the C library's static wrapper is
// linked in; runtimes that intercept atexit (ThreadSanitizer) register it
// for the whole process instead.
#include <cstdlib>
#include <mutex>

#include "client_state.h"
#include "gateway_http.h"

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso_handle);
extern "C" void* __dso_handle;

namespace parleto {
namespace {

// libcurl's process-wide set-up, once at load, before any connection can
// use it; undone at unload after the connection has stopped (objects are
// destroyed in reverse order, and the destructor function below runs
// before either).
struct HttpLibrary {
  HttpLibrary() { gateway_http_global_init(); }
  ~HttpLibrary() { gateway_http_global_cleanup(); }
};
HttpLibrary http_library;

ClientState instance;
bool instance_alive = true;

void stop_connection() {
  if (!instance_alive) return;
  instance.connection.close();
  instance.notifier.stop();
}

// Destroyed just before the instance. In a program that links the library
// in, the destructor function below runs only after the static objects are
// gone (a shared library runs it before them): the connection is stopped
// here then, and the destructor function finds nothing left to stop.
struct InstanceGuard {
  ~InstanceGuard() {
    stop_connection();
    instance_alive = false;
  }
};
InstanceGuard instance_guard;

void stop_connection_at_exit(void*) {
  stop_connection();
}

[[gnu::destructor]] void stop_connection_at_unload() {
  stop_connection();
}

}  // namespace

ClientState& client() {
  return instance;
}

void stop_connection_before_exit() {
  static std::once_flag registered;
  std::call_once(registered, [] { __cxa_atexit(stop_connection_at_exit, nullptr, &__dso_handle); });
}

}  // namespace parleto
