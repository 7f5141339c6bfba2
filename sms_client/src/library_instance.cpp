// The process-wide client, created when the library is loaded. The
// connection must stop (receive thread joined) before any static object of
// the library is destroyed: the thread reads the clock and the wire log,
// which are static objects too. Two hooks see to it:
//  - when the library is unloaded (dlclose), destructor functions run
//    before the static objects are destroyed;
//  - when the process exits with the library linked in, exit handlers
//    registered after the static objects were built run before those are
//    destroyed; the handler is registered at the first connect.
#include <cstdlib>
#include <mutex>

#include "client_state.h"

namespace parleto {
namespace {

ClientState instance;

void stop_connection() {
  instance.connection.close();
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
  std::call_once(registered, [] { std::atexit(stop_connection); });
}

}  // namespace parleto
