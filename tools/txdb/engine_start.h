// The engine as txdb runs it: started once with its page buffer (half the free memory, as the
// programs take it), stopped at the end.
#pragma once

namespace tx::txdb {

// InitEngine with the network type and station when `network`, else single-user. False with
// EngineStatus set when the network or the page buffer cannot be started.
bool StartEngine(bool network, int networkType, int station);
void StopEngine();

}  // namespace tx::txdb
