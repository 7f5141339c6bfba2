// Loopback addresses for simulators. The service port is fixed (2036), so
// every test needs an address of its own: ctest runs the tests of several
// binaries, and each test of a binary, as separate processes at once. The
// address is derived from the test's full name and the binary's base octet;
// if it is taken anyway, the next one is tried.
#pragma once

#include <memory>
#include <string>

#include "sms_simulator.h"

namespace parleto_test {

// Starts a simulator on a free address in 127.<base>.x.y chosen from the
// name of the running test. Fails the test (returns null) when none binds.
std::unique_ptr<sms_sim::Simulator> start_simulator(int base_octet);

// An address in the same range on which nothing listens.
std::string unused_address(int base_octet);

// Fails the test when the simulator counted a protocol violation of the
// library, listing them.
void expect_no_violations(const sms_sim::Simulator& simulator);

}  // namespace parleto_test
