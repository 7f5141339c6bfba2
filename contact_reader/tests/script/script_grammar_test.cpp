// The script grammars without a reader: block counting, the data part's
// bytes, the command part's name, numbers and output file, the count rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script_commands.h"
#include "script_dispatch.h"
#include "script_parser.h"

namespace {

using namespace corvil::script;
using Bytes = std::vector<uint8_t>;

Bytes marker() {
  return Bytes(kNoDataMarker.begin(), kNoDataMarker.end());
}

TEST(ScriptBlocks, CountsBracePairs) {
  const struct {
    const char* text;
    long blocks;
  } cases[] = {
      {"", 0},
      {"a(h){} ; b(h){}\n trailing text", 2},
      {"a(h){ { }", 1},     // a second '{' inside a block changes nothing
      {"} a(h){} }", 1},    // a '}' outside a block is not counted
      {"a(h){}b(h){", -1},  // ends inside a block
      {"}}}", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_blocks(c.text), c.blocks) << c.text;
}

// A file of the bytes 0..9 for the includes, in a directory of the test's own.
class ScriptData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_NE(mkdtemp(dir_), nullptr);
    ASSERT_EQ(chdir(dir_), 0);
    FILE* f = std::fopen("ten.bin", "wb");
    ASSERT_NE(f, nullptr);
    for (uint8_t b = 0; b < 10; ++b) std::fputc(b, f);
    std::fclose(f);
  }
  void TearDown() override {
    std::remove("ten.bin");
    ASSERT_EQ(chdir(old_cwd_), 0);
    rmdir(dir_);
  }
  char old_cwd_[4096];
  char dir_[32] = "/tmp/corvil-script-XXXXXX";
};

