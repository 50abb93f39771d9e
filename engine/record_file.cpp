/*
 * Creates and destroys the database handles and keeps a singly linked list of the open ones.
 * Memory is reserved from the budget before it is allocated and given back in the same amounts.
 * The list holds bare pointers and does not own the handles, so freeing a handle does not take it
 * off the list.
 */
#include "engine/record_file.h"

#include "engine/network.h"
#include "platform/memory_budget.h"

namespace tx::engine {

namespace {

struct OpenListNode {
  OpenListNode* Next = nullptr;
  RecordFile* File = nullptr;
};

OpenListNode* openListHead = nullptr;

uint32_t DescriptorBytes(size_t count) {
  return static_cast<uint32_t>(count * sizeof(IndexDescriptor));
}

OpenListNode* NodeOf(const RecordFile* file) {
  for (OpenListNode* node = openListHead; node != nullptr; node = node->Next) {
    if (node->File == file) return node;
  }
  return nullptr;
}

}  // namespace

RecordFile* NewRecordFile() {
  if (!platform::ReserveMemory(sizeof(RecordFile))) return nullptr;
  return new RecordFile();
}

// Call it once per handle: FreeRecordFile gives back only what the vector's size then comes to.
bool AllocateDescriptors(RecordFile& file, int count) {
  if (!platform::ReserveMemory(DescriptorBytes(count))) return false;
  file.Descriptors.assign(count, IndexDescriptor{});
  return true;
}

void FreeRecordFile(RecordFile*& file) {
  if (file == nullptr) return;
  platform::ReleaseMemory(DescriptorBytes(file->Descriptors.size()));
  platform::ReleaseMemory(sizeof(RecordFile));
  delete file;
  file = nullptr;
}

// Compares pointers without following them, so a handle already freed may be asked about.
bool IsInOpenList(const RecordFile* file) { return file != nullptr && NodeOf(file) != nullptr; }

bool AppendToOpenList(RecordFile* file) {
  if (!platform::ReserveMemory(sizeof(OpenListNode))) return false;
  auto* node = new OpenListNode{nullptr, file};
  OpenListNode** link = &openListHead;
  while (*link != nullptr) link = &(*link)->Next;
  *link = node;
  return true;
}

void RemoveFromOpenList(const RecordFile* file) {
  for (OpenListNode** link = &openListHead; *link != nullptr; link = &(*link)->Next) {
    // The link is the pointer that leads to the node, openListHead or a Next, so the first node
    // needs no case of its own.
    if ((*link)->File != file) continue;
    OpenListNode* node = *link;
    *link = node->Next;
    delete node;
    platform::ReleaseMemory(sizeof(OpenListNode));
    return;
  }
}

RecordFile* FirstOpenFile() { return openListHead == nullptr ? nullptr : openListHead->File; }

// The file must still be listed, otherwise the walk ends here: fetch the next file before removing
// this one.
RecordFile* OpenFileAfter(const RecordFile* file) {
  OpenListNode* node = NodeOf(file);
  return node == nullptr || node->Next == nullptr ? nullptr : node->Next->File;
}

void EmptyOpenList() {
  while (openListHead != nullptr) RemoveFromOpenList(openListHead->File);
}

bool SharedFlush(const RecordFile& file) { return file.SharedState != nullptr && NetworkActive; }

bool CommitsOwnWrites(const RecordFile& file) {
  return file.SharedState == nullptr || SingleUserMode;
}

}  // namespace tx::engine
