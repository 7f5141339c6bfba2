#include "test_addresses.h"

#include <gtest/gtest.h>

#include <functional>

namespace parleto_test {
namespace {

std::string address_for(int base_octet, size_t seed) {
  // Host part 1..254 in the last two octets.
  unsigned third = static_cast<unsigned>((seed >> 8) % 254) + 1;
  // Both octets stay within 1..254. A seed of 300 gives 1 + 1 = 2 for the third and 46 + 1 = 47
  // for the fourth.
  unsigned fourth = static_cast<unsigned>(seed % 254) + 1;
  return "127." + std::to_string(base_octet) + "." + std::to_string(third) + "." +
         std::to_string(fourth);
}

size_t test_seed() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  return std::hash<std::string>{}(name);
}

}  // namespace

std::unique_ptr<sms_sim::Simulator> start_simulator(int base_octet) {
  size_t seed = test_seed();
  std::string last_error;
  for (size_t attempt = 0; attempt < 32; ++attempt) {
    auto simulator =
        std::make_unique<sms_sim::Simulator>(address_for(base_octet, seed + attempt * 7919));
    if (simulator->start()) return simulator;
    last_error = simulator->error();
  }
  ADD_FAILURE() << "no loopback address could be bound: " << last_error;
  return nullptr;
}

std::string unused_address(int base_octet) {
  // The seed is offset so the address differs from the simulator's.
  return address_for(base_octet, test_seed() + 104729);
}

void expect_no_violations(const sms_sim::Simulator& simulator) {
  std::string log;
  for (const std::string& line : simulator.violation_log()) log += "\n  " + line;
  EXPECT_EQ(simulator.violations(), 0u) << "protocol violations of the library:" << log;
}

}  // namespace parleto_test