TEST_F(ScriptData, EachSyntaxProducesItsBytes) {
  const std::string max_token(kMaxToken, '1');
  const struct {
    std::string text;
    Bytes bytes;
  } cases[] = {
      {"x(h){}", marker()},
      {"x(h){ \t\n,, }", marker()},
      {"x(h){0xAA,0x55}", {0xAA, 0x55}},
      {"x(h){(0xAA 0x55)*3}", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
      {"x(h){(1)*0}", {1}},
      {"x(h){(1)*1}", {1}},
      {"x(h){(1 2)*0x3}", {1, 2, 1, 2, 1, 2}},
      {"x(h){(1 (2)*2}", {1, 2, 2}},  // a second '(' moves the group's start
      {"x(h){300, 0x1234, 'xy', \"\"}", {0x2C, 0x12, 0x78}},
      {"x(h){0x5 0xf}", {0x05, 0x0F}},
      {"x(h){1a}", {59}},  // digits unchecked: '1', then 'a' - '0' = 49
      {"x(h){7,8(9)*2}", {7, 8, 9, 9}},
      {"x(h){''}", {'\''}},
      {"x(h){\"a b,c\"}", {'a', ' ', 'b', ',', 'c'}},
      {"x(h){!? 1 @ 2}", {1, 2}},   // other characters produce nothing
      {"x(h){1 2\xFF 3}", {1, 2}},  // 0xFF ends the data part
      {"x(h){" + max_token + "}", {0xC7}},
      {"x(h){<ten.bin>[2][4]}", {2, 3, 4, 5}},
      {"x(h){<ten.bin>[2]}", {2, 3, 4, 5, 6, 7, 8, 9}},
      {"x(h){<ten.bin>[2][0]}", {2, 3, 4, 5, 6, 7, 8, 9}},
      {"x(h){< ten .bin >[8] [2]}", {8, 9}},
      {"x(h){(<ten.bin>[0][2])*2}", {0, 1, 0, 1}},
      {"x(h){(<ten.bin>[7])*2}", {7, 8, 9, 7, 8, 9}},  // ')' right after: closes the group
      {"x(h){<ten.bin>[9]x 5}", {9, 5}},               // the next character is dropped
      {"x(h){<ten.bin>[9]}", {9}},
      {"x(h){\"@@@@@@@@@@\"}", marker()},
  };
  for (const auto& c : cases) {
    Bytes out;
    ASSERT_TRUE(parse_data_part(c.text, out)) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
  Bytes ten_at(10, '@');
  EXPECT_EQ(data_length(ten_at), -1);
  ten_at.push_back('@');
  EXPECT_EQ(data_length(ten_at), 11);
}

TEST_F(ScriptData, MalformedDataPartsAreRefused) {
  const std::string long_token(kMaxToken + 1, '1');
  const std::string long_path = "<" + std::string(kMaxToken + 1, 'p') + ">";
  const std::string long_text = "\"" + std::string(kMaxToken + 1, 't') + "\"";
  const std::string cases[] = {
      "x(h) no brace }",
      "x(h){1, 2",
      "x(h){(1)2}",  // ')' not followed by '*'
      "x(h){(1) *2}",
      "x(h){(1)*0xZZ}",  // bad digit in a repeat count
      "x(h){<missing.bin>}",
      "x(h){<ten.bin>[8][4]}",  // past the end of the file
      "x(h){<ten.bin>[11]}",
      "x(h){<ten.bin>[1",
      "x(h){\"abc}",
      "x(h){'a}",
      "x(h){(1)*0x100001}",  // more than the data limit
      "x(h){" + long_token + "}",
      "x(h){" + long_path + "}",
      "x(h){" + long_text + "}",
  };
  for (const auto& text : cases) {
    Bytes out;
    EXPECT_FALSE(parse_data_part(text, out)) << text;
  }
}

TEST(ScriptCommand, NameNumbersAndFile) {
  const struct {
    const char* text;
    const char* name;
    std::array<int32_t, 4> slots;
    const char* file;
    const char* mode;
  } cases[] = {
      {"srd_4442(h, 0, 32, \"out.bin/wb\"){}", "srd_4442", {0, 32, 0, 0}, "out.bin", "wb"},
      {"\n; SRD _4442\r\n (handle, 0x10, -20, \"f .bin\"){}",
       "srd_4442",
       {16, -1, 0, 0},
       "f.bin",
       "w"},
      {"x(){}", "x", {}, "", ""},
      {"x(h){}", "x", {}, "", ""},
      {"x(h, , 7, 42, 0x1F){}", "x", {0, 7, 42, 31}, "", ""},
      {"x(h, -, 9x, 1a2){}",
       "x",
       {'-' - '0', 9 * 10 + 'x' - '0', 10 * (10 * 1 + 49) + 2, 0},
       "",
       ""},
      {"x(h, 1, 2, 3, 4, 5){}", "x", {1, 2, 3, 4}, "", ""},  // a fifth is dropped
      {"x(h, 0XfF){}", "x", {255, 0, 0, 0}, "", ""},
      {"x(h, *, 5){}", "x", {}, "*", ""},
      {"x(h, 3, \"a/r+b\" anything, 9 ){}", "x", {3, 0, 0, 0}, "a", "r+b"},
  };
  for (const auto& c : cases) {
    CommandPart part;
    ASSERT_TRUE(parse_command_part(c.text, part)) << c.text;
    EXPECT_EQ(part.name, c.name) << c.text;
    EXPECT_EQ(part.slots, c.slots) << c.text;
    EXPECT_EQ(part.file_name, c.file) << c.text;
    EXPECT_EQ(part.mode, c.mode) << c.text;
  }
}

TEST(ScriptCommand, FileAndModeCarryOverToLaterBlocks) {
  CommandPart part;
  ASSERT_TRUE(parse_command_part("a(h, 1, \"keep.bin/ab\"){}", part));
  ASSERT_TRUE(parse_command_part("b(h, 2, 3){}", part));
  EXPECT_EQ(part.name, "b");
  EXPECT_EQ(part.file_name, "keep.bin");
  EXPECT_EQ(part.mode, "ab");
  EXPECT_EQ(part.slots[0], 2);
  ASSERT_TRUE(parse_command_part("c(h, \"new.bin\"){}", part));
  EXPECT_EQ(part.mode, "w");
}

TEST(ScriptCommand, OverlongFieldsAndBadSyntaxAreRefused) {
  const std::string name19(kMaxName, 'n');
  const std::string file19(kMaxFileName, 'f');
  const std::string mode11(kMaxMode, 'b');
  CommandPart part;
  ASSERT_TRUE(parse_command_part(name19 + "(h, \"" + file19 + "/" + mode11 + "\"){}", part));
  EXPECT_EQ(part.name, name19);
  const std::string cases[] = {
      name19 + "n(h){}",
      "x(h, \"" + file19 + "f\"){}",
      "x(h, \"f/" + mode11 + "b\"){}",
      "x(h, " + std::string(kMaxToken + 1, '1') + "){}",
      "x(h, 0xZZ1){}",
      "x(h, \"a,b\"){}",
      "x(h, \"unclosed){}",
      "x(h, 1{}",
      "no_parenthesis{}",
  };
  for (const auto& text : cases) {
    CommandPart p;
    EXPECT_FALSE(parse_command_part(text, p)) << text;
  }
}

TEST(ScriptCountRule, RequestedCountStartDataAndCap) {
  const struct {
    int64_t c, a, d, cap, n;
  } cases[] = {
      {0, 0, -1, 256, 256},                        // no data, count 0: the rest of the area
      {-1, 16, -1, 256, 240}, {0, 10, 3, 256, 3},  // count 0: the data part's length
      {5, 10, 3, 256, 5},                          // any other count as it is
      {-1, 250, 10, 256, 6},                       // -1: not past the end
      {-1, 0, 10, 256, 10},   {0, 0, 0, 256, 256}, {7, 300, -1, 256, 7}, {-1, 300, -1, 256, -44},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counted(c.c, c.a, c.d, c.cap), c.n) << c.c << " " << c.a << " " << c.d;
  }
}

TEST(ScriptTable, FirstRowWhoseWholeNameTheCommandBeginsWith) {
  const struct {
    const char* command;
    const char* row;  // null: no row
  } cases[] = {
      {"srd_1604b", "srd_1604b"},
      {"srd_1604bx", "srd_1604b"},
      {"srd_1604", "srd_1604"},
      {"srd_1604c", "srd_1604"},
      {"swr_93c46a", "swr_93c46a"},
      {"swr_93c46", "swr_93c46"},
      {"srd_4442x", "srd_4442"},
      {"read_45", "read_45"},
      {"chk_24c01", nullptr},
      {"srd", nullptr},
      {"", nullptr},
      {"cpu_protocol2", "cpu_protocol"},
  };
  for (const auto& c : cases) {
    const Command* row = find_command(c.command);
    if (c.row == nullptr) {
      EXPECT_EQ(row, nullptr) << c.command;
    } else {
      ASSERT_NE(row, nullptr) << c.command;
      EXPECT_EQ(row->name, c.row);
    }
  }
}

// Every row holds its export in the member its form calls.
TEST(ScriptTable, EachRowCallsAnExportOfItsForm) {
  for (const Command& c : command_table()) {
    const void* f = nullptr;
    switch (c.form) {
      case Form::kAddressWrite:
        f = reinterpret_cast<const void*>(c.address_write);
        break;
      case Form::kAddressRead:
        f = reinterpret_cast<const void*>(c.address_read);
        break;
      case Form::kZoneWrite:
        f = reinterpret_cast<const void*>(c.zone_write);
        break;
      case Form::kZoneRead:
        f = reinterpret_cast<const void*>(c.zone_read);
        break;
      case Form::kZoneErase:
        f = reinterpret_cast<const void*>(c.zone_erase);
        break;
      case Form::kAddressErase:
        f = reinterpret_cast<const void*>(c.address_erase);
        break;
      case Form::kCodeIn:
        f = reinterpret_cast<const void*>(c.code_in);
        break;
      case Form::kCodeInSelected:
        f = reinterpret_cast<const void*>(c.code_in_selected);
        break;
      case Form::kCodeOut:
        f = reinterpret_cast<const void*>(c.code_out);
        break;
      case Form::kCodeOutSelected:
        f = reinterpret_cast<const void*>(c.code_out_selected);
        break;
      case Form::kCounterOut:
        f = reinterpret_cast<const void*>(c.counter_out);
        break;
      case Form::kCounterOutSelected:
        f = reinterpret_cast<const void*>(c.counter_out_selected);
        break;
      case Form::kByteOut:
        f = reinterpret_cast<const void*>(c.byte_out);
        break;
      case Form::kOneNumber:
        f = reinterpret_cast<const void*>(c.one_number);
        break;
      case Form::kNoArgument:
        f = reinterpret_cast<const void*>(c.no_argument);
        break;
      case Form::kPageWrite:
        f = reinterpret_cast<const void*>(c.page_write);
        break;
      case Form::kPageRead:
        f = reinterpret_cast<const void*>(c.page_read);
        break;
      case Form::kCpuReset:
        f = reinterpret_cast<const void*>(c.cpu_reset);
        break;
      case Form::kCpuProtocol:
        f = reinterpret_cast<const void*>(c.cpu_protocol);
        break;
    }
    EXPECT_NE(f, nullptr) << c.name;
    const bool zoned =
        c.form == Form::kZoneWrite || c.form == Form::kZoneRead || c.form == Form::kZoneErase;
    EXPECT_EQ(c.zones != nullptr, zoned) << c.name;
  }
}

TEST(ScriptOpenModes, OnlyTheCLibrarysModes) {
  for (const char* m : {"r", "rb", "r+", "r+b", "rb+", "w",  "wb",  "w+",  "w+b",  "wb+",
                        "a", "ab", "a+", "a+b", "ab+", "wx", "wbx", "w+x", "w+bx", "wb+x"}) {
    EXPECT_TRUE(valid_open_mode(m)) << m;
  }
  for (const char* m : {"", "x", "rw", "wbb", "r+x", "ax", "w,ccs=UTF-8", "we", "b", "+w"}) {
    EXPECT_FALSE(valid_open_mode(m)) << m;
  }
}

}  // namespace
