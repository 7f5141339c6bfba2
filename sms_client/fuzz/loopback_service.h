// The service the export fuzz targets talk to: the SMS service simulator,
// started once per process on a loopback address of its own and kept for
// every input, answering each request with what the input planned. The
// library runs on a clock 200 times faster than real time, so a time-out of
// 1 s costs 5 ms and an unanswered wait stays cheap.
//
// The simulator checks every message the library sends; an input after
// which it counted a violation of the protocol is a finding (the log goes
// to standard error).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_buffers.h"
#include "parleto.h"
#include "platform/clock.h"
#include "sms_simulator.h"
#include "wire/commands.h"
#include "wire/records.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace parleto_fuzz {

namespace command = sms_sim::command;
using sms_sim::Bytes;
using sms_sim::Outgoing;
using sms_sim::Received;

constexpr uint32_t kSpeedup = 200;
constexpr uint32_t kTimeoutSeconds = 1;
constexpr int32_t kAccount = 1001;
constexpr uint32_t kLoginId = 0x2468;

// What the service sends when a request comes: a function of the request,
// or nothing (no answer).
using Answer = std::function<std::vector<Outgoing>(const Received&)>;

class LoopbackService {
 public:
  // Never destroyed: the library's own state outlives every input, and the
  // clock it measures time on must outlive the library.
  static LoopbackService& instance() {
    static LoopbackService* service = new LoopbackService;
    return *service;
  }

  const std::string& address() const { return simulator_->address(); }
  sms_sim::Simulator& simulator() { return *simulator_; }

  // The answer to the next request of `code` (used once), or nothing.
  void plan(uint8_t code, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    plans_[code] = std::move(answer);
  }
  void clear_plans() {
    std::lock_guard<std::mutex> lock(mutex_);
    plans_.clear();
  }

  // Aborts when the library broke the protocol since the last call.
  void require_no_violation() {
    if (simulator_->violations() == violations_seen_) return;
    for (const std::string& line : simulator_->violation_log_after(violations_seen_))
      std::fprintf(stderr, "protocol violation of the library: %s\n", line.c_str());
    std::abort();
  }

 private:
  LoopbackService() : clock_(kSpeedup) {
    platform::set_clock(&clock_);
    // 127.158.x.y, from the process id: corpus replays and campaigns run
    // side by side, each with its own address (the port is fixed).
    unsigned seed = static_cast<unsigned>(::getpid());
    for (int attempt = 0; attempt < 64 && !simulator_; ++attempt, seed += 7919) {
      auto simulator =
          std::make_unique<sms_sim::Simulator>("127.158." + std::to_string((seed >> 8) % 254 + 1) +
                                               "." + std::to_string(seed % 254 + 1));
      if (simulator->start()) simulator_ = std::move(simulator);
    }
    if (!simulator_) {
      std::fprintf(stderr, "no loopback address for the service\n");
      std::abort();
    }
    // Raw bytes from the input may hold login replies (granting ids) that
    // the simulator does not parse.
    simulator_->set_login_id_check(false);
    for (uint8_t code :
         {command::kLogin, command::kPasswordChange, command::kAvailableMessages,
          command::kFilterWordList, command::kStatusQuery, command::kInboundFetch, command::kCancel,
          command::kKeepAlive, command::kSubmit, command::kBlockedNumberList})
      simulator_->set_responder(code, [this, code](const Received& request) {
        Answer answer;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          auto found = plans_.find(code);
          if (found == plans_.end()) return std::vector<Outgoing>{};
          answer = std::move(found->second);
          plans_.erase(found);
        }
        return answer ? answer(request) : std::vector<Outgoing>{};
      });
  }

  platform::ScaledClock clock_;
  std::unique_ptr<sms_sim::Simulator> simulator_;
  std::mutex mutex_;
  std::map<uint8_t, Answer> plans_;
  size_t violations_seen_ = 0;
};

// An accepted login reply of 360 bytes with the caption record.
inline Bytes accepted_login(uint32_t flags = 0, const sms_sim::CmRecord& cm = {"", 1, 70}) {
  sms_sim::wire::LoginReply reply;
  reply.login_id = kLoginId;
  reply.account_flags = flags;
  reply.cm_record = cm;
  return sms_sim::wire::encode_login_reply(reply);
}

// Sms_Get3 into host buffers of the exact sizes until the queue is empty;
// every fetched text is terminated inside its buffer.
inline void fetch_all() {
  for (int fetched = 0;; ++fetched) {
    require(fetched <= 1024);
    HostBuffer sender(SMS_NUMBER_BUFFER), second(SMS_NUMBER_BUFFER), third(SMS_NUMBER_BUFFER),
        text(SMS_TEXT_BUFFER), time(SMS_TIME_BUFFER);
    int32_t left = Sms_Get3(sender.data(), second.data(), third.data(), text.data(), time.data());
    for (HostBuffer* b : {&sender, &second, &third, &text, &time}) b->check_guards();
    if (left < 0) {
      require(left == -1);
      for (HostBuffer* b : {&sender, &second, &third, &text, &time}) require(b->untouched());
      return;
    }
    require(left < 1024);
    for (HostBuffer* b : {&sender, &second, &third, &text, &time}) require(b->terminated());
    require(sender.data()[0] != '\0');  // records without a sender are not queued
  }
}

}  // namespace parleto_fuzz
