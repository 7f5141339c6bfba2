// Sms_Get, Sms_Get2, Sms_Get3 and Sms_SetNotify.
#include <cstring>

#include "host_copies.h"
#include "parleto.h"
#include "request_turns.h"
#include "wire_charset.h"

namespace parleto {
namespace {

// The text in the host's character set, cut between characters so that it
// and its terminator fit `size` bytes.
void copy_out(const std::string& wire_text, char* buffer, size_t size) {
  // A null buffer leaves its field out; Sms_Get and Sms_Get2 rely on this.
  if (buffer == nullptr) return;
  // One byte is kept for the terminator, so a 32-byte buffer gets at most 31 bytes of text. `size`
  // must not be 0, or the subtraction wraps round.
  std::string host = wire_to_host_cut(wire_text, size - 1);
  std::memcpy(buffer, host.c_str(), host.size() + 1);
}

}  // namespace

int32_t fetch_inbound(ClientState& state, const HostBuffers& out) {
  // The copying runs under the queue's lock, before the entry is cleared, so it must not call the
  // queue again. If a conversion throws, the entry stays queued. With 3 messages waiting the
  // result is 2; with none it is -1 and the buffers are untouched.
  return state.inbound.fetch([&out](const InboundEntry& entry) {
    copy_out(entry.sender, out.sender, SMS_NUMBER_BUFFER);
    copy_out(entry.second_number, out.second, SMS_NUMBER_BUFFER);
    copy_out(entry.third_text, out.third, SMS_NUMBER_BUFFER);
    copy_out(entry.text, out.text, SMS_TEXT_BUFFER);
    copy_out(entry.time_text, out.time, SMS_TIME_BUFFER);
  });
}

}  // namespace parleto

using parleto::client;
using parleto::guarded;

extern "C" {

PARLETO_API int32_t PARLETO_CALL Sms_Get(char* sender, char* text, char* time) {
  return guarded(-1, [&] {
    parleto::HostBuffers out;
    out.sender = sender;
    out.text = text;
    out.time = time;
    return parleto::fetch_inbound(client(), out);
  });
}

PARLETO_API int32_t PARLETO_CALL Sms_Get2(char* sender, char* second, char* text, char* time) {
  return guarded(-1, [&] {
    // The values follow the member order of HostBuffers; the null stands in the place of `third`.
    return parleto::fetch_inbound(client(), {sender, second, nullptr, text, time});
  });
}

PARLETO_API int32_t PARLETO_CALL Sms_Get3(char* sender, char* second, char* third, char* text,
                                          char* time) {
  return guarded(-1, [&] {
    return parleto::fetch_inbound(client(), {sender, second, third, text, time});
  });
}

PARLETO_API int32_t PARLETO_CALL Sms_SetNotify(SmsNotifyCallback callback, void* context) {
  // May block until a running call of the previous callback ends, except when called from that
  // callback.
  client().notifier.set(callback, context);
  return 0;
}

}  // extern "C"
