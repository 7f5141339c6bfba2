// The subcommands of parleto, each on the library's exports (parleto(1)).
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace parleto_tool {

struct SendOptions {
  std::string extension;  // Sms_Send3's sender extension, "" = none
  std::string send_time;  // "YYYY-MM-DD hh:mm:ss", "" = at once
};

// Each returns the exit status. `arguments` are those after the subcommand.
int send_command(Context& context, const std::vector<std::string>& arguments,
                 const SendOptions& options);
int batch_command(Context& context, const std::vector<std::string>& arguments);
int receive_command(Context& context, bool follow);
int status_command(Context& context, const std::vector<std::string>& arguments);
int balance_command(Context& context);
int cancel_command(Context& context, const std::vector<std::string>& arguments);
int passwd_command(Context& context);

}  // namespace parleto_tool
