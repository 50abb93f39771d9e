// Network locking: the layer under the multi-user files.
//
// Once per run InitEngine starts one of eight network types. The type fills LockOperations with
// its four operations and settles this workstation's StationNumber and the HighestStation the
// multi-user files make room for. Every caller reaches the network through LockOperations only.
// On the host every type but NetNone locks with the platform's exclusive, never-waiting
// byte-range locks; what a type needs from the network comes from the settings:
//   TX_MACHINE_NAME (else the host name)  types 3 and 6
//   TX_NET_CONNECTION                     types 1 and 4 (unset: no connection, the start fails)
//   TX_NET_MAX_CONNECTIONS                type 1 (unset: the server query fails, 250)
//   TX_NET_SERVICE                        types 5 and 7 (unset: no service, the start fails)
// Invariants after a successful start:
//   1. NetNone: StationNumber 0, HighestStation 0, NetworkActive false.
//   2. Any other type: StationNumber in 1..HighestStation, HighestStation in 1..250.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace tx::engine {

struct DosFile;

enum NetworkKind : uint8_t {
  NetNone = 0,
  NetNetWare = 1,
  NetShareCallerStation = 2,
  NetShareNameHash = 3,
  NetShareConnection = 4,
  NetShareInt38 = 5,
  NetShareNameNumber = 6,
  NetShareInt7F = 7,
};

inline constexpr int16_t kMaxStation = 250;

// Which type InitEngine starts; the caller stores it before InitEngine (0 at start).
extern uint8_t NetworkType;
// This workstation's slot in the multi-user files; preset by the caller before InitEngine.
extern int16_t StationNumber;
// The highest station number the multi-user files hold a slot for.
extern int16_t HighestStation;
// A type other than NetNone is selected: files are opened deny-none.
extern bool NetworkActive;
// InitEngine was asked to start without a network.
extern bool SingleUserMode;
// The data file is committed right after the in-use byte is first set (SetFlushAfterWrite).
extern bool FlushAfterWrite;

struct LockOperationTable {
  // True when the range is now locked by this station. Never waits.
  bool (*LockRegion)(platform::FileHandle handle, uint32_t offset, uint32_t length);
  bool (*UnlockRegion)(platform::FileHandle handle, uint32_t offset, uint32_t length);
  bool (*PrepareFileForSharing)(const DosFile& file);
  bool (*LeaveNetwork)();
};

extern LockOperationTable LockOperations;

// Starts NetworkType (NetNone when !useNetwork). Fails with 10310 when the type is above 7 or
// yields no station number in 1..250; the table, StationNumber and HighestStation then stay.
void InitEngine(bool useNetwork);
// Leaves the network (10315 when the type refuses) and falls back to NetNone.
void ExitEngine();

}  // namespace tx::engine
