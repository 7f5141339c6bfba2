// The process-wide client, created when the library is loaded. Its
// destructor runs when the library is unloaded (dlclose) or the process
// exits: the connection stops and joins its receive thread before any code
// of the library goes away.
#include "client_state.h"

namespace parleto {
namespace {
ClientState instance;
}  // namespace

ClientState& client() {
  return instance;
}

}  // namespace parleto
