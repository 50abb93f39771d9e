#include "setup/caller_record.h"

#include "bbsdb/connection.h"
#include "engine/status.h"
#include "frame/board_files.h"
#include "frame/fatal_error.h"

namespace tx::setup {

bool CallerKnown = false;
bbsdb::UserRecord CallerRecord;

namespace {

constexpr const char* kLoadFailed = "Unable to load user record";

// The caller's record number; 0 when his name is not in the database. A name not found is an
// expected outcome, not an engine failure: the status is cleared for later messages.
int32_t CallerRecordNumber() {
  int32_t ref = 0;
  if (bbsdb::FindUserByName(frame::CallerName(frame::NodeInfo), ref) && ref > 0) return ref;
  if (!bbsdb::LookupNotFound()) frame::FatalError(kLoadFailed);
  engine::ClearStatus();
  return 0;
}

}  // namespace

void LoadCallerRecord() {
  const int32_t ref = CallerRecordNumber();
  CallerKnown = ref > 0;
  if (CallerKnown) {
    bbsdb::LoadUserRecord(ref, CallerRecord);
    if (!engine::EngineStatus.Ok) frame::FatalError(kLoadFailed);
  }
  frame::FindSecLevel(CallerKnown ? bbsdb::SecurityName(CallerRecord) : std::string());
  if (!CallerKnown) frame::SecLevel = frame::SecLevelRecord{};
}

}  // namespace tx::setup
