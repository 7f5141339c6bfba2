// Fuzz target: the library driven through its exports as a host drives it,
// against a service (the simulator, on loopback) whose every answer the
// input plans. The input chooses the login reply and the answers to the
// requests that follow a login, then a sequence of exports: the single and
// batch sends, status, available count, cancel, password change, the
// fetches, the caption and account settings, a second connect, a
// disconnect and a dropped link. Each request may be answered by a
// well-formed reply (the submit echo built from the request), one cut,
// extended or patched, raw bytes, a reply of another command or none, with
// pushed messages of any command before it.
//
// Host buffers have the exact sizes of parleto.h between guards; every
// result is one the header documents; the library's requests never break
// the protocol (the simulator counts every departure).
#include <cstring>
#include <memory>
#include <optional>

#include "host_buffers.h"
#include "loopback_service.h"

namespace {

using namespace parleto_fuzz;
namespace wire = sms_sim::wire;

const uint8_t kServiceCommands[] = {
    command::kLogin,          command::kPasswordChange,  command::kAvailableMessages,
    command::kFilterWordList, command::kStatusQuery,     command::kInboundFetch,
    command::kCancel,         command::kInboundLongForm, command::kKeepAlive,
    command::kSubmit,         command::kCmRecordUpdate,  command::kBlockedNumberList};

uint8_t pick_command(uint8_t b) {
  // Mostly the commands the library knows; now and then any byte.
  return b < 240 ? kServiceCommands[b % sizeof kServiceCommands] : static_cast<uint8_t>(b * 7);
}

// "短信" and "测试" in GBK, so that texts from the service need converting.
const std::string kGbkText = "\xB6\xCC\xD0\xC5\xB2\xE2\xCA\xD4";

sms_sim::InboundMessage inbound_record(size_t i) {
  std::string n = std::to_string(i);
  return {"1390013900" + n,
          "106" + n,
          "third" + n,
          "in " + n + " " + kGbkText,
          2026,
          12,
          31,
          23,
          59,
          static_cast<uint16_t>(i)};
}

// A body well formed for its command, with `records` records where it has
// any; a submit echo answers the submit request it is given.
Bytes model_body(uint8_t code, size_t records, const Received& request) {
  switch (code) {
    case command::kLogin:
      return accepted_login();
    case command::kPasswordChange:
      return wire::encode_password_change_reply(0);
    case command::kAvailableMessages:
      return wire::encode_available_messages_reply(100, -100);
    case command::kStatusQuery:
      return wire::encode_status_reply(1, 1);
    case command::kCancel:
      return wire::encode_cancel_reply(1, 1001);
    case command::kCmRecordUpdate:
      return wire::encode_cm_record({"[fz]" + kGbkText, 0, 50});
    case command::kFilterWordList: {
      std::vector<sms_sim::FilterWord> words;
      for (size_t i = 0; i < records; ++i)
        words.push_back({i % 2 ? kGbkText.substr(0, 2 + 2 * (i % 3)) : "w" + std::to_string(i),
                         i % 3 ? '0' : '1'});
      return wire::encode_filter_word_list(words);
    }
    case command::kBlockedNumberList: {
      std::vector<std::string> numbers;
      for (size_t i = 0; i < records; ++i) numbers.push_back("1380013800" + std::to_string(i));
      return wire::encode_blocked_number_list(numbers);
    }
    case command::kInboundFetch:
    case command::kInboundLongForm: {
      std::vector<sms_sim::InboundMessage> messages;
      for (size_t i = 0; i < records; ++i) messages.push_back(inbound_record(i));
      if (records > 2) messages[1].sender.clear();  // a record the client skips
      return wire::encode_inbound(messages, code == command::kInboundLongForm
                                                ? sms_sim::InboundForm::kLong
                                                : sms_sim::InboundForm::kShort);
    }
    case command::kSubmit: {
      std::vector<sms_sim::SubmittedItem> items;
      if (request.header.command == command::kSubmit) {
        if (auto decoded = wire::decode_submit_batch(request.body)) items = *decoded;
      } else {
        items.resize(records);
      }
      uint32_t id = 1001;
      for (auto& item : items) {
        item.message_id = id++;
        item.echoed_number = item.number.empty() ? "13800138000" : item.number;
      }
      return wire::encode_submit_reply(items);
    }
    default:
      return {};
  }
}

// A body as the input describes it, built when the request has come.
struct BodyPlan {
  uint8_t kind = 0;
  size_t records = 0;
  Bytes raw;
  size_t length = 0;
  struct Patch {
    size_t offset;
    Bytes bytes;
  };
  std::vector<Patch> patches;

