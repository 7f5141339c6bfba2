// Fuzz target: the bytes a client sends to the simulated service. They are
// cut into messages (headers, LZO1X bodies under lying lengths), and each
// message is answered by the service model, which decodes every request
// layout (login with its password check, password change with the
// decipherment, submit batches with their item count) and encodes the
// replies. The first byte chooses how the stream is split into reads and
// whether a password is set.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "message_stream.h"
#include "service_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  sms_sim::ServiceModel model;
  if (data[0] & 0x80) model.expected_password = "secret";
  model.queued_inbound.push_back({"13900139000", "1", "", "queued"});
  sms_sim::MessageStream stream;
  for (size_t at = 1; at < size; at += chunk) {
    std::vector<sms_sim::Received> messages;
    bool intact = stream.feed(data + at, std::min(chunk, size - at), messages);
    for (const sms_sim::Received& message : messages) {
      if (!message.decoded) continue;
      for (const sms_sim::Outgoing& reply : model.answer(message))
        (void)sms_sim::encode_message(reply, model.granted_login_id());
    }
    if (!intact) break;
  }
  return 0;
}
