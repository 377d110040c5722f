#pragma once
namespace kiln {
// Connects the system to the stand-in engine: the script state factory, the
// director's service hooks and the file utilities' read hooks. Idempotent;
// the platform glue calls it before anything touches the director.
void installEngineHooks();
}  // namespace kiln
