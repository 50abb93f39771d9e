/*
 * Matches a data file's record length and keys against two known layouts, then sorts its records
 * by use and gathers the index entries they give. ReadBoardRecords reads each record once, noting
 * its head, chain fields and keys; the helpers then settle, in passes over the shared
 * BoardRecords, what one record alone cannot tell. The order of the passes matters: file records
 * in use claim their continuations first, and what is left is judged afterwards. Entries are
 * filtered and sorted last, and KeepFirstOfEachKey depends on that sorted result.
 */
#include "tools/txdb/board_layout.h"

#include <algorithm>

#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/database_files.h"
#include "platform/little_endian.h"
#include "tools/txdb/hex.h"
#include "tools/txdb/progress.h"

namespace tx::txdb {

namespace {

using bbsdb::kFileFixedLength;

// A piece of a variable-length record ends in its used length and the next piece's number.
constexpr int32_t kUsedLengthFromEnd = 6;
// In a file record of 297 bytes the used length sits at offset 291 and the next piece's number at
// offset 293.
constexpr int32_t kNextFromEnd = 4;
// Compared with the low byte of a head, which is the record's first byte because heads are read
// little-endian.
constexpr uint8_t kContinuationMark = 1;

// Chain fields of one ALLFILES record, kept so that chains can be followed without reading the
// file again. They are taken from whatever bytes the record holds, so next must be range-checked
// before it is used as a record number.
struct Piece {
  uint16_t used = 0;
  // 0 ends the chain.
  int32_t next = 0;
  uint16_t attachLength = 0;  // records in use only
};

// Order counts: the same keys listed in another order do not match.
bool SameKeys(std::span<const engine::KeyInfo> a, std::span<const engine::KeyInfo> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].KeyLength != b[i].KeyLength || a[i].AllowDuplicates != b[i].AllowDuplicates) {
      return false;
    }
  }
  return true;
}

// 0 is refused because it marks a record in use. With 10 records held, -1 and 1 to 10 pass, and 11
// does not.
bool LooksLikeLink(int32_t head, int32_t held) { return head == -1 || (head >= 1 && head <= held); }

// An empty key gives no entry, so a record can be in use and still be absent from an index.
void AddEntry(BoardRecords& records, int index, const std::string& key, int32_t n) {
  if (!key.empty()) records.entries[index].push_back({key, n});
}

void AddUserEntries(BoardRecords& records, std::span<const uint8_t> record, int32_t n) {
  const bbsdb::UserRecord user{{record.begin(), record.end()}};
  for (int i = 1; i <= bbsdb::kUserIndexCount; ++i) AddEntry(records, i, bbsdb::UserKey(user, i), n);
}

void AddFileEntries(BoardRecords& records, std::span<const uint8_t> record, int32_t n) {
  // The key functions get the fixed part alone; the bytes after it in the block belong to the
  // chain fields.
  const bbsdb::FileRecord file{{record.begin(), record.begin() + kFileFixedLength}};
  // The keyword index is left out of this loop because one record can give it several entries.
  for (int i = 1; i < bbsdb::kKeywordIndex; ++i) AddEntry(records, i, bbsdb::FileKey(file, i), n);
  for (const bbsdb::Key& key : bbsdb::KeywordKeys(file)) {
    AddEntry(records, bbsdb::kKeywordIndex, key, n);
  }
}

void MarkUnreadable(BoardRecords& records, int32_t n, const std::string& why) {
  records.use[n] = RecordUse::Unreadable;
  records.unreadable[n] = why;
}

// The 7 bytes are the mark in front and the six bytes of used length and next number at the end,
// so a 297-byte record carries at most 290 bytes of attachment.
bool IsContinuation(const BoardRecords& records, const Piece& piece, int32_t m,
                    int32_t recordLength) {
  return (records.heads[m] & 0xFF) == kContinuationMark && piece.used <= recordLength - 7;
}