  static BodyPlan read(InputReader& in) {
    BodyPlan plan;
    plan.kind = in.u8();
    switch (plan.kind & 3) {
      case 0:
        plan.records = in.u8() % 8;
        break;
      case 1:
        plan.raw = in.bytes(in.u16() % 2048);
        break;
      case 2:
        plan.records = in.u8() % 8;
        plan.length = in.u16();
        break;
      default:
        break;
    }
    for (int n = (plan.kind >> 2) & 3; n > 0; --n) {
      size_t offset = in.u16();
      plan.patches.push_back({offset, in.bytes(1 + in.u8() % 16)});
    }
    return plan;
  }

  Bytes build(uint8_t code, const Received& request) const {
    Bytes body;
    switch (kind & 3) {
      case 0:
        body = model_body(code, records, request);
        break;
      case 1:
        body = raw;
        break;
      case 2:
        body = model_body(code, records, request);
        body.resize(length % (body.size() + 64));  // cut, or zeros added
        break;
      default:
        break;
    }
    for (const Patch& patch : patches) {
      if (body.empty()) break;
      for (size_t i = 0; i < patch.bytes.size(); ++i)
        body[(patch.offset + i) % body.size()] = patch.bytes[i];
    }
    return body;
  }
};

// One message of the service: a command (that of the request it answers
// unless the input names another), compressed or plain, or raw bytes.
struct MessagePlan {
  std::optional<uint8_t> command;
  bool plain = false;
  bool raw = false;
  Bytes raw_bytes;
  BodyPlan body;

  static MessagePlan read(InputReader& in, bool needs_command) {
    MessagePlan plan;
    uint8_t flags = in.u8();
    if (needs_command || (flags & 1)) plan.command = pick_command(in.u8());
    plan.plain = flags & 2;
    plan.raw = (flags & 0x0C) == 0x0C;
    if (plan.raw)
      plan.raw_bytes = in.bytes(in.u16() % 1024);
    else
      plan.body = BodyPlan::read(in);
    return plan;
  }

  Outgoing build(const Received& request) const {
    if (raw) return Outgoing::bytes(raw_bytes.empty() ? Bytes{0} : raw_bytes);
    uint8_t code = command.value_or(request.header.command);
    return Outgoing(code, body.build(code, request), !plain);
  }
};

// What the service sends when the request comes: pushes, then the reply
// (or no reply).
struct AnswerPlan {
  std::vector<MessagePlan> pushes;
  std::optional<MessagePlan> reply;

  static AnswerPlan read(InputReader& in) {
    AnswerPlan plan;
    uint8_t flags = in.u8();
    for (int n = flags & 3; n > 0; --n) plan.pushes.push_back(MessagePlan::read(in, true));
    if ((flags & 0x1C) != 0x1C) plan.reply = MessagePlan::read(in, false);
    return plan;
  }
  static AnswerPlan model() {
    AnswerPlan plan;
    plan.reply = MessagePlan{};
    return plan;
  }

