// The node's environment: the board's integer conversion, WCNODEID and WCPORTID with their
// defaults and failure values, HOMEPATH, NodeExtension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "frame/board_files.h"
#include "frame/node_environment.h"

namespace tx::frame {
namespace {

// Checks how text from the environment becomes the node number, the port and the home path.
// ConvertInteger is tested alone first, then through ReadNodeNumber and ReadComPort, which store
// their results in the globals NodeNumber and ComPort. The defaults come from the global Makewild,
// so the fixture fills it before each test.
struct ConversionCase {
  const char* text;
  std::optional<int32_t> value;
};

TEST(ConvertInteger, FollowsTheBoardsRules) {
  // Leading spaces are skipped, but a tab or anything after the digits refuses the text. Decimal
  // stops at 2147483647, while hexadecimal may fill all 32 bits, so "$FFFFFFFF" gives -1.
  const ConversionCase cases[] = {
      {"7", 7},           {"  5", 5},           {"5 ", {}},         {"$1F", 31},
      {"$1f", 31},        {"+12", 12},          {"-1", -1},         {"300", 300},
      {"abc", {}},        {"", {}},             {" ", {}},          {"+", {}},
      {"$", {}},          {"-$10", -16},        {"1x", {}},         {"$1G", {}},
      {"2147483647", 2147483647},               {"2147483648", {}}, {"$FFFFFFFF", -1},
      {"$100000000", {}}, {"0000000000012", 12}, {"\t5", {}},       {"5-", {}},
  };
  for (const auto& c : cases) {
    // A marker value: a refused text must leave the caller's variable as it was.
    int32_t value = 4242;
    const bool converted = ConvertInteger(c.text, value);
    EXPECT_EQ(converted, c.value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value.value_or(4242)) << '"' << c.text << '"';
  }
}

class NodeEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    Makewild.defaultNode = 3;
    Makewild.defaultComPort = 2;
  }
  void TearDown() override {
    unsetenv("WCNODEID");
    unsetenv("WCPORTID");
    unsetenv("HOMEPATH");
  }
  // Null removes the variable, which is a different case from setting it to an empty text.
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
};

struct NodeCase {
  const char* value;  // null: unset
  uint8_t node;
  const char* extension;
};

TEST_F(NodeEnvironment, NodeNumberAndExtension) {
  // Unset or empty gives the default 3, and a text that does not convert gives 255. Other values
  // keep their low byte: 300 - 256 = 44, 256 becomes 0 and -255 becomes 1.
  const NodeCase cases[] = {
      {nullptr, 3, "003"}, {"", 3, "003"},    {"7", 7, "007"},     {"12", 12, "012"},
      {"123", 123, "123"}, {" 5", 5, "005"},  {"5 ", 255, "255"},  {"$1F", 31, "031"},
      {"300", 44, "044"},  {"-1", 255, "255"}, {"abc", 255, "255"}, {"256", 0, "000"},
      {"1", 1, "001"},     {"-255", 1, "001"}, {"99999999999", 255, "255"},
  };
  for (const auto& c : cases) {
    Set("WCNODEID", c.value);
    ReadNodeNumber();
    EXPECT_EQ(NodeNumber, c.node) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(NodeExtension(), c.extension) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(NodeEnvironment, ComPortFallsBackToZeroWhenNotANumber) {
  // Failure gives 0 here, not the 255 of the node number. The low byte is kept in the same way:
  // "$104" is 260, and 260 - 256 = 4.
  const std::pair<const char*, uint8_t> cases[] = {
      {nullptr, 2}, {"", 2}, {"1", 1}, {"4", 4}, {"A", 0}, {"1 ", 0}, {"$104", 4}, {"-1", 255},
  };
  for (const auto& [value, port] : cases) {
    Set("WCPORTID", value);
    ReadComPort();
    EXPECT_EQ(ComPort, port) << (value ? value : "(unset)");
  }
}

TEST_F(NodeEnvironment, HomePathIsTakenUnchangedAndCutAt255) {
  Set("HOMEPATH", nullptr);
  ReadHomePath();
  EXPECT_EQ(HomePath, "");
  Set("HOMEPATH", "C:\\BBS");
  ReadHomePath();
  EXPECT_EQ(HomePath, "C:\\BBS");  // no separator added
  const std::string longPath(300, 'x');
  Set("HOMEPATH", longPath.c_str());
  ReadHomePath();
  EXPECT_EQ(HomePath, std::string(255, 'x'));
}

}  // namespace
}  // namespace tx::frame