// Follows the chain of file record `base`, claiming its continuations; the reason it does not
// hold together, or empty. A chain that does not hold together claims nothing.
std::string FollowChain(BoardRecords& records, const std::vector<Piece>& pieces, int32_t base,
                        int32_t recordLength) {
  const int32_t held = static_cast<int32_t>(pieces.size()) - 1;
  const Piece& first = pieces[base];
  // The first piece holds exactly the fixed part, so an attachment lies wholly in the
  // continuations.
  if (first.used != kFileFixedLength) {
    return "its first piece holds " + std::to_string(first.used) + " bytes, not " +
           std::to_string(kFileFixedLength);
  }
  if (first.attachLength > bbsdb::kMaxAttachLength) {
    return "attachLength " + std::to_string(first.attachLength) + " beyond " +
           std::to_string(bbsdb::kMaxAttachLength);
  }
  // Remembered so that the claims can be undone if a later piece fails.
  std::vector<int32_t> claimed;
  std::string why;
  std::size_t total = first.used;
  // The range test must come first, since the other tests index by m. Claiming each piece before
  // moving on also ends a circular chain: in 5, 8, 9, 8 the second visit to 8 finds it no longer
  // free and stops.
  for (int32_t m = first.next; m != 0; m = pieces[m].next) {
    std::string at = "its chain reaches record " + std::to_string(m);
    if (m < 1 || m > held) {
      why = at + ", which the data file does not hold";
    } else if (records.use[m] != RecordUse::Free) {
      why = at + ", which is in use already";
    } else if ((records.heads[m] & 0xFF) != kContinuationMark) {
      why = at + ", no continuation";
    } else if (pieces[m].used > recordLength - 7) {
      why = at + ", whose used length is too long";
    }
    if (!why.empty()) break;
    records.use[m] = RecordUse::Continuation;
    claimed.push_back(m);
    total += pieces[m].used;
  }
  // An attachLength of 300 fits, for example, two continuations using 290 and 10 bytes; a chain
  // that ends early or runs on fails here.
  if (why.empty() && total != kFileFixedLength + first.attachLength) {
    why = "it holds " + std::to_string(total) + " bytes, its attachLength says " +
          std::to_string(kFileFixedLength + first.attachLength);
  }
  if (!why.empty()) {
    // Released pieces can still be claimed by a later record whose chain is sound.
    for (int32_t m : claimed) records.use[m] = RecordUse::Free;
  }
  return why;
}

// An unreadable record's chain, as far as it reaches continuations nothing else claimed: kept
// out of the free chain, so what is left of its attachment is never written over.
void KeepChainOf(BoardRecords& records, const std::vector<Piece>& pieces, int32_t n,
                 int32_t recordLength) {
  const int32_t held = static_cast<int32_t>(pieces.size()) - 1;
  // Marking each visited record as a continuation makes the Free test fail on a second visit, so a
  // circular chain ends here too.
  for (int32_t m = pieces[n].next; m >= 1 && m <= held && records.use[m] == RecordUse::Free &&
                                   IsContinuation(records, pieces[m], m, recordLength);
       m = pieces[m].next) {
    records.use[m] = RecordUse::Continuation;
  }
}

// Records that read as free, that index entries point at and that the free chain does not hold
// are records in use whose recordStatus is damaged: unreadable, never handed out again.
void HoldBackPointedAt(BoardRecords& records, const FreeEvidence& evidence) {
  const int32_t held = static_cast<int32_t>(records.use.size()) - 1;
  if (evidence.pointedAt.empty()) return;
  std::vector<bool> onChain(records.use.size(), false);
  // Walks the free chain through the heads. It stops at the end mark -1, at a number out of range,
  // at a record in use (head 0) or at one already visited, so a circular chain cannot hold it.
  for (int32_t n = evidence.firstFree; n >= 1 && n <= held && !onChain[n]; n = records.heads[n]) {
    onChain[n] = true;
  }
  for (int32_t n = 1; n <= held; ++n) {
    // pointedAt may be shorter than the record list; a record beyond its end counts as not pointed
    // at.
    if (records.use[n] != RecordUse::Free || onChain[n] ||
        static_cast<std::size_t>(n) >= evidence.pointedAt.size() || !evidence.pointedAt[n]) {
      continue;
    }
    MarkUnreadable(records, n, "recordStatus " + std::to_string(records.heads[n]) +
                                   " reads as free, but index entries point at it and the free "
                                   "chain does not hold it");
  }
}

