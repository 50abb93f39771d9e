/*
 * Reads the number of the area a run's uploads go to, and fetches that area's record on request.
 * ReadUploadArea sets both globals and must run first, with Makewild already loaded.
 * LoadUploadAreaRecord looks up UploadArea even when it is not valid, so a caller has to test
 * UploadAreaValid as well as the result.
 */
#include "post/upload_area.h"

#include <array>
#include <string>

#include "frame/board_files.h"
#include "frame/fatal_error.h"
#include "frame/node_environment.h"
#include "frame/screen_attributes.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::post {

uint16_t UploadArea = 0;
bool UploadAreaValid = false;

namespace {

std::string UploadAreaFileName() { return "TARNX." + frame::NodeExtension(); }

void StopOnFailure(int dosError) {
  if (dosError != platform::kDosOk) {
    platform::RuntimeError(platform::IoErrorFromDos(dosError), UploadAreaFileName());
  }
}

[[noreturn]] void UploadAreaFileMissing(int dosError) {
  frame::TellFileTrouble(UploadAreaFileName(), frame::RecordFileMode, dosError);
  platform::ClearScreen();
  platform::WriteAt("ERROR - TARNX." + frame::NodeExtension() + "does not exist in this directory",
                    8, 7, frame::kWhite);
  frame::StopProgram(frame::StopKind::MissingFile);
}

}  // namespace

void ReadUploadArea() {
  platform::FileHandle handle = platform::kNoHandle;
  if (const int dosError = platform::OpenFile(UploadAreaFileName(), frame::RecordFileMode, handle);
      dosError != platform::kDosOk) {
    UploadAreaFileMissing(dosError);
  }
  std::array<uint8_t, 2> record{};
  uint32_t bytesRead = 0;
  StopOnFailure(platform::ReadFile(handle, record, bytesRead));
  // A short read can still report success, so the count is checked separately.
  if (bytesRead < record.size()) {
    platform::RuntimeError(platform::kIoReadPastEnd, UploadAreaFileName());
  }
  StopOnFailure(platform::CloseFile(handle));
  // Low byte first: bytes 05h 01h give 5 + 256 = 261.
  UploadArea = static_cast<uint16_t>(record[0] | record[1] << 8);
  UploadAreaValid = UploadArea >= 1 && UploadArea <= frame::Makewild.areaCount;
}

bool LoadUploadAreaRecord() {
  frame::OpenFileAreas();
  const int ioError = frame::ReadFileArea(UploadArea);
  // Only a record the file lacks is no upload directory; a read that failed stops the run as an
  // unguarded one does.
  if (ioError != 0 && ioError != platform::kIoReadPastEnd) platform::RuntimeError(ioError);
  const bool found = ioError == 0;
  frame::CloseFileAreas();
  // The open has already put the first area's record into FileArea; without this an upload would
  // be looked for, or logged, under that area.
  if (!found) frame::FileArea = frame::FileAreaRecord{};
  return found;
}

}  // namespace tx::post
