// The bridge's code page both ways: what a UTF-8 terminal shows and what its keys send.
#include "tests/callers/terminal_code_page.h"

#include <gtest/gtest.h>

namespace tx::testing {
namespace {

TEST(TerminalCodePage, TheCallersBytesShowAsUtf8AndControlsStayControls) {
  EXPECT_EQ(Cp437ShownAsUtf8("\xDA\xC4\xBF"), "\u250c\u2500\u2510");
  EXPECT_EQ(Cp437ShownAsUtf8("\r\n\b \b\x1b[0m" "abc"), "\r\n\b \b\x1b[0m" "abc");
  EXPECT_EQ(Cp437ShownAsUtf8("\x82\xE1\xFF"), "\u00e9\u00df\u00a0");
}

TEST(TerminalCodePage, TypedCharactersGoBackAsTheCodePagesBytesAlsoSplitAcrossReads) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {"keys and controls", {"ab\r\x7f\x1d"}, "ab\r\x7f\x1d"},
      {"two-byte characters", {"\u00e9\u00fc"}, "\x82\x81"},
      {"a box character", {"\u2510"}, "\xBF"},
      {"split after the lead", {"x\xc3", "\xa9y"}, "x\x82y"},
      {"a three-byte character in three reads", {"\xe2", "\x94", "\x90"}, "\xBF"},
      {"a character the code page lacks", {"a\u20ac\U0001F600b"}, "ab"},
      {"a stray continuation byte", {"a\xa9" "b"}, "ab"},
      {"a lead without its continuation", {"\xc3" "ab"}, "ab"},
  };
  for (const auto& c : cases) {
    // Fresh for each case but kept across its reads, since it carries the unfinished bytes.
    Utf8Keys keys;
    std::string sent;
    for (const std::string& read : c.reads) sent += KeysAsCp437(keys, read);
    EXPECT_EQ(sent, c.keys) << c.what;
    EXPECT_EQ(keys.pending, "") << c.what;
  }
}

}  // namespace
}  // namespace tx::testing