// Records in use claim their continuations; what is left is free or unreadable, and the
// unreadable keep what their chains still reach.
void SortOutFileRecords(BoardRecords& records, const std::vector<Piece>& pieces,
                        int32_t recordLength, const FreeEvidence& evidence) {
  const int32_t held = static_cast<int32_t>(pieces.size()) - 1;
  // Lower numbers go first: if two chains share a continuation, the lower record claims it and the
  // higher one becomes unreadable, unless the lower chain fails and lets go.
  for (int32_t n = 1; n <= held; ++n) {
    if (records.use[n] != RecordUse::InUse) continue;
    std::string why = FollowChain(records, pieces, n, recordLength);
    if (!why.empty()) MarkUnreadable(records, n, "a file record, but " + why);
  }
  for (int32_t n = 1; n <= held; ++n) {
    if (records.use[n] != RecordUse::Free) continue;
    int32_t head = records.heads[n];
    // With 100 records held, a head of 300 (0x12C) is neither link nor mark and makes the record
    // unreadable, while 257 (0x101) carries the mark in its low byte and stays free.
    if (!LooksLikeLink(head, held) && (head & 0xFF) != kContinuationMark) {
      MarkUnreadable(records, n, "recordStatus " + std::to_string(head) +
                                     " is neither 0 (in use) nor a free-chain link");
    }
  }
  // Runs after the claims, so continuations are not held back, and before the last pass, so that
  // the records it marks keep their chains as well.
  HoldBackPointedAt(records, evidence);
  for (int32_t n = 1; n <= held; ++n) {
    if (records.use[n] == RecordUse::Unreadable) KeepChainOf(records, pieces, n, recordLength);
  }
}

}  // namespace

std::string_view LayoutName(BoardLayout layout) {
  switch (layout) {
    case BoardLayout::Users: return "ALLUSERS";
    case BoardLayout::Files: return "ALLFILES";
    default: return "unknown";
  }
}

// Position 0 describes index 1, hence the i - 1 where callers hold an index number.
std::span<const engine::KeyInfo> LayoutKeys(BoardLayout layout) {
  switch (layout) {
    case BoardLayout::Users: return bbsdb::kUserKeyLayout;
    case BoardLayout::Files: return bbsdb::kFileKeyLayout;
    default: return {};
  }
}

bool RecordLengthFits(BoardLayout layout, int32_t recordLength) {
  switch (layout) {
    case BoardLayout::Users: {
      // Signed 64-bit arithmetic lets a short record give a negative tail. 882 bytes leave 12, or
      // 3 entries; 883 leave a remainder; 866 leave -4, which divides by 4 and is refused by the
      // sign test alone.
      int64_t tail = int64_t{recordLength} - static_cast<int64_t>(bbsdb::kUserTail);
      return tail >= 0 && tail % 4 == 0 && tail / 4 <= bbsdb::kMaxUserTailCount;
    }
    case BoardLayout::Files: return recordLength == bbsdb::kFileBlockLength;
    default: return false;
  }
}

BoardLayout RecogniseLayout(int32_t recordLength, std::span<const engine::KeyInfo> indexes) {
  for (BoardLayout layout : {BoardLayout::Users, BoardLayout::Files}) {
    if (RecordLengthFits(layout, recordLength) && SameKeys(indexes, LayoutKeys(layout))) {
      return layout;
    }
  }
  return BoardLayout::None;
}

// Descriptor 0 is the data file and 1 to IndexCount are the indexes.
BoardLayout LayoutOf(const engine::RecordFile& f) {
  std::vector<engine::KeyInfo> keys;
  for (int i = 1; i <= f.IndexCount; ++i) {
    keys.push_back({f.Descriptors[i].KeyLength, f.Descriptors[i].AllowDuplicates});
  }
  return RecogniseLayout(f.Descriptors[0].Length, keys);
}

std::string KeysText(const engine::RecordFile& f) {
  std::string text;
  for (int i = 1; i <= f.IndexCount; ++i) {
    if (i > 1) text += ' ';
    text += std::to_string(f.Descriptors[i].KeyLength);
    text += f.Descriptors[i].AllowDuplicates ? 'd' : 'u';
  }
  return text.empty() ? "none" : text;
}

