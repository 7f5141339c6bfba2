// The library's trace on standard error (PARLETO_DEBUG=1): hex dumps of the
// messages and notes on the connection. Never a password: login and
// password-change bodies are not dumped, and no note quotes a credential.
#pragma once

#include "platform/wire_log.h"

namespace parleto {

platform::WireLog& wire_log();

}  // namespace parleto
