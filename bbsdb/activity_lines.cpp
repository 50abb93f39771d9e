// The activity log's name and lines (the file side is activity_log.cpp).
#include "bbsdb/activity_log.h"
#include "frame/node_environment.h"

namespace tx::bbsdb {

namespace {

// Ends with the open bracket, so a line built on it must go on with the file name and "]".
constexpr std::string_view kEntryLead = "      * File [";
constexpr std::string_view kNoDescription = "Description Not Available";

}  // namespace

// No separator is added: a homePath of "C:\BBS\" gives "C:\BBS\ACTIVITY." and the extension, but
// "C:\BBS" gives "C:\BBSACTIVITY.".
std::string ActivityLogName(std::string_view homePath, uint8_t node) {
  return std::string(homePath) + "ACTIVITY." + frame::NodeExtension(node);
}

std::vector<std::string> UploadActivityLines(std::string_view fileName, std::string_view areaName,
                                             std::string_view description) {
  // Only an empty description is replaced; one made of blanks is logged as it stands.
  if (description.empty()) description = kNoDescription;
  return {std::string(kEntryLead) + std::string(fileName) + "] UPLOADED via BiXfer into " +
              std::string(areaName),
          "      - Desc: " + std::string(description)};
}

std::string DownloadActivityLine(std::string_view fileName, uint16_t area,
                                 std::string_view cpsText) {
  // cpsText goes in unchanged, so the caller formats the rate.
  return std::string(kEntryLead) + std::string(fileName) + "] downloaded from (Area " +
         std::to_string(area) + ") via BiXfer (CPS = " + std::string(cpsText) + ")";
}

}  // namespace tx::bbsdb
