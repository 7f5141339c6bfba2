// What the service expects of a correct client, message by message: the
// header's constants and lengths, a command a client sends, and the body
// layout of that command with its fixed values, zero fill and terminated
// text fields. The simulator counts every departure as a violation of the
// host; tests assert that there are none.
#pragma once

#include <string>
#include <vector>

#include "sim_messages.h"

namespace sms_sim {

// A description of each way `message` breaks the protocol (empty: none).
std::vector<std::string> check_client_message(const Received& message);

}  // namespace sms_sim
