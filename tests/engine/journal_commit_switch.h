// The journal's test-only switch, kept out of the product's headers: false leaves out, under a
// network, the commits that keep a journaled change whole through a power loss, so a power-loss
// test can show the damage they prevent. Read when a database is opened journaled.
#pragma once

namespace tx::engine {

extern bool JournaledCommitsUnderNetwork;

}  // namespace tx::engine
