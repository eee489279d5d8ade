#pragma once
// Keeps the engine's log lines off the fuzzer's output; they are still formatted.
void SilenceEngineLog();
