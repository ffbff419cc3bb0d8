// A sandbox for a test program and everything it starts: a home, cache,
// configuration, runtime and temporary folder of its own, all in one folder
// in the temporary folder, and a watcher that ends every process started in
// it and removes that folder once the program has ended, however it ended
// (a failure, an interrupt, a kill, its parent's death).
#pragma once

// Sets up the sandbox: the folders and environment of this process, the
// watcher, and the end of this process when its parent ends. Call it first
// in main, while the process has one thread.
void EnterSandbox();

// Ends the processes still running in the sandbox (naming them on standard
// error), removes its folder and lets the watcher go. Returns how many
// processes were left.
int LeaveSandbox();