  Answer answer() const {
    return [plan = *this](const Received& request) {
      std::vector<Outgoing> out;
      for (const MessagePlan& push : plan.pushes) out.push_back(push.build(request));
      if (plan.reply) out.push_back(plan.reply->build(request));
      return out;
    };
  }
};

// Host texts: printable ASCII, or characters of two, three and four bytes
// in UTF-8 (the locale's set), or now and then raw bytes.
std::string host_text(InputReader& in, size_t longest) {
  uint8_t length = in.u8();
  bool raw = length & 0x80;
  size_t n = (length & 0x7F) % (longest + 1);
  static const char* const kWide[] = {"短", "信", "é", "😀", "中", "文"};
  std::string out;
  for (uint8_t b : in.bytes(n)) {
    if (raw)
      out.push_back(b == 0 ? '?' : static_cast<char>(b));
    else if (b < 0xC0)
      out.push_back(static_cast<char>(' ' + b % 95));
    else
      out += kWide[b % 6];
    if (out.size() >= longest) break;
  }
  if (out.size() > longest) out.resize(longest);
  return out;
}

// Destination numbers: one of the prefixes the library removes, then digits.
std::string host_number(InputReader& in, size_t longest) {
  static const char* const kPrefixes[] = {"",    "+86", "0086", "86", "+",  "00",
                                          "013", "015", "13",   "15", "14", "0"};
  uint8_t b = in.u8();
  std::string out = kPrefixes[b % 12];
  size_t digits = in.u8() % 14;
  for (uint8_t d : in.bytes(digits)) out.push_back(d < 250 ? '0' + d % 10 : '+');
  if (out.size() > longest) out.resize(longest);
  return out;
}

std::string send_time(InputReader& in) {
  uint8_t b = in.u8();
  if (b < 128) return "";
  if (b < 200) return "2027-01-02 03:04:05";
  return host_text(in, 31);
}

struct Session {
  std::string password;
  bool logged_in = false;
};

// Sms_KYSms answered at once: everything the service sent before it has
// been handled when it returns (unless a broken stream swallowed the
// reply, which the time-out ends).
void sync() {
  LoopbackService::instance().plan(command::kAvailableMessages, AnswerPlan::model().answer());
  Sms_KYSms();
  LoopbackService::instance().clear_plans();
}

void connect(InputReader& in, Session& session) {
  auto& service = LoopbackService::instance();
  uint8_t flags = in.u8();
  sms_sim::wire::LoginReply reply;
  reply.result = (flags & 3) == 1 ? 1 : (flags & 3) == 2 ? 6 : 0;
  reply.with_cm_record = !(flags & 4);
  reply.login_id = kLoginId + (flags >> 6);
  reply.account_flags = flags & 0x48;
  static const std::string kCaptions[] = {"", "[cm]", "[cm]" + kGbkText, std::string(31, 'c'),
                                          std::string(32, 'C')};
  reply.cm_record.text = kCaptions[in.u8() % 5];
  reply.cm_record.in_front = in.u8() & 1;
  reply.cm_record.max_part_length = static_cast<int8_t>(in.u8());
  Bytes login = wire::encode_login_reply(reply);
  for (int n = (flags >> 4) & 3; n > 0; --n) {
    size_t offset = in.u16();
    for (uint8_t b : in.bytes(1 + in.u8() % 8)) login[offset++ % login.size()] = b;
  }
  // The caption record is reset first, so that a login without one leaves
  // the same caption whatever the input before.
  service.plan(command::kLogin, [login](const Received&) {
    return std::vector<Outgoing>{
        Outgoing(command::kCmRecordUpdate, wire::encode_cm_record({"", 1, 70})),
        Outgoing(command::kLogin, login)};
  });
  for (uint8_t code :
       {command::kInboundFetch, command::kFilterWordList, command::kBlockedNumberList})
    service.plan(code, AnswerPlan::read(in).answer());

  std::string user = host_text(in, 40);
  session.password = host_text(in, 30);
  int32_t rc = Sms_Connect(service.address().c_str(), kAccount, user.c_str(),
                           session.password.c_str(), kTimeoutSeconds, nullptr);
  require(rc >= -4 && rc <= 0);
  session.logged_in = rc == 0;
  // The requests that follow the login may still be on their way: their
  // answers stay planned until the sync is answered behind them.
  if (session.logged_in) sync();
  service.clear_plans();
}

// A request export, its request answered as planned.
template <typename Call>
int32_t exchange(InputReader& in, uint8_t code, Call call) {
  auto& service = LoopbackService::instance();
  service.plan(code, AnswerPlan::read(in).answer());
  int32_t rc = call();
  service.clear_plans();
  return rc;
}

bool one_of(int32_t value, std::initializer_list<int32_t> allowed) {
  for (int32_t a : allowed)
    if (value == a) return true;
  return false;
}

void single_send(InputReader& in, int form) {
  std::string number = host_number(in, 63);
  HostBuffer number_buffer(number.size() + 1);
  number_buffer.fill_text(number);
  std::string extension = host_text(in, 40);
  std::string text = host_text(in, 600);
  std::string time = send_time(in);
  uint8_t nulls = in.u8();
  HostBuffer first_id(sizeof(int32_t));
  int32_t* id = nulls & 1 ? nullptr : reinterpret_cast<int32_t*>(first_id.data());
  const char* text_arg = nulls & 2 ? nullptr : text.c_str();
  const char* extension_arg = nulls & 4 ? nullptr : extension.c_str();
  int32_t rc = exchange(in, command::kSubmit, [&] {
    switch (form) {
      case 0:
        return Sms_Send(number_buffer.data(), text_arg, id);
      case 1:
        return Sms_Send2(extension_arg, number_buffer.data(), text_arg, id);
      default:
        return Sms_Send3(extension_arg, number_buffer.data(), text_arg,
                         nulls & 8 ? nullptr : time.c_str(), id);
    }
  });
  number_buffer.check_guards();
  first_id.check_guards();
  require(rc >= 0 || one_of(rc, {-1, -2, -3, -5, -6}));
  // The number is only ever shortened by a prefix, in place.
  require(number_buffer.terminated());
  std::string after = number_buffer.data();
  require(after.size() <= number.size() &&
          number.compare(number.size() - after.size(), after.size(), after) == 0);
  if (rc == -1) require(after == number);
  // Not logged in: nothing is touched. The first id is cleared once the
  // number is known valid, so a failure after that leaves 0.
  if (id && rc == -1) require(first_id.untouched());
  if (id && (rc == -2 || rc == -3 || rc == -5)) require(*id == 0);
}

template <typename Record>
void batch_send(InputReader& in, int32_t (*send)(Record*, int32_t, int32_t)) {
  uint8_t b = in.u8();
  int32_t count = b % 6;  // 0 is refused
  if (b & 0x80) count = -1 - (b & 0x40 ? 0 : 1);
  const bool wait = in.u8() & 1;
  const size_t records = count > 0 ? static_cast<size_t>(count) : 1;
  HostBuffer buffer(records * sizeof(Record));
  std::memset(buffer.data(), 0, buffer.size());
  auto* array = reinterpret_cast<Record*>(buffer.data());
  for (size_t i = 0; i < records; ++i) {
    Record& r = array[i];
    auto put = [&](char* field, size_t width, const std::string& text) {
      std::memcpy(field, text.data(), std::min(width, text.size()));  // full: no terminator
    };
    r.reserved = static_cast<int32_t>(0x5EED0000 + i);
    put(r.number, sizeof r.number, host_number(in, 24));
    put(r.text, sizeof r.text, host_text(in, 168));
    if constexpr (sizeof(Record) >= sizeof(SmsRecord2))
      put(r.extension, sizeof r.extension, host_text(in, 24));
    if constexpr (sizeof(Record) >= sizeof(SmsRecord3))
      put(r.send_time, sizeof r.send_time, send_time(in));
    r.result = 77;
  }
  Bytes before(buffer.data(), buffer.data() + buffer.size());
  int32_t rc = exchange(in, command::kSubmit, [&] { return send(array, count, wait); });
  buffer.check_guards();
  if (count <= 0) require(rc == -5 || rc == -1);
  if (!wait && rc >= 0) require(rc == count);
  require(rc >= 0 || one_of(rc, {-1, -2, -3, -5}));
  // The library writes the results only; the records keep the rest.
  for (size_t i = 0; i < records; ++i) {
    size_t at = i * sizeof(Record);
    require(std::memcmp(before.data() + at + 4, buffer.data() + at + 4, sizeof(Record) - 4) == 0);
  }
  if (!wait) sync();  // the reply, when it comes, is handled before the next step
}

void fetch(InputReader& in, int form) {
  uint8_t nulls = in.u8();
  HostBuffer sender(SMS_NUMBER_BUFFER), second(SMS_NUMBER_BUFFER), third(SMS_NUMBER_BUFFER),
      text(SMS_TEXT_BUFFER), time(SMS_TIME_BUFFER);
  auto arg = [&](HostBuffer& b, int bit) { return nulls & (1 << bit) ? nullptr : b.data(); };
  int32_t left;
  switch (form) {
    case 0:
      left = Sms_Get(arg(sender, 0), arg(text, 3), arg(time, 4));
      break;
    case 1:
      left = Sms_Get2(arg(sender, 0), arg(second, 1), arg(text, 3), arg(time, 4));
      break;
    default:
      left = Sms_Get3(arg(sender, 0), arg(second, 1), arg(third, 2), arg(text, 3), arg(time, 4));
      break;
  }
  require(left >= -1 && left < 1024);
  const bool used[] = {true, form >= 1, form >= 2, true, true};
  HostBuffer* buffers[] = {&sender, &second, &third, &text, &time};
  for (int i = 0; i < 5; ++i) {
    buffers[i]->check_guards();
    bool given = used[i] && !(nulls & (1 << i));
    if (left < 0 || !given)
      require(buffers[i]->untouched());
    else
      require(buffers[i]->terminated());
  }
}

void settings(InputReader& in, const Session& session) {
  HostBuffer caption(32);
  int32_t rc = Sms_GetCM(caption.data());
  caption.check_guards();
  require(one_of(rc, {-1, 0, 1}));
  if (rc == -1) require(caption.untouched() && !session.logged_in);
  if (rc == 0) require(caption.data()[0] == '\0');
  if (rc == 1) require(caption.terminated() && caption.data()[0] != '\0');
  int32_t max = Sms_GetMaxLen();
  require(max == -1 || (max >= 30 && max <= 70));
  require(one_of(Sms_isAword(), {0, 1}) && one_of(Sms_isRTX(), {0, 1}));
  int32_t location = static_cast<int8_t>(in.u8()) % 3;
  require(Sms_SetCMLocation(location) == location);
}

void run_step(InputReader& in, Session& session) {
  auto& service = LoopbackService::instance();
  switch (in.u8() % 19) {
    case 0:
    case 1:
    case 2:
      single_send(in, in.u8() % 3);
      break;
    case 3:
      batch_send<SmsRecord>(in, Sms_SendEx);
      break;
    case 4:
      batch_send<SmsRecord2>(in, Sms_SendEx2);
      break;
    case 5:
      batch_send<SmsRecord3>(in, Sms_SendEx3);
      break;
    case 6: {
      int32_t id = static_cast<int32_t>(in.u32());
      int32_t rc = exchange(in, command::kStatusQuery, [id] { return Sms_Status(id); });
      require(rc >= -3);
      break;
    }
    case 7:
      exchange(in, command::kAvailableMessages, [] { return Sms_KYSms(); });
      break;
    case 8: {
      int32_t id = static_cast<int32_t>(in.u32());
      int32_t rc = exchange(in, command::kCancel, [id] { return Sms_CancelSms(id); });
      require(one_of(rc, {1, -1, -2, -3, -4, -5}));
      break;
    }
    case 9: {
      uint8_t which = in.u8();
      std::string old = which & 1 ? host_text(in, 30) : session.password;
      std::string fresh = host_text(in, 30);
      int32_t rc = exchange(in, command::kPasswordChange, [&] {
        return Sms_ChangePasswd(which & 2 ? nullptr : old.c_str(),
                                which & 4 ? nullptr : fresh.c_str());
      });
      require(one_of(rc, {1, -1, -2, -3, -4}));
      if (rc == 1) session.password = which & 4 ? "" : fresh;
      break;
    }
    case 10:
    case 11:
    case 12:
      fetch(in, in.u8() % 3);
      break;
    case 13:
    case 14:
      settings(in, session);
      break;
    case 15:
      connect(in, session);
      break;
    case 16:
      Sms_DisConnect();
      session.logged_in = false;
      break;
    case 17:
      if (session.logged_in) {
        // The service drops the link; the receive thread rebuilds it.
        int accepted = service.simulator().connections_accepted();
        service.simulator().drop_connections();
        service.simulator().wait_for_connections(accepted + 1, std::chrono::seconds(2));
      }
      break;
    default: {
      // Pushed messages only, handled before the next step.
      AnswerPlan plan;
      for (int n = 1 + in.u8() % 3; n > 0; --n) plan.pushes.push_back(MessagePlan::read(in, true));
      plan.reply = MessagePlan{};
      service.plan(command::kAvailableMessages, plan.answer());
      Sms_KYSms();
      service.clear_plans();
      break;
    }
  }
}

void on_notified(void*, int32_t queued) {
  require(queued >= 0 && queued <= 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& service = LoopbackService::instance();
  static const bool notify_set = Sms_SetNotify(on_notified, nullptr) == 0;
  require(notify_set);
  InputReader in(data, size);
  Sms_SetCMLocation(0);
  Session session;
  connect(in, session);
  for (int steps = 0; steps < 32 && !in.empty(); ++steps) run_step(in, session);
  Sms_DisConnect();
  fetch_all();
  service.clear_plans();
  service.require_no_violation();
  return 0;
}
