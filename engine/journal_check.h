// The check a journal passes before any of it is written back.
//
// A journal is the only thing the engine writes into a database without the database having
// produced it in this process: a damaged dialog file, or one from another database, would
// otherwise be replayed into the index file and the headers. The whole journal is therefore read
// and checked against the open database first; only a journal that passes is replayed, so one
// that fails changes nothing. What ends the journal for the replay ends it here too: the end
// mark, the end of the file, a partly written last entry. A journal with more page entries than
// one change logs (kMaxJournalPages, journal.h) is damage too, refused at the first one too
// many; the check keeps a few numbers per section, never the entries, so a journal of any length
// costs it no more memory than a valid one.
//
// Each entry must fit the database as it is open (Hi is a section's highest number: the largest
// of its header's, of what its file holds (the header may be older than the file, grown by
// another station) and of those of the journal's header images of it; an image's own highest
// number must stay within what its file holds):
//   page entry    index 1..IndexCount; Count 1..62; page number 1..Hi of the index; every key
//                 no longer than the index's key length; every record number 1..Hi of the data
//                 file; LeftChild and every child 0..Hi of the index, all zero (a leaf) or none;
//   header entry  section 0..IndexCount; the section's record length or page size (and for the
//                 data file its index count); HighestNumber 0..what the file holds; FreeCount
//                 0..HighestNumber; FirstFree -1 or 1..HighestNumber; an index's Root
//                 0..HighestNumber and KeyCount 0..62 x HighestNumber; a link other than -2
//                 names a taken number (the image's FirstFree) 1..HighestNumber and, for an
//                 index, is itself -1 or 1..HighestNumber (a data link may be any record head).
#pragma once

#include "engine/record_file.h"

namespace tx::engine {

// Reads the journal from byte 1 of the dialog file and checks every entry. False with 10180
// when an entry does not fit or the journal cannot be read; nothing is written either way.
bool CheckJournal(RecordFile& f);

}  // namespace tx::engine
