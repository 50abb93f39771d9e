// The before-image journal of a database opened in JournalMode.
//
// Before a header or an index page is changed for the first time within a change, its current
// image is appended to the journal, which fills the dialog file from byte 1 on (byte 0 is the
// gate byte, multi_user.h). A change is one operation, or, under the write lock, a combined
// change: every operation from its start to the unlock (a record with its keys). Each database
// has one change (JournalChange, held with its RecordFile), in one of the states below; every
// journaled operation enters it through BeginJournaledChange and leaves it through
// FinishJournaledChange. A completed change cuts its journal; a failed one, or a journal an
// interrupted process left behind, is written back. Record contents are not journaled:
// AddRecord and DeleteRecord log only the data header.
//
// Invariants of the entries:
//   1. Every change journals from byte 1: its begin replays and cuts whatever journal the dialog
//      file still holds (a failed unlock's, one a failed restore kept), so no entry of it ever
//      lies behind an end mark.
//   2. A change's first entry is a header entry, and its first batch's end mark goes behind it:
//      while a change is pending nothing at byte 1 reads as the end mark, so no node takes
//      journal bytes for its slot. A node that finds the change interrupted replays it and tells
//      every station that everything changed.
//   3. Within a change each page and each header is logged once, so every entry holds an image
//      from before the change; the later header entries of a section are link entries (below),
//      each followed by a copy of the section's first entry. A reader that applies the entries
//      in order and this engine's restore, which takes each section's header from its first
//      entry, then give the same database. A number the change took or freed has its head given
//      back by one entry only: a page or record head logged before it was freed keeps that
//      image, and a number taken again after the change freed it logs no link.
//   4. A record the change freed is not taken again by it (its contents are not journaled, so
//      its undo could give back only the head).
//   5. An operation logs at most kMaxLoggedNumbers entries, a change at most kMaxJournalPages
//      page entries; a change that would log more fails whole, and a combined change that
//      failed refuses every further change until its unlock (10005).
//
// Every entry starts with a 16-bit type (little-endian, signed): 1..62 a page entry (the type is
// the page's item count), 1000 a header entry, 2000 the end (the multi-user layer's end mark);
// anything else is damage. The journal also ends at the end of the file.
//
// Page entry, 6 + Count x (KeyLength + 9) + 8 bytes:
//   offset 0                   2  Count         1..62
//   offset 2                   2  index number  low byte; the high byte is ignored
//   offset 4                   2  not used
//   offset 6                      items         packed as on disk (index_page.h)
//   offset 6 + items           4  page number
//   offset 10 + items          4  LeftChild
// Header entry, 34 bytes:
//   offset 0   2  type         1000
//   offset 2   2  section      0 the data file, i index i
//   offset 4  26  image        section 0: the 21-byte data header with InUse 0, then 5 zero
//                              bytes; an index: its 26-byte header (sections.h)
//   offset 30  4  link         -2 when no number was taken from the section's free chain;
//                              otherwise the section's FirstFree just after it was taken
//
// A deleted record's first four bytes. Data records are not journaled, but DeleteRecord
// overwrites the record's head with its free-chain link; a link entry (below) of the data
// section gives the head back on restore, so a rolled-back DeleteRecord leaves the record whole.
//
// More than one number taken from one free chain. A split on several levels of an index with
// free pages takes a number from the chain at each level (so do the records and keys of a
// combined change); each taken page is overwritten on disk later, link included. The first
// taking logs the change's header image with its link,
// as every reader of the format expects. Each further taking appends, in one write, a header
// "link entry": a header entry whose image is the change's first one naming the taken number
// (FirstFree; so it names no more numbers than the file held before the change) with the link
// after it, followed by a copy of the first entry. On restore every entry writes its
// link into the number its image names, so every taken number gets its link back; this
// engine's restore sets each section's header from the first entry of that section (the
// change's before-image), and a reader that applies entries in order ends on the copy of the
// first entry and gets the same result.
//
// Write order, whatever the network type, so that a change survives a lost page cache:
//   1. The entries of an operation reach the journal on disk before the first page or header
//      they protect is written (the page buffer asks the journal before it writes a logged page
//      or a page taken from the free chain; a record taken from the free chain waits for it;
//      the end of a change commits it before its pages and headers are written through).
//   2. A change's end commits the data and index files, then cuts the journal: single-user,
//      the dialog file goes back to 1 byte, committed; under a network the end mark and
//      everything-changed news go over the journal (a cut to 1 byte, then the end mark and the
//      slots), in one commit. So a change is durable when it ends, and its unlock owes the
//      disk nothing more (a change that journaled nothing only rewrote records, which no node
//      caches: its news need no commit).
//   3. A journal on disk never shows entries that did not all reach it. The entries written
//      between two commits are one batch, written when the journal is committed, with an end
//      mark after it: a batch within one 512-byte sector in one write; a longer one first with
//      an end mark in place of its type word (in place of the second entry's, at byte 1), which
//      is committed and then the type word written, committed. Where a longer batch begins, the
//      journal on disk already ends (the last batch's end mark, or at byte 1 the old end mark
//      and slots, which no later sector of the batch can mask); over a file cut back to 1 byte
//      the batch's first sector goes out first, committed.
// A batch would begin at the last byte of a sector (a second batch in one change: after the page
// buffer wrote a logged page, or a later operation's of a combined change) with its type word
// across two sectors, where no order of writes keeps the word from reading as damage for a
// moment. The batch before it therefore ends with its last append written twice (restoring an
// image twice restores it once), so the next one begins a byte or more further on; only when
// that append is a multiple of 512 bytes long does the next batch begin there, and a power
// loss that tears its last write leaves a damaged journal (10180 at the next open).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/page_buffer.h"
#include "engine/record_file.h"
#include "engine/sections.h"

