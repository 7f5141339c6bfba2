// Sms_Connect and single sends through each way of connecting (a table,
// one row per way), as ratios to the direct connection in the same run.
#pragma once

namespace parleto_bench {

// Returns 0, or 1 when a row could not be measured.
int bench_connection_ways(int iterations);

}  // namespace parleto_bench
