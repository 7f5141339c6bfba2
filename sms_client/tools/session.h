// What every subcommand shares: the settings, the output form, the login
// with its passwords, and how a library result becomes a message and an
// exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inbox.h"
#include "settings.h"

namespace parleto_tool {

struct Context {
  Settings settings;
  bool json = false;
  // Where the login password came from; passwd tells the user to update it.
  bool password_from_file = false;
  // The service's count of messages the account may still send, asked
  // right after the login (see log_in).
  int32_t available = 0;
};

// Prints "parleto: <message>" on standard error.
void complain(const std::string& message);

// "<code>: <the library's text for it>".
std::string result_text(int32_t result);

// The login password (PARLETO_PASSWORD, the settings file or a prompt), the
// proxy's when it has a user, then Sms_Proxy, Sms_UseGateway and
// Sms_Connect, and Sms_KYSms: the login asks for the waiting messages and
// the blocked number list without waiting for them, and the service
// answers in order, so once that reply is in they are too (a send checks
// the list, receive takes the messages). Returns kExitOk when logged in;
// otherwise the exit status, after a message naming the server.
// `login_password`, when given, keeps the password logged in with.
int log_in(Context& context, std::string* login_password = nullptr);

// Logs out, then keeps the messages the service delivered meanwhile in the
// local inbox (inbox.h), saying so on standard error.
void log_out(const Context& context);

// Every message of the library's queue, oldest first (Sms_Get3).
std::vector<Inbound> take_queued();

// The exit status of a message operation's failure (result < 0) after a
// message "<what>: <code>: <text>". -3 is a login refusal that came while a
// send or query waited, but the request's own refusal for a cancel or a
// password change.
// `meaning` says in a few words what the code means for this request
// (nullptr: the meaning of -1, -2 and -3 that every request shares).
int operation_failed(const std::string& what, int32_t result, bool minus3_is_login_refusal,
                     const char* meaning = nullptr);

// 128 + the signal's number once interrupted (after saying so), else -1.
int interrupted_status();

// Reads all of standard input, giving up when interrupted.
bool read_standard_input(std::string& text);

}  // namespace parleto_tool
