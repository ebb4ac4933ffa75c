#pragma once

namespace talvora {

// Registers, on the calling thread, the GLib object types that our GIO users (the secret store, the
// desktop's shortcut settings) reach from several threads. Call it on the main thread before any other
// thread starts.
//
// GLib registers a type with interfaces under the lock it also holds while it initialises a class. One
// thread that initialises a class needing a type another thread is registering at that moment, while
// that thread waits for the class lock, stops both for good: at startup the secret store's connection (main
// thread) and the first settings read of the shortcut thread did just that, and the application never
// finished launching. Types registered before the threads start are never registered by two at once.
void registerGioTypesBeforeThreads();

} // namespace talvora
