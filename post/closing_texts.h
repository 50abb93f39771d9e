// The three texts a post-processor sends the caller after its loop, whether or not a file was
// counted: a line end; a line end and the conversion text; a line end and the record text. The
// two flows differ only in the wording of the last two.
#pragma once

#include <string_view>

namespace tx::post {

inline constexpr std::string_view kDownloadConversionText =
    "Lumora 1.3 BiXfer Protocol to BB! 3.xx  File Conversion Complete! ";
inline constexpr std::string_view kDownloadRecordText =
    "Your User Record Has Been Updated With Any Downloads You Recieved! ";
inline constexpr std::string_view kUploadConversionText =
    "Lumora 1.3, BiXfer Protocol to BB! 3.xx  File Conversion Complete! ";
inline constexpr std::string_view kUploadRecordText =
    "Your Files Have Been Added An User Record Updated For Any Uploads Made ";

// Sends the three texts through SendToCaller, in order; dropped without port or carrier.
void SendClosingTexts(std::string_view conversionText, std::string_view recordText);

}  // namespace tx::post
