#include "engine/journal_check.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/dos_file.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/little_endian.h"
#include "engine/status.h"

namespace tx::engine {

namespace {

struct PageEntryImage {
  int Index = 0;
  int32_t PageNumber = 0;
  IndexPage Page;
};

struct HeaderEntryImage {
  int Section = 0;
  HeaderImage Image{};
  int32_t Link = 0;
};

struct JournalEntries {
  std::vector<PageEntryImage> Pages;
  std::vector<HeaderEntryImage> Headers;
};

// Per section: the numbers its file holds past the header, and the highest number in use.
using SectionNumbers = std::array<int64_t, kMaxIndexes + 1>;

enum class EntryRead : uint8_t { Read, End, Damaged };

// A read that stopped at the end of the file ends the journal; any other failure is damage.
EntryRead EndOrDamage() {
  return EngineStatus.ErrorCode == kErrReadPastEnd ? EntryRead::End : EntryRead::Damaged;
}

EntryRead ReadPageEntry(RecordFile& f, int16_t count, JournalEntries& entries) {
  std::array<uint8_t, kPageEntryHead - 2> head{};
  if (!ReadExact(f.DialogFile, head)) return EndOrDamage();
  PageEntryImage entry;
  entry.Index = head[0];
  if (entry.Index < 1 || entry.Index > f.IndexCount) return EntryRead::Damaged;
  const int keyLength = f.Descriptors[entry.Index].KeyLength;
  const uint32_t itemBytes = static_cast<uint32_t>(count) * ItemSize(keyLength);
  std::vector<uint8_t> rest(itemBytes + kPageEntryTail);
  if (!ReadExact(f.DialogFile, rest)) return EndOrDamage();
  // The page as it lies on disk: Count, LeftChild, the packed items.
  std::vector<uint8_t> packed(PackedSize(count, keyLength));
  PutI16(packed, 0, count);
  PutI32(packed, 2, GetI32(rest, itemBytes + 4));
  std::copy_n(rest.begin(), itemBytes, packed.begin() + kPageHeaderSize);
  entry.PageNumber = GetI32(rest, itemBytes);
  if (!UnpackPage(packed, keyLength, entry.Page)) return EntryRead::Damaged;
  entries.Pages.push_back(entry);
  return EntryRead::Read;
}

EntryRead ReadHeaderEntry(RecordFile& f, JournalEntries& entries) {
  std::array<uint8_t, kHeaderEntrySize - 2> body{};
  if (!ReadExact(f.DialogFile, body)) return EndOrDamage();
  HeaderEntryImage entry;
  entry.Section = GetI16(body, 0);
  if (entry.Section < 0 || entry.Section > f.IndexCount) return EntryRead::Damaged;
  std::copy_n(body.begin() + kHeaderImageOffset - 2, entry.Image.size(), entry.Image.begin());
  entry.Link = GetI32(body, kHeaderLinkOffset - 2);
  entries.Headers.push_back(entry);
  return EntryRead::Read;
}

// Reads entries as the replay does, up to its end. False on damage.
bool ReadEntries(RecordFile& f, JournalEntries& entries) {
  if (!SeekDosFile(f.DialogFile, kJournalStart)) return false;
  while (true) {
    std::array<uint8_t, 2> typeBytes{};
    if (!ReadExact(f.DialogFile, typeBytes)) return EngineStatus.ErrorCode == kErrReadPastEnd;
    const int16_t type = GetI16(typeBytes, 0);
    EntryRead read = EntryRead::Damaged;
    if (type >= 1 && type <= kMaxItems) {
      read = ReadPageEntry(f, type, entries);
    } else if (type == kHeaderEntryType) {
      read = ReadHeaderEntry(f, entries);
    } else {
      return type == kEndEntryType;
    }
    if (read != EntryRead::Read) return read == EntryRead::End;
  }
}

int64_t NumbersHeld(uint32_t fileSize, int64_t rowLength) {
  return rowLength > 0 ? static_cast<int64_t>(fileSize) / rowLength - 1 : 0;
}

bool NumbersInFiles(RecordFile& f, SectionNumbers& held) {
  uint32_t size = 0;
  if (!SeekDosFileEnd(f.DataFile, size)) return false;
  held[0] = NumbersHeld(size, f.Descriptors[0].Length);
  if (f.IndexCount == 0) return true;
  if (!SeekDosFileEnd(f.IndexFile, size)) return false;
  for (int i = 1; i <= f.IndexCount; ++i) held[i] = NumbersHeld(size, f.IndexRowLength);
  return true;
}

bool Within(int64_t number, int64_t highest) { return number >= 1 && number <= highest; }

bool HeaderFits(const RecordFile& f, const HeaderEntryImage& h, int64_t held) {
  const IndexDescriptor& d = f.Descriptors[h.Section];
  const HeaderImage& image = h.Image;
  const int32_t highest = GetI32(image, kImageHighestNumber);
  const int32_t firstFree = GetI32(image, kImageFirstFree);
  const int32_t freeCount = GetI32(image, kImageFreeCount);
  if (GetI32(image, kImageLength) != d.Length) return false;
  if (h.Section == 0 && static_cast<int8_t>(image[kImageIndexCount]) != f.IndexCount) return false;
  if (highest < 0 || highest > std::max<int64_t>(d.HighestNumber, held)) return false;
  if (freeCount < 0 || freeCount > highest) return false;
  if (firstFree != -1 && !Within(firstFree, highest)) return false;
  if (h.Section > 0) {
    const int32_t root = GetI32(image, kImageRoot);
    const int32_t keyCount = GetI32(image, kImageKeyCount);
    if (root != 0 && !Within(root, highest)) return false;
    if (keyCount < 0 || keyCount > int64_t{kMaxItems} * highest) return false;
  }
  if (h.Link == kNoReusedNumber) return true;
  if (!Within(firstFree, highest)) return false;
  return h.Section == 0 || h.Link == -1 || Within(h.Link, highest);
}

bool PageFits(const PageEntryImage& p, const SectionNumbers& highest) {
  const int64_t pages = highest[p.Index];
  if (!Within(p.PageNumber, pages)) return false;
  const bool leaf = p.Page.LeftChild == 0;
  if (!leaf && !Within(p.Page.LeftChild, pages)) return false;
  for (int j = 1; j <= p.Page.Count; ++j) {
    const PageItem& item = p.Page.Items[j];
    if (!Within(item.DataRef, highest[0])) return false;
    if ((item.Child == 0) != leaf || (!leaf && !Within(item.Child, pages))) return false;
  }
  return true;
}

bool EntriesFit(const RecordFile& f, const JournalEntries& entries, const SectionNumbers& held) {
  // A station's headers may be older than the files: another station's change grew them.
  SectionNumbers highest{};
  for (int s = 0; s <= f.IndexCount; ++s) {
    highest[s] = std::max<int64_t>(f.Descriptors[s].HighestNumber, held[s]);
  }
  for (const HeaderEntryImage& h : entries.Headers) {
    if (!HeaderFits(f, h, held[h.Section])) return false;
    highest[h.Section] =
        std::max<int64_t>(highest[h.Section], GetI32(h.Image, kImageHighestNumber));
  }
  return std::all_of(entries.Pages.begin(), entries.Pages.end(),
                     [&](const PageEntryImage& p) { return PageFits(p, highest); });
}

}  // namespace

bool CheckJournal(RecordFile& f) {
  JournalEntries entries;
  SectionNumbers held{};
  if (!ReadEntries(f, entries) || !NumbersInFiles(f, held) || !EntriesFit(f, entries, held)) {
    SetError(kErrRestoreFailed);
    return false;
  }
  ClearStatus();
  return true;
}

}  // namespace tx::engine
