// corvil_strerror: every code constant of the header and every reader status
// a host meets has a text of its own, the manual page lists them all, and a
// code the library does not know says so.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "corvil.h"
#include "result_texts.h"

namespace {

std::string file_text(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The CORVIL_E_* constants as the header defines them, by name.
std::map<std::string, int> header_constants() {
  const std::string header = file_text(CORVIL_HEADER_PATH);
  const std::regex define(R"(#define\s+(CORVIL_E_\w+)\s+\((-?\d+)\))");
  std::map<std::string, int> constants;
  for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) {
    constants[(*it)[1]] = std::stoi((*it)[2]);
  }
  return constants;
}

const corvil::ResultText* row_of(int code) {
  for (const auto& row : corvil::result_texts())
    if (row.code == code) return &row;
  return nullptr;
}

TEST(ResultText, EveryHeaderConstantHasItsRowAndText) {
  const auto constants = header_constants();
  ASSERT_GE(constants.size(), 17u) << "the header's constants were not found";
  for (const auto& [name, code] : constants) {
    const corvil::ResultText* row = row_of(code);
    ASSERT_NE(row, nullptr) << name;
    ASSERT_NE(row->name, nullptr) << name;
    EXPECT_EQ(row->name, name);
    EXPECT_STREQ(corvil_strerror(code), row->text) << name;
  }
}

TEST(ResultText, ReaderStatusesAHostMeetsHaveTexts) {
  // s -> -s: unknown command, no card (two ways), beyond the memory, wrong
  // code, card locked, code not yet presented.
  for (int status : {0x82, 0x86, 0x89, 0x91, 0x92, 0x93, 0x94}) {
    const corvil::ResultText* row = row_of(-status);
    ASSERT_NE(row, nullptr) << status;
    EXPECT_EQ(row->name, nullptr) << status;
    EXPECT_STREQ(corvil_strerror(-status), row->text);
  }
  // Statuses that share a value with a library code are named in its text.
  EXPECT_NE(std::string(corvil_strerror(CORVIL_E_TIMEOUT)).find("0x84"), std::string::npos);
  EXPECT_NE(std::string(corvil_strerror(CORVIL_E_STATUS_83)).find("0x83"), std::string::npos);
}

TEST(ResultText, TextsAreDistinctAndUnknownCodesSaySo) {
  std::set<std::string> texts{corvil::kUnknownReaderStatusText, corvil::kUnknownResultText};
  std::set<int> codes;
  for (const auto& row : corvil::result_texts()) {
    EXPECT_TRUE(codes.insert(row.code).second) << "two rows for " << row.code;
    EXPECT_TRUE(texts.insert(row.text).second) << row.code << ": " << row.text;
  }
  const struct {
    int code;
    const char* text;
  } unknown[] = {
      {-0x40, corvil::kUnknownReaderStatusText}, {-150, corvil::kUnknownReaderStatusText},
      {-255, corvil::kUnknownReaderStatusText},  {-256, corvil::kUnknownResultText},
      {9600, corvil::kUnknownResultText},        {INT_MIN, corvil::kUnknownResultText},
      {INT_MAX, corvil::kUnknownResultText},
  };
  for (const auto& c : unknown) EXPECT_STREQ(corvil_strerror(c.code), c.text) << c.code;
  EXPECT_NE(std::string(corvil::kUnknownResultText).find("unknown"), std::string::npos);
  EXPECT_NE(std::string(corvil::kUnknownReaderStatusText).find("unknown"), std::string::npos);
}

TEST(ResultText, ManualPageListsEveryCodeAndTheTextFunction) {
  const std::string page = file_text(CORVIL_MANUAL_PAGE_PATH);
  const auto at = page.find("\n# RETURN VALUES");
  ASSERT_NE(at, std::string::npos);
  const std::string results = page.substr(at, page.find("\n# ", at + 1) - at);
  EXPECT_NE(results.find("corvil_strerror"), std::string::npos);
  for (const auto& row : corvil::result_texts()) {
    if (row.code == 0) continue;
    EXPECT_NE(results.find("*" + std::to_string(row.code) + "*"), std::string::npos) << row.code;
    if (row.name) {
      EXPECT_NE(results.find(row.name), std::string::npos) << row.name;
    }
  }
}

}  // namespace
