#pragma once

// Opens the Secret Service session on a thread of its own as the process starts, in parallel
// with the toolkit's start, so that the start-up's keyring read is one short exchange instead
// of loading the keyring library, connecting and agreeing on a session key first. Nothing here
// reads or writes a secret.
namespace StartUpWarmUp {
// Starts the opening and returns at once; nothing waits for it, so that a keyring that never
// answers holds up neither the program's start nor its end.
void start();

// The opening itself: loads the keyring library and opens the session that the library keeps
// for every later call in this process. False when the library is missing or the Secret
// Service could not be reached.
bool openSecretService();
} // namespace StartUpWarmUp
