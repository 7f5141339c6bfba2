/*
 * Logs in to the service and out again for the subcommands, and turns library results into
 * messages and exit statuses. log_in finds the passwords, sets proxy and gateway, connects and
 * asks for the remaining message count; log_out closes the connection first and then moves what is
 * left in the library's queue to the inbox file. After a connect or a failed operation
 * interrupted_status is asked before the result is judged, because the signal thread closes the
 * connection and the call may have failed for that reason alone.
 */
#include "session.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exit_status.h"
#include "interruption.h"
#include "parleto.h"
#include "secret_prompt.h"

namespace parleto_tool {
namespace {

constexpr const char* kPasswordVariable = "PARLETO_PASSWORD";
constexpr const char* kProxyPasswordVariable = "PARLETO_PROXY_PASSWORD";

// A password from the environment, else the settings file, else a prompt.
// False after a message when there is none to be had.
bool find_secret(const std::optional<std::string>& from_file, const char* variable,
                 const std::string& prompt, const std::string& what, std::string& secret,
                 bool* came_from_file) {
  // A variable that is set but empty still counts, so file and prompt are then not tried.
  // came_from_file is written only for the file's password and otherwise keeps what the caller
  // had.
  if (const char* value = std::getenv(variable)) {
    secret = value;
    return true;
  }
  if (from_file) {
    secret = *from_file;
    if (came_from_file) *came_from_file = true;
    return true;
  }
  switch (prompt_secret(prompt, secret)) {
    case PromptResult::kRead:
      return true;
    case PromptResult::kNoTerminal:
      complain("no " + what + ": none in the settings file, " + variable +
               " is not set, and there is no terminal to ask on");
      return false;
    case PromptResult::kInterrupted:
      // Silent, because log_in calls interrupted_status next, which prints the message.
      return false;
    case PromptResult::kEnded:
      complain("no " + what + " given");
      return false;
  }
  return false;
}

std::string proxy_name(ProxyType type) {
  switch (type) {
    case ProxyType::kSocks4:
      return "SOCKS4";
    case ProxyType::kSocks5:
      return "SOCKS5";
    case ProxyType::kHttp:
      return "HTTP";
    case ProxyType::kNone:
      break;
  }
  return "no";
}

}  // namespace

void complain(const std::string& message) {
  // Pushes out results still buffered for standard output, so that they come before the message
  // when both streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "parleto: %s\n", message.c_str());
}

std::string result_text(int32_t result) {
  return std::to_string(result) + ": " + parleto_strerror(result);
}

int interrupted_status() {
  // Waits up to five seconds for the signal thread to close the connection. SIGINT, number 2, then
  // gives 128 + 2 = 130.
  const int signal_number = interruption();
  if (!signal_number) return -1;
  complain(std::string("interrupted (") + strsignal(signal_number) + ")");
  return kExitSignalBase + signal_number;
}

int log_in(Context& context, std::string* login_password) {
  Settings& s = context.settings;
  const std::string who = (s.user.empty() ? "" : s.user + "@") + s.server;
  std::string password;
  if (!find_secret(s.password, kPasswordVariable, "Password for " + who + ": ", "password",
                   password, &context.password_from_file)) {
    const int status = interrupted_status();
    return status >= 0 ? status : kExitUsage;
  }
  std::string proxy_password;
  // A proxy without a user needs no password: none is looked for, and Sms_Proxy gets a null
  // pointer in its place.
  const bool proxy_login = s.proxy != ProxyType::kNone && !s.proxy_user.empty();
  if (proxy_login &&
      !find_secret(s.proxy_password, kProxyPasswordVariable,
                   "Password for " + s.proxy_user + " at proxy " + s.proxy_host + ": ",
                   "proxy password", proxy_password, nullptr)) {
    const int status = interrupted_status();
    return status >= 0 ? status : kExitUsage;
  }
  if (s.proxy != ProxyType::kNone) {
    Sms_Proxy(static_cast<int32_t>(s.proxy), s.proxy_host.c_str(), s.proxy_port,
              s.proxy_user.c_str(), proxy_login ? proxy_password.c_str() : nullptr);
  }
  Sms_UseGateway(s.gateway ? 1 : 0);
  const int32_t result = Sms_Connect(s.server.c_str(), s.account, s.user.c_str(), password.c_str(),
                                     s.timeout_seconds, nullptr);
  // The library keeps its own copy for password changes; ours goes now.
  if (login_password && result == SMS_OK) *login_password = password;
  std::memset(password.data(), 0, password.size());
  std::memset(proxy_password.data(), 0, proxy_password.size());
  if (const int status = interrupted_status(); status >= 0) return status;
  if (result == SMS_OK) {
    context.available = Sms_KYSms();
    if (const int status = interrupted_status(); status >= 0) return status;
    // Only these two codes turn the finished login into a failure; any other value, negative ones
    // included, stays in context.available and log_in returns kExitOk. log_out comes first so that
    // messages already queued go to the inbox.
    if (context.available == SMS_TIMEOUT || context.available == SMS_NOT_LOGGED_IN) {
      log_out(context);
      return operation_failed("logged in to " + s.server + ", then", context.available, true);
    }
    return kExitOk;
  }

  // With both a gateway and a proxy this becomes, for example, HOST (gateway) through SOCKS5 proxy
  // PROXY:1080.
  std::string place = s.server + (s.gateway ? " (gateway)" : "");
  if (s.proxy != ProxyType::kNone)
    place += " through " + proxy_name(s.proxy) + " proxy " + s.proxy_host + ":" +
             std::to_string(s.proxy_port);
  switch (result) {
    case SMS_CONNECT_FAILED:
      complain("cannot connect to " + place + ": " + result_text(result));
      return kExitUnreachable;
    case SMS_LOGIN_TIMEOUT:
      complain("no login reply from " + place + ": " + result_text(result));
      return kExitTimeout;
    default:
      complain("login to " + place + " as " + (s.user.empty() ? "(no user)" : s.user) +
               ", account " + std::to_string(s.account) + " refused: " + result_text(result));
      return kExitLoginRefused;
  }
}

std::vector<Inbound> take_queued() {
  std::vector<Inbound> messages;
  char sender[SMS_NUMBER_BUFFER], second[SMS_NUMBER_BUFFER], third[SMS_NUMBER_BUFFER];
  char text[SMS_TEXT_BUFFER], time[SMS_TIME_BUFFER];
  // A negative result ends the loop. Inbound is filled by position, so time comes first below
  // although the call takes it last.
  while (Sms_Get3(sender, second, third, text, time) >= 0)
    messages.push_back({time, sender, second, third, text});
  return messages;
}

void log_out(const Context& context) {
  Sms_DisConnect();
  // The queue outlives the connection: nothing arrives after this.
  const std::vector<Inbound> messages = take_queued();
  if (messages.empty()) return;
  const std::string count =
      std::to_string(messages.size()) + (messages.size() == 1 ? " message" : " messages");
  std::string error;
  if (keep_in_inbox(inbox_path(context.settings.server, context.settings.account), messages, error))
    complain(count + " received meanwhile; parleto receive prints " +
             (messages.size() == 1 ? "it" : "them"));
  else
    complain(count + " received meanwhile could not be kept: " + error);
}

int operation_failed(const std::string& what, int32_t result, bool minus3_is_login_refusal,
                     const char* meaning) {
  if (const int status = interrupted_status(); status >= 0) return status;
  // A meaning given by the caller changes the wording only; the exit status below still follows
  // from the code.
  if (!meaning) {
    if (result == SMS_NOT_LOGGED_IN) meaning = "the link to the service was lost";
    if (result == SMS_TIMEOUT) meaning = "no reply within the time-out";
    if (result == SMS_ERROR_FLAG && minus3_is_login_refusal)
      meaning = "the service refused the login meanwhile";
  }
  complain(
      what + ": " +
      (meaning ? std::string(meaning) + " (" + result_text(result) + ")" : result_text(result)));
  switch (result) {
    case SMS_NOT_LOGGED_IN:
      return kExitUnreachable;
    case SMS_TIMEOUT:
      return kExitTimeout;
    case SMS_ERROR_FLAG:
      return minus3_is_login_refusal ? kExitLoginRefused : kExitRefused;
    default:
      return kExitRefused;
  }
}

bool read_standard_input(std::string& text) {
  char buffer[4096];
  for (;;) {
    // The signals are blocked in this thread, so a plain read would sleep on through one; polling
    // the wake pipe beside standard input ends the wait. Without a pipe (fd -1) just the first
    // entry is polled and waits[1].revents stays 0.
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {interruption_fd(), POLLIN, 0}};
    const int ready = poll(waits, interruption_fd() >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Tested before the read, so a signal wins when both are ready. What was read so far stays in
    // `text`.
    if (ready < 0 || waits[1].revents) return false;
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace parleto_tool
