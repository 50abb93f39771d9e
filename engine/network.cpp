/*
 * Turns the selected network type into a set of lock operations, a station number and a highest
 * station. InitEngine has StartStep collect these in a local NetworkStart and passes it to
 * ApplyStart only on success, so a failed start leaves the lock table and station numbers as they
 * were. Depending on the type, the station comes from the caller, a setting or the machine name.
 * ExitEngine must run the active table's leave step before it restarts without a network, because
 * that restart replaces the table.
 */
#include "engine/network.h"

#include <string>
#include <string_view>

#include "engine/status.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/host.h"

namespace tx::engine {

namespace {

constexpr int16_t kStartFailed = 10310;
constexpr int16_t kLeaveFailed = 10315;
constexpr size_t kMachineNameLength = 15;

// Reports success without locking, so callers need no special case when no network runs.
bool NoRegion(platform::FileHandle, uint32_t, uint32_t) { return true; }
bool NoPreparation(const DosFile&) { return true; }
bool NoLeaveStep() { return true; }

bool ShareLockRegion(platform::FileHandle handle, uint32_t offset, uint32_t length) {
  return platform::LockRange(handle, offset, length) == platform::kDosOk;
}

bool ShareUnlockRegion(platform::FileHandle handle, uint32_t offset, uint32_t length) {
  return platform::UnlockRange(handle, offset, length) == platform::kDosOk;
}

platform::CriticalErrorHandler handlerBeforeNetwork = nullptr;

// Drive not ready and every temporary situation (a lock conflict) fail the call and are noted;
// anything else goes to the handler that was in force before.
void NetworkCriticalErrorHandler(const platform::CriticalError& error) {
  constexpr int kDriveNotReadyCode = 2;
  constexpr int kTemporarySituationClass = 2;
  if (error.code == kDriveNotReadyCode || error.errorClass == kTemporarySituationClass) {
    TemporaryErrorFlag = true;
    return;
  }
  if (handlerBeforeNetwork != nullptr) handlerBeforeNetwork(error);
}

// Puts back the handler that ApplyStart saved, so it belongs only in a table whose start also
// installs the handler.
bool LeaveRestoringHandler() {
  platform::SetCriticalErrorHandler(handlerBeforeNetwork);
  return true;
}

// NetWare's attribute call and error mode have no effect on the host: they succeed.
constexpr LockOperationTable kNoNetworkTable{NoRegion, NoRegion, NoPreparation, NoLeaveStep};
constexpr LockOperationTable kPlainShareTable{ShareLockRegion, ShareUnlockRegion, NoPreparation,
                                              NoLeaveStep};
constexpr LockOperationTable kHandlerShareTable{ShareLockRegion, ShareUnlockRegion, NoPreparation,
                                                LeaveRestoringHandler};

// What a start step settles; applied only when the step succeeds.
struct NetworkStart {
  // The defaults suit the types that install the handler; a type that picks another table must
  // also clear installsHandler, or leaving would not restore the handler.
  int station = 0;
  int highest = kMaxStation;
  const LockOperationTable* table = &kHandlerShareTable;
  bool installsHandler = true;
};

// A decimal setting within first..last; false when unset, and, with a warning saying `instead`,
// when it is set but empty, not all digits or outside the range.
bool NumberSetting(std::string_view name, uint32_t first, uint32_t last, std::string_view instead,
                   uint32_t& number) {
  std::string text;
  if (!platform::Setting(name, text)) return false;
  // Nine digits at most keep the value below 2^32. Longer or non-digit text may wrap number in the
  // loop, but digits is then false and the value is rejected.
  bool digits = !text.empty() && text.size() <= 9;
  number = 0;
  for (char c : text) {
    digits = digits && c >= '0' && c <= '9';
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (digits && number >= first && number <= last) return true;
  platform::WarnSetting(name, "not a number " + std::to_string(first) + ".." +
                                  std::to_string(last) + "; " + std::string(instead));
  return false;
}

bool ValidStation(int station) { return station >= 1 && station <= kMaxStation; }

bool ConnectionNumber(int& station) {
  uint32_t number = 0;
  if (!NumberSetting("TX_NET_CONNECTION", 1, kMaxStation, "no connection, the network start fails",
                     number)) {
    return false;
  }
  station = static_cast<int>(number);
  return true;
}

// The interrupt 38h and 7Fh services report a number; the station is that number plus 1.
bool ServiceStation(int& station) {
  uint32_t number = 0;
  if (!NumberSetting("TX_NET_SERVICE", 0, kMaxStation - 1, "no service, the network start fails",
                     number)) {
    return false;
  }
  station = static_cast<int>(number) + 1;
  return true;
}

bool TrimmedMachineName(std::string& name) {
  if (!platform::MachineName(name)) return false;
  // Cutting comes before trimming, so spaces that the cut leaves at the end go too. A name of
  // spaces only counts as no name.
  if (name.size() > kMachineNameLength) name.resize(kMachineNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return !name.empty();
}

bool NameChecksumStation(int& station) {
  std::string name;
  if (!TrimmedMachineName(name)) return false;
  unsigned sum = static_cast<unsigned>(name.size());
  // The cast keeps bytes above 127 positive where char is signed. Example: "AB" gives 2 + 65 + 66
  // = 133, so station 134; "BA" gives the same station.
  for (char c : name) sum += static_cast<uint8_t>(c);
  station = static_cast<int>(sum % kMaxStation) + 1;
  return true;
}

bool NameNumberStation(int& station) {
  std::string name;
  if (!TrimmedMachineName(name)) return false;
  size_t digitsStart = name.size();
  while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9') {
    --digitsStart;
  }
  if (digitsStart == name.size()) return false;
  uint64_t number = 0;
  // At most 15 digits remain after the cut, which fits 64 bits. "PC07" gives 7 and station 8; 249
  // is the highest number accepted, giving station 250.
  for (size_t i = digitsStart; i < name.size(); ++i) number = number * 10 + (name[i] - '0');
  if (number >= kMaxStation) return false;
  station = static_cast<int>(number) + 1;
  return true;
}

// The server's connection count, capped to 250; a failed query counts as 250. A count below
// this station's own number would leave its slot outside the slot area, so it is raised to it.
int ServerConnectionCount(int station) {
  uint32_t count = 0;
  if (!NumberSetting("TX_NET_MAX_CONNECTIONS", 0, kMaxStation, "the count 250 is used", count)) {
    return kMaxStation;
  }
  // A count of 0 is accepted and also raised: station 12 with count 5 or 0 yields 12.
  return count < static_cast<uint32_t>(station) ? station : static_cast<int>(count);
}

bool StartStep(uint8_t type, NetworkStart& start) {
  switch (type) {
    case NetNone:
      start = NetworkStart{0, 0, &kNoNetworkTable, false};
      return true;
    case NetNetWare:
      start.table = &kPlainShareTable;
      start.installsHandler = false;
      if (!ConnectionNumber(start.station)) return false;
      start.highest = ServerConnectionCount(start.station);
      return true;
    case NetShareCallerStation:
      // Reads the global the caller preset. ExitEngine resets it to 0, so it must be set again
      // before another start of this type.
      start.station = StationNumber;
      return ValidStation(start.station);
    case NetShareNameHash:
      return NameChecksumStation(start.station);
    case NetShareConnection:
      return ConnectionNumber(start.station);
    case NetShareInt38:
      start.table = &kPlainShareTable;
      start.installsHandler = false;
      return ServiceStation(start.station);
    case NetShareNameNumber:
      return NameNumberStation(start.station);
    case NetShareInt7F:
      return ServiceStation(start.station);
    default:
      return false;
  }
}

void ApplyStart(const NetworkStart& start) {
  LockOperations = *start.table;
  StationNumber = static_cast<int16_t>(start.station);
  HighestStation = static_cast<int16_t>(start.highest);
  if (start.installsHandler) {
    handlerBeforeNetwork = platform::SetCriticalErrorHandler(NetworkCriticalErrorHandler);
  }
}

}  // namespace

uint8_t NetworkType = NetNone;
int16_t StationNumber = 0;
int16_t HighestStation = 0;
bool NetworkActive = false;
bool SingleUserMode = false;
bool FlushAfterWrite = false;
LockOperationTable LockOperations = kNoNetworkTable;

void InitEngine(bool useNetwork) {
  ClearStatus();
  if (!useNetwork) NetworkType = NetNone;
  NetworkStart start;
  bool started = StartStep(NetworkType, start);
  // Follows the selected type, not the outcome: it is already true when a network start fails,
  // while SingleUserMode then keeps its earlier value.
  NetworkActive = NetworkType != NetNone;
  if (!started) {
    SetError(kStartFailed);
    return;
  }
  ApplyStart(start);
  SingleUserMode = !useNetwork;
}

void ExitEngine() {
  ClearStatus();
  // On refusal the type and table stay in force, so locks still go through the same operations.
  if (!LockOperations.LeaveNetwork()) {
    SetError(kLeaveFailed);
    return;
  }
  NetworkType = NetNone;
  InitEngine(false);
}

}  // namespace tx::engine
