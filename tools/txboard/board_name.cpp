/*
 * Decides whether a name has the 8.3 form by checking its length first, then splitting it at a dot
 * and holding both parts to one rule.
 */
#include "tools/txboard/board_name.h"

#include <algorithm>

namespace tx::txboard {
namespace {

constexpr std::size_t kLongestName = 12, kLongestBase = 8, kLongestExtension = 3;
constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kPunctuation.find(c) != std::string_view::npos;
}

bool IsNamePart(std::string_view part, std::size_t longest) {
  return !part.empty() && part.size() <= longest &&
         std::all_of(part.begin(), part.end(), IsNameCharacter);
}

}  // namespace

NameProblem BoardNameProblem(std::string_view name) {
  if (name.size() > kLongestName) return NameProblem::TooLong;
  // Only the first dot splits: "A.B.C" leaves the extension "B.C", refused because a dot is no
  // name character. "README." and ".TXT" fail on their empty part.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    return IsNamePart(name, kLongestBase) ? NameProblem::None : NameProblem::NotDosName;
  }
  const bool fits = IsNamePart(name.substr(0, dot), kLongestBase) &&
                    IsNamePart(name.substr(dot + 1), kLongestExtension);
  return fits ? NameProblem::None : NameProblem::NotDosName;
}

}  // namespace tx::txboard
