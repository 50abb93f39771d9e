// The libFuzzer entry of one target; TX_FUZZ_BODY names its body (fuzz_targets.h).
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TX_FUZZ_BODY(data, size);
  return 0;
}
