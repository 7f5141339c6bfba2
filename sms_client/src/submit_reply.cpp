/*
 * Turns a decoded submit echo into one outcome in a single pass: the status decides what is
 * counted as accepted, while the first character of the number decides whether an item's result is
 * its message id or a mark.
 */
#include "submit_reply.h"

#include "body_layouts.h"

namespace parleto {

SubmitOutcome read_submit_reply(const BodyReader& body) {
  constexpr uint32_t kAcceptedStatusMax = 1;  // statuses 0 and 1 mean accepted
  SubmitOutcome outcome;
  std::vector<SubmitItem> items = decode_submit_batch(body);
  outcome.item_results.reserve(items.size());
  bool first_seen = false;
  for (const SubmitItem& item : items) {
    if (item.flag_or_status <= kAcceptedStatusMax) {
      ++outcome.accepted;
      if (!first_seen) outcome.first_message_id = static_cast<int32_t>(item.message_id);
      first_seen = true;
    }
    int32_t result = static_cast<int32_t>(item.message_id);
    // The mark replaces the message id: a number beginning with '9' gives -5 whatever its id.
    if (!item.number.empty() && item.number[0] == '9') result = kItemBlocked;
    if (!item.number.empty() && item.number[0] == '8') result = kItemRefused;
    outcome.item_results.push_back(result);
  }
  return outcome;
}

}  // namespace parleto
