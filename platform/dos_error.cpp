#include "platform/dos_error.h"

namespace tx::platform {

int IoErrorFromDos(int dosError) {
  return dosError == kDosDriveNotReady ? kIoDriveNotReady : dosError;
}

}  // namespace tx::platform