namespace tx::engine {

inline constexpr int16_t kErrRestoreFailed = 10180;

// The entries' layout (above).
inline constexpr int16_t kHeaderEntryType = 1000;
inline constexpr int16_t kEndEntryType = 2000;
inline constexpr uint32_t kJournalStart = 1;
inline constexpr uint32_t kHeaderEntrySize = 34;
inline constexpr uint32_t kHeaderImageOffset = 4;
inline constexpr uint32_t kHeaderLinkOffset = 30;
inline constexpr uint32_t kPageEntryHead = 6;
inline constexpr uint32_t kPageEntryTail = 8;
// Header image fields (the same offsets in the data header and in an index header).
inline constexpr uint32_t kImageFirstFree = 0;
inline constexpr uint32_t kImageFreeCount = 4;
inline constexpr uint32_t kImageHighestNumber = 8;
inline constexpr uint32_t kImageLength = 12;
inline constexpr uint32_t kImageIndexCount = 16;
inline constexpr uint32_t kImageRoot = 16;
inline constexpr uint32_t kImageAllowDuplicates = 20;
inline constexpr uint32_t kImageKeyCount = 22;
using HeaderImage = std::array<uint8_t, kIndexHeaderSize>;

// What one operation logs at most, each once: its pages and its header. The deepest tree has 8
// levels, and a level logs at most three pages.
inline constexpr size_t kMaxLoggedNumbers = 30;
// The page entries of one change, its bound: a combined change of up to 32 key operations at
// their worst. A program's largest change, a file record's eleven keys deleted and added again
// (22 key operations, most logging one leaf, a few a parent or a neighbour too), logs about 30,
// at its worst 660. A journal holds one change (it is cut, or replayed and cut, before the next
// change logs), so never more.
inline constexpr size_t kMaxJournalPages = 32 * kMaxLoggedNumbers;

// The header entry's link when no number was taken from the free chain.
inline constexpr int32_t kNoReusedNumber = -2;

// The states of a database's change (its JournalChange, held with the RecordFile):
//   Idle       no change is open; the next journaled operation opens one
//   Open       a change is open: one operation, or a combined change between its operations
//   Committed  the last change is on the disk and its journal cut; the next operation opens one
//   Failed     an operation of a combined change failed and the change was undone: every change
//              is refused (10005) until the unlock or the close ends it
enum class ChangeState : uint8_t { Idle, Open, Committed, Failed };
// How the node commits, fixed when the database is opened journaled:
//   AsItGoes     single-user (or single-user mode): the journal, each file and the cut as each
//                operation goes
//   AtChangeEnd  under a network: the journal before the first page it protects, the files and
//                then the cut (with the news) once per change
//   LeftOut      a test's power-loss comparison: no commits under a network
enum class CommitPolicy : uint8_t { AsItGoes, AtChangeEnd, LeftOut };

// JournalMode on: the database gets its change, with the policy above (false, nothing changed,
// when the memory budget has no room for it).
bool StartJournal(RecordFile& f);
// The close's part: the change's memory goes.
void StopJournal(RecordFile& f);
ChangeState StateOfChange(const RecordFile& f);
// The journal is committed (every policy but LeftOut).
bool CommitsJournal(const RecordFile& f);
// The commits the unlock and the end of an operation owe a journaled change under a network
// (single-user mode has made them along the way): the data file, then the index file, each
// when written through its handle since its last commit.
bool CommitProtectedFiles(RecordFile& f);
// The last change's end wrote the end mark and everything-changed news over its journal,
// committed, and nothing has written the dialog file since; ForgetNews once something may.
bool NewsWrittenByChange(const RecordFile& f);
void ForgetNews(RecordFile& f);

// Appends a page entry for the slot's page to the operation's batch; Logged := true.
bool JournalPage(PageSlot slot);
// Cuts the journal: the dialog file becomes 1 byte long (committed when CommitsJournal), the
// next entry goes to byte 1. (A change's own end under a network writes the end mark and news
// over its journal instead, in the same commit.)
bool ClearJournal(RecordFile& f);
// Writes every logged image back and empties the journal. 10180 on failure; a journal that
// fails CheckJournal (journal_check.h) is written back nowhere and stays as it is.
void RestoreFromJournal(RecordFile& f);
// Writes the change's batch and commits the journal (write order 3), when CommitsJournal.
bool CommitJournal(RecordFile& f);

// --- One journaled operation (AddRecord, DeleteRecord, AddKey, DeleteKey) ---

// Keeps `section`'s header image as it is now. A change begins here (outside a combined change,
// every operation is one) and journals from byte 1 (JournalFromStart). False, with the error,
// when a journal left in the dialog file cannot be replayed, or with 10005 inside a combined
// change that failed.
bool BeginJournaledChange(RecordFile& f, int section);
// Inside a combined change that failed: true, with 10005 (PutRecord's check; the journaled
// operations meet it in BeginJournaledChange).
bool ChangeRefused(RecordFile& f);
// Record n was freed (or taken) by the running combined change. Its contents are not journaled,
// so AddRecord does not take it again: undoing the change would give back its head alone.
bool FreedInChange(const RecordFile& f, int32_t n);
// The next entry goes to byte 1, over the end mark and the slots when they stand there (a
// failed unlock's too); a journal the dialog file still holds instead (one a failed restore
// kept, a change's whose close did not get through) is replayed and cut first.
bool JournalFromStart(RecordFile& f);
// Logs the kept header image with `link`, once per change.
bool LogHeaderOnce(RecordFile& f, int32_t link);
// The operation just took `number` for its section: the first taking logs the header with the
// link of a number from the free chain (else -2); every further number from the chain is logged
// as described above.
bool LogTakenNumber(RecordFile& f, int32_t number);
// DeleteRecord in JournalMode: record n's first four bytes are about to become its free-chain
// link; they are logged (as a link entry of the data section) so that a restore gives them back.
// A head of FEh FFh FFh FFh (-2, "no link") cannot be expressed and is not logged, nor is the
// head of a record past HighestNumber (which no count of the file holds in use).
bool LogRecordHead(RecordFile& f, int32_t n);
// Logs the slot's page before its first change in this change.
bool LogPageOnce(PageSlot slot);
// The end of a journaled operation. A change of one ends here: committed (its journal, then its
// pages and headers written through, the files committed, the journal cut), or, when `failed`
// or any of that fails, its images written back and the operation failing with
// `rolledBackCode` (or the restore's error). A completed operation of a combined change leaves
// its journal, pages and headers to the unlock (its logged pages still flagged); a failed one
// undoes the whole change and leaves it Failed.
void FinishJournaledChange(RecordFile& f, bool failed, int16_t rolledBackCode);

// --- A combined change (multi_user.h: BeginCombinedChange) ---

// The operations on f from now on share one change, until one of the two below ends it (one of
// them failing leaves it Failed until then). False, with the error, when the journal left in the
// dialog file cannot be replayed.
bool StartCombinedChange(RecordFile& f);
// Inside a combined change: commits it up to here (as its unlock would) and goes on with a new
// one; when that fails, the change is undone and left Failed, as after a failed operation of it.
// Outside one: nothing. (A variable record's base is rewritten in place, unjournaled, only
// after the new chain it points to is committed, variable_records.h.)
bool CommitChangeSoFar(RecordFile& f);
bool InCombinedChange(const RecordFile& f);
// The unlock's part: commits the journal, writes the change's pages and headers, commits the
// files, then cuts the journal. On failure the change is rolled back (false, with the failure's
// error, or 10180 when the journal could not be put back).
bool CommitCombinedChange(RecordFile& f);
// The close's part, for a combined change that never reached its unlock: rolls it back.
void AbandonCombinedChange(RecordFile& f);

}  // namespace tx::engine
