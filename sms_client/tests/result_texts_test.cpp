// The texts of the result codes: every code constant of parleto.h has its
// row, every code an export returns has a text of its own, and a value no
// function returns is named unknown.
#include "result_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using parleto::result_rows;
using parleto::result_text;

// The header's constants that are sizes and limits, not result codes.
const std::set<std::string> kNotCodes = {"SMS_MAX_BATCH", "SMS_NUMBER_BUFFER", "SMS_TEXT_BUFFER",
                                         "SMS_TIME_BUFFER"};

std::map<std::string, int32_t> header_constants() {
  std::ifstream header(PARLETO_HEADER_PATH);
  std::stringstream text;
  text << header.rdbuf();
  std::map<std::string, int32_t> constants;
  const std::string source = text.str();
  const std::regex define(R"(#define (SMS_[A-Z0-9_]+) \(?(-?[0-9]+)\)?)");
  for (std::sregex_iterator it(source.begin(), source.end(), define), end; it != end; ++it)
    constants[(*it)[1]] = std::stoi((*it)[2]);
  return constants;
}

bool names_include(const std::string& names, const std::string& name) {
  return std::regex_search(names, std::regex("(^|, )" + name + "(,|$)"));
}

TEST(ResultTexts, EveryCodeConstantOfTheHeaderHasItsRow) {
  auto constants = header_constants();
  ASSERT_GE(constants.size(), kNotCodes.size() + 1)
      << "no constants read from " PARLETO_HEADER_PATH;
  for (const auto& [name, value] : constants) {
    if (kNotCodes.count(name)) continue;
    SCOPED_TRACE(name);
    const parleto::ResultRow* row = nullptr;
    for (const auto& r : result_rows())
      if (r.value == value) row = &r;
    ASSERT_NE(row, nullptr) << "no row for " << value;
    EXPECT_TRUE(names_include(row->names, name)) << row->names;
    EXPECT_STREQ(result_text(value), row->text);
  }
  // And no row names a constant the header does not have.
  const std::regex constant("SMS_[A-Z0-9_]+");
  for (const auto& row : result_rows()) {
    std::string names = row.names;
    for (std::sregex_iterator it(names.begin(), names.end(), constant), end; it != end; ++it)
      EXPECT_EQ(constants.count(it->str()), 1u) << it->str();
  }
}

TEST(ResultTexts, EveryReturnedCodeHasATextOfItsOwn) {
  // 0 and -1 to -6 are what the exports return besides counts.
  std::set<std::string> texts;
  for (int32_t code = 0; code >= -6; --code) {
    SCOPED_TRACE(code);
    const char* text = result_text(code);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::string(text).size(), 5u);
    EXPECT_STRNE(text, parleto::kUnknownResultText);
    texts.insert(text);
  }
  texts.insert(parleto::kPositiveResultText);
  texts.insert(parleto::kUnknownResultText);
  EXPECT_EQ(texts.size(), 9u) << "two results share a text";
  EXPECT_EQ(result_rows().size(), 7u);
}

TEST(ResultTexts, CountsAreSuccessAndOtherValuesUnknown) {
  for (int32_t count : {1, 2, 1024, INT32_MAX})
    EXPECT_STREQ(result_text(count), parleto::kPositiveResultText);
  for (int32_t other : {-7, -100, INT32_MIN}) {
    SCOPED_TRACE(other);
    EXPECT_STREQ(result_text(other), parleto::kUnknownResultText);
  }
  EXPECT_NE(std::string(parleto::kUnknownResultText).find("unknown"), std::string::npos);
}

}  // namespace
