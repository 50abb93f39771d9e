// A telnet connection's bytes (after the first byte, which chooses a split point), decoded whole,
// in two reads split there, and byte by byte: the same data every way, never longer than what
// arrived, and whatever arrived, the caller's keys get through again after a bounded run of
// bytes.
#include <string>
#include <vector>

#include "callerlink/telnet_stream.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace tx::fuzz {

namespace {

using callerlink::DecodeTelnet;
using callerlink::TelnetDecoder;

// Decodes `bytes` with `decoder`, appending the data to `data`.
void DecodeInto(TelnetDecoder& decoder, std::vector<uint8_t> bytes, std::vector<uint8_t>& data) {
  const size_t kept = DecodeTelnet(decoder, bytes);
  Require(kept <= bytes.size(), "decoding lengthened the bytes");
  data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
}

}  // namespace

void FuzzTelnetStream(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const std::vector<uint8_t> arrived(data + 1, data + size);
  const size_t split = arrived.empty() ? 0 : data[0] % (arrived.size() + 1);

  TelnetDecoder whole;
  std::vector<uint8_t> wholeData;
  DecodeInto(whole, arrived, wholeData);

  TelnetDecoder twoReads;
  std::vector<uint8_t> twoReadsData;
  DecodeInto(twoReads, {arrived.begin(), arrived.begin() + static_cast<std::ptrdiff_t>(split)},
             twoReadsData);
  DecodeInto(twoReads, {arrived.begin() + static_cast<std::ptrdiff_t>(split), arrived.end()},
             twoReadsData);
  Require(twoReadsData == wholeData, "a split read decodes otherwise");

  TelnetDecoder single;
  std::vector<uint8_t> singleData;
  for (uint8_t byte : arrived) DecodeInto(single, {byte}, singleData);
  Require(singleData == wholeData, "byte by byte decodes otherwise");

  // Past the longest subnegotiation and whatever command was open, a key is a key.
  std::vector<uint8_t> after(callerlink::kMaxSubnegotiation + 3, 'x');
  after.push_back('k');
  std::vector<uint8_t> afterData;
  DecodeInto(whole, after, afterData);
  Require(!afterData.empty() && afterData.back() == 'k', "the caller's keys are swallowed");
}

}  // namespace tx::fuzz
