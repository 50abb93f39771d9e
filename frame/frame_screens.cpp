/*
 * Draws the usage screen that fits the running program and the line naming the caller being
 * processed. The screens are tables of placed, coloured texts written in table order, so a later
 * text covers an earlier one where they overlap. Showing a usage screen also ends the process.
 */
#include "frame/frame_screens.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/board_files.h"
#include "frame/fatal_error.h"
#include "frame/program.h"
#include "frame/screen_attributes.h"
#include "platform/screen.h"

namespace tx::frame {

namespace {

struct ScreenText {
  int row;
  int column;
  uint8_t attribute;
  std::string_view text;
};

constexpr std::string_view kMakerLine = "by the TX developers";
// TX_VERSION has to be a string literal, because the compiler joins it to the texts on either
// side.
constexpr std::string_view kVersionLine = "Version " TX_VERSION " for Linux hosts";
constexpr std::string_view kCreditsLine = "Carries BiXfer's transfers into the board's databases";

constexpr ScreenText kPostUlUsage[] = {
    {4, 1, kLightGreen, "                                T X P O S T U L  "},
    {5, 1, kLightMagenta, "  BiXfer To BB 3.xx File Conversion Utility   "},
};
constexpr ScreenText kPostDlUsage[] = {
    {4, 1, kLightGreen, "                                T X P O S T D L  "},
    {5, 1, kLightMagenta, "  BiXfer To BB 3.xx File Conversion Utility "},
};
// Goes on top of either title table above. The TXPOSTUL subtitle is 46 characters long and so
// reaches column 46, where the maker line begins; drawn in the other order, its last blank would
// wipe out the first letter of that line.
constexpr ScreenText kPostUsage[] = {
    {5, 46, kWhite, kMakerLine},
    {6, 1, kLightGreen, kVersionLine},
    {7, 1, kWhite, kMakerLine},
    {8, 1, kYellow, kCreditsLine},
    {13, 1, kLightRed, "   ERROR! "},
    {13, 11, kYellow, " You must pass this program 1 parameter."},
    {14, 11, kYellow, " 1): "},
    {14, 16, kWhite, " Full path to the STATUS.LOG file."},
};

constexpr ScreenText kSetUlUsage[] = {
    {3, 25, kLightGreen, "        T X S E T U L "},
    {4, 25, kWhite, kVersionLine},
    {5, 1, kLightCyan, " Bb30 To BiXfer.Cfg Conversion Utility - "},
    {5, 42, kWhite, kMakerLine},
    {10, 1, kLightRed, " ERROR   - Invalid Number Of Parameters"},
    {11, 1, kYellow, " Syntax: TXSETUL [d:][path]BiXfer.Cfg"},
    {20, 5, kWhite, "      You must tell it where to update BiXfer's Configuration File"},
};
constexpr ScreenText kSetDlUsage[] = {
    {3, 25, kLightGreen, "        T X S E T D L "},
    {4, 25, kWhite, kVersionLine},
    {5, 1, kLightCyan, " Bb30 To BiXfer.Cfg Conversion Utility - "},
    {5, 42, kWhite, kMakerLine},
    {10, 1, kLightRed, " ERROR - Invalid Number Of Parameters"},
    {11, 1, kYellow, " Syntax: TXSETDL [d:][path]BiXfer.Cfg"},
    {12, 1, kWhite, " You must tell it where to update BiXfer's Cfg File"},
};

void Show(std::span<const ScreenText> texts) {
  for (const ScreenText& t : texts) platform::WriteAt(t.text, t.row, t.column, t.attribute);
}

}  // namespace

void ShowUsage() {
  switch (CurrentProgram) {
    case Program::PostUl: Show(kPostUlUsage); Show(kPostUsage); break;
    case Program::PostDl: Show(kPostDlUsage); Show(kPostUsage); break;
    case Program::SetUl: Show(kSetUlUsage); break;
    case Program::SetDl: Show(kSetDlUsage); break;
  }
  // Each case comes through here, so no usage screen returns to its caller.
  StopProgram(StopKind::Usage);
}

void ShowProcessingLine() {
  platform::WriteAt("Processing: ", 10, 1, kYellow);
  // The label takes columns 1 to 12 and the name, at most 25 characters, ends by column 37.
  // NodeInfo must have been read before, or the name is empty.
  platform::WriteAt(CallerName(NodeInfo), 10, 13, kWhite);
}

}  // namespace tx::frame
