// What the service's echo of a submit batch tells: how many items it
// accepted, the message id of the first accepted one, and a result for each
// item (its message id, or the mark of an item the service did not take).
#pragma once

#include <cstdint>
#include <vector>

#include "byte_order.h"

namespace parleto {

// Item results for numbers the service marked: a first character '9'
// (blocked number) or '8'.
constexpr int32_t kItemBlocked = -5;
constexpr int32_t kItemRefused = -4;

// Items the count announces beyond the body's end read as zero bytes:
// accepted, message id 0.
struct SubmitOutcome {
  int32_t accepted = 0;          // items with status 0 or 1 (at most INT32_MAX)
  int32_t first_message_id = 0;  // of the first accepted item; 0 if none
  // One per item the count announces, when that is at most a whole batch
  // (kLargestBatch); none otherwise, as no batch can have that many records.
  std::vector<int32_t> item_results;
};

SubmitOutcome read_submit_reply(const BodyReader& body);

}  // namespace parleto
