// Fuzz target: the bytes the service sends down the connection, read by the
// library's own receive thread while the host calls its exports. The
// service (the simulator, on loopback) completes the login and then sends
// the input as its byte stream: headers with any command, flag and lengths,
// plain and compressed bodies. The host then asks for the available count,
// fetches every queued message into buffers of the exact sizes, reads the
// caption and settings, and sends a message, whose request must still be
// well formed whatever caption, part length and lists the stream set.
//
// Input: byte 0 bit 7 set = the stream takes the place of the login reply
// (Sms_Connect reads it); bits 0-6 = the largest piece the service writes
// at once (0: all at once). The rest is the stream.
#include <algorithm>
#include <cstring>

#include "host_buffers.h"
#include "loopback_service.h"

namespace {

using namespace parleto_fuzz;
namespace wire = sms_sim::wire;

std::vector<Outgoing> stream_pieces(const uint8_t* data, size_t size, size_t piece) {
  std::vector<Outgoing> out;
  for (size_t at = 0; at < size; at += piece)
    out.push_back(Outgoing::bytes(Bytes(data + at, data + std::min(size, at + piece))));
  return out;
}

Answer echo_submit() {
  return [](const Received& request) {
    std::vector<sms_sim::SubmittedItem> items;
    if (auto decoded = wire::decode_submit_batch(request.body)) items = *decoded;
    uint32_t id = 1001;
    for (auto& item : items) {
      item.message_id = id++;
      item.echoed_number = item.number;
    }
    return std::vector<Outgoing>{Outgoing(command::kSubmit, wire::encode_submit_reply(items))};
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& service = LoopbackService::instance();
  const bool login_phase = data[0] & 0x80;
  const size_t piece = (data[0] & 0x7F) == 0 ? SIZE_MAX : (data[0] & 0x7F);
  std::vector<Outgoing> stream = stream_pieces(data + 1, size - 1, piece);

  std::vector<Outgoing> login_answer;
  if (!login_phase) {
    // The caption reset keeps inputs independent of each other.
    login_answer.push_back(Outgoing(command::kCmRecordUpdate, wire::encode_cm_record({"", 1, 70})));
    login_answer.push_back(Outgoing(command::kLogin, accepted_login()));
  }
  login_answer.insert(login_answer.end(), stream.begin(), stream.end());
  service.plan(command::kLogin, [login_answer](const Received&) { return login_answer; });
  Sms_SetCMLocation(0);
  int32_t rc = Sms_Connect(service.address().c_str(), kAccount, "stream", "secret", kTimeoutSeconds,
                           nullptr);
  service.clear_plans();
  require(rc == 0 || rc == -2 || (login_phase && (rc == -3 || rc == -4)));

  // The available count is answered after the stream: when it returns, the
  // stream has been read (or it left a message unfinished, which swallows
  // the answer, and the wait ends with its time-out).
  service.plan(command::kAvailableMessages, [](const Received&) {
    return std::vector<Outgoing>{
        Outgoing(command::kAvailableMessages, wire::encode_available_messages_reply(100, -100))};
  });
  int32_t available = Sms_KYSms();
  service.clear_plans();
  if (rc != 0) require(available == -1);

  fetch_all();
  HostBuffer caption(32);
  int32_t cm = Sms_GetCM(caption.data());
  caption.check_guards();
  require(cm == -1 || cm == 0 || cm == 1);
  require(cm == -1 ? caption.untouched() : caption.terminated());
  int32_t max = Sms_GetMaxLen();
  require(max == -1 || (max >= 30 && max <= 70));

  // A stream left unfinished swallows every later reply: a send would
  // only wait for its time-out too.
  if (available == -2) {
    Sms_DisConnect();
    fetch_all();
    service.require_no_violation();
    return 0;
  }
  char number[] = "+8613800138000";
  service.plan(command::kSubmit, echo_submit());
  int32_t sent =
      Sms_Send(number, "stream test \xE7\x9F\xAD\xE4\xBF\xA1 of a caption and parts", nullptr);
  service.clear_plans();
  require(sent >= 0 || sent == -1 || sent == -2 || sent == -3 || sent == -5 || sent == -6);
  if (sent != -1) require(std::strcmp(number, "13800138000") == 0);

  Sms_DisConnect();
  fetch_all();
  service.require_no_violation();
  return 0;
}
