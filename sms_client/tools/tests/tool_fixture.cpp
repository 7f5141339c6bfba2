#include "tool_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_addresses.h"

namespace parleto_tool_test {
namespace {

constexpr int kAddressBase = 66;

// Reads JSON Lines on standard input; writes, per object, its fields as
// "key \x1f type value \x1e" and "\x1d" after each object.
const char kJsonReader[] = R"(
import json, sys
for line in sys.stdin.read().splitlines():
    value = json.loads(line)
    if not isinstance(value, dict):
        sys.exit("not an object: " + line)
    for key, field in value.items():
        if isinstance(field, bool): kind = "b"
        elif isinstance(field, int): kind = "i"
        elif isinstance(field, str): kind = "s"
        else: sys.exit("unexpected value in " + line)
        sys.stdout.write(key + "\x1f" + kind + str(field) + "\x1e")
    sys.stdout.write("\x1d")
)";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

}  // namespace

std::vector<JsonObject> json_lines(const std::string& text) {
  const Outcome read =
      run({PARLETO_TEST_PYTHON, "-c", kJsonReader}, {{"PYTHONIOENCODING", "utf-8"}}, text);
  EXPECT_EQ(read.status, 0) << "not JSON Lines:\n" << text << read.err;
  std::vector<JsonObject> objects;
  for (const std::string& object : split(read.out, '\x1d')) {
    JsonObject fields;
    for (const std::string& field : split(object, '\x1e')) {
      const size_t mark = field.find('\x1f');
      const std::string key = field.substr(0, mark);
      const char kind = field[mark + 1];
      const std::string value = field.substr(mark + 2);
      if (kind == 's') fields[key] = value;
      if (kind == 'i') fields[key] = static_cast<int64_t>(std::stoll(value));
      if (kind == 'b') fields[key] = value == "True";
    }
    objects.push_back(std::move(fields));
  }
  return objects;
}

void ParletoTool::SetUp() {
  simulator_ = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator_);
  sms_sim::LoginBehaviour login;
  login.login_id = kLoginId;
  simulator_->set_login(login);
  char path[] = "/tmp/parleto-tool-test-XXXXXX";
  ASSERT_NE(mkdtemp(path), nullptr);
  directory_ = path;
  config_ = directory_ + "/config";
}

void ParletoTool::TearDown() {
  if (simulator_) parleto_test::expect_no_violations(*simulator_);
  simulator_.reset();
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

std::string ParletoTool::settings(const std::string& extra, int timeout_seconds) const {
  return "# the simulated service\n"
         "server = " +
         simulator_->address() + "\n" + "account = " + std::to_string(kAccount) + "\n" +
         "user = demo\n"
         "timeout = " +
         std::to_string(timeout_seconds) + "\n" + extra;
}

std::string ParletoTool::write_file(const std::string& name, const std::string& content,
                                    mode_t mode) const {
  const std::string path = directory_ + "/" + name;
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }
  chmod(path.c_str(), mode);
  return path;
}

std::vector<std::string> ParletoTool::command(const std::vector<std::string>& args) {
  if (access(config_.c_str(), F_OK) != 0) write_file("config", settings("password = secret\n"));
  std::vector<std::string> argv = {PARLETO_TOOL_PATH, "--config", config_};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome ParletoTool::parleto(const std::vector<std::string>& args, const Environment& environment,
                             const std::string& input) {
  Environment env = environment;
  env.emplace("HOME", directory_);
  return run(command(args), env, input);
}

}  // namespace parleto_tool_test
