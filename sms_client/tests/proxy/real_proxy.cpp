#include "real_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace parleto_test {
namespace {

const char* binary_path(RealProxy::Program program) {
  return program == RealProxy::Program::kDanted ? "/usr/sbin/danted" : "/usr/bin/tinyproxy";
}

bool accepts(const std::string& address, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string RealProxy::installed(Program program) {
  const char* path = binary_path(program);
  return ::access(path, X_OK) == 0 ? path : "";
}

RealProxy::RealProxy(Program program, std::string config, std::string address, uint16_t port)
    : program_(program), config_(std::move(config)), address_(std::move(address)), port_(port) {
  char pattern[] = "/tmp/parleto-proxy-XXXXXX";
  if (::mkdtemp(pattern)) directory_ = pattern;
  // The proxy runs as nobody when the test runs as root: it writes its log
  // and process id file here.
  if (!directory_.empty()) ::chmod(directory_.c_str(), 0777);
}

RealProxy::~RealProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

std::string RealProxy::log() const {
  std::ifstream in(directory_ + "/proxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RealProxy::start(std::string& why) {
  if (directory_.empty()) {
    why = "no temporary directory";
    return false;
  }
  const std::string config_file = directory_ + "/proxy.conf";
  std::ofstream(config_file) << config_;
  ::chmod(config_file.c_str(), 0644);
  std::vector<std::string> args;
  if (::geteuid() == 0)
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.push_back(binary_path(program_));
  if (program_ == Program::kDanted)
    args.insert(args.end(), {"-f", config_file, "-p", directory_ + "/proxy.pid"});
  else
    args.insert(args.end(), {"-d", "-c", config_file});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log_file = directory_ + "/proxy.log";
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0666);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    why = "cannot start " + args[0];
    return false;
  }
  for (int i = 0; i < 500; ++i) {
    if (accepts(address_, port_)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why = std::string(binary_path(program_)) + " ended at once; its log:\n" + log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why = std::string(binary_path(program_)) + " does not listen on " + address_ + ":" +
        std::to_string(port_) + "; its log:\n" + log();
  return false;
}

std::string danted_config(const std::string& address, uint16_t port) {
  return "logoutput: stderr\ninternal: " + address + " port = " + std::to_string(port) +
         "\n"
         "external: 127.0.0.1\n"
         "clientmethod: none\n"
         "socksmethod: none\n"
         "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n"
         "  protocol: tcp\n}\n";
}

std::string tinyproxy_config(const std::string& address, uint16_t port, const std::string& user,
                             const std::string& password) {
  std::string config = "Port " + std::to_string(port) + "\nListen " + address +
                       "\nTimeout 60\nAllow 127.0.0.0/8\nConnectPort 2036\n"
                       "MaxClients 20\nLogLevel Error\n";
  if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
  return config;
}

}  // namespace parleto_test
