#include "frame/fatal_error.h"

#include <string>

#include "engine/status.h"
#include "frame/screen_attributes.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::frame {

void FatalError(std::string_view message) {
  platform::WriteAt("* ERROR * ", kErrorRow, 1, kLightRed);
  std::string text(message);
  text += std::to_string(engine::EngineStatus.ErrorCode);
  platform::WriteAt(text, kErrorRow, 11, kWhite);
  platform::EndProcess(0);
}

}  // namespace tx::frame
