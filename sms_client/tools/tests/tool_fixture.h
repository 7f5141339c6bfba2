// A simulated SMS service on a loopback address of the test's own, a
// directory for settings files, and parleto run against them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sms_simulator.h"
#include "tool_runner.h"

namespace parleto_tool_test {

// The longest a test waits for the program (it answers in milliseconds).
constexpr std::chrono::seconds kLimit{10};
constexpr int32_t kAccount = 1001;
constexpr uint32_t kLoginId = 0x00700105;

// A JSON value as python3's json module read it.
using JsonValue = std::variant<std::string, int64_t, bool>;
using JsonObject = std::map<std::string, JsonValue>;

// Each line of `text` read by python3's json module; fails the test when
// a line is no JSON object (or holds a value that is no string, integer or
// boolean).
std::vector<JsonObject> json_lines(const std::string& text);

class ParletoTool : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings for the simulator with `extra` lines after them.
  std::string settings(const std::string& extra = "", int timeout_seconds = 10) const;
  // Writes a settings file into the test's directory; its path.
  std::string write_file(const std::string& name, const std::string& content,
                         mode_t mode = 0600) const;
  // parleto --config <the settings file> ARGS..., the settings written from
  // settings() unless write_file wrote "config" already.
  Outcome parleto(const std::vector<std::string>& args, const Environment& environment = {},
                  const std::string& input = "");
  std::vector<std::string> command(const std::vector<std::string>& args);

  std::unique_ptr<sms_sim::Simulator> simulator_;
  std::string directory_;
  std::string config_;
};

}  // namespace parleto_tool_test
