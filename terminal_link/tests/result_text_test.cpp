// The result texts: every code constant the public header defines has a row
// of the code table under its value and name, every row its own text, and a
// code the library never returns reads as unknown.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "quillon.h"
#include "result_codes.h"

namespace {

// The header's numeric QUILLON_* macros that are result codes: the sizes and
// limits beside them are not.
std::string read_text(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::map<std::string, long> header_code_constants() {
  const std::string source = read_text(QUILLON_HEADER_PATH);
  const std::regex define(R"(#define\s+(QUILLON_\w+)\s+(\d+)\b)");
  const std::regex not_a_code(R"(.*_(SIZE|MAX_REPLIES)$)");
  std::map<std::string, long> constants;
  for (std::sregex_iterator it(source.begin(), source.end(), define), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (!std::regex_match(name, not_a_code)) constants[name] = std::stol((*it)[2]);
  }
  return constants;
}

const quillon::ResultCode* row_of(long value) {
  for (const quillon::ResultCode& row : quillon::result_codes()) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

bool row_names(const quillon::ResultCode& row, const std::string& name) {
  for (const char* listed : row.names) {
    if (listed != nullptr && name == listed) return true;
  }
  return false;
}

TEST(ResultText, EveryCodeConstantOfTheHeaderHasItsRow) {
  const std::map<std::string, long> constants = header_code_constants();
  // The walk must see the header: the command, transfer and modem codes alike.
  ASSERT_EQ(constants.count("QUILLON_TIMEOUT"), 1u);
  ASSERT_EQ(constants.count("QUILLON_NO_TRANSFER"), 1u);
  ASSERT_EQ(constants.count("QUILLON_MODEM_NO_RESULT"), 1u);
  for (const auto& [name, value] : constants) {
    const quillon::ResultCode* row = row_of(value);
    EXPECT_NE(row, nullptr) << name << " (" << value << ") has no row";
    if (row == nullptr) continue;
    EXPECT_TRUE(row_names(*row, name)) << "the row of " << value << " does not name " << name;
    EXPECT_STREQ(quillon_strerror(static_cast<int>(value)), row->text) << name;
  }
  // And the table names no constant the header lacks or gives another value.
  for (const quillon::ResultCode& row : quillon::result_codes()) {
    for (const char* name : row.names) {
      if (name == nullptr) continue;
      auto found = constants.find(name);
      ASSERT_NE(found, constants.end()) << name << " is not a code constant of the header";
      EXPECT_EQ(found->second, row.value) << name;
    }
  }
}

TEST(ResultText, EachCodeHasItsOwnText) {
  std::set<int32_t> values;
  std::set<std::string> texts{quillon_strerror(INT_MIN)};
  for (const quillon::ResultCode& row : quillon::result_codes()) {
    EXPECT_TRUE(values.insert(row.value).second) << "two rows for " << row.value;
    ASSERT_NE(row.text, nullptr) << row.value;
    EXPECT_NE(std::string(row.text), "") << row.value;
    EXPECT_TRUE(texts.insert(row.text).second) << "text of " << row.value << " not distinct";
  }
}

// A value that several exports return with different meanings (the command
// codes and the modem's answers share 0 to 8) reads as each of them.
TEST(ResultText, KnownCodesReadAsTheirMeaning) {
  struct Case {
    int code;
    const char* word;
  } cases[] = {
      {QUILLON_OK, "done"},
      {QUILLON_OK, "modem: OK"},
      {QUILLON_MORE_BLOCKS, "call again"},
      {QUILLON_MODEM_CONNECT, "CONNECT"},
      {QUILLON_NAK, "NAK"},
      {QUILLON_MODEM_NO_CARRIER, "NO CARRIER"},
      {QUILLON_TIMEOUT, "time-out"},
      {QUILLON_MODEM_NO_ANSWER, "NO ANSWER"},
      {QUILLON_NO_FILE, "no such file"},
      {QUILLON_HOST_FILE_ERROR, "host file"},
      {QUILLON_MODEM_NO_RESULT, "no answer line"},
      {QUILLON_NO_TRANSFER, "no transfer in progress"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(std::string(quillon_strerror(c.code)).find(c.word), std::string::npos)
        << c.code << ": " << quillon_strerror(c.code);
  }
}

// The manual page's list of results, where a host developer looks: every
// code as a term of its own, with every constant of that value.
TEST(ResultText, TheManualListsEveryCodeAndItsConstants) {
  const std::string page = read_text(QUILLON_MANUAL_PATH);
  const size_t start = page.find("\n# RETURN VALUES\n");
  ASSERT_NE(start, std::string::npos);
  const std::string results = page.substr(start, page.find("\n# ", start + 1) - start);
  EXPECT_NE(results.find("quillon_strerror"), std::string::npos);
  for (const quillon::ResultCode& row : quillon::result_codes()) {
    const std::string term = "\n*" + std::to_string(row.value) + "*";
    const size_t at = results.find(term);
    EXPECT_NE(at, std::string::npos) << row.value << " is not listed";
    if (at == std::string::npos) continue;
    const std::string entry = results.substr(at, results.find("\n\n", at + 1) - at);
    for (const char* name : row.names) {
      if (name == nullptr) continue;
      EXPECT_NE(entry.find(name), std::string::npos) << row.value << " is listed without " << name;
    }
  }
}

TEST(ResultText, CodesTheLibraryNeverReturnsReadAsUnknown) {
  const std::string unknown = quillon_strerror(11);
  EXPECT_NE(unknown.find("unknown"), std::string::npos) << unknown;
  for (int code : {-1, 11, 47, 253, 255, 256, INT_MIN, INT_MAX}) {
    ASSERT_NE(quillon_strerror(code), nullptr) << code;
    EXPECT_EQ(quillon_strerror(code), unknown) << code;
  }
}

}  // namespace
