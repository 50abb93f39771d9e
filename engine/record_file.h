// The handle of one open database and its parts, and the engine's list of open handles.
//
// A RecordFile is created by CreateFileSet or OpenFileSet and destroyed by CloseFileSet; its
// memory (the handle, the descriptors, the open-list node) is drawn from the memory budget.
// Descriptors[0] describes the data file, Descriptors[i] the i-th index (1..IndexCount).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/dos_file.h"

namespace tx::engine {

struct MultiUserState;
struct JournalChange;

inline constexpr int kMaxIndexes = 10;
inline constexpr int kMaxKeyLength = 30;
inline constexpr int kKeyPathLevels = 8;

// One index as CreateFileSet is given it.
struct KeyInfo {
  uint8_t KeyLength = 0;        // 1..30
  uint8_t AllowDuplicates = 0;  // 0 or 1
};

// One level of an index's cursor: standing on item Position of Page (0 = before item 1).
struct KeyPathEntry {
  int32_t Page = 0;
  uint8_t Position = 0;
};

// One section of a database: the data file (entry 0) or one index.
struct IndexDescriptor {
  int32_t KeyCount = 0;        // indexes: keys stored
  int32_t FirstFree = -1;      // first number of the free chain, -1 when empty
  int32_t FreeCount = 0;       // numbers on the free chain
  int32_t HighestNumber = 0;   // highest record (page) number ever handed out
  int32_t Length = 0;          // entry 0: record length; an index: its page size on disk
  int32_t Root = 0;            // indexes: root page, 0 when empty
  bool AllowDuplicates = false;
  bool HeaderDirty = false;       // the in-memory header differs from the file
  bool ChangedSinceLock = false;  // an index header was written (read and cleared by multi-user)
  bool ReusedFree = false;        // the last allocation came from the free chain
  bool PathValid = false;         // the cursor may be used
  uint8_t KeyLength = 0;          // indexes: 1..30
  int32_t SectionOffset = 0;      // indexes: offset of the section within a row of the index file
  std::array<KeyPathEntry, kKeyPathLevels> KeyPath{};
  uint8_t PathDepth = 0;
};

struct RecordFile {
  DosFile DataFile;
  DosFile IndexFile;   // used only when IndexCount > 0
  DosFile DialogFile;  // set up and opened by the multi-user layer
  int8_t IndexCount = 0;
  int32_t IndexRowLength = 0;  // sum of the page sizes of all indexes
  int32_t IndexRowsInUse = 0;  // highest row of the index file known to exist
  std::vector<IndexDescriptor> Descriptors;
  bool InUseMarked = false;  // the in-use byte of the data header has been set
  bool JournalMode = false;  // before-images of every change go to the journal first
  MultiUserState* SharedState = nullptr;  // set by the multi-user layer; null when single-user
  JournalChange* Change = nullptr;        // the journal's change, while JournalMode (journal.h)
};

// Memory for a RecordFile and for its descriptors, from the memory budget. False (nothing
// taken) when the budget is short.
RecordFile* NewRecordFile();
bool AllocateDescriptors(RecordFile& file, int count);
// Releases the descriptors and the handle; file := null.
void FreeRecordFile(RecordFile*& file);

// The open list: every open RecordFile, in the order of opening.
bool IsInOpenList(const RecordFile* file);
// False when the budget has no room for the list node.
bool AppendToOpenList(RecordFile* file);
void RemoveFromOpenList(const RecordFile* file);
// Walking the list: the first open file, and the one after `file` (null at the end).
RecordFile* FirstOpenFile();
RecordFile* OpenFileAfter(const RecordFile* file);
// Forgets every node (at engine start-up); the RecordFiles themselves are not touched.
void EmptyOpenList();

// The data file is committed shared when it is opened by the multi-user layer on a network.
bool SharedFlush(const RecordFile& file);
// This node commits its own writes as it makes them: the file is single-user, or the engine runs
// in single-user mode. Otherwise the multi-user layer's unlock commits them.
bool CommitsOwnWrites(const RecordFile& file);

}  // namespace tx::engine