bool ReadBoardRecords(engine::DosFile& data, BoardLayout layout, int32_t recordLength,
                      int32_t held, BoardRecords& records, const FreeEvidence& evidence) {
  const std::size_t count = static_cast<std::size_t>(held) + 1;
  records.use.assign(count, RecordUse::Free);
  records.heads.assign(count, -1);
  records.unreadable.clear();
  // One extra entry, so that entries[i] belongs to index i.
  records.entries.assign(LayoutKeys(layout).size() + 1, {});
  std::vector<Piece> pieces(layout == BoardLayout::Files ? count : 0);
  std::vector<uint8_t> record(static_cast<std::size_t>(recordLength));
  StartProgress("reading the records", static_cast<uint64_t>(held));
  for (int32_t n = 1; n <= held; ++n) {
    AdvanceProgress(static_cast<uint64_t>(n));
    // Record n starts at n times the record length, record 3 of a 297-byte file at 891; slot 0 is
    // the header. The product is taken in 64 bits because it can pass the 32-bit range.
    if (!engine::ReadBlock(data, static_cast<int64_t>(n) * recordLength, record)) {
      EndProgress();
      return false;
    }
    int32_t head = GetI32(record, 0);
    records.heads[n] = head;
    if (layout == BoardLayout::Files) {
      pieces[n] = {bbsdb::GetU16(record, static_cast<std::size_t>(recordLength - kUsedLengthFromEnd)),
                   GetI32(record, static_cast<std::size_t>(recordLength - kNextFromEnd)),
                   bbsdb::GetU16(record, bbsdb::kFileAttachLength)};
    }
    // Keys are taken now because the buffer is overwritten by the next record. For files the
    // verdict is provisional, as the chain may still prove unsound. A file record with an odd head
    // is not judged here, since it may be a continuation.
    if (head == 0) {
      records.use[n] = RecordUse::InUse;
      layout == BoardLayout::Users ? AddUserEntries(records, record, n)
                                   : AddFileEntries(records, record, n);
    } else if (layout == BoardLayout::Users && !LooksLikeLink(head, held)) {
      MarkUnreadable(records, n, "recordStatus " + std::to_string(head) +
                                     " is neither 0 (in use) nor a free-chain link");
    }
  }
  EndProgress();
  if (layout == BoardLayout::Files) {
    SortOutFileRecords(records, pieces, recordLength, evidence);
  } else {
    HoldBackPointedAt(records, evidence);
  }
  for (auto& entries : records.entries) {
    // Drops the keys of file records that became unreadable after their entries were added.
    std::erase_if(entries, [&](const IndexEntry& e) { return records.use[e.record] != RecordUse::InUse; });
    // Sorts by key, then by record number, which puts the lowest record first among equal keys.
    std::sort(entries.begin(), entries.end());
  }
  return true;
}

// Needs entries sorted as ReadBoardRecords leaves them, with equal keys side by side. Only the
// entry is dropped; the record stays in use and keeps its entries in the other indexes.
std::vector<std::string> KeepFirstOfEachKey(BoardLayout layout, BoardRecords& records) {
  std::vector<std::string> lines;
  std::span<const engine::KeyInfo> keys = LayoutKeys(layout);
  for (std::size_t i = 1; i < records.entries.size(); ++i) {
    if (keys[i - 1].AllowDuplicates) continue;
    std::vector<IndexEntry>& entries = records.entries[i];
    std::vector<IndexEntry> kept;
    for (const IndexEntry& e : entries) {
      // Compares with the last entry kept, not the last one seen: if records 4, 7 and 9 share a
      // key, the lines name 4 and 7, then 4 and 9.
      if (!kept.empty() && kept.back().key == e.key) {
        lines.push_back("index " + std::to_string(i) + ": records " +
                        std::to_string(kept.back().record) + " and " + std::to_string(e.record) +
                        " give one key " + ToHex(e.key) + "; record " +
                        std::to_string(kept.back().record) + " keeps it");
        continue;
      }
      kept.push_back(e);
    }
    entries = std::move(kept);
  }
  return lines;
}

}  // namespace tx::txdb
