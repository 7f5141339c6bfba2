// The local inbox: received messages that arrived while parleto did
// something else. Every login fetches the messages waiting at the service,
// which hands each out once, so a send (or any other subcommand) keeps
// what came with it here, and receive prints these first.
//
// One file per server and account, $XDG_STATE_HOME/parleto/inbox-SERVER-
// ACCOUNT (default ~/.local/state), private to the user (0600), one message
// per line: five tab-separated fields with '\\', tab and newline escaped.
// Appends and takes hold an exclusive lock on it, so parleto processes
// running at once lose nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace parleto_tool {

struct Inbound {
  std::string time, sender, second, third, text;
};

// The inbox of the account at `server`; "" when no home directory is known.
std::string inbox_path(const std::string& server, int32_t account);

// One line of the file, with its newline; and back (false: not a line of
// five fields).
std::string inbox_line(const Inbound& message);
bool parse_inbox_line(const std::string& line, Inbound& message);

// Appends the messages. False with `error` when they could not be kept.
bool keep_in_inbox(const std::string& path, const std::vector<Inbound>& messages,
                   std::string& error);

// Hands every message of the inbox to `take`, oldest first, then empties
// it. True when there was none or all were handed over; lines that are no
// message are skipped and counted in `skipped`.
bool take_inbox(const std::string& path, const std::function<void(const Inbound&)>& take,
                size_t& skipped, std::string& error);

}  // namespace parleto_tool
