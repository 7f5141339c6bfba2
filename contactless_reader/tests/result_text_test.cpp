// ferrund_strerror: every code a host can get back has a text of its own, the
// header's constants and the manual page's list of codes agree with the
// library's table, and a code the library never returns says so.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ferrund.h"
#include "result_texts.h"

namespace {

std::string file_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The result code constants ferrund.h defines: FERRUND_OK and FERRUND_E_*.
std::map<std::string, int> header_codes() {
  const std::string header = file_text(FERRUND_HEADER_PATH);
  const std::regex define(R"(#define\s+(FERRUND_(?:OK|E_\w+))\s+\(?(-?\d+)\)?)");
  std::map<std::string, int> codes;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define);
       it != std::sregex_iterator(); ++it) {
    codes[(*it)[1]] = std::stoi((*it)[2]);
  }
  return codes;
}

const ferrund::ResultText* row_of(int code) {
  for (const auto& row : ferrund::result_texts()) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const char* const kUnknown = ferrund_strerror(INT_MIN);

TEST(ResultText, EveryHeaderConstantHasItsRowAndEveryRowItsOwnText) {
  const auto codes = header_codes();
  ASSERT_FALSE(codes.empty()) << "no code constant found in " << FERRUND_HEADER_PATH;
  for (const auto& [name, code] : codes) {
    SCOPED_TRACE(name);
    const ferrund::ResultText* row = row_of(code);
    ASSERT_NE(row, nullptr) << code << " has no row";
    EXPECT_STREQ(row->name, name.c_str());
    EXPECT_STREQ(ferrund_strerror(code), row->text);
  }
  std::set<std::string> texts = {kUnknown, ferrund_strerror(1)};
  for (const auto& row : ferrund::result_texts()) {
    EXPECT_TRUE(texts.insert(row.text).second) << row.code << " shares its text: " << row.text;
  }
}

TEST(ResultText, CodesWithoutAConstantAndCodesNoExportReturns) {
  EXPECT_NE(std::string(ferrund_strerror(-1)).find("hex digit"), std::string::npos)
      << "a_hex's own failure";
  const std::string status = ferrund_strerror(1);
  EXPECT_NE(status.find("status byte"), std::string::npos) << status;
  for (int reader_status : {3, 0x2A, 255}) EXPECT_EQ(ferrund_strerror(reader_status), status);

  for (int code : {-2, -19, -37, -100, 256, 0x10000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    const char* text = ferrund_strerror(code);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, kUnknown);
  }
  const std::string unknown = kUnknown;
  EXPECT_NE(unknown.find("unknown"), std::string::npos) << unknown;
  for (const char* other : {"corvil", "parleto", "quillon", "Corvil", "Parleto", "Quillon"}) {
    EXPECT_EQ(unknown.find(other), std::string::npos) << unknown;
  }
}

// The page's list of codes is where a host developer looks them up.
TEST(ResultText, ManualPageListsEveryCode) {
  const std::string page = file_text(FERRUND_MAN_PAGE_PATH);
  const size_t from = page.find("\n# RETURN VALUES\n");
  ASSERT_NE(from, std::string::npos);
  const std::string section = page.substr(from, page.find("\n# ", from + 1) - from);
  for (const auto& row : ferrund::result_texts()) {
    EXPECT_NE(section.find("*" + std::to_string(row.code) + "*"), std::string::npos) << row.code;
    if (*row.name) {
      EXPECT_NE(section.find(row.name), std::string::npos) << row.name;
    }
  }
  EXPECT_NE(section.find("*1* to *255*"), std::string::npos) << "the reader's status bytes";
  EXPECT_NE(section.find("ferrund_strerror"), std::string::npos);
}

}  // namespace
