/*
 * Carries out the subcommands, each as one short session: check the arguments and read the input,
 * log in, call the library, log out, then print the result and turn it into an exit status. Bad
 * arguments and unreadable input are thus reported without a connection. With follow set,
 * receive_command instead stays connected and sleeps in poll until the library's callback or a
 * signal wakes it. Plain text or JSON is chosen by context.json at the point of printing.
 */
#include "commands.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "batch_file.h"
#include "exit_status.h"
#include "interruption.h"
#include "json_line.h"
#include "parleto.h"
#include "secret_prompt.h"

namespace parleto_tool {
namespace {

constexpr const char* kNewPasswordVariable = "PARLETO_NEW_PASSWORD";
// Records per Sms_SendEx: small enough for the progress bar to move and
// for a lost reply to leave few messages in doubt.
constexpr size_t kBatchChunk = 500;
constexpr int kProgressWidth = 30;

// Writes by length, so a NUL inside the text does not cut it. The output stays in stdio's buffer
// until a caller flushes it.
void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Returns the status so that a caller can complain and leave in one statement.
int usage(const std::string& message) {
  complain(message + " (parleto --help lists the usage)");
  return kExitUsage;
}

// Accepts plain digits only, no sign or blanks. Ten digits are enough for 2147483647 and cannot
// overflow the 64-bit sum; "2147483648" passes the length check and fails the range check. id is
// left alone on failure.
bool parse_id(const std::string& text, int32_t& id) {
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT32_MAX) return false;
  id = static_cast<int32_t>(value);
  return true;
}

// "YYYY-MM-DD hh:mm:ss", digits where the pattern has them.
bool send_time_form(const std::string& text) {
  // Compares the form alone, not the ranges: a month of 13 passes here.
  const std::string pattern = "dddd-dd-dd dd:dd:dd";
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// A field of a received message on one line of plain output.
std::string one_line(std::string text) {
  // A line break in a field would split the line, and an escape character could drive the
  // terminal. The cast keeps bytes from 0x80 up, and with them UTF-8 text, where char is signed.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string where(const Context& context) {
  return context.settings.server;
}

void show_progress(size_t done, size_t total) {
  // 500 of 1200 gives 500 * 30 / 1200 = 12 marks and 18 blanks. total must not be zero, which
  // holds because batch_command shows progress only above kBatchChunk entries. The string of marks
  // must be at least kProgressWidth long.
  const int filled = static_cast<int>(done * kProgressWidth / total);
  std::fprintf(stderr, "\rparleto: [%.*s%*s] %zu/%zu", filled, "##############################",
               kProgressWidth - filled, "", done, total);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Opened as binary so that the bytes arrive unchanged; parse_batch deals with the CR of CRLF files
// itself.
bool read_batch_input(const std::string& path, std::string& content) {
  if (path == "-") return read_standard_input(content);
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

void report_record(const Context& context, const BatchEntry& entry, int32_t result) {
  const std::string number = entry.number;
  if (context.json) {
    JsonLine line;
    line.number("line", static_cast<int64_t>(entry.line)).text("number", number);
    // Zero counts as accepted too: JSON shows it as id 0, while the plain form below says that no
    // id was given.
    if (result >= 0) {
      line.text("status", "accepted").number("id", result);
    } else {
      line.text("status", result == SMS_BLOCKED ? "blocked" : "refused").number("result", result);
    }
    print(line.str());
    return;
  }
  std::string text = "line " + std::to_string(entry.line) + ": " + number + ": ";
  if (result > 0)
    text += "accepted, message id " + std::to_string(result);
  else if (result == 0)
    text += "accepted (the service gave no message id)";
  else if (result == SMS_BLOCKED)
    text += "not sent: the number is on the service's blocked number list";
  else
    text += "refused by the service (" + std::to_string(result) + ")";
  print(text + "\n");
}

// The receive side: the notification callback wakes the main thread
// through a pipe, which then takes every queued message.
int notify_pipe[2] = {-1, -1};

// Leaves the message in the queue and only signals that there is one; receive_command fetches and
// prints it from its own loop.
void PARLETO_CALL on_inbound(void*, int32_t) {
  const char byte = 1;
  // Non-blocking: a full pipe already says there is something to fetch.
  while (write(notify_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void print_message(const Context& context, const Inbound& m) {
  // JSON carries all five fields as they came. The plain form leaves out second and third and
  // blanks control characters, so that one message stays one line.
  if (context.json) {
    print(JsonLine()
              .text("time", m.time)
              .text("sender", m.sender)
              .text("second", m.second)
              .text("third", m.third)
              .text("text", m.text)
              .str());
  } else {
    print(m.time + " " + one_line(m.sender) + ": " + one_line(m.text) + "\n");
  }
}

// The flush hands the messages on at once when standard output is a pipe or a file, which matters
// while receive_command waits for more.
void print_queued(const Context& context) {
  for (const Inbound& message : take_queued()) print_message(context, message);
  std::fflush(stdout);
}

// The messages an earlier subcommand kept; none are lost when it fails.
void print_inbox(const Context& context) {
  // Problems here are reported but do not stop the receiving. take_inbox hands over the messages
  // before it empties the file, so an error can follow messages that are already printed.
  size_t skipped = 0;
  std::string error;
  const std::string path = inbox_path(context.settings.server, context.settings.account);
  if (!take_inbox(
          path, [&](const Inbound& message) { print_message(context, message); }, skipped, error))
    complain("the messages kept earlier cannot be read: " + error);
  if (skipped)
    complain(path + ": " + std::to_string(skipped) + " lines that are no message skipped");
  std::fflush(stdout);
}

// The new password from PARLETO_NEW_PASSWORD, else asked twice.
bool new_password(std::string& password) {
  // A variable that is set but empty counts as given: there is no prompt, and the check for an
  // empty password below ends the command.
  if (const char* value = std::getenv(kNewPasswordVariable)) {
    password = value;
  } else {
    std::string again;
    PromptResult first = prompt_secret("New password: ", password);
    // When the first prompt fails, its result is carried over and the second is not shown, so the
    // one test below covers both.
    PromptResult second =
        first == PromptResult::kRead ? prompt_secret("New password again: ", again) : first;
    if (second != PromptResult::kRead) {
      // Other results get no message here; passwd_command then asks interrupted_status whether a
      // signal was the cause.
      if (second == PromptResult::kNoTerminal)
        complain(std::string("no new password: ") + kNewPasswordVariable +
                 " is not set and there is no terminal to ask on");
      else if (second == PromptResult::kEnded)
        complain("no new password given");
      return false;
    }
    // Compared before the overwrite, as again holds nothing but zeros after it.
    const bool same = password == again;
    std::memset(again.data(), 0, again.size());
    if (!same) {
      complain("the two new passwords differ; nothing changed");
      return false;
    }
  }
  if (password.empty()) {
    complain("the new password is empty; nothing changed");
    return false;
  }
  return true;
}

}  // namespace

int send_command(Context& context, const std::vector<std::string>& arguments,
                 const SendOptions& options) {
  if (arguments.empty() || arguments.size() > 2)
    return usage("send takes a NUMBER and a TEXT (or - or nothing for standard input)");
  // Zeroed, and filled only with numbers shorter than the buffer, so the copy below is always
  // terminated.
  char number[SMS_NUMBER_BUFFER] = {};
  if (arguments[0].empty() || arguments[0].size() >= sizeof number)
    return usage("the number must have 1 to 31 characters");
  std::memcpy(number, arguments[0].data(), arguments[0].size());
  if (!options.send_time.empty() && !send_time_form(options.send_time))
    return usage("--at takes a time as \"YYYY-MM-DD hh:mm:ss\"");
  if (options.extension.size() > 31) return usage("the extension is longer than 31 bytes");

  std::string text;
  if (arguments.size() == 2 && arguments[1] != "-") {
    text = arguments[1];
  } else {
    if (!read_standard_input(text)) {
      // A signal during the read is reported with its own exit status, not as an input error.
      const int status = interrupted_status();
      if (status >= 0) return status;
      complain(std::string("cannot read the text from standard input: ") + std::strerror(errno));
      return kExitUsage;
    }
    // The newline that ends the input is no part of the message.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // The CR of a CRLF end goes as well. Only one line end is removed: "hi\n\n" is sent as "hi\n".
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  if (text.empty()) return usage("the text is empty");
  // The text is passed to the library as a C string, which would end at the NUL and lose the rest
  // unnoticed.
  if (text.find('\0') != std::string::npos) return usage("the text holds a NUL byte");

  if (const int status = log_in(context); status != kExitOk) return status;
  int32_t first_id = 0;
  // A null extension or time stands for an option not given. A positive result is the number of
  // parts accepted, and first_id receives the id of the first.
  const int32_t result = Sms_Send3(
      options.extension.empty() ? nullptr : options.extension.c_str(), number, text.c_str(),
      options.send_time.empty() ? nullptr : options.send_time.c_str(), &first_id);
  log_out(context);
  if (result < 0) {
    const char* meaning = result == SMS_BLOCKED ? "the number is on the service's blocked list"
                          : result == SMS_INVALID
                              ? "not sent: the number is invalid, or the text too long or not "
                                "representable in the service's character set"
                              : nullptr;
    return operation_failed("send to " + std::string(number) + " at " + where(context), result,
                            true, meaning);
  }
  // Not an error code, yet nothing was accepted, so scripts must not see success.
  if (result == 0) {
    complain("send to " + std::string(number) + " at " + where(context) +
             ": the service accepted no part of the message");
    return kExitRefused;
  }
  if (context.json) {
    print(JsonLine().text("number", number).number("parts", result).number("id", first_id).str());
  } else {
    print(std::string(number) + ": " + std::to_string(result) + (result == 1 ? " part" : " parts") +
          " accepted, first message id " + std::to_string(first_id) + "\n");
  }
  return kExitOk;
}

// Parses the whole file before the login and checks every text before the first request, so a bad
// line or an overlong text anywhere means that nothing is sent. After that the entries go out in
// chunks, and what earlier chunks sent stands even if a later one fails.
int batch_command(Context& context, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return usage("batch takes one FILE (or - for standard input)");
  const std::string& path = arguments[0];
  const std::string name = path == "-" ? "standard input" : path;
  std::string content;
  if (!read_batch_input(path, content)) {
    const int status = interrupted_status();
    if (status >= 0) return status;
    complain("cannot read " + name + ": " + std::strerror(errno));
    return kExitUsage;
  }
  std::string error;
  const auto entries = parse_batch(name, content, error);
  if (!entries) {
    complain(error);
    return kExitUsage;
  }

  if (const int status = log_in(context); status != kExitOk) return status;
  // The part length is the service's, known once logged in.
  size_t units = 0;
  const int32_t part_length = Sms_GetMaxLen();
  if (const BatchEntry* long_one = first_entry_longer_than_a_part(*entries, part_length, units)) {
    log_out(context);
    complain(name + ":" + std::to_string(long_one->line) + ": the text has " +
             std::to_string(units) + " characters, more than one message to " + long_one->number +
             " holds (" + std::to_string(part_length) +
             " for mobile numbers, 12 less for others); nothing sent: send it with parleto send");
    return kExitUsage;
  }
  // The bar moves once per chunk, so with 500 entries or fewer it would only appear when all is
  // done. It is also left out when standard error is not a terminal.
  const bool progress = isatty(STDERR_FILENO) && entries->size() > kBatchChunk;
  size_t accepted = 0;
  int status = kExitOk;
  // 1200 entries go as 500, 500 and 200. Any status other than kExitOk, from a failure or a
  // signal, ends the loop.
  for (size_t first = 0; first < entries->size() && status == kExitOk; first += kBatchChunk) {
    const size_t count = std::min(kBatchChunk, entries->size() - first);
    std::vector<SmsRecord> records(count);
    for (size_t i = 0; i < count; ++i) {
      const BatchEntry& entry = (*entries)[first + i];
      // The zeros end a field that is shorter than its array; parse_batch has made sure that
      // neither copy is longer.
      std::memset(&records[i], 0, sizeof records[i]);
      std::memcpy(records[i].number, entry.number.data(), entry.number.size());
      std::memcpy(records[i].text, entry.text.data(), entry.text.size());
    }
    const int32_t result = Sms_SendEx(records.data(), static_cast<int32_t>(count), 1);
    // These are lines of the file, not positions in the list: with comments and blank lines
    // between them, 500 entries may span more than 500 lines.
    const std::string lines = "lines " + std::to_string((*entries)[first].line) + " to " +
                              std::to_string((*entries)[first + count - 1].line);
    if (result == SMS_BLOCKED) {
      // A record that cannot be sent stops its whole request.
      for (size_t i = 0; i < count; ++i)
        if (records[i].result == SMS_INVALID)
          complain(name + ":" + std::to_string((*entries)[first + i].line) +
                   ": cannot be sent: a character the service's character set lacks");
      complain(lines + " not sent: " + result_text(result));
      status = kExitRefused;
      break;
    }
    // The whole request failed, so there are no results per record to report, and the error names
    // the range of lines instead.
    if (result < 0) {
      status = operation_failed(lines + " at " + where(context), result, true);
      break;
    }
    for (size_t i = 0; i < count; ++i) {
      report_record(context, (*entries)[first + i], records[i].result);
      if (records[i].result >= 0) ++accepted;
    }
    std::fflush(stdout);
    if (progress) show_progress(first + count, entries->size());
    // Looked at only after the chunk's results are printed, so an interrupted run still tells what
    // became of every record it got an answer for.
    if (const int interrupted = interrupted_status(); interrupted >= 0) status = interrupted;
  }
  log_out(context);
  if (status != kExitOk) return status;
  if (!context.json)
    print(std::to_string(accepted) + " of " + std::to_string(entries->size()) +
          " messages accepted\n");
  // JSON output has no closing summary, so there the exit status alone tells that some entries
  // were not accepted.
  return accepted == entries->size() ? kExitOk : kExitRefused;
}

int receive_command(Context& context, bool follow) {
  // Both ends are non-blocking: the write end so that the callback cannot hang on a full pipe, the
  // read end so that the draining loop stops once the pipe is empty.
  if (pipe2(notify_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    complain(std::string("cannot make a pipe: ") + std::strerror(errno));
    return kExitUnreachable;
  }
  // Comes before the login, so the messages kept earlier are printed even if the login fails, and
  // ahead of the newer ones.
  print_inbox(context);
  // Before the login: the messages it fetches announce themselves too.
  if (follow) Sms_SetNotify(on_inbound, nullptr);
  if (const int status = log_in(context); status != kExitOk) return status;
  if (!follow) {
    // log_in waited until the messages waiting were in the queue.
    Sms_DisConnect();
    print_queued(context);
    return kExitOk;
  }
  // Takes what came in during the login. Its bytes may still be in the pipe, so the first poll can
  // return at once and find an empty queue, which does no harm.
  print_queued(context);
  for (;;) {
    pollfd waits[2] = {{notify_pipe[0], POLLIN, 0}, {interruption_fd(), POLLIN, 0}};
    const int ready = poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A signal goes before waiting messages; those are printed by the last print_queued after the
    // loop.
    if (ready < 0 || waits[1].revents) break;
    // The pipe is emptied before the queue is taken. A message that arrives in between writes a
    // new byte and wakes the next poll; in the other order its byte could be thrown away and the
    // message left waiting.
    char drained[64];
    while (read(notify_pipe[0], drained, sizeof drained) > 0) {
    }
    print_queued(context);
  }
  Sms_SetNotify(nullptr, nullptr);
  Sms_DisConnect();
  // Once more after the disconnect, for messages queued since the last round.
  print_queued(context);
  const int status = interrupted_status();
  // Without a signal the loop can only have ended because poll failed.
  return status >= 0 ? status : kExitUnreachable;
}

int status_command(Context& context, const std::vector<std::string>& arguments) {
  int32_t id = 0;
  if (arguments.size() != 1 || !parse_id(arguments[0], id))
    return usage("status takes one message ID (1 to 2147483647)");
  if (const int status = log_in(context); status != kExitOk) return status;
  const int32_t result = Sms_Status(id);
  log_out(context);
  // Only negative results are failures. Zero is an answer, printed as the service having no status
  // for the message.
  if (result < 0)
    return operation_failed("status of message " + arguments[0] + " at " + where(context), result,
                            result != SMS_ERROR_FLAG);
  if (context.json)
    print(JsonLine().number("id", id).number("status", result).str());
  else
    print("message " + std::to_string(id) + ": status " + std::to_string(result) +
          (result == 0 ? " (the service has none)" : "") + "\n");
  return kExitOk;
}

int balance_command(Context& context) {
  if (const int status = log_in(context); status != kExitOk) return status;
  // The count was already delivered with the login, so no further request is made.
  const int32_t result = context.available;
  log_out(context);
  // -1 right after a login is the service's own count, as it reported it.
  if (result < -1) return operation_failed("balance at " + where(context), result, true);
  if (context.json)
    print(JsonLine().number("available", result).str());
  else
    print(std::to_string(result) + " messages may still be sent\n");
  return kExitOk;
}

int cancel_command(Context& context, const std::vector<std::string>& arguments) {
  int32_t id = 0;
  if (arguments.size() != 1 || !parse_id(arguments[0], id))
    return usage("cancel takes one message ID (1 to 2147483647)");
  if (const int status = log_in(context); status != kExitOk) return status;
  const int32_t result = Sms_CancelSms(id);
  log_out(context);
  // Only 1 means cancelled. Any other result that is not negative is passed on as SMS_BLOCKED, so
  // that it is handled as a failure.
  if (result != 1) {
    const char* meaning = result == SMS_BLOCKED ? "not cancelled (sent already, or not known)"
                          : result == SMS_ERROR_FLAG || result == SMS_REFUSED
                              ? "refused by the service"
                              : nullptr;
    return operation_failed("cancel of message " + arguments[0] + " at " + where(context),
                            result < 0 ? result : SMS_BLOCKED, false, meaning);
  }
  if (context.json)
    print(JsonLine().number("id", id).flag("cancelled", true).str());
  else
    print("message " + std::to_string(id) + " cancelled\n");
  return kExitOk;
}

int passwd_command(Context& context) {
  std::string replacement;
  // The new password is settled before the login, so no connection stands open while the user
  // types.
  if (!new_password(replacement)) {
    const int status = interrupted_status();
    return status >= 0 ? status : kExitUsage;
  }
  // log_in hands back the password it used, because the change request needs the old one beside
  // the new.
  std::string current;
  if (const int status = log_in(context, &current); status != kExitOk) {
    std::memset(replacement.data(), 0, replacement.size());
    return status;
  }
  const int32_t result = Sms_ChangePasswd(current.c_str(), replacement.c_str());
  log_out(context);
  // Both are used up to the call above and overwritten here, ahead of the branches, so that
  // success and failure are covered alike.
  std::memset(current.data(), 0, current.size());
  std::memset(replacement.data(), 0, replacement.size());
  if (result != 1) {
    const char* meaning = result == SMS_ERROR_FLAG ? "the old password differs"
                          : result == SMS_REFUSED
                              ? "refused by the service (or the new password is longer than 24 "
                                "bytes or not representable)"
                              : nullptr;
    return operation_failed("password change at " + where(context),
                            result < 0 ? result : SMS_REFUSED, false, meaning);
  }
  if (context.json)
    print(JsonLine().flag("changed", true).str());
  else
    print("password changed\n");
  // The change is made at the service only; the settings file is not rewritten, and the next login
  // from it would still use the old password.
  if (context.password_from_file)
    complain(context.settings.path + " still holds the old password: put the new one there");
  return kExitOk;
}

}  // namespace parleto_tool
