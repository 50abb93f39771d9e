// Checks of a screen dump: a text at its place in its colour, a blank screen.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/screen_dump.h"

namespace tx::testing {

// `text` stands at `row`, `column`, every one of its cells in `attribute`.
inline ::testing::AssertionResult HasText(const ScreenDump& dump, int row, int column,
                                          int attribute, std::string_view text) {
  if (!dump.valid) return ::testing::AssertionFailure() << "no screen dump";
  const int length = static_cast<int>(text.size());
  const std::string found = dump.TextAt(row, column, length);
  if (found != text) {
    return ::testing::AssertionFailure()
           << "row " << row << " column " << column << ": \"" << found << "\", expected \""
           << text << "\"";
  }
  for (int i = 0; i < length; ++i) {
    if (dump.AttributeAt(row, column + i) != attribute) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column + i << ": attribute "
             << dump.AttributeAt(row, column + i) << ", expected " << attribute;
    }
  }
  return ::testing::AssertionSuccess();
}

inline bool IsBlank(const ScreenDump& dump) {
  for (int row = 1; row <= 25; ++row) {
    if (dump.Row(row) != std::string(80, ' ')) return false;
  }
  return dump.valid;
}

}  // namespace tx::testing
