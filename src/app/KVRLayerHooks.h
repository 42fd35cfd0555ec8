#pragma once

// Lets the lower folders reach the pieces above them, as the application runs them: the settings store
// sets the thread watcher's timer at every load (making the watcher at the first), and the thread view
// watches threads in the watcher's list and opens board links as the boards list opens boards.
// Run once at start-up before the settings are first loaded; the test and benchmark mains run it too.
void KVRInstallLayerHooks();
