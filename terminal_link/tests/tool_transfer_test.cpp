// quillon get and put against a simulated terminal: binary files whole in
// both directions, the save modes, and transfers ended by a signal, which
// leave no partial file under the final name on either side.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tool_run.h"

namespace quillon_tool_test {
namespace {

namespace fs = std::filesystem;

// Every byte value, zero, the link's control bytes and 0x80-0xFF among
// them, in an order that is no plain repetition.
std::string binary_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 167 + i / 256) & 0xFF);
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

const std::string kSales = binary_bytes(1000);
// Long enough (about 500 blocks at 10 ms pauses) to be stopped midway.
const std::string kLarge = binary_bytes(60 * 1024);

class ToolTransfer : public ToolLine {
 protected:
  ToolTransfer() {
    initial_terminal.files["SALES.DAT"] = kSales;
    initial_terminal.files["LARGE.DAT"] = kLarge;
    char pattern[] = "/tmp/quillon-tool-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~ToolTransfer() override { fs::remove_all(dir_); }

  std::set<std::string> local_files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::string local(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(ToolTransfer, GetAndPutMoveBinaryFilesWhole) {
  RunResult fetched = tool({"--esc-delay", "0", "get", "SALES.DAT", dir_.string()});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(read_file(local("SALES.DAT")), kSales);
  EXPECT_EQ(fetched.out, "SALES.DAT: 1000 bytes in 9 blocks into " + local("SALES.DAT") + "\n");
  // Nothing else is left beside it: the temporary file has become it.
  EXPECT_EQ(local_files(), std::set<std::string>{"SALES.DAT"});

  // Back under another name, and under the local file's own name.
  RunResult sent = tool({"--esc-delay", "0", "put", local("SALES.DAT"), "SALES.BAK"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, local("SALES.DAT") + ": 1000 bytes in 9 blocks as SALES.BAK\n");
  write_file(local("NEW.DAT"), kSales.substr(0, 250));
  sent = tool({"--esc-delay", "0", "put", local("NEW.DAT")});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const quillon_sim::Terminal t = terminal();
  EXPECT_EQ(t.files.at("SALES.BAK"), kSales);
  EXPECT_EQ(t.files.at("NEW.DAT"), kSales.substr(0, 250));
  EXPECT_EQ(t.refused_blocks, 0);
}

TEST_F(ToolTransfer, SaveModesOfALocalFileThatExists) {
  struct Case {
    const char* mode;
    std::string kept_name;  // where the old content is afterwards
    std::string new_name;   // where the fetched file is
    std::string expected;   // the new file's content
  };
  const std::vector<Case> cases = {
      {"new", "SALES.DAT", "SALE0.DAT", kSales},
      {"overwrite", "", "SALES.DAT", kSales},
      {"append", "", "SALES.DAT", "old" + kSales},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(local("SALES.DAT"), "old");
    // A replaced or extended file keeps its permissions.
    chmod(local("SALES.DAT").c_str(), 0640);
    const RunResult fetched =
        tool({"--esc-delay", "0", "get", "--save-mode", c.mode, "SALES.DAT", local("SALES.DAT")});
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_NE(fetched.out.find("into " + local(c.new_name)), std::string::npos) << fetched.out;
    EXPECT_EQ(read_file(local(c.new_name)), c.expected);
    if (!c.kept_name.empty()) {
      EXPECT_EQ(read_file(local(c.kept_name)), "old");
    }
    std::set<std::string> expected{c.new_name};
    if (!c.kept_name.empty()) expected.insert(c.kept_name);
    EXPECT_EQ(local_files(), expected);
    struct stat status {};
    stat(local(c.new_name).c_str(), &status);
    if (c.kept_name.empty()) {
      EXPECT_EQ(status.st_mode & 0777, 0640u);
    }
  }
}

TEST_F(ToolTransfer, FailedTransfersLeaveNoFileAndSayWhy) {
  RunResult result = tool({"get", "NONE.DAT", dir_.string()});
  EXPECT_EQ(result.status, 6);
  EXPECT_NE(result.err.find("fetching NONE.DAT: 48 (no such file"), std::string::npos)
      << result.err;
  EXPECT_TRUE(local_files().empty());

  result = tool({"get", "SALES.DAT", local("no/such/dir/SALES.DAT")});
  EXPECT_EQ(result.status, 7);
  EXPECT_NE(result.err.find("no/such/dir: No such file or directory"), std::string::npos)
      << result.err;

  result = tool({"put", local("NONE.DAT")});
  EXPECT_EQ(result.status, 7);
  EXPECT_NE(result.err.find("sending " + local("NONE.DAT") + ": 48"), std::string::npos)
      << result.err;
  EXPECT_EQ(terminal().files.count("NONE.DAT"), 0u);
}

TEST_F(ToolTransfer, InterruptedGetRemovesItsTemporaryFile) {
  Process get(QUILLON_TOOL_PATH, {"--progress", "get", "LARGE.DAT", dir_.string()}, environment());
  // Stopped once some blocks have come and before the whole file has.
  ASSERT_TRUE(get.wait_for_err(" KiB", 5000));
  EXPECT_FALSE(local_files().empty());  // the temporary file
  get.send_signal(SIGINT);
  const RunResult result = get.finish();
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
  EXPECT_TRUE(local_files().empty());
  const quillon_sim::Terminal t = terminal();
  ASSERT_FALSE(t.transfers.empty());
  EXPECT_FALSE(t.transfers.back().completed);
  EXPECT_LT(t.transfers.back().block_sizes.size(), kLarge.size() / 120);
  // The terminal answers the next command as ever.
  EXPECT_EQ(tool({"exists", "LARGE.DAT"}).status, 0);
}

TEST_F(ToolTransfer, InterruptedPutLeavesTheTerminalWithoutTheFile) {
  write_file(local("LARGE.DAT"), kLarge);
  Process put(QUILLON_TOOL_PATH, {"--progress", "put", local("LARGE.DAT"), "COPY.DAT"},
              environment());
  ASSERT_TRUE(put.wait_for_err(" KiB", 5000));
  put.send_signal(SIGTERM);
  const RunResult result = put.finish();
  EXPECT_EQ(result.status, 130) << result.err;
  const quillon_sim::Terminal t = terminal();
  EXPECT_EQ(t.files.count("COPY.DAT"), 0u);
  ASSERT_FALSE(t.transfers.empty());
  EXPECT_FALSE(t.transfers.back().completed);
  EXPECT_EQ(read_file(local("LARGE.DAT")), kLarge);
}

}  // namespace
}  // namespace quillon_tool_test
