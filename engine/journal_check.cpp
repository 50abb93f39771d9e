#include "engine/journal_check.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/dos_file.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/status.h"
#include "platform/little_endian.h"

namespace tx::engine {

namespace {

// Per section: the numbers its file holds past the header, and the highest number in use.
using SectionNumbers = std::array<int64_t, kMaxIndexes + 1>;

// What the check keeps while it reads: a few numbers per section, however long the journal.
struct JournalSummary {
  size_t PageEntries = 0;
  // Per section: the highest number in use, raised by the journal's header images.
  SectionNumbers Highest{};
  // Per index: the largest page number a page entry names (its own, LeftChild, a child); for
  // the data file, the largest record number an item names.
  SectionNumbers Named{};
};

// One page entry as read, reused for every entry.
struct PageEntryImage {
  int Index = 0;
  int32_t PageNumber = 0;
  IndexPage Page;
  std::array<uint8_t, kMaxItems * (kMaxKeyLength + 9) + kPageEntryTail> Rest{};
  std::array<uint8_t, kPageHeaderSize + kMaxItems * (kMaxKeyLength + 9)> Packed{};
};

enum class EntryRead : uint8_t { Read, End, Damaged };

// A read that stopped at the end of the file ends the journal; any other failure is damage.
EntryRead EndOrDamage() {
  return EngineStatus.ErrorCode == kErrReadPastEnd ? EntryRead::End : EntryRead::Damaged;
}

bool Within(int64_t number, int64_t highest) { return number >= 1 && number <= highest; }

EntryRead ReadPageEntry(RecordFile& f, int16_t count, PageEntryImage& entry) {
  std::array<uint8_t, kPageEntryHead - 2> head{};
  if (!ReadExact(f.DialogFile, head)) return EndOrDamage();
  entry.Index = head[0];
  if (entry.Index < 1 || entry.Index > f.IndexCount) return EntryRead::Damaged;
  const int keyLength = f.Descriptors[entry.Index].KeyLength;
  const uint32_t itemBytes = static_cast<uint32_t>(count) * ItemSize(keyLength);
  std::span<uint8_t> rest = std::span(entry.Rest).first(itemBytes + kPageEntryTail);
  if (!ReadExact(f.DialogFile, rest)) return EndOrDamage();
  // The page as it lies on disk: Count, LeftChild, the packed items.
  std::span<uint8_t> packed = std::span(entry.Packed).first(PackedSize(count, keyLength));
  PutI16(packed, 0, count);
  PutI32(packed, 2, GetI32(rest, itemBytes + 4));
  std::copy_n(rest.begin(), itemBytes, packed.begin() + kPageHeaderSize);
  entry.PageNumber = GetI32(rest, itemBytes);
  return UnpackPage(packed, keyLength, entry.Page) ? EntryRead::Read : EntryRead::Damaged;
}

// The page's numbers are at least 1 (a leaf's children all 0, a branch's none); the largest
// are kept, to be held against the highest numbers once every header image is known.
bool NotePage(const PageEntryImage& p, JournalSummary& summary) {
  const bool leaf = p.Page.LeftChild == 0;
  int64_t& pages = summary.Named[p.Index];
  int64_t& records = summary.Named[0];
  if (p.PageNumber < 1 || (!leaf && p.Page.LeftChild < 1)) return false;
  pages = std::max<int64_t>({pages, p.PageNumber, p.Page.LeftChild});
  for (int j = 1; j <= p.Page.Count; ++j) {
    const PageItem& item = p.Page.Items[j];
    if (item.DataRef < 1 || (item.Child == 0) != leaf || item.Child < 0) return false;
    records = std::max<int64_t>(records, item.DataRef);
    pages = std::max<int64_t>(pages, item.Child);
  }
  return true;
}

bool HeaderFits(const RecordFile& f, int section, const HeaderImage& image, int32_t link,
                int64_t held) {
  const IndexDescriptor& d = f.Descriptors[section];
  const int32_t highest = GetI32(image, kImageHighestNumber);
  const int32_t firstFree = GetI32(image, kImageFirstFree);
  const int32_t freeCount = GetI32(image, kImageFreeCount);
  if (GetI32(image, kImageLength) != d.Length) return false;
  if (section == 0 && static_cast<int8_t>(image[kImageIndexCount]) != f.IndexCount) return false;
  if (highest < 0 || highest > std::max<int64_t>(d.HighestNumber, held)) return false;
  if (freeCount < 0 || freeCount > highest) return false;
  if (firstFree != -1 && !Within(firstFree, highest)) return false;
  if (section > 0) {
    const int32_t root = GetI32(image, kImageRoot);
    const int32_t keyCount = GetI32(image, kImageKeyCount);
    if (root != 0 && !Within(root, highest)) return false;
    if (keyCount < 0 || keyCount > int64_t{kMaxItems} * highest) return false;
  }
  if (link == kNoReusedNumber) return true;
  if (!Within(firstFree, highest)) return false;
  return section == 0 || link == -1 || Within(link, highest);
}

EntryRead ReadHeaderEntry(RecordFile& f, const SectionNumbers& held, JournalSummary& summary) {
  std::array<uint8_t, kHeaderEntrySize - 2> body{};
  if (!ReadExact(f.DialogFile, body)) return EndOrDamage();
  const int section = GetI16(body, 0);
  if (section < 0 || section > f.IndexCount) return EntryRead::Damaged;
  HeaderImage image{};
  std::copy_n(body.begin() + kHeaderImageOffset - 2, image.size(), image.begin());
  if (!HeaderFits(f, section, image, GetI32(body, kHeaderLinkOffset - 2), held[section])) {
    return EntryRead::Damaged;
  }
  summary.Highest[section] =
      std::max<int64_t>(summary.Highest[section], GetI32(image, kImageHighestNumber));
  return EntryRead::Read;
}

// Reads and checks entries as the replay reads them, up to its end. False on damage, on an
// entry that does not fit, and on more page entries than one change logs (the journal holds
// one change: it is cut or replayed before the next one logs anything).
bool ReadEntries(RecordFile& f, const SectionNumbers& held, JournalSummary& summary) {
  if (!SeekDosFile(f.DialogFile, kJournalStart)) return false;
  PageEntryImage page;
  while (true) {
    std::array<uint8_t, 2> typeBytes{};
    if (!ReadExact(f.DialogFile, typeBytes)) return EngineStatus.ErrorCode == kErrReadPastEnd;
    const int16_t type = GetI16(typeBytes, 0);
    EntryRead read = EntryRead::Damaged;
    if (type >= 1 && type <= kMaxItems) {
      if (++summary.PageEntries > kMaxJournalPages) return false;
      read = ReadPageEntry(f, type, page);
      if (read == EntryRead::Read && !NotePage(page, summary)) return false;
    } else if (type == kHeaderEntryType) {
      read = ReadHeaderEntry(f, held, summary);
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

bool JournalFits(RecordFile& f) {
  SectionNumbers held{};
  if (!NumbersInFiles(f, held)) return false;
  // A station's headers may be older than the files: another station's change grew them.
  JournalSummary summary;
  for (int s = 0; s <= f.IndexCount; ++s) {
    summary.Highest[s] = std::max<int64_t>(f.Descriptors[s].HighestNumber, held[s]);
  }
  if (!ReadEntries(f, held, summary)) return false;
  for (int s = 0; s <= f.IndexCount; ++s) {
    if (summary.Named[s] > summary.Highest[s]) return false;
  }
  return true;
}

}  // namespace

bool CheckJournal(RecordFile& f) {
  if (!JournalFits(f)) {
    SetError(kErrRestoreFailed);
    return false;
  }
  ClearStatus();
  return true;
}

}  // namespace tx::engine
