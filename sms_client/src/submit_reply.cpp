#include "submit_reply.h"

#include <algorithm>
#include <cstdint>

#include "body_layouts.h"

namespace parleto {

SubmitOutcome read_submit_reply(const BodyReader& body) {
  constexpr uint32_t kAcceptedStatusMax = 1;  // statuses 0 and 1 mean accepted
  SubmitOutcome outcome;
  std::vector<SubmitItem> items = decode_submit_batch(body);
  // The count may announce more items than the body holds (a service that
  // echoes the bare count): those read as zero bytes, that is status 0
  // (accepted) and message id 0. They are counted, not walked.
  const uint64_t announced = body.u32(0);
  const uint64_t beyond = announced - items.size();
  const bool as_records = announced <= kLargestBatch;
  outcome.item_results.reserve(as_records ? static_cast<size_t>(announced) : items.size());
  uint64_t accepted = 0;
  bool first_seen = false;
  for (const SubmitItem& item : items) {
    if (item.flag_or_status <= kAcceptedStatusMax) {
      ++accepted;
      if (!first_seen) outcome.first_message_id = static_cast<int32_t>(item.message_id);
      first_seen = true;
    }
    int32_t result = static_cast<int32_t>(item.message_id);
    if (!item.number.empty() && item.number[0] == '9') result = kItemBlocked;
    if (!item.number.empty() && item.number[0] == '8') result = kItemRefused;
    outcome.item_results.push_back(result);
  }
  accepted += beyond;  // a first one among them has message id 0, as first_message_id already is
  outcome.accepted = static_cast<int32_t>(std::min<uint64_t>(accepted, INT32_MAX));
  // Records get results only from an echo of at most a whole batch.
  if (as_records)
    outcome.item_results.resize(static_cast<size_t>(announced), 0);
  else
    outcome.item_results.clear();
  return outcome;
}

}  // namespace parleto
