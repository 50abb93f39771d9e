/*
 * Turns an engine error number into a line a person can read, from one constant table.
 * DescribeError finds the number by binary search, so the table must stay in ascending order of
 * code, while ErrorTexts hands out the same table to callers that walk it whole. Nothing here
 * reads or changes EngineStatus: the caller passes the number in, and a number without an entry
 * still gives a usable line.
 */
#include "engine/error_texts.h"

#include <algorithm>

namespace tx::engine {

namespace {

// A new entry goes in at its place by number, not at the end: one out of order can make the search
// miss it or its neighbours, which then read as unknown. Numbers may share a text, as 10363 and
// 10364 do, because the printed number tells them apart.
constexpr ErrorText kTexts[] = {
    {9900, "path not found"},
    {9901, "too many open files"},
    {9903, "database not found"},
    {9904, "invalid file handle"},
    {9908, "access mode refused"},
    {10000, "no memory for the page buffer"},
    {10001, "adding the record failed and was rolled back"},
    {10002, "deleting the record failed and was rolled back"},
    {10003, "adding the key failed and was rolled back"},
    {10004, "deleting the key failed and was rolled back"},
    {10005, "an earlier change under this lock failed and was rolled back; unlock first"},
    {10010, "index file missing, or the database was not closed properly"},
    {10011, "database already open"},
    {10020, "record length below 21"},
    {10030, "no memory for the index descriptors"},
    {10040, "no memory for the index descriptors"},
    {10050, "index count outside 0..10"},
    {10055, "key length outside 1..30"},
    {10060, "data header's index count outside 0..10"},
    {10070, "read past the end of a file"},
    {10075, "disk full"},
    {10080, "database not open"},
    {10090, "no memory for the database"},
    {10100, "no memory for the database"},
    {10110, "drive not ready"},
    {10120, "index header's page size fits no key length"},
    {10125, "key longer than the index's key length"},
    {10130, "record number 0"},
    {10135, "record number 0"},
    {10140, "file refused by the system, or a temporary conflict"},
    {10150, "shared file cannot be committed"},
    {10160, "closing the database failed"},
    {10172, "no such index"},
    {10174, "no such index"},
    {10178, "no such index"},
    {10179, "no such index"},
    {10180, "journal damaged or not of this database"},
    {10190, "damaged index page"},
    {10200, "key not found"},
    {10220, "key not present"},
    {10230, "key already present"},
    {10250, "no further key"},
    {10255, "no key position to go on from"},
    {10310, "network start failed"},
    {10315, "leaving the network failed"},
    {10320, "closing the new database failed"},
    {10330, "another station holds the database"},
    {10340, "releasing the write lock failed"},
    {10341, "releasing the read lock failed"},
    {10342, "releasing the open gate failed"},
    {10355, "dialog file cannot be opened or locked"},
    {10356, "no memory for the multi-user state"},
    {10357, "preparing the files for sharing failed"},
    {10363, "another station is changing the database"},
    {10364, "another station is changing the database"},
    {10368, "another station is changing the database"},
    {10369, "another station is changing the database"},
    {10370, "another station is changing the database"},
    {10371, "another station is changing the database"},
    {10372, "another station is changing the database"},
    {10375, "a change needs the write lock"},
    {10376, "a change needs the write lock"},
    {10377, "a change needs the write lock"},
    {10378, "a change needs the write lock"},
    {10379, "a change needs the write lock"},
    {10390, "variable-record buffer missing or too short"},
    {10393, "damaged variable-record chain"},
    {10398, "no memory to remember a lock"},
};

}  // namespace

// The span and the texts in it point at static storage, so a caller may keep them for the life of
// the program.
std::span<const ErrorText> ErrorTexts() { return kTexts; }

std::string DescribeError(int code) {
  std::span<const ErrorText> texts = kTexts;
  // Stops at the first entry whose code is not below the number, which need not be a match: 9902
  // stops at 9903, and 10399 runs off the end.
  auto found = std::lower_bound(texts.begin(), texts.end(), code,
                                [](const ErrorText& e, int c) { return e.code < c; });
  // The end test comes first, since there is no entry to read there; the code test then turns away
  // a near miss such as 9902.
  std::string_view text = found != texts.end() && found->code == code ? found->text
                                                                      : "unknown error";
  return std::to_string(code) + " " + std::string(text);
}

}  // namespace tx::engine
